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

bool isLetter(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// True when text[span] equals lowerName, ASCII letters compared without case.
bool nameIs(const QByteArray& text, Span span, const char* lowerName)
{
  const qsizetype n = qsizetype(std::strlen(lowerName));
  if (span.length() != n)
    return false;
  for (qsizetype i = 0; i < n; ++i) {
    char c = text[span.start + i];
    if (c >= 'A' && c <= 'Z')
      c = char(c - 'A' + 'a');
    if (c != lowerName[i])
      return false;
  }
  return true;
}

Span trimmed(const QByteArray& text, qsizetype start, qsizetype end)
{
  while (start < end && isBlank(text[start]))
    ++start;
  while (end > start && isBlank(text[end - 1]))
    --end;
  return {start, end};
}

// Finds what a tag's parse needs without rescanning the page: the next
// quote or ">" from a position (each search remembers its answer, so a far
// search is not repeated for every tag that asks it again), and the loop
// positions from which a quote-aware parse is known to fail.
class Scanner {
public:
  explicit Scanner(const QByteArray& text) : t(text), n(text.size()), lastGt(text.lastIndexOf('>'))
  {
  }

  // The first c at or after from, or -1.
  qsizetype next(char c, qsizetype from)
  {
    Memo& m = c == '"' ? m_memo[0] : c == '\'' ? m_memo[1] : m_memo[2];
    if (m.from >= 0 && from >= m.from && (m.found < 0 || from <= m.found))
      return m.found;
    m.from = from;
    m.found = t.indexOf(c, from);
    return m.found;
  }

  // Reads the attributes of the tag at lt up to its closing ">". Quote-aware
  // (bracketAt false): a quoted value runs to its closing quote, and the
  // parse fails (-1) when a value is never closed or the tag runs past the
  // page's last ">". With bracketAt, the tag ends at `limit`, a ">" known to
  // end it: a quoted value that runs into it ends there. Returns one past
  // the ">".
  qsizetype parseTag(qsizetype lt, qsizetype limit, bool bracketAt, Piece& piece)
  {
    m_visited.clear();
    const qsizetype end = parse(lt, limit, bracketAt, piece);
    if (end < 0 && !bracketAt) {
      // Every loop position of this parse leads to the same failure.
      if (m_failed.empty())
        m_failed.assign(std::size_t(n) + 1, false);
      for (qsizetype v : m_visited)
        m_failed[std::size_t(v)] = true;
    }
    return end;
  }

  const QByteArray& t;
  const qsizetype n;
  const qsizetype lastGt;

private:
  qsizetype parse(qsizetype lt, qsizetype limit, bool bracketAt, Piece& piece)
  {
    if (!bracketAt)
      limit = lastGt + 1; // no tag can close after the last ">"
    qsizetype i = lt + 1;
    if (i < limit && t[i] == '/')
      ++i;
    while (i < limit && !isBlank(t[i]) && t[i] != '/' && t[i] != '>')
      ++i;
    for (;;) {
      if (!bracketAt) {
        if (!m_failed.empty() && i < n && m_failed[std::size_t(i)])
          return -1;
        m_visited.push_back(i);
      }
      qsizetype slash = -1;
      while (i < limit && (isBlank(t[i]) || t[i] == '/')) {
        slash = t[i] == '/' ? i : -1;
        ++i;
      }
      if (i >= limit || t[i] == '>') {
        if (i >= limit && !bracketAt)
          return -1;
        piece.insertAt = slash >= 0 ? slash : i;
        return i + 1;
      }
      Attribute a;
      a.name.start = i++;
      while (i < limit && !isBlank(t[i]) && t[i] != '/' && t[i] != '>' && t[i] != '=')
        ++i;
      a.name.end = i;
      qsizetype j = i;
      while (j < limit && isBlank(t[j]))
        ++j;
      if (j < limit && t[j] == '=') {
        ++j;
        while (j < limit && isBlank(t[j]))
          ++j;
        if (j < limit && (t[j] == '"' || t[j] == '\'')) {
          qsizetype close = next(t[j], j + 1);
          if (close < 0 || close >= limit) {
            if (!bracketAt)
              return -1;
            close = limit;
          }
          a.value = trimmed(t, j + 1, close);
          i = close < limit ? close + 1 : limit;
        } else {
          qsizetype k = j;
          while (k < limit && !isBlank(t[k]) && t[k] != '>')
            ++k;
          a.value = {j, k};
          i = k;
        }
      }
      piece.attributes.append(a);
    }
  }

  struct Memo {
    qsizetype from = -1;
    qsizetype found = -1;
  };
  Memo m_memo[3];
  std::vector<bool> m_failed;
  std::vector<qsizetype> m_visited;
};

// Where the raw text of a script or style element ends: at its end tag
// ("</script" followed by a blank, "/", ">" or the end), or at the end.
qsizetype rawTextEnd(const QByteArray& lower, qsizetype from, const QByteArray& name)
{
  const QByteArray endTag = "</" + name;
  for (qsizetype p = lower.indexOf(endTag, from); p >= 0; p = lower.indexOf(endTag, p + 1)) {
    const qsizetype after = p + endTag.size();
    if (after >= lower.size() || isBlank(lower[after]) || lower[after] == '/' ||
        lower[after] == '>')
      return p;
  }
  return lower.size();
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

} // namespace

namespace {

// Hands each piece of the page to `visit` as it is read, in one pass; the
// piece is reused, so a tag's attributes need no allocation of their own.
void visitPieces(const QByteArray& text, const QByteArray& lower,
                 const std::function<void(const Piece&)>& visit)
{
  const qsizetype n = text.size();
  qsizetype textStart = 0;
  Piece other;
  auto emitPiece = [&](Piece::Kind kind, qsizetype start, qsizetype end) {
    other.kind = kind;
    other.span = {start, end};
    visit(other);
  };
  auto flushText = [&](qsizetype end) {
    if (end > textStart)
      emitPiece(Piece::Text, textStart, end);
  };
  Scanner scan(text);
  Piece piece;
  qsizetype p = 0;
  while (p < n) {
    const qsizetype lt = text.indexOf('<', p);
    if (lt < 0)
      break;
    const char c = lt + 1 < n ? text[lt + 1] : '\0';
    piece.kind = Piece::Text;
    piece.attributes.clear();
    piece.insertAt = -1;
    qsizetype end = -1;
    if (QByteArrayView(text).sliced(lt).startsWith("<!--")) {
      piece.kind = Piece::Comment;
      const qsizetype close = text.indexOf("-->", lt + 2);
      end = close < 0 ? n : close + 3;
    } else if (c == '!' || c == '?') {
      piece.kind = Piece::Declaration;
      const qsizetype gt = scan.next('>', lt);
      end = gt < 0 ? -1 : gt + 1;
    } else if (isLetter(c) || (c == '/' && lt + 2 < n && isLetter(text[lt + 2]))) {
      piece.kind = Piece::Tag;
      end = scan.parseTag(lt, n, false, piece);
      if (end < 0) {
        // A quote that is never closed: the first ">" ends the tag.
        const qsizetype gt = scan.next('>', lt);
        piece.attributes.clear();
        end = gt < 0 ? -1 : scan.parseTag(lt, gt, true, piece);
      }
    }
    if (end < 0) {
      p = lt + 1; // a "<" that opens nothing is text
      continue;
    }
    flushText(lt);
    piece.span = {lt, end};
    visit(piece);
    p = textStart = end;
    if (piece.kind == Piece::Tag && c != '/') {
      qsizetype nameEnd = lt + 1;
      while (nameEnd < n && !isBlank(text[nameEnd]) && text[nameEnd] != '/' && text[nameEnd] != '>')
        ++nameEnd;
      const Span name{lt + 1, nameEnd};
      for (const char* raw : {"script", "style"}) {
        if (!nameIs(text, name, raw))
          continue;
        const qsizetype rawEnd = rawTextEnd(lower, end, raw);
        if (rawEnd > end)
          emitPiece(Piece::RawText, end, rawEnd);
        p = textStart = rawEnd;
      }
    }
  }
  flushText(n);
}

} // namespace

void forEachPiece(const QByteArray& text, const std::function<void(const Piece&)>& visit)
{
  visitPieces(text, lowerAscii(text), visit);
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
    if (nameIs(text, a.name, lowerName))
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
  visitPieces(text, lower,
              [&](const Piece& piece) { valueOf(text, lower, piece, name, key, values); });
  return values;
}

QList<QByteArray> imageNames(const QByteArray& text)
{
  const QByteArray lower = lowerAscii(text);
  const QByteArray names[3] = {"background", "src", "lowsrc"};
  const QByteArray keys[3] = {"background=", "src=", "lowsrc="};
  QList<QByteArray> values[3];
  visitPieces(text, lower, [&](const Piece& piece) {
    for (int i = 0; i < 3; ++i)
      valueOf(text, lower, piece, names[i], keys[i], values[i]);
  });
  return values[0] + values[1] + values[2];
}

} // namespace slimwell
