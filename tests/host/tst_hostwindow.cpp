// The host's window in this process: its page against the text the tools
// send and read, the user's typing, and the Tools menu.
#include "HostProcess.h"
#include "PageFiles.h"
#include "TestEnvironment.h"

#include "Browsers.h"
#include "EditorBuffer.h"
#include "HostDocument.h"
#include "HostService.h"
#include "HostWindow.h"
#include "PageView.h"

#include "common/HostLink.h"
#include "platform/Dialogs.h"
#include "platform/SettingsStore.h"
#include "platform/WindowMessages.h"

#include <QAction>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <climits>
#include <sys/inotify.h>
#include <unistd.h>

#include <functional>

namespace {

// The view of the window's page, where the user's keys and clicks go.
PageView* viewOf(HostWindow& window)
{
  return window.findChild<PageView*>();
}

EditorBuffer& pageOf(HostWindow& window)
{
  return viewOf(window)->buffer();
}

// The title as the window manager shows it: "[*]" is a "*" while the
// window is marked modified, and nothing otherwise.
QString shownTitle(QWidget& window)
{
  return window.windowTitle().replace("[*]", window.isWindowModified() ? "*" : "");
}

// What the widget shows of a text: one line break per line end.
QString shown(QString text)
{
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

struct Selection {
  int start;
  int length;
  QString text;
  bool operator==(const Selection&) const = default;
};

Selection selectionOf(HostDocument& doc)
{
  DocumentBuffer& b = doc.buffer();
  return {b.selectionStart(), b.selectionLength(),
          b.text().mid(b.selectionStart(), b.selectionLength())};
}

// A tool process that ends itself when the quit message comes.
class Tool {
public:
  ~Tool()
  {
    if (m_process.state() != QProcess::NotRunning) {
      m_process.kill();
      m_process.waitForFinished(10000);
    }
  }
  // The tool's check asks this process's window, so the loop must run
  // while it starts.
  bool start()
  {
    m_process.start(QCoreApplication::applicationDirPath() + "/hosttool", {});
    if (!m_process.waitForStarted(10000))
      return false;
    const QDeadlineTimer deadline(30000);
    while (!m_process.canReadLine() && m_process.state() == QProcess::Running &&
           !deadline.hasExpired())
      QTest::qWait(20);
    return m_process.readLine().trimmed() == "host running";
  }
  QProcess& process() { return m_process; }

private:
  QProcess m_process;
};

// The window with a new page and its service serving the tools, as the
// windowed host runs them.
struct ServedWindow {
  HostWindow window;
  HostService service{window.document(), {}};
  ServedWindow()
  {
    window.document().newDocument();
    window.setService(&service);
  }
  bool start()
  {
    QString error;
    if (!service.start(&error))
      qWarning("%s", qPrintable(error));
    return error.isEmpty();
  }
};

} // namespace

class TestHostWindow : public QObject {
  Q_OBJECT
private slots:
  void init();
  void cleanup();

  void bothModesCountAlike_data();
  void bothModesCountAlike();
  void toolTextIsSelectedAsSent();
  void typingKeepsThePageLineEnds_data();
  void typingKeepsThePageLineEnds();
  void userEditsNextToLoneReturns();
  void manyUserEditsStayInStep();
  void savesThePageAsItCame_data();
  void savesThePageAsItCame();
  void closeAllToolsEndsToolsOnly();
  void secondStartBringsTheWindowForward();
  void raiseFloodRaisesOnce_data();
  void raiseFloodRaisesOnce();
  void titleMarksChangesOfADocumentOnly();
  void keysReachTheNextPageAfterClose();
  void browserDefaultsWrittenInOneChange();
  void toolChangeWhileAskingIsAskedAgain_data();
  void toolChangeWhileAskingIsAskedAgain();
  void pageReplacedWhileAskingIsNotAskedAbout();
  void openedPageStartsInItsBody_data();
  void openedPageStartsInItsBody();
  void toolsMenuFindsToolsBuiltLater();
  void accessKeysAreTheirMenusOwn();
  void browserGetsOneFileUrl_data();
  void browserGetsOneFileUrl();
  void failedSettingsWriteShownOnce();
  void toolsNewDocumentAsksAboutTyping_data();
  void toolsNewDocumentAsksAboutTyping();
  void failedSaveOnChangeShownUntilASaveWorks();
  void toolCallsOnALongLine_data();
  void toolCallsOnALongLine();

private:
  QString writePage(const QByteArray& bytes);

