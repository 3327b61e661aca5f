#include "PageScan.h"

namespace slimwell {

QByteArray lowerAscii(const QByteArray& text)
{
  QByteArray out = text;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z')
      c = char(c - 'A' + 'a');
  }
  return out;
}

bool isAttributeStart(char before)
{
  switch (before) {
  case ' ':
  case '\t':
  case '\r':
  case '\n':
  case '\f':
  case '"':
  case '\'':
  case '/':
    return true;
  default:
    return false;
  }
}

namespace {

bool isBlank(char c)
{
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

AttributeValue readValue(const QByteArray& text, qsizetype v, qsizetype end)
{
  AttributeValue r;
  if (v >= end)
    return r;
  qsizetype first = v;
  qsizetype last = v; // one past the value
  const char quote = text[v];
  if (quote == '"' || quote == '\'') {
    first = v + 1;
    last = first;
    while (last < end && text[last] != quote && text[last] != '>')
      ++last;
  } else {
    while (last < end && !isBlank(text[last]) && text[last] != '"' && text[last] != '\'' &&
           text[last] != '>')
      ++last;
  }
  while (first < last && isBlank(text[first]))
    ++first;
  while (last > first && isBlank(text[last - 1]))
    --last;
  r.start = first;
  r.length = last - first;
  return r;
}

} // namespace

AttributeValue findAttribute(const QByteArray& lowerText, const QByteArray& lowerName,
                             qsizetype from, qsizetype end)
{
  const QByteArray key = lowerName + '=';
  qsizetype p = from;
  while (p < end) {
    p = lowerText.indexOf(key, p);
    if (p < 0 || p + key.size() > end)
      return {};
    // "src" inside "lowsrc" or "x.src" is not the attribute.
    if (p > 0 && !isAttributeStart(lowerText[p - 1])) {
      ++p;
      continue;
    }
    return readValue(lowerText, p + key.size(), end);
  }
  return {};
}

QList<QByteArray> ParseFile(const QByteArray& text, const QByteArray& attrName)
{
  QList<QByteArray> values;
  const QByteArray lower = lowerAscii(text);
  const QByteArray key = lowerAscii(attrName) + '=';
  qsizetype pos = 0;
  for (;;) {
    qsizetype p = lower.indexOf(key, pos);
    if (p < 0)
      break;
    if (p > 0 && !isAttributeStart(lower[p - 1])) {
      pos = p + 1;
      continue;
    }
    const qsizetype close = lower.indexOf('>', p);
    if (close < 0)
      break;
    const AttributeValue v = findAttribute(lower, lowerAscii(attrName), p, close);
    if (v.found() && v.length > 0)
      values.append(text.mid(v.start, v.length));
    pos = close + 1;
  }
  return values;
}

} // namespace slimwell
