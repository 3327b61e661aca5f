// Painting, transitions, fades, the undo ring, the clipboard, the rubber
// band and the scrolling texts of the image control.

#include "TestEnvironment.h"

#include "imagelib/Effects.h"
#include "imagelib/MessageFiles.h"
#include "imagelib/PMultiImage.h"
#include "imagelib/PaintGeometry.h"
#include "imagelib/UndoRing.h"
#include "platform/Dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QMimeData>
#include <QRandomGenerator>
#include <QtTest>

namespace {

// Writes the bytes to a file under the test root and returns its full path; a failed open or a
// short write ends the whole run through qFatal, so no test goes on to read a partial file.
QString writeFile(const QString& name, const QByteArray& bytes)
{
  const QString path = TestEnvironment::root() + "/" + name;
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
    qFatal("cannot write %s", qPrintable(path));
  return path;
}

TBitmap solid(int w, int h, QRgb colour)
{
  // RGB32 is filled with one colour and then handed to fromImage as a 24-bit bitmap, which is the
  // depth most tests expect.
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  return TBitmap::fromImage(image, 24);
}

// A 1-bit picture: background with one vertical line of ink at column x.
TBitmap monoLine(int w, int h, int x, QRgb background, QRgb ink)
{
  QImage image(w, h, QImage::Format_Mono);
  image.setColorTable({background, ink});
  // Index 0 of the colour table is the background, so this clears every pixel before column x is
  // set to index 1, the ink. The x passed in must lie inside 0..w-1.
  image.fill(0);
  for (int y = 0; y < h; ++y)
    image.setPixel(x, y, 1);
  return TBitmap::fromImage(image, 1);
}

QImage shot(QWidget& w)
{
  // grab() renders the widget off screen; converting to RGB32 makes every pixel() read 0xFFrrggbb,
  // so it compares directly with qRgb values.
  return w.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Bounding box of the pixels that differ from the background.
QRect inkBox(const QImage& image, QRgb background)
{
  // Starts as a null QRect and grows by union, so an image with no differing pixel returns
  // QRect(), which clickWithoutMoveReportsAPoint relies on. The 0xFFFFFF mask compares colour only
  // and ignores alpha.
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF))
        box |= QRect(x, y, 1, 1);
  return box;
}

// Replays recorded steps: how often each pixel of a w x h area was drawn.
QList<int> coverage(const TFxRecording& steps, int w, int h)
{
  // One counter per pixel, indexed y * w + x. QRect's right() and bottom() are inclusive, hence
  // the <= loops. Blits that fall outside the area are skipped rather than counted, so a count of
  // exactly 1 everywhere says nothing about drawing outside the bitmap.
  QList<int> hits(w * h, 0);
  for (const TFxStep& s : steps)
    for (const QRect& r : s.blits)
      for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
          if (x >= 0 && y >= 0 && x < w && y < h)
            ++hits[y * w + x];
  return hits;
}

QByteArray creditFile(const QStringList& creditLines, int speed = 0)
{
  // Header lines in the order the credit reader takes them: a first line, colour 255, height -13,
  // font name, size 10, four style digits (0000 sets none), background 0, then the speed. Each
  // credit line follows, each ended by CR LF.
  QByteArray b = "credits\r\n255\r\n-13\r\nDejaVu Sans\r\n10\r\n0000\r\n0\r\n" +
                 QByteArray::number(speed) + "\r\n";
  for (const QString& l : creditLines)
    b += l.toUtf8() + "\r\n";
  return b;
}

} // namespace

class PaintTest : public QObject {
  Q_OBJECT

private slots:
  void init()
  {
    // A fresh recording dialog object for every test, so m_dialogs->calls only holds what this
    // test caused.
    m_dialogs = std::make_shared<platform::RecordingDialogs>();
    platform::Dialogs::setInstance(m_dialogs);
    // The undo ring is shared by all controls; freeing it here keeps pushes from an earlier test
    // out of the UndoRingMade and UndoRingLevel checks.
    FreeUndoRing();
  }
  // Drops the recording instance so it does not outlive the test.
  void cleanup() { platform::Dialogs::setInstance(nullptr); }

  // --- Geometry -----------------------------------------------------------
  void ratioRect_data()
  {
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<QSize>("area");
    QTest::addColumn<QRect>("expected");
    // A 100 x 100 picture in 200 x 100 keeps 100 x 100 and is centred: (200 - 100) / 2 = 50 on the
    // left.
    QTest::newRow("wide area") << QSize(100, 100) << QSize(200, 100) << QRect(50, 0, 100, 100);
    QTest::newRow("tall area") << QSize(100, 100) << QSize(100, 200) << QRect(0, 50, 100, 100);
    // A smaller picture is scaled up, so 50 x 50 in 100 x 100 fills the area.
    QTest::newRow("square in square fills")
        << QSize(50, 50) << QSize(100, 100) << QRect(0, 0, 100, 100);
    // (15 - 10) / 2 = 2.5 must give 2, while (17 - 10) / 2 = 3.5 in the next row must give 4. The
    // half goes to the even neighbour both times.
    QTest::newRow("half rounds down to even")
        << QSize(10, 10) << QSize(15, 10) << QRect(2, 0, 10, 10);
    QTest::newRow("half rounds up to even")
        << QSize(10, 10) << QSize(17, 10) << QRect(4, 0, 10, 10);
    // A 0 x 0 picture has no ratio to keep and gets the whole area.
    QTest::newRow("empty picture fills") << QSize(0, 0) << QSize(30, 20) << QRect(0, 0, 30, 20);
  }
  void ratioRect()
  {
    QFETCH(QSize, picture);
    QFETCH(QSize, area);
    QFETCH(QRect, expected);
    QCOMPARE(RatioRect(picture.width(), picture.height(), area.width(), area.height()), expected);
  }

  void ratioPaintsIntoTheMiddle()
  {
    TPMultiImage c;
    c.resize(200, 100);
    c.setColor(clWhite);
    c.setStretchRatio(true);
    // With a 100 x 100 picture in 200 x 100, the red spans columns 50 to 149. The four pixel
    // checks sit on both sides of each border.
    c.setPicture(solid(100, 100, qRgb(255, 0, 0)));
    const QImage img = shot(c);
    QCOMPARE(img.pixel(49, 50), qRgb(255, 255, 255));
    QCOMPARE(img.pixel(50, 50), qRgb(255, 0, 0));
    QCOMPARE(img.pixel(149, 50), qRgb(255, 0, 0));
    QCOMPARE(img.pixel(150, 50), qRgb(255, 255, 255));
  }

