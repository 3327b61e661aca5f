/*
 * Turns the option pages' values into each tool's HTML and JavaScript. It produces either the four
 * insertion texts (head, body, body tag, cursor) with the pictures the host copies, or the
 * stand-alone page's items. The in-page builder and the page builder call the same pieces
 * (buttonsScript, the jump helpers and buttonLink), so both emit the same script; the insertion
 * joins pieces with no separator, while the page ends each item with CR LF. Fixed texts come from
 * scriptText, and each user value passes through the escaper for where it lands: a JavaScript
 * literal, an attribute or text between tags.
 */
#include "jsk/ScriptBuilder.h"

#include "jsk/ScriptTexts.h"

#include "common/TextUtils.h"

namespace jsk {

namespace {

QString num(qsizetype n)
{
  return QString::number(n);
}

QString text(ScriptText t)
{
  return scriptText(t);
}

QString yesNo(bool b)
{
  return b ? QStringLiteral("yes") : QStringLiteral("no");
}

// The link of button i (1-based) of n, shared by the insertion and the page.
QString buttonLink(const ScriptValues& v, qsizetype i)
{
  // i runs from 1 to n. Mouse-over swaps image pi to menuimg[i+n] and mouse-out swaps it back to
  // menuimg[i]: with n = 3 and i = 2 they call on_img(p2,5) and on_img(p2,2). Each handler's
  // script is escaped for JavaScript first, then as a whole for the attribute, and src holds only
  // the picture's URL-encoded file name.
  const qsizetype n = v.buttons.size();
  const ButtonEntry& b = v.buttons.at(i - 1);
  const QString status = "self.status='" + jsSingleQuoted(b.text) + "';return true";
  return "<a href=\"javascript:gonow(" + num(i) + ")\" onMouseOver=\"" +
         htmlAttribute("on_img(p" + num(i) + "," + num(i + n) + ");" + status) + "\"" +
         "onMouseOut= \"" + htmlAttribute("on_img(p" + num(i) + "," + num(i) + ");" + status) +
         "\">" + CRLF + "<img src=\"" + htmlAttribute(UrlEncodedPath(FileNameOf(b.defaultImage))) +
         "\" name=\"p" + num(i) + "\" alt=\"" + htmlAttribute(b.text) + "\" " +
         "border=0 width=\"" + htmlAttribute(v.imgWidth) + "\" height=\"" +
         htmlAttribute(v.imgHeight) + "\"></a><br>" + CRLF;
}

QString imageDeclaration(const ScriptValues& v, qsizetype index, const QString& path)
{
  // index is the slot in menuimg: 1..n for normal images, n+1..2n for mouse-over images. The width
  // and height go in as typed.
  return "menuimg[" + num(index) + "]= new Image (" + v.imgWidth + "," + v.imgHeight + ");" + CRLF +
         "menuimg[" + num(index) + "].src=\"" + jsDoubleQuoted(UrlEncodedPath(FileNameOf(path))) +
         "\";" + CRLF;
}

// The animated-button script in pieces; the insertion joins them, the page
// writer writes each as an item of its own.
struct ButtonsScript {
  QStringList beforeCopy; // up to and including the image declarations
  // Each normal path, then its mouse-over path, each followed by ";": two buttons give
  // "a.gif;a2.gif;b.gif;b2.gif;".
  QString copyList;
};

ButtonsScript buttonsScript(const ScriptValues& v)
{
  ButtonsScript s;
  const qsizetype n = v.buttons.size();
  s.beforeCopy << text(ScriptText::ButtonsScriptStart);
  if (v.notice)
    s.beforeCopy << CRLF + text(ScriptText::BrowserTest) + CRLF + text(ScriptText::BrowserNotice) +
                        CRLF + CRLF;
  // The variables p1..pn match the img names that buttonLink writes.
  for (qsizetype i = 1; i <= n; ++i)
    s.beforeCopy << "var p" + num(i) + "=null;" + CRLF;
  s.beforeCopy << text(ScriptText::MenuFunctions);
  s.beforeCopy << "var addr = new Array(" + num(n) + ");" + CRLF;
  // addr is filled at indices 1..n, the numbers buttonLink passes to gonow.
  for (qsizetype i = 1; i <= n; ++i)
    s.beforeCopy << "addr[" + num(i) + "]=\"" + jsDoubleQuoted(v.buttons.at(i - 1).url) + "\";" +
                        CRLF;
  // The "{" opened here is left open, and both callers close it with "}" before OnImgFunction, so
  // the image declarations must stay the last pieces of beforeCopy.
  s.beforeCopy << "menuimg = new Array(" + num(2 * n) + ");" + CRLF +
                      text(ScriptText::OtherBrowserTest) + CRLF + "{" + CRLF;
  for (qsizetype i = 1; i <= n; ++i) {
    const ButtonEntry& b = v.buttons.at(i - 1);
    s.beforeCopy << imageDeclaration(v, i, b.defaultImage);
    s.beforeCopy << imageDeclaration(v, i + n, b.overImage);
    s.copyList += b.defaultImage + ";" + b.overImage + ";";
  }
  return s;
}

QString jumpTest(const ScriptValues& v, qsizetype j)
{
  // j is 0-based, the same position jumpOption gives the entry in the select list, so the test for
  // j sets loc to that entry's target.
  return "  if (jval==" + num(j) + ")" + CRLF + "    {" + CRLF + "    loc='" +
         jsSingleQuoted(v.jumps.at(j).target) + "';" + CRLF + "   }" + CRLF;
}

const QString jumpScriptEnd = "  window.open(loc,'_top')" + CRLF + "  }" + CRLF +
                              "// End JavaScript -->" + CRLF + CRLF + "</SCRIPT>";

QString jumpOption(const ScriptValues& v, qsizetype j)
{
  // Only the first entry (j = 0) is preselected; the label is escaped as text.
  return QStringLiteral("<option") + (j == 0 ? QStringLiteral(" selected ") : QString()) + " >" +
         htmlText(v.jumps.at(j).label);
}

QString jumpFormStart(const ScriptValues& v)
{
  // Ends without CR LF after the select tag: the insertion adds one, and the page item gets one
  // when written.
  return "<h2>" + v.caption + "</h2>" + CRLF + "<form name=\"joform\">" + CRLF +
         "<select name=\"jsel\" size=1>";
}

QString jumpFormEnd(const ScriptValues& v)
{
  return "</select>" + CRLF + "<a href=\"javascript:jump()\"><IMG SRC=\"" +
         htmlAttribute(UrlEncodedPath(FileNameOf(v.jumpImage))) + "\" ALT=\"" +
         htmlAttribute(v.jumpImageText) + "\" border=\"0\"></a>" + CRLF + "</form>" + CRLF;
}

QString windowOpenCall(const ScriptValues& v)
{
  // Each argument is escaped for a single-quoted literal: the page's URL-encoded file name, the
  // window name made from the caption (" My Tools " gives "My_Tools") and the features text.
  return "window.open('" + jsSingleQuoted(UrlEncodedPath(v.fileName)) + "','" +
         jsSingleQuoted(MakeWindowName(v.caption)) + "','" + jsSingleQuoted(Features(v)) + "')";
}

// Attribute text with a leading blank, placed inside the body tag.
const QString clockBodyTag = QStringLiteral(" onload=\"cstarttm()\" onunload=\"cendtm()\"");
const QString timerBodyTag =
    QStringLiteral(" onload=\"document.ttmfm.ttm.value = '00:00:00'\" onunload=\"tendtm()\"");

} // namespace

QString toolName(int tool)
{
  // Ordered as the Tool enum; a tool outside 0..6 gives an empty string.
  static const char* const names[toolCount] = {
      "Clock",        "Timer",    "Search Pad", "Animated Buttons", "ISP Cost Calculator",
      "Popup Window", "Jump List"};
  return tool >= 0 && tool < toolCount ? QString::fromLatin1(names[tool]) : QString();
}

QByteArray WindowPage::bytes() const
{
  QString all;
  // The last item also gets CR LF, so the file ends with a line break.
  for (const QString& item : items)
    all += item + CRLF;
  return all.toUtf8();
}

QString FileNameOf(const QString& path)
{
  // Only a drive-letter path of an old saved file has "\\" and ":" as
  // separators; in any other path they are characters of a name, and the
  // host copies the picture under everything after the last "/".
  const bool driveForm = path.size() >= 2 && path.at(1) == QChar(':') && path.at(0).isLetter() &&
                         path.at(0).unicode() < 0x80;
  qsizetype cut = path.lastIndexOf(QChar('/'));
  if (driveForm)
    for (const QChar sep : {QChar('\\'), QChar(':')})
      cut = std::max(cut, path.lastIndexOf(sep));
  // With no separator, cut stays -1 and the whole path is returned.
  return path.mid(cut + 1);
}

QString MakeWindowName(const QString& caption)
{
  qsizetype start = 0;
  qsizetype end = caption.size();
  // Every character up to U+0020 counts as blank at the ends, so a caption " Tools" followed by a
  // tab trims to "Tools". Inside, only spaces become "_"; an all-blank caption gives an empty
  // name.
  while (start < end && caption.at(start).unicode() <= ' ')
    ++start;
  while (end > start && caption.at(end - 1).unicode() <= ' ')
    --end;
  QString name = caption.mid(start, end - start);
  name.replace(QChar(' '), QChar('_'));
  return name;
}

namespace {

// A value for a JavaScript literal in the given quotes.
QString jsQuoted(const QString& value, QChar quote)
{
  QString out;
  out.reserve(value.size());
  for (qsizetype i = 0; i < value.size(); ++i) {
    const QChar c = value.at(i);
    // The chosen quote and the backslash get a backslash; the other quote passes unchanged.
    if (c == quote || c == QChar('\\')) {
      out += QChar('\\');
      out += c;
      continue;
    }
    switch (c.unicode()) {
    case '\n':
      out += QStringLiteral("\\n");
      break;
    case '\r':
      out += QStringLiteral("\\r");
      break;
    // U+2028 and U+2029 are escaped because JavaScript counts them as line terminators.
    case 0x2028:
      out += QStringLiteral("\\u2028");
      break;
    case 0x2029:
      out += QStringLiteral("\\u2029");
      break;
    case '/':
      if (i > 0 && value.at(i - 1) == QChar('<'))
        out += QChar('\\');
      out += c;
      break;
    default:
      out += c;
      break;
    }
  }
  return out;
}

} // namespace

QString jsSingleQuoted(const QString& value)
{
  return jsQuoted(value, QChar('\''));
}

QString jsDoubleQuoted(const QString& value)
{
  return jsQuoted(value, QChar('"'));
}

QString htmlAttribute(const QString& value)
{
  // toHtmlEscaped leaves the single quote as is, so these values belong only in double-quoted
  // attributes.
  return value.toHtmlEscaped();
}

QString htmlText(const QString& value)
{
  QString out = value;
  // "&" goes first, so the references added for "<" and ">" are not escaped again: "a<b" gives
  // "a&lt;b", not "a&amp;lt;b".
  out.replace(QChar('&'), QStringLiteral("&amp;"));
  out.replace(QChar('<'), QStringLiteral("&lt;"));
  out.replace(QChar('>'), QStringLiteral("&gt;"));
  return out;
}

QString Features(const ScriptValues& v)
{
  // location and directories are always no; width and height go in as typed, so the defaults with
  // every box clear end in "copyhistory=no,width=300,height=300".
  return "toolbar=" + yesNo(v.toolbar) + ",location=no,directories=no,status=" + yesNo(v.status) +
         ",menubar=" + yesNo(v.menubar) + ",scrollbars=" + yesNo(v.scrollbars) +
         ",resizable=" + yesNo(v.resizable) + ",copyhistory=" + yesNo(v.copyHistory) +
         ",width=" + v.width + ",height=" + v.height;
}

InsertionTexts buildInPageTexts(const ScriptValues& v)
{
  InsertionTexts t;
  const QString heading = "<h2>" + v.caption + "</h2>" + CRLF;
  // Each case fills only the texts its tool needs; the rest stay empty.
  switch (v.tool) {
  case ToolClock:
    t.head = text(ScriptText::ClockScript);
    t.bodyTag = clockBodyTag;
    t.cursor = heading + text(ScriptText::ClockForm);
    break;
  case ToolTimer:
    t.head = text(ScriptText::TimerScript);
    t.bodyTag = timerBodyTag;
    t.cursor = "<center>" + heading + text(ScriptText::TimerForm) + "</center>";
    break;
  case ToolSearchPad:
    t.head = text(ScriptText::SearchScript);
    t.cursor = heading + text(ScriptText::SearchForm);
    break;
  case ToolCostCalculator:
    t.head = text(ScriptText::CostScript);
    t.cursor = heading + text(ScriptText::CostForm);
    break;
  case ToolAnimatedButtons: {
    const ButtonsScript s = buttonsScript(v);
    // The pieces are joined with no separator, then "}" closes the block buttonsScript left open.
    t.head = s.beforeCopy.join(QString()) + "}" + CRLF + CRLF + text(ScriptText::OnImgFunction);
    t.copyList = s.copyList;
    t.cursor = heading;
    for (qsizetype i = 1; i <= v.buttons.size(); ++i)
      t.cursor += buttonLink(v, i);
    break;
  }
  case ToolJumpList:
    t.head = text(ScriptText::JumpScriptStart);
    for (qsizetype j = 0; j < v.jumps.size(); ++j)
      t.head += jumpTest(v, j);
    t.head += jumpScriptEnd;
    // The jump image is the only picture copied for this tool.
    t.copyList = v.jumpImage + ";";
    t.cursor = jumpFormStart(v) + CRLF;
    for (qsizetype j = 0; j < v.jumps.size(); ++j)
      t.cursor += jumpOption(v, j) + CRLF;
    t.cursor += jumpFormEnd(v);
    break;
  default: // the popup window has no texts in the page itself
    break;
  }
  return t;
}

InsertionTexts buildWindowOpener(const ScriptValues& v)
{
  InsertionTexts t;
  // Any other method gives all-empty texts. The button's onClick holds the window.open call
  // escaped for the attribute, while the auto window goes in the body text instead of the cursor.
  if (v.method == MethodButtonWindow)
    t.cursor = CRLF + "<form>" + CRLF + "<input type=\"button\" value=\"" +
               htmlAttribute(v.buttonCaption) + "\" onClick=\"" + htmlAttribute(windowOpenCall(v)) +
               "\"><BR>" + CRLF + "</form>";
  else if (v.method == MethodAutoWindow)
    t.body = CRLF + "<SCRIPT language=\"JavaScript\">" + CRLF + "<!--" + CRLF + windowOpenCall(v) +
             CRLF + "// -->" + CRLF + "</SCRIPT>";
  return t;
}

WindowPage buildWindowPage(const ScriptValues& v)
{
  WindowPage p;
  QStringList& items = p.items;
  // The title is three items, so it is written on three lines with the escaped caption in the
  // middle.
  items << "<HTML>" + CRLF + "<HEAD>" + CRLF + "<TITLE>" << htmlText(v.caption)
        << QStringLiteral("</TITLE>");
  const QString plainBody = "</HEAD>" + CRLF + "<BODY>" + CRLF;
  // Each case that uses this heading closes the center element itself.
  const QString centredHeading = "<center><h2>" + v.caption + "</h2>" + CRLF;
  switch (v.tool) {
  case ToolClock:
    items << text(ScriptText::ClockScript) << "</HEAD>" + CRLF + "<BODY " + clockBodyTag + ">"
          << centredHeading + text(ScriptText::ClockForm) + "</center>";
    break;
  case ToolTimer:
    items << text(ScriptText::TimerScript) << "</HEAD>" + CRLF + "<BODY" + timerBodyTag + ">" + CRLF
          << centredHeading + text(ScriptText::TimerForm) + "</center>";
    break;
  case ToolSearchPad:
    items << text(ScriptText::SearchScript) << plainBody
          << centredHeading + text(ScriptText::SearchForm) + "</center>";
    break;
  case ToolCostCalculator:
    items << text(ScriptText::CostScript) << plainBody
          << centredHeading + text(ScriptText::CostForm) + "</center>";
    break;
  case ToolPopupWindow:
    // The body is the user's popup lines, one item each, as typed and unescaped.
    items << plainBody << v.popupLines;
    break;
  case ToolAnimatedButtons: {
    const ButtonsScript s = buttonsScript(v);
    // Each piece becomes its own item, so, unlike the insertion, every piece is followed by CR LF.
    items << s.beforeCopy;
    p.copyList = s.copyList;
    items << "}" + CRLF << text(ScriptText::OnImgFunction) << plainBody
          << "<h2>" + v.caption + "</h2>";
    for (qsizetype i = 1; i <= v.buttons.size(); ++i)
      items << buttonLink(v, i);
    break;
  }
  case ToolJumpList:
    items << text(ScriptText::JumpScriptStart);
    for (qsizetype j = 0; j < v.jumps.size(); ++j)
      items << jumpTest(v, j);
    items << jumpScriptEnd << plainBody << jumpFormStart(v);
    for (qsizetype j = 0; j < v.jumps.size(); ++j)
      items << jumpOption(v, j);
    items << jumpFormEnd(v);
    p.copyList = v.jumpImage + ";";
    break;
  // Any other tool value writes only the head, the title and the closing tags.
  default:
    break;
  }
  items << "</BODY>" + CRLF + "</HTML>";
  return p;
}

QStringList memoLines(const QString& text)
{
  QString t = text;
  // CR LF and lone CR both become LF, then one final LF is dropped: "a", CR LF, "b", CR LF gives a
  // and b; "a" with two LFs gives a and an empty line; a lone LF gives one empty line.
  t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  t.replace(QChar('\r'), QChar('\n'));
  if (t.isEmpty())
    return {};
  if (t.endsWith(QChar('\n')))
    t.chop(1);
  return t.split(QChar('\n'));
}

} // namespace jsk