  std::unique_ptr<QTemporaryDir> m_dir;
};

void TestHostWindow::init()
{
  m_dir = std::make_unique<QTemporaryDir>();
  platform::Dialogs::setInstance(std::make_shared<platform::RecordingDialogs>());
  hostlink::registerMessage();
}

void TestHostWindow::cleanup()
{
  platform::SettingsStore::user().deleteKey(Browsers::settingsKey);
  hostlink::HostEditor().reset();
  platform::Dialogs::setInstance(nullptr);
  m_dir.reset();
}

QString TestHostWindow::writePage(const QByteArray& bytes)
{
  const QString page = m_dir->filePath("page.htm");
  writeFile(page, bytes);
  return page;
}

void TestHostWindow::bothModesCountAlike_data()
{
  QTest::addColumn<QByteArray>("page");
  QTest::newRow("CRLF") << QByteArray("<html>\r\n<head>\r\n<title>T</title>\r\n</head>\r\n"
                                      "<body>\r\n<p>one</p>\r\n\r\n<p>two</p>\r\n</body>\r\n"
                                      "</html>\r\n");
  QTest::newRow("LF") << QByteArray("<html>\n<head>\n</head>\n<body>\n<p>one</p>\n</body>\n"
                                    "</html>\n");
  QTest::newRow("mixed, lone CR") << QByteArray(
      "<html>\r<head>\r\n</head>\n\r\n<body>\r\r\n<p>x</p>\n\r</body></html>");
  QTest::newRow("no line ends") << QByteArray("<html><body><p>x</p></body></html>");
}

// The same edits on the headless document and on the window's document give
// the same text and the same selections, counted as the tools count.
void TestHostWindow::bothModesCountAlike()
{
  QFETCH(QByteArray, page);
  const QString path = writePage(page);
  HostDocument memory(std::make_unique<MemoryBuffer>());
  HostWindow window;
  HostDocument& editor = window.document();
  QVERIFY(memory.load(path, nullptr));
  QVERIFY(editor.load(path, nullptr));
  const int length = int(QString::fromUtf8(page).size());

  const QList<std::pair<const char*, std::function<void(HostDocument&)>>> steps{
      {"select inside the page", [&](HostDocument& d) { d.setSelection(9, 17); }},
      {"select everything", [&](HostDocument& d) { d.setSelection(0, length); }},
      {"select between CR and LF", [&](HostDocument& d) { d.setSelection(7, 3); }},
      {"replace from between CR and LF to between CR and LF",
       [&](HostDocument& d) {
         const QString t = d.buffer().text();
         const int from = int(t.indexOf("\r\n")) + 1;
         const int to = int(t.indexOf("\r\n", from + 1)) + 1;
         d.setSelection(from, to - from);
         d.insertAtCursor("\r\nZ\r\n");
       }},
      {"insert at a cursor",
       [&](HostDocument& d) {
         d.setSelection(int(d.buffer().text().indexOf("</")), 0);
         d.insertAtCursor("<applet>\r\n<param name=a>\n</applet>\r\n");
       }},
      {"replace a selection across line ends",
       [&](HostDocument& d) {
         d.setSelection(3, 12);
         d.insertAtCursor("X\r\nY");
       }},
      {"head, body tag and body",
       [&](HostDocument& d) {
         d.putTextHead("<script>\r\nf()\r\n</script>");
         d.putTextInBody(" onload=\"f()\"");
         d.putTextBody("<hr>");
       }},
      {"selection after the edits", [&](HostDocument& d) { d.setSelection(20, 30); }},
      {"selection past the end", [&](HostDocument& d) { d.setSelection(length + 50, 5); }},
      {"the largest length runs to the end", [&](HostDocument& d) { d.setSelection(5, INT_MAX); }},
      {"replace all",
       [&](HostDocument& d) {
         d.replaceAllText("a\r\nb\nc\rd\r\n");
         d.setSelection(2, 5);
       }},
  };
  for (const auto& [name, step] : steps) {
    step(memory);
    step(editor);
    QVERIFY2(editor.buffer().text() == memory.buffer().text(), name);
    QVERIFY2(selectionOf(editor) == selectionOf(memory), name);
  }
  // A length as large as it comes does not wrap around to nothing.
  for (HostDocument* d : {&memory, &editor}) {
    d->setSelection(5, INT_MAX);
    QCOMPARE(d->buffer().selectionStart(), 5);
    QCOMPARE(d->buffer().selectionLength(), int(d->buffer().text().size()) - 5);
  }
}

// The call sequence of a tool: what it inserted comes back selected, and
// getselstart counts the text as getalltext gives it.
void TestHostWindow::toolTextIsSelectedAsSent()
{
  const QByteArray page = "<html>\r\n<body>\r\n<p>a</p>\r\n\r\n</body>\r\n</html>\r\n";
  HostWindow window;
  QVERIFY(window.document().load(writePage(page), nullptr));
  HostService service(window.document(), {});
  QString error;
  QVERIFY2(service.start(&error), qPrintable(error));
  hostlink::CreateHostEditor();

  const QString before = QString::fromLatin1(page);
  const int at = int(before.indexOf("\r\n</body>")) + 2;
  QVariantList args{at, 0};
  hostlink::HostEditor()->call("setselection", args);
  QCOMPARE(hostlink::HostEditor()->call("getselstart").toInt(), at);

  const QString applet = "<applet code=\"a.class\">\r\n<param name=\"x\" value=\"1\">\r\n"
                         "</applet>\r\n";
  QVERIFY(hostlink::SendHostText(applet, 1, true));
  QCOMPARE(hostlink::GetHostText(1), applet);
  QCOMPARE(hostlink::GetHostText(0), QString(before).insert(at, applet));
  QCOMPARE(hostlink::HostEditor()->call("getselstart").toInt(), at);
  // The view shows exactly that range selected.
  QCOMPARE(pageOf(window).selectedText(), shown(applet));

  QVERIFY(hostlink::SendHostText("a\r\nb", 0, true));
  QCOMPARE(hostlink::GetHostText(1), QString("a\r\nb"));
}

void TestHostWindow::typingKeepsThePageLineEnds_data()
{
  QTest::addColumn<QByteArray>("page");
  QTest::addColumn<QByteArray>("typed"); // the page after the typing
  QTest::newRow("CRLF") << QByteArray("<p>a</p>\r\n<p>b</p>\r\n<p>c</p>\r\n")
                        << QByteArray("<p>a</p>\r\n<p>b</p>\r\nxy\r\nz\r\n<p>c</p>\r\n");
  QTest::newRow("LF") << QByteArray("<p>a</p>\n<p>b</p>\n<p>c</p>\n")
                      << QByteArray("<p>a</p>\n<p>b</p>\nxy\nz\n<p>c</p>\n");
}

void TestHostWindow::typingKeepsThePageLineEnds()
{
  QFETCH(QByteArray, page);
  QFETCH(QByteArray, typed);
  const QString path = writePage(page);
  HostWindow window;
  QVERIFY(window.document().load(path, nullptr));
  PageView* view = viewOf(window);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  view->setFocus();

  // Start of the third line, as the user would put the cursor there.
  view->buffer().select(view->buffer().lines().lineStart(2), view->buffer().lines().lineStart(2));
  QTest::keyClicks(view, "xy");
  QTest::keyClick(view, Qt::Key_Return);
  QTest::keyClick(view, Qt::Key_Z);
  QTest::keyClick(view, Qt::Key_Return);
  QCOMPARE(window.document().buffer().text().toLatin1(), typed);
  // The cursor stands after the typing, counted in the page's text.
  QCOMPARE(window.document().buffer().selectionStart(), int(typed.indexOf("<p>c")));

  // A selection over a line end typed over, then all of it undone.
  view->buffer().select(2, int(typed.indexOf("b</p>")));
  QTest::keyClicks(view, "q");
  QCOMPARE(window.document().buffer().text().toLatin1(),
           QByteArray("<pq") + typed.mid(typed.indexOf("b</p>")));
  for (int i = 0; i < 10 && view->buffer().canUndo(); ++i)
    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(window.document().buffer().text().toLatin1(), page);

  QVERIFY(window.document().save(nullptr));
  QCOMPARE(readFile(path), page);
}

// A lone "\r" is a line end of its own: edits beside it never merge it with
// a "\n" into one.
void TestHostWindow::userEditsNextToLoneReturns()
{
  const QString path = writePage("a\rX\nb\r\nc");
  HostWindow window;
  QVERIFY(window.document().load(path, nullptr));
  PageView* view = viewOf(window);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  view->setFocus();
  view->buffer().select(2, 2); // before X
  QTest::keyClick(view, Qt::Key_Right, Qt::ShiftModifier);
  QTest::keyClick(view, Qt::Key_Delete);
  const QString text = window.document().buffer().text();
  QCOMPARE(view->buffer().lines().lineCount(), 4);
  QCOMPARE(text.count('\n') + text.count('\r') - text.count("\r\n"), 3);
  QVERIFY(text.endsWith("b\r\nc")); // the line ends the edit did not reach are kept
  QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(window.document().buffer().text(), QString("a\rX\nb\r\nc"));
}

// Random edits, undos and redos of the user, with a fixed seed: after each
// the widget shows exactly the text the tools would read, and the line ends
// before the edited part are still those of the file.
void TestHostWindow::manyUserEditsStayInStep()
{
  const QString kept = "<html>\r\n<body>\r<p>a</p>\n";
  const QString path = writePage((kept + "\r\n\n<p>b</p>\r\n</body>\r\n").toLatin1());
  HostWindow window;
  QVERIFY(window.document().load(path, nullptr));
  EditorBuffer& page = pageOf(window);
  const int editable = int(kept.size());
  QRandomGenerator random(7);
  const QStringList pieces{"x", "\n", "ab\ncd", "\n\n", "", "\r\n"};
  for (int i = 0; i < 400; ++i) {
    const int length = int(page.text().size());
    const int what = random.bounded(10);
    if (what == 0) {
      page.undo();
    } else if (what == 1) {
      page.redo();
    } else {
      const int at = editable + random.bounded(length - editable + 1);
      page.userEdit(at, std::min(length, at + random.bounded(4)),
                    pieces.at(random.bounded(int(pieces.size()))), EditorBuffer::EditKind::Other);
    }
    const QString text = page.text();
    QVERIFY2(text.startsWith(kept), qPrintable(QString::number(i)));
  }
}

void TestHostWindow::savesThePageAsItCame_data()
{
  QTest::addColumn<bool>("headless");
  QTest::addColumn<QByteArray>("page");
  QTest::addColumn<QString>("inserted");
  QTest::addColumn<QByteArray>("saved");

  const QByteArray utf8 = "\xEF\xBB\xBF<p>a\xC2\xA0"
                          "b</p>\r\n<p>\xE2\x9C\x93</p>\r\n";
  const QByteArray latin1 = "<p>Gr\xFC\xDF"
                            "e\xA0</p>\r\n";
  for (bool headless : {true, false}) {
    const char* mode = headless ? "headless" : "window";
    QTest::addRow("%s: UTF-8 with mark and no-break space", mode)
        << headless << utf8 << QString() << utf8;
    QTest::addRow("%s: one-byte page unchanged", mode) << headless << latin1 << QString() << latin1;
    QTest::addRow("%s: one-byte page, characters it cannot hold", mode)
        << headless << latin1 << QString::fromUtf8("\xE2\x9C\x93\xF0\x9F\x98\x80") + QChar(0xE9)
        << QByteArray("&#10003;&#128512;\xE9") + latin1;
  }
}

void TestHostWindow::savesThePageAsItCame()
{
  QFETCH(bool, headless);
  QFETCH(QByteArray, page);
  QFETCH(QString, inserted);
  QFETCH(QByteArray, saved);
  const QString path = writePage(page);
  HostWindow window;
  HostDocument memory(std::make_unique<MemoryBuffer>());
  HostDocument& doc = headless ? memory : window.document();
  QVERIFY(doc.load(path, nullptr));
  if (!inserted.isEmpty())
    doc.insertAtCursor(inserted);
  QString error;
  QVERIFY2(doc.save(&error), qPrintable(error));
  QCOMPARE(readFile(path), saved);
}

// "Close all tools" ends every running tool, and neither this host nor
// another one.
void TestHostWindow::closeAllToolsEndsToolsOnly()
{
  ServedWindow served;
  QVERIFY(served.start());
  HostWindow& window = served.window;

  QProcess otherHost;
  otherHost.setProcessChannelMode(QProcess::ForwardedChannels);
  otherHost.start(TestEnvironment::binDir() + "/tandril-host", {"--headless"});
  QVERIFY(otherHost.waitForStarted(10000));
  QTRY_VERIFY_WITH_TIMEOUT(
      [&] {
        for (const platform::WindowHandle& w : platform::enumWindows())
          if (w.pid == otherHost.processId())
            return true;
        return false;
      }(),
      30000);

  Tool first;
  Tool second;
  QVERIFY(first.start());
  QVERIFY(second.start());

  QAction* closeAll = nullptr;
  for (QAction* menu : window.menuBar()->actions()) {
    if (menu->text() != "&Tools")
      continue;
    for (QAction* a : menu->menu()->actions())
      if (a->text() == "&Close all tools")
        closeAll = a;
  }
  QVERIFY(closeAll);
  closeAll->trigger();
  QCOMPARE(window.statusBar()->currentMessage(), QString("Asked 2 tool window(s) to close."));

  for (Tool* tool : {&first, &second}) {
    QTRY_VERIFY_WITH_TIMEOUT(tool->process().state() == QProcess::NotRunning, 30000);
    QCOMPARE(tool->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool->process().exitCode(), 0);
    QCOMPARE(tool->process().readAll().trimmed(), QByteArray("ended"));
  }
  // Both hosts go on.
  QVERIFY(hostlink::TandrilRunning());
  QCOMPARE(otherHost.state(), QProcess::Running);
  endProcess(otherHost);
}

void TestHostWindow::openedPageStartsInItsBody_data()
{
  QTest::addColumn<QByteArray>("page");    // empty: the sample page of ./run
  QTest::addColumn<QByteArray>("typedAt"); // what follows the cursor
  QTest::newRow("the sample page") << QByteArray() << QByteArray("<h1>Welcome");
  QTest::newRow("CRLF, attributes, a '>' in a quoted value")
      << QByteArray("<html>\r\n<BODY bgcolor=\"#fff\" onload='a>b'>\r\n<p>x</p></body>")
      << QByteArray("<p>x</p>");
  QTest::newRow("a body tag inside a comment, a script and a style")
      << QByteArray("<!-- <body> --><script>'<body>'</script><style>/*<body>*/</style>"
                    "<body>text</body>")
      << QByteArray("text</body>");
  QTest::newRow("<bodyx> is not the body")
      << QByteArray("<bodyx><body>\nhere") << QByteArray("here");
  QTest::newRow("no body: at the start")
      << QByteArray("<p>fragment</p>") << QByteArray("<p>fragment</p>");
}

// What a newcomer types first after opening a page lands in its body.
void TestHostWindow::openedPageStartsInItsBody()
{
  QFETCH(QByteArray, page);
  QFETCH(QByteArray, typedAt);
  const QString path = page.isEmpty() ? TestEnvironment::sourceDir() + "/resources/sample/index.htm"
                                      : writePage(page);
  HostWindow window;
  QString error;
  QVERIFY2(window.openPage(path, &error), qPrintable(error));
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QTest::keyClicks(viewOf(window), "TYPED");
  const QByteArray text = window.document().buffer().text().toUtf8();
  QVERIFY2(text.contains("TYPED" + typedAt), text.constData());
  QCOMPARE(QByteArray(text).replace("TYPED", ""), readFile(path));
}

// Opens a menu of the window's menu bar by its access key, as the user does.
static QMenu* openMenu(HostWindow& window, Qt::Key key)
{
  QTest::keyClick(&window, key, Qt::AltModifier);
  if (!QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 10000))
    return nullptr;
  return qobject_cast<QMenu*>(QApplication::activePopupWidget());
}

