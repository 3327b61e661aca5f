#include "PageRewrite.h"

#include "PageScan.h"

namespace slimwell {

namespace {

template <typename S, typename C>
S replaceExt(const S& name, const S& extension, C dot, C slash, C backslash)
{
  qsizetype sep = std::max(name.lastIndexOf(slash), name.lastIndexOf(backslash));
  qsizetype p = name.lastIndexOf(dot);
  if (p <= sep)
    return name + extension;
  return name.left(p) + extension;
}

} // namespace

QString replaceExtension(const QString& name, const QString& extension)
{
  return replaceExt(name, extension, QLatin1Char('.'), QLatin1Char('/'), QLatin1Char('\\'));
}

QByteArray replaceExtension(const QByteArray& name, const QByteArray& extension)
{
  return replaceExt(name, extension, '.', '/', '\\');
}

QByteArray rewritePage(const QByteArray& text, Treatment treatment, const LowSrcLookup& lowSrcFor)
{
  if (treatment == Treatment::Replace)
    return text;
  QByteArray out;
  out.reserve(text.size() + text.size() / 16);
  forEachPiece(text, [&](const Piece& piece) {
    const QByteArrayView bytes(text.constData() + piece.span.start, piece.span.length());
    // A tag holds an image when it has "src=" (a bare "src" names nothing).
    const Attribute* src = piece.kind == Piece::Tag ? findAttribute(text, piece, "src") : nullptr;
    if (!src || !src->value.isValid()) {
      out.append(bytes);
      return;
    }
    if (treatment == Treatment::Remove)
      return;
    QByteArray low;
    if (lowSrcFor && !findAttribute(text, piece, "lowsrc"))
      low = lowSrcFor(text.mid(src->value.start, src->value.length()));
    if (low.isEmpty()) {
      out.append(bytes);
      return;
    }
    out.append(text.constData() + piece.span.start, piece.insertAt - piece.span.start);
    // Before a closing "/>" the attribute stands between single blanks,
    // as any other would: one before it (unless the tag has one there
    // already) and one before the "/".
    const bool selfClosing = text[piece.insertAt] == '/';
    const char before = text[piece.insertAt - 1];
    const bool blankBefore = before == ' ' || before == '\t' || before == '\r' || before == '\n';
    out.append(selfClosing && blankBefore ? "LOWSRC=\"" : " LOWSRC=\"");
    out.append(low);
    out.append(selfClosing ? "\" " : "\"");
    out.append(text.constData() + piece.insertAt, piece.span.end - piece.insertAt);
  });
  return out;
}

} // namespace slimwell
