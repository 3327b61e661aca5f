/*
 * Tests the gradient caption form at two levels. The first level covers the pure functions for the
 * colour table, caption rectangle, button layout, frame hit-testing and font mapping, each checked
 * against fixed numbers. The second level shows live forms, then grabs and clicks them to check
 * pixels, repaints, client geometry and MDI frame captions. initTestCase first fixes the caption
 * palette, so expected colours come from the navy and grey defined below and not from the desktop.
 * The pixel tests use composeCaption to render a bar off-screen, and LayoutCaption with the form's
 * own metrics to find where the icon, text and buttons fall. MdiFixture gives the MDI tests a
 * settled frame with one child and a counter of frame caption paints.
 */
#include "TestEnvironment.h"

#include "DemoWindow.h"
#include "common/Fonts.h"
#include "common/GradientForm.h"
#include "common/VelmCombo.h"
#include "common/VelmEdit.h"

#include <QApplication>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPainter>
#include <QPalette>
#include <QtTest>

namespace {

// Active bars are expected to run from black to this navy (blue 128) and inactive ones to this
// grey.
const TColor activeNavy = RGBToTColor(0, 0, 128);
const TColor inactiveGrey = RGBToTColor(128, 128, 128);

// Built from a QRgb, the QColor is opaque, so it compares equal to plain QColor literals whatever
// alpha the grabbed image holds.
QColor at(const QImage& image, QPoint p)
{
  return QColor(image.pixel(p));
}

// The classic caption colours, so expected pixels do not depend on the
// platform's palette.
void setClassicCaptionColours()
{
  // The tests expect active bars to end on the active Highlight role and inactive bars on the
  // inactive Mid role, so only those two roles are replaced, application-wide.
  QPalette p = QApplication::palette();
  p.setColor(QPalette::Active, QPalette::Highlight, toQColor(activeNavy));
  p.setColor(QPalette::Inactive, QPalette::Mid, toQColor(inactiveGrey));
  QApplication::setPalette(p);
}

// Returns false if the window is not active within the wait, so callers fail through QVERIFY
// instead of reading an inactive bar's pixels.
bool showActive(QWidget& w)
{
  w.show();
  w.activateWindow();
  return QTest::qWaitForWindowActive(&w);
}

// An MDI frame with one child, shown and settled; `paints` counts the
// frame's caption bar paints from then on.
struct MdiFixture {
  // Turned into an MDI frame by open() before the child is added.
  TGradientForm frame;
  // Once added to the frame, its FormStyle reports fsMDIChild, as the first MDI test checks.
  TGradientForm child;
  // Counts only the frame's caption paints, not the child's.
  int paints = 0;

  // The frame is made an MDI form before AddMDIChild is called, and the hook is installed before
  // showing. After a 50 ms settle the count is zeroed, so a test sees only the paints its own
  // actions cause.
  bool open()
  {
    frame.setCaption("Editor");
    frame.setClientSize(400, 300);
    frame.setFormStyle(fsMDIForm);
    child.setCaption("page.htm");
    child.setClientSize(200, 120);
    if (!frame.AddMDIChild(&child))
      return false;
    child.show();
    // The hook ignores its painter and rectangle and only counts, so tests can wait for a frame
    // repaint without reading pixels.
    frame.OnCaptionPaint = [this](TGradientForm*, QPainter&, QRect&) { ++paints; };
    if (!showActive(frame))
      return false;
    QTest::qWait(50);
    paints = 0;
    return true;
  }
};

} // namespace

// Qt runs the slots in declaration order, and each _data slot supplies the rows for the slot of
// the same name.
class GradientFormTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase();

  void colourTable_data();
  void colourTable();
  void fullTableEndsOnCaptionColour();
  void gradientColoursRange_data();
  void gradientColoursRange();

  void captionRect_data();
  void captionRect();
  void buttonLayout_data();
  void buttonLayout();
  void buttonSpacing();
  void sizingCursors_data();
  void sizingCursors();

  void gradientRendersBlackToCaptionColour();
  void gradientActiveIsFlatWhenInactive();
  void gradientNeverIsFlat();
  void activationRepaintsCaption();
  void iconAndTitle();
  void longTitleStaysClearOfButtons();
  void captionPaintHook();
  void sameCaptionDoesNotRepaint();
  void windowTitleIsTheCaption();
  void clientArea();
  void clientFollowsContentsResize();
  void captionButtonsAct();
  void draggingTheCaptionMoves();
  void demoWindowPixels();
  void fontsAt96Dpi_data();
  void fontsAt96Dpi();

  void mdiFrameShowsMaximizedChild();
  void mdiChildCaptionRepaintsFrame_data();
  void mdiChildCaptionRepaintsFrame();
  void mdiClientChangeRepaintsFrame();
  void mdiChildButtonsActOnItsWindow();
};

// Runs once before every other slot, so each form built later sees the classic caption colours.
void GradientFormTest::initTestCase()
{
  setClassicCaptionColours();
}

