/*
 * Tests how TStringAlignGrid is read from and written to its stored form. A stream holds a
 * signature with a class and a name, then named properties, then closing list ends; per-cell data
 * comes either as binary blocks of index records or as lists of values. Helpers build streams with
 * TWriter so that each test states only its own properties, while a few tests spell out exact
 * bytes to pin the layout. Loading is all or nothing: malformed checks that a refused stream
 * leaves texts, stores and counts unchanged. roundTrip and the fuzz corpus check that a saved
 * stream reads back and saves to the same bytes.
 */
#include "TestEnvironment.h"

#include "colourpicker/grid/GridStream.h"
#include "colourpicker/grid/StringAlignGrid.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QtTest>

#include <functional>

namespace {

using Props = std::function<void(TWriter&)>;

// A stored grid with the properties that props writes.
QByteArray stream(const Props& props)
{
  // The two list ends match the two closing zero bytes that end the byte-exact stream below.
  TWriter w;
  w.WriteSignature(QStringLiteral("TStringAlignGrid"), QStringLiteral("g1"));
  props(w);
  w.WriteListEnd();
  w.WriteListEnd();
  return w.Data();
}

void prop(TWriter& w, const char* name, const TFiler::WriterProc& value)
{
  // No reader is given, since these helpers only produce streams; the lambda writes the value.
  w.DefineProperty(name, nullptr, value, true);
}

void block(TWriter& w, const char* name, const QByteArray& bytes)
{
  // The bytes are copied into the lambda and written as they stand, so malformed tests can supply
  // any record layout.
  w.DefineBinaryProperty(
      name, nullptr, [bytes] { return bytes; }, true);
}

// A list of entries, each a few integers and maybe a text.
void list(TWriter& w, const char* name, const QList<QList<QVariant>>& entries)
{
  // Strings are written as strings and everything else as integers, with the entries flattened
  // into one list and no separator between them.
  prop(w, name, [entries](TWriter& v) {
    v.WriteListBegin();
    for (const auto& e : entries)
      for (const QVariant& x : e) {
        if (x.typeId() == QMetaType::QString)
          v.WriteString(x.toString());
        else
          v.WriteInteger(x.toLongLong());
      }
    v.WriteListEnd();
  });
}

QByteArray hex(const char* h)
{
  // Spaces are removed so that expected bytes can be written grouped by field.
  return QByteArray::fromHex(QByteArray(h).replace(' ', ""));
}

// The bytes of a short name as the stream holds it.
QByteArray name(const char* n)
{
  // One length byte followed by the characters, so name("g1") is the byte 2, then 'g' and '1'.
  return char(qstrlen(n)) + QByteArray(n);
}

} // namespace

class GridStreamTest : public QObject {
  Q_OBJECT

private slots:
  void byteExactRecords();
  void valueListBytes();
  void fontStyleBits();
  void emptyBlockSetsNoFlag();
  void roundTrip();
  void legacyColourListBecomesBrush();
  void writtenWhen();
  void fontsAndBrushesWrittenOnlyWhenChanged();
  void loadedTakesTextsAndSetsEditor();
  void indexesCheckedAgainstCountsReadSoFar();
  void malformed_data();
  void malformed();
  void readerValueTypes();
  void fuzzCorpusReads();
};

