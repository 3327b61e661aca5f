#include "platform/SettingsStore.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QThread>

#include <algorithm>
#include <ctime>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace platform {

struct SettingsStore::Node {
  struct Value {
    QString name;
    Type type = Type::String;
    QString text;
    qint32 number = 0;
    QByteArray data;

    bool sameData(const Value& o) const
    {
      return type == o.type && text == o.text && number == o.number && data == o.data;
    }
  };

  QString name;
  QList<Value> values;
  std::vector<Node> children; // in first-created order; listed sorted

  static bool sameName(const QString& a, const QString& b)
  {
    return a.compare(b, Qt::CaseInsensitive) == 0;
  }

  const Node* child(const QString& n) const
  {
    for (const Node& c : children)
      if (sameName(c.name, n))
        return &c;
    return nullptr;
  }
  Node* child(const QString& n) { return const_cast<Node*>(std::as_const(*this).child(n)); }

  Node& ensureChild(const QString& n)
  {
    if (Node* c = child(n))
      return *c;
    children.push_back(Node{n, {}, {}});
    return children.back();
  }

  qsizetype valueIndex(const QString& n) const
  {
    for (qsizetype i = 0; i < values.size(); ++i)
      if (sameName(values[i].name, n))
        return i;
    return -1;
  }
  const Value* value(const QString& n) const
  {
    const qsizetype i = valueIndex(n);
    return i < 0 ? nullptr : &values[i];
  }

  // Sets a value, keeping the name's first-written case and its place.
  // False when it already held exactly this.
  bool setValue(Value v)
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
};

