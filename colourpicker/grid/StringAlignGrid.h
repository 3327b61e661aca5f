#pragma once

#include "colourpicker/grid/AlignGridStores.h"
#include "colourpicker/grid/StringGrid.h"

#include <QByteArray>
#include <QPoint>

#include <functional>
#include <vector>

struct GridStreamState;
class TStringAlignGrid;

// The aligned grid's cell editor: knows the cell it edits and whether the
// start of that edit was reported, and the text to restore on Esc.
class TNewInplaceEdit : public TInplaceEdit {
  Q_OBJECT
  friend class TStringAlignGrid;

public:
  explicit TNewInplaceEdit(TStringAlignGrid* grid);
  TMyAlign Alignment() const { return m_alignment; }
  // A different alignment re-aligns the text and selects all of it.
  void setMyAlignment(TMyAlign a);
  int EditedCol() const { return m_editCol; }
  int EditedRow() const { return m_editRow; }
  bool BeforeEditSent() const { return m_beforeEditSent; }
  QString TextAtStart() const { return m_textAtStart; }

protected:
  void KeyPress(QChar& key) override;
  void focusOutEvent(QFocusEvent* event) override;

private:
  TStringAlignGrid* m_alignGrid;
  // The selection as it was when the focus left (leaving clears it).
  int m_lastSelStart = 0, m_lastSelLength = 0;
  TMyAlign m_alignment = alLeft;
  int m_editCol = -1, m_editRow = -1;
  bool m_beforeEditSent = false;
  QString m_textAtStart;
};

// A string grid whose cells each may carry their own alignment, editability,
// font, brush, colour when selected and hint, set for one cell, a column or a
// row (columns and rows have separate settings for their fixed cells), and
// otherwise the grid-wide default. Cell texts may hold several lines (split
// at CR). Tab and Enter walk the cells in one of eight orders.
class TStringAlignGrid : public TStringGrid {
  Q_OBJECT
  friend class TNewInplaceEdit;

public:
  using TCellEvent = std::function<void(TStringAlignGrid*, int col, int row)>;
  using TCompareFunction =
      std::function<t_relation(TStringAlignGrid*, int colrow, int compare1, int compare2)>;

  explicit TStringAlignGrid(QWidget* parent = nullptr);
  ~TStringAlignGrid() override;

  // Published properties.
  TMyAlign Alignment() const { return m_alignment; }
  void setAlignment(TMyAlign a);
  bool Editable() const { return m_editable; }
  void setEditable(bool on) { m_editable = on; }
  void setFixedColor(TColor c) override;
  bool ShowCellHints() const { return m_showCellHints; }
  void setShowCellHints(bool on) { m_showCellHints = on; }
  TColor SelectedCellColor() const { return m_selectedCellColor; }
  void setSelectedCellColor(TColor c);
  TColor SelectedFontColor() const { return m_selectedFontColor; }
  void setSelectedFontColor(TColor c);
  bool AutoEditNextCell() const { return m_autoEditNextCell; }
  void setAutoEditNextCell(bool on) { m_autoEditNextCell = on; }
  T_nextcell NextCellEdit() const { return m_nextCellEdit; }
  void setNextCellEdit(T_nextcell o) { m_nextCellEdit = o; }
  T_nextcell NextCellTab() const { return m_nextCellTab; }
  void setNextCellTab(T_nextcell o) { m_nextCellTab = o; }
  t_lastcell AfterLastCellEdit() const { return m_afterLastCellEdit; }
  void setAfterLastCellEdit(t_lastcell l) { m_afterLastCellEdit = l; }
  t_lastcell AfterLastCellTab() const { return m_afterLastCellTab; }
  void setAfterLastCellTab(t_lastcell l) { m_afterLastCellTab = l; }
  bool DrawSelection() const { return m_drawSelection; }
  void setDrawSelection(bool on);

  TCellEvent OnBeforeEdit, OnAfterEdit, OnCancelEdit;
  TCompareFunction OnCompareCol, OnCompareRow;
  std::function<void(TStringAlignGrid*)> OnColWidthsChanged, OnRowHeightsChanged;

  // Cell colour: read through the brush lookup; written as the cell's own brush.
  TColor ColorCell(int col, int row) const;
  void setColorCell(int col, int row, TColor colour);
  QString HintCell(int col, int row) const;
  void setHintCell(int col, int row, const QString& hint);

  // Setting attributes for a cell, a column or a row (Fixed… for fixed cells).
  void setAlignCell(int col, int row, TMyAlign a);
  void setAlignCol(int col, TMyAlign a);
  void setFixedAlignCol(int col, TMyAlign a);
  void setAlignRow(int row, TMyAlign a);
  void setFixedAlignRow(int row, TMyAlign a);
  void setEditCell(int col, int row, bool on);
  void setEditCol(int col, bool on);
  void setEditRow(int row, bool on);
  void setFontCell(int col, int row, const TMyFont& f);
  void setFontCol(int col, const TMyFont& f);
  void setFontFixedCol(int col, const TMyFont& f);
  void setFontRow(int row, const TMyFont& f);
  void setFontFixedRow(int row, const TMyFont& f);
  void setBrushCell(int col, int row, const TMyBrush& b);
  void setBrushCol(int col, const TMyBrush& b);
  void setBrushFixedCol(int col, const TMyBrush& b);
  void setBrushRow(int row, const TMyBrush& b);
  void setBrushFixedRow(int row, const TMyBrush& b);
  void setSelectedColorCell(int col, int row, TColor c);
  void setSelectedColorCol(int col, TColor c);
  void setSelectedColorRow(int row, TColor c);
  const AlignGridStores& Stores() const { return m_s; }
  const TMyBrush& FixedBrush() const { return m_fixedBrush; }

