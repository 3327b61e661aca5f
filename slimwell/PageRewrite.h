#pragma once

#include "Site.h"

#include <QByteArray>

#include <functional>

namespace slimwell {

// The LOWSRC value for a markup's own SRC value (as the page writes it);
// empty when the markup gets none.
using LowSrcLookup = std::function<QByteArray(const QByteArray& srcValue)>;

// Rewrites one page's bytes. Only markups with a SRC attribute are touched:
// "Remove all images" drops them, "Insert image as LOWSRC" adds
// ' LOWSRC="..."' before the closing ">" of those without one, "Replace
// Images" changes nothing. A comment opener skips to its first ">"; a "<"
// with no ">" after it is text. Every other byte passes through unchanged.
QByteArray rewritePage(const QByteArray& text, Treatment treatment, const LowSrcLookup& lowSrcFor);

// A name with its extension (from the last "." of its file part; none when
// there is none) replaced.
QString replaceExtension(const QString& name, const QString& extension);
QByteArray replaceExtension(const QByteArray& name, const QByteArray& extension);

} // namespace slimwell