// Each row gives a caption colour, a table length and an index, with the expected blue and red of
// that entry. Green is checked as 0 because none of these colours has green.
void GradientFormTest::colourTable_data()
{
  QTest::addColumn<int>("colour");
  QTest::addColumn<int>("colours");
  QTest::addColumn<int>("k");
  QTest::addColumn<int>("blue");
  QTest::addColumn<int>("red");
  QTest::newRow("navy 64, first") << int(activeNavy) << 64 << 0 << 0 << 0;
  // With 64 entries, blue climbs 128/63 per step: k=1 gives 2.03, which rounds to 2; k=32 gives
  // 65.02, which rounds to 65; k=63 reaches 128 exactly.
  QTest::newRow("navy 64, k1") << int(activeNavy) << 64 << 1 << 2 << 0;
  QTest::newRow("navy 64, k2") << int(activeNavy) << 64 << 2 << 4 << 0;
  QTest::newRow("navy 64, k32") << int(activeNavy) << 64 << 32 << 65 << 0;
  QTest::newRow("navy 64, last") << int(activeNavy) << 64 << 63 << 128 << 0;
  // Steps of 0.5: halves go to the even neighbour.
  QTest::newRow("half steps, k1") << int(RGBToTColor(32, 0, 32)) << 65 << 1 << 0 << 0;
  // Red and blue both climb 32/64 = 0.5 per step. So k=3 gives 1.5, which rounds to 2, and k=5
  // gives 2.5, which also rounds to 2.
  QTest::newRow("half steps, k2") << int(RGBToTColor(32, 0, 32)) << 65 << 2 << 1 << 1;
  QTest::newRow("half steps, k3") << int(RGBToTColor(32, 0, 32)) << 65 << 3 << 2 << 2;
  QTest::newRow("half steps, k5") << int(RGBToTColor(32, 0, 32)) << 65 << 5 << 2 << 2;
  QTest::newRow("half steps, k7") << int(RGBToTColor(32, 0, 32)) << 65 << 7 << 4 << 4;
}

void GradientFormTest::colourTable()
{
  QFETCH(int, colour);
  QFETCH(int, colours);
  QFETCH(int, k);
  QFETCH(int, blue);
  QFETCH(int, red);
  const GradientTable table = BuildColourTable(colour, colours);
  QCOMPARE(TColorBlue(table[k]), blue);
  QCOMPARE(TColorRed(table[k]), red);
  QCOMPARE(TColorGreen(table[k]), 0);
}

void GradientFormTest::fullTableEndsOnCaptionColour()
{
  // All three channels differ, so the last entry checks every channel at once. Green goes from 0
  // to 200 over 256 entries and may never step down.
  const TColor c = RGBToTColor(10, 200, 255);
  const GradientTable table = BuildColourTable(c, 256);
  QCOMPARE(table[0], clBlack);
  QCOMPARE(table[255], c);
  for (int k = 1; k < 256; ++k)
    QVERIFY(TColorGreen(table[k]) >= TColorGreen(table[k - 1]));
}

// Values outside 8 to 256 leave the default of 64, while the bounds 8 and 256 themselves are
// taken.
void GradientFormTest::gradientColoursRange_data()
{
  QTest::addColumn<int>("value");
  QTest::addColumn<int>("expected");
  QTest::newRow("7 ignored") << 7 << 64;
  QTest::newRow("257 ignored") << 257 << 64;
  QTest::newRow("8 accepted") << 8 << 8;
  QTest::newRow("256 accepted") << 256 << 256;
}

void GradientFormTest::gradientColoursRange()
{
  QFETCH(int, value);
  QFETCH(int, expected);
  TGradientForm form;
  QCOMPARE(form.GradientColors(), 64);
  form.setGradientColors(value);
  QCOMPARE(form.GradientColors(), expected);
  // Whatever the length, the last entry of the active table is the caption colour, so index
  // expected-1 holds navy.
  QCOMPARE(toQColor(form.colourTable(true)[expected - 1]), toQColor(activeNavy));
}

// For a 200x100 window, sizeable borders are 4 pixels and fixed ones 3. A sizeable bar therefore
// starts at (4,4) and is 200-2*4 = 192 wide. Normal bars are 19 high and tool-window bars 15,
// while bsNone has no bar at all.
void GradientFormTest::captionRect_data()
{
  QTest::addColumn<int>("style");
  QTest::addColumn<QRect>("expected");
  QTest::newRow("none") << int(bsNone) << QRect();
  QTest::newRow("sizeable") << int(bsSizeable) << QRect(4, 4, 192, 19);
  QTest::newRow("single") << int(bsSingle) << QRect(3, 3, 194, 19);
  QTest::newRow("dialog") << int(bsDialog) << QRect(3, 3, 194, 19);
  QTest::newRow("tool window") << int(bsToolWindow) << QRect(3, 3, 194, 15);
  QTest::newRow("sizeable tool window") << int(bsSizeToolWin) << QRect(4, 4, 192, 15);
}

