#include "Recompress.h"

namespace slimwell {

ChainResult recompressToLimit(const ImageCodec& codec, const Picture& source, qint64 limit)
{
  ChainResult r;
  if (!codec.encodeJpeg(source, 90, r.jpeg, r.error))
    return r;
  r.quality = 90;
  r.passes = 1;
  while (r.jpeg.size() >= limit && r.quality > 5) {
    // The next pass starts from what this pass wrote.
    QByteArray next;
    if (!codec.reencodeJpeg(r.jpeg, r.quality - 5, next, r.error))
      return r;
    r.jpeg = std::move(next);
    r.quality -= 5;
    ++r.passes;
  }
  r.ok = true;
  return r;
}

} // namespace slimwell
