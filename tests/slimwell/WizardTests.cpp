// The wizard form driven as a user drives it, on a small site made here.
#include "FakeCodec.h"
#include "TestPictures.h"
#include "TestSlimwell.h"

#include "common/MouseTrackBar.h"
#include "platform/Dialogs.h"
#include "platform/Help.h"
#include "platform/SettingsStore.h"
#include "slimwell/TSlimwell.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>

using namespace slimwell;

namespace {

struct WizardFixture {
  QTemporaryDir root;
  std::shared_ptr<platform::RecordingDialogs> dialogs =
      std::make_shared<platform::RecordingDialogs>();
  std::unique_ptr<TSlimwell> form;

  QString site() const { return root.path() + "/site"; }
  QString dest() const { return root.path() + "/busted"; }

  explicit WizardFixture(std::shared_ptr<slimwell::ImageCodec> codec = {})
  {
    QDir().mkpath(site());
    // big.jpg and big.png are above 20Kb; small.png is not.
    photo(300, 220, 1).save(site() + "/big.jpg", nullptr, 95);
    photo(200, 150, 2).save(site() + "/big.png");
    photo(24, 24, 3).save(site() + "/small.png");
    write("index.htm", "<html><body background=\"small.png\">\r\n<img src=\"big.jpg\" alt=x>\n"
                       "<img src=BIG.PNG><img src='missing.gif'></body></html>");
    write("more.htm", "<img src=\"big.jpg\"><img src=\"../outside.gif\">");
    platform::Dialogs::setInstance(dialogs);
    platform::HelpEngine::instance().setShowWindows(false);
    form = std::make_unique<TSlimwell>(nullptr, std::move(codec));
    form->show();
    dialogs->calls.clear();
  }
  ~WizardFixture() { platform::Dialogs::setInstance(nullptr); }

  void write(const QString& name, const QByteArray& bytes)
  {
    QFile f(site() + '/' + name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
  }

  void press(QAbstractButton* b)
  {
    QVERIFY2(b->isEnabled() && b->isVisible(), qPrintable(b->text()));
    b->click();
  }

  // Welcome -> pages chosen -> destination chosen -> treatment page.
  void toTreatmentPage(const QString& destination)
  {
    press(form->NextButt);
    dialogs->answers.push_back(QStringList{site() + "/more.htm", site() + "/index.htm"});
    form->btnLoadFiles->click();
    press(form->NextButt);
    QCOMPARE(form->activePage(), int(TSlimwell::TabSheet3));
    dialogs->answers.push_back(destination);
    form->btnSaveBustedFiles->click();
    press(form->NextButt);
    QCOMPARE(form->activePage(), int(TSlimwell::TabSheet4));
  }

  QMap<QString, QByteArray> sources() const
  {
    QMap<QString, QByteArray> files;
    QDirIterator it(root.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      QFile f(path);
      if (!path.startsWith(dest() + '/') && f.open(QIODevice::ReadOnly))
        files.insert(path, QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256));
    }
    return files;
  }

  void shot(const QString& name) const
  {
    const QString folder = qEnvironmentVariable("SLIMWELL_SHOTS_DIR");
    if (!folder.isEmpty())
      form->grab().save(folder + '/' + name);
  }
};

QStringList rows(QListWidget* list)
{
  QStringList out;
  for (int i = 0; i < list->count(); ++i)
    out << list->item(i)->text();
  return out;
}

} // namespace

void TestSlimwell::wizardPagesAndChecks()
{
  WizardFixture fx;
  TSlimwell& f = *fx.form;
  QCOMPARE(f.Caption(), QString("Slimwell - v1.02"));
  QCOMPARE(f.clientSize(), QSize(417, 293));
  QCOMPARE(f.activePage(), int(TSlimwell::TabSheet1));
  QVERIFY(!f.BackButt->isEnabled());
  QVERIFY(f.FinishButt->isHidden());
  fx.shot("slimwell-welcome.png");

  fx.press(f.NextButt);
  QCOMPARE(f.activePage(), int(TSlimwell::TabSheet2));
  QVERIFY(!f.NextButt->isEnabled());
  fx.press(f.BackButt);
  QCOMPARE(f.activePage(), int(TSlimwell::TabSheet1));
  QVERIFY(!f.BackButt->isEnabled());
  fx.press(f.NextButt);

  // The chooser starts in the host's document folder.
  platform::SettingsStore::user().writeString("Software\\Velmish\\Tandril\\Options\\Directories",
                                              "DocumentDir", fx.site());
  fx.dialogs->answers.push_back(QStringList{fx.site() + "/more.htm", fx.site() + "/index.htm"});
  f.btnLoadFiles->click();
  QCOMPARE(fx.dialogs->calls.last().kind, QString("openFileNames"));
  QVERIFY(f.NextButt->isEnabled());
  QCOMPARE(rows(f.lstFilestoBust),
           QStringList({"index.htm", "  small.png", "  big.jpg", "  BIG.PNG", "  missing.gif",
                        "more.htm", "  ../outside.gif"}));
  const qint64 total =
      QFileInfo(fx.site() + "/index.htm").size() + QFileInfo(fx.site() + "/more.htm").size() +
      QFileInfo(fx.site() + "/small.png").size() + QFileInfo(fx.site() + "/big.jpg").size();
  // "BIG.PNG" is not the file big.png on this file system: grey, like a missing one.
  QCOMPARE(f.lblTotalSize->text(), totalSizeText(total));
  QCOMPARE(f.lblDownTime->text(), downloadTimeText(total));
  QCOMPARE(f.site().entries()[3].state, EntryState::Unreadable);
  QCOMPARE(f.site().entries()[6].state, EntryState::Unreadable);

  // Unmarking an image lowers the total at once; a click marks it again.
  f.lstFilestoBust->setCurrentRow(2);
  QCOMPARE(f.site().entries()[2].state, EntryState::Unmarked);
  QCOMPARE(f.lblTotalSize->text(), totalSizeText(total - QFileInfo(fx.site() + "/big.jpg").size()));
  QTest::mouseClick(f.lstFilestoBust->viewport(), Qt::LeftButton, {},
                    f.lstFilestoBust->visualItemRect(f.lstFilestoBust->item(2)).center());
  QCOMPARE(f.site().entries()[2].state, EntryState::Marked);
  fx.shot("slimwell-image-list.png");

  // Remove File rebuilds the list with no row selected, so a second press
  // removes nothing; choosing the pages again brings the page back.
  f.lstFilestoBust->setCurrentRow(5);
  QCOMPARE(rows(f.lstFilestoBust).at(5), QString("more.htm"));
  f.btnDelete->click();
  QCOMPARE(rows(f.lstFilestoBust),
           QStringList({"index.htm", "  small.png", "  big.jpg", "  BIG.PNG", "  missing.gif"}));
  QCOMPARE(f.lstFilestoBust->currentRow(), -1);
  f.btnDelete->click();
  QCOMPARE(f.lstFilestoBust->count(), 5);
  fx.dialogs->answers.push_back(QStringList{fx.site() + "/more.htm", fx.site() + "/index.htm"});
  f.btnLoadFiles->click();
  QCOMPARE(f.lstFilestoBust->count(), 7);
  QCOMPARE(f.lblTotalSize->text(), totalSizeText(total));

  fx.press(f.NextButt);
  QCOMPARE(f.activePage(), int(TSlimwell::TabSheet3));
  fx.shot("slimwell-estimate.png");
  // Letters do not reach the threshold; digits and backspace do.
  f.txtMinSize->setFocus();
  f.txtMinSize->selectAll();
  QTest::keyClicks(f.txtMinSize, "3a5");
  QCOMPARE(f.txtMinSize->text(), QString("35"));
  QTest::keyClick(f.txtMinSize, Qt::Key_Backspace);
  QCOMPARE(f.txtMinSize->text(), QString("3"));

  // No destination yet.
  fx.dialogs->calls.clear();
  fx.press(f.NextButt);
  QCOMPARE(f.activePage(), int(TSlimwell::TabSheet3));
  QCOMPARE(fx.dialogs->calls.size(), 1);
  QCOMPARE(fx.dialogs->calls[0].caption, QString("No directory specified"));
  QCOMPARE(fx.dialogs->calls[0].text,
           QString("Please enter a destination directory for the busted files."));
  QVERIFY(f.NextButt->isEnabled());
  // The pages' own folder is refused.
  fx.dialogs->answers.push_back(fx.site());
  f.btnSaveBustedFiles->click();
  fx.press(f.NextButt);
  QCOMPARE(f.activePage(), int(TSlimwell::TabSheet3));
  QCOMPARE(fx.dialogs->calls.last().kind, QString("messageBox"));
  fx.dialogs->answers.push_back(fx.dest());
  f.btnSaveBustedFiles->click();
  fx.press(f.NextButt);
  QCOMPARE(f.activePage(), int(TSlimwell::TabSheet4));

  fx.press(f.btnHelp);
  QVERIFY(platform::HelpEngine::instance().requests().last().endsWith("concepsw 1"));
}