void GradientFormTest::captionRect()
{
  QFETCH(int, style);
  QFETCH(QRect, expected);
  QCOMPARE(CaptionRectFor(QSize(200, 100), TFormBorderStyle(style), CaptionMetrics()), expected);
}

// The letters index "CXRNH" by button kind: close, maximise, restore, minimise and help, where
// restore replaces maximise on a maximised form. A single border with only minimise still shows a
// disabled maximise. Help is dropped on the single form that has minimise and maximise, but is
// shown on a dialog. A tool window shows close even with no border icons.
void GradientFormTest::buttonLayout_data()
{
  QTest::addColumn<int>("style");
  QTest::addColumn<int>("icons");
  QTest::addColumn<int>("state");
  QTest::addColumn<bool>("icon");
  QTest::addColumn<QString>("buttons"); // right to left; lower case = inactive
  QTest::newRow("single, close and minimize")
      << int(bsSingle) << int(biSystemMenu | biMinimize) << int(wsNormal) << true << "CxN";
  QTest::newRow("dialog, system menu")
      << int(bsDialog) << int(biSystemMenu) << int(wsNormal) << false << "C";
  QTest::newRow("single ignores help")
      << int(bsSingle) << int(biSystemMenu | biMinimize | biMaximize | biHelp) << int(wsNormal)
      << true << "CXN";
  QTest::newRow("dialog with help")
      << int(bsDialog) << int(biSystemMenu | biHelp) << int(wsNormal) << false << "CH";
  QTest::newRow("sizeable maximised")
      << int(bsSizeable) << int(biSystemMenu | biMinimize | biMaximize) << int(wsMaximized) << true
      << "CRN";
  QTest::newRow("no system menu: no icon, no close")
      << int(bsSizeable) << int(biMinimize | biMaximize) << int(wsNormal) << false << "XN";
  QTest::newRow("tool window always closes")
      << int(bsToolWindow) << 0 << int(wsNormal) << false << "C";
}

void GradientFormTest::buttonLayout()
{
  QFETCH(int, style);
  QFETCH(int, icons);
  QFETCH(int, state);
  QFETCH(bool, icon);
  QFETCH(QString, buttons);
  const CaptionLayout layout =
      LayoutCaption(QSize(300, 19), TFormBorderStyle(style), TBorderIcons(icons),
                    TWindowState(state), CaptionMetrics());
  QCOMPARE(layout.hasIcon, icon);
  QString got;
  // Buttons are listed from the right edge inward, so the string starts with the close button.
  for (const CaptionButton& b : layout.buttons) {
    const char* letters = "CXRNH";
    QChar c = QLatin1Char(letters[int(b.kind)]);
    got += b.inactive ? c.toLower() : c;
  }
  QCOMPARE(got, buttons);
  // The text never runs under a button or the icon.
  for (const CaptionButton& b : layout.buttons)
    QVERIFY(layout.textRect.right() < b.rect.left());
  // The icon check runs only for rows that expect an icon.
  if (icon)
    QVERIFY(layout.textRect.left() > layout.iconRect.right());
}

// On a 300-wide bar, close sits at x=282 (300-2-16) and maximise ends at 279, leaving the 2-pixel
// gap. Minimise spans 248 to 263. The text runs from 18 for 300-18-18-32-3 = 229 pixels, so it
// ends at 246: one free pixel before minimise, plus the 2-pixel right margin, makes up the 3.
void GradientFormTest::buttonSpacing()
{
  const CaptionMetrics m;
  const CaptionLayout layout = LayoutCaption(QSize(300, 19), bsSizeable,
                                             biSystemMenu | biMinimize | biMaximize, wsNormal, m);
  QCOMPARE(layout.buttons.size(), 3);
  const QRect close = layout.buttons[0].rect;
  const QRect max = layout.buttons[1].rect;
  const QRect min = layout.buttons[2].rect;
  QCOMPARE(close, QRect(300 - 2 - 16, 2, 16, 15));
  QCOMPARE(close.left() - (max.right() + 1), 2); // close stands 2 pixels apart
  QCOMPARE(max.left(), min.right() + 1);         // maximise and minimise touch
  QCOMPARE(layout.iconRect, QRect(2, 1, 16, 16));
  QCOMPARE(layout.textRect, QRect(18, 0, 300 - 18 - (16 + 2) - 2 * 16 - 3, 19));

  const CaptionLayout tool = LayoutCaption(QSize(300, 15), bsToolWindow, 0, wsNormal, m);
  // A tool window's close button is smallSize-2 wide and 11 high, and its text stops 5 pixels
  // before the button.
  QCOMPARE(tool.buttons[0].rect, QRect(300 - 2 - m.smallSize + 2, 2, m.smallSize - 2, 11));
  QCOMPARE(tool.textRect.right() + 1, tool.buttons[0].rect.left() - 5);
}

