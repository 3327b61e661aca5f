#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "platform/SettingsFile.h"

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
// $XDG_CONFIG_HOME/Velmish/registry.reg; the format is RegFormat, the file
// SettingsFile). Every write re-reads the file under a lock and saves it
// atomically, so several processes can share it. A key path beyond the
// system's limits for registry keys, or text that cannot be encoded, is
// refused with an error.
class SettingsStore {
public:
  using Type = reg::ValueType;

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

  // Several strings written in one change of the file (one rewrite, however
  // large the file): all of them, or none when any is refused.
  struct StringValue {
    QString key;
    QString name;
    QString value;
  };
  bool writeStrings(const QList<StringValue>& values);

  bool deleteValue(const QString& key, const QString& name);
  bool deleteKey(const QString& key); // with everything under it

  // A file that could not be parsed is reported once (corrupt() becomes
  // true, lastError() says why) and read as empty; it is left as it is until
  // a value is written, and then a backup copy "<file>.corrupt" is kept.
  bool corrupt() const;
  QString lastError() const;

private:
  // Read-modify-write under the file's lock; the change works on the freshly
  // read tree.
  bool modify(const std::function<SettingsFile::Change(reg::Tree& tree)>& change);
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

} // namespace platform

// The wrappers on top of the store; included here so users of the store see them.
#include "platform/Registry.h"
