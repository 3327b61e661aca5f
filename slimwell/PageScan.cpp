#include "PageScan.h"

#include <cstring>
#include <functional>
#include <vector>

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

namespace {

bool isBlank(char c)
{
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

Span trimmed(const QByteArray& text, qsizetype start, qsizetype end)
{
  while (start < end && isBlank(text[start]))
    ++start;
  while (end > start && isBlank(text[end - 1]))
    --end;
  return {start, end};
}

// True when a character may stand right before an attribute name in text
// that is not read as tags (so "x.src=" in a script is no attribute).
bool isAttributeStart(char before)
{
  return isBlank(before) || before == '"' || before == '\'' || before == '/' || before == '<';
}

// The "name=" values in text that is not read as tags: a quoted value runs
// to its closing quote, an unquoted one to a blank or quote; a ">" ends both.
void looseValues(const QByteArray& text, const QByteArray& lower, Span span, const QByteArray& key,
                 QList<QByteArray>& values)
{
  // Searches stay inside the span: a page of many scripts is read once.
  const QByteArrayView inSpan(lower.constData(), span.end);
  qsizetype p = span.start;
  while (p < span.end) {
    p = inSpan.indexOf(key, p);
    if (p < 0)
      return;
    if (p > 0 && !isAttributeStart(lower[p - 1])) {
      ++p;
      continue;
    }
    qsizetype v = p + key.size();
    qsizetype end = v;
    if (v < span.end && (text[v] == '"' || text[v] == '\'')) {
      const char quote = text[v++];
      end = v;
      while (end < span.end && text[end] != quote && text[end] != '>')
        ++end;
    } else {
      while (end < span.end && !isBlank(text[end]) && text[end] != '"' && text[end] != '\'' &&
             text[end] != '>')
        ++end;
    }
    const Span value = trimmed(text, v, end);
    if (value.length() > 0)
      values.append(text.mid(value.start, value.length()));
    p = std::max(end, p + 1);
  }
}

// Hands each piece of the page to `visit` as it is read, in one pass.
void visitPieces(const QByteArray& text, const std::function<void(const Piece&)>& visit)
{
  html::forEachPiece(QByteArrayView(text), html::RawElements::ScriptAndStyle,
                     [&](const Piece& piece) {
                       visit(piece);
                       return true;
                     });
}

} // namespace

void forEachPiece(const QByteArray& text, const std::function<void(const Piece&)>& visit)
{
  visitPieces(text, visit);
}

std::vector<Piece> splitPage(const QByteArray& text)
{
  std::vector<Piece> pieces;
  forEachPiece(text, [&](const Piece& piece) { pieces.push_back(piece); });
  return pieces;
}

const Attribute* findAttribute(const QByteArray& text, const Piece& tag, const char* lowerName)
{
  for (const Attribute& a : tag.attributes) {
    if (html::nameIs(QByteArrayView(text), a.name, lowerName))
      return &a;
  }
  return nullptr;
}

namespace {

void valueOf(const QByteArray& text, const QByteArray& lower, const Piece& piece,
             const QByteArray& name, const QByteArray& key, QList<QByteArray>& values)
{
  if (piece.kind == Piece::Tag) {
    const Attribute* a = findAttribute(text, piece, name.constData());
    if (a && a->value.isValid() && a->value.length() > 0)
      values.append(text.mid(a->value.start, a->value.length()));
  } else if (piece.kind == Piece::RawText || piece.kind == Piece::Comment) {
    looseValues(text, lower, piece.span, key, values);
  }
}

} // namespace

QList<QByteArray> ParseFile(const QByteArray& text, const QByteArray& attrName)
{
  QList<QByteArray> values;
  const QByteArray lower = lowerAscii(text);
  const QByteArray name = lowerAscii(attrName);
  const QByteArray key = name + '=';
  visitPieces(text, [&](const Piece& piece) { valueOf(text, lower, piece, name, key, values); });
  return values;
}

QList<QByteArray> imageNames(const QByteArray& text)
{
  const QByteArray lower = lowerAscii(text);
  const QByteArray names[3] = {"background", "src", "lowsrc"};
  const QByteArray keys[3] = {"background=", "src=", "lowsrc="};
  QList<QByteArray> values[3];
  visitPieces(text, [&](const Piece& piece) {
    for (int i = 0; i < 3; ++i)
      valueOf(text, lower, piece, names[i], keys[i], values[i]);
  });
  return values[0] + values[1] + values[2];
}

} // namespace slimwell
