// The animator's main form and compile dialog beside a headless host: the
// frame strip, the caption box, compile, copy, preview and the file commands.
#include "HostProcess.h"
#include "TestEnvironment.h"

#include "animator/AnimFiles.h"
#include "animator/Frame.h"
#include "animator/TfrmAnimator.h"
#include "animator/TfrmCompile.h"
#include "colourpicker/VelmColourPicker.h"
#include "common/HostLink.h"
#include "common/RecentFiles.h"
#include "common/VelmCombo.h"
#include "common/VelmEdit.h"
#include "common/WhatsThis.h"
#include "platform/Dialogs.h"
#include "platform/Help.h"
#include "platform/SettingsStore.h"
#include "platform/WindowMessages.h"
#include "shell/FolderBrowseDlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// An unreadable or missing file gives an empty array, so a host log that was never written reads
// as no lines.
QByteArray readFile(const QString& path)
{
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the parent folders first, so a test can write straight to a nested path such as
// "site/index.htm"; the result of open and write is not checked.
void writeFile(const QString& path, const QByteArray& bytes)
{
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
}

// Gives just the file names of the frames' images, in strip order, so tests can compare the order
// after a drop, delete or open without the temporary folder's path.
QStringList frameFiles(const TfrmAnimator& form)
{
  QStringList out;
  for (const TFrame* f : form.FrameList)
    out << QFileInfo(f->ImageFile).fileName();
  return out;
}

} // namespace

// Each test slot, and each data row of a data-driven slot, runs between init and cleanup, so it
// gets a fresh temporary folder, a freshly started host with its own document and log, and a fresh
// recording dialog object.
class TestAnimatorForm : public QObject {
  Q_OBJECT

private slots:
  void initTestCase();
  void init();
  void cleanup();

  void startState();
  void unwritableSettingsAreShownNotFatal();
  void everyHelpContextHasItsPage();
  void hostSelectionOpensOnlyAnApplet_data();
  void hostSelectionOpensOnlyAnApplet();
  void dropOrder_data();
  void dropOrder();
  void dragScrollsTheStrip();
  void stripHeight_data();
  void stripHeight();
  void selectionFrameInvertsOnce();
  void selectionShowsOnTheCell_data();
  void selectionShowsOnTheCell();
  void clicksSelectAndShow();
  void labelsShowTheirWholeText();
  void labelsStandClearOfTheirNeighbours();
  void dropDownsShowTheirWholeItems();
  void deleteAndDeleteAll();
  void captionBox();
  void fontSpinAndFit();
  void badFileNamesRefused();
  void compileSendsAndCopies();
  void previewWritesThePageAndAsksTheHost();
  void saveAndOpenRoundTrip();
  void saveRefusesFramesThatWouldNotReadBack();
  void openedPageIsNotOverwritten();
  void unreadableOrTaglessFileChangesNothing();
  void ctrlQClosesTheForm();
  void menuShortcutsWinOverEdits_data();
  void menuShortcutsWinOverEdits();
  void refusedBarKeepsTheCursor();
  void openClearsTheFrameLabels();
  void copyReportNamesMissingSideFiles();
  void emptyCopyFolderRefusedBeforeAsking();
  void sideFilesFoundAgain_data();
  void sideFilesFoundAgain();
  void linkAtSavedFile_data();
  void linkAtSavedFile();

private:
  // Helpers shared by the slots: image writes a picture file under the test folder, newForm builds
  // the main form, and hostLog reads back what the host recorded.
  QString image(const QString& name, int w = 40, int h = 30, QRgb colour = 0xff3366cc);
  std::unique_ptr<TfrmAnimator> newForm();
  QList<QJsonArray> hostLog() const;

  // Replaced in each init, so the previous test's temporary folder, with everything written into
  // it, goes when the new one is made.
  std::unique_ptr<QTemporaryDir> m_dir;
  std::unique_ptr<HostProcess> m_host;
  // Installed as the dialog instance in init; tests queue answers in it before an action and read
  // its calls and texts afterwards to see which dialogs appeared and what they said.
  std::shared_ptr<platform::RecordingDialogs> m_dialogs;
  // The document the host is started on; the compile dialog's copy folder starts as this page's
  // folder, and relative image paths in a host selection resolve against it.
  QString m_page;
  // The host writes one JSON array per line here; hostLog parses it.
  QString m_log;
};

void TestAnimatorForm::initTestCase()
{
  // Runs once before all slots: help is told not to show windows, so the help test can read the
  // recorded requests without a window opening.
  platform::HelpEngine::instance().setShowWindows(false);
}

void TestAnimatorForm::init()
{
  m_dir = std::make_unique<QTemporaryDir>();
  m_page = m_dir->filePath("site/index.htm");
  // The page uses CRLF line ends; compileSendsAndCopies relies on this to check that inserted text
  // takes the page's line end.
  writeFile(m_page, "<html><body>\r\n<p>page</p>\r\n</body></html>");
  m_log = m_dir->filePath("host.log");
  m_host = std::make_unique<HostProcess>();
  m_host->detachOutput();
  // A failed start fails the test here, before any form talks to the host.
  QVERIFY(m_host->start({"--document", m_page, "--log", m_log}));
  m_dialogs = std::make_shared<platform::RecordingDialogs>();
  platform::Dialogs::setInstance(m_dialogs);
}

// Undoes what init and the tests set up: the dialog instance, the link to the host editor, the
// host process, and any modal runner a test installed.
void TestAnimatorForm::cleanup()
{
  platform::Dialogs::setInstance(nullptr);
  // The host editor link is dropped ahead of the host process it talks to, which m_host.reset()
  // then ends.
  hostlink::HostEditor().reset();
  m_host.reset();
  // The runners tests install capture locals by reference; clearing the runner stops a later test
  // from calling one whose captures are gone.
  shell::TPTDialog::setModalRunner(nullptr);
}

// Writes a solid-colour PNG of w by h pixels (40 by 30 by default) under the test folder, making
// its folders, and returns the full path for AddFiles or for a check.
QString TestAnimatorForm::image(const QString& name, int w, int h, QRgb colour)
{
  const QString path = m_dir->filePath(name);
  QDir().mkpath(QFileInfo(path).absolutePath());
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(colour);
  img.save(path, "PNG");
  return path;
}

std::unique_ptr<TfrmAnimator> TestAnimatorForm::newForm()
{
  auto form = std::make_unique<TfrmAnimator>();
  return form;
}

// Each non-empty line is parsed as a JSON array; the empty piece after the final newline is
// skipped, and a line that is not an array yields an empty QJsonArray.
QList<QJsonArray> TestAnimatorForm::hostLog() const
{
  QList<QJsonArray> lines;
  for (const QByteArray& line : readFile(m_log).split('\n')) {
    if (!line.isEmpty())
      lines << QJsonDocument::fromJson(line).array();
  }
  return lines;
}