void GridStreamTest::byteExactRecords()
{
  // One cell aligned alCenter at column 2, row 5: 02 00 05 00 02; column 3
  // right-aligned as an index record; row 2 not editable.
  const QByteArray bytes =
      QByteArray("TPF0") + name("TStringAlignGrid") + name("g1") + name("RowCount") + hex("02 06") +
      name("AlignCell") + hex("0a 05000000 0200 0500 02") + name("AlignCol") +
      hex("0a 03000000 0300 00") + name("EditRow") + hex("0a 03000000 0200 00") + hex("00 00");
  TStringAlignGrid g;
  QString error;
  QVERIFY2(g.LoadFromStream(bytes, &error), qPrintable(error));
  QCOMPARE(g.CellAlignment(2, 5), alCenter);
  // A column record applies to every row of its column, so row 2 of column 3 is right-aligned.
  QCOMPARE(g.CellAlignment(3, 2), alRight);
  // A row record applies across the row, so column 1 of row 2 cannot be edited.
  QVERIFY(!g.CellEditable(1, 2));
  // Each non-empty block that is read sets its own bit, and these bits decide which blocks are
  // written back.
  QCOMPARE(g.Stores().hasData, unsigned(hdAlignCell | hdAlignCol | hdEditRow));
  // Saving under the stream's own name reproduces the input byte for byte.
  QCOMPARE(g.SaveToStream(QStringLiteral("g1")).toHex(' '), bytes.toHex(' '));

  // Records are written column by column, rows downwards, in the grid only.
  g.setAlignCell(1, 4, alRight);
  g.setAlignCell(2, 0, alLeft);
  g.setAlignCell(7, 1, alLeft); // outside the grid: not written
  const QByteArray out = g.SaveToStream();
  // The expected records run (1,4), then (2,0), then (2,5): column 1 comes before column 2, and
  // within column 2 row 0 comes before row 5.
  QVERIFY(
      out.contains(name("AlignCell") + hex("0a 0f000000 0100 0400 00 0200 0000 01 0200 0500 02")));
}

void GridStreamTest::valueListBytes()
{
  const QByteArray in = stream([](TWriter& w) {
    list(w, "HintCell", {{2, 1, QStringLiteral("hi")}});
    list(w, "SelectedColorCol", {{4, 0x123456}});
  });
  TStringAlignGrid g;
  QVERIFY(g.LoadFromStream(in));
  const QByteArray out = g.SaveToStream();
  QVERIFY(out.contains(name("HintCell") + hex("01 0202 0201 06 02") + "hi" + hex("00")));
  QVERIFY(out.contains(name("SelectedColorCol") + hex("01 0204 04 56341200 00")));
  // Both lists are written back unchanged, so the whole stream comes back identical.
  QCOMPARE(g.SaveToStream(QStringLiteral("g1")), in);
}

void GridStreamTest::fontStyleBits()
{
  const QByteArray in = stream([](TWriter& w) {
    prop(w, "FontCol", [](TWriter& v) {
      v.WriteListBegin();
      v.WriteInteger(1);
      v.WriteInteger(0x0000FF); // colour
      v.WriteInteger(-13);      // height
      v.WriteString(QStringLiteral("Arial"));
      v.WriteInteger(fpFixed);
      v.WriteInteger(fsBold | fsItalic);
      v.WriteListEnd();
    });
  });
  TStringAlignGrid g;
  QVERIFY(g.LoadFromStream(in));
  // FontCol 1 applies to every row of column 1, so row 2 returns it.
  const TMyFont got = g.CellFont(1, 2);
  QCOMPARE(got.style, TFontStyles(fsBold | fsItalic));
  QCOMPARE(got.height, -13);
  QCOMPARE(got.pitch, fpFixed);
  // The stored value 0x0000FF reads as clRed, because red is held in the low byte.
  QCOMPARE(got.color, clRed);
  // A font read from a stream is marked changed, which makes it be written again.
  QVERIFY(got.changed);
  const QByteArray out = g.SaveToStream();
  QVERIFY(out.contains(name("FontCol") + hex("01 0201 03ff00 02f3 06") + name("Arial") +
                       hex("0202 0203 00")));
}

void GridStreamTest::emptyBlockSetsNoFlag()
{
  TStringAlignGrid g;
  QVERIFY(g.LoadFromStream(stream([](TWriter& w) {
    block(w, "AlignCell", QByteArray());
    block(w, "EditCol", QByteArray());
    list(w, "HintCell", {});
  })));
  // Blocks with no records and an empty list set no bit, so nothing comes back out under their
  // names.
  QCOMPARE(g.Stores().hasData, 0u);
  QVERIFY(!g.SaveToStream().contains("AlignCell"));
}

