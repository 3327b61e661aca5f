#include "jsk/Insertion.h"

#include "common/HostLink.h"
#include "platform/Dialogs.h"
#include "platform/UserFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QWidget>

#include <fcntl.h>
#include <stdexcept>
#include <utility>

namespace jsk {

namespace {

using platform::Dialogs;

// Keeps the program's window out of the way while the host works with the
// user (copying files, asking to save).
class MinimisedWhile {
public:
  explicit MinimisedWhile(QWidget* window) : m_window(window)
  {
    if (m_window)
      m_window->showMinimized();
  }
  ~MinimisedWhile()
  {
    if (m_window)
      m_window->showNormal();
  }
  MinimisedWhile(const MinimisedWhile&) = delete;
  MinimisedWhile& operator=(const MinimisedWhile&) = delete;

private:
  QWidget* m_window;
};

platform::AutomationObject& host()
{
  auto& object = shared().HostEditor;
  if (!object)
    throw platform::AutomationError("No link with Tandril exists.");
  return *object;
}

QString callNoArgs(const QString& method,
                   int timeoutMs = platform::AutomationObject::defaultTimeoutMs)
{
  return host().call(method, timeoutMs).toString();
}

bool callWithText(const QString& method, const QString& text)
{
  QVariantList args{text}; // by reference: the host may hand it back changed
  return hostlink::HostTookText(host().call(method, args));
}

// Where each text goes, for a message that names the place it missed.
QString placeOf(const QString& method)
{
  if (method == QLatin1String("puttextbody"))
    return QStringLiteral("at the end of the page's body");
  if (method == QLatin1String("puttextinbody"))
    return QStringLiteral("into the page's <BODY> tag");
  if (method == QLatin1String("puttexthead"))
    return QStringLiteral("into the page's head");
  return QStringLiteral("at the cursor");
}

void copyFiles(const QString& list, QWidget* window)
{
  MinimisedWhile minimised(window);
  callWithText(QStringLiteral("copyfiles"), list);
}

bool usesImages(int tool)
{
  return tool == ToolAnimatedButtons || tool == ToolJumpList;
}

QString comparablePath(const QString& path)
{
  const QFileInfo info(path);
  const QString canonical = info.canonicalFilePath();
  return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

const QString noDocumentForPage =
    QStringLiteral("There is no document open in Tandril, so the HTML file cannot be written.");

} // namespace

void SharedState::clearTexts()
{
  HeadText.clear();
  BodyText.clear();
  BodyTagText.clear();
  CursorText.clear();
}

SharedState& shared()
{
  static SharedState state;
  return state;
}

QString checkPictureName(const QString& picture)
{
  if (!picture.contains(QLatin1Char(';')))
    return QString();
  return QStringLiteral("The picture %1 cannot be copied beside your document: its name holds "
                        "\";\". Please rename the picture.")
      .arg(picture);
}

QString checkPageFileName(const QString& fileName)
{
  if (fileName.trimmed().isEmpty())
    return QStringLiteral("You need to enter an HTML File Name.");
  // Browsers drop blanks at either end of the name they open, and would
  // miss the file written under the full name.
  if (fileName.front().isSpace() || fileName.back().isSpace())
    return QStringLiteral("The HTML File Name may not begin or end with a blank: \"%1\".")
        .arg(fileName);
  // Only a name that leaves the document's folder is refused: "a..htm" is a
  // plain file name, and so is "a\b.htm" here, where "\" separates nothing.
  if (fileName == QLatin1String(".") || fileName == QLatin1String("..") ||
      fileName.contains(QChar('/')))
    return QStringLiteral("The HTML File Name must be a plain file name, without a folder, "
                          "\".\" or \"..\": \"%1\". The file is always created in the folder of "
                          "the current document.")
        .arg(fileName);
  for (const QChar c : fileName)
    if (c.category() == QChar::Other_Control)
      return QStringLiteral("The HTML File Name may not hold control characters.");
  return {};
}

bool WriteWindowPage(const ScriptValues& v, QWidget* window)
{
  Dialogs& dialogs = Dialogs::instance();
  if (const QString why = checkPageFileName(v.fileName); !why.isEmpty()) {
    dialogs.showMessage(why);
    return false;
  }

  const QString getworkdir = QStringLiteral("getworkdir");
  QString folder = callNoArgs(getworkdir);
  if (folder == QLatin1String("1error")) {
    callNoArgs(QStringLiteral("opennewfile"));
    folder = callNoArgs(getworkdir);
  }
  while (folder.isEmpty()) {
    {
      MinimisedWhile minimised(window);
      callNoArgs(QStringLiteral("forcesave"), platform::AutomationObject::noTimeout);
    }
    folder = callNoArgs(getworkdir);
    if (!folder.isEmpty())
      break;
    // The host's save was refused: the user may give up instead of being
    // asked again for ever.
    const int answer = dialogs.messageDlg(
        QStringLiteral("The document in Tandril has not been saved, so there is no folder to "
                       "create the HTML file in. Save the document now?"),
        platform::MsgDlgType::Confirmation, platform::mbYes | platform::mbNo);
    if (answer != platform::mrYes)
      return false;
  }
  // Without a document there is no folder: never take the answer as one.
  if (folder == QLatin1String("1error")) {
    dialogs.showMessage(noDocumentForPage);
    return false;
  }

  QString path = folder;
  if (!path.endsWith(QChar('/')) && !path.endsWith(QChar('\\')))
    path += QChar('/');
  path += v.fileName;

  const QString current = callNoArgs(QStringLiteral("currentdocname"));
  if (!current.isEmpty() && comparablePath(current) == comparablePath(path)) {
    dialogs.showMessage(
        QStringLiteral("\"%1\" is the document open in Tandril. Please choose another HTML File "
                       "Name.")
            .arg(v.fileName));
    return false;
  }
  // A link at the name (even one that leads nowhere) counts as the name
  // taken: the question says that it is a link and where it leads, and a
  // link that will not be written through is refused before anything is asked.
  const QFileInfo existing(path);
  if (existing.exists() || existing.isSymLink()) {
    // Judged as the user who will write: run as root, the folder's owner.
    const auto [notice, refused] = platform::asFolderOwner(folder, [&] {
      return std::pair(platform::linkNotice(path), platform::writeRefusal(path));
    });
    if (!refused.isEmpty()) {
      dialogs.showMessage(refused);
      return false;
    }
    const int answer = dialogs.messageDlg(
        QStringLiteral("%1 already exists.\r\n%2Do you want to replace it?")
            .arg(path, notice.isEmpty() ? QString() : notice + QStringLiteral("\r\n")),
        platform::MsgDlgType::Confirmation, platform::mbYes | platform::mbNo);
    if (answer != platform::mrYes)
      return false;
  }

  const WindowPage page = buildWindowPage(v);
  const QByteArray bytes = page.bytes();
  // Run as root, the page is written with the rights of the folder's owner.
  const QString why =
      platform::asFolderOwner(folder, [&] { return platform::writeUserFile(path, bytes); });
  if (!why.isEmpty())
    throw std::runtime_error(why.toStdString());

  if (usesImages(v.tool))
    copyFiles(page.copyList, window);
  return true;
}

InsertOutcome InsertJavaScript(const ScriptValues& v, QWidget* window)
{
  SharedState& s = shared();
  Dialogs& dialogs = Dialogs::instance();
  try {
    s.HostEditor = platform::AutomationObject::create(hostlink::hostProgId);
  } catch (const platform::AutomationError& e) {
    // An object left from an earlier insertion may talk to a host that is
    // gone or to another document: never go on with it.
    s.HostEditor.reset();
    dialogs.showMessage(QStringLiteral("Could not connect to Tandril 4.\r\n%1\r\n"
                                       "The script was not inserted.")
                            .arg(QString::fromUtf8(e.what())));
    return InsertOutcome::Stopped;
  }

  if (callNoArgs(QStringLiteral("isopendoc")) == QLatin1String("false")) {
    dialogs.showMessage(QStringLiteral("No document open in Tandril"));
    return InsertOutcome::NoDocument;
  }

  // A picture the host cannot copy would be linked but missing.
  if (usesImages(v.tool)) {
    QStringList pictures;
    if (v.tool == ToolJumpList)
      pictures << v.jumpImage;
    else
      for (const ButtonEntry& b : v.buttons)
        pictures << b.defaultImage << b.overImage;
    for (const QString& picture : pictures)
      if (const QString problem = checkPictureName(picture); !problem.isEmpty()) {
        dialogs.showMessage(problem);
        return InsertOutcome::Stopped;
      }
  }

  InsertionTexts texts;
  if (v.method == MethodInPage) {
    texts = buildInPageTexts(v);
    if (usesImages(v.tool)) {
      s.CopyList = texts.copyList;
      copyFiles(s.CopyList, window);
    }
  } else {
    if (!WriteWindowPage(v, window))
      return InsertOutcome::Stopped;
    texts = buildWindowOpener(v);
  }
  s.HeadText = texts.head;
  s.BodyText = texts.body;
  s.BodyTagText = texts.bodyTag;
  s.CursorText = texts.cursor;

  const std::pair<QString, const QString*> sends[] = {
      {QStringLiteral("puttextatcursor"), &s.CursorText},
      {QStringLiteral("puttextbody"), &s.BodyText},
      {QStringLiteral("puttextinbody"), &s.BodyTagText},
      {QStringLiteral("puttexthead"), &s.HeadText},
  };
  QStringList missed;
  for (const auto& [method, text] : sends)
    if (!text->isEmpty() && !callWithText(method, *text))
      missed << placeOf(method);
  if (!missed.isEmpty()) {
    // Never "complete" with part of the script left out of the page.
    dialogs.showMessage(
        QStringLiteral("Tandril could not put the script %1, so the JavaScript insertion is "
                       "not complete.")
            .arg(missed.join(QStringLiteral(" or "))));
    return InsertOutcome::Incomplete;
  }

  dialogs.showMessage(QStringLiteral("JavaScript insertion complete."));
  return InsertOutcome::Inserted;
}

} // namespace jsk