void TestSlimwell::wizardAutomaticRun()
{
  WizardFixture fx;
  TSlimwell& f = *fx.form;
  const QMap<QString, QByteArray> before = fx.sources();
  fx.toTreatmentPage(fx.dest());
  fx.shot("slimwell-treatment.png");
  fx.press(f.NextButt);
  QCOMPARE(f.activePage(), int(TSlimwell::TabSheet5));
  fx.shot("slimwell-mode.png");
  QVERIFY(f.optAuto->isChecked());
  fx.press(f.NextButt);

  QCOMPARE(f.activePage(), int(TSlimwell::TabSheet7));
  QVERIFY(f.CancelButt->isHidden());
  QVERIFY(!f.BackButt->isEnabled());
  QVERIFY(f.FinishButt->isVisible() && f.FinishButt->isEnabled());
  QVERIFY(f.NextButt->isHidden());
  QVERIFY(!f.running());

  const QString sm = fx.dest() + "/big_sm.jpg";
  QVERIFY(QFileInfo(sm).size() > 0);
  QVERIFY(QFileInfo(sm).size() < 20 * 1024);
  QVERIFY(QFileInfo::exists(fx.dest() + "/big.jpg"));
  QVERIFY(QFileInfo::exists(fx.dest() + "/small.png"));
  QVERIFY(!QFileInfo::exists(fx.dest() + "/small_sm.jpg"));
  QFile page(fx.dest() + "/index.htm");
  QVERIFY(page.open(QIODevice::ReadOnly));
  QCOMPARE(page.readAll(),
           QByteArray("<html><body background=\"small.png\">\r\n<img src=\"big.jpg\" alt=x "
                      "LOWSRC=\"big_sm.jpg\">\n<img src=BIG.PNG><img src='missing.gif'></body>"
                      "</html>"));
  QCOMPARE(f.lblOrig->text(), f.lblTotalSize->text());
  const qint64 busted = QFileInfo(fx.dest() + "/index.htm").size() +
                        QFileInfo(fx.dest() + "/more.htm").size() +
                        QFileInfo(fx.dest() + "/small.png").size() + QFileInfo(sm).size();
  QCOMPARE(f.lblBustedSize->text(), QString::number(busted / 1024) + " Kb");
  QCOMPARE(fx.sources(), before);
  fx.shot("slimwell-results.png");

  fx.press(f.FinishButt);
  QVERIFY(!f.isVisible());
}

void TestSlimwell::wizardManualRun()
{
  WizardFixture fx;
  TSlimwell& f = *fx.form;
  fx.toTreatmentPage(fx.dest());
  f.RadioButton2->setChecked(true);
  fx.press(f.NextButt);
  f.aptManual->setChecked(true);
  fx.press(f.NextButt);

  QCOMPARE(f.activePage(), int(TSlimwell::TabSheet6));
  QVERIFY(!f.BackButt->isEnabled());
  const QString original = QString::number(QFileInfo(fx.site() + "/big.jpg").size());
  QCOMPARE(f.lblOrigSize->text(), original);
  QCOMPARE(f.lblCurrSize->text(), original);
  fx.shot("slimwell-manual.png");

  // Moving the slider does nothing until it is let go.
  f.TrackBar1->setFocus();
  QTest::keyPress(f.TrackBar1, Qt::Key_PageDown);
  QCOMPARE(f.TrackBar1->Position(), 10);
  QVERIFY(!QFileInfo::exists(fx.dest() + "/big_sm.jpg"));
  QTest::keyRelease(f.TrackBar1, Qt::Key_PageDown);
  // Quality 90 from the source: a ".jpg" source is replaced by its recompression.
  const qint64 n = QFileInfo(fx.dest() + "/big.jpg").size();
  QVERIFY(n > 0);
  QCOMPARE(f.lblCurrSize->text(), n < original.toLongLong() ? QString::number(n) : original);
  // A click on the track pages the bar down and recompresses at once.
  QTest::mouseClick(f.TrackBar1, Qt::LeftButton, {},
                    QPoint(f.TrackBar1->width() / 3, f.TrackBar1->height() - 4));
  QVERIFY(f.TrackBar1->Position() > 10);
  QVERIFY(QFileInfo(fx.dest() + "/big.jpg").size() < n);
  // Released at "None": quality 100 is larger than the source, so the size
  // shown is the original's, and Next leaves the source in the copy.
  QTest::keyClick(f.TrackBar1, Qt::Key_Home);
  QCOMPARE(f.TrackBar1->Position(), 0);
  QVERIFY(QFileInfo(fx.dest() + "/big.jpg").size() > original.toLongLong());
  QCOMPARE(f.lblCurrSize->text(), original);

  fx.press(f.NextButt);
  QCOMPARE(f.activePage(), int(TSlimwell::TabSheet7));
  QVERIFY(!f.BackButt->isEnabled());
  QVERIFY(f.FinishButt->isVisible());
  QVERIFY(f.CancelButt->isVisible());
  QFile copy(fx.dest() + "/big.jpg"), source(fx.site() + "/big.jpg");
  QVERIFY(copy.open(QIODevice::ReadOnly) && source.open(QIODevice::ReadOnly));
  QCOMPARE(copy.readAll(), source.readAll());
}

