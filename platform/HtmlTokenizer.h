#pragma once

#include <QByteArrayView>
#include <QList>
#include <QStringView>

#include <functional>

// Reading a page's markup the way a browser's tokenizer reads it: what is a
// tag, a comment, a declaration, plain text, or the text of an element that
// holds no markup. The one reader of markup for every program: pages are
// read as bytes (names keep the bytes the page writes) or as text.
namespace html {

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
    Comment,     // "<!--" to "-->" or "--!>" (to the end of the text when unclosed)
    Declaration, // "<!...>", "<?...>", "</" and no name up to its ">", character
                 // data in an SVG or MathML element ("<![CDATA[" to "]]>"), or a
                 // tag or declaration that nothing closes: the rest of the page
                 // (a browser drops it, text and all)
    RawText      // the content of an element that holds no markup, up to its end tag
  };
  Kind kind = Text;
  Span span;
  QList<Attribute> attributes; // Tag only
  // Tag only: where text inserted "before the closing bracket" goes. It is
  // the ">" itself, or the "/" of a closing "/>".
  qsizetype insertAt = -1;
  Span name;           // Tag only: the tag's name
  bool endTag = false; // Tag only: "</name ...>"
  // Within a template element: its content, which a browser keeps apart
  // from the page (a body or head end tag there is not the page's).
  bool inTemplate = false;
};

// The elements whose text is not markup, up to their end tag.
enum class RawElements {
  ScriptAndStyle, // script and style
  // Also title, textarea, xmp, iframe, noembed, noframes and noscript, as a
  // browser that runs scripts reads a page, and plaintext, which runs to the
  // end of the page.
  Browser,
};

// Called with each piece as it is read; the piece is valid only during the
// call. Returning false stops the reading.
using Visitor = std::function<bool(const Piece&)>;

// Cuts a page into pieces in one pass: a ">" inside a quoted attribute value
// does not end a tag, and the text of a raw element is not markup. A quoted
// value runs to its closing quote wherever it is; a tag whose quote or ">"
// never comes takes the rest of the page, as a browser reads it. A "<" that
// opens no markup is text.
void forEachPiece(QByteArrayView text, RawElements raw, const Visitor& visit);
void forEachPiece(QStringView text, RawElements raw, const Visitor& visit);

// True when text[span] equals lowerName, ASCII letters compared without case.
bool nameIs(QByteArrayView text, Span span, const char* lowerName);
bool nameIs(QStringView text, Span span, const char* lowerName);

// A start tag (endTag false) or end tag of this name (lower case, ASCII).
bool isTag(QStringView text, const Piece& piece, const char* lowerName, bool endTag);

// A start tag of an element whose text is not markup, read as `raw` says.
bool opensRawText(QStringView text, const Piece& piece, RawElements raw);

} // namespace html

// Moved in memory as they are when a list of them grows.
Q_DECLARE_TYPEINFO(html::Span, Q_PRIMITIVE_TYPE);
Q_DECLARE_TYPEINFO(html::Attribute, Q_PRIMITIVE_TYPE);
Q_DECLARE_TYPEINFO(html::Piece, Q_RELOCATABLE_TYPE);
