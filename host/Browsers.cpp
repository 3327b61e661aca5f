/*
 * Keeps the list of browsers in the user's settings store and starts one of them on a local page
 * without a shell. load seeds the store from defaults on first use; otherwise it reads each subkey
 * and adds or hides the applet runner entry by whether it can run. offered then drops entries
 * whose program cannot be found. open checks the page with previewablePage, checks a program named
 * by path with platform::readRefusal, finds the program with programPath and starts it detached
 * with the list built by arguments; each failing step puts its reason in error when one is given.
 */
#include "Browsers.h"

#include "applet/JavaRuntime.h"
#include "platform/Folders.h"
#include "platform/SettingsStore.h"
#include "platform/UserFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <algorithm>
#include <sys/stat.h>

const QString Browsers::settingsKey =
    QStringLiteral("Software\\Velmish\\Tandril\\Options\\Browsers");
const QString Browsers::appletRunnerCaption = QStringLiteral("Applet runner");
const QString Browsers::appletRunnerProgram = QStringLiteral("appletrunner");

QString Browsers::appletRunnerPath()
{
  // Only a regular, executable file counts; anything else gives an empty path, which callers read
  // as the runner being absent.
  const QString path = platform::dataPath(appletRunnerProgram);
  const QFileInfo info(path);
  return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
}

bool Browsers::appletRunnerAvailable()
{
  const QString runner = appletRunnerPath();
  // All three must hold: the launcher, appletrunner.jar in the launcher's folder, and a desktop
  // Java home.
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
  // Ids that are not numbers read as 0, so ids "1", "2" and "x" give "3", and an empty list gives
  // "1".
  int highest = 0;
  for (const Browser& b : list)
    highest = std::max(highest, b.id.toInt());
  return QString::number(highest + 1);
}

void writeEntry(const Browser& b)
{
  auto& store = platform::SettingsStore::user();
  // Each browser is a subkey of its own, for example settingsKey followed by "\3", holding Caption
  // and Program.
  const QString key = Browsers::settingsKey + QLatin1Char('\\') + b.id;
  store.writeString(key, QStringLiteral("Caption"), b.caption);
  store.writeString(key, QStringLiteral("Program"), b.program);
}

// The program to start, as an absolute path; empty when it cannot start.
QString programPath(const Browser& browser)
{
  // The runner lies beside the host, not on the PATH.
  if (isAppletRunner(browser))
    return Browsers::appletRunnerAvailable() ? Browsers::appletRunnerPath() : QString();
  // A name with a slash is a path: only an absolute one to an executable regular file is taken, so
  // "bin/x" gives empty and is not searched on the PATH as a bare name is below.
  if (browser.program.contains(QLatin1Char('/'))) {
    const QFileInfo info(browser.program);
    return info.isAbsolute() && info.isFile() && info.isExecutable() ? info.absoluteFilePath()
                                                                     : QString();
  }
  return QStandardPaths::findExecutable(browser.program);
}

} // namespace

bool Browsers::canStart(const Browser& browser)
{
  return !programPath(browser).isEmpty();
}

QList<Browser> Browsers::offered()
{
  QList<Browser> list = load();
  // Erase-remove keeps the stored order of the entries that can start.
  list.erase(
      std::remove_if(list.begin(), list.end(), [](const Browser& b) { return !canStart(b); }),
      list.end());
  return list;
}

QList<Browser> Browsers::defaults()
{
  QList<Browser> list;
  // The desktop opener gets id 1 without a check that it is installed; the known browsers take the
  // following ids in order only when found, so Firefox alone gets 2.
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
  // nextId rather than next, so the runner follows whichever ids the browsers took.
  if (appletRunnerAvailable())
    list.append({nextId(list), appletRunnerCaption, appletRunnerProgram});
  return list;
}