// A 300x200 sizeable frame gives codes 10 to 17 on its sides and corners, each with the resize
// cursor named in its row. A point in the caption, or on a fixed border, gives 0 and the arrow.
// The bottom-left point (5,198) lies past the 4-pixel side border yet still counts as a corner,
// and so does the top-right point at y=2.
void GradientFormTest::sizingCursors_data()
{
  QTest::addColumn<int>("style");
  QTest::addColumn<QPoint>("pos");
  QTest::addColumn<int>("code");
  QTest::addColumn<int>("cursor");
  QTest::newRow("left") << int(bsSizeable) << QPoint(1, 100) << 10 << int(Qt::SizeHorCursor);
  QTest::newRow("right") << int(bsSizeable) << QPoint(298, 100) << 11 << int(Qt::SizeHorCursor);
  QTest::newRow("top") << int(bsSizeable) << QPoint(150, 0) << 12 << int(Qt::SizeVerCursor);
  QTest::newRow("bottom") << int(bsSizeable) << QPoint(150, 199) << 15 << int(Qt::SizeVerCursor);
  QTest::newRow("top left") << int(bsSizeable) << QPoint(0, 0) << 13 << int(Qt::SizeFDiagCursor);
  QTest::newRow("bottom right") << int(bsSizeable) << QPoint(299, 199) << 17
                                << int(Qt::SizeFDiagCursor);
  QTest::newRow("top right") << int(bsSizeable) << QPoint(299, 2) << 14 << int(Qt::SizeBDiagCursor);
  QTest::newRow("bottom left") << int(bsSizeable) << QPoint(5, 198) << 16
                               << int(Qt::SizeBDiagCursor);
  QTest::newRow("caption") << int(bsSizeable) << QPoint(150, 10) << 0 << int(Qt::ArrowCursor);
  QTest::newRow("fixed border") << int(bsSingle) << QPoint(1, 100) << 0 << int(Qt::ArrowCursor);
}

void GradientFormTest::sizingCursors()
{
  QFETCH(int, style);
  QFETCH(QPoint, pos);
  QFETCH(int, code);
  QFETCH(int, cursor);
  const int got = FrameHitTest(QSize(300, 200), pos, TFormBorderStyle(style), CaptionMetrics());
  QCOMPARE(got, code);
  QCOMPARE(int(CursorForHitTest(got)), cursor);
}

// The form is grabbed while truly active, so this checks the live paint path and not only
// composeCaption.
void GradientFormTest::gradientRendersBlackToCaptionColour()
{
  TGradientForm form;
  form.setCaption("Gradient");
  QVERIFY(showActive(form));
  const QImage shot = form.grab().toImage();
  const QRect bar = form.GetCaptionRect();
  // The top row of the bar is clear of the icon, the buttons and the text.
  QCOMPARE(at(shot, bar.topLeft()), QColor(Qt::black));
  QCOMPARE(at(shot, bar.topRight()), toQColor(activeNavy));
  const QColor middle = at(shot, QPoint(bar.center().x(), bar.top()));
  // Midway along the bar, blue should be near half of 128, so a wide band is accepted rather than
  // one exact value.
  QVERIFY2(middle.blue() > 40 && middle.blue() < 90, qPrintable(middle.name()));
  QCOMPARE(middle.red(), 0);

  // Inactive, the gradient runs to the inactive caption colour.
  const QImage inactive = form.composeCaption(false);
  // composeCaption(false) renders the inactive look without taking activation away from the form.
  QCOMPARE(at(inactive, QPoint(0, 0)), QColor(Qt::black));
  QCOMPARE(at(inactive, QPoint(inactive.width() - 1, 0)), toQColor(inactiveGrey));
}

// With gfpActive, only the active bar has a gradient; the inactive bar is flat grey from its left
// end to its right end.
void GradientFormTest::gradientActiveIsFlatWhenInactive()
{
  TGradientForm form;
  form.setPaintGradient(gfpActive);
  const QImage inactive = form.composeCaption(false);
  QCOMPARE(at(inactive, QPoint(0, 0)), toQColor(inactiveGrey));
  QCOMPARE(at(inactive, QPoint(inactive.width() / 2, 0)), toQColor(inactiveGrey));
  QCOMPARE(at(inactive, QPoint(inactive.width() - 1, 0)), toQColor(inactiveGrey));
  const QImage active = form.composeCaption(true);
  QCOMPARE(at(active, QPoint(0, 0)), QColor(Qt::black));
  QCOMPARE(at(active, QPoint(active.width() - 1, 0)), toQColor(activeNavy));
}

// With gfpNever, even the active bar is flat navy, with no black at its left end.
void GradientFormTest::gradientNeverIsFlat()
{
  TGradientForm form;
  form.setPaintGradient(gfpNever);
  const QImage active = form.composeCaption(true);
  QCOMPARE(at(active, QPoint(0, 0)), toQColor(activeNavy));
  QCOMPARE(at(active, QPoint(active.width() - 1, 0)), toQColor(activeNavy));
}