void TestAnimatorForm::startState()
{
  // The classes folder is removed first, so the checks below show that starting the form writes
  // both class files itself.
  QDir(animator::ClassesFolder()).removeRecursively();
  auto form = newForm();
  QVERIFY(form->StartupDone());
  // The start caption carries the version number; the reset caption checked below does not, and
  // the pause goes from 500 to 0.
  QCOMPARE(form->Caption(), QString("Animator 1.4"));
  QCOMPARE(form->txtBetweenFrames->text(), QString("500"));
  QCOMPARE(form->txtJavaWidth->text(), QString("600"));
  QCOMPARE(form->txtJavaHeight->text(), QString("200"));
  QCOMPARE(form->txtFontSize->text(), QString("16"));
  QVERIFY(QFile::exists(animator::ClassesFolder() + "/vexanim.class"));
  QVERIFY(QFile::exists(animator::ClassesFolder() + "/WrappingLabel.class"));
  // The reset is not the start state.
  form->ResetAnimation();
  QCOMPARE(form->Caption(), QString("Animator"));
  QCOMPARE(form->txtBetweenFrames->text(), QString("0"));
}

// The start writes a setting and the end saves the recent files, both
// outside the event loop: a settings file whose lock cannot be made (a
// folder of that name stops root as well as a user) is shown in the error
// box each time, and the form opens and closes.
void TestAnimatorForm::unwritableSettingsAreShownNotFatal()
{
  // A folder is made where the settings lock file would go, so the lock cannot be created at start
  // or at the end.
  const QString settings = m_dir->filePath("config/registry.reg");
  QVERIFY(QDir().mkpath(settings + ".lock"));
  // The environment variable is saved and put back by the scope guard, so later tests use the
  // usual settings file.
  const QByteArray was = qgetenv("VELMISH_REGISTRY");
  qputenv("VELMISH_REGISTRY", QFile::encodeName(settings));
  auto restore = qScopeGuard([&] { qputenv("VELMISH_REGISTRY", was); });
  auto form = newForm();
  QVERIFY(form->StartupDone());
  // Exactly one message box comes from the start; its text names the lock path and ends with a
  // full stop.
  QCOMPARE(m_dialogs->calls.size(), 1);
  QCOMPARE(m_dialogs->calls.at(0).kind, QString("messageBox"));
  QVERIFY2(m_dialogs->calls.at(0).text.contains(settings + ".lock"),
           qPrintable(m_dialogs->calls.at(0).text));
  QVERIFY(m_dialogs->calls.at(0).text.endsWith('.'));
  // What the failed start skipped stays undone.
  QCOMPARE(form->Caption(), QString("Animator"));
  // With a recent file listed, destroying the form tries to save the list, which fails on the same
  // lock and gives the second message; the settings file itself is never made.
  AddRecentFile(m_page); // something for the end to save
  form.reset();
  QCOMPARE(m_dialogs->calls.size(), 2);
  QVERIFY(m_dialogs->calls.at(1).text.contains(settings + ".lock"));
  QVERIFY(!QFile::exists(settings));
}

void TestAnimatorForm::everyHelpContextHasItsPage()
{
  auto form = newForm();
  // The help folder is found by the help file's name and must exist beside the program with at
  // least its first page.
  const QString folder = platform::HelpEngine::instance().helpFolder("animcraft.hlp");
  QVERIFY2(!folder.isEmpty(), "help/animcraft beside the program");
  QVERIFY(QFile::exists(folder + "/1.htm"));
  int checked = 0;
  for (QWidget* w : form->findChildren<QWidget*>()) {
    // A positive helpContext property names a page file in the help folder, for example 12 needs
    // "12.htm".
    const int f1 = w->property("helpContext").toInt();
    if (f1 > 0)
      QVERIFY2(QFile::exists(QString("%1/%2.htm").arg(folder).arg(f1)),
               qPrintable(QString::number(f1)));
    // What's This: a positive tag is a popup, a negative one a topic.
    const int tag = ControlTag(w);
    if (tag > 0)
      QVERIFY2(QFile::exists(QString("%1/popup-%2.txt").arg(folder).arg(tag)),
               qPrintable(QString::number(tag)));
    if (tag < 0)
      QVERIFY2(QFile::exists(QString("%1/%2.htm").arg(folder).arg(-tag)),
               qPrintable(QString::number(tag)));
    // Each widget adds one for a help context and one for a What's This tag; more than ten in all
    // shows that the loop checked real tags and did not pass on an empty form.
    checked += (f1 != 0) + (tag != 0);
  }
  QVERIFY(checked > 10);
  // Requests are cleared so the check below sees only what the right-click on btnAdd asked for.
  platform::HelpEngine::instance().clearRequests();
  m_dialogs->answers.push_back(0); // "What's This ?" chosen from the right-click menu
  // The queued answer 0 picks the first item of the right-click popup; the joined request list
  // must then hold " 6".
  form->ct->HandleMouseDown(form->btnAdd, Qt::RightButton);
  QVERIFY2(platform::HelpEngine::instance().requests().join(' ').contains(" 6"),
           qPrintable(platform::HelpEngine::instance().requests().join(' ')));
}

// Only a selection holding an applet tag changes the form; plain text and a param outside an
// applet leave the pause at 500 and add no frames.
void TestAnimatorForm::hostSelectionOpensOnlyAnApplet_data()
{
  QTest::addColumn<QString>("selection");
  QTest::addColumn<QString>("pause");
  QTest::addColumn<int>("frames");
  QTest::newRow("no applet") << "<p>page</p>"
                             << "500" << 0;
  QTest::newRow("param without applet") << "<param name=pause value=7>"
                                        << "500" << 0;
  // The image list "img/f.png" is relative to the host document in site/, which is where the test
  // writes site/img/f.png.
  QTest::newRow("applet, relative to the host document")
      << "<APPLET code=vexanim width=9 height=9><param name=imagelist value=\"img/f.png\">"
         "<param name=pause value=\"250\"></APPLET>"
      << "250" << 1;
}

void TestAnimatorForm::hostSelectionOpensOnlyAnApplet()
{
  QFETCH(QString, selection);
  QFETCH(QString, pause);
  QFETCH(int, frames);
  image("site/img/f.png");
  auto form = newForm();
  // The host's text is replaced by the row's selection and all of it is selected before FormShow
  // reads the selection.
  QVariantList put{selection};
  hostlink::HostEditor()->call("replacealltext", put);
  QVariantList sel{0, int(selection.size())};
  hostlink::HostEditor()->call("setselection", sel);
  form->FormShow();
  QCOMPARE(form->txtBetweenFrames->text(), pause);
  QCOMPARE(form->FrameList.size(), frames);
}

// With frames a b c: moving the first onto the third takes a out and puts it at index 2, giving b
// c a; with exchange the two swap, giving c b a; the third onto the first gives c a b.
void TestAnimatorForm::dropOrder_data()
{
  QTest::addColumn<int>("from");
  QTest::addColumn<int>("to");
  QTest::addColumn<bool>("exchange");
  QTest::addColumn<QString>("order");
  QTest::newRow("first onto third") << 0 << 2 << false << "b c a";
  QTest::newRow("first onto third, exchange") << 0 << 2 << true << "c b a";
  QTest::newRow("third onto first") << 2 << 0 << false << "c a b";
  QTest::newRow("onto itself") << 1 << 1 << false << "a b c";
}

void TestAnimatorForm::dropOrder()
{
  QFETCH(int, from);
  QFETCH(int, to);
  QFETCH(bool, exchange);
  QFETCH(QString, order);
  auto form = newForm();
  form->AddFiles({image("a.png"), image("b.png"), image("c.png")});
  form->chkExchange->setChecked(exchange);
  TFrame* source = form->FrameList.at(from);
  TFrame* target = form->FrameList.at(to);
  // The drag is accepted only when source and target differ; dropping a frame onto itself is
  // refused and no drop is done.
  QCOMPARE(form->AnimDragOver(target, source, 5), from != to);
  if (from != to)
    form->AnimDragDrop(target, source);
  QCOMPARE(frameFiles(*form).join(' ').remove(".png"), order);
  // After the drop every frame sits at a 66-pixel pitch, so the third frame is at x 132.
  for (int i = 0; i < form->FrameList.size(); ++i)
    QCOMPARE(form->FrameList.at(i)->x(), 66 * i);
}

