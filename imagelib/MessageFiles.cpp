/*
 * Reads the two outside message-file formats into a TMessageFont plus speed, colour and text. A
 * scrolling-message file is parsed by pulling the value between fixed tag pairs, while a credit
 * file is split into lines whose first eight have fixed meanings. Both readers check that the file
 * exists, open it, decode the bytes as UTF-8 or else Windows-1252, and then call the matching
 * parser. Numbers pass through MessageFileNumber, which throws EMessageFileError on bad input, so
 * a parse can stop halfway with some outputs already set.
 */
#include "imagelib/MessageFiles.h"

#include "common/Fonts.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <cmath>
#include <limits>

namespace {

// Rounds like MulDiv: half away from zero.
int mulDiv(int a, int b, int c)
{
  // Exact for the 72/96 conversions used here. For example, -13·72/96 = -9.75 goes to ceil(-10.25)
  // = -10.
  const double v = double(a) * b / c;
  return int(v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5));
}

TColor colourValue(const QString& text)
{
  return static_cast<TColor>(MessageFileNumber(text));
}

// TStrings-style split: CR LF, CR or LF ends a line; a break at the very end
// makes no empty last line.
QStringList splitLines(const QString& text)
{
  // For example, "a\r\nb\n" gives ["a","b"], while "a\n\nb" keeps the blank middle line and gives
  // ["a","","b"].
  QStringList lines;
  QString line;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c == u'\r' || c == u'\n') {
      lines << line;
      line.clear();
      if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
        ++i;
    } else {
      line += c;
    }
  }
  // Text left after the last break is kept; a trailing break leaves it empty, so nothing is added.
  if (!line.isEmpty())
    lines << line;
  return lines;
}

// Holds the Windows-1252 characters for bytes 0x80 through 0x9F, indexed by the byte minus 0x80.
// All other bytes map to the code point of the same value.
const char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

int TMessageFont::size() const
{
  // Height -13 gives -mulDiv(-13,72,96) = 10 points, and setSize(10) gives -mulDiv(10,96,72) = -13
  // back.
  return -mulDiv(height, 72, 96);
}

void TMessageFont::setSize(int points)
{
  height = -mulDiv(points, 96, 72);
}

void TMessageFont::setStyle(const QString& flags)
{
  // Only a '1' turns a style on, so "1010" sets bold and underline, and a short string leaves the
  // missing styles off.
  auto on = [&](int i) { return flags.size() > i && flags.at(i) == u'1'; };
  bold = on(0);
  italic = on(1);
  underline = on(2);
  strikeOut = on(3);
}

QFont TMessageFont::toQFont() const
{
  // Keep the pixel size sane: a file may carry any number.
  const int h = std::clamp(height, -2000, 2000);
  TFontStyles style = 0;
  if (bold)
    style |= fsBold;
  if (italic)
    style |= fsItalic;
  if (underline)
    style |= fsUnderline;
  if (strikeOut)
    style |= fsStrikeOut;
  // The point size comes from the unclamped height. A zero height is passed on as -1.
  return FontFromDescription(name, size(), h != 0 ? h : -1, style);
}

bool ExtractTagValue(const QString& text, const QString& startTag, const QString& endTag,
                     QString& value)
{
  value.clear();
  // Both tags are searched for independently from the start. For "x/b|/a|", with start "/a|" and
  // end "/b|", the end comes first, so the result is true with an empty value.
  const qsizetype start = text.indexOf(startTag);
  const qsizetype end = text.indexOf(endTag);
  if (start < 0 || end < 0)
    return false;
  const qsizetype from = start + startTag.size();
  if (end > from)
    value = text.mid(from, end - from);
  return true;
}

int MessageFileNumber(const QString& text)
{
  // Surrounding blanks are ignored. For example, "$FF" gives 255, and eight hex digits fill all 32
  // bits, so "$FFFFFFFF" comes back as -1.
  const QString t = text.trimmed();
  bool ok = false;
  qint64 v = 0;
  if (t.startsWith(u'$')) {
    const QString digits = t.mid(1);
    if (!digits.isEmpty() && digits.size() <= 8 && !digits.startsWith(u'+') &&
        !digits.startsWith(u'-'))
      v = qint64(int(digits.toUInt(&ok, 16)));
  } else {
    // Decimal values are read as 64-bit and then range-checked, so "2147483648" throws instead of
    // wrapping.
    v = t.toLongLong(&ok, 10);
    ok = ok && v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max();
  }
  if (!ok)
    throw EMessageFileError("'" + text.toStdString() + "' is not a valid integer value");
  return int(v);
}

