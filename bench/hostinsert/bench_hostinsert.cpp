// How long the host's window takes to answer a tool's insert, and to show
// it, on pages of 2 MB and 8 MB in one line (a minified page) against the
// same bytes in lines of 100. A tool's insert is three calls (getselstart,
// puttextatcursor, setselection), each answered from the page at once; the
// window then paints what can be seen of it. Prints, for each page, the
// slowest of five: ms per call, and ms to paint the window after the
// insert; then one line against lines (the goal: calls answered within
// 100 ms whatever the lines' lengths, and one line costing about what
// short lines cost); and the slowest edit of the page's head or body (each
// a call of its own). Last, a tool's text put over the whole long line
// selected, in the window against headless.
#include "HostDocument.h"
#include "HostWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

struct Times {
  double call = -1;      // the slowest call of a tool
  double shown = -1;     // the slowest paint of the window after an insert
  double structure = -1; // the slowest of puttexthead, puttextbody, puttextinbody
};

Times slowestInsert(const QString& page)
{
  HostWindow window;
  window.show();
  QString error;
  if (!window.openPage(page, &error)) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return {};
  }
  QApplication::processEvents();
  Times t{0, 0, 0};
  for (int i = 0; i < 5; ++i) {
    // Far along the page: on the long line, far to the right.
    const int at = int(window.document().buffer().text().size()) / 2 + i;
    window.document().setSelection(at, 0);
    window.repaint();
    QApplication::processEvents();
    QElapsedTimer clock;
    const QString text = QStringLiteral("<b>inserted</b>");
    clock.start();
    const int start = window.document().buffer().selectionStart();
    t.call = std::max(t.call, clock.nsecsElapsed() / 1e6);
    clock.restart();
    window.document().insertAtCursor(text);
    t.call = std::max(t.call, clock.nsecsElapsed() / 1e6);
    clock.restart();
    window.document().setSelection(start, int(text.size()));
    t.call = std::max(t.call, clock.nsecsElapsed() / 1e6);
    clock.restart();
    window.repaint();
    QApplication::processEvents();
    t.shown = std::max(t.shown, clock.nsecsElapsed() / 1e6);
    for (auto put :
         {&HostDocument::putTextHead, &HostDocument::putTextBody, &HostDocument::putTextInBody}) {
      clock.restart();
      (window.document().*put)(QStringLiteral("id=\"x\""));
      t.structure = std::max(t.structure, clock.nsecsElapsed() / 1e6);
    }
  }
  return t;
}

// A tool's text put over a selection of nearly the whole page (the long
// line selected by the user, say), in the window's page and in the
// headless host's: the slowest of three, in ms. The window's page keeps
// what it takes away for undo; nothing else of it should cost more.
double slowestReplace(const QString& page, bool window)
{
  HostWindow shown;
  HostDocument headless(std::make_unique<MemoryBuffer>());
  HostDocument& doc = window ? shown.document() : headless;
  if (window)
    shown.show();
  if (!doc.load(page, nullptr))
    return -1;
  QApplication::processEvents();
  double slowest = 0;
  for (int i = 0; i < 3; ++i) {
    const int size = int(doc.buffer().text().size());
    doc.setSelection(20 + i, size - 40);
    QElapsedTimer clock;
    clock.start();
    doc.insertAtCursor(QStringLiteral("<b>inserted</b>"));
    slowest = std::max(slowest, clock.nsecsElapsed() / 1e6);
    QApplication::processEvents();
    // The page as it was, for the next round.
    if (!doc.load(page, nullptr))
      return -1;
  }
  return slowest;
}

QString writePage(const QTemporaryDir& dir, qint64 size, bool oneLine)
{
  const QString path = dir.filePath(QStringLiteral("page-%1-%2.htm").arg(size).arg(oneLine));
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly))
    return QString();
  const QByteArray piece = "<p>" + QByteArray(90, 'x') + "</p>";
  f.write("<html><body>\n");
  for (qint64 n = 0; n < size; n += piece.size() + 1)
    f.write(oneLine ? piece + ' ' : piece + '\n');
  f.write("</body></html>\n");
  return path;
}

} // namespace

int main(int argc, char** argv)
{
  QTemporaryDir dir;
  // Nothing of the user's own: settings and data in here.
  qputenv("VELMISH_REGISTRY", QFile::encodeName(dir.filePath("registry.reg")));
  qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath("data")));
  QApplication app(argc, argv);
  for (const int mb : {2, 8}) {
    Times t[2];
    for (const bool oneLine : {false, true}) {
      t[oneLine] = slowestInsert(writePage(dir, qint64(mb) * 1000 * 1000, oneLine));
      std::printf("%d MB %-20s call %8.2f ms   shown %8.2f ms   head/body %8.2f ms\n", mb,
                  oneLine ? "in one line:" : "in lines of 100:", t[oneLine].call, t[oneLine].shown,
                  t[oneLine].structure);
    }
    std::printf("%d MB one line against lines: call %.1f x, shown %.1f x\n", mb,
                t[0].call > 0 ? t[1].call / t[0].call : 0.0,
                t[0].shown > 0 ? t[1].shown / t[0].shown : 0.0);
    const QString line = writePage(dir, qint64(mb) * 1000 * 1000, true);
    const double inWindow = slowestReplace(line, true);
    const double headless = slowestReplace(line, false);
    std::printf("%d MB line selected, a tool's text put over it: window %.2f ms, headless %.2f ms "
                "(%.1f x)\n",
                mb, inWindow, headless, headless > 0 ? inWindow / headless : 0.0);
  }
  return 0;
}
