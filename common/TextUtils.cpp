/*
 * Provides the 1-based string helpers the shared code builds on: integer parsing with hex forms,
 * case-insensitive search, slicing around markers, splitting, reading tag attributes,
 * percent-encoding paths and reversible password scrambling. Case-insensitive search goes through
 * PosNoCase, which lowers both sides one character at a time and hands patterns longer than eight
 * characters to HorspoolPos. TextBefore, TextAfter, SplitString, ExtractAllBetween and
 * GetTagAttribute all find their markers through it, so those markers match without regard to
 * case. The two-argument ScrambleText and XorWithKey read the key from the settings store on every
 * call.
 */
#include "common/TextUtils.h"

#include "platform/SettingsStore.h"

#include <array>
#include <limits>

namespace {

// Lower case one character at a time, so positions in the copy are
// positions in the original.
QString lowerSameLength(const QString& s)
{
  QString out = s;
  for (QChar& c : out)
    c = c.toLower();
  return out;
}

QChar asciiLower(QChar c)
{
  const char16_t u = c.unicode();
  return (u >= 'A' && u <= 'Z') ? QChar(u + ('a' - 'A')) : c;
}

// Lengths are compared first, then each code unit with only A to Z folded, so É and é stay
// different.
bool asciiEqualNoCase(QStringView a, QStringView b)
{
  if (a.size() != b.size())
    return false;
  for (qsizetype i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i]))
      return false;
  return true;
}

// Blanks and control characters, as the system trims them.
QString trimControls(const QString& s)
{
  qsizetype from = 0;
  qsizetype to = s.size();
  // Any code unit up to 0x20 counts, so tabs, line breaks and #0 are trimmed as well.
  while (from < to && s[from].unicode() <= ' ')
    ++from;
  while (to > from && s[to - 1].unicode() <= ' ')
    --to;
  return s.mid(from, to - from);
}

// -1 marks a non-digit. The caller also rejects digits at or above its base, so A fails in decimal
// text.
int hexDigit(QChar c)
{
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9')
    return u - '0';
  if (u >= 'a' && u <= 'f')
    return u - 'a' + 10;
  if (u >= 'A' && u <= 'F')
    return u - 'A' + 10;
  return -1;
}

} // namespace

// Only blanks are skipped at the front and nothing at the end, so " 12" parses and "12 " fails.
// value is assigned only on success.
bool TryStrToInt(const QString& s, int& value)
{
  qsizetype i = 0;
  const qsizetype n = s.size();
  while (i < n && s[i] == QLatin1Char(' '))
    ++i;
  bool negative = false;
  if (i < n && (s[i] == QLatin1Char('-') || s[i] == QLatin1Char('+'))) {
    negative = s[i] == QLatin1Char('-');
    ++i;
  }
  int base = 10;
  if (i < n && s[i] == QLatin1Char('$')) {
    base = 16;
    ++i;
  } else if (i + 1 < n && s[i] == QLatin1Char('0') &&
             (s[i + 1] == QLatin1Char('x') || s[i + 1] == QLatin1Char('X'))) {
    base = 16;
    i += 2;
  }
  // Empty text, or a sign or prefix with no digits after it, fails here.
  if (i >= n)
    return false;
  qint64 v = 0;
  for (; i < n; ++i) {
    const int d = hexDigit(s[i]);
    if (d < 0 || d >= base)
      return false;
    v = v * base + d;
    // Stops long digit runs before the 64-bit total can overflow. The exact 32-bit limits are
    // checked once the sign is applied.
    if (v > qint64(0x100000000))
      return false;
  }
  if (negative)
    v = -v;
  // -2147483648 parses and 2147483648 fails.
  if (base == 10 && (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()))
    return false;
  if (base == 16) {
    // Hexadecimal text may give any 32-bit pattern.
    if (v > qint64(0xFFFFFFFF) || v < -qint64(0xFFFFFFFF))
      return false;
    // Keeps the bit pattern: "$FFFFFFFF" gives 4294967295, read back as -1, and "-$1" also gives
    // -1.
    v = static_cast<qint32>(static_cast<quint32>(v & 0xFFFFFFFF));
  }
  value = static_cast<int>(v);
  return true;
}

