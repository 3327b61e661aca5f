#pragma once

// The one rule for showing a name (of a file, a folder, an entry) in a view
// or a message: on one line and readable in any font. A control character is
// written as its escape (\n, \r, \t, \x1B, \x7F); a name given by its bytes
// also shows each byte that is not part of valid UTF-8 as its escape (\xE9),
// and a backslash as \\, so names that differ only there differ on screen too
// and a shown name edited by the user gives its bytes back (nameFromShown). Qt Core only, and
// header only, so that every layer (the shell's core included) uses it.

#include <QByteArray>
#include <QString>

#include <algorithm>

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

inline bool isControl(char32_t c)
{
  return c < 0x20 || c == 0x7F;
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
    out += QLatin1String("\\x") +
           QString::number(uint(c), 16).rightJustified(2, QLatin1Char('0')).toUpper();
  }
}

} // namespace shown_detail

inline QString shownText(const QString& text)
{
  if (std::none_of(text.begin(), text.end(),
                   [](QChar c) { return shown_detail::isControl(c.unicode()); }))
    return text;
  QString out;
  out.reserve(text.size() + 8);
  for (const QChar c : text) {
    if (shown_detail::isControl(c.unicode()))
      shown_detail::appendEscape(out, c.unicode());
    else
      out += c;
  }
  return out;
}

inline QString shownName(const QByteArray& bytes)
{
  QString out;
  out.reserve(bytes.size());
  for (qsizetype i = 0; i < bytes.size();) {
    char32_t code = 0;
    const int length = utf8Sequence(bytes, i, code);
    if (length == 0) {
      shown_detail::appendEscape(out, static_cast<unsigned char>(bytes[i]));
      ++i;
      continue;
    }
    if (shown_detail::isControl(code))
      shown_detail::appendEscape(out, code);
    else if (code == '\\')
      out += QLatin1String("\\\\");
    else
      out += QString::fromUcs4(&code, 1);
    i += length;
  }
  return out;
}

// The bytes of a name as shownName showed it, after the user edited it:
// each escape (\xHH, \n, \r, \t, \\) back to its byte, the rest UTF-8. A
// backslash that begins no escape stays a backslash.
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
    } else {
      out += c;
    }
  }
  return out;
}

} // namespace platform
