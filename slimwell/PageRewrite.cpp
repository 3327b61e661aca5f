#include "PageRewrite.h"

#include "PageScan.h"

namespace slimwell {

namespace {

// Where a name's extension begins: its last "." after the last "/" or
// "\"; its end when it has none.
template <typename S, typename C> qsizetype extensionAt(const S& name, C dot, C slash, C backslash)
{
  qsizetype sep = std::max(name.lastIndexOf(slash), name.lastIndexOf(backslash));
  qsizetype p = name.lastIndexOf(dot);
  return p <= sep ? name.size() : p;
}

template <typename S, typename C>
S replaceExt(const S& name, const S& extension, C dot, C slash, C backslash)
{
  return name.left(extensionAt(name, dot, slash, backslash)) + extension;
}

template <typename S, typename C>
S insertBeforeExt(const S& name, const S& text, C dot, C slash, C backslash)
{
  const qsizetype at = extensionAt(name, dot, slash, backslash);
  return name.left(at) + text + name.mid(at);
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

QString insertBeforeExtension(const QString& name, const QString& text)
{
  return insertBeforeExt(name, text, QLatin1Char('.'), QLatin1Char('/'), QLatin1Char('\\'));
}

QByteArray insertBeforeExtension(const QByteArray& name, const QByteArray& text)
{
  return insertBeforeExt(name, text, '.', '/', '\\');
}

QByteArray rewritePage(const QByteArray& text, Treatment treatment, const LowSrcLookup& lowSrcFor,
                       const RenameLookup& renamed)
{
  if (treatment == Treatment::Replace && !renamed)
    return text;
  QByteArray out;
  out.reserve(text.size() + text.size() / 16);
  forEachPiece(text, [&](const Piece& piece) {
    const QByteArrayView bytes(text.constData() + piece.span.start, piece.span.length());
    // A tag holds an image when it has "src=" (a bare "src" names nothing).
    const Attribute* src = piece.kind == Piece::Tag ? findAttribute(text, piece, "src") : nullptr;
    if (src && src->value.isValid() && treatment == Treatment::Remove)
      return;
    if (piece.kind != Piece::Tag) {
      out.append(bytes);
      return;
    }
    QByteArray low;
    if (treatment == Treatment::LowSrc && src && src->value.isValid() && lowSrcFor &&
        !findAttribute(text, piece, "lowsrc"))
      low = lowSrcFor(text.mid(src->value.start, src->value.length()));
    // Values whose files have other names in the destination, in order.
    qsizetype at = piece.span.start;
    if (renamed) {
      for (const Attribute& a : piece.attributes) {
        if (!a.value.isValid())
          continue;
        const QByteArray name = lowerAscii(text.mid(a.name.start, a.name.length()));
        if (name != "src" && name != "lowsrc" && name != "background")
          continue;
        const QByteArray to = renamed(text.mid(a.value.start, a.value.length()));
        if (to.isEmpty())
          continue;
        out.append(text.constData() + at, a.value.start - at);
        out.append(to);
        at = a.value.end;
      }
    }
    if (low.isEmpty()) {
      out.append(text.constData() + at, piece.span.end - at);
      return;
    }
    out.append(text.constData() + at, piece.insertAt - at);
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
