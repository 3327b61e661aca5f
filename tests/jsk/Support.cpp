/*
 * Test helpers shared by the JavaScript tool tests: a fake automation host that logs every call
 * and replays scripted answers, a golden-file check, small readers that decode generated HTML and
 * JavaScript the way a browser does, and a fixture that builds the program's forms. The readers
 * let a test show that a typed value comes back unchanged after HTML attribute decoding and
 * JavaScript unescaping. FormsFixture installs process-wide state in its constructor (the dialogs
 * instance, help log, terminate handler and, optionally, a presence window and recording host) and
 * its destructor destroys the forms, clears the handler and resets the shared state.
 */
#include "Support.h"

#include "TestEnvironment.h"

#include "jsk/Forms.h"
#include "jsk/Insertion.h"
#include "jsk/jskool.h"
#include "jsk/op1.h"
#include "jsk/op1a.h"
#include "jsk/op2.h"
#include "jsk/op3.h"
#include "jsk/op4.h"

#include "common/HostLink.h"
#include "platform/Help.h"

#include <QPushButton>

#include <QDir>
#include <QFile>

#include <optional>

// Registers one handler per method name on an automation server listening under the host's prog
// id; each handler captures its own name, so the log shows which method ran.
RecordingHost::RecordingHost()
    : m_server(std::make_unique<platform::AutomationServer>(hostlink::hostProgId))
{
  const QStringList methods{"isopendoc",   "getworkdir",      "opennewfile", "forcesave",
                            "copyfiles",   "puttextatcursor", "puttextbody", "puttextinbody",
                            "puttexthead", "currentdocname",  "getapppath",  "browserpreview"};
  for (const QString& name : methods) {
    // Arguments are stored through toString, so a number or bool argument appears in the log as
    // its text form.
    m_server->addMethod(name, [this, name](QVariantList& args) -> QVariant {
      Call call{name, {}};
      for (const QVariant& a : args)
        call.args << a.toString();
      calls << call;
      // operator[] creates an empty queue for a method that was never answered, and that method
      // then returns an empty string.
      QStringList& queue = m_answers[name];
      if (queue.isEmpty())
        return QString();
      // Answers are taken from the front until one remains, which then repeats: answers {"false",
      // "true"} give false, true, true, and so on.
      return queue.size() > 1 ? queue.takeFirst() : queue.first();
    });
  }
  // Defaults: a document is open and the application path is known, so insertion can run without a
  // test scripting these two.
  m_answers["isopendoc"] = QStringList{"true"};
  m_answers["getapppath"] = QStringList{"/opt/tandril/"};
  // qFatal aborts the whole test run when the server cannot listen, rather than letting tests run
  // without the host.
  if (!m_server->start())
    qFatal("recording host cannot listen: %s", qPrintable(m_server->errorString()));
}

RecordingHost::~RecordingHost() = default;

void RecordingHost::answer(const QString& method, const QStringList& answers)
{
  // Replaces any earlier answers for the method, the constructor's defaults included.
  m_answers[method] = answers;
}

QStringList RecordingHost::methods() const
{
  QStringList out;
  for (const Call& c : calls)
    out << c.method;
  return out;
}

QByteArray RecordingHost::log() const
{
  QByteArray out;
  for (const Call& c : calls) {
    // Arguments are written raw, so a CR LF inside one appears in the log exactly as sent.
    out += c.method.toUtf8() + '\n';
    for (const QString& a : c.args)
      out += "<<<\n" + a.toUtf8() + "\n>>>\n";
  }
  return out;
}