void GridStreamTest::roundTrip()
{
  const QByteArray in = stream([](TWriter& w) {
    prop(w, "ColCount", [](TWriter& v) { v.WriteInteger(7); });
    prop(w, "RowCount", [](TWriter& v) { v.WriteInteger(300); });
    prop(w, "FixedRows", [](TWriter& v) { v.WriteInteger(2); });
    prop(w, "DefaultColWidth", [](TWriter& v) { v.WriteInteger(40); });
    prop(w, "Options", [](TWriter& v) {
      v.WriteSet({QStringLiteral("goEditing"), QStringLiteral("goTabs")});
    });
    prop(w, "ColWidths", [](TWriter& v) {
      v.WriteListBegin();
      for (int i : {30, 40, 40, 90, 40, 40, 40})
        v.WriteInteger(i);
      v.WriteListEnd();
    });
    prop(w, "Alignment", [](TWriter& v) { v.WriteIdent(QStringLiteral("alRight")); });
    prop(w, "Editable", [](TWriter& v) { v.WriteBoolean(false); });
    prop(w, "NextCellTab", [](TWriter& v) { v.WriteIdent(QStringLiteral("nc_upleft")); });
    prop(w, "AfterLastCellEdit", [](TWriter& v) { v.WriteIdent(QStringLiteral("lc_stop")); });
    prop(w, "DrawSelection", [](TWriter& v) { v.WriteBoolean(false); });
    block(w, "AlignCell", hex("0600 2b01 02"));
    block(w, "FixedAlignRow", hex("0100 02"));
    block(w, "EditCell", hex("0300 0400 01"));
    list(w, "HintCell", {{1, 2, QStringLiteral("ünïcode hint")}, {6, 299, QStringLiteral("last")}});
    list(w, "Cells", {{0, 0, QStringLiteral("head")}, {3, 7, QStringLiteral("two\r\nlines")}});
    list(w, "BrushRow", {{5, 0x00FF00, int(bsCross)}});
    list(w, "SelectedColorCell", {{2, 2, 0x0000FF}});
  });
  TStringAlignGrid g;
  QString error;
  QVERIFY2(g.LoadFromStream(in, &error), qPrintable(error));
  QCOMPARE(g.ColCount(), 7);
  QCOMPARE(g.RowCount(), 300);
  QCOMPARE(g.FixedRows(), 2);
  QCOMPARE(g.ColWidths(3), 90);
  QCOMPARE(g.ColWidths(0), 30);
  QCOMPARE(g.Options(), TGridOptions(goEditing | goTabs));
  QCOMPARE(g.Alignment(), alRight);
  QVERIFY(!g.Editable());
  QCOMPARE(g.NextCellTab(), nc_upleft);
  QCOMPARE(g.AfterLastCellEdit(), lc_stop);
  QVERIFY(!g.DrawSelection());
  // Row 299 is the last of the 300 rows read just before, so this checks that the highest row
  // index is accepted.
  QCOMPARE(g.CellAlignment(6, 299), alCenter);
  QCOMPARE(g.CellAlignment(3, 1), alCenter); // fixed row 1
  QVERIFY(g.CellEditable(3, 4));
  QCOMPARE(g.HintCell(1, 2), QStringLiteral("ünïcode hint"));
  QCOMPARE(g.Cells(3, 7), QStringLiteral("two\r\nlines"));
  QCOMPARE(g.Cells(0, 0), QStringLiteral("head"));
  // The BrushRow entry for row 5 supplies both the colour and the hatch style of every cell in
  // that row.
  QCOMPARE(g.ColorCell(2, 5), clLime);
  QCOMPARE(g.CellBrush(2, 5).style, bsCross);
  QCOMPARE(g.CellSelectedColor(2, 2), clRed);

  const QByteArray out = g.SaveToStream();
  TStringAlignGrid again;
  QVERIFY(again.LoadFromStream(out, &error));
  // A second load and save must give the same bytes and equal stores, so nothing read is lost or
  // invented on the way out.
  QCOMPARE(again.SaveToStream(), out);
  QVERIFY(again.Stores() == g.Stores());
  QCOMPARE(again.Cells(3, 7), QStringLiteral("two\r\nlines"));
  QCOMPARE(again.ColWidths(3), 90);
}

