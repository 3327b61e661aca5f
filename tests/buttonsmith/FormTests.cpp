// The editor's form driven as a user drives it, on pictures made here.
#include "TestButtonsmith.h"

#include "TestEnvironment.h"
#include "buttonsmith/EditorRules.h"
#include "buttonsmith/TForm1.h"
#include "buttonsmith/ViewCanvas.h"
#include "common/MouseTrackBar.h"
#include "imagelib/PMultiImage.h"
#include "platform/Dialogs.h"
#include "platform/Folders.h"
#include "platform/Help.h"
#include "platform/ShownText.h"
#include "platform/UserFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <cmath>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace buttonsmith;
using platform::RecordingDialogs;

namespace {

QImage solid(int w, int h, QColor colour)
{
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

// Four coloured quarters, so that stretching and cropping show.
QImage quarters(int w, int h)
{
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.setPixel(x, y,
                     x < w / 2 ? (y < h / 2 ? qRgb(200, 0, 0) : qRgb(0, 160, 0))
                               : (y < h / 2 ? qRgb(0, 0, 200) : qRgb(220, 220, 0)));
  return image;
}

int darkPixels(const QImage& image, const QRect& area = QRect())
{
  const QRect r = area.isNull() ? image.rect() : area.intersected(image.rect());
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (qGray(image.pixel(x, y)) < 100)
        ++n;
  return n;
}

QByteArray readAll(const QString& path)
{
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

struct Editor {
  QTemporaryDir dir;
  std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
  std::unique_ptr<TForm1> form;

  Editor()
  {
    platform::Dialogs::setInstance(dialogs);
    platform::HelpEngine::instance().setShowWindows(false);
    form = std::make_unique<TForm1>();
    form->show();
    // Tests choose their font: one every Debian desktop has, else the first.
    const QStringList families = QFontDatabase::families();
    form->cmbFontList->setCurrentText(families.contains("DejaVu Sans") ? QString("DejaVu Sans")
                                                                       : families.value(0));
    dialogs->calls.clear();
  }
  ~Editor()
  {
    form.reset();
    platform::Dialogs::setInstance(nullptr);
  }
  Editor(const Editor&) = delete;
  Editor& operator=(const Editor&) = delete;

  QString path(const QString& name) const { return dir.filePath(name); }

  QString picture(const QString& name, const QImage& image)
  {
    const QString file = path(name);
    const bool saved = image.save(file, nullptr, 100);
    if (!saved)
      qWarning("could not write %s", qPrintable(file));
    return file;
  }

  bool load(const QString& name, const QImage& image)
  {
    return form->LoadImageFile(picture(name, image));
  }

  // A resize on the resize page: one recorded step.
  void resizeStep(int width, int height)
  {
    form->btnResize1->click();
    form->txtHeight->setText(QString::number(height));
    form->txtWidth->setText(QString::number(width));
    form->btnResizeOkClick();
  }

  QStringList kinds() const
  {
    QStringList list;
    for (const auto& call : dialogs->calls)
      list << call.kind;
    return list;
  }

  QImage base() const { return form->imgTempLoad->PictureBitmap().image; }
};

} // namespace

// --- Loading --------------------------------------------------------------------

void TestButtonsmith::loadSizes_data()
{
  QTest::addColumn<int>("width");
  QTest::addColumn<int>("height");
  QTest::addColumn<bool>("loads");
  QTest::newRow("800 by 600") << 800 << 600 << true;
  QTest::newRow("801 by 600") << 801 << 600 << false;
  QTest::newRow("800 by 601") << 800 << 601 << false;
}

void TestButtonsmith::loadSizes()
{
  QFETCH(int, width);
  QFETCH(int, height);
  QFETCH(bool, loads);
  Editor e;
  // Before the first picture only Open, the File menu and Help work.
  QVERIFY(!e.form->mnuEffects->menuAction()->isVisible());
  QVERIFY(e.form->btnLoad1->isEnabled());
  QVERIFY(!e.form->btnCrop1->isEnabled());
  QVERIFY(!e.form->btnRestore1->isEnabled());
  QVERIFY(e.load("first.bmp", quarters(100, 50)));
  QVERIFY(e.form->mnuEffects->menuAction()->isVisible());
  QVERIFY(e.form->btnCrop1->isEnabled());
  QVERIFY(e.form->btnRestore1->isEnabled());
  const QString first = e.form->sourceFileName();
  e.dialogs->calls.clear();

  const QImage big = quarters(width, height);
  QCOMPARE(e.load("big.bmp", big), loads);
  if (loads) {
    QCOMPARE(e.form->Caption(), QString("Buttonsmith - big.bmp"));
    QCOMPARE(e.form->txtSaveFilename->text(), e.path("big.bmp"));
    // Shown whole: the view's bitmap covers the full width and height.
    QCOMPARE(e.form->viewImage(), big);
    QCOMPARE(e.form->txtWidth->text(), QString::number(width));
    QCOMPARE(e.form->txtHeight->text(), QString::number(height));
    QVERIFY(e.dialogs->calls.isEmpty());
  } else {
    QCOMPARE(e.dialogs->texts(),
             QStringList{"The Buttonsmith can only load images up to 800x600 pixels. Please use a "
                         "paint program to reduce the size of your image and try again"});
    QCOMPARE(e.dialogs->calls.first().type, int(platform::MsgDlgType::Warning));
    QCOMPARE(e.form->sourceFileName(), first);
    QCOMPARE(e.form->Caption(), QString("Buttonsmith - first.bmp"));
    QCOMPARE(e.form->imageWidth(), 100);
    QCOMPARE(e.form->viewImage(), quarters(100, 50));
  }
}

void TestButtonsmith::hugeHeaderIsRefused()
{
  Editor e;
  QVERIFY(e.load("first.bmp", quarters(100, 50)));
  // Only a header, claiming sizes beyond 16 bits: refused without reading
  // (or making room for) the pixels.
  for (const auto& [w, h] : {std::pair{40000, 30000}, std::pair{100, 40000}}) {
    QByteArray bmp("BM", 2);
    auto put32 = [&bmp](quint32 v) {
      for (int i = 0; i < 4; ++i)
        bmp.append(char((v >> (8 * i)) & 0xff));
    };
    auto put16 = [&bmp](quint16 v) {
      bmp.append(char(v & 0xff));
      bmp.append(char(v >> 8));
    };
    put32(54 + 64);
    put32(0);
    put32(54);
    put32(40);
    put32(quint32(w));
    put32(quint32(h));
    put16(1);
    put16(24);
    put32(0);
    put32(0);
    put32(2835);
    put32(2835);
    put32(0);
    put32(0);
    bmp.append(64, '\0');
    QFile f(e.path("huge.bmp"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bmp);
    f.close();
    e.dialogs->calls.clear();
    QVERIFY(!e.form->LoadImageFile(f.fileName()));
    // One message (the editor's or the image library's), nothing changed.
    QCOMPARE(e.kinds(), QStringList{"messageDlg"});
    QCOMPARE(e.form->sourceFileName(), e.path("first.bmp"));
    QCOMPARE(e.form->viewImage(), quarters(100, 50));
  }
}

void TestButtonsmith::unreadablePictureChangesNothing()
{
  Editor e;
  QVERIFY(e.load("good.bmp", quarters(120, 60)));
  e.resizeStep(60, 30);
  const QImage view = e.form->viewImage();

  const QList<QPair<QString, QByteArray>> broken = {
      {"broken.jpg", QByteArray("\xff\xd8\xff\xe0 not really a picture", 26)},
      {"empty.gif", QByteArray()},
      {"broken.bmp", QByteArray("BM\x10\x00\x00\x00garbage", 14)},
  };
  for (const auto& [name, bytes] : broken) {
    QFile f(e.path(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    e.dialogs->calls.clear();
    QVERIFY(!e.form->LoadImageFile(f.fileName()));
    QVERIFY2(!e.dialogs->calls.isEmpty(), qPrintable(name));
    QCOMPARE(e.form->Caption(), QString("Buttonsmith - good.bmp"));
    QCOMPARE(e.form->sourceFileName(), e.path("good.bmp"));
    QCOMPARE(e.form->txtSaveFilename->text(), e.path("good.bmp"));
    QCOMPARE(e.form->imageWidth(), 60);
    QCOMPARE(e.form->imageHeight(), 30);
    QCOMPARE(e.form->viewImage(), view);
    QCOMPARE(e.form->actions(), QStringList{"Resize"});
  }
}

void TestButtonsmith::loadingAnotherPictureKeepsTheSteps()
{
  Editor e;
  QVERIFY(e.load("a.bmp", quarters(100, 80)));
  e.resizeStep(50, 40);
  e.resizeStep(40, 32);
  QVERIFY(e.load("b.bmp", solid(70, 30, Qt::blue)));
  // The steps and their snapshots stay.
  QCOMPARE(e.form->actions(), (QStringList{"Resize", "Resize"}));
  QCOMPARE(e.form->restoreMenuItems(), (QStringList{"Original", "-", "&1 Resize", "&2 Resize"}));
  QVERIFY(QFile::exists(e.form->workFile("~IT1.bmp")));
  QVERIFY(QFile::exists(e.form->workFile("~IT2.bmp")));
  QCOMPARE(e.form->viewImage(), solid(70, 30, Qt::blue));
  // A step goes back to its snapshot, of the earlier picture.
  e.form->RestoreFileClick(1);
  QCOMPARE(e.form->imageWidth(), 50);
  QCOMPARE(e.form->actions(), QStringList{"Resize"});
  QVERIFY(!QFile::exists(e.form->workFile("~IT2.bmp")));
  // Original is the picture loaded last, under its own name.
  e.form->Original1Click();
  QCOMPARE(e.form->viewImage(), solid(70, 30, Qt::blue));
  QVERIFY(e.form->actions().isEmpty());
  QCOMPARE(e.form->Caption(), QString("Buttonsmith - b.bmp"));
}

// Text typed on one picture and not yet a step is recorded before another
// picture is loaded, as the step it is.
void TestButtonsmith::loadingRecordsThePendingStepFirst()
{
  Editor e;
  QVERIFY(e.load("a.bmp", solid(100, 60, Qt::white)));
  e.form->btnText1->click();
  e.form->btnCentre->click();
  e.form->txtText->setText("Hi");
  QVERIFY(e.form->changed());
  const QImage lettered = e.form->viewImage();
  QVERIFY(e.load("b.bmp", solid(70, 30, Qt::blue)));
  QCOMPARE(e.form->actions(), QStringList{"Add Text"});
  QCOMPARE(QImage(e.form->workFile("~IT1.bmp")).convertToFormat(QImage::Format_RGB32),
           lettered.convertToFormat(QImage::Format_RGB32));
}

// --- Text ---------------------------------------------------------------------------

void TestButtonsmith::captionBandFollowsTheText()
{
  Editor e;
  QVERIFY(e.load("pic.bmp", solid(160, 100, QColor(0, 0, 200))));
  e.form->btnText1->click();
  QCOMPARE(e.form->currentPage(), e.form->tabText);
  e.form->cmbFontSize->setCurrentText("24");
  e.form->btnCaption->click();
  e.form->txtText->setText("Go");
  int h24 = 0, w = 0;
  e.form->CalcSize(h24, w);
  QVERIFY(h24 > 20);
  QCOMPARE(e.form->imageHeight(), 100 + h24);
  QVERIFY(e.form->hasBand());
  QImage view = e.form->viewImage();
  // White band below the picture, with the text in it; the picture above.
  QCOMPARE(view.pixel(0, 100), qRgb(255, 255, 255));
  QCOMPARE(view.pixel(159, 100 + h24 - 1), qRgb(255, 255, 255));
  QCOMPARE(view.pixel(80, 50), qRgb(0, 0, 200));
  QVERIFY(darkPixels(view, QRect(0, 100, 160, h24)) > 0);
  const QRect box = e.form->textBox();
  QCOMPARE(box.top(), 100 + h24 - box.height());
  QCOMPARE(box.left(), 80 - box.width() / 2);

  // A larger size replaces the band by one of the new height.
  e.form->cmbFontSize->setCurrentText("36");
  int h36 = 0;
  e.form->CalcSize(h36, w);
  QVERIFY(h36 > h24);
  QCOMPARE(e.form->imageHeight(), 100 + h36);
  QCOMPARE(e.form->bandHeight(), h36);

  // Another placement takes the band away again.
  e.form->btnCentre->click();
  QVERIFY(!e.form->btnCaption->isChecked());
  QVERIFY(!e.form->hasBand());
  QCOMPARE(e.form->imageHeight(), 100);
  view = e.form->viewImage();
  QCOMPARE(view.height(), 100);
  const QRect centred = e.form->textBox();
  QCOMPARE(centred.topLeft(), QPoint(80 - centred.width() / 2, 50 - centred.height() / 2));
  QVERIFY(darkPixels(view) > 0);
}

void TestButtonsmith::captionBandStaysInsideTheView()
{
  Editor e;
  QVERIFY(e.load("wide.bmp", quarters(800, 600)));
  e.form->btnText1->click();
  e.form->cmbFontSize->setCurrentText("72");
  e.form->btnCaption->click();
  e.form->txtText->setText("Button");
  const int first = e.form->bandHeight();
  QVERIFY(first > 50);
  QCOMPARE(e.form->imageHeight(), 600 + first);

  // A crop of the whole picture bakes the band in.
  e.form->btnCrop1->click();
  e.form->Image1MouseDown(0, 0);
  e.form->Image1MouseMove(Qt::LeftButton, 799, 599 + first);
  e.form->Image1MouseUp();
  QCOMPARE(e.form->cropFrame(), QRect(0, 0, 800, 600 + first));
  e.form->btnCropClick();
  QCOMPARE(e.form->imageHeight(), 600 + first);
  QVERIFY(!e.form->hasBand());
  QVERIFY(e.form->txtText->text().isEmpty());

  // A new, larger band gets only the room that is left.
  e.form->btnText1->click();
  QVERIFY(e.form->btnCaption->isChecked());
  e.form->cmbFontSize->setCurrentText("200");
  e.form->txtText->setText("Big");
  int th = 0, tw = 0;
  e.form->CalcSize(th, tw);
  QVERIFY(th > 800 - (600 + first));
  QCOMPARE(e.form->bandHeight(), 800 - (600 + first));
  QCOMPARE(e.form->imageHeight(), kViewSize);
  QCOMPARE(e.form->viewImage().height(), kViewSize);
  // The picture keeps its rows; the band below it is white.
  QCOMPARE(e.form->viewImage().pixel(10, 10), qRgb(200, 0, 0));
  QCOMPARE(e.form->viewImage().pixel(0, 799), qRgb(255, 255, 255));
}

void TestButtonsmith::textBoxStaysInsideThePicture()
{
  Editor e;
  QVERIFY(e.load("pic.bmp", solid(200, 100, Qt::white)));
  e.form->btnText1->click();
  e.form->cmbFontSize->setCurrentText("12");
  e.form->txtText->setText("Hi");
  QRect box = e.form->textBox();
  QCOMPARE(box.topLeft(), QPoint(0, 0));
  const QSize size = box.size();

  e.form->Shape1MouseMove(2, 2); // hover: free dragging
  QCOMPARE(e.form->handleZone(), QString("NONE"));
  e.form->Shape1MouseDown(2, 2);
  QVERIFY(e.form->textBoxDragging());
  e.form->Shape1MouseMove(12, 22);
  QCOMPARE(e.form->textBox().topLeft(), QPoint(10, 20));
  // Past the right edge: only the vertical part of the step is taken.
  e.form->Shape1MouseMove(2 + 500, 2 + 5);
  QCOMPARE(e.form->textBox().topLeft(), QPoint(10, 25));
  // Exactly onto the edges: refused, the box never touches them.
  e.form->Shape1MouseMove(2 - 10, 2 - 25);
  QCOMPARE(e.form->textBox().topLeft(), QPoint(10, 25));
  e.form->Shape1MouseMove(2 + (200 - size.width() - 10), 2);
  QCOMPARE(e.form->textBox().left(), 10);
  e.form->Shape1MouseMove(2 + (199 - size.width() - 10), 2);
  QCOMPARE(e.form->textBox().left(), 199 - size.width());
  e.form->Shape1MouseUp();
  QVERIFY(!e.form->textBoxDragging());
  box = e.form->textBox();
  QCOMPARE(darkPixels(e.form->viewImage(), QRect(0, 0, 50, 20)), 0);
  QVERIFY(darkPixels(e.form->viewImage(), box) > 0);

  // A narrower picture loaded: a box left beyond its right edge comes back
  // onto it, as one below its bottom does, so the text shows.
  QVERIFY(e.load("narrow.bmp", solid(100, 100, Qt::white)));
  e.form->txtText->setText("Ho");
  box = e.form->textBox();
  QVERIFY2(box.right() < 100, qPrintable(QString::number(box.left())));
  QVERIFY(darkPixels(e.form->viewImage(), box) > 0);
}

void TestButtonsmith::fontSizesAndStyles()
{
  Editor e;
  QVERIFY(e.load("pic.bmp", solid(200, 100, Qt::white)));
  e.form->btnText1->click();
  e.form->txtText->setText("Aa");
  // Sizes are fixed as at 96 DPI, whatever the picture's resolution.
  QCOMPARE(e.form->viewFont().pixelSize(), 27);
  QCOMPARE(e.form->viewFont().family(), QFont(e.form->cmbFontList->currentText()).family());
  e.form->cmbFontSize->setCurrentText("12");
  QCOMPARE(e.form->viewFont().pixelSize(), 16);
  e.form->btnBold->click();
  e.form->btnUnderline->click();
  QVERIFY(e.form->viewFont().bold());
  QVERIFY(e.form->viewFont().underline());
  e.form->btnBold->click();
  QVERIFY(!e.form->viewFont().bold());
  QVERIFY(e.form->viewFont().underline());
  // An empty size is skipped until a number is typed.
  e.dialogs->calls.clear();
  e.form->cmbFontSize->setCurrentText("");
  QVERIFY(e.dialogs->calls.isEmpty());
  QCOMPARE(e.form->viewFont().pixelSize(), 16);
  // The text colour comes from the swatch's dialog, which starts at it.
  QColor offered;
  e.form->chooseColour = [&offered](const QColor& initial) -> std::optional<QColor> {
    offered = initial;
    return QColor(255, 0, 0);
  };
  e.form->cmbFontSize->setCurrentText("28");
  e.form->lblColourClick();
  QCOMPARE(offered, QColor(Qt::black));
  const QImage view = e.form->viewImage();
  int red = 0;
  for (int y = 0; y < view.height(); ++y)
    for (int x = 0; x < view.width(); ++x)
      red += view.pixel(x, y) == qRgb(255, 0, 0);
  QVERIFY(red > 10);
}

// --- Resize, fade, crop ------------------------------------------------------------

void TestButtonsmith::proportionalResize_data()
{
  QTest::addColumn<bool>("typeHeight");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("other");
  QTest::newRow("height 30") << true << "30"
                             << "60";
  QTest::newRow("width 75") << false << "75"
                            << "37";
}

void TestButtonsmith::proportionalResize()
{
  QFETCH(bool, typeHeight);
  QFETCH(QString, typed);
  QFETCH(QString, other);
  Editor e;
  QVERIFY(e.load("pic.bmp", quarters(200, 100)));
  e.form->btnResize1->click();
  QCOMPARE(e.form->ratio(), 0.5);
  e.form->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(e.form.get()));
  QLineEdit* field = typeHeight ? e.form->txtHeight : e.form->txtWidth;
  QLineEdit* follows = typeHeight ? e.form->txtWidth : e.form->txtHeight;
  field->setFocus();
  QVERIFY(field->hasFocus());
  field->selectAll();
  QTest::keyClicks(field, typed);
  QCOMPARE(field->text(), typed);
  QCOMPARE(follows->text(), other);
  // Only digits can be typed.
  QTest::keyClicks(field, "x-");
  QCOMPARE(field->text(), typed);

  // Without "Proportional" the other field stays.
  e.form->chkProp->setChecked(false);
  QTest::keyClick(field, Qt::Key_Backspace);
  QCOMPARE(follows->text(), other);
  QTest::keyClick(field, Qt::Key_Return);
  QCOMPARE(e.form->imageWidth(), e.form->txtWidth->text().toInt());
  QCOMPARE(e.form->imageHeight(), e.form->txtHeight->text().toInt());
}

void TestButtonsmith::proportionsFollowTheLoadedPicture()
{
  Editor e;
  QVERIFY(e.load("wide.bmp", quarters(200, 100)));
  e.form->btnResize1->click();
  // Another picture, or the original again, while the resize page is open:
  // the fields and the proportions are the new picture's.
  QVERIFY(e.load("tall.bmp", quarters(100, 200)));
  QCOMPARE(e.form->currentPage(), e.form->tabResize);
  QCOMPARE(e.form->ratio(), 2.0);
  e.resizeStep(100, 100);
  e.resizeStep(50, 50);
  QCOMPARE(e.form->ratio(), 1.0);
  e.form->Original1Click();
  QCOMPARE(e.form->txtHeight->text(), QString("200"));
  QCOMPARE(e.form->ratio(), 2.0);

  e.form->activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(e.form.get()));
  e.form->txtHeight->setFocus();
  e.form->txtHeight->selectAll();
  QTest::keyClicks(e.form->txtHeight, "50");
  QCOMPARE(e.form->txtWidth->text(), QString("25"));
}

void TestButtonsmith::resizeCaps()
{
  Editor e;
  QVERIFY(e.load("pic.bmp", quarters(200, 100)));
  e.resizeStep(1000, 700);
  QCOMPARE(e.form->txtHeight->text(), QString("600"));
  QCOMPARE(e.form->txtWidth->text(), QString("800"));
  QCOMPARE(e.form->imageWidth(), 800);
  QCOMPARE(e.form->imageHeight(), 600);
  // The view only: the base image keeps its size until a step bakes it in.
  QCOMPARE(e.base().size(), QSize(200, 100));
  QCOMPARE(e.form->viewImage(), quarters(200, 100).scaled(800, 600));
  QCOMPARE(e.form->actions(), QStringList{"Resize"});
}

void TestButtonsmith::resizeRefusesNoSize_data()
{
  QTest::addColumn<QString>("height");
  QTest::addColumn<QString>("width");
  QTest::newRow("empty height") << ""
                                << "50";
  QTest::newRow("zero height") << "0"
                               << "50";
  QTest::newRow("empty width") << "50"
                               << "";
  QTest::newRow("zero width") << "50"
                              << "000";
}

void TestButtonsmith::resizeRefusesNoSize()
{
  QFETCH(QString, height);
  QFETCH(QString, width);
  Editor e;
  QVERIFY(e.load("pic.bmp", quarters(200, 100)));
  e.form->btnResize1->click();
  e.form->txtHeight->setText(height);
  e.form->txtWidth->setText(width);
  e.dialogs->calls.clear();
  e.form->btnResizeOkClick();
  QCOMPARE(e.kinds(), QStringList{"messageDlg"});
  QCOMPARE(e.dialogs->calls.first().type, int(platform::MsgDlgType::Error));
  QCOMPARE(e.form->imageWidth(), 200);
  QCOMPARE(e.form->imageHeight(), 100);
  QVERIFY(e.form->actions().isEmpty());
}

void TestButtonsmith::borderFade()
{
  Editor e;
  QVERIFY(e.load("black.bmp", solid(60, 40, Qt::black)));
  e.form->btnBevel1->click();
  QCOMPARE(e.form->currentPage(), e.form->tabBevel);
  QCOMPARE(e.form->spnBevelWidth->value(), 8);
  e.form->spnBevelWidth->setValue(0);
  QCOMPARE(e.form->spnBevelWidth->value(), 1);
  e.form->spnBevelWidth->setValue(41);
  QCOMPARE(e.form->spnBevelWidth->value(), 40);
  e.form->spnBevelWidth->setValue(8);

  QList<QColor> offered;
  e.form->chooseColour = [&offered](const QColor& initial) -> std::optional<QColor> {
    offered << initial;
    return QColor(Qt::white);
  };
  e.form->lblBorderColorClick();
  e.form->lblBorderColorClick();
  QCOMPARE(offered, (QList<QColor>{QColor(Qt::black), QColor(Qt::white)}));

  e.form->btnBevelCreate->click();
  QVERIFY2(e.dialogs->calls.isEmpty(), qPrintable(e.dialogs->texts().join('\n')));
  const QImage view = e.form->viewImage();
  QCOMPARE(view.size(), QSize(60, 40));
  QVERIFY(qGray(view.pixel(0, 0)) > 200);
  QVERIFY(qGray(view.pixel(59, 20)) > 200);
  QVERIFY(qGray(view.pixel(30, 20)) < 30);
  // Toward the middle the border darkens.
  QVERIFY(qGray(view.pixel(1, 20)) > qGray(view.pixel(6, 20)));
  QCOMPARE(e.base(), view);
  QCOMPARE(e.form->actions(), QStringList{"Border Fade"});
}

void TestButtonsmith::cropFrameHandles()
{
  Editor e;
  QVERIFY(e.load("pic.bmp", quarters(200, 100)));
  QVERIFY(!e.form->btnCrop->isEnabled());
  e.form->btnCrop1->click();
  QVERIFY(e.form->selecting());
  QCOMPARE(e.form->imageCursor(), Qt::CrossCursor);
  // Before a press the read-outs follow the mouse.
  e.form->Image1MouseMove(Qt::NoButton, 7, 9);
  QCOMPARE(e.form->lblCTop->text(), QString("9"));
  QCOMPARE(e.form->lblCLeft->text(), QString("7"));

  e.form->Image1MouseDown(20, 20);
  QVERIFY(e.form->cropFrameVisible());
  QCOMPARE(e.form->cropFrame(), QRect(20, 20, 1, 1));
  e.form->Image1MouseMove(Qt::LeftButton, 120, 70);
  QCOMPARE(e.form->lblCheight->text(), QString("70"));
  QCOMPARE(e.form->lblCWidth->text(), QString("120"));
  QCOMPARE(e.form->cropFrame(), QRect(20, 20, 101, 51));
  // Past the picture's bottom the height stays.
  e.form->Image1MouseMove(Qt::LeftButton, 121, 170);
  e.form->Image1MouseUp();
  QCOMPARE(e.form->cropFrame(), QRect(20, 20, 102, 51));
  QVERIFY(!e.form->selecting());
  QVERIFY(e.form->btnCrop->isEnabled());

  // The right edge: never narrower than 10 pixels.
  e.form->shape2MouseMove(95, 25);
  QCOMPARE(e.form->handleZone(), QString("E"));
  e.form->Shape2MouseDown(95, 25);
  // The mouse drags the edge in small steps, as a hand does.
  for (int x = 94; x >= 50; --x)
    e.form->shape2MouseMove(x, 25);
  QCOMPARE(e.form->cropFrame(), QRect(20, 20, 50, 51));
  for (int x = 49; x >= 5; --x)
    e.form->shape2MouseMove(x, 25);
  QCOMPARE(e.form->cropFrame(), QRect(20, 20, 10, 51));
  QCOMPARE(e.form->lblCWidth->text(), QString("10"));
  e.form->shape2MouseUp();

  // The left edge stops at the picture's left.
  e.form->shape2MouseMove(2, 25);
  QCOMPARE(e.form->handleZone(), QString("W"));
  QCOMPARE(e.form->shape2Cursor(), Qt::SizeHorCursor);
  e.form->Shape2MouseDown(2, 25);
  e.form->shape2MouseMove(-10, 25);
  QCOMPARE(e.form->cropFrame(), QRect(10, 20, 20, 51));
  e.form->shape2MouseMove(-11, 25);
  QCOMPARE(e.form->cropFrame(), QRect(10, 20, 20, 51));
  e.form->shape2MouseUp();

  // The top-left corner moves both edges.
  e.form->shape2MouseMove(0, 0);
  QCOMPARE(e.form->handleZone(), QString("NW"));
  e.form->Shape2MouseDown(0, 0);
  e.form->shape2MouseMove(5, 30);
  QCOMPARE(e.form->cropFrame(), QRect(15, 50, 15, 21));
  e.form->shape2MouseUp();

  // The bottom-right corner: zones reach 11 pixels in.
  e.form->shape2MouseMove(4, 10);
  QCOMPARE(e.form->handleZone(), QString("SE"));
  e.form->Shape2MouseDown(4, 10);
  e.form->shape2MouseMove(60, 40);
  QCOMPARE(e.form->cropFrame(), QRect(15, 50, 60, 40));
  e.form->shape2MouseUp();

  // The middle moves the frame, only within the picture.
  e.form->shape2MouseMove(20, 20);
  QCOMPARE(e.form->handleZone(), QString("NONE"));
  QCOMPARE(e.form->shape2Cursor(), Qt::SizeAllCursor);
  e.form->Shape2MouseDown(20, 20);
  e.form->shape2MouseMove(20 + 100, 20 - 10);
  QCOMPARE(e.form->cropFrame(), QRect(115, 40, 60, 40));
  e.form->shape2MouseMove(20 + 25, 20 + 60);
  QCOMPARE(e.form->cropFrame(), QRect(140, 40, 60, 40));
  QCOMPARE(e.form->lblCLeft->text(), QString("140"));
  e.form->shape2MouseUp();

  e.form->btnCropClick();
  QCOMPARE(e.form->imageWidth(), 60);
  QCOMPARE(e.form->imageHeight(), 40);
  QCOMPARE(e.base(), quarters(200, 100).copy(140, 40, 60, 40));
  QVERIFY(!e.form->btnCrop->isEnabled());
  QCOMPARE(e.form->actions(), QStringList{"Crop"});
}

void TestButtonsmith::cropKeepsTextPixels()
{
  Editor e;
  QVERIFY(e.load("white.bmp", solid(200, 100, Qt::white)));
  e.form->btnText1->click();
  e.form->cmbFontSize->setCurrentText("28");
  e.form->btnCentre->click();
  e.form->txtText->setText("XX");
  const QRect box = e.form->textBox();
  QVERIFY(darkPixels(e.form->viewImage(), box) > 20);
  QVERIFY(darkPixels(e.base()) == 0);

  // Through the canvas, as the mouse does it.
  e.form->btnCrop1->click();
  QVERIFY(QTest::qWaitForWindowExposed(e.form.get()));
  QWidget* canvas = e.form->Image1;
  const QRect frame = box.adjusted(-4, -4, 4, 4);
  QTest::mousePress(canvas, Qt::LeftButton, {}, frame.topLeft());
  QTest::mouseMove(canvas, frame.bottomRight());
  QTest::mouseRelease(canvas, Qt::LeftButton, {}, frame.bottomRight());
  QCOMPARE(e.form->cropFrame(), frame);
  QVERIFY(e.form->btnCrop->isEnabled());
  e.form->btnCrop->click();

  QVERIFY(e.form->txtText->text().isEmpty());
  QCOMPARE(e.form->textBox(), QRect(0, 0, 1, 1));
  QCOMPARE(e.form->imageWidth(), frame.width());
  QCOMPARE(e.form->imageHeight(), frame.height());
  QCOMPARE(e.base().size(), frame.size());
  QVERIFY(darkPixels(e.base()) > 20);
  QCOMPARE(e.form->viewImage(), e.base());
  // The crop is one step: emptying the text field records no picture
  // without its text, so Undo goes back to the lettered picture.
  QCOMPARE(e.form->actions(), (QStringList{"Crop", "Add Text"}));
  e.form->UndoLast();
  QCOMPARE(e.form->imageWidth(), 200);
  QVERIFY(darkPixels(e.form->viewImage(), box) > 20);
}

// --- Compression and saving ---------------------------------------------------------

void TestButtonsmith::savePageUsesTheSlider()
{
  Editor e;
  QVERIFY(e.load("pic.bmp", quarters(120, 80)));
  e.form->MouseTrackBar1->setPosition(60);
  e.form->btnSave1->click();
  QCOMPARE(e.form->currentPage(), e.form->tabCompress);
  const QString preview = e.form->workFile("~ITtemp.jpg");
  // The page opens at quality 100, the slider with it: a save writes what
  // the slider says.
  QCOMPARE(e.form->imgTempLoad->JPegSaveQuality(), 100);
  QCOMPARE(e.form->MouseTrackBar1->Position(), 0);
  e.form->MouseTrackBar1->setPosition(60);
  e.form->MouseTrackBar1MouseUp();
  QCOMPARE(e.form->imgTempLoad->JPegSaveQuality(), 40);
  QVERIFY(QFile::exists(preview));
  QCOMPARE(e.form->lblCompSize->text(), CompressedSizeText(QFileInfo(preview).size()));
  QCOMPARE(e.form->lblOrigSize->text(),
           QString::number(QFileInfo(e.form->workFile("cmprtemp.jpg")).size()) + " bytes");
  // The sizes read beside their captions, whole.
  for (QLabel* size : {e.form->lblOrigSize, e.form->lblCompSize}) {
    for (QLabel* other : e.form->Panel1->findChildren<QLabel*>()) {
      if (other != size && other->text().endsWith(':') && other->y() == size->y())
        QVERIFY2(other->x() + other->fontMetrics().horizontalAdvance(other->text()) < size->x(),
                 qPrintable(other->text()));
    }
    QVERIFY(size->fontMetrics().horizontalAdvance("999999 bytes") <= size->width());
    QVERIFY(size->geometry().right() < e.form->MouseTrackBar1->x());
  }

  // Moving the slider does nothing until it is let go.
  e.form->MouseTrackBar1->setPosition(0);
  e.form->MouseTrackBar1MouseUp();
  const QByteArray before = readAll(preview);
  e.form->MouseTrackBar1->setPosition(95);
  QCOMPARE(readAll(preview), before);
  e.form->MouseTrackBar1MouseUp();
  QCOMPARE(e.form->imgTempLoad->JPegSaveQuality(), 5);
  QVERIFY(readAll(preview).size() < before.size());
  QVERIFY(e.form->changed());
  e.form->MouseTrackBar1->setPosition(0);
  e.form->MouseTrackBar1KeyUp();
  QCOMPARE(e.form->imgTempLoad->JPegSaveQuality(), 100);

  // Leaving the page after a preview records it.
  e.form->btnText1->click();
  QCOMPARE(e.form->actions(), QStringList{"Compress"});
}

// A picture with detail, where a low JPEG quality shows.
QImage detailed(int w, int h)
{
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.setPixel(x, y,
                     qRgb((x * 37 + y * 11) % 256, (x * 5 + y * 23) % 256, (x ^ y) * 7 % 256));
  return image;
}

// The Save page shows the picture at quality 100; only a compression asked
// for changes it, and leaving the page records nothing else. The slider
// left at a low quality by an earlier visit changes nothing.
void TestButtonsmith::savePageKeepsThePicture_data()
{
  QTest::addColumn<QString>("how");
  QTest::newRow("Ctrl+S") << "ctrl+s";
  QTest::newRow("Ctrl+O on the page") << "open";
  QTest::newRow("Undo on the page") << "undo";
  QTest::newRow("Original on the page") << "original";
}

void TestButtonsmith::savePageKeepsThePicture()
{
  QFETCH(QString, how);
  Editor e;
  const QImage source = detailed(120, 80);
  const QImage other = detailed(90, 60).mirrored(true, false);
  QVERIFY(e.load("pic.bmp", source));
  if (how == "undo")
    e.resizeStep(60, 40);
  QVERIFY(QTest::qWaitForWindowExposed(e.form.get()));
  QApplication::setActiveWindow(e.form.get());
  QVERIFY(QTest::qWaitForWindowActive(e.form.get()));
  // An earlier visit left the slider at "Full".
  e.form->MouseTrackBar1->setPosition(95);
  if (how == "ctrl+s") {
    QTest::keyClick(e.form.get(), Qt::Key_S, Qt::ControlModifier);
  } else {
    e.form->btnSave1->click();
    e.form->MouseTrackBar1->setPosition(95);
    if (how == "open") {
      e.dialogs->answers.push_back(e.picture("other.bmp", other));
      QTest::keyClick(e.form.get(), Qt::Key_O, Qt::ControlModifier);
    } else if (how == "undo") {
      QTest::keyClick(e.form.get(), Qt::Key_Z, Qt::ControlModifier);
    } else {
      e.form->Original1Click();
    }
  }
  QCOMPARE(e.form->currentPage(), e.form->tabCompress);
  QCOMPARE(e.form->imgTempLoad->JPegSaveQuality(), 100);
  QCOMPARE(e.form->MouseTrackBar1->Position(), 0);
  QVERIFY(!e.form->changed());
  // The size given is the quality 100 file's; the picture shown and worked
  // on is the lossless one.
  const QString full = e.form->workFile("cmprtemp.jpg");
  QCOMPARE(e.form->lblOrigSize->text(), QString::number(QFileInfo(full).size()) + " bytes");
  QVERIFY(e.form->lblCompSize->text().isEmpty());
  const QImage expected = how == "open" ? other : source;
  QCOMPARE(e.form->viewImage().convertToFormat(QImage::Format_RGB32), expected);

  e.form->btnText1->click();
  QVERIFY(e.form->actions().isEmpty());
  QCOMPARE(e.base().convertToFormat(QImage::Format_RGB32), expected);
}

// Ctrl+Z undoes the picture's last step also while an edit of the form
// has the focus: the menu's shortcut comes first.
void TestButtonsmith::ctrlZUndoesThePicture_data()
{
  QTest::addColumn<QString>("field");
  QTest::newRow("Height") << "height";
  QTest::newRow("Text") << "text";
}

void TestButtonsmith::ctrlZUndoesThePicture()
{
  QFETCH(QString, field);
  Editor e;
  QVERIFY(e.load("pic.bmp", quarters(120, 80)));
  e.resizeStep(60, 40);
  QCOMPARE(e.form->actions(), QStringList{"Resize"});
  QLineEdit* edit = nullptr;
  if (field == "height") {
    e.form->btnResize1->click();
    edit = e.form->txtHeight;
  } else {
    e.form->btnText1->click();
    edit = e.form->txtText;
  }
  QVERIFY(QTest::qWaitForWindowExposed(e.form.get()));
  QApplication::setActiveWindow(e.form.get());
  QVERIFY(QTest::qWaitForWindowActive(e.form.get()));
  edit->setFocus();
  QVERIFY(edit->hasFocus());
  // Something the edit itself could undo.
  QTest::keyClick(edit, Qt::Key_End);
  QTest::keyClicks(edit, "5");
  QTest::keyClick(edit, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(e.form->imageWidth(), 120);
  QCOMPARE(e.form->imageHeight(), 80);
  QVERIFY(e.form->actions().isEmpty());
}

// A step whose snapshot cannot be written stays a change: closing asks.
void TestButtonsmith::failedSnapshotKeepsTheChange()
{
  Editor e;
  QVERIFY(e.load("pic.bmp", solid(100, 60, Qt::white)));
  e.form->btnText1->click();
  e.form->txtText->setText("Hi");
  QVERIFY(e.form->changed());
  // A folder where the snapshot would go: it cannot be written, also as root.
  QVERIFY(QDir().mkpath(e.form->workFile("~IT1.bmp")));
  e.form->btnResize1->click();
  QVERIFY(e.kinds().contains("messageDlg"));
  QVERIFY(e.form->actions().isEmpty());
  QVERIFY(e.form->changed());
  e.dialogs->calls.clear();
  e.dialogs->answers.push_back(int(platform::mrCancel));
  QVERIFY(!e.form->close());
  QCOMPARE(e.dialogs->texts(), QStringList{"Save file?"});
  QVERIFY(QDir().rmdir(e.form->workFile("~IT1.bmp")));
  e.dialogs->answers.push_back(int(platform::mrNo));
  QVERIFY(e.form->close());
}

// Dragging the right or bottom edge of a frame that does not start at 0
// never takes it past the picture.
void TestButtonsmith::cropEdgesStayInsideThePicture()
{
  Editor e;
  QVERIFY(e.load("pic.bmp", quarters(200, 100)));
  QVERIFY(QTest::qWaitForWindowExposed(e.form.get()));
  e.form->btnCrop1->click();
  QWidget* canvas = e.form->Image1;
  QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(150, 50));
  QTest::mouseMove(canvas, QPoint(180, 80));
  QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(180, 80));
  QCOMPARE(e.form->cropFrame(), QRect(150, 50, 31, 31));

  // The right edge, pulled in small steps well past the picture's right.
  QPoint at(180 - 2, 65);
  QTest::mouseMove(canvas, at);
  QCOMPARE(e.form->handleZone(), QString("E"));
  QTest::mousePress(canvas, Qt::LeftButton, {}, at);
  for (int x = at.x() + 1; x <= 230; ++x) {
    QTest::mouseMove(canvas, QPoint(x, 65));
    QVERIFY2(e.form->cropFrame().right() < 200, qPrintable(QString::number(x)));
  }
  QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(230, 65));
  QCOMPARE(e.form->cropFrame(), QRect(150, 50, 50, 31));

  // The bottom edge likewise past the picture's bottom.
  at = QPoint(165, e.form->cropFrame().bottom() - 2);
  QTest::mouseMove(canvas, at);
  QCOMPARE(e.form->handleZone(), QString("S"));
  QTest::mousePress(canvas, Qt::LeftButton, {}, at);
  for (int y = at.y() + 1; y <= 140; ++y) {
    QTest::mouseMove(canvas, QPoint(165, y));
    QVERIFY2(e.form->cropFrame().bottom() < 100, qPrintable(QString::number(y)));
  }
  QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(165, 140));
  QCOMPARE(e.form->cropFrame(), QRect(150, 50, 50, 50));
  e.form->btnCrop->click();
  QCOMPARE(e.base(), quarters(200, 100).copy(150, 50, 50, 50));
}