QList<Browser> Browsers::load()
{
  auto& store = platform::SettingsStore::user();
  // First use: nothing is stored yet, so the defaults are both written and returned.
  if (!store.keyExists(settingsKey)) {
    const QList<Browser> list = defaults();
    // One change of the file for all of them: each write rewrites it whole.
    QList<platform::SettingsStore::StringValue> values;
    for (const Browser& b : list) {
      const QString key = settingsKey + QLatin1Char('\\') + b.id;
      values.append({key, QStringLiteral("Caption"), b.caption});
      values.append({key, QStringLiteral("Program"), b.program});
    }
    store.writeStrings(values);
    return list;
  }
  QList<Browser> list;
  for (const QString& id : store.subkeys(settingsKey)) {
    const QString key = settingsKey + QLatin1Char('\\') + id;
    Browser b;
    b.id = id;
    // A missing caption falls back to the id; an entry with no program stays in the store but is
    // not returned.
    b.caption = store.readString(key, QStringLiteral("Caption")).value_or(id);
    b.program = store.readString(key, QStringLiteral("Program")).value_or(QString());
    if (!b.program.isEmpty())
      list.append(b);
  }
  const bool runnerAvailable = appletRunnerAvailable();
  const bool listed = std::any_of(list.cbegin(), list.cend(), isAppletRunner);
  // An available runner not yet listed is written with the next free id; an unavailable one is
  // only left out of the result.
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

QString Browsers::previewablePage(const QString& page, QString* error)
{
  // The lambda returns an empty string, so each check below ends the call at once.
  auto refuse = [&](const QString& why) {
    if (error)
      *error = QStringLiteral("Cannot preview \"%1\": %2.").arg(page, why);
    return QString();
  };
  if (page.isEmpty())
    return refuse(QStringLiteral("no page was named"));
  // Links resolved first: what is checked is what the browser opens.
  const QString resolved = QFileInfo(QFileInfo(page).absoluteFilePath()).canonicalFilePath();
  // canonicalFilePath is empty for a missing file or a link that leads nowhere.
  if (resolved.isEmpty())
    return refuse(QStringLiteral("there is no such file"));
  struct stat st;
  // Folders, devices and pipes are refused here.
  if (::stat(QFile::encodeName(resolved).constData(), &st) != 0 || !S_ISREG(st.st_mode))
    return refuse(QStringLiteral("it is not a regular file"));
  return resolved;
}

QStringList Browsers::arguments(const Browser& browser, const QString& resolvedPage)
{
  // The runner reads a file name; an absolute one starts with "/".
  if (isAppletRunner(browser))
    return {resolvedPage};
  const QString url = QString::fromLatin1(QUrl::fromLocalFile(resolvedPage).toEncoded());
  // xdg-open takes exactly one argument and refuses "--" as an unknown option.
  if (QFileInfo(browser.program).fileName() == QLatin1String("xdg-open"))
    return {url};
  // "--" ends option parsing, so the URL is never read as an option.
  return {QStringLiteral("--"), url};
}

bool Browsers::open(const Browser& browser, const QString& page, QString* error)
{
  const QString resolved = previewablePage(page, error);
  if (resolved.isEmpty())
    return false;
  // A program named in the settings is acted on as a file read: never
  // through another user's link.
  if (!isAppletRunner(browser) && browser.program.contains(QLatin1Char('/')))
    if (const QString refused = platform::readRefusal(browser.program); !refused.isEmpty()) {
      if (error)
        *error = QStringLiteral("Cannot start %1: %2").arg(browser.program, refused);
      return false;
    }
  const QString program = programPath(browser);
  if (program.isEmpty()) {
    if (error)
      *error = isAppletRunner(browser)
                   ? QStringLiteral("Cannot find the applet runner.")
                   : QStringLiteral("Cannot start %1: no such program.").arg(browser.program);
    return false;
  }
  // The process is not waited on: false only when it could not be started at all.
  if (!QProcess::startDetached(program, arguments(browser, resolved))) {
    if (error)
      *error = QStringLiteral("Cannot start %1.").arg(browser.program);
    return false;
  }
  return true;
}
