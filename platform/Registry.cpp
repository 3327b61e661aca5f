/*
 * Gives callers a registry-style view over a SettingsStore in two shapes. Registry keeps a current
 * key path, set by openKey and cleared by closeKey, and passes it to the store for every value
 * call, while key calls resolve their argument against it. RegIniFile maps INI sections and idents
 * onto subkeys and values under a base key, and answers missing values with the caller's default.
 * Paths are normalized through keyParts and joinKey, and a failed write becomes a RegistryError
 * carrying the store's last error.
 */
#include "platform/Registry.h"

namespace platform {

namespace {

using reg::keyParts;

QString joinKey(const QStringList& parts)
{
  // Rejoins with single backslashes; since keyParts drops empty parts, "\a\\b" comes back as
  // "a\b".
  return parts.join(QLatin1Char('\\'));
}

[[noreturn]] void throwWriteError(const QString& name, const SettingsStore& store)
{
  // The store's error text is appended only when it has one, e.g. "Failed to set data for 'X':
  // reason".
  QString text = QStringLiteral("Failed to set data for '%1'").arg(name);
  if (!store.lastError().isEmpty())
    text += QStringLiteral(": ") + store.lastError();
  throw RegistryError(text.toStdString());
}
} // namespace

Registry::Registry(SettingsStore& store) : m_store(store) {}

QString Registry::resolve(const QString& key) const
{
  // A leading backslash, a closed registry or an empty current key makes the path absolute;
  // otherwise with current "Software\App", "Sub" resolves to "Software\App\Sub".
  if (key.startsWith(QLatin1Char('\\')) || !m_open || m_current.isEmpty())
    return joinKey(keyParts(key));
  return joinKey(keyParts(m_current + QLatin1Char('\\') + key));
}

bool Registry::openKey(const QString& key, bool canCreate)
{
  const QString path = resolve(key);
  // A missing key is opened only when canCreate is set and creation succeeds; on false the current
  // key is left as it was.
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
  // m_current is used without resolving because openKey stored it already normalized; after
  // closeKey it is the empty path.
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
  // When the store gives no integer this throws, whereas readString and readBinary fall back to
  // empty.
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
  // Creates the base key before any section is read or written.
  m_store.createKey(m_key);
}

QString RegIniFile::sectionKey(const QString& section) const
{
  // Sections are relative to m_key unless they start with a backslash, as in Registry::resolve.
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
  // Later opens and sections resolve against the new key, so repeated relative opens descend.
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
  // Checked first so a missing ident gives def; an unreadable one gives def as well.
  if (!m_store.valueExists(key, ident))
    return def;
  return m_store.readInteger(key, ident).value_or(def);
}

void RegIniFile::WriteInteger(const QString& section, const QString& ident, qint32 value)
{
  // Integers are stored as decimal text, e.g. -5 becomes "-5".
  WriteString(section, ident, QString::number(value));
}

bool RegIniFile::ReadBool(const QString& section, const QString& ident, bool def) const
{
  // Any nonzero stored integer reads as true, e.g. 2; def enters as 1 or 0.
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
  // Removes only the value ident; the section's key stays.
  m_store.deleteValue(sectionKey(section), ident);
}

void RegIniFile::EraseSection(const QString& section)
{
  m_store.deleteKey(sectionKey(section));
}

} // namespace platform