void TestSlimwell::wizardRemoveAllImagesAndBack()
{
  WizardFixture fx;
  TSlimwell& f = *fx.form;
  fx.toTreatmentPage(fx.dest());
  f.optRemove->setChecked(true);
  fx.press(f.NextButt);
  QCOMPARE(f.activePage(), int(TSlimwell::TabSheet7));
  QFile page(fx.dest() + "/more.htm");
  QVERIFY(page.open(QIODevice::ReadOnly));
  QCOMPARE(page.readAll(), QByteArray());
  QStringList written = QDir(fx.dest()).entryList(QDir::Files, QDir::Name);
  QCOMPARE(written, QStringList({"index.htm", "more.htm"}));
  const qint64 size = QFileInfo(fx.dest() + "/index.htm").size();
  QCOMPARE(f.lblBustedSize->text(), QString::number(size / 1024) + " Kb");

  // Back leads to the page the choice was made on.
  fx.press(f.BackButt);
  QCOMPARE(f.activePage(), int(TSlimwell::TabSheet4));
  QVERIFY(f.BackButt->isEnabled());
  QVERIFY(f.NextButt->isVisible());
  QVERIFY(f.FinishButt->isHidden());
  // With "Remove all images" still chosen, the list measures the pages and images.
  fx.press(f.BackButt);
  fx.press(f.BackButt);
  QCOMPARE(f.activePage(), int(TSlimwell::TabSheet2));
  const QString total = f.lblTotalSize->text();
  f.lstFilestoBust->setCurrentRow(2);
  QVERIFY(f.lblTotalSize->text() != total);
  QTest::mouseClick(f.lstFilestoBust->viewport(), Qt::LeftButton, {},
                    f.lstFilestoBust->visualItemRect(f.lstFilestoBust->item(2)).center());
  QCOMPARE(f.lblTotalSize->text(), total);
  // Another choice then runs as usual, with a manual run that has nothing to show.
  fx.press(f.NextButt);
  fx.press(f.NextButt);
  f.optLowSrc->setChecked(true);
  fx.press(f.NextButt);
  f.aptManual->setChecked(true);
  fx.press(f.BackButt);
  fx.press(f.BackButt);
  fx.press(f.BackButt);
  QCOMPARE(f.activePage(), int(TSlimwell::TabSheet2));
  fx.press(f.NextButt);
  f.txtMinSize->setValue(500);
  fx.press(f.NextButt);
  fx.press(f.NextButt);
  fx.press(f.NextButt);
  QCOMPARE(f.activePage(), int(TSlimwell::TabSheet7));
  QVERIFY(!f.BackButt->isEnabled());
  QVERIFY(QFileInfo::exists(fx.dest() + "/big.jpg"));
  QVERIFY(!QFileInfo::exists(fx.dest() + "/big_sm.jpg"));
}

void TestSlimwell::wizardReportsPicturesItCannotRead_data()
{
  QTest::addColumn<bool>("manual");
  QTest::newRow("automatic") << false;
  QTest::newRow("manual") << true;
}

void TestSlimwell::wizardReportsPicturesItCannotRead()
{
  QFETCH(bool, manual);
  WizardFixture fx;
  TSlimwell& f = *fx.form;
  fx.write("broken.gif", QByteArray("GIF89a\x10\x00\x10\x00", 10) + QByteArray(30000, 'z'));
  fx.write("index.htm", "<img src=broken.gif><img src=big.jpg>");
  fx.toTreatmentPage(fx.dest());
  fx.press(f.NextButt);
  f.aptManual->setChecked(manual);
  fx.dialogs->calls.clear();
  fx.press(f.NextButt);

  // One report names the picture, apart from pictures left large, and it is
  // not copied; the run goes on without it.
  QCOMPARE(fx.dialogs->calls.size(), 1);
  QCOMPARE(fx.dialogs->calls[0].kind, QString("listMessage"));
  QCOMPARE(fx.dialogs->calls[0].type, int(platform::MsgDlgType::Warning));
  QCOMPARE(fx.dialogs->calls[0].text,
           QString("1 picture could not be read, so it was not copied:"));
  QCOMPARE(fx.dialogs->calls[0].items.size(), 1);
  QVERIFY2(fx.dialogs->calls[0].items[0].startsWith("broken.gif: "),
           qPrintable(fx.dialogs->calls[0].items.join('\n')));
  const Entry& broken = f.site().entries()[1];
  QCOMPARE(broken.text, QString("  broken.gif"));
  // The row says what the closing list says.
  QVERIFY2(broken.note.startsWith("cannot be read as a picture: "), qPrintable(broken.note));
  QCOMPARE(fx.dialogs->calls[0].items[0], "broken.gif: " + broken.note);
  QVERIFY(!QFileInfo::exists(fx.dest() + "/broken.gif"));
  QVERIFY(!QFileInfo::exists(fx.dest() + "/broken_sm.jpg"));
  if (manual) {
    // The next picture is the one shown, and the slider saves it under its own name.
    QCOMPARE(f.activePage(), int(TSlimwell::TabSheet6));
    QCOMPARE(f.lblOrigSize->text(), QString::number(QFileInfo(fx.site() + "/big.jpg").size()));
    f.TrackBar1->setFocus();
    QTest::keyClick(f.TrackBar1, Qt::Key_End);
    QVERIFY(QFileInfo(fx.dest() + "/big_sm.jpg").size() > 0);
    QVERIFY(!QFileInfo::exists(fx.dest() + "/broken_sm.jpg"));
    fx.press(f.NextButt);
  }
  QCOMPARE(f.activePage(), int(TSlimwell::TabSheet7));
  QVERIFY(QFileInfo(fx.dest() + "/big_sm.jpg").size() > 0);
  QCOMPARE(fx.dialogs->calls.size(), 1);
}