int StrToInt(const QString& s)
{
  int v = 0;
  // The message includes the text that failed.
  if (!TryStrToInt(s, v))
    throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(s));
  return v;
}

// ---------------------------------------------------------------------------
// Positions and pieces

int HorspoolPos(const QString& pattern, const QString& text)
{
  const qsizetype m = pattern.size();
  // An empty pattern matches at 1 here. PosNoCase returns 0 for an empty substring before it gets
  // this far.
  if (m == 0)
    return 1;
  const qsizetype n = text.size();
  // Indexed by the low byte of the character code: characters that share it
  // share the smallest shift, which is still safe.
  std::array<qsizetype, 256> skip;
  skip.fill(m);
  // The last pattern character is left out of the table, so every shift is at least one. A later
  // occurrence overwrites an earlier one with the smaller shift: for "abc" the table holds a 2, b
  // 1 and 3 for every other character.
  for (qsizetype i = 1; i <= m - 1; ++i)
    skip[pattern[i - 1].unicode() & 0xFF] = m - i;
  // i is the 1-based end of the window. The window is compared right to left, then moved on by the
  // table entry for the text character under its last position.
  qsizetype i = m;
  while (i <= n) {
    qsizetype k = 0;
    while (k < m && text[i - 1 - k] == pattern[m - 1 - k])
      ++k;
    if (k == m)
      return static_cast<int>(i - m + 1);
    i += skip[text[i - 1].unicode() & 0xFF];
  }
  return 0;
}

int PosNoCase(const QString& subStr, const QString& s)
{
  if (subStr.isEmpty())
    return 0;
  const QString sub = lowerSameLength(subStr);
  const QString text = lowerSameLength(s);
  // Both paths return the first match as a 1-based position. Short patterns are simply tried at
  // each start from the left.
  if (sub.size() > 8)
    return HorspoolPos(sub, text);
  const qsizetype m = sub.size();
  for (qsizetype p = 0; p + m <= text.size(); ++p) {
    qsizetype k = 0;
    while (k < m && text[p + k] == sub[k])
      ++k;
    if (k == m)
      return static_cast<int>(p + 1);
  }
  return 0;
}

int LastPosFrom(int start, const QString& s, const QString& sub)
{
  // Start 0 begins one place before the last possible start, so an
  // occurrence ending on the last character is passed over.
  qsizetype p = start == 0 ? s.size() - sub.size() : start;
  // Steps back one start at a time and checks the bounds, and the comparison is case-sensitive.
  // With start 0, "abab" and "ab", the search begins at 2 and returns 1.
  for (; p >= 1; --p) {
    if (p - 1 + sub.size() <= s.size() && QStringView(s).mid(p - 1, sub.size()) == sub)
      return static_cast<int>(p);
  }
  return 0;
}

QString MidText(const QString& s, int from, int count)
{
  // from is 1-based and is raised to 1 when lower, so MidText("abc", 0, 2) gives "ab". Any
  // negative count other than -1 gives empty text.
  if (from < 1)
    from = 1;
  if (from > s.size())
    return QString();
  if (count == -1)
    return s.mid(from - 1);
  if (count <= 0)
    return QString();
  return s.mid(from - 1, count);
}

QString LeftText(const QString& s, int count)
{
  return count <= 0 ? QString() : s.left(count);
}

QString RightText(const QString& s, int count)
{
  return count <= 0 ? QString() : s.right(count);
}

QString DropRight(const QString& s, int count)
{
  // Dropping as many characters as the text holds, or more, leaves empty text. Zero or a negative
  // count drops nothing.
  if (count >= s.size())
    return QString();
  if (count <= 0)
    return s;
  return s.left(s.size() - count);
}

QString RepeatText(const QString& s, int count)
{
  return count <= 0 ? QString() : s.repeated(count);
}

QString TextBefore(const QString& s, const QString& marker, bool wholeIfMissing)
{
  const int p = PosNoCase(marker, s);
  if (p >= 2)
    return s.left(p - 1);
  return wholeIfMissing ? s : QString();
}