void TestAnimatorForm::dragScrollsTheStrip()
{
  auto form = newForm();
  QStringList files;
  for (int i = 0; i < 10; ++i)
    files << image(QString("f%1.png").arg(i));
  // Ten frames make the strip wider than its view, so the bar has room to scroll in both
  // directions.
  form->AddFiles(files);
  form->show();
  QScrollBar* bar = form->scrFrames->horizontalScrollBar();
  QVERIFY(bar->maximum() > 20);
  // Near the right edge of what shows: 10 pixels on; in the middle: nothing.
  form->scrFramesDragOver(form->scrFrames->width() - 5);
  // Five pixels in from the right edge of the view is inside the scrolling zone; the bar moves
  // from 0 to 10.
  QCOMPARE(bar->value(), 10);
  form->scrFramesDragOver(bar->value() + 200);
  QCOMPARE(bar->value(), 10);
  // Over a frame, its position counts from the strip's start.
  TFrame* last = form->FrameList.last();
  // Hovering over the last frame scrolls on by another 10, to 20.
  form->AnimDragOver(last, form->FrameList.first(), 0);
  QCOMPARE(bar->value(), 20);
  // Five pixels past the scrolled-off part is near the left edge, so the bar steps back by 10,
  // from 20 to 10.
  form->scrFramesDragOver(bar->value() + 5);
  QCOMPARE(bar->value(), 10);
}

// The strip is 72 pixels high for up to six frames and 86 for seven, 14 more; StripHeight must
// give the same number as the widget.
void TestAnimatorForm::stripHeight_data()
{
  QTest::addColumn<int>("frames");
  QTest::addColumn<int>("height");
  QTest::newRow("none") << 0 << 72;
  QTest::newRow("six") << 6 << 72;
  QTest::newRow("seven") << 7 << 86;
}

void TestAnimatorForm::stripHeight()
{
  QFETCH(int, frames);
  QFETCH(int, height);
  auto form = newForm();
  QStringList files;
  for (int i = 0; i < frames; ++i)
    files << image(QString("f%1.png").arg(i));
  // With no frames AddFiles is not called at all, so the zero-frame row checks the form's start
  // height.
  if (!files.isEmpty())
    form->AddFiles(files);
  QCOMPARE(form->scrFrames->height(), height);
  QCOMPARE(StripHeight(frames), height);
}

// The selection outline is drawn on the strip's cell, so it shows on a
// picture of any size, and the picture itself is never changed.
void TestAnimatorForm::selectionShowsOnTheCell_data()
{
  QTest::addColumn<int>("side");
  // A 40-pixel picture and one twenty times the cell's size both have to show the outline.
  QTest::newRow("small picture") << 40;
  QTest::newRow("picture twenty times the cell") << 1300;
}

void TestAnimatorForm::selectionShowsOnTheCell()
{
  QFETCH(int, side);
  QImage picture(side, side, QImage::Format_RGB32);
  picture.fill(qRgb(10, 20, 30));
  TFrame frame;
  frame.setPicture(picture);
  // The unselected grab is the reference each check below compares against.
  const QImage plain = frame.grab().toImage().convertToFormat(QImage::Format_RGB32);
  // SelectedFrameCount is shared by all frames and tests, so it is set to zero before this frame
  // is counted.
  SelectedFrameCount = 0;
  SetSelected(&frame, true);
  const QImage selected = frame.grab().toImage().convertToFormat(QImage::Format_RGB32);
  // Selecting changes only what is drawn; the frame's picture compares equal to the one set.
  QCOMPARE(frame.FramePicture(), picture);
  // Top-left corner, right edge, bottom edge: inverted once; the middle not.
  for (const QPoint p : {QPoint(1, 1), QPoint(63, 32), QPoint(32, 63)})
    QCOMPARE(selected.pixel(p) & 0xffffff, ~plain.pixel(p) & 0xffffff);
  QCOMPARE(selected.pixel(32, 32), plain.pixel(32, 32));
  SetSelected(&frame, false);
  // Deselecting gives back exactly the unselected grab.
  QCOMPARE(frame.grab().toImage().convertToFormat(QImage::Format_RGB32), plain);
}

void TestAnimatorForm::selectionFrameInvertsOnce()
{
  // An indexed picture gets an RGB copy, which the outline inverts pixel by pixel.
  QImage indexed(20, 10, QImage::Format_Indexed8);
  // A two-colour table filled with index 0 gives a uniform indexed picture.
  indexed.setColorTable({qRgb(10, 20, 30), qRgb(200, 100, 50)});
  indexed.fill(0);
  TFrame frame;
  frame.setPicture(indexed);
  const QImage before = frame.FramePicture();
  // The frame keeps an RGB32 copy of an indexed picture, which is what the outline inverts.
  QCOMPARE(before.format(), QImage::Format_RGB32);
  QImage outlined = before;
  InvertSelectionFrame(outlined);
  // Corner (1,1) lies under two sides but is inverted once; the middle is untouched.
  QCOMPARE(outlined.pixel(1, 1) & 0xffffff, ~before.pixel(1, 1) & 0xffffff);
  // (19,9) is the bottom-right corner of the 20 by 10 picture, where the right and bottom sides
  // meet.
  QCOMPARE(outlined.pixel(19, 9) & 0xffffff, ~before.pixel(19, 9) & 0xffffff);
  QCOMPARE(outlined.pixel(10, 5), before.pixel(10, 5));
  // A second inversion undoes the first, giving back the picture exactly.
  InvertSelectionFrame(outlined);
  QCOMPARE(outlined, before);
  SelectedFrameCount = 0;
  SetSelected(&frame, true);
  QCOMPARE(SelectedFrameCount, 1);
  // Selecting an already selected frame does not count it twice.
  SetSelected(&frame, true);
  QCOMPARE(SelectedFrameCount, 1);
  SetSelected(&frame, false);
  QCOMPARE(SelectedFrameCount, 0);
  // After select and deselect the picture is still the RGB copy made at setPicture.
  QCOMPARE(frame.FramePicture(), before);
}

void TestAnimatorForm::clicksSelectAndShow()
{
  auto form = newForm();
  form->AddFiles({image("a.png", 120, 60), image("b.png")});
  TFrame* a = form->FrameList.at(0);
  TFrame* b = form->FrameList.at(1);
  a->CaptionText = "first";
  // A click is a mouse-down followed by AnimClick; a plain click selects the frame and shows its
  // size, file name and caption.
  form->AnimMouseDown(a, Qt::NoModifier);
  form->AnimClick(a);
  QVERIFY(a->IsSelected());
  QCOMPARE(form->lblSize->text(), QString("Image Size : 120 by 60"));
  QVERIFY(form->lblFilename->text().endsWith("a.png"));
  QCOMPARE(form->txtCaption->toPlainText(), QString("first"));
  QCOMPARE(form->CurrentFrame, a);
  // A Ctrl+click adds b to the selection; with two frames selected the size and file name labels
  // are emptied and CurrentFrame stays a.
  form->AnimMouseDown(b, Qt::ControlModifier);
  form->AnimClick(b);
  QVERIFY(a->IsSelected() && b->IsSelected());
  QCOMPARE(form->lblSize->text(), QString());
  QCOMPARE(form->lblFilename->text(), QString());
  QCOMPARE(form->CurrentFrame, a);
  // Ctrl+click takes b off again: a is the one selected frame, but the
  // clicked frame is the one shown.
  form->AnimClick(b);
  QCOMPARE(SelectedFrameCount, 1);
  QCOMPARE(form->CurrentFrame, b);
}

