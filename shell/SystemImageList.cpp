/*
 * Gives each icon key a stable integer index into one process-wide table of icons, building each
 * icon once, on first request, from the desktop theme or from QStyle. PTIdListIconIndex turns an
 * absolute item list into a key (desktop, computer, home, drive, folder, open folder, a MIME type
 * or plain file) and then into an index through indexForKey. pixmap and iconWithOverlay read icons
 * back by index, and index 0 always gives a null icon. The table only grows: keys are never
 * removed, so an index stays valid for the life of the process.
 */
#include "SystemImageList.h"

#include "core/ShellNamespace.h"

#include <QApplication>
#include <QFile>
#include <QMimeDatabase>
#include <QPainter>
#include <QStyle>

namespace shell {

SystemImageList::SystemImageList()
{
  // Slot 0 holds an empty key and a null icon, so the first real key gets index 1 and index 0
  // stays free to mean "no icon".
  m_keys.append(QString());
  m_icons.append(QIcon());
}

SystemImageList& SystemImageList::instance()
{
  // A function-local static: built on first use and shared by every caller afterwards.
  static SystemImageList list;
  return list;
}

// Fixed names map to a theme icon name, with the matching QStyle picture as fallback; "mime:" keys
// use the type's own icon, then its generic icon. Any other key, such as "file", and any MIME type
// with no theme icon, ends at the standard file picture.
QIcon SystemImageList::makeIcon(const QString& key) const
{
  QStyle* style = QApplication::style();
  auto standard = [&](QStyle::StandardPixmap p) {
    return style ? style->standardIcon(p) : QIcon();
  };
  if (key == QLatin1String("desktop"))
    return QIcon::fromTheme(QStringLiteral("user-desktop"), standard(QStyle::SP_DesktopIcon));
  if (key == QLatin1String("computer"))
    return QIcon::fromTheme(QStringLiteral("computer"), standard(QStyle::SP_ComputerIcon));
  if (key == QLatin1String("home"))
    return QIcon::fromTheme(QStringLiteral("user-home"), standard(QStyle::SP_DirHomeIcon));
  if (key == QLatin1String("drive"))
    return QIcon::fromTheme(QStringLiteral("drive-harddisk"), standard(QStyle::SP_DriveHDIcon));
  if (key == QLatin1String("folder"))
    return QIcon::fromTheme(QStringLiteral("folder"), standard(QStyle::SP_DirClosedIcon));
  if (key == QLatin1String("folder-open"))
    return QIcon::fromTheme(QStringLiteral("folder-open"), standard(QStyle::SP_DirOpenIcon));
  if (key.startsWith(QLatin1String("mime:"))) {
    QMimeDatabase db;
    // For "mime:text/plain", mid(5) drops the five-character prefix and leaves "text/plain".
    const QMimeType type = db.mimeTypeForName(key.mid(5));
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
      icon = QIcon::fromTheme(type.genericIconName());
    if (!icon.isNull())
      return icon;
  }
  return standard(QStyle::SP_FileIcon);
}

int SystemImageList::indexForKey(const QString& key)
{
  const qsizetype at = m_keys.indexOf(key);
  // A known key returns its existing slot. A new key is appended to both lists at once, so m_keys
  // and m_icons keep the same length and share positions.
  if (at > 0)
    return static_cast<int>(at);
  m_keys.append(key);
  m_icons.append(makeIcon(key));
  return static_cast<int>(m_icons.size() - 1);
}

QIcon SystemImageList::icon(int index) const
{
  // Index 0, negative indexes and indexes past the end all give a null icon.
  if (index <= 0 || index >= m_icons.size())
    return QIcon();
  return m_icons[index];
}

QPixmap SystemImageList::pixmap(int index, TPTIconSize size) const
{
  const int px = PTSystemImageListSize(size);
  return icon(index).pixmap(px, px);
}

QIcon SystemImageList::iconWithOverlay(int index, int overlay) const
{
  const QIcon base = icon(index);
  if (overlay < 0)
    return base;
  QIcon out;
  // Builds one 16 and one 32 pixel pixmap, so the icon has a picture at both list sizes; a null
  // base gives a transparent square and a wrongly sized one is stretched to fit.
  for (int px : {16, 32}) {
    QPixmap pm = base.pixmap(px, px);
    if (pm.isNull()) {
      pm = QPixmap(px, px);
      pm.fill(Qt::transparent);
    } else if (pm.size() != QSize(px, px)) {
      pm = pm.scaled(px, px, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const int s = px / 2;
    // The badge fills the lower-left quarter: at 16 px, s is 8 and the rectangle is (0, 8, 8, 8).
    const QRect r(0, px - s, s, s);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::white);
    p.drawRect(r.adjusted(0, 0, -1, -1));
    // Only OverlayLink gets the arrow; every other value of zero or more, OverlayShare included,
    // gets the green dot.
    if (overlay == OverlayLink) {
      // A bent arrow, as a shortcut overlay.
      p.setPen(QPen(QColor(0, 0, 160), qMax(1, px / 16)));
      p.drawLine(r.left() + s / 4, r.bottom() - s / 4, r.right() - s / 4, r.top() + s / 4);
      p.drawLine(r.right() - s / 4, r.top() + s / 4, r.right() - s / 4, r.top() + s / 2);
      p.drawLine(r.right() - s / 4, r.top() + s / 4, r.right() - s / 2, r.top() + s / 4);
    } else {
      // A hand-like mark for a shared item.
      p.setBrush(QColor(0, 128, 0));
      p.drawEllipse(r.adjusted(s / 4, s / 4, -s / 4, -s / 4));
    }
    p.end();
    out.addPixmap(pm);
  }
  return out;
}

int PTSystemImageListSize(TPTIconSize size)
{
  return size == ptisSmall ? 16 : 32;
}

int PTIdListIconIndex(const IdList& absIdList, unsigned flags)
{
  SystemImageList& list = SystemImageList::instance();
  // The open-folder picture is chosen only for folders; the flag changes nothing for other items.
  const bool open = flags & SHGFI_OPENICON;
  if (absIdList.isDesktop())
    return list.indexForKey(QStringLiteral("desktop"));
  const IdList last = absIdList.last();
  // Only a single-element virtual list directly under the desktop is matched against the computer
  // and home ids.
  if (absIdList.count() == 1 && last.kind(0) == ItemKind::Virtual) {
    if (last.payload(0) == kComputerId)
      return list.indexForKey(QStringLiteral("computer"));
    if (last.payload(0) == kHomeId)
      return list.indexForKey(QStringLiteral("home"));
  }
  if (last.kind(0) == ItemKind::MountRoot)
    return list.indexForKey(QStringLiteral("drive"));
  // Only the folder attribute is requested, and anything holding it gets a folder icon before any
  // file-type lookup.
  const std::uint32_t a = attributesOf(absIdList, SFGAO_FOLDER);
  if (a & SFGAO_FOLDER)
    return list.indexForKey(open ? QStringLiteral("folder-open") : QStringLiteral("folder"));
  const QByteArray path = PTIdListToPathBytes(absIdList);
  if (path.isEmpty())
    return list.indexForKey(QStringLiteral("file"));
  // MatchExtension picks the type from the file name alone and reads no file content; the database
  // is built once and then reused.
  static QMimeDatabase db;
  return list.indexForKey(
      QStringLiteral("mime:") +
      db.mimeTypeForFile(QFile::decodeName(path), QMimeDatabase::MatchExtension).name());
}

} // namespace shell
