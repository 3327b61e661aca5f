// Drives the socket frame reader with any bytes, fed in pieces whose sizes
// come from the input, as a hostile peer could send them. Whatever is split
// how it may, the frames that come out are the same, and the memory held
// stays bounded by the frame cap.
#include "platform/Frames.h"

#include <QList>

#include <cstdint>
#include <cstdlib>

namespace {

constexpr qint64 cap = 4096;

struct Outcome {
  QList<QJsonObject> frames;
  bool bad = false;
  bool operator==(const Outcome&) const = default;
};

Outcome readAll(const QByteArray& stream, const QByteArray& cuts)
{
  platform::ipc::FrameReader reader(cap);
  Outcome out;
  qsizetype pos = 0;
  qsizetype cut = 0;
  while (pos < stream.size() && !out.bad) {
    const qsizetype piece = cuts.isEmpty() ? stream.size() : 1 + quint8(cuts[cut++ % cuts.size()]);
    reader.append(stream.mid(pos, piece));
    pos += piece;
    QJsonObject frame;
    for (;;) {
      const auto r = reader.next(frame);
      if (r == platform::ipc::FrameReader::Result::Frame) {
        out.frames.append(frame);
        continue;
      }
      out.bad = r == platform::ipc::FrameReader::Result::Bad;
      break;
    }
    // Never more than one unfinished frame and the piece that came last (the
    // whole stream, when it comes in one piece).
    if (reader.buffered() < 0 || reader.buffered() > cap + 4 + piece)
      std::abort();
    // The memory really held stays near that: frames already taken (cut off
    // at 64 KiB), one unfinished frame and one piece, grown by half at most.
    if (reader.held() < reader.buffered() || reader.held() > 2 * (65536 + cap + 4 + piece))
      std::abort();
  }
  return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1)
    return 0;
  // The first byte says how many of the next bytes are piece sizes.
  const qsizetype cutCount = qsizetype(data[0] % 16);
  if (size < size_t(1 + cutCount))
    return 0;
  const QByteArray cuts(reinterpret_cast<const char*>(data + 1), cutCount);
  const QByteArray stream(reinterpret_cast<const char*>(data + 1 + cutCount),
                          qsizetype(size - 1 - size_t(cutCount)));
  const Outcome whole = readAll(stream, QByteArray());
  const Outcome pieces = readAll(stream, cuts);
  if (!(whole == pieces))
    std::abort();
  // Every frame read writes back as a frame that reads the same.
  for (const QJsonObject& f : whole.frames) {
    platform::ipc::FrameReader again(1 << 30);
    again.append(platform::ipc::encodeFrame(f));
    QJsonObject back;
    if (again.next(back) != platform::ipc::FrameReader::Result::Frame || back != f)
      std::abort();
  }
  return 0;
}