static QAction* actionNamed(QMenu* menu, const QString& text)
{
  for (QAction* a : menu->actions())
    if (a->text() == text)
      return a;
  return nullptr;
}

// The title's "*" says the document has changes; with no document there
// is nothing to mark.
void TestHostWindow::titleMarksChangesOfADocumentOnly()
{
  HostWindow window;
  QVERIFY(window.document().load(writePage("<p>a</p>\n"), nullptr));
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  QCOMPARE(shownTitle(window), QString("page.htm - Tandril"));
  QTest::keyClicks(viewOf(window), "x");
  QCOMPARE(shownTitle(window), QString("page.htm* - Tandril"));
  // File, Close, and "Discard" in the question that follows.
  QTimer::singleShot(0, [] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    QVERIFY(box);
    box->button(QMessageBox::Discard)->click();
  });
  QMenu* file = openMenu(window, Qt::Key_F);
  QVERIFY(file);
  QTest::keyClick(file, Qt::Key_C);
  QVERIFY(!window.document().isOpen());
  QCOMPARE(shownTitle(window), QString("(no document) - Tandril"));
}

// Runs f on the next modal window of type T once it is the active one (the
// nested loop of a dialog runs it); a dialog of another kind that never
// gives way is closed.
template <typename T> void whenModal(std::function<void(T*)> f, int tries = 500)
{
  QTimer::singleShot(10, [f, tries] {
    if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
      f(w);
      return;
    }
    if (tries > 0)
      whenModal<T>(f, tries - 1);
    else if (auto* stuck = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
      stuck->reject(); // the test then fails on what it checks, not by hanging
  });
}

