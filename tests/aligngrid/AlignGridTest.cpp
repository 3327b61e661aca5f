/*
 * Qt Test checks for TStringAlignGrid, grouped into attribute lookup and stores, geometry and
 * drawing, walking between cells, in-place editing, inserting and moving, and hints and events.
 * Checks that only query values build a bare grid on the stack. Checks that need focus, keys or a
 * live editor use GridWindow or EditWindow, which show and activate a real window first. Drawing
 * checks grab the viewport with render and compare pixel colours through fromQColor. Edit events
 * are logged as strings, so a test can compare their exact order, and settle flushes posted events
 * before steps the grid does not perform at once are checked.
 */
#include "TestEnvironment.h"

#include "colourpicker/grid/StringAlignGrid.h"

#include <QApplication>
#include <QDialog>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolTip>
#include <QtTest>

#include <memory>

namespace {

// A shown, focused grid in its own window, so editing and focus behave as
// they do for a user.
struct GridWindow {
  // Parent of both controls below, so deleting the window deletes the grid and the line edit too.
  QWidget window;
  TStringAlignGrid* grid;
  // A second focusable control, so a test can move focus off the grid and check what leaving does.
  QLineEdit* other;
  // A failing QVERIFY in this constructor returns from it early; the test is already marked
  // failed, but its body still runs on an unfocused grid.
  explicit GridWindow(int cols = 5, int rows = 5)
  {
    window.resize(420, 240);
    grid = new TStringAlignGrid(&window);
    grid->setGeometry(0, 0, 400, 200);
    grid->setColCount(cols);
    grid->setRowCount(rows);
    other = new QLineEdit(&window);
    other->setGeometry(0, 210, 100, 20);
    window.show();
    window.activateWindow();
    // Focus is set only once the window is active; before that, focusWidget would not report the
    // grid.
    QVERIFY(QTest::qWaitForWindowActive(&window));
    grid->setFocus();
    // Delivers the focus-in before the test's first key, so the grid handles that key as a focused
    // widget.
    QApplication::processEvents();
  }
};

// Records each edit event as "before c,r", "after c,r" or "cancel c,r", in the order the grid
// raises them.
struct Log {
  QStringList events;
  void attach(TStringAlignGrid* g)
  {
    // Each handler captures this, so the Log must stay at the same address while the grid can
    // still raise events.
    g->OnBeforeEdit = [this](TStringAlignGrid*, int c, int r) {
      events << QStringLiteral("before %1,%2").arg(c).arg(r);
    };
    g->OnAfterEdit = [this](TStringAlignGrid*, int c, int r) {
      events << QStringLiteral("after %1,%2").arg(c).arg(r);
    };
    g->OnCancelEdit = [this](TStringAlignGrid*, int c, int r) {
      events << QStringLiteral("cancel %1,%2").arg(c).arg(r);
    };
  }
};

// A shown grid that edits, with its edit events logged.
struct EditWindow : GridWindow {
  Log log;
  explicit EditWindow(int cols = 5, int rows = 5) : GridWindow(cols, rows)
  {
    log.attach(grid);
    // Editing is switched on only after the handlers are attached, so the first edit already
    // reaches the log.
    grid->setOptions(grid->Options() | goEditing);
  }
};

// Sends posted events, then processes the rest, so anything the grid posts (such as confirming an
// edit on Enter) has happened before the next check.
void settle()
{
  QCoreApplication::sendPostedEvents();
  QApplication::processEvents();
}

QWidget* focused()
{
  return QApplication::focusWidget();
}

// The grid as drawn, viewport pixels.
QImage render(TStringAlignGrid* g)
{
  // Converted to RGB32 so pixelColor reads every pixel the same way, whatever format grab returns.
  return g->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The palette grid of the colour picker: 16 by 16 cells of 11 pixels with
// 2-pixel lines, no fixed cells.
void makePaletteGrid(TStringAlignGrid& g)
{
  g.setColCount(16);
  g.setRowCount(16);
  g.setFixedCols(0);
  g.setFixedRows(0);
  g.setDefaultColWidth(11);
  g.setDefaultRowHeight(11);
  g.setGridLineWidth(2);
  // Without scroll bars, the viewport is just the widget less its edge.
  g.setScrollBars(ssNone);
  // With a 2-pixel sunken edge on each side, the viewport becomes 207 by 208; 16 cells at a
  // 13-pixel pitch (11 + 2) fill 208.
  g.resize(211, 212);
  g.show();
}

} // namespace

// Each private slot is one test case; a slot with a matching _data slot runs once for each row
// that slot adds.
class AlignGridTest : public QObject {
  Q_OBJECT

private slots:
  void defaults();
  void lookupOrder_data();
  void lookupOrder();
  void fixedCellsUseFixedVariant();
  void colorCellGivesOneCellItsBrush();
  void fixedColorRecoloursFixedCells();
  void hintCell();
  void storesGrowAndReadOutsideAsUnset();
  void compareFunctions_data();
  void compareFunctions();

  void geometryOfPaletteGrid();
  void geometryWithFixedCellsAndScrolling();
  void splitLines_data();
  void splitLines();
  void alignedX_data();
  void alignedX();
  void drawsCellColoursAndLines();
  void drawsAlignedLines();
  void drawsSelectionOnlyWhenAsked();
  void drawsFocusRectOnlyWhenFocused();

  void walkStep_data();
  void walkStep();
  void afterLastCell_data();
  void afterLastCell();
  void tabWalks_data();
  void tabWalks();
  void tabSkipsColumnsThatAreNoTabStops();
  void walkIsBounded();

  void typingOnEditableCellBeginsEdit();
  void unclaimedAltLetterNeitherEditsNorTypes();
  void enterConfirmsAfterTheKey();
  void escapeRestoresAndCancels();
  void movingLeavesTheEdit();
  void readOnlyCellSendsCharToKeyPress();
  void autoEditNextCellAppendsRow();
  void autoEditSkipsReadOnlyCells();
  void focusLeavingEndsEditAtOnce();
  void alwaysShowEditorReopensWithSelection();
  void editorTakesCellLook();
  void enterReachesDialogUnlessEditing();

  void insertColRaisedToFixed();
  void insertCarriesAttributes();
  void insertRowCarriesAttributes();
  void moveCarriesAttributes();
  void moveRowPastListEnd();