// The legacy ColorCol, ColorCell and ColorFixedRow lists are read into brushes, and on saving they
// appear only under the Brush names.
void GridStreamTest::legacyColourListBecomesBrush()
{
  TStringAlignGrid g;
  g.setColor(clWhite);
  QVERIFY(g.LoadFromStream(stream([](TWriter& w) {
    prop(w, "Color", [](TWriter& v) { v.WriteInteger(clWhite); });
    list(w, "ColorCol", {{1, 0x00FFFF}});
    list(w, "ColorCell", {{3, 3, 0xFF0000}});
    list(w, "ColorFixedRow", {{0, 0x0000FF}});
  })));
  QCOMPARE(g.ColorCell(1, 2), clYellow);
  QCOMPARE(g.ColorCell(3, 3), clBlue);
  // The ColorFixedRow entry for row 0 colours that row across its columns, so (2,0) is red.
  QCOMPARE(g.ColorCell(2, 0), clRed);
  // A cell with no legacy entry keeps the grid colour that was set before loading.
  QCOMPARE(g.ColorCell(2, 2), clWhite);
  const QByteArray out = g.SaveToStream();
  QVERIFY(!out.contains(name("ColorCol")));
  QVERIFY(!out.contains(name("ColorCell")));
  QVERIFY(out.contains(name("BrushCol") + hex("01 0201 04ffff0000 0200 00")));
  QVERIFY(out.contains(name("BrushCell")));
  QVERIFY(out.contains(name("BrushFixedRow")));
}

void GridStreamTest::writtenWhen()
{
  TStringAlignGrid g;
  g.setAlignCell(1, 1, alRight);
  g.setColorCell(1, 1, clRed);
  g.setSelectedColorCol(2, clBlue);
  g.setCells(2, 2, QStringLiteral("text"));
  QByteArray out = g.SaveToStream();
  // Runtime attribute writes mark nothing; defaults are not written.
  for (const char* n :
       {"AlignCell", "BrushCell", "SelectedColorCol", "Cells", "HintCell", "ColCount", "Alignment"})
    QVERIFY2(!out.contains(name(n)), n);
  // A hint written at run time is.
  g.setHintCell(3, 1, QStringLiteral("h"));
  out = g.SaveToStream();
  QVERIFY(out.contains(name("HintCell")));
  // A Cells list read once keeps being written, with every non-empty text.
  QVERIFY(g.LoadFromStream(stream([](TWriter& w) {
    // The entry (2,1) has an empty text, and the expected list below holds only (1,1) and the
    // later (4,4), so empty texts are left out.
    list(w, "Cells", {{1, 1, QStringLiteral("a")}, {2, 1, QString()}});
  })));
  g.setCells(4, 4, QStringLiteral("later"));
  out = g.SaveToStream();
  QVERIFY(out.contains(name("Cells") + hex("01 0201 0201 06") + name("a") + hex("0204 0204 06") +
                       name("later") + hex("00")));
}

