/*
 * Keeps values in a key tree held by the settings file: every read loads a snapshot (cached while
 * the file is unchanged), finds the key by its parts and notes whether the file was damaged. Every
 * write validates its key, name and text first, then runs a change on the tree under the file's
 * lock through modify(), which saves only when the change reports Changed. lastError() holds the
 * last damage or failure message, kept between calls in the mutable m_error and m_corrupt.
 */
#include "platform/SettingsStore.h"

#include "platform/SettingsFile.h"

#include <QStandardPaths>

#include <algorithm>

namespace platform {

namespace {

using reg::findKey;
using reg::keyParts;
using Node = reg::Node;
using Tree = reg::Tree;
using Change = SettingsFile::Change;

} // namespace

SettingsStore& SettingsStore::user()
{
  // The path is checked again on every call; when it differs, the remembered damage state belongs
  // to the old file and is reset.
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
  // A non-empty VELMISH_REGISTRY names the file directly; otherwise it lies under the generic
  // config location.
  const QString env = QString::fromLocal8Bit(qgetenv("VELMISH_REGISTRY"));
  if (!env.isEmpty())
    return env;
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/Velmish/registry.reg");
}

SettingsStore::SettingsStore(const QString& filePath) : m_path(filePath) {}

bool SettingsStore::corrupt() const
{
  const SettingsFile::Snapshot s = SettingsFile::load(m_path);
  noteLoad(s.corrupt, s.error);
  return m_corrupt;
}

QString SettingsStore::lastError() const
{
  return m_error;
}

// A damaged load keeps an earlier message when its own is empty; a sound load after a damaged one
// clears the message, while a sound load after a sound one leaves a failed write's message in
// place.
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

bool SettingsStore::modify(const std::function<Change(Tree&)>& change)
{
  SettingsFile::Snapshot loaded;
  QString error;
  // loaded is noted even when the modify fails, so a damaged file read under the lock is still
  // recorded.
  const bool ok = SettingsFile::modify(m_path, change, &loaded, &error);
  noteLoad(loaded.corrupt, loaded.error);
  if (!ok)
    return error.isEmpty() ? false : fail(error);
  m_corrupt = false;
  m_error.clear();
  return true;
}

bool SettingsStore::keyExists(const QString& key) const
{
  const SettingsFile::Snapshot s = SettingsFile::load(m_path);
  noteLoad(s.corrupt, s.error);
  // load always gives a tree, an empty one for a missing or damaged file, so it is used without a
  // check.
  return findKey(s.tree->root, keyParts(key)) != nullptr;
}

bool SettingsStore::createKey(const QString& key)
{
  const QStringList parts = keyParts(key);
  // Checked before anything is read, so a bad name is refused even when the file is damaged.
  if (const QString problem = reg::keyPathProblem(parts); !problem.isEmpty())
    return fail(QStringLiteral("The key \"%1\" cannot be made: %2.").arg(key, problem));
  const SettingsFile::Snapshot s = SettingsFile::load(m_path);
  noteLoad(s.corrupt, s.error);
  // A damaged file is not replaced just because a key was opened.
  if (s.corrupt || findKey(s.tree->root, parts))
    return true;
  return modify([&](Tree& tree) {
    // Checked again under the lock: another writer may have made the key since the load, and then
    // None saves nothing.
    const bool existed = findKey(tree.root, parts) != nullptr;
    tree.ensureKey(parts);
    return existed ? Change::None : Change::Changed;
  });
}

QStringList SettingsStore::subkeys(const QString& key) const
{
  const SettingsFile::Snapshot s = SettingsFile::load(m_path);
  noteLoad(s.corrupt, s.error);
  QStringList names;
  if (const Node* node = findKey(s.tree->root, keyParts(key)))
    for (const Node& c : node->children())
      names << c.name();
  // Listed as the system lists subkeys: by name, without regard to case.
  std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  return names;
}

QStringList SettingsStore::valueNames(const QString& key) const
{
  const SettingsFile::Snapshot s = SettingsFile::load(m_path);
  noteLoad(s.corrupt, s.error);
  QStringList names;
  // Value names are not sorted: they come in the tree's order.
  if (const Node* node = findKey(s.tree->root, keyParts(key)))
    for (const Node::Value& v : node->values())
      names << v.name();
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
  const SettingsFile::Snapshot s = SettingsFile::load(m_path);
  noteLoad(s.corrupt, s.error);
  const Node* node = findKey(s.tree->root, keyParts(key));
  const Node::Value* v = node ? node->value(name) : nullptr;
  // missing is returned both when the key is absent and when it has no such value.
  return v ? read(*v) : missing;
}

SettingsStore::Type SettingsStore::valueType(const QString& key, const QString& name) const
{
  return withValue(key, name, Type::None, [](const Node::Value& v) { return v.type(); });
}

std::optional<QString> SettingsStore::readString(const QString& key, const QString& name) const
{
  return withValue(key, name, std::optional<QString>(),
                   [](const Node::Value& v) -> std::optional<QString> {
                     // An integer reads as its decimal text (42 gives "42"); any other type reads
                     // as missing.
                     switch (v.type()) {
                     case Type::String:
                       return v.text();
                     case Type::Integer:
                       return QString::number(v.number());
                     default:
                       return std::nullopt;
                     }
                   });
}

std::optional<qint32> SettingsStore::readInteger(const QString& key, const QString& name) const
{
  return withValue(key, name, std::optional<qint32>(),
                   [](const Node::Value& v) -> std::optional<qint32> {
                     switch (v.type()) {
                     case Type::Integer:
                       return v.number();
                     case Type::String:
                       // String text is turned into a number by reg::parseInteger.
                       return reg::parseInteger(v.text());
                     default:
                       return std::nullopt;
                     }
                   });
}

std::optional<QByteArray> SettingsStore::readBinary(const QString& key, const QString& name) const
{
  return withValue(key, name, std::optional<QByteArray>(),
                   [](const Node::Value& v) -> std::optional<QByteArray> {
                     if (v.type() != Type::Binary)
                       return std::nullopt;
                     return v.data();
                   });
}

template <typename Fill>
bool SettingsStore::writeValue(const QString& key, const QString& name, Type type, Fill fill)
{
  reg::ValueData v;
  v.type = type;
  // The value is filled before validation so its text can be checked; only string values go
  // through textProblem.
  fill(v);
  const QStringList parts = keyParts(key);
  QString problem = reg::keyPathProblem(parts);
  if (problem.isEmpty())
    problem = reg::valueNameProblem(name);
  if (problem.isEmpty() && type == Type::String)
    problem = reg::textProblem(v.text);
  // Refused rather than written as "?": nothing is saved half right.
  if (!problem.isEmpty())
    return fail(QStringLiteral("The value \"%1\" cannot be saved: %2.").arg(name, problem));
  return modify([&](Tree& tree) {
    const bool existed = findKey(tree.root, parts) != nullptr;
    const bool changed = tree.setValue(tree.ensureKey(parts), name, v);
    // A value equal to the stored one in an existing key gives None, and the file is not
    // rewritten.
    return changed || !existed ? Change::Changed : Change::None;
  });
}

bool SettingsStore::writeString(const QString& key, const QString& name, const QString& value)
{
  return writeValue(key, name, Type::String, [&](reg::ValueData& v) { v.text = value; });
}

bool SettingsStore::writeStrings(const QList<StringValue>& values)
{
  struct Write {
    QStringList parts;
    QString name;
    reg::ValueData value;
  };
  QList<Write> writes;
  // Every value is validated before the file is touched: one bad entry refuses the whole batch and
  // nothing is saved.
  for (const StringValue& s : values) {
    Write w{keyParts(s.key), s.name, {}};
    w.value.text = s.value;
    QString problem = reg::keyPathProblem(w.parts);
    if (problem.isEmpty())
      problem = reg::valueNameProblem(s.name);
    if (problem.isEmpty())
      problem = reg::textProblem(s.value);
    if (!problem.isEmpty())
      return fail(QStringLiteral("The value \"%1\" cannot be saved: %2.").arg(s.name, problem));
    writes.append(std::move(w));
  }
  // All values go through one modify, so they are saved together in a single replacement of the
  // file.
  return modify([&](Tree& tree) {
    bool changed = false;
    for (const Write& w : std::as_const(writes)) {
      const bool existed = findKey(tree.root, w.parts) != nullptr;
      // setValue comes first in the expression so it runs for every write; with changed first,
      // short-circuiting would skip the rest once one had changed.
      changed = tree.setValue(tree.ensureKey(w.parts), w.name, w.value) || !existed || changed;
    }
    return changed ? Change::Changed : Change::None;
  });
}

bool SettingsStore::writeInteger(const QString& key, const QString& name, qint32 value)
{
  return writeValue(key, name, Type::Integer, [&](reg::ValueData& v) { v.number = value; });
}

bool SettingsStore::writeBinary(const QString& key, const QString& name, const QByteArray& value)
{
  return writeValue(key, name, Type::Binary, [&](reg::ValueData& v) { v.data = value; });
}

bool SettingsStore::deleteValue(const QString& key, const QString& name)
{
  const QStringList parts = keyParts(key);
  bool found = false;
  const bool ok = modify([&](Tree& tree) {
    Node* node = findKey(tree.root, parts);
    found = node && node->removeValue(name);
    return found ? Change::Changed : Change::None;
  });
  // False also when the key or value was not there, even though the modify succeeded.
  return ok && found;
}

bool SettingsStore::deleteKey(const QString& key)
{
  QStringList parts = keyParts(key);
  if (parts.isEmpty())
    return false; // the root itself stays
  // The last part is removed from its parent, which is looked up by the remaining parts.
  const QString last = parts.takeLast();
  bool found = false;
  const bool ok = modify([&](Tree& tree) {
    Node* parent = findKey(tree.root, parts);
    found = parent && parent->removeChild(last);
    return found ? Change::Changed : Change::None;
  });
  return ok && found;
}

} // namespace platform
