#pragma once

#include "platform/SettingsStore.h"

#include <QString>
#include <QStringList>

#include <stdexcept>

namespace platform {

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
