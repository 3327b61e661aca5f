#include "HostService.h"

#include "Browsers.h"
#include "HostDocument.h"

#include "platform/Automation.h"
#include "platform/Folders.h"
#include "platform/WindowMessages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QUrl>

#include <sys/stat.h>

namespace {

const QString yes = QStringLiteral("true");
const QString no = QStringLiteral("false");
const QString failed = QStringLiteral("error");

QString textArg(const QVariantList& args, int i)
{
  return i < args.size() ? args.at(i).toString() : QString();
}

int intArg(const QVariantList& args, int i)
{
  return i < args.size() ? args.at(i).toInt() : 0;
}

bool sameFile(const QString& a, const QString& b)
{
  struct stat sa;
  struct stat sb;
  if (::stat(QFile::encodeName(a).constData(), &sa) != 0 ||
      ::stat(QFile::encodeName(b).constData(), &sb) != 0)
    return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool copyOne(const QString& source, const QString& target, QString* why)
{
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) {
    *why = in.errorString();
    return false;
  }
  QSaveFile out(target);
  if (!out.open(QIODevice::WriteOnly)) {
    *why = out.errorString();
    return false;
  }
  QByteArray chunk;
  while (!(chunk = in.read(1 << 16)).isEmpty()) {
    if (out.write(chunk) != chunk.size()) {
      *why = out.errorString();
      out.cancelWriting();
      return false;
    }
  }
  if (in.error() != QFileDevice::NoError) {
    *why = in.errorString();
    out.cancelWriting();
    return false;
  }
  if (!out.commit()) {
    *why = out.errorString();
    return false;
  }
  return true;
}

} // namespace

quint32 HostService::presenceMessage()
{
  return platform::registerWindowMessage(QStringLiteral("WM_ISTANDRILRUNNING"));
}

HostService::HostService(HostDocument& document, Options options, QObject* parent)
    : QObject(parent), m_doc(document), m_options(std::move(options))
{
}

HostService::~HostService() = default;

QString HostService::makeAppFolder(QString* error)
{
  // Tools write into the host's folder (channel files under "htmlfiles"), so
  // it is the user's own data folder, not the read-only program folder.
  const QString folder = platform::userDataFolder();
  if (!QDir().mkpath(folder + QStringLiteral("/htmlfiles"))) {
    *error = QStringLiteral("Cannot make the folder %1/htmlfiles").arg(folder);
    return QString();
  }
  return folder;
}

bool HostService::start(QString* error)
{
  m_appFolder = makeAppFolder(error);
  if (m_appFolder.isEmpty())
    return false;
  if (!m_options.logPath.isEmpty()) {
    m_log = std::make_unique<QFile>(m_options.logPath);
    if (!m_log->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
      *error = QStringLiteral("Cannot write the log %1: %2")
                   .arg(m_options.logPath, m_log->errorString());
      return false;
    }
  }
  m_window = new platform::MessageWindow(windowTitle, this);
  const quint32 presence = presenceMessage();
  m_window->setHandler([presence](quint32 message, qint64, qint64) -> qint64 {
    return message == presence ? 1 : 0;
  });
  if (!m_window->listen()) {
    *error = m_window->errorString();
    return false;
  }
  m_server = new platform::AutomationServer(QStringLiteral("Tandril4.Plugin"), this);
  m_server->setCallObserver(
      [this](const QString& name, const QVariantList& args) { logCall(name, args); });
  registerMethods();
  if (!m_server->start()) {
    *error = m_server->errorString();
    return false;
  }
  return true;
}

void HostService::logCall(const QString& name, const QVariantList& args)
{
  if (!m_log)
    return;
  QJsonArray line{name};
  for (const QVariant& v : args)
    line.append(QJsonValue::fromVariant(v));
  m_log->write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
  m_log->flush();
}

int HostService::closeAllTools()
{
  int reached = 0;
  const qint64 self = QCoreApplication::applicationPid();
  for (const platform::WindowHandle& w : platform::enumWindows()) {
    // Tools only: not this host, nor another one.
    if (w.pid == self || w.title == windowTitle)
      continue;
    if (platform::postMessage(w, closeToolMessage, 0, 0))
      ++reached;
  }
  return reached;
}

