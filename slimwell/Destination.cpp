#include "Destination.h"

#include "FsPath.h"
#include "Site.h"
#include "platform/UserFiles.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QDirIterator>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include <dirent.h>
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

// The real path of a folder held open.
QString heldPath(int fd)
{
  return QFileInfo(QStringLiteral("/proc/self/fd/%1").arg(fd)).symLinkTarget();
}

// Why the writer's walk did not hold a folder, in its own words.
QString walkFailure(const QString& folder, const filecore::Result& r)
{
  return QStringLiteral("Cannot create the directory \"%1\". %2.")
      .arg(native(folder), platform::userFileFailure(r));
}

// Whether the file at `name` in `folder`, which the writer found there as
// `old`, carries `record`: it is the file the writer will replace (no link,
// nothing swapped in since), made from that very source.
bool carriesRecord(int folder, const QByteArray& name, const struct stat& old,
                   const QByteArray& record)
{
  // Looked at in the folder held, the name itself never followed; the file
  // there before and after the look is the one expected, so the record read
  // is that file's.
  const auto isOld = [&] {
    struct stat st;
    return ::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode) && st.st_dev == old.st_dev && st.st_ino == old.st_ino;
  };
  if (!isOld())
    return false;
  const QByteArray at = "/proc/self/fd/" + QByteArray::number(folder) + '/' + name;
  QByteArray value(int(record.size()) + 1, '\0');
  const ssize_t n =
      ::lgetxattr(at.constData(), kOriginAttribute, value.data(), std::size_t(value.size()));
  return n == record.size() && value.left(int(n)) == record && isOld();
}

int writeBytes(int fd, const QByteArray& bytes)
{
  return platform::writeFully(fd, bytes.constData(), bytes.size()) ? 0 : errno;
}

// The name of a file being written: the writer's prefix, then its process
// id and a number.
const QByteArray kTempPrefix = ".slimwell-";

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
  if (folder.isEmpty()) {
    m_createError = QStringLiteral("No destination directory is chosen.");
  } else {
    // Made and held by the writer's walk: no other user's link among its
    // folders leads it elsewhere, and what is written goes where it was held.
    filecore::Result r;
    auto held = std::make_shared<platform::UserFolder>(
        platform::UserFolder::hold(encodePath(m_folder), &r));
    if (!held->isValid()) {
      m_createError = walkFailure(m_folder, r);
    } else {
      m_canonical = heldPath(held->descriptor());
      m_held = std::move(held);
    }
  }
  if (m_canonical == QLatin1String("/")) {
    m_held.reset();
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
  if (link.isEmpty())
    return QStringLiteral("\"%1\" in the destination directory leads outside it; nothing is "
                          "written through it.")
        .arg(native(path));
  // Named with where it leads and whose it is.
  struct stat st {};
  const QByteArray bytes = encodePath(link);
  const QString owner = ::lstat(bytes.constData(), &st) == 0
                            ? QString::fromStdString(filecore::userName(st.st_uid))
                            : QStringLiteral("nobody known");
  return QStringLiteral("\"%1\" in the destination directory is a link to %2, belonging to %3, "
                        "that leads outside it; nothing is written through it.")
      .arg(native(link),
           native(QFile::symLinkTarget(link).isEmpty() ? QFile::decodeName(bytes)
                                                       : QFileInfo(link).symLinkTarget()),
           owner);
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
  // A link of the destination that leads out keeps only this file out.
  const auto leadsOut = [&]() { return refuse(WriteResult::Refused, leadsOutText(path)); };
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
  // Removed and made again where it was: the folder there now is the one chosen.
  if (!holdAgainWhereRemoved())
    return failed(WriteResult::DestinationFailed,
                  QStringLiteral("Cannot write \"%1\". The destination directory \"%2\": %3.")
                      .arg(native(path), native(m_folder), systemError(ENOENT)));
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
  return writeWith(
      path, mode, [&](int fd) { return writeBytes(fd, bytes); }, QString(), origin);
}

QString Destination::origin(const QString& path) const
{
  // A record counts only on a file whose owner a write would keep: in a
  // shared folder another user's file may carry a record copied from a
  // real run, and it is theirs, never this run's to replace.
  uid_t writer = filecore::actingUid();
  if (writer == 0) {
    const std::shared_ptr<const platform::UserFolder> folder = held();
    try {
      if (folder)
        writer = folder->asOwner([] { return filecore::actingUid(); });
    } catch (const std::system_error&) {
      return QString(); // nobody's rights to judge it by: no record counts
    }
  }
  struct stat st {};
  if (::lstat(encodePath(path).constData(), &st) != 0 || (writer != 0 && st.st_uid != writer))
    return QString();
  char value[4096];
  const ssize_t n =
      ::lgetxattr(encodePath(path).constData(), kOriginAttribute, value, sizeof value);
  return n < 0 ? QString() : decodePath(QByteArray(value, n));
}

std::shared_ptr<const platform::UserFolder> Destination::held() const
{
  const std::lock_guard<std::mutex> lock(m_heldMutex);
  return m_held;
}

