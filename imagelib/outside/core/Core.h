// Shared inner parts of the outside image libraries: bounded file reading,
// an RGB working picture, depth conversion and the safe file writer. No Qt.
#pragma once

#include "../dibapi.h"
#include "../ilerrors.h"
#include "platform/filecore/FileCore.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace velm {

// Largest file any reader takes into memory.
constexpr size_t kMaxFileBytes = 256u * 1024u * 1024u;

// Reads a whole file; VELM_ERR_OPEN or VELM_ERR_TOO_LARGE on failure, 1 on success.
int16_t readWholeFile(const char* name, std::vector<uint8_t>& out);

// 1 when a picture of w x h may be made, else VELM_ERR_TOO_LARGE (or
// VELM_ERR_TRUNCATED for a side below 1, which only a lying header gives).
int16_t checkDimensions(int64_t w, int64_t h);

// True for the depths the readers take: 0, 1, 4, 8, 24.
bool validBits(int bits);

// Bounds-checked little/big-endian reads from a byte range.
class ByteReader {
public:
  ByteReader(const uint8_t* data, size_t size) : p_(data), n_(size) {}
  size_t size() const { return n_; }
  size_t pos() const { return pos_; }
  size_t left() const { return pos_ <= n_ ? n_ - pos_ : 0; }
  bool seek(size_t pos)
  {
    if (pos > n_)
      return false;
    pos_ = pos;
    return true;
  }
  bool skip(size_t count) { return count <= left() ? (pos_ += count, true) : false; }
  bool u8(uint8_t& v)
  {
    if (left() < 1)
      return false;
    v = p_[pos_++];
    return true;
  }
  bool u16le(uint16_t& v)
  {
    if (left() < 2)
      return false;
    v = uint16_t(p_[pos_] | (p_[pos_ + 1] << 8));
    pos_ += 2;
    return true;
  }
  bool u32le(uint32_t& v)
  {
    if (left() < 4)
      return false;
    v = uint32_t(p_[pos_]) | (uint32_t(p_[pos_ + 1]) << 8) | (uint32_t(p_[pos_ + 2]) << 16) |
        (uint32_t(p_[pos_ + 3]) << 24);
    pos_ += 4;
    return true;
  }
  const uint8_t* here() const { return p_ + pos_; }
  const uint8_t* data() const { return p_; }

private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
};