// Each font family once, none with a foundry after it.
void TestButtonsmith::fontListOnce()
{
  Editor e;
  QStringList items;
  for (int i = 0; i < e.form->cmbFontList->count(); ++i)
    items << e.form->cmbFontList->itemText(i);
  QVERIFY(!items.isEmpty());
  QCOMPARE(e.form->cmbFontList->findText(items.first()), 0);
  QStringList once = items;
  once.removeDuplicates();
  QCOMPARE(once, items);
  for (const QString& item : items)
    QVERIFY2(!item.contains(" ["), qPrintable(item));
}

void TestButtonsmith::gifHidesTheSlider()
{
  Editor e;
  QVERIFY(e.load("pic.bmp", quarters(120, 80)));
  e.form->btnSave1->click();
  // Moved but not let go: nothing compressed yet.
  e.form->MouseTrackBar1->setPosition(90);
  const QPoint inPanels = e.form->Panel1->geometry().center();
  e.form->optGif->click();
  QCOMPARE(e.form->tabCompress->childAt(inPanels), e.form->Panel2);
  QCOMPARE(e.form->txtSaveFilename->text(), e.path("pic.gif"));
  // The picture as it will be saved, not compressed.
  QCOMPARE(e.form->viewImage(), quarters(120, 80));
  QVERIFY(!e.form->changed());

  e.form->optJPEG->click();
  QVERIFY(e.form->tabCompress->childAt(inPanels) != e.form->Panel2);
  QCOMPARE(e.form->txtSaveFilename->text(), e.path("pic.jpg"));
  QCOMPARE(e.form->imgTempLoad->JPegSaveQuality(), 10);
  QVERIFY(e.form->viewImage() != quarters(120, 80));
}

