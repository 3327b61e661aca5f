#include "ShellColumns.h"

#include <platform/SettingsStore.h>

#include <fcntl.h>
#include <sys/stat.h>

namespace shell {

std::array<ColumnSpec, 4> DefaultColumnsFrom(const std::optional<QByteArray>& directoryCols)
{
  std::array<quint16, 11> widths{200, 60, 100, 120};
  // A value larger than the array is not read at all; a shorter one replaces
  // the start of it byte for byte.
  if (directoryCols && directoryCols->size() <= 22) {
    QByteArray bytes(22, '\0');
    for (int i = 0; i < 4; ++i) {
      bytes[2 * i] = static_cast<char>(widths[i] & 0xFF);
      bytes[2 * i + 1] = static_cast<char>(widths[i] >> 8);
    }
    bytes.replace(0, directoryCols->size(), *directoryCols);
    for (int i = 0; i < 4; ++i)
      widths[i] = static_cast<quint16>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return {ColumnSpec{QStringLiteral("Name"), Qt::AlignLeft, widths[0]},
          ColumnSpec{QStringLiteral("Size"), Qt::AlignRight, widths[1]},
          ColumnSpec{QStringLiteral("Type"), Qt::AlignLeft, widths[2]},
          ColumnSpec{QStringLiteral("Modified"), Qt::AlignLeft, widths[3]}};
}

std::array<ColumnSpec, 4> DefaultColumns()
{
  std::optional<QByteArray> value;
  try {
    auto& store = platform::SettingsStore::user();
    const QString key = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer");
    const QString name = QStringLiteral("DirectoryCols");
    // Only a binary value is read.
    if (store.keyExists(key) && store.valueType(key, name) == platform::SettingsStore::Type::Binary)
      value = store.readBinary(key, name);
  } catch (...) {
    value.reset(); // registry trouble never reaches the user: the presets
  }
  return DefaultColumnsFrom(value);
}

QString SizeText(qint64 size, const QLocale& locale)
{
  qint64 whole = size / 1024;
  if (size % 1024 > 0)
    ++whole;
  return locale.toString(whole) + QStringLiteral("KB");
}

QString DateTimeText(const QDateTime& time, const QLocale& locale)
{
  return locale.toString(time.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         locale.toString(time.time(), QLocale::ShortFormat);
}

ItemTexts ComputeItemTexts(ShellFolderPtr folder, const IdList& item, std::uint32_t attributes,
                           const QLocale& locale)
{
  ItemTexts t;
  ItemDetails details;
  const bool known = Succeeded(folder->GetDetails(item, details));
  t.type = !(attributes & SFGAO_FILESYSTEM) ? QStringLiteral("System Folder")
                                            : (known ? details.typeName : QString());
  // A mount root or a virtual item has no size or time of its own.
  if (item.count() != 1 || item.kind(0) != ItemKind::Name)
    return t;
  const QByteArray path = folder->itemPath(item);
  struct statx sx;
  if (path.isEmpty() ||
      statx(AT_FDCWD, path.constData(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
    return t;
  if (!S_ISDIR(sx.stx_mode))
    t.size = SizeText(static_cast<qint64>(sx.stx_size), locale);
  qint64 secs = sx.stx_mtime.tv_sec;
  if (secs == 0 && sx.stx_mtime.tv_nsec == 0 && (sx.stx_mask & STATX_BTIME))
    secs = sx.stx_btime.tv_sec; // no write time: the creation time
  t.modified = DateTimeText(QDateTime::fromSecsSinceEpoch(secs), locale);
  return t;
}

} // namespace shell
