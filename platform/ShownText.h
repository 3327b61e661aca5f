#pragma once

// The one rule for showing a name (of a file, a folder, an entry) in a view
// or a message: on one line, readable in any font, and never the same as
// another name. A C0 control is written as its escape (\n, \r, \t, \x1B,
// \x7F); a character that shows nothing or rearranges what follows (a C1
// control, a zero-width or other format character, a bidirectional control,
// a line or paragraph separator, a space other than the plain one, a
// variation selector, a mark with no letter before it) as \u200B, or
// \U000E0041 past the first plane; a letter written with marks that NFC
// would fold into another form shows those marks escaped. A name given by its bytes also shows each
// byte that is not part of valid UTF-8 as its escape (\xE9), and a
// backslash as \\, so names that differ only there differ on screen too and
// a shown name edited by the user gives its bytes back (nameFromShown). Qt
// Core only, and header only, so that every layer (the shell's core
// included) uses it.

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <string>
#include <utility>

namespace platform {

// The length of the valid UTF-8 sequence at `at` (its code point in `code`),
// or 0 when the byte there does not begin one: overlong forms, surrogates and
// values past U+10FFFF are not valid.
inline int utf8Sequence(const QByteArray& bytes, qsizetype at, char32_t& code)
{
  const auto b = [&](qsizetype i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = b(at);
  int length = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    code = lead;
    return 1;
  }
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    code = lead & 0x1F;
    least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    code = lead & 0x0F;
    least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    code = lead & 0x07;
    least = 0x10000;
  } else {
    return 0;
  }
  if (at + length > bytes.size())
    return 0;
  for (int i = 1; i < length; ++i) {
    if ((b(at + i) & 0xC0) != 0x80)
      return 0;
    code = (code << 6) | (b(at + i) & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
    return 0;
  return length;
}

namespace shown_detail {

// Characters that show nothing of their own in most fonts, beside the
// format characters: the combining grapheme joiner, Hangul fillers,
// Mongolian and other variation selectors.
inline bool isIgnorable(char32_t c)
{
  return c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 ||
         (c >= 0x180B && c <= 0x180F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) ||
         c == 0xFFA0 || (c >= 0xE0000 && c <= 0xE0FFF);
}

inline bool isControl(char32_t c)
{
  if (c < 0x20 || c == 0x7F)
    return true;
  if (c < 0x80)
    return false;
  switch (QChar::category(c)) {
  case QChar::Other_Control: // C1
  case QChar::Other_Format:  // zero-width, bidirectional controls, soft hyphen
  case QChar::Other_Surrogate:
  case QChar::Separator_Line:
  case QChar::Separator_Paragraph:
  case QChar::Separator_Space: // a no-break, thin or wide space passes for a plain one
    return true;
  default:
    return isIgnorable(c);
  }
}

inline void appendEscape(QString& out, char32_t c)
{
  switch (c) {
  case '\n':
    out += QLatin1String("\\n");
    break;
  case '\r':
    out += QLatin1String("\\r");
    break;
  case '\t':
    out += QLatin1String("\\t");
    break;
  default:
    // A character past ASCII is told apart from a byte of the same value
    // (\x85 is a byte that is not UTF-8, \u0085 the character).
    if (c < 0x80)
      out += QLatin1String("\\x") +
             QString::number(uint(c), 16).rightJustified(2, QLatin1Char('0')).toUpper();
    else if (c <= 0xFFFF)
      out += QLatin1String("\\u") +
             QString::number(uint(c), 16).rightJustified(4, QLatin1Char('0')).toUpper();
    else
      out += QLatin1String("\\U") +
             QString::number(uint(c), 16).rightJustified(8, QLatin1Char('0')).toUpper();
  }
}

// An invalid byte of a name, always as \xHH.
inline void appendByte(QString& out, unsigned char b)
{
  out += QLatin1String("\\x") +
         QString::number(uint(b), 16).rightJustified(2, QLatin1Char('0')).toUpper();
}

// A character that NFC may join to the one before it: a combining mark, a
// character of non-zero combining class, a Hangul medial vowel or final.
inline bool joinsPrevious(char32_t c)
{
  if ((c >= 0x1160 && c <= 0x11FF) || (c >= 0xD7B0 && c <= 0xD7FF))
    return true;
  if (QChar::combiningClass(c) != 0)
    return true;
  switch (QChar::category(c)) {
  case QChar::Mark_NonSpacing:
  case QChar::Mark_SpacingCombining:
  case QChar::Mark_Enclosing:
    return true;
  default:
    return false;
  }
}

inline bool isNfc(const QString& text)
{
  return text.normalized(QString::NormalizationForm_C) == text;
}

// Appends a run of characters shown as they are, but for what NFC would
// fold: a letter written decomposed (e and U+0301) looks like its composed
// form (U+00E9), so in each letter with its marks that is not in NFC the
// marks are escaped (e\u0301), and so is a letter NFC would replace (the
// Angstrom sign).
inline void appendRun(QString& out, std::u32string run)
{
  // A mark that begins a run has no letter of its own to sit on: shown as
  // it is, it would sit on the end of an escape before it (x\xE9 and an
  // acute would look like x\xE9).
  size_t lead = 0;
  while (lead < run.size() && joinsPrevious(run[lead]))
    appendEscape(out, run[lead++]);
  run.erase(0, lead);
  const QString text = QString::fromUcs4(run.data(), qsizetype(run.size()));
  if (isNfc(text)) {
    out += text;
    return;
  }
  for (size_t i = 0; i < run.size();) {
    size_t end = i + 1;
    while (end < run.size() && joinsPrevious(run[end]))
      ++end;
    const QString cluster = QString::fromUcs4(run.data() + i, qsizetype(end - i));
    if (isNfc(cluster)) {
      out += cluster;
    } else {
      const QString base = QString::fromUcs4(run.data() + i, 1);
      if (!joinsPrevious(run[i]) && isNfc(base))
        out += base;
      else
        appendEscape(out, run[i]);
      for (size_t k = i + 1; k < end; ++k)
        appendEscape(out, run[k]);
    }
    i = end;
  }
}

} // namespace shown_detail

// Whether text holds a character that shows nothing of its own or moves
// what follows (a control, a format character, a line break): a name typed
// with one is not the name seen. A space, a mark or a letter written
// decomposed shows, and is not one, though a shown name escapes it.
inline bool holdsUnseen(const QString& text)
{
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t c = text[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(text[i], text[i + 1]);
      ++i;
    }
    if (shown_detail::isControl(c) && QChar::category(c) != QChar::Separator_Space)
      return true;
  }
  return false;
}

inline QString shownText(const QString& text)
{
  QString out;
  out.reserve(text.size() + 8);
  std::u32string run;
  for (qsizetype i = 0; i < text.size(); ++i) {
    char32_t c = text[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(text[i], text[i + 1]);
      ++i;
    }
    if (shown_detail::isControl(c)) {
      shown_detail::appendRun(out, std::exchange(run, {}));
      shown_detail::appendEscape(out, c);
    } else {
      run += c;
    }
  }
  shown_detail::appendRun(out, run);
  return out;
}

inline QString shownName(const QByteArray& bytes)
{
  QString out;
  out.reserve(bytes.size());
  std::u32string run;
  for (qsizetype i = 0; i < bytes.size();) {
    char32_t code = 0;
    const int length = utf8Sequence(bytes, i, code);
    if (length == 0 || shown_detail::isControl(code) || code == '\\')
      shown_detail::appendRun(out, std::exchange(run, {}));
    if (length == 0) {
      shown_detail::appendByte(out, static_cast<unsigned char>(bytes[i]));
      ++i;
      continue;
    }
    if (shown_detail::isControl(code))
      shown_detail::appendEscape(out, code);
    else if (code == '\\')
      out += QLatin1String("\\\\");
    else
      run += code;
    i += length;
  }
  shown_detail::appendRun(out, run);
  return out;
}

// The bytes of a name as shownName showed it, after the user edited it:
// each escape (\xHH, \n, \r, \t, \\) back to its byte, \uHHHH and
// \UHHHHHHHH back to the character's UTF-8, the rest UTF-8. A backslash that
// begins no escape stays a backslash.
inline QByteArray nameFromShown(const QString& text)
{
  const QByteArray utf8 = text.toUtf8();
  QByteArray out;
  out.reserve(utf8.size());
  const auto hex = [](char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                  : -1;
  };
  for (qsizetype i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    const char next = i + 1 < utf8.size() ? utf8[i + 1] : '\0';
    if (c != '\\' || next == '\0') {
      out += c;
    } else if (next == '\\' || next == 'n' || next == 'r' || next == 't') {
      out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : '\\';
      ++i;
    } else if (next == 'x' && i + 3 < utf8.size() && hex(utf8[i + 2]) >= 0 &&
               hex(utf8[i + 3]) >= 0) {
      out += char(hex(utf8[i + 2]) * 16 + hex(utf8[i + 3]));
      i += 3;
    } else if (const int digits = next == 'u'   ? 4
                                  : next == 'U' ? 8
                                                : 0;
               digits > 0 && i + 1 + digits < utf8.size() &&
               std::all_of(utf8.begin() + i + 2, utf8.begin() + i + 2 + digits,
                           [&](char h) { return hex(h) >= 0; })) {
      char32_t code = 0;
      for (int k = 0; k < digits; ++k)
        code = code * 16 + char32_t(hex(utf8[i + 2 + k]));
      if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        out += c; // no character: the text stays as typed
        continue;
      }
      out += QString::fromUcs4(&code, 1).toUtf8();
      i += 1 + digits;
    } else {
      out += c;
    }
  }
  return out;
}

} // namespace platform
