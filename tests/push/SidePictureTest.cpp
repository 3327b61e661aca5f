#include "TestEnvironment.h"

#include "common/Resources.h"
#include "common/SidePicture.h"

#include <QApplication>
#include <QPainter>
#include <QtTest>

// The side picture and the tick and cross marks as the wizards draw them.
class SidePictureTest : public QObject {
  Q_OBJECT

private slots:
  void cleanup() { SetScreenBitsPerPixelOverride(0); }

  void lookupIgnoresCase_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("path");
    QTest::newRow("Tick") << "Tick"
                          << ":/common/Tick.bmp";
    QTest::newRow("tick") << "tick"
                          << ":/common/Tick.bmp";
    QTest::newRow("TICK.BMP") << "TICK.BMP"
                              << ":/common/Tick.bmp";
    QTest::newRow("stdwiz") << "stdwiz"
                            << ":/common/STDWIZ.bmp";
    QTest::newRow("Fullwiz") << "Fullwiz"
                             << ":/common/FULLWIZ.bmp";
    QTest::newRow("cross") << "cross"
                           << ":/common/Cross.bmp";
    QTest::newRow("missing") << "NoSuchPicture"
                             << "";
    QTest::newRow("empty") << ""
                           << "";
  }
  void lookupIgnoresCase()
  {
    QFETCH(QString, name);
    QFETCH(QString, path);
    QCOMPARE(resources::findResource(name), path);
  }

  void missingResourceRaisesWithItsName()
  {
    try {
      resources::loadBitmap(QStringLiteral("NoSuchPicture"));
      QFAIL("no exception");
    } catch (const resources::ResourceNotFound& e) {
      QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Resource NoSuchPicture not found"));
    }
  }

  // The drawn pictures: sizes, depths, and a background colour that only
  // the background uses.
  void picturesAsDrawn_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("indexed");
    QTest::newRow("STDWIZ") << "STDWIZ" << QSize(109, 176) << true;
    QTest::newRow("FULLWIZ") << "FULLWIZ" << QSize(109, 176) << false;
    QTest::newRow("Tick") << "Tick" << QSize(16, 16) << true;
    QTest::newRow("Cross") << "Cross" << QSize(16, 16) << true;
  }
  void picturesAsDrawn()
  {
    QFETCH(QString, name);
    QFETCH(QSize, size);
    QFETCH(bool, indexed);
    const QImage image = resources::loadBitmap(name);
    QCOMPARE(image.size(), size);
    QCOMPARE(image.format() == QImage::Format_Indexed8, indexed);
    if (indexed)
      QVERIFY(image.colorCount() <= (size.width() == 16 ? 16 : 256));
    // The background reaches every corner; nothing else shares its colour
    // (the painted area is one piece inside the background).
    const QRgb key = image.pixel(0, image.height() - 1);
    QCOMPARE(image.pixel(0, 0), key);
    QCOMPARE(image.pixel(image.width() - 1, 0), key);
    QCOMPARE(image.pixel(image.width() - 1, image.height() - 1), key);
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        drawn += image.pixel(x, y) != key;
    QVERIFY(drawn > image.width() * image.height() / 4);
    // The middle of the picture is never background.
    QVERIFY(image.pixel(image.width() / 2, image.height() / 2) != key);
  }

  void chooseByDepth_data()
  {
    QTest::addColumn<int>("depth");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("4") << 4 << "STDWIZ";
    QTest::newRow("8") << 8 << "STDWIZ";
    QTest::newRow("15") << 15 << "FULLWIZ";
    QTest::newRow("16") << 16 << "FULLWIZ";
    QTest::newRow("24") << 24 << "FULLWIZ";
    QTest::newRow("32") << 32 << "FULLWIZ";
  }
  void chooseByDepth()
  {
    QFETCH(int, depth);
    QFETCH(QString, chosen);
    QCOMPARE(ChooseSidePicture("STDWIZ", "FULLWIZ", depth), chosen);
  }

  // Every pixel of the bottom-left colour goes, wherever it is.
  void brushCopyReplacesEveryKeyPixel()
  {
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(qRgb(10, 20, 30));
    const QRgb key = qRgb(255, 0, 255);
    picture.setPixel(0, 2, key);
    picture.setPixel(2, 1, key);               // inside the picture: goes too
    picture.setPixel(3, 0, qRgb(255, 0, 254)); // near but not equal: stays
    const QImage out = BrushCopyPicture(picture, QColor(1, 2, 3));
    QCOMPARE(out.pixel(0, 2), qRgb(1, 2, 3));
    QCOMPARE(out.pixel(2, 1), qRgb(1, 2, 3));
    QCOMPARE(out.pixel(3, 0), qRgb(255, 0, 254));
    QCOMPARE(out.pixel(1, 1), qRgb(10, 20, 30));
  }

  // Drawn into a box on a page: the box takes the picture's size at its
  // first paint and the page's colour shows through the background; the
  // screen's depth is read again at every paint.
  void drawsIntoPaintBox()
  {
    QWidget page;
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, QColor(12, 200, 34));
    page.setPalette(palette);
    page.resize(300, 300);
    TPaintBox box(&page);
    box.setGeometry(5, 5, 110, 220);
    connect(&box, &TPaintBox::paint, &box,
            [&box] { DrawCorrectPicture("STDWIZ", "FULLWIZ", &box); });

    SetScreenBitsPerPixelOverride(8);
    const QImage low = render(box);
    QCOMPARE(box.size(), QSize(109, 176));
    QCOMPARE(low.pixel(0, 175), qRgb(12, 200, 34));
    QCOMPARE(low.pixel(54, 88),
             BrushCopyPicture(resources::loadBitmap("STDWIZ"), Qt::black).pixel(54, 88));

    SetScreenBitsPerPixelOverride(24);
    const QImage full = render(box);
    QCOMPARE(full.pixel(0, 175), qRgb(12, 200, 34));
    QCOMPARE(full.pixel(54, 88), resources::loadBitmap("FULLWIZ").pixel(54, 88));
  }

  void missingPictureDrawsNothingAndRaises()
  {
    QWidget page;
    TPaintBox box(&page);
    box.resize(20, 20);
    QVERIFY_THROWS_EXCEPTION(resources::ResourceNotFound,
                             DrawCorrectPicture("Nothing", "Nothing", &box));
    QCOMPARE(box.size(), QSize(20, 20));
  }

private:
  static QImage render(TPaintBox& box)
  {
    // First paint resizes the box; the second shows the picture at its size.
    box.grab();
    return box.grab().toImage().convertToFormat(QImage::Format_RGB32);
  }
};

VELMISH_TEST_MAIN(SidePictureTest)
#include "SidePictureTest.moc"
