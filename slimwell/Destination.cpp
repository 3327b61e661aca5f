#include "Destination.h"

#include "Site.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

namespace slimwell {

namespace {

bool fileId(const QString& path, std::pair<unsigned long long, unsigned long long>& id)
{
  struct stat st;
  if (::stat(QFile::encodeName(path).constData(), &st) != 0)
    return false;
  id = {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
  return true;
}

void setError(QString* error, const QString& text)
{
  if (error)
    *error = text;
}

} // namespace

bool sameFile(const QString& a, const QString& b)
{
  std::pair<unsigned long long, unsigned long long> ia, ib;
  return fileId(a, ia) && fileId(b, ib) && ia == ib;
}

Destination::Destination(const QString& folder, const QStringList& sources)
    : m_folder(QDir::cleanPath(QFileInfo(folder).absoluteFilePath()))
{
  if (!folder.isEmpty()) {
    QDir().mkpath(m_folder);
    m_canonical = QFileInfo(m_folder).canonicalFilePath();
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

QString Destination::resolve(const QString& relative) const
{
  if (!valid() || !isSafeRelative(relative))
    return QString();
  const QString path = m_folder + QLatin1Char('/') + QDir::cleanPath(relative);
  const QFileInfo target(path);
  if (target.isSymLink() || target.exists()) {
    // An existing name (or a link, even a dangling one) must lead inside.
    if (target.isDir())
      return QString();
    const QString canonical = target.canonicalFilePath();
    return canonical != m_canonical && inside(canonical) ? path : QString();
  }
  // A new file: its nearest existing folder must lie inside.
  QString folder = target.absolutePath();
  for (;;) {
    const QFileInfo fi(folder);
    if (fi.isSymLink() && !fi.exists())
      return QString();
    if (fi.exists())
      return fi.isDir() && inside(fi.canonicalFilePath()) ? path : QString();
    const QString up = QFileInfo(folder).absolutePath();
    if (up == folder)
      return QString();
    folder = up;
  }
}

bool Destination::isSource(const QString& path) const
{
  std::pair<unsigned long long, unsigned long long> id;
  return fileId(path, id) && m_sources.count(id) > 0;
}

bool Destination::write(const QString& path, const QByteArray& bytes, QString* error) const
{
  const QString rel = QDir(m_folder).relativeFilePath(path);
  if (path.isEmpty() || resolve(rel) != QDir::cleanPath(path)) {
    setError(error, QStringLiteral("\"%1\" lies outside the destination directory.")
                        .arg(QDir::toNativeSeparators(path)));
    return false;
  }
  if (isSource(path)) {
    setError(error, QStringLiteral("\"%1\" is one of your original files.")
                        .arg(QDir::toNativeSeparators(path)));
    return false;
  }
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
    setError(error, QStringLiteral("Cannot write \"%1\". %2")
                        .arg(QDir::toNativeSeparators(path), f.errorString()));
    return false;
  }
  return true;
}

bool Destination::copy(const QString& source, const QString& path, QString* error) const
{
  QFile in(source);
  if (!in.open(QIODevice::ReadOnly)) {
    setError(error, QStringLiteral("Cannot read \"%1\". %2")
                        .arg(QDir::toNativeSeparators(source), in.errorString()));
    return false;
  }
  const QByteArray bytes = in.readAll();
  if (in.error() != QFileDevice::NoError) {
    setError(error, QStringLiteral("Cannot read \"%1\". %2")
                        .arg(QDir::toNativeSeparators(source), in.errorString()));
    return false;
  }
  return write(path, bytes, error);
}

} // namespace slimwell
