/*
 * Builds the preview set in memory, pages as UTF-8 bytes and pictures as QImages, with nothing
 * written to disk. defaults gives a tool's starting options, the shared builders turn them into
 * texts or a window page, and wholePage wraps inserted texts in the document the host would hold.
 * Pages link to one another and to the pictures by file name, so the names in the table, in the
 * entries and on the appended images must agree.
 */
#include "jsk/ExamplePages.h"

#include "jsk/ScriptBuilder.h"

#include <QPainter>

namespace jsk {

namespace {

// The options page's defaults for a tool: its name as caption and button
// caption, the first three letters of it as the page's file name.
ScriptValues defaults(int tool, int method)
{
  ScriptValues v;
  v.tool = tool;
  v.method = method;
  v.caption = toolName(tool);
  v.buttonCaption = v.caption;
  // A caption of Timer, for instance, gives Tim.htm; a page that needs another name sets fileName
  // itself.
  v.fileName = v.caption.left(3) + ".htm";
  return v;
}

// A document as the host holds it after an insertion at the cursor.
QByteArray wholePage(const ScriptValues& v, const InsertionTexts& t)
{
  // Each part goes where the host would put it: head text before </HEAD>, the body tag text inside
  // <BODY>, body text, then the cursor text last in the body; an empty part adds no line.
  QString page = "<HTML>" + CRLF + "<HEAD>" + CRLF + "<TITLE>" + v.caption +
                 " - Scriptery example</TITLE>" + CRLF;
  if (!t.head.isEmpty())
    page += t.head + CRLF;
  page += "</HEAD>" + CRLF + "<BODY" + t.bodyTag + ">" + CRLF;
  if (!t.body.isEmpty())
    page += t.body + CRLF;
  if (!t.cursor.isEmpty())
    page += t.cursor + CRLF;
  page += "</BODY>" + CRLF + "</HTML>" + CRLF;
  return page.toUtf8();
}

QImage roundButton(const QColor& face)
{
  // A 20 by 20 circle lit from the upper left; the 1.5 inset keeps the 1.5-pixel outline inside
  // the image.
  QImage img(20, 20, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(face.darker(180), 1.5));
  QRadialGradient g(QPointF(7, 7), 12);
  g.setColorAt(0, face.lighter(160));
  g.setColorAt(1, face);
  p.setBrush(g);
  p.drawEllipse(QRectF(1.5, 1.5, 17, 17));
  return img;
}

QImage goArrow()
{
  QImage img(20, 20, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0, 64, 0), 1));
  p.setBrush(QColor(0, 160, 0));
  // Seven points: a shaft from x 2 to 10 between y 7 and 13, then a head from x 10 to its tip at
  // (18, 10).
  const QPointF arrow[] = {{2, 7}, {10, 7}, {10, 2}, {18, 10}, {10, 18}, {10, 13}, {2, 13}};
  p.drawPolygon(arrow, 7);
  return img;
}

} // namespace

QString ExampleFileName(int tool, int mode)
{
  // Rows follow the tool indices, columns the modes 0 and 1; the popup tool has only a window
  // page, so both its entries name that page.
  static const char* const pages[toolCount][2] = {
      {"clock.htm", "fmclock.htm"}, {"timer.htm", "fmtimer.htm"}, {"srch.htm", "fmsrch.htm"},
      {"anbt.htm", "fmanbt.htm"},   {"time2.htm", "fmcost.htm"},  {"fmpopup.htm", "fmpopup.htm"},
      {"jlist.htm", "fmjlist.htm"},
  };
  // Mode 2 ignores tool and always names the all-buttons page.
  if (mode == 2)
    return QStringLiteral("test.htm");
  if (mode < 0 || mode > 1 || tool < 0 || tool >= toolCount)
    return QString();
  return QString::fromLatin1(pages[tool][mode]);
}

QList<ExampleFile> BuildExamplePages()
{
  QList<ExampleFile> files;
  const auto page = [&files](const QString& name, const QByteArray& bytes) {
    files.append({name, bytes, QImage()});
  };

  // The simple tools: in the page, and as the separate window shows them.
  for (const int tool : {ToolClock, ToolTimer, ToolSearchPad, ToolCostCalculator}) {
    const ScriptValues v = defaults(tool, MethodInPage);
    page(ExampleFileName(tool, 0), wholePage(v, buildInPageTexts(v)));
    page(ExampleFileName(tool, 1), buildWindowPage(v).bytes());
  }

  // Animated buttons that lead to two of the other examples.
  ScriptValues buttons = defaults(ToolAnimatedButtons, MethodInPage);
  buttons.buttons = {{"exbt1.png", "exbt1on.png", "Clock", "clock.htm"},
                     {"exbt2.png", "exbt2on.png", "Timer", "timer.htm"}};
  page(ExampleFileName(ToolAnimatedButtons, 0), wholePage(buttons, buildInPageTexts(buttons)));
  page(ExampleFileName(ToolAnimatedButtons, 1), buildWindowPage(buttons).bytes());
  // Grey pictures for the normal state, coloured ones for the over state, under the names the
  // button entries use.
  files.append({"exbt1.png", {}, roundButton(QColor(128, 128, 128))});
  files.append({"exbt1on.png", {}, roundButton(QColor(0, 160, 0))});
  files.append({"exbt2.png", {}, roundButton(QColor(128, 128, 128))});
  files.append({"exbt2on.png", {}, roundButton(QColor(192, 0, 0))});

  // The popup opens in a window of its own, so it gets only the mode 1 page.
  ScriptValues popup = defaults(ToolPopupWindow, MethodAutoWindow);
  popup.popupLines = {"<h2>Popup Window</h2>",
                      "<p>This page opens in a window of its own. Any HTML can go here.</p>"};
  page(ExampleFileName(ToolPopupWindow, 1), buildWindowPage(popup).bytes());

  ScriptValues jumps = defaults(ToolJumpList, MethodInPage);
  jumps.jumpImage = "exgo.png";
  jumps.jumpImageText = "Go";
  jumps.jumps = {{"Clock", "clock.htm"}, {"Timer", "timer.htm"}, {"Search Pad", "srch.htm"}};
  page(ExampleFileName(ToolJumpList, 0), wholePage(jumps, buildInPageTexts(jumps)));
  page(ExampleFileName(ToolJumpList, 1), buildWindowPage(jumps).bytes());
  files.append({"exgo.png", {}, goArrow()});

  // Every tool as a button that opens its separate window.
  ScriptValues all = defaults(ToolClock, MethodButtonWindow);
  all.caption = "All as buttons";
  InsertionTexts allTexts;
  // Only the cursor texts are gathered: each opener points at its tool's mode 1 page, and the
  // whole is written under the mode 2 name.
  for (int tool = 0; tool < toolCount; ++tool) {
    ScriptValues b = defaults(tool, MethodButtonWindow);
    b.fileName = ExampleFileName(tool, 1);
    allTexts.cursor += buildWindowOpener(b).cursor;
  }
  page(ExampleFileName(ToolClock, 2), wholePage(all, allTexts));
  return files;
}

} // namespace jsk