bool matchesGolden(const QString& name, const QByteArray& actual, QString* why)
{
  const QString path = TestEnvironment::sourceDir() + "/tests/jsk/golden/" + name;
  // With the update variable set, actual becomes the new golden file and the call reports a match
  // without comparing.
  if (qEnvironmentVariableIsSet("VELMISH_UPDATE_GOLDEN")) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A short write counts as failure, so a partly written golden file is reported instead of
    // accepted.
    if (!f.open(QIODevice::WriteOnly) || f.write(actual) != actual.size()) {
      *why = "cannot write " + path;
      return false;
    }
    return true;
  }
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    *why = "missing golden file " + path;
    return false;
  }
  const QByteArray expected = f.readAll();
  if (expected == actual)
    return true;
  // Finds the first differing byte; when one text is a prefix of the other, i ends at the shorter
  // length.
  qsizetype i = 0;
  while (i < expected.size() && i < actual.size() && expected.at(i) == actual.at(i))
    ++i;
  // Shows 60 bytes starting 30 before the difference, with CR and LF made visible: at i = 100 that
  // is bytes 70 to 129, and at i = 10 it is bytes 0 to 59.
  const auto around = [i](const QByteArray& b) {
    QString s = QString::fromUtf8(b.mid(std::max<qsizetype>(0, i - 30), 60));
    return s.replace("\r", "\\r").replace("\n", "\\n");
  };
  *why = QStringLiteral("%1 differs at byte %2: expected [%3] got [%4]")
             .arg(name)
             .arg(i)
             .arg(around(expected), around(actual));
  return false;
}

namespace {

// A character reference at text[i] ('&'), decoded; i moves past it. Only
// what the builders write and the common named ones are known; anything
// else stays as it is.
QString characterReference(const QString& text, qsizetype& i)
{
  static const QMap<QString, QString> named{{"amp", "&"},   {"lt", "<"},   {"gt", ">"},
                                            {"quot", "\""}, {"apos", "'"}, {"#39", "'"}};
  // The name runs to the next ';' anywhere after i; without one, the '&' is kept as it is and
  // reading resumes at the next character.
  const qsizetype semi = text.indexOf(QChar(';'), i);
  if (semi < 0) {
    ++i;
    return QStringLiteral("&");
  }
  // For "&amp;" at i, semi is i + 4 and the name is "amp".
  const QString name = text.mid(i + 1, semi - i - 1);
  QString value;
  if (named.contains(name)) {
    value = named.value(name);
  } else if (name.startsWith(QChar('#'))) {
    bool ok = false;
    const uint code = name.startsWith(QLatin1String("#x"), Qt::CaseInsensitive)
                          ? name.mid(2).toUInt(&ok, 16)
                          : name.mid(1).toUInt(&ok, 10);
    if (!ok) {
      ++i;
      return QStringLiteral("&");
    }
    // The number is read as one UTF-32 unit; a code point above U+FFFF becomes a surrogate pair in
    // the QString.
    value = QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
  } else {
    ++i;
    return QStringLiteral("&");
  }
  // On success i moves past the ';', so the caller continues after the whole reference.
  i = semi + 1;
  return value;
}

} // namespace

QMap<QString, QString> tagAttributes(const QString& html, const QString& tag)
{
  QMap<QString, QString> attributes;
  const qsizetype n = html.size();
  qsizetype i = 0;
  auto isSpace = [](QChar c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
  };
  // Each '<' is followed by the letters and digits of a tag name; "</a" gives an empty name, so
  // end tags never match.
  while ((i = html.indexOf(QChar('<'), i)) >= 0) {
    qsizetype j = i + 1;
    while (j < n && html.at(j).isLetterOrNumber())
      ++j;
    const QString name = html.mid(i + 1, j - i - 1);
    // A tag with another name is skipped from the end of its name, and the search goes on from the
    // next '<'.
    if (name.compare(tag, Qt::CaseInsensitive) != 0) {
      i = j;
      continue;
    }
    // Attributes are read until '>' or the end of the text; spaces and '/' between them are
    // skipped, so "<img/src=x>" still yields src.
    while (j < n && html.at(j) != QChar('>')) {
      while (j < n && (isSpace(html.at(j)) || html.at(j) == QChar('/')))
        ++j;
      const qsizetype nameStart = j;
      while (j < n && !isSpace(html.at(j)) && html.at(j) != QChar('=') && html.at(j) != QChar('>'))
        ++j;
      // Names are lowered; values keep their case.
      const QString attribute = html.mid(nameStart, j - nameStart).toLower();
      while (j < n && isSpace(html.at(j)))
        ++j;
      QString value;
      if (j < n && html.at(j) == QChar('=')) {
        ++j;
        while (j < n && isSpace(html.at(j)))
          ++j;
        QChar quote;
        // A value quoted with " or ' ends at the same quote, an unquoted one at whitespace or '>';
        // a quote that never closes takes the rest of the text.
        if (j < n && (html.at(j) == QChar('"') || html.at(j) == QChar('\'')))
          quote = html.at(j++);
        while (j < n) {
          const QChar c = html.at(j);
          if (quote.isNull() ? (isSpace(c) || c == QChar('>')) : c == quote)
            break;
          // characterReference advances j past the reference itself.
          if (c == QChar('&'))
            value += characterReference(html, j);
          else
            value += html.at(j++);
        }
        if (!quote.isNull() && j < n)
          ++j;
      }
      // Only the first of duplicate attributes is kept, and an attribute without '=' maps to an
      // empty string.
      if (!attribute.isEmpty() && !attributes.contains(attribute))
        attributes.insert(attribute, value);
    }
    // Returns after the first tag with the wanted name, even when it has no attributes.
    return attributes;
  }
  return attributes;
}

