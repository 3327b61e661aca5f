/*
 * Window-free rules for the editor; none keeps anything between calls, and DragSpan alone writes
 * back, changing start and length in place.
 */
#include "buttonsmith/EditorRules.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace buttonsmith {

bool LoadSizeAllowed(int width, int height)
{
  return width > 0 && height > 0 && width <= kMaxLoadWidth && height <= kMaxLoadHeight;
}

QString NamePart(const QString& path)
{
  // With neither separator, lastIndexOf gives -1 and mid(0) keeps the whole path.
  const int slash =
      std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return path.mid(slash + 1);
}

QString ReplaceExtension(const QString& path, const QString& extension)
{
  const int nameStart = path.size() - NamePart(path).size();
  // A dot before nameStart is in a folder: "a.b/c" has nameStart 4 and dot 1, so it becomes
  // "a.b/c.jpg".
  const int dot = path.lastIndexOf(QLatin1Char('.'));
  return (dot >= nameStart ? path.left(dot) : path) + extension;
}

QString SaveTarget(const QString& typed, const QString& extension, const QString& loaded)
{
  const QString name = ReplaceExtension(typed, extension);
  if (!QDir::isRelativePath(name))
    return name;
  const QDir folder = loaded.isEmpty() ? QDir::home() : QFileInfo(loaded).absoluteDir();
  return folder.absoluteFilePath(name);
}

QString CompressedSizeText(qint64 bytes)
{
  // 10000 bytes already shows as 10000 / 1024 = 9 Kb.
  if (bytes <= 9999)
    return QString::number(bytes) + QStringLiteral(" bytes");
  return QString::number(bytes / 1024) + QStringLiteral(" Kb");
}

int WidthForHeight(int height, double ratio)
{
  // A ratio of 0 or below gives 0 rather than dividing by it; height 150 with ratio 0.75 gives
  // 200.
  return ratio > 0 ? static_cast<int>(std::trunc(height / ratio)) : 0;
}

int HeightForWidth(int width, double ratio)
{
  return static_cast<int>(std::trunc(width * ratio));
}

// The order of the checks decides overlaps: corners come before edges, and a point past fw - 11 on
// no other band is E.
HandleZone HandleZoneAt(int x, int y, int fw, int fh)
{
  if (x <= 5 && y <= 5)
    return {QStringLiteral("NW"), Qt::SizeFDiagCursor};
  if (x >= fw - 11 && y >= fh - 11)
    return {QStringLiteral("SE"), Qt::SizeFDiagCursor};
  if (x <= 11 && y >= fh - 11)
    return {QStringLiteral("SW"), Qt::SizeBDiagCursor};
  if (x >= fw - 11 && y <= 11)
    return {QStringLiteral("NE"), Qt::SizeBDiagCursor};
  if (y <= 5)
    return {QStringLiteral("N"), Qt::SizeVerCursor};
  if (y >= fh - 11)
    return {QStringLiteral("S"), Qt::SizeVerCursor};
  if (x <= 5)
    return {QStringLiteral("W"), Qt::SizeHorCursor};
  if (x < fw - 11)
    return {QStringLiteral("NONE"), Qt::SizeAllCursor};
  return {QStringLiteral("E"), Qt::SizeHorCursor};
}

QStringList FontFamilies(const QStringList& families)
{
  // The font list gives a family of several foundries as "Name [foundry]".
  static const QRegularExpression foundry(QStringLiteral("\\s*\\[[^\\]]*\\]$"));
  QStringList names;
  for (const QString& family : families) {
    QString name = family;
    name.remove(foundry);
    if (!name.isEmpty())
      names << name;
  }
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    const int c = QString::compare(a, b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
  });
  // Only exact duplicates go; names differing only in case both stay, side by side after the sort.
  names.removeDuplicates();
  return names;
}

bool DragSpan(int& start, int& length, int p, int limit, bool nearEdge, bool farEdge)
{
  // The near edge is tried first: start 20, length 50, p 5 gives start 25, length 45, refused
  // below kMinFrame or before 0.
  if (nearEdge && length - p >= kMinFrame && start + p >= 0) {
    start += p;
    length -= p;
    return true;
  }
  // The frame then ends at start + p, which may not pass limit.
  if (farEdge && p >= kMinFrame && start + p <= limit) {
    length = p;
    return true;
  }
  return false;
}

} // namespace buttonsmith