void TestSlimwell::wizardTellsPicturesNotReadApart()
{
  WizardFixture fx;
  TSlimwell& f = *fx.form;
  fx.toTreatmentPage(fx.dest());
  // small.png is below the threshold; after the list is read it becomes a
  // link, and big.jpg (above it) another file.
  QVERIFY(QFile::remove(fx.site() + "/small.png"));
  QVERIFY(QFile::link(fx.site() + "/big.png", fx.site() + "/small.png"));
  QVERIFY(QFile::copy(fx.site() + "/big.jpg", fx.site() + "/new.jpg"));
  QVERIFY(::rename(QFile::encodeName(fx.site() + "/new.jpg").constData(),
                   QFile::encodeName(fx.site() + "/big.jpg").constData()) == 0);
  fx.press(f.NextButt);
  fx.dialogs->calls.clear();
  fx.press(f.NextButt);
  QCOMPARE(f.activePage(), int(TSlimwell::TabSheet7));
  QCOMPARE(fx.dialogs->calls.size(), 1);
  // Only pictures left out, since they changed: their sentence opens the
  // box, neither "could not be read" nor "still above the threshold".
  QCOMPARE(fx.dialogs->calls[0].kind, QString("listMessage"));
  QCOMPARE(fx.dialogs->calls[0].text,
           QString("2 pictures were refused or left out, each for the reason given:"));
  QCOMPARE(fx.dialogs->calls[0].items,
           QStringList({"small.png: is now reached through a link, so it is not opened",
                        "big.jpg: has been replaced by another file since the list was read, so "
                        "it is not opened"}));
  QVERIFY(!QFileInfo::exists(fx.dest() + "/small.png"));
  QVERIFY(!QFileInfo::exists(fx.dest() + "/big.jpg"));
}

void TestSlimwell::wizardReportsPicturesStillTooLarge()
{
  WizardFixture fx(std::make_shared<FakeCodec>());
  TSlimwell& f = *fx.form;
  fx.write("huge.gif", FakeCodec::source(10000000, 600000));
  fx.write("broken.gif", QByteArray(30000, 'z'));
  fx.write("index.htm", "<img src=huge.gif><img src=broken.gif>");
  fx.toTreatmentPage(fx.dest());
  fx.press(f.NextButt);
  fx.dialogs->calls.clear();
  fx.press(f.NextButt);

  // The results are shown; one box names the picture kept at quality 5,
  // another the files that are no pictures.
  QCOMPARE(f.activePage(), int(TSlimwell::TabSheet7));
  QVERIFY(QFileInfo(fx.dest() + "/huge_sm.jpg").size() > 20 * 1024);
  QCOMPARE(fx.dialogs->calls.size(), 2);
  // A report of the finished run, not an error: a warning.
  QCOMPARE(fx.dialogs->calls[0].kind, QString("listMessage"));
  QCOMPARE(fx.dialogs->calls[0].type, int(platform::MsgDlgType::Warning));
  QCOMPARE(fx.dialogs->calls[0].text, QString("1 picture is still above the threshold of 20 Kb:"));
  QCOMPARE(fx.dialogs->calls[0].items,
           QStringList{"huge.gif: still above the threshold at quality 5 (500,000 bytes)"});
  // more.htm's big.jpg is no picture to the fake codec either.
  QCOMPARE(fx.dialogs->calls[1].text,
           QString("2 pictures could not be read, so they were not copied:"));
  QCOMPARE(fx.dialogs->calls[1].items,
           (QStringList{"broken.gif: cannot be read as a picture: not a picture",
                        "big.jpg: cannot be read as a picture: not a picture"}));
  const Entry& huge = f.site().entries()[1];
  QCOMPARE(huge.text, QString("  huge.gif"));
  QVERIFY2(huge.note.contains("quality 5"), qPrintable(huge.note));
}

void TestSlimwell::wizardShowsTheFolderThePagesAreNamedFrom_data()
{
  QTest::addColumn<QStringList>("pages"); // under the site, chosen at once
  QTest::addColumn<QString>("shown");     // the base directory shown, under the site
  QTest::addColumn<QStringList>("rows");  // the pages' rows
  QTest::newRow("one folder") << QStringList{"index.htm", "more.htm"} << ""
                              << QStringList{"index.htm", "more.htm"};
  QTest::newRow("one subfolder") << QStringList{"de/a.htm", "de/b.htm"} << "/de"
                                 << QStringList{"a.htm", "b.htm"};
  QTest::newRow("the site's folder and a subfolder")
      << QStringList{"more.htm", "old/more.htm"} << "" << QStringList{"more.htm", "old/more.htm"};
  QTest::newRow("two subfolders") << QStringList{"en/bind.htm", "de/bind.htm"} << ""
                                  << QStringList{"de/bind.htm", "en/bind.htm"};
}

void TestSlimwell::wizardShowsTheFolderThePagesAreNamedFrom()
{
  QFETCH(QStringList, pages);
  QFETCH(QString, shown);
  QFETCH(QStringList, rows);
  WizardFixture fx;
  TSlimwell& f = *fx.form;
  QStringList chosen;
  for (const QString& page : pages) {
    QVERIFY(QDir().mkpath(QFileInfo(fx.site() + '/' + page).absolutePath()));
    fx.write(page, "<p>a page</p>");
    chosen << fx.site() + '/' + page;
  }
  fx.press(f.NextButt);
  fx.dialogs->answers.push_back(chosen);
  f.btnLoadFiles->click();
  QStringList listed;
  for (int i = 0; i < f.lstFilestoBust->count(); ++i)
    listed << f.lstFilestoBust->item(i)->text();
  QCOMPARE(listed, rows);
  // Each row's name, read from the folder shown, is its page.
  QCOMPARE(f.lblBaseDir->text(), QDir::toNativeSeparators(fx.site() + shown));
}

