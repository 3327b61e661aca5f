/*
 * Decodes the bytes of four palette file formats into a TPalette, builds the built-in web-safe
 * RIFF file, sorts entries by luminance and reads palette files from disk. ReadPaletteFileBytes
 * supplies the bytes, and the caller chooses a reader. Every reader fetches bytes through byteAt,
 * which yields 0 past the end, so short input leaves black entries instead of failing. The GIF and
 * JASC readers fill a local palette and assign it only at the end, so an early return or a throw
 * leaves the caller's palette as it was.
 */
#include "colourpicker/Palette.h"

#include "colourpicker/Colour.h"
#include "common/PathUtils.h"
#include "common/TextUtils.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <stdexcept>

namespace {

std::out_of_range listIndexError(qsizetype index)
{
  return std::out_of_range(
      QStringLiteral("List index out of bounds (%1)").arg(index).toStdString());
}

// Throws instead of indexing past the end; this is how a JASC file with too few lines or values
// aborts.
const QString& at(const QStringList& list, qsizetype index)
{
  if (index < 0 || index >= list.size())
    throw listIndexError(index);
  return list[index];
}

// SplitString's pieces (the text after the last delimiter, when not empty,
// is the last piece), at most max of them: the shared routine re-reads the
// rest of the text for every piece, too slow for a large file.
QStringList splitPieces(const QString& s, const QString& delim, qsizetype max)
{
  QStringList list;
  qsizetype from = 0;
  // Example: "1 2 3" split at a space gives 1, 2 and 3. A trailing delimiter adds no empty piece,
  // but two adjacent delimiters give an empty piece between them.
  while (from < s.size() && list.size() < max) {
    const qsizetype p = s.indexOf(delim, from);
    if (p < 0) {
      list << s.mid(from);
      break;
    }
    list << s.mid(from, p - from);
    from = p + delim.size();
  }
  return list;
}

quint8 byteAt(const QByteArray& data, qsizetype i)
{
  return i < data.size() ? static_cast<quint8>(data[i]) : 0;
}

void putLe16(QByteArray& out, quint16 v)
{
  out.append(char(v & 0xFF)).append(char(v >> 8));
}

void putLe32(QByteArray& out, quint32 v)
{
  putLe16(out, quint16(v & 0xFFFF));
  putLe16(out, quint16(v >> 16));
}

} // namespace

bool ReadGifPalette(const QByteArray& data, TPalette& palette)
{
  if (data.size() < GifHeaderSize || !data.startsWith("GIF"))
    return false;
  // Byte 10 is the flags byte of the GIF logical screen descriptor: bit 7 marks a global colour
  // table and the low three bits give its size.
  const quint8 packed = byteAt(data, 10);
  if (!(packed & 0x80))
    return false;
  // Example: flags 0xF7 give 1 << 8 = 256 entries, the most three bits allow, so entries is never
  // overrun.
  const int n = 1 << ((packed & 7) + 1);
  TPalette read;
  for (int i = 0; i < n; ++i) {
    const qsizetype p = GifHeaderSize + 3 * qsizetype(i);
    read.entries[i] = {byteAt(data, p), byteAt(data, p + 1), byteAt(data, p + 2), 0};
  }
  read.count = n;
  palette = read;
  return true;
}

bool IsJascPalette(const QByteArray& data)
{
  return data.startsWith("JASC-PAL");
}

void ReadJascPalette(const QByteArray& data, TPalette& palette)
{
  // Only the three heading lines and 256 colour lines can matter.
  const QStringList lines = splitPieces(QString::fromLatin1(data), QStringLiteral("\r\n"), 3 + 256);
  TPalette read;
  // A count line of 300 gives 256; lines beyond the count are not read.
  read.count = qMin(StrToIntDefault(at(lines, 2), 0), 256);
  for (int i = 0; i < read.count; ++i) {
    const QStringList pieces = splitPieces(at(lines, 3 + i), QStringLiteral(" "), 3);
    auto channel = [&pieces](int k) {
      // Example: 300 keeps 44 and -1 keeps 255.
      return static_cast<quint8>(StrToIntDefault(at(pieces, k), 0) & 0xFF);
    };
    read.entries[i] = {channel(0), channel(1), channel(2), 0};
  }
  palette = read;
}

QString ReadBeyondEndText()
{
  return QStringLiteral("Read beyond end of file");
}