void GridStreamTest::fontsAndBrushesWrittenOnlyWhenChanged()
{
  // Fonts and brushes made at run time are written only when changed; those
  // read from a stream always, even with a new brush's own values (white),
  // so a second save loses nothing.
  TStringAlignGrid g;
  QVERIFY(g.LoadFromStream(stream([](TWriter& w) {
    list(w, "BrushCell", {{1, 1, int(clWhite), int(bsSolid)}});
    list(w, "ColorCol", {{2, int(clWindow)}}); // the grid brush's own colour
    prop(w, "FontRow", [](TWriter& v) {
      v.WriteListBegin();
      const TMyFont plain;
      v.WriteInteger(3);
      v.WriteInteger(plain.color);
      v.WriteInteger(plain.height);
      v.WriteString(plain.name);
      v.WriteInteger(plain.pitch);
      v.WriteInteger(0);
      v.WriteListEnd();
    });
  })));
  g.setColorCell(3, 3, g.Color()); // a brush holding nothing new
  g.setColorCell(3, 4, clRed);
  const QByteArray out = g.SaveToStream();
  // The brush read from the stream stays even though it is white, while the brush made at run time
  // that holds only the grid colour is left out.
  QVERIFY(out.contains(name("BrushCell") +
                       hex("01 0201 0201 04ffffff00 0200 0203 0204 03ff00 0200 00")));
  // Two passes show the output is stable: reloading it and saving again gives the same bytes each
  // time.
  for (int pass = 0; pass < 2; ++pass) {
    TStringAlignGrid again;
    QVERIFY(again.LoadFromStream(out));
    QCOMPARE(again.ColorCell(1, 1), clWhite);
    QCOMPARE(again.ColorCell(2, 2), clWindow);
    // Entries read from the stream keep their bits even when their values equal the defaults,
    // which is what lets a second save lose nothing.
    QVERIFY(again.Stores().BrushCol.get(2));
    QVERIFY(again.Stores().FontRow.get(3));
    QCOMPARE(again.SaveToStream(), out);
  }
}

void GridStreamTest::loadedTakesTextsAndSetsEditor()
{
  TStringAlignGrid g;
  g.setCells(1, 1, QStringLiteral("before"));
  QVERIFY(g.LoadFromStream(stream([](TWriter& w) {
    prop(w, "Options", [](TWriter& v) {
      v.WriteSet({QStringLiteral("goEditing"), QStringLiteral("goAlwaysShowEditor")});
    });
    list(w, "Cells", {{2, 2, QStringLiteral("x")}});
  })));
  QCOMPARE(g.Cells(2, 2), QStringLiteral("x"));
  QCOMPARE(g.Cells(1, 1), QString()); // texts come from the stream only
  // After a full load whose options include goEditing and goAlwaysShowEditor, ReopenEditor is
  // true; the bare path below leaves it false.
  QVERIFY(g.ReopenEditor());

  // Reading properties without Loaded() leaves the texts alone.
  TStringAlignGrid h;
  h.setCells(1, 1, QStringLiteral("kept"));
  // Uses a copy of the grid's state with its texts emptied, so the Cells list holds only what the
  // stream brings.
  GridStreamState s = h.StreamState();
  s.Cells.clear();
  ReadGridStream(stream([](TWriter& w) { list(w, "Cells", {{2, 2, QStringLiteral("y")}}); }), s);
  // ApplyStreamState alone does not put the stream's texts into the grid. Loaded() does that, and
  // it replaces the kept text as well.
  h.ApplyStreamState(s);
  QCOMPARE(h.Cells(1, 1), QStringLiteral("kept"));
  QCOMPARE(h.Cells(2, 2), QString());
  h.Loaded();
  QCOMPARE(h.Cells(2, 2), QStringLiteral("y"));
  QCOMPARE(h.Cells(1, 1), QString());
  QVERIFY(!h.ReopenEditor());
}

