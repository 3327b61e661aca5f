#include "platform/RegFormat.h"

#include <QStringDecoder>

#include <algorithm>
#include <utility>

namespace platform::reg {

namespace {

using Type = ValueType;

const QString kHeader = QStringLiteral("Windows Registry Editor Version 5.00");
const QString kRoot = QStringLiteral("HKEY_CURRENT_USER");

bool hasControlChar(const QString& s)
{
  return std::any_of(s.begin(), s.end(),
                     [](QChar c) { return c.unicode() < 0x20 || c == QChar(0x7F); });
}

int hexDigit(QChar c)
{
  const ushort u = c.unicode();
  if (u >= '0' && u <= '9')
    return u - '0';
  if (u >= 'a' && u <= 'f')
    return u - 'a' + 10;
  if (u >= 'A' && u <= 'F')
    return u - 'A' + 10;
  return -1;
}

QString quoted(const QString& s)
{
  QString out;
  out.reserve(s.size() + 2);
  out += QLatin1Char('"');
  for (QChar c : s) {
    switch (c.unicode()) {
    case '\\':
      out += QLatin1String("\\\\");
      break;
    case '"':
      out += QLatin1String("\\\"");
      break;
    case '\n':
      out += QLatin1String("\\n");
      break;
    case '\r':
      out += QLatin1String("\\r");
      break;
    default:
      if ((c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7F)
        out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
      else
        out += c;
    }
  }
  out += QLatin1Char('"');
  return out;
}

void writeValues(QString& out, const Node& node)
{
  for (const Node::Value& v : node.values) {
    out += v.name.isEmpty() ? QStringLiteral("@") : quoted(v.name);
    out += QLatin1Char('=');
    switch (v.type) {
    case Type::Integer:
      out += QStringLiteral("dword:%1").arg(quint32(v.number), 8, 16, QLatin1Char('0'));
      break;
    case Type::Binary: {
      out += QLatin1String("hex:");
      QStringList bytes;
      for (char b : v.data)
        bytes << QStringLiteral("%1").arg(uchar(b), 2, 16, QLatin1Char('0'));
      out += bytes.join(QLatin1Char(','));
      break;
    }
    case Type::String:
    case Type::None:
      out += quoted(v.text);
      break;
    }
    out += QLatin1Char('\n');
  }
}

} // namespace

QByteArray serialize(const Node& root)
{
  QString out = kHeader + QLatin1Char('\n');
  if (!root.values.isEmpty()) {
    out += QLatin1String("\n[") + kRoot + QLatin1String("]\n");
    writeValues(out, root);
  }
  // Depth first without recursion; one path grows and shrinks as it goes.
  struct Level {
    const Node* node;
    qsizetype pathLength;
    size_t next;
  };
  QString path = kRoot;
  std::vector<Level> stack{{&root, path.size(), 0}};
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.node->children.size()) {
      stack.pop_back();
      continue;
    }
    const Node& child = level.node->children[level.next++];
    path.truncate(level.pathLength);
    path += QLatin1Char('\\') + child.name;
    out += QLatin1String("\n[") + path + QLatin1String("]\n");
    writeValues(out, child);
    stack.push_back({&child, path.size(), 0});
  }
  return out.toUtf8();
}

