#pragma once

#include <QByteArray>
#include <QList>

#include <functional>
#include <vector>

// Reading a page's markup. Pages are handled as bytes: names keep the bytes
// the page writes, so nothing is lost to a decoding.
namespace slimwell {

// Lower case for ASCII letters only: every byte keeps its position and UTF-8
// or Windows-1252 text passes through unchanged.
QByteArray lowerAscii(const QByteArray& text);

// A span of a page's text, [start, end).
struct Span {
  qsizetype start = -1;
  qsizetype end = -1;
  bool isValid() const { return start >= 0; }
  qsizetype length() const { return end - start; }
};

struct Attribute {
  Span name;
  Span value; // quotes and surrounding blanks excluded; invalid when there is no "="
};

// One piece of a page, in order; the pieces cover the text without gaps.
struct Piece {
  enum Kind {
    Text,        // plain text, also a "<" that opens no markup
    Tag,         // a start or end tag, quoted values minded
    Comment,     // "<!--" to "-->" (to the end of the text when unclosed)
    Declaration, // "<!...>" or "<?...>"
    RawText      // the content of a script or style element, up to its end tag
  };
  Kind kind = Text;
  Span span;
  QList<Attribute> attributes; // Tag only
  // Tag only: where text inserted "before the closing bracket" goes. It is
  // the ">" itself, or the "/" of a closing "/>".
  qsizetype insertAt = -1;
};

} // namespace slimwell

// Moved in memory as they are when a list of them grows.
Q_DECLARE_TYPEINFO(slimwell::Span, Q_PRIMITIVE_TYPE);
Q_DECLARE_TYPEINFO(slimwell::Attribute, Q_PRIMITIVE_TYPE);
Q_DECLARE_TYPEINFO(slimwell::Piece, Q_RELOCATABLE_TYPE);

namespace slimwell {

// Cuts a page into pieces the way a browser reads it: a ">" inside a quoted
// attribute value does not end a tag, and the text of a script or style
// element is not markup. A tag whose quoted value is never closed ends at
// its first ">"; a "<" that nothing closes is text.
std::vector<Piece> splitPage(const QByteArray& text);
// The same pieces, each handed to `visit` as it is read (one pass, nothing
// kept): the piece is valid only during the call.
void forEachPiece(const QByteArray& text, const std::function<void(const Piece&)>& visit);

// The first attribute of a tag with this name (lower case, ASCII), or null.
const Attribute* findAttribute(const QByteArray& text, const Piece& tag, const char* lowerName);

// Every value of one attribute name in a page, as the page writes it, in
// order of appearance: per tag its first attribute of that name; in script
// and style text and in comments, every "name=" that stands where an
// attribute could (so images that a script writes are listed too).
QList<QByteArray> ParseFile(const QByteArray& text, const QByteArray& attrName);

// The values of "background", then of "src", then of "lowsrc", as ParseFile
// gives them, from one reading of the page.
QList<QByteArray> imageNames(const QByteArray& text);

} // namespace slimwell
