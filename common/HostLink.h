#pragma once

#include "platform/Automation.h"
#include "platform/WindowMessages.h"

#include <QString>
#include <QVariant>

#include <memory>

class QWidget;

// The link between a tool and the running host editor: the presence probe,
// the quit message, and reading and writing the host's document through its
// automation object "Tandril4.Plugin".
namespace hostlink {

constexpr quint32 WM_CLOSETOOL = 0x047C;
constexpr int probeTimeoutMs = 2000;
inline const QString presenceMessageName = QStringLiteral("WM_ISTANDRILRUNNING");
inline const QString hostProgId = QStringLiteral("Tandril4.Plugin");

// The registered number of "WM_ISTANDRILRUNNING"; 0 until registerMessage().
quint32 registeredMessage();
void registerMessage();

// True when some window answered the presence message with a value above 0.
// timeoutMs is per window; tests may shorten it.
bool TandrilRunning(int timeoutMs = probeTimeoutMs);
// The enumeration step: false (stop) when this window answered above 0.
bool HostProbeWindow(const platform::WindowHandle& window, int timeoutMs = probeTimeoutMs);

// The quit handler: message 0x047C makes the application terminate; handled
// is left unchanged.
void AppMessage(quint32 message, bool& handled);

// True once the link asked the application to terminate; reading it clears
// it. Without the suite's Application object (as in tests) nothing else
// happens.
bool takeTerminateRequest();

// The program-wide automation object; empty means "no link".
std::shared_ptr<platform::AutomationObject>& HostEditor();
// Creates HostEditor from "Tandril4.Plugin"; throws AutomationError.
void CreateHostEditor();

// Mode 1 the selection, mode 0 the whole text; "" otherwise or without link.
QString GetHostText(int mode);
// Mode 1 inserts at the cursor, mode 0 replaces all; see the tools' use.
bool SendHostText(const QString& text, int mode, bool select);

// Whether the host took a text it was given: it answers "false" when the
// page has no place for it (no BODY tag) and "error" when no page is open.
bool HostTookText(const QVariant& answer);

// The five programs differ in when they register the message, when they hook
// the quit handler and how they report a missing host.
enum class Program { Animcraft, Buttonsmith, Slimwell, Jsk, Push };

// The tool's own reachable window: receives the quit message (and answers
// nothing else). Created by hookQuitHandler.
platform::MessageWindow* toolWindow();
void hookQuitHandler(const QString& toolTitle);

// Runs the host step of a program's FormCreate in that program's order
// (register, hook, check, report, terminate). Returns true when the host
// runs; on false the caller follows its row (jsk and push return at once).
bool CheckHostAtStartup(Program program, const QString& toolTitle, int timeoutMs = probeTimeoutMs);

} // namespace hostlink