namespace {

// Reads a quoted text starting at line[pos] == '"'; pos ends after the
// closing quote.
bool parseQuoted(const QString& line, qsizetype& pos, QString& out, QString& error)
{
  out.clear();
  for (qsizetype i = pos + 1; i < line.size(); ++i) {
    const QChar c = line[i];
    if (c == QLatin1Char('"')) {
      pos = i + 1;
      return true;
    }
    if (c != QLatin1Char('\\')) {
      out += c;
      continue;
    }
    if (++i >= line.size())
      break;
    switch (line[i].unicode()) {
    case '\\':
      out += QLatin1Char('\\');
      break;
    case '"':
      out += QLatin1Char('"');
      break;
    case 'n':
      out += QLatin1Char('\n');
      break;
    case 'r':
      out += QLatin1Char('\r');
      break;
    case 't':
      out += QLatin1Char('\t');
      break;
    case 'x': {
      const int hi = i + 1 < line.size() ? hexDigit(line[i + 1]) : -1;
      const int lo = i + 2 < line.size() ? hexDigit(line[i + 2]) : -1;
      if (hi < 0 || lo < 0) {
        error = QStringLiteral("bad \\x escape");
        return false;
      }
      out += QChar(hi * 16 + lo);
      i += 2;
      break;
    }
    default:
      error = QStringLiteral("unknown escape \\%1").arg(line[i]);
      return false;
    }
  }
  error = QStringLiteral("unterminated quoted text");
  return false;
}

bool onlyBlanks(const QString& s, qsizetype from)
{
  for (qsizetype i = from; i < s.size(); ++i)
    if (!s[i].isSpace())
      return false;
  return true;
}

bool decodeText(const QByteArray& bytes, QString& text)
{
  if (bytes.startsWith("\xFF\xFE")) {
    QStringDecoder decoder(QStringDecoder::Utf16LE);
    text = decoder(bytes.mid(2));
    return !decoder.hasError();
  }
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  text = decoder(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
  return !decoder.hasError();
}

} // namespace

bool parse(const QByteArray& bytes, Node& root, QString& error)
{
  QString text;
  if (!decodeText(bytes, text)) {
    error = QStringLiteral("the file is not UTF-8 text");
    return false;
  }
  const QStringList lines = text.split(QLatin1Char('\n'));
  bool header = false;
  Node* current = nullptr;
  for (qsizetype n = 0; n < lines.size(); ++n) {
    QString line = lines[n];
    if (line.endsWith(QLatin1Char('\r')))
      line.chop(1);
    const auto fail = [&](const QString& why) {
      error = QStringLiteral("line %1: %2").arg(n + 1).arg(why);
      return false;
    };
    if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char(';')))
      continue;
    if (!header) {
      if (line.trimmed() != kHeader && line.trimmed() != QLatin1String("REGEDIT4"))
        return fail(QStringLiteral("the first line is not \"%1\"").arg(kHeader));
      header = true;
      continue;
    }
    if (line.startsWith(QLatin1Char('['))) {
      const qsizetype close = line.lastIndexOf(QLatin1Char(']'));
      if (close < 0 || !onlyBlanks(line, close + 1))
        return fail(QStringLiteral("a key line without \"]\""));
      const QString path = line.mid(1, close - 1);
      if (path.compare(kRoot, Qt::CaseInsensitive) == 0) {
        current = &root;
      } else if (path.startsWith(kRoot + QLatin1Char('\\'), Qt::CaseInsensitive)) {
        const QStringList parts = keyParts(path.mid(kRoot.size() + 1));
        const QString problem = keyPathProblem(parts);
        if (!problem.isEmpty())
          return fail(problem);
        current = &ensureKey(root, parts);
      } else {
        return fail(QStringLiteral("a key outside %1").arg(kRoot));
      }
      continue;
    }
    if (!line.startsWith(QLatin1Char('"')) && !line.startsWith(QLatin1Char('@')))
      return fail(QStringLiteral("neither a key nor a value"));
    if (!current)
      return fail(QStringLiteral("a value before the first key"));

    Node::Value value;
    qsizetype pos = 0;
    QString why;
    if (line[0] == QLatin1Char('@'))
      pos = 1; // the key's default value, named ""
    else if (!parseQuoted(line, pos, value.name, why))
      return fail(why);
    if (const QString problem = valueNameProblem(value.name); !problem.isEmpty())
      return fail(problem);
    while (pos < line.size() && line[pos] == QLatin1Char(' '))
      ++pos;
    if (pos >= line.size() || line[pos] != QLatin1Char('='))
      return fail(QStringLiteral("\"=\" expected"));
    ++pos;
    while (pos < line.size() && line[pos] == QLatin1Char(' '))
      ++pos;
    QString data = line.mid(pos);
    if (data.startsWith(QLatin1Char('"'))) {
      qsizetype end = 0;
      if (!parseQuoted(data, end, value.text, why))
        return fail(why);
      if (!onlyBlanks(data, end))
        return fail(QStringLiteral("text after the closing quote"));
      value.type = Type::String;
    } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
      const QString digits = data.mid(6).trimmed();
      bool ok = false;
      const quint32 u = digits.toUInt(&ok, 16);
      if (!ok || digits.isEmpty() || digits.size() > 8 || hexDigit(digits[0]) < 0)
        return fail(QStringLiteral("a bad dword value"));
      value.type = Type::Integer;
      value.number = qint32(u);
    } else if (data.startsWith(QLatin1String("hex:"), Qt::CaseInsensitive)) {
      QString all = data.mid(4).trimmed();
      // Long binary values may go on over several lines ending in "\".
      while (all.endsWith(QLatin1Char('\\'))) {
        all.chop(1);
        if (++n >= lines.size())
          return fail(QStringLiteral("a binary value cut short"));
        all += lines[n].trimmed();
      }
      value.type = Type::Binary;
      if (!all.isEmpty()) {
        for (const QString& item : all.split(QLatin1Char(','))) {
          const QString b = item.trimmed();
          if (b.isEmpty() || b.size() > 2 || hexDigit(b[0]) < 0 ||
              (b.size() == 2 && hexDigit(b[1]) < 0))
            return fail(QStringLiteral("a bad byte in a binary value"));
          value.data.append(char(b.toUInt(nullptr, 16)));
        }
      }
    } else {
      return fail(QStringLiteral("a value of unknown type"));
    }
    current->setValue(std::move(value));
  }
  return true;
}

