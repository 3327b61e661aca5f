#pragma once

#include "Codec.h"

#include <QByteArray>
#include <QString>

namespace slimwell {

struct ChainResult {
  bool ok = false;
  QByteArray jpeg; // the bytes of the last pass: what the file holds
  int quality = 0; // quality of the last pass
  int passes = 0;
  QString error;
};

// The automatic recompression of one picture: qualities 90, 85, ... 5, each
// pass encoding the picture the previous pass wrote (as if the file just
// written were loaded again), until the result is smaller than limit bytes
// or quality 5 has been written.
ChainResult recompressToLimit(const ImageCodec& codec, const Picture& source, qint64 limit);

} // namespace slimwell