// Close leaves no page to type in, and the view gives up the focus; the
// next page takes the keys again, with no click needed first.
void TestHostWindow::keysReachTheNextPageAfterClose()
{
  HostWindow window;
  QVERIFY(window.openPage(writePage("<html><body>\n</body></html>\n"), nullptr));
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  viewOf(window)->setFocus();
  // Each key into what has the focus, or the window when nothing has.
  const auto key = [&](QKeyCombination k) {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : &window, k.key(), k.keyboardModifiers());
  };
  const QKeyCombination close = QKeySequence(QKeySequence::Close)[0];
  const QKeyCombination newPage = QKeySequence(QKeySequence::New)[0];
  key(close);
  key(close);
  QVERIFY(!window.document().isOpen());
  key(newPage);
  key(newPage);
  QVERIFY(window.document().isOpen());
  QCOMPARE(QApplication::focusWidget(), viewOf(window));
  key(Qt::Key_X);
  QVERIFY(window.document().buffer().text().contains("<body>\nx\n</body>"));

  whenModal<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Discard)->click(); });
  key(close); // "Discard" in the question
  QVERIFY(!window.document().isOpen());
  QVERIFY(window.openPage(writePage("<p>b</p>"), nullptr));
  // The window's own, which takes the keys once the question's window has
  // given the window back its turn.
  QCOMPARE(window.focusWidget(), viewOf(window));
}