void ReadRiffPalette(const QByteArray& data, TPalette& palette, QString& readError)
{
  readError.clear();
  // Reset first, so both early returns leave count -1 and every entry black.
  palette = TPalette();
  if (data.mid(0, 4) != "RIFF" || data.mid(8, 4) != "PAL ")
    return;
  constexpr qsizetype header = 24;
  if (data.size() < header) {
    readError = ReadBeyondEndText();
    return;
  }
  // Bytes 22 and 23 hold the entry count, low byte first: 00 01 reads as 256.
  const int n = qMin<int>(byteAt(data, 22) | byteAt(data, 23) << 8, 256);
  for (int i = 0; i < n; ++i) {
    const qsizetype p = header + 4 * qsizetype(i);
    // Reading goes on after the error, so the count stays n and the missing entries read as black.
    if (p + 4 > data.size())
      readError = ReadBeyondEndText();
    palette.entries[i] = {byteAt(data, p), byteAt(data, p + 1), byteAt(data, p + 2), 0};
  }
  palette.count = n;
}

void ReadActPalette(const QByteArray& data, TPalette& palette)
{
  palette = TPalette();
  for (int i = 0; i < 256; ++i) {
    const qsizetype p = 3 * qsizetype(i);
    palette.entries[i] = {byteAt(data, p), byteAt(data, p + 1), byteAt(data, p + 2), 0};
  }
  // The count is always 256, whatever the data's length.
  palette.count = 256;
}

QByteArray WebSafePaletteBytes()
{
  static const quint8 levels[6] = {0xFF, 0xCC, 0x99, 0x66, 0x33, 0x00};
  QByteArray out;
  // The file has 1052 bytes: a 24-byte header, 256 entries of 4 bytes and 4 trailing zero bytes.
  // 1044 is the size after the first 8 bytes, and 1032 is the size after the first 20.
  out.reserve(1052);
  out.append("RIFF");
  putLe32(out, 1044);
  out.append("PAL data");
  putLe32(out, 1032);
  putLe16(out, 0x0300);
  // Written at offsets 22 and 23, where ReadRiffPalette reads the count.
  putLe16(out, 256);
  for (int i = 0; i < 256; ++i) {
    // Example: entry 7 has 7 / 36 = 0, 7 / 6 % 6 = 1 and 7 % 6 = 1, giving FF CC CC.
    if (i < 216)
      out.append(char(levels[i / 36])).append(char(levels[i / 6 % 6])).append(char(levels[i % 6]));
    else
      out.append(3, '\0');
    out.append('\0');
  }
  out.append(4, '\0');
  return out;
}

void SortByLuminance(TPalette& palette, int count)
{
  // A count of 1 or less, negative included, leaves the palette as it is.
  count = qMin(count, 256);
  if (count <= 1)
    return;
  std::array<quint8, 256> keys{};
  for (int i = 0; i < count; ++i) {
    const PaletteEntry& e = palette.entries[i];
    keys[i] = static_cast<quint8>(LuminanceKey(e.red, e.green, e.blue));
  }
  // A partition around a middle pivot that swaps keys together with the entries, so each key stays
  // beside its colour. Entries with equal keys can change places.
  auto sort = [&](auto& self, int lo, int hi) -> void {
    const int pivot = keys[(lo + hi) / 2];
    int i = lo;
    int j = hi;
    do {
      while (keys[i] < pivot)
        ++i;
      while (keys[j] > pivot)
        --j;
      if (i <= j) {
        std::swap(palette.entries[i], palette.entries[j]);
        std::swap(keys[i], keys[j]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (j > lo)
      self(self, lo, j);
    if (i < hi)
      self(self, i, hi);
  };
  sort(sort, 0, count - 1);
}

QByteArray ReadPaletteFileBytes(const QString& fileName, qint64 limit)
{
  const QFileInfo info(fileName);
  auto cannotOpen = [&fileName](const QString& why) {
    return EFOpenError(QStringLiteral("Cannot open file \"%1\". %2").arg(fileName, why));
  };
  if (!info.exists())
    throw cannotOpen(QStringLiteral("No such file or directory"));
  if (!info.isFile())
    throw cannotOpen(QStringLiteral("Not a regular file"));
  // A negative limit means the whole file, which is refused above MaxPaletteFileSize. With a limit
  // such as GifPaletteBytes, the size is not checked and only the first limit bytes are read.
  if (limit < 0 && info.size() > MaxPaletteFileSize)
    throw cannotOpen(QStringLiteral("The file is too large for a palette"));
  QFile file(fileName);
  if (!file.open(QIODevice::ReadOnly))
    throw cannotOpen(file.errorString());
  return limit < 0 ? file.read(MaxPaletteFileSize) : file.read(limit);
}