void TestSlimwell::wizardTakesSameNamedPagesFromTwoFolders()
{
  WizardFixture fx;
  TSlimwell& f = *fx.form;
  QDir().mkpath(fx.site() + "/old");
  QVERIFY(QFile::copy(fx.site() + "/more.htm", fx.site() + "/old/more.htm"));
  fx.press(f.NextButt);
  fx.dialogs->answers.push_back(
      QStringList{fx.site() + "/more.htm", fx.site() + "/old/more.htm", fx.site() + "/index.htm"});
  f.btnLoadFiles->click();
  // Each lands under its own folder in the destination: nothing to refuse.
  QCOMPARE(fx.dialogs->calls.size(), 1);
  QCOMPARE(f.site().pages().size(), 3);
  // The rows tell them apart by their folders.
  QStringList rows;
  for (int i = 0; i < f.lstFilestoBust->count(); ++i)
    if (f.site().entries()[i].isPage)
      rows << f.lstFilestoBust->item(i)->text();
  QCOMPARE(rows, (QStringList{"index.htm", "more.htm", "old/more.htm"}));
  fx.press(f.NextButt);
  fx.dialogs->answers.push_back(fx.dest());
  f.btnSaveBustedFiles->click();
  fx.press(f.NextButt);
  QCOMPARE(f.activePage(), int(TSlimwell::TabSheet4));
  // One of the two changes after the list was read: it is named with its folder.
  {
    QFile changed(fx.site() + "/old/more.htm");
    QVERIFY(changed.open(QIODevice::Append));
    changed.write("<p>edited</p>");
  }
  fx.dialogs->calls.clear();
  QTest::mouseClick(f.optRemove, Qt::LeftButton, {}, QPoint(6, f.optRemove->height() / 2));
  QVERIFY(f.optRemove->isChecked());
  QTest::mouseClick(f.NextButt, Qt::LeftButton);
  QCOMPARE(f.activePage(), int(TSlimwell::TabSheet7));
  QCOMPARE(fx.dialogs->calls.size(), 1);
  QCOMPARE(fx.dialogs->calls[0].text, QString("1 page was not written:"));
  QCOMPARE(fx.dialogs->calls[0].items,
           QStringList{"old/more.htm: has been changed since the list was read, so it is not "
                       "opened"});
  QVERIFY(QFileInfo::exists(fx.dest() + "/more.htm"));
  QVERIFY(!QFileInfo::exists(fx.dest() + "/old/more.htm"));
  QVERIFY(QFileInfo::exists(fx.dest() + "/index.htm"));
}

void TestSlimwell::wizardStopsWhenTheDestinationCannotBeWritten_data()
{
  QTest::addColumn<bool>("manual");
  QTest::addColumn<bool>("whileShown"); // manual: the folder goes while an image is shown
  QTest::newRow("automatic, replaced by a file") << false << false;
  QTest::newRow("manual, replaced by a file") << true << false;
  QTest::newRow("manual, removed while an image is shown") << true << true;
}

void TestSlimwell::wizardStopsWhenTheDestinationCannotBeWritten()
{
  QFETCH(bool, manual);
  QFETCH(bool, whileShown);
  WizardFixture fx;
  TSlimwell& f = *fx.form;
  fx.toTreatmentPage(fx.dest());
  fx.press(f.NextButt);
  f.aptManual->setChecked(manual);
  if (!whileShown) {
    QDir(fx.dest()).removeRecursively();
    QFile file(fx.dest());
    QVERIFY(file.open(QIODevice::WriteOnly));
  }
  fx.dialogs->calls.clear();
  fx.press(f.NextButt);
  if (whileShown) {
    QCOMPARE(f.activePage(), int(TSlimwell::TabSheet6));
    QVERIFY(QDir(fx.dest()).removeRecursively());
    fx.press(f.NextButt);
  }

  // The error names the real cause; the wizard stays where it was, with no
  // results.
  QCOMPARE(fx.dialogs->calls.size(), 1);
  const QString text = fx.dialogs->calls[0].text;
  QVERIFY2(text.contains(whileShown ? "No such file or directory" : "Not a directory"),
           qPrintable(text));
  QCOMPARE(f.activePage(), int(whileShown ? TSlimwell::TabSheet6 : TSlimwell::TabSheet5));
  QVERIFY(f.lblBustedSize->text().isEmpty());
  QVERIFY(f.NextButt->isVisible() && f.NextButt->isEnabled());
  QCOMPARE(f.BackButt->isEnabled(), !whileShown);

  // Once the folder can be written again, Next goes on.
  QFile::remove(fx.dest());
  QVERIFY(QDir().mkpath(fx.dest()));
  fx.press(f.NextButt);
  if (manual && !whileShown) {
    QCOMPARE(f.activePage(), int(TSlimwell::TabSheet6));
    fx.press(f.NextButt);
  }
  QCOMPARE(f.activePage(), int(TSlimwell::TabSheet7));
  QVERIFY(QFileInfo::exists(fx.dest() + "/index.htm"));
}

void TestSlimwell::wizardTellsWhyRowsAreGrey()
{
  WizardFixture fx;
  TSlimwell& f = *fx.form;
  QTemporaryDir elsewhere;
  photo(40, 30, 4).save(elsewhere.path() + "/far.png");
  QVERIFY(QFile::link(elsewhere.path() + "/far.png", fx.site() + "/far.png"));
  fx.write("notes.gif", "GIF89a");
  QVERIFY(QFile::copy(fx.site() + "/index.htm", fx.root.path() + "/index.htm"));
  fx.write("index.htm", "<img src=missing.gif><img src=far.png><img src=\"../index.htm\">"
                        "<img src=\"/etc/hostname\"><img src=small.png>");
  fx.press(f.NextButt);
  fx.dialogs->answers.push_back(QStringList{fx.site() + "/index.htm"});
  f.btnLoadFiles->click();
  // Each grey row says why, in the row and in its hint; the readable one is marked.
  QStringList hints;
  for (int i = 1; i < f.lstFilestoBust->count(); ++i)
    hints << f.lstFilestoBust->item(i)->toolTip();
  QCOMPARE(hints, (QStringList{
                      "missing.gif: could not be found",
                      "far.png: is reached through a link that leads outside the site",
                      "../index.htm: is not a picture, and nothing else is read from outside "
                      "the pages' folder",
                      "/etc/hostname: is named by an absolute path, outside the site", QString()}));
  QCOMPARE(f.site().entries()[5].state, EntryState::Marked);
  // The caption says grey files could not be found; the line beneath says
  // that others are grey for their own reasons.
  QVERIFY(f.lblGreyReasons->isVisible());
  // Only files that could not be found: the caption alone is true.
  fx.write("index.htm", "<img src=missing.gif><img src=small.png>");
  fx.dialogs->answers.push_back(QStringList{fx.site() + "/index.htm"});
  f.btnLoadFiles->click();
  QCOMPARE(f.lstFilestoBust->item(1)->toolTip(), QString("missing.gif: could not be found"));
  QVERIFY(f.lblGreyReasons->isHidden());
}