// The first list of browsers writes its defaults in one change of the
// settings file: each change rewrites the whole file, however large.
void TestHostWindow::browserDefaultsWrittenInOneChange()
{
  auto& store = platform::SettingsStore::user();
  store.deleteKey(Browsers::settingsKey);
  QVERIFY(store.writeString("Software\\Velmish\\Other", "Large", QString(100000, 'v')));
  const QFileInfo file(store.filePath());
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  QVERIFY(watch >= 0);
  const auto closeWatch = qScopeGuard([watch] { ::close(watch); });
  QVERIFY(::inotify_add_watch(watch, QFile::encodeName(file.absolutePath()).constData(),
                              IN_CREATE) >= 0);
  const QList<Browser> list = Browsers::load();
  QVERIFY(list.size() >= 1);
  int rewrites = 0;
  alignas(inotify_event) char events[16384];
  for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;) {
    for (char* at = events; at < events + n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(at);
      // Each rewrite makes a new file of its own beside the settings.
      if (e->len > 0 && QFile::decodeName(e->name).startsWith(file.fileName() + ".tmp."))
        ++rewrites;
      at += sizeof(inotify_event) + e->len;
    }
  }
  QCOMPARE(rewrites, 1);
  for (const Browser& b : list)
    QCOMPARE(store.readString(Browsers::settingsKey + '\\' + b.id, "Program").value_or(""),
             b.program);
}

void TestHostWindow::toolChangeWhileAskingIsAskedAgain_data()
{
  QTest::addColumn<bool>("openDialog"); // else the question of Close
  QTest::addColumn<bool>("discard");    // the second question: Discard by mouse, else Escape
  QTest::newRow("open dialog, then cancelled") << true << false;
  QTest::newRow("open dialog, then discarded") << true << true;
  QTest::newRow("close question, then cancelled") << false << false;
  QTest::newRow("close question, then discarded") << false << true;
}

// A tool puts text in while the user decides (in the Open dialog, or in the
// question before Close): what the user answered does not cover it, so the
// question comes again; cancelled, the tool's text stays in the page.
void TestHostWindow::toolChangeWhileAskingIsAskedAgain()
{
  QFETCH(bool, openDialog);
  QFETCH(bool, discard);
  HostWindow window;
  QVERIFY(window.document().load(writePage("<p>a</p>\n"), nullptr));
  const QString other = m_dir->filePath("other.htm");
  QVERIFY(writeFile(other, "<p>other</p>\n"));
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  if (!openDialog)
    QTest::keyClicks(viewOf(window), "x");
  int questions = 0;
  auto second = [&](QMessageBox* box) {
    ++questions;
    if (discard)
      QTest::mouseClick(box->button(QMessageBox::Discard), Qt::LeftButton);
    else
      QTest::keyClick(box, Qt::Key_Escape);
  };
  auto insertByTool = [&] { QVERIFY(window.document().insertAtCursor("tool")); };
  if (openDialog) {
    whenModal<QFileDialog>([&](QFileDialog* dialog) {
      insertByTool();
      auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
      QVERIFY(edit);
      // The user is in the page's folder and types the other page's name.
      dialog->setDirectory(m_dir->path());
      edit->setFocus();
      QTest::keyClicks(edit, "other.htm");
      // The name is typed whole: the completer's list has no say.
      if (QWidget* popup = QApplication::activePopupWidget())
        popup->hide();
      auto* buttons = dialog->findChild<QDialogButtonBox*>();
      QVERIFY(buttons && !buttons->buttons().isEmpty());
      whenModal<QMessageBox>(second);
      QTest::mouseClick(buttons->buttons().first(), Qt::LeftButton);
    });
    QTest::keyClick(viewOf(window), Qt::Key_O, Qt::ControlModifier);
  } else {
    whenModal<QMessageBox>([&](QMessageBox* box) {
      ++questions;
      insertByTool();
      whenModal<QMessageBox>(second);
      QTest::mouseClick(box->button(QMessageBox::Discard), Qt::LeftButton);
    });
    QMenu* file = openMenu(window, Qt::Key_F);
    QVERIFY(file);
    QTest::keyClick(file, Qt::Key_C);
  }
  // A dialog left open by a failed step would hold the test: none is.
  QVERIFY(!QApplication::activeModalWidget());
  QCOMPARE(questions, openDialog ? 1 : 2);
  if (discard) {
    if (openDialog)
      QCOMPARE(window.document().buffer().text(), QString("<p>other</p>\n"));
    else
      QVERIFY(!window.document().isOpen());
    return;
  }
  QVERIFY(window.document().isOpen());
  QVERIFY2(window.document().buffer().text().contains("tool"),
           qPrintable(window.document().buffer().text()));
  QCOMPARE(window.document().path(), m_dir->filePath("page.htm"));
}

// A tool's new page comes while the user is asked about quitting (the user
// agreed to it in its own question): the unchanged page is not asked about,
// and the host quits.
void TestHostWindow::pageReplacedWhileAskingIsNotAskedAbout()
{
  HostWindow window;
  QVERIFY(window.openPage(writePage("<html><body>\n</body></html>\n"), nullptr));
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  QTest::keyClicks(viewOf(window), "x");
  int questions = 0;
  // Answers a question asked again, only while this test runs.
  const auto asking = std::make_shared<bool>(true);
  whenModal<QMessageBox>([&, asking](QMessageBox* box) {
    ++questions;
    window.document().newDocument();
    whenModal<QMessageBox>([&questions, asking](QMessageBox* again) {
      if (!*asking)
        return;
      ++questions;
      QTest::keyClick(again, Qt::Key_Escape);
    });
    QTest::mouseClick(box->button(QMessageBox::Discard), Qt::LeftButton);
  });
  QMenu* file = openMenu(window, Qt::Key_F);
  QVERIFY(file);
  QTest::keyClick(file, Qt::Key_X);
  *asking = false;
  QVERIFY(!QApplication::activeModalWidget());
  QCOMPARE(questions, 1);
  QVERIFY(!window.isVisible());
}