const Node* Node::child(const QString& n) const
{
  for (const Node& c : children)
    if (sameName(c.name, n))
      return &c;
  return nullptr;
}

Node* Node::child(const QString& n)
{
  return const_cast<Node*>(std::as_const(*this).child(n));
}

Node& Node::ensureChild(const QString& n)
{
  if (Node* c = child(n))
    return *c;
  children.push_back(Node{n, {}, {}});
  return children.back();
}

qsizetype Node::valueIndex(const QString& n) const
{
  for (qsizetype i = 0; i < values.size(); ++i)
    if (sameName(values[i].name, n))
      return i;
  return -1;
}

const Node::Value* Node::value(const QString& n) const
{
  const qsizetype i = valueIndex(n);
  return i < 0 ? nullptr : &values[i];
}

bool Node::setValue(Value v)
{
  const qsizetype i = valueIndex(v.name);
  if (i < 0) {
    values.append(std::move(v));
    return true;
  }
  if (values[i].sameData(v))
    return false;
  v.name = values[i].name;
  values[i] = std::move(v);
  return true;
}

QStringList keyParts(const QString& key)
{
  return key.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

QString keyPathProblem(const QStringList& parts)
{
  if (parts.size() > maxKeyDepth)
    return QStringLiteral("a key path of %1 levels (at most %2)")
        .arg(parts.size())
        .arg(maxKeyDepth);
  qsizetype length = 0;
  for (const QString& p : parts) {
    if (p.size() > maxKeyNameLength)
      return QStringLiteral("a key name of %1 characters (at most %2)")
          .arg(p.size())
          .arg(maxKeyNameLength);
    if (hasControlChar(p))
      return QStringLiteral("the key name \"%1\" holds a control character").arg(p);
    if (!p.isValidUtf16())
      return QStringLiteral("the key name \"%1\" holds a character that cannot be saved").arg(p);
    length += p.size() + 1;
  }
  if (length > maxKeyPathLength)
    return QStringLiteral("a key path of %1 characters (at most %2)")
        .arg(length)
        .arg(maxKeyPathLength);
  return QString();
}

QString valueNameProblem(const QString& name)
{
  if (name.size() > maxValueNameLength)
    return QStringLiteral("a value name of %1 characters (at most %2)")
        .arg(name.size())
        .arg(maxValueNameLength);
  if (!name.isValidUtf16())
    return QStringLiteral("the value name \"%1\" holds a character that cannot be saved").arg(name);
  return QString();
}

QString textProblem(const QString& text)
{
  if (!text.isValidUtf16())
    return QStringLiteral(
        "the text holds a character that cannot be saved (an unpaired surrogate)");
  return QString();
}

const Node* findKey(const Node& root, const QStringList& parts)
{
  const Node* node = &root;
  for (const QString& p : parts) {
    node = node->child(p);
    if (!node)
      return nullptr;
  }
  return node;
}

Node* findKey(Node& root, const QStringList& parts)
{
  return const_cast<Node*>(findKey(std::as_const(root), parts));
}

Node& ensureKey(Node& root, const QStringList& parts)
{
  Node* node = &root;
  for (const QString& p : parts)
    node = &node->ensureChild(p);
  return *node;
}

// Integer text as the framework's conversion takes it.
std::optional<qint32> parseInteger(const QString& text)
{
  QString s = text;
  qsizetype i = 0;
  while (i < s.size() && s[i].isSpace())
    ++i;
  s = s.mid(i);
  bool negative = false;
  if (s.startsWith(QLatin1Char('-')) || s.startsWith(QLatin1Char('+'))) {
    negative = s[0] == QLatin1Char('-');
    s.remove(0, 1);
  }
  bool ok = false;
  qint64 v = 0;
  if (s.startsWith(QLatin1Char('$')) || s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
    const QString digits = s.mid(s[0] == QLatin1Char('$') ? 1 : 2);
    if (digits.isEmpty() || digits.size() > 8 ||
        !std::all_of(digits.begin(), digits.end(), [](QChar c) { return hexDigit(c) >= 0; }))
      return std::nullopt;
    const quint32 u = digits.toUInt(&ok, 16);
    if (!ok)
      return std::nullopt;
    v = qint32(u);
  } else {
    if (s.isEmpty() || s.size() > 10 ||
        !std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
      return std::nullopt;
    v = s.toLongLong(&ok, 10);
    if (!ok || v > qint64(0x80000000LL))
      return std::nullopt;
  }
  if (negative)
    v = -v;
  if (v < qint64(INT32_MIN) || v > qint64(INT32_MAX))
    return std::nullopt;
  return qint32(v);
}

} // namespace platform::reg
