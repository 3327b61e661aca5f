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
  QByteArray out;
  out.reserve(text.size() + text.size() / 16);
  const QByteArray lower = lowerAscii(text);
  qsizetype p = 0;
  const qsizetype n = text.size();
  while (p < n) {
    const qsizetype lt = text.indexOf('<', p);
    if (lt < 0) {
      out.append(text.constData() + p, n - p);
      break;
    }
    out.append(text.constData() + p, lt - p);
    const qsizetype gt = text.indexOf('>', lt + 1);
    if (gt < 0) {
      // A "<" that nothing closes is text, not a markup eating the page.
      out.append(text.constData() + lt, n - lt);
      break;
    }
    p = gt + 1;
    const QByteArrayView markup(text.constData() + lt, gt + 1 - lt);
    if (markup.startsWith("<!--")) {
      out.append(markup);
      continue;
    }
    const AttributeValue src = findAttribute(lower, "src", lt + 1, gt);
    if (!src.found()) {
      out.append(markup);
      continue;
    }
    if (treatment == Treatment::Remove)
      continue;
    if (treatment == Treatment::LowSrc &&
        QByteArrayView(lower.constData() + lt, gt + 1 - lt).indexOf("lowsrc") < 0 && lowSrcFor) {
      const QByteArray low = lowSrcFor(text.mid(src.start, src.length));
      if (!low.isEmpty()) {
        out.append(text.constData() + lt, gt - lt);
        out.append(" LOWSRC=\"");
        out.append(low);
        out.append("\">");
        continue;
      }
    }
    out.append(markup);
  }
  return out;
}

} // namespace slimwell