  void cellHints();
  void hintsOffShowNothing();
  void sizeEventsReported();
  void selectCellEvents();
  void destroyedWhileEditing();
};

// ---------------------------------------------------------------------------

void AlignGridTest::defaults()
{
  // A grid built with no arguments; every comparison here pins a default.
  TStringAlignGrid g;
  QCOMPARE(g.Alignment(), alLeft);
  QVERIFY(g.Editable());
  QCOMPARE(g.FixedColor(), clBtnFace);
  QVERIFY(g.ShowCellHints());
  QCOMPARE(g.SelectedCellColor(), clActiveCaption);
  QCOMPARE(g.SelectedFontColor(), clWhite);
  QVERIFY(!g.AutoEditNextCell());
  QCOMPARE(g.NextCellEdit(), nc_rightdown);
  QCOMPARE(g.NextCellTab(), nc_rightdown);
  QCOMPARE(g.AfterLastCellEdit(), lc_newcolrow);
  QCOMPARE(g.AfterLastCellTab(), lc_first);
  QVERIFY(g.DrawSelection());
  QCOMPARE(g.HintCellShown(), QPoint(-1, -1));
  // A new grid has no attribute marked for storing.
  QCOMPARE(g.Stores().hasData, 0u);
  // Every cell of a new grid: left, editable, grid font and brush; fixed
  // cells in the fixed colour.
  for (int c = 0; c < g.ColCount(); ++c)
    for (int r = 0; r < g.RowCount(); ++r) {
      QCOMPARE(g.CellAlignment(c, r), alLeft);
      QVERIFY(g.CellEditable(c, r));
      QVERIFY(g.CellFont(c, r).sameLook(g.Font()));
      // Fixed cells (column 0 and row 0 by default) take clBtnFace; the others take clWindow.
      QCOMPARE(g.ColorCell(c, r), g.isFixedCell(c, r) ? clBtnFace : clWindow);
    }
}

void AlignGridTest::lookupOrder_data()
{
  // Which stores are set (cell, column, row) and the alignment each gives;
  // the first set one wins, then the grid-wide default (centre here).
  QTest::addColumn<int>("cell");
  QTest::addColumn<int>("col");
  QTest::addColumn<int>("row");
  QTest::addColumn<int>("expected");
  // -1 leaves that store unset; any other value is written to cell (2, 3), column 2 or row 3.
  QTest::newRow("nothing set") << -1 << -1 << -1 << int(alCenter);
  QTest::newRow("row only") << -1 << -1 << int(alRight) << int(alRight);
  QTest::newRow("column over row") << -1 << int(alLeft) << int(alRight) << int(alLeft);
  QTest::newRow("cell over all") << int(alRight) << int(alLeft) << int(alCenter) << int(alRight);
  QTest::newRow("cell over row") << int(alLeft) << -1 << int(alRight) << int(alLeft);
}

void AlignGridTest::lookupOrder()
{
  QFETCH(int, cell);
  QFETCH(int, col);
  QFETCH(int, row);
  QFETCH(int, expected);
  TStringAlignGrid g;
  // The grid-wide default is centre, so a row with nothing set expects alCenter.
  g.setAlignment(alCenter);
  if (cell >= 0)
    g.setAlignCell(2, 3, TMyAlign(cell));
  if (col >= 0)
    g.setAlignCol(2, TMyAlign(col));
  if (row >= 0)
    g.setAlignRow(3, TMyAlign(row));
  QCOMPARE(int(g.CellAlignment(2, 3)), expected);

  // The same order holds for editability, colour when selected and brush.
  g.setEditable(true);
  // The same rows drive editability: a store given alRight writes true, any other value writes
  // false. With nothing set, setEditable(true) decides, so an expected centre means editable too.
  // Example, "column over row": the column writes false and the row true, the column wins, and the
  // cell is not editable.
  if (cell >= 0)
    g.setEditCell(2, 3, cell == alRight);
  if (col >= 0)
    g.setEditCol(2, col == alRight);
  if (row >= 0)
    g.setEditRow(3, row == alRight);
  QCOMPARE(g.CellEditable(2, 3), expected == alRight || expected == alCenter);

  // Turns each alignment value into its own shade of red (v * 10), so the store that won can be
  // told from the colour it gives.
  auto colourOf = [](int v) { return RGBToTColor(v * 10, 0, 0); };
  if (cell >= 0) {
    g.setSelectedColorCell(2, 3, colourOf(cell));
    g.setColorCell(2, 3, colourOf(cell));
  }
  if (col >= 0) {
    g.setSelectedColorCol(2, colourOf(col));
    g.setBrushCol(2, TMyBrush{colourOf(col), bsSolid, false});
  }
  if (row >= 0) {
    g.setSelectedColorRow(3, colourOf(row));
    g.setBrushRow(3, TMyBrush{colourOf(row), bsSolid, false});
  }
  // With no store set, the selected colour falls back to clActiveCaption and the brush to
  // clWindow; otherwise both come from the winning store's colour.
  const TColor expectedColour =
      expected == alCenter && cell < 0 && col < 0 && row < 0 ? clActiveCaption : colourOf(expected);
  QCOMPARE(g.CellSelectedColor(2, 3), expectedColour);
  QCOMPARE(g.ColorCell(2, 3), expectedColour == clActiveCaption ? clWindow : expectedColour);
}

void AlignGridTest::fixedCellsUseFixedVariant()
{
  // The default grid has one fixed column and one fixed row.
  TStringAlignGrid g; // one fixed column and row
  g.setAlignCol(3, alRight);
  QCOMPARE(g.CellAlignment(3, 2), alRight);
  QCOMPARE(g.CellAlignment(3, 0), alLeft); // fixed row: looks in the fixed variant
  // The fixed variant is kept apart from the normal column store: setting it changes row 0 and
  // leaves row 2 at alRight.
  g.setFixedAlignCol(3, alCenter);
  QCOMPARE(g.CellAlignment(3, 0), alCenter);
  QCOMPARE(g.CellAlignment(3, 2), alRight);
  g.setFixedAlignRow(0, alRight);
  // Cell (2, 0) has no fixed-column entry, so it falls to the fixed-row entry for row 0.
  QCOMPARE(g.CellAlignment(2, 0), alRight);

  TMyFont big;
  big.setHeight(-20);
  g.setFontCol(2, big);
  QCOMPARE(g.CellFont(2, 2).height, -20);
  // The fixed row ignores the normal column font and keeps the grid's default height of -11.
  QCOMPARE(g.CellFont(2, 0).height, -11);
  g.setFontFixedRow(0, big);
  QCOMPARE(g.CellFont(2, 0).height, -20);

  // Editability and colour when selected have one store for both kinds.
  g.setEditCol(4, false);
  QVERIFY(!g.CellEditable(4, 0));
  QVERIFY(!g.CellEditable(4, 3));
}

void AlignGridTest::colorCellGivesOneCellItsBrush()
{
  TStringAlignGrid g;
  g.setColor(clYellow);
  g.setColorCell(2, 2, clRed);
  QCOMPARE(g.ColorCell(2, 2), clRed);
  QCOMPARE(g.ColorCell(3, 2), clYellow);
  // Column 0 is fixed, so it shows the fixed colour and not the grid's yellow.
  QCOMPARE(g.ColorCell(0, 2), clBtnFace);
  // Stores exposes the raw stores: a cell given a colour owns a brush entry marked changed, and a
  // neighbour has no entry at all.
  const TMyBrush* b = g.Stores().BrushCell.get(2, 2);
  QVERIFY(b);
  QVERIFY(b->changed);
  QCOMPARE(g.Stores().BrushCell.get(3, 2), nullptr);
  // The same colour as the grid's brush makes a brush that holds nothing new.
  g.setColorCell(3, 3, clYellow);
  QVERIFY(!g.Stores().BrushCell.get(3, 3)->changed);
}

void AlignGridTest::fixedColorRecoloursFixedCells()
{
  TStringAlignGrid g;
  // A per-column fixed brush set before setFixedColor survives it; setFixedColor recolours only
  // fixed cells without their own brush.
  g.setBrushFixedCol(0, TMyBrush{clBlue, bsSolid, false});
  g.setFixedColor(clLime);
  QCOMPARE(g.ColorCell(1, 0), clLime);
  QCOMPARE(g.ColorCell(0, 0), clBlue);
  QCOMPARE(g.ColorCell(1, 1), clWindow);
  g.resize(200, 100);
  // Also checked as drawn: the centre of fixed cell (2, 0) is painted in the new fixed colour.
  const QImage img = render(&g);
  const QRect r = g.CellRect(2, 0);
  QCOMPARE(fromQColor(img.pixelColor(r.center())), clLime);
}

void AlignGridTest::hintCell()
{
  TStringAlignGrid g;
  // An unset cell and coordinates outside the grid on either side all read back as an empty
  // string.
  QCOMPARE(g.HintCell(2, 2), QString());
  QCOMPARE(g.HintCell(-1, 2), QString());
  QCOMPARE(g.HintCell(400, 2), QString());
  // The hint flag stays clear until a hint is actually written.
  QVERIFY(!(g.Stores().hasData & hdHintCell));
  g.setHintCell(2, 2, QStringLiteral("a"));
  // A second write to the same cell replaces the first.
  g.setHintCell(2, 2, QStringLiteral("b"));
  QCOMPARE(g.HintCell(2, 2), QStringLiteral("b"));
  QCOMPARE(g.HintCell(2, 3), QString());
  QCOMPARE(g.HintCell(7, 2), QString()); // a column never written
  QVERIFY(g.Stores().hasData & hdHintCell);
  // Runtime attribute writes mark nothing else for storing.
  g.setAlignCell(1, 1, alRight);
  g.setColorCell(1, 1, clRed);
  // Only the hint bit is set after runtime alignment and colour writes.
  QCOMPARE(g.Stores().hasData, unsigned(hdHintCell));
}

void AlignGridTest::storesGrowAndReadOutsideAsUnset()
{
  // AttrList::get returns nullptr for any index that is negative, unset or beyond the list.
  AttrList<TMyAlign> l;
  QCOMPARE(l.get(-1), nullptr);
  QCOMPARE(l.get(0), nullptr);
  // Writing index 4 grows the list to five entries; indices 0 to 3 stay unset.
  l.set(4, alRight);
  QCOMPARE(l.size(), 5);
  QCOMPARE(l.get(3), nullptr);
  QCOMPARE(*l.get(4), alRight);
  l.set(4, alCenter);
  QCOMPARE(*l.get(4), alCenter);
  l.insertEmpty(9); // beyond the list: nothing to shift
  QCOMPARE(l.size(), 5);
  // Inserting at 2 shifts every entry from 2 up by one, so alCenter moves from index 4 to 5.
  l.insertEmpty(2);
  QCOMPARE(*l.get(5), alCenter);

  // CellStore is keyed by column and row; a neighbour in either direction stays unset.
  CellStore<QString> s;
  s.set(3, 7, QStringLiteral("x"));
  QCOMPARE(s.get(3, 6), nullptr);
  QCOMPARE(s.get(2, 7), nullptr);
  QCOMPARE(*s.get(3, 7), QStringLiteral("x"));
}

void AlignGridTest::compareFunctions_data()
{
  QTest::addColumn<QString>("a");
  QTest::addColumn<QString>("b");
  QTest::addColumn<int>("relation");
  QTest::newRow("equal") << "abc"
                         << "abc" << int(rel_equal);
  QTest::newRow("less") << "abc"
                        << "abd" << int(rel_before);
  QTest::newRow("greater") << "b"
                           << "a" << int(rel_after);
  // The comparison is case-sensitive by character code: 'B' (0x42) comes before 'a' (0x61).
  QTest::newRow("case counts: upper before lower") << "B"
                                                   << "a" << int(rel_before);
  // An empty string sorts before any text.
  QTest::newRow("empty first") << ""
                               << "a" << int(rel_before);
}

void AlignGridTest::compareFunctions()
{
  QFETCH(QString, a);
  QFETCH(QString, b);
  QFETCH(int, relation);
  TStringAlignGrid g;
  // Two rows within column 2, and two columns within row 3.
  g.setCells(2, 1, a);
  g.setCells(2, 4, b);
  QCOMPARE(int(g.OnCompareCol(&g, 2, 1, 4)), relation);
  g.setCells(1, 3, a);
  g.setCells(4, 3, b);
  QCOMPARE(int(g.OnCompareRow(&g, 3, 1, 4)), relation);
}

// ---------------------------------------------------------------------------
// Geometry and drawing

void AlignGridTest::geometryOfPaletteGrid()
{
  TStringAlignGrid g;
  makePaletteGrid(g);
  QCOMPARE(g.viewport()->size(), QSize(207, 208)); // a sunken 2-pixel edge
  // Cell i starts at 13 * i and its last inside pixel is 13 * i + 10; for i = 7, left 91 and right
  // 101, then two line pixels.
  for (int i : {0, 1, 7, 15}) {
    const QRect r = g.CellRect(i, i);
    QCOMPARE(r.left(), 13 * i);
    QCOMPARE(r.top(), 13 * i);
    QCOMPARE(r.width(), 11);
    QCOMPARE(r.right(), 13 * i + 10); // the last pixel inside
  }
  int c, r;
  g.MouseToCell(0, 0, c, r);
  QCOMPARE(QPoint(c, r), QPoint(0, 0));
  // x 12 is the second line pixel after column 0, and y 25 is row 1's trailing line (13 + 12),
  // giving cell (0, 1).
  g.MouseToCell(12, 25, c, r); // the line after a cell belongs to it
  QCOMPARE(QPoint(c, r), QPoint(0, 1));
  // (13, 26) is the first pixel of column 1 and of row 2.
  g.MouseToCell(13, 26, c, r);
  QCOMPARE(QPoint(c, r), QPoint(1, 2));
  // The viewport's last pixel still lies in cell 15: 15 * 13 = 195, up to 207 with its line.
  g.MouseToCell(206, 207, c, r);
  QCOMPARE(QPoint(c, r), QPoint(15, 15));
  // A point left of the viewport gives -1 for the column and the row alike.
  g.MouseToCell(-1, 3, c, r);
  QCOMPARE(QPoint(c, r), QPoint(-1, -1));
}

void AlignGridTest::geometryWithFixedCellsAndScrolling()
{
  TStringAlignGrid g;
  g.setColCount(20);
  g.setRowCount(30);
  g.setDefaultColWidth(40);
  g.setDefaultRowHeight(20);
  // Fixed column 0 narrowed to 30 pixels, while the other columns keep 40.
  g.setColWidths(0, 30);
  g.resize(300, 200);
  g.show();
  QCOMPARE(g.CellRect(0, 0), QRect(0, 0, 30, 20));
  // With the default 1-pixel line, cell (1, 1) starts at 30 + 1 = 31 across and 20 + 1 = 21 down.
  QCOMPARE(g.CellRect(1, 1), QRect(31, 21, 40, 20));
  g.setCurrent(12, 20); // scrolls the cell into view
  QVERIFY(g.LeftCol() > 1);
  QVERIFY(g.TopRow() > 1);
  const QRect r = g.CellRect(12, 20);
  QVERIFY(!r.isEmpty());
  // The scrolled-to cell lies wholly inside the viewport, not just partly.
  QVERIFY(r.left() + r.width() <= g.viewport()->width());
  QVERIFY(r.top() + r.height() <= g.viewport()->height());
  QCOMPARE(g.CellRect(0, 20).left(), 0); // fixed column stays
  // A scrollable cell scrolled out of view gives an empty rect.
  QCOMPARE(g.CellRect(1, 20), QRect());  // scrolled out
  int c, rr;
  g.MouseToCell(31, 21, c, rr);
  // The first pixel after the fixed cells maps to the first visible scrollable cell.
  QCOMPARE(QPoint(c, rr), QPoint(g.LeftCol(), g.TopRow()));
}

void AlignGridTest::splitLines_data()
{
  QTest::addColumn<QString>("text");
  QTest::addColumn<QStringList>("lines");
  // Only CR ends a line; an LF straight after a CR is consumed with it, and a lone LF stays as
  // text.
  QTest::newRow("CR LF") << "two\r\nwords" << QStringList{"two", "words"};
  QTest::newRow("lone CR") << "a\rb" << QStringList{"a", "b"};
  QTest::newRow("lone LF stays") << "a\nb" << QStringList{"a\nb"};
  // An LF before a CR stays at the end of the first line.
  QTest::newRow("LF CR") << "a\n\rb" << QStringList{"a\n", "b"};
  // Empty text still gives one empty line.
  QTest::newRow("empty") << "" << QStringList{""};
  // A trailing CR leaves an empty last line.
  QTest::newRow("trailing CR") << "a\r" << QStringList{"a", ""};
  // Only the single LF right after the CR is consumed; the second begins the next line.
  QTest::newRow("CR LF LF") << "a\r\n\nb" << QStringList{"a", "\nb"};
}

void AlignGridTest::splitLines()
{
  QFETCH(QString, text);
  QFETCH(QStringList, lines);
  const std::vector<QString> got = TStringAlignGrid::SplitCellLines(text);
  QCOMPARE(QStringList(got.begin(), got.end()), lines);
}

void AlignGridTest::alignedX_data()
{
  QTest::addColumn<int>("align");
  QTest::addColumn<int>("width");
  QTest::addColumn<int>("expected");
  // Cell from x 10, 50 wide.
  QTest::newRow("left") << int(alLeft) << 20 << 12;
  QTest::newRow("right") << int(alRight) << 20 << 38; // 60 - 20 - 2
  // Centred: 10 + (50 - 20) div 2 = 25.
  QTest::newRow("centre even") << int(alCenter) << 20 << 25;
  QTest::newRow("centre odd") << int(alCenter) << 21 << 24;                        // 29 div 2 = 14
  // 50 - 55 = -5, and -5 div 2 = -2 (toward zero), so 10 - 2 = 8.
  QTest::newRow("centre too wide rounds toward zero") << int(alCenter) << 55 << 8; // -5 div 2
  // No clamping: 60 - 70 - 2 = -12, left of the cell.
  QTest::newRow("right too wide") << int(alRight) << 70 << -12;
}

void AlignGridTest::alignedX()
{
  QFETCH(int, align);
  QFETCH(int, width);
  QFETCH(int, expected);
  QCOMPARE(TStringAlignGrid::AlignedTextX(TMyAlign(align), QRect(10, 0, 50, 20), width), expected);
}

void AlignGridTest::drawsCellColoursAndLines()
{
  TStringAlignGrid g;
  makePaletteGrid(g);
  // Selection drawing off, so the current cell shows its own colour like the rest.
  g.setDrawSelection(false);
  g.setEditable(false);
  for (int i = 0; i < 16; ++i)
    for (int j = 0; j < 16; ++j)
      g.setColorCell(i, j, RGBToTColor(i * 16, j * 16, 100));
  const QImage img = render(&g);
  for (int i : {0, 5, 15})
    for (int j : {0, 9, 15}) {
      // The picker reads a cell's colour at (13i + 1, 13j + 1).
      QCOMPARE(fromQColor(img.pixelColor(13 * i + 1, 13 * j + 1)),
               RGBToTColor(i * 16, j * 16, 100));
    }
  // Grid lines: two pixels after each cell.
  QCOMPARE(fromQColor(img.pixelColor(11, 5)), clSilver);
  // x 11 and 12 are the two line pixels after column 0, drawn in clSilver.
  QCOMPARE(fromQColor(img.pixelColor(12, 5)), clSilver);
  QCOMPARE(fromQColor(img.pixelColor(5, 11)), clSilver);
  // (10, 10) is the last inside pixel of cell (0, 0), still its own colour and not the line's.
  QCOMPARE(fromQColor(img.pixelColor(10, 10)), RGBToTColor(0, 0, 100));
}

void AlignGridTest::drawsAlignedLines()
{
  TStringAlignGrid g;
  // No fixed cells and large cells, so two lines of text fit inside cell (0, 0).
  g.setFixedCols(0);
  g.setFixedRows(0);
  g.setDefaultColWidth(120);
  g.setDefaultRowHeight(60);
  g.resize(400, 200);
  g.setDrawSelection(false);
  // The current cell moved off (0, 0), so nothing drawn for the current cell lands on the text.
  g.setCurrent(2, 1);
  g.setCells(0, 0, QStringLiteral("WW\r\nWW"));
  g.setAlignCell(0, 0, alRight);
  const QImage img = render(&g);
  const QRect r = g.CellRect(0, 0);
  // Ink in both lines, near the right edge, none at the left.
  auto inkIn = [&](int x0, int x1, int y0, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (qGray(img.pixel(x, y)) < 128)
          return true;
    return false;
  };
  const QFontMetrics fm(g.Font().toQFont());
  const int lineH = fm.height();
  // The first line's band starts 2 pixels below the cell top and is one font height tall; only the
  // right 40 pixels are checked.
  QVERIFY(inkIn(r.left() + r.width() - 40, r.left() + r.width(), r.top() + 2, r.top() + 2 + lineH));
  QVERIFY(inkIn(r.left() + r.width() - 40, r.left() + r.width(), r.top() + 2 + lineH,
                r.top() + 2 + 2 * lineH));
  // The left 40 pixels over the whole cell height carry no ink.
  QVERIFY(!inkIn(r.left(), r.left() + 40, r.top(), r.top() + r.height()));
}

void AlignGridTest::drawsSelectionOnlyWhenAsked()
{
  TStringAlignGrid g;
  g.resize(400, 200);
  // goDrawFocusSelected has the current cell drawn in its selected colour.
  g.setOptions(g.Options() | goDrawFocusSelected);
  g.setCurrent(2, 2);
  g.setSelectedColorCell(2, 2, clRed);
  const QPoint p = g.CellRect(2, 2).center();
  QCOMPARE(fromQColor(render(&g).pixelColor(p)), clRed);
  // With DrawSelection off, the same cell is drawn in the plain window colour.
  g.setDrawSelection(false);
  QCOMPARE(fromQColor(render(&g).pixelColor(p)), ColorToRGB(clWindow));
}

void AlignGridTest::drawsFocusRectOnlyWhenFocused()
{
  // A focused grid in a shown window, as the focus frame depends on having focus.
  GridWindow w;
  w.grid->setDrawSelection(false);
  w.grid->setCurrent(2, 2);
  w.grid->setColorCell(2, 2, clYellow);
  const QRect r = w.grid->CellRect(2, 2);
  // While focused, the cell's top-left pixel is the black frame; its centre keeps the yellow
  // brush.
  QCOMPARE(fromQColor(render(w.grid).pixelColor(r.topLeft())), clBlack);
  QCOMPARE(fromQColor(render(w.grid).pixelColor(r.center())), clYellow);
  w.other->setFocus();
  QApplication::processEvents();
  // Once focus moves to the other control, the frame is gone and the corner shows yellow.
  QCOMPARE(fromQColor(render(w.grid).pixelColor(r.topLeft())), clYellow);
}

// ---------------------------------------------------------------------------
// Walking

void AlignGridTest::walkStep_data()
{
  // A 5 x 4 grid with one fixed column and row: columns 1-4, rows 1-3.
  QTest::addColumn<int>("order");
  QTest::addColumn<QPoint>("from");
  QTest::addColumn<QPoint>("to");
  // (-1, -1) means the step ran past the order's last cell.
  const QPoint end(-1, -1);
  QTest::newRow("rightdown inside") << int(nc_rightdown) << QPoint(2, 2) << QPoint(3, 2);
  // rightdown at the last column wraps to column 1 of the next row.
  QTest::newRow("rightdown wraps") << int(nc_rightdown) << QPoint(4, 2) << QPoint(1, 3);
  QTest::newRow("rightdown ends") << int(nc_rightdown) << QPoint(4, 3) << end;
  QTest::newRow("downright inside") << int(nc_downright) << QPoint(2, 2) << QPoint(2, 3);
  // downright at the last row wraps to row 1 of the next column.
  QTest::newRow("downright wraps") << int(nc_downright) << QPoint(2, 3) << QPoint(3, 1);
  QTest::newRow("downright ends") << int(nc_downright) << QPoint(4, 3) << end;
  // leftdown at column 1 wraps to column 4 of the next row.
  QTest::newRow("leftdown wraps") << int(nc_leftdown) << QPoint(1, 1) << QPoint(4, 2);
  QTest::newRow("leftdown ends") << int(nc_leftdown) << QPoint(1, 3) << end;
  // downleft at the last row wraps to row 1 of the column to the left.
  QTest::newRow("downleft wraps") << int(nc_downleft) << QPoint(3, 3) << QPoint(2, 1);
  QTest::newRow("downleft ends") << int(nc_downleft) << QPoint(1, 3) << end;
  // leftup at column 1 wraps to column 4 of the row above.
  QTest::newRow("leftup wraps") << int(nc_leftup) << QPoint(1, 3) << QPoint(4, 2);
  QTest::newRow("leftup ends") << int(nc_leftup) << QPoint(1, 1) << end;
  QTest::newRow("upleft wraps") << int(nc_upleft) << QPoint(3, 1) << QPoint(2, 3);
  QTest::newRow("upleft ends") << int(nc_upleft) << QPoint(1, 1) << end;
  // rightup at column 4 wraps to column 1 of the row above.
  QTest::newRow("rightup wraps") << int(nc_rightup) << QPoint(4, 3) << QPoint(1, 2);
  QTest::newRow("rightup ends") << int(nc_rightup) << QPoint(4, 1) << end;
  QTest::newRow("upright wraps") << int(nc_upright) << QPoint(2, 1) << QPoint(3, 3);
  QTest::newRow("upright ends") << int(nc_upright) << QPoint(4, 1) << end;
}

void AlignGridTest::walkStep()
{
  QFETCH(int, order);
  QFETCH(QPoint, from);
  QFETCH(QPoint, to);
  TStringAlignGrid g;
  g.setColCount(5);
  g.setRowCount(4);
  // WalkStep takes a single step: it never restarts and never grows the grid.
  QCOMPARE(g.WalkStep(T_nextcell(order), from.x(), from.y()), to);
}

void AlignGridTest::afterLastCell_data()
{
  // A 5 x 4 grid with one fixed column and row; where the walk goes on after
  // its end, and the size it leaves.
  QTest::addColumn<int>("order");
  QTest::addColumn<int>("last");
  QTest::addColumn<QPoint>("to");
  QTest::addColumn<QSize>("size");
  const QSize same(5, 4), wider(6, 4), taller(5, 5);
  // lc_newcolrow adds a line where the walk is heading: downward walks append a row, upward ones
  // insert row 1; rightward column-first walks append a column, leftward ones insert column 1. The
  // walk goes on at that line's first cell in its order.
  QTest::newRow("rightdown new") << int(nc_rightdown) << int(lc_newcolrow) << QPoint(1, 4)
                                 << taller;
  QTest::newRow("downright new") << int(nc_downright) << int(lc_newcolrow) << QPoint(5, 1) << wider;
  QTest::newRow("leftdown new") << int(nc_leftdown) << int(lc_newcolrow) << QPoint(4, 4) << taller;
  QTest::newRow("downleft new") << int(nc_downleft) << int(lc_newcolrow) << QPoint(1, 1) << wider;
  QTest::newRow("leftup new") << int(nc_leftup) << int(lc_newcolrow) << QPoint(4, 1) << taller;
  QTest::newRow("upleft new") << int(nc_upleft) << int(lc_newcolrow) << QPoint(1, 3) << wider;
  QTest::newRow("rightup new") << int(nc_rightup) << int(lc_newcolrow) << QPoint(1, 1) << taller;
  QTest::newRow("upright new") << int(nc_upright) << int(lc_newcolrow) << QPoint(5, 3) << wider;
  // lc_first goes back to the order's own starting corner; for rightdown that is (1, 1), for
  // leftup (4, 3).
  QTest::newRow("rightdown first") << int(nc_rightdown) << int(lc_first) << QPoint(1, 1) << same;
  QTest::newRow("downright first") << int(nc_downright) << int(lc_first) << QPoint(1, 1) << same;
  QTest::newRow("leftdown first") << int(nc_leftdown) << int(lc_first) << QPoint(4, 1) << same;
  QTest::newRow("downleft first") << int(nc_downleft) << int(lc_first) << QPoint(4, 1) << same;
  QTest::newRow("leftup first") << int(nc_leftup) << int(lc_first) << QPoint(4, 3) << same;
  QTest::newRow("upleft first") << int(nc_upleft) << int(lc_first) << QPoint(4, 3) << same;
  QTest::newRow("rightup first") << int(nc_rightup) << int(lc_first) << QPoint(1, 3) << same;
  QTest::newRow("upright first") << int(nc_upright) << int(lc_first) << QPoint(1, 3) << same;
  // lc_stop reports no cell and leaves the size as it was.
  QTest::newRow("stop") << int(nc_leftup) << int(lc_stop) << QPoint(-1, -1) << same;
}

void AlignGridTest::afterLastCell()
{
  QFETCH(int, order);
  QFETCH(int, last);
  QFETCH(QPoint, to);
  QFETCH(QSize, size);
  TStringAlignGrid g;
  g.setColCount(5);
  g.setRowCount(4);
  QCOMPARE(g.AfterLastCell(T_nextcell(order), t_lastcell(last)), to);
  QCOMPARE(QSize(g.ColCount(), g.RowCount()), size);
}

void AlignGridTest::tabWalks_data()
{
  QTest::addColumn<int>("order");
  QTest::addColumn<int>("last");
  QTest::addColumn<bool>("shift");
  QTest::addColumn<QPoint>("from");
  QTest::addColumn<QPoint>("to");
  QTest::newRow("next in row") << int(nc_rightdown) << int(lc_first) << false << QPoint(2, 2)
                               << QPoint(3, 2);
  QTest::newRow("last cell to first")
      << int(nc_rightdown) << int(lc_first) << false << QPoint(4, 3) << QPoint(1, 1);
  // Shift+Tab walks the same order backwards, so it wraps to the end of the row above.
  QTest::newRow("shift: row start to end of row above")
      << int(nc_rightdown) << int(lc_first) << true << QPoint(1, 2) << QPoint(4, 1);
  QTest::newRow("shift: very first to very last")
      << int(nc_rightdown) << int(lc_first) << true << QPoint(1, 1) << QPoint(4, 3);
  // With lc_stop, Tab on the last cell leaves the current cell where it is.
  QTest::newRow("stop at end keeps cell")
      << int(nc_rightdown) << int(lc_stop) << false << QPoint(4, 3) << QPoint(4, 3);
  QTest::newRow("downright") << int(nc_downright) << int(lc_first) << false << QPoint(2, 3)
                             << QPoint(3, 1);
  // Backwards, upleft runs like downright: from (2, 3) to (3, 1).
  QTest::newRow("shift reverses upleft to downright")
      << int(nc_upleft) << int(lc_first) << true << QPoint(2, 3) << QPoint(3, 1);
}

void AlignGridTest::tabWalks()
{
  QFETCH(int, order);
  QFETCH(int, last);
  QFETCH(bool, shift);
  QFETCH(QPoint, from);
  QFETCH(QPoint, to);
  GridWindow w(5, 4);
  // goTabs keeps Tab inside the grid for moving between cells.
  w.grid->setOptions(w.grid->Options() | goTabs);
  w.grid->setNextCellTab(T_nextcell(order));
  w.grid->setAfterLastCellTab(t_lastcell(last));
  w.grid->setCurrent(from.x(), from.y());
  if (shift)
    QTest::keyClick(w.grid, Qt::Key_Backtab, Qt::ShiftModifier);
  else
    QTest::keyClick(w.grid, Qt::Key_Tab);
  QCOMPARE(QPoint(w.grid->Col(), w.grid->Row()), to);
  QCOMPARE(focused(), static_cast<QWidget*>(w.grid)); // Tab stayed in the grid
}

void AlignGridTest::tabSkipsColumnsThatAreNoTabStops()
{
  GridWindow w(5, 4);
  w.grid->setOptions(w.grid->Options() | goTabs);
  w.grid->setTabStops(2, false);
  w.grid->setTabStops(3, false);
  // From (1, 1), Tab skips columns 2 and 3, which are not tab stops, and lands on (4, 1).
  w.grid->setCurrent(1, 1);
  QTest::keyClick(w.grid, Qt::Key_Tab);
  QCOMPARE(QPoint(w.grid->Col(), w.grid->Row()), QPoint(4, 1));
  // No tab stop at all: the walk comes back and the cell stays.
  for (int c = 0; c < 5; ++c)
    w.grid->setTabStops(c, false);
  // With every column off, the walk comes round without a stop and the cell does not change.
  QTest::keyClick(w.grid, Qt::Key_Tab);
  QCOMPARE(QPoint(w.grid->Col(), w.grid->Row()), QPoint(4, 1));
  // Without goTabs the key leaves the grid.
  w.grid->setOptions(w.grid->Options() & ~goTabs);
  w.grid->setFocus();
  QTest::keyClick(w.grid, Qt::Key_Tab);
  // Focus goes on to the window's other control.
  QCOMPARE(focused(), static_cast<QWidget*>(w.other));
}

void AlignGridTest::walkIsBounded()
{
  // Columns 1 to 3 and rows 1 to 2 are scrollable; (3, 2) is the last cell of rightdown.
  TStringAlignGrid g;
  g.setColCount(4);
  g.setRowCount(3);
  g.setCurrent(3, 2);
  int visited = 0;
  // Walk moves from the current cell until the callback returns true; here it never does.
  const QPoint found = g.Walk(nc_rightdown, lc_newcolrow, [&](int, int) {
    ++visited;
    return false;
  });
  QCOMPARE(found, QPoint(-1, -1));
  QCOMPARE(g.RowCount(), 4); // one row added, then the walk gave up
  // From (3, 2), lc_newcolrow appends row 3 and the walk visits its three cells, then stops rather
  // than appending another row.
  QCOMPARE(visited, 3);
  // With lc_first the walk ends where it began.
  g.setCurrent(2, 1);
  QCOMPARE(g.Walk(nc_downleft, lc_first, [](int, int) { return false; }), QPoint(2, 1));
  // An insert at the front moves the start along: the walk still ends there.
  g.setCurrent(1, 1);
  // No cell has column 99; downleft inserts column 1 at the front, which moves the start one
  // column right, yet the walk still ends there with no cell found and five columns.
  QCOMPARE(g.Walk(nc_downleft, lc_newcolrow, [](int c, int) { return c == 99; }), QPoint(-1, -1));
  QCOMPARE(g.ColCount(), 5);
}

// ---------------------------------------------------------------------------
// Editing

void AlignGridTest::typingOnEditableCellBeginsEdit()
{
  // EditWindow has goEditing set and logs the edit events.
  EditWindow w;
  w.grid->setCurrent(2, 2);
  // A printable key on an editable cell opens the editor and is the first character typed into it.
  QTest::keyClicks(w.grid, QStringLiteral("h"));
  QVERIFY(w.grid->InplaceEditor() && w.grid->InplaceEditor()->isVisible());
  QCOMPARE(focused(), static_cast<QWidget*>(w.grid->InplaceEditor()));
  QTest::keyClicks(focused(), QStringLiteral("ey"));
  // Cells follows the editor while typing, before anything is confirmed.
  QCOMPARE(w.grid->Cells(2, 2), QStringLiteral("hey"));
  // Only the before-edit event so far; the edit stays pending until it is confirmed or cancelled.
  QCOMPARE(w.log.events, QStringList{"before 2,2"});
  QVERIFY(w.grid->PendingEdit());
  // The move into the grid's own editor was no exit.
  settle();
  QCOMPARE(w.log.events, QStringList{"before 2,2"});
}

// An Alt+letter that no control takes opens no editor on the grid and is
// not typed into an open one.
void AlignGridTest::unclaimedAltLetterNeitherEditsNorTypes()
{
  EditWindow w;
  w.grid->setCurrent(2, 2);
  // Alt+N with no control to take it opens no editor and leaves the cell empty.
  QTest::keyClick(w.grid, Qt::Key_N, Qt::AltModifier);
  QVERIFY(!w.grid->InplaceEditor() || !w.grid->InplaceEditor()->isVisible());
  QCOMPARE(w.grid->Cells(2, 2), QString());
  QTest::keyClicks(w.grid, QStringLiteral("a"));
  QCOMPARE(focused(), static_cast<QWidget*>(w.grid->InplaceEditor()));
  // Alt+N typed into the open editor adds nothing, so the cell ends up as "ab".
  QTest::keyClick(focused(), Qt::Key_N, Qt::AltModifier);
  QTest::keyClicks(focused(), QStringLiteral("b"));
  QCOMPARE(w.grid->Cells(2, 2), QStringLiteral("ab"));
}

void AlignGridTest::enterConfirmsAfterTheKey()
{
  EditWindow w;
  w.grid->setCurrent(1, 1);
  // F2 opens the editor without typing into it.
  QTest::keyClick(w.grid, Qt::Key_F2);
  QTest::keyClicks(focused(), QStringLiteral("x"));
  QTest::keyClick(focused(), Qt::Key_Return);
  // Posted: it comes after the key's own handling.
  QCOMPARE(w.log.events, QStringList{"before 1,1"});
  // The editor hides at once, even though the after-edit event waits for posted events.
  QVERIFY(!w.grid->InplaceEditor()->isVisible());
  settle();
  // After settling, the edit is reported as ended and is no longer pending.
  QCOMPARE(w.log.events, (QStringList{"before 1,1", "after 1,1"}));
  QVERIFY(!w.grid->PendingEdit());
  QCOMPARE(w.grid->Cells(1, 1), QStringLiteral("x"));
  // Moving on after a confirmed edit reports nothing more for that cell.
  QTest::keyClick(w.grid, Qt::Key_Down);
  settle();
  QCOMPARE(w.log.events.size(), 2);
}

void AlignGridTest::escapeRestoresAndCancels()
{
  EditWindow w;
  w.grid->setCells(3, 3, QStringLiteral("old"));
  w.grid->setCurrent(3, 3);
  QTest::keyClicks(w.grid, QStringLiteral("new"));
  QCOMPARE(w.grid->Cells(3, 3), QStringLiteral("new"));
  QTest::keyClick(focused(), Qt::Key_Escape);
  // Escape puts the old text back at once.
  QCOMPARE(w.grid->Cells(3, 3), QStringLiteral("old"));
  settle();
  // A cancelled edit reports cancel, never after.
  QCOMPARE(w.log.events, (QStringList{"before 3,3", "cancel 3,3"}));
  QVERIFY(!w.grid->InplaceEditor()->isVisible());
  // Focus returns from the editor to the grid.
  QCOMPARE(focused(), static_cast<QWidget*>(w.grid));
  // Editing the next cell later ends no edit of the cancelled one.
  w.grid->setCurrent(2, 3);
  QTest::keyClicks(w.grid, QStringLiteral("a"));
  settle();
  QCOMPARE(w.log.events, (QStringList{"before 3,3", "cancel 3,3", "before 2,3"}));
}

void AlignGridTest::movingLeavesTheEdit()
{
  EditWindow w;
  w.grid->setCurrent(1, 1);
  QTest::keyClicks(w.grid, QStringLiteral("a"));
  QTest::keyClick(focused(), Qt::Key_Down); // the editor follows to (1, 2)
  QCOMPARE(QPoint(w.grid->Col(), w.grid->Row()), QPoint(1, 2));
  QVERIFY(w.grid->InplaceEditor()->isVisible());
  // The before-edit event of the new cell comes at once; the old cell's after-edit only once
  // posted events run.
  QCOMPARE(w.log.events, (QStringList{"before 1,1", "before 1,2"}));
  settle();
  QCOMPARE(w.log.events, (QStringList{"before 1,1", "before 1,2", "after 1,1"}));
}

void AlignGridTest::readOnlyCellSendsCharToKeyPress()
{
  EditWindow w;
  QString keys;
  // OnKeyPress receives each character that reaches the grid.
  w.grid->OnKeyPress = [&](TStringGrid*, QChar& k) { keys += k; };
  // The whole grid is made read-only, so typing opens no editor.
  w.grid->setEditable(false);
  w.grid->setCurrent(2, 2);
  QTest::keyClicks(w.grid, QStringLiteral("q"));
  QCOMPARE(keys, QStringLiteral("q"));
  QVERIFY(!w.grid->InplaceEditor() || !w.grid->InplaceEditor()->isVisible());
  QVERIFY(!w.grid->EditorMode());
  QCOMPARE(w.grid->Cells(2, 2), QString());
  QVERIFY(w.log.events.isEmpty());
  // One editable cell opens as usual.
  w.grid->setEditCell(3, 2, true);
  w.grid->setCurrent(3, 2);
  QTest::keyClicks(w.grid, QStringLiteral("z"));
  QCOMPARE(w.grid->Cells(3, 2), QStringLiteral("z"));
  QCOMPARE(keys, QStringLiteral("qz")); // the editor's characters pass the grid too
}

void AlignGridTest::autoEditNextCellAppendsRow()
{
  // A 4 by 3 grid: columns 1 to 3 and rows 1 to 2, so (3, 2) is the last cell.
  EditWindow w(4, 3);
  w.grid->setAutoEditNextCell(true);
  w.grid->setCurrent(3, 2); // the last cell
  QTest::keyClicks(w.grid, QStringLiteral("v"));
  // Enter on the last cell with AutoEditNextCell follows the default lc_newcolrow: it appends row
  // 3 and opens the editor on (1, 3).
  QTest::keyClick(focused(), Qt::Key_Return);
  settle();
  QCOMPARE(w.grid->RowCount(), 4);
  QCOMPARE(QPoint(w.grid->Col(), w.grid->Row()), QPoint(1, 3));
  QVERIFY(w.grid->InplaceEditor()->isVisible());
  QVERIFY(w.grid->PendingEdit());
  // The old edit ends before the new one begins.
  QCOMPARE(w.log.events, (QStringList{"before 3,2", "after 3,2", "before 1,3"}));
  QTest::keyClicks(focused(), QStringLiteral("w"));
  QCOMPARE(w.grid->Cells(1, 3), QStringLiteral("w"));
}

void AlignGridTest::autoEditSkipsReadOnlyCells()
{
  GridWindow w(5, 3);
  w.grid->setOptions(w.grid->Options() | goEditing);
  w.grid->setAutoEditNextCell(true);
  // downright from (1, 2) first wraps to (2, 1); column 2 is read-only in both rows, so the walk
  // goes on to (3, 1).
  w.grid->setNextCellEdit(nc_downright);
  w.grid->setEditCol(2, false);
  w.grid->setCurrent(1, 2);
  QTest::keyClicks(w.grid, QStringLiteral("v"));
  QTest::keyClick(focused(), Qt::Key_Return);
  settle();
  QCOMPARE(QPoint(w.grid->Col(), w.grid->Row()), QPoint(3, 1));
  QVERIFY(w.grid->InplaceEditor()->isVisible());
}

void AlignGridTest::focusLeavingEndsEditAtOnce()
{
  EditWindow w;
  w.grid->setCurrent(2, 1);
  QTest::keyClicks(w.grid, QStringLiteral("abc"));
  // Moving focus to the other control ends the edit.
  w.other->setFocus();
  QApplication::processEvents();
  // Handled at once, not posted.
  QCOMPARE(w.log.events, (QStringList{"before 2,1", "after 2,1"}));
  QVERIFY(!w.grid->InplaceEditor()->isVisible());
  QVERIFY(!w.grid->EditorMode());
  // ReopenEditor is left set when focus leaves with the editor open.
  QVERIFY(w.grid->ReopenEditor());
  settle();
  QCOMPARE(w.log.events.size(), 2);
  QCOMPARE(focused(), static_cast<QWidget*>(w.other));
}

void AlignGridTest::alwaysShowEditorReopensWithSelection()
{
  GridWindow w;
  // goAlwaysShowEditor shows the editor as soon as a cell is current, with no key pressed.
  w.grid->setOptions(w.grid->Options() | goEditing | goAlwaysShowEditor);
  w.grid->setCells(1, 1, QStringLiteral("abcdef"));
  w.grid->setCurrent(1, 1);
  QApplication::processEvents();
  auto* e = w.grid->InplaceEditor();
  QVERIFY(e && e->isVisible());
  e->setFocus();
  // Selects three characters from index 2, "cde".
  e->setSelection(2, 3);
  w.other->setFocus();
  QApplication::processEvents();
  // Focus leaving the grid hides the editor.
  QVERIFY(!e->isVisible());
  w.grid->setFocus();
  // Once focus is back and posted events have run, the editor shows again with the same selection.
  settle();
  QVERIFY(e->isVisible());
  QCOMPARE(e->selectionStart(), 2);
  QCOMPARE(e->selectedText(), QStringLiteral("cde"));
}

void AlignGridTest::editorTakesCellLook()
{
  GridWindow w;
  w.grid->setOptions(w.grid->Options() | goEditing);
  w.grid->setAlignCell(2, 2, alRight);
  w.grid->setColorCell(2, 2, clYellow);
  w.grid->setCurrent(2, 2);
  QTest::keyClick(w.grid, Qt::Key_F2);
  auto* e = static_cast<TNewInplaceEdit*>(w.grid->InplaceEditor());
  // Both the editor's own Alignment and the line edit's Qt alignment follow the cell's right
  // alignment.
  QCOMPARE(e->Alignment(), alRight);
  QVERIFY(e->alignment() & Qt::AlignRight);
  // The cell's brush colour becomes the editor's base colour.
  QCOMPARE(fromQColor(e->palette().color(QPalette::Base)), clYellow);
  QCOMPARE(e->EditedCol(), 2);
  // The editor covers exactly the cell's rectangle.
  QCOMPARE(e->geometry(), w.grid->CellRect(2, 2));
}

void AlignGridTest::enterReachesDialogUnlessEditing()
{
  QDialog d;
  auto* g = new TStringAlignGrid(&d);
  g->setGeometry(0, 0, 300, 150);
  auto* ok = new QPushButton(QStringLiteral("OK"), &d);
  ok->setGeometry(0, 160, 80, 24);
  // The OK button is the default, so Enter in the dialog accepts it unless a child takes the key.
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, &d, &QDialog::accept);
  d.show();
  d.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&d));
  g->setFocus();
  g->setOptions(g->Options() | goEditing);
  QTest::keyClick(g, Qt::Key_Return); // opens the editor instead
  QVERIFY(g->EditorMode());
  // The dialog was not accepted; the grid kept the key.
  QCOMPARE(d.result(), int(QDialog::Rejected));
  g->setOptions(g->Options() & ~goEditing);
  g->setFocus();
  // Without goEditing the grid lets Enter through to the default button.
  QTest::keyClick(g, Qt::Key_Return);
  QCOMPARE(d.result(), int(QDialog::Accepted));
}