// The inactive look only appears after a real activation change, so QTRY_COMPARE polls for the
// repaint instead of grabbing once.
void GradientFormTest::activationRepaintsCaption()
{
  TGradientForm form;
  form.setPaintGradient(gfpActive);
  QVERIFY(showActive(form));
  const QRect bar = form.GetCaptionRect();
  QCOMPARE(at(form.grab().toImage(), bar.topLeft()), QColor(Qt::black));

  QWidget other;
  other.resize(50, 50);
  QVERIFY(showActive(other));
  // Confirms that activation really moved to the other window before the bar is expected to turn
  // grey.
  QVERIFY(!form.isActiveWindow());
  QTRY_COMPARE(at(form.grab().toImage(), bar.topLeft()), toQColor(inactiveGrey));

  QVERIFY(showActive(form));
  QTRY_COMPARE(at(form.grab().toImage(), bar.topLeft()), QColor(Qt::black));
}

void GradientFormTest::iconAndTitle()
{
  TGradientForm form;
  form.setIcon(DemoWindow::demoIcon());
  form.setCaption("Title");
  // The composed image is the bar alone, so a layout computed from its size gives coordinates that
  // match its pixels directly.
  const QImage bar = form.composeCaption(true);
  const CaptionLayout layout = LayoutCaption(bar.size(), form.BorderStyle(), form.BorderIcons(),
                                             form.WindowState(), TGradientForm::metrics());
  QVERIFY(layout.hasIcon);
  QCOMPARE(at(bar, layout.iconRect.topLeft()), QColor(255, 0, 0));
  QCOMPARE(at(bar, layout.iconRect.center()), QColor(255, 255, 0));
  // The title is expected to be drawn in white, so more than a few white pixels in the text area
  // show that text was drawn, whatever the font.
  int white = 0;
  for (int x = layout.textRect.left(); x <= layout.textRect.right(); ++x)
    for (int y = 0; y < bar.height(); ++y)
      white += at(bar, QPoint(x, y)) == QColor(Qt::white) ? 1 : 0;
  QVERIFY(white > 10);
  // Button faces are drawn in the button colour.
  const QRect close = layout.buttons[0].rect;
  // For a 15-pixel-high button at top 2, the centre row is 9 and the sampled row is 9+5 = 14, two
  // rows above the bottom edge at 16.
  QCOMPARE(at(bar, close.center() + QPoint(0, close.height() / 2 - 2)), toQColor(clBtnFace));
}

void GradientFormTest::longTitleStaysClearOfButtons()
{
  TGradientForm form;
  form.setClientSize(200, 50);
  // The empty-caption bar serves as the reference for every pixel that lies outside the text area.
  const QImage empty = form.composeCaption(true);
  form.setCaption(QString(200, QLatin1Char('W')));
  const QImage full = form.composeCaption(true);
  const CaptionLayout layout = LayoutCaption(full.size(), form.BorderStyle(), form.BorderIcons(),
                                             form.WindowState(), TGradientForm::metrics());
  // Everything right of textRect must match the empty bar pixel for pixel, which shows that the
  // 200 W's are clipped at textRect. Inside textRect the two bars must differ.
  const QRect keep(layout.textRect.right() + 1, 0, full.width() - layout.textRect.right() - 1,
                   full.height());
  QCOMPARE(full.copy(keep), empty.copy(keep));
  QVERIFY(full.copy(layout.textRect) != empty.copy(layout.textRect));
}

void GradientFormTest::captionPaintHook()
{
  TGradientForm form;
  form.setCaption("Hooked");
  QRect given;
  // The hook receives the text rectangle by reference, so it can paint into the bar and shrink the
  // area that the title then uses.
  form.OnCaptionPaint = [&given](TGradientForm*, QPainter& canvas, QRect& r) {
    given = r;
    canvas.fillRect(QRect(r.left(), 2, 10, 10), QColor(0, 255, 0));
    r.setLeft(r.left() + 40); // the text moves right
  };
  const QImage bar = form.composeCaption(true);
  const CaptionLayout layout = LayoutCaption(bar.size(), form.BorderStyle(), form.BorderIcons(),
                                             form.WindowState(), TGradientForm::metrics());
  QCOMPARE(given, layout.textRect);
  QCOMPARE(at(bar, QPoint(given.left() + 5, 5)), QColor(0, 255, 0));
  // Moving the left edge 40 pixels pushes the title right, so the 30 columns between the green
  // square and the new edge must hold no white.
  for (int x = given.left() + 10; x < given.left() + 40; ++x)
    for (int y = 0; y < bar.height(); ++y)
      QVERIFY(at(bar, QPoint(x, y)) != QColor(Qt::white));
}