bool Destination::holdAgainWhereRemoved() const
{
  const std::lock_guard<std::mutex> lock(m_heldMutex);
  struct stat st {};
  if (!m_held || (::fstat(m_held->descriptor(), &st) == 0 && st.st_nlink > 0))
    return true;
  auto again = std::make_shared<platform::UserFolder>(
      platform::UserFolder::hold(encodePath(m_folder), nullptr));
  if (!again->isValid() || heldPath(again->descriptor()) != m_canonical)
    return false;
  m_held = std::move(again);
  return true;
}

platform::UserFolder Destination::holdOutputFolder(const QString& path, WriteResult& refusal) const
{
  const QString folder = QFileInfo(path).absolutePath();
  const QByteArray relative = encodePath(QDir(m_folder).relativeFilePath(folder));
  filecore::Result r;
  const std::shared_ptr<const platform::UserFolder> destination = held();
  platform::UserFolder out = platform::UserFolder::hold(relative, &r, destination.get());
  if (!out.isValid()) {
    // A link or a file among the destination's own folders keeps this one
    // file out; a destination that cannot be written stops the run.
    const bool itemOnly = r.cause == filecore::Cause::LinkRefused || r.error == ENOTDIR ||
                          r.error == ELOOP || r.error == EEXIST;
    refusal = failed(
        itemOnly ? WriteResult::Refused : WriteResult::DestinationFailed,
        QStringLiteral("Cannot write \"%1\". %2.").arg(native(path), platform::userFileFailure(r)));
    return out;
  }
  // The folder actually held, by its real path, must lie in the destination.
  if (!inside(heldPath(out.descriptor()))) {
    refusal = failed(WriteResult::Refused, leadsOutText(path));
    return {};
  }
  return out;
}

WriteResult Destination::writeWith(const QString& path, unsigned mode,
                                   const std::function<int(int fd)>& fill, const QString& source,
                                   const QString& origin) const
{
  if (const WriteResult checked = check(path); !checked)
    return checked;
  if (m_afterCheck)
    m_afterCheck();
  // Run as root for another user's destination, the write is that user's:
  // whose rights is taken from the folder held, never from its path.
  WriteResult held;
  platform::UserFolder folder = holdOutputFolder(path, held);
  if (!folder.isValid())
    return held;
  int readError = 0;
  platform::WriteOptions options;
  options.newMode = mode_t(mode & 0777);
  options.keepMode = false; // the source's bits, not those of the file replaced
  options.sync = !m_batch;
  options.tempPrefix = kTempPrefix;
  const QByteArray name = encodePath(QFileInfo(path).fileName());
  const QByteArray record = encodePath(origin);
  struct stat old {};
  bool taken = false;
  const platform::UserFolder::Written w = folder.writeWithCause(
      name,
      [&](int fd) {
        // A file of the name not made from this source is never replaced.
        if (!record.isEmpty() && old.st_nlink > 0 &&
            !carriesRecord(folder.descriptor(), name, old, record)) {
          taken = true;
          errno = EEXIST;
          return false;
        }
        const int e = fill(fd);
        if (e != 0) {
          readError = e < 0 ? -e : 0;
          errno = e < 0 ? -e : e;
          return false;
        }
        // Which picture the file was made from goes with it; a file system
        // that keeps no such record leaves it unknown.
        if (!record.isEmpty())
          ::fsetxattr(fd, kOriginAttribute, record.constData(), std::size_t(record.size()), 0);
        // A batch is synced at its end; its writing begins now.
        if (m_batch)
          ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        return true;
      },
      options, &old);
  if (taken || (!record.isEmpty() && w.result.cause == filecore::Cause::Changed))
    return failed(WriteResult::Taken,
                  QStringLiteral("\"%1\" is a file the wizard did not make from this source.")
                      .arg(native(path)));
  if (w && m_batch) {
    const std::lock_guard<std::mutex> lock(m_batchMutex);
    m_batchFiles.insert(path);
    m_batchFolders.try_emplace(QFileInfo(path).absolutePath(), std::move(folder));
  }
  if (w)
    return WriteResult{};
  const filecore::Result& r = w.result;
  if (r.cause == filecore::Cause::Fill && r.error == ECANCELED && m_cancel && m_cancel->load())
    return failed(WriteResult::DestinationFailed, cancelledText());
  if (r.cause == filecore::Cause::Fill && readError)
    return failed(
        WriteResult::SourceUnreadable,
        QStringLiteral("Cannot read \"%1\". %2.").arg(native(source), systemError(readError)));
  switch (r.cause) {
  case filecore::Cause::OwnerNotKept:
    return failed(
        WriteResult::Refused,
        QStringLiteral("\"%1\" is not replaced: its owner and group could not be kept. %2.")
            .arg(native(path), systemError(r.error)));
  case filecore::Cause::LinkRefused:
  case filecore::Cause::IsFolder:
  case filecore::Cause::NotRegular:
  case filecore::Cause::IsLink:
    // This one file; the writer's own sentence, as it is.
    return failed(WriteResult::Refused, w.sentence);
  default:
    // Root acting for the user, denied where the user's own link led it:
    // the writer names the link, where it leads and whose it is.
    if (!r.link.empty())
      return failed(WriteResult::DestinationFailed, w.sentence);
    return failed(WriteResult::DestinationFailed,
                  QStringLiteral("Cannot write \"%1\". %2.")
                      .arg(native(path), systemError(r.error ? r.error : EIO)));
  }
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
          const ssize_t n =
              ::copy_file_range(source.fd(), &from, out, nullptr,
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
  // The files a run of this program left while writing: its own user's,
  // exactly its names (the writer numbers from 1), of a process no longer
  // running; in every folder of the destination, links not followed.
  static const QRegularExpression pattern(QStringLiteral("\\.slimwell-(\\d+)-[1-9]\\d*\\.tmp"));
  const std::shared_ptr<const platform::UserFolder> destination = held();
  destination->asOwner([&] {
    std::function<void(const QByteArray&, int)> sweep = [&](const QByteArray& path, int depth) {
      // Each folder held by the platform's walk, and swept only where it
      // really lies in the destination.
      const platform::UserFolder folder = platform::UserFolder::openBytes(path);
      if (!folder.isValid() || !inside(folder.path()))
        return;
      folder.sweep(pattern);
      if (depth > 64)
        return;
      QList<QByteArray> subfolders;
      // The folder held is listed through its descriptor's own name: it
      // may be held for its path only.
      DIR* dir =
          ::opendir(("/proc/self/fd/" + QByteArray::number(folder.descriptor())).constData());
      if (!dir)
        return;
      while (const struct dirent* entry = ::readdir(dir)) {
        struct stat st;
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0 &&
            ::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(st.st_mode))
          subfolders << QByteArray(entry->d_name);
      }
      ::closedir(dir);
      for (const QByteArray& name : subfolders)
        sweep(path + '/' + name, depth + 1);
    };
    sweep(encodePath(m_canonical), 0);
  });
}