// Every label shows its whole text, the image size of a large frame too.
void TestAnimatorForm::labelsShowTheirWholeText()
{
  auto form = newForm();
  form->AddFiles({image("big.png", 1024, 768)});
  form->AnimMouseDown(form->FrameList.first(), Qt::NoModifier);
  form->AnimClick(form->FrameList.first());
  QCOMPARE(form->lblSize->text(), QString("Image Size : 1024 by 768"));
  QStringList clipped;
  for (QLabel* label : form->findChildren<QLabel*>()) {
    if (label->text().isEmpty() || label == form->lblFilename)
      continue;
    const int needed = label->fontMetrics().horizontalAdvance(label->text().trimmed());
    // The label's rectangle is mapped into form coordinates so it can be tested against the form's
    // own rectangle.
    const QRect inForm(label->mapTo(form.get(), QPoint(0, 0)), label->size());
    if (needed > label->contentsRect().width() || !form->rect().contains(inForm))
      clipped << QString("\"%1\" needs %2 of %3 at %4")
                     .arg(label->text())
                     .arg(needed)
                     .arg(label->contentsRect().width())
                     .arg(inForm.x());
  }
  QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join("; ")));
}

// Every drop-down list's field shows each of its items whole ("No Sideways
// Movement" too).
void TestAnimatorForm::dropDownsShowTheirWholeItems()
{
  auto form = newForm();
  QStringList clipped;
  for (QComboBox* combo : form->findChildren<QComboBox*>()) {
    // Editable combos show their text in an edit and are not checked.
    if (combo->isEditable())
      continue;
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.rect = combo->rect();
    // The width checked is that of the style's edit field, not the whole combo, so the drop-down
    // arrow does not count as room.
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                       QStyle::SC_ComboBoxEditField, combo);
    for (int i = 0; i < combo->count(); ++i) {
      const int needed = combo->fontMetrics().horizontalAdvance(combo->itemText(i));
      if (needed > field.width())
        clipped << QString("\"%1\" needs %2 of %3")
                       .arg(combo->itemText(i))
                       .arg(needed)
                       .arg(field.width());
    }
  }
  QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join("; ")));
}

// A label's text, its trailing blank included, ends a few pixels before the
// control beside it ("Filename : " before the file's name).
void TestAnimatorForm::labelsStandClearOfTheirNeighbours()
{
  auto form = newForm();
  form->AddFiles({image("a.png")});
  form->AnimMouseDown(form->FrameList.first(), Qt::NoModifier);
  form->AnimClick(form->FrameList.first());
  QVERIFY(!form->lblFilename->text().isEmpty());
  // A label's text must end at least 4 pixels before a neighbour.
  const int gap = 4;
  QStringList touching;
  for (QLabel* label : form->findChildren<QLabel*>()) {
    // The file's name is cut at its label's width.
    if (label->text().isEmpty() || label->isHidden() || label == form->lblFilename ||
        (label->alignment() & Qt::AlignRight))
      continue;
    // The untrimmed text is measured, so a trailing blank counts; for example a label at 10 with
    // its text 90 wide ends at 100.
    const int textEnd = label->x() + label->contentsRect().x() +
                        label->fontMetrics().horizontalAdvance(label->text());
    for (QObject* o : label->parent()->children()) {
      auto* w = qobject_cast<QWidget*>(o);
      // Only visible siblings that start at or to the right of the label and overlap it vertically
      // count as beside it.
      if (!w || w == label || w->isHidden() || w->x() < label->x() ||
          w->y() >= label->geometry().bottom() || w->geometry().bottom() <= label->y())
        continue;
      // A neighbour at 102 after text ending at 100 leaves 2 pixels, less than the gap, and is
      // reported.
      if (w->x() - textEnd < gap)
        touching << QString("\"%1\" ends at %2, %3 starts at %4")
                        .arg(label->text())
                        .arg(textEnd)
                        .arg(w->metaObject()->className())
                        .arg(w->x());
    }
  }
  QVERIFY2(touching.isEmpty(), qPrintable(touching.join("; ")));
}

void TestAnimatorForm::deleteAndDeleteAll()
{
  auto form = newForm();
  form->AddFiles({image("a.png"), image("b.png"), image("c.png")});
  // With nothing selected Delete removes nothing and the size label keeps its empty "Size :" text.
  form->btnDeleteClick(); // nothing selected
  QCOMPARE(form->FrameList.size(), 3);
  QCOMPARE(form->lblSize->text(), QString("Size :"));
  form->AnimMouseDown(form->FrameList.at(1), Qt::NoModifier);
  form->AnimClick(form->FrameList.at(1));
  // Deleting the selected middle frame leaves a and c, clears CurrentFrame and sets the selected
  // count to zero.
  form->btnDeleteClick();
  QCOMPARE(frameFiles(*form), (QStringList{"a.png", "c.png"}));
  QCOMPARE(form->CurrentFrame, nullptr);
  QCOMPARE(SelectedFrameCount, 0);

  // Delete All answered No keeps the frames and the file name.
  const QString jas = m_dir->filePath("keep.jas");
  // The queued path is what the save dialog returns, so the form gets a current file name to keep
  // or drop.
  m_dialogs->answers.push_back(jas);
  form->mnuFileSaveAsClick();
  QCOMPARE(form->CurrentFileName(), jas);
  // The queued No answers the Delete All question.
  m_dialogs->answers.push_back(int(platform::mrNo));
  form->btnDeleteAllClick();
  QCOMPARE(form->FrameList.size(), 2);
  QCOMPARE(form->Caption(), QString("Animator - [%1]").arg(jas));
  QCOMPARE(form->CurrentFileName(), jas);
  m_dialogs->answers.push_back(int(platform::mrYes));
  form->btnDeleteAllClick();
  QVERIFY(form->FrameList.isEmpty());
  // Yes empties the strip and drops the file name, and the caption goes back to the start caption
  // with the version.
  QCOMPARE(form->Caption(), QString("Animator 1.4"));
  QCOMPARE(form->CurrentFileName(), QString());
}

void TestAnimatorForm::captionBox()
{
  auto form = newForm();
  // Before any frame is chosen, typed caption text is refused: the box is emptied and a message
  // asks for a frame.
  form->txtCaption->setPlainText("typed too early");
  QCOMPARE(form->txtCaption->toPlainText(), QString());
  QVERIFY(m_dialogs->texts().contains("Please click on a frame before setting the caption."));
  form->AddFiles({image("a.png")});
  TFrame* a = form->FrameList.at(0);
  form->AnimMouseDown(a, Qt::NoModifier);
  form->AnimClick(a);
  // A CRLF line break is stored as a single space, so "two\r\nlines" becomes "two lines".
  form->txtCaption->setPlainText("two\r\nlines");
  QCOMPARE(a->CaptionText, QString("two lines"));
  m_dialogs->calls.clear();
  // The bar is removed from the caption, with one message for the refusal.
  form->txtCaption->setPlainText("a|b");
  QCOMPARE(a->CaptionText, QString("ab"));
  QCOMPARE(m_dialogs->calls.size(), 1);
}

