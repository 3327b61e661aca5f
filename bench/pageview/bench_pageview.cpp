// What the user's input costs in the page view on a minified page (one line
// of 8 MB, once of plain characters, once with a tab and a wide character
// in every hundred, once of Arabic words in paragraphs, once of Arabic words
// from the line's start, so that the line reads right to left, once of emoji
// alone, a line with no letter to give it a direction) against the
// same bytes in lines of 100: typing a
// character, moving and selecting by keys, a click, a tool's insert (of a
// piece of a line, and of lines), a paint. Prints for each the median and slowest of 21 in ms (the
// input and the paint it causes) on each page, and each line against lines (the goal: about 1 x).
#include "EditorBuffer.h"
#include "PageView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

enum class Kind { Plain, Mixed, RightToLeft, ReadFromRight, NoLetter };

QString page(qint64 size, bool oneLine, Kind kind = Kind::Plain)
{
  // Arabic words in the last case, joined and drawn right to left.
  const QString arabic = QStringLiteral("\u0645\u0631\u062D\u0628\u0627 ");
  const bool inArabic = kind == Kind::RightToLeft || kind == Kind::ReadFromRight;
  const QString body =
      inArabic ? arabic.repeated(15) + QStringLiteral("xx") : QString(88, QLatin1Char('x'));
  const QString piece =
      kind == Kind::NoLetter ? QString::fromUcs4(U"\U0001F600").repeated(50) + QLatin1Char(' ')
      : kind == Kind::ReadFromRight
          ? body + QStringLiteral("<br>")
          : QStringLiteral("<p>") + body +
                (kind == Kind::Mixed ? QStringLiteral("\t\u6F22") : QStringLiteral("xx")) +
                QStringLiteral("</p>");
  QString s = QStringLiteral("<html><body>\n");
  s.reserve(size + 200);
  while (s.size() < size)
    s += piece + (oneLine ? QLatin1Char(' ') : QLatin1Char('\n'));
  // The closing tags' letters on a line of their own after emoji.
  return s + (kind == Kind::NoLetter ? QStringLiteral("\n") : QString()) +
         QStringLiteral("</body></html>\n");
}

void key(QWidget* w, Qt::Key k, Qt::KeyboardModifiers mods = {}, const QString& text = {})
{
  QKeyEvent press(QEvent::KeyPress, k, mods, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, k, mods, text);
  QApplication::sendEvent(w, &release);
}

void click(QWidget* w, QPoint at)
{
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    QMouseEvent event(type, at, w->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, {});
    QApplication::sendEvent(w, &event);
  }
}

struct Case {
  const char* name;
  std::function<void(PageView&)> act;
};

struct Times {
  double median, slowest;
};

std::vector<Times> measure(const QString& text, const std::vector<Case>& cases)
{
  EditorBuffer buffer;
  buffer.setText(text);
  PageView view(&buffer);
  view.resize(1000, 700);
  view.show();
  QApplication::setActiveWindow(&view);
  view.setFocus();
  // Until the window is shown on the screen: before that a paint draws
  // nothing.
  QElapsedTimer shown;
  shown.start();
  while (!(view.windowHandle() && view.windowHandle()->isExposed()) && shown.elapsed() < 5000)
    QApplication::processEvents(QEventLoop::AllEvents, 50);
  QApplication::processEvents();
  // Far along the page: on the long line, far to the right.
  buffer.select(int(text.size()) / 2, int(text.size()) / 2);
  QApplication::processEvents();
  std::vector<Times> times;
  for (const Case& c : cases) {
    std::vector<double> ms;
    for (int i = 0; i < 21; ++i) {
      QElapsedTimer clock;
      clock.start();
      c.act(view);
      view.viewport()->repaint();
      ms.push_back(clock.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    times.push_back({ms[ms.size() / 2], ms.back()});
  }
  return times;
}

} // namespace

int main(int argc, char** argv)
{
  QApplication app(argc, argv);
  // The click last: it moves the cursor off the long line.
  const std::vector<Case> cases{
      {"tool's insert",
       [](PageView& v) { v.buffer().insert(v.buffer().position(), QStringLiteral("<b>x</b>")); }},
      {"tool's lines",
       [](PageView& v) {
         v.buffer().insert(v.buffer().position(), QStringLiteral("<p>\n<b>x</b>\n</p>"));
       }},
      {"paint", [](PageView&) {}},
      {"undo", [](PageView& v) { v.undo(); }},
      {"type a character", [](PageView& v) { key(&v, Qt::Key_A, {}, QStringLiteral("a")); }},
      {"Backspace", [](PageView& v) { key(&v, Qt::Key_Backspace); }},
      {"Right", [](PageView& v) { key(&v, Qt::Key_Right); }},
      {"Shift+Left", [](PageView& v) { key(&v, Qt::Key_Left, Qt::ShiftModifier); }},
      {"Down, Up",
       [](PageView& v) {
         key(&v, Qt::Key_Down);
         key(&v, Qt::Key_Up);
       }},
      {"click", [](PageView& v) { click(v.viewport(), QPoint(300, 5)); }},
  };
  const qint64 size = 8 * 1000 * 1000;
  const std::vector<Times> lines = measure(page(size, false), cases);
  const std::vector<Times> one = measure(page(size, true), cases);
  const std::vector<Times> mixed = measure(page(size, true, Kind::Mixed), cases);
  const std::vector<Times> rtl = measure(page(size, true, Kind::RightToLeft), cases);
  const std::vector<Times> fromRight = measure(page(size, true, Kind::ReadFromRight), cases);
  const std::vector<Times> noLetter = measure(page(size, true, Kind::NoLetter), cases);
  std::printf("8 MB page, ms for the input and its paint, median (slowest) of 21\n");
  std::printf("%-18s %20s %20s %8s %20s %8s %20s %8s %20s %8s %20s %8s\n", "", "lines of 100",
              "one line", "ratio", "one line, tabs, wide", "ratio", "one line, Arabic", "ratio",
              "one line from right", "ratio", "one line, emoji", "ratio");
  const auto ratio = [&](size_t i, const std::vector<Times>& t) {
    return lines[i].median > 0 ? t[i].median / lines[i].median : 0.0;
  };
  for (size_t i = 0; i < cases.size(); ++i)
    std::printf("%-18s %9.3f (%8.3f) %9.3f (%8.3f) %6.1f x %9.3f (%8.3f) %6.1f x %9.3f (%8.3f) "
                "%6.1f x %9.3f (%8.3f) %6.1f x %9.3f (%8.3f) %6.1f x\n",
                cases[i].name, lines[i].median, lines[i].slowest, one[i].median, one[i].slowest,
                ratio(i, one), mixed[i].median, mixed[i].slowest, ratio(i, mixed), rtl[i].median,
                rtl[i].slowest, ratio(i, rtl), fromRight[i].median, fromRight[i].slowest,
                ratio(i, fromRight), noLetter[i].median, noLetter[i].slowest, ratio(i, noLetter));
  return 0;
}