void Destination::beginBatch()
{
  m_batch = true;
}

bool Destination::endBatch(QString* error)
{
  m_batch = false;
  std::set<QString> files;
  std::map<QString, platform::UserFolder> folders;
  {
    const std::lock_guard<std::mutex> lock(m_batchMutex);
    files.swap(m_batchFiles);
    folders.swap(m_batchFolders);
  }
  // The batch's own files and the folders they were written in (held since),
  // synced at its end: their writing began as each was written, so the
  // threads of a run did not queue on one wait per file, and no other
  // program's data is waited for.
  std::vector<std::pair<QString, int>> work; // a file's path, or a folder held
  for (const QString& f : files)
    work.emplace_back(f, -1);
  for (const auto& [path, folder] : folders)
    work.emplace_back(path, folder.descriptor());
  // Several waits at once: the file system commits them together.
  std::atomic<int> e{0};
  std::atomic<std::size_t> next{0};
  const auto sync = [&] {
    for (std::size_t i = next++; i < work.size(); i = next++) {
      const bool folder = work[i].second >= 0;
      const int fd =
          folder ? work[i].second
                 : ::open(encodePath(work[i].first).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0)
        continue; // gone or replaced since: nothing of ours to sync
      if ((folder ? ::fsync(fd) : ::fdatasync(fd)) != 0 && errno != EBADF) {
        int none = 0;
        e.compare_exchange_strong(none, errno);
      }
      if (!folder)
        ::close(fd); // a folder stays held until the batch's end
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

WriteResult Destination::remove(const QString& path, const QString& origin) const
{
  WriteResult r = check(path);
  if (!r)
    return r;
  WriteResult held;
  const platform::UserFolder folder = holdOutputFolder(path, held);
  if (!folder.isValid())
    return held;
  // Only what was made from this source goes, with the rights writes take.
  const QByteArray name = encodePath(QFileInfo(path).fileName());
  const auto removeOne = [&]() -> WriteResult {
    struct stat st {};
    if (::fstatat(folder.descriptor(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      return errno == ENOENT ? WriteResult{}
                             : failed(WriteResult::DestinationFailed,
                                      QStringLiteral("Cannot remove \"%1\". %2.")
                                          .arg(native(path), systemError(errno)));
    if (!carriesRecord(folder.descriptor(), name, st, encodePath(origin)))
      return failed(WriteResult::Taken,
                    QStringLiteral("\"%1\" is a file the wizard did not make from this source.")
                        .arg(native(path)));
    // Gone only when it is still the file judged.
    const int removed = folder.removeWhere([&](const QByteArray& entry, const struct stat& now) {
      return entry == name && now.st_dev == st.st_dev && now.st_ino == st.st_ino;
    });
    struct stat now {};
    if (removed == 0 &&
        ::fstatat(folder.descriptor(), name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
        now.st_ino == st.st_ino && now.st_dev == st.st_dev)
      return failed(WriteResult::DestinationFailed,
                    QStringLiteral("Cannot remove \"%1\".").arg(native(path)));
    return {};
  };
  try {
    return folder.asOwner(removeOne);
  } catch (const std::system_error& e) {
    return failed(WriteResult::DestinationFailed,
                  QStringLiteral("Cannot remove \"%1\". %2.")
                      .arg(native(path), systemError(e.code().value())));
  }
}

} // namespace slimwell
