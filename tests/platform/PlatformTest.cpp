/*
 * Tests the platform layer: how the application turns exceptions into error boxes and disposes of
 * forms, the Dialogs indirection with its recording fake and the Qt message boxes, filter-string
 * conversion, the help engine, and the folder helpers. Qt Test runs the slots in declaration
 * order, with init before and cleanup after each test. init installs a fresh RecordingDialogs as
 * the Dialogs instance, so every test sees its own calls and answers. cleanup restores the real
 * dialogs and closes and clears the help engine's windows and requests. initTestCase writes a
 * small help tree that the help tests read. The terminate test must stay last because it ends the
 * application's loop.
 */
#include "TestEnvironment.h"

#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/Folders.h"
#include "platform/Help.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <stdexcept>
#include <sys/stat.h>

using namespace platform;

namespace {

// Throws from its event handler what the test asks for.
class Thrower : public QObject {
public:
  // Runs for each QEvent::User sent to the object, so it must be set before such an event arrives;
  // an empty std::function would throw std::bad_function_call instead.
  std::function<void()> action;

protected:
  // Reports User events as handled once action returns; anything else goes to QObject. Because
  // sendEvent delivers synchronously, an exception from action leaves through the event delivery
  // that the test calls.
  bool event(QEvent* e) override
  {
    if (e->type() == QEvent::User) {
      action();
      return true;
    }
    return QObject::event(e);
  }
};

// Lets a test tell closing from destroying: close events bump a shared counter, and the destructor
// appends the name to a shared log. The log therefore shows the destruction order. The counter and
// the log are not owned and must outlive the form.
class CountingForm : public QWidget {
public:
  int* closes;
  QStringList* log;
  QString name;
  CountingForm(int* c, QStringList* l, const QString& n) : closes(c), log(l), name(n) {}
  ~CountingForm() override { *log << name; }

protected:
  // Counts before handing the event to QWidget, so a close is counted even if the base handling
  // ends up ignoring it.
  void closeEvent(QCloseEvent* e) override
  {
    ++*closes;
    QWidget::closeEvent(e);
  }
};

// Creates any missing parent folders before truncating and writing. QVERIFY inside this void
// helper returns only from the helper, so a failed open is recorded but the caller goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// Uses lstat, so a symbolic link reports its own mode and not its target's. It keeps the
// permission, setuid, setgid and sticky bits, so a private folder reads 0700, and it returns -1
// when the path cannot be stat'ed.
int modeOf(const QString& path)
{
  struct stat st;
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
    return -1;
  return st.st_mode & 07777;
}

} // namespace

// Holds the fake shared with Dialogs for the current test and the program folder whose help
// subfolder the help tests resolve.
class PlatformTest : public QObject {
  Q_OBJECT

  std::shared_ptr<RecordingDialogs> m_dialogs;
  // Set once in initTestCase; the help lookup is expected to resolve references here to its
  // help/demo subfolder.
  QString m_helpRoot;

private slots:
  // Runs once before every test. The title set here is the caption expected on exception boxes,
  // showMessage and custom-typed dialogs. The index page's title tag becomes the help window
  // title. The popup text holds angle brackets so escaping can be checked.
  void initTestCase()
  {
    Application::instance()->setTitle("Test Title");
    // A program folder with help beside it.
    m_helpRoot = TestEnvironment::root() + "/prog";
    writeFile(m_helpRoot + "/help/demo/index.htm", "<html><head><title>Demo help</title></head>"
                                                   "<body>Contents</body></html>");
    writeFile(m_helpRoot + "/help/demo/5.htm", "<html><body><p>Topic five</p></body></html>");
    writeFile(m_helpRoot + "/help/demo/popup-6.txt", "Adds a frame <after> this one.\n");
  }

  void init()
  {
    // A new fake per test, so call indices and the answer queue start at zero; the shared_ptr
    // keeps it alive while Dialogs holds it.
    m_dialogs = std::make_shared<RecordingDialogs>();
    Dialogs::setInstance(m_dialogs);
  }

  void cleanup()
  {
    // Setting null falls back to the Qt dialogs, as dialogsInstanceIsTheFakeWhileSet checks. Help
    // windows and requests are cleared so each help test compares a request list of its own.
    Dialogs::setInstance(nullptr);
    HelpEngine::instance().closeWindows();
    HelpEngine::instance().clearRequests();
  }

  // --- application -------------------------------------------------------