// ---------------------------------------------------------------------------
// Inserting and moving

void AlignGridTest::insertColRaisedToFixed()
{
  // The default grid is 5 by 5 with fixed column 0.
  TStringAlignGrid g;
  g.setCells(0, 1, QStringLiteral("fixed"));
  g.setCells(1, 1, QStringLiteral("one"));
  // An insert at index 0 goes in at column 1, the first non-fixed column: the fixed column keeps
  // its text and the old column 1 moves to 2.
  g.InsertCol(0);
  QCOMPARE(g.ColCount(), 6);
  QCOMPARE(g.Cells(0, 1), QStringLiteral("fixed"));
  QCOMPARE(g.Cells(1, 1), QString());
  QCOMPARE(g.Cells(2, 1), QStringLiteral("one"));
}

void AlignGridTest::insertCarriesAttributes()
{
  TStringAlignGrid g;
  g.setColWidths(2, 90);
  g.setCells(2, 2, QStringLiteral("c2"));
  g.setCells(4, 4, QStringLiteral("last"));
  g.setAlignCol(2, alRight);
  g.setFixedAlignCol(3, alCenter);
  g.setColorCell(2, 2, clRed);
  g.setHintCell(3, 1, QStringLiteral("h"));
  g.setEditCol(1, false);
  // Everything from column 2 on moves one to the right: texts, cell, column, fixed-column and hint
  // stores; the new column 2 starts unset.
  g.InsertCol(2);
  QCOMPARE(g.Cells(2, 2), QString());
  QCOMPARE(g.Cells(3, 2), QStringLiteral("c2"));
  QCOMPARE(g.Cells(5, 4), QStringLiteral("last"));
  QCOMPARE(g.CellAlignment(2, 2), alLeft);
  QCOMPARE(g.CellAlignment(3, 2), alRight);
  // The fixed alignment of column 3 moved to 4 and still reads on fixed row 0.
  QCOMPARE(g.CellAlignment(4, 0), alCenter);
  QCOMPARE(g.ColorCell(3, 2), clRed);
  QCOMPARE(g.ColorCell(2, 2), clWindow);
  QCOMPARE(g.HintCell(4, 1), QStringLiteral("h"));
  QCOMPARE(g.HintCell(3, 1), QString());
  QVERIFY(!g.CellEditable(1, 1)); // before the index: untouched
  QCOMPARE(g.ColWidths(2), 90);   // widths stay where they are
}

