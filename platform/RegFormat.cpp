/*
 * Reads and writes a text settings format of bracketed key lines, each followed by value lines
 * made of a name, "=" and a quoted text, "dword:" data or "hex:" data. The tree holds names and
 * value lines as spans of bytes kept alive by its Strings, not as decoded text. parse() keeps the
 * whole file as UTF-8 and holds each value line that is already exactly as Writer writes it; every
 * other line is rewritten through Writer. Each Node finds children and values through an Index
 * keyed by a hash of the case-folded name, so lookups ignore case, and a Value decodes its type,
 * text, number or bytes from its line only when asked. Writing sizes the text in one depth-first
 * pass and fills one buffer in a second; serializeAndHold() also points every written name and
 * line into that buffer and makes it the tree's storage.
 */
#include "platform/RegFormat.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform::reg {

namespace {

using Type = ValueType;
using Value = Node::Value;

// Names and texts back from their UTF-8 bytes. QString::fromUtf8 drops a
// leading byte-order mark, so a name that begins with U+FEFF would come back
// shorter than it was written and no longer be found.
QString fromUtf8Kept(QByteArrayView utf8)
{
  // Without those three bytes at the start, fromUtf8 loses nothing, so only such names pay for a
  // decoder that keeps the mark.
  if (!utf8.startsWith("\xEF\xBB\xBF"))
    return QString::fromUtf8(utf8);
  QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
  return decoder.decode(utf8);
}

// The header as text is compared with lines that are read, and as bytes, newline included, heads
// every written file; the root name is kept both ways likewise.
const QString kHeader = QStringLiteral("Windows Registry Editor Version 5.00");
const QString kRoot = QStringLiteral("HKEY_CURRENT_USER");
constexpr char kHeaderBytes[] = "Windows Registry Editor Version 5.00\n";
constexpr char kRootBytes[] = "HKEY_CURRENT_USER";

// Key names are refused with any character below 0x20 or DEL, tab included; value names and texts
// are not checked for these.
bool hasControlChar(const QString& s)
{
  return std::any_of(s.begin(), s.end(),
                     [](QChar c) { return c.unicode() < 0x20 || c == QChar(0x7F); });
}

// Gives -1 for anything that is not a hexadecimal digit of either case; callers test for it, or
// call it on digits already checked.
int hexDigit(char16_t u)
{
  if (u >= '0' && u <= '9')
    return u - '0';
  if (u >= 'a' && u <= 'f')
    return u - 'a' + 10;
  if (u >= 'A' && u <= 'F')
    return u - 'A' + 10;
  return -1;
}

int hexDigit(QChar c)
{
  return hexDigit(c.unicode());
}

// ---------------------------------------------------------------------------
// Names compare without regard to case: two names are the same when their
// folded forms are. The hash is over the folded form's UTF-16 units, so a
// plain ASCII name is hashed straight from its bytes.

quint32 mix(quint32 h)
{
  // Mixes the high bits of h into the low ones, which Index uses alone to pick a slot: a multiply
  // carries low bits only upward, so without this step the slot would ignore most of the hash.
  h ^= h >> 16;
  h *= 0x85ebca6bU;
  h ^= h >> 13;
  h *= 0xc2b2ae35U;
  h ^= h >> 16;
  return h;
}

quint32 foldedHash(QStringView folded)
{
  // Each UTF-16 unit is xored in and then multiplied, so order matters and "ab" and "ba" hash
  // apart. Callers pass the folded name, so every spelling of one name gets one hash.
  quint32 h = 2166136261U;
  for (QChar c : folded)
    h = (h ^ c.unicode()) * 16777619U;
  return mix(h);
}

char lowerAscii(char c)
{
  return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c;
}

// Printable ASCII with nothing escaped: its folded form is its lower case.
bool plainAscii(QByteArrayView b)
{
  // A backslash starts an escape inside a written name, and bytes from 0x80 up belong to
  // multi-byte characters that need real case folding; either one sends the name down the slower
  // decoding path.
  return std::all_of(b.begin(), b.end(), [](char c) { return c >= 0x20 && c < 0x7F && c != '\\'; });
}

bool sameFolded(QByteArrayView plain, QStringView folded)
{
  // Plain ASCII is one UTF-16 unit per byte, so the lengths must agree; after that, each lowered
  // byte must equal its folded unit, e.g. "Path" against "path" matches.
  if (plain.size() != folded.size())
    return false;
  for (qsizetype i = 0; i < plain.size(); ++i)
    if (char16_t(uchar(lowerAscii(plain[i]))) != folded[i].unicode())
      return false;
  return true;
}

QString unquote(QByteArrayView quoted);

// A value's name as written: "@" or a quoted text.
QString valueName(QByteArrayView written)
{
  // The default value is written "@" and is named by the empty text.
  return written == "@" ? QString() : unquote(written);
}

bool sameValueName(QByteArrayView written, QStringView folded)
{
  if (written == "@")
    return folded.isEmpty();
  // written still has its quotes; only the text between them is compared.
  const QByteArrayView inner = written.sliced(1, written.size() - 2);
  if (plainAscii(inner))
    return sameFolded(inner, folded);
  return valueName(written).toCaseFolded() == folded;
}

bool sameKeyName(QByteArrayView utf8, QStringView folded)
{
  // Key names are held as raw UTF-8, not quoted, so there is nothing to unescape.
  if (plainAscii(utf8))
    return sameFolded(utf8, folded);
  return fromUtf8Kept(utf8).toCaseFolded() == folded;
}

// ---------------------------------------------------------------------------
// Text to the bytes of the file and back.

// The text goes out as UTF-8 straight into one growing buffer, in slices, so
// that a huge value is never held again in another form while it is written.
class Writer {
public:
  QByteArray out;

