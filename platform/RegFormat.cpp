#include "platform/RegFormat.h"

#include <QStringDecoder>
#include <QStringEncoder>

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
  const char16_t u = c.unicode();
  if (u >= '0' && u <= '9')
    return u - '0';
  if (u >= 'a' && u <= 'f')
    return u - 'a' + 10;
  if (u >= 'A' && u <= 'F')
    return u - 'A' + 10;
  return -1;
}

// The text goes out as UTF-8 straight into one growing buffer, in slices, so
// that a huge value is never held again in another form while it is written.
class Writer {
public:
  QByteArray out;

  void ascii(const char* s) { out.append(s); }
  void ascii(char c) { out.append(c); }

  void text(QStringView s)
  {
    constexpr qsizetype slice = 1 << 16;
    while (!s.isEmpty()) {
      qsizetype n = std::min(slice, s.size());
      if (n < s.size() && s[n - 1].isHighSurrogate())
        ++n; // a pair is never cut in two
      const qsizetype at = out.size();
      out.resize(at + m_encoder.requiredSpace(n));
      char* end = m_encoder.appendToBuffer(out.data() + at, s.first(n));
      out.truncate(end - out.constData());
      s = s.sliced(n);
    }
  }

  void hexByte(uchar b)
  {
    static const char digits[] = "0123456789abcdef";
    out.append(digits[b >> 4]);
    out.append(digits[b & 15]);
  }

  void quoted(QStringView s)
  {
    out.append('"');
    qsizetype run = 0;
    for (qsizetype i = 0; i < s.size(); ++i) {
      const char16_t c = s[i].unicode();
      const bool plain = c >= 0x20 && c != 0x7F && c != '\\' && c != '"';
      if (plain || c == '\t')
        continue;
      text(s.sliced(run, i - run));
      run = i + 1;
      switch (c) {
      case '\\':
        out.append("\\\\");
        break;
      case '"':
        out.append("\\\"");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      default:
        out.append("\\x");
        hexByte(uchar(c));
      }
    }
    text(s.sliced(run));
    out.append('"');
  }

  void values(const Node& node)
  {
    for (const Node::Value& v : node.values()) {
      if (v.name.isEmpty())
        out.append('@');
      else
        quoted(v.name);
      out.append('=');
      switch (v.type) {
      case Type::Integer:
        out.append("dword:");
        for (int shift = 24; shift >= 0; shift -= 8)
          hexByte(uchar(quint32(v.number) >> shift));
        break;
      case Type::Binary:
        out.append("hex:");
        for (qsizetype i = 0; i < v.data.size(); ++i) {
          if (i)
            out.append(',');
          hexByte(uchar(v.data[i]));
        }
        break;
      case Type::String:
      case Type::None:
        quoted(v.text);
        break;
      }
      out.append('\n');
    }
  }

private:
  QStringEncoder m_encoder{QStringEncoder::Utf8};
};

} // namespace

QByteArray serialize(const Node& root)
{
  Writer w;
  w.text(kHeader);
  w.ascii('\n');
  if (!root.values().isEmpty()) {
    w.ascii("\n[");
    w.text(kRoot);
    w.ascii("]\n");
    w.values(root);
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
    if (level.next == level.node->children().size()) {
      stack.pop_back();
      continue;
    }
    const Node& child = level.node->children()[level.next++];
    path.truncate(level.pathLength);
    path += QLatin1Char('\\') + child.name;
    w.ascii("\n[");
    w.text(path);
    w.ascii("]\n");
    w.values(child);
    stack.push_back({&child, path.size(), 0});
  }
  return std::move(w.out);
}