namespace {

using Node = SettingsStore::Node;
using Type = SettingsStore::Type;

const QString kHeader = QStringLiteral("Windows Registry Editor Version 5.00");
const QString kRoot = QStringLiteral("HKEY_CURRENT_USER");

QStringList keyParts(const QString& key)
{
  return key.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

bool hasControlChar(const QString& s)
{
  return std::any_of(s.begin(), s.end(),
                     [](QChar c) { return c.unicode() < 0x20 || c == QChar(0x7F); });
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

// Integer text as the framework's conversion takes it: optional leading
// blanks, a sign, decimal digits or "$"/"0x" hexadecimal (all 32 bits).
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

// --- file format -----------------------------------------------------------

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

void writeKey(QString& out, const Node& node, const QString& path)
{
  out += QLatin1String("\n[") + path + QLatin1String("]\n");
  writeValues(out, node);
  for (const Node& c : node.children)
    writeKey(out, c, path + QLatin1Char('\\') + c.name);
}

QByteArray serialize(const Node& root)
{
  QString out = kHeader + QLatin1Char('\n');
  if (!root.values.isEmpty()) {
    out += QLatin1String("\n[") + kRoot + QLatin1String("]\n");
    writeValues(out, root);
  }
  for (const Node& c : root.children)
    writeKey(out, c, kRoot + QLatin1Char('\\') + c.name);
  return out.toUtf8();
}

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
        current = &ensureKey(root, keyParts(path.mid(kRoot.size() + 1)));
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

// --- cache -----------------------------------------------------------------

struct Stamp {
  bool exists = false;
  qint64 size = 0;
  qint64 mtimeNs = 0;
  qint64 ctimeNs = 0;
  quint64 inode = 0;
  quint64 device = 0;
  bool operator==(const Stamp&) const = default;
};

qint64 nanoseconds(const struct timespec& t)
{
  return qint64(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

Stamp stampOf(const struct stat& st)
{
  Stamp s;
  s.exists = true;
  s.size = st.st_size;
  s.mtimeNs = nanoseconds(st.st_mtim);
  s.ctimeNs = nanoseconds(st.st_ctim);
  s.inode = st.st_ino;
  s.device = st.st_dev;
  return s;
}

Stamp stampOf(const QString& path)
{
  struct stat st;
  if (::stat(QFile::encodeName(path).constData(), &st) != 0)
    return Stamp{};
  return stampOf(st);
}

qint64 nowNs()
{
  struct timespec t;
  ::clock_gettime(CLOCK_REALTIME, &t);
  return nanoseconds(t);
}

struct Snapshot {
  Stamp stamp;
  std::shared_ptr<const Node> root;
  bool corrupt = false;
  QString error;
  // File times are coarse: a file changed within this long of being read
  // may change again without a new time, so such a snapshot is not trusted.
  bool racy = false;
};

constexpr qint64 kRacyNs = 100LL * 1000000LL;

std::mutex g_cacheMutex;
QHash<QString, Snapshot>& cache()
{
  static QHash<QString, Snapshot> c;
  return c;
}

Snapshot readFile(const QString& path)
{
  Snapshot snap;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (!file.exists()) {
      snap.root = std::make_shared<const Node>();
      return snap;
    }
    snap.root = std::make_shared<const Node>();
    snap.corrupt = true;
    snap.error = QStringLiteral("The settings file \"%1\" cannot be read (%2).")
                     .arg(QDir::toNativeSeparators(path), file.errorString());
    snap.stamp = stampOf(path);
    return snap;
  }
  struct stat st;
  if (::fstat(file.handle(), &st) == 0)
    snap.stamp = stampOf(st);
  const qint64 readAt = nowNs();
  snap.racy = readAt - snap.stamp.mtimeNs < kRacyNs || readAt - snap.stamp.ctimeNs < kRacyNs;
  const QByteArray bytes = file.readAll();
  auto root = std::make_shared<Node>();
  QString why;
  if (file.error() != QFile::NoError) {
    why = file.errorString();
  } else if (!parse(bytes, *root, why)) {
    // why says where
  } else {
    why.clear();
  }
  if (!why.isEmpty()) {
    snap.corrupt = true;
    snap.error = QStringLiteral("The settings file \"%1\" is damaged (%2); it is read as empty "
                                "and left as it is until a setting is saved.")
                     .arg(QDir::toNativeSeparators(path), why);
    snap.root = std::make_shared<const Node>();
  } else {
    snap.root = std::move(root);
  }
  return snap;
}

// The file as it is now, from the cache when it has not changed.
Snapshot load(const QString& path, bool fresh = false)
{
  const Stamp now = stampOf(path);
  Snapshot previous;
  {
    const std::lock_guard<std::mutex> guard(g_cacheMutex);
    const auto it = cache().constFind(path);
    if (it != cache().constEnd()) {
      if (!fresh && !it->racy && it->stamp == now)
        return *it;
      previous = *it;
    }
  }
  Snapshot snap = readFile(path);
  if (snap.corrupt && !(previous.corrupt && previous.stamp == snap.stamp))
    qWarning("%s", qUtf8Printable(snap.error));
  const std::lock_guard<std::mutex> guard(g_cacheMutex);
  cache().insert(path, snap);
  return snap;
}

void remember(const QString& path, Node&& root)
{
  Snapshot snap;
  snap.stamp = stampOf(path);
  snap.root = std::make_shared<const Node>(std::move(root));
  snap.racy = true;
  const std::lock_guard<std::mutex> guard(g_cacheMutex);
  cache().insert(path, snap);
}

// QLockFile's own waiting sleeps for 100 ms and more between tries; writes
// are short, so try again much sooner.
bool acquire(QLockFile& lock)
{
  QDeadlineTimer deadline(20000);
  for (int pause = 1;; pause = std::min(pause * 2, 20)) {
    if (lock.tryLock(0))
      return true;
    if (lock.error() != QLockFile::LockFailedError || deadline.hasExpired())
      return false;
    QThread::msleep(pause);
  }
}

QString freeBackupName(const QString& path)
{
  QString name = path + QStringLiteral(".corrupt");
  for (int i = 1; QFileInfo::exists(name) || QFileInfo(name).isSymLink(); ++i)
    name = path + QStringLiteral(".corrupt.%1").arg(i);
  return name;
}

} // namespace

// ---------------------------------------------------------------------------

SettingsStore& SettingsStore::user()
{
  static SettingsStore store(defaultFilePath());
  // Follows the environment, so a test that points it elsewhere is obeyed.
  const QString path = defaultFilePath();
  if (store.m_path != path) {
    store.m_path = path;
    store.m_corrupt = false;
    store.m_error.clear();
  }
  return store;
}

QString SettingsStore::defaultFilePath()
{
  const QString env = QString::fromLocal8Bit(qgetenv("VELMISH_REGISTRY"));
  if (!env.isEmpty())
    return env;
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/Velmish/registry.reg");
}

SettingsStore::SettingsStore(const QString& filePath) : m_path(filePath) {}

bool SettingsStore::corrupt() const
{
  noteLoad(load(m_path).corrupt, QString());
  return m_corrupt;
}

QString SettingsStore::lastError() const
{
  return m_error;
}

void SettingsStore::noteLoad(bool corrupt, const QString& error) const
{
  if (corrupt) {
    if (!error.isEmpty())
      m_error = error;
  } else if (m_corrupt) {
    m_error.clear();
  }
  m_corrupt = corrupt;
}

bool SettingsStore::fail(const QString& error) const
{
  m_error = error;
  return false;
}

bool SettingsStore::modify(const std::function<Change(Node&)>& change)
{
  const QFileInfo info(m_path);
  if (!QDir().mkpath(info.absolutePath()))
    return fail(QStringLiteral("The folder of the settings file \"%1\" cannot be made.")
                    .arg(QDir::toNativeSeparators(m_path)));
  QLockFile lock(m_path + QStringLiteral(".lock"));
  if (!acquire(lock))
    return fail(QStringLiteral("The settings file \"%1\" is locked by another program.")
                    .arg(QDir::toNativeSeparators(m_path)));

  const Snapshot snap = load(m_path, true);
  noteLoad(snap.corrupt, snap.error);
  Node root = snap.corrupt ? Node{} : *snap.root;
  switch (change(root)) {
  case Change::Failed:
    return false;
  case Change::None:
    return true;
  case Change::Changed:
    break;
  }

  if (snap.corrupt && snap.stamp.exists) {
    const QString backup = freeBackupName(m_path);
    if (!QFile::copy(m_path, backup))
      return fail(QStringLiteral("The damaged settings file \"%1\" could not be kept as \"%2\"; "
                                 "nothing was saved.")
                      .arg(QDir::toNativeSeparators(m_path), QDir::toNativeSeparators(backup)));
  }

  QSaveFile file(m_path);
  if (!file.open(QIODevice::WriteOnly))
    return fail(QStringLiteral("The settings file \"%1\" cannot be written (%2).")
                    .arg(QDir::toNativeSeparators(m_path), file.errorString()));
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  const QByteArray bytes = serialize(root);
  if (file.write(bytes) != bytes.size() || !file.commit())
    return fail(QStringLiteral("The settings file \"%1\" cannot be written (%2).")
                    .arg(QDir::toNativeSeparators(m_path), file.errorString()));
  remember(m_path, std::move(root));
  m_corrupt = false;
  m_error.clear();
  return true;
}

bool SettingsStore::keyExists(const QString& key) const
{
  const Snapshot s = load(m_path);
  noteLoad(s.corrupt, s.error);
  return findKey(*s.root, keyParts(key)) != nullptr;
}

bool SettingsStore::createKey(const QString& key)
{
  const QStringList parts = keyParts(key);
  for (const QString& p : parts)
    if (hasControlChar(p))
      return fail(QStringLiteral("The key name \"%1\" holds a control character.").arg(p));
  const Snapshot s = load(m_path);
  noteLoad(s.corrupt, s.error);
  // A damaged file is not replaced just because a key was opened.
  if (s.corrupt || findKey(*s.root, parts))
    return true;
  return modify([&](Node& root) {
    const bool existed = findKey(root, parts) != nullptr;
    ensureKey(root, parts);
    return existed ? Change::None : Change::Changed;
  });
}

QStringList SettingsStore::subkeys(const QString& key) const
{
  const Snapshot s = load(m_path);
  noteLoad(s.corrupt, s.error);
  QStringList names;
  if (const Node* node = findKey(*s.root, keyParts(key)))
    for (const Node& c : node->children)
      names << c.name;
  // Listed as the system lists subkeys: by name, without regard to case.
  std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  return names;
}

QStringList SettingsStore::valueNames(const QString& key) const
{
  const Snapshot s = load(m_path);
  noteLoad(s.corrupt, s.error);
  QStringList names;
  if (const Node* node = findKey(*s.root, keyParts(key)))
    for (const Node::Value& v : node->values)
      names << v.name;
  return names;
}

bool SettingsStore::valueExists(const QString& key, const QString& name) const
{
  return valueType(key, name) != Type::None;
}

template <typename Result, typename Read>
Result SettingsStore::withValue(const QString& key, const QString& name, Result missing,
                                Read read) const
{
  const Snapshot s = load(m_path);
  noteLoad(s.corrupt, s.error);
  const Node* node = findKey(*s.root, keyParts(key));
  const Node::Value* v = node ? node->value(name) : nullptr;
  return v ? read(*v) : missing;
}

SettingsStore::Type SettingsStore::valueType(const QString& key, const QString& name) const
{
  return withValue(key, name, Type::None, [](const Node::Value& v) { return v.type; });
}

std::optional<QString> SettingsStore::readString(const QString& key, const QString& name) const
{
  return withValue(key, name, std::optional<QString>(),
                   [](const Node::Value& v) -> std::optional<QString> {
                     switch (v.type) {
                     case Type::String:
                       return v.text;
                     case Type::Integer:
                       return QString::number(v.number);
                     default:
                       return std::nullopt;
                     }
                   });
}

std::optional<qint32> SettingsStore::readInteger(const QString& key, const QString& name) const
{
  return withValue(key, name, std::optional<qint32>(),
                   [](const Node::Value& v) -> std::optional<qint32> {
                     switch (v.type) {
                     case Type::Integer:
                       return v.number;
                     case Type::String:
                       return parseInteger(v.text);
                     default:
                       return std::nullopt;
                     }
                   });
}

std::optional<QByteArray> SettingsStore::readBinary(const QString& key, const QString& name) const
{
  return withValue(key, name, std::optional<QByteArray>(),
                   [](const Node::Value& v) -> std::optional<QByteArray> {
                     if (v.type != Type::Binary)
                       return std::nullopt;
                     return v.data;
                   });
}

template <typename Fill>
bool SettingsStore::writeValue(const QString& key, const QString& name, Type type, Fill fill)
{
  Node::Value v;
  v.name = name;
  v.type = type;
  fill(v);
  const QStringList parts = keyParts(key);
  for (const QString& p : parts)
    if (hasControlChar(p))
      return fail(QStringLiteral("The key name \"%1\" holds a control character.").arg(p));
  return modify([&](Node& root) {
    const bool existed = findKey(root, parts) != nullptr;
    const bool changed = ensureKey(root, parts).setValue(v);
    return changed || !existed ? Change::Changed : Change::None;
  });
}

bool SettingsStore::writeString(const QString& key, const QString& name, const QString& value)
{
  return writeValue(key, name, Type::String, [&](Node::Value& v) { v.text = value; });
}

bool SettingsStore::writeInteger(const QString& key, const QString& name, qint32 value)
{
  return writeValue(key, name, Type::Integer, [&](Node::Value& v) { v.number = value; });
}

bool SettingsStore::writeBinary(const QString& key, const QString& name, const QByteArray& value)
{
  return writeValue(key, name, Type::Binary, [&](Node::Value& v) { v.data = value; });
}

bool SettingsStore::deleteValue(const QString& key, const QString& name)
{
  const QStringList parts = keyParts(key);
  bool found = false;
  const bool ok = modify([&](Node& root) {
    Node* node = findKey(root, parts);
    const qsizetype i = node ? node->valueIndex(name) : -1;
    if (i < 0)
      return Change::None;
    node->values.removeAt(i);
    found = true;
    return Change::Changed;
  });
  return ok && found;
}

bool SettingsStore::deleteKey(const QString& key)
{
  QStringList parts = keyParts(key);
  if (parts.isEmpty())
    return false; // the root itself stays
  const QString last = parts.takeLast();
  bool found = false;
  const bool ok = modify([&](Node& root) {
    Node* parent = findKey(root, parts);
    if (!parent)
      return Change::None;
    auto& kids = parent->children;
    const auto it = std::find_if(kids.begin(), kids.end(),
                                 [&](const Node& c) { return Node::sameName(c.name, last); });
    if (it == kids.end())
      return Change::None;
    kids.erase(it);
    found = true;
    return Change::Changed;
  });
  return ok && found;
}

// ---------------------------------------------------------------------------
// Registry

namespace {
QString joinKey(const QStringList& parts)
{
  return parts.join(QLatin1Char('\\'));
}

[[noreturn]] void throwWriteError(const QString& name, const SettingsStore& store)
{
  QString text = QStringLiteral("Failed to set data for '%1'").arg(name);
  if (!store.lastError().isEmpty())
    text += QStringLiteral(": ") + store.lastError();
  throw RegistryError(text.toStdString());
}
} // namespace

Registry::Registry(SettingsStore& store) : m_store(store) {}

QString Registry::resolve(const QString& key) const
{
  if (key.startsWith(QLatin1Char('\\')) || !m_open || m_current.isEmpty())
    return joinKey(keyParts(key));
  return joinKey(keyParts(m_current + QLatin1Char('\\') + key));
}

bool Registry::openKey(const QString& key, bool canCreate)
{
  const QString path = resolve(key);
  if (!m_store.keyExists(path) && !(canCreate && m_store.createKey(path)))
    return false;
  m_current = path;
  m_open = true;
  return true;
}

void Registry::closeKey()
{
  m_current.clear();
  m_open = false;
}

bool Registry::keyExists(const QString& key) const
{
  return m_store.keyExists(resolve(key));
}

bool Registry::valueExists(const QString& name) const
{
  return m_store.valueExists(m_current, name);
}

SettingsStore::Type Registry::valueType(const QString& name) const
{
  return m_store.valueType(m_current, name);
}

QString Registry::readString(const QString& name) const
{
  return m_store.readString(m_current, name).value_or(QString());
}

qint32 Registry::readInteger(const QString& name) const
{
  const std::optional<qint32> v = m_store.readInteger(m_current, name);
  if (!v)
    throw RegistryError(QStringLiteral("Invalid data type for '%1'").arg(name).toStdString());
  return *v;
}

QByteArray Registry::readBinary(const QString& name) const
{
  return m_store.readBinary(m_current, name).value_or(QByteArray());
}

void Registry::writeString(const QString& name, const QString& value)
{
  if (!m_store.writeString(m_current, name, value))
    throwWriteError(name, m_store);
}

void Registry::writeInteger(const QString& name, qint32 value)
{
  if (!m_store.writeInteger(m_current, name, value))
    throwWriteError(name, m_store);
}

void Registry::writeBinary(const QString& name, const QByteArray& value)
{
  if (!m_store.writeBinary(m_current, name, value))
    throwWriteError(name, m_store);
}

QStringList Registry::getKeyNames() const
{
  return m_store.subkeys(m_current);
}

QStringList Registry::getValueNames() const
{
  return m_store.valueNames(m_current);
}

bool Registry::deleteKey(const QString& key)
{
  return m_store.deleteKey(resolve(key));
}

bool Registry::deleteValue(const QString& name)
{
  return m_store.deleteValue(m_current, name);
}

// ---------------------------------------------------------------------------
// RegIniFile

RegIniFile::RegIniFile(const QString& key, SettingsStore& store)
    : m_key(joinKey(keyParts(key))), m_store(store)
{
  m_store.createKey(m_key);
}

QString RegIniFile::sectionKey(const QString& section) const
{
  if (section.startsWith(QLatin1Char('\\')))
    return joinKey(keyParts(section));
  return joinKey(keyParts(m_key + QLatin1Char('\\') + section));
}

bool RegIniFile::OpenKey(const QString& key, bool canCreate)
{
  const QString path = key.startsWith(QLatin1Char('\\'))
                           ? joinKey(keyParts(key))
                           : joinKey(keyParts(m_key + QLatin1Char('\\') + key));
  if (!m_store.keyExists(path) && !(canCreate && m_store.createKey(path)))
    return false;
  m_key = path;
  return true;
}

QStringList RegIniFile::GetKeyNames() const
{
  return m_store.subkeys(m_key);
}

QStringList RegIniFile::GetValueNames() const
{
  return m_store.valueNames(m_key);
}

QString RegIniFile::ReadString(const QString& section, const QString& ident,
                               const QString& def) const
{
  return m_store.readString(sectionKey(section), ident).value_or(def);
}

void RegIniFile::WriteString(const QString& section, const QString& ident, const QString& value)
{
  if (!m_store.writeString(sectionKey(section), ident, value))
    throwWriteError(ident, m_store);
}

qint32 RegIniFile::ReadInteger(const QString& section, const QString& ident, qint32 def) const
{
  const QString key = sectionKey(section);
  if (!m_store.valueExists(key, ident))
    return def;
  return m_store.readInteger(key, ident).value_or(def);
}

void RegIniFile::WriteInteger(const QString& section, const QString& ident, qint32 value)
{
  WriteString(section, ident, QString::number(value));
}

bool RegIniFile::ReadBool(const QString& section, const QString& ident, bool def) const
{
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void RegIniFile::WriteBool(const QString& section, const QString& ident, bool value)
{
  WriteString(section, ident, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QStringList RegIniFile::ReadSection(const QString& section) const
{
  return m_store.valueNames(sectionKey(section));
}

QStringList RegIniFile::ReadSections() const
{
  return m_store.subkeys(m_key);
}

bool RegIniFile::ValueExists(const QString& section, const QString& ident) const
{
  return m_store.valueExists(sectionKey(section), ident);
}

void RegIniFile::DeleteKey(const QString& section, const QString& ident)
{
  m_store.deleteValue(sectionKey(section), ident);
}

void RegIniFile::EraseSection(const QString& section)
{
  m_store.deleteKey(sectionKey(section));
}

} // namespace platform