void GridStreamTest::indexesCheckedAgainstCountsReadSoFar()
{
  // ColCount comes first in a stream: records after it may use the new size.
  TStringAlignGrid g;
  QVERIFY(g.LoadFromStream(stream([](TWriter& w) {
    prop(w, "ColCount", [](TWriter& v) { v.WriteInteger(12); });
    block(w, "AlignCol", hex("0b00 02"));
  })));
  // Index 11 is valid only because ColCount 12 was read first; with the default 5 columns it would
  // be refused.
  QCOMPARE(g.CellAlignment(11, 1), alCenter);
  // The low 16 bits of a stored number are the index.
  QVERIFY(g.LoadFromStream(stream([](TWriter& w) {
    // 0x10002 keeps 2 in its low 16 bits, so the hint lands on column 2.
    list(w, "HintCell", {{0x10002, 1, QStringLiteral("h")}});
  })));
  QCOMPARE(g.HintCell(2, 1), QStringLiteral("h"));
}

// Each row pairs a bad stream with a word that the error message must contain, usually the name of
// the offending property.
void GridStreamTest::malformed_data()
{
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("reason");
  auto with = [](const Props& p) { return stream(p); };
  // A fresh grid is 5 by 5, so index 5 is one past the last column or row.
  QTest::newRow("cell index at column count")
      << with([](TWriter& w) { block(w, "AlignCell", hex("0500 0100 01")); }) << "AlignCell";
  QTest::newRow("cell index at row count")
      << with([](TWriter& w) { block(w, "EditCell", hex("0100 0500 01")); }) << "EditCell";
  QTest::newRow("huge cell index")
      << with([](TWriter& w) { block(w, "AlignCell", hex("ffff ffff 01")); }) << "AlignCell";
  QTest::newRow("row index at count")
      << with([](TWriter& w) { block(w, "FixedAlignRow", hex("0500 01")); }) << "FixedAlignRow";
  QTest::newRow("alignment byte 3")
      << with([](TWriter& w) { block(w, "AlignCol", hex("0100 03")); }) << "AlignCol";
  QTest::newRow("Boolean byte 2") << with([](TWriter& w) { block(w, "EditCol", hex("0100 02")); })
                                  << "EditCol";
  QTest::newRow("cell record cut short")
      << with([](TWriter& w) { block(w, "AlignCell", hex("0100 0100 01 0200")); }) << "AlignCell";
  QTest::newRow("index record cut short")
      << with([](TWriter& w) { block(w, "EditRow", hex("0100")); }) << "EditRow";
  QTest::newRow("hint index outside") << with([](TWriter& w) {
    list(w, "HintCell", {{9, 1, QStringLiteral("h")}});
  }) << "HintCell";
  QTest::newRow("Cells row outside") << with([](TWriter& w) {
    list(w, "Cells", {{1, 5, QStringLiteral("t")}});
  }) << "Cells";
  QTest::newRow("legacy colour index outside") << with([](TWriter& w) {
    list(w, "ColorFixedRow", {{70, 1}});
  }) << "ColorFixedRow";
  QTest::newRow("brush style 8") << with([](TWriter& w) {
    list(w, "BrushCol", {{1, 0, 8}});
  }) << "BrushCol";
  QTest::newRow("font pitch 3") << with([](TWriter& w) {
    list(w, "FontCell", {{1, 1, 0, -11, QStringLiteral("Arial"), 3, 0}});
  }) << "FontCell";
  QTest::newRow("font style bit 16") << with([](TWriter& w) {
    list(w, "FontRow", {{1, 0, -11, QStringLiteral("Arial"), 0, 16}});
  }) << "FontRow";
  QTest::newRow("font cut short") << with([](TWriter& w) {
    list(w, "FontCol", {{1, 0, -11}});
  }) << "FontCol";
  QTest::newRow("text where a list belongs") << with([](TWriter& w) {
    prop(w, "HintCell", [](TWriter& v) { v.WriteString(QStringLiteral("x")); });
  }) << "HintCell";
  QTest::newRow("list where a block belongs")
      << with([](TWriter& w) { list(w, "AlignCell", {}); }) << "AlignCell";
  QTest::newRow("unknown property")
      << with([](TWriter& w) { list(w, "Hintcell", {}); }) << "Hintcell";
  QTest::newRow("unknown enum name") << with([](TWriter& w) {
    prop(w, "NextCellEdit", [](TWriter& v) { v.WriteIdent(QStringLiteral("nc_sideways")); });
  }) << "NextCellEdit";
  QTest::newRow("unknown option") << with([](TWriter& w) {
    prop(w, "Options", [](TWriter& v) { v.WriteSet({QStringLiteral("goFlying")}); });
  }) << "Options";
  QTest::newRow("Boolean as number")
      << with([](TWriter& w) { prop(w, "Editable", [](TWriter& v) { v.WriteInteger(1); }); })
      << "Editable";
  QTest::newRow("no columns") << with([](TWriter& w) {
    prop(w, "ColCount", [](TWriter& v) { v.WriteInteger(0); });
  }) << "ColCount";
  // 65537 rows exceed the 65536 values that a 16-bit index can reach.
  QTest::newRow("more rows than an index reaches")
      << with([](TWriter& w) { prop(w, "RowCount", [](TWriter& v) { v.WriteInteger(65537); }); })
      << "RowCount";
  // Five fixed columns equal the grid's five columns, leaving none outside the fixed part.
  QTest::newRow("fixed columns fill the grid")
      << with([](TWriter& w) { prop(w, "FixedCols", [](TWriter& v) { v.WriteInteger(5); }); })
      << "FixedCols";
  // Six widths are given for a grid of five columns.
  QTest::newRow("more widths than columns") << with([](TWriter& w) {
    prop(w, "ColWidths", [](TWriter& v) {
      v.WriteListBegin();
      for (int i = 0; i < 6; ++i)
        v.WriteInteger(10);
      v.WriteListEnd();
    });
  }) << "ColWidths";
  QTest::newRow("block length past the end")
      << QByteArray("TPF0") + name("TStringAlignGrid") + name("g") + name("AlignCell") +
             hex("0a ffffff7f 0100 0100 01")
      << "ends too early";
  QTest::newRow("list never ends") << QByteArray("TPF0") + name("TStringAlignGrid") + name("g") +
                                          name("HintCell") + hex("01 0201 0201 0601") + "h"
                                   << "ends too early";
  QTest::newRow("string past the end")
      << QByteArray("TPF0") + name("TStringAlignGrid") + name("g") + name("HintCell") +
             hex("01 0201 0201 14 00000010 41")
      << "ends too early";
  QTest::newRow("wrong signature") << QByteArray("TPF1") + name("TStringAlignGrid") << "form";
  QTest::newRow("another class") << QByteArray("TPF0") + name("TStringGrid") + name("g") +
                                        hex("0000")
                                 << "TStringGrid";
  // A stray byte after the closing list end is refused.
  QTest::newRow("bytes after the end") << stream([](TWriter&) {}) + hex("00") << "follow";
  QTest::newRow("empty") << QByteArray() << "ends too early";
  // A valid first property does not survive a bad later one.
  QTest::newRow("good then bad") << with([](TWriter& w) {
    list(w, "HintCell", {{1, 1, QStringLiteral("new hint")}});
    // ColCount 9 is read before the failure, and malformed checks that the count is still 5
    // afterwards.
    prop(w, "ColCount", [](TWriter& v) { v.WriteInteger(9); });
    block(w, "AlignCol", hex("0100 07"));
  }) << "AlignCol";
}