void AlignGridTest::insertRowCarriesAttributes()
{
  TStringAlignGrid g;
  g.setCells(1, 3, QStringLiteral("r3"));
  g.setAlignRow(3, alRight);
  g.setHintCell(2, 3, QStringLiteral("h"));
  g.setSelectedColorRow(4, clBlue);
  // Row 3 and everything below move down one row; the new row 3 starts unset.
  g.InsertRow(3);
  QCOMPARE(g.RowCount(), 6);
  QCOMPARE(g.Cells(1, 4), QStringLiteral("r3"));
  QCOMPARE(g.Cells(1, 3), QString());
  QCOMPARE(g.CellAlignment(1, 4), alRight);
  QCOMPARE(g.CellAlignment(1, 3), alLeft);
  QCOMPARE(g.HintCell(2, 4), QStringLiteral("h"));
  // The selected colour of row 4 moved on to row 5.
  QCOMPARE(g.CellSelectedColor(1, 5), clBlue);
}

void AlignGridTest::moveCarriesAttributes()
{
  TStringAlignGrid g;
  for (int c = 0; c < 5; ++c)
    g.setCells(c, 1, QString::number(c));
  g.setAlignCol(1, alRight);
  g.setColorCell(1, 1, clRed);
  g.setHintCell(3, 1, QStringLiteral("three"));
  // Column 1 is taken out and put in at 3; columns 2 and 3 each move one to the left, and their
  // attributes go with them.
  g.MoveColumn(1, 3);
  QCOMPARE(g.Cells(1, 1), QStringLiteral("2"));
  QCOMPARE(g.Cells(2, 1), QStringLiteral("3"));
  QCOMPARE(g.Cells(3, 1), QStringLiteral("1"));
  QCOMPARE(g.CellAlignment(3, 1), alRight);
  QCOMPARE(g.CellAlignment(1, 1), alLeft);
  QCOMPARE(g.ColorCell(3, 1), clRed);
  // The hint of old column 3 is now on column 2.
  QCOMPARE(g.HintCell(2, 1), QStringLiteral("three"));
  g.MoveColumn(3, 3); // nothing
  QCOMPARE(g.CellAlignment(3, 1), alRight);
}