void TestAnimatorForm::fontSpinAndFit()
{
  auto form = newForm();
  // Font size stops at 0 going down and at 127 going up.
  form->txtFontSize->setText("0");
  form->spnFontSizeDownClick();
  QCOMPARE(form->txtFontSize->text(), QString("0"));
  form->txtFontSize->setText("127");
  form->spnFontSizeUpClick();
  QCOMPARE(form->txtFontSize->text(), QString("127"));
  // Fit with no frames sets width and height to 0; with 120 by 30 and 50 by 80 it takes the
  // largest of each, 120 and 80.
  form->btnFitClick();
  QCOMPARE(form->txtJavaWidth->text(), QString("0"));
  QCOMPARE(form->txtJavaHeight->text(), QString("0"));
  form->AddFiles({image("a.png", 120, 30), image("b.png", 50, 80)});
  form->btnFitClick();
  QCOMPARE(form->txtJavaWidth->text(), QString("120"));
  QCOMPARE(form->txtJavaHeight->text(), QString("80"));
}

void TestAnimatorForm::badFileNamesRefused()
{
  auto form = newForm();
  // The image list is written comma-separated, so a file whose name has a comma is refused and
  // named in the message while the others are added.
  form->AddFiles({image("ok.png"), image("a,b.png")});
  QCOMPARE(frameFiles(*form), QStringList{"ok.png"});
  QVERIFY(m_dialogs->texts().last().contains("a,b.png"));
}

void TestAnimatorForm::compileSendsAndCopies()
{
  auto form = newForm();
  // Compile with no frames only shows a message.
  form->btnCompileClick();
  QVERIFY(m_dialogs->texts().last().startsWith("You have not added any images"));
  form->AddFiles({image("pics/a.png"), image("pics/b.png"), image("pics/c.png")});
  writeFile(m_dir->filePath("pics/tune.au"), "au");
  form->txtSoundtrack->setText(m_dir->filePath("pics/tune.au"));

  TfrmCompile dialog(form.get());
  // The copy folder is the host document's folder.
  QCOMPARE(dialog.txtCopyDir->text(), QFileInfo(m_page).absolutePath() + "/");
  // By default the image list holds the names alone.
  QVERIFY(dialog.txtHTML->toPlainText().contains("value=\"a.png,b.png,c.png\""));
  dialog.rbOtherDir->click();
  QVERIFY(dialog.txtHTML->toPlainText().contains("value=\"a.png,b.png,c.png\""));
  // With another folder chosen its text is put before each name.
  dialog.txtDir->setText("img/");
  QVERIFY(dialog.txtHTML->toPlainText().contains("value=\"img/a.png,img/b.png,img/c.png\""));
  // Relative paths go from the copy folder, site/, to the images in pics/, giving "../pics/".
  dialog.rbRelative->click();
  QVERIFY(dialog.txtHTML->toPlainText().contains(
      "value=\"../pics/a.png,../pics/b.png,../pics/c.png\""));
  QVERIFY(dialog.btnOut->isEnabled());

  // The HTML is sent into the host's document; its whole text is then read back to look for it.
  dialog.btnOutClick();
  QCOMPARE(m_dialogs->texts().last(), QString("Java animation code copied to Tandril."));
  QVariantList none;
  const QString doc = hostlink::HostEditor()->call("getalltext", none).toString();
  // What a tool puts in takes the page's line end.
  const QString nl = doc.contains(QLatin1String("\r\n")) ? "\r\n" : "\n";
  // The dialog text is brought to LF and then to the page's line end, so it matches however the
  // page ends its lines.
  QVERIFY(doc.contains(dialog.txtHTML->toPlainText().replace("\r\n", "\n").replace("\n", nl)));

  // Copy all into a folder that does not exist yet: created, six files.
  dialog.chkCopyAllFiles->setChecked(true);
  QCOMPARE(dialog.lblCopyHeading->text(), QString("Copy All Files To"));
  const QString out = m_dir->filePath("out");
  dialog.txtCopyDir->setText(out);
  // Two confirmations are answered Yes; the six files are the three images, the soundtrack and the
  // two class files.
  m_dialogs->answers = {int(platform::mrYes), int(platform::mrYes)};
  dialog.btnCopyFilesClick();
  QCOMPARE(m_dialogs->texts().last(), QString("6 files copied to %1.").arg(out));
  QVERIFY(QFile::exists(out + "/c.png") && QFile::exists(out + "/WrappingLabel.class"));

  // Browsing starts one level above a folder typed without a trailing
  // separator; a confirmed choice becomes the copy folder.
  const QString chosen = m_dir->filePath("chosen");
  QDir().mkpath(chosen);
  QString started;
  // The modal runner stands in for showing the folder dialog: it records where browsing started,
  // sets the tree to the chosen folder and accepts.
  shell::TPTDialog::setModalRunner([&](QDialog& form) {
    started = dialog.pFolder->GetFolderPath();
    static_cast<shell::TPTFrmFolderBrowseDlg&>(form).PTShellTree1->Folder().SetPath(chosen);
    return int(QDialog::Accepted);
  });
  dialog.btnBrowseDirClick();
  // "out" has no trailing separator, so browsing starts in its parent, the test folder.
  QCOMPARE(QDir::cleanPath(started), m_dir->path());
  QCOMPARE(QDir::cleanPath(dialog.txtCopyDir->text()), chosen);
  // Cancelled, the copy folder stays.
  dialog.txtCopyDir->setText(out);
  // The tree is set to a folder but the dialog is rejected, so txtCopyDir must keep "out".
  shell::TPTDialog::setModalRunner([&](QDialog& form) {
    static_cast<shell::TPTFrmFolderBrowseDlg&>(form).PTShellTree1->Folder().SetPath(chosen);
    return int(QDialog::Rejected);
  });
  dialog.btnBrowseDirClick();
  QCOMPARE(dialog.txtCopyDir->text(), out);
  shell::TPTDialog::setModalRunner(nullptr);
}

void TestAnimatorForm::previewWritesThePageAndAsksTheHost()
{
  // The host offers only the browsers it can start; this one can.
  const QString browser = "Software\\Velmish\\Tandril\\Options\\Browsers\\1";
  QVERIFY(platform::SettingsStore::user().writeString(browser, "Caption", "Default browser"));
  QVERIFY(platform::SettingsStore::user().writeString(browser, "Program", "/bin/true"));
  auto form = newForm();
  form->AddFiles({image("pics/a.png"), image("pics/b.png")});
  // Answer 0 picks the first item of the browser popup.
  m_dialogs->answers.push_back(0);
  form->btnPreviewClick();
  const auto& menu = m_dialogs->calls.last();
  QCOMPARE(menu.kind, QString("popupMenu"));
  QCOMPARE(menu.items.first(), QString("Default browser"));
  const QString page = animator::PreviewFolder() + "/~jvprev.htm";
  const QString text = QString::fromUtf8(readFile(page));
  // The preview page must equal the page text built from the applet tag for the current image
  // list, and the images and class files are copied beside it.
  QCOMPARE(text, animator::PreviewPageText(form->BuildAppletTag(form->BuildImageList(0, {}))));
  QVERIFY(QFile::exists(animator::PreviewFolder() + "/a.png"));
  QVERIFY(QFile::exists(animator::PreviewFolder() + "/vexanim.class"));
  const QList<QJsonArray> log = hostLog();
  QVERIFY(!log.isEmpty());
  // The host is asked to preview the written page with browser "1", the key of the settings entry.
  QCOMPARE(log.last(), (QJsonArray{"PreviewWith", page, "1"}));

  // The menu from a list: a trailing separator adds nothing.
  QCOMPARE(form->FillBrowserMenu({"First=1", "Second=2", ""}), (QStringList{"First", "Second"}));
  QCOMPARE(form->popBrowser, (QStringList{"1", "2"}));
}