void GridStreamTest::malformed()
{
  QFETCH(QByteArray, bytes);
  QFETCH(QString, reason);
  TStringAlignGrid g;
  // Text, a hint and a column alignment are set first, so that a failed load can be seen to leave
  // each one untouched.
  g.setCells(1, 1, QStringLiteral("text"));
  g.setHintCell(1, 1, QStringLiteral("hint"));
  g.setAlignCol(2, alRight);
  const QByteArray before = g.SaveToStream();
  const AlignGridStores stores = g.Stores();
  QString error;
  // The save made before and after the refused load must match byte for byte, along with the
  // stores and the column count.
  QVERIFY(!g.LoadFromStream(bytes, &error));
  QVERIFY2(error.contains(reason), qPrintable(error));
  QCOMPARE(g.SaveToStream(), before);
  QVERIFY(g.Stores() == stores);
  QCOMPARE(g.Cells(1, 1), QStringLiteral("text"));
  QCOMPARE(g.ColCount(), 5);
}

void GridStreamTest::readerValueTypes()
{
  // Numbers in every width, texts in every encoding a stream may hold.
  QByteArray data = hex("02 ff 03 00 80 04 00 00 00 80") + hex("06 02") + "ab" +
                    hex("0c 02000000") + "cd" + hex("14 02000000") + "\xc3\xa9" + hex("08 09");
  // TReader reads the values straight from the bytes, with no signature in front of them.
  TReader r(data);
  QCOMPARE(r.ReadInteger(), -1);
  QCOMPARE(r.ReadInteger(), -32768);
  QCOMPARE(r.ReadInteger(), qint32(0x80000000));
  QCOMPARE(r.ReadString(), QStringLiteral("ab"));
  QCOMPARE(r.ReadString(), QStringLiteral("cd"));
  QCOMPARE(r.ReadString(), QStringLiteral("é"));
  QCOMPARE(r.ReadBoolean(), false);
  QCOMPARE(r.ReadBoolean(), true);
  QVERIFY(r.AtEnd());
  // Reading past the end throws EReadError instead of returning a value.
  QVERIFY_THROWS_EXCEPTION(EReadError, r.ReadInteger());

  TWriter w;
  w.WriteInteger(127);
  w.WriteInteger(128);
  w.WriteInteger(-40000);
  w.WriteString(QStringLiteral("é"));
  // The writer is checked against exact bytes, including a non-ASCII string, so the form it
  // chooses for each value is fixed.
  QCOMPARE(w.Data().toHex(' '), hex("02 7f 03 8000 04 c063ffff 14 02000000 c3a9").toHex(' '));
}

