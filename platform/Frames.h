#pragma once

#include <QByteArray>
#include <QJsonObject>

#include <vector>

// The framing of messages between processes, over bytes only.
namespace platform::ipc {

// Window messages carry a few numbers; anything near this size is an attack
// or a bug.
constexpr qint64 messageFrameCap = 1024 * 1024;
// Whole documents travel through getalltext and replacealltext.
constexpr qint64 automationFrameCap = 64 * 1024 * 1024;

// JSON writes a character in at most six bytes ("\u001f"); the rest of a
// frame around one text (its id, its method, the names) is far below this.
constexpr qint64 jsonBytesPerCharacter = 6;
constexpr qint64 frameEnvelope = 64 * 1024;
// The longest text (in UTF-16 units) that is sure to fit in an automation
// frame whatever characters it holds: a document up to this length can be
// read whole by getalltext.
constexpr qint64 automationTextCap = (automationFrameCap - frameEnvelope) / jsonBytesPerCharacter;

// A frame is a 4-byte big-endian length followed by that many bytes of a
// JSON object.
QByteArray encodeFrame(const QJsonObject& object);
// The body alone (a frame without its 4 length bytes), sized exactly.
QByteArray encodeFrameBody(const QJsonObject& object);
QByteArray frameHead(qint64 bodySize);

// Splits a byte stream into frames of at most cap bytes. Pure: no sockets,
// so it can be driven with any bytes.
class FrameReader {
public:
  enum class Result { Incomplete, Frame, Bad };
  explicit FrameReader(qint64 cap) : m_cap(cap) {}
  void append(const QByteArray& bytes) { append(bytes.constData(), bytes.size()); }
  void append(const char* data, qint64 size);
  // Frame: out holds the next object. Bad: a length of 0 or above the cap,
  // or a body that is not a JSON object; the connection should be closed.
  // A length above the cap is Bad as soon as its 4 bytes are in, before any
  // of its body.
  Result next(QJsonObject& out);
  // Whether next() has a whole frame to give now, or a length it refuses.
  bool ready() const;
  // Bytes held that are not yet a whole frame (or not yet taken by next).
  qint64 buffered() const { return qint64(m_buffer.size()) - qint64(m_pos); }
  // Memory really held for them: the buffer's capacity, spare room
  // included. It never grows past what the frame being read announced, so
  // a frame costs about its own size, and it is let go once read.
  qint64 held() const { return qint64(m_buffer.capacity()); }

private:
  // Where the frame being read ends in m_buffer, once its length is known
  // and allowed; 0 otherwise.
  qsizetype announcedEnd() const;

  qint64 m_cap;
  std::vector<char> m_buffer;
  qsizetype m_pos = 0; // where the next frame starts in m_buffer
};

} // namespace platform::ipc
