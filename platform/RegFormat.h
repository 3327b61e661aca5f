#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// The settings file's text format, the ".reg" export syntax: parsing and
// writing over bytes, with no file, lock or cache. Key paths stay within the
// limits the system sets for registry keys, so no file can make a tree that
// is too deep or names too long to write back.
//
// A tree holds each value as the bytes of its line in the file, and each key
// name as its bytes in its key line, mostly as spans of the file that was
// read: no string of its own per value, so a file of a million values is
// held in about twice its size and written by copying spans.
namespace platform::reg {

enum class ValueType { None, String, Integer, Binary };

constexpr int maxKeyDepth = 512;          // levels below the root
constexpr int maxKeyNameLength = 255;     // characters of one key name
constexpr int maxKeyPathLength = 32767;   // characters of a whole key path
constexpr int maxValueNameLength = 16383; // characters of a value name

// A value's contents, decoded.
struct ValueData {
  ValueType type = ValueType::String;
  QString text;
  qint32 number = 0;
  QByteArray data;
};

// The bytes a tree's names and values point into: files it was read from or
// written to, and blocks for what was set since. Shared with copies of the
// tree; what one copy adds later goes into blocks of its own.
class Strings {
public:
  Strings() = default;
  Strings(const Strings& o) : m_kept(o.m_kept) {}
  Strings& operator=(const Strings& o)
  {
    m_kept = o.m_kept;
    m_block.reset();
    m_used = m_capacity = 0;
    return *this;
  }
  Strings(Strings&&) = default;
  Strings& operator=(Strings&&) = default;

  // bytes stay alive as long as the tree, so spans of it can be held.
  void keep(const QByteArray& bytes) { m_kept.push_back(std::make_shared<QByteArray>(bytes)); }
  // A copy of bytes that lives as long as the tree.
  QByteArrayView store(QByteArrayView bytes);

private:
  std::vector<std::shared_ptr<const void>> m_kept;
  std::shared_ptr<char[]> m_block; // being filled; only this tree writes into it
  size_t m_used = 0;
  size_t m_capacity = 0;
};

class Tree;

// One key: its values in first-written order and its subkeys in
// first-created order, each beside a hash index from the folded name to its
// place, so that a file of many siblings is read, looked up and written in
// linear time while its order is kept.
class Node {
public:
  // One value: its line as written ("name"=data or @=data, no line break).
  class Value {
  public:
    QString name() const;
    ValueType type() const;
    QString text() const;    // a string's text
    qint32 number() const;   // an integer
    QByteArray data() const; // a binary value's bytes
    QByteArrayView line() const { return {m_line, qsizetype(m_size)}; }

  private:
    friend class Node;
    friend class Tree;
    Value(const char* line, quint32 size, quint32 hash) : m_line(line), m_size(size), m_hash(hash)
    {
    }
    QByteArrayView nameBytes() const; // as written: @ or quoted
    QByteArrayView dataBytes() const; // after the "="
    // Sixteen bytes: a million values cost sixteen megabytes beside the file.
    const char* m_line = nullptr;
    quint32 m_size = 0;
    quint32 m_hash = 0; // of the folded name
  };

  Node();
  Node(const Node& o);
  Node& operator=(const Node& o);
  Node(Node&&) noexcept;
  Node& operator=(Node&&) noexcept;
  ~Node();

  QString name() const;
  QByteArrayView nameBytes() const { return {m_name, qsizetype(m_nameSize)}; }

  const std::vector<Value>& values() const;
  const std::vector<Node>& children() const; // listed sorted by callers

  const Node* child(const QString& n) const;
  Node* child(const QString& n);
  bool removeChild(const QString& n); // with everything under it
  qsizetype valueIndex(const QString& n) const;
  const Value* value(const QString& n) const;
  bool removeValue(const QString& n);

private:
  friend class Tree;
  struct Body;
  Body& body();

  const char* m_name = nullptr; // UTF-8, in the tree's strings
  quint32 m_nameSize = 0;
  quint32 m_hash = 0;
  std::unique_ptr<Body> m_body; // only for a key that holds something
};

// A whole file's keys and the bytes they point into. Whatever sets a name or
// a value goes through the tree, which keeps the bytes.
class Tree {
public:
  Node root;

  // A new key's name is held where given (its UTF-8 bytes, which live as
  // long as the tree), else copied.
  Node& ensureChild(Node& node, const QString& n, QByteArrayView held = {});
  // Every part must have passed keyPathProblem.
  Node& ensureKey(const QStringList& parts, QByteArrayView heldLast = {});
  // Sets a value, keeping the name's first-written case and its place.
  // False when it already held exactly this.
  bool setValue(Node& node, const QString& name, const ValueData& v);

  Strings strings;

private:
  friend QByteArray serialize(const Tree& tree);
  friend QByteArray serializeAndHold(Tree& tree);
  friend bool parse(const QByteArray& bytes, Tree& tree, QString& error, bool* headed);
  template <bool Hold, typename T> static QByteArray write(T& tree);
  void trim(); // gives back the room lists grew beyond what they hold
  // Puts a value whose line is line and whose name is folded when folded;
  // held tells whether line already lives as long as the tree.
  bool putValue(Node& node, QByteArrayView line, qsizetype nameEnd, QStringView folded, bool held);
};

// "a\b\c" -> {"a", "b", "c"}; empty parts (a leading "\") are dropped.
QStringList keyParts(const QString& key);
// Why a key path cannot be stored (too deep, a name too long, a control
// character, text that cannot be encoded), or an empty string when it can.
QString keyPathProblem(const QStringList& parts);
// The same for a value's name and for a value's text.
QString valueNameProblem(const QString& name);
QString textProblem(const QString& text);

const Node* findKey(const Node& root, const QStringList& parts);
Node* findKey(Node& root, const QStringList& parts);

// Integer text as the framework's conversion takes it: optional leading
// blanks, a sign, decimal digits or "$"/"0x" hexadecimal (all 32 bits).
std::optional<qint32> parseInteger(const QString& text);

// False with error (saying where) when bytes are not a settings file within
// the limits above; tree then holds what was read so far. headed, when
// given, tells whether the text began with the header line (an empty text
// reads as an empty tree but holds no settings text at all). The tree keeps
// bytes and points into them.
bool parse(const QByteArray& bytes, Tree& tree, QString& error, bool* headed = nullptr);
QByteArray serialize(const Tree& tree);
// The same, and the tree then points into the bytes written instead of
// what it held before, which it lets go.
QByteArray serializeAndHold(Tree& tree);

} // namespace platform::reg
