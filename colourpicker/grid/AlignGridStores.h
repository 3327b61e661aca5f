#pragma once

// The aligned grid's attribute stores and the plain types they hold. Nothing
// here needs a widget, so the stream reader (and its fuzz target) can work on
// a copy of the stores alone.

#include "common/Fonts.h"
#include "common/TColor.h"

#include <QString>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <vector>

enum TMyAlign : unsigned char { alRight, alLeft, alCenter };
enum T_nextcell : unsigned char {
  nc_rightdown,
  nc_downright,
  nc_leftdown,
  nc_downleft,
  nc_leftup,
  nc_upleft,
  nc_rightup,
  nc_upright
};
enum t_lastcell : unsigned char { lc_newcolrow, lc_stop, lc_first };
// Result of a compare event: 1 equal, 2 first before second, 0 first after.
enum t_relation : unsigned char { rel_after = 0, rel_equal = 1, rel_before = 2 };

// Ordinals as the stored forms number them (not Qt's enums).
enum TBrushStyle : unsigned char {
  bsSolid,
  bsClear,
  bsHorizontal,
  bsVertical,
  bsFDiagonal,
  bsBDiagonal,
  bsCross,
  bsDiagCross
};
enum TFontPitch : unsigned char { fpDefault, fpVariable, fpFixed };

// Grid options, numbered as the stored forms number them.
enum TGridOption : unsigned {
  goFixedVertLine = 1u << 0,
  goFixedHorzLine = 1u << 1,
  goVertLine = 1u << 2,
  goHorzLine = 1u << 3,
  goRangeSelect = 1u << 4,
  goDrawFocusSelected = 1u << 5,
  goRowSizing = 1u << 6,
  goColSizing = 1u << 7,
  goRowMoving = 1u << 8,
  goColMoving = 1u << 9,
  goEditing = 1u << 10,
  goTabs = 1u << 11,
  goRowSelect = 1u << 12,
  goAlwaysShowEditor = 1u << 13,
  goThumbTracking = 1u << 14,
};
using TGridOptions = unsigned;
constexpr int GridOptionCount = 15;
constexpr TGridOptions DefaultGridOptions =
    goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goRangeSelect;

enum TGridDrawStateFlag : unsigned { gdSelected = 1u, gdFocused = 2u, gdFixed = 4u };
using TGridDrawState = unsigned;

enum TScrollStyle : unsigned char { ssNone, ssHorizontal, ssVertical, ssBoth };

// A font of the grid's stores. `changed` is set whenever a value is set that
// differs, and decides whether the font is written to a stored form.
struct TMyFont {
  TColor color = clWindowText;
  int height = -11;
  QString name = QStringLiteral("MS Sans Serif");
  TFontPitch pitch = fpDefault;
  TFontStyles style = 0;
  bool changed = false;

  void setColor(TColor v) { assign(color, v); }
  void setHeight(int v) { assign(height, v); }
  void setName(const QString& v) { assign(name, v); }
  void setPitch(TFontPitch v) { assign(pitch, v); }
  void setStyle(TFontStyles v) { assign(style, v); }
  QFont toQFont() const;
  bool operator==(const TMyFont&) const = default;
  bool sameLook(const TMyFont& o) const
  {
    return color == o.color && height == o.height && name == o.name && pitch == o.pitch &&
           style == o.style;
  }

private:
  template <class T> void assign(T& field, const T& v)
  {
    if (field != v) {
      field = v;
      changed = true;
    }
  }
};

struct TMyBrush {
  TColor color = clWhite; // a new brush is white
  TBrushStyle style = bsSolid;
  bool changed = false;
  bool operator==(const TMyBrush&) const = default;

  void setColor(TColor v)
  {
    if (color != v) {
      color = v;
      changed = true;
    }
  }
  void setStyle(TBrushStyle v)
  {
    if (style != v) {
      style = v;
      changed = true;
    }
  }
};

// Entry moves of the sparse lists: the entry at from taken out and put back
// at to, the entries between shifting by one; an entry past the end moves
// as an empty one.
template <class E> void moveEntry(std::vector<E>& items, int from, int to)
{
  if (from == to || from < 0 || to < 0)
    return;
  const std::size_t reach = std::size_t(std::max(from, to)) + 1;
  if (items.size() < reach)
    items.resize(reach);
  E item = std::move(items[std::size_t(from)]);
  items.erase(items.begin() + from);
  items.insert(items.begin() + to, std::move(item));
}

// An empty entry at i, only when the list reaches that far.
template <class E> void insertEntry(std::vector<E>& items, int i)
{
  if (i >= 0 && std::size_t(i) < items.size())
    items.insert(items.begin() + i, E());
}

// A sparse list indexed from 0: an absent entry means "not set". Reading
// below 0 or past the end yields not set; writing past the end pads it.
template <class T> class AttrList {
public:
  const T* get(int i) const
  {
    if (i < 0 || std::size_t(i) >= m_items.size() || !m_items[std::size_t(i)])
      return nullptr;
    return &*m_items[std::size_t(i)];
  }
  T* get(int i) { return const_cast<T*>(static_cast<const AttrList*>(this)->get(i)); }
  void set(int i, const T& value)
  {
    if (i < 0)
      return;
    if (std::size_t(i) >= m_items.size())
      m_items.resize(std::size_t(i) + 1);
    m_items[std::size_t(i)] = value;
  }
  int size() const { return int(m_items.size()); }
  void insertEmpty(int i) { insertEntry(m_items, i); }
  void move(int from, int to) { moveEntry(m_items, from, to); }
  template <class F> void forEachSet(F&& f) const
  {
    for (std::size_t i = 0; i < m_items.size(); ++i)
      if (m_items[i])
        f(int(i), *m_items[i]);
  }
  template <class F> void forEachSetMutable(F&& f)
  {
    for (std::size_t i = 0; i < m_items.size(); ++i)
      if (m_items[i])
        f(int(i), *m_items[i]);
  }
  bool operator==(const AttrList&) const = default;

private:
  std::vector<std::optional<T>> m_items;
};

