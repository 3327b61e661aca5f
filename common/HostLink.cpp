/*
 * Links a tool to the running host editor. registerMessage stores the registered presence message
 * number, and TandrilRunning sends it to every top-level window through HostProbeWindow, which
 * records a positive answer in g_found. hookQuitHandler creates a single tool window whose handler
 * passes each message to AppMessage, which turns the quit message into a terminate request.
 * HostEditor holds one shared automation object that GetHostText and SendHostText use to read and
 * write the host's document. registerMessage must run before probing, or message 0 is sent.
 */
#include "common/HostLink.h"

#include "platform/Application.h"
#include "platform/Dialogs.h"

#include <QCoreApplication>
#include <QDebug>

#include <stdexcept>

namespace hostlink {

namespace {

// Zero until registerMessage runs; probing before that sends message 0 to every window.
quint32 g_message = 0;
// Written only by HostProbeWindow; TandrilRunning clears it first so an earlier success is not
// reported again.
bool g_found = false;
platform::MessageWindow* g_toolWindow = nullptr;
// Set even when no Application object exists, so tests can see the request through
// takeTerminateRequest.
bool g_terminateRequested = false;

const QString missingHostText = QStringLiteral(
    "This program can only be run from within Tandril. Please start Tandril and try again.");
const QString animatorMissingHostText =
    QStringLiteral("Tandril is not currently running.  This program will be shut down");

void requestTerminate()
{
  g_terminateRequested = true;
  if (auto* app = platform::Application::instance())
    app->terminate();
}

// The reply is read as trimmed text, so " 12 " gives 12, while "abc" throws an error naming the
// method that answered.
int toInteger(const QVariant& v, const QString& method)
{
  bool ok = false;
  const int n = v.toString().trimmed().toInt(&ok);
  if (!ok)
    throw std::runtime_error(
        QStringLiteral("Tandril answered \"%1\" to %2 where a number was expected.")
            .arg(v.toString(), method)
            .toStdString());
  return n;
}

} // namespace

bool takeTerminateRequest()
{
  const bool requested = g_terminateRequested;
  g_terminateRequested = false;
  return requested;
}

quint32 registeredMessage()
{
  return g_message;
}

void registerMessage()
{
  g_message = platform::registerWindowMessage(presenceMessageName);
}

bool HostProbeWindow(const platform::WindowHandle& window, int timeoutMs)
{
  // No answer within timeoutMs returns an empty result, and enumeration goes on to the next
  // window.
  const auto answer = platform::sendMessageTimeout(window, g_message, 0, 0, timeoutMs);
  // The reply is a 32-bit result taken as signed: 0xFFFFFFFF is -1.
  if (answer && qint32(quint32(*answer)) > 0) {
    g_found = true;
    return false;
  }
  return true;
}

bool TandrilRunning(int timeoutMs)
{
  g_found = false;
  // Each window may take the full timeout, so the worst case is the number of windows times
  // timeoutMs.
  for (const platform::WindowHandle& window : platform::enumWindows()) {
    if (!HostProbeWindow(window, timeoutMs))
      break;
  }
  return g_found;
}

void AppMessage(quint32 message, bool& handled)
{
  Q_UNUSED(handled);
  if (message == WM_CLOSETOOL)
    requestTerminate();
}

std::shared_ptr<platform::AutomationObject>& HostEditor()
{
  static std::shared_ptr<platform::AutomationObject> editor;
  return editor;
}

void CreateHostEditor()
{
  HostEditor() = platform::AutomationObject::create(hostProgId);
}

QString GetHostText(int mode)
{
  QString result;
  const auto& host = HostEditor();
  if (!host)
    return result;
  // Any reply other than "true", including an empty one, gives "".
  if (host->call(QStringLiteral("isopendoc")).toString() != QLatin1String("true"))
    return result;
  if (mode == 1)
    result = host->call(QStringLiteral("getseltext")).toString();
  else if (mode == 0)
    result = host->call(QStringLiteral("getalltext")).toString();
  return result;
}

bool SendHostText(const QString& text, int mode, bool select)
{
  const auto& host = HostEditor();
  if (!host) {
    platform::Dialogs::instance().showMessage(
        QStringLiteral("No link with Tandril exists - the text cannot be sent out to Tandril."));
    return false;
  }
  // Only the literal "false" creates a new document; any other reply goes straight on.
  if (host->call(QStringLiteral("isopendoc")).toString() == QLatin1String("false")) {
    platform::Dialogs::instance().messageDlg(
        QStringLiteral("There is no open document in Tandril. A new document will be created."),
        platform::MsgDlgType::Error, platform::mbOK);
    host->call(QStringLiteral("TDRL_CREATENEWDOC"));
  }
  // In mode 1 the selection start is read before the insert, so with select the selection covers
  // the new text: start 10 and a 5-character text select 5 characters from 10. In any other mode
  // no text is sent, but the selection is still set from 0.
  int start = 0;
  if (mode == 1) {
    start = toInteger(host->call(QStringLiteral("getselstart")), QStringLiteral("getselstart"));
    QVariantList args{text};
    host->call(QStringLiteral("puttextatcursor"), args);
  } else if (mode == 0) {
    QVariantList args{text};
    host->call(QStringLiteral("replacealltext"), args);
    start = 0;
  }
  QVariantList args{start, select ? int(text.length()) : 0};
  host->call(QStringLiteral("setselection"), args);
  return true;
}

platform::MessageWindow* toolWindow()
{
  return g_toolWindow;
}

void hookQuitHandler(const QString& toolTitle)
{
  // A second call keeps the first window; the destroyed connection clears the pointer so a later
  // call can create one again.
  if (g_toolWindow)
    return;
  g_toolWindow = new platform::MessageWindow(toolTitle, QCoreApplication::instance());
  // The tool's window answers 0 to everything: only the host answers the
  // presence message.
  g_toolWindow->setHandler([](quint32 message, qint64, qint64) -> qint64 {
    bool handled = false;
    AppMessage(message, handled);
    return 0;
  });
  QObject::connect(g_toolWindow, &QObject::destroyed, [] { g_toolWindow = nullptr; });
  // A failed listen is only logged; start-up continues without the quit message.
  if (!g_toolWindow->listen())
    qWarning().noquote() << "The quit message cannot be received:" << g_toolWindow->errorString();
}

bool CheckHostAtStartup(Program program, const QString& toolTitle, int timeoutMs)
{
  auto& dialogs = platform::Dialogs::instance();
  const unsigned errorBox = platform::MB_OK | platform::MB_ICONERROR;
  // The programs differ in order: Animcraft registers only if needed and hooks after reporting;
  // Buttonsmith registers, hooks, then checks; Slimwell and Push hook before registering; Jsk
  // hooks only when the host answered.
  switch (program) {
  case Program::Animcraft: {
    // The link module registered the message at start-up.
    if (registeredMessage() == 0)
      registerMessage();
    const bool running = TandrilRunning(timeoutMs);
    if (!running) {
      dialogs.messageBox(animatorMissingHostText, QStringLiteral("Animator"), errorBox);
      requestTerminate();
    }
    hookQuitHandler(toolTitle);
    return running;
  }
  case Program::Buttonsmith: {
    registerMessage();
    hookQuitHandler(toolTitle);
    const bool running = TandrilRunning(timeoutMs);
    if (!running) {
      dialogs.messageBox(missingHostText, QStringLiteral("Error"), errorBox);
      requestTerminate();
    }
    return running;
  }
  case Program::Slimwell:
  case Program::Push: {
    hookQuitHandler(toolTitle);
    registerMessage();
    const bool running = TandrilRunning(timeoutMs);
    if (!running) {
      dialogs.messageBox(missingHostText, QStringLiteral("Error"), errorBox);
      requestTerminate();
    }
    return running;
  }
  case Program::Jsk: {
    registerMessage();
    registerMessage(); // the check registers it again
    const bool running = TandrilRunning(timeoutMs);
    if (!running) {
      dialogs.messageDlg(missingHostText, platform::MsgDlgType::Error, platform::mbOK);
      requestTerminate();
      return false;
    }
    hookQuitHandler(toolTitle);
    return true;
  }
  }
  // Reached only for a value outside the enumeration.
  return false;
}

bool HostTookText(const QVariant& answer)
{
  const QString text = answer.toString();
  // Any other answer, including an empty one, counts as taken.
  return text != QLatin1String("false") && text != QLatin1String("error");
}

} // namespace hostlink