namespace {

// Reads the literal whose opening quote is just before i, as JavaScript
// does; i ends after its closing quote. Empty when the literal never closes.
std::optional<QString> readJsLiteral(const QString& script, qsizetype& i, QChar quote)
{
  const qsizetype n = script.size();
  QString value;
  while (i < n) {
    // i moves past each character before it is checked, so on return i is already past the closing
    // quote.
    const QChar c = script.at(i++);
    if (c == quote)
      return value;
    if (c == QChar('\n') || c == QChar('\r') || c == QChar(0x2028) || c == QChar(0x2029))
      return std::nullopt; // a line break ends a literal with an error (the
                           // separators too, in older scripts)
    if (c != QChar('\\')) {
      value += c;
      continue;
    }
    // A backslash as the literal's last character leaves it open.
    if (i >= n)
      return std::nullopt;
    const QChar e = script.at(i++);
    switch (e.unicode()) {
    case 'n':
      value += QChar('\n');
      break;
    case 'r':
      value += QChar('\r');
      break;
    case 't':
      value += QChar('\t');
      break;
    case 'u':
      // The next four characters are taken as hexadecimal; text that does not parse yields U+0000,
      // and i still moves by four.
      value += QChar(char16_t(script.mid(i, 4).toUShort(nullptr, 16)));
      i += 4;
      break;
    default:
      value += e; // \' \" \\ \/ and any other character stand for themselves
      break;
    }
  }
  return std::nullopt;
}

} // namespace

QStringList jsStringLiterals(const QString& script)
{
  QStringList literals;
  qsizetype i = 0;
  // Each search starts after the previous literal's closing quote, so an escaped quote inside a
  // literal never starts a new one. Text between literals is not parsed:
  // "window.open('a.htm','b')" gives ["a.htm", "b"], but an apostrophe inside a double-quoted
  // string would also start a literal.
  while ((i = script.indexOf(QChar('\''), i)) >= 0) {
    ++i;
    const std::optional<QString> value = readJsLiteral(script, i, QChar('\''));
    // The marker ends the list, so a test that compares whole lists sees an open literal as a
    // mismatch.
    if (!value) {
      literals << QStringLiteral("<unterminated>");
      break;
    }
    literals << *value;
  }
  return literals;
}

QString jsLiteralAfter(const QString& script, const QString& opening)
{
  qsizetype i = script.indexOf(opening);
  // An empty opening has no last character to use as the quote, so it is reported like an absent
  // one.
  if (i < 0 || opening.isEmpty())
    return QStringLiteral("<missing>");
  i += opening.size();
  // Only the first occurrence of opening counts, and its last character is the quote: the opening
  // "loc='" reads the literal after the first loc= with ' as its quote.
  return readJsLiteral(script, i, opening.back()).value_or(QStringLiteral("<unterminated>"));
}

std::shared_ptr<platform::RecordingDialogs> freshDialogs()
{
  // The returned pointer shares the installed instance, so the test can read the calls it records.
  auto d = std::make_shared<platform::RecordingDialogs>();
  platform::Dialogs::setInstance(d);
  return d;
}

bool isStrictAscii(const QString& reference)
{
  // Space, controls, DEL and every non-ASCII character are rejected before QUrl parses, so a blank
  // in a name has to arrive as %20.
  for (const QChar c : reference)
    if (c.unicode() <= ' ' || c.unicode() >= 0x7f)
      return false;
  return QUrl(reference, QUrl::StrictMode).isValid();
}

