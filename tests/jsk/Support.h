#pragma once

#include "jsk/ScriptBuilder.h"

#include "platform/Automation.h"
#include "platform/Dialogs.h"
#include "platform/WindowMessages.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

// An in-process stand-in for the host's automation object: it records every
// call with its arguments and answers from a table of method -> answers.
class RecordingHost {
public:
  struct Call {
    QString method;
    QStringList args;
  };

  RecordingHost();
  ~RecordingHost();

  // Answers for a method, used in order; the last one repeats.
  void answer(const QString& method, const QStringList& answers);

  QList<Call> calls;
  QStringList methods() const;
  // Every call as text: "method" LF, then each argument between
  // "<<<" LF and LF ">>>" LF, byte for byte.
  QByteArray log() const;

private:
  std::unique_ptr<platform::AutomationServer> m_server;
  QMap<QString, QStringList> m_answers;
};

// Compares with tests/jsk/golden/<name>; with VELMISH_UPDATE_GOLDEN set,
// rewrites the file instead.
bool matchesGolden(const QString& name, const QByteArray& actual, QString* why);

// The attributes of the first start tag named tag (any case) in html, read
// as a browser reads them: names in lower case, values quoted with " or ' or
// unquoted, character references decoded. Empty when there is no such tag.
QMap<QString, QString> tagAttributes(const QString& html, const QString& tag);
// The values of the single-quoted JavaScript string literals in script, in
// order, with their escapes undone as the JavaScript engine does. A literal
// left open ends the list with "<unterminated>".
QStringList jsStringLiterals(const QString& script);
// The value of the JavaScript literal that opening (text ending with the
// literal's opening quote) starts, read back as JavaScript reads it.
QString jsLiteralAfter(const QString& script, const QString& opening);

// Recording dialogs in place of the real ones, for the rest of the test.
std::shared_ptr<platform::RecordingDialogs> freshDialogs();

// True when reference holds printable ASCII only and reads as a URL in
// QUrl's strict mode: what a page without a character set can carry.
bool isStrictAscii(const QString& reference);

// Example values the golden files are built from.
jsk::ScriptValues exampleValues(int tool, int method);

// The six forms of the program. With a recording host, a window answers
// the presence message and every automation call is recorded; with an
// outside host, the forms find whatever host runs.
class FormsFixture {
public:
  enum class Host { Recording, None, Outside };
  explicit FormsFixture(Host kind = Host::Recording);
  explicit FormsFixture(bool hostRuns) : FormsFixture(hostRuns ? Host::Recording : Host::None) {}
  ~FormsFixture();
  FormsFixture(const FormsFixture&) = delete;
  FormsFixture& operator=(const FormsFixture&) = delete;

  // The names of the forms that are visible now.
  static QStringList visible();
  // The plain messages shown so far.
  QStringList messages() const;
  // Highlights a tool and presses Next.
  void chooseTool(int tool);

  std::shared_ptr<platform::RecordingDialogs> dialogs;
  std::unique_ptr<platform::MessageWindow> presence;
  std::unique_ptr<RecordingHost> host;
  int terminations = 0;
};

class QPushButton;
class QWidget;
QPushButton* button(QWidget* form, const char* name);
