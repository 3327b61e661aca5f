#pragma once

#include <QByteArray>
#include <QString>

#include <array>

// A palette of the picker: exactly 256 entries of red, green, blue and flags
// (always 0), black where a file supplies nothing, and the number of entries
// taken from the file (-1 when nothing was read).
struct PaletteEntry {
  quint8 red = 0;
  quint8 green = 0;
  quint8 blue = 0;
  quint8 flags = 0;
  bool operator==(const PaletteEntry&) const = default;
};

struct TPalette {
  std::array<PaletteEntry, 256> entries{};
  int count = -1;
};

// The readers work on a file's bytes and never read past them.

// The global colour table of a GIF file. False (palette untouched) without
// the "GIF" signature or a global table; a table cut short fills what it
// holds.
constexpr qsizetype GifHeaderSize = 13;
constexpr qsizetype GifPaletteBytes = GifHeaderSize + 3 * 256; // all a GIF reader needs
bool ReadGifPalette(const QByteArray& data, TPalette& palette);

// "JASC-PAL" text palettes: lines split at CR LF, line 3 the count (0 when
// no integer, at most 256), then one "R G B" line per colour, each value's
// low 8 bits kept. A missing line or piece raises std::out_of_range with the
// list's text "List index out of bounds (n)" and leaves palette untouched.
bool IsJascPalette(const QByteArray& data);
void ReadJascPalette(const QByteArray& data, TPalette& palette);

// RIFF palettes ("RIFF", size, "PAL ", 12 bytes ending in the entry count,
// then 4 bytes per entry, at most 256 read). Wrong signatures leave the count
// -1 and every entry black. A file cut short keeps the entries read (missing
// bytes black) and sets readError to the read error's text.
void ReadRiffPalette(const QByteArray& data, TPalette& palette, QString& readError);

// Photoshop colour tables: 256 entries of red, green, blue; a file cut short
// leaves the missing channels black; bytes after 768 are ignored.
constexpr qsizetype ActPaletteBytes = 3 * 256; // all an ACT reader needs
void ReadActPalette(const QByteArray& data, TPalette& palette);

// The read error's text for a file that ends inside the data.
QString ReadBeyondEndText();

// The built-in web-safe palette: a 1052-byte RIFF palette file, entry
// 36r + 6g + b holding levels r, g, b of FF CC 99 66 33 00, entries 216 to
// 255 black.
QByteArray WebSafePaletteBytes();
inline const QString WebSafeFileName = QStringLiteral("websafe.pal");

// Sorts entries 0..count-1 ascending by luminance key with the picker's own
// quicksort (middle pivot), so entries with equal keys end where that sort
// leaves them.
void SortByLuminance(TPalette& palette, int count);

// A palette file's bytes (at most limit of them). The file must be a regular
// file (links resolved) no larger than maxSize unless only its start is
// wanted; anything else raises EFOpenError with the class library's text.
constexpr qint64 MaxPaletteFileSize = 1 << 20;
QByteArray ReadPaletteFileBytes(const QString& fileName, qint64 limit = -1);
