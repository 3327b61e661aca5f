#pragma once

#include "Codec.h"

#include <QByteArray>
#include <QString>

#include <atomic>

namespace slimwell {

struct RecompressResult {
  bool ok = false;
  QByteArray jpeg;         // the chosen pass: what the file holds
  int quality = 0;         // its quality
  bool underLimit = false; // false: still not under the limit at quality 5
  int encodes = 0;         // encodes of the whole picture the search made
  bool cancelled = false;  // stopped between encodes, as asked
  QString error;
};

// The automatic recompression of one picture: of the qualities 90, 85, ...
// 5, the first whose encode of the source is smaller than limit bytes, else
// quality 5. Each pass encodes the source picture itself, so the result
// carries one generation of loss.
// With `cancel`, the search stops before any encode once it is true.
RecompressResult recompressToLimit(const ImageCodec& codec, const Picture& source, qint64 limit,
                                   const std::atomic<bool>* cancel = nullptr);

// The quality of pass k (0 to 17): 90 - 5k.
constexpr int kPasses = 18;
constexpr int passQuality(int k)
{
  return 90 - 5 * k;
}

} // namespace slimwell