void AlignGridTest::moveRowPastListEnd()
{
  TStringAlignGrid g;
  g.setRowCount(8);
  g.setAlignRow(2, alCenter);
  g.setColorCell(1, 2, clLime);
  // The stores end at row 2; moving row 6 up to 1 shifts rows 1-5 down.
  g.MoveRow(6, 1);
  QCOMPARE(g.CellAlignment(1, 3), alCenter);
  QCOMPARE(g.CellAlignment(1, 2), alLeft);
  QCOMPARE(g.ColorCell(1, 3), clLime);
  // And a row moved below the end of the stores.
  g.MoveRow(3, 7);
  QCOMPARE(g.CellAlignment(1, 7), alCenter);
  QCOMPARE(g.ColorCell(1, 7), clLime);
  QCOMPARE(g.CellAlignment(1, 3), alLeft);
}

// ---------------------------------------------------------------------------
// Hints and events

void AlignGridTest::cellHints()
{
  GridWindow w;
  // A second grid on the same form keeps its own hints.
  auto* second = new TStringAlignGrid(&w.window);
  second->setGeometry(200, 0, 200, 100);
  second->show();
  w.grid->setHintCell(2, 1, QStringLiteral("first grid"));
  second->setHintCell(2, 1, QStringLiteral("second grid"));
  w.grid->setHintCell(3, 1, QStringLiteral("next cell"));

  // Sends a tooltip help event to the viewport at the cell's centre and returns the hint text the
  // grid reports.
  auto hintAt = [](TStringAlignGrid* g, int c, int r) {
    const QPoint p = g->CellRect(c, r).center();
    QHelpEvent e(QEvent::ToolTip, p, g->viewport()->mapToGlobal(p));
    QApplication::sendEvent(g->viewport(), &e);
    return g->HintTextShown();
  };
  QCOMPARE(hintAt(w.grid, 2, 1), QStringLiteral("first grid"));
  QCOMPARE(w.grid->HintCellShown(), QPoint(2, 1));
  const QRect r = w.grid->CellRect(2, 1);
  // The hint is placed 6 pixels below the cell's bottom-left corner, in global coordinates.
  QCOMPARE(w.grid->HintPosition(),
           w.grid->viewport()->mapToGlobal(QPoint(r.left(), r.top() + r.height() + 6)));
  QVERIFY(QToolTip::isVisible());
  QCOMPARE(QToolTip::text(), QStringLiteral("first grid"));
  // The second grid reports its own text for the same cell.
  QCOMPARE(hintAt(second, 2, 1), QStringLiteral("second grid"));
  QCOMPARE(QToolTip::text(), QStringLiteral("second grid"));

  // Moving to the next cell hides the hint; the next hint is that cell's.
  const QPoint next = w.grid->CellRect(3, 1).center();
  // A mouse move into another cell hides the hint and clears HintCellShown.
  QMouseEvent move(QEvent::MouseMove, next, w.grid->viewport()->mapToGlobal(next), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w.grid->viewport(), &move);
  QCOMPARE(w.grid->HintCellShown(), QPoint(-1, -1));
  QCOMPARE(hintAt(w.grid, 3, 1), QStringLiteral("next cell"));
  // A cell without a hint shows none.
  QCOMPARE(hintAt(w.grid, 4, 4), QString());
  // A cell without a hint is still recorded as the cell asked about, with empty text.
  QCOMPARE(w.grid->HintCellShown(), QPoint(4, 4));
  // Hides the tooltip so it does not stay up into later tests.
  QToolTip::hideText();
}