  void text(QStringView s)
  {
    constexpr qsizetype slice = 1 << 16;
    while (!s.isEmpty()) {
      qsizetype n = std::min(slice, s.size());
      if (n < s.size() && s[n - 1].isHighSurrogate())
        ++n; // a pair is never cut in two
      const qsizetype at = out.size();
      // The buffer grows by the worst case for n units and is then cut back to what the encoder
      // wrote, so out holds exactly the bytes of the text.
      out.resize(at + m_encoder.requiredSpace(n));
      char* end = m_encoder.appendToBuffer(out.data() + at, s.first(n));
      out.truncate(end - out.constData());
      s = s.sliced(n);
    }
  }

  // Digits are lower case, the only case that the reader's check for an unchanged line accepts.
  void hexByte(uchar b)
  {
    static const char digits[] = "0123456789abcdef";
    out.append(digits[b >> 4]);
    out.append(digits[b & 15]);
  }

  // Runs of characters that need no escape go to text() whole. Backslash, quote, LF and CR get
  // two-character escapes, other control characters and DEL become \x and two digits, and tab and
  // everything from 0x20 up, non-ASCII included, pass as they are. E.g. a"b followed by 0x01 is
  // written "a\"b\x01".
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

  // A value's line: name, "=", data.
  void line(QStringView name, const ValueData& v)
  {
    if (name.isEmpty())
      out.append('@');
    else
      quoted(name);
    out.append('=');
    // Integers are eight digits, most significant first: 10 gives dword:0000000a and -1 gives
    // dword:ffffffff. Binary bytes are comma-separated pairs: {0x01, 0xAB} gives hex:01,ab, and no
    // bytes give hex: alone. None is written as a text, so it reads back as String.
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
  }

private:
  QStringEncoder m_encoder{QStringEncoder::Utf8};
};

// A quoted text as the writer above makes it, back to text.
QString unquote(QByteArrayView quoted)
{
  // Only the escapes Writer makes (\\, \", \n, \r, \xHH) are decoded, on bytes, and the result is
  // decoded from UTF-8 once. The input must be shaped as Writer shapes it, with quotes at both
  // ends and every escape complete.
  const QByteArrayView inner = quoted.sliced(1, quoted.size() - 2);
  if (!inner.contains('\\'))
    return fromUtf8Kept(inner);
  QByteArray plain;
  plain.reserve(inner.size());
  for (qsizetype i = 0; i < inner.size(); ++i) {
    if (inner[i] != '\\') {
      plain.append(inner[i]);
      continue;
    }
    switch (inner[++i]) {
    case 'n':
      plain.append('\n');
      break;
    case 'r':
      plain.append('\r');
      break;
    case 'x':
      // Two digits make one byte. Writer uses \x only for control characters and DEL, so the byte
      // is ASCII and leaves the UTF-8 whole.
      plain.append(char(hexDigit(char16_t(inner[i + 1])) * 16 + hexDigit(char16_t(inner[i + 2]))));
      i += 2;
      break;
    default: // "\\" and "\""
      plain.append(inner[i]);
    }
  }
  return fromUtf8Kept(plain);
}

// Where the name ends in a line as the writer makes it: after "@" or after
// the closing quote of the name.
qsizetype writtenNameEnd(QByteArrayView line)
{
  // A backslash skips the byte after it, so an escaped quote does not end the name: for "a\"b"=x
  // the scan stops at the quote at 5 and returns 6, the place of "=".
  if (line[0] == '@')
    return 1;
  qsizetype end = 1;
  while (line[end] != '"')
    end += line[end] == '\\' ? 2 : 1;
  return end + 1;
}

// ---------------------------------------------------------------------------
// The index from folded names to places: open addressing over the hashes
// the entries keep, at most two thirds full.

class Index {
public:
  // The place of the entry with this hash that match accepts, or -1.
  template <typename Match> qsizetype find(quint32 hash, Match match) const
  {
    // No slots: nothing has been entered yet, or every entry was removed.
    if (m_slots.empty())
      return -1;
    // The size is a power of two, so the mask picks a slot from the hash's low bits. Probing moves
    // to the next slot until it reaches a free one, and one is always free because rebuild keeps
    // the table under two thirds full.
    const size_t mask = m_slots.size() - 1;
    for (size_t s = hash & mask;; s = (s + 1) & mask) {
      const quint32 at = m_slots[s];
      if (!at)
        return -1;
      if (match(qsizetype(at - 1)))
        return qsizetype(at - 1);
    }
  }

  // Enters the last of count entries, which is not in the index yet;
  // hashAt(i) is the hash of entry i.
  template <typename HashAt> void append(size_t count, HashAt hashAt)
  {
    // Counting one more than the entries, the table is rebuilt before it passes two thirds: 8
    // slots hold 4 entries, and the fifth makes 16. The first append finds no slots at all and so
    // builds 8.
    if ((count + 1) * 3 > m_slots.size() * 2) {
      rebuild(count, hashAt);
      return;
    }
    // Slots hold places counted from 1, so entry count - 1 goes in as count.
    put(hashAt(count - 1), quint32(count));
  }