// Setting an unchanged caption must not queue a caption repaint, while a new one must. The 50 ms
// waits let any queued paint arrive before the count is read.
void GradientFormTest::sameCaptionDoesNotRepaint()
{
  TGradientForm form;
  form.setCaption("Same");
  int paints = 0;
  form.OnCaptionPaint = [&paints](TGradientForm*, QPainter&, QRect&) { ++paints; };
  QVERIFY(showActive(form));
  QTRY_VERIFY(paints > 0);
  QTest::qWait(50);
  paints = 0;
  form.setCaption("Same");
  QTest::qWait(50);
  QCOMPARE(paints, 0);
  form.setCaption("Other");
  QTRY_VERIFY(paints > 0);
}

// Caption and windowTitle are one property: a value set through either one reads back through the
// other, in both directions.
void GradientFormTest::windowTitleIsTheCaption()
{
  TGradientForm form;
  form.setWindowTitle("From a form file");
  QCOMPARE(form.Caption(), QStringLiteral("From a form file"));
  form.setCaption("Set in code");
  QCOMPARE(form.windowTitle(), QStringLiteral("Set in code"));
}

void GradientFormTest::clientArea()
{
  TGradientForm form;
  form.setClientSize(300, 200);
  // 308 = 300 + 2*4 for the sizeable borders, and 227 = 200 + 4 + 19 for the top border and the
  // bar.
  QCOMPARE(form.size(), QSize(308, 227));
  QCOMPARE(form.contentsWidget()->geometry(), QRect(4, 23, 300, 200));
  // Changing the border style keeps the client size and resizes the window around it; a dialog's
  // offset is 3 for the border plus 19 for the bar, which gives 22.
  form.setBorderStyle(bsDialog);
  QCOMPARE(form.clientSize(), QSize(300, 200));
  QCOMPARE(form.contentsWidget()->geometry(), QRect(3, 22, 300, 200));
  form.setBorderStyle(bsNone);
  QCOMPARE(form.contentsWidget()->geometry(), QRect(0, 0, 300, 200));
  QCOMPARE(form.size(), QSize(300, 200));
}

void GradientFormTest::clientFollowsContentsResize()
{
  TGradientForm form;
  form.show();
  // As a .ui form's setupUi(contentsWidget()) does.
  form.contentsWidget()->resize(400, 250);
  QCOMPARE(form.clientSize(), QSize(400, 250));
  QCOMPARE(form.size(), QSize(408, 277));
  QCOMPARE(form.contentsWidget()->pos(), QPoint(4, 23));
}

void GradientFormTest::captionButtonsAct()
{
  TGradientForm form;
  form.setBorderIcons(biSystemMenu | biMinimize); // maximise inactive
  QVERIFY(showActive(form));
  const QRect bar = form.GetCaptionRect();
  const CaptionLayout layout = LayoutCaption(bar.size(), form.BorderStyle(), form.BorderIcons(),
                                             form.WindowState(), TGradientForm::metrics());
  // Maximise is shown but disabled here, so clicking it must leave the state at wsNormal.
  const QPoint maxButton = bar.topLeft() + layout.buttons[1].rect.center();
  QTest::mouseClick(&form, Qt::LeftButton, Qt::NoModifier, maxButton);
  QCOMPARE(form.WindowState(), wsNormal);

  const QPoint closeButton = bar.topLeft() + layout.buttons[0].rect.center();
  // Pressed, then released outside: nothing happens.
  QTest::mousePress(&form, Qt::LeftButton, Qt::NoModifier, closeButton);
  QTest::mouseMove(&form, bar.center());
  QTest::mouseRelease(&form, Qt::LeftButton, Qt::NoModifier, bar.center());
  QVERIFY(form.isVisible());
  // Only a full click on the close button closes the form, which leaves it hidden.
  QTest::mouseClick(&form, Qt::LeftButton, Qt::NoModifier, closeButton);
  QVERIFY(!form.isVisible());
}

void GradientFormTest::draggingTheCaptionMoves()
{
  TGradientForm form;
  form.move(100, 100);
  QVERIFY(showActive(form));
  const QPoint before = form.pos();
  // The grip point is 40 pixels left of the bar's centre, further from the buttons at its right
  // end.
  const QPoint grip = form.GetCaptionRect().center() - QPoint(40, 0);
  QTest::mousePress(&form, Qt::LeftButton, Qt::NoModifier, grip);
  QTest::mouseMove(&form, grip + QPoint(30, 20));
  QTest::mouseRelease(&form, Qt::LeftButton, Qt::NoModifier, grip + QPoint(30, 20));
  // The move may be applied after the release event, so the position is polled.
  QTRY_COMPARE(form.pos(), before + QPoint(30, 20));
}

