#include "Browsers.h"

#include "platform/SettingsStore.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

const QString Browsers::settingsKey =
    QStringLiteral("Software\\Velmish\\Tandril\\Options\\Browsers");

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
  return list;
}

QList<Browser> Browsers::load()
{
  auto& store = platform::SettingsStore::user();
  if (!store.keyExists(settingsKey)) {
    const QList<Browser> list = defaults();
    for (const Browser& b : list) {
      const QString key = settingsKey + QLatin1Char('\\') + b.id;
      store.writeString(key, QStringLiteral("Caption"), b.caption);
      store.writeString(key, QStringLiteral("Program"), b.program);
    }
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
  const QString program = QStandardPaths::findExecutable(browser.program).isEmpty()
                              ? browser.program
                              : QStandardPaths::findExecutable(browser.program);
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
