#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

// The picture codec behind the recompression: the real one reads pictures as
// the image library does and writes JPEG as its writer does; tests use a fake.
namespace slimwell {

// Leaves new elements uninitialised: a picture's pixels are written whole
// by its decoder right after, so zeroing them first is wasted work.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept
  {
  }
  template <typename U>
  void construct(U* p) noexcept
  {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args)
  {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

// Pixels, 8 bits per component, rows packed: 3 components in the order
// blue, green, red (the image library's bitmap order), or 1 (grey).
struct Picture {
  int width = 0;
  int height = 0;
  int components = 3;
  std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>> pixels;

  bool isEmpty() const { return width <= 0 || height <= 0; }
  QImage toImage() const;
  static Picture fromImage(const QImage& image);
};

// Every operation may be called from several threads at once.
class ImageCodec {
public:
  virtual ~ImageCodec() = default;
  // Reads a picture file the way the image control reads it (by its extension).
  virtual bool load(const QString& path, Picture& picture, QString& error) const = 0;
  // The same for a file whose name tells nothing (an open descriptor's
  // "/proc/self/fd/N"), read as a file of that extension (".gif") is read.
  virtual bool loadAs(const QString& path, const QString& extension, Picture& picture,
                      QString& error) const
  {
    (void)extension;
    return load(path, picture, error);
  }
  // The bytes the image library's JPEG writer writes for this picture and quality.
  virtual bool encodeJpeg(const Picture& picture, int quality, QByteArray& jpeg,
                          QString& error) const = 0;
  // The picture the image control reads back from those bytes.
  virtual bool decodeJpeg(const QByteArray& jpeg, Picture& picture, QString& error) const = 0;
};

} // namespace slimwell