QString TextAfter(const QString& s, const QString& marker, bool wholeIfMissing)
{
  const int p = PosNoCase(marker, s);
  // The result starts just past the marker: "Key=Val" after "key=" gives "Val".
  if (p > 0)
    return s.mid(p - 1 + marker.size());
  return wholeIfMissing ? s : QString();
}

QString TextBetween(const QString& s, const QString& startMarker, const QString& endMarker)
{
  // The end marker is searched only in what follows the start marker. If either marker is missing
  // the result is empty.
  return TextBefore(TextAfter(s, startMarker, false), endMarker, false);
}

QString RemovePrefix(const QString& s, const QString& prefix)
{
  // Only A to Z are folded. An empty prefix always matches and removes nothing.
  if (s.size() >= prefix.size() && asciiEqualNoCase(QStringView(s).left(prefix.size()), prefix))
    return s.mid(prefix.size());
  return s;
}

QString RemoveSuffix(const QString& s, const QString& suffix)
{
  if (s.size() >= suffix.size() && asciiEqualNoCase(QStringView(s).right(suffix.size()), suffix))
    return s.left(s.size() - suffix.size());
  return s;
}

QString RemovePrefixSuffix(const QString& s, const QString& t)
{
  // The prefix goes first, so when s is just t the remaining empty text has no suffix left to
  // remove.
  return RemoveSuffix(RemovePrefix(s, t), t);
}

QString TrimQuotes(const QString& s)
{
  // Blanks and control characters are trimmed first, then at most one quote at each end is
  // dropped: '  "a"  ' gives a.
  return RemovePrefixSuffix(trimControls(s), QStringLiteral("\""));
}

QString QuoteText(const QString& s)
{
  if (s.isEmpty())
    return QStringLiteral("\"\"");
  QString out = s;
  if (!out.startsWith(QLatin1Char('"')))
    out.prepend(QLatin1Char('"'));
  if (!s.endsWith(QLatin1Char('"')))
    out.append(QLatin1Char('"'));
  return out;
}

// ---------------------------------------------------------------------------
// Replacing

QString ReplaceOccurrences(const QString& s, const QString& find, const QString& replace,
                           bool caseSensitive)
{
  // An empty find would match at every position, so the text is returned as it is.
  if (find.isEmpty())
    return s;
  const QString findKey = caseSensitive ? find : lowerSameLength(find);
  QString result;
  QString rest = s;
  for (;;) {
    // Only the remaining text is lowered on each pass, and lowering keeps its length, so p indexes
    // rest directly. Replacement text goes into result and is never searched again.
    const QString hay = caseSensitive ? rest : lowerSameLength(rest);
    qsizetype p; // 0-based, -1 when absent
    // The skip table is used only for case-sensitive searches longer than eight characters. Its
    // 1-based result minus one gives the same -1 for no match as indexOf.
    if (caseSensitive && find.size() > 8)
      p = HorspoolPos(findKey, hay) - 1;
    else
      p = hay.indexOf(findKey);
    if (p < 0) {
      result += rest;
      return result;
    }
    result += rest.left(p);
    result += replace;
    rest = rest.mid(p + find.size());
  }
}

// ---------------------------------------------------------------------------
// Splitting and extracting

int SplitString(const QString& s, const QVariant& delimiter, QStringList& list)
{
  list.clear();
  // Empty text gives an empty list and returns -1. A trailing delimiter adds no empty entry:
  // "a,b," gives a and b and returns 1, while "a,,b" keeps an empty middle entry.
  const QString delim = delimiter.isNull() ? QString(QChar(0)) : delimiter.toString();
  QString rest = s;
  while (!rest.isEmpty()) {
    const int p = PosNoCase(delim, rest);
    if (p >= 1) {
      list << rest.left(p - 1);
      rest = rest.mid(p - 1 + delim.size());
    } else {
      list << rest;
      break;
    }
  }
  return static_cast<int>(list.size()) - 1;
}

