#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// The settings file's text format, the ".reg" export syntax: parsing and
// writing over bytes, with no file, lock or cache. Key paths stay within the
// limits the system sets for registry keys, so no file can make a tree that
// is too deep or names too long to write back.
namespace platform::reg {

enum class ValueType { None, String, Integer, Binary };

constexpr int maxKeyDepth = 512;          // levels below the root
constexpr int maxKeyNameLength = 255;     // characters of one key name
constexpr int maxKeyPathLength = 32767;   // characters of a whole key path
constexpr int maxValueNameLength = 16383; // characters of a value name

// One key: its values in first-written order and its subkeys in
// first-created order, each beside a hash from the folded name to its place,
// so that a file of many siblings is read, looked up and written in linear
// time while its order is kept.
class Node {
public:
  struct Value {
    QString name;
    ValueType type = ValueType::String;
    QString text;
    qint32 number = 0;
    QByteArray data;

    bool sameData(const Value& o) const
    {
      return type == o.type && text == o.text && number == o.number && data == o.data;
    }
  };

  Node() = default;
  explicit Node(QString n) : name(std::move(n)) {}

  QString name;

  // Names compare without regard to case: two names are the same when their
  // folded forms are, and the index is keyed by that form.
  static QString foldedName(const QString& n) { return n.toCaseFolded(); }

  const QList<Value>& values() const { return m_values; }
  const std::vector<Node>& children() const { return m_children; } // listed sorted by callers

  const Node* child(const QString& n) const;
  Node* child(const QString& n);
  Node& ensureChild(const QString& n);
  bool removeChild(const QString& n); // with everything under it
  qsizetype valueIndex(const QString& n) const;
  const Value* value(const QString& n) const;
  // Sets a value, keeping the name's first-written case and its place.
  // False when it already held exactly this.
  bool setValue(Value v);
  bool removeValue(const QString& n);

private:
  QList<Value> m_values;
  std::vector<Node> m_children;
  QHash<QString, qsizetype> m_valueAt; // folded name -> index in m_values
  QHash<QString, qsizetype> m_childAt; // folded name -> index in m_children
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
// Every part must have passed keyPathProblem.
Node& ensureKey(Node& root, const QStringList& parts);

// Integer text as the framework's conversion takes it: optional leading
// blanks, a sign, decimal digits or "$"/"0x" hexadecimal (all 32 bits).
std::optional<qint32> parseInteger(const QString& text);

// False with error (saying where) when bytes are not a settings file within
// the limits above; root then holds what was read so far. headed, when
// given, tells whether the text began with the header line (an empty text
// reads as an empty tree but holds no settings text at all).
bool parse(const QByteArray& bytes, Node& root, QString& error, bool* headed = nullptr);
QByteArray serialize(const Node& root);

} // namespace platform::reg
