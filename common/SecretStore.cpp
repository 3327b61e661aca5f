/*
 * Chooses and holds the process-wide secret store: a keyring store when built with QtKeychain,
 * otherwise an unavailable in-memory store that remembers nothing. Every key is lower-cased before
 * use, so keys that differ only in case name one secret. The keyring store checks availability
 * once by reading a probe entry, and while it is unavailable every read, write and remove gives
 * nothing or false.
 */
#include "common/SecretStore.h"

#include <QEventLoop>

#ifdef VELMISH_HAVE_KEYCHAIN
#include <qt6keychain/keychain.h>
#endif

namespace {

#ifdef VELMISH_HAVE_KEYCHAIN
// The desktop keyring through QtKeychain. Its jobs are asynchronous; the
// edit control needs the answer at once, so each call waits for its job.
// Never falls back to storing secrets in a plain file.
class KeychainSecretStore : public SecretStore {
public:
  bool available() const override
  {
    if (m_known)
      return m_available;
    QKeychain::ReadPasswordJob job(SecretStoreService);
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(QStringLiteral("velmish-keyring-probe"));
    run(job);
    // A missing probe entry still shows that the keyring answers; only other errors mark it
    // unavailable, and the answer is cached in the mutable members for later calls.
    m_available = job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
    m_known = true;
    return m_available;
  }

  std::optional<QString> read(const QString& key) override
  {
    if (!available())
      return std::nullopt;
    QKeychain::ReadPasswordJob job(SecretStoreService);
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(key.toLower());
    run(job);
    // Any error, a missing entry included, gives no value.
    if (job.error() != QKeychain::NoError)
      return std::nullopt;
    return job.textData();
  }

  bool write(const QString& key, const QString& secret) override
  {
    if (!available())
      return false;
    QKeychain::WritePasswordJob job(SecretStoreService);
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(key.toLower());
    job.setTextData(secret);
    run(job);
    return job.error() == QKeychain::NoError;
  }

  bool remove(const QString& key) override
  {
    if (!available())
      return false;
    QKeychain::DeletePasswordJob job(SecretStoreService);
    job.setAutoDelete(false);
    job.setInsecureFallback(false);
    job.setKey(key.toLower());
    run(job);
    // Removing an entry that does not exist counts as success.
    return job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound;
  }

private:
  static void run(QKeychain::Job& job)
  {
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    // Blocks in a nested event loop until the job finishes; user input waits meanwhile, but other
    // events still run.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }

  mutable bool m_known = false;
  mutable bool m_available = false;
};
#endif

std::shared_ptr<SecretStore>& current()
{
  static std::shared_ptr<SecretStore> store;
  return store;
}

std::shared_ptr<SecretStore> makeDefault()
{
#ifdef VELMISH_HAVE_KEYCHAIN
  return std::make_shared<KeychainSecretStore>();
#else
  return std::make_shared<MemorySecretStore>(false);
#endif
}

} // namespace

SecretStore& SecretStore::instance()
{
  // Made on first use; after setInstance(nullptr) the next call builds the default store again.
  if (!current())
    current() = makeDefault();
  return *current();
}

void SecretStore::setInstance(std::shared_ptr<SecretStore> store)
{
  current() = std::move(store);
}

std::optional<QString> MemorySecretStore::read(const QString& key)
{
  if (!m_available)
    return std::nullopt;
  const auto it = secrets.constFind(key.toLower());
  if (it == secrets.constEnd())
    return std::nullopt;
  return *it;
}

bool MemorySecretStore::write(const QString& key, const QString& secret)
{
  if (!m_available)
    return false;
  secrets.insert(key.toLower(), secret);
  return true;
}

bool MemorySecretStore::remove(const QString& key)
{
  if (!m_available)
    return false;
  secrets.remove(key.toLower());
  return true;
}