void AlignGridTest::hintsOffShowNothing()
{
  GridWindow w;
  // With hints off, even a cell that has a hint records nothing.
  w.grid->setShowCellHints(false);
  w.grid->setHintCell(2, 1, QStringLiteral("hidden"));
  const QPoint p = w.grid->CellRect(2, 1).center();
  QHelpEvent e(QEvent::ToolTip, p, w.grid->viewport()->mapToGlobal(p));
  QApplication::sendEvent(w.grid->viewport(), &e);
  QCOMPARE(w.grid->HintCellShown(), QPoint(-1, -1));
  QCOMPARE(w.grid->HintTextShown(), QString());
}

void AlignGridTest::sizeEventsReported()
{
  TStringAlignGrid g;
  int cols = 0, rows = 0;
  g.OnColWidthsChanged = [&](TStringAlignGrid*) { ++cols; };
  g.OnRowHeightsChanged = [&](TStringAlignGrid*) { ++rows; };
  // One event for each real change of a width or height.
  g.setColWidths(1, 80);
  g.setRowHeights(2, 40);
  g.setRowHeights(2, 40); // unchanged: no event
  QCOMPARE(cols, 1);
  QCOMPARE(rows, 1);
}

void AlignGridTest::selectCellEvents()
{
  GridWindow w;
  QStringList asked;
  bool allow = true;
  // OnSelectCell is asked before each move; setting ok to false refuses the move.
  w.grid->OnSelectCell = [&](TStringGrid*, int c, int r, bool& ok) {
    asked << QStringLiteral("%1,%2").arg(c).arg(r);
    ok = allow;
  };
  w.grid->setCurrent(2, 2);
  w.grid->setCurrent(2, 2); // already there: not asked
  // A click on the current cell asks again, so "2,2" appears twice.
  QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, {}, w.grid->CellRect(2, 2).center());
  QTest::keyClick(w.grid, Qt::Key_Right);
  // End goes to the last column, 4.
  QTest::keyClick(w.grid, Qt::Key_End);
  QTest::keyClick(w.grid, Qt::Key_Right); // at the edge: nothing
  // Only genuine moves and clicks are asked about, in order.
  QCOMPARE(asked, (QStringList{"2,2", "2,2", "3,2", "4,2"}));
  QTest::mouseClick(w.grid->viewport(), Qt::LeftButton, {}, w.grid->CellRect(0, 3).center());
  QCOMPARE(asked.size(), 4); // a fixed cell is not selected
  allow = false;
  QTest::keyClick(w.grid, Qt::Key_Left);
  QCOMPARE(QPoint(w.grid->Col(), w.grid->Row()), QPoint(4, 2)); // refused
}

void AlignGridTest::destroyedWhileEditing()
{
  // The focus leaving a grid torn down with its editor open reaches no
  // handler of the half-destroyed grid.
  GridWindow w;
  int after = 0;
  w.grid->setOptions(w.grid->Options() | goEditing);
  w.grid->OnAfterEdit = [&](TStringAlignGrid*, int, int) { ++after; };
  // Typing opens the editor, and focus moves into it.
  QTest::keyClicks(w.grid, QStringLiteral("x"));
  QVERIFY(w.grid->InplaceEditor()->hasFocus());
  // Deletes the grid while its editor is open and focused.
  delete w.grid;
  settle();
  // No after-edit event reached the handler during or after the delete.
  QCOMPARE(after, 0);
  // Focus ends on no widget, on the other control or on the window itself.
  QVERIFY(!QApplication::focusWidget() || QApplication::focusWidget() == w.other ||
          QApplication::focusWidget() == &w.window);
}

VELMISH_TEST_MAIN(AlignGridTest)
#include "AlignGridTest.moc"
