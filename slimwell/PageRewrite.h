#pragma once

#include "Site.h"

#include <QByteArray>

#include <functional>

namespace slimwell {

// The LOWSRC value for a tag's own SRC value (as the page writes it); empty
// when the tag gets none.
using LowSrcLookup = std::function<QByteArray(const QByteArray& srcValue)>;
// The name a SRC, LOWSRC or BACKGROUND value of a tag stands for in the
// rewritten page, where its file was given another name; empty when the
// value stays as it is.
using RenameLookup = std::function<QByteArray(const QByteArray& value)>;

// Rewrites one page's bytes. Only tags with a SRC attribute are touched:
// "Remove all images" drops them, "Insert image as LOWSRC" adds
// ' LOWSRC="..."' before the closing ">" (or "/>") of those without one,
// "Replace Images" changes nothing but the values `renamed` gives. Comments,
// declarations and the text of script and style elements pass unchanged, as
// does every other byte.
QByteArray rewritePage(const QByteArray& text, Treatment treatment, const LowSrcLookup& lowSrcFor,
                       const RenameLookup& renamed = {});

// A name with its extension (from the last "." of its file part, after the
// last "/" or "\"; none when there is none) replaced.
QString replaceExtension(const QString& name, const QString& extension);
QByteArray replaceExtension(const QByteArray& name, const QByteArray& extension);
// A name with text put before its extension (at its end when it has none):
// "a/b.gif", "_2" gives "a/b_2.gif".
QString insertBeforeExtension(const QString& name, const QString& text);
QByteArray insertBeforeExtension(const QByteArray& name, const QByteArray& text);

} // namespace slimwell