// A cell store: a list by column of lists by row.
template <class T> class CellStore {
public:
  const T* get(int col, int row) const
  {
    if (col < 0 || std::size_t(col) >= m_cols.size())
      return nullptr;
    return m_cols[std::size_t(col)].get(row);
  }
  T* get(int col, int row)
  {
    return const_cast<T*>(static_cast<const CellStore*>(this)->get(col, row));
  }
  void set(int col, int row, const T& value)
  {
    if (col < 0 || row < 0)
      return;
    if (std::size_t(col) >= m_cols.size())
      m_cols.resize(std::size_t(col) + 1);
    m_cols[std::size_t(col)].set(row, value);
  }
  void insertCol(int i) { insertEntry(m_cols, i); }
  void moveCol(int from, int to) { moveEntry(m_cols, from, to); }
  void insertRow(int i)
  {
    for (auto& c : m_cols)
      c.insertEmpty(i);
  }
  void moveRow(int from, int to)
  {
    for (auto& c : m_cols)
      c.move(from, to);
  }
  // Set entries in stored order: column by column, rows downwards.
  template <class F> void forEachSet(F&& f) const
  {
    for (std::size_t c = 0; c < m_cols.size(); ++c)
      m_cols[c].forEachSet([&](int r, const T& v) { f(int(c), r, v); });
  }
  template <class F> void forEachSetMutable(F&& f)
  {
    for (std::size_t c = 0; c < m_cols.size(); ++c)
      m_cols[c].forEachSetMutable([&](int r, T& v) { f(int(c), r, v); });
  }
  void clear() { m_cols.clear(); }
  bool operator==(const CellStore&) const = default;

private:
  std::vector<AttrList<T>> m_cols;
};

// The holds-data flags, one per stored property that has one.
enum GridStoreFlag : unsigned {
  hdAlignCell = 1u << 0,
  hdAlignCol = 1u << 1,
  hdFixedAlignCol = 1u << 2,
  hdAlignRow = 1u << 3,
  hdFixedAlignRow = 1u << 4,
  hdEditCell = 1u << 5,
  hdEditCol = 1u << 6,
  hdEditRow = 1u << 7,
  hdHintCell = 1u << 8,
  hdCells = 1u << 9,
  hdFontCell = 1u << 10,
  hdFontCol = 1u << 11,
  hdFontFixedCol = 1u << 12,
  hdFontRow = 1u << 13,
  hdFontFixedRow = 1u << 14,
  hdBrushCell = 1u << 15,
  hdBrushCol = 1u << 16,
  hdBrushFixedCol = 1u << 17,
  hdBrushRow = 1u << 18,
  hdBrushFixedRow = 1u << 19,
  hdSelectedColorCell = 1u << 20,
  hdSelectedColorCol = 1u << 21,
  hdSelectedColorRow = 1u << 22,
};

struct AlignGridStores {
  CellStore<TMyAlign> AlignCell;
  AttrList<TMyAlign> AlignCol, FixedAlignCol, AlignRow, FixedAlignRow;
  CellStore<bool> EditCell;
  AttrList<bool> EditCol, EditRow;
  CellStore<TMyFont> FontCell;
  AttrList<TMyFont> FontCol, FontFixedCol, FontRow, FontFixedRow;
  CellStore<TMyBrush> BrushCell;
  AttrList<TMyBrush> BrushCol, BrushFixedCol, BrushRow, BrushFixedRow;
  CellStore<TColor> SelectedColorCell;
  AttrList<TColor> SelectedColorCol, SelectedColorRow;
  CellStore<QString> HintCell;
  unsigned hasData = 0;
  bool operator==(const AlignGridStores&) const = default;

  // A column (row) inserted at i or moved, in every column (row) store and in
  // every cell store, hints included.
  void insertCol(int i)
  {
    forEachColumnList([i](auto& l) { l.insertEmpty(i); });
    forEachCellStore([i](auto& s) { s.insertCol(i); });
  }
  void insertRow(int i)
  {
    forEachRowList([i](auto& l) { l.insertEmpty(i); });
    forEachCellStore([i](auto& s) { s.insertRow(i); });
  }
  void moveCol(int from, int to)
  {
    forEachColumnList([=](auto& l) { l.move(from, to); });
    forEachCellStore([=](auto& s) { s.moveCol(from, to); });
  }
  void moveRow(int from, int to)
  {
    forEachRowList([=](auto& l) { l.move(from, to); });
    forEachCellStore([=](auto& s) { s.moveRow(from, to); });
  }

  template <class F> void forEachColumnList(F&& f)
  {
    f(AlignCol), f(FixedAlignCol), f(EditCol), f(FontCol), f(FontFixedCol), f(BrushCol),
        f(BrushFixedCol), f(SelectedColorCol);
  }
  template <class F> void forEachRowList(F&& f)
  {
    f(AlignRow), f(FixedAlignRow), f(EditRow), f(FontRow), f(FontFixedRow), f(BrushRow),
        f(BrushFixedRow), f(SelectedColorRow);
  }
  template <class F> void forEachCellStore(F&& f)
  {
    f(AlignCell), f(EditCell), f(FontCell), f(BrushCell), f(SelectedColorCell), f(HintCell);
  }
};
