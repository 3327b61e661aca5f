#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>
#include <stdexcept>

namespace platform {

// The per-user settings store that stands in for the registry under
// HKEY_CURRENT_USER. Keys are paths with "\" separators
// ("Software\Velmish\Tandril\Push"); a leading "\" means the same as none.
// Key and value names compare without regard to case, keep the case first
// written, and keep leading and trailing blanks. Value names enumerate in
// first-written order; subkeys list by name, as the system lists them.
// Writing to a key creates it and its parents.
//
// Backed by one text file in .reg export syntax ($VELMISH_REGISTRY, else
// $XDG_CONFIG_HOME/Velmish/registry.reg). Every write re-reads the file under
// a lock and saves it atomically, so several processes can share it.
class SettingsStore {
public:
  enum class Type { None, String, Integer, Binary };

  // The store of this user (the file named by the environment).
  static SettingsStore& user();
  static QString defaultFilePath();

  explicit SettingsStore(const QString& filePath);

  QString filePath() const { return m_path; }

  bool keyExists(const QString& key) const;
  bool createKey(const QString& key); // with every missing parent
  QStringList subkeys(const QString& key) const;
  QStringList valueNames(const QString& key) const;
  bool valueExists(const QString& key, const QString& name) const;
  Type valueType(const QString& key, const QString& name) const;

  // A missing value gives std::nullopt; a value of another type is converted
  // where that is meaningful (integer <-> decimal string).
  std::optional<QString> readString(const QString& key, const QString& name) const;
  std::optional<qint32> readInteger(const QString& key, const QString& name) const;
  std::optional<QByteArray> readBinary(const QString& key, const QString& name) const;

  // Writes create the key. They return false (and set lastError) when the
  // file cannot be written.
  bool writeString(const QString& key, const QString& name, const QString& value);
  bool writeInteger(const QString& key, const QString& name, qint32 value);
  bool writeBinary(const QString& key, const QString& name, const QByteArray& value);

  bool deleteValue(const QString& key, const QString& name);
  bool deleteKey(const QString& key); // with everything under it

  // A file that could not be parsed is reported once (corrupt() becomes
  // true, lastError() says why) and read as empty; it is left as it is until
  // a value is written, and then a backup copy "<file>.corrupt" is kept.
  bool corrupt() const;
  QString lastError() const;

  struct Node; // the parsed tree, private to the implementation

private:
  enum class Change { None, Changed, Failed };
  // Read-modify-write under the file's lock; the change works on a copy of
  // the freshly read tree.
  bool modify(const std::function<Change(Node& root)>& change);
  // Reads the file afresh and hands the value to read, or gives missing.
  template <typename Result, typename Read>
  Result withValue(const QString& key, const QString& name, Result missing, Read read) const;
  // Writes one value, built by fill, creating the key.
  template <typename Fill>
  bool writeValue(const QString& key, const QString& name, Type type, Fill fill);
  bool fail(const QString& error) const;
  void noteLoad(bool corrupt, const QString& error) const;

  QString m_path;
  mutable bool m_corrupt = false;
  mutable QString m_error;
};

// A write through Registry or RegIniFile that could not be saved, with the
// framework's text ("Failed to set data for 'name'") and the reason.
class RegistryError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The plain registry class: one open key at a time, relative or absolute
// ("\..." starts again from the root).
class Registry {
public:
  explicit Registry(SettingsStore& store = SettingsStore::user());

  bool openKey(const QString& key, bool canCreate);
  void closeKey();
  QString currentPath() const { return m_current; }

  bool valueExists(const QString& name) const;
  QString readString(const QString& name) const;    // "" when missing
  qint32 readInteger(const QString& name) const;    // throws RegistryError when missing
  QByteArray readBinary(const QString& name) const; // empty when missing or not binary
  SettingsStore::Type valueType(const QString& name) const;
  bool keyExists(const QString& key) const; // relative or absolute, like openKey
  // Writes throw RegistryError when the file cannot be saved.
  void writeString(const QString& name, const QString& value);
  void writeInteger(const QString& name, qint32 value);
  void writeBinary(const QString& name, const QByteArray& value);
  QStringList getKeyNames() const;
  QStringList getValueNames() const;
  bool deleteKey(const QString& key);
  bool deleteValue(const QString& name);

private:
  QString resolve(const QString& key) const;

  SettingsStore& m_store;
  QString m_current;
  bool m_open = false;
};

// The ini-style wrapper (TRegIniFile): the object's key is the "file",
// sections are its subkeys, every value is a string. Integers are decimal
// text; booleans are written as "1"/"0" by WriteBool and read back by
// ReadBool. An empty section means the key itself; a section with a leading
// "\" starts from the root. Writes throw RegistryError when the file cannot
// be saved.
class RegIniFile {
public:
  explicit RegIniFile(const QString& key, SettingsStore& store = SettingsStore::user());

  QString fileName() const { return m_key; }

  QString ReadString(const QString& section, const QString& ident, const QString& def) const;
  void WriteString(const QString& section, const QString& ident, const QString& value);
  qint32 ReadInteger(const QString& section, const QString& ident, qint32 def) const;
  void WriteInteger(const QString& section, const QString& ident, qint32 value);
  bool ReadBool(const QString& section, const QString& ident, bool def) const;
  void WriteBool(const QString& section, const QString& ident, bool value);

  QStringList ReadSection(const QString& section) const; // value names, first-written order
  QStringList ReadSections() const;                      // subkey names
  bool ValueExists(const QString& section, const QString& ident) const;
  void DeleteKey(const QString& section, const QString& ident); // one value
  void EraseSection(const QString& section);                    // the subkey and all under it

  // The object's own key can be moved like the registry class's
  // (relative, or absolute with a leading "\").
  bool OpenKey(const QString& key, bool canCreate);
  QString CurrentPath() const { return m_key; }
  QStringList GetKeyNames() const;   // subkeys of the object's key
  QStringList GetValueNames() const; // values of the object's key

  SettingsStore& store() const { return m_store; }

private:
  QString sectionKey(const QString& section) const;

  QString m_key;
  SettingsStore& m_store;
};

} // namespace platform
