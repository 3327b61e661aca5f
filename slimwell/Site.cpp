#include "Site.h"

#include "FsPath.h"
#include "PageScan.h"
#include "platform/WholeFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace slimwell {

namespace {

QString displayText(const QByteArray& bytes)
{
  const QString utf8 = QString::fromUtf8(bytes);
  if (!utf8.contains(QChar::ReplacementCharacter))
    return utf8;
  return QString::fromLatin1(bytes);
}

QString homeFolder()
{
  const QString home = QDir::homePath();
  const QString real = QFileInfo(home).canonicalFilePath();
  return real.isEmpty() ? QDir::cleanPath(home) : real;
}

// The nearest folder that holds both (clean absolute paths).
QString commonFolder(QString a, const QString& b)
{
  while (!isInside(b, a)) {
    const QString up = QFileInfo(a).absolutePath();
    if (up == a)
      return QStringLiteral("/");
    a = up;
  }
  return a;
}

// The nearest folder that holds `base` and the folders of all the pages.
QString pagesRoot(const QString& base, const QStringList& pages)
{
  QString root = base;
  for (const QString& page : pages)
    root = commonFolder(root, QFileInfo(page).absolutePath());
  return root;
}

// The destination may mirror the pages' folder, or a folder above it that
// is neither the file-system root nor the home folder nor above it: a page
// names no file of the whole disk or of the whole home.
bool mayMirror(const QString& folder, const QString& base)
{
  if (folder == base)
    return true;
  // A folder chosen through a link is judged where it leads as well.
  const QString real = realPath(folder);
  for (const QString& f : {folder, real}) {
    if (f == QLatin1String("/") || isInside(homeFolder(), f))
      return false;
  }
  return true;
}

// Why a folder that mayMirror refuses may not be copied.
QString whyNotMirrored(const QString& folder)
{
  if (folder == QLatin1String("/"))
    return QStringLiteral("the file-system root is never copied");
  if (folder == homeFolder())
    return QStringLiteral("it is your home folder, which is never copied");
  return QStringLiteral("it holds your home folder \"%1\", which is never copied")
      .arg(QDir::toNativeSeparators(homeFolder()));
}

const QString kNotFound = QStringLiteral("could not be found");
const QString kNotAPicture =
    QStringLiteral("is not a picture, and nothing else is read from outside the pages' folder");

// The real path of a folder, or the folder itself where it cannot be resolved.
QString realFolder(const QString& folder)
{
  const QString real = realPath(folder);
  return real.isEmpty() ? folder : real;
}

} // namespace

QString notFoundText()
{
  return kNotFound;
}

QString changedText()
{
  return QStringLiteral("has been changed since the list was read, so it is not opened");
}

QString openFailure(int error)
{
  if (error == ENOENT || error == ENOTDIR)
    return kNotFound;
  if (error == ELOOP)
    return QStringLiteral("is now reached through a link, so it is not opened");
  return QStringLiteral("cannot be opened: ") + systemError(error).toLower();
}

bool isInside(const QString& path, const QString& folder)
{
  if (path.isEmpty() || folder.isEmpty())
    return false;
  return path == folder ||
         path.startsWith(folder == QLatin1String("/") ? folder : folder + QLatin1Char('/'));
}