void GridStreamTest::fuzzCorpusReads()
{
  // The fuzz target's seeds and findings: each is read or refused cleanly,
  // and what reads writes back into a stream that reads.
  const QDir dir(TestEnvironment::sourceDir() + QStringLiteral("/tests/fuzz/gridstream/corpus"));
  const QStringList files = dir.entryList(QDir::Files);
  // A missing or empty corpus directory fails here instead of passing with nothing read.
  QVERIFY(!files.isEmpty());
  int read = 0;
  for (const QString& f : files) {
    QFile file(dir.filePath(f));
    QVERIFY(file.open(QIODevice::ReadOnly));
    GridStreamState s;
    try {
      // Only EReadError counts as a clean refusal; any other exception escapes and fails the test.
      ReadGridStream(file.readAll(), s);
    } catch (const EReadError&) {
      continue;
    }
    ++read;
    // Writing settles by the second pass (a list read with nothing left to
    // write is dropped once).
    QByteArray written = WriteGridStream(s, QStringLiteral("g"));
    for (int pass = 0; pass < 2; ++pass) {
      GridStreamState again;
      ReadGridStream(written, again);
      // The column count and the hints must survive every rewrite, not only the last one.
      QCOMPARE(again.ColCount, s.ColCount);
      QCOMPARE(again.Stores.HintCell, s.Stores.HintCell);
      const QByteArray next = WriteGridStream(again, QStringLiteral("g"));
      // Only the second rewrite must equal the one before it, since the first rewrite may still
      // drop a list.
      if (pass == 1)
        QCOMPARE(next, written);
      written = next;
    }
  }
  QVERIFY(read >= 3); // the hand-made seeds are valid grids
}

VELMISH_TEST_MAIN(GridStreamTest)
#include "GridStreamTest.moc"