void TestAnimatorForm::saveAndOpenRoundTrip()
{
  // A space in the file name and a subfolder check the path through save and open.
  const QString jas = m_dir->filePath("anims/my anim.jas");
  QDir().mkpath(QFileInfo(jas).absolutePath());
  {
    auto form = newForm();
    form->AddFiles({image("pics/a.png"), image("pics/b.png")});
    form->FrameList.at(1)->CaptionText = "say \"hi\" & <wave>";
    form->txtJavaWidth->setText("321");
    form->txtRepeat->setText("4");
    form->cmbEdge->setCurrentIndex(1);
    form->cmbFontName->setCurrentIndex(2);
    form->cmbFontStyle->setCurrentIndex(1);
    form->txtFontSize->setText("22");
    form->vlcpBGColour->setText("255,128,0");
    form->vlcpBGColour->SetRGBMode(true);
    form->vlcpBGColour->setText("255,128,0");
    // With no file yet, Save opens the save dialog; only the next Save has a queued answer.
    form->mnuFileSaveClick(); // no file yet: Save As
    QCOMPARE(m_dialogs->calls.last().kind, QString("saveFileName"));
    m_dialogs->answers.push_back(jas);
    form->mnuFileSaveClick();
    QCOMPARE(m_dialogs->texts().last(), jas + " saved.");
    QCOMPARE(form->Caption(), "Animator - [" + jas + "]");
  }
  const QString saved = QString::fromUtf8(readFile(jas));
  // The saved file starts with the applet tag and a CRLF; the width is the 321 typed and the
  // height the default 200.
  QVERIFY(saved.startsWith("<applet code=\"vexanim\" width=321 height=200>\r\n"));
  QVERIFY(saved.contains("value=\"file://" + m_dir->filePath("pics/a.png")));
  // RGB 255,128,0 is written as hex: 255 is FF, 128 is 80, 0 is 00, giving #FF8000.
  QVERIFY(saved.contains("<param name=\"bg\" value=\"#FF8000\">"));
  QVERIFY(saved.endsWith("</applet>"));

  auto form = newForm();
  QVERIFY(form->OpenAnimationFile(jas));
  QCOMPARE(frameFiles(*form), (QStringList{"a.png", "b.png"}));
  // Quotes, ampersand and angle brackets in a caption come back unchanged after save and open.
  QCOMPARE(form->FrameList.at(1)->CaptionText, QString("say \"hi\" & <wave>"));
  QCOMPARE(form->txtJavaWidth->text(), QString("321"));
  QCOMPARE(form->txtRepeat->text(), QString("4"));
  QCOMPARE(form->cmbEdge->currentIndex(), 1);
  // Font index 2 reads back by name as Courier.
  QCOMPARE(form->cmbFontName->currentText(), QString("Courier"));
  QCOMPARE(form->cmbFontStyle->currentIndex(), 1);
  QCOMPARE(form->txtFontSize->text(), QString("22"));
  QCOMPARE(form->vlcpBGColour->GetHexColour(), QString("FF8000"));
  QCOMPARE(form->Caption(), "Animator - [" + jas + "]");
  // Opening a file puts it first in the recent files.
  QCOMPARE(RecentFileNames().first(), jas);
  // Saving again writes the same bytes.
  form->mnuFileSaveClick();
  // A second save of the opened file writes the same bytes as the first.
  QCOMPARE(QString::fromUtf8(readFile(jas)), saved);
}

void TestAnimatorForm::saveRefusesFramesThatWouldNotReadBack()
{
  auto form = newForm();
  // Only the folder name has a comma, so AddFiles takes the frame, but Save As refuses because the
  // comma-separated list would not read back, and no file is made.
  form->AddFiles({image("pics,2/a.png"), image("pics/b.png")});
  const QString jas = m_dir->filePath("comma.jas");
  m_dialogs->answers.push_back(jas);
  form->mnuFileSaveAsClick();
  QVERIFY(m_dialogs->texts().last().contains("cannot be saved"));
  QVERIFY(!QFile::exists(jas));
}

void TestAnimatorForm::openedPageIsNotOverwritten()
{
  image("other/img/x.png");
  const QString page = m_dir->filePath("other/page.htm");
  // The page's image list "img/x.png" is relative to the page in other/.
  const QByteArray pageBytes = "<html><body><applet code=vexanim width=5 height=6>"
                               "<param name=imagelist value=\"img/x.png\"></applet></body></html>";
  writeFile(page, pageBytes);
  auto form = newForm();
  QVERIFY(form->OpenAnimationFile(page));
  // Relative to the opened page, not to the host's document.
  QCOMPARE(frameFiles(*form), QStringList{"x.png"});
  // Opening a page, not a saved animation, leaves no current file name, so Save asks for a new
  // name and the page's bytes stay as they were.
  QCOMPARE(form->CurrentFileName(), QString());
  m_dialogs->calls.clear();
  form->mnuFileSaveClick();
  QCOMPARE(m_dialogs->calls.first().kind, QString("saveFileName"));
  QCOMPARE(readFile(page), pageBytes);
}

void TestAnimatorForm::unreadableOrTaglessFileChangesNothing()
{
  auto form = newForm();
  form->AddFiles({image("a.png")});
  const QString jas = m_dir->filePath("bound.jas");
  m_dialogs->answers.push_back(jas);
  form->mnuFileSaveAsClick();
  // The recent files are taken after Save As, so the opens below must leave them exactly as they
  // are now.
  const QStringList recentBefore = RecentFileNames();
  const QString plain = m_dir->filePath("plain.htm");
  writeFile(plain, "<p>no applet here</p>");
  // A file with no applet tag is refused with a message, and frames, file name and recent files
  // stay as before.
  QVERIFY(!form->OpenAnimationFile(plain));
  QVERIFY(m_dialogs->texts().last().contains("holds no applet tag"));
  QCOMPARE(frameFiles(*form), QStringList{"a.png"});
  QCOMPARE(form->CurrentFileName(), jas);
  QCOMPARE(RecentFileNames(), recentBefore);
  // A file that does not exist throws std::exception, and the frames and recent files are again
  // untouched.
  QVERIFY_THROWS_EXCEPTION(std::exception, form->OpenAnimationFile(m_dir->filePath("none.jas")));
  QCOMPARE(frameFiles(*form), QStringList{"a.png"});
  QCOMPARE(RecentFileNames(), recentBefore);
}

