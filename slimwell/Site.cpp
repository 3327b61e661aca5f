#include "Site.h"

#include "FsPath.h"
#include "PageScan.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cerrno>
#include <cstring>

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
  return folder == base || (folder != QLatin1String("/") && !isInside(homeFolder(), folder));
}

const QString kNotFound = QStringLiteral("could not be found");
const QString kNotAPicture =
    QStringLiteral("is not a picture, and nothing else is read from outside the pages' folder");

} // namespace

bool isInside(const QString& path, const QString& folder)
{
  if (path.isEmpty() || folder.isEmpty())
    return false;
  return path == folder ||
         path.startsWith(folder == QLatin1String("/") ? folder : folder + QLatin1Char('/'));
}

bool isRecognisedPicture(const QString& realPath)
{
  const int fd = ::open(encodePath(realPath).constData(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0)
    return false;
  unsigned char b[8] = {};
  struct stat st;
  ssize_t n = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    do
      n = ::read(fd, b, sizeof b);
    while (n < 0 && errno == EINTR);
  }
  ::close(fd);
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

QString Entry::relativeName() const
{
  QString r = decodePath(name).trimmed();
  r.replace(QLatin1Char('\\'), QLatin1Char('/'));
  return r;
}

QByteArray Entry::key() const
{
  return name.trimmed();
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
  return QString::number(bytes / 1024) + QStringLiteral("Kb");
}

QString downloadTimeText(qint64 bytes)
{
  const qint64 seconds = bytes / 3277;
  return QString::number(seconds / 60) + QStringLiteral("m ") + QString::number(seconds % 60) +
         QStringLiteral("s");
}

void Site::setPages(const QStringList& files)
{
  // A page chosen through a link is judged by its real folder.
  QStringList pages;
  for (const QString& f : files) {
    const QString real = QFileInfo(f).canonicalFilePath();
    pages << (real.isEmpty() ? QDir::cleanPath(QFileInfo(f).absoluteFilePath()) : real);
  }
  std::sort(pages.begin(), pages.end(), [](const QString& a, const QString& b) {
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
  });
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  QHash<QString, QString> byName;
  for (const QString& page : pages) {
    const QString name = QFileInfo(page).fileName();
    const QString other = byName.value(name);
    if (!other.isEmpty())
      throw SiteError(QStringLiteral("The pages \"%1\" and \"%2\" have the same name: their "
                                     "busted copies would replace each other in the destination "
                                     "directory. Please choose pages with different names.")
                          .arg(QDir::toNativeSeparators(other), QDir::toNativeSeparators(page))
                          .toStdString());
    byName.insert(name, page);
  }
  // Pages from several folders are mirrored from the folder that holds them
  // all, which must be one the wizard may mirror.
  if (!pages.isEmpty()) {
    const QString base = QFileInfo(pages.first()).absolutePath();
    const QString root = pagesRoot(base, pages);
    if (!mayMirror(root, base))
      throw SiteError(QStringLiteral("The pages you chose lie in folders whose common folder is "
                                     "\"%1\": the busted site would have to copy it. Please "
                                     "choose pages of one site.")
                          .arg(QDir::toNativeSeparators(root))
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
  const QString base = m_baseDir;
  m_root = pagesRoot(base, m_pages);
  // First each name on its own: where it lies, where it really leads, and
  // whether the root may grow to hold it.
  struct Found {
    QString lexical;
    QString real;
    QString reason;
    bool sniffed = false;
  };
  std::vector<Found> found(std::size_t(m_entries.size()));
  for (int i = 0; i < m_entries.size(); ++i) {
    Entry& e = m_entries[i];
    Found& f = found[std::size_t(i)];
    e.source.clear();
    e.output.clear();
    e.outsidePages = false;
    e.refused.clear();
    if (e.isPage)
      continue;
    const QString rel = e.relativeName();
    if (rel.startsWith(QLatin1Char('/')) ||
        (rel.size() >= 2 && rel[1] == QLatin1Char(':') && rel[0].isLetter())) {
      f.reason = QStringLiteral("is named by an absolute path, outside the site");
      continue;
    }
    f.lexical = QDir::cleanPath(base + QLatin1Char('/') + rel);
    struct stat st;
    if (rel.isEmpty() || ::stat(encodePath(f.lexical).constData(), &st) != 0) {
      // A link that leads nowhere, or nothing at all.
      f.reason = kNotFound;
      continue;
    }
    if (!S_ISREG(st.st_mode)) {
      f.reason = S_ISDIR(st.st_mode) ? QStringLiteral("is a folder")
                                     : QStringLiteral("is not a regular file");
      continue;
    }
    f.real = realPath(f.lexical);
    const QString near = commonFolder(base, QFileInfo(f.lexical).absolutePath());
    if (!mayMirror(near, base)) {
      f.reason = QStringLiteral("lies above the site: the file-system root and the home folder "
                                "are never copied");
      continue;
    }
    // Only a name that really lies where it says may widen the site, and
    // only a picture is read outside the pages' folder.
    if (!isInside(f.real, near))
      continue;
    if (!isInside(f.real, base)) {
      f.sniffed = true;
      if (!isRecognisedPicture(f.real)) {
        f.reason = kNotAPicture;
        continue;
      }
    }
    m_root = commonFolder(m_root, near);
  }
  for (int i = 0; i < m_entries.size(); ++i) {
    Entry& e = m_entries[i];
    const Found& f = found[std::size_t(i)];
    if (e.isPage) {
      e.source = e.path;
      e.output = QDir(m_root).relativeFilePath(e.path);
      continue;
    }
    e.refused = f.reason;
    if (e.refused.isEmpty() && !isInside(f.lexical, m_root))
      e.refused = QStringLiteral("lies outside the site");
    // Judged by where it really is, without opening it.
    if (e.refused.isEmpty() && !isInside(f.real, m_root))
      e.refused = QStringLiteral("is reached through a link that leads outside the site");
    if (e.refused.isEmpty() && !f.sniffed && !isInside(f.real, base) &&
        !isRecognisedPicture(f.real))
      e.refused = kNotAPicture;
    if (!e.refused.isEmpty())
      continue;
    e.source = f.real;
    e.output = QDir(m_root).relativeFilePath(f.lexical);
    e.outsidePages = !isInside(f.real, base);
  }
}

bool Site::mayRead(const Entry& entry, QString* why) const
{
  QString reason = entry.refused;
  if (reason.isEmpty()) {
    struct stat st;
    const QString path = sourcePath(entry);
    if (path.isEmpty() || ::stat(encodePath(path).constData(), &st) != 0)
      reason = kNotFound;
    else if (!S_ISREG(st.st_mode))
      reason = QStringLiteral("is not a regular file");
    else if (entry.outsidePages && !isRecognisedPicture(path))
      reason = kNotAPicture;
  }
  if (why)
    *why = reason;
  return reason.isEmpty();
}

void Site::addPage(const QString& path)
{
  Entry e;
  e.isPage = true;
  e.text = QFileInfo(path).fileName();
  e.name = QFile::encodeName(e.text);
  e.path = path;
  e.state = EntryState::Page;
  m_entries.append(e);
  const QByteArray text = readPage(path);
  for (const QByteArray& value : imageNames(text))
    addImage(value);
}

void Site::addImage(const QByteArray& value)
{
  Entry e;
  e.name = value;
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
  m_pages.removeAll(pagePath(m_entries[entryIndex]));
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
  return entry.isPage ? pagePath(entry) : entry.source;
}

QString Site::pagePath(const Entry& pageEntry) const
{
  return pageEntry.path;
}

qint64 Site::measureBase(bool initial)
{
  qint64 total = 0;
  for (Entry& e : m_entries) {
    QString why;
    const std::optional<qint64> size = mayRead(e, &why) ? measureFile(sourcePath(e)) : std::nullopt;
    if (!size) {
      e.state = EntryState::Unreadable;
      e.note = why.isEmpty() ? QStringLiteral("cannot be opened") : why;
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
