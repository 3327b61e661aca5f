// How the settings store grows with the number of values in one key, and
// what one huge value costs in memory. The files are made here byte by byte,
// apart from the store's own writer, and every result is checked.
#include "platform/SettingsStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <random>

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

// A memory figure of this process in bytes ("VmRSS:" now, "VmHWM:" the
// peak since the last reset); -1 where the kernel does not offer it.
qint64 memoryField(const char* name)
{
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly))
    return -1;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith(name))
      return line.mid(qstrlen(name)).trimmed().split(' ').value(0).toLongLong() * 1024;
  return -1;
}

qint64 peakResident()
{
  return memoryField("VmHWM:");
}

qint64 resident()
{
  return memoryField("VmRSS:");
}

bool resetPeak()
{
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
  base = resident();
  resetPeak();
  t.restart();
  if (!store.writeString(kKey, QStringLiteral("Small"), QStringLiteral("x")))
    return false;
  const double writeSeconds = t.elapsed() / 1000.0;
  const qint64 writePeak = peakResident() - base;
  SettingsStore again(path + QStringLiteral(".copy"));
  QFile::copy(path, again.filePath());
  if (again.readString(kKey, QStringLiteral("Huge")) != value)
    return false;
  std::printf("huge value: file %.1f MB; read %.2f s, peak %.1f MB (%.1f x the file); "
              "write %.2f s, peak %.1f MB (%.1f x the file); read back: ok\n",
              size / 1e6, readSeconds, readPeak / 1e6, readPeak / size, writeSeconds,
              writePeak / 1e6, writePeak / size);
  return true;
}

bool siblings(const QString& folder, int count, bool keys)
{
  const QString path = folder + QStringLiteral("/%1%2.reg")
                                    .arg(keys ? QStringLiteral("keys") : QStringLiteral("values"))
                                    .arg(count);
  if (!putFile(path, manySiblings(count, keys)))
    return false;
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

  SettingsStore store(path);
  const bool measured = resetPeak();
  const qint64 base = resident();
  QElapsedTimer t;
  t.start();
  const QStringList names = list(store); // the first read parses the file
  const double readSeconds = t.elapsed() / 1000.0;
  if (names.size() != count)
    return false;

  // A file just read may change again within its time stamp's grain; past
  // that the cache is trusted and a lookup is a hash probe.
  QThread::msleep(200);
  list(store);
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

  // What was written reads back whole, in its order, from a fresh copy.
  const QString copy = path + QStringLiteral(".copy");
  QFile::copy(path, copy);
  SettingsStore reread(copy);
  if (list(reread) != names ||
      reread.readString(changedKey, changedName) != QStringLiteral("changed") ||
      !found(reread, 0) || !found(reread, count - 1))
    return false;
  std::printf("%8d %-6s %7.1f MB  read %7.3f s (%5.2f us each)  write %7.3f s (%5.2f us each)"
              "  lookup %5.2f us  peak %7.1f MB (%4.1f x the file)  read back: ok\n",
              count, keys ? "keys" : "values", size / 1e6, readSeconds, readSeconds * 1e6 / count,
              writeSeconds, writeSeconds * 1e6 / count, lookupMicros, peak / 1e6, peak / size);
  std::fflush(stdout);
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
  if (!hugeValue(folder)) {
    std::fprintf(stderr, "the huge value did not read or write back as made\n");
    return 1;
  }
  for (bool keys : {false, true})
    for (int count : {10000, 100000, 1000000})
      if (!siblings(folder, count, keys)) {
        std::fprintf(stderr, "%d %s did not read or write back as made\n", count,
                     keys ? "keys" : "values");
        return 1;
      }
  return 0;
}