  template <typename HashAt> void rebuild(size_t count, HashAt hashAt)
  {
    // The smallest power of two from 8 with (count + 1) * 3 at most twice its size, e.g. 16 for 5
    // to 9 entries.
    size_t size = 8;
    while (size * 2 < (count + 1) * 3)
      size *= 2;
    // With no entries the slots are dropped, and find returns -1 at once.
    m_slots.assign(count == 0 ? 0 : size, 0);
    for (size_t i = 0; i < count; ++i)
      put(hashAt(i), quint32(i + 1));
  }

private:
  void put(quint32 hash, quint32 place)
  {
    const size_t mask = m_slots.size() - 1;
    size_t s = hash & mask;
    // Linear probing: the first free slot from the hash's home slot onward.
    while (m_slots[s])
      s = (s + 1) & mask;
    m_slots[s] = place;
  }

  std::vector<quint32> m_slots; // place + 1; 0 is free
};

const std::vector<Value> kNoValues;
const std::vector<Node> kNoChildren;

} // namespace

// ---------------------------------------------------------------------------

QByteArrayView Strings::store(QByteArrayView bytes)
{
  const size_t n = size_t(bytes.size());
  // Nothing to copy: a view of a literal is returned, and no block is started for it.
  if (n == 0)
    return QByteArrayView("", 0);
  constexpr size_t blockSize = 64 * 1024;
  // Anything over a quarter of a 64 KiB block gets its own allocation, so a long line neither
  // wastes the rest of a block nor forces a fresh one.
  if (n > blockSize / 4) {
    std::shared_ptr<char[]> own(new char[n]);
    std::memcpy(own.get(), bytes.data(), n);
    m_kept.push_back(own);
    return {own.get(), qsizetype(n)};
  }
  // When the rest of the current block is too small, a new block starts. The old block stays in
  // m_kept, as every block does, because views already returned point into it.
  if (!m_block || m_capacity - m_used < n) {
    m_block.reset(new char[blockSize]);
    m_kept.push_back(m_block);
    m_used = 0;
    m_capacity = blockSize;
  }
  char* at = m_block.get() + m_used;
  std::memcpy(at, bytes.data(), n);
  m_used += n;
  return {at, qsizetype(n)};
}

// Made only when first needed (body()), so a key with neither values nor children holds just an
// empty pointer.
struct Node::Body {
  std::vector<Value> values;
  std::vector<Node> children;
  Index valueAt;
  Index childAt;
};

// The body is copied whole, its indexes too, so the copy looks up names on its own; m_name still
// points at the same bytes as o's.
Node::Node(const Node& o)
    : m_name(o.m_name), m_nameSize(o.m_nameSize), m_hash(o.m_hash),
      m_body(o.m_body ? std::make_unique<Body>(*o.m_body) : nullptr)
{
}

Node& Node::operator=(const Node& o)
{
  // A copy is built first and then moved in, so this is left unchanged if the copy throws.
  if (this != &o)
    *this = Node(o);
  return *this;
}

Node::Node() = default;
Node::~Node() = default;
Node::Node(Node&&) noexcept = default;
Node& Node::operator=(Node&&) noexcept = default;

Node::Body& Node::body()
{
  if (!m_body)
    m_body = std::make_unique<Body>();
  return *m_body;
}

QString Node::name() const
{
  return fromUtf8Kept(nameBytes());
}

const std::vector<Value>& Node::values() const
{
  return m_body ? m_body->values : kNoValues;
}

const std::vector<Node>& Node::children() const
{
  return m_body ? m_body->children : kNoChildren;
}

const Node* Node::child(const QString& n) const
{
  if (!m_body)
    return nullptr;
  // The name is folded and hashed as at insertion; a slot matches only when the hash agrees and
  // the held bytes fold to the same text.
  const QString folded = n.toCaseFolded();
  const auto& list = m_body->children;
  const quint32 hash = foldedHash(folded);
  const qsizetype i = m_body->childAt.find(hash, [&](qsizetype at) {
    return list[size_t(at)].m_hash == hash && sameKeyName(list[size_t(at)].nameBytes(), folded);
  });
  return i < 0 ? nullptr : &list[size_t(i)];
}

Node* Node::child(const QString& n)
{
  return const_cast<Node*>(std::as_const(*this).child(n));
}

bool Node::removeChild(const QString& n)
{
  const Node* c = child(n);
  if (!c)
    return false;
  auto& list = m_body->children;
  // Erasing shifts every later child down one place, so the index is rebuilt from scratch; a
  // removal costs time in the number of children.
  list.erase(list.begin() + (c - list.data()));
  m_body->childAt.rebuild(list.size(), [&](size_t i) { return list[i].m_hash; });
  return true;
}

qsizetype Node::valueIndex(const QString& n) const
{
  if (!m_body)
    return -1;
  const QString folded = n.toCaseFolded();
  const auto& list = m_body->values;
  const quint32 hash = foldedHash(folded);
  return m_body->valueAt.find(hash, [&](qsizetype at) {
    return list[size_t(at)].m_hash == hash && sameValueName(list[size_t(at)].nameBytes(), folded);
  });
}

const Value* Node::value(const QString& n) const
{
  const qsizetype i = valueIndex(n);
  return i < 0 ? nullptr : &m_body->values[size_t(i)];
}

bool Node::removeValue(const QString& n)
{
  const qsizetype i = valueIndex(n);
  if (i < 0)
    return false;
  auto& list = m_body->values;
  list.erase(list.begin() + i);
  // As for children, the places after i have moved, so the index is rebuilt.
  m_body->valueAt.rebuild(list.size(), [&](size_t i) { return list[i].m_hash; });
  return true;
}