void TestButtonsmith::saveWritesAndClearsSteps()
{
  Editor e;
  QVERIFY(e.load("in.bmp", quarters(120, 80)));
  e.resizeStep(60, 40);
  e.form->btnText1->click();
  e.form->txtText->setText("OK");
  e.form->btnSave1->click();
  QCOMPARE(e.form->actions(), (QStringList{"Add Text", "Resize"}));

  for (const bool jpeg : {true, false}) {
    (jpeg ? e.form->optJPEG : e.form->optGif)->click();
    e.form->txtSaveFilename->setText(e.path("button.png"));
    e.dialogs->calls.clear();
    e.form->btnSaveFile->click();
    const QString written = e.path(jpeg ? "button.jpg" : "button.gif");
    QVERIFY2(e.dialogs->calls.isEmpty(), qPrintable(e.dialogs->texts().join('\n')));
    QVERIFY(!QFile::exists(e.path("button.png")));
    const QImage saved(written, jpeg ? "JPG" : "GIF");
    QCOMPARE(saved.size(), QSize(60, 40));
    QCOMPARE(e.form->Caption(), QString("Buttonsmith - button.png"));
    QVERIFY(e.form->actions().isEmpty());
    QVERIFY(e.form->txtText->text().isEmpty());
    QVERIFY(!QFile::exists(e.form->workFile("~IT1.bmp")));
  }
  // After a save closing asks nothing.
  QVERIFY(e.form->FormCloseQuery());
  QVERIFY(e.dialogs->calls.isEmpty());
}