  // Lookups: cell, then column, then row, then the grid-wide default.
  TMyAlign CellAlignment(int col, int row) const;
  bool CellEditable(int col, int row) const;
  TMyFont CellFont(int col, int row) const;
  TMyBrush CellBrush(int col, int row) const;
  TColor CellSelectedColor(int col, int row) const;

  // A column (row) inserted before index, carrying every attribute along.
  void InsertCol(int index);
  void InsertRow(int index);

  // One step of a walk from (col, row); (-1, -1) past the end.
  QPoint WalkStep(T_nextcell order, int col, int row) const;
  // Where a walk goes on after passing the end (may add a column or row).
  QPoint AfterLastCell(T_nextcell order, t_lastcell last);
  // Walks from the current cell until accept takes a cell, the walk comes
  // back to the start or ends; at most one pass of the end, so a walk that
  // keeps adding rows or columns stops. (-1, -1) when it ended.
  QPoint Walk(T_nextcell order, t_lastcell last, const std::function<bool(int, int)>& accept);
  static T_nextcell Reversed(T_nextcell order) { return T_nextcell((order + 4) % 8); }

  t_relation DefaultCompareCol(int colrow, int compare1, int compare2) const;
  t_relation DefaultCompareRow(int colrow, int compare1, int compare2) const;

  // Drawing helpers: the lines of a cell text and a line's x position.
  static std::vector<QString> SplitCellLines(const QString& text);
  static int AlignedTextX(TMyAlign a, const QRect& rect, int textWidth);

  // The cell whose hint shows, (-1, -1) when none; and where it shows.
  QPoint HintCellShown() const { return m_hintCell; }
  QPoint HintPosition() const { return m_hintPos; }
  QString HintTextShown() const { return m_hintText; }

  // Stored form. The grid's stored properties as a plain state (the stores
  // with their holds-data flags, the cell texts), and the grid taking over a
  // state read from a stream; Loaded() then finishes the loading, as form
  // loading does once all properties are read (GridStream.h has the filer).
  GridStreamState StreamState() const;
  void ApplyStreamState(const GridStreamState& state);
  void Loaded();
  // The whole stored form of the grid, and reading one back (Loaded() is
  // called). A malformed stream is refused with a reason and leaves the
  // grid as it was.
  QByteArray SaveToStream(const QString& objectName = QStringLiteral("grid1")) const;
  bool LoadFromStream(const QByteArray& bytes, QString* error = nullptr);
  // Set while the grid is designed, not run (editing rules relax).
  void setDesigning(bool on) { m_designing = on; }

  bool PendingEdit() const { return m_pendingEdit; }
  bool ReopenEditor() const { return m_reopenEditor; }

protected:
  void DrawCell(int col, int row, const QRect& rect, TGridDrawState state,
                QPainter& canvas) override;
  TInplaceEdit* CreateEditor() override;
  bool CanEditShow() override;
  void ColumnMoved(int from, int to) override;
  void RowMoved(int from, int to) override;
  void ColWidthsChanged() override;
  void RowHeightsChanged() override;
  bool KeyDown(QKeyEvent* event) override;
  void WMChar(QChar ch) override;
  void DoEnter() override;
  void DoExit() override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;

private:
  friend struct GridStreamAccess;
  enum Message { msgCancelEdit, msgEndEdit, msgLeftEdit, msgBeginEdit, msgReopenEditor };
  void postMessage(Message m, int col, int row);
  void handleMessage(Message m, int col, int row);
  TNewInplaceEdit* editor() const;
  bool showCellHint(const QPoint& pos);
  void repaintGrid() { InvalidateGrid(); }

  AlignGridStores m_s;
  CellStore<QString> m_loadCells; // texts read from a stream until Loaded()
  TMyBrush m_fixedBrush;
  TMyAlign m_alignment = alLeft;
  bool m_editable = true;
  bool m_showCellHints = true;
  TColor m_selectedCellColor = clActiveCaption;
  TColor m_selectedFontColor = clWhite;
  bool m_autoEditNextCell = false;
  T_nextcell m_nextCellEdit = nc_rightdown;
  T_nextcell m_nextCellTab = nc_rightdown;
  t_lastcell m_afterLastCellEdit = lc_newcolrow;
  t_lastcell m_afterLastCellTab = lc_first;
  bool m_drawSelection = true;
  bool m_designing = false;
  bool m_pendingEdit = false;
  bool m_reopenEditor = false;
  int m_savedSelStart = 0, m_savedSelLength = 0;
  QPoint m_hintCell{-1, -1};
  QPoint m_hintPos{-1, -1};
  QString m_hintText;
};