QByteArrayView Value::nameBytes() const
{
  // Every held line is in Writer's form with the name first, so the name ends where writtenNameEnd
  // finds it; dataBytes() starts one place later, after "=".
  return line().first(writtenNameEnd(line()));
}

QByteArrayView Value::dataBytes() const
{
  return line().sliced(writtenNameEnd(line()) + 1);
}

QString Value::name() const
{
  return valueName(nameBytes());
}

ValueType Value::type() const
{
  const QByteArrayView data = dataBytes();
  // Only the data's first byte is looked at: "dword:" and "hex:" are the forms Writer makes, and a
  // quote means a text.
  switch (data.isEmpty() ? '"' : data[0]) {
  case 'd':
    return Type::Integer;
  case 'h':
    return Type::Binary;
  default:
    return Type::String;
  }
}

QString Value::text() const
{
  return type() == Type::String ? unquote(dataBytes()) : QString();
}

qint32 Value::number() const
{
  if (type() != Type::Integer)
    return 0;
  quint32 u = 0;
  // Skips "dword:" and reads the eight digits as an unsigned pattern: ffffffff gives 0xFFFFFFFF
  // and so -1.
  for (char c : dataBytes().sliced(6))
    u = u * 16 + quint32(hexDigit(char16_t(c)));
  return qint32(u);
}

QByteArray Value::data() const
{
  if (type() != Type::Binary)
    return {};
  // Each byte is two digits and a comma, the last without one, so n bytes take 3n - 1 characters:
  // "01,ab" has 5, room is reserved for 2, and bytes are read at 0 and 3.
  const QByteArrayView digits = dataBytes().sliced(4);
  QByteArray out;
  out.reserve((digits.size() + 1) / 3);
  for (qsizetype i = 0; i + 1 < digits.size(); i += 3)
    out.append(char(hexDigit(char16_t(digits[i])) * 16 + hexDigit(char16_t(digits[i + 1]))));
  return out;
}

// ---------------------------------------------------------------------------

Node& Tree::ensureChild(Node& node, const QString& n, QByteArrayView held)
{
  // A child with the same folded name is used as it is, so the spelling that was created first
  // stays.
  if (Node* c = node.child(n))
    return *c;
  Node::Body& body = node.body();
  Node c;
  const QByteArray utf8 = n.toUtf8();
  // A span of held bytes equal to the name's UTF-8 is used as the name itself; otherwise the name
  // is copied into the tree's Strings.
  const QByteArrayView at = held == QByteArrayView(utf8) ? held : strings.store(utf8);
  c.m_name = at.data();
  c.m_nameSize = quint32(at.size());
  // Hashed over the folded name, as child() hashes when it looks up.
  c.m_hash = foldedHash(n.toCaseFolded());
  body.children.push_back(std::move(c));
  // Index::append enters the last of count entries, so the child is pushed first.
  body.childAt.append(body.children.size(), [&](size_t i) { return body.children[i].m_hash; });
  return body.children.back();
}

Node& Tree::ensureKey(const QStringList& parts, QByteArrayView heldLast)
{
  Node* node = &root;
  // Keys on the way are made as needed; only the last one may borrow heldLast.
  for (qsizetype i = 0; i < parts.size(); ++i)
    node = &ensureChild(*node, parts[i], i == parts.size() - 1 ? heldLast : QByteArrayView());
  return *node;
}

bool Tree::setValue(Node& node, const QString& name, const ValueData& v)
{
  // The value is written to its canonical line first; putValue then copies that line into the
  // tree's Strings.
  Writer w;
  w.line(name, v);
  return putValue(node, w.out, writtenNameEnd(w.out), name.toCaseFolded(), false);
}

bool Tree::putValue(Node& node, QByteArrayView line, qsizetype nameEnd, QStringView folded,
                    bool held)
{
  Node::Body& body = node.body();
  auto& list = body.values;
  const quint32 hash = foldedHash(folded);
  const qsizetype i = body.valueAt.find(hash, [&](qsizetype at) {
    return list[size_t(at)].m_hash == hash && sameValueName(list[size_t(at)].nameBytes(), folded);
  });
  if (i < 0) {
    // held means line already lies in kept bytes (a span of the read file), so it is used in
    // place; any other line is copied.
    const QByteArrayView kept = held ? line : strings.store(line);
    list.push_back(Value(kept.data(), quint32(kept.size()), hash));
    body.valueAt.append(list.size(), [&](size_t i) { return list[i].m_hash; });
    return true;
  }
  Value& old = list[size_t(i)];
  const QByteArrayView data = line.sliced(nameEnd);
  const QByteArrayView oldName = old.nameBytes();
  // Both sides begin at "=", so only the data is compared; unchanged data stores nothing and
  // returns false.
  if (data == old.line().sliced(oldName.size()))
    return false;
  // The first-written name with the new data.
  QByteArray joined;
  // E.g. "Foo"=dword:00000001 followed by "FOO"=dword:00000002 leaves "Foo"=dword:00000002, stored
  // as a new line.
  joined.reserve(oldName.size() + data.size());
  joined.append(oldName);
  joined.append(data);
  const QByteArrayView kept = strings.store(joined);
  old = Value(kept.data(), quint32(kept.size()), old.m_hash);
  return true;
}

