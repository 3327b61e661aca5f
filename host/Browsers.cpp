#include "Browsers.h"

#include "applet/JavaRuntime.h"
#include "platform/Folders.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

const QString Browsers::settingsKey =
    QStringLiteral("Software\\Velmish\\Tandril\\Options\\Browsers");
const QString Browsers::appletRunnerCaption = QStringLiteral("Applet runner");
const QString Browsers::appletRunnerProgram = QStringLiteral("appletrunner");

QString Browsers::appletRunnerPath()
{
  const QString path = platform::dataPath(appletRunnerProgram);
  const QFileInfo info(path);
  return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
}

bool Browsers::appletRunnerAvailable()
{
  const QString runner = appletRunnerPath();
  return !runner.isEmpty() &&
         QFileInfo(QFileInfo(runner).dir().filePath(QStringLiteral("appletrunner.jar"))).isFile() &&
         javaruntime::desktopJavaHome().has_value();
}

namespace {

bool isAppletRunner(const Browser& b)
{
  return b.program == Browsers::appletRunnerProgram;
}

// The next free numeric id after the highest one in use.
QString nextId(const QList<Browser>& list)
{
  int highest = 0;
  for (const Browser& b : list)
    highest = std::max(highest, b.id.toInt());
  return QString::number(highest + 1);
}

void writeEntry(const Browser& b)
{
  auto& store = platform::SettingsStore::user();
  const QString key = Browsers::settingsKey + QLatin1Char('\\') + b.id;
  store.writeString(key, QStringLiteral("Caption"), b.caption);
  store.writeString(key, QStringLiteral("Program"), b.program);
}

} // namespace

QList<Browser> Browsers::defaults()
{
  QList<Browser> list;
  list.append({QStringLiteral("1"), QStringLiteral("Default browser"), QStringLiteral("xdg-open")});
  int next = 2;
  const struct {
    const char* caption;
    const char* program;
  } known[] = {{"Chromium", "chromium"}, {"Firefox", "firefox"}};
  for (const auto& k : known) {
    if (!QStandardPaths::findExecutable(QString::fromLatin1(k.program)).isEmpty())
      list.append({QString::number(next++), QString::fromLatin1(k.caption),
                   QString::fromLatin1(k.program)});
  }
  if (appletRunnerAvailable())
    list.append({nextId(list), appletRunnerCaption, appletRunnerProgram});
  return list;
}

QList<Browser> Browsers::load()
{
  auto& store = platform::SettingsStore::user();
  if (!store.keyExists(settingsKey)) {
    const QList<Browser> list = defaults();
    for (const Browser& b : list)
      writeEntry(b);
    return list;
  }
  QList<Browser> list;
  for (const QString& id : store.subkeys(settingsKey)) {
    const QString key = settingsKey + QLatin1Char('\\') + id;
    Browser b;
    b.id = id;
    b.caption = store.readString(key, QStringLiteral("Caption")).value_or(id);
    b.program = store.readString(key, QStringLiteral("Program")).value_or(QString());
    if (!b.program.isEmpty())
      list.append(b);
  }
  const bool runnerAvailable = appletRunnerAvailable();
  const bool listed = std::any_of(list.cbegin(), list.cend(), isAppletRunner);
  if (runnerAvailable && !listed) {
    const Browser runner{nextId(list), appletRunnerCaption, appletRunnerProgram};
    writeEntry(runner);
    list.append(runner);
  } else if (!runnerAvailable) {
    // Kept in the store for when the runtime is installed, never offered broken.
    list.erase(std::remove_if(list.begin(), list.end(), isAppletRunner), list.end());
  }
  return list;
}

QString Browsers::listText(const QList<Browser>& browsers)
{
  QString text;
  for (const Browser& b : browsers)
    text += b.caption + QLatin1Char('=') + b.id + QChar(30);
  return text;
}

bool Browsers::open(const Browser& browser, const QString& page, QString* error)
{
  QString program = QStandardPaths::findExecutable(browser.program).isEmpty()
                        ? browser.program
                        : QStandardPaths::findExecutable(browser.program);
  // The runner lies beside the host, not on the PATH.
  if (isAppletRunner(browser)) {
    program = appletRunnerPath();
    if (program.isEmpty()) {
      if (error)
        *error = QStringLiteral("Cannot find the applet runner.");
      return false;
    }
  }
  // A page name is never taken for an option of the browser.
  QString target = page;
  if (!target.contains(QLatin1String("://")))
    target = QFileInfo(target).absoluteFilePath();
  if (!QProcess::startDetached(program, {target})) {
    if (error)
      *error = QStringLiteral("Cannot start %1.").arg(browser.program);
    return false;
  }
  return true;
}