void TestButtonsmith::saveOverExistingFileAsks_data()
{
  QTest::addColumn<int>("answer");
  QTest::newRow("replace") << int(platform::mrYes);
  QTest::newRow("keep") << int(platform::mrNo);
}

void TestButtonsmith::saveOverExistingFileAsks()
{
  QFETCH(int, answer);
  Editor e;
  // The save name starts as the loaded file's own path.
  const QString original = e.picture("button.jpg", quarters(100, 60));
  const QByteArray originalBytes = readAll(original);
  QVERIFY(e.form->LoadImageFile(original));
  e.resizeStep(50, 30);
  e.form->btnSave1->click();
  QCOMPARE(e.form->txtSaveFilename->text(), original);
  e.dialogs->calls.clear();
  e.dialogs->answers.push_back(answer);
  e.form->btnSaveFile->click();
  QCOMPARE(e.kinds(), QStringList{"messageDlg"});
  QCOMPARE(e.dialogs->calls.first().type, int(platform::MsgDlgType::Confirmation));
  QVERIFY(e.dialogs->calls.first().text.contains(original));
  if (answer == platform::mrYes) {
    QCOMPARE(QImage(original).size(), QSize(50, 30));
    QVERIFY(e.form->actions().isEmpty());
  } else {
    QCOMPARE(readAll(original), originalBytes);
    QCOMPARE(e.form->actions(), QStringList{"Resize"});
  }
}

void TestButtonsmith::saveAsAsksOnce()
{
  Editor e;
  QVERIFY(e.load("in.bmp", quarters(100, 60)));
  const QString chosen = e.path("chosen.gif");
  QFile old(chosen);
  QVERIFY(old.open(QIODevice::WriteOnly));
  old.write("an older file");
  old.close();
  e.form->btnSave1->click();
  e.form->optGif->click();
  e.dialogs->calls.clear();
  e.dialogs->answers.push_back(chosen);
  e.dialogs->answers.push_back(int(platform::mrYes));
  e.form->btnSaveAs->click();
  QCOMPARE(e.kinds(), (QStringList{"saveFileName", "messageDlg"}));
  const RecordingDialogs::Call& dialog = e.dialogs->calls.first();
  QCOMPARE(dialog.text, QString("Choose Filename"));
  QCOMPARE(dialog.filter, QString("Jpeg files|*.JPG|Gif Files|*.GIF"));
  QCOMPARE(dialog.filterIndex, 2);
  QVERIFY(!dialog.overwritePrompt);
  QCOMPARE(QImage(chosen).size(), QSize(100, 60));
  QCOMPARE(e.form->Caption(), QString("Buttonsmith - chosen.gif"));

  // A name that does not exist yet is written without a question.
  e.dialogs->calls.clear();
  e.dialogs->answers.push_back(e.path("fresh.jpg"));
  e.form->optJPEG->click();
  e.form->btnSaveAs->click();
  QCOMPARE(e.kinds(), QStringList{"saveFileName"});
  QCOMPARE(e.dialogs->calls.first().filterIndex, 1);
  QVERIFY(QFile::exists(e.path("fresh.jpg")));
}

void TestButtonsmith::saveWritesThePictureShown_data()
{
  QTest::addColumn<bool>("loadAnother");
  QTest::addColumn<QString>("name");
  QTest::newRow("another picture loaded") << true << "out.jpg";
  QTest::newRow("step undone") << false << "out.jpg";
  // A name whose shown form escapes what would pass for another (a letter
  // written decomposed, a no-break space) but that shows in the field as
  // typed is saved under that name, not refused as holding a control.
  QTest::newRow("a decomposed letter in the name") << false << QStringLiteral("cafe\u0301.jpg");
  QTest::newRow("a no-break space in the name") << true << QStringLiteral("a\u00A0b.jpg");
}

void TestButtonsmith::saveWritesThePictureShown()
{
  QFETCH(bool, loadAnother);
  QFETCH(QString, name);
  Editor e;
  QVERIFY(e.load("red.bmp", solid(100, 60, Qt::red)));
  e.resizeStep(50, 30);
  e.form->btnSave1->click();
  // The picture changes while the Save page is shown: Save writes the new one.
  if (loadAnother)
    QVERIFY(e.load("blue.bmp", solid(80, 40, Qt::blue)));
  else
    e.form->UndoLast();
  const QSize shown(e.form->imageWidth(), e.form->imageHeight());
  QCOMPARE(shown, loadAnother ? QSize(80, 40) : QSize(100, 60));
  QCOMPARE(e.form->currentPage(), e.form->tabCompress);
  const QString target = e.path(name);
  e.form->txtSaveFilename->setText(target);
  e.dialogs->calls.clear();
  e.form->btnSaveFile->click();
  QVERIFY2(e.dialogs->calls.isEmpty(), qPrintable(e.dialogs->texts().join('\n')));
  const QImage saved(target);
  QCOMPARE(saved.size(), shown);
  const QColor centre = saved.pixelColor(shown.width() / 2, shown.height() / 2);
  QVERIFY2(loadAnother ? centre.blue() > 200 && centre.red() < 60 : centre.red() > 200,
           qPrintable(centre.name()));
}

void TestButtonsmith::failedSaveKeepsStepsAndCaption()
{
  Editor e;
  QVERIFY(e.load("in.bmp", quarters(100, 60)));
  e.resizeStep(50, 30);
  e.form->btnText1->click();
  e.form->txtText->setText("Hi");
  e.form->btnSave1->click();
  e.form->txtSaveFilename->setText(e.path("missing/out.jpg"));
  e.dialogs->calls.clear();
  e.form->btnSaveFile->click();
  QCOMPARE(e.kinds(), QStringList{"messageDlg"});
  QCOMPARE(e.dialogs->calls.first().type, int(platform::MsgDlgType::Error));
  QVERIFY(!QFile::exists(e.path("missing/out.jpg")));
  QCOMPARE(e.form->actions(), (QStringList{"Add Text", "Resize"}));
  QCOMPARE(e.form->Caption(), QString("Buttonsmith - in.bmp"));
  QCOMPARE(e.form->txtText->text(), QString("Hi"));
  QVERIFY(QFile::exists(e.form->workFile("~IT2.bmp")));
}

// --- Undo list and closing ------------------------------------------------------------

void TestButtonsmith::undoListRestoresAndDeletesSnapshots()
{
  Editor e;
  QVERIFY(e.load("pic.bmp", quarters(100, 50)));
  for (int k = 1; k <= 12; ++k)
    e.resizeStep(100 + k, 50 + k);
  QCOMPARE(e.form->actions().size(), 12);
  const QStringList items = e.form->restoreMenuItems();
  QCOMPARE(items.size(), 14);
  QCOMPARE(items.mid(0, 3), (QStringList{"Original", "-", "&1 Resize"}));
  QCOMPARE(items.last(), QString("&12 Resize"));
  for (int k = 1; k <= 12; ++k)
    QVERIFY(QFile::exists(e.form->workFile(QString("~IT%1.bmp").arg(k))));

  // An unrecorded change on the text page goes when step 12 is chosen.
  e.form->btnText1->click();
  e.form->txtText->setText("X");
  const QImage snapshot12(e.form->workFile("~IT12.bmp"));
  QVERIFY(e.form->viewImage() != snapshot12);
  e.form->RestoreFileClick(12);
  QCOMPARE(e.form->viewImage(), snapshot12.convertToFormat(QImage::Format_RGB32));
  QCOMPARE(e.form->actions().size(), 12);
  QCOMPARE(e.form->imageWidth(), 112);
  QCOMPARE(e.form->txtHeight->text(), QString("62"));

  // Through the undo button's menu: the item of step 10.
  e.dialogs->calls.clear();
  e.dialogs->answers.push_back(11);
  e.form->btnRestore1->click();
  QCOMPARE(e.kinds(), QStringList{"popupMenu"});
  const QStringList offered = e.form->restoreMenuItems() + QStringList{"&11 Resize", "&12 Resize"};
  QCOMPARE(e.dialogs->calls.first().items, offered);
  QCOMPARE(e.form->actions().size(), 10);
  QCOMPARE(e.form->imageWidth(), 110);
  QCOMPARE(e.base().size(), QSize(110, 60));
  QCOMPARE(e.form->restoreMenuItems().size(), 12);
  QVERIFY(QFile::exists(e.form->workFile("~IT10.bmp")));
  QVERIFY(!QFile::exists(e.form->workFile("~IT11.bmp")));
  QVERIFY(!QFile::exists(e.form->workFile("~IT12.bmp")));

  // Undo drops the newest step.
  e.form->UndoLast();
  QCOMPARE(e.form->actions().size(), 9);
  QCOMPARE(e.form->imageWidth(), 109);
  QVERIFY(!QFile::exists(e.form->workFile("~IT10.bmp")));
}

void TestButtonsmith::undoWithOneStepGoesBackToTheOriginal()
{
  Editor e;
  QVERIFY(e.load("pic.bmp", quarters(100, 50)));
  e.resizeStep(30, 20);
  e.form->setCaption("Buttonsmith - other");
  e.form->UndoLast();
  QVERIFY(e.form->actions().isEmpty());
  QCOMPARE(e.form->viewImage(), quarters(100, 50));
  QCOMPARE(e.form->txtWidth->text(), QString("100"));
  QCOMPARE(e.form->Caption(), QString("Buttonsmith - pic.bmp"));
  QVERIFY(!QFile::exists(e.form->workFile("~IT1.bmp")));
  // With no step at all it is the original again.
  e.form->UndoLast();
  QCOMPARE(e.form->viewImage(), quarters(100, 50));
}

void TestButtonsmith::originalTooLargeNowChangesNothing()
{
  Editor e;
  QVERIFY(e.load("pic.bmp", quarters(100, 50)));
  e.resizeStep(60, 30);
  const QImage base = e.base();
  const QImage view = e.form->viewImage();
  // The opened file has been replaced by a picture too large to load.
  e.picture("pic.bmp", quarters(801, 600));
  e.dialogs->calls.clear();
  e.form->UndoLast();
  QCOMPARE(e.kinds(), QStringList{"messageDlg"});
  QCOMPARE(e.dialogs->calls.first().type, int(platform::MsgDlgType::Warning));
  QCOMPARE(e.base(), base);
  QCOMPARE(e.form->viewImage(), view);
  QCOMPARE(e.form->actions(), QStringList{"Resize"});
  // A later redraw still shows the picture being worked on.
  e.form->RedrawImage();
  QCOMPARE(e.form->viewImage(), view);
}

