#include "Destination.h"

#include "FsPath.h"
#include "Site.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QDirIterator>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace slimwell {

namespace {

// The record of the source an output was made from.
constexpr const char* kOriginAttribute = "user.slimwell.source";

bool fileId(const QString& path, std::pair<unsigned long long, unsigned long long>& id)
{
  struct stat st;
  if (::stat(encodePath(path).constData(), &st) != 0)
    return false;
  id = {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
  return true;
}

QString native(const QString& path)
{
  return QDir::toNativeSeparators(path);
}

WriteResult failed(WriteResult::Fault fault, const QString& text)
{
  return {fault, text};
}

// Creates every missing folder of `folder`; the error names the folder that
// could not be made and why.
bool makeFolders(const QString& folder, QString& error)
{
  QStringList missing;
  QString f = QDir::cleanPath(folder);
  for (;;) {
    struct stat st;
    if (::stat(encodePath(f).constData(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) {
        error = QStringLiteral("Cannot create the directory \"%1\". %2.")
                    .arg(native(missing.isEmpty() ? f : missing.last()), systemError(ENOTDIR));
        return false;
      }
      break;
    }
    if (errno != ENOENT) {
      error = QStringLiteral("Cannot create the directory \"%1\". %2.")
                  .arg(native(f), systemError(errno));
      return false;
    }
    missing.append(f);
    const QString up = QFileInfo(f).absolutePath();
    if (up == f)
      break;
    f = up;
  }
  for (qsizetype i = missing.size() - 1; i >= 0; --i) {
    if (::mkdir(encodePath(missing[i]).constData(), 0777) == 0)
      continue;
    const int e = errno;
    struct stat st;
    if (e == EEXIST && ::stat(encodePath(missing[i]).constData(), &st) == 0 && S_ISDIR(st.st_mode))
      continue; // made meanwhile
    error = e == EEXIST && pathInfo(missing[i]).isLink
                ? QStringLiteral("Cannot create the directory \"%1\". It is a link to a folder "
                                 "that does not exist.")
                      .arg(native(missing[i]))
                : QStringLiteral("Cannot create the directory \"%1\". %2.")
                      .arg(native(missing[i]), systemError(e));
    return false;
  }
  return true;
}

// A file written over another stays its owner's: the part file takes the
// replaced file's owner and group, and keeps its own permission bits. False
// (errno set) when the owner or group cannot be given to it.
bool keepOwner(int fd, int folder, const QByteArray& name)
{
  struct stat old;
  if (::fstatat(folder, name.constData(), &old, AT_SYMLINK_NOFOLLOW) != 0)
    return true; // nothing is replaced
  struct stat now;
  if (::fstat(fd, &now) != 0)
    return false;
  return platform::takeOverFile(fd, old) && ::fchmod(fd, now.st_mode & 0777) == 0;
}

// Writes a file beside its target and renames it over the target, so a
// reader sees the old file or the whole new one; `fill` writes the bytes
// into the open part file. 0 or the error number; the part file never stays.
// `ownerKept` is false when a file would have been replaced by one of
// another owner (nothing is then replaced). Everything happens inside the
// folder as opened once and judged by `allowed`: a folder swapped for a link
// after the path was checked cannot lead the write elsewhere.
int writeWhole(const QString& path, const std::function<bool(int folder)>& allowed,
               const std::function<int(int fd)>& fill, bool sync, mode_t mode, bool& ownerKept,
               const QByteArray& origin)
{
  ownerKept = true;
  static std::atomic<unsigned> serial{0};
  const QFileInfo info(path);
  const QByteArray name = encodePath(info.fileName());
  const int folder =
      ::open(encodePath(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0)
    return errno;
  if (!allowed(folder)) {
    ::close(folder);
    return ELOOP; // what the system itself says of a link where none may be
  }
  QByteArray temp;
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    temp = ".slimwell-" + QByteArray::number(qint64(::getpid())) + '-' +
           QByteArray::number(serial.fetch_add(1)) + ".part";
    // The bits asked for, less the umask: a copy is never more open than its
    // source, nor than the user lets new files be.
    fd = ::openat(folder, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  mode);
    if (fd < 0 && (errno != EEXIST || attempt > 100)) {
      const int e = errno;
      ::close(folder);
      return e;
    }
  }
  int error = fill(fd);
  // Which picture the file was made from goes with it; a file system that
  // keeps no such record leaves it unknown.
  if (!error && !origin.isEmpty())
    ::fsetxattr(fd, kOriginAttribute, origin.constData(), std::size_t(origin.size()), 0);
  // On disk before the rename, so a crash leaves the old file or the new one
  // (a batch of outputs is synced at its end; its writing begins now).
  if (!error && sync && ::fdatasync(fd) != 0)
    error = errno;
  if (!error && !sync)
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  if (!error && !keepOwner(fd, folder, name)) {
    error = errno;
    ownerKept = false;
  }
  if (::close(fd) != 0 && !error)
    error = errno;
  if (!error && ::renameat(folder, temp.constData(), folder, name.constData()) != 0)
    error = errno;
  if (error)
    ::unlinkat(folder, temp.constData(), 0);
  ::close(folder);
  return error;
}

int writeBytes(int fd, const QByteArray& bytes)
{
  return platform::writeFully(fd, bytes.constData(), bytes.size()) ? 0 : errno;
}

// A part file's process id, when the name is one of ours.
std::optional<qint64> partOwner(const QString& name)
{
  static const QRegularExpression pattern(QStringLiteral("^\\.slimwell-(\\d+)-\\d+\\.part$"));
  const QRegularExpressionMatch m = pattern.match(name);
  if (!m.hasMatch())
    return std::nullopt;
  return m.captured(1).toLongLong();
}

} // namespace

QString cancelledText()
{
  return QStringLiteral("The busting was cancelled.");
}

QString rootRefusal()
{
  return QStringLiteral("The busted files cannot be stored in the root directory of the file "
                        "system. Please choose another destination directory.");
}

bool sameFile(const QString& a, const QString& b)
{
  std::pair<unsigned long long, unsigned long long> ia, ib;
  return fileId(a, ia) && fileId(b, ib) && ia == ib;
}

Destination::Destination(const QString& folder, const QStringList& sources)
    : m_folder(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()))
{
  if (folder.isEmpty())
    m_createError = QStringLiteral("No destination directory is chosen.");
  else if (makeFolders(m_folder, m_createError))
    m_canonical = QFileInfo(m_folder).canonicalFilePath();
  if (m_canonical == QLatin1String("/")) {
    // Everything on the disk would lie inside it.
    m_canonical.clear();
    m_createError = rootRefusal();
  }
  for (const QString& s : sources) {
    std::pair<unsigned long long, unsigned long long> id;
    if (!s.isEmpty() && fileId(s, id))
      m_sources.insert(id);
  }
}

bool Destination::inside(const QString& canonicalPath) const
{
  return !m_canonical.isEmpty() && !canonicalPath.isEmpty() &&
         (canonicalPath == m_canonical ||
          canonicalPath.startsWith(m_canonical == QLatin1String("/") ? m_canonical
                                                                     : m_canonical + '/'));
}

QString Destination::linkOut(const QString& path) const
{
  const QStringList parts = QDir(m_folder).relativeFilePath(path).split(QLatin1Char('/'));
  QString at = m_folder;
  for (const QString& part : parts) {
    at += QLatin1Char('/') + part;
    if (!pathInfo(at).isLink)
      continue;
    const QString target = realPath(at);
    if (target.isEmpty() || target == m_canonical || !inside(target))
      return at;
  }
  return QString();
}

QString Destination::leadsOutText(const QString& path) const
{
  // The link itself is named: a folder swapped for a link, not the file
  // that would have been written in it.
  QString link = linkOut(path);
  if (link.isEmpty()) {
    // Swapped again since the write was refused: the first link on the way.
    for (QString at = QFileInfo(path).absolutePath(); isInside(at, m_folder) && at != m_folder;
         at = QFileInfo(at).absolutePath()) {
      if (pathInfo(at).isLink)
        link = at;
    }
  }
  return QStringLiteral("\"%1\" in the destination directory is a link that leads outside it. "
                        "Please remove the link or choose another destination directory.")
      .arg(native(link.isEmpty() ? path : link));
}

QString Destination::resolve(const QString& relative, WriteResult* refusal) const
{
  const auto refuse = [&](WriteResult::Fault fault, const QString& text) {
    if (refusal)
      *refusal = failed(fault, text);
    return QString();
  };
  if (!valid())
    return refuse(WriteResult::DestinationFailed, m_createError);
  const QString path = m_folder + QLatin1Char('/') + QDir::cleanPath(relative);
  if (!isSafeRelative(relative))
    return refuse(
        WriteResult::Refused,
        QStringLiteral("\"%1\" lies outside the destination directory.").arg(native(path)));
  const auto leadsOut = [&]() { return refuse(WriteResult::DestinationFailed, leadsOutText(path)); };
  const PathInfo target = pathInfo(path);
  if (target.isLink || target.exists) {
    // An existing name (or a link, even a dangling one) must lead inside.
    const QString canonical = realPath(path);
    if (canonical.isEmpty() || canonical == m_canonical || !inside(canonical))
      return leadsOut();
    if (target.isDir)
      return refuse(WriteResult::Refused, QStringLiteral("\"%1\" is a folder.").arg(native(path)));
    return path;
  }
  // A new file: its nearest existing folder must lie inside.
  QString folder = QFileInfo(path).absolutePath();
  for (;;) {
    const PathInfo fi = pathInfo(folder);
    if (fi.isLink && !fi.exists)
      return leadsOut();
    if (fi.exists) {
      if (!inside(realPath(folder)))
        return leadsOut();
      if (!fi.isDir)
        return refuse(WriteResult::Refused,
                      QStringLiteral("Cannot write \"%1\". \"%2\" is not a folder.")
                          .arg(native(path), native(folder)));
      return path;
    }
    const QString up = QFileInfo(folder).absolutePath();
    if (up == folder)
      return leadsOut();
    folder = up;
  }
}

bool Destination::isSource(const QString& path) const
{
  std::pair<unsigned long long, unsigned long long> id;
  return fileId(path, id) && m_sources.count(id) > 0;
}

WriteResult Destination::check(const QString& path) const
{
  if (!valid())
    return failed(WriteResult::DestinationFailed, m_createError);
  // The folder chosen may have been removed, replaced or moved since.
  struct stat st;
  if (::stat(encodePath(m_folder).constData(), &st) != 0)
    return failed(WriteResult::DestinationFailed,
                  QStringLiteral("Cannot write \"%1\". The destination directory \"%2\": %3.")
                      .arg(native(path), native(m_folder), systemError(errno)));
  if (!S_ISDIR(st.st_mode))
    return failed(WriteResult::DestinationFailed,
                  QStringLiteral("Cannot write \"%1\". The destination directory \"%2\": %3.")
                      .arg(native(path), native(m_folder), systemError(ENOTDIR)));
  if (QFileInfo(m_folder).canonicalFilePath() != m_canonical)
    return failed(WriteResult::DestinationFailed,
                  QStringLiteral("Cannot write \"%1\". The destination directory \"%2\" now "
                                 "leads to another directory.")
                      .arg(native(path), native(m_folder)));
  const QString rel = QDir(m_folder).relativeFilePath(path);
  WriteResult refusal;
  if (path.isEmpty())
    return failed(WriteResult::Refused, QStringLiteral("No file name is given."));
  if (resolve(rel, &refusal) != QDir::cleanPath(path))
    return refusal ? failed(WriteResult::Refused,
                            QStringLiteral("\"%1\" lies outside the destination directory.")
                                .arg(native(path)))
                   : refusal;
  if (isSource(path))
    return failed(WriteResult::Refused,
                  QStringLiteral("\"%1\" is one of your original files.").arg(native(path)));
  return {};
}

WriteResult Destination::write(const QString& path, const QByteArray& bytes) const
{
  return write(path, bytes, 0666);
}

WriteResult Destination::write(const QString& path, const QByteArray& bytes, unsigned mode,
                               const QString& origin) const
{
  return writeWith(path, mode, [&](int fd) { return writeBytes(fd, bytes); }, QString(), origin);
}

QString Destination::origin(const QString& path) const
{
  char value[4096];
  const ssize_t n =
      ::lgetxattr(encodePath(path).constData(), kOriginAttribute, value, sizeof value);
  return n < 0 ? QString() : decodePath(QByteArray(value, n));
}

WriteResult Destination::writeWith(const QString& path, unsigned mode,
                                   const std::function<int(int fd)>& fill, const QString& source,
                                   const QString& origin) const
{
  WriteResult r = check(path);
  if (!r)
    return r;
  QString error;
  if (!makeFolders(QFileInfo(path).absolutePath(), error))
    return failed(WriteResult::DestinationFailed, error);
  int readError = 0;
  bool ownerKept = true;
  bool ledOut = false;
  const int e = writeWhole(
      path,
      [&](int folder) {
        // The folder actually opened, by its real path, must still lie in
        // the destination.
        const QFileInfo opened(QStringLiteral("/proc/self/fd/%1").arg(folder));
        ledOut = !inside(opened.symLinkTarget());
        return !ledOut;
      },
      [&](int fd) {
        const int w = fill(fd);
        if (w < 0)
          readError = -w;
        return w < 0 ? -w : w;
      },
      !m_batch, mode_t(mode & 0777), ownerKept, encodePath(origin));
  if (m_batch && !e) {
    const std::lock_guard<std::mutex> lock(m_batchMutex);
    m_batchFiles.insert(path);
  }
  if (ledOut)
    return failed(WriteResult::DestinationFailed, leadsOutText(path));
  if (!ownerKept)
    return failed(
        WriteResult::Refused,
        QStringLiteral("\"%1\" is not replaced: its owner and group could not be kept. %2.")
            .arg(native(path), systemError(e)));
  if (e == ECANCELED && m_cancel && m_cancel->load())
    return failed(WriteResult::DestinationFailed, cancelledText());
  if (readError)
    return failed(WriteResult::SourceUnreadable, QStringLiteral("Cannot read \"%1\". %2.")
                                                     .arg(native(source), systemError(readError)));
  if (e)
    return failed(WriteResult::DestinationFailed,
                  QStringLiteral("Cannot write \"%1\". %2.").arg(native(path), systemError(e)));
  return r;
}

WriteResult Destination::copy(OpenFile& source, const QString& path, const QString& origin) const
{
  // A copy is readable by no one who could not read its source. The source
  // is read by position: the descriptor may be shared with a sniff.
  return writeWith(
      path, source.mode,
      [&](int out) {
        // The kernel copies, in pieces so that Cancel is seen, up to the size
        // judged when the source was opened.
        loff_t at = 0;
        bool kernelCopies = true;
        while (kernelCopies && at < source.size) {
          if (m_cancel && m_cancel->load())
            return ECANCELED;
          loff_t from = at;
          const ssize_t n = ::copy_file_range(source.fd(), &from, out, nullptr,
                                              std::size_t(std::min<loff_t>(source.size - at, 8 << 20)), 0);
          if (n > 0)
            at += n;
          else if (n == 0)
            return 0; // it ends before the size judged: all of it is copied
          else if (errno != EINTR)
            kernelCopies = false; // by hand from here, which tells whose fault it is
        }
        char buffer[65536];
        for (;;) {
          if (m_cancel && m_cancel->load())
            return ECANCELED;
          const ssize_t n = ::pread(source.fd(), buffer, sizeof buffer, at);
          if (n == 0)
            return 0;
          if (n < 0) {
            if (errno == EINTR)
              continue;
            return -errno; // a fault of the source, not of the destination
          }
          // Its size was judged when it was opened: a file grown since (a
          // hole let out to gigabytes) is not what was judged.
          if (at + n > source.size)
            return -EFBIG;
          if (!platform::writeFully(out, buffer, std::size_t(n)))
            return errno;
          at += n;
        }
      },
      source.path, origin);
}

void Destination::removeLeftovers() const
{
  if (!valid())
    return;
  // Links are not followed: only the destination's own folders are looked at.
  QDirIterator it(m_folder, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const std::optional<qint64> owner = partOwner(it.fileName());
    if (!owner)
      continue;
    // A part file of a process still running (another run) is its own.
    if (*owner != ::getpid() && (::kill(pid_t(*owner), 0) == 0 || errno == EPERM))
      continue;
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode))
      ::unlink(QFile::encodeName(path).constData());
  }
}

