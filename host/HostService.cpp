#include "HostService.h"

#include "Browsers.h"
#include "HostDocument.h"

#include "platform/Automation.h"
#include "platform/Folders.h"
#include "platform/UserFiles.h"
#include "platform/WholeFile.h"
#include "platform/WindowMessages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const QString yes = QStringLiteral("true");
const QString no = QStringLiteral("false");
const QString failed = QStringLiteral("error");

QString textArg(const QVariantList& args, int i)
{
  return i < args.size() ? args.at(i).toString() : QString();
}

// An integer argument clamped to int as a number, so that 2^32 + 5 is the
// largest int rather than 5 once narrowed; anything else is 0.
int intArg(const QVariantList& args, int i)
{
  if (i >= args.size())
    return 0;
  const QVariant& v = args.at(i);
  bool ok = false;
  if (v.typeId() != QMetaType::Double) {
    const qlonglong n = v.toLongLong(&ok);
    if (ok)
      return int(std::clamp<qlonglong>(n, INT_MIN, INT_MAX));
  }
  const double d = v.toDouble(&ok);
  if (!ok || std::isnan(d))
    return 0;
  return int(std::clamp(d, double(INT_MIN), double(INT_MAX)));
}

struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Identity&) const = default;
};

// The file a path leads to, links followed; nullopt when there is none.
std::optional<Identity> identityOf(const QString& path)
{
  struct stat st;
  if (::stat(QFile::encodeName(path).constData(), &st) != 0)
    return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

// The file name leads to in the folder open as dir, links followed.
std::optional<Identity> identityIn(int dir, const QByteArray& name)
{
  struct stat st;
  if (::fstatat(dir, name.constData(), &st, 0) != 0)
    return std::nullopt;
  return Identity{st.st_dev, st.st_ino};
}

// Opens a source to copy: a regular file, of any size (it is streamed). The
// open never waits on a FIFO.
int openSource(const QString& path, QString* why)
{
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *why = qt_error_string(errno);
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    *why = QStringLiteral("not a regular file");
    return -1;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// Copies source into the folder held under name: streamed into a new file
// that is renamed over the name by the writer every program uses, never
// through a link (a copy lands beside the page, not where a link put there
// leads). Run as the owner of the folder held when this is the root user's
// host and the folder another user's (by the descriptor, never by the page's
// path, which may lead elsewhere since), so a source that user could not
// read is refused by the kernel, not handed over.
bool copyOne(const QString& source, const platform::UserFolder& folder, const QByteArray& name,
             QString* why)
{
  try {
    return folder.asOwner([&] {
      const int in = openSource(source, why);
      if (in < 0)
        return false;
      struct stat from;
      if (::fstat(in, &from) != 0) {
        *why = qt_error_string(errno);
        ::close(in);
        return false;
      }
      // The copy is open to no one the source is closed to, from the start.
      platform::WriteOptions options;
      options.newMode = from.st_mode & 0777;
      std::vector<char> buffer(1 << 16);
      *why = folder.replace(
          name,
          [&](int out) {
            struct stat to;
            if (::fstat(out, &to) != 0 || ::fchmod(out, to.st_mode & from.st_mode & 0777) != 0)
              return false;
            for (;;) {
              const ssize_t n = ::read(in, buffer.data(), buffer.size());
              if (n < 0 && errno == EINTR)
                continue;
              if (n == 0)
                return true;
              if (n < 0 || !platform::writeFully(out, buffer.data(), n))
                return false;
            }
          },
          options);
      ::close(in);
      return why->isEmpty();
    });
  } catch (const std::exception& e) {
    *why = QString::fromUtf8(e.what());
    return false;
  }
}

// Why nothing may be written at name in the folder open as dir, or empty
// when it may. The target is never a link (a write would go wherever it
// points) nor anything but a regular file.
QString targetRefusal(int dir, const QString& name)
{
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
    return QStringLiteral("not a file name");
  struct stat st;
  if (::fstatat(dir, QFile::encodeName(name).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? QString() : qt_error_string(errno);
  if (S_ISLNK(st.st_mode))
    return QStringLiteral("the target is a link; nothing is written through it");
  if (!S_ISREG(st.st_mode))
    return QStringLiteral("the target is not a regular file");
  return QString();
}

} // namespace

quint32 HostService::presenceMessage()
{
  return platform::registerWindowMessage(QStringLiteral("WM_ISTANDRILRUNNING"));
}

quint32 HostService::raiseMessage()
{
  return platform::registerWindowMessage(QStringLiteral("VELMISH_TANDRIL_RAISE"));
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
  // Made by the writer's walk: run as root with a user's HOME, the folder
  // is the user's, and nothing is made beyond a link the rule refuses.
  const QString folder = platform::userDataFolder();
  QString why;
  if (!platform::UserFolder::make(folder + QStringLiteral("/htmlfiles"), &why).isValid()) {
    *error = QStringLiteral("Cannot make the folder %1/htmlfiles: %2").arg(folder, why);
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
  const quint32 raise = raiseMessage();
  m_window->setHandler([this, presence, raise](quint32 message, qint64, qint64) -> qint64 {
    if (message == raise) {
      // Answered at once, but raised once per turn of the loop: a flood of
      // raises would otherwise keep the window manager busy with each.
      if (!m_raisePending) {
        m_raisePending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
              m_raisePending = false;
              emit raiseRequested();
            },
            Qt::QueuedConnection);
      }
      return 1;
    }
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

bool HostService::copyFiles(const QString& list, const platform::UserFolder& held,
                            const QString& documentPath, QStringList* failures)
{
  bool ok = true;
  const std::optional<Identity> documentId =
      documentPath.isEmpty() ? std::nullopt : identityOf(documentPath);
  const int folder = held.descriptor();
  if (!held.isValid()) {
    if (failures)
      failures->append(held.error().isEmpty() ? qt_error_string(EBADF) : held.error());
    return false;
  }
  const QStringList entries = list.split(QLatin1Char(';'));
  for (QString entry : entries) {
    entry = entry.trimmed();
    if (entry.isEmpty())
      continue;
    if (entry.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
      entry = QUrl(entry).toLocalFile();
    const QFileInfo source(entry);
    // Only the file's own name is used, so nothing lands outside the folder.
    const QByteArray name = QFile::encodeName(source.fileName());
    // Files are compared by identity: paths can differ through links.
    const std::optional<Identity> sourceId = identityOf(source.absoluteFilePath());
    const std::optional<Identity> targetId = identityIn(folder, name);
    QString why;
    if (!sourceId || !source.isFile()) {
      why = QStringLiteral("no such file");
    } else if (targetId && sourceId == targetId) {
      continue; // already there: never copy a file over itself
    } else if (targetId && documentId && targetId == documentId) {
      why = QStringLiteral("it would overwrite the open document");
    } else if (why = targetRefusal(folder, source.fileName()); !why.isEmpty()) {
      // refused
    } else if (copyOne(source.absoluteFilePath(), held, name, &why)) {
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
  // The user's unsaved typing is never dropped unasked: a tool's new
  // document is asked about as the user's own File New is.
  auto newDocument = [this, &doc](QVariantList&) -> QVariant {
    if (m_dropQuestion && !m_dropQuestion())
      return no;
    doc.newDocument();
    return yes;
  };
  server->addMethod(QStringLiteral("TDRL_CREATENEWDOC"), newDocument);
  server->addMethod(QStringLiteral("opennewfile"), newDocument);
  server->addMethod(QStringLiteral("currentdocname"), [&doc](QVariantList&) -> QVariant {
    return doc.isOpen() ? doc.path() : failed;
  });
  server->addMethod(QStringLiteral("BrowserList"), [](QVariantList&) -> QVariant {
    return Browsers::listText(Browsers::offered());
  });
  // A preview that cannot be shown answers with an error that says why, so
  // the calling tool can tell its user in its own window.
  auto preview = [this](QString page, const QString& id) -> QVariant {
    // A relative name is the document's own neighbour, not the host's.
    if (!page.isEmpty() && QFileInfo(page).isRelative() && !m_doc.folder().isEmpty())
      page = m_doc.folder() + page;
    const QList<Browser> browsers = Browsers::offered();
    const Browser* chosen = nullptr;
    for (const Browser& b : browsers) {
      // Without an id, any page: the applet runner shows applets only.
      if (id.isEmpty() ? b.program != Browsers::appletRunnerProgram : b.id == id) {
        chosen = &b;
        break;
      }
    }
    if (!chosen && !id.isEmpty())
      return failed;
    QString why;
    if (!chosen)
      why = QStringLiteral("Cannot preview: no browser that can be started here is known.");
    else if (m_options.openPreviews ? Browsers::open(*chosen, page, &why)
                                    : !Browsers::previewablePage(page, &why).isEmpty())
      return yes; // headless, a preview is checked and logged, not opened
    emit notice(why);
    throw std::runtime_error(why.toStdString());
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
    // The folder held since the page was opened: a link among its parents,
    // or the folder itself, swapped since then does not send the copies
    // elsewhere.
    const platform::UserFolder& folder = m_doc.heldFolder();
    if (!folder.isValid()) {
      // Said, not only answered: the page's folder is gone or was reached
      // through a link the writer refuses.
      if (!folder.error().isEmpty())
        emit notice(folder.error());
      return failed;
    }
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
