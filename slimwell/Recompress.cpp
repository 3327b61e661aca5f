#include "Recompress.h"

namespace slimwell {

ChainResult recompressToLimit(const ImageCodec& codec, const Picture& source, qint64 limit)
{
  ChainResult r;
  Picture current = source;
  for (int quality = 90;; quality -= 5) {
    if (!codec.encodeJpeg(current, quality, r.jpeg, r.error))
      return r;
    r.quality = quality;
    ++r.passes;
    if (r.jpeg.size() < limit || quality <= 5)
      break;
    // The next pass starts from what this pass wrote.
    if (!codec.decodeJpeg(r.jpeg, current, r.error))
      return r;
  }
  r.ok = true;
  return r;
}

} // namespace slimwell
