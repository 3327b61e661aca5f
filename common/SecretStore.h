#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

// Where password edits keep their text: the desktop's keyring, never the
// settings store. Secrets are named by a service and a key (the edit's
// registry key and value name). When no keyring is available nothing is
// remembered: read gives nothing and write does nothing.
class SecretStore {
public:
  virtual ~SecretStore() = default;

  // The keyring (QtKeychain) unless a fake was set.
  static SecretStore& instance();
  static void setInstance(std::shared_ptr<SecretStore> store); // nullptr restores the keyring

  virtual bool available() const = 0;
  virtual std::optional<QString> read(const QString& key) = 0;
  virtual bool write(const QString& key, const QString& secret) = 0;
  virtual bool remove(const QString& key) = 0;
};

inline const QString SecretStoreService = QStringLiteral("Velmish");

// The test fake and the stand-in when no keyring exists (available = false:
// remembers nothing).
class MemorySecretStore : public SecretStore {
public:
  explicit MemorySecretStore(bool available = true) : m_available(available) {}

  bool available() const override { return m_available; }
  std::optional<QString> read(const QString& key) override;
  bool write(const QString& key, const QString& secret) override;
  bool remove(const QString& key) override;

  QHash<QString, QString> secrets; // key -> secret (case-insensitive keys stored lower-cased)

private:
  bool m_available;
};