int ExtractAllBetween(const QString& s, const QString& startText, const QString& endText,
                      QStringList& list)
{
  list.clear();
  QString rest = s;
  for (;;) {
    const int a = PosNoCase(startText, rest);
    // An empty start marker makes PosNoCase return 0, which ends the loop at once.
    if (a == 0)
      break;
    // b is the 1-based position of the end marker in the text after the start marker.
    const int b = PosNoCase(endText, rest.mid(a - 1 + startText.size()));
    if (b == 0)
      break;
    // The piece covers the start marker, the b - 1 characters between and the end marker: in
    // "x<a>y</a>", a is 2 and b is 2, so the length is 3 + 2 + 4 - 1 = 8, which is "<a>y</a>".
    const qsizetype length = startText.size() + b + endText.size() - 1;
    list << rest.mid(a - 1, length);
    rest = rest.mid(a - 1 + length);
  }
  return static_cast<int>(list.size()) - 1;
}

QString GetTagAttribute(const QString& tagText, const QString& name)
{
  const QString t = trimControls(tagText);
  const QString key = name + QLatin1Char('=');
  const int p = PosNoCase(key, t);
  if (p == 0)
    return QString();
  const qsizetype v = p + key.size(); // 1-based start of the value
  auto at = [&t](qsizetype pos) { return pos >= 1 && pos <= t.size() ? t[pos - 1] : QChar(); };
  const bool quoted = at(v) == QLatin1Char('"');
  // n counts the span from v, and a quoted value runs to its closing quote even across blanks. In
  // 'a href="x y" b' the value starts at 8 and the span is "x y" in quotes, which TrimQuotes turns
  // into x y. An unquoted 'href=x b' stops at the blank.
  qsizetype n = 1;
  for (;;) {
    bool done = false;
    const QChar ch = at(v + n);
    if (ch == QLatin1Char('"')) {
      done = true; // the closing quote belongs to the span
    } else if (ch == QLatin1Char('>')) {
      done = true;
      // The decrement cancels the increment below, so the '>' stays out of the span.
      --n;
    } else if ((ch == QLatin1Char('\r') || ch == QLatin1Char('\n') || ch == QLatin1Char(' ')) &&
               !quoted) {
      done = true;
    }
    ++n;
    // The end of the tag stops the scan, and mid() stops at the end of the text whatever n holds.
    if (n > t.size()) {
      done = true;
      --n;
    }
    if (done)
      break;
  }
  return TrimQuotes(t.mid(v - 1, n));
}

// ---------------------------------------------------------------------------
// Conversions

QString UrlEncodedPath(const QString& path)
{
  // A scheme is a letter, then letters, digits, "+", "-" or ".", then ":".
  qsizetype start = 0;
  const qsizetype colon = path.indexOf(QLatin1Char(':'));
  // Only a scheme of ASCII characters followed by "://" stays as it is. "C:/x" has no "//" after
  // its colon and becomes "C%3A/x".
  if (colon > 0 && path.mid(colon + 1, 2) == QLatin1String("//") && path.at(0).isLetter() &&
      path.at(0).unicode() < 0x80) {
    bool scheme = true;
    for (qsizetype i = 1; i < colon && scheme; ++i) {
      const char16_t u = path.at(i).unicode();
      scheme = (u < 0x80 && QChar(u).isLetterOrNumber()) || u == '+' || u == '-' || u == '.';
    }
    if (scheme)
      start = colon + 3;
  }
  QString out = path.left(start);
  out.reserve(path.size());
  for (qsizetype i = start; i < path.size(); ++i) {
    const QChar c = path.at(i);
    const char16_t u = c.unicode();
    // What a path may hold as it stands: letters, digits, "-._~", the
    // sub-delimiters "!$&'()*+,;=", "@" and the separator "/". A ":" could
    // read as the end of a scheme.
    const bool keep = u < 0x80 && (QChar(u).isLetterOrNumber() ||
                                   QStringView(u"-._~!$&'()*+,;=@/").contains(QChar(u)));
    if (keep) {
      out += c;
      continue;
    }
    // A surrogate pair is one character: encode both halves together.
    qsizetype n = 1;
    if (c.isHighSurrogate() && i + 1 < path.size() && path.at(i + 1).isLowSurrogate())
      n = 2;
    // Each UTF-8 byte becomes % and two upper-case hex digits: é gives %C3%A9. The step below then
    // skips a low surrogate that has already been encoded.
    const QByteArray utf8 = path.mid(i, n).toUtf8();
    static const char hex[] = "0123456789ABCDEF";
    for (const char b : utf8) {
      out += QLatin1Char('%');
      out += QLatin1Char(hex[uchar(b) >> 4]);
      out += QLatin1Char(hex[uchar(b) & 15]);
    }
    i += n - 1;
  }
  return out;
}