void GradientFormTest::demoWindowPixels()
{
  DemoWindow window;
  QVERIFY(showActive(window));
  const QImage shot = window.grab().toImage();
  const QRect bar = window.GetCaptionRect();
  QCOMPARE(at(shot, bar.topLeft()), QColor(Qt::black));
  QCOMPARE(at(shot, bar.topRight()), toQColor(activeNavy));
  const CaptionLayout layout = LayoutCaption(bar.size(), window.BorderStyle(), window.BorderIcons(),
                                             window.WindowState(), TGradientForm::metrics());
  QCOMPARE(at(shot, bar.topLeft() + layout.iconRect.topLeft()), QColor(255, 0, 0));
  QCOMPARE(layout.buttons.size(), 3);
  // Only minimise is enabled, so maximise is present but disabled, as in the layout table's
  // single-border row.
  QVERIFY(layout.buttons[1].inactive);
  // The title does not fit: it is elided, so the last of it is not drawn.
  const QFontMetrics fm(window.captionFont());
  QVERIFY(fm.horizontalAdvance(window.Caption()) > layout.textRect.width());

  // The edit's browse button stands at its right, the combo below.
  QToolButton* browse = window.edtDelay->browseButton();
  QVERIFY(browse && browse->isVisible());
  QCOMPARE(browse->geometry().left(), window.edtDelay->geometry().right() + 1);
  QVERIFY(window.cboAddress->isVisible());
  // The client area starts on the row just below the bar, with no gap.
  QCOMPARE(window.contentsWidget()->mapTo(&window, QPoint(0, 0)).y(), bar.bottom() + 1);
}

// At 96 dpi, pixels = points*96/72: 8 pt gives 10.67, which rounds to 11; 10 pt gives 13.33, which
// rounds to 13; 12 pt gives exactly 16. A non-zero height overrides the point size, and either
// sign gives that many pixels.
void GradientFormTest::fontsAt96Dpi_data()
{
  QTest::addColumn<int>("size");
  QTest::addColumn<int>("height");
  QTest::addColumn<int>("style");
  QTest::addColumn<int>("pixels");
  QTest::newRow("8 pt") << 8 << 0 << 0 << 11;
  QTest::newRow("10 pt bold") << 10 << 0 << int(fsBold) << 13;
  QTest::newRow("12 pt italic") << 12 << 0 << int(fsItalic) << 16;
  QTest::newRow("height wins, negative") << 8 << -13 << 0 << 13;
  QTest::newRow("height wins, positive") << 8 << 20 << int(fsUnderline | fsStrikeOut) << 20;
}

void GradientFormTest::fontsAt96Dpi()
{
  QFETCH(int, size);
  QFETCH(int, height);
  QFETCH(int, style);
  QFETCH(int, pixels);
  // The style bits are checked one by one, so every combination in the rows must map onto the
  // QFont flags.
  const QFont f = FontFromDescription("MS Sans Serif", size, height, TFontStyles(style));
  QCOMPARE(f.pixelSize(), pixels);
  QCOMPARE(f.bold(), bool(style & fsBold));
  QCOMPARE(f.italic(), bool(style & fsItalic));
  QCOMPARE(f.underline(), bool(style & fsUnderline));
  QCOMPARE(f.strikeOut(), bool(style & fsStrikeOut));
  // The forms' face is not installed: the desktop's face stands in for it.
  QCOMPARE(f.family(), QApplication::font().family());
  // An installed face is itself; another kind keeps its kind.
  QCOMPARE(FontFromDescription("Liberation Sans", 10).family(), QStringLiteral("Liberation Sans"));
  QCOMPARE(FontFromDescription("Courier New", 10).family(), QStringLiteral("Courier New"));
  QCOMPARE(FontFromDescription("Courier New", 10).styleHint(), QFont::TypeWriter);
  QCOMPARE(FontFromDescription("Times New Roman", 10).styleHint(), QFont::Serif);
}

// A maximized active child's caption joins the frame's; restored, the frame
// shows its own caption and the child its own bar again.
void GradientFormTest::mdiFrameShowsMaximizedChild()
{
  MdiFixture f;
  QVERIFY(f.open());
  QCOMPARE(f.child.FormStyle(), fsMDIChild);
  QCOMPARE(f.frame.ActiveMDIChild(), &f.child);
  QCOMPARE(f.frame.CaptionText(), QStringLiteral("Editor"));
  QVERIFY(!f.child.GetCaptionRect().isEmpty());

  f.child.setWindowState(wsMaximized);
  QCOMPARE(f.child.WindowState(), wsMaximized);
  // While the child is maximised, the frame's caption reads "frame caption - [child caption]".
  QCOMPARE(f.frame.CaptionText(), QStringLiteral("Editor - [page.htm]"));
  QTRY_VERIFY(f.paints > 0);
  // The child's bar is the frame's now: its client fills its window.
  QVERIFY(f.child.GetCaptionRect().isEmpty());
  // The child's layout is updated after the state change, so its geometry is polled.
  QTRY_COMPARE(f.child.contentsWidget()->geometry(), f.child.rect());

  f.paints = 0;
  f.child.setWindowState(wsNormal);
  QCOMPARE(f.frame.CaptionText(), QStringLiteral("Editor"));
  QTRY_VERIFY(f.paints > 0);
  QVERIFY(!f.child.GetCaptionRect().isEmpty());
  // Restoring brings back the 200x120 client that open() set, so maximising does not lose the
  // normal size.
  QCOMPARE(f.child.clientSize(), QSize(200, 120));
}