  // Stretching for a transition keeps a 1-bit or 8-bit picture's own colours.
  void stretchKeepsFormatAndColours_data()
  {
    QTest::addColumn<int>("format");
    QTest::newRow("1 bit, coloured table") << int(QImage::Format_Mono);
    QTest::newRow("8 bits") << int(QImage::Format_Indexed8);
    QTest::newRow("24 bits") << int(QImage::Format_RGB32);
  }
  void stretchKeepsFormatAndColours()
  {
    QFETCH(int, format);
    QImage source(4, 2, QImage::Format(format));
    const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255);
    if (source.format() == QImage::Format_RGB32) {
      source.fill(blue);
      source.setPixel(1, 0, red);
    } else {
      source.setColorTable({blue, red});
      source.fill(0);
      source.setPixel(1, 0, 1);
    }
    // Doubling the width and tripling the height. Source pixel (1,0) must become columns 2 to 3
    // and rows 0 to 2, which is the x / 2 == 1 && y / 3 == 0 test below. Every other pixel keeps
    // the table's other colour, with no blending.
    const QImage out = StretchKeepingFormat(source, QSize(8, 6));
    QCOMPARE(out.format(), source.format());
    QCOMPARE(out.size(), QSize(8, 6));
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 8; ++x)
        QCOMPARE(out.pixel(x, y), (x / 2 == 1 && y / 3 == 0) ? red : blue);
  }

  void stretchAndRatioExcludeEachOther()
  {
    TPMultiImage c;
    // The two modes clear each other, so whichever setter runs last wins.
    c.setStretch(true);
    c.setStretchRatio(true);
    QVERIFY(!c.Stretch());
    c.setStretch(true);
    QVERIFY(!c.StretchRatio());
  }

  void centreClipsLargePictureOnBothSides()
  {
    TPMultiImage c;
    c.resize(100, 100);
    c.setCenter(true);
    QImage big(200, 200, QImage::Format_RGB32);
    big.fill(qRgb(0, 0, 255));
    for (int y = 0; y < 200; ++y)
      big.setPixel(50, y, qRgb(0, 255, 0)); // lands on column 0
    c.setPicture(TBitmap::fromImage(big, 24));
    QList<int> area;
    // Holds the last area reported by the paint event, so after shot() it holds what that paint
    // drew.
    c.OnPaintArea = [&](TPMultiImage*, int x, int y, int xx, int yy) { area = {x, y, xx, yy}; };
    const QImage img = shot(c);
    // Centring 200 in 100 gives (100 - 200) / 2 = -50 on both axes. Source column 50 therefore
    // lands on control column 0, which the next two checks read.
    QCOMPARE(area, QList<int>({-50, -50, 200, 200}));
    QCOMPARE(img.pixel(0, 10), qRgb(0, 255, 0));
    QCOMPARE(img.pixel(1, 10), qRgb(0, 0, 255));
  }

  // --- Shrinking pictures of one bit per pixel ------------------------------
  void monoShrink_data()
  {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("infoBits");
    QTest::addColumn<QRgb>("background");
    QTest::addColumn<QRgb>("ink");
    // After halving 8 columns to 4, control column 0 merges source columns 0 and 1, so it shows
    // whether the line at column 1 survived.
    QTest::addColumn<QRgb>("expected"); // column 0 after halving
    const QRgb black = qRgb(0, 0, 0), white = qRgb(255, 255, 255);
    QTest::newRow("light drops black line") << int(sLight) << 1 << white << black << white;
    QTest::newRow("dark keeps black line") << int(sDark) << 1 << white << black << black;
    QTest::newRow("lightest keeps white line") << int(sLightest) << 1 << black << white << white;
    QTest::newRow("dark drops white line") << int(sDark) << 1 << black << white << black;
    // With InfoBits at 8 the same sDark mode that keeps the black line in the 1-bit row leaves the
    // background instead.
    QTest::newRow("8-bit ignores the mode") << int(sDark) << 8 << white << black << white;
  }
  void monoShrink()
  {
    QFETCH(int, mode);
    QFETCH(int, infoBits);
    QFETCH(QRgb, background);
    QFETCH(QRgb, ink);
    QFETCH(QRgb, expected);
    TPMultiImage c;
    c.resize(4, 4);
    c.setStretch(true);
    c.setBlitMode(TBlitMode(mode));
    c.InfoBits = qint16(infoBits);
    // Column 1 of 8 falls between the columns a plain halving keeps.
    c.setPicture(monoLine(8, 8, 1, background, ink));
    const QImage img = shot(c);
    QCOMPARE(img.pixel(0, 2), expected);
    // Column 2 merges source columns 4 and 5, which hold no ink, so it must be background in every
    // row.
    QCOMPARE(img.pixel(2, 2), background);
  }

  // --- Overlay text ---------------------------------------------------------
  void overlayTextHangsFromItsTopLeft()
  {
    TPMultiImage c;
    c.resize(200, 80);
    c.setColor(clWhite);
    QFont f("DejaVu Sans");
    f.setPixelSize(30);
    c.setFont(f);
    c.setFontColor(clBlack);
    c.setTextLeft(10);
    c.setText("H");
    // Bounding box of everything the text drew on the white control, taken before the shadow is
    // turned on.
    const QRect plain = inkBox(shot(c), qRgb(255, 255, 255));
    QVERIFY(!plain.isEmpty());
    const QFontMetrics fm(f);
    // The cell's top is row 0, so the capital starts one ascent minus its
    // height below it, never above the control.
    QVERIFY2(qAbs(plain.top() - (fm.ascent() - fm.capHeight())) <= 2,
             qPrintable(QString::number(plain.top())));
    QVERIFY(plain.left() >= 10 && plain.left() <= 14);

    // The shadow must only extend the box by 2 pixels right and down; its top-left stays where the
    // plain text was.
    c.setTextShadow(true);
    c.setTextShadowColor(clBlue);
    const QRect shadowed = inkBox(shot(c), qRgb(255, 255, 255));
    QCOMPARE(shadowed.topLeft(), plain.topLeft());
    QCOMPARE(shadowed.bottomRight(), plain.bottomRight() + QPoint(2, 2));
  }

  void overlayTextRotates()
  {
    TPMultiImage c;
    c.resize(200, 200);
    c.setColor(clWhite);
    QFont f("DejaVu Sans");
    f.setPixelSize(20);
    c.setFont(f);
    c.setFontColor(clBlack);
    c.setTextLeft(50);
    c.setTextTop(150);
    c.setTextRotate(90);
    c.setText("HHHHHH");
    // For a 90-degree turn the six capitals form a box more than twice as tall as it is wide. It
    // ends at or above row 150 and reaches above row 100, with its width bounded by one font
    // height from column 50.
    const QRect box = inkBox(shot(c), qRgb(255, 255, 255));
    // Turned counter-clockwise about its top-left corner: it runs upward
    // from there, its top to the left.
    QVERIFY(box.height() > 2 * box.width());
    QVERIFY(box.bottom() <= 150 && box.top() < 100);
    QVERIFY(box.left() >= 50 && box.right() <= 50 + QFontMetrics(f).height());
  }

  void tilingDrawsNoOverlayAndNoEvent()
  {
    TPMultiImage c;
    c.resize(50, 50);
    c.setTileWindow(true);
    c.setText("Hello");
    QImage tile(20, 20, QImage::Format_RGB32);
    tile.fill(qRgb(0, 200, 0));
    tile.setPixel(0, 0, qRgb(200, 0, 0));
    c.setPicture(TBitmap::fromImage(tile, 24));
    int painted = 0;
    // A tiled paint must not raise OnPaint, and the text set above must not appear.
    c.OnPaint = [&](TPMultiImage*) { ++painted; };
    const QImage img = shot(c);
    QCOMPARE(painted, 0);
    // The 20 x 20 tile repeats at 0, 20 and 40 on each axis, so its red corner shows at each tile
    // origin.
    for (QPoint p : {QPoint(0, 0), QPoint(20, 0), QPoint(40, 40), QPoint(0, 20)})
      QCOMPARE(img.pixel(p), qRgb(200, 0, 0));
    QCOMPARE(img.pixel(10, 10), qRgb(0, 200, 0));
    // The box of non-green pixels runs from (0,0) to (40,40), 41 x 41. Any drawn text would make
    // it larger or shift it.
    QCOMPARE(inkBox(img, qRgb(0, 200, 0)).size(), QSize(41, 41)); // only the tile corners
  }

  void paintEventsReportArea()
  {
    TPMultiImage c;
    c.resize(60, 40);
    c.setPicture(solid(10, 8, qRgb(1, 2, 3)));
    QList<int> area;
    int painted = 0;
    c.OnPaintArea = [&](TPMultiImage*, int x, int y, int xx, int yy) { area = {x, y, xx, yy}; };
    c.OnPaint = [&](TPMultiImage*) { ++painted; };
    shot(c);
    // Unstretched, the event reports the 10 x 8 source at its origin.
    QCOMPARE(area, QList<int>({0, 0, 10, 8}));
    QCOMPARE(painted, 1);
    c.setStretch(true);
    shot(c);
    QCOMPARE(area, QList<int>({0, 0, 10, 8})); // stretched modes report the source
    // Only after this call does the stretched paint report the 60 x 40 destination instead of the
    // source.
    c.setImageLibPalette(false);               // the plain path reports its destination
    shot(c);
    QCOMPARE(area, QList<int>({0, 0, 60, 40}));
  }

  // --- Undo ring --------------------------------------------------------------
  void fifthPushDropsTheOldest()
  {
    // Five pushes of widths 1 to 5. The ring keeps four, so the width-1 bitmap is gone. Level 1 is
    // the newest (width 5) and level 4 the oldest kept (width 2), which gives 6 - level.
    for (int i = 1; i <= 5; ++i)
      PushUndo(solid(i, 1, qRgb(0, 0, 0)));
    QVERIFY(UndoRingMade());
    for (int level = 1; level <= 4; ++level)
      QCOMPARE(UndoRingLevel(level).width(), 6 - level);
  }

  void cutPushesOnlyWhenThereIsAPicture()
  {
    TPMultiImage c;
    // Cutting with no picture must leave the ring unmade.
    c.CutToClipboard();
    QVERIFY(!UndoRingMade());
    c.setPicture(solid(7, 3, qRgb(9, 9, 9)));
    c.CutToClipboard();
    QCOMPARE(UndoRingLevel(1).width(), 7);
    QVERIFY(!c.Picture().hasGraphic());
    // With ILUndo off, the cut of the 5-wide picture pushes nothing, so level 1 still holds the
    // 7-wide one.
    c.setILUndo(false);
    c.setPicture(solid(5, 3, qRgb(9, 9, 9)));
    c.CutToClipboard();
    QCOMPARE(UndoRingLevel(1).width(), 7);
  }

  // --- Transitions (ILSPEC32.so) -------------------------------------------------
  void recordedTransitionCoversTheBitmap_data()
  {
    QTest::addColumn<int>("method");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("thickness");
    QTest::addColumn<int>("steps");
    // 30 rows in bands of 4 gives 7 full bands plus a 2-row one, 8 steps.
    QTest::newRow("horizontal") << int(FXHorizontal) << QSize(40, 30) << 4 << 8;
    QTest::newRow("horizontal thickness 1") << int(FXHorizontal) << QSize(5, 7) << 1 << 7;
    // A thickness of 0 must give the same 7 one-row steps as a thickness of 1.
    QTest::newRow("horizontal thickness 0 acts as 1") << int(FXHorizontal) << QSize(5, 7) << 0 << 7;
    // 41 columns in bands of 10 gives 4 full bands plus a 1-column one, 5 steps.
    QTest::newRow("vertical") << int(FXVertical) << QSize(41, 30) << 10 << 5;
    // 40 x 30 in cells of 10 gives 4 x 3 cells. The diagonals through such a grid number 4 + 3 - 1
    // = 6.
    QTest::newRow("diagonal") << int(FXDiagonal) << QSize(40, 30) << 10 << 4 + 3 - 1;
    QTest::newRow("diagonal squares") << int(FXDiagonalSquares) << QSize(40, 30) << 10 << 2 * 3;
    QTest::newRow("rectangles") << int(FXRectangles) << QSize(64, 48) << 4 << 16;
    QTest::newRow("rectangles tiny") << int(FXRectangles) << QSize(1, 1) << 4 << 1;
    // A thickness larger than the picture gives a single step.
    QTest::newRow("thick as the picture") << int(FXHorizontal) << QSize(9, 9) << 50 << 1;
  }
  void recordedTransitionCoversTheBitmap()
  {
    QFETCH(int, method);
    QFETCH(QSize, size);
    QFETCH(int, thickness);
    QFETCH(int, steps);
    TFxRecording rec;
    QVERIFY(RecordTransition(TFXMethod(method), rec, solid(size.width(), size.height(), 0),
                             thickness, 25));
    QCOMPARE(rec.size(), steps);
    for (const TFxStep& s : rec) {
      QCOMPARE(s.pauseMs, 25);
      QVERIFY(!s.blits.isEmpty());
    }
    const QList<int> hits = coverage(rec, size.width(), size.height());
    // Every pixel of the bitmap must be drawn once by the recording: none missed and none drawn
    // twice.
    QCOMPARE(hits.count(1), hits.size()); // every pixel exactly once
  }

  void transitionPlaysAfterThePictureIsIn()
  {
    TPMultiImage c;
    c.resize(40, 30);
    c.setColor(clWhite);
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    const QString bmp = TestEnvironment::root() + "/fx.bmp";
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    QVERIFY(red.save(bmp, "BMP"));
    c.setFXMethod(FXHorizontal);
    c.setFXColRowThick(10);
    // A long delay keeps the timer from advancing past the first step before the shot below.
    c.setFXDelay(1000); // long enough to look at each step
    c.setImageName(bmp);
    // The picture is in at once; the steps play on a timer.
    QCOMPARE(c.Picture().bitmap().image.pixel(5, 25), qRgb(255, 0, 0));
    // 30 rows in bands of 10 gives 3 steps.
    QCOMPARE(c.LastTransition().size(), 3);
    QVERIFY(c.TransitionPlaying());
    QImage img = shot(c);
    QCOMPARE(img.pixel(5, 5), qRgb(255, 0, 0));      // first band drawn
    QCOMPARE(img.pixel(5, 15), qRgb(255, 255, 255)); // the others not yet
    // Hiding the control stops the transition and leaves the whole picture shown, as the shot
    // below checks.
    c.hide();
    QVERIFY(!c.TransitionPlaying());
    img = shot(c);
    QCOMPARE(img.pixel(5, 15), qRgb(255, 0, 0));
  }

  void stretchedTransitionKeepsTheColours()
  {
    TPMultiImage c;
    c.resize(16, 8);
    c.setStretch(true);
    c.setImageReadRes(lMonoChrome);
    c.setFXMethod(FXVertical);
    const QString bmp = TestEnvironment::root() + "/twocolour.bmp";
    // An 8 x 4 picture, blue with a red line at column 1. Stretched by 2 to 16 x 8, that line must
    // fill columns 2 to 3, and column 8 (from source column 4) stays blue.
    QVERIFY(monoLine(8, 4, 1, qRgb(0, 0, 255), qRgb(255, 0, 0)).image.save(bmp, "BMP"));
    c.setImageName(bmp);
    const TBitmap& shown = c.Picture().bitmap();
    QCOMPARE(shown.depth, 1);
    QCOMPARE(shown.image.size(), QSize(16, 8)); // the control's size
    QCOMPARE(shown.image.pixel(2, 3), qRgb(255, 0, 0));
    QCOMPARE(shown.image.pixel(8, 3), qRgb(0, 0, 255));
  }

  void transitionLandsWhereThePictureIsShown_data()
  {
    QTest::addColumn<bool>("ratio");
    QTest::addColumn<QSize>("area");
    QTest::addColumn<QSize>("shownSize"); // of the picture afterwards
    QTest::addColumn<QPoint>("firstBand");
    QTest::addColumn<QPoint>("notYet");
    // A 20 x 20 picture, bands of 10 rows.
    QTest::newRow("centred") << false << QSize(60, 40) << QSize(20, 20) << QPoint(25, 15)
                             << QPoint(25, 25);
    QTest::newRow("kept in ratio, not stretched to the control")
        << true << QSize(80, 40) << QSize(40, 40) << QPoint(30, 5) << QPoint(30, 15);
  }
  void transitionLandsWhereThePictureIsShown()
  {
    QFETCH(bool, ratio);
    QFETCH(QSize, area);
    QFETCH(QSize, shownSize);
    QFETCH(QPoint, firstBand);
    QFETCH(QPoint, notYet);
    TPMultiImage c;
    c.resize(area);
    c.setColor(clWhite);
    c.setCenter(!ratio);
    c.setStretchRatio(ratio);
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    const QString bmp = TestEnvironment::root() + "/fxplace.bmp";
    QVERIFY(solid(20, 20, qRgb(255, 0, 0)).image.save(bmp, "BMP"));
    c.setFXMethod(FXHorizontal);
    c.setFXColRowThick(10);
    c.setFXDelay(1000);
    c.setImageName(bmp);
    QVERIFY(c.TransitionPlaying());
    QCOMPARE(c.Picture().size(), shownSize);
    const QImage img = shot(c);
    QCOMPARE(img.pixel(firstBand), qRgb(255, 0, 0));
    QCOMPARE(img.pixel(notYet), qRgb(255, 255, 255));
    // (5,5) lies outside the picture in both rows, so it stays the control's white.
    QCOMPARE(img.pixel(5, 5), qRgb(255, 255, 255));
    // Drawing the remaining steps at once turns the second band red.
    c.FinishTransition();
    QCOMPARE(shot(c).pixel(notYet), qRgb(255, 0, 0));
  }

  // A new load or a paste shows its picture at once.
  void newPictureEndsThePlayingTransition_data()
  {
    QTest::addColumn<bool>("paste");
    QTest::addColumn<QRgb>("shown");
    QTest::newRow("new load") << false << qRgb(0, 0, 255);
    QTest::newRow("paste") << true << qRgb(0, 255, 0);
  }
  void newPictureEndsThePlayingTransition()
  {
    QFETCH(bool, paste);
    QFETCH(QRgb, shown);
    TPMultiImage c;
    c.resize(20, 20);
    c.show();
    QVERIFY(QTest::qWaitForWindowExposed(&c));
    const QString bmp = TestEnvironment::root() + "/fx2.bmp";
    QVERIFY(solid(20, 20, qRgb(0, 0, 255)).image.save(bmp, "BMP"));
    c.setFXMethod(FXRectangles);
    c.setFXDelay(1000);
    c.setImageName(bmp);
    QVERIFY(c.TransitionPlaying());
    if (paste) {
      QApplication::clipboard()->setImage(solid(20, 20, qRgb(0, 255, 0)).image);
      QVERIFY(c.PasteFromClipboard());
    } else {
      // With FXNone the second load of the same blue file plays no transition; the check below
      // shows the load still ended the playing one.
      c.setFXMethod(FXNone);
      c.setImageName(bmp);
    }
    QVERIFY(!c.TransitionPlaying());
    QCOMPARE(shot(c).pixel(10, 10), shown);
  }

  // --- Fades (ILSPEC32.so) ---------------------------------------------------------
  void fadeBlendsTheBorder_data()
  {
    QTest::addColumn<int>("depth");
    QTest::newRow("24 bits") << 24;
    QTest::newRow("8 bits") << 8;
  }
  void fadeBlendsTheBorder()
  {
    QFETCH(int, depth);
    TPMultiImage c;
    c.setPicture(TBitmap::fromImage(solid(40, 30, qRgb(0, 0, 255)).image, depth));
    // An all-zero rectangle with a width of 10 fades toward red. The outermost pixels become red,
    // pixel 5 in from the edge is a mix, and from 10 in the blue stays.
    QVERIFY(c.FadeBitmap(0, 0, 0, 0, 10, 255, 0, 0));
    const QImage img = c.Picture().bitmap().image.convertToFormat(QImage::Format_RGB32);
    QCOMPARE(img.size(), QSize(40, 30));
    for (QPoint edge : {QPoint(0, 0), QPoint(39, 15), QPoint(20, 29), QPoint(0, 29)})
      QCOMPARE(img.pixel(edge), qRgb(255, 0, 0));
    QVERIFY(qRed(img.pixel(5, 15)) > 100 && qBlue(img.pixel(5, 15)) > 100); // half way
    QCOMPARE(img.pixel(20, 15), qRgb(0, 0, 255));                           // centre
    QCOMPARE(img.pixel(10, 15), qRgb(0, 0, 255));                           // the fade's width in
    // The work copy at its 40-pixel width is what lands on the ring.
    QCOMPARE(UndoRingLevel(1).width(), 40); // the work copy was pushed
  }

  void fadeWithWidthOnlyCoversTheWholeBitmap()
  {
    TPMultiImage c;
    c.setILUndo(false);
    c.setPicture(solid(30, 30, qRgb(0, 0, 0)));
    // The rectangle (0,0)-(50,0) gives only a width, and the fade still reaches the 30 x 30
    // bitmap's far corner (29,29). The centre stays black.
    QVERIFY(c.FadeBitmap(0, 0, 50, 0, 5, 255, 255, 255));
    const QImage img = c.Picture().bitmap().image;
    QCOMPARE(img.pixel(29, 29), qRgb(255, 255, 255));
    QCOMPARE(img.pixel(15, 15), qRgb(0, 0, 0));
    // ILUndo is off, so the fade pushes nothing.
    QVERIFY(!UndoRingMade());
  }

  void failingFadeLeavesThePicture()
  {
    TPMultiImage c;
    c.setPicture(solid(10, 10, qRgb(0, 255, 0)));
    // A negative width is refused by the library: the picture comes back.
    QVERIFY(c.FadeBitmap(0, 0, 0, 0, -3, 255, 0, 0));
    QCOMPARE(c.Picture().bitmap().image.pixel(0, 0), qRgb(0, 255, 0));
    // A rectangle outside the bitmap likewise.
    QVERIFY(c.FadeBitmap(50, 50, 60, 60, 3, 255, 0, 0));
    QCOMPARE(c.Picture().bitmap().image.pixel(0, 0), qRgb(0, 255, 0));
  }

  void missingEffectLibraryChangesNothing()
  {
    const QByteArray saved = qgetenv("VELMISH_LIB_DIR");
    // Points the effect library lookup at a directory with no libraries in it, so both the fade
    // and the recording below find nothing.
    qputenv("VELMISH_LIB_DIR", (TestEnvironment::root() + "/nolibs").toLocal8Bit());
    TPMultiImage c;
    c.setPicture(solid(10, 10, qRgb(0, 255, 0)));
    const bool faded = c.FadeBitmap(0, 0, 0, 0, 3, 255, 0, 0);
    TFxRecording rec;
    const bool recorded = FXSkipVertical(rec, solid(4, 4, 0), 1, 0);
    // The variable is restored before any check, because a failing QVERIFY returns at once and
    // would otherwise leave it pointed at the empty directory.
    qputenv("VELMISH_LIB_DIR", saved);
    QVERIFY(!faded);
    QVERIFY(!recorded);
    QVERIFY(rec.isEmpty());
    QVERIFY(!UndoRingMade());
    QCOMPARE(c.Picture().bitmap().image.pixel(0, 0), qRgb(0, 255, 0));
  }

  // --- Clipboard and keys -------------------------------------------------------
  void keys_data()
  {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("action");
    QTest::newRow("shift+ins") << int(Qt::Key_Insert) << int(Qt::ShiftModifier) << "paste";
    QTest::newRow("shift+ctrl+ins pastes")
        << int(Qt::Key_Insert) << int(Qt::ShiftModifier | Qt::ControlModifier) << "paste";
    QTest::newRow("ctrl+ins") << int(Qt::Key_Insert) << int(Qt::ControlModifier) << "copy";
    QTest::newRow("shift+del") << int(Qt::Key_Delete) << int(Qt::ShiftModifier) << "cut";
    QTest::newRow("ctrl+c") << int(Qt::Key_C) << int(Qt::ControlModifier) << "copy";
    QTest::newRow("ctrl+v") << int(Qt::Key_V) << int(Qt::ControlModifier) << "paste";
    QTest::newRow("ctrl+x") << int(Qt::Key_X) << int(Qt::ControlModifier) << "cut";
    QTest::newRow("plain ins") << int(Qt::Key_Insert) << 0 << "none";
    QTest::newRow("plain del") << int(Qt::Key_Delete) << 0 << "none";
  }
  void keys()
  {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, action);
    TPMultiImage c;
    c.setPicture(solid(3, 3, qRgb(10, 20, 30)));
    // The clipboard starts with a 5-wide picture and the control with a 3-wide one. The widths
    // afterwards tell which action ran: 5 shown means paste, a 3-wide clipboard means copy or cut,
    // and 0 shown means cut.
    QApplication::clipboard()->setImage(solid(5, 5, qRgb(200, 100, 0)).image);
    QTest::keyClick(&c, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    const QImage clip = QApplication::clipboard()->image();
    const int shown = c.Picture().width();
    if (action == "paste") {
      QCOMPARE(shown, 5);
    } else if (action == "copy") {
      QCOMPARE(shown, 3);
      QCOMPARE(clip.width(), 3);
    } else if (action == "cut") {
      QCOMPARE(shown, 0);
      QCOMPARE(clip.width(), 3);
    } else {
      QCOMPARE(shown, 3);
      QCOMPARE(clip.width(), 5);
    }
  }

  void pasteWithoutPictureChangesNothing()
  {
    TPMultiImage c;
    c.setPicture(solid(3, 3, qRgb(10, 20, 30)));
    // Text only, with no image, so the paste is refused and no undo level is pushed.
    QApplication::clipboard()->setText("no picture");
    QVERIFY(!c.PasteFromClipboard());
    QCOMPARE(c.Picture().width(), 3);
    QVERIFY(!UndoRingMade());
  }

  void pasteStopsAScrollingDisplay()
  {
    const QString scm = writeFile("paste.scm", "/fc|255/fh|-13/fn|DejaVu Sans/fs|/ft|/bc|65280"
                                               "/sp|0/sm|Moving/eo|");
    TPMultiImage c;
    c.setColor(clSilver);
    c.setImageName(scm);
    QVERIFY(c.ScrollMessageRunning());
    // The /bc| value of the message file becomes the control's colour while the display runs.
    QCOMPARE(c.Color(), TColor(65280));
    QApplication::clipboard()->setImage(solid(6, 4, qRgb(1, 1, 1)).image);
    QVERIFY(c.PasteFromClipboard());
    QVERIFY(!c.ScrollMessageRunning());
    // Unlike loading another picture (see scrollMessageExample), a paste keeps the display's
    // colour.
    QCOMPARE(c.Color(), TColor(65280)); // the display's colour stays
    QCOMPARE(c.Picture().width(), 6);
    const QPoint before = c.MessagePosition();
    // After the stop a step must not move the message.
    c.ScrollMessageStep();
    QCOMPARE(c.MessagePosition(), before);
  }

  // --- Rubber band --------------------------------------------------------------
  void rubberBand_data()
  {
    QTest::addColumn<int>("bandButton");
    QTest::addColumn<int>("pressed");
    QTest::addColumn<bool>("reported");
    QTest::newRow("left on left") << int(Qt::LeftButton) << int(Qt::LeftButton) << true;
    QTest::newRow("right on right") << int(Qt::RightButton) << int(Qt::RightButton) << true;
    // The band belongs to the right button, so a left drag neither draws an outline nor reports.
    QTest::newRow("left drag, right band") << int(Qt::RightButton) << int(Qt::LeftButton) << false;
    // The middle button is never used for a band, even when it is the one set.
    QTest::newRow("middle never") << int(Qt::MiddleButton) << int(Qt::MiddleButton) << false;
  }
  void rubberBand()
  {
    QFETCH(int, bandButton);
    QFETCH(int, pressed);
    QFETCH(bool, reported);
    TPMultiImage c;
    c.resize(100, 100);
    c.setAllowRubberBand(true);
    c.setRubberBandBtn(Qt::MouseButton(bandButton));
    QList<int> got;
    Qt::MouseButton gotButton = Qt::NoButton;
    c.OnRubberband = [&](TPMultiImage*, Qt::MouseButton b, Qt::KeyboardModifiers, int x, int y,
                         int xx, int yy) {
      gotButton = b;
      got = {x, y, xx, yy};
    };
    const auto button = Qt::MouseButton(pressed);
    QTest::mousePress(&c, button, {}, QPoint(10, 20));
    QTest::mouseMove(&c, QPoint(40, 50));
    // The outline exists during the drag only when the pressed button is the band's button.
    QCOMPARE(!c.RubberBandOutline().isEmpty(), reported);
    QTest::mouseRelease(&c, button, {}, QPoint(60, 70));
    QVERIFY(c.RubberBandOutline().isEmpty());
    if (reported) {
      QCOMPARE(gotButton, button);
      // The report carries the press point and the release point; the move point (40,50) does not
      // appear.
      QCOMPARE(got, QList<int>({10, 20, 60, 70}));
    } else {
      QVERIFY(got.isEmpty());
    }
  }

  void rubberBandIsOffUnlessAllowed()
  {
    TPMultiImage c;
    c.resize(50, 50);
    bool called = false;
    c.OnRubberband = [&](auto...) { called = true; };
    QTest::mousePress(&c, Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseRelease(&c, Qt::LeftButton, {}, QPoint(9, 9));
    QVERIFY(!called);
  }

  void clickWithoutMoveReportsAPoint()
  {
    TPMultiImage c;
    c.resize(50, 50);
    c.setColor(clWhite);
    c.setAllowRubberBand(true);
    QList<int> got;
    c.OnRubberband = [&](TPMultiImage*, Qt::MouseButton, Qt::KeyboardModifiers, int x, int y,
                         int xx, int yy) {
      got = {x, y, xx, yy};
    };
    QTest::mouseClick(&c, Qt::LeftButton, {}, QPoint(7, 8));
    // A click with no move reports the same point as both corners.
    QCOMPARE(got, QList<int>({7, 8, 7, 8}));
    QCOMPARE(inkBox(shot(c), qRgb(255, 255, 255)), QRect()); // no outline left
  }

  void rubberBandOutlineInverts()
  {
    TPMultiImage c;
    c.resize(50, 50);
    c.setColor(clWhite);
    c.setAllowRubberBand(true);
    QTest::mousePress(&c, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(&c, QPoint(20, 30));
    const QImage img = shot(c);
    // On white the outline shows black on its left edge (x 5) and right edge (x 20), while the
    // inside at x 12 stays white.
    QCOMPARE(img.pixel(5, 17), qRgb(0, 0, 0));
    QCOMPARE(img.pixel(20, 17), qRgb(0, 0, 0));
    QCOMPARE(img.pixel(12, 17), qRgb(255, 255, 255));
    // The outline's inclusive corners are exactly the press and move points.
    QCOMPARE(inkBox(img, qRgb(255, 255, 255)), QRect(QPoint(5, 5), QPoint(20, 30)));
  }

  // --- Message files --------------------------------------------------------------
  void scrollFileParsing_data()
  {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("colour");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("background");
    QTest::addColumn<int>("speed");
    QTest::addColumn<QString>("message");
    QTest::newRow("only the message")
        << "/sm|Hi there/eo|" << 255 << -13 << "SYSTEM" << 128 << 1 << "Hi there";
    QTest::newRow("nothing") << "plain text" << 255 << -13 << "SYSTEM" << 128 << 1
                             << " Invallid message format ! ";
    // A $ prefix reads the colour as hex, so $FF00 gives 0xFF00. With no /sm| the message becomes
    // the invalid-format text.
    QTest::newRow("tag at the very start") << "/fc|$FF00/fh|-20/fn|" << 0xFF00 << -20 << "SYSTEM"
                                           << 128 << 1 << " Invallid message format ! ";
    QTest::newRow("empty values keep settings")
        << "/fc|/fh|/fn|/fs|/ft|/bc|/sp|/sm|/eo|" << 7 << -9 << "Keep" << 3 << 4 << "old";
    QTest::newRow("end before start is empty")
        << "/eo|x/sm|Lost" << 255 << -13 << "SYSTEM" << 128 << 1 << "old";
    QTest::newRow("line breaks are characters")
        << "/sm|a\r\nb/eo|" << 255 << -13 << "SYSTEM" << 128 << 1 << "a\r\nb";
  }
  void scrollFileParsing()
  {
    QFETCH(QString, text);
    TMessageFont font;
    font.color = 7;
    font.height = -9;
    font.name = "Keep";
    int speed = 4;
    QString message = "old";
    TColor background = 3;
    ParseScrollText(text, font, speed, message, background);
    QTEST(int(font.color), "colour");
    QTEST(font.height, "height");
    QTEST(font.name, "name");
    QTEST(int(background), "background");
    QTEST(speed, "speed");
    QTEST(message, "message");
  }

  void malformedNumbers_data()
  {
    QTest::addColumn<QString>("text");
    // Each row holds one number that cannot be read: letters, a fraction, a value too large, and a
    // sign after the hex $. Each must throw EMessageFileError.
    QTest::newRow("colour") << "/fc|red/fh|";
    QTest::newRow("speed") << "/sp|1.5/sm|x/eo|";
    QTest::newRow("too large") << "/bc|99999999999/sp|";
    QTest::newRow("hex sign") << "/bc|$-1/sp|";
  }
  void malformedNumbers()
  {
    QFETCH(QString, text);
    TMessageFont font;
    int speed = 0;
    QString message;
    TColor background = 0;
    QVERIFY_THROWS_EXCEPTION(EMessageFileError,
                             ParseScrollText(text, font, speed, message, background));
  }

  // The example: 255, -20, Arial, 12, 1100, 0, 0 and Hello.
  void scrollMessageExample()
  {
    const QString scm =
        writeFile("hello.scm", "/fc|255/fh|-20/fn|Arial/fs|12/ft|1100/bc|0/sp|0/sm|Hello/eo|");
    TPMultiImage c;
    c.resize(200, 60);
    c.setColor(clSilver);
    int reports = 0;
    c.OnIlibError = [&](auto...) { ++reports; };
    c.setImageName(scm);
    // The status holds the loaded path upper-cased.
    QCOMPARE(c.ImageStatus(), scm.toUpper());
    QCOMPARE(c.InfoFormat, QString("SCM"));
    QVERIFY(c.ScrollMessageRunning());
    const TMessageFont& f = c.MessageFont();
    // The /ft| digits 1100 turn on bold and italic and leave underline and strike-out off.
    QVERIFY(f.bold && f.italic && !f.underline && !f.strikeOut);
    QCOMPARE(f.size(), 12);
    QCOMPARE(f.name, QString("Arial"));
    QCOMPARE(int(f.color), 255);
    QCOMPARE(c.Color(), TColor(0));
    QCOMPARE(c.MessageText(), QString("Hello"));
    // The message enters from x 200, the control's width, and with speed 0 moves one pixel left
    // per step, so after 150 steps it sits at x 50.
    QCOMPARE(c.MessagePosition().x(), 200); // starts past the right edge
    for (int i = 1; i <= 150; ++i) {
      c.ScrollMessageStep(); // speed 0: a pixel on every step
      QCOMPARE(c.MessagePosition().x(), 200 - i);
    }
    const QImage img = shot(c);
    const QRect strip(c.MessagePosition(), c.MessageStripSize());
    int red = 0;
    for (int y = strip.top(); y <= strip.bottom(); ++y)
      for (int x = strip.left(); x <= strip.right(); ++x)
        if (img.pixel(x, y) == qRgb(255, 0, 0))
          ++red;
    // Pixels drawn in red inside the strip show that the /fc| colour 255 was used to paint the
    // text.
    QVERIFY(red > 10);
    // The /bc| value 0 paints the control black.
    QCOMPARE(img.pixel(0, 0), qRgb(0, 0, 0));
    QCOMPARE(reports, 0);

    // A missing file changes nothing; another picture stops the display
    // and gives the colour back.
    c.setImageName(TestEnvironment::root() + "/missing.gif");
    QVERIFY(c.ScrollMessageRunning());
    const QString bmp = TestEnvironment::root() + "/other.bmp";
    QVERIFY(solid(4, 4, qRgb(0, 0, 0)).image.save(bmp, "BMP"));
    // Loading a real picture stops the display and gives back the clSilver set before it started.
    c.setImageName(bmp);
    QVERIFY(!c.ScrollMessageRunning());
    QCOMPARE(c.Color(), clSilver);
  }

  void scrollSpeedAndWrap()
  {
    const QString scm = writeFile("slow.scm", "/fn|DejaVu Sans/fs|/ft|/bc|0/sp|3/sm|Hi/eo|");
    TPMultiImage c;
    c.resize(20, 20);
    c.setImageName(scm);
    int moves = 0;
    int x = c.MessagePosition().x();
    for (int i = 0; i < 40; ++i) {
      c.ScrollMessageStep();
      if (c.MessagePosition().x() != x)
        ++moves;
      x = c.MessagePosition().x();
    }
    // Speed 3 moves on every fourth step, so 40 steps give 10 moves.
    QCOMPARE(moves, 10); // every fourth step
    // Once the right end has passed the left edge the text starts again.
    const int w = c.MessageStripSize().width();
    // Enough steps at speed 3 to cross the 20-pixel control plus the strip's width w, so the text
    // must have started again and lie between -w and 20.
    for (int i = 0; i < 4 * (20 + w); ++i)
      c.ScrollMessageStep();
    QVERIFY(c.MessagePosition().x() >= -w && c.MessagePosition().x() <= 20);
  }

  void malformedMessageFileStartsNothing()
  {
    // The /sp| value "fast" is not a number, so the reader refuses the file.
    const QString scm = writeFile("bad.scm", "/sp|fast/sm|x/eo|");
    TPMultiImage c;
    c.setColor(clSilver);
    int reports = 0;
    c.OnIlibError = [&](auto...) { ++reports; };
    c.setPicture(solid(4, 4, 0));
    c.setImageName(scm);
    QVERIFY(!c.ScrollMessageRunning());
    // The earlier picture is cleared, yet the colour, the missing error event and the empty dialog
    // list show that the failure was handled silently.
    QVERIFY(!c.Picture().hasGraphic());
    QCOMPARE(c.Color(), clSilver);
    QCOMPARE(c.ImageStatus(), scm.toUpper());
    QCOMPARE(reports, 0);
    QVERIFY(m_dialogs->calls.isEmpty());
  }

  void creditParsing()
  {
    TMessageFont font;
    int speed = 0;
    TColor bg = 0;
    QStringList lines;
    // Shows that \n, \r and \r\n each end a header line. $FF reads as hex 255, and the style 0100
    // sets italic only. The zero byte before "Hidden" ends the text.
    static const char withZero[] = "x\n65280\r-13\r\nCourier\n9\n0100\n$FF\n2\nOne\r\nTwo\0Hidden";
    // The length is given explicitly: sizeof - 1 drops only the terminating zero, so the inner
    // zero byte stays in the data.
    ParseCreditBytes(QByteArray(withZero, sizeof withZero - 1), font, speed, bg, lines);
    QCOMPARE(int(font.color), 65280);
    QCOMPARE(font.name, QString("Courier"));
    QCOMPARE(font.size(), 9); // overrides the height
    QVERIFY(font.italic && !font.bold);
    QCOMPARE(int(bg), 255);
    QCOMPARE(speed, 2);
    QCOMPARE(lines, QStringList({"One", "Two"})); // a zero byte ends the text

    QByteArray big = creditFile({"Start"});
    // The 'a' run pushes the file past CreditFileMaxBytes. Reading stops at that limit, so the
    // second line is cut to the limit minus the header-and-"Start" bytes, and "End" is never read.
    big += QByteArray(CreditFileMaxBytes, 'a') + "\nEnd\n";
    ParseCreditBytes(big, font, speed, bg, lines);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.last().size(), CreditFileMaxBytes - creditFile({"Start"}).size());

    QVERIFY_THROWS_EXCEPTION(EMessageFileError,
                             ParseCreditBytes("a\n1\n2\nb\n3\n0\n4\n", font, speed, bg, lines));
    QCOMPARE(lines.size(), 2); // untouched by the failure
  }

  void readCreditFileClearsLines()
  {
    TMessageFont font;
    int speed = 0;
    TColor bg = 0;
    QStringList lines = {"left over"};
    QVERIFY(!ReadCreditFile(TestEnvironment::root() + "/none.cms", font, speed, bg, lines));
    // A missing file returns false and still empties the list passed in.
    QVERIFY(lines.isEmpty());
  }

  void creditsTiming_data()
  {
    QTest::addColumn<int>("speed");
    QTest::newRow("speed 0") << 0;
    QTest::newRow("speed 2") << 2;
  }
  void creditsTiming()
  {
    QFETCH(int, speed);
    const QString cms = writeFile("thanks.cms", creditFile({"Thanks", "Bye"}, speed));
    TPMultiImage c;
    c.resize(120, 50);
    c.setColor(clSilver);
    c.setImageName(cms);
    QVERIFY(c.CreditsRunning());
    QCOMPARE(c.InfoFormat, QString("CMS"));
    // Each credit line is shown with two spaces before it and one after.
    QCOMPARE(c.MessageShown(), QString("  Thanks "));
    // A credit line starts at y 50, the control's height, centred across the 120-pixel width.
    QCOMPARE(c.MessagePosition().y(), 50);
    const int w = c.MessageStripSize().width();
    QCOMPARE(c.MessagePosition().x(), (120 - w) / 2);
    const int lineHeight = c.MessageStripSize().height() - 5;
    // Rising a pixel per due step until it is 5 pixels past the top.
    const int dueSteps = 50 + lineHeight + 5;
    for (int i = 0; i < dueSteps * (speed + 1); ++i)
      c.CreditsStep();
    QCOMPARE(c.MessageShown(), QString("  Thanks "));
    QCOMPARE(c.MessagePosition().y(), -lineHeight - 5);
    // One more due step moves to the next line, which starts again at y 50, and the index becomes
    // 1.
    for (int i = 0; i < speed + 1; ++i)
      c.CreditsStep();
    QCOMPARE(c.MessageShown(), QString("  Bye "));
    QCOMPARE(c.MessagePosition().y(), 50);
    QCOMPARE(c.CreditIndex(), 1);
    // Stopping gives back the colour the control had before the credits.
    c.StopMessageDisplay(false);
    QCOMPARE(c.Color(), clSilver);
  }

  void creditsWithoutLinesStartNothing()
  {
    // A header with no credit lines starts nothing and leaves the colour alone.
    const QString cms = writeFile("empty.cms", creditFile({}));
    TPMultiImage c;
    c.setColor(clSilver);
    c.setImageName(cms);
    QVERIFY(!c.CreditsRunning());
    QCOMPARE(c.Color(), clSilver);
    // A header-only file with a different layout likewise starts nothing.
    const QString shortFile = writeFile("short.cms", "a\n1\n2\nb\n3\n0000\n0\n");
    c.setImageName(shortFile);
    QVERIFY(!c.CreditsRunning());
  }

  // Outside files: random damage must never crash or hang the readers.
  void messageReadersSurviveDamagedFiles()
  {
    QList<QByteArray> seeds = {
        "/fc|255/fh|-20/fn|Arial/fs|12/ft|1100/bc|0/sp|0/sm|Hello/eo|",
        creditFile({"Thanks", "Bye", "", "  x "}, 3),
        "/sm|/eo|/fc|$/fh|-/fs|99/ft|1111111/bc|$FFFFFFFF/sp|-5",
    };
    const char* tags[] = {"/fc|", "/fh|", "/fn|", "/fs|", "/ft|", "/bc|", "/sp|",
                          "/sm|", "/eo|", "\r\n", "$",    "-",    "\0"};
    // A fixed seed makes each run apply the same 20000 damaged inputs.
    QRandomGenerator rng(20240611);
    int parsed = 0, refused = 0;
    for (int round = 0; round < 20000; ++round) {
      QByteArray data = seeds[rng.bounded(int(seeds.size()))];
      // One to eight edits. The loop also stops once the data is empty, because bounded() needs a
      // non-zero size.
      const int edits = 1 + rng.bounded(8);
      for (int e = 0; e < edits && !data.isEmpty(); ++e) {
        const int at = rng.bounded(int(data.size()));
        switch (rng.bounded(4)) {
        case 0:
          data[at] = char(rng.bounded(256));
          break;
        case 1:
          // bounded(1, 6) excludes its upper end, so 1 to 5 bytes are removed; remove() clips at
          // the end of the data.
          data.remove(at, rng.bounded(1, 6));
          break;
        case 2:
          data.insert(at, tags[rng.bounded(int(std::size(tags)))]);
          break;
        default:
          // Truncates at the chosen offset.
          data = data.left(at);
          break;
        }
      }
      TMessageFont font;
      int speed = 0;
      QString message;
      TColor bg = 0;
      QStringList lines;
      try {
        ParseScrollText(DecodeMessageFileText(data), font, speed, message, bg);
        ++parsed;
      } catch (const EMessageFileError&) {
        ++refused;
      }
      try {
        ParseCreditBytes(data, font, speed, bg, lines);
        // A loose bound: each line needs at least one byte, so a reader that loops on its own
        // output would break it.
        QVERIFY(lines.size() <= data.size());
        ++parsed;
      } catch (const EMessageFileError&) {
        ++refused;
      }
      (void)font.toQFont();
    }
    // Each round runs both readers, and each run either parses or throws, giving 2 x 20000.
    QCOMPARE(parsed + refused, 40000);
    // Both outcomes must occur, so the damage both passes and fails the readers.
    QVERIFY(parsed > 0 && refused > 0);
  }

private:
  // Records what the control asks of the dialogs. malformedMessageFileStartsNothing checks that it
  // stays empty.
  std::shared_ptr<platform::RecordingDialogs> m_dialogs;
};

VELMISH_TEST_MAIN(PaintTest)
#include "PaintTest.moc"
