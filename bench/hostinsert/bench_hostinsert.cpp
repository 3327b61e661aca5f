// How long the host's window takes to answer a tool's insert, and to show
// it, on a page of 8 MB in one line against the same page in lines of 100
// bytes; each insert is followed by a repaint, as the window does before
// the next call comes. Prints the slowest of five and the ratio (the goal:
// within 100 ms whatever the lines' lengths).
#include "HostDocument.h"
#include "HostWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

double slowestInsert(const QString& page)
{
  HostWindow window;
  window.show();
  QString error;
  if (!window.openPage(page, &error)) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return -1;
  }
  QApplication::processEvents();
  double slowest = 0;
  for (int i = 0; i < 5; ++i) {
    QElapsedTimer t;
    t.start();
    window.document().setSelection(100000 + i, 0);
    window.document().insertAtCursor(QStringLiteral("<b>inserted</b>"));
    window.repaint();
    QApplication::processEvents();
    slowest = std::max(slowest, t.nsecsElapsed() / 1e6);
  }
  return slowest;
}

} // namespace

int main(int argc, char** argv)
{
  QTemporaryDir dir;
  // Nothing of the user's own: settings and data in here.
  qputenv("VELMISH_REGISTRY", QFile::encodeName(dir.filePath("registry.reg")));
  qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
  QApplication app(argc, argv);
  const qint64 size = 8 * 1000 * 1000;
  const QByteArray piece = "<p>" + QByteArray(90, 'x') + "</p>";
  double ms[2] = {0, 0};
  for (int oneLine = 0; oneLine < 2; ++oneLine) {
    const QString path = dir.filePath(oneLine ? "one-line.htm" : "lines.htm");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
      return 1;
    f.write("<html><body>\n");
    for (qint64 n = 0; n < size; n += piece.size() + 1)
      f.write(oneLine ? piece + ' ' : piece + '\n');
    f.write("</body></html>\n");
    f.close();
    ms[oneLine] = slowestInsert(path);
    std::printf("%-28s slowest of 5 inserts %9.1f ms\n",
                oneLine ? "8 MB in one line:" : "8 MB in lines of 100 bytes:", ms[oneLine]);
  }
  std::printf("one line against lines: %.1f x\n", ms[0] > 0 ? ms[1] / ms[0] : 0.0);
  return 0;
}
