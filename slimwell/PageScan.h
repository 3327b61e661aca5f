#pragma once

#include <QByteArray>
#include <QList>

// Reading image names out of a page's text. Pages are handled as bytes: the
// names keep the bytes the page writes, so nothing is lost to a decoding.
namespace slimwell {

// Lower case for ASCII letters only: every byte keeps its position and UTF-8
// or Windows-1252 text passes through unchanged.
QByteArray lowerAscii(const QByteArray& text);

// True when a character may stand right before an attribute name.
bool isAttributeStart(char before);

// Where an attribute's value lies in a text.
struct AttributeValue {
  qsizetype start = -1; // first byte of the value, quotes excluded
  qsizetype length = 0;
  bool found() const { return start >= 0; }
};

// The value of "name=" in text[from, end): the first occurrence where an
// attribute name can start. A quoted value ("..." or '...') runs to its
// closing quote, but a ">" ends even a quoted value; an unquoted one ends at
// white space, a quote or ">". Blanks around the value are not part of it.
AttributeValue findAttribute(const QByteArray& lowerText, const QByteArray& lowerName,
                             qsizetype from, qsizetype end);

// Every value of one attribute name in a page, as the page writes it, in
// order of appearance. A value counts only inside a markup closed by ">"; the
// scan stops at the first occurrence that no ">" follows.
QList<QByteArray> ParseFile(const QByteArray& text, const QByteArray& attrName);

} // namespace slimwell
