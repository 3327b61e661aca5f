#pragma once

#include <QHash>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QStringList>

class QTextBrowser;
class QWidget;

namespace platform {

// The help engine. A help file reference "name.hlp>window" finds the folder
// help/name/ beside the program (or in the data folder); a folder written
// in the reference itself ("<dir>/help/name.hlp" or "<dir>/name.hlp") is
// tried first. The folder holds one HTML page per context, "<context>.htm",
// and one short text per popup, "popup-<context>.txt" (index.htm for context
// 1 when no 1.htm exists; a popup without its own text shows the context's
// page). A topic opens in one QTextBrowser window per window name; a popup
// is a What's This text at the cursor. F1 walks up the focused widget's
// parents for a non-zero "helpContext" property (int) and shows that topic.
class HelpEngine {
public:
  static HelpEngine& instance();

  void setHelpFile(const QString& reference); // "slimwell.hlp>concepsw"
  QString helpFile() const { return m_reference; }

  // Resolves "name.hlp" to its folder; empty when it does not exist.
  QString helpFolder(const QString& reference) const;

  bool showContext(int context);                          // HELP_CONTEXT, in the file's window
  bool showContextIn(const QString& window, int context); // a named window of the current file
  bool showPopup(int context, const QPoint& globalPos);   // HELP_CONTEXTPOPUP

  // Installs the F1 filter on the application (once).
  void installF1Handler();

  // Every request, for tests: "context <file> <window> <n>" / "popup <file> <n>".
  QStringList requests() const { return m_requests; }
  void clearRequests() { m_requests.clear(); }
  // When false (tests), requests are recorded but no window opens.
  void setShowWindows(bool show) { m_show = show; }

  // The topic view of the help window of that name (nullptr when none is
  // open; the window itself is its window()), the text of the latest popup,
  // and closing every help window. A help window closes with Escape or its
  // Close button.
  QTextBrowser* window(const QString& name) const;
  QString lastPopupText() const { return m_lastPopup; }
  void closeWindows();

private:
  QString m_reference;
  QStringList m_requests;
  bool m_show = true;
  QString m_lastPopup;
  QHash<QString, QPointer<QTextBrowser>> m_windows;
};

} // namespace platform
