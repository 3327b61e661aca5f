#pragma once

#include "Codec.h"

#include <mutex>

namespace slimwell {

// The real codec: pictures are read through the image library's readers at
// 24 bits per pixel, as the image control reads them by extension, and JPEG
// bytes are made with libjpeg exactly as the image library's JPEG writer
// makes them (default settings, the quality scaled as a baseline table, no
// smoothing), and read back as its JPEG reader reads them. So an encode kept
// in memory gives the bytes that loading the source into the image control
// and saving it at that quality would give.
class LibraryCodec : public ImageCodec {
public:
  bool load(const QString& path, Picture& picture, QString& error) const override;
  bool loadAs(const QString& path, const QString& extension, Picture& picture,
              QString& error) const override;
  bool encodeJpeg(const Picture& picture, int quality, QByteArray& jpeg,
                  QString& error) const override;
  bool decodeJpeg(const QByteArray& jpeg, Picture& picture, QString& error) const override;

private:
  // The library bindings keep one program-wide error pair.
  mutable std::mutex m_loadMutex;
};

} // namespace slimwell
