#pragma once

#include "Site.h"

#include <QByteArray>

#include <functional>

namespace slimwell {

// The LOWSRC value for a tag's own SRC value (as the page writes it); empty
// when the tag gets none.
using LowSrcLookup = std::function<QByteArray(const QByteArray& srcValue)>;

// Rewrites one page's bytes. Only tags with a SRC attribute are touched:
// "Remove all images" drops them, "Insert image as LOWSRC" adds
// ' LOWSRC="..."' before the closing ">" (or "/>") of those without one,
// "Replace Images" changes nothing. Comments, declarations and the text of
// script and style elements pass unchanged, as does every other byte.
QByteArray rewritePage(const QByteArray& text, Treatment treatment, const LowSrcLookup& lowSrcFor);

// A name with its extension (from the last "." of its file part, after the
// last "/" or "\"; none when there is none) replaced.
QString replaceExtension(const QString& name, const QString& extension);
QByteArray replaceExtension(const QByteArray& name, const QByteArray& extension);

} // namespace slimwell
