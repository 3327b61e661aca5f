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

QByteArray manyValues(int count)
{
  QByteArray out = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software]\n\n"
                   "[HKEY_CURRENT_USER\\Software\\Velmish]\n\n"
                   "[HKEY_CURRENT_USER\\Software\\Velmish\\Bench]\n";
  for (int i = 0; i < count; ++i)
    out += "\"Value" + QByteArray::number(i) + "\"=\"text " + QByteArray::number(i) + "\"\n";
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

bool siblings(const QString& folder, int count)
{
  const QString path = folder + QStringLiteral("/values%1.reg").arg(count);
  if (!putFile(path, manyValues(count)))
    return false;
  const double size = double(QFileInfo(path).size());

  SettingsStore store(path);
  QElapsedTimer t;
  t.start();
  const QStringList names = store.valueNames(kKey); // the first read parses the file
  const double readSeconds = t.elapsed() / 1000.0;
  if (names.size() != count || names.first() != QStringLiteral("Value0") ||
      names.last() != QStringLiteral("Value%1").arg(count - 1))
    return false;

  // A file just read may change again within its time stamp's grain; past
  // that the cache is trusted and a lookup is a hash probe.
  QThread::msleep(200);
  store.valueNames(kKey);
  const int lookups = 200000;
  std::mt19937 random(1);
  std::uniform_int_distribution<int> pick(0, count - 1);
  t.restart();
  for (int k = 0; k < lookups; ++k) {
    const int i = pick(random);
    if (store.readString(kKey, QStringLiteral("VALUE%1").arg(i)) !=
        QStringLiteral("text %1").arg(i))
      return false;
  }
  const double lookupMicros = t.nsecsElapsed() / 1000.0 / lookups;

  // One value changed in the middle: read under the lock, changed, written.
  t.restart();
  if (!store.writeString(kKey, QStringLiteral("value%1").arg(count / 2), QStringLiteral("changed")))
    return false;
  const double writeSeconds = t.elapsed() / 1000.0;

  // What was written reads back whole, in its order, from a fresh copy.
  const QString copy = path + QStringLiteral(".copy");
  QFile::copy(path, copy);
  SettingsStore reread(copy);
  const QStringList again = reread.valueNames(kKey);
  if (again != names ||
      reread.readString(kKey, QStringLiteral("Value%1").arg(count / 2)) !=
          QStringLiteral("changed") ||
      reread.readString(kKey, QStringLiteral("Value%1").arg(count - 1)) !=
          QStringLiteral("text %1").arg(count - 1))
    return false;
  std::printf("%8d values  %7.1f MB  read %7.3f s (%5.2f us/value)  write %7.3f s (%5.2f us/value)"
              "  lookup %5.2f us  read back: ok\n",
              count, size / 1e6, readSeconds, readSeconds * 1e6 / count, writeSeconds,
              writeSeconds * 1e6 / count, lookupMicros);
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
  for (int count : {10000, 100000, 1000000})
    if (!siblings(folder, count)) {
      std::fprintf(stderr, "%d values did not read or write back as made\n", count);
      return 1;
    }
  return 0;
}
