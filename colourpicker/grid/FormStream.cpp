/*
 * Reads and writes a stream of tagged values: each value is one type byte followed by its bytes,
 * with integers little-endian and names as a length byte plus Latin-1 text. TWriter appends to its
 * byte array, and TReader moves a position through its byte array, throwing EReadError when the
 * data runs out or a tag is wrong. Properties pair up by name. The writer emits the name and then
 * the value. The reader first needs ReadPropName to set the current name, and then the first
 * DefineProperty or DefineBinaryProperty with a matching name reads that value.
 */
#include "colourpicker/grid/FormStream.h"

#include <limits>

namespace {
// The four bytes that open every stream; ReadSignature rejects any input that does not start with
// them.
const QByteArray kSignature("TPF0");

[[noreturn]] void fail(const QString& what)
{
  throw EReadError(what.toStdString());
}
} // namespace

// ---------------------------------------------------------------------------
// TWriter

void TWriter::writeU32(quint32 v)
{
  // Lowest byte first, so 0x01020304 is appended as 04 03 02 01; readU32 assembles the bytes in
  // the same order.
  for (int i = 0; i < 4; ++i)
    m_out.append(char((v >> (8 * i)) & 0xFF));
}

void TWriter::writeShortName(const QByteArray& name)
{
  // One length byte, then the bytes, so the reader needs no terminator.
  m_out.append(char(quint8(name.size())));
  m_out.append(name.left(255));
}

void TWriter::DefineProperty(const char* name, const ReaderProc&, const WriterProc& write,
                             bool hasData)
{
  // Without data or a writer nothing is emitted, not even the name, so the reader never sees this
  // property.
  if (!hasData || !write)
    return;
  writeShortName(QByteArray(name));
  write(*this);
}

void TWriter::DefineBinaryProperty(const char* name, const BlockReader&, const BlockWriter& write,
                                   bool hasData)
{
  if (!hasData || !write)
    return;
  writeShortName(QByteArray(name));
  const QByteArray block = write();
  // A block is framed as the vaBinary tag, a 4-byte length and the raw bytes, which is exactly
  // what ReadBinary expects.
  m_out.append(char(vaBinary));
  writeU32(quint32(block.size()));
  m_out.append(block);
}

void TWriter::WriteSignature(const QString& className, const QString& objectName)
{
  m_out.append(kSignature);
  writeShortName(className.toLatin1());
  writeShortName(objectName.toLatin1());
}

void TWriter::WriteListBegin()
{
  m_out.append(char(vaList));
}

void TWriter::WriteListEnd()
{
  m_out.append(char(vaNull));
}

void TWriter::WriteInteger(qint64 value)
{
  // The narrowest of three forms that holds the value: -5 becomes vaInt8 FB, and 200 becomes
  // vaInt16 C8 00.
  if (value >= -128 && value <= 127) {
    m_out.append(char(vaInt8));
    m_out.append(char(qint8(value)));
  } else if (value >= -32768 && value <= 32767) {
    m_out.append(char(vaInt16));
    const quint16 v = quint16(qint16(value));
    m_out.append(char(v & 0xFF));
    m_out.append(char(v >> 8));
  } else {
    m_out.append(char(vaInt32));
    writeU32(quint32(qint32(value)));
  }
}

void TWriter::WriteString(const QString& value)
{
  // The short form is used only for text of at most 255 characters that are all ASCII; otherwise
  // the text goes out as UTF-8 with a 32-bit length, so "é" is written as vaUTF8String with length
  // 2.
  bool latin1 = value.size() <= 255;
  for (QChar c : value)
    if (c.unicode() > 0x7F)
      latin1 = false;
  if (latin1) {
    m_out.append(char(vaString));
    writeShortName(value.toLatin1());
  } else {
    const QByteArray utf8 = value.toUtf8();
    m_out.append(char(vaUTF8String));
    writeU32(quint32(utf8.size()));
    m_out.append(utf8);
  }
}

void TWriter::WriteBoolean(bool value)
{
  m_out.append(char(value ? vaTrue : vaFalse));
}

void TWriter::WriteIdent(const QString& ident)
{
  m_out.append(char(vaIdent));
  writeShortName(ident.toLatin1());
}

void TWriter::WriteSet(const QStringList& idents)
{
  m_out.append(char(vaSet));
  for (const QString& i : idents)
    writeShortName(i.toLatin1());
  // A zero length byte ends the set, and ReadSet stops on it.
  m_out.append(char(0));
}

// ---------------------------------------------------------------------------
// TReader