void TestButtonsmith::whatsThisShowsTheControlsTopic()
{
  Editor e;
  auto& help = platform::HelpEngine::instance();
  help.clearRequests();
  e.dialogs->answers.push_back(0);
  QVERIFY(QTest::qWaitForWindowExposed(e.form.get()));
  QTest::mouseClick(e.form->btnLoad1, Qt::RightButton, {}, QPoint(5, 5));
  QCOMPARE(e.kinds(), QStringList{"popupMenu"});
  QCOMPARE(e.dialogs->calls.first().items, QStringList{"What's This?"});
  QCOMPARE(e.dialogs->calls.first().pos, e.form->btnLoad1->mapToGlobal(QPoint(7, 7)));
  QCOMPARE(help.requests().size(), 1);
  QVERIFY2(help.requests().first().endsWith("howtobs 3"), qPrintable(help.requests().first()));
  QVERIFY(help.helpFile().endsWith("/Bsmith.hlp>concepbs"));
  // Every tagged control has its topic in the help folder.
  const QString folder = help.helpFolder(help.helpFile());
  QVERIFY(!folder.isEmpty());
  for (int tag : {0, 1, 2, 3, 5, 6, 7, 8, 11, 12, 14, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31})
    QVERIFY2(QFile::exists(folder + QString("/%1.htm").arg(tag)), qPrintable(QString::number(tag)));
  // A plain click is no request for help.
  e.dialogs->calls.clear();
  QTest::mouseClick(e.form->txtText, Qt::LeftButton);
  QVERIFY(e.dialogs->calls.isEmpty());
}

void TestButtonsmith::closingAsksAndRemovesWorkFiles()
{
  Editor e;
  QVERIFY(e.load("pic.bmp", quarters(100, 50)));
  QVERIFY(e.form->FormCloseQuery());
  // Text typed but not yet a step is work too.
  e.form->btnText1->click();
  e.form->txtText->setText("Hi");
  QVERIFY(e.form->actions().isEmpty());
  e.dialogs->answers.push_back(int(platform::mrCancel));
  QVERIFY(!e.form->FormCloseQuery());
  QCOMPARE(e.dialogs->texts(), QStringList{"Save file?"});
  e.form->txtText->clear();

  e.resizeStep(50, 25);
  e.form->btnSave1->click();
  e.form->btnResize1->click();
  const QString folder = e.form->workFolder();
  QVERIFY(folder.startsWith(platform::tempFolder()));
  QVERIFY(QFile::exists(folder + "cmprtemp.bmp"));
  QVERIFY(QFile::exists(folder + "~IT1.bmp"));

  e.dialogs->calls.clear();
  e.dialogs->answers.push_back(int(platform::mrCancel));
  QVERIFY(!e.form->close());
  QVERIFY(e.form->isVisible());
  QCOMPARE(e.dialogs->texts(), QStringList{"Save file?"});

  e.dialogs->answers.push_back(int(platform::mrYes));
  QVERIFY(!e.form->close());
  QCOMPARE(e.form->currentPage(), e.form->tabCompress);
  QVERIFY(e.form->btnSave1->isChecked());

  e.dialogs->answers.push_back(int(platform::mrNo));
  QVERIFY(e.form->close());
  QStringList left = QDir(folder).entryList(QDir::Files);
  QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
  QVERIFY(QFileInfo(folder).isDir());
  e.form.reset();
  QVERIFY(!QFileInfo::exists(folder));
}

// --- Visiting the Save page, keys on the slider, save names ----------------------------