namespace {

bool startsAsPicture(const unsigned char* b, ssize_t n)
{
  if (n < 4)
    return false;
  const auto starts = [&](const char* magic, int len) { return std::memcmp(b, magic, len) == 0; };
  return (b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) ||           // JPEG
         (n >= 6 && (starts("GIF87a", 6) || starts("GIF89a", 6))) || // GIF
         (n >= 8 && starts("\x89PNG\r\n\x1a\n", 8)) ||               // PNG
         (n >= 6 && starts("BM", 2)) ||                              // BMP
         starts("II*\0", 4) || starts("MM\0*", 4) ||                 // TIFF
         starts("\0\0\1\0", 4) ||                                    // icon
         (b[0] == 0x0A && b[1] <= 5 && b[1] != 1 && b[2] == 1 &&     // PCX
          (b[3] == 1 || b[3] == 2 || b[3] == 4 || b[3] == 8));
}

ssize_t readAt(int fd, unsigned char* b, std::size_t n)
{
  ssize_t got = 0;
  do
    got = ::pread(fd, b, n, 0);
  while (got < 0 && errno == EINTR);
  return got;
}

unsigned be16(const unsigned char* p)
{
  return unsigned(p[0]) << 8 | p[1];
}
unsigned le16(const unsigned char* p)
{
  return unsigned(p[1]) << 8 | p[0];
}
quint32 be32(const unsigned char* p)
{
  return quint32(be16(p)) << 16 | be16(p + 2);
}
quint32 le32(const unsigned char* p)
{
  return quint32(le16(p + 2)) << 16 | le16(p);
}

// The width and height a picture's header announces; false when the header
// tells none (the reader then judges the picture itself).
bool headerSize(const unsigned char* b, ssize_t n, qint64& w, qint64& h)
{
  if (n >= 10 && std::memcmp(b, "GIF8", 4) == 0) {
    w = le16(b + 6);
    h = le16(b + 8);
    return true;
  }
  if (n >= 24 && std::memcmp(b, "\x89PNG", 4) == 0) {
    w = be32(b + 16);
    h = be32(b + 20);
    return true;
  }
  if (n >= 26 && b[0] == 'B' && b[1] == 'M') {
    if (le32(b + 14) == 12) {
      w = le16(b + 18);
      h = le16(b + 20);
    } else {
      w = std::abs(qint64(qint32(le32(b + 18))));
      h = std::abs(qint64(qint32(le32(b + 22))));
    }
    return true;
  }
  if (n >= 12 && b[0] == 0x0A && b[2] == 1) {
    w = qint64(le16(b + 8)) - le16(b + 4) + 1;
    h = qint64(le16(b + 10)) - le16(b + 6) + 1;
    return true;
  }
  if (n >= 4 && b[0] == 0xFF && b[1] == 0xD8) {
    for (ssize_t i = 2; i + 9 < n;) {
      if (b[i] != 0xFF)
        return false;
      const unsigned char m = b[i + 1];
      if (m == 0xFF) {
        ++i;
        continue;
      }
      if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
        h = be16(b + i + 5);
        w = be16(b + i + 7);
        return true;
      }
      if (m == 0x01 || (m >= 0xD0 && m <= 0xD9)) {
        i += 2;
        continue;
      }
      i += 2 + be16(b + i + 2);
    }
  }
  return false;
}

// Whether the header around the size headerSize read is one a reader
// takes: a picture whose header is damaged cannot be read, whatever size
// it seems to announce.
bool headerIsSound(const unsigned char* b, ssize_t n)
{
  if (n >= 10 && std::memcmp(b, "GIF8", 4) == 0) {
    if (n < 13 || (std::memcmp(b, "GIF87a", 6) != 0 && std::memcmp(b, "GIF89a", 6) != 0))
      return false;
    // After the colour table comes an extension, an image or the end.
    const ssize_t at = 13 + ((b[10] & 0x80) ? 3 * (ssize_t(1) << ((b[10] & 7) + 1)) : 0);
    return at < n && (b[at] == 0x21 || b[at] == 0x2C || b[at] == 0x3B);
  }
  if (n >= 24 && std::memcmp(b, "\x89PNG", 4) == 0) {
    const auto oneOf = [](unsigned v, std::initializer_list<unsigned> all) {
      return std::find(all.begin(), all.end(), v) != all.end();
    };
    return n >= 29 && std::memcmp(b + 8, "\0\0\0\rIHDR", 8) == 0 &&
           oneOf(b[24], {1, 2, 4, 8, 16}) && oneOf(b[25], {0, 2, 3, 4, 6}) && b[26] == 0 &&
           b[27] == 0 && b[28] <= 1;
  }
  if (n >= 26 && b[0] == 'B' && b[1] == 'M') {
    const quint32 dib = le32(b + 14);
    const bool core = dib == 12;
    if (!core && dib != 40 && dib != 52 && dib != 56 && dib != 64 && dib != 108 && dib != 124)
      return false;
    if (n < (core ? 26 : 30))
      return false;
    const unsigned planes = le16(b + (core ? 22 : 26));
    const unsigned bits = le16(b + (core ? 24 : 28));
    return planes == 1 &&
           (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32);
  }
  if (n >= 12 && b[0] == 0x0A && b[2] == 1)
    return n >= 66 && (b[3] == 1 || b[3] == 2 || b[3] == 4 || b[3] == 8) &&
           (b[65] == 1 || b[65] == 3 || b[65] == 4);
  return true;
}

} // namespace