inline uint16_t le16(const uint8_t* p)
{
  return uint16_t(p[0] | (p[1] << 8));
}
inline uint32_t le32(const uint8_t* p)
{
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint32_t be32(const uint8_t* p)
{
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The working picture of every reader: 8-bit red, green, blue per pixel.
struct Rgb {
  int32_t w = 0;
  int32_t h = 0;
  std::vector<uint8_t> px;

  // Allocates w x h filled with one colour; VELM_ERR_* or 1.
  int16_t alloc(int64_t width, int64_t height, uint8_t r = 0, uint8_t g = 0, uint8_t b = 0);
  uint8_t* row(int32_t y) { return px.data() + size_t(y) * size_t(w) * 3u; }
  const uint8_t* row(int32_t y) const { return px.data() + size_t(y) * size_t(w) * 3u; }
  void set(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b)
  {
    uint8_t* p = row(y) + size_t(x) * 3u;
    p[0] = r;
    p[1] = g;
    p[2] = b;
  }
};

struct Colour {
  uint8_t r, g, b;
};

// The 16 colours of the VGA palette, in its order.
extern const Colour kVgaPalette[16];

// An indexed picture: one palette index per pixel.
struct Indexed {
  int32_t w = 0;
  int32_t h = 0;
  std::vector<uint8_t> idx;
  std::vector<Colour> palette;
};

// Reduces to at most maxColours (2..256): exactly when the picture has no
// more colours than that, else with libimagequant (dithered when asked).
// False only when memory runs out.
bool reduceColours(const Rgb& in, int maxColours, bool dither, Indexed& out);
// Maps onto a fixed palette by nearest colour (Floyd-Steinberg when dither).
void mapToPalette(const Rgb& in, const Colour* palette, int count, bool dither, Indexed& out);
// Black and white from the luminance; an exact two-colour picture keeps its
// colours.
void toMonochrome(const Rgb& in, bool dither, Indexed& out);

// Makes the libraries' bitmap (and palette, for indexed depths) at the
// requested depth. bits 0 gives 4 bits with the VGA palette. VELM_ERR_* or 1.
int16_t deliver(const Rgb& img, int bits, int dither, VelmDib** out, VelmPalette** palette);
// An already indexed picture at 1, 4 or 8 bits with its own palette.
int16_t deliverIndexed(const Indexed& img, int bits, VelmDib** out, VelmPalette** palette);

// The colours of a bitmap; the palette (when given) replaces its colour table.
int16_t dibToRgb(const VelmDib* dib, const VelmPalette* palette, Rgb& out);

// The suite's one writer of users' files (platform/filecore) in the
// libraries' terms: a new exclusive file in the target's folder, held open
// from open() to commit(), renamed over the name on commit; anything not
// committed is removed. Links at the name and among its folders are
// followed only by the suite's one rule; the replacement keeps the owner,
// group and permission bits (without set-id and sticky bits) of the file it
// replaces, or nothing is written (a new file gets 0666 less the umask).
class AtomicFile {
public:
  AtomicFile() = default;
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;
  ~AtomicFile();
  // False when the folder cannot take the temporary file, or the target is
  // something other than a regular file (or a link to one, or nothing).
  bool open(const char* target);
  int fd() const { return stream_ ? ::fileno(stream_) : file_.fd(); }
  // Hands the descriptor to a stdio stream (then owned by the stream: call
  // commit()).
  FILE* stream();
  // Syncs, closes and renames. False when anything failed.
  bool commit();
  // Why open() or commit() failed: a VELM_ERR_* code.
  int16_t error() const { return error_; }
  // Why a writer failed with result on the stream: the system's reason
  // (error, the errno of the failed write) when the stream saw one, such as
  // a full disk, else result.
  int16_t writeFailure(int16_t result, int error) const;

private:
  bool fail(int16_t reason);

  int16_t error_ = VELM_ERR_WRITE;
  filecore::Replacement file_;
  FILE* stream_ = nullptr;
};

// Copies text into a buffer of size bytes (null-terminated); its length.
int copyText(const char* text, char* buffer, int size);

// Case-insensitive ASCII extension of a path, upper-cased, with its dot.
std::string upperExtension(const char* path);

// Sets *out to the text (up to size - 1 chars, null-terminated).
void setText(char* out, int size, const char* text);

// One entry of a library's own error texts.
struct ErrorText {
  int16_t code;
  const char* text;
};

// errorstring() of a library: the text of string id (an error code read as
// an unsigned 16-bit number) from the library's own table; an empty text
// when it has none. Returns the length copied.
template <size_t N> int errorText(const ErrorText (&table)[N], uint32_t id, char* buffer, int size)
{
  if (id <= 0xFFFF) {
    for (const ErrorText& e : table)
      if (e.code == int16_t(uint16_t(id)))
        return copyText(e.text, buffer, size);
  }
  return copyText("", buffer, size);
}

// Reads the whole file and returns use(data, size); a failure to read or
// to allocate comes back as an error code, never as an exception through
// the C interface.
template <class Use> int16_t withFile(const char* name, Use use) noexcept
{
  try {
    std::vector<uint8_t> data;
    const int16_t result = readWholeFile(name, data);
    if (result < 1)
      return result;
    return use(data.data(), data.size());
  } catch (...) {
    return VELM_ERR_MEMORY;
  }
}

// Stores a value through an out pointer the caller may leave null.
template <class T, class V> void putOut(T* out, V value)
{
  if (out)
    *out = T(value);
}

// Reads a file and decodes it with decode(data, size, Rgb&), then hands
// over the picture at the requested depth, a partial one too.
template <class Decode>
int16_t readWith(const char* name, int bits, int dither, VelmDib** bitmap, VelmPalette** palette,
                 Decode decode) noexcept
{
  if (!bitmap)
    return VELM_ERR_ARGUMENT;
  *bitmap = nullptr;
  if (palette)
    *palette = nullptr;
  if (!validBits(bits))
    return VELM_ERR_ARGUMENT;
  return withFile(name, [&](const uint8_t* data, size_t size) {
    Rgb rgb;
    int16_t result = decode(data, size, rgb);
    if (rgb.w > 0) {
      // Also a partial picture is handed over with the error.
      const int16_t delivered = deliver(rgb, bits, dither, bitmap, palette);
      if (result == 1)
        result = delivered;
    }
    return result;
  });
}

} // namespace velm