QString DecodeMessageFileText(const QByteArray& bytes)
{
  // A stateless decoder judges this buffer alone. Any invalid sequence anywhere sends the whole
  // buffer through the byte-by-byte path below.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(bytes);
  if (!utf8.hasError())
    return text;
  text.clear();
  text.reserve(bytes.size());
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    text += (b >= 0x80 && b < 0xA0) ? QChar(kCp1252High[b - 0x80]) : QChar(b);
  }
  return text;
}

void ParseScrollText(const QString& text, TMessageFont& font, int& speed, QString& message,
                     TColor& background)
{
  // Each value runs up to the next tag in the fixed order. A missing tag pair loads a default, and
  // a present but empty value keeps whatever the output held before.
  QString v;
  if (!ExtractTagValue(text, "/fc|", "/fh|", v))
    font.color = 255;
  else if (!v.isEmpty())
    font.color = colourValue(v);

  if (!ExtractTagValue(text, "/fh|", "/fn|", v))
    font.height = -13;
  else if (!v.isEmpty())
    font.height = MessageFileNumber(v);

  if (!ExtractTagValue(text, "/fn|", "/fs|", v))
    font.name = "SYSTEM";
  else if (!v.isEmpty())
    font.name = v;

  // This comes after the /fh| height, so a point size, when given, overrides that height.
  if (ExtractTagValue(text, "/fs|", "/ft|", v) && !v.isEmpty())
    font.setSize(MessageFileNumber(v));

  if (ExtractTagValue(text, "/ft|", "/bc|", v) && !v.isEmpty())
    font.setStyle(v);

  if (!ExtractTagValue(text, "/bc|", "/sp|", v))
    background = 128;
  else if (!v.isEmpty())
    background = colourValue(v);

  if (!ExtractTagValue(text, "/sp|", "/sm|", v))
    speed = 1;
  else if (!v.isEmpty())
    speed = MessageFileNumber(v);

  if (!ExtractTagValue(text, "/sm|", "/eo|", v))
    message = " Invallid message format ! ";
  else if (!v.isEmpty())
    message = v;
}

bool ReadScrollFile(const QString& fileName, TMessageFont& font, int& speed, QString& message,
                    TColor& background)
{
  if (!QFileInfo(fileName).isFile())
    return false;
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly))
    throw EMessageFileError("Cannot open file \"" + fileName.toStdString() + "\"");
  ParseScrollText(DecodeMessageFileText(f.readAll()), font, speed, message, background);
  return true;
}

void ParseCreditBytes(const QByteArray& bytes, TMessageFont& font, int& speed, TColor& background,
                      QStringList& lines)
{
  // Only the first CreditFileMaxBytes are read, and the text ends at the first NUL byte.
  QByteArray head = bytes.left(CreditFileMaxBytes);
  const qsizetype zero = head.indexOf('\0');
  if (zero >= 0)
    head.truncate(zero);
  const QStringList all = splitLines(DecodeMessageFileText(head));
  if (all.size() < 8)
    throw EMessageFileError("List index out of bounds (" + std::to_string(all.size()) + ")");
  font.color = colourValue(all[1]);
  font.height = MessageFileNumber(all[2]);
  font.name = all[3];
  font.setSize(MessageFileNumber(all[4]));
  font.setStyle(all[5].left(4));
  background = colourValue(all[6]);
  speed = MessageFileNumber(all[7]);
  lines = all.mid(8);
}

bool ReadCreditFile(const QString& fileName, TMessageFont& font, int& speed, TColor& background,
                    QStringList& lines)
{
  // Cleared first, so a missing file leaves an empty list as well as returning false.
  lines.clear();
  if (!QFileInfo(fileName).isFile())
    return false;
  QFile f(fileName);
  if (!f.open(QIODevice::ReadOnly))
    throw EMessageFileError("Cannot open file \"" + fileName.toStdString() + "\"");
  ParseCreditBytes(f.read(CreditFileMaxBytes), font, speed, background, lines);
  return true;
}
