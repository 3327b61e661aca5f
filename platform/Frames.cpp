#include "platform/Frames.h"

#include <QJsonDocument>
#include <QtEndian>

namespace platform::ipc {

QByteArray encodeFrame(const QJsonObject& object)
{
  const QByteArray body = QJsonDocument(object).toJson(QJsonDocument::Compact);
  QByteArray frame(4, '\0');
  qToBigEndian<quint32>(quint32(body.size()), frame.data());
  return frame + body;
}

void FrameReader::append(const QByteArray& bytes)
{
  if (bytes.isEmpty())
    return;
  // Frames already taken are cut off only now and then, so many small
  // frames in one piece cost no repeated moves of the rest.
  if (m_pos > 0 && (m_pos == m_buffer.size() || m_pos >= 65536)) {
    m_buffer.remove(0, m_pos);
    m_pos = 0;
  }
  m_buffer += bytes;
}

FrameReader::Result FrameReader::next(QJsonObject& out)
{
  const qsizetype have = m_buffer.size() - m_pos;
  if (have < 4)
    return Result::Incomplete;
  const quint32 length = qFromBigEndian<quint32>(m_buffer.constData() + m_pos);
  if (length == 0 || qint64(length) > m_cap)
    return Result::Bad;
  if (have < qsizetype(4) + qsizetype(length))
    return Result::Incomplete;
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(
      QByteArray::fromRawData(m_buffer.constData() + m_pos + 4, length), &error);
  m_pos += 4 + qsizetype(length);
  if (error.error != QJsonParseError::NoError || !doc.isObject())
    return Result::Bad;
  out = doc.object();
  return Result::Frame;
}

} // namespace platform::ipc