namespace {

// Clicks Cancel, or the window's close box, from inside the run: at the
// run's first encode the worker has the GUI thread do it, and goes on only
// once it is done.
class ClickingCodec : public FakeCodec {
public:
  std::function<void()> click;
  mutable std::atomic<int> encodes{0};
  bool encodeJpeg(const slimwell::Picture& picture, int quality, QByteArray& jpeg,
                  QString& error) const override
  {
    if (encodes++ == 0 && click) {
      std::promise<void> done;
      QMetaObject::invokeMethod(
          qApp,
          [&] {
            click();
            done.set_value();
          },
          Qt::QueuedConnection);
      // Bounded, so a fault in the run cannot hang the tests.
      done.get_future().wait_for(std::chrono::seconds(30));
    }
    return FakeCodec::encodeJpeg(picture, quality, jpeg, error);
  }
};

} // namespace

void TestSlimwell::wizardCancelsTheAutomaticRun_data()
{
  QTest::addColumn<bool>("closeBox");
  QTest::addColumn<bool>("lastPicture"); // asked during the run's last encode
  QTest::addColumn<int>("before");       // files an earlier run left in the destination
  QTest::newRow("Cancel") << false << false << 0;
  QTest::newRow("the close box") << true << false << 0;
  QTest::newRow("Cancel, last picture") << false << true << 0;
  QTest::newRow("the close box, last picture") << true << true << 0;
  QTest::newRow("the close box, files of an earlier run") << true << false << 3;
}

void TestSlimwell::wizardCancelsTheAutomaticRun()
{
  QFETCH(bool, closeBox);
  QFETCH(bool, lastPicture);
  QFETCH(int, before);
  auto codec = std::make_shared<ClickingCodec>();
  WizardFixture fx(codec);
  QVERIFY(QDir().mkpath(fx.dest()));
  for (int i = 0; i < before; ++i) {
    QFile earlier(fx.dest() + QString("/earlier%1.gif").arg(i));
    QVERIFY(earlier.open(QIODevice::WriteOnly));
  }
  TSlimwell& f = *fx.form;
  fx.write("index.htm", lastPicture ? "<img src=a.gif>" : "<img src=a.gif><img src=b.gif>");
  // The one picture the fake codec encodes (the photos are no pictures to it).
  // Last: smaller than more.htm's big.jpg, done after it, in one encode.
  fx.write("a.gif",
           lastPicture ? FakeCodec::source(20000, 21000) : FakeCodec::source(1000000, 90000));
  QVERIFY(QFileInfo(fx.site() + "/big.jpg").size() > 21000);
  fx.write("b.gif", FakeCodec::source(1000, 1000));
  codec->click = [&] {
    QVERIFY(f.CancelButt->isEnabled());
    if (closeBox)
      f.close();
    else
      QTest::mouseClick(f.CancelButt, Qt::LeftButton);
  };
  fx.toTreatmentPage(fx.dest());
  fx.press(f.NextButt);
  fx.dialogs->calls.clear();
  fx.press(f.NextButt);

  // Stopped within the first picture: no other encode, no part file; one
  // box says it was cancelled and what it left; the wizard is back on the
  // mode page, or closed.
  QCOMPARE(codec->encodes.load(), 1);
  QDirIterator parts(fx.dest(), {".slimwell-*"}, QDir::Files | QDir::Hidden,
                     QDirIterator::Subdirectories);
  QVERIFY(!parts.hasNext());
  QCOMPARE(fx.dialogs->calls.size(), 1);
  QCOMPARE(fx.dialogs->calls[0].type, int(platform::MsgDlgType::Information));
  // What the other threads finished meanwhile is counted too; what the
  // folder held before is not, and the box says so.
  const int left = int(QDir(fx.dest()).entryList(QDir::Files).size()) - before;
  QVERIFY(left >= 1);
  const QString folder = '"' + QDir::toNativeSeparators(fx.dest()) + '"';
  QCOMPARE(fx.dialogs->calls[0].text,
           left == 1 ? "The busting was cancelled. This run wrote 1 picture file into " + folder +
                           " before it stopped; it stays there, beside what the folder held "
                           "before. No page was written."
                     : QString("The busting was cancelled. This run wrote %1 picture files into "
                               "%2 before it stopped; they stay there, beside what the folder "
                               "held before. No page was written.")
                           .arg(left)
                           .arg(folder));
  // A picture finished before the stop was seen stays, written whole.
  QCOMPARE(QFileInfo::exists(fx.dest() + "/a_sm.jpg"), lastPicture);
  QVERIFY(!QFileInfo::exists(fx.dest() + "/index.htm"));
  QCOMPARE(f.isVisible(), !closeBox);
  if (closeBox)
    return;
  QCOMPARE(f.activePage(), int(TSlimwell::TabSheet5));
  QVERIFY(f.CancelButt->isVisible() && f.CancelButt->isEnabled());
  // Cancel now closes the wizard, as it does on any page.
  QTest::mouseClick(f.CancelButt, Qt::LeftButton);
  QVERIFY(!f.isVisible());
}

void TestSlimwell::wizardClosingBoxFitsTheScreen_data()
{
  QTest::addColumn<QByteArray>("stem");
  QTest::newRow("short names") << QByteArray("p");
  // Each line is wider than the box can be.
  QTest::newRow("long names") << QByteArray("a_rather_long_picture_name_for_the_gallery_page_"
                                            "that_goes_on_and_on_past_the_edge_of_any_screen_");
}

