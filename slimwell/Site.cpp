#include "Site.h"

#include "PageScan.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace slimwell {

namespace {

QString displayText(const QByteArray& bytes)
{
  const QString utf8 = QString::fromUtf8(bytes);
  if (!utf8.contains(QChar::ReplacementCharacter))
    return utf8;
  return QString::fromLatin1(bytes);
}

} // namespace

QString Entry::relativeName() const
{
  QString r = QFile::decodeName(name).trimmed();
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
  if (!QFileInfo(path).isFile())
    return std::nullopt;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly))
    return std::nullopt;
  return f.size();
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
  QStringList pages = files;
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
  m_pages = pages;
  m_baseDir = m_pages.isEmpty() ? QString() : QFileInfo(m_pages.first()).absolutePath();
  rebuild();
}

void Site::rebuild()
{
  m_entries.clear();
  for (const QString& page : m_pages)
    addPage(page);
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
  for (const char* attr : {"background", "src", "lowsrc"}) {
    for (const QByteArray& value : ParseFile(text, attr))
      addImage(value);
  }
}

void Site::addImage(const QByteArray& value)
{
  Entry e;
  e.name = value;
  const QByteArray key = e.key();
  for (const Entry& other : m_entries) {
    if (!other.isPage && other.key() == key)
      return;
  }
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
    return true;
  }
  rebuild();
  return true;
}

void Site::clear()
{
  m_pages.clear();
  m_entries.clear();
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
  if (entry.isPage)
    return pagePath(entry);
  const QString rel = entry.relativeName();
  if (!isSafeRelative(rel))
    return QString();
  return m_baseDir + QLatin1Char('/') + QDir::cleanPath(rel);
}

QString Site::pagePath(const Entry& pageEntry) const
{
  return pageEntry.path;
}

qint64 Site::measureBase(bool initial)
{
  qint64 total = 0;
  for (Entry& e : m_entries) {
    const QString path = sourcePath(e);
    const std::optional<qint64> size = path.isEmpty() ? std::nullopt : measureFile(path);
    if (!size) {
      e.state = EntryState::Unreadable;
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