// The Tools menu looks for the tools each time it opens: one built while
// the host runs is offered without a restart, and a folder of the tool's
// name is not taken for it.
void TestHostWindow::toolsMenuFindsToolsBuiltLater()
{
  const QString bin = m_dir->filePath("bin");
  QDir().mkpath(bin + "/push");
  HostWindow window(bin);
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  QMenu* tools = openMenu(window, Qt::Key_T);
  QVERIFY(tools);
  QAction* scriptery = actionNamed(tools, "Sc&riptery");
  QAction* channelwise = actionNamed(tools, "C&hannelwise");
  QVERIFY(scriptery && channelwise);
  QVERIFY(!scriptery->isEnabled());
  QVERIFY(!channelwise->isEnabled());
  QTest::keyClick(tools, Qt::Key_Escape);
  QTRY_VERIFY(!tools->isVisible());

  const QString started = m_dir->filePath("started");
  QVERIFY(writeFile(bin + "/jsk", ("#!/bin/sh\ntouch '" + started + "'\n").toUtf8()));
  QVERIFY(
      QFile::setPermissions(bin + "/jsk", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  QCOMPARE(openMenu(window, Qt::Key_T), tools);
  QVERIFY(scriptery->isEnabled());
  QVERIFY(!channelwise->isEnabled());
  // Its access key starts it.
  QTest::keyClick(tools, Qt::Key_R);
  QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 30000);
}

// Within each menu, and along the menu bar, every access key leads to one
// command only.
void TestHostWindow::accessKeysAreTheirMenusOwn()
{
  HostWindow window;
  auto keyOf = [](const QString& text) {
    const qsizetype at = text.indexOf('&');
    return at >= 0 && at + 1 < text.size() ? text.at(at + 1).toLower() : QChar();
  };
  QList<QList<QAction*>> groups{window.menuBar()->actions()};
  for (QAction* m : window.menuBar()->actions())
    groups << m->menu()->actions();
  for (const QList<QAction*>& group : groups) {
    QHash<QChar, QString> taken;
    for (QAction* a : group) {
      if (a->isSeparator())
        continue;
      const QChar key = keyOf(a->text());
      QVERIFY2(!key.isNull(), qPrintable(a->text()));
      QVERIFY2(!taken.contains(key), qPrintable(taken.value(key) + " and " + a->text()));
      taken.insert(key, a->text());
    }
  }
}

void TestHostWindow::browserGetsOneFileUrl_data()
{
  QTest::addColumn<QString>("program");       // the stand-in browser's name
  QTest::addColumn<QString>("page");          // as the tool names it, from the test's folder
  QTest::addColumn<QString>("file");          // made for it
  QTest::addColumn<QStringList>("arguments"); // what the browser gets; "@" is the folder's URL
  const QString browser = "browser";
  QTest::newRow("a name that starts with -") << browser << "-x.htm"
                                             << "-x.htm" << QStringList{"--", "@/-x.htm"};
  QTest::newRow("an option holding ://")
      << browser << "--renderer-cmd-prefix=evil.sh #://x.htm"
      << "--renderer-cmd-prefix=evil.sh #:/x.htm"
      << QStringList{"--", "@/--renderer-cmd-prefix=evil.sh%20%23:/x.htm"};
  QTest::newRow("a short option holding ://")
      << browser << "-P evil://p.htm"
      << "-P evil:/p.htm" << QStringList{"--", "@/-P%20evil:/p.htm"};
  QTest::newRow("percent and a letter beyond ASCII")
      << browser << "50% \u00fc.htm"
      << "50% \u00fc.htm" << QStringList{"--", "@/50%25%20%C3%BC.htm"};
  QTest::newRow("the desktop opener takes the URL alone") << "xdg-open"
                                                          << "-x.htm"
                                                          << "-x.htm" << QStringList{"@/-x.htm"};
}

// What a tool asks to preview reaches the browser as one absolute file URL
// after "--": a page name is never read as an option of the browser.
void TestHostWindow::browserGetsOneFileUrl()
{
  QFETCH(QString, program);
  QFETCH(QString, page);
  QFETCH(QString, file);
  QFETCH(QStringList, arguments);
  page = QString(page).replace("\\u00fc", QString(QChar(0xfc)));
  file = QString(file).replace("\\u00fc", QString(QChar(0xfc)));
  const QString dir = QFileInfo(m_dir->path()).canonicalFilePath();
  QDir(dir).mkpath(QFileInfo(dir + "/" + file).path());
  QVERIFY(writeFile(dir + "/" + file, "<html></html>"));
  // The stand-in writes its arguments, one a line, then moves the list in place.
  const QString browser = dir + "/bin/" + program;
  QDir(dir).mkpath("bin");
  QVERIFY(writeFile(browser, "#!/bin/sh\nout=\"$(dirname \"$0\")/args\"\n"
                             "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.part\"\n"
                             "mv \"$out.part\" \"$out\"\n"));
  QVERIFY(QFile::setPermissions(browser, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  auto& store = platform::SettingsStore::user();
  QVERIFY(store.writeString(Browsers::settingsKey + "\\1", "Caption", "Stand-in"));
  QVERIFY(store.writeString(Browsers::settingsKey + "\\1", "Program", browser));

  ServedWindow served;
  QVERIFY(served.start());
  hostlink::CreateHostEditor();
  // The tool names the page relative to where the host runs.
  const QString before = QDir::currentPath();
  QDir::setCurrent(dir);
  const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
  QVariantList args{page, "1"};
  QCOMPARE(hostlink::HostEditor()->call("PreviewWith", args), QVariant("true"));
  QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(dir + "/bin/args"), 30000);
  const QStringList got =
      QString::fromUtf8(readFile(dir + "/bin/args")).split('\n', Qt::SkipEmptyParts);
  const QString folderUrl = "file://" + QString::fromLatin1(QUrl::toPercentEncoding(dir, "/"));
  QCOMPARE(got, arguments.replaceInStrings("@", folderUrl));
}

// "./run host" while a host runs asks it to come forward.
void TestHostWindow::secondStartBringsTheWindowForward()
{
  ServedWindow served;
  QVERIFY(served.start());
  HostWindow& window = served.window;
  window.show();
  QWidget other;
  other.show();
  other.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&other));
  QVERIFY(!window.isActiveWindow());

  QProcess raise;
  raise.setProcessChannelMode(QProcess::ForwardedChannels);
  raise.start(TestEnvironment::binDir() + "/tandril-host", {"--raise"});
  // The host answers from this process's loop, so it runs while waiting.
  QTRY_VERIFY_WITH_TIMEOUT(raise.state() == QProcess::NotRunning, 30000);
  QCOMPARE(raise.exitCode(), 0);
  QTRY_VERIFY_WITH_TIMEOUT(window.isActiveWindow(), 10000);
}