void TestSlimwell::wizardClosingBoxFitsTheScreen()
{
  QFETCH(QByteArray, stem);
  WizardFixture fx(std::make_shared<FakeCodec>());
  TSlimwell& f = *fx.form;
  QByteArray page = "<img src=small.png>";
  const int count = 150;
  for (int i = 0; i < count; ++i) {
    const QByteArray name = stem + QByteArray::number(i) + ".gif";
    page += "<img src=" + name + ">";
    // Kept at quality 5 (50,000 bytes), still above 20 Kb.
    fx.write(QString::fromLatin1(name), FakeCodec::source(1000000, 60000));
  }
  fx.write("index.htm", page);
  fx.toTreatmentPage(fx.dest());
  // small.png becomes a link after the list is read: it is not read.
  QVERIFY(QFile::remove(fx.site() + "/small.png"));
  QVERIFY(QFile::link(fx.site() + "/big.png", fx.site() + "/small.png"));
  fx.press(f.NextButt);
  fx.dialogs->calls.clear();
  fx.press(f.NextButt);
  QCOMPARE(f.activePage(), int(TSlimwell::TabSheet7));
  // Every name is listed; the picture left out, and the one not read
  // (more.htm's big.jpg, which is no picture to the fake codec), are told in
  // boxes of their own after.
  QCOMPARE(fx.dialogs->calls.size(), 3);
  const platform::RecordingDialogs::Call call = fx.dialogs->calls[0];
  QCOMPARE(call.kind, QString("listMessage"));
  QCOMPARE(call.text, QString("150 pictures are still above the threshold of 20 Kb:"));
  QCOMPARE(call.items.size(), count);
  for (int i = 0; i < count; ++i) {
    const QString line = QString::fromLatin1(stem) + QString::number(i) +
                         ".gif: still above the threshold at quality 5 (50,000 bytes)";
    QVERIFY2(call.items.contains(line), qPrintable(line));
  }
  QCOMPARE(fx.dialogs->calls[1].kind, QString("listMessage"));
  QCOMPARE(fx.dialogs->calls[1].type, int(platform::MsgDlgType::Warning));
  QCOMPARE(fx.dialogs->calls[1].text,
           QString("1 picture was refused or left out, for the reason given:"));
  QCOMPARE(fx.dialogs->calls[1].items,
           QStringList{"small.png: is now reached through a link, so it is not opened"});
  QCOMPARE(fx.dialogs->calls[2].text,
           QString("1 picture could not be read, so it was not copied:"));
  QCOMPARE(fx.dialogs->calls[2].items,
           QStringList{"big.jpg: cannot be read as a picture: not a picture"});

  // The box, as the system shows it, is no taller than the screen; Enter
  // closes it.
  const QRect screen = f.screen()->availableGeometry();
  QRect shown;
  QTimer::singleShot(0, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (qobject_cast<QDialog*>(w) && w->isVisible()) {
        shown = w->frameGeometry();
        QTest::keyClick(w->focusWidget() ? w->focusWidget() : w, Qt::Key_Return);
      }
    }
  });
  platform::QtDialogs().listMessage(call.text, call.items, platform::MsgDlgType(call.type));
  QVERIFY(!shown.isEmpty());
  QVERIFY2(shown.height() <= screen.height(), qPrintable(QString::number(shown.height())));
}

void TestSlimwell::wizardResultsInOneUnit()
{
  WizardFixture fx(std::make_shared<FakeCodec>());
  TSlimwell& f = *fx.form;
  // 12 MB of picture, a hole after its head: shown in megabytes on the
  // estimate page.
  const QString big = fx.site() + "/big.gif";
  fx.write("big.gif", FakeCodec::gifHead());
  QVERIFY(::truncate(QFile::encodeName(big).constData(), 12 * 1024 * 1024) == 0);
  fx.write("index.htm", "<img src=big.gif>");
  fx.press(f.NextButt);
  fx.dialogs->answers.push_back(QStringList{fx.site() + "/index.htm"});
  f.btnLoadFiles->click();
  const qint64 total = QFileInfo(big).size() + QFileInfo(fx.site() + "/index.htm").size();
  QCOMPARE(f.lblTotalSize->text(), QString("12MB"));
  fx.press(f.NextButt);
  fx.dialogs->answers.push_back(fx.dest());
  f.btnSaveBustedFiles->click();
  fx.press(f.NextButt);
  QTest::mouseClick(f.optRemove, Qt::LeftButton, {}, QPoint(6, f.optRemove->height() / 2));
  QTest::mouseClick(f.NextButt, Qt::LeftButton);
  QCOMPARE(f.activePage(), int(TSlimwell::TabSheet7));
  // Before and after in the same unit.
  QCOMPARE(f.lblOrig->text(), QString::number(total / 1024) + "Kb");
  QCOMPARE(f.lblBustedSize->text(), QString("0 Kb"));
}

void TestSlimwell::wizardShowsHugeTotalsWhole()
{
  WizardFixture fx;
  TSlimwell& f = *fx.form;
  // Pictures just under the size limit, with a hole for their pixels: 5 GB
  // in all, listed and measured without reading them; one over the limit.
  QByteArray page;
  for (int i = 0; i < 21; ++i) {
    const QString name = QString("p%1.gif").arg(i);
    fx.write(name, FakeCodec::gifHead());
    QVERIFY(::truncate(QFile::encodeName(fx.site() + '/' + name).constData(),
                       off_t(i < 20 ? kMaxPictureBytes : kMaxPictureBytes + 1)) == 0);
    page += "<img src=" + name.toLatin1() + ">";
  }
  fx.write("index.htm", page);
  fx.press(f.NextButt);
  fx.dialogs->answers.push_back(QStringList{fx.site() + "/index.htm"});
  f.btnLoadFiles->click();
  QCOMPARE(f.site().entries()[21].state, EntryState::Unreadable);
  QCOMPARE(f.lstFilestoBust->item(21)->toolTip(),
           QString("p20.gif: is too large (256.0 MB): pictures of at most 256.0 MB are read"));
  fx.press(f.NextButt);
  QCOMPARE(f.lblTotalSize->text(), QString("5120MB"));
  QCOMPARE(f.lblDownTime->text(), QString("18d 23h"));
  for (QLabel* l : {f.lblTotalSize, f.lblDownTime})
    QVERIFY2(l->fontMetrics().horizontalAdvance(l->text()) <= l->contentsRect().width(),
             qPrintable(l->text()));
}

void TestSlimwell::wizardWritesTheOtherPagesWhenOneIsSwapped()
{
  WizardFixture fx;
  TSlimwell& f = *fx.form;
  QTemporaryDir elsewhere;
  QFile other(elsewhere.path() + "/other.htm");
  QVERIFY(other.open(QIODevice::WriteOnly));
  other.write("<p>another page");
  other.close();
  fx.toTreatmentPage(fx.dest());
  // more.htm becomes a link after the list is read.
  QVERIFY(QFile::remove(fx.site() + "/more.htm"));
  QVERIFY(QFile::link(other.fileName(), fx.site() + "/more.htm"));
  fx.press(f.NextButt);
  fx.dialogs->calls.clear();
  fx.press(f.NextButt);

  // The run ends on its results; the page alone is named, with its reason,
  // in the closing box, and the other page is written.
  QCOMPARE(f.activePage(), int(TSlimwell::TabSheet7));
  QVERIFY(!f.lblBustedSize->text().isEmpty());
  QCOMPARE(fx.dialogs->calls.size(), 1);
  QCOMPARE(fx.dialogs->calls[0].kind, QString("listMessage"));
  QCOMPARE(fx.dialogs->calls[0].text, QString("1 page was not written:"));
  QCOMPARE(fx.dialogs->calls[0].items,
           QStringList{"more.htm: is now reached through a link, so it is not opened"});
  QVERIFY(QFileInfo::exists(fx.dest() + "/index.htm"));
  QVERIFY(!QFileInfo::exists(fx.dest() + "/more.htm"));
  QVERIFY(QFileInfo::exists(fx.dest() + "/big_sm.jpg"));
  QVERIFY(f.FinishButt->isVisible());
}

