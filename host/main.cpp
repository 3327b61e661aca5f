// tandril-host: a small stand-in for the Tandril HTML editor, so the tools
// can be run and tested.
//
//   tandril-host [--document FILE] [--save-on-change]   the editor window
//   tandril-host --headless [--document FILE] [--log FILE] [--save-on-change]
//                [--forcesave save|discard] [--save-as FILE]
//                [--isopendoc-answer TEXT]
//   tandril-host --probe                      exit 0 when a host runs, else 1
//   tandril-host --raise                      bring a running host's window
//                                             forward; exit 0 when one answered
//
// One windowed host runs per user: a second start brings the first one's
// window forward and exits 0.
//
// With --save-on-change the page is written after every change the
// automation makes, with or without a window. Headless, the document is
// held in memory and its file is written only then or when forcesave is
// answered "save" (the default). An unsaved document is
// saved under --save-as FILE, or not at all. Without --document no document
// is open. Previews are logged, not opened. --isopendoc-answer makes
// isopendoc answer TEXT whatever the document, to try a tool against a host
// that answers oddly.

#include "HostDocument.h"
#include "HostService.h"
#include "HostWindow.h"
#include "Recovery.h"

#include "platform/AltKeys.h"
#include "platform/WindowMessages.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <malloc.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

void onSignal(int)
{
  const char c = 1;
  [[maybe_unused]] const auto n = ::write(g_signalPipe[1], &c, 1);
}

// SIGTERM and SIGINT end the loop normally, so the sockets are removed; the
// window first keeps a changed document (setEnding). Every loop is left, a
// modal question's too, so the host ends whatever is open.
std::function<void()> g_onEnd;

void setEnding(std::function<void()> onEnd)
{
  g_onEnd = std::move(onEnd);
}

void quitOnSignals()
{
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) != 0)
    return;
  auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, qApp, [] {
    char c;
    [[maybe_unused]] const auto n = ::read(g_signalPipe[0], &c, 1);
    if (g_onEnd)
      g_onEnd();
    else
      QCoreApplication::exit(0);
  });
  struct sigaction sa;
  std::memset(&sa, 0, sizeof(sa));
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, nullptr);
  ::sigaction(SIGINT, &sa, nullptr);
}

bool hasArg(int argc, char** argv, const char* name)
{
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], name) == 0)
      return true;
  }
  return false;
}

// Sends message to every window in turn, as the tools' presence check does
// (--probe sends the presence message, --raise the request to come
// forward): 0 when some window answered above 0, else 1.
int askEveryWindow(quint32 message)
{
  for (const platform::WindowHandle& w : platform::enumWindows()) {
    const auto answer = platform::sendMessageTimeout(w, message, 0, 0, 2000);
    if (answer && *answer > 0)
      return 0;
  }
  return 1;
}

void fail(const QString& text)
{
  QTextStream(stderr) << "tandril-host: " << text << Qt::endl;
}

// Descriptors are what local peers take: the soft limit goes up to the
// hard one, as servers raise it, so that idle peers are far from enough to
// keep the tools away.
void raiseDescriptorLimit()
{
  rlimit limit;
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// One windowed host per user: the first start holds a lock in the user's
// runtime folders for as long as it runs, in each one that is there, as a
// host started before a login made the session folder may be in the other.
// A later start (two started at once, or one under sudo) brings that host
// forward instead; it waits for a host that holds the lock but does not
// answer yet. True with the lock held, false when another host runs (then
// it was asked to come forward, or failed to, as *answered says) or when the
// lock cannot be had at all (why says so; no other host is waited for).
bool takeHostLock(bool* answered, QString* why)
{
  *answered = false;
  for (int tries = 0; tries < 300; ++tries) {
    const QStringList dirs = platform::runtimeDirs();
    if (dirs.isEmpty())
      return false;
    // Held until the host ends.
    if (!platform::lockInEvery(dirs, QStringLiteral("host.lock"), why).empty())
      return true;
    if (!why->isEmpty())
      return false;
    if (askEveryWindow(HostService::raiseMessage()) == 0) {
      *answered = true;
      return false;
    }
    ::usleep(100 * 1000);
  }
  return false;
}

} // namespace