  void exceptionInHandlerShowsErrorBox_data()
  {
    // The shown text gains a full stop unless it already ends in '.', '!' or ')'. For example
    // "Failed (3)" stays as it is, while "Größe" becomes "Größe." after a UTF-8 round trip through
    // std::string.
    QTest::addColumn<QString>("thrown");
    QTest::addColumn<QString>("shown");
    QTest::newRow("full stop added") << "'abc' is not a valid integer value"
                                     << "'abc' is not a valid integer value.";
    QTest::newRow("full stop kept") << "Done."
                                    << "Done.";
    QTest::newRow("exclamation kept") << "Stop!"
                                      << "Stop!";
    QTest::newRow("bracket kept") << "Failed (3)"
                                  << "Failed (3)";
    QTest::newRow("non-ASCII") << QString::fromUtf8("Größe") << QString::fromUtf8("Größe.");
  }
  void exceptionInHandlerShowsErrorBox()
  {
    QFETCH(QString, thrown);
    QFETCH(QString, shown);
    Thrower thrower;
    // The std::string lives outside the lambda; toStdString encodes UTF-8, so the non-ASCII row
    // checks the decoding back.
    const std::string text = thrown.toStdString();
    thrower.action = [&] { throw std::runtime_error(text); };
    QEvent event(QEvent::User);
    // Delivered at once, outside any event loop, so exactly one messageBox call must be recorded
    // before sendEvent returns.
    QCoreApplication::sendEvent(&thrower, &event);
    QCOMPARE(m_dialogs->calls.size(), 1);
    const RecordingDialogs::Call& call = m_dialogs->calls.first();
    QCOMPARE(call.kind, QString("messageBox"));
    QCOMPARE(call.text, shown);
    QCOMPARE(call.caption, QString("Test Title"));
    // Only the bits under 0xF0 are compared with MB_ICONERROR, so other flag bits may vary.
    QCOMPARE(call.flags & 0xF0u, unsigned(MB_ICONERROR));
  }

  // All four zero-delay timers fire in the order they were queued. A SilentAbort records no box, a
  // std::exception gives its message with a full stop, and a non-exception throw gives "Unknown
  // error.". Reaching "quit" shows the loop survived each throw.
  void silentAbortAndOtherThrowsDuringTheLoop()
  {
    // The loop goes on after each: all four timers run and the loop ends
    // through the last one.
    QStringList ran;
    QTimer::singleShot(0, [&] {
      ran << "abort";
      throw SilentAbort();
    });
    QTimer::singleShot(0, [&] {
      ran << "error";
      throw std::logic_error("broken");
    });
    QTimer::singleShot(0, [&] {
      ran << "odd";
      throw 42;
    });
    QTimer::singleShot(0, [&] {
      ran << "quit";
      QCoreApplication::quit();
    });
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(ran, (QStringList{"abort", "error", "odd", "quit"}));
    QCOMPARE(m_dialogs->texts(), (QStringList{"broken.", "Unknown error."}));
  }