namespace {

// Reads a quoted text starting at line[pos] == '"'; pos ends after the
// closing quote. The text is reserved once at its final size at most and
// filled run by run.
bool parseQuoted(QStringView line, qsizetype& pos, QString& out, QString& error)
{
  qsizetype end = pos + 1;
  while (end < line.size() && line[end] != QLatin1Char('"'))
    end += line[end] == QLatin1Char('\\') ? 2 : 1;
  out.clear();
  out.reserve(std::min(end, line.size()) - pos);
  for (qsizetype i = pos + 1; i < line.size();) {
    qsizetype j = i;
    while (j < line.size() && line[j] != QLatin1Char('"') && line[j] != QLatin1Char('\\'))
      ++j;
    out.append(line.sliced(i, j - i));
    if (j >= line.size())
      break;
    if (line[j] == QLatin1Char('"')) {
      pos = j + 1;
      return true;
    }
    i = j + 1; // after the backslash
    if (i >= line.size())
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
    ++i;
  }
  error = QStringLiteral("unterminated quoted text");
  return false;
}

bool onlyBlanks(QStringView s, qsizetype from)
{
  for (qsizetype i = from; i < s.size(); ++i)
    if (!s[i].isSpace())
      return false;
  return true;
}

// Comma-separated hexadecimal bytes, as long binary values are written.
bool parseBytes(QStringView all, QByteArray& data)
{
  if (all.isEmpty())
    return true;
  data.reserve(all.size() / 3 + 1);
  for (qsizetype from = 0;;) {
    const qsizetype comma = all.indexOf(QLatin1Char(','), from);
    const QStringView b = all.sliced(from, (comma < 0 ? all.size() : comma) - from).trimmed();
    if (b.isEmpty() || b.size() > 2 || hexDigit(b[0]) < 0 || (b.size() == 2 && hexDigit(b[1]) < 0))
      return false;
    data.append(char(b.size() == 2 ? hexDigit(b[0]) * 16 + hexDigit(b[1]) : hexDigit(b[0])));
    if (comma < 0)
      return true;
    from = comma + 1;
  }
}

bool decodeText(const QByteArray& bytes, QString& text, QString& error)
{
  if (bytes.startsWith("\xFF\xFE")) {
    // A file cut short in the middle of a character is damaged, not read
    // as if the half character were not there.
    if (bytes.size() % 2 != 0) {
      error = QStringLiteral("the UTF-16 text is cut short (an odd number of bytes)");
      return false;
    }
    QStringDecoder decoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
    text = decoder(QByteArrayView(bytes).sliced(2));
    if (decoder.hasError() || !text.isValidUtf16()) {
      error = QStringLiteral("the file is not UTF-16 text (an unpaired surrogate)");
      return false;
    }
    return true;
  }
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  text = decoder(bytes.startsWith("\xEF\xBB\xBF") ? QByteArrayView(bytes).sliced(3)
                                                  : QByteArrayView(bytes));
  if (decoder.hasError()) {
    error = QStringLiteral("the file is not UTF-8 text");
    return false;
  }
  return true;
}

// The lines of a text as views, "\n" or "\r\n" ended.
class Lines {
public:
  explicit Lines(QStringView text) : m_text(text) {}
  qsizetype number() const { return m_number; }
  // The next line without its line break; false past the end.
  bool next(QStringView& line)
  {
    if (m_at > m_text.size())
      return false;
    qsizetype end = m_text.indexOf(QLatin1Char('\n'), m_at);
    if (end < 0)
      end = m_text.size();
    line = m_text.sliced(m_at, end - m_at);
    m_at = end + 1;
    ++m_number;
    if (line.endsWith(QLatin1Char('\r')))
      line.chop(1);
    return true;
  }

private:
  QStringView m_text;
  qsizetype m_at = 0;
  qsizetype m_number = 0;
};

} // namespace