jsk::ScriptValues exampleValues(int tool, int method)
{
  jsk::ScriptValues v;
  v.tool = tool;
  v.method = method;
  v.caption = jsk::toolName(tool);
  // The file name is the first three characters of the tool name plus ".htm": "Clock" gives
  // "Clo.htm".
  v.fileName = v.caption.left(3) + ".htm";
  v.buttonCaption = v.caption;
  if (tool == jsk::ToolAnimatedButtons) {
    // Picture paths carry folders, so tests can check that only the file names reach the page
    // while the full paths reach the copy list.
    v.buttons = {{"/home/web/img/home.gif", "/home/web/img/home_on.gif", "Home", "index.htm"},
                 {"/home/web/img/mail.gif", "/home/web/img/mail_on.gif", "Write to us",
                  "mailto:us@example.org"}};
  }
  if (tool == jsk::ToolJumpList) {
    v.jumpImage = "/home/web/img/go.gif";
    v.jumpImageText = "Go there";
    v.jumps = {{"Front page", "index.htm"}, {"News", "news.htm"}, {"Contact", "contact.htm"}};
  }
  if (tool == jsk::ToolPopupWindow)
    v.popupLines = {"<h1>Welcome</h1>", "", "<p>Thanks for visiting.</p>"};
  return v;
}

FormsFixture::FormsFixture(Host kind)
{
  // Dialogs and a cleared help log are installed before the forms exist, so any message or help
  // request raised while the forms start is recorded.
  dialogs = std::make_shared<platform::RecordingDialogs>();
  platform::Dialogs::setInstance(dialogs);
  platform::HelpEngine::instance().clearRequests();
  // The handler counts requests to end the program instead of letting them end the test process.
  jsk::SetTerminateHandler([this] { ++terminations; });
  if (kind == Host::Recording) {
    presence = std::make_unique<platform::MessageWindow>(QStringLiteral("Tandril"));
    const quint32 probe = platform::registerWindowMessage(hostlink::presenceMessageName);
    // The window answers 1 only to the registered presence message and 0 to every other message.
    presence->setHandler(
        [probe](quint32 message, qint64, qint64) -> qint64 { return message == probe ? 1 : 0; });
    if (!presence->listen())
      qFatal("presence window: %s", qPrintable(presence->errorString()));
    // With Host::None or Host::Outside neither the presence window nor the recording host exists,
    // so the forms see no host or whatever host is running.
    host = std::make_unique<RecordingHost>();
  }
  // The forms are created last, after the host, so whatever they check while starting sees it.
  jsk::CreateForms();
  jsk::jskfm->show();
}

FormsFixture::~FormsFixture()
{
  jsk::DestroyForms();
  // The handler captures this, so it is cleared before the fixture goes away; the shared state is
  // then set back to its defaults for the next fixture.
  jsk::SetTerminateHandler(nullptr);
  jsk::shared() = jsk::SharedState();
}

QStringList FormsFixture::visible()
{
  using namespace jsk;
  QStringList out;
  // All six pointers are dereferenced, so this may only be called while the forms exist.
  const std::pair<QWidget*, const char*> forms[] = {{jskfm, "jskfm"}, {op1afm, "op1afm"},
                                                    {op2fm, "op2fm"}, {op3fm, "op3fm"},
                                                    {op4fm, "op4fm"}, {op1fm, "op1fm"}};
  for (const auto& [form, name] : forms)
    if (form->isVisible())
      out << name;
  return out;
}

QStringList FormsFixture::messages() const
{
  QStringList out;
  for (const auto& c : dialogs->calls)
    if (c.kind == QLatin1String("showMessage"))
      out << c.text;
  return out;
}

void FormsFixture::chooseTool(int tool)
{
  // Selects the tool's row in the first form, then presses its Next button.
  jsk::jskfm->setItemIndex(tool);
  jsk::jskfm->bb1Click();
}

QPushButton* button(QWidget* form, const char* name)
{
  // A missing button aborts the run through qFatal, so tests never receive a null pointer.
  auto* b = form->findChild<QPushButton*>(name);
  if (!b)
    qFatal("no button %s", name);
  return b;
}
