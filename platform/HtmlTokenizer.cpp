#include "HtmlTokenizer.h"

#include <QLatin1StringView>

#include <algorithm>
#include <cstring>
#include <vector>

namespace html {

namespace {

// The same reading over bytes and over text: only ASCII characters mark
// markup, so a byte and a UTF-16 unit are looked at alike.
char16_t at(QByteArrayView t, qsizetype i)
{
  return uchar(t[i]);
}
char16_t at(QStringView t, qsizetype i)
{
  return t[i].unicode();
}
qsizetype find(QByteArrayView t, char c, qsizetype from)
{
  return from >= t.size() ? -1 : t.indexOf(c, from);
}
qsizetype find(QStringView t, char c, qsizetype from)
{
  return from >= t.size() ? -1 : t.indexOf(QLatin1Char(c), from);
}
qsizetype find(QByteArrayView t, const char* s, qsizetype from)
{
  return from >= t.size() ? -1 : t.indexOf(QByteArrayView(s), from);
}
qsizetype find(QStringView t, const char* s, qsizetype from)
{
  return from >= t.size() ? -1 : t.indexOf(QLatin1StringView(s), from);
}
qsizetype findLast(QByteArrayView t, char c)
{
  return t.lastIndexOf(c);
}
qsizetype findLast(QStringView t, char c)
{
  return t.lastIndexOf(QLatin1Char(c));
}

bool isBlank(char16_t c)
{
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

bool isLetter(char16_t c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char16_t lower(char16_t c)
{
  return c >= 'A' && c <= 'Z' ? char16_t(c - 'A' + 'a') : c;
}

template <class View> bool nameAt(View t, qsizetype start, qsizetype end, const char* lowerName)
{
  const qsizetype n = qsizetype(std::strlen(lowerName));
  if (end - start != n || start < 0 || end > t.size())
    return false;
  for (qsizetype i = 0; i < n; ++i) {
    if (lower(at(t, start + i)) != char16_t(uchar(lowerName[i])))
      return false;
  }
  return true;
}

template <class View> bool startsWithAt(View t, qsizetype pos, const char* s)
{
  const qsizetype n = qsizetype(std::strlen(s));
  if (pos + n > t.size())
    return false;
  for (qsizetype i = 0; i < n; ++i) {
    if (at(t, pos + i) != char16_t(uchar(s[i])))
      return false;
  }
  return true;
}

template <class View> Span trimmed(View t, qsizetype start, qsizetype end)
{
  while (start < end && isBlank(at(t, start)))
    ++start;
  while (end > start && isBlank(at(t, end - 1)))
    --end;
  return {start, end};
}

// Finds what a tag's parse needs without rescanning the page: the next
// quote or ">" from a position (each search remembers its answer, so a far
// search is not repeated for every tag that asks it again), and the loop
// positions from which a quote-aware parse is known to fail.
template <class View> class Scanner {
public:
  explicit Scanner(View text) : t(text), n(text.size()), lastGt(findLast(text, '>')) {}

  // The first c at or after from, or -1.
  qsizetype next(char c, qsizetype from)
  {
    Memo& m = c == '"' ? m_memo[0] : c == '\'' ? m_memo[1] : m_memo[2];
    if (m.from >= 0 && from >= m.from && (m.found < 0 || from <= m.found))
      return m.found;
    m.from = from;
    m.found = find(t, c, from);
    return m.found;
  }

  // Reads the attributes of the tag at lt up to its closing ">": a quoted
  // value runs to its closing quote, a ">" in it included, and the parse
  // fails (-1) when a value is never closed or the tag runs past the page's
  // last ">". Returns one past the ">".
  qsizetype parseTag(qsizetype lt, Piece& piece)
  {
    m_visited.clear();
    const qsizetype end = parse(lt, piece);
    if (end < 0) {
      // Every loop position of this parse leads to the same failure.
      if (m_failed.empty())
        m_failed.assign(std::size_t(n) + 1, false);
      for (qsizetype v : m_visited)
        m_failed[std::size_t(v)] = true;
    }
    return end;
  }

  const View t;
  const qsizetype n;
  const qsizetype lastGt;

private:
  qsizetype parse(qsizetype lt, Piece& piece)
  {
    const qsizetype limit = lastGt + 1; // no tag can close after the last ">"
    qsizetype i = lt + 1;
    if (i < limit && at(t, i) == '/')
      ++i;
    while (i < limit && !isBlank(at(t, i)) && at(t, i) != '/' && at(t, i) != '>')
      ++i;
    for (;;) {
      if (!m_failed.empty() && i < n && m_failed[std::size_t(i)])
        return -1;
      m_visited.push_back(i);
      qsizetype slash = -1;
      while (i < limit && (isBlank(at(t, i)) || at(t, i) == '/')) {
        slash = at(t, i) == '/' ? i : -1;
        ++i;
      }
      if (i >= limit || at(t, i) == '>') {
        if (i >= limit)
          return -1;
        piece.insertAt = slash >= 0 ? slash : i;
        return i + 1;
      }
      Attribute a;
      a.name.start = i++;
      while (i < limit && !isBlank(at(t, i)) && at(t, i) != '/' && at(t, i) != '>' &&
             at(t, i) != '=')
        ++i;
      a.name.end = i;
      qsizetype j = i;
      while (j < limit && isBlank(at(t, j)))
        ++j;
      if (j < limit && at(t, j) == '=') {
        ++j;
        while (j < limit && isBlank(at(t, j)))
          ++j;
        if (j < limit && (at(t, j) == '"' || at(t, j) == '\'')) {
          const qsizetype close = next(char(at(t, j)), j + 1);
          if (close < 0 || close >= limit)
            return -1;
          a.value = trimmed(t, j + 1, close);
          i = close + 1;
        } else {
          qsizetype k = j;
          while (k < limit && !isBlank(at(t, k)) && at(t, k) != '>')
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

// Where the raw text of an element ends: at its end tag ("</name" followed
// by a blank, "/", ">" or the end), or at the end.
template <class View> qsizetype rawTextEnd(View t, qsizetype from, const char* name)
{
  const qsizetype len = qsizetype(std::strlen(name));
  for (qsizetype p = find(t, '<', from); p >= 0; p = find(t, '<', p + 1)) {
    if (p + 1 >= t.size() || at(t, p + 1) != '/' || !nameAt(t, p + 2, p + 2 + len, name))
      continue;
    const qsizetype after = p + 2 + len;
    if (after >= t.size() || isBlank(at(t, after)) || at(t, after) == '/' || at(t, after) == '>')
      return p;
  }
  return t.size();
}

// Where a script's text ends, as a browser reads it: an old page hides its
// script in "<!--" ... "-->", and inside that a "<script" string (a script
// the page writes) makes the next "</script" part of the text, not the end.
template <class View> qsizetype scriptTextEnd(View t, qsizetype from)
{
  const qsizetype n = t.size();
  // After "</" or "<": the name "script" followed by a blank, "/" or ">".
  auto scriptNameAt = [&](qsizetype pos) {
    const qsizetype after = pos + 6;
    return after < n && nameAt(t, pos, after, "script") &&
           (isBlank(at(t, after)) || at(t, after) == '/' || at(t, after) == '>');
  };
  enum { Data, Escaped, DoubleEscaped } state = Data;
  int dashes = 0; // the "-" just read, in an escaped state
  for (qsizetype i = from; i < n; ++i) {
    const char16_t c = at(t, i);
    if (state == Data) {
      if (c != '<')
        continue;
      if (i + 1 < n && at(t, i + 1) == '/' && scriptNameAt(i + 2))
        return i;
      if (startsWithAt(t, i, "<!--")) {
        state = Escaped;
        dashes = 2;
        i += 3;
      }
      continue;
    }
    if (c == '-') {
      ++dashes;
      continue;
    }
    const bool closes = c == '>' && dashes >= 2;
    dashes = 0;
    if (closes) {
      state = Data;
    } else if (c == '<' && state == Escaped) {
      if (i + 1 < n && at(t, i + 1) == '/' && scriptNameAt(i + 2))
        return i;
      if (scriptNameAt(i + 1))
        state = DoubleEscaped;
    } else if (c == '<' && state == DoubleEscaped) {
      if (i + 1 < n && at(t, i + 1) == '/' && scriptNameAt(i + 2))
        state = Escaped;
    }
  }
  return n;
}

const char* const scriptAndStyle[] = {"script", "style", nullptr};
const char* const browserRaw[] = {"script",  "style",    "title",    "textarea",  "xmp",  "iframe",
                                  "noembed", "noframes", "noscript", "plaintext", nullptr};

// The next place of a string at or after a position that only grows: one
// search answers every later question up to the place it found.
struct Remembered {
  const char* what;
  qsizetype from = -1;
  qsizetype found = -1;
  template <class View> qsizetype next(View t, qsizetype pos)
  {
    if (from < 0 || pos < from || (found >= 0 && pos > found)) {
      from = pos;
      found = find(t, what, pos);
    }
    return found;
  }
};

// An HTML tag that ends every SVG and MathML element around it.
template <class View> bool breaksOutOfForeign(View t, const Piece& tag)
{
  static const char* const names[] = {
      "b",      "big",  "blockquote", "body",  "br",   "center", "code",    "dd",   "div",
      "dl",     "dt",   "em",         "embed", "h1",   "h2",     "h3",      "h4",   "h5",
      "h6",     "head", "hr",         "i",     "img",  "li",     "listing", "menu", "meta",
      "nobr",   "ol",   "p",          "pre",   "ruby", "s",      "small",   "span", "strong",
      "strike", "sub",  "sup",        "table", "tt",   "u",      "ul",      "var",  "font"};
  if (tag.endTag)
    return nameAt(t, tag.name.start, tag.name.end, "br") ||
           nameAt(t, tag.name.start, tag.name.end, "p");
  for (const char* name : names) {
    if (nameAt(t, tag.name.start, tag.name.end, name))
      return true;
  }
  return false;
}

template <class View> void visitPieces(View text, RawElements raw, const Visitor& visit)
{
  const qsizetype n = text.size();
  const char* const* rawNames = raw == RawElements::Browser ? browserRaw : scriptAndStyle;
  qsizetype textStart = 0;
  Piece other;
  int templates = 0; // template elements open: what is read is their content
  auto emitPiece = [&](Piece::Kind kind, qsizetype start, qsizetype end) {
    other.kind = kind;
    other.span = {start, end};
    other.inTemplate = templates > 0;
    return visit(other);
  };
  auto flushText = [&](qsizetype end) {
    return end <= textStart || emitPiece(Piece::Text, textStart, end);
  };
  Scanner<View> scan(text);
  Piece piece;
  int foreign = 0;          // SVG and MathML elements open, where "<![CDATA[" starts character data
  Remembered closeFind{"-->"};
  Remembered bangFind{"--!>"};
  qsizetype p = 0;
  while (p < n) {
    const qsizetype lt = find(text, '<', p);
    if (lt < 0)
      break;
    const char16_t c = lt + 1 < n ? at(text, lt + 1) : u'\0';
    piece.kind = Piece::Text;
    piece.attributes.clear();
    piece.insertAt = -1;
    piece.endTag = c == '/';
    piece.name = {};
    qsizetype end = -1;
    if (startsWithAt(text, lt, "<!--")) {
      piece.kind = Piece::Comment;
      // "-->" (also as "<!-->" or "<!--->"), or "--!>". Each search is
      // remembered: a page that lacks one ending is searched for it once,
      // not once per comment.
      const qsizetype close = closeFind.next(text, lt + 2);
      const qsizetype bang = bangFind.next(text, lt + 4);
      if (bang >= 0 && (close < 0 || bang < close))
        end = bang + 4;
      else
        end = close < 0 ? n : close + 3;
    } else if (foreign > 0 && startsWithAt(text, lt, "<![CDATA[")) {
      // Character data, in an SVG or MathML element: up to its "]]>".
      piece.kind = Piece::Declaration;
      const qsizetype close = find(text, "]]>", lt + 9);
      end = close < 0 ? n : close + 3;
    } else if (c == '!' || c == '?' || (c == '/' && lt + 2 < n && !isLetter(at(text, lt + 2)))) {
      // Also "</" and no name: what a browser skips up to its ">", or to the
      // end of the page when none comes.
      piece.kind = Piece::Declaration;
      const qsizetype gt = scan.next('>', lt);
      end = gt < 0 ? n : gt + 1;
    } else if (isLetter(c) || (c == '/' && lt + 2 < n && isLetter(at(text, lt + 2)))) {
      piece.kind = Piece::Tag;
      end = scan.parseTag(lt, piece);
      if (end < 0) {
        // A quote that is never closed, or no ">" after the tag: a browser
        // reads the rest of the page as the tag's and drops it unfinished.
        piece.kind = Piece::Declaration;
        piece.attributes.clear();
        piece.insertAt = -1;
        end = n;
      }
    }
    if (end < 0) {
      p = lt + 1; // a "<" that opens nothing is text
      continue;
    }
    if (piece.kind == Piece::Tag) {
      qsizetype nameEnd = piece.endTag ? lt + 2 : lt + 1;
      const qsizetype nameStart = nameEnd;
      while (nameEnd < end && !isBlank(at(text, nameEnd)) && at(text, nameEnd) != '/' &&
             at(text, nameEnd) != '>')
        ++nameEnd;
      piece.name = {nameStart, nameEnd};
    }
    if (!flushText(lt))
      return;
    // A template's own tags are where it stands; what is between them is
    // its content.
    piece.inTemplate = templates > 0;
    if (piece.kind == Piece::Tag && nameAt(text, piece.name.start, piece.name.end, "template")) {
      if (!piece.endTag)
        ++templates;
      else if (templates > 0)
        piece.inTemplate = --templates > 0;
    }
    piece.span = {lt, end};
    if (!visit(piece))
      return;
    p = textStart = end;
    if (piece.kind == Piece::Tag && foreign > 0 && breaksOutOfForeign(text, piece))
      foreign = 0;
    else if (piece.kind == Piece::Tag && (nameAt(text, piece.name.start, piece.name.end, "svg") ||
                                          nameAt(text, piece.name.start, piece.name.end, "math"))) {
      if (piece.endTag)
        foreign = std::max(0, foreign - 1);
      else if (at(text, piece.insertAt) != '/')
        ++foreign;
    }
    if (piece.kind == Piece::Tag && !piece.endTag) {
      for (const char* const* name = rawNames; *name; ++name) {
        if (!nameAt(text, piece.name.start, piece.name.end, *name))
          continue;
        // Nothing ends plain text: the rest of the page is its text.
        const qsizetype rawEnd = std::strcmp(*name, "script") == 0 ? scriptTextEnd(text, end)
                                 : std::strcmp(*name, "plaintext") == 0
                                     ? n
                                     : rawTextEnd(text, end, *name);
        if (rawEnd > end && !emitPiece(Piece::RawText, end, rawEnd))
          return;
        p = textStart = rawEnd;
        break;
      }
    }
  }
  flushText(n);
}

} // namespace

void forEachPiece(QByteArrayView text, RawElements raw, const Visitor& visit)
{
  visitPieces(text, raw, visit);
}

void forEachPiece(QStringView text, RawElements raw, const Visitor& visit)
{
  visitPieces(text, raw, visit);
}

bool nameIs(QByteArrayView text, Span span, const char* lowerName)
{
  return nameAt(text, span.start, span.end, lowerName);
}

bool nameIs(QStringView text, Span span, const char* lowerName)
{
  return nameAt(text, span.start, span.end, lowerName);
}

bool isTag(QStringView text, const Piece& piece, const char* lowerName, bool endTag)
{
  return piece.kind == Piece::Tag && piece.endTag == endTag && nameIs(text, piece.name, lowerName);
}

bool opensRawText(QStringView text, const Piece& piece, RawElements raw)
{
  if (piece.kind != Piece::Tag || piece.endTag)
    return false;
  for (const char* const* name = raw == RawElements::Browser ? browserRaw : scriptAndStyle; *name;
       ++name) {
    if (nameIs(text, piece.name, *name))
      return true;
  }
  return false;
}

} // namespace html
