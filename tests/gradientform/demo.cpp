/*
 * Shows the demo form at (40,40) and runs the event loop. Given "--seconds N", a timer quits the
 * application after N seconds.
 */
#include "DemoWindow.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char* argv[])
{
  QApplication app(argc, argv);
  DemoWindow window;
  window.move(40, 40);
  window.show();
  window.activateWindow();
  // --seconds N ends the demo by itself (for screenshots).
  const QStringList args = app.arguments();
  const qsizetype at = args.indexOf(QStringLiteral("--seconds"));
  if (at >= 0 && at + 1 < args.size())
    QTimer::singleShot(args[at + 1].toInt() * 1000, &app, &QApplication::quit);
  return app.exec();
}
