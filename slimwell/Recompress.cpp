#include "Recompress.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

// How the pass is found without encoding every quality in between.
//
// The walk tries 90, 85, ... 5 and keeps the first pass under the limit. As
// long as sizes fall as quality falls, "pass k is under the limit" is false
// up to some pass and true from there on, so the walk's pass is the
// smallest k that fits, and any encode tells on which side of it k lies. The
// search keeps the largest pass seen above the limit (tooBig) and the
// smallest pass seen under it (fits); the answer lies in (tooBig, fits], and
// the search ends when the two are neighbours. The pass it then keeps is
// exactly the walk's, each side confirmed by an encode of the whole picture.
//
// Which passes to encode is guided by an estimate: a large picture is also
// encoded as a strip made of every eighth band of 16 rows, which costs an
// eighth of an encode, and the strip's size scaled up to the whole picture
// predicts each pass's size. A binary search over these predictions gives
// the likely pass; the search encodes it and its neighbour, and only when the
// prediction was wrong steps on (then halves the remaining range). So a
// picture costs one decode, a few strip encodes and usually two encodes.
//
// Where sizes do not fall with quality, the search still returns a pass under
// the limit when it met one (the smallest it saw), else quality 5.

namespace slimwell {

namespace {

constexpr int kBandRows = 16;   // one row of JPEG blocks at 2x2 chroma sampling
constexpr int kSampleEvery = 8; // every eighth band goes into the strip
constexpr int kMinBands = 32;   // smaller pictures are searched without a strip

class SizeEstimate {
public:
  SizeEstimate(const ImageCodec& codec, const Picture& source) : m_codec(codec)
  {
    const int bands = (source.height + kBandRows - 1) / kBandRows;
    if (bands < kMinBands || source.isEmpty())
      return;
    const std::size_t row = std::size_t(source.width) * source.components;
    m_strip.width = source.width;
    m_strip.components = source.components;
    int rows = 0;
    for (int b = kSampleEvery / 2; b < bands; b += kSampleEvery) {
      const int first = b * kBandRows;
      const int count = std::min(kBandRows, source.height - first);
      m_strip.pixels.insert(m_strip.pixels.end(), source.pixels.begin() + row * first,
                            source.pixels.begin() + row * (first + count));
      rows += count;
    }
    m_strip.height = rows;
    m_scale = double(source.height) / double(rows);
    // Headers and tables do not grow with the picture: measured on a tiny
    // picture, they are left out of the scaling.
    Picture tiny;
    tiny.width = tiny.height = kBandRows;
    tiny.components = source.components;
    tiny.pixels.assign(std::size_t(kBandRows) * kBandRows * source.components, 128);
    QByteArray bytes;
    QString error;
    if (codec.encodeJpeg(tiny, 50, bytes, error))
      m_fixed = bytes.size();
    else
      m_strip = Picture();
  }

  bool available() const { return !m_strip.isEmpty(); }

  // The predicted size of pass k; nothing when the strip cannot be encoded.
  std::optional<double> size(int k)
  {
    if (!m_sizes[k]) {
      QByteArray bytes;
      QString error;
      if (!m_codec.encodeJpeg(m_strip, passQuality(k), bytes, error))
        return std::nullopt;
      m_sizes[k] = double(bytes.size() - m_fixed) * m_scale + double(m_fixed);
    }
    return m_sizes[k];
  }

private:
  const ImageCodec& m_codec;
  Picture m_strip;
  double m_scale = 1;
  qint64 m_fixed = 0;
  std::array<std::optional<double>, kPasses> m_sizes;
};

// The first pass predicted under the limit (kPasses: none), by a binary
// search over the predicted sizes; nothing when there is no prediction.
std::optional<int> predictedPass(SizeEstimate& estimate, qint64 limit)
{
  if (!estimate.available())
    return std::nullopt;
  int lo = 0, hi = kPasses;
  while (lo < hi) {
    const int mid = (lo + hi) / 2;
    const std::optional<double> s = estimate.size(mid);
    if (!s)
      return std::nullopt;
    if (*s < double(limit))
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

} // namespace

RecompressResult recompressToLimit(const ImageCodec& codec, const Picture& source, qint64 limit,
                                   const std::atomic<bool>* cancel)
{
  RecompressResult r;
  SizeEstimate estimate(codec, source);
  const std::optional<int> predicted = predictedPass(estimate, limit);

  int tooBig = -1;      // largest pass seen at or above the limit
  int fits = kPasses;   // smallest pass seen under it
  QByteArray fitBytes;  // the encode of `fits`
  QByteArray lastBytes; // the encode of the last pass, quality 5
  int last = -1;
  bool lastUnder = false;
  while (fits - tooBig > 1) {
    int k = (tooBig + fits) / 2; // halve the range
    if (r.encodes == 0) {
      // Without a prediction, quality 90 first: a picture just above the
      // threshold is done in one pass, as by the walk.
      k = predicted ? std::min(*predicted, kPasses - 1) : 0;
    } else if (r.encodes == 1 && predicted) {
      k = last + (lastUnder ? -1 : 1); // the neighbour that confirms the prediction
      if (k <= tooBig || k >= fits)
        k = (tooBig + fits) / 2;
    }
    if (cancel && cancel->load()) {
      r.cancelled = true;
      return r;
    }
    QByteArray bytes;
    if (!codec.encodeJpeg(source, passQuality(k), bytes, r.error))
      return r;
    ++r.encodes;
    const bool under = bytes.size() < limit;
    last = k;
    lastUnder = under;
    if (under) {
      fits = k;
      fitBytes = std::move(bytes);
    } else {
      tooBig = k;
      if (k == kPasses - 1)
        lastBytes = std::move(bytes);
    }
  }
  r.ok = true;
  r.underLimit = fits < kPasses;
  r.quality = passQuality(r.underLimit ? fits : kPasses - 1);
  r.jpeg = r.underLimit ? std::move(fitBytes) : std::move(lastBytes);
  return r;
}

} // namespace slimwell
