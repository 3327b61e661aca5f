// libFuzzer target: the image-shrinking wizard's page scan and rewrite on
// arbitrary bytes. Besides not crashing:
// - the pieces of a page cover it in order, without gaps;
// - every name the scan lists is a non-empty piece of the page;
// - "Replace Images" gives the page back byte for byte, and so does every
//   treatment for a page where no "src=" stands where an attribute could;
// - "Insert image as LOWSRC" only inserts: without its insertions the page
//   is what it was;
// - "Remove all images" only drops bytes: what remains is in the page, in
//   order.

#include "slimwell/PageRewrite.h"
#include "slimwell/PageScan.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

using namespace slimwell;

namespace {

void check(bool ok)
{
  if (!ok)
    __builtin_trap();
}

bool isBlank(char c)
{
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

// A "src" followed by blanks and "=" after a blank, slash or quote.
bool mayHoldSrc(const QByteArray& lower)
{
  for (qsizetype p = lower.indexOf("src"); p >= 0; p = lower.indexOf("src", p + 1)) {
    if (p == 0)
      continue;
    const char before = lower[p - 1];
    if (!isBlank(before) && before != '/' && before != '"' && before != '\'')
      continue;
    qsizetype q = p + 3;
    while (q < lower.size() && isBlank(lower[q]))
      ++q;
    if (q < lower.size() && lower[q] == '=')
      return true;
  }
  return false;
}

bool isSubsequence(const QByteArray& part, const QByteArray& whole)
{
  qsizetype j = 0;
  for (qsizetype i = 0; i < whole.size() && j < part.size(); ++i) {
    if (whole[i] == part[j])
      ++j;
  }
  return j == part.size();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const QByteArray page(reinterpret_cast<const char*>(data), qsizetype(size));

  qsizetype at = 0;
  for (const Piece& piece : splitPage(page)) {
    check(piece.span.start == at && piece.span.end > piece.span.start);
    if (piece.kind == Piece::Tag)
      check(piece.insertAt > piece.span.start && piece.insertAt < piece.span.end);
    at = piece.span.end;
  }
  check(at == page.size());

  for (const char* name : {"background", "src", "lowsrc"}) {
    for (const QByteArray& value : ParseFile(page, name))
      check(!value.isEmpty() && page.contains(value));
  }

  const QByteArray marker = " LOWSRC=\"@L@\"";
  const LowSrcLookup lookup = [](const QByteArray&) { return QByteArray("@L@"); };
  const QByteArray lowsrc = rewritePage(page, Treatment::LowSrc, lookup);
  const QByteArray removed = rewritePage(page, Treatment::Remove, lookup);
  check(rewritePage(page, Treatment::Replace, lookup) == page);
  if (!mayHoldSrc(lowerAscii(page))) {
    check(lowsrc == page);
    check(removed == page);
  }
  if (!page.contains("@L@"))
    check(QByteArray(lowsrc).replace(marker, "") == page);
  check(isSubsequence(removed, page));
  return 0;
}
