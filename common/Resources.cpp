/*
 * Looks up the programs' Qt resources by name without regard to case and loads them as images or
 * raw bytes. findResource registers the shared resources, walks every resource path outside Qt's
 * own, and returns a path whose file name or complete base name matches; loadBitmap and loadData
 * build on it and turn every failure into ResourceNotFound.
 */
#include "common/Resources.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

static void initCommonResourcesOnce()
{
  // Q_INIT_RESOURCE must be used outside any namespace.
  Q_INIT_RESOURCE(common);
}

namespace resources {

ResourceNotFound::ResourceNotFound(const QString& name)
    : std::runtime_error(QStringLiteral("Resource %1 not found").arg(name).toStdString()),
      m_name(name)
{
}

void initCommonResources()
{
  static const bool done = [] {
    initCommonResourcesOnce();
    return true;
  }();
  (void)done;
}

QString findResource(const QString& name)
{
  initCommonResources();
  if (name.isEmpty())
    return {};
  QString caseless;
  // Qt's own resources hold nothing of ours.
  QDirIterator it(QStringLiteral(":/"), QDir::Files, QDirIterator::Subdirectories);
  QStringList paths;
  while (it.hasNext()) {
    const QString path = it.next();
    if (!path.startsWith(QLatin1String(":/qt-project.org")))
      paths << path;
  }
  // Sorting makes the choice among caseless matches stable: for "tick", ":/a/Tick.bmp" is kept as
  // the fallback, but ":/b/tick.png" is returned as an exact match.
  paths.sort();
  for (const QString& path : std::as_const(paths)) {
    const QFileInfo info(path);
    const QString base = info.completeBaseName();
    const QString file = info.fileName();
    if (base == name || file == name)
      return path;
    if (caseless.isEmpty() && (base.compare(name, Qt::CaseInsensitive) == 0 ||
                               file.compare(name, Qt::CaseInsensitive) == 0))
      caseless = path;
  }
  return caseless;
}

QImage loadBitmap(const QString& name)
{
  const QString path = findResource(name);
  if (path.isEmpty())
    throw ResourceNotFound(name);
  QImage image(path);
  if (image.isNull())
    throw ResourceNotFound(name);
  return image;
}

QByteArray loadData(const QString& name)
{
  const QString path = findResource(name);
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
    throw ResourceNotFound(name);
  return file.readAll();
}

} // namespace resources