bool HostService::copyFiles(const QString& list, const QString& folder, const QString& documentPath,
                            QStringList* failures)
{
  bool ok = true;
  const QStringList entries = list.split(QLatin1Char(';'));
  for (QString entry : entries) {
    entry = entry.trimmed();
    if (entry.isEmpty())
      continue;
    if (entry.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
      entry = QUrl(entry).toLocalFile();
    const QFileInfo source(entry);
    // Only the file's own name is used, so nothing lands outside the folder.
    const QString target = folder + source.fileName();
    QString why;
    if (!source.isFile()) {
      why = QStringLiteral("no such file");
    } else if (sameFile(source.absoluteFilePath(), target)) {
      continue; // already there: never copy a file over itself
    } else if (!documentPath.isEmpty() && QFileInfo(target).absoluteFilePath() == documentPath) {
      why = QStringLiteral("it would overwrite the open document");
    } else if (copyOne(source.absoluteFilePath(), target, &why)) {
      continue;
    }
    ok = false;
    if (failures)
      failures->append(QStringLiteral("%1: %2").arg(entry, why));
  }
  return ok;
}

void HostService::registerMethods()
{
  HostDocument& doc = m_doc;
  auto* server = m_server;
  // Names match without regard to case, so "IsOpenDoc" and "isopendoc",
  // "puttextatCursor" and "puttextatcursor" reach the same method.
  server->addMethod(QStringLiteral("isopendoc"), [this, &doc](QVariantList&) -> QVariant {
    if (!m_options.isOpenDocAnswer.isEmpty())
      return m_options.isOpenDocAnswer;
    return doc.isOpen() ? yes : no;
  });
  server->addMethod(QStringLiteral("getseltext"), [&doc](QVariantList&) -> QVariant {
    if (!doc.isOpen())
      return QString();
    auto& b = doc.buffer();
    return b.text().mid(b.selectionStart(), b.selectionLength());
  });
  server->addMethod(QStringLiteral("getalltext"), [&doc](QVariantList&) -> QVariant {
    return doc.isOpen() ? doc.buffer().text() : QString();
  });
  server->addMethod(QStringLiteral("getselstart"), [&doc](QVariantList&) -> QVariant {
    return doc.isOpen() ? doc.buffer().selectionStart() : 0;
  });
  server->addMethod(QStringLiteral("puttextatcursor"), [&doc](QVariantList& a) -> QVariant {
    return doc.insertAtCursor(textArg(a, 0)) ? yes : failed;
  });
  server->addMethod(QStringLiteral("replacealltext"), [&doc](QVariantList& a) -> QVariant {
    return doc.replaceAllText(textArg(a, 0)) ? yes : failed;
  });
  server->addMethod(QStringLiteral("setselection"), [&doc](QVariantList& a) -> QVariant {
    return doc.setSelection(intArg(a, 0), intArg(a, 1)) ? yes : failed;
  });
  auto newDocument = [&doc](QVariantList&) -> QVariant {
    doc.newDocument();
    return yes;
  };
  server->addMethod(QStringLiteral("TDRL_CREATENEWDOC"), newDocument);
  server->addMethod(QStringLiteral("opennewfile"), newDocument);
  server->addMethod(QStringLiteral("currentdocname"), [&doc](QVariantList&) -> QVariant {
    return doc.isOpen() ? doc.path() : failed;
  });
  server->addMethod(QStringLiteral("BrowserList"),
                    [](QVariantList&) -> QVariant { return Browsers::listText(Browsers::load()); });
  auto preview = [this](const QString& page, const QString& id) -> QVariant {
    const QList<Browser> browsers = Browsers::load();
    const Browser* chosen = nullptr;
    for (const Browser& b : browsers) {
      if (id.isEmpty() || b.id == id) {
        chosen = &b;
        break;
      }
    }
    if (!chosen)
      return failed;
    if (!m_options.openPreviews)
      return yes;
    QString why;
    if (!Browsers::open(*chosen, page, &why)) {
      emit notice(why);
      return no;
    }
    return yes;
  };
  server->addMethod(QStringLiteral("PreviewWith"), [preview](QVariantList& a) -> QVariant {
    return preview(textArg(a, 0), textArg(a, 1));
  });
  server->addMethod(QStringLiteral("browserpreview"), [preview](QVariantList& a) -> QVariant {
    return preview(textArg(a, 0), QString());
  });
  server->addMethod(QStringLiteral("getapppath"),
                    [this](QVariantList&) -> QVariant { return m_appFolder; });
  server->addMethod(QStringLiteral("getworkdir"), [&doc](QVariantList&) -> QVariant {
    return doc.isOpen() ? doc.folder() : QStringLiteral("1error");
  });
  server->addMethod(QStringLiteral("forcesave"), [this](QVariantList&) -> QVariant {
    if (!m_doc.isOpen())
      return failed;
    return m_saveQuestion && m_saveQuestion() ? yes : no;
  });
  server->addMethod(QStringLiteral("copyfiles"), [this](QVariantList& a) -> QVariant {
    const QString folder = m_doc.folder();
    if (folder.isEmpty())
      return failed;
    QStringList failures;
    const bool ok = copyFiles(textArg(a, 0), folder, m_doc.path(), &failures);
    if (!ok)
      emit notice(QStringLiteral("Some files were not copied:\n") +
                  failures.join(QLatin1Char('\n')));
    return ok ? yes : no;
  });
  server->addMethod(QStringLiteral("puttextbody"), [&doc](QVariantList& a) -> QVariant {
    return !doc.isOpen() ? failed : doc.putTextBody(textArg(a, 0)) ? yes : no;
  });
  server->addMethod(QStringLiteral("puttextinbody"), [&doc](QVariantList& a) -> QVariant {
    return !doc.isOpen() ? failed : doc.putTextInBody(textArg(a, 0)) ? yes : no;
  });
  server->addMethod(QStringLiteral("puttexthead"), [&doc](QVariantList& a) -> QVariant {
    return !doc.isOpen() ? failed : doc.putTextHead(textArg(a, 0)) ? yes : no;
  });
}