bool IsIntegerValue(const QVariant& v)
{
  int dummy = 0;
  // The variant's text form is parsed, so every TryStrToInt rule applies, blanks included.
  return TryStrToInt(v.toString(), dummy);
}

int StrToIntDefault(const QString& s, int def)
{
  int v = 0;
  return TryStrToInt(s, v) ? v : def;
}

bool IsTrueText(const QString& s)
{
  // Only yes and true, in any ASCII case, and the digit 1 count as true. Empty text is false.
  return asciiEqualNoCase(s, u"yes") || asciiEqualNoCase(s, u"true") || s == QLatin1String("1");
}

QString BoolToText(bool b)
{
  return b ? QStringLiteral("true") : QStringLiteral("false");
}

bool RegReadBool(const platform::RegIniFile& reg, const QString& section, const QString& ident,
                 const QString& def)
{
  return IsTrueText(reg.ReadString(section, ident, def));
}

QChar NumericKeyFilter(QChar key)
{
  const char16_t u = key.unicode();
  // Digits, '.' and the four editing control codes pass. Every other key becomes #0, '-' included.
  if (u == 3 || u == 22 || u == 24 || u == 8 || u == '.' || (u >= '0' && u <= '9'))
    return key;
  return QChar(0);
}

// ---------------------------------------------------------------------------
// Password scrambling

QString ScrambleKey()
{
  const platform::RegIniFile reg(ScrambleKeyPath);
  const QString key = reg.ReadString(QString(), ScrambleKeyValueName, QString());
  // An empty or missing setting falls back to the built-in key.
  return key.isEmpty() ? defaultScrambleKey : key;
}

QString XorWithKey(const QString& text, const QString& key)
{
  if (key.isEmpty())
    return text;
  QString out = text;
  for (qsizetype i = 0; i < out.size(); ++i)
    out[i] = QChar(out[i].unicode() ^ key[i % key.size()].unicode());
  return out;
}

QString XorWithKey(const QString& text)
{
  return XorWithKey(text, ScrambleKey());
}

QString ScrambleText(const QString& text, const QString& mode)
{
  return ScrambleText(text, mode, ScrambleKey());
}

QString ScrambleText(const QString& text, const QString& mode, const QString& key)
{
  // With key "K" (0x4B), the text "AB" (0x41, 0x42) gives codes 10 and 9, stored as "10,9".
  if (mode == QLatin1String("ENC")) {
    const QString x = XorWithKey(text, key);
    QStringList codes;
    for (QChar c : x)
      codes << QString::number(c.unicode());
    // No trailing comma, also for a single code: stored values keep the
    // format other programs read.
    return codes.join(QLatin1Char(','));
  }
  if (!text.contains(QLatin1Char(',')))
    return text;
  QStringList pieces;
  SplitString(text, QStringLiteral(","), pieces);
  QString raw;
  for (const QString& piece : pieces) {
    bool ok = false;
    const uint code = piece.toUInt(&ok, 10);
    // Only what this code wrote is read back; anything else stays as stored.
    if (!ok || code > 0xFFFF || piece.isEmpty() || piece[0] == QLatin1Char('+'))
      return text;
    raw += QChar(static_cast<char16_t>(code));
  }
  // The rebuilt code units are XORed with the key again, so "10,9" with key "K" gives back "AB".
  return XorWithKey(raw, key);
}