void Destination::beginBatch()
{
  m_batch = true;
}

bool Destination::endBatch(QString* error)
{
  m_batch = false;
  std::set<QString> files;
  {
    const std::lock_guard<std::mutex> lock(m_batchMutex);
    files.swap(m_batchFiles);
  }
  if (!valid())
    return true;
  // The batch's own files and their folders, synced at its end: their
  // writing began as each was written, so the threads of a run did not
  // queue on one wait per file, and no other program's data is waited for.
  std::set<QString> folders;
  for (const QString& f : files)
    folders.insert(QFileInfo(f).absolutePath());
  std::vector<std::pair<QString, int>> work; // path, open flags
  for (const QString& f : files)
    work.emplace_back(f, 0);
  for (const QString& folder : folders)
    work.emplace_back(folder, O_DIRECTORY);
  // Several waits at once: the file system commits them together.
  std::atomic<int> e{0};
  std::atomic<std::size_t> next{0};
  const auto sync = [&] {
    for (std::size_t i = next++; i < work.size(); i = next++) {
      const int flags = work[i].second;
      const int fd = ::open(encodePath(work[i].first).constData(),
                            O_RDONLY | O_NOFOLLOW | O_CLOEXEC | flags);
      if (fd < 0)
        continue; // gone or replaced since: nothing of ours to sync
      if ((flags ? ::fsync(fd) : ::fdatasync(fd)) != 0) {
        int none = 0;
        e.compare_exchange_strong(none, errno);
      }
      ::close(fd);
    }
  };
  std::vector<std::thread> pool;
  for (std::size_t t = 1; t < std::min<std::size_t>(work.size(), 8); ++t)
    pool.emplace_back(sync);
  sync();
  for (std::thread& t : pool)
    t.join();
  if (e && error)
    *error = QStringLiteral("Cannot write the files of \"%1\". %2.")
                 .arg(native(m_folder), systemError(e));
  return e == 0;
}

WriteResult Destination::remove(const QString& path) const
{
  WriteResult r = check(path);
  if (!r)
    return r;
  if (::unlink(encodePath(path).constData()) != 0 && errno != ENOENT)
    return failed(
        WriteResult::DestinationFailed,
        QStringLiteral("Cannot remove \"%1\". %2.").arg(native(path), systemError(errno)));
  return r;
}

} // namespace slimwell