int main(int argc, char** argv)
{
  if (hasArg(argc, argv, "--probe")) {
    QCoreApplication app(argc, argv);
    return askEveryWindow(HostService::presenceMessage());
  }
  if (hasArg(argc, argv, "--raise")) {
    QCoreApplication app(argc, argv);
    return askEveryWindow(HostService::raiseMessage());
  }
  // The host serves every tool and any local peer: buffers for peers come
  // and go in megabytes. glibc raises its mmap threshold after such a buffer
  // is freed, and later ones then sit in the heap, which keeps their pages
  // long after they are let go, so the host would hold far more than its
  // connections do. A fixed threshold keeps large buffers mapped apart, so
  // freeing one returns it. Only here: in the tools, whose pictures are
  // large buffers made again and again, fresh mappings cost page faults on
  // every one (the image wizard's engine ran at less than half its speed).
  ::mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  raiseDescriptorLimit();
  const bool headless = hasArg(argc, argv, "--headless");
  if (headless && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");

  QApplication app(argc, argv);
  platform::refuseUnclaimedAltKeys(&app);
  QApplication::setApplicationName(QStringLiteral("tandril-host"));
  QApplication::setApplicationDisplayName(QStringLiteral("Tandril"));

  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("A stand-in for the Tandril HTML editor."));
  parser.addHelpOption();
  parser.addOption({QStringLiteral("probe"), QStringLiteral("Exit 0 when a host runs, else 1.")});
  parser.addOption({QStringLiteral("raise"),
                    QStringLiteral("Bring a running host's window forward; exit 0 when one did.")});
  parser.addOption({QStringLiteral("headless"), QStringLiteral("Run without a window.")});
  parser.addOption(
      {QStringLiteral("document"), QStringLiteral("The page to open."), QStringLiteral("file")});
  parser.addOption({QStringLiteral("log"), QStringLiteral("Log every automation call to file."),
                    QStringLiteral("file")});
  parser.addOption({QStringLiteral("save-on-change"),
                    QStringLiteral("Write the page after every change a tool makes.")});
  parser.addOption({QStringLiteral("forcesave"),
                    QStringLiteral("Headless: the answer to forcesave (save or discard)."),
                    QStringLiteral("answer"), QStringLiteral("save")});
  parser.addOption({QStringLiteral("save-as"),
                    QStringLiteral("Headless: where an unsaved page is saved when asked."),
                    QStringLiteral("file")});
  parser.addOption({QStringLiteral("isopendoc-answer"),
                    QStringLiteral("Headless: what isopendoc answers, whatever the document."),
                    QStringLiteral("text")});
  parser.process(app);

  const QString forceAnswer = parser.value(QStringLiteral("forcesave"));
  if (forceAnswer != QLatin1String("save") && forceAnswer != QLatin1String("discard")) {
    fail(QStringLiteral("--forcesave takes save or discard."));
    return 2;
  }
  quitOnSignals();

  HostService::Options options;
  options.logPath = parser.value(QStringLiteral("log"));
  options.openPreviews = !headless;
  if (headless)
    options.isOpenDocAnswer = parser.value(QStringLiteral("isopendoc-answer"));
  const QString documentPath = parser.value(QStringLiteral("document"));
  const bool saveOnChange = parser.isSet(QStringLiteral("save-on-change"));

  if (headless) {
    HostDocument doc(std::make_unique<MemoryBuffer>());
    QObject::connect(&doc, &HostDocument::notice, [](const QString& text) { fail(text); });
    if (!documentPath.isEmpty()) {
      QString error;
      if (!doc.load(documentPath, &error)) {
        fail(error);
        return 1;
      }
    }
    doc.setSaveOnChange(saveOnChange);
    const QString saveAs = parser.value(QStringLiteral("save-as"));
    HostService service(doc, options);
    service.setSaveQuestion([&doc, forceAnswer, saveAs] {
      if (forceAnswer != QLatin1String("save"))
        return false;
      QString error;
      bool ok = false;
      if (!doc.path().isEmpty())
        ok = doc.save(&error);
      else if (!saveAs.isEmpty())
        ok = doc.saveAs(saveAs, &error);
      if (!ok && !error.isEmpty())
        fail(error);
      return ok;
    });
    QObject::connect(&service, &HostService::notice, [](const QString& text) { fail(text); });
    QString error;
    if (!service.start(&error)) {
      fail(error);
      return 1;
    }
    return app.exec();
  }

  bool answered = false;
  QString lockWhy;
  if (!takeHostLock(&answered, &lockWhy)) {
    if (!answered) {
      fail(!lockWhy.isEmpty() ? lockWhy
           : platform::runtimeDir().isEmpty()
               ? platform::lastRuntimeError()
               : QStringLiteral("another host runs, but its window does not answer."));
      return 1;
    }
    QTextStream(stdout) << "A Tandril host already runs; its window was asked to come forward."
                        << Qt::endl;
    return 0;
  }

  HostWindow window;
  if (!documentPath.isEmpty()) {
    QString error;
    if (!window.openPage(documentPath, &error)) {
      fail(error);
      window.document().newDocument();
    }
  } else {
    window.document().newDocument();
  }
  window.document().setSaveOnChange(saveOnChange);
  HostService service(window.document(), options);
  window.setService(&service);
  service.setSaveQuestion([&window] { return window.askToSave(); });
  QString error;
  if (!service.start(&error)) {
    fail(error);
    return 1;
  }
  setEnding([&window, &service] { window.endNow(service.appFolder()); });
  const QStringList kept = recovery::takeKept(service.appFolder());
  for (const QString& file : kept)
    fail(QStringLiteral("the changed document was kept in %1 when the host was ended at %2.")
             .arg(file, QFileInfo(file).lastModified().toString(Qt::ISODate)));
  window.showKept(kept);
  window.show();
  return app.exec();
}