void TestHostWindow::raiseFloodRaisesOnce_data()
{
  QTest::addColumn<int>("messages");
  QTest::newRow("one") << 1;
  QTest::newRow("a burst") << 300;
}

// Many raise messages are each answered at once, yet bring the window
// forward only once: a flood of them must not keep the window manager busy.
void TestHostWindow::raiseFloodRaisesOnce()
{
  QFETCH(int, messages);
  ServedWindow served;
  QVERIFY(served.start());
  std::optional<platform::WindowHandle> host;
  for (const platform::WindowHandle& w : platform::enumWindows())
    if (w.pid == QCoreApplication::applicationPid() && w.title == HostService::windowTitle)
      host = w;
  QVERIFY(host);
  // The window raises on this signal, once for each.
  QSignalSpy raises(&served.service, &HostService::raiseRequested);
  const auto sendRaise = [&] {
    return platform::sendMessageTimeout(*host, HostService::raiseMessage(), 0, 0, 1000);
  };

  for (int i = 0; i < messages; ++i)
    QCOMPARE(sendRaise(), std::optional<qint64>(1));
  QCOMPARE(raises.count(), 0);
  QCoreApplication::processEvents();
  QCOMPARE(raises.count(), 1);
  QCoreApplication::processEvents();
  QCOMPARE(raises.count(), 1);

  // Once the pending raise ran, the next message raises again.
  QCOMPARE(sendRaise(), std::optional<qint64>(1));
  QCoreApplication::processEvents();
  QCOMPARE(raises.count(), 2);
}

void TestHostWindow::failedSettingsWriteShownOnce()
{
  // The settings file lies under a plain file: every write fails.
  const QString blocker = writePage("x") + ".blocker";
  QVERIFY(writeFile(blocker, "x"));
  const QByteArray old = qgetenv("VELMISH_REGISTRY");
  qputenv("VELMISH_REGISTRY", QFile::encodeName(blocker + "/registry.reg"));
  HostWindow window;
  QSignalSpy notices(&window.document(), &HostDocument::notice);
  const QString first = writePage("<p>one</p>");
  QVERIFY(window.document().load(first, nullptr));
  QVERIFY(window.document().saveAs(first + ".copy.htm", nullptr));
  QVERIFY(window.document().load(first, nullptr));
  qputenv("VELMISH_REGISTRY", old);
  QCOMPARE(notices.count(), 1);
  QVERIFY2(window.statusBar()->currentMessage().contains("could not be saved in the settings"),
           qPrintable(window.statusBar()->currentMessage()));
}

void TestHostWindow::toolsNewDocumentAsksAboutTyping_data()
{
  QTest::addColumn<QString>("method");
  QTest::addColumn<QString>("answer"); // in the question: Escape (cancel), or Discard by mouse
  for (const char* method : {"opennewfile", "TDRL_CREATENEWDOC", "OpenNewFile"}) {
    QTest::newRow(qPrintable(QString("%1, cancelled").arg(method))) << method << "escape";
    QTest::newRow(qPrintable(QString("%1, discarded").arg(method))) << method << "discard";
  }
  QTest::newRow("opennewfile, nothing typed") << "opennewfile"
                                              << "none";
}

// The user's unsaved typing is not dropped by a tool's new document: the
// user is asked as File New asks, and the tool hears "false" when the user
// cancels.
void TestHostWindow::toolsNewDocumentAsksAboutTyping()
{
  QFETCH(QString, method);
  QFETCH(QString, answer);
  ServedWindow served;
  HostWindow& window = served.window;
  QVERIFY(window.document().load(writePage("<html><body>\n</body></html>\n"), nullptr));
  QVERIFY(served.start());
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  if (answer != "none") {
    viewOf(window)->setFocus();
    QVERIFY(QApplication::focusWidget());
    QTest::keyClicks(QApplication::focusWidget(), "USER TYPED THIS");
    QVERIFY(window.isWindowModified());
  }
  int questions = 0;
  if (answer != "none") {
    whenModal<QMessageBox>([&](QMessageBox* box) {
      ++questions;
      QVERIFY(box->text().contains("has been changed"));
      if (answer == "discard")
        QTest::mouseClick(box->button(QMessageBox::Discard), Qt::LeftButton);
      else
        QTest::keyClick(box, Qt::Key_Escape);
    });
  }
  hostlink::CreateHostEditor();
  const QVariant result = hostlink::HostEditor()->call(method);
  QVERIFY(!QApplication::activeModalWidget());
  QCOMPARE(questions, answer == "none" ? 0 : 1);
  if (answer == "escape") {
    QCOMPARE(result, QVariant("false"));
    QVERIFY(window.document().buffer().text().contains("USER TYPED THIS"));
    QCOMPARE(window.document().path(), m_dir->filePath("page.htm"));
    QVERIFY(window.isWindowModified());
    return;
  }
  QCOMPARE(result, QVariant("true"));
  QCOMPARE(window.document().buffer().text(), HostDocument::newPageText);
  QVERIFY(window.document().path().isEmpty());
}