// ---------------------------------------------------------------------------
// Writing: the size first, then every byte into one buffer of that size.

template <bool Hold, typename TreeT> QByteArray Tree::write(TreeT& tree)
{
  using NodeT = std::conditional_t<Hold, Node, const Node>;
  using Children = std::conditional_t<Hold, std::vector<Node>, const std::vector<Node>>;
  // A key without a body shares the empty list. Its size is 0, so no element is reached through
  // the cast, even when Hold makes the list non-const.
  const auto children = [](NodeT& node) -> Children& {
    return node.m_body ? node.m_body->children : const_cast<Children&>(kNoChildren);
  };
  const auto valuesSize = [](const Node& node) {
    qsizetype n = 0;
    for (const Value& v : node.values())
      n += v.line().size() + 1;
    return n;
  };
  const QByteArrayView rootPath(kRootBytes);

  // Depth first without recursion, once to size and once to fill.
  qsizetype total = sizeof kHeaderBytes - 1;
  // The root's own key line is written only when it has values; every other key gets its line even
  // when empty. A key line is "\n[" path "]\n", 4 bytes besides the path, and each value line
  // takes one more byte for its newline.
  if (!tree.root.values().empty())
    total += 4 + rootPath.size() + valuesSize(tree.root); // "\n[" path "]\n"
  {
    struct Level {
      const Node* node;
      qsizetype pathSize;
      size_t next;
    };
    std::vector<Level> stack{{&tree.root, rootPath.size(), 0}};
    while (!stack.empty()) {
      Level& level = stack.back();
      if (level.next == level.node->children().size()) {
        stack.pop_back();
        continue;
      }
      const Node& child = level.node->children()[level.next++];
      // A path is its parent's path, a backslash and the name: under HKEY_CURRENT_USER (17 bytes)
      // a key Soft makes 22, and its line takes 26 bytes.
      const qsizetype pathSize = level.pathSize + 1 + child.nameBytes().size();
      total += 4 + pathSize + valuesSize(child);
      stack.push_back({&child, pathSize, 0});
    }
  }

  // Left uninitialized: the fill below writes every byte, and the check after it confirms this.
  QByteArray out(total, Qt::Uninitialized);
  char* p = out.data();
  const auto put = [&](QByteArrayView b) {
    std::memcpy(p, b.data(), size_t(b.size()));
    p += b.size();
  };
  const auto values = [&](NodeT& node) {
    if (!node.m_body)
      return;
    for (auto& v : node.m_body->values) {
      const char* at = p;
      put(v.line());
      *p++ = '\n';
      // When holding, each value's line is pointed at its copy in out, so the tree no longer needs
      // the bytes it had before.
      if constexpr (Hold)
        v.m_line = at;
    }
  };
  put(kHeaderBytes);
  if (!tree.root.values().empty()) {
    put("\n[");
    put(rootPath);
    put("]\n");
    values(tree.root);
  }
  struct Level {
    NodeT* node;
    QByteArrayView path; // as written on its key line
    size_t next;
  };
  std::vector<Level> stack{{&tree.root, rootPath, 0}};
  while (!stack.empty()) {
    Level& level = stack.back();
    Children& list = children(*level.node);
    if (level.next == list.size()) {
      stack.pop_back();
      continue;
    }
    NodeT& child = list[level.next++];
    put("\n[");
    // The child's full path is a view into out itself; its own children copy it from there as
    // their prefix, so no path string is ever built.
    const char* path = p;
    put(level.path);
    *p++ = '\\';
    const char* name = p;
    put(child.nameBytes());
    const QByteArrayView childPath(path, p - path);
    put("]\n");
    // The key's name likewise is pointed into its own key line.
    if constexpr (Hold)
      child.m_name = name;
    values(child);
    stack.push_back({&child, childPath, 0});
  }
  // Sizing and filling must walk the same tree in the same order; any difference would have
  // written past the buffer or left it short.
  if (p != out.constData() + total)
    qFatal("the settings text was sized wrong");
  // The tree's storage becomes this one buffer, which every written key name and value line now
  // points into.
  if constexpr (Hold) {
    Strings held;
    held.keep(out);
    tree.strings = std::move(held);
  }
  return out;
}

QByteArray serialize(const Tree& tree)
{
  return Tree::write<false>(tree);
}

QByteArray serializeAndHold(Tree& tree)
{
  return Tree::write<true>(tree);
}

// ---------------------------------------------------------------------------
// Reading.

