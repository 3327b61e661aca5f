// How the settings store grows with the number of values in one key (time,
// and the peak memory beside the file's size), what one huge value costs in
// memory, and what the substitute host holds with the largest file, through
// its own start (the goal: at most 4 x the file). The files are made here byte by byte,
// apart from the store's own writer, and every result is checked.
#include "platform/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <functional>
#include <malloc.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

using platform::SettingsStore;

namespace {

const QString kKey = QStringLiteral("Software\\Velmish\\Bench");

bool putFile(const QString& path, const QByteArray& bytes)
{
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// count siblings under kKey: values "Value<i>" = "text <i>", or empty
// subkeys "Key<i>" (a million of them, each line with its whole path, stay
// within the size of file that is read at all).
QByteArray manySiblings(int count, bool keys)
{
  QByteArray out = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n\n"
                   "[HKEY_CURRENT_USER\\Software\\Velmish]\n\n"
                   "[HKEY_CURRENT_USER\\Software\\Velmish\\Bench]\n";
  for (int i = 0; i < count; ++i) {
    const QByteArray n = QByteArray::number(i);
    if (keys)
      out += "\n[HKEY_CURRENT_USER\\Software\\Velmish\\Bench\\Key" + n + "]\n";
    else
      out += "\"Value" + n + "\"=\"text " + n + "\"\n";
  }
  return out;
}

// A memory figure of a process in bytes ("VmRSS:" now, "VmHWM:" the peak
// since the last reset); -1 where the kernel does not offer it.
qint64 memoryOf(const QString& process, const char* name)
{
  QFile status(QStringLiteral("/proc/%1/status").arg(process));
  if (!status.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(name))
      return line.mid(qstrlen(name)).trimmed().split(' ').value(0).toLongLong() * 1024;
  return -1;
}

qint64 memoryField(const char* name)
{
  return memoryOf(QStringLiteral("self"), name);
}

qint64 peakResident()
{
  return memoryField("VmHWM:");
}

qint64 resident()
{
  return memoryField("VmRSS:");
}

// Memory freed before is given back first, so that what a row holds is not
// hidden in what an earlier row left to the allocator.
bool resetPeak()
{
  ::malloc_trim(0);
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// One value of 60M characters: what reading and writing it holds at most,
// as a multiple of the file's size.
bool hugeValue(const QString& folder)
{
  const qsizetype length = 60 * 1000 * 1000;
  const QString path = folder + QStringLiteral("/huge.reg");
  {
    QByteArray bytes = "Windows Registry Editor Version 5.00\n\n"
                       "[HKEY_CURRENT_USER\\Software\\Velmish\\Bench]\n\"Huge\"=\"";
    const qsizetype start = bytes.size();
    bytes.resize(start + length);
    for (qsizetype i = 0; i < length; ++i)
      bytes[start + i] = char('a' + i % 26);
    bytes += "\"\n";
    if (!putFile(path, bytes))
      return false;
  }
  const double size = double(QFileInfo(path).size());
  if (!resetPeak()) {
    std::printf("huge value: peak memory not measurable here (no /proc/self/clear_refs)\n");
    return true;
  }
  SettingsStore store(path);
  qint64 base = resident();
  QElapsedTimer t;
  t.start();
  const std::optional<QString> value = store.readString(kKey, QStringLiteral("Huge"));
  const double readSeconds = t.elapsed() / 1000.0;
  const qint64 readPeak = peakResident() - base;
  if (!value || value->size() != length ||
      value->at(length - 1) != QLatin1Char(char('a' + (length - 1) % 26)))
    return false;
  resetPeak();
  base = resident();
  t.restart();
  if (!store.writeString(kKey, QStringLiteral("Small"), QStringLiteral("x")))
    return false;
  const double writeSeconds = t.elapsed() / 1000.0;
  const qint64 writePeak = peakResident() - base;
  SettingsStore again(path + QStringLiteral(".copy"));
  QFile::remove(again.filePath());
  QFile::copy(path, again.filePath());
  if (again.readString(kKey, QStringLiteral("Huge")) != value)
    return false;
  std::printf("huge value: file %.1f MB; read %.2f s, peak %.1f MB (%.1f x the file); "
              "write %.2f s, peak %.1f MB (%.1f x the file); read back: ok\n",
              size / 1e6, readSeconds, readPeak / 1e6, readPeak / size, writeSeconds,
              writePeak / 1e6, writePeak / size);
  return true;
}

QString siblingsPath(const QString& folder, int count, bool keys)
{
  return folder + QStringLiteral("/%1%2.reg")
                      .arg(keys ? QStringLiteral("keys") : QStringLiteral("values"))
                      .arg(count);
}

// One row; its file is made beforehand.
bool siblings(const QString& folder, int count, bool keys)
{
  const QString path = siblingsPath(folder, count, keys);
  const double size = double(QFileInfo(path).size());
  // Names and lookups in another case than written.
  const auto list = [&](const SettingsStore& store) {
    return keys ? store.subkeys(kKey) : store.valueNames(kKey);
  };
  const auto found = [&](const SettingsStore& store, int i) {
    return keys ? store.keyExists(kKey + QStringLiteral("\\KEY%1").arg(i))
                : store.readString(kKey, QStringLiteral("VALUE%1").arg(i)) ==
                      QStringLiteral("text %1").arg(i);
  };

  // The store's own memory: what reading, looking up and writing hold at
  // most. The list of every name is the caller's and is taken afterwards.
  SettingsStore store(path);
  const bool measured = resetPeak();
  const qint64 base = resident();
  QElapsedTimer t;
  t.start();
  if (!found(store, count - 1)) // the first read parses the file
    return false;
  const double readSeconds = t.elapsed() / 1000.0;

  // A file just read may change again within its time stamp's grain; past
  // that the cache is trusted and a lookup is a hash probe.
  QThread::msleep(200);
  found(store, 0);
  const int lookups = 200000;
  std::mt19937 random(1);
  std::uniform_int_distribution<int> pick(0, count - 1);
  t.restart();
  for (int k = 0; k < lookups; ++k) {
    const int i = pick(random);
    if (!found(store, i))
      return false;
  }
  const double lookupMicros = t.nsecsElapsed() / 1000.0 / lookups;

  // One value changed in the middle: read under the lock, changed, written.
  const int middle = count / 2;
  t.restart();
  const QString changedKey = keys ? kKey + QStringLiteral("\\key%1").arg(middle) : kKey;
  const QString changedName = keys ? QStringLiteral("v") : QStringLiteral("value%1").arg(middle);
  const bool written = store.writeString(changedKey, changedName, QStringLiteral("changed"));
  if (!written)
    return false;
  const double writeSeconds = t.elapsed() / 1000.0;
  // The most held at once over the read, the lookups and the write.
  const double peak = measured ? double(peakResident() - base) : -1;
  const QStringList names = list(store);
  if (names.size() != count)
    return false;

  // What was written reads back whole, in its order, from a fresh copy.
  const QString copy = path + QStringLiteral(".copy");
  QFile::remove(copy);
  QFile::copy(path, copy);
  SettingsStore reread(copy);
  if (list(reread) != names ||
      reread.readString(changedKey, changedName) != QStringLiteral("changed") ||
      !found(reread, 0) || !found(reread, count - 1))
    return false;
  std::printf("%8d %-6s file %6.1f MB  peak %7.1f MB (%4.1f x the file)  read %6.3f s (%4.2f us "
              "each)  write %6.3f s (%4.2f us each)  lookup %4.2f us  read back: ok\n",
              count, keys ? "keys" : "values", size / 1e6, peak / 1e6, peak / size, readSeconds,
              readSeconds * 1e6 / count, writeSeconds, writeSeconds * 1e6 / count, lookupMicros);
  std::fflush(stdout);
  return true;
}

// Each row runs in a process of its own, so that its peak is not hidden in
// or added to what the allocator kept from the rows before it.
bool apart(const std::function<bool()>& row)
{
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child < 0)
    return false;
  if (child == 0) {
    const bool ok = row();
    std::fflush(stdout);
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  return ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct HostMemory {
  qint64 resident = -1; // once it serves, and has settled
  qint64 peak = -1;
};

// The substitute host started with its settings in path, as the user starts
// it (a window, on the offscreen platform; a page open, so it writes the
// page's folder into the settings): its memory once its automation object
// is there and it has had a second to settle. Everything else it keeps is
// in folder.
HostMemory hostWith(const QString& path, const QString& folder)
{
  HostMemory m;
  const QString runtime = folder + QStringLiteral("/host-run");
  QDir(runtime).removeRecursively();
  QDir().mkpath(runtime);
  QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QString page = folder + QStringLiteral("/host-page.htm");
  putFile(page, "<html><body></body></html>\n");
  QProcess host;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("VELMISH_RUNTIME_DIR"), runtime);
  env.insert(QStringLiteral("VELMISH_REGISTRY"), path);
  env.insert(QStringLiteral("XDG_DATA_HOME"), folder + QStringLiteral("/host-data"));
  env.insert(QStringLiteral("XDG_STATE_HOME"), folder + QStringLiteral("/host-state"));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder + QStringLiteral("/host-config"));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  host.setProcessEnvironment(env);
  host.setStandardOutputFile(QProcess::nullDevice());
  host.setStandardErrorFile(QProcess::nullDevice());
  host.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tandril-host"),
             {QStringLiteral("--document"), page});
  if (!host.waitForStarted(10000))
    return m;
  bool up = false;
  for (int i = 0; i < 1200 && !up && host.state() == QProcess::Running; ++i) {
    up = !QDir(runtime).entryList({QStringLiteral("auto-*.sock")}, QDir::System).isEmpty();
    if (!up)
      QThread::msleep(50);
  }
  if (up) {
    QThread::msleep(1000);
    m.resident = memoryOf(QString::number(host.processId()), "VmRSS:");
    m.peak = memoryOf(QString::number(host.processId()), "VmHWM:");
  }
  host.terminate();
  if (!host.waitForFinished(30000)) {
    host.kill();
    host.waitForFinished(10000);
  }
  return m;
}

// What the host holds for its settings, beside what it holds without them,
// as a multiple of the file: the same file as the largest row of keys.
bool hostRow(const QString& folder)
{
  const QString path = siblingsPath(folder, 1000000, true);
  const QString copy = folder + QStringLiteral("/host.reg");
  QFile::remove(copy);
  if (!QFile::copy(path, copy))
    return false;
  const double size = double(QFileInfo(copy).size());
  const HostMemory bare = hostWith(folder + QStringLiteral("/host-none.reg"), folder);
  const HostMemory held = hostWith(copy, folder);
  if (bare.resident < 0 || held.resident < 0)
    return false;
  std::printf("host with 1000000 keys: file %.1f MB  resident %.1f MB over the bare host's (%.1f "
              "x the file; at most 4)  peak %.1f MB over its (%.1f x the file)\n",
              size / 1e6, (held.resident - bare.resident) / 1e6,
              (held.resident - bare.resident) / size, (held.peak - bare.peak) / 1e6,
              (held.peak - bare.peak) / size);
  return true;
}

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  QTemporaryDir scratch;
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : scratch.path();
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "no folder %s\n", qPrintable(folder));
    return 2;
  }
  if (!apart([&] { return hugeValue(folder); })) {
    std::fprintf(stderr, "the huge value did not read or write back as made\n");
    return 1;
  }
  for (bool keys : {false, true})
    for (int count : {10000, 100000, 1000000})
      // The file is made in a process of its own too: a process that makes
      // a large buffer first reads with its allocator already grown.
      if (!apart([&] {
            return putFile(siblingsPath(folder, count, keys), manySiblings(count, keys));
          }) ||
          !apart([&] { return siblings(folder, count, keys); })) {
        std::fprintf(stderr, "%d %s did not read or write back as made\n", count,
                     keys ? "keys" : "values");
        return 1;
      }
  if (!hostRow(folder)) {
    std::fprintf(stderr, "the host did not start with the settings file\n");
    return 1;
  }
  return 0;
}
