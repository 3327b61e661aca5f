#pragma once

#include <QByteArray>
#include <QJsonObject>

// The framing of messages between processes, over bytes only.
namespace platform::ipc {

// Window messages carry a few numbers; anything near this size is an attack
// or a bug.
constexpr qint64 messageFrameCap = 1024 * 1024;
// Whole documents travel through getalltext and replacealltext.
constexpr qint64 automationFrameCap = 64 * 1024 * 1024;

// A frame is a 4-byte big-endian length followed by that many bytes of a
// JSON object.
QByteArray encodeFrame(const QJsonObject& object);

// Splits a byte stream into frames of at most cap bytes. Pure: no sockets,
// so it can be driven with any bytes.
class FrameReader {
public:
  enum class Result { Incomplete, Frame, Bad };
  explicit FrameReader(qint64 cap) : m_cap(cap) {}
  void append(const QByteArray& bytes);
  // Frame: out holds the next object. Bad: a length of 0 or above the cap,
  // or a body that is not a JSON object; the connection should be closed.
  // A length above the cap is Bad as soon as its 4 bytes are in, before any
  // of its body.
  Result next(QJsonObject& out);
  // Bytes held that are not yet a whole frame (or not yet taken by next).
  qint64 buffered() const { return m_buffer.size() - m_pos; }

private:
  qint64 m_cap;
  QByteArray m_buffer;
  qsizetype m_pos = 0; // where the next frame starts in m_buffer
};

} // namespace platform::ipc