void TestSlimwell::wizardDestinationChooserHandsOnlyAFolder_data()
{
  QTest::addColumn<QString>("answer");  // what the folder dialog gives; "SITE" is replaced
  QTest::addColumn<QString>("field");   // what the destination field then holds
  QTest::addColumn<QString>("refusal"); // the start of the box shown, if any
  QTest::newRow("a folder") << "DEST"
                            << "DEST"
                            << "";
  QTest::newRow("cancelled") << ""
                             << "BEFORE"
                             << "";
  QTest::newRow("the root") << "/"
                            << "BEFORE"
                            << "The busted files cannot be stored in the root directory";
  QTest::newRow("the root, through a name with steps") << "/tmp/.."
                                                       << "BEFORE"
                                                       << "The busted files cannot be stored";
  // Made when the run begins.
  QTest::newRow("a folder not made yet") << "DEST/new"
                                         << "DEST/new"
                                         << "";
}

void TestSlimwell::wizardDestinationChooserHandsOnlyAFolder()
{
  QFETCH(QString, answer);
  QFETCH(QString, field);
  QFETCH(QString, refusal);
  WizardFixture fx;
  TSlimwell& f = *fx.form;
  QVERIFY(QDir().mkpath(fx.dest()));
  const QString before = fx.root.path() + "/before";
  QVERIFY(QDir().mkpath(before));
  const auto fill = [&](QString text) {
    return QDir::toNativeSeparators(text.replace("DEST", fx.dest()).replace("BEFORE", before));
  };
  fx.toTreatmentPage(before);
  fx.press(f.BackButt);
  QCOMPARE(f.activePage(), int(TSlimwell::TabSheet3));
  fx.dialogs->calls.clear();
  fx.dialogs->answers.push_back(fill(answer));
  f.btnSaveBustedFiles->click();
  QCOMPARE(f.txtBustedFileDirectory->text(), fill(field));
  if (refusal.isEmpty()) {
    QCOMPARE(fx.dialogs->calls.size(), 1); // the chooser only
  } else {
    QCOMPARE(fx.dialogs->calls.size(), 2);
    QVERIFY2(fx.dialogs->calls[1].text.startsWith(fill(refusal)),
             qPrintable(fx.dialogs->calls[1].text));
  }
  // Twice in a row: the same again.
  fx.dialogs->answers.push_back(fill(answer));
  f.btnSaveBustedFiles->click();
  QCOMPARE(f.txtBustedFileDirectory->text(), fill(field));
}

void TestSlimwell::wizardNamesFilesWrittenUnderNumberedNames()
{
  WizardFixture fx;
  TSlimwell& f = *fx.form;
  // The user's own files at two names the run would write.
  QDir().mkpath(fx.dest());
  for (const QString& name : {QString("index.htm"), QString("big.jpg")}) {
    QFile own(fx.dest() + '/' + name);
    QVERIFY(own.open(QIODevice::WriteOnly));
    own.write("the user's own");
  }
  fx.toTreatmentPage(fx.dest());
  fx.press(f.NextButt);
  fx.dialogs->calls.clear();
  QTest::mouseClick(f.NextButt, Qt::LeftButton);
  QCOMPARE(f.activePage(), int(TSlimwell::TabSheet7));

  // Told over the results, each numbered name beside the one it stands for.
  QCOMPARE(fx.dialogs->calls.size(), 1);
  const auto& told = fx.dialogs->calls[0];
  QCOMPARE(told.kind, QString("listMessage"));
  QCOMPARE(told.type, int(platform::MsgDlgType::Information));
  QVERIFY2(told.text.startsWith("2 files were written under numbered names"),
           qPrintable(told.text));
  QStringList items = told.items;
  items.sort();
  QCOMPARE(items, (QStringList{"big_2.jpg (beside big.jpg)", "index_2.htm (beside index.htm)"}));
  for (const QString& name : {QString("index.htm"), QString("big.jpg")}) {
    QFile own(fx.dest() + '/' + name);
    QVERIFY(own.open(QIODevice::ReadOnly));
    QCOMPARE(own.readAll(), QByteArray("the user's own"));
  }
  QFile page(fx.dest() + "/index_2.htm");
  QVERIFY(page.open(QIODevice::ReadOnly));
  QVERIFY(page.readAll().contains("<img src=\"big_2.jpg\" alt=x LOWSRC=\"big_sm.jpg\">"));
}

void TestSlimwell::folderChooserGivesWhatWasTyped_data()
{
  QTest::addColumn<QString>("typed"); // "ROOT" is the test's folder
  QTest::addColumn<int>("key");
  QTest::addColumn<QString>("answer");
  QTest::newRow("a new folder, by its whole path, Enter")
      << "ROOT/u/out2" << int(Qt::Key_Return) << "ROOT/u/out2";
  QTest::newRow("a folder there, by its name") << "u" << int(Qt::Key_Enter) << "ROOT/u";
  QTest::newRow("a new folder, by its name") << "out3" << int(Qt::Key_Return) << "ROOT/out3";
  QTest::newRow("a dangling link") << "ROOT/u/gone" << int(Qt::Key_Return) << "ROOT/u/gone";
  QTest::newRow("Escape") << "ROOT/u/out2" << int(Qt::Key_Escape) << "";
}

void TestSlimwell::folderChooserGivesWhatWasTyped()
{
  QFETCH(QString, typed);
  QFETCH(int, key);
  QFETCH(QString, answer);
  QTemporaryDir root;
  QVERIFY(QDir().mkpath(root.path() + "/u"));
  QVERIFY(QFile::link(root.path() + "/nowhere", root.path() + "/u/gone"));
  typed.replace("ROOT", root.path());
  answer.replace("ROOT", root.path());
  bool typedIn = false;
  // Typed into the chooser's name field once it is shown, as the user would.
  QTimer::singleShot(0, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    auto* edit = dialog ? dialog->findChild<QLineEdit*>("fileNameEdit") : nullptr;
    if (!edit)
      return;
    QApplication::setActiveWindow(dialog);
    edit->setFocus();
    if (!edit->hasFocus())
      return;
    edit->clear();
    QTest::keyClicks(edit, typed);
    QTest::keyClick(edit, Qt::Key(key));
    typedIn = true;
  });
  platform::QtDialogs dialogs;
  const QString chosen = dialogs.existingFolder(nullptr, "Select Directory", root.path());
  QVERIFY(typedIn);
  QCOMPARE(chosen, answer);
}
