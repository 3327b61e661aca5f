/*
 * Maps the aligned grid's stored state onto form-stream properties in both directions.
 * DefineGridProperties names every property to a filer through the Definer helpers. A writer
 * writes each property whose has-data test holds. A reader calls DefineGridProperties once for
 * each property name it meets, then asks PropertyTaken whether any definition claimed that name.
 * Because each call runs against the working copy, range bounds such as FixedCols ≤ ColCount - 1
 * come from values read earlier in the stream. Every read failure throws EReadError, and
 * ReadGridStream commits its copy only after the whole stream checks out.
 */
#include "colourpicker/grid/GridStream.h"

#include <QStringList>

namespace {

constexpr int kMaxCount = 65536; // what a 16-bit stored index can reach
constexpr int kMaxSize = 65535;  // widths, heights and line widths in pixels

const QStringList kAlignNames{"alRight", "alLeft", "alCenter"};
const QStringList kNextCellNames{"nc_rightdown", "nc_downright", "nc_leftdown", "nc_downleft",
                                 "nc_leftup",    "nc_upleft",    "nc_rightup",  "nc_upright"};
const QStringList kLastCellNames{"lc_newcolrow", "lc_stop", "lc_first"};
const QStringList kScrollNames{"ssNone", "ssHorizontal", "ssVertical", "ssBoth"};
const QStringList kPitchNames{"fpDefault", "fpVariable", "fpFixed"};
const QStringList kStyleNames{"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};
const QStringList kOptionNames{"goFixedVertLine", "goFixedHorzLine",    "goVertLine",
                               "goHorzLine",      "goRangeSelect",      "goDrawFocusSelected",
                               "goRowSizing",     "goColSizing",        "goRowMoving",
                               "goColMoving",     "goEditing",          "goTabs",
                               "goRowSelect",     "goAlwaysShowEditor", "goThumbTracking"};

// Every read failure passes through here, so the message always starts with the property or class
// name, e.g. "ColCount: value 0 is out of range".
[[noreturn]] void malformed(const QString& property, const QString& what)
{
  throw EReadError(QStringLiteral("%1: %2").arg(property, what).toStdString());
}

// Both ends are inclusive, and the value is narrowed to int only after the check, so FixedCols 5
// against lo 0, hi 4 throws instead of being truncated.
int checkedRange(const TReader& r, qint64 v, qint64 lo, qint64 hi)
{
  if (v < lo || v > hi)
    malformed(r.CurrentProperty(), QStringLiteral("value %1 is out of range").arg(v));
  return int(v);
}

// The identifier's position in the table is used directly as the enum ordinal or bit number, so
// each table's order must match its enum; the lookup is case-sensitive.
int identIndex(const TReader& r, const QStringList& names, const QString& ident)
{
  const int i = int(names.indexOf(ident));
  if (i < 0)
    malformed(r.CurrentProperty(), QStringLiteral("unknown value %1").arg(ident));
  return i;
}

// Each identifier sets the bit at its table position, a duplicate just sets it again, and an
// unknown one throws. Example: {"goVertLine", "goTabs"} sets bits 2 and 11, giving 0x804.
unsigned setBits(const TReader& r, const QStringList& names, const QStringList& idents)
{
  unsigned bits = 0;
  for (const QString& i : idents)
    bits |= 1u << identIndex(r, names, i);
  return bits;
}

// The inverse of setBits: names come out in table order whatever order they were read in, and bits
// past the table's size are dropped.
QStringList setNames(const QStringList& names, unsigned bits)
{
  QStringList out;
  for (int i = 0; i < names.size(); ++i)
    if (bits & (1u << i))
      out << names[i];
  return out;
}

// A stored column, row or index: the low 16 bits of the number, which must
// lie inside the grid (an index past it would only grow lists).
int readIndex(TReader& r, int count)
{
  // The mask maps a negative stored number into the 16-bit range: -1 becomes 65535, which then
  // fails the count check for any grid smaller than 65536.
  const int v = r.ReadInteger() & 0xFFFF;
  if (v >= count)
    malformed(r.CurrentProperty(), QStringLiteral("index %1 is outside the grid").arg(v));
  return v;
}

// Reads a little-endian 16-bit field: bytes 0x34 0x12 give 0x1234 (4660). Callers keep at + 1
// inside b by checking the record size first.
int u16(const QByteArray& b, qsizetype at)
{
  return int(quint8(b[at])) | (int(quint8(b[at + 1])) << 8);
}

// Only the low 16 bits are written, so callers must keep indexes below 65536; the block writers
// skip entries outside the grid's counts.
void putU16(QByteArray& b, int v)
{
  b.append(char(v & 0xFF));
  b.append(char((v >> 8) & 0xFF));
}

// Value bytes of the byte blocks: TMyAlign ordinals or Booleans.
template <class T> T decodeByte(const TReader& r, quint8 v);
// An alignment byte must lie between the alRight and alCenter ordinals; any other byte throws.
template <> TMyAlign decodeByte<TMyAlign>(const TReader& r, quint8 v)
{
  return TMyAlign(checkedRange(r, v, alRight, alCenter));
}
// Only 0 and 1 are accepted; any other byte throws instead of reading as true.
template <> bool decodeByte<bool>(const TReader& r, quint8 v)
{
  return checkedRange(r, v, 0, 1) == 1;
}

// Binds one filer to the state being read or written; the helpers differ only in how a property's
// value is encoded.
struct Definer {
  TFiler& f;
  GridStreamState& s;
  // This is nullptr when the filer is a writer; only the block read lambdas use it.
  TReader* reader; // the filer as a reader, for error texts

  // has tests the store flags that decide whether block and list properties are written; mark sets
  // them when a read brought entries, so writing the same state again writes the property again.
  bool has(unsigned flag) const { return s.Stores.hasData & flag; }
  void mark(unsigned flag) { s.Stores.hasData |= flag; }

  // The property is written only when the field differs from its default. lo and hi are copied
  // into the lambda because callers pass values such as s.ColCount - 1, computed from the state at
  // this call.
  void integer(const char* name, int& field, int def, int lo, int hi)
  {
    f.DefineProperty(
        name, [&, lo, hi](TReader& r) { field = checkedRange(r, r.ReadInteger(), lo, hi); },
        [&](TWriter& w) { w.WriteInteger(field); }, field != def);
  }
  // A column or row count; below the fixed cells it takes them down with
  // it, as setting it on a grid does.
  void count(const char* name, int& field, int def, int& fixed, std::vector<int>& sizes)
  {
    f.DefineProperty(
        name,
        [&](TReader& r) {
          field = checkedRange(r, r.ReadInteger(), 1, kMaxCount);
          // Example: with FixedCols 3 and five ColWidths, reading ColCount 2 sets FixedCols to 1
          // and trims ColWidths to two entries.
          fixed = std::min(fixed, field - 1);
          if (int(sizes.size()) > field)
            sizes.resize(std::size_t(field));
        },
        [&](TWriter& w) { w.WriteInteger(field); }, field != def);
  }
  // Any 32-bit value is accepted; colours are not range-checked.
  void colour(const char* name, TColor& field, TColor def)
  {
    f.DefineProperty(
        name, [&](TReader& r) { field = r.ReadInteger(); },
        [&](TWriter& w) { w.WriteInteger(field); }, field != def);
  }
  void boolean(const char* name, bool& field, bool def)
  {
    f.DefineProperty(
        name, [&](TReader& r) { field = r.ReadBoolean(); },
        [&](TWriter& w) { w.WriteBoolean(field); }, field != def);
  }
  // Written as the identifier at the enum's ordinal and read back through identIndex, so an
  // identifier missing from names throws.
  template <class E> void enumeration(const char* name, E& field, E def, const QStringList& names)
  {
    f.DefineProperty(
        name, [&](TReader& r) { field = E(identIndex(r, names, r.ReadIdent())); },
        [&](TWriter& w) { w.WriteIdent(names[int(field)]); }, field != def);
  }
  // custom is computed now from the current field, so the list is written only when some entry
  // differs from def; an empty field is never written.
  void sizes(const char* name, std::vector<int>& field, const int& count, const int& def)
  {
    bool custom = false;
    for (int v : field)
      custom = custom || v != def;
    f.DefineProperty(
        name,
        [&](TReader& r) {
          // Entries are read into a local and assigned only after the list end, so a bad entry
          // leaves field unchanged. Fewer entries than count are allowed.
          std::vector<int> read;
          r.ReadListBegin();
          while (!r.EndOfList()) {
            // count is a reference, so the limit is the ColCount or RowCount already in the state
            // when this property is read.
            if (int(read.size()) >= count)
              malformed(r.CurrentProperty(), QStringLiteral("more entries than the grid has"));
            read.push_back(checkedRange(r, r.ReadInteger(), 0, kMaxSize));
          }
          r.ReadListEnd();
          field = std::move(read);
        },
        [&](TWriter& w) {
          w.WriteListBegin();
          // Pads up to count with def: with count 5, field {64, 80} and def 64, it writes 64, 80,
          // 64, 64, 64.
          for (int i = 0; i < count; ++i)
            w.WriteInteger(i < int(field.size()) ? field[std::size_t(i)] : def);
          w.WriteListEnd();
        },
        custom);
  }

  // Byte blocks: 5-byte cell records (column, row, value) and 3-byte index
  // records (index, value), little-endian, back to back.
  template <class T> void cellBlock(const char* name, CellStore<T>& store, unsigned flag)
  {
    f.DefineBinaryProperty(
        name,
        [&, flag](const QByteArray& b) {
          if (b.size() % 5 != 0)
            malformed(reader->CurrentProperty(), QStringLiteral("a record is cut short"));
          // The records are merged into a copy of the existing entries, so store changes only if
          // every record is valid.
          CellStore<T> read = store;
          for (qsizetype at = 0; at < b.size(); at += 5) {
            const int c = u16(b, at), r = u16(b, at + 2);
            if (c >= s.ColCount || r >= s.RowCount)
              malformed(reader->CurrentProperty(),
                        QStringLiteral("cell %1,%2 is outside the grid").arg(c).arg(r));
            // Example record 02 00 01 00 01: column 2, row 1, value byte 1.
            read.set(c, r, decodeByte<T>(*reader, quint8(b[at + 4])));
          }
          store = std::move(read);
          // An empty block leaves the flag unset.
          if (!b.isEmpty())
            mark(flag);
        },
        [&] {
          QByteArray b;
          store.forEachSet([&](int c, int r, const T& v) {
            // Entries outside the current counts are skipped, so a grid shrunk after its
            // attributes were set stores only cells still inside it.
            if (c < s.ColCount && r < s.RowCount) {
              putU16(b, c);
              putU16(b, r);
              // Only the value's low byte is kept, which is enough for the Boolean and alignment
              // values these blocks hold.
              b.append(char(v));
            }
          });
          return b;
        },
        has(flag));
  }
  template <class T>
  void indexBlock(const char* name, AttrList<T>& list, unsigned flag, const int& count)
  {
    // Same scheme as cellBlock with 3-byte records, index at bytes 0–1 and value at byte 2: 03 00
    // 02 sets index 3 to value byte 2.
    f.DefineBinaryProperty(
        name,
        [&, flag](const QByteArray& b) {
          if (b.size() % 3 != 0)
            malformed(reader->CurrentProperty(), QStringLiteral("a record is cut short"));
          AttrList<T> read = list;
          for (qsizetype at = 0; at < b.size(); at += 3) {
            const int i = u16(b, at);
            if (i >= count)
              malformed(reader->CurrentProperty(),
                        QStringLiteral("index %1 is outside the grid").arg(i));
            read.set(i, decodeByte<T>(*reader, quint8(b[at + 2])));
          }
          list = std::move(read);
          if (!b.isEmpty())
            mark(flag);
        },
        [&] {
          QByteArray b;
          list.forEachSet([&](int i, const T& v) {
            if (i < count) {
              putU16(b, i);
              b.append(char(v));
            }
          });
          return b;
        },
        has(flag));
  }

  // The entries of a value list up to its end; the flag marks that the
  // list held any.
  template <class F> void readEntries(TReader& r, unsigned flag, F&& entry)
  {
    // The flag is set only after at least one entry was read, so an empty list marks nothing.
    bool any = false;
    r.ReadListBegin();
    while (!r.EndOfList()) {
      entry();
      any = true;
    }
    r.ReadListEnd();
    if (any)
      mark(flag);
  }

  // Value lists: cell entries (column, row, payload) or index entries.
  template <class T, class Read, class Write, class Keep>
  void cellList(const char* name, CellStore<T>& store, unsigned flag, Read readPayload,
                Write writePayload, Keep keep)
  {
    f.DefineProperty(
        name,
        [&, flag, readPayload](TReader& r) {
          // Entries go straight into store, so entries read before a failing one stay in the
          // working state; ReadGridStream discards that whole state on any throw.
          readEntries(r, flag, [&] {
            const int c = readIndex(r, s.ColCount);
            const int row = readIndex(r, s.RowCount);
            store.set(c, row, readPayload(r));
          });
        },
        [&, writePayload, keep](TWriter& w) {
          // Only entries inside the grid that pass keep are written: column, row, then the
          // payload.
          w.WriteListBegin();
          store.forEachSet([&](int c, int r, const T& v) {
            if (c < s.ColCount && r < s.RowCount && keep(v)) {
              w.WriteInteger(c);
              w.WriteInteger(r);
              writePayload(w, v);
            }
          });
          w.WriteListEnd();
        },
        has(flag));
  }
  template <class T, class Read, class Write, class Keep>
  void indexList(const char* name, AttrList<T>& list, unsigned flag, const int& count,
                 Read readPayload, Write writePayload, Keep keep)
  {
    // Same as cellList with one index per entry, checked against the given count.
    f.DefineProperty(
        name,
        [&, flag, readPayload](TReader& r) {
          readEntries(r, flag, [&] {
            const int i = readIndex(r, count);
            list.set(i, readPayload(r));
          });
        },
        [&, writePayload, keep](TWriter& w) {
          w.WriteListBegin();
          list.forEachSet([&](int i, const T& v) {
            if (i < count && keep(v)) {
              w.WriteInteger(i);
              writePayload(w, v);
            }
          });
          w.WriteListEnd();
        },
        has(flag));
  }

  // The old plain-colour lists: read into the brush stores, never written.
  void legacyCellColours(const char* name, unsigned brushFlag)
  {
    // Each entry gives its colour to the cell's brush, creating that brush from the grid colour
    // when the cell has none, and marks it changed so the BrushCell list writes it later. With no
    // writer and hasData false, these names are only ever read.
    f.DefineProperty(
        name,
        [&, brushFlag](TReader& r) {
          readEntries(r, brushFlag, [&] {
            const int c = readIndex(r, s.ColCount);
            const int row = readIndex(r, s.RowCount);
            const TColor colour = r.ReadInteger();
            if (!s.Stores.BrushCell.get(c, row))
              s.Stores.BrushCell.set(c, row, s.GridBrush());
            s.Stores.BrushCell.get(c, row)->setColor(colour);
            s.Stores.BrushCell.get(c, row)->changed = true;
          });
        },
        nullptr, false);
  }
  void legacyIndexColours(const char* name, AttrList<TMyBrush>& list, unsigned brushFlag,
                          const int& count)
  {
    f.DefineProperty(
        name,
        [&, brushFlag](TReader& r) {
          readEntries(r, brushFlag, [&] {
            const int i = readIndex(r, count);
            const TColor colour = r.ReadInteger();
            if (!list.get(i))
              list.set(i, s.GridBrush());
            list.get(i)->setColor(colour);
            list.get(i)->changed = true;
          });
        },
        nullptr, false);
  }
};

QString readText(TReader& r)
{
  return r.ReadString();
}
void writeText(TWriter& w, const QString& s)
{
  w.WriteString(s);
}
TMyFont readFont(TReader& r)
{
  // The field order (colour, height, name, pitch, style) must match writeFont; the style range
  // 0..15 allows any mix of the four style bits.
  TMyFont f;
  f.setColor(r.ReadInteger());
  f.setHeight(r.ReadInteger());
  f.setName(r.ReadString());
  f.setPitch(TFontPitch(checkedRange(r, r.ReadInteger(), fpDefault, fpFixed)));
  f.setStyle(TFontStyles(checkedRange(r, r.ReadInteger(), 0, 15)));
  // What a stored form holds is kept, even a value a new font has anyway.
  f.changed = true;
  return f;
}
void writeFont(TWriter& w, const TMyFont& f)
{
  w.WriteInteger(f.color);
  w.WriteInteger(f.height);
  w.WriteString(f.name);
  w.WriteInteger(int(f.pitch));
  // The mask keeps only the four style bits that readFont accepts.
  w.WriteInteger(int(f.style & 15u));
}
TMyBrush readBrush(TReader& r)
{
  TMyBrush b;
  b.setColor(r.ReadInteger());
  // The stored style must lie between the bsSolid and bsDiagCross ordinals.
  b.setStyle(TBrushStyle(checkedRange(r, r.ReadInteger(), bsSolid, bsDiagCross)));
  b.changed = true;
  return b;
}
void writeBrush(TWriter& w, const TMyBrush& b)
{
  w.WriteInteger(b.color);
  w.WriteInteger(int(b.style));
}
TColor readColour(TReader& r)
{
  return r.ReadInteger();
}
void writeColour(TWriter& w, TColor c)
{
  w.WriteInteger(c);
}
// Keep predicates for the list writers. all keeps every entry; changedOnly keeps fonts and brushes
// marked changed by a setter or a read; nonEmpty stops blank cells from filling the Cells list.
const auto all = [](const auto&) { return true; };
const auto changedOnly = [](const auto& v) { return v.changed; };
const auto nonEmpty = [](const QString& v) { return !v.isEmpty(); };

} // namespace

void DefineGridProperties(TFiler& filer, GridStreamState& s)
{
  Definer d{filer, s, dynamic_cast<TReader*>(&filer)};
  AlignGridStores& st = s.Stores;
  // Defaults come from a freshly built state; a plain property equal to its default is not
  // written.
  const GridStreamState def;

  // The string grid's properties.
  d.count("ColCount", s.ColCount, def.ColCount, s.FixedCols, s.ColWidths);
  d.count("RowCount", s.RowCount, def.RowCount, s.FixedRows, s.RowHeights);
  d.integer("FixedCols", s.FixedCols, def.FixedCols, 0, s.ColCount - 1);
  d.integer("FixedRows", s.FixedRows, def.FixedRows, 0, s.RowCount - 1);
  d.integer("DefaultColWidth", s.DefaultColWidth, def.DefaultColWidth, 0, kMaxSize);
  d.integer("DefaultRowHeight", s.DefaultRowHeight, def.DefaultRowHeight, 0, kMaxSize);
  d.integer("GridLineWidth", s.GridLineWidth, def.GridLineWidth, 0, kMaxSize);
  // Options travels as a set of identifiers, one per bit.
  filer.DefineProperty(
      "Options", [&](TReader& r) { s.Options = setBits(r, kOptionNames, r.ReadSet()); },
      [&](TWriter& w) { w.WriteSet(setNames(kOptionNames, s.Options)); }, s.Options != def.Options);
  d.enumeration("ScrollBars", s.ScrollBars, def.ScrollBars, kScrollNames);
  d.colour("Color", s.Color, def.Color);
  d.colour("FixedColor", s.FixedColor, def.FixedColor);
  d.colour("Font.Color", s.Font.color, def.Font.color);
  d.integer("Font.Height", s.Font.height, def.Font.height, -kMaxSize, kMaxSize);
  filer.DefineProperty(
      "Font.Name", [&](TReader& r) { s.Font.name = r.ReadString(); },
      [&](TWriter& w) { w.WriteString(s.Font.name); }, s.Font.name != def.Font.name);
  d.enumeration("Font.Pitch", s.Font.pitch, def.Font.pitch, kPitchNames);
  filer.DefineProperty(
      "Font.Style", [&](TReader& r) { s.Font.style = setBits(r, kStyleNames, r.ReadSet()); },
      [&](TWriter& w) { w.WriteSet(setNames(kStyleNames, s.Font.style)); },
      s.Font.style != def.Font.style);
  // count and default are passed by reference, so the list length and the padding value follow the
  // state as it is when the property is read or written.
  d.sizes("ColWidths", s.ColWidths, s.ColCount, s.DefaultColWidth);
  d.sizes("RowHeights", s.RowHeights, s.RowCount, s.DefaultRowHeight);

  // The aligned grid's published properties.
  d.enumeration("Alignment", s.Alignment, def.Alignment, kAlignNames);
  d.boolean("Editable", s.Editable, def.Editable);
  d.boolean("ShowCellHints", s.ShowCellHints, def.ShowCellHints);
  d.colour("SelectedCellColor", s.SelectedCellColor, def.SelectedCellColor);
  d.colour("SelectedFontColor", s.SelectedFontColor, def.SelectedFontColor);
  d.boolean("AutoEditNextCell", s.AutoEditNextCell, def.AutoEditNextCell);
  d.enumeration("NextCellEdit", s.NextCellEdit, def.NextCellEdit, kNextCellNames);
  d.enumeration("NextCellTab", s.NextCellTab, def.NextCellTab, kNextCellNames);
  d.enumeration("AfterLastCellEdit", s.AfterLastCellEdit, def.AfterLastCellEdit, kLastCellNames);
  d.enumeration("AfterLastCellTab", s.AfterLastCellTab, def.AfterLastCellTab, kLastCellNames);
  d.boolean("DrawSelection", s.DrawSelection, def.DrawSelection);

  // The 28 attribute properties, in their stored order.
  d.cellBlock("AlignCell", st.AlignCell, hdAlignCell);
  d.indexBlock("AlignCol", st.AlignCol, hdAlignCol, s.ColCount);
  d.indexBlock("FixedAlignCol", st.FixedAlignCol, hdFixedAlignCol, s.ColCount);
  d.indexBlock("AlignRow", st.AlignRow, hdAlignRow, s.RowCount);
  d.indexBlock("FixedAlignRow", st.FixedAlignRow, hdFixedAlignRow, s.RowCount);
  d.cellBlock("EditCell", st.EditCell, hdEditCell);
  d.indexBlock("EditCol", st.EditCol, hdEditCol, s.ColCount);
  d.indexBlock("EditRow", st.EditRow, hdEditRow, s.RowCount);
  d.cellList("HintCell", st.HintCell, hdHintCell, readText, writeText, all);
  d.cellList("Cells", s.Cells, hdCells, readText, writeText, nonEmpty);
  d.cellList("FontCell", st.FontCell, hdFontCell, readFont, writeFont, changedOnly);
  d.indexList("FontCol", st.FontCol, hdFontCol, s.ColCount, readFont, writeFont, changedOnly);
  d.indexList("FontFixedCol", st.FontFixedCol, hdFontFixedCol, s.ColCount, readFont, writeFont,
              changedOnly);
  d.indexList("FontRow", st.FontRow, hdFontRow, s.RowCount, readFont, writeFont, changedOnly);
  d.indexList("FontFixedRow", st.FontFixedRow, hdFontFixedRow, s.RowCount, readFont, writeFont,
              changedOnly);
  d.cellList("BrushCell", st.BrushCell, hdBrushCell, readBrush, writeBrush, changedOnly);
  d.indexList("BrushCol", st.BrushCol, hdBrushCol, s.ColCount, readBrush, writeBrush, changedOnly);
  d.indexList("BrushFixedCol", st.BrushFixedCol, hdBrushFixedCol, s.ColCount, readBrush, writeBrush,
              changedOnly);
  d.indexList("BrushRow", st.BrushRow, hdBrushRow, s.RowCount, readBrush, writeBrush, changedOnly);
  d.indexList("BrushFixedRow", st.BrushFixedRow, hdBrushFixedRow, s.RowCount, readBrush, writeBrush,
              changedOnly);
  // The legacy Color* names share the flags of the brush stores they feed.
  d.legacyCellColours("ColorCell", hdBrushCell);
  d.legacyIndexColours("ColorCol", st.BrushCol, hdBrushCol, s.ColCount);
  d.legacyIndexColours("ColorFixedCol", st.BrushFixedCol, hdBrushFixedCol, s.ColCount);
  d.legacyIndexColours("ColorRow", st.BrushRow, hdBrushRow, s.RowCount);
  d.legacyIndexColours("ColorFixedRow", st.BrushFixedRow, hdBrushFixedRow, s.RowCount);
  d.cellList("SelectedColorCell", st.SelectedColorCell, hdSelectedColorCell, readColour,
             writeColour, all);
  d.indexList("SelectedColorCol", st.SelectedColorCol, hdSelectedColorCol, s.ColCount, readColour,
              writeColour, all);
  d.indexList("SelectedColorRow", st.SelectedColorRow, hdSelectedColorRow, s.RowCount, readColour,
              writeColour, all);
}

QByteArray WriteGridStream(GridStreamState& s, const QString& objectName)
{
  TWriter w;
  // The class name written here is the one ReadGridStream requires.
  w.WriteSignature(QStringLiteral("TStringAlignGrid"), objectName);
  DefineGridProperties(w, s);
  w.WriteListEnd(); // end of the properties
  w.WriteListEnd(); // no child components
  return w.Data();
}

void ReadGridStream(const QByteArray& bytes, GridStreamState& s)
{
  GridStreamState work = s;
  TReader r(bytes);
  // ReadSignature consumes the signature, class name and object name; only the class name is
  // checked.
  const QString cls = r.ReadSignature();
  if (cls != QLatin1String("TStringAlignGrid"))
    malformed(cls, QStringLiteral("not an aligned grid"));
  for (;;) {
    // Each pass handles one property; an empty name ends the property list.
    const QString name = r.ReadPropName();
    if (name.isEmpty())
      break;
    DefineGridProperties(r, work);
    // A name that no definition took is an error rather than something to skip.
    if (!r.PropertyTaken())
      malformed(name, QStringLiteral("no such property"));
  }
  // Consumes the marker that WriteGridStream writes as its second list end; no child components
  // may appear.
  r.ReadListEnd();
  // Any bytes after the component are rejected.
  if (!r.AtEnd())
    malformed(QStringLiteral("TStringAlignGrid"), QStringLiteral("bytes follow the component"));
  // s is assigned only here, so any throw above leaves it as it was.
  s = std::move(work);
}
