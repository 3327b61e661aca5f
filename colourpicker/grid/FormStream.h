#pragma once

// The stored-form format of a component: a signature, the class and object
// names, then its properties, each a short name followed by one value, up
// to an empty name. Values carry a type byte (the table below) and are
// little-endian. A component names its properties to a filer: the writer
// writes those that hold data, the reader hands each property it meets to
// the component's reader for that name.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

enum TValueType : unsigned char {
  vaNull = 0, // end of a list or of the properties
  vaList = 1,
  vaInt8 = 2,
  vaInt16 = 3,
  vaInt32 = 4,
  vaString = 6, // 1-byte length, Latin-1
  vaIdent = 7,  // 1-byte length, ASCII
  vaFalse = 8,
  vaTrue = 9,
  vaBinary = 10, // 4-byte length, raw bytes
  vaSet = 11,    // identifiers up to an empty one
  vaLString = 12,
  vaUTF8String = 20,
};

// A stream that does not read as the format or as the component's values.
class EReadError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TReader;
class TWriter;

class TFiler {
public:
  using ReaderProc = std::function<void(TReader&)>;
  using WriterProc = std::function<void(TWriter&)>;
  using BlockReader = std::function<void(const QByteArray&)>;
  using BlockWriter = std::function<QByteArray()>;

  virtual ~TFiler() = default;
  // A property in the value encoding; written only when hasData.
  virtual void DefineProperty(const char* name, const ReaderProc& read, const WriterProc& write,
                              bool hasData) = 0;
  // A property holding a block of raw bytes.
  virtual void DefineBinaryProperty(const char* name, const BlockReader& read,
                                    const BlockWriter& write, bool hasData) = 0;
};

class TWriter : public TFiler {
public:
  void DefineProperty(const char* name, const ReaderProc& read, const WriterProc& write,
                      bool hasData) override;
  void DefineBinaryProperty(const char* name, const BlockReader& read, const BlockWriter& write,
                            bool hasData) override;

  void WriteSignature(const QString& className, const QString& objectName);
  void WriteListBegin();
  void WriteListEnd();
  void WriteInteger(qint64 value); // the smallest of Int8, Int16, Int32
  void WriteString(const QString& value);
  void WriteBoolean(bool value);
  void WriteIdent(const QString& ident);
  void WriteSet(const QStringList& idents);
  const QByteArray& Data() const { return m_out; }

private:
  void writeShortName(const QByteArray& name);
  void writeU32(quint32 v);
  QByteArray m_out;
};

class TReader : public TFiler {
public:
  explicit TReader(const QByteArray& data) : m_data(data) {}

  void DefineProperty(const char* name, const ReaderProc& read, const WriterProc& write,
                      bool hasData) override;
  void DefineBinaryProperty(const char* name, const BlockReader& read, const BlockWriter& write,
                            bool hasData) override;

  // Reads the signature and names; returns the class name.
  QString ReadSignature();
  // The next property's name, or empty at the end of the properties.
  QString ReadPropName();
  // After the component defined its properties: was the current one taken?
  bool PropertyTaken() const { return m_taken; }
  void ReadListBegin();
  bool EndOfList(); // true at a list end (not consumed)
  void ReadListEnd();
  qint32 ReadInteger();
  QString ReadString();
  bool ReadBoolean();
  QString ReadIdent();
  QStringList ReadSet();
  QByteArray ReadBinary();
  bool AtEnd() const { return m_pos >= m_data.size(); }
  QString CurrentProperty() const { return m_prop; }

private:
  quint8 readByte();
  quint32 readU32();
  QByteArray readBytes(qint64 n);
  TValueType readValueType();
  QByteArray m_data;
  qsizetype m_pos = 0;
  QString m_prop;
  bool m_taken = false;
};
