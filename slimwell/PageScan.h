#pragma once

#include "platform/HtmlTokenizer.h"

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

// The pieces of a page, as the one markup reader cuts them.
using Span = html::Span;
using Attribute = html::Attribute;
using Piece = html::Piece;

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