namespace {

// Reads a quoted text starting at line[pos] == '"'; pos ends after the
// closing quote. The text is reserved once at its final size at most and
// filled run by run.
bool parseQuoted(QStringView line, qsizetype& pos, QString& out, QString& error)
{
  // A first scan finds the closing quote, stepping over escaped pairs, so out is reserved once for
  // at most the characters in between.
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
    // The reader also takes \t, which Writer never makes, and \x with digits of either case; any
    // other escape fails.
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
      // Two digits make one UTF-16 unit below 256: \x41 gives A.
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
  // Reached when the line ends without a closing quote, or right after a backslash.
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
  // Items are split at commas and trimmed, each one or two digits: "1, ab" gives 0x01 and 0xab. An
  // empty item, as in "01,,02" or after a trailing comma, fails.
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

// The file as UTF-8 without a byte order mark; a UTF-16 file is converted.
// Checked whole before any line is read, in slices, so the text is never
// held as UTF-16 beside the bytes.
bool utf8Text(const QByteArray& bytes, QByteArray& text, qsizetype& start, QString& error)
{
  start = 0;
  // FF FE marks UTF-16 little endian. The mark itself is not decoded, and the whole text becomes
  // UTF-8, so start stays 0.
  if (bytes.startsWith("\xFF\xFE")) {
    // A file cut short in the middle of a character is damaged, not read
    // as if the half character were not there.
    if (bytes.size() % 2 != 0) {
      error = QStringLiteral("the UTF-16 text is cut short (an odd number of bytes)");
      return false;
    }
    QStringDecoder decoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder(QByteArrayView(bytes).sliced(2));
    // The decoded text is checked for unpaired surrogates as well, since UTF-8 cannot carry them.
    if (decoder.hasError() || !decoded.isValidUtf16()) {
      error = QStringLiteral("the file is not UTF-16 text (an unpaired surrogate)");
      return false;
    }
    text = decoded.toUtf8();
    return true;
  }
  // Otherwise the bytes are used as they are, and a UTF-8 mark is skipped through start.
  text = bytes;
  if (bytes.startsWith("\xEF\xBB\xBF"))
    start = 3;
  QStringDecoder decoder(QStringDecoder::Utf8);
  constexpr qsizetype slice = 1 << 16;
  // One slice's room is reused for every slice: only the decoder's error flag matters, and its
  // state carries a character split across two slices.
  QString buffer(decoder.requiredSpace(slice), Qt::Uninitialized);
  for (qsizetype at = start; at < bytes.size(); at += slice) {
    decoder.appendToBuffer(buffer.data(),
                           QByteArrayView(bytes).sliced(at, std::min(slice, bytes.size() - at)));
    if (decoder.hasError())
      break;
  }
  decoder.appendToBuffer(buffer.data(), QByteArrayView()); // a sequence cut short at the end
  if (decoder.hasError()) {
    error = QStringLiteral("the file is not UTF-8 text");
    return false;
  }
  return true;
}

// The lines of UTF-8 bytes, "\n" or "\r\n" ended; each decoded to text
// only where it is asked for.
class Lines {
public:
  explicit Lines(QByteArrayView bytes) : m_bytes(bytes) {}
  qsizetype number() const { return m_number; }
  // The next line without its line break; false past the end.
  bool next(QByteArrayView& raw)
  {
    // m_at passes the size only after the last line, so a text ending in a newline yields one last
    // empty line: "a\n" gives "a", then "", then false.
    if (m_at > m_bytes.size())
      return false;
    const char* begin = m_bytes.data() + m_at;
    const void* nl = std::memchr(begin, '\n', size_t(m_bytes.size() - m_at));
    const qsizetype end = nl ? static_cast<const char*>(nl) - m_bytes.data() : m_bytes.size();
    raw = m_bytes.sliced(m_at, end - m_at);
    m_at = end + 1;
    ++m_number;
    if (raw.endsWith('\r'))
      raw.chop(1);
    return true;
  }
  // A line as text, valid until the next call.
  QStringView text(QByteArrayView raw)
  {
    // UTF-8 never gives more UTF-16 units than bytes, so raw.size() + 1 units is enough. The
    // buffer at least doubles when it grows, and the stateless decoder reads each line on its own.
    if (m_buffer.size() < raw.size() + 1)
      m_buffer.resize(std::max(raw.size() + 1, 2 * m_buffer.size()));
    const QChar* end = m_decoder.appendToBuffer(m_buffer.data(), raw);
    return QStringView(m_buffer.constData(), end - m_buffer.constData());
  }

private:
  QByteArrayView m_bytes;
  qsizetype m_at = 0;
  qsizetype m_number = 0;
  QString m_buffer;
  QStringDecoder m_decoder{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
};

int lowerHexDigit(char c)
{
  // Only lower-case digits, as Writer writes them; a line with upper-case digits is not Writer's
  // and goes the slower way.
  return c >= 'a' && c <= 'f' ? hexDigit(char16_t(c)) : c >= '0' && c <= '9' ? c - '0' : -1;
}

// The length of the quoted text at the start of b through its closing quote,
// where it is exactly as the writer makes it; otherwise 0.
qsizetype writtenQuoted(QByteArrayView b)
{
  // Returns a length only for text Writer would write: escapes limited to \\, \", \n, \r and the
  // \x forms Writer uses, and no raw control character but tab.
  if (b.isEmpty() || b[0] != '"')
    return 0;
  for (qsizetype i = 1; i < b.size(); ++i) {
    const uchar c = uchar(b[i]);
    if (c == '"')
      return i + 1;
    if (c == '\\') {
      if (++i >= b.size())
        return 0;
      switch (b[i]) {
      case '\\':
      case '"':
      case 'n':
      case 'r':
        continue;
      case 'x': {
        if (i + 2 >= b.size())
          return 0;
        const int hi = lowerHexDigit(b[i + 1]);
        const int lo = lowerHexDigit(b[i + 2]);
        const int v = hi * 16 + lo;
        // \x must name a control character other than tab, LF and CR, or DEL: \x0a is refused
        // because Writer writes \n, and \x41 because Writer writes A as it is.
        if (hi < 0 || lo < 0 || !((v < 0x20 && v != '\t' && v != '\n' && v != '\r') || v == 0x7F))
          return 0;
        i += 2;
        continue;
      }
      default:
        return 0;
      }
    }
    if ((c < 0x20 && c != '\t') || c == 0x7F)
      return 0;
  }
  // No closing quote.
  return 0;
}

// Where the name ends in a value line that is exactly as the writer makes
// it (so it can be held as it is, read without being decoded); otherwise 0.
qsizetype writtenValueLine(QByteArrayView raw)
{
  // E.g. "A"=dword:00000001 gives 3: the name is "A" with its quotes, and "=" must follow at once,
  // since spaces around it are not as Writer writes.
  qsizetype nameEnd = 1;
  if (raw[0] != '@') {
    nameEnd = writtenQuoted(raw);
    if (nameEnd <= 2) // not as written, or "", which is written as @
      return 0;
  }
  if (nameEnd >= raw.size() || raw[nameEnd] != '=')
    return 0;
  const QByteArrayView data = raw.sliced(nameEnd + 1);
  bool ok = false;
  if (data.startsWith('"')) {
    // A text must run exactly to the end of the line.
    ok = writtenQuoted(data) == data.size();
  } else if (data.startsWith("dword:")) {
    const QByteArrayView digits = data.sliced(6);
    ok = digits.size() == 8 &&
         std::all_of(digits.begin(), digits.end(), [](char c) { return lowerHexDigit(c) >= 0; });
  } else if (data.startsWith("hex:")) {
    const QByteArrayView bytes = data.sliced(4);
    // n bytes take 3n - 1 characters: every third is a comma and the rest are lower-case digits,
    // as in "01,ab".
    ok = bytes.isEmpty() || bytes.size() % 3 == 2;
    for (qsizetype i = 0; ok && i < bytes.size(); ++i)
      ok = i % 3 == 2 ? bytes[i] == ',' : lowerHexDigit(bytes[i]) >= 0;
  }
  return ok ? nameEnd : 0;
}

// The folded form of a written value name into folded; false when the name
// is too long, which the slower reading reports.
bool foldedWrittenName(QByteArrayView written, QString& folded)
{
  if (written == "@") {
    folded.clear();
    return true;
  }
  const QByteArrayView inner = written.sliced(1, written.size() - 2);
  if (plainAscii(inner)) {
    if (inner.size() > maxValueNameLength)
      return false;
    // ASCII folds by lowering each byte, written straight into the reused folded.
    folded.resize(inner.size());
    QChar* out = folded.data();
    for (qsizetype i = 0; i < inner.size(); ++i)
      out[i] = QLatin1Char(lowerAscii(inner[i]));
    return true;
  }
  // Other names are unescaped and folded in full.
  folded = unquote(written).toCaseFolded();
  return folded.size() <= maxValueNameLength;
}

} // namespace

bool parse(const QByteArray& bytes, Tree& tree, QString& error, bool* headed)
{
  // An empty file, or one of only blank and comment lines, parses to nothing and leaves headed
  // false.
  if (headed)
    *headed = false;
  QByteArray utf8;
  qsizetype start = 0;
  if (!utf8Text(bytes, utf8, start, error))
    return false;
  // Held value lines and key names are spans of utf8, so the tree keeps it before any line is
  // read.
  tree.strings.keep(utf8);
  Lines lines(QByteArrayView(utf8).sliced(start));
  bool header = false;
  Node* current = nullptr;
  QByteArrayView raw;
  Writer canonical;
  QString name;
  QString folded;
  while (lines.next(raw)) {
    const auto fail = [&](const QString& why) {
      error = QStringLiteral("line %1: %2").arg(lines.number()).arg(why);
      return false;
    };
    if (raw.isEmpty())
      continue;
    // Most lines are values as the writer wrote them: held as they are, with
    // only the name looked at.
    if (current && (raw[0] == '"' || raw[0] == '@')) {
      const qsizetype nameEnd = writtenValueLine(raw);
      if (nameEnd > 0 && foldedWrittenName(raw.first(nameEnd), folded)) {
        tree.putValue(*current, raw, nameEnd, folded, true);
        continue;
      }
    }
    const QStringView line = lines.text(raw);
    // Lines of only blanks, and lines that start with ";", are comments.
    if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char(';')))
      continue;
    if (!header) {
      // Both header forms are accepted; the text after either one is read the same way.
      if (line.trimmed() != kHeader && line.trimmed() != QLatin1String("REGEDIT4"))
        return fail(QStringLiteral("the first line is not \"%1\"").arg(kHeader));
      header = true;
      if (headed)
        *headed = true;
      continue;
    }
    if (line.startsWith(QLatin1Char('['))) {
      // The path runs to the last "]", so a "]" inside it is kept; only blanks may follow it.
      const qsizetype close = line.lastIndexOf(QLatin1Char(']'));
      if (close < 0 || !onlyBlanks(line, close + 1))
        return fail(QStringLiteral("a key line without \"]\""));
      const QStringView path = line.sliced(1, close - 1);
      // The root name matches in any case, e.g. [hkey_current_user].
      if (path.compare(kRoot, Qt::CaseInsensitive) == 0) {
        current = &tree.root;
      } else if (path.startsWith(kRoot + QLatin1Char('\\'), Qt::CaseInsensitive)) {
        // keyParts drops empty parts, so doubled or trailing backslashes add no level.
        const QStringList parts = keyParts(path.sliced(kRoot.size() + 1).toString());
        const QString problem = keyPathProblem(parts);
        if (!problem.isEmpty())
          return fail(problem);
        // A new key's name is held as a span of its line where it ends it.
        const QByteArrayView rawPath = raw.first(raw.lastIndexOf(']'));
        // For [HKEY_CURRENT_USER\Soft\App] the span is "App". ensureChild uses it only where it
        // equals the name's UTF-8, so after a trailing backslash the name is copied instead.
        current = &tree.ensureKey(parts, rawPath.sliced(rawPath.lastIndexOf('\\') + 1));
      } else {
        return fail(QStringLiteral("a key outside %1").arg(kRoot));
      }
      continue;
    }
    if (!line.startsWith(QLatin1Char('"')) && !line.startsWith(QLatin1Char('@')))
      return fail(QStringLiteral("neither a key nor a value"));
    if (!current)
      return fail(QStringLiteral("a value before the first key"));

    ValueData value;
    qsizetype pos = 0;
    QString why;
    name.clear();
    if (line[0] == QLatin1Char('@'))
      pos = 1; // the key's default value, named ""
    else if (!parseQuoted(line, pos, name, why))
      return fail(why);
    if (const QString problem = valueNameProblem(name); !problem.isEmpty())
      return fail(problem);
    // Unlike held lines, blanks are allowed around "="; the line is then rewritten without them.
    while (pos < line.size() && line[pos] == QLatin1Char(' '))
      ++pos;
    if (pos >= line.size() || line[pos] != QLatin1Char('='))
      return fail(QStringLiteral("\"=\" expected"));
    ++pos;
    while (pos < line.size() && line[pos] == QLatin1Char(' '))
      ++pos;
    const QStringView data = line.sliced(pos);
    bool continued = false;
    if (data.startsWith(QLatin1Char('"'))) {
      qsizetype end = 0;
      if (!parseQuoted(data, end, value.text, why))
        return fail(why);
      if (!onlyBlanks(data, end))
        return fail(QStringLiteral("text after the closing quote"));
      value.type = Type::String;
    } else if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
      // The prefix may be in any case, followed by one to eight digits of either case. The first
      // must be a digit, so no sign may come before them. E.g. dword:ffffffff stores -1.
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
        continued = true;
        joined = all.toString();
        // Each trailing backslash is dropped and the next line, trimmed, is appended: "01,02,\"
        // followed by "  03" gives "01,02,03".
        while (joined.endsWith(QLatin1Char('\\'))) {
          joined.chop(1);
          QByteArrayView more;
          if (!lines.next(more))
            return fail(QStringLiteral("a binary value cut short"));
          joined += lines.text(more).trimmed();
        }
        all = joined;
      }
      value.type = Type::Binary;
      if (!parseBytes(all, value.data))
        return fail(QStringLiteral("a bad byte in a binary value"));
    } else {
      return fail(QStringLiteral("a value of unknown type"));
    }
    // Held as a span of the file where the line is already as it would be
    // written; otherwise as written now.
    canonical.out.clear();
    canonical.line(name, value);
    // The file's own bytes are held only for a one-line value equal byte for byte to its canonical
    // form; "A" = dword:1 is stored as the new line "A"=dword:00000001. canonical is reused for
    // every line, so putValue copies any line it is given from it.
    const bool asRead = !continued && raw == QByteArrayView(canonical.out);
    tree.putValue(*current, asRead ? raw : QByteArrayView(canonical.out),
                  writtenNameEnd(canonical.out), name.toCaseFolded(), asRead);
  }
  // Reading is done; spare room in every list is given back.
  tree.trim();
  return true;
}