bool parse(const QByteArray& bytes, Node& root, QString& error, bool* headed)
{
  if (headed)
    *headed = false;
  QString text;
  if (!decodeText(bytes, text, error))
    return false;
  Lines lines(text);
  bool header = false;
  Node* current = nullptr;
  QStringView line;
  while (lines.next(line)) {
    const auto fail = [&](const QString& why) {
      error = QStringLiteral("line %1: %2").arg(lines.number()).arg(why);
      return false;
    };
    if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char(';')))
      continue;
    if (!header) {
      if (line.trimmed() != kHeader && line.trimmed() != QLatin1String("REGEDIT4"))
        return fail(QStringLiteral("the first line is not \"%1\"").arg(kHeader));
      header = true;
      if (headed)
        *headed = true;
      continue;
    }
    if (line.startsWith(QLatin1Char('['))) {
      const qsizetype close = line.lastIndexOf(QLatin1Char(']'));
      if (close < 0 || !onlyBlanks(line, close + 1))
        return fail(QStringLiteral("a key line without \"]\""));
      const QStringView path = line.sliced(1, close - 1);
      if (path.compare(kRoot, Qt::CaseInsensitive) == 0) {
        current = &root;
      } else if (path.startsWith(kRoot + QLatin1Char('\\'), Qt::CaseInsensitive)) {
        const QStringList parts = keyParts(path.sliced(kRoot.size() + 1).toString());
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
    const QStringView data = line.sliced(pos);
    if (data.startsWith(QLatin1Char('"'))) {
      qsizetype end = 0;
      if (!parseQuoted(data, end, value.text, why))
        return fail(why);
      if (!onlyBlanks(data, end))
        return fail(QStringLiteral("text after the closing quote"));
      value.type = Type::String;
    } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
      const QStringView digits = data.sliced(6).trimmed();
      bool ok = false;
      const quint32 u = digits.toUInt(&ok, 16);
      if (!ok || digits.isEmpty() || digits.size() > 8 || hexDigit(digits[0]) < 0)
        return fail(QStringLiteral("a bad dword value"));
      value.type = Type::Integer;
      value.number = qint32(u);
    } else if (data.startsWith(QLatin1String("hex:"), Qt::CaseInsensitive)) {
      QStringView all = data.sliced(4).trimmed();
      // Long binary values may go on over several lines ending in "\".
      QString joined;
      if (all.endsWith(QLatin1Char('\\'))) {
        joined = all.toString();
        while (joined.endsWith(QLatin1Char('\\'))) {
          joined.chop(1);
          QStringView more;
          if (!lines.next(more))
            return fail(QStringLiteral("a binary value cut short"));
          joined += more.trimmed();
        }
        all = joined;
      }
      value.type = Type::Binary;
      if (!parseBytes(all, value.data))
        return fail(QStringLiteral("a bad byte in a binary value"));
    } else {
      return fail(QStringLiteral("a value of unknown type"));
    }
    current->setValue(std::move(value));
  }
  return true;
}

namespace {

// Takes the entry named n out of list and its index; the places after it
// move up by one.
template <typename List>
bool removeIndexed(QHash<QString, qsizetype>& index, List& list, const QString& n)
{
  const auto it = index.constFind(Node::foldedName(n));
  if (it == index.constEnd())
    return false;
  const qsizetype i = *it;
  index.erase(it);
  list.erase(list.begin() + i);
  for (qsizetype& at : index)
    if (at > i)
      --at;
  return true;
}

} // namespace

const Node* Node::child(const QString& n) const
{
  const auto it = m_childAt.constFind(foldedName(n));
  return it == m_childAt.constEnd() ? nullptr : &m_children[size_t(*it)];
}

Node* Node::child(const QString& n)
{
  return const_cast<Node*>(std::as_const(*this).child(n));
}

Node& Node::ensureChild(const QString& n)
{
  const QString key = foldedName(n);
  if (const auto it = m_childAt.constFind(key); it != m_childAt.constEnd())
    return m_children[size_t(*it)];
  m_childAt.insert(key, qsizetype(m_children.size()));
  m_children.emplace_back(n);
  return m_children.back();
}

bool Node::removeChild(const QString& n)
{
  return removeIndexed(m_childAt, m_children, n);
}

qsizetype Node::valueIndex(const QString& n) const
{
  return m_valueAt.value(foldedName(n), -1);
}

const Node::Value* Node::value(const QString& n) const
{
  const qsizetype i = valueIndex(n);
  return i < 0 ? nullptr : &m_values[i];
}

bool Node::setValue(Value v)
{
  const QString key = foldedName(v.name);
  const qsizetype i = m_valueAt.value(key, -1);
  if (i < 0) {
    m_valueAt.insert(key, m_values.size());
    m_values.append(std::move(v));
    return true;
  }
  if (m_values[i].sameData(v))
    return false;
  v.name = m_values[i].name;
  m_values[i] = std::move(v);
  return true;
}

bool Node::removeValue(const QString& n)
{
  return removeIndexed(m_valueAt, m_values, n);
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