// With --save-on-change, a tool's change that cannot be written is said in
// the window, once until a save works again, and the page stays marked
// changed.
void TestHostWindow::failedSaveOnChangeShownUntilASaveWorks()
{
  // A folder that is gone once the page is open: no user, root included,
  // writes there.
  const QString folder = m_dir->filePath("gone");
  QVERIFY(QDir().mkpath(folder));
  QVERIFY(writeFile(folder + "/page.htm", "<html><body></body></html>"));
  HostWindow window;
  HostDocument& doc = window.document();
  doc.setSaveOnChange(true);
  QVERIFY(doc.load(folder + "/page.htm", nullptr));
  QVERIFY(QFile::remove(folder + "/page.htm"));
  QVERIFY(QDir().rmdir(folder));
  QSignalSpy notices(&doc, &HostDocument::notice);
  QVERIFY(doc.insertAtCursor("one"));
  QVERIFY(doc.putTextBody("<p>two</p>"));
  QCOMPARE(notices.count(), 1);
  const QString said = window.statusBar()->currentMessage();
  QVERIFY2(said.contains("not saved") && said.contains(folder), qPrintable(said));
  QVERIFY(doc.buffer().isModified());
  QVERIFY(window.isWindowModified());

  // Saved elsewhere: later changes are written there, and a failure after
  // that is said again.
  const QString elsewhere = m_dir->filePath("again");
  QVERIFY(QDir().mkpath(elsewhere));
  QVERIFY(doc.saveAs(elsewhere + "/page.htm", nullptr));
  QVERIFY(doc.insertAtCursor("three"));
  QVERIFY(!doc.buffer().isModified());
  QVERIFY(readFile(elsewhere + "/page.htm").contains("three"));
  QCOMPARE(notices.count(), 1);
  QVERIFY(QFile::remove(elsewhere + "/page.htm"));
  QVERIFY(QDir().rmdir(elsewhere));
  QVERIFY(doc.insertAtCursor("four"));
  QCOMPARE(notices.count(), 2);
  QVERIFY(doc.buffer().isModified());
}

void TestHostWindow::toolCallsOnALongLine_data()
{
  QTest::addColumn<QString>("input"); // what the user does next
  QTest::newRow("a key") << "key";
  QTest::newRow("Enter") << "enter";
  QTest::newRow("undo by its shortcut") << "undo";
  QTest::newRow("a click") << "click";
  QTest::newRow("a save, then a key") << "save";
}

// A tool's insertion into a minified page of one long line: each call acts
// on the page at once, the view shows the inserted text selected far along
// the line, and the user's next input acts on what the tool made; undo
// takes the user's edit back, then the tool's.
void TestHostWindow::toolCallsOnALongLine()
{
  QFETCH(QString, input);
  const QByteArray line =
      "<html><body><p>" + QByteArray(8 * 1000 * 1000, 'x') + "</p></body></html>";
  const QString path = writePage(line);
  HostWindow window;
  HostDocument& doc = window.document();
  QVERIFY(window.openPage(path, nullptr));
  PageView* view = viewOf(window);
  window.show();
  window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  view->setFocus();

  // getselstart, puttextatcursor, setselection, as a tool's insertion calls them.
  const int at = int(line.indexOf("</p>"));
  QVERIFY(doc.setSelection(at, 0));
  const int start = doc.buffer().selectionStart();
  QVERIFY(doc.insertAtCursor("<b>tool</b>"));
  QVERIFY(doc.setSelection(start, 11));
  QString expected = QString::fromLatin1(line).insert(at, "<b>tool</b>");
  QCOMPARE(doc.buffer().text(), expected);
  QCOMPARE(doc.buffer().selectionStart(), at);
  QCOMPARE(doc.buffer().selectionLength(), 11);
  QVERIFY(doc.buffer().isModified());
  QVERIFY(window.isWindowModified());
  // Scrolled along the line to the tool's text.
  QVERIFY(view->viewport()->rect().contains(view->cursorRect(at + 11).center()));
  QVERIFY(view->viewport()->rect().contains(view->cursorRect(at).center()));

  if (input == "save") {
    QVERIFY(doc.save(nullptr));
    QVERIFY(!doc.buffer().isModified());
    QCOMPARE(readFile(path), expected.toLatin1());
    input = "key";
  }
  const bool savedBefore = !doc.buffer().isModified();
  QWidget* focus = QApplication::focusWidget();
  QCOMPARE(focus, view);
  if (input == "key") {
    QTest::keyClick(focus, Qt::Key_Q); // types over the tool's selection
    expected.replace(at, 11, "q");
  } else if (input == "enter") {
    QTest::keyClick(focus, Qt::Key_Return);
    expected.replace(at, 11, "\n");
  } else if (input == "undo") {
    QTest::keyClick(focus, Qt::Key_Z, Qt::ControlModifier);
    expected = QString::fromLatin1(line);
  } else {
    // A click on the tool's text moves the cursor there; the text stays.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->cursorRect(at + 3).center());
  }
  QCOMPARE(doc.buffer().text(), expected);
  if (input != "click")
    QVERIFY(doc.buffer().isModified() || (input == "undo" && !savedBefore));
  if (input == "click") {
    QCOMPARE(doc.buffer().selectionStart(), at + 3);
    QCOMPARE(doc.buffer().selectionLength(), 0);
    QVERIFY(doc.buffer().isModified() != savedBefore);
  }

  // Undone step by step: the user's own edit, then the tool's.
  if (input == "key" || input == "enter") {
    QTest::keyClick(focus, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(doc.buffer().text(), QString::fromLatin1(line).insert(at, "<b>tool</b>"));
    QTest::keyClick(focus, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(doc.buffer().text(), QString::fromLatin1(line));
    QTest::keyClick(focus, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(doc.buffer().text(), QString::fromLatin1(line).insert(at, "<b>tool</b>"));
  }
}

VELMISH_TEST_MAIN(TestHostWindow)
#include "tst_hostwindow.moc"