void Tree::trim()
{
  // Lists grow by doubling while a file is read; a key of a million values
  // would keep room for half a million more.
  const auto tight = [](auto& list) {
    // Shrunk only when more than an eighth is spare: 600 values in room for 1024 are shrunk, 1000
    // are left.
    if (list.capacity() - list.size() > list.size() / 8)
      list.shrink_to_fit();
  };
  // Depth first with an explicit stack rather than recursion.
  std::vector<Node*> stack{&root};
  while (!stack.empty()) {
    Node* node = stack.back();
    stack.pop_back();
    if (!node->m_body)
      continue;
    tight(node->m_body->values);
    tight(node->m_body->children);
    for (Node& c : node->m_body->children)
      stack.push_back(&c);
  }
}

QStringList keyParts(const QString& key)
{
  return key.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

QString keyPathProblem(const QStringList& parts)
{
  // The checks run in order and the first problem is reported: depth, then each name's length,
  // control characters and unpaired surrogates, then the whole length.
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
    // Each name counts with one separator: Soft and App make 5 + 4 = 9.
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
  // Value names may hold control characters, which Writer escapes; only length and unpaired
  // surrogates are refused.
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
  // Only unpaired surrogates are refused, since they cannot be written as UTF-8.
  if (!text.isValidUtf16())
    return QStringLiteral(
        "the text holds a character that cannot be saved (an unpaired surrogate)");
  return QString();
}

const Node* findKey(const Node& root, const QStringList& parts)
{
  // An empty list of parts names the root.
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

// Integer text as the framework's conversion takes it.
std::optional<qint32> parseInteger(const QString& text)
{
  QString s = text;
  qsizetype i = 0;
  // Blanks are skipped only before the sign; a blank after the sign or after the digits fails.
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
  // A "$" or "0x" prefix means up to eight hex digits, read as a 32-bit pattern: $FFFFFFFF gives
  // -1, and -$FFFFFFFF gives 1.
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
    // Decimal allows up to ten digits, checked to be digits only, so toLongLong sees no sign or
    // blank. The magnitude may reach 2147483648 so that -2147483648 passes, while an unsigned
    // 2147483648 fails at the range check below.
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
