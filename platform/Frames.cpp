#include "platform/Frames.h"

#include <QJsonDocument>
#include <QtEndian>

#include <algorithm>

namespace platform::ipc {

namespace {

// A buffer emptied of frames keeps this much room for the next ones; more
// is let go.
constexpr qsizetype keptRoom = 64 * 1024;

} // namespace

QByteArray frameHead(qint64 bodySize)
{
  QByteArray head(4, '\0');
  qToBigEndian<quint32>(quint32(bodySize), head.data());
  return head;
}

QByteArray encodeFrameBody(const QJsonObject& object)
{
  QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
  // The writer grows its buffer as it goes; a reply waiting for its peer
  // should hold no more than its own bytes.
  body.squeeze();
  return body;
}

QByteArray encodeFrame(const QJsonObject& object)
{
  const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
  QByteArray frame;
  frame.reserve(4 + body.size());
  frame += frameHead(body.size());
  frame += body;
  return frame;
}

qsizetype FrameReader::announcedEnd() const
{
  if (qsizetype(m_buffer.size()) - m_pos < 4)
    return 0;
  const quint32 length = qFromBigEndian<quint32>(m_buffer.data() + m_pos);
  if (length == 0 || qint64(length) > m_cap)
    return 0;
  return m_pos + 4 + qsizetype(length);
}

void FrameReader::append(const char* data, qint64 size)
{
  if (size <= 0)
    return;
  // Frames already taken are cut off only now and then, so many small
  // frames in one piece cost no repeated moves of the rest.
  if (m_pos > 0 && (m_pos == qsizetype(m_buffer.size()) || m_pos >= keptRoom)) {
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + m_pos);
    m_pos = 0;
  }
  const size_t need = m_buffer.size() + size_t(size);
  if (need > m_buffer.capacity()) {
    // Grow by half at a time (linear copying overall), but never past the
    // end of the frame being read: a peer cannot make us hold more than
    // the frame it announced plus what it sent.
    size_t want = std::max(need, m_buffer.capacity() + m_buffer.capacity() / 2);
    if (const qsizetype end = announcedEnd(); end > 0)
      want = std::min(want, std::max(need, size_t(end)));
    m_buffer.reserve(want);
  }
  m_buffer.insert(m_buffer.end(), data, data + size);
}

bool FrameReader::ready() const
{
  const qsizetype have = qsizetype(m_buffer.size()) - m_pos;
  if (have < 4)
    return false;
  const quint32 length = qFromBigEndian<quint32>(m_buffer.data() + m_pos);
  return length == 0 || qint64(length) > m_cap || have >= qsizetype(4) + qsizetype(length);
}

FrameReader::Result FrameReader::next(QJsonObject& out)
{
  const qsizetype have = qsizetype(m_buffer.size()) - m_pos;
  if (have < 4)
    return Result::Incomplete;
  const quint32 length = qFromBigEndian<quint32>(m_buffer.data() + m_pos);
  if (length == 0 || qint64(length) > m_cap)
    return Result::Bad;
  if (have < qsizetype(4) + qsizetype(length))
    return Result::Incomplete;
  QJsonParseError error;
  const QJsonDocument doc =
      QJsonDocument::fromJson(QByteArray::fromRawData(m_buffer.data() + m_pos + 4, length), &error);
  m_pos += 4 + qsizetype(length);
  if (m_pos == qsizetype(m_buffer.size())) {
    // Everything is taken: a large frame's room is let go at once.
    m_pos = 0;
    if (m_buffer.capacity() > size_t(keptRoom))
      std::vector<char>().swap(m_buffer);
    else
      m_buffer.clear();
  }
  if (error.error != QJsonParseError::NoError || !doc.isObject())
    return Result::Bad;
  out = doc.object();
  return Result::Frame;
}

} // namespace platform::ipc
