#pragma once

#include <QList>
#include <QString>

// The browsers the host can show a page in, kept in the settings store under
// "Software\Velmish\Tandril\Options\Browsers": one subkey per browser id with
// the values "Caption" and "Program". A page is given to the program as its
// only argument, never through a shell.
struct Browser {
  QString id;
  QString caption;
  QString program;
};

class Browsers {
public:
  static const QString settingsKey;

  // Reads the list; writes the defaults first when there is none.
  static QList<Browser> load();
  // The desktop's opener, then chromium and firefox where installed.
  static QList<Browser> defaults();
  // "caption=id" entries, each followed by character 30.
  static QString listText(const QList<Browser>& browsers);
  // Starts the browser on the page; false (and why) when it cannot.
  static bool open(const Browser& browser, const QString& page, QString* error);
};