// File > Exit and Command > Exit are one action: Ctrl+Q is not ambiguous.
void TestAnimatorForm::ctrlQClosesTheForm()
{
  auto form = newForm();
  QAction* fileExit = nullptr;
  // The File menu's Exit is found by its text, mnemonic included.
  for (QAction* a : form->mnuFile->actions())
    if (a->text() == "E&xit")
      fileExit = a;
  QVERIFY(fileExit);
  QCOMPARE(fileExit->shortcut(), QKeySequence("Ctrl+Q"));
  int exits = 0;
  for (QMenu* menu : form->menuBar->findChildren<QMenu*>())
    for (QAction* a : menu->actions())
      if (a->shortcut() == QKeySequence("Ctrl+Q")) {
        QCOMPARE(a, fileExit);
        ++exits;
      }
  // Two menu entries carry Ctrl+Q and both are the same action, so the key has one target.
  QCOMPARE(exits, 2);
  form->show();
  QApplication::setActiveWindow(form.get());
  QVERIFY(QTest::qWaitForWindowActive(form.get()));
  // The key press goes to the active form and hides it.
  QTest::keyClick(form.get(), Qt::Key_Q, Qt::ControlModifier);
  QVERIFY(!form->isVisible());
}

// Ctrl+A (Add) and Ctrl+D (Delete) run their commands from a focused edit,
// twice in a row too, where the edit would take the key for itself.
void TestAnimatorForm::menuShortcutsWinOverEdits_data()
{
  QTest::addColumn<QString>("edit");
  QTest::newRow("number edit") << "txtDelay";
  QTest::newRow("browse edit") << "txtBackImage";
  QTest::newRow("caption memo") << "txtCaption";
  QTest::newRow("colour entry") << "vlcpBGColour";
}

void TestAnimatorForm::menuShortcutsWinOverEdits()
{
  QFETCH(QString, edit);
  auto form = newForm();
  form->AddFiles({image("a.png"), image("b.png"), image("c.png")});
  form->AnimMouseDown(form->FrameList.first(), Qt::NoModifier);
  form->AnimClick(form->FrameList.first());
  form->show();
  QApplication::setActiveWindow(form.get());
  QVERIFY(QTest::qWaitForWindowActive(form.get()));
  // The row's name picks the widget; for the colour picker it is the picker's entry widget.
  QWidget* target = edit == "txtDelay"       ? static_cast<QWidget*>(form->txtDelay)
                    : edit == "txtBackImage" ? static_cast<QWidget*>(form->txtBackImage)
                    : edit == "txtCaption"   ? static_cast<QWidget*>(form->txtCaption)
                                             : static_cast<QWidget*>(form->vlcpBGColour->entry());
  // The page of pgAnimator holding the target is made current so the target can take focus.
  for (int i = 0; i < form->pgAnimator->count(); ++i)
    if (form->pgAnimator->widget(i)->isAncestorOf(target))
      form->pgAnimator->setCurrentIndex(i);
  target->setFocus();
  QTRY_COMPARE(QApplication::focusWidget(), target);
  // Counts open-files dialogs, one for each Ctrl+A that reached the Add command.
  const auto adds = [&] {
    return std::count_if(m_dialogs->calls.cbegin(), m_dialogs->calls.cend(),
                         [](const auto& c) { return c.kind == "openFileNames"; });
  };
  // The first Ctrl+A has no queued answer: the dialog opens but nothing is added, which the count
  // of four frames after the second confirms.
  QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
  QCOMPARE(adds(), 1);
  m_dialogs->answers.push_back(QStringList{image("d.png")});
  QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
  QCOMPARE(adds(), 2);
  QCOMPARE(form->FrameList.size(), 4);
  // In a line edit Ctrl+A would select all the text; no selection shows that the menu took the
  // key.
  if (auto* line = qobject_cast<QLineEdit*>(target))
    QVERIFY(!line->hasSelectedText());
  // Delete takes the selected first frame.
  QTest::keyClick(target, Qt::Key_D, Qt::ControlModifier);
  // Delete removes the selected first frame and focus stays in the edit.
  QCOMPARE(form->FrameList.size(), 3);
  QCOMPARE(QApplication::focusWidget(), target);
}

void TestAnimatorForm::refusedBarKeepsTheCursor()
{
  auto form = newForm();
  form->AddFiles({image("a.png")});
  form->AnimMouseDown(form->FrameList.first(), Qt::NoModifier);
  form->AnimClick(form->FrameList.first());
  form->show();
  QApplication::setActiveWindow(form.get());
  QVERIFY(QTest::qWaitForWindowActive(form.get()));
  form->txtCaption->setFocus();
  // The bar is refused while typing, so "ab|c" then "d" gives "abcd" in the box and in the frame's
  // caption.
  QTest::keyClicks(form->txtCaption, "ab|c");
  QTest::keyClicks(form->txtCaption, "d");
  QCOMPARE(form->txtCaption->toPlainText(), QString("abcd"));
  QCOMPARE(form->FrameList.first()->CaptionText, QString("abcd"));
  // A bar in the middle: the cursor stays between the letters typed.
  QTest::keyClick(form->txtCaption, Qt::Key_Left);
  QTest::keyClicks(form->txtCaption, "|e");
  QCOMPARE(form->txtCaption->toPlainText(), QString("abced"));
}

void TestAnimatorForm::openClearsTheFrameLabels()
{
  const QString jas = m_dir->filePath("other.jas");
  {
    // Saved from a separate form in its own block, destroyed before the form that opens the file
    // is made.
    auto saving = newForm();
    saving->AddFiles({image("b.png", 20, 10)});
    m_dialogs->answers.push_back(jas);
    saving->mnuFileSaveAsClick();
  }
  auto form = newForm();
  form->AddFiles({image("a.png", 120, 60)});
  form->AnimMouseDown(form->FrameList.first(), Qt::NoModifier);
  form->AnimClick(form->FrameList.first());
  QCOMPARE(form->lblSize->text(), QString("Image Size : 120 by 60"));
  QVERIFY(form->OpenAnimationFile(jas));
  QCOMPARE(frameFiles(*form), QStringList{"b.png"});
  QCOMPARE(form->lblFilename->text(), QString());
  // Opening resets the file name, size and caption that were shown for the earlier frame.
  QCOMPARE(form->lblSize->text(), QString("Size :"));
  QCOMPARE(form->txtCaption->toPlainText(), QString());
}

void TestAnimatorForm::copyReportNamesMissingSideFiles()
{
  auto form = newForm();
  form->AddFiles({image("pics/a.png"), image("pics/b.png")});
  // As an older saved file leaves them when they are not beside it.
  form->txtBackImage->setText("tile.gif");
  form->txtSoundtrack->setText(m_dir->filePath("gone/tune.au"));
  TfrmCompile dialog(form.get());
  dialog.chkCopyAllFiles->setChecked(true);
  const QString out = m_dir->filePath("out");
  QDir().mkpath(out);
  dialog.txtCopyDir->setText(out);
  m_dialogs->answers = {int(platform::mrYes)};
  dialog.btnCopyFilesClick();
  const QString report = m_dialogs->texts().last();
  // Four files are copied, the two images and the two class files; the report then names each side
  // file that could not be found.
  QVERIFY2(report.startsWith(QString("4 files copied to %1.").arg(out)), qPrintable(report));
  QVERIFY2(report.contains("could not be copied"), qPrintable(report));
  QVERIFY2(report.contains("tile.gif: cannot be found"), qPrintable(report));
  QVERIFY2(report.contains(m_dir->filePath("gone/tune.au") + ": cannot be found"),
           qPrintable(report));
}