quint8 TReader::readByte()
{
  if (m_pos >= m_data.size())
    fail(QStringLiteral("The stream ends too early"));
  // Reading past the end throws rather than indexing out of range.
  return quint8(m_data[m_pos++]);
}

quint32 TReader::readU32()
{
  quint32 v = 0;
  for (int i = 0; i < 4; ++i)
    v |= quint32(readByte()) << (8 * i);
  return v;
}

QByteArray TReader::readBytes(qint64 n)
{
  // Comparing against the bytes left, rather than adding n to m_pos, keeps the check from
  // overflowing when a length read from the stream is huge.
  if (n < 0 || n > m_data.size() - m_pos)
    fail(QStringLiteral("The stream ends too early"));
  const QByteArray b = m_data.mid(m_pos, qsizetype(n));
  m_pos += qsizetype(n);
  return b;
}

TValueType TReader::readValueType()
{
  return TValueType(readByte());
}

QString TReader::ReadSignature()
{
  if (readBytes(4) != kSignature)
    fail(QStringLiteral("Not a stored form"));
  const QString className = QString::fromLatin1(readBytes(readByte()));
  readBytes(readByte()); // the object's name
  return className;
}

QString TReader::ReadPropName()
{
  m_prop = QString::fromLatin1(readBytes(readByte()));
  // The new name is unclaimed until a define with the same name reads its value.
  m_taken = false;
  return m_prop;
}

void TReader::DefineProperty(const char* name, const ReaderProc& read, const WriterProc&, bool)
{
  // Only the first matching define reads. Later defines with the same name and non-matching ones
  // leave the position unchanged.
  if (m_taken || !read || m_prop != QLatin1String(name))
    return;
  m_taken = true;
  read(*this);
}

void TReader::DefineBinaryProperty(const char* name, const BlockReader& read, const BlockWriter&,
                                   bool)
{
  if (m_taken || !read || m_prop != QLatin1String(name))
    return;
  m_taken = true;
  read(ReadBinary());
}

void TReader::ReadListBegin()
{
  if (readValueType() != vaList)
    fail(QStringLiteral("A list was expected in %1").arg(m_prop));
}

bool TReader::EndOfList()
{
  if (m_pos >= m_data.size())
    fail(QStringLiteral("The stream ends too early"));
  // Peeks without advancing, so ReadListEnd still has the vaNull to consume.
  return quint8(m_data[m_pos]) == vaNull;
}

void TReader::ReadListEnd()
{
  if (readValueType() != vaNull)
    fail(QStringLiteral("The end of a list was expected in %1").arg(m_prop));
}

qint32 TReader::ReadInteger()
{
  switch (readValueType()) {
  case vaInt8:
    return qint8(readByte());
  case vaInt16: {
    const quint16 lo = readByte();
    const quint16 hi = readByte();
    // The two bytes are joined and then sign-extended, so FE FF gives -2.
    return qint16(quint16(lo | (hi << 8)));
  }
  case vaInt32:
    return qint32(readU32());
  default:
    fail(QStringLiteral("A number was expected in %1").arg(m_prop));
  }
}

QString TReader::ReadString()
{
  switch (readValueType()) {
  case vaString:
    return QString::fromLatin1(readBytes(readByte()));
  case vaLString:
    // Accepted on reading even though TWriter never emits this tag.
    return QString::fromLatin1(readBytes(readU32()));
  case vaUTF8String:
    return QString::fromUtf8(readBytes(readU32()));
  default:
    fail(QStringLiteral("A text was expected in %1").arg(m_prop));
  }
}

bool TReader::ReadBoolean()
{
  switch (readValueType()) {
  case vaFalse:
    return false;
  case vaTrue:
    return true;
  default:
    fail(QStringLiteral("True or False was expected in %1").arg(m_prop));
  }
}

QString TReader::ReadIdent()
{
  if (readValueType() != vaIdent)
    fail(QStringLiteral("A name was expected in %1").arg(m_prop));
  return QString::fromLatin1(readBytes(readByte()));
}

QStringList TReader::ReadSet()
{
  if (readValueType() != vaSet)
    fail(QStringLiteral("A set was expected in %1").arg(m_prop));
  QStringList idents;
  for (;;) {
    const quint8 n = readByte();
    if (n == 0)
      return idents;
    idents << QString::fromLatin1(readBytes(n));
  }
}

QByteArray TReader::ReadBinary()
{
  if (readValueType() != vaBinary)
    fail(QStringLiteral("A block of bytes was expected in %1").arg(m_prop));
  return readBytes(readU32());
}