namespace {

// Red bars on blue: sharp coloured edges, where any loss of colour shows.
QImage buttonPicture()
{
  QImage image(200, 60, QImage::Format_RGB32);
  image.fill(qRgb(0, 0, 200));
  QPainter p(&image);
  for (int i = 0; i < 14; ++i) {
    p.fillRect(QRect(8 + 13 * i, 14, 3, 32), QColor(220, 0, 0));
    p.fillRect(QRect(8 + 13 * i, 14 + (i % 3) * 14, 9, 3), QColor(220, 0, 0));
  }
  p.end();
  return image;
}

// Peak signal to noise over red, green and blue; 99 for equal pictures.
double psnr(const QImage& a, const QImage& b)
{
  if (a.size() != b.size())
    return 0;
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      for (const int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
        sum += double(d) * d;
    }
  if (sum == 0)
    return 99;
  return 10 * std::log10(255.0 * 255.0 * 3.0 * a.width() * a.height() / sum);
}

// A key as the keyboard sends it: each press and release goes to the
// widget that has the focus at that moment, so the release of a shortcut
// whose command moved the focus reaches the new widget.
void typeKey(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
{
  const bool ctrl = modifiers & Qt::ControlModifier;
  if (ctrl)
    QTest::keyPress(QApplication::focusWidget(), Qt::Key_Control);
  QTest::keyPress(QApplication::focusWidget(), key, modifiers);
  QTest::keyRelease(QApplication::focusWidget(), key, modifiers);
  if (ctrl)
    QTest::keyRelease(QApplication::focusWidget(), Qt::Key_Control, modifiers);
}

void activate(TForm1* form)
{
  QVERIFY(QTest::qWaitForWindowExposed(form));
  QApplication::setActiveWindow(form);
  QVERIFY(QTest::qWaitForWindowActive(form));
}

// Types text into the field as a user does: a click into it, then keys.
void typeInto(QLineEdit* edit, const QString& text)
{
  QTest::mouseClick(edit, Qt::LeftButton);
  QVERIFY(edit->hasFocus());
  edit->selectAll();
  QTest::keyClicks(edit, text);
}

// The Save button pressed for a name typed into the name field.
void saveAs(Editor& e, const QString& target)
{
  typeInto(e.form->txtSaveFilename, target);
  QTest::mouseClick(e.form->btnSaveFile, Qt::LeftButton);
}

QImage rgb(const QImage& image)
{
  return image.convertToFormat(QImage::Format_RGB32);
}

} // namespace

// Visiting the Save page and leaving it costs the picture nothing, however
// often; a compression at "None" costs no visible damage either.
void TestButtonsmith::savePageVisitsCostNothing()
{
  Editor e;
  const QImage source = buttonPicture();
  QVERIFY(e.load("button.bmp", source));
  activate(e.form.get());
  for (int visit = 1; visit <= 5; ++visit) {
    typeKey(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(e.form->currentPage(), e.form->tabCompress);
    typeKey(Qt::Key_T, Qt::ControlModifier);
    QCOMPARE(e.form->currentPage(), e.form->tabText);
  }
  QCOMPARE(psnr(e.form->viewImage(), source), 99.0);
  QCOMPARE(e.base(), source);
  QVERIFY(e.form->actions().isEmpty());
  QVERIFY(e.dialogs->calls.isEmpty());

  // A GIF saved now is the picture as loaded.
  typeKey(Qt::Key_S, Qt::ControlModifier);
  QTest::mouseClick(e.form->optGif, Qt::LeftButton);
  e.form->txtSaveFilename->setText(e.path("after.gif"));
  QTest::mouseClick(e.form->btnSaveFile, Qt::LeftButton);
  QCOMPARE(QImage(e.path("after.gif")).convertToFormat(QImage::Format_RGB32), source);

  // Compress at "None": the slider let go at its left end.
  QTest::mouseClick(e.form->optJPEG, Qt::LeftButton);
  TMouseTrackBar* slider = e.form->MouseTrackBar1;
  QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(1, slider->height() / 2));
  QCOMPARE(slider->Position(), 0);
  QCOMPARE(e.form->imgTempLoad->JPegSaveQuality(), 100);
  QVERIFY(e.form->changed());
  const double db = psnr(e.form->viewImage(), source);
  QVERIFY2(db > 40, qPrintable(QString::number(db)));
}

// The release of a shortcut that opened the Save page (and put the focus on
// the slider) compresses nothing; nor does one pressed on the page.
void TestButtonsmith::shortcutsRecordNoCompress_data()
{
  QTest::addColumn<QString>("how");
  QTest::addColumn<QStringList>("steps");
  QTest::newRow("Ctrl+S from Text") << "text" << QStringList{};
  QTest::newRow("Ctrl+S from Height") << "height" << QStringList{};
  QTest::newRow("drag, then Ctrl+Z on the page") << "drag undo" << QStringList{};
  QTest::newRow("drag, then Ctrl+S on the page") << "drag save" << QStringList{"Compress"};
}

void TestButtonsmith::shortcutsRecordNoCompress()
{
  QFETCH(QString, how);
  QFETCH(QStringList, steps);
  Editor e;
  const QImage source = buttonPicture();
  QVERIFY(e.load("button.bmp", source));
  activate(e.form.get());
  TMouseTrackBar* slider = e.form->MouseTrackBar1;
  if (how == "text" || how == "height") {
    // An earlier visit left the focus on the slider, where the page gives
    // it back when it is shown again.
    typeKey(Qt::Key_S, Qt::ControlModifier);
    slider->setFocus();
    QLineEdit* field = how == "text" ? e.form->txtText : e.form->txtHeight;
    (how == "text" ? e.form->btnText1 : e.form->btnResize1)->click();
    field->setFocus();
    QVERIFY(field->hasFocus());
    typeKey(Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(e.form->currentPage(), e.form->tabCompress);
  } else {
    typeKey(Qt::Key_S, Qt::ControlModifier);
    // The handle dragged to the right and let go: the user's compression.
    const QPoint from(4, slider->height() / 2);
    QTest::mousePress(slider, Qt::LeftButton, {}, from);
    QTest::mouseMove(slider, from + QPoint(slider->width() / 2, 0));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, from + QPoint(slider->width() / 2, 0));
    QVERIFY(slider->Position() > 0);
    QVERIFY(e.form->changed());
    QVERIFY(slider->hasFocus());
    typeKey(how == "drag undo" ? Qt::Key_Z : Qt::Key_S, Qt::ControlModifier);
  }
  QCOMPARE(QApplication::focusWidget(), slider);
  QCOMPARE(slider->Position(), 0);
  QCOMPARE(e.form->imgTempLoad->JPegSaveQuality(), 100);
  QVERIFY(!e.form->changed());
  QCOMPARE(e.form->actions(), steps);
  if (steps.isEmpty())
    QCOMPARE(e.form->viewImage(), source);
  // Leaving the page records nothing more.
  typeKey(Qt::Key_T, Qt::ControlModifier);
  QCOMPARE(e.form->actions(), steps);
  if (steps.isEmpty()) {
    QVERIFY(e.form->FormCloseQuery());
    QVERIFY(e.dialogs->calls.isEmpty());
  }
}

// A key that moves the focused slider previews when it is released, each
// time; so does a run of wheel notches that moves it, once, at its end (else
// the slider would show a compression the picture and a save lack). One
// that cannot move it previews nothing.
void TestButtonsmith::sliderKeysPreview_data()
{
  QTest::addColumn<int>("key"); // for the wheel, Up or Down: the way it is turned
  QTest::addColumn<bool>("wheel");
  QTest::addColumn<int>("times");
  QTest::addColumn<int>("quality");
  QTest::addColumn<bool>("previewed");
  QTest::newRow("Right") << int(Qt::Key_Right) << false << 1 << 99 << true;
  QTest::newRow("Right twice") << int(Qt::Key_Right) << false << 2 << 98 << true;
  QTest::newRow("Page Down") << int(Qt::Key_PageDown) << false << 1 << 90 << true;
  QTest::newRow("End") << int(Qt::Key_End) << false << 1 << 5 << true;
  QTest::newRow("Left at None") << int(Qt::Key_Left) << false << 1 << 100 << false;
  QTest::newRow("Home at None") << int(Qt::Key_Home) << false << 2 << 100 << false;
  // A notch moves the slider by the system's lines per notch (3 here).
  QTest::newRow("wheel up") << int(Qt::Key_Up) << true << 1 << 97 << true;
  QTest::newRow("wheel up twice") << int(Qt::Key_Up) << true << 2 << 94 << true;
  QTest::newRow("wheel down at None") << int(Qt::Key_Down) << true << 1 << 100 << false;
}

void TestButtonsmith::sliderKeysPreview()
{
  QFETCH(int, key);
  QFETCH(bool, wheel);
  QFETCH(int, times);
  QFETCH(int, quality);
  QFETCH(bool, previewed);
  Editor e;
  QVERIFY(e.load("button.bmp", buttonPicture()));
  activate(e.form.get());
  typeKey(Qt::Key_S, Qt::ControlModifier);
  TMouseTrackBar* slider = e.form->MouseTrackBar1;
  slider->setFocus();
  const QPointF at(slider->width() / 2.0, slider->height() / 2.0);
  const int lines = QApplication::wheelScrollLines();
  QApplication::setWheelScrollLines(3);
  const auto restoreLines = qScopeGuard([lines] { QApplication::setWheelScrollLines(lines); });
  for (int i = 0; i < times; ++i) {
    if (!wheel) {
      typeKey(Qt::Key(key));
      continue;
    }
    QWheelEvent turn(at, slider->mapToGlobal(at), QPoint(),
                     QPoint(0, key == Qt::Key_Up ? 120 : -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(slider, &turn);
  }
  const QString preview = e.form->workFile("~ITtemp.jpg");
  if (wheel) {
    // Every notch of the run is waited out: no picture is written yet.
    QVERIFY(!QFile::exists(preview));
    QVERIFY(!e.form->changed());
    auto* runEnd = slider->findChild<QTimer*>();
    QVERIFY(runEnd);
    QCOMPARE(runEnd->isActive(), previewed);
    QMetaObject::invokeMethod(runEnd, "timeout");
  }
  QCOMPARE(e.form->imgTempLoad->JPegSaveQuality(), quality);
  QCOMPARE(e.form->changed(), previewed);
  QCOMPARE(QFile::exists(preview), previewed);
  QCOMPARE(e.form->lblCompSize->text(),
           previewed ? CompressedSizeText(QFileInfo(preview).size()) : QString());
}

// With GIF chosen the slider lies covered: Tab never gives it the focus,
// and End pressed on each field in turn compresses nothing unseen.
void TestButtonsmith::coveredSliderOutOfReach()
{
  Editor e;
  const QImage source = buttonPicture();
  QVERIFY(e.load("button.bmp", source));
  activate(e.form.get());
  typeKey(Qt::Key_S, Qt::ControlModifier);
  QTest::mouseClick(e.form->optGif, Qt::LeftButton);
  for (int i = 0; i < 12; ++i) {
    typeKey(Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != e.form->MouseTrackBar1);
    typeKey(Qt::Key_End);
  }
  QCOMPARE(e.form->MouseTrackBar1->Position(), 0);
  QVERIFY(!e.form->changed());
  QCOMPARE(e.form->viewImage(), source);

  // JPEG again: the slider is there to be moved.
  QTest::mouseClick(e.form->optJPEG, Qt::LeftButton);
  e.form->MouseTrackBar1->setFocus();
  typeKey(Qt::Key_End);
  QCOMPARE(e.form->MouseTrackBar1->Position(), 95);
  QCOMPARE(e.form->imgTempLoad->JPegSaveQuality(), 5);
}

// "Compressed:" never shows the size of another picture or quality.
void TestButtonsmith::compressedSizeIsCurrent()
{
  Editor e;
  QVERIFY(e.load("button.bmp", buttonPicture()));
  activate(e.form.get());
  typeKey(Qt::Key_S, Qt::ControlModifier);
  QVERIFY(e.form->lblCompSize->text().isEmpty());
  e.form->MouseTrackBar1->setFocus();
  typeKey(Qt::Key_End);
  QVERIFY(!e.form->lblCompSize->text().isEmpty());

  // Another picture loaded on the page.
  e.dialogs->answers.push_back(e.picture("other.bmp", quarters(90, 60)));
  typeKey(Qt::Key_O, Qt::ControlModifier);
  QCOMPARE(e.form->imageWidth(), 90);
  QVERIFY(e.form->lblCompSize->text().isEmpty());

  // GIF and back to JPEG: a preview at the slider's position, sized.
  QTest::mouseClick(e.form->optGif, Qt::LeftButton);
  QTest::mouseClick(e.form->optJPEG, Qt::LeftButton);
  QCOMPARE(e.form->lblCompSize->text(),
           CompressedSizeText(QFileInfo(e.form->workFile("~ITtemp.jpg")).size()));

  // Away and back again.
  typeKey(Qt::Key_T, Qt::ControlModifier);
  typeKey(Qt::Key_S, Qt::ControlModifier);
  QVERIFY(e.form->lblCompSize->text().isEmpty());
}

// A Save page that cannot copy the picture says which work file and why,
// shows no size, and neither previews nor saves an earlier copy.
void TestButtonsmith::savePageWithoutCopy()
{
  Editor e;
  QVERIFY(e.load("button.bmp", buttonPicture()));
  activate(e.form.get());
  typeKey(Qt::Key_S, Qt::ControlModifier);
  QVERIFY(!e.form->lblOrigSize->text().isEmpty());
  typeKey(Qt::Key_T, Qt::ControlModifier);
  // The copy's name taken by a folder, which cannot be removed.
  const QString bmp = e.form->workFile("cmprtemp.bmp");
  QVERIFY(QFile::remove(bmp));
  QVERIFY(QDir().mkpath(bmp + "/inside"));
  e.dialogs->calls.clear();
  typeKey(Qt::Key_S, Qt::ControlModifier);
  QCOMPARE(e.kinds(), QStringList{"messageDlg"});
  const QString problem = e.dialogs->calls.first().text;
  QVERIFY2(problem.startsWith("The work file " + bmp + " cannot be replaced: "),
           qPrintable(problem));
  QVERIFY(e.form->lblOrigSize->text().isEmpty());
  QVERIFY(e.form->lblCompSize->text().isEmpty());

  // A key that moves the slider, and Save, each say the same.
  e.form->MouseTrackBar1->setFocus();
  e.form->txtSaveFilename->setText(e.path("out.jpg"));
  e.dialogs->calls.clear();
  typeKey(Qt::Key_End);
  QTest::mouseClick(e.form->btnSaveFile, Qt::LeftButton);
  QCOMPARE(e.kinds(), (QStringList{"messageDlg", "messageDlg"}));
  for (const auto& call : e.dialogs->calls)
    QCOMPARE(call.text, problem);
  QVERIFY(!e.form->changed());
  QVERIFY(!QFile::exists(e.path("out.jpg")));
}

// What cannot be replaced is refused, naming the file and the reason,
// before the user is asked whether to replace it; the steps stay.
void TestButtonsmith::saveTargetsRefusedBeforeAsking_data()
{
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("reason");
  QTest::newRow("a folder") << "folder.jpg"
                            << "cannot be written: the name is that of a folder.";
  QTest::newRow("a pipe") << "pipe.jpg"
                          << "cannot be written: the name is that of a pipe, a device or a "
                             "socket, not of a file.";
  QTest::newRow("no folder") << "missing/out.jpg"
                             << "cannot be written: the folder does not exist.";
  QTest::newRow("a file where a folder should be") << "photo640.jpg/x.jpg"
                                                   << "cannot be written: %1 is not a folder.";
  // A pasted line break shows as a blank in the field: the file made would
  // not be the name the user sees.
  QTest::newRow("a line break") << "line1\nline2.jpg"
                                << "cannot be written: the name holds a line break or another "
                                   "control character.";
}

void TestButtonsmith::saveTargetsRefusedBeforeAsking()
{
  QFETCH(QString, name);
  QFETCH(QString, reason);
  Editor e;
  QVERIFY(QDir().mkpath(e.path("folder.jpg")));
  QCOMPARE(::mkfifo(QFile::encodeName(e.path("pipe.jpg")).constData(), 0600), 0);
  QVERIFY(e.load("in.bmp", quarters(100, 60)));
  QVERIFY(QFile::copy(e.path("in.bmp"), e.path("photo640.jpg")));
  e.resizeStep(50, 30);
  activate(e.form.get());
  typeKey(Qt::Key_S, Qt::ControlModifier);
  const QString target = e.path(name);
  if (reason.contains("%1"))
    reason = reason.arg(e.path("photo640.jpg"));
  for (int attempt = 0; attempt < 2; ++attempt) {
    e.form->txtSaveFilename->setText(target);
    e.dialogs->calls.clear();
    QTest::mouseClick(e.form->btnSaveFile, Qt::LeftButton);
    QCOMPARE(e.kinds(), QStringList{"messageDlg"});
    QCOMPARE(e.dialogs->calls.first().type, int(platform::MsgDlgType::Error));
    QCOMPARE(e.dialogs->calls.first().text,
             "The image file " + platform::shownText(target) + " " + reason);
  }
  QCOMPARE(e.form->actions(), QStringList{"Resize"});
  QVERIFY(QFileInfo(e.path("folder.jpg")).isDir());
  QVERIFY(QDir(e.dir.path()).entryList(QDir::Files | QDir::Hidden).filter("line").isEmpty());
}

// A link at the save name: the user's own is asked about, the question
// saying where it leads, and Yes writes the file it leads to (the link
// stays); another user's link in a folder shared by all is refused before
// any question, naming the link, where it leads and its owner.
void TestButtonsmith::linkAtTheSaveName_data()
{
  QTest::addColumn<QString>("owner");
  QTest::addColumn<int>("answer");
  QTest::newRow("the user's own, replaced") << "own" << int(platform::mrYes);
  QTest::newRow("the user's own, kept") << "own" << int(platform::mrNo);
  QTest::newRow("the user's own, leading to no file yet") << "own dangling" << int(platform::mrYes);
  QTest::newRow("another user's") << "other" << int(platform::mrYes);
  // Run as root in the folder of the link's owner: written with that
  // user's rights, through the link as that user's own save would.
  QTest::newRow("the folder owner's, run as root") << "folder owner" << int(platform::mrYes);
}

void TestButtonsmith::linkAtTheSaveName()
{
  QFETCH(QString, owner);
  QFETCH(int, answer);
  constexpr uid_t fixtureUser = 65534;
  if (owner == "other" && ::geteuid() != 0)
    QSKIP("giving a link to another user needs root");
  if (owner == "folder owner" && ::geteuid() != 0)
    QSKIP("a folder of another user needs root");
  Editor e;
  const bool theirs = owner == "folder owner";
  const QString shared = e.path("shared");
  QVERIFY(QDir().mkpath(shared));
  QCOMPARE(::chmod(QFile::encodeName(shared).constData(), theirs ? 0755 : 01777), 0);
  const bool dangling = owner == "own dangling";
  const QString important =
      dangling ? e.path("new.jpg")
               : e.picture(theirs ? "shared/important.jpg" : "important.jpg", quarters(40, 20));
  const QByteArray before = readAll(important);
  const QString link = shared + "/button.jpg";
  QVERIFY(QFile::link(important, link));
  if (owner == "other")
    QCOMPARE(::lchown(QFile::encodeName(link).constData(), fixtureUser, fixtureUser), 0);
  if (theirs) {
    // The folder, the file and the link are the fixture user's, who can
    // reach them.
    for (const QString& folder : {TestEnvironment::root(), e.dir.path()})
      QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0711), 0);
    for (const QString& name : {shared, important, link})
      QCOMPARE(::lchown(QFile::encodeName(name).constData(), fixtureUser, fixtureUser), 0);
  }

  QVERIFY(e.load("in.bmp", quarters(100, 60)));
  e.resizeStep(50, 30);
  activate(e.form.get());
  typeKey(Qt::Key_S, Qt::ControlModifier);
  e.dialogs->calls.clear();
  e.dialogs->answers.push_back(answer);
  saveAs(e, link);
  QCOMPARE(e.kinds(), QStringList{"messageDlg"});
  const RecordingDialogs::Call& said = e.dialogs->calls.first();
  QVERIFY(QFileInfo(link).isSymLink());
  if (owner == "other") {
    QCOMPARE(said.type, int(platform::MsgDlgType::Error));
    QVERIFY2(said.text.contains("the link " + link + " leads to " + important + " and belongs to " +
                                QString::fromLocal8Bit(::getpwuid(fixtureUser)->pw_name)),
             qPrintable(said.text));
    QCOMPARE(said.text, platform::writeRefusal(link));
    QCOMPARE(readAll(important), before);
    QCOMPARE(e.form->actions(), QStringList{"Resize"});
    return;
  }
  QCOMPARE(said.type, int(platform::MsgDlgType::Confirmation));
  QVERIFY2(said.text.startsWith(link + " already exists.\n") &&
               said.text.contains("symbolic link") && said.text.contains(important) &&
               said.text.endsWith("Do you want to replace it?"),
           qPrintable(said.text));
  if (answer == platform::mrYes) {
    QCOMPARE(QImage(important).size(), QSize(50, 30));
    QVERIFY(e.form->actions().isEmpty());
    if (theirs)
      QCOMPARE(QFileInfo(important).ownerId(), fixtureUser);
  } else {
    QCOMPARE(readAll(important), before);
    QCOMPARE(e.form->actions(), QStringList{"Resize"});
  }
  QCOMPARE(
      QDir(shared).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
      theirs ? QStringList({"button.jpg", "important.jpg"}) : QStringList({"button.jpg"}));
}

// A name without a folder is saved beside the picture loaded, wherever the
// program was started.
void TestButtonsmith::relativeSaveNameLiesBesideThePicture()
{
  Editor e;
  QTemporaryDir elsewhere;
  // The program started in another folder; the test's own is given back
  // however the test ends.
  struct Started {
    QString folder = QDir::currentPath();
    ~Started() { QDir::setCurrent(folder); }
  } started;
  QVERIFY(QDir::setCurrent(elsewhere.path()));
  QVERIFY(e.load("in.bmp", quarters(100, 60)));
  activate(e.form.get());
  typeKey(Qt::Key_S, Qt::ControlModifier);
  QLineEdit* name = e.form->txtSaveFilename;
  QTest::mouseClick(name, Qt::LeftButton);
  name->selectAll();
  QTest::keyClicks(name, "relative");
  QTest::mouseClick(e.form->btnSaveFile, Qt::LeftButton);
  QVERIFY2(e.dialogs->calls.isEmpty(), qPrintable(e.dialogs->texts().join('\n')));
  QCOMPARE(QImage(e.path("relative.jpg")).size(), QSize(100, 60));
  QVERIFY(QDir(elsewhere.path()).isEmpty());
  QCOMPARE(e.form->Caption(), QString("Buttonsmith - relative"));
}

// A file that is no picture file, or a picture cut short, is named with
// the cause; what could be read of a cut picture is kept.
void TestButtonsmith::unreadablePicturesAreNamed()
{
  Editor e;
  QVERIFY(e.load("good.bmp", quarters(120, 60)));
  const QString pipe = e.path("pipe.jpg");
  QCOMPARE(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  e.dialogs->calls.clear();
  QVERIFY(!e.form->LoadImageFile(pipe));
  QCOMPARE(e.dialogs->texts(),
           QStringList{"The file " + pipe +
                       " cannot be opened as a picture: it is a pipe, a device or a socket, "
                       "not a file."});
  QCOMPARE(e.form->Caption(), QString("Buttonsmith - good.bmp"));

  // The first half of a JPEG file.
  const QString whole = e.picture("whole.jpg", quarters(160, 120));
  QByteArray bytes = readAll(whole);
  bytes.truncate(bytes.size() / 2);
  const QString cut = e.path("cut.jpg");
  QFile out(cut);
  QVERIFY(out.open(QIODevice::WriteOnly));
  out.write(bytes);
  out.close();
  e.dialogs->calls.clear();
  QVERIFY(e.form->LoadImageFile(cut));
  QCOMPARE(e.dialogs->texts(),
           QStringList{"The file " + cut +
                       " is damaged or ends too early: only the top part could be read."});
  QCOMPARE(e.dialogs->calls.first().type, int(platform::MsgDlgType::Warning));
  QCOMPARE(e.form->Caption(), QString("Buttonsmith - cut.jpg"));
  QCOMPARE(e.form->imageWidth(), 160);
  QCOMPARE(e.form->viewImage().pixelColor(20, 10).red() > 150, true);
}

// The Save page cannot copy the picture to its work file: opening the page
// and pressing Save name that file and the cause, and nothing older is
// written in its place.
void TestButtonsmith::brokenWorkFileIsNamedOnSave()
{
  Editor e;
  QVERIFY(e.load("in.bmp", quarters(100, 60)));
  // A folder, not empty, where the work file goes: it can be neither
  // removed nor written, also by root.
  const QString work = e.form->workFile("cmprtemp.bmp");
  QVERIFY(QDir().mkpath(work + "/inside"));
  activate(e.form.get());
  typeKey(Qt::Key_S, Qt::ControlModifier);
  QCOMPARE(e.kinds(), QStringList{"messageDlg"});
  const QString problem = e.dialogs->calls.first().text;
  QVERIFY2(problem.startsWith("The work file " + work + " cannot be"), qPrintable(problem));
  e.form->txtSaveFilename->setText(e.path("out.jpg"));
  e.dialogs->calls.clear();
  QTest::mouseClick(e.form->btnSaveFile, Qt::LeftButton);
  QCOMPARE(e.dialogs->texts(), QStringList{problem});
  QVERIFY(!QFile::exists(e.path("out.jpg")));
  QVERIFY(QDir(work).removeRecursively());
}

// --- What is saved is what the user goes on with -------------------------------------

// A caption band saved is part of the picture from then on: the view keeps
// it, the previews and the next save show and write it, with its text,
// however the pages are gone through; only Undo takes it away.
void TestButtonsmith::savedBandStaysInThePicture_data()
{
  QTest::addColumn<bool>("gif");
  QTest::newRow("GIF") << true;
  QTest::newRow("JPEG") << false;
}

void TestButtonsmith::savedBandStaysInThePicture()
{
  QFETCH(bool, gif);
  Editor e;
  const QImage source = buttonPicture();
  QVERIFY(e.load("button2.bmp", source));
  activate(e.form.get());
  typeKey(Qt::Key_T, Qt::ControlModifier);
  QTest::mouseClick(e.form->btnCaption, Qt::LeftButton);
  typeInto(e.form->txtText, "SALE");
  const int band = e.form->bandHeight();
  QVERIFY(band > 10);
  const QSize banded(200, 60 + band);
  const QRect bandRect(0, 60, 200, band);
  QCOMPARE(e.form->imageHeight(), banded.height());

  typeKey(Qt::Key_S, Qt::ControlModifier);
  if (gif)
    QTest::mouseClick(e.form->optGif, Qt::LeftButton);
  const QString first = e.path(gif ? "first.gif" : "first.jpg");
  saveAs(e, first);
  QVERIFY2(e.dialogs->calls.isEmpty(), qPrintable(e.dialogs->texts().join('\n')));
  QCOMPARE(QImage(first).size(), banded);
  // The view is the picture saved, band and text in it; the field is
  // empty, and the text is no longer drawn over it.
  QCOMPARE(QSize(e.form->imageWidth(), e.form->imageHeight()), banded);
  QVERIFY(e.form->txtText->text().isEmpty());
  QVERIFY(!e.form->hasBand());
  const QImage afterSave = rgb(e.form->viewImage());
  if (gif)
    QCOMPARE(afterSave, rgb(QImage(first)));
  else
    QVERIFY(psnr(afterSave, rgb(QImage(first))) > 40);
  QVERIFY(darkPixels(afterSave, bandRect) > 20);
  QCOMPARE(afterSave.pixel(2, 60 + band - 2), qRgb(255, 255, 255));
  QVERIFY(e.form->actions().isEmpty());
  QCOMPARE(e.form->imgTempLoad->JPegSaveQuality(), 100);

  // The other format's preview is the same picture, at its whole height,
  // and so is the saved format's again.
  QTest::mouseClick(gif ? e.form->optJPEG : e.form->optGif, Qt::LeftButton);
  QCOMPARE(e.form->viewImage().size(), banded);
  QVERIFY(darkPixels(e.form->viewImage(), bandRect) > 20);
  QTest::mouseClick(gif ? e.form->optGif : e.form->optJPEG, Qt::LeftButton);
  QCOMPARE(e.base().size(), banded);
  QVERIFY(psnr(rgb(e.form->viewImage()), afterSave) > 40);

  // Border Fade's page and back: the Save page copies and writes the
  // picture with its band; choosing the format again previews it whole.
  typeKey(Qt::Key_B, Qt::ControlModifier);
  QCOMPARE(e.form->currentPage(), e.form->tabBevel);
  typeKey(Qt::Key_S, Qt::ControlModifier);
  QCOMPARE(e.form->viewImage().size(), banded);
  QTest::mouseClick(e.form->optJPEG, Qt::LeftButton);
  QCOMPARE(e.form->viewImage().size(), banded);
  QTest::mouseClick(e.form->optGif, Qt::LeftButton);
  const QString second = e.path("second.gif");
  saveAs(e, second);
  QVERIFY2(e.dialogs->calls.isEmpty(), qPrintable(e.dialogs->texts().join('\n')));
  const QImage written = rgb(QImage(second));
  QCOMPARE(written.size(), banded);
  QVERIFY(darkPixels(written, bandRect) > 20);
  QCOMPARE(written.pixel(2, 60 + band - 2), qRgb(255, 255, 255));
  QVERIFY(psnr(written.copy(0, 0, 200, 60), source) > 35);
  QVERIFY(e.form->actions().isEmpty());

  // Undo goes back to the picture as loaded.
  typeKey(Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(rgb(e.form->viewImage()), source);
}

// A JPEG saved at a low quality is the picture the user goes on with,
// whichever tool comes next, recorded as "Compress" (Undo takes it back);
// closing straight after the save asks nothing.
void TestButtonsmith::lowQualitySaveGoesOnCompressed_data()
{
  QTest::addColumn<QString>("next");
  QTest::newRow("Add Text") << "text";
  QTest::newRow("Resize") << "resize";
  QTest::newRow("Border Fade page") << "fade";
  QTest::newRow("Save page again") << "save";
  QTest::newRow("nothing, closing") << "close";
}

void TestButtonsmith::lowQualitySaveGoesOnCompressed()
{
  QFETCH(QString, next);
  Editor e;
  const QImage source = detailed(160, 120);
  QVERIFY(e.load("photo.bmp", source));
  activate(e.form.get());
  typeKey(Qt::Key_S, Qt::ControlModifier);
  const QString full = e.form->lblOrigSize->text();
  e.form->MouseTrackBar1->setFocus();
  typeKey(Qt::Key_End);
  QCOMPARE(e.form->imgTempLoad->JPegSaveQuality(), 5);
  const QString target = e.path("photo5.jpg");
  saveAs(e, target);
  QVERIFY2(e.dialogs->calls.isEmpty(), qPrintable(e.dialogs->texts().join('\n')));
  const QImage saved = rgb(QImage(target));
  QCOMPARE(saved.size(), source.size());
  QVERIFY(psnr(saved, source) < 30);
  const auto goesOnWithSaved = [&](const char* when) {
    const double db = psnr(rgb(e.form->viewImage()), saved);
    QVERIFY2(db > 40, qPrintable(QString("%1: %2 dB").arg(when).arg(db)));
    QVERIFY2(psnr(rgb(e.base()), saved) > 40, when);
  };
  goesOnWithSaved("after the save");
  QCOMPARE(e.form->actions(), QStringList{"Compress"});
  QVERIFY(!e.form->changed());

  if (next == "close") {
    QVERIFY(e.form->FormCloseQuery());
    QVERIFY(e.dialogs->calls.isEmpty());
    return;
  }
  if (next == "text") {
    typeKey(Qt::Key_T, Qt::ControlModifier);
    QTest::mouseClick(e.form->btnCentreTop, Qt::LeftButton);
    typeInto(e.form->txtText, "A");
    // Below the text the picture is the compressed one.
    const QRect below(0, 60, 160, 60);
    QVERIFY(psnr(rgb(e.form->viewImage()).copy(below), saved.copy(below)) > 40);
  } else if (next == "resize") {
    typeKey(Qt::Key_R, Qt::ControlModifier);
    e.form->txtHeight->setFocus();
    typeKey(Qt::Key_Return);
    QCOMPARE(e.form->imageHeight(), 120);
    goesOnWithSaved("after Resize");
  } else if (next == "fade") {
    typeKey(Qt::Key_B, Qt::ControlModifier);
    goesOnWithSaved("on the Border Fade page");
  } else {
    typeKey(Qt::Key_T, Qt::ControlModifier);
    typeKey(Qt::Key_S, Qt::ControlModifier);
    goesOnWithSaved("on the Save page again");
    // The size given is the compressed picture's at full quality.
    QVERIFY(e.form->lblOrigSize->text() != full);
  }
  QCOMPARE(e.form->actions().last(), QString("Compress"));
  QVERIFY(e.dialogs->calls.isEmpty());

  // Undo takes the compression back (with anything after it).
  while (!e.form->actions().isEmpty())
    typeKey(Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(rgb(e.form->viewImage()), source);
}

// JPEG chosen again with the slider at None is a look like the page's
// first: nothing compressed, no step, and closing after a save asks nothing.
void TestButtonsmith::jpegAtNoneIsALook_data()
{
  QTest::addColumn<bool>("saveFirst");
  QTest::newRow("GIF, then JPEG") << false;
  QTest::newRow("GIF saved, then JPEG") << true;
}

void TestButtonsmith::jpegAtNoneIsALook()
{
  QFETCH(bool, saveFirst);
  Editor e;
  const QImage source = detailed(120, 80);
  QVERIFY(e.load("pic.bmp", source));
  activate(e.form.get());
  typeKey(Qt::Key_S, Qt::ControlModifier);
  QTest::mouseClick(e.form->optGif, Qt::LeftButton);
  if (saveFirst)
    saveAs(e, e.path("saved.gif"));
  QTest::mouseClick(e.form->optJPEG, Qt::LeftButton);
  QCOMPARE(e.form->imgTempLoad->JPegSaveQuality(), 100);
  QCOMPARE(rgb(e.form->viewImage()), source);
  QVERIFY(!e.form->changed());
  typeKey(Qt::Key_T, Qt::ControlModifier);
  QVERIFY(e.form->actions().isEmpty());
  QCOMPARE(rgb(e.form->viewImage()), source);
  if (saveFirst)
    QVERIFY(e.form->FormCloseQuery());
  QVERIFY2(e.dialogs->calls.isEmpty(), qPrintable(e.dialogs->texts().join('\n')));
}

// Undo after a JPEG saved at a low quality takes back the compression only:
// the picture saved, caption band and text included, as it was before it
// was compressed; the next Undo goes back to the picture as opened.
void TestButtonsmith::undoTakesBackOnlyTheSavedCompression()
{
  Editor e;
  const QImage source = buttonPicture();
  QVERIFY(e.load("button2.bmp", source));
  activate(e.form.get());
  typeKey(Qt::Key_T, Qt::ControlModifier);
  QTest::mouseClick(e.form->btnCaption, Qt::LeftButton);
  typeInto(e.form->txtText, "SALE");
  const int band = e.form->bandHeight();
  typeKey(Qt::Key_S, Qt::ControlModifier);
  const QImage work = rgb(e.form->viewImage());
  QCOMPARE(work.size(), QSize(200, 60 + band));
  e.form->MouseTrackBar1->setFocus();
  typeKey(Qt::Key_End);
  saveAs(e, e.path("sale5.jpg"));
  QVERIFY2(e.dialogs->calls.isEmpty(), qPrintable(e.dialogs->texts().join('\n')));
  QCOMPARE(e.form->actions(), QStringList{"Compress"});
  QVERIFY(psnr(rgb(e.form->viewImage()), work) < 40);

  typeKey(Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(rgb(e.form->viewImage()), work);
  QCOMPARE(rgb(e.base()), work);
  QVERIFY(e.form->actions().isEmpty());
  QVERIFY(e.form->FormCloseQuery());
  typeKey(Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(rgb(e.form->viewImage()), source);
  QVERIFY(e.dialogs->calls.isEmpty());
}

// A disk that fills while the picture is written: the message says so,
// nothing is left of the file, and the steps stay. The disk is a small
// file system of its own, mounted for a copy of this test in a namespace
// of its own.
void TestButtonsmith::fullDiskIsNamed_data()
{
  QTest::addColumn<bool>("jpeg");
  // A picture larger than a buffer is cut off while it is encoded; a small
  // one fails when the file is finished.
  QTest::newRow("JPEG while written") << true;
  QTest::newRow("GIF when finished") << false;
}

void TestButtonsmith::fullDiskIsNamed()
{
  QFETCH(bool, jpeg);
  const QString disk = qEnvironmentVariable("VELMISH_TEST_FULL_DISK");
  if (disk.isEmpty()) {
    QTemporaryDir mountPoint;
    QVERIFY(mountPoint.isValid());
    const QString unshare = QStandardPaths::findExecutable("unshare");
    if (unshare.isEmpty())
      QSKIP("unshare is not installed: a small file system cannot be mounted");
    // The copy runs as the namespace's root, which maps only the user who
    // made it. Made by root, the copy's folders are root's as before; made
    // by another user, the copy acts under root's rules without root's
    // rights outside the namespace, and its work file is refused
    // ("Operation not permitted") before the disk is reached.
    if (::geteuid() != 0)
      QSKIP("the copy in a namespace stands for a root run only when root makes it");
    QProcess copy;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VELMISH_TEST_FULL_DISK", mountPoint.path());
    copy.setProcessEnvironment(env);
    copy.setProcessChannelMode(QProcess::MergedChannels);
    copy.start(
        unshare,
        {"--user", "--map-root-user", "--mount", "sh", "-c",
         "mount -t tmpfs -o size=128k tmpfs \"$1\" || exit 77; echo small disk mounted; shift; "
         "exec \"$@\"",
         "sh", mountPoint.path(), QCoreApplication::applicationFilePath(),
         QString("fullDiskIsNamed:") + QTest::currentDataTag()});
    QVERIFY(copy.waitForStarted());
    const auto end = qScopeGuard([&copy] {
      copy.kill();
      copy.waitForFinished();
    });
    QVERIFY(copy.waitForFinished(120000));
    const QByteArray output = copy.readAll();
    // Whatever stopped it before the mount (no user namespaces for this
    // user, no right to map the user, no mount), the disk is not there.
    if (!output.contains("small disk mounted\n"))
      QSKIP("a file system cannot be mounted in a namespace of its own here");
    QVERIFY2(copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0, output.constData());
    QVERIFY(QDir(mountPoint.path()).isEmpty());
    return;
  }

  // The copy of the test, with the small file system mounted at disk.
  Editor e;
  QVERIFY(e.load("in.bmp", jpeg ? detailed(400, 300) : solid(20, 10, Qt::blue)));
  e.resizeStep(jpeg ? 380 : 20, jpeg ? 280 : 10);
  activate(e.form.get());
  typeKey(Qt::Key_S, Qt::ControlModifier);
  if (!jpeg)
    QTest::mouseClick(e.form->optGif, Qt::LeftButton);
  {
    QFile filler(disk + "/filler");
    QVERIFY(filler.open(QIODevice::WriteOnly));
    const QByteArray block(4096, 'x');
    while (filler.write(block) == block.size() && filler.flush()) {
    }
  }
  const QString target = disk + (jpeg ? "/out.jpg" : "/out.gif");
  e.dialogs->calls.clear();
  saveAs(e, target);
  QCOMPARE(e.kinds(), QStringList{"messageDlg"});
  QCOMPARE(e.dialogs->calls.first().type, int(platform::MsgDlgType::Error));
  QCOMPARE(e.dialogs->calls.first().text,
           "The image file " + target + " cannot be written: there is no space left on the disk.");
  QCOMPARE(QDir(disk).entryList(QDir::Files | QDir::Hidden), QStringList{"filler"});
  QCOMPARE(e.form->actions(), QStringList{"Resize"});
  QCOMPARE(e.form->Caption(), QString("Buttonsmith - in.bmp"));
}

// A name longer than the file system takes is refused before any question,
// saying so, with the name whole in the message.
void TestButtonsmith::longNameIsNamed()
{
  Editor e;
  QVERIFY(e.load("in.bmp", quarters(100, 60)));
  e.resizeStep(50, 30);
  activate(e.form.get());
  typeKey(Qt::Key_S, Qt::ControlModifier);
  const QString target = e.path(QString(296, 'n') + ".jpg");
  for (int attempt = 0; attempt < 2; ++attempt) {
    e.dialogs->calls.clear();
    e.dialogs->answers.push_back(int(platform::mrYes)); // were it asked
    saveAs(e, target);
    QCOMPARE(e.kinds(), QStringList{"messageDlg"});
    QCOMPARE(e.dialogs->calls.first().type, int(platform::MsgDlgType::Error));
    QCOMPARE(e.dialogs->calls.first().text,
             "The image file " + target +
                 " cannot be written: the name is too long for the file system.");
    e.dialogs->answers.clear();
  }
  QCOMPARE(e.form->actions(), QStringList{"Resize"});
  QVERIFY(QDir(e.dir.path()).entryList(QDir::Files | QDir::Hidden).filter("nnnn").isEmpty());

  // The box on the screen shows the name to its end: no piece of the text
  // is wider than the box gives it.
  platform::Dialogs::setInstance(std::make_shared<platform::QtDialogs>());
  QString shown;
  QString copied;
  int widest = 0, room = 0;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box)
      return;
    if (auto* text = box->findChild<QLabel*>("qt_msgbox_label")) {
      shown = text->text().remove(QChar(0x200B));
      widest = text->minimumSizeHint().width();
      room = text->width();
    }
    // Ctrl+C with the focus on the button copies the whole text, breaks left out.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(box->focusWidget() ? box->focusWidget() : box, Qt::Key_C, Qt::ControlModifier);
    copied = QGuiApplication::clipboard()->text();
    QTest::keyClick(box, Qt::Key_Return);
  });
  QTest::mouseClick(e.form->btnSaveFile, Qt::LeftButton);
  platform::Dialogs::setInstance(e.dialogs);
  QCOMPARE(shown, "The image file " + target +
                      " cannot be written: the name is too long for the file system.");
  QCOMPARE(copied, shown);
  QVERIFY2(widest <= room, qPrintable(QString("%1 > %2").arg(widest).arg(room)));
}

// An arrow key held on the slider moves it on with every repeat, and the
// picture is compressed once, when the key is let go: with the repeats
// marked as such, and with the release and press pairs X sends for a held
// key that Qt does not always mark.
void TestButtonsmith::heldArrowPreviewsOnRelease_data()
{
  QTest::addColumn<int>("key");
  QTest::addColumn<bool>("marked");
  QTest::addColumn<int>("quality");
  QTest::newRow("Right, marked repeats") << int(Qt::Key_Right) << true << 89;
  QTest::newRow("Right, unmarked repeats") << int(Qt::Key_Right) << false << 89;
  QTest::newRow("Page Down, marked repeats") << int(Qt::Key_PageDown) << true << 5;
  QTest::newRow("Left at None, unmarked") << int(Qt::Key_Left) << false << 100;
}

void TestButtonsmith::heldArrowPreviewsOnRelease()
{
  QFETCH(int, key);
  QFETCH(bool, marked);
  QFETCH(int, quality);
  Editor e;
  QVERIFY(e.load("button.bmp", buttonPicture()));
  activate(e.form.get());
  typeKey(Qt::Key_S, Qt::ControlModifier);
  TMouseTrackBar* slider = e.form->MouseTrackBar1;
  bool held = false;
  slider->keyHeld = [&held](const QKeyEvent&) { return held; };
  slider->setFocus();
  const QString preview = e.form->workFile("~ITtemp.jpg");

  held = true;
  QTest::simulateEvent(slider, true, key, {}, QString(), false);
  for (int repeat = 0; repeat < 10; ++repeat) {
    QTest::simulateEvent(QApplication::focusWidget(), false, key, {}, QString(), marked);
    QTest::simulateEvent(QApplication::focusWidget(), true, key, {}, QString(), marked);
    QVERIFY2(!QFile::exists(preview), qPrintable(QString::number(repeat)));
  }
  QCOMPARE(e.form->imgTempLoad->JPegSaveQuality(), 100);
  QVERIFY(!e.form->changed());
  QVERIFY(e.form->lblCompSize->text().isEmpty());

  held = false;
  QTest::simulateEvent(QApplication::focusWidget(), false, key, {}, QString(), false);
  const bool moved = quality != 100;
  QCOMPARE(QFile::exists(preview), moved);
  QCOMPARE(e.form->imgTempLoad->JPegSaveQuality(), quality);
  QCOMPARE(slider->Position(), 100 - quality);
  QCOMPARE(e.form->changed(), moved);
  if (moved)
    QCOMPARE(e.form->lblCompSize->text(), CompressedSizeText(QFileInfo(preview).size()));
}

// A held key's move that ends elsewhere is previewed before anything acts on
// it: Save clicked, the focus moved or the page changed while the key is
// still down. What is saved is what the slider shows.
void TestButtonsmith::heldMoveEndsBeforeItIsUsed_data()
{
  QTest::addColumn<QString>("how");
  QTest::addColumn<QStringList>("steps");
  QTest::newRow("Save clicked") << "save" << QStringList{"Compress"};
  QTest::newRow("the file name field clicked") << "field" << QStringList{};
  QTest::newRow("Ctrl+T") << "page" << QStringList{"Compress"};
  QTest::newRow("a wheel run, then Save") << "wheel save" << QStringList{"Compress"};
}

void TestButtonsmith::heldMoveEndsBeforeItIsUsed()
{
  QFETCH(QString, how);
  QFETCH(QStringList, steps);
  Editor e;
  QVERIFY(e.load("photo.bmp", detailed(160, 120)));
  activate(e.form.get());
  typeKey(Qt::Key_S, Qt::ControlModifier);
  TMouseTrackBar* slider = e.form->MouseTrackBar1;
  const QString target = e.path("held.jpg");
  e.form->txtSaveFilename->setText(target);
  bool held = true;
  slider->keyHeld = [&held](const QKeyEvent&) { return held; };
  slider->setFocus();
  if (how == "wheel save") {
    const QPointF at(slider->width() / 2.0, slider->height() / 2.0);
    for (int notch = 0; notch < 5; ++notch) {
      QWheelEvent turn(at, slider->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                       Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(slider, &turn);
    }
    // The pointer goes straight to Save, which takes no focus from a click.
    e.form->btnSaveFile->setFocusPolicy(Qt::NoFocus);
    QTest::mouseClick(e.form->btnSaveFile, Qt::LeftButton);
  } else {
    QTest::simulateEvent(slider, true, Qt::Key_Right, {}, QString(), false);
    for (int repeat = 0; repeat < 10; ++repeat) {
      QTest::simulateEvent(slider, false, Qt::Key_Right, {}, QString(), false);
      QTest::simulateEvent(slider, true, Qt::Key_Right, {}, QString(), false);
    }
    QCOMPARE(slider->Position(), 11);
    QVERIFY(e.form->lblCompSize->text().isEmpty());
    if (how == "save")
      QTest::mouseClick(e.form->btnSaveFile, Qt::LeftButton);
    else if (how == "field")
      QTest::mouseClick(e.form->txtSaveFilename, Qt::LeftButton);
    else
      typeKey(Qt::Key_T, Qt::ControlModifier);
    QVERIFY(!slider->hasFocus());
    // The key let go where the focus is now.
    held = false;
    QTest::simulateEvent(QApplication::focusWidget(), false, Qt::Key_Right, {}, QString(), false);
  }
  const int quality = 100 - slider->Position();
  QVERIFY(quality < 100);
  QCOMPARE(e.form->imgTempLoad->JPegSaveQuality(), quality);
  QCOMPARE(e.form->actions(), steps);
  if (how == "field") {
    QVERIFY(e.form->changed());
    QCOMPARE(e.form->lblCompSize->text(),
             CompressedSizeText(QFileInfo(e.form->workFile("~ITtemp.jpg")).size()));
    return;
  }
  if (how == "page")
    return;
  // The file saved is the preview at the quality shown.
  QVERIFY2(e.dialogs->calls.isEmpty(), qPrintable(e.dialogs->texts().join('\n')));
  TPMultiImage reader;
  reader.setImageName(e.form->workFile("cmprtemp.bmp"));
  const TBitmap picture = reader.PictureBitmap();
  QVERIFY(!picture.isEmpty());
  TPMultiImage writer;
  writer.setILUndo(false);
  writer.setPicture(picture);
  writer.setJPegSaveQuality(quality);
  const QString expected = e.path("expected.jpg");
  QVERIFY(writer.JPegSaveFile(expected));
  QCOMPARE(readAll(target), readAll(expected));
}
// Looking at the Save page bakes nothing into the picture: the text stays
// apart from it, so emptying the field afterwards takes it away whole; GIF
// chosen after a preview takes the compression back.
void TestButtonsmith::savePageBakesNoText_data()
{
  QTest::addColumn<bool>("previewThenGif");
  QTest::newRow("a look") << false;
  QTest::newRow("a preview, then GIF") << true;
}

void TestButtonsmith::savePageBakesNoText()
{
  QFETCH(bool, previewThenGif);
  Editor e;
  const QImage source = solid(160, 100, Qt::white);
  QVERIFY(e.load("pic.bmp", source));
  activate(e.form.get());
  typeKey(Qt::Key_T, Qt::ControlModifier);
  QTest::mouseClick(e.form->btnCentre, Qt::LeftButton);
  typeInto(e.form->txtText, "Hi");
  const QImage lettered = rgb(e.form->viewImage());
  QVERIFY(darkPixels(lettered) > 10);
  typeKey(Qt::Key_S, Qt::ControlModifier);
  QCOMPARE(e.form->actions(), QStringList{"Add Text"});
  if (previewThenGif) {
    e.form->MouseTrackBar1->setFocus();
    typeKey(Qt::Key_End);
    QVERIFY(e.form->changed());
    QTest::mouseClick(e.form->optGif, Qt::LeftButton);
    // The page shows what GIF writes: the picture with its text, uncompressed.
    QCOMPARE(rgb(e.form->viewImage()), lettered);
    QVERIFY(!e.form->changed());
  }
  typeKey(Qt::Key_T, Qt::ControlModifier);
  QCOMPARE(e.form->actions(), QStringList{"Add Text"});
  QTest::mouseClick(e.form->txtText, Qt::LeftButton);
  e.form->txtText->selectAll();
  QTest::keyClick(e.form->txtText, Qt::Key_Backspace);
  QCOMPARE(rgb(e.form->viewImage()), source);
}