void TestAnimatorForm::emptyCopyFolderRefusedBeforeAsking()
{
  auto form = newForm();
  form->AddFiles({image("a.png")});
  TfrmCompile dialog(form.get());
  // An empty and a blank-only folder are both refused with one message, before any confirmation is
  // asked.
  for (const QString& typed : {QString(), QString("   ")}) {
    dialog.txtCopyDir->setText(typed);
    m_dialogs->calls.clear();
    dialog.btnCopyFilesClick();
    QCOMPARE(m_dialogs->calls.size(), 1);
    QCOMPARE(m_dialogs->calls.first().kind, QString("showMessage"));
    QCOMPARE(m_dialogs->texts().last(),
             QString("Please enter the directory to copy the files into."));
  }
}

// A saved file keeps what it needs to find its background and soundtrack,
// also when the file or the side files are reached through a linked folder
// ("link" leads to "anims").
void TestAnimatorForm::sideFilesFoundAgain_data()
{
  QTest::addColumn<QString>("saveIn");  // the folder of the saved file
  QTest::addColumn<QString>("where");   // of the two side files, from the test folder
  QTest::addColumn<QString>("written"); // the background's reference in the file
  QTest::addColumn<bool>("found");
  // For "below it" the files are in anims/media and the file in anims, so the reference is
  // "media/tile.png"; from pics the name alone is written and cannot be found again.
  QTest::newRow("beside the file") << "anims"
                                   << "anims"
                                   << "tile.png" << true;
  QTest::newRow("below it") << "anims"
                            << "anims/media"
                            << "media/tile.png" << true;
  QTest::newRow("elsewhere: the name alone") << "anims"
                                             << "pics"
                                             << "tile.png" << false;
  QTest::newRow("saved through the link") << "link"
                                          << "anims/media"
                                          << "media/tile.png" << true;
  QTest::newRow("side files through the link") << "anims"
                                               << "link/media"
                                               << "media/tile.png" << true;
  QTest::newRow("both through the link") << "link"
                                         << "link/media"
                                         << "media/tile.png" << true;
  QTest::newRow("elsewhere, saved through the link") << "link"
                                                     << "pics"
                                                     << "tile.png" << false;
  // "anims/shelf" leads to "store": files chosen by their real place there.
  QTest::newRow("real place behind a linked folder") << "anims"
                                                     << "store"
                                                     << "shelf/tile.png" << true;
  // Through link, anims/shelf leads to store, so store/sub/tile.png is written as
  // "shelf/sub/tile.png".
  QTest::newRow("the same, saved through the link") << "link"
                                                    << "store/sub"
                                                    << "shelf/sub/tile.png" << true;
}

void TestAnimatorForm::sideFilesFoundAgain()
{
  QFETCH(QString, saveIn);
  QFETCH(QString, where);
  QFETCH(QString, written);
  QFETCH(bool, found);
  // Every row gets a fresh test folder, so the two links are made anew: "link" leads to anims and
  // anims/shelf leads to store.
  QDir().mkpath(m_dir->filePath("anims"));
  QVERIFY(QFile::link(m_dir->filePath("anims"), m_dir->filePath("link")));
  QDir().mkpath(m_dir->filePath("store"));
  QVERIFY(QFile::link(m_dir->filePath("store"), m_dir->filePath("anims/shelf")));
  const QString jas = m_dir->filePath(saveIn + "/my anim.jas");
  // The background and soundtrack are given by full paths in the row's folder, which may go
  // through a link.
  const QString tile = image(where + "/tile.png");
  const QString tune = m_dir->filePath(where + "/tune.au");
  writeFile(tune, "au");
  {
    auto form = newForm();
    form->AddFiles({image("pics/a.png")});
    form->txtBackImage->setText(tile);
    form->txtSoundtrack->setText(tune);
    m_dialogs->answers.push_back(jas);
    form->mnuFileSaveAsClick();
  }
  const QString saved = QString::fromUtf8(readFile(jas));
  QVERIFY2(saved.contains("<param name=\"background\" value=\"" + written + "\">"),
           qPrintable(saved));
  // The soundtrack's reference is the background's with the file name swapped, as both lie in the
  // same folder.
  QVERIFY2(saved.contains("<param name=\"soundtrack\" value=\"" +
                          QString(written).replace("tile.png", "tune.au") + "\">"),
           qPrintable(saved));
  auto form = newForm();
  QVERIFY(form->OpenAnimationFile(jas));
  // When the side files cannot be found again, the fields keep the bare names as written.
  if (!found) {
    QCOMPARE(form->txtBackImage->text(), QString("tile.png"));
    QCOMPARE(form->txtSoundtrack->text(), QString("tune.au"));
    return;
  }
  // Found again: the same files, by whichever way the path goes.
  QCOMPARE(QFileInfo(form->txtBackImage->text()).canonicalFilePath(),
           QFileInfo(tile).canonicalFilePath());
  QCOMPARE(QFileInfo(form->txtSoundtrack->text()).canonicalFilePath(),
           QFileInfo(tune).canonicalFilePath());
}

// A link at the saved file's name: the user's own is written through (and
// stays a link); another user's is refused with a message naming the link,
// where it leads and whose it is, and what it leads to is left as it was.
void TestAnimatorForm::linkAtSavedFile_data()
{
  QTest::addColumn<bool>("othersLink");
  QTest::newRow("the user's own link") << false;
  QTest::newRow("another user's link") << true;
}

void TestAnimatorForm::linkAtSavedFile()
{
  QFETCH(bool, othersLink);
  // Only root can give a link to another user, so that row is skipped for others.
  if (othersLink && ::geteuid() != 0)
    QSKIP("Needs root to give a link to another user");
  const QString victim = m_dir->filePath("elsewhere/victim.jas");
  writeFile(victim, "victim");
  QDir().mkpath(m_dir->filePath("anims"));
  const QString jas = m_dir->filePath("anims/my.jas");
  // The saved name is a symbolic link to a file outside the save folder.
  QVERIFY(QFile::link(victim, jas));
  if (othersLink)
    QCOMPARE(::lchown(QFile::encodeName(jas).constData(), 65534, 65534), 0);
  auto form = newForm();
  form->AddFiles({image("pics/a.png")});
  m_dialogs->answers.push_back(jas);
  QString refusal;
  // A refused save leaves mnuFileSaveAsClick as an exception whose message is kept for the checks
  // below.
  try {
    form->mnuFileSaveAsClick();
  } catch (const std::exception& e) {
    refusal = QString::fromUtf8(e.what());
  }
  // The name stays a link in both rows; a save neither replaces nor removes it.
  QVERIFY(QFileInfo(jas).isSymLink());
  if (othersLink) {
    QVERIFY2(refusal.contains(jas) && refusal.contains(victim) && refusal.contains("nobody"),
             qPrintable(refusal));
    // When refused, the file the link leads to keeps its old bytes.
    QCOMPARE(readFile(victim), QByteArray("victim"));
    return;
  }
  QVERIFY2(refusal.isEmpty(), qPrintable(refusal));
  QCOMPARE(m_dialogs->texts().last(), jas + " saved.");
  // For the user's own link the save is written through the link into the file it leads to.
  QVERIFY(readFile(victim).startsWith("<applet code=\"vexanim\""));
}

VELMISH_TEST_MAIN(TestAnimatorForm)
#include "FormTest.moc"