  // Two clicks give two handler runs and two boxes, so a throw from a clicked handler must not
  // leave the button stuck or disconnected.
  void throwingClickHandlerLeavesTheButtonWorking()
  {
    QWidget form;
    auto* button = new QPushButton("Go", &form);
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] {
      ++clicks;
      throw std::runtime_error("No frames to compile");
    });
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicks, 2);
    QCOMPARE(m_dialogs->texts(), (QStringList{"No frames to compile.", "No frames to compile."}));
  }

  // The application keeps an Alt+letter that no control took out of every
  // edit, whichever form made it.
  void unclaimedAltKeysAreNeverTyped()
  {
    // Alt+n has no control to take it here, yet the edit must end with only the plain letters
    // "ab".
    QWidget form;
    auto* edit = new QLineEdit(&form);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    edit->setFocus();
    QTest::keyClick(edit, 'a');
    QTest::keyClick(edit, 'n', Qt::AltModifier);
    QTest::keyClick(edit, 'b');
    QCOMPARE(edit->text(), QStringLiteral("ab"));
  }

  // The forms are heap-allocated and never deleted by the test, so after adoptForm destroyForms
  // owns and deletes them. It deletes them in reverse adoption order, second before first, and
  // sends no close events.
  void adoptedFormsAreDestroyedWithoutClosing()
  {
    int closes = 0;
    QStringList destroyed;
    auto* first = new CountingForm(&closes, &destroyed, "first");
    auto* second = new CountingForm(&closes, &destroyed, "second");
    first->show();
    second->show();
    Application::instance()->adoptForm(first);
    Application::instance()->adoptForm(second);
    Application::instance()->destroyForms();
    QCOMPARE(destroyed, (QStringList{"second", "first"}));
    QCOMPARE(closes, 0);
  }

  // --- dialogs -----------------------------------------------------------

  void dialogsInstanceIsTheFakeWhileSet()
  {
    // While a fake is set, instance returns that exact object; after setInstance(nullptr) it
    // returns a QtDialogs.
    QCOMPARE(&Dialogs::instance(), m_dialogs.get());
    Dialogs::setInstance(nullptr);
    QVERIFY(dynamic_cast<QtDialogs*>(&Dialogs::instance()));
    Dialogs::setInstance(m_dialogs);
    QCOMPARE(&Dialogs::instance(), m_dialogs.get());
  }

  // With an empty queue the fake picks an answer from the button set: Ok over Cancel, Yes over No,
  // Cancel when Retry has no Ok, and Abort for abort/retry/ignore. The Confirmation type is
  // captioned "Confirm".
  void fakeAnswersNeutrallyWhenNothingQueued_data()
  {
    QTest::addColumn<unsigned>("buttons");
    QTest::addColumn<int>("answer");
    QTest::newRow("ok") << unsigned(mbOK) << int(mrOk);
    QTest::newRow("yes no") << unsigned(mbYes | mbNo) << int(mrYes);
    QTest::newRow("ok cancel") << unsigned(mbOK | mbCancel) << int(mrOk);
    QTest::newRow("retry cancel") << unsigned(mbRetry | mbCancel) << int(mrCancel);
    QTest::newRow("abort retry ignore") << unsigned(mbAbort | mbRetry | mbIgnore) << int(mrAbort);
  }
  void fakeAnswersNeutrallyWhenNothingQueued()
  {
    QFETCH(unsigned, buttons);
    QFETCH(int, answer);
    QCOMPARE(Dialogs::instance().messageDlg("Sure?", MsgDlgType::Confirmation, buttons), answer);
    QCOMPARE(m_dialogs->calls.size(), 1);
    QCOMPARE(m_dialogs->calls[0].type, int(MsgDlgType::Confirmation));
    QCOMPARE(m_dialogs->calls[0].flags, buttons);
    QCOMPARE(m_dialogs->calls[0].caption, QString("Confirm"));
  }

  // The first block runs with no queued answers: messageBox gives IDYES for yes/no and IDOK for
  // OK, inputQuery accepts and leaves the value, file and folder pickers give empty results, and
  // popupMenu gives -1. That block records calls 0 to 7 in call order.
  void fakeRecordsAndAnswersFromTheQueue()
  {
    Dialogs& d = Dialogs::instance();
    QCOMPARE(d.messageBox("Quit?", "Error", MB_YESNO | MB_ICONQUESTION), int(IDYES));
    QCOMPARE(d.messageBox("Note", "Caption", MB_OK), int(IDOK));
    QString value = "default";
    QVERIFY(d.inputQuery("Scheme", "Name:", value));
    QCOMPARE(value, QString("default"));
    QCOMPARE(d.openFileName(nullptr, "Open", "/x", "Gif|*.gif"), QString());
    QVERIFY(d.openFileNames(nullptr, "Open", "/x", "Gif|*.gif").isEmpty());
    QCOMPARE(d.saveFileName(nullptr, "Save", "/y", "Jas|*.jas", "jas"), QString());
    QCOMPARE(d.existingFolder(nullptr, "Pick", "/z"), QString());
    QCOMPARE(d.popupMenu({"&What's This ?"}, QPoint(3, 4)), -1);

    // Each queued answer is taken, in order, by the next call below; there are seven calls for
    // seven answers. The false makes the second inputQuery cancel and keep "Warm", and the final 0
    // picks the first menu item.
    m_dialogs->answers = {int(IDNO),
                          QString("Warm"),
                          false,
                          QString("/a.gif"),
                          QStringList{"/a.gif", "/b.gif"},
                          QString("/s.jas"),
                          0};
    QCOMPARE(d.messageBox("Quit?", "Error", MB_YESNO), int(IDNO));
    QVERIFY(d.inputQuery("Scheme", "Name:", value));
    QCOMPARE(value, QString("Warm"));
    QVERIFY(!d.inputQuery("Scheme", "Name:", value));
    QCOMPARE(value, QString("Warm"));
    QCOMPARE(d.openFileName(nullptr, "Open", "/x", "Gif|*.gif"), QString("/a.gif"));
    QCOMPARE(d.openFileNames(nullptr, "Open", "/x", "Gif|*.gif"),
             (QStringList{"/a.gif", "/b.gif"}));
    QCOMPARE(d.saveFileName(nullptr, "Save", "/y", "Jas|*.jas", "jas"), QString("/s.jas"));
    QCOMPARE(d.popupMenu({"One", "Two"}, QPoint()), 0);
    QVERIFY(m_dialogs->answers.empty());

    // showMessage takes no caption argument; the fake records the application title as its
    // caption.
    d.showMessage("Animator v1.4");
    const RecordingDialogs::Call& last = m_dialogs->calls.last();
    QCOMPARE(last.kind, QString("showMessage"));
    QCOMPARE(last.caption, QString("Test Title"));
    // Index 5 is the saveFileName call from the first block, which records the folder, the filter
    // and the default extension as passed.
    const RecordingDialogs::Call& save = m_dialogs->calls[5];
    QCOMPARE(save.kind, QString("saveFileName"));
    QCOMPARE(save.folder, QString("/y"));
    QCOMPARE(save.filter, QString("Jas|*.jas"));
    QCOMPARE(save.defaultExt, QString("jas"));
    QCOMPARE(m_dialogs->calls[7].items, QStringList{"&What's This ?"});
    QCOMPARE(m_dialogs->calls[7].pos, QPoint(3, 4));
    QCOMPARE(m_dialogs->calls[2].caption, QString("Scheme"));
    QCOMPARE(m_dialogs->calls[2].text, QString("Name:"));
  }

  void qtMessageBoxesShowAndAnswer_data()
  {
    // For messageBox rows kind holds MB_* flags and buttons is unused (0); the caption column is
    // the window title the box must show.
    QTest::addColumn<bool>("typed"); // messageDlg, else messageBox
    QTest::addColumn<int>("kind");   // MsgDlgType, or MB_* flags
    QTest::addColumn<unsigned>("buttons");
    QTest::addColumn<int>("click"); // QMessageBox::StandardButton
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("caption");
    // Typed dialogs are captioned by their type, a custom one by the title.
    QTest::newRow("dlg error ok") << true << int(MsgDlgType::Error) << unsigned(mbOK)
                                  << int(QMessageBox::Ok) << int(mrOk) << int(QMessageBox::Critical)
                                  << "Error";
    QTest::newRow("dlg confirm no")
        << true << int(MsgDlgType::Confirmation) << unsigned(mbYes | mbNo) << int(QMessageBox::No)
        << int(mrNo) << int(QMessageBox::Question) << "Confirm";
    QTest::newRow("dlg warning retry")
        << true << int(MsgDlgType::Warning) << unsigned(mbAbort | mbRetry | mbIgnore)
        << int(QMessageBox::Retry) << int(mrRetry) << int(QMessageBox::Warning) << "Warning";
    QTest::newRow("dlg information ok")
        << true << int(MsgDlgType::Information) << unsigned(mbOK) << int(QMessageBox::Ok)
        << int(mrOk) << int(QMessageBox::Information) << "Information";
    QTest::newRow("dlg custom ok")
        << true << int(MsgDlgType::Custom) << unsigned(mbOK) << int(QMessageBox::Ok) << int(mrOk)
        << int(QMessageBox::NoIcon) << "Test Title";
    // messageBox shows the caption passed ("Error") whatever the icon; MB_YESNO with no icon flag
    // gives QMessageBox::NoIcon.
    QTest::newRow("box error") << false << int(MB_OK | MB_ICONERROR) << 0u << int(QMessageBox::Ok)
                               << int(IDOK) << int(QMessageBox::Critical) << "Error";
    QTest::newRow("box yes no cancel")
        << false << int(MB_YESNOCANCEL | MB_ICONQUESTION) << 0u << int(QMessageBox::Cancel)
        << int(IDCANCEL) << int(QMessageBox::Question) << "Error";
    QTest::newRow("box yes no") << false << int(MB_YESNO) << 0u << int(QMessageBox::Yes)
                                << int(IDYES) << int(QMessageBox::NoIcon) << "Error";
  }
  void qtMessageBoxesShowAndAnswer()
  {
    QFETCH(bool, typed);
    QFETCH(int, kind);
    QFETCH(unsigned, buttons);
    QFETCH(int, click);
    QFETCH(int, answer);
    QFETCH(int, icon);
    QFETCH(QString, caption);
    QtDialogs dialogs;
    QString seenCaption;
    int seenIcon = -1;
    // Fires once the modal box is running inside the call below. It records the title and icon,
    // then presses the requested standard button, or rejects if the box lacks it, so the call
    // always returns.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box)
        return;
      seenCaption = box->windowTitle();
      seenIcon = box->icon();
      if (QAbstractButton* b = box->button(QMessageBox::StandardButton(click)))
        b->click();
      else
        box->reject();
    });
    // The pressed button comes back as an mr* value for messageDlg and an ID* value for
    // messageBox.
    const int result = typed ? dialogs.messageDlg("Text", MsgDlgType(kind), buttons)
                             : dialogs.messageBox("Text", "Error", unsigned(kind));
    QCOMPARE(result, answer);
    QCOMPARE(seenCaption, caption);
    QCOMPARE(seenIcon, icon);
  }

  void systemFiltersBecomeQtFilters_data()
  {
    // System filters alternate description|patterns; each pair becomes "description (patterns)"
    // with ';' turned into spaces, and pairs are joined by ";;". Blanks and empty patterns are
    // dropped, as is a trailing description without patterns. An empty description is replaced by
    // the patterns, and a description's own brackets are kept.
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("qt");
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("one") << "Text files|*.txt"
                         << "Text files (*.txt)";
    QTest::newRow("two") << "Text|*.txt|All|*.*"
                         << "Text (*.txt);;All (*.*)";
    QTest::newRow("several patterns") << "Gif and JPEG|*.gif;*.jpg|Gif|*.gif|JPEG|*.jpg"
                                      << "Gif and JPEG (*.gif *.jpg);;Gif (*.gif);;JPEG (*.jpg)";
    QTest::newRow("description with brackets")
        << "Quorvane File (*.jas)|*.jas|HTML Files (*.htm,*.html)|*.htm;*.html"
        << "Quorvane File (*.jas) (*.jas);;HTML Files (*.htm,*.html) (*.htm *.html)";
    QTest::newRow("blanks and empty patterns") << "Pal | *.pal ; ;*.act |"
                                               << "Pal (*.pal *.act)";
    QTest::newRow("description without pattern") << "Gif|*.gif|Orphan"
                                                 << "Gif (*.gif)";
    QTest::newRow("empty description") << "|*.bmp"
                                       << "*.bmp (*.bmp)";
  }
  void systemFiltersBecomeQtFilters()
  {
    QFETCH(QString, system);
    QFETCH(QString, qt);
    QCOMPARE(qtFilterFromSystemFilter(system), qt);
  }

  // --- help --------------------------------------------------------------

  void helpFileReferencesFindTheirFolder_data()
  {
    // A reference is a help file path and, after '>', a window name. Backslashes, a doubled
    // separator and a differently cased name still resolve to prog/help/demo. A missing file or an
    // empty reference yields an empty string.
    QTest::addColumn<QString>("reference");
    QTest::addColumn<bool>("found");
    const QString root = TestEnvironment::root() + "/prog";
    QTest::newRow("beside, in help") << root + "/help\\demo.hlp>concepdm" << true;
    QTest::newRow("beside the program") << root + "/demo.hlp>concepdm" << true;
    QTest::newRow("with a trailing separator") << root + "/\\Demo.HLP>howto" << true;
    QTest::newRow("missing") << root + "/other.hlp>x" << false;
    QTest::newRow("empty") << "" << false;
  }
  void helpFileReferencesFindTheirFolder()
  {
    QFETCH(QString, reference);
    QFETCH(bool, found);
    const QString folder = HelpEngine::instance().helpFolder(reference);
    QCOMPARE(folder, found ? QDir(m_helpRoot + "/help/demo").absolutePath() : QString());
  }

  void helpRequestsOpenTopicsPerWindow()
  {
    HelpEngine& help = HelpEngine::instance();
    // Windows are really created here. Context 1 has no page and falls back to index.htm, and the
    // window is named by the reference's part after '>' and titled from the page's title tag.
    help.setShowWindows(true);
    help.setHelpFile(m_helpRoot + "/demo.hlp>concepdm");
    QVERIFY(help.showContext(1)); // no 1.htm: the index
    QTextBrowser* main = help.window("concepdm");
    QVERIFY(main);
    QVERIFY(main->source().toLocalFile().endsWith("/help/demo/index.htm"));
    QCOMPARE(main->windowTitle(), QString("Demo help"));

    // showContextIn opens a second, separate window; a later showContext reuses the reference's
    // own window and loads the new page into it.
    QVERIFY(help.showContextIn("howtodm", 5));
    QVERIFY(help.window("howtodm") && help.window("howtodm") != main);
    QVERIFY(help.window("howtodm")->toPlainText().contains("Topic five"));
    QVERIFY(help.showContext(5)); // reuses the file's window
    QCOMPARE(help.window("concepdm"), main);
    QVERIFY(main->source().toLocalFile().endsWith("/5.htm"));

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No help topic 9"));
    QVERIFY(!help.showContext(9));
    QCOMPARE(help.requests(),
             (QStringList{"context demo.hlp concepdm 1", "context demo.hlp howtodm 5",
                          "context demo.hlp concepdm 5", "context demo.hlp concepdm 9"}));
  }

  void helpPopupsShowTheirText()
  {
    HelpEngine& help = HelpEngine::instance();
    // With windows off, popups only set lastPopupText. Popup text is HTML-escaped, and a number
    // without popup text falls back to its page. A missing topic or an unresolvable help file
    // warns and fails, yet every attempt is recorded.
    help.setShowWindows(false);
    help.setHelpFile(m_helpRoot + "/demo.hlp>concepdm");
    QVERIFY(help.showPopup(6, QPoint(10, 10)));
    QVERIFY(help.lastPopupText().contains("Adds a frame &lt;after&gt; this one."));
    QVERIFY(help.showPopup(5, QPoint(10, 10))); // no popup text: the page
    QVERIFY(help.lastPopupText().contains("Topic five"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No help popup 7"));
    QVERIFY(!help.showPopup(7, QPoint()));
    help.setHelpFile("nowhere.hlp>x");
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No help folder"));
    QVERIFY(!help.showPopup(6, QPoint()));
    QCOMPARE(help.requests(), (QStringList{"popup demo.hlp 6", "popup demo.hlp 5",
                                           "popup demo.hlp 7", "popup nowhere.hlp 6"}));
    QVERIFY(help.window("concepdm") == nullptr);
  }

  void f1ShowsTheNearestHelpContext()
  {
    HelpEngine& help = HelpEngine::instance();
    help.setShowWindows(false);
    help.setHelpFile(m_helpRoot + "/demo.hlp>concepdm");
    // Installing twice must not double the requests: each F1 below records at most one.
    help.installF1Handler();
    help.installF1Handler(); // once is enough

    QWidget form;
    form.setProperty("helpContext", 5);
    auto* layout = new QVBoxLayout(&form);
    auto* panel = new QWidget;
    layout->addWidget(panel);
    auto* plain = new QLineEdit(panel);
    auto* own = new QLineEdit(&form);
    layout->addWidget(own);
    own->setProperty("helpContext", 22);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    // plain has no helpContext, and neither has panel, so the form's 5 is used. own uses its own
    // 22, which is recorded although no page exists. Shift+F1 is ignored, and a context of 0
    // records nothing.
    QTest::keyClick(plain, Qt::Key_F1);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("No help topic 22"));
    QTest::keyClick(own, Qt::Key_F1);
    QTest::keyClick(own, Qt::Key_F1, Qt::ShiftModifier); // not plain F1
    form.setProperty("helpContext", 0);
    QTest::keyClick(plain, Qt::Key_F1); // nothing to show
    QCOMPARE(help.requests(),
             (QStringList{"context demo.hlp concepdm 5", "context demo.hlp concepdm 22"}));
  }

  // --- folders -----------------------------------------------------------

  void tempFolderIsPrivate_data()
  {
    QTest::addColumn<QString>("setup");
    QTest::newRow("missing") << "missing";
    QTest::newRow("too open") << "open";
    QTest::newRow("a link") << "link";
  }
  void tempFolderIsPrivate()
  {
    QFETCH(QString, setup);
    // The variable is saved and restored around the one call, so the final check sees tempFolder's
    // ordinary result.
    const QByteArray saved = qgetenv("VELMISH_TEMP_DIR");
    const QString wanted = TestEnvironment::root() + "/temp-" + setup;
    // "open" makes an existing folder readable by others (0705), "link" makes the wanted path a
    // symbolic link to another folder, and "missing" leaves it absent.
    if (setup == "open") {
      QVERIFY(QDir().mkpath(wanted));
      QVERIFY(QFile::setPermissions(wanted, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadOther | QFile::ExeOther));
    } else if (setup == "link") {
      QVERIFY(QDir().mkpath(TestEnvironment::root() + "/elsewhere"));
      QVERIFY(QFile::link(TestEnvironment::root() + "/elsewhere", wanted));
    }
    qputenv("VELMISH_TEMP_DIR", wanted.toLocal8Bit());
    const QString folder = tempFolder();
    qputenv("VELMISH_TEMP_DIR", saved);

    // The result ends with '/'. In every case the folder exists as a real directory of mode 0700,
    // so an existing open folder is tightened and a missing one created. A link is never used;
    // another folder is given instead.
    QVERIFY(folder.endsWith('/'));
    QCOMPARE(modeOf(folder.chopped(1)), 0700);
    QVERIFY(QFileInfo(folder.chopped(1)).isDir() && !QFileInfo(folder.chopped(1)).isSymLink());
    if (setup == "link")
      QVERIFY(folder.chopped(1) != wanted); // never through someone's link
    else
      QCOMPARE(folder, wanted + "/");
    // With the saved value back in place, the result is the test root's tmp folder.
    QCOMPARE(tempFolder(), TestEnvironment::root() + "/tmp/");
  }

  void otherFolders()
  {
    // libraryFolder defaults to ../lib beside the program folder, cleaned; VELMISH_LIB_DIR
    // overrides it and is restored afterwards.
    QCOMPARE(programFolder(), QCoreApplication::applicationDirPath());
    const QString data = userDataFolder();
    QVERIFY(data.startsWith(TestEnvironment::root() + "/data/Velmish/"));
    QVERIFY(QFileInfo(data).isDir());
    const QByteArray savedLib = qgetenv("VELMISH_LIB_DIR");
    qunsetenv("VELMISH_LIB_DIR");
    QCOMPARE(libraryFolder(), QDir::cleanPath(programFolder() + "/../lib"));
    qputenv("VELMISH_LIB_DIR", "/opt/velmish/lib");
    QCOMPARE(libraryFolder(), QString("/opt/velmish/lib"));
    qputenv("VELMISH_LIB_DIR", savedLib);
    // Data beside the program wins; otherwise the path beside it is named.
    QCOMPARE(dataPath("no-such-thing"), programFolder() + "/no-such-thing");
  }

  // --- terminate (last: it ends the application's loop for good) ---------

  void terminateBeforeTheLoopEndsItAtOnce()
  {
    // The form is created before terminate to show that terminate neither closes nor deletes it;
    // the test deletes it itself.
    Application* app = Application::instance();
    bool ranInLoop = false;
    int closes = 0;
    QStringList destroyed;
    auto* form = new CountingForm(&closes, &destroyed, "main");
    form->show();
    QVERIFY(!app->terminated());
    // Once terminated, run returns 0 without entering the loop, and terminated stays true for the
    // rest of the process.
    app->terminate(); // as during form creation
    QVERIFY(app->terminated());
    QCOMPARE(app->run(), 0); // returns without running the loop
    // A loop started anyway ends as soon as it starts: the quit was queued
    // first, before anything the loop would wait for. (The fallback only
    // keeps a broken build from hanging.)
    QTimer::singleShot(50, [&] { ranInLoop = true; });
    // This one-minute exit(1) only guards against a hang. A 0 from exec, with the 50 ms timer
    // never run, shows the queued quit ended the loop first.
    QTimer::singleShot(60000, [] { QCoreApplication::exit(1); });
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!ranInLoop);
    // No close event and no dialog call: terminate ends the run without close handlers or
    // messages.
    QCOMPARE(closes, 0); // a terminate never runs close handlers
    delete form;
    QVERIFY(m_dialogs->calls.isEmpty());
  }
};

int main(int argc, char* argv[])
{
  // The test environment is installed before the platform Application is built; using that class
  // rather than a plain QApplication puts its exception handling, form ownership and terminate
  // under test.
  TestEnvironment::install();
  Application app(argc, argv);
  app.setAttribute(Qt::AA_Use96Dpi, true);
  PlatformTest tc;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&tc, argc, argv);
}

#include "PlatformTest.moc"