void GradientFormTest::mdiChildCaptionRepaintsFrame_data()
{
  QTest::addColumn<bool>("maximized");
  QTest::newRow("maximized") << true;
  QTest::newRow("restored") << false;
}

// A maximized child's new caption is drawn in the frame's bar; a restored
// child repaints only its own.
void GradientFormTest::mdiChildCaptionRepaintsFrame()
{
  QFETCH(bool, maximized);
  MdiFixture f;
  QVERIFY(f.open());
  int childPaints = 0;
  // The child has its own counter, so the two cases can tell which bar was repainted.
  f.child.OnCaptionPaint = [&childPaints](TGradientForm*, QPainter&, QRect&) { ++childPaints; };
  if (maximized)
    f.child.setWindowState(wsMaximized);
  QTest::qWait(50);
  f.paints = 0;
  childPaints = 0;

  f.child.setCaption("other.htm");
  if (maximized) {
    QTRY_VERIFY(f.paints > 0);
    QCOMPARE(f.frame.CaptionText(), QStringLiteral("Editor - [other.htm]"));
  } else {
    QTRY_VERIFY(childPaints > 0);
    // Waits so that a late frame repaint would be counted before checking that none came.
    QTest::qWait(50);
    QCOMPARE(f.paints, 0);
    QCOMPARE(f.frame.CaptionText(), QStringLiteral("Editor"));
  }
}

// The frame's bar follows its client's children: a second child activated,
// and the maximized child closed.
void GradientFormTest::mdiClientChangeRepaintsFrame()
{
  MdiFixture f;
  QVERIFY(f.open());
  f.child.setWindowState(wsMaximized);
  QCOMPARE(f.frame.CaptionText(), QStringLiteral("Editor - [page.htm]"));

  TGradientForm second;
  second.setCaption("second.htm");
  QVERIFY(f.frame.AddMDIChild(&second));
  second.show();
  // The second child is activated through the QMdiArea itself, and the frame's bar must follow the
  // switch.
  f.frame.MDIClient()->setActiveSubWindow(f.frame.MDIClient()->subWindowList().last());
  QTRY_COMPARE(f.frame.ActiveMDIChild(), &second);
  // The client keeps its children maximized as it switches between them.
  QTRY_COMPARE(f.frame.CaptionText(), QStringLiteral("Editor - [second.htm]"));

  f.paints = 0;
  // Closes the second child's subwindow, so activation falls back to the first child.
  QVERIFY(f.frame.MDIClient()->subWindowList().last()->close());
  QTRY_VERIFY(f.paints > 0);
  QTRY_COMPARE(f.frame.ActiveMDIChild(), &f.child);
  // The test leaves open whether the remaining child is still maximised after the switch, so the
  // expected caption follows its actual state.
  QCOMPARE(f.frame.CaptionText(), f.child.WindowState() == wsMaximized
                                      ? QStringLiteral("Editor - [page.htm]")
                                      : QStringLiteral("Editor"));
  // Maximising the child again sets up the final case, in which the last child closes.
  f.child.setWindowState(wsMaximized);
  QCOMPARE(f.frame.CaptionText(), QStringLiteral("Editor - [page.htm]"));

  f.paints = 0;
  // With no child left, the frame's bar must drop the bracketed part.
  f.frame.MDIClient()->subWindowList().first()->close();
  QTRY_VERIFY(f.paints > 0);
  QCOMPARE(f.frame.CaptionText(), QStringLiteral("Editor"));
}

// The child's caption buttons act on its window inside the client, not on
// the frame.
void GradientFormTest::mdiChildButtonsActOnItsWindow()
{
  MdiFixture f;
  QVERIFY(f.open());
  const QRect bar = f.child.GetCaptionRect();
  const CaptionLayout layout =
      LayoutCaption(bar.size(), f.child.BorderStyle(), f.child.BorderIcons(), f.child.WindowState(),
                    TGradientForm::metrics());
  // The layout is built from the child's own border icons, so index 1 is maximise, not restore.
  QCOMPARE(layout.buttons[1].kind, CaptionButtonKind::Maximize);
  const QPoint at = bar.topLeft() + layout.buttons[1].rect.center();
  // The empty braces pass no keyboard modifiers.
  QTest::mouseClick(&f.child, Qt::LeftButton, {}, at);
  QTRY_COMPARE(f.child.WindowState(), wsMaximized);
  // Only the child's state changes, while its caption moves into the frame's bar.
  QCOMPARE(f.frame.WindowState(), wsNormal);
  QCOMPARE(f.frame.CaptionText(), QStringLiteral("Editor - [page.htm]"));
}

VELMISH_TEST_MAIN(GradientFormTest)
#include "GradientFormTest.moc"
