#pragma once

#include <QList>
#include <QString>

// The browsers the host can show a page in, kept in the settings store under
// "Software\Velmish\Tandril\Options\Browsers": one subkey per browser id with
// the values "Caption" and "Program". A page is given to the program as an
// absolute file URL in an argument list, never through a shell.
struct Browser {
  QString id;
  QString caption;
  QString program;
};

class Browsers {
public:
  static const QString settingsKey;
  // The project's applet runner, an entry of its own beside the browsers.
  static const QString appletRunnerCaption;
  static const QString appletRunnerProgram;

  // Reads the list; writes the defaults first when there is none. A list
  // saved before the applet runner existed gains it (and keeps it); the
  // runner is left out while it cannot run.
  static QList<Browser> load();
  // The desktop's opener, then chromium and firefox where installed, then
  // the applet runner where it can run.
  static QList<Browser> defaults();
  // The runner's launcher beside the host, its Java side and a desktop Java
  // runtime (one with the X11 toolkit library) are all there.
  static bool appletRunnerAvailable();
  // The launcher's path; empty when it is missing.
  static QString appletRunnerPath();
  // The stored list without the entries that cannot start here (a program
  // that is not on the PATH or not executable): what the host offers.
  static QList<Browser> offered();
  static bool canStart(const Browser& browser);
  // "caption=id" entries, each followed by character 30.
  static QString listText(const QList<Browser>& browsers);

  // The page a preview may show: the resolved path of an existing regular
  // file; empty (and why) for anything else.
  static QString previewablePage(const QString& page, QString* error);
  // What the browser gets for a resolved page: "--" and the page's file URL,
  // so no name can pass for an option. The desktop opener refuses "--" and
  // the applet runner takes a path; each gets what it reads, never text that
  // can start with "-".
  static QStringList arguments(const Browser& browser, const QString& resolvedPage);
  // Starts the browser on the page; false (and why) when it cannot.
  static bool open(const Browser& browser, const QString& page, QString* error);
};