bool isRecognisedPicture(int fd)
{
  unsigned char b[8] = {};
  return startsAsPicture(b, readAt(fd, b, sizeof b));
}

QString whyNotAPicture(const QString& realPath)
{
  const int fd = ::open(encodePath(realPath).constData(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    return openFailure(errno);
  struct stat st;
  QString why;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    why = QStringLiteral("is not a regular file");
  else if (!isRecognisedPicture(fd))
    why = kNotAPicture;
  ::close(fd);
  return why;
}

QString tooLargeReason(int fd, qint64 size)
{
  if (size > kMaxPictureBytes)
    return QStringLiteral("is too large (%1): pictures of at most %2 are read")
        .arg(sizeText(size), sizeText(kMaxPictureBytes));
  // A JPEG's frame header may follow its other segments: the first 64 KB.
  std::vector<unsigned char> head(65536);
  const ssize_t n = readAt(fd, head.data(), head.size());
  qint64 w = 0, h = 0;
  if (n > 0 && headerSize(head.data(), n, w, h) && w * h > kMaxPicturePixels) {
    if (!headerIsSound(head.data(), n))
      return notAPictureText(QStringLiteral("its header is damaged"));
    return QStringLiteral("is too large (%1 by %2 pixels): pictures of at most 100 million "
                          "pixels are read")
        .arg(w)
        .arg(h);
  }
  return QString();
}

QString notAPictureText(const QString& why)
{
  return QStringLiteral("cannot be read as a picture: ") + why;
}

OpenFile::~OpenFile()
{
  if (m_fd >= 0)
    ::close(m_fd);
}

OpenFile::OpenFile(OpenFile&& other) noexcept
    : size(other.size), mode(other.mode), error(std::move(other.error)), leftOut(other.leftOut),
      path(std::move(other.path)), m_fd(std::exchange(other.m_fd, -1))
{
}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept
{
  if (this != &other) {
    if (m_fd >= 0)
      ::close(m_fd);
    m_fd = std::exchange(other.m_fd, -1);
    size = other.size;
    mode = other.mode;
    error = std::move(other.error);
    leftOut = other.leftOut;
    path = std::move(other.path);
  }
  return *this;
}

OpenFile OpenFile::open(const QString& realPath, const FileId* id)
{
  OpenFile f;
  f.path = realPath;
  const int fd = openWithoutLinks(realPath);
  if (fd < 0) {
    f.leftOut = errno == ELOOP;
    f.error = openFailure(errno);
    return f;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    f.error = QStringLiteral("is not a regular file");
    return f;
  }
  if (id && !id->sameFile(fileIdOf(st))) {
    ::close(fd);
    f.error = QStringLiteral("has been replaced by another file since the list was read, so it "
                             "is not opened");
    f.leftOut = true;
    return f;
  }
  if (id && *id != fileIdOf(st)) {
    ::close(fd);
    f.error = changedText();
    f.leftOut = true;
    return f;
  }
  f.m_fd = fd;
  f.size = qint64(st.st_size);
  f.mode = unsigned(st.st_mode & 0777);
  return f;
}

bool OpenFile::readAll(QByteArray& bytes, qint64 limit)
{
  bytes.clear();
  if (size > limit) {
    error = QStringLiteral("is too large (%1)").arg(sizeText(size));
    return false;
  }
  bytes.reserve(size);
  char buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(m_fd, buffer, sizeof buffer, at);
    if (n == 0)
      return true;
    if (n < 0) {
      if (errno == EINTR)
        continue;
      error = QStringLiteral("cannot be read: ") + systemError(errno).toLower();
      return false;
    }
    at += n;
    if (at > limit) {
      error = QStringLiteral("is too large (%1)").arg(sizeText(at));
      return false;
    }
    bytes.append(buffer, n);
  }
}

QString Entry::relativeName() const
{
  QString r = decodePath(name).trimmed();
  r.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return r;
}

QByteArray Entry::key() const
{
  return imageKey(dir, name);
}

QByteArray imageKey(const QString& folder, const QByteArray& name)
{
  const QByteArray trimmed = name.trimmed();
  QByteArray relative = trimmed;
  relative.replace('\\', '/');
  // A plain relative name by the file it names from the folder: one picture
  // named from several folders is one entry. Others (absolute, a web
  // address) as they are written.
  if (!relative.isEmpty() && !relative.startsWith('/') && !relative.contains(':') &&
      !relative.contains('?') && !relative.contains('#'))
    return '\1' + encodePath(QDir::cleanPath(folder + QLatin1Char('/') + decodePath(relative)));
  return encodePath(folder) + '\0' + trimmed;
}

QByteArray readPage(const QString& path)
{
  // Only a regular file of sane size is read: a FIFO would hang the wizard
  // and a device such as /dev/zero would never end.
  QByteArray bytes;
  QString error;
  int errorCode = 0;
  if (!platform::readWholeFile(path, bytes, &error, &errorCode))
    throw SiteError(QStringLiteral("Cannot open file \"%1\". %2")
                        .arg(QDir::toNativeSeparators(path), platform::wholeFileFailure(errorCode))
                        .toStdString());
  return bytes;
}

bool isSafeRelative(const QString& relative)
{
  if (relative.isEmpty() || relative.startsWith(QLatin1Char('/')))
    return false;
  if (relative.size() >= 2 && relative[1] == QLatin1Char(':') && relative[0].isLetter())
    return false;
  const QString clean = QDir::cleanPath(relative);
  if (clean == QLatin1String(".") || clean == QLatin1String("..") ||
      clean.startsWith(QLatin1String("../")))
    return false;
  return true;
}

std::optional<qint64> measureFile(const QString& path)
{
  const int fd = ::open(encodePath(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    return std::nullopt;
  struct stat st;
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (!regular)
    return std::nullopt;
  return qint64(st.st_size);
}

QString totalSizeText(qint64 bytes)
{
  // At most four digits, so the label beside it holds any total.
  if (bytes / 1024 < 10000)
    return QString::number(bytes / 1024) + QStringLiteral("Kb");
  if (bytes / (1024 * 1024) < 10000)
    return QString::number(bytes / (1024 * 1024)) + QStringLiteral("MB");
  return QString::number(double(bytes) / (1024.0 * 1024 * 1024), 'f', 1) + QStringLiteral("GB");
}

QString downloadTimeText(qint64 bytes)
{
  // Minutes and seconds as the wizard always showed them; longer times in
  // hours or days, so the label beside its caption holds any of them.
  const qint64 seconds = bytes / 3277;
  if (seconds < 3600)
    return QStringLiteral("%1m %2s").arg(seconds / 60).arg(seconds % 60);
  if (seconds < 86400)
    return QStringLiteral("%1h %2m").arg(seconds / 3600).arg(seconds / 60 % 60);
  return QStringLiteral("%1d %2h").arg(seconds / 86400).arg(seconds / 3600 % 24);
}

QString sizeText(qint64 bytes)
{
  if (bytes < 1024 * 1024)
    return QStringLiteral("%L1 bytes").arg(bytes);
  if (bytes < 1024LL * 1024 * 1024)
    return QStringLiteral("%1 MB").arg(QString::number(double(bytes) / (1024 * 1024), 'f', 1));
  return QStringLiteral("%1 GB").arg(
      QString::number(double(bytes) / (1024.0 * 1024 * 1024), 'f', 1));
}

void Site::setPages(const QStringList& files)
{
  // A page keeps the name and folder it was chosen by: it is written and its
  // pictures are looked up where that name lies, also when the page or one
  // of its folders is a link to somewhere else. Where a name really leads
  // is judged apart, by real paths; what the page is read from too.
  QStringList pages;
  for (const QString& f : files)
    pages << QDir::cleanPath(QFileInfo(f).absoluteFilePath());
  std::sort(pages.begin(), pages.end(), [](const QString& a, const QString& b) {
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
  });
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  // Pages from several folders are mirrored from the folder that holds them
  // all, which must be one the wizard may mirror.
  if (!pages.isEmpty()) {
    const QString base = QFileInfo(pages.first()).absolutePath();
    const QString root = pagesRoot(base, pages);
    if (!mayMirror(root, base))
      throw SiteError(QStringLiteral("The pages you chose lie in folders whose common folder is "
                                     "\"%1\": the busted site would have to copy it, and %2. "
                                     "Please choose pages of one site.")
                          .arg(QDir::toNativeSeparators(root), whyNotMirrored(root))
                          .toStdString());
  }
  m_pages = pages;
  m_baseDir = m_pages.isEmpty() ? QString() : QFileInfo(m_pages.first()).absolutePath();
  rebuild();
}

void Site::rebuild()
{
  m_entries.clear();
  m_keys.clear();
  // A page that cannot be read stops the build; the names found before it
  // are resolved all the same.
  struct Resolve {
    Site* site;
    ~Resolve() { site->resolveNames(); }
  } resolve{this};
  for (const QString& page : m_pages)
    addPage(page);
}

void Site::resolveNames()
{
  m_root = pagesRoot(m_baseDir, m_pages);
  // First each name on its own, from the folder of the page that names it:
  // where it lies, where it really leads, and whether the root may grow to
  // hold it.
  struct Found {
    QString lexical;
    QString real;
    QString reason;
    bool sniffed = false;
  };
  std::vector<Found> found(std::size_t(m_entries.size()));
  // Folders as named and where they really lie: a page's folder may be
  // chosen through a link.
  QHash<QString, QString> reals;
  const auto real = [&](const QString& folder) {
    auto it = reals.constFind(folder);
    if (it == reals.constEnd())
      it = reals.insert(folder, realFolder(folder));
    return *it;
  };
  for (int i = 0; i < m_entries.size(); ++i) {
    Entry& e = m_entries[i];
    Found& f = found[std::size_t(i)];
    e.output.clear();
    e.outsidePages = false;
    e.refused.clear();
    if (e.isPage)
      continue;
    e.source.clear();
    e.id = {};
    const QString base = e.dir;
    const QString rel = e.relativeName();
    if (rel.startsWith(QLatin1Char('/')) ||
        (rel.size() >= 2 && rel[1] == QLatin1Char(':') && rel[0].isLetter())) {
      f.reason = QStringLiteral("is named by an absolute path, outside the site");
      continue;
    }
    f.lexical = QDir::cleanPath(base + QLatin1Char('/') + rel);
    struct stat st;
    if (rel.isEmpty() || ::stat(encodePath(f.lexical).constData(), &st) != 0) {
      // A link that leads nowhere, nothing at all, or a folder that may not
      // be entered.
      const int e = errno;
      f.reason = rel.isEmpty() ? kNotFound
                 : e == ELOOP  ? QStringLiteral("cannot be opened: ") + systemError(e).toLower()
                               : openFailure(e);
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      f.reason = S_ISDIR(st.st_mode) ? QStringLiteral("is a folder")
                                     : QStringLiteral("is not a regular file");
      continue;
    }
    e.id = fileIdOf(st);
    f.real = realPath(f.lexical);
    const QString near = commonFolder(base, QFileInfo(f.lexical).absolutePath());
    if (!mayMirror(near, base)) {
      f.reason = QStringLiteral("lies outside the page's folder, in \"%1\": the busted site "
                                "would have to copy that folder, and %2")
                     .arg(QDir::toNativeSeparators(near), whyNotMirrored(near));
      continue;
    }
    // Only a name that really lies where it says may widen the site, and
    // only a picture is read outside the page's folder.
    if (!isInside(f.real, real(near)))
      continue;
    if (!isInside(f.real, real(base))) {
      f.sniffed = true;
      f.reason = whyNotAPicture(f.real);
      if (!f.reason.isEmpty())
        continue;
    }
    m_root = commonFolder(m_root, near);
  }
  const QString rootReal = real(m_root);
  // Pages chosen from several folders are listed with their folders, as
  // they lie under the root, so that two of one name are told apart.
  const bool severalFolders = std::any_of(m_pages.begin(), m_pages.end(), [&](const QString& p) {
    return QFileInfo(p).absolutePath() != m_baseDir;
  });
  m_pagesNamedFromRoot = severalFolders;
  for (int i = 0; i < m_entries.size(); ++i) {
    Entry& e = m_entries[i];
    const Found& f = found[std::size_t(i)];
    if (e.isPage) {
      e.output = QDir(m_root).relativeFilePath(e.path);
      if (severalFolders)
        e.text = QDir::toNativeSeparators(e.output);
      continue;
    }
    e.refused = f.reason;
    if (e.refused.isEmpty() && !isInside(f.lexical, m_root))
      e.refused = QStringLiteral("lies outside the site");
    // Judged by where it really is.
    if (e.refused.isEmpty() && !isInside(f.real, rootReal))
      e.refused = QStringLiteral("is reached through a link that leads outside the site");
    const bool outsidePages = !isInside(f.real, real(e.dir));
    if (e.refused.isEmpty() && !f.sniffed && outsidePages)
      e.refused = whyNotAPicture(f.real);
    if (!e.refused.isEmpty())
      continue;
    e.source = f.real;
    e.output = QDir(m_root).relativeFilePath(f.lexical);
    e.outsidePages = outsidePages;
  }
}

OpenFile Site::openSource(const Entry& entry) const
{
  OpenFile file;
  if (!entry.refused.isEmpty()) {
    file.error = entry.refused;
    return file;
  }
  if (entry.source.isEmpty()) {
    file.error = kNotFound;
    return file;
  }
  file = OpenFile::open(entry.source, &entry.id);
  if (!file || entry.isPage)
    return file;
  QString reason;
  if (entry.outsidePages && !isRecognisedPicture(file.fd()))
    reason = kNotAPicture;
  else
    reason = tooLargeReason(file.fd(), file.size);
  if (!reason.isEmpty()) {
    file = OpenFile();
    file.error = reason;
    // A damaged header is a file that cannot be read, not one left out.
    file.leftOut = !reason.startsWith(notAPictureText(QString()));
  }
  return file;
}

void Site::addPage(const QString& path)
{
  Entry e;
  e.isPage = true;
  e.text = QFileInfo(path).fileName();
  e.name = QFile::encodeName(e.text);
  e.path = path;
  e.dir = QFileInfo(path).absolutePath();
  e.state = EntryState::Page;
  // What the page is read from: its real path, the file judged now.
  e.source = realPath(path);
  struct stat st;
  if (!e.source.isEmpty() && ::stat(encodePath(e.source).constData(), &st) == 0)
    e.id = fileIdOf(st);
  m_entries.append(e);
  const QByteArray text = readPage(path);
  m_entries.last().digest = QCryptographicHash::hash(text, QCryptographicHash::Sha256);
  for (const QByteArray& value : imageNames(text))
    addImage(e.dir, value);
}

void Site::addImage(const QString& folder, const QByteArray& value)
{
  Entry e;
  e.name = value;
  e.dir = folder;
  if (m_keys.contains(e.key()))
    return;
  m_keys.insert(e.key());
  e.text = QStringLiteral("  ") + displayText(value);
  m_entries.append(e);
}

bool Site::removePage(int entryIndex)
{
  if (entryIndex < 0 || entryIndex >= m_entries.size() || !m_entries[entryIndex].isPage)
    return false;
  m_pages.removeAll(m_entries[entryIndex].path);
  if (m_pages.isEmpty()) {
    m_entries.clear();
    m_keys.clear();
    return true;
  }
  rebuild();
  return true;
}

void Site::clear()
{
  m_pages.clear();
  m_entries.clear();
  m_keys.clear();
}

void Site::toggle(int entryIndex)
{
  if (entryIndex < 0 || entryIndex >= m_entries.size())
    return;
  EntryState& s = m_entries[entryIndex].state;
  if (s == EntryState::Marked)
    s = EntryState::Unmarked;
  else if (s == EntryState::Unmarked)
    s = EntryState::Marked;
}

QString Site::sourcePath(const Entry& entry) const
{
  return entry.source;
}

qint64 Site::measureBase(bool initial)
{
  qint64 total = 0;
  for (Entry& e : m_entries) {
    const OpenFile file = openSource(e);
    const std::optional<qint64> size =
        file ? std::optional<qint64>(file.size) : std::optional<qint64>();
    if (!size) {
      e.state = EntryState::Unreadable;
      e.note = file.error.isEmpty() ? QStringLiteral("cannot be opened") : file.error;
      continue;
    }
    if (initial) {
      e.state = e.isPage ? EntryState::Page : EntryState::Marked;
      e.note.clear();
      total += *size;
    } else if (e.state == EntryState::Marked || e.state == EntryState::Page) {
      total += *size;
    }
  }
  return total;
}

} // namespace slimwell
