/*
 * Tests for the pure builders of the JavaScript tools: the small helpers (file names, window
 * names, quoting, window features, memo lines), the in-page insertion texts, the window opener and
 * the separate window page. Most checks compare exact text with CR LF line ends, and pageGolden
 * compares whole pages with golden files built from exampleValues. The read-back tests parse the
 * output with the Support readers as a browser would, and require that every typed value comes
 * back unchanged and that no typed text ends a script element early. Names are resolved against a
 * fixed local document URL to show that page and picture names lead to the files written beside
 * it.
 */
#include "JskTest.h"
#include "Support.h"

#include "jsk/ScriptTexts.h"

#include <QTest>
#include <QUrl>

using namespace jsk;

void JskTest::fileNameOf_data()
{
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("name");
  // The rows set the rule: a drive-letter path splits at its last '\' or '/', or after "C:" when
  // it has no separator, while a path from '/' keeps '\' and ':' inside the name.
  QTest::newRow("drive path") << "C:\\web\\img\\a.gif"
                              << "a.gif";
  QTest::newRow("posix path") << "/home/web/b.gif"
                              << "b.gif";
  QTest::newRow("drive relative") << "C:a.gif"
                                  << "a.gif";
  QTest::newRow("bare name") << "c.gif"
                             << "c.gif";
  QTest::newRow("mixed separators") << "C:\\web/img\\sub/d.gif"
                                    << "d.gif";
  QTest::newRow("slash after backslash") << "x\\y/e.gif"
                                         << "e.gif";
  // Outside a drive-letter path, "\\" and ":" belong to the name: the host
  // copies the picture under all of it.
  QTest::newRow("colon in a posix name") << "/home/web/j:k #1.gif"
                                         << "j:k #1.gif";
  QTest::newRow("backslash in a posix name") << "/home/web/a\\b.gif"
                                             << "a\\b.gif";
  // A path that ends in a separator has an empty name.
  QTest::newRow("folder only") << "/home/web/"
                               << "";
  QTest::newRow("empty") << ""
                         << "";
}

void JskTest::fileNameOf()
{
  QFETCH(QString, path);
  QFETCH(QString, name);
  QCOMPARE(FileNameOf(path), name);
}

void JskTest::makeWindowName_data()
{
  QTest::addColumn<QString>("caption");
  QTest::addColumn<QString>("name");
  // Outer whitespace and control characters are trimmed, then each inner space becomes one '_': "a
  // b c" gives "a__b_c", while an inner tab stays.
  QTest::newRow("outer and inner blanks") << "  Two Words  "
                                          << "Two_Words";
  QTest::newRow("tool name") << "Search Pad"
                             << "Search_Pad";
  QTest::newRow("outer control characters") << "\t\x01Tab\r\n"
                                            << "Tab";
  QTest::newRow("inner control character stays") << "a\tb"
                                                 << "a\tb";
  QTest::newRow("several inner blanks") << "a  b c"
                                        << "a__b_c";
  QTest::newRow("other characters stay") << "Today's-Time!"
                                         << "Today's-Time!";
  QTest::newRow("only blanks") << "   "
                               << "";
}

void JskTest::makeWindowName()
{
  QFETCH(QString, caption);
  QFETCH(QString, name);
  QCOMPARE(MakeWindowName(caption), name);
}

void JskTest::jsSingleQuoted_data()
{
  QTest::addColumn<QString>("value");
  QTest::addColumn<QString>("quoted");
  // Double quotes and '&' stay as they are, since the value goes between single quotes.
  QTest::newRow("clean") << "Clock_1 &amp; more \"x\""
                         << "Clock_1 &amp; more \"x\"";
  QTest::newRow("quote") << "Today's Time"
                         << "Today\\'s Time";
  QTest::newRow("backslash") << "C:\\web"
                             << "C:\\\\web";
  // Backslashes are doubled before apostrophes get their backslash: a, backslash, apostrophe, b
  // becomes a, two backslashes, backslash-apostrophe, b.
  QTest::newRow("backslash before quote") << "a\\'b"
                                          << "a\\\\\\'b";
  QTest::newRow("empty") << ""
                         << "";
}

void JskTest::jsSingleQuoted()
{
  QFETCH(QString, value);
  QFETCH(QString, quoted);
  QCOMPARE(jsk::jsSingleQuoted(value), quoted);
}

void JskTest::features()
{
  ScriptValues v;
  // Default values give "no" for every flag and 300 for both width and height.
  QCOMPARE(Features(v), QString("toolbar=no,location=no,directories=no,status=no,menubar=no,"
                                "scrollbars=no,resizable=no,copyhistory=no,width=300,height=300"));
  v.toolbar = v.resizable = v.copyHistory = true;
  v.width = "640";
  v.height = "";
  // An empty height is written as it stands, leaving "height=" with nothing after it.
  QCOMPARE(Features(v), QString("toolbar=yes,location=no,directories=no,status=no,menubar=no,"
                                "scrollbars=no,resizable=yes,copyhistory=yes,width=640,height="));
  // Back to the defaults, so only the next three flags differ.
  v = ScriptValues();
  v.status = v.menubar = v.scrollbars = true;
  QCOMPARE(Features(v), QString("toolbar=no,location=no,directories=no,status=yes,menubar=yes,"
                                "scrollbars=yes,resizable=no,copyhistory=no,width=300,height=300"));
}

void JskTest::memoLines_data()
{
  QTest::addColumn<QString>("text");
  QTest::addColumn<QStringList>("lines");
  QTest::newRow("empty") << "" << QStringList();
  QTest::newRow("one line") << "a" << QStringList{"a"};
  // A final line end adds no empty line, yet a text that is only "\n" still gives one empty line;
  // CR LF counts as a single line end.
  QTest::newRow("final line end adds nothing") << "a\n" << QStringList{"a"};
  QTest::newRow("empty line kept") << "a\n\nb" << QStringList{"a", "", "b"};
  QTest::newRow("CR LF") << "a\r\nb\r\n" << QStringList{"a", "b"};
  QTest::newRow("only a line end") << "\n" << QStringList{""};
}

void JskTest::memoLines()
{
  QFETCH(QString, text);
  QFETCH(QStringList, lines);
  QCOMPARE(jsk::memoLines(text), lines);
}

void JskTest::animatedButtonsArrays()
{
  const ScriptValues v = exampleValues(ToolAnimatedButtons, MethodInPage);
  const InsertionTexts t = buildInPageTexts(v);
  QVERIFY(t.head.contains("var p1=null;\r\nvar p2=null;\r\n// Animated menu stuff"));
  QVERIFY(t.head.contains("var addr = new Array(2);\r\naddr[1]=\"index.htm\";\r\n"
                          "addr[2]=\"mailto:us@example.org\";\r\nmenuimg = new Array(4);\r\n"));
  // Each button takes two menuimg slots: button k's normal picture at k and its highlight at k
  // plus the button count, so two buttons fill 1, 3, 2, 4 in that order and addr holds one entry
  // per button.
  QVERIFY(t.head.contains("menuimg[1]= new Image (20,20);\r\nmenuimg[1].src=\"home.gif\";\r\n"
                          "menuimg[3]= new Image (20,20);\r\nmenuimg[3].src=\"home_on.gif\";\r\n"
                          "menuimg[2]= new Image (20,20);\r\nmenuimg[2].src=\"mail.gif\";\r\n"
                          "menuimg[4]= new Image (20,20);\r\nmenuimg[4].src=\"mail_on.gif\";\r\n"
                          "}\r\n\r\nfunction on_img(loc,img)"));
  // Without notice, the browser notice is left out of the head.
  QVERIFY(!t.head.contains(scriptText(ScriptText::BrowserNotice)));
  QVERIFY(t.cursor.contains("onMouseOver=\"on_img(p1,3);self.status='Home';return true\""
                            "onMouseOut= \"on_img(p1,1);self.status='Home';return true\">"));
  QVERIFY(t.cursor.contains("<img src=\"mail.gif\" name=\"p2\" alt=\"Write to us\" border=0 "
                            "width=\"20\" height=\"20\"></a><br>\r\n"));
  // Only file names reach the page ("home.gif"), while the copy list keeps the full paths, each
  // followed by ';'.
  QCOMPARE(t.copyList, QString("/home/web/img/home.gif;/home/web/img/home_on.gif;"
                               "/home/web/img/mail.gif;/home/web/img/mail_on.gif;"));
  // In-page buttons leave both the body tag and the body empty.
  QVERIFY(t.bodyTag.isEmpty() && t.body.isEmpty());

  ScriptValues withNotice = v;
  withNotice.notice = true;
  const QString head = buildInPageTexts(withNotice).head;
  // With notice, the head opens with the buttons' script start, the browser test and the notice,
  // each on its own line, then one empty line before the variables.
  QVERIFY(head.startsWith(scriptText(ScriptText::ButtonsScriptStart) + "\r\n" +
                          scriptText(ScriptText::BrowserTest) + "\r\n" +
                          scriptText(ScriptText::BrowserNotice) + "\r\n\r\nvar p1=null;"));
}

void JskTest::jumpListOptions()
{
  const ScriptValues v = exampleValues(ToolJumpList, MethodInPage);
  const InsertionTexts t = buildInPageTexts(v);
  // Only the first option is selected, and there is one "if (jval==j)" branch per entry counted
  // from 0, so three entries stop at 2.
  QCOMPARE(t.cursor.count(" selected "), 1);
  QVERIFY(t.cursor.contains("<option selected  >Front page\r\n<option >News\r\n"
                            "<option >Contact\r\n</select>\r\n"));
  for (int j = 0; j < 3; ++j)
    QVERIFY(t.head.contains(QString("  if (jval==%1)\r\n    {\r\n    loc='").arg(j)));
  QVERIFY(!t.head.contains("jval==3"));
  // The head ends by opening the chosen address in the top frame, then closes the script element.
  QVERIFY(t.head.endsWith("  window.open(loc,'_top')\r\n  }\r\n// End JavaScript -->\r\n\r\n"
                          "</SCRIPT>"));
  QVERIFY(t.cursor.contains("<IMG SRC=\"go.gif\" ALT=\"Go there\" border=\"0\">"));
  // Only the jump picture goes on the copy list.
  QCOMPARE(t.copyList, QString("/home/web/img/go.gif;"));
}

void JskTest::insertionAndPageShareButtonScript()
{
  ScriptValues v = exampleValues(ToolAnimatedButtons, MethodButtonWindow);
  v.notice = true;
  const InsertionTexts in = buildInPageTexts(v);
  const WindowPage page = buildWindowPage(v);
  const QString written = QString::fromUtf8(page.bytes());
  // Every item of the page ends with a line end of its own.
  QVERIFY(written.contains("var p1=null;\r\n\r\nvar p2=null;\r\n\r\n"));
  // The same links, byte for byte, each an item of its own.
  const QStringList links = in.cursor.split("<a href").mid(1);
  // Splitting at "<a href" leaves the text before the first link at index 0, which mid(1) drops,
  // so two buttons give two pieces.
  QCOMPARE(links.size(), 2);
  QVERIFY(written.contains("<h2>Animated Buttons</h2>\r\n<a href" + links[0] + "\r\n<a href" +
                           links[1] + "\r\n</BODY>\r\n</HTML>\r\n"));
  // Without the items' own line ends the script part reads like the head.
  const qsizetype onImg = page.items.indexOf(scriptText(ScriptText::OnImgFunction));
  // The script part starts at item 3; joining it up to the on_img item, then a CR LF, then that
  // item must give the head exactly.
  QVERIFY(onImg > 3);
  QCOMPARE(page.items.mid(3, onImg - 3).join(QString()) + "\r\n" + page.items.at(onImg), in.head);
  // Both ways copy the same pictures.
  QCOMPARE(page.copyList, in.copyList);
}

void JskTest::pageGolden_data()
{
  QTest::addColumn<int>("tool");
  QTest::addColumn<bool>("notice");
  QTest::newRow("clock") << int(ToolClock) << false;
  QTest::newRow("timer") << int(ToolTimer) << false;
  QTest::newRow("search") << int(ToolSearchPad) << false;
  QTest::newRow("cost") << int(ToolCostCalculator) << false;
  QTest::newRow("buttons") << int(ToolAnimatedButtons) << false;
  QTest::newRow("buttons-notice") << int(ToolAnimatedButtons) << true;
  QTest::newRow("popup") << int(ToolPopupWindow) << false;
  QTest::newRow("jumplist") << int(ToolJumpList) << false;
}

void JskTest::pageGolden()
{
  QFETCH(int, tool);
  QFETCH(bool, notice);
  // Every row uses the self-opening window, and its golden file is named from the row tag, for
  // example page-buttons-notice.htm.
  ScriptValues v = exampleValues(tool, MethodAutoWindow);
  v.notice = notice;
  QString why;
  QVERIFY2(matchesGolden(QString("page-%1.htm").arg(QTest::currentDataTag()),
                         buildWindowPage(v).bytes(), &why),
           qPrintable(why));
}

void JskTest::clockPageLayout()
{
  const ScriptValues v = exampleValues(ToolClock, MethodButtonWindow);
  const QString page = QString::fromUtf8(buildWindowPage(v).bytes());
  QVERIFY(page.endsWith("</BODY>\r\n</HTML>\r\n"));
  // Comparing line by line makes a failure name the first differing line rather than a byte
  // offset.
  QStringList lines = page.split("\r\n");
  lines.removeLast(); // the empty rest after the final line end
  const QStringList clock = scriptText(ScriptText::ClockScript).split("\r\n");
  // The clock script is fixed at 34 lines here.
  QCOMPARE(clock.size(), 34);
  QStringList expected{"<HTML>", "<HEAD>", "<TITLE>", "Clock", "</TITLE>"};
  expected << clock;
  expected << "</HEAD>"
           << "<BODY  onload=\"cstarttm()\" onunload=\"cendtm()\">"
           << "<center><h2>Clock</h2>";
  expected << scriptText(ScriptText::ClockForm).split("\r\n");
  // The form's last line and "</center>" share one line.
  expected.last() += "</center>";
  expected << "</BODY>"
           << "</HTML>";
  QCOMPARE(lines, expected);
}

void JskTest::timerBodyLeavesEmptyLine()
{
  const QString timer =
      QString::fromUtf8(buildWindowPage(exampleValues(ToolTimer, MethodAutoWindow)).bytes());
  // The timer's body tag is followed by an empty line, the clock's is not.
  QVERIFY(timer.contains("<BODY onload=\"document.ttmfm.ttm.value = '00:00:00'\" "
                         "onunload=\"tendtm()\">\r\n\r\n<center><h2>Timer</h2>\r\n"));
  const QString clock =
      QString::fromUtf8(buildWindowPage(exampleValues(ToolClock, MethodAutoWindow)).bytes());
  QVERIFY(clock.contains("onunload=\"cendtm()\">\r\n<center>"));
}

void JskTest::popupPageEmptyMemo()
{
  ScriptValues v = exampleValues(ToolPopupWindow, MethodAutoWindow);
  v.popupLines.clear();
  // With no lines the page still writes one empty line between the BODY tags, and the in-page
  // cursor text is empty.
  QCOMPARE(buildWindowPage(v).bytes(),
           QByteArray("<HTML>\r\n<HEAD>\r\n<TITLE>\r\nPopup Window\r\n</TITLE>\r\n"
                      "</HEAD>\r\n<BODY>\r\n\r\n</BODY>\r\n</HTML>\r\n"));
  QVERIFY(buildInPageTexts(v).cursor.isEmpty());
}

void JskTest::quotedValuesAreEscaped()
{
  ScriptValues v = exampleValues(ToolClock, MethodButtonWindow);
  v.caption = "Today's Time";
  v.buttonCaption = "Today's Time";
  v.fileName = "it's.htm";
  v.width = "3'00";
  // Inside the script, apostrophes in the file name, window name and width are escaped and the
  // window name's blank becomes '_'; the button's HTML value keeps the apostrophe as typed.
  QCOMPARE(buildWindowOpener(v).cursor,
           QString("\r\n<form>\r\n<input type=\"button\" value=\"Today's Time\" "
                   "onClick=\"window.open('it\\'s.htm','Today\\'s_Time','toolbar=no,location=no,"
                   "directories=no,status=no,menubar=no,scrollbars=no,resizable=no,"
                   "copyhistory=no,width=3\\'00,height=300')\"><BR>\r\n</form>"));
  // The page's own title and heading are HTML, not script: unchanged.
  QVERIFY(buildWindowPage(v).bytes().contains("<center><h2>Today's Time</h2>"));

  ScriptValues b = exampleValues(ToolAnimatedButtons, MethodInPage);
  b.buttons[0].text = "Bob's \\ page";
  const QString cursor = buildInPageTexts(b).cursor;
  // In the status text the apostrophe and the backslash are both escaped; the alt attribute lies
  // outside any script and keeps both as typed.
  QVERIFY(cursor.contains("self.status='Bob\\'s \\\\ page';return true\"onMouseOut"));
  QVERIFY(cursor.contains("alt=\"Bob's \\ page\""));

  ScriptValues j = exampleValues(ToolJumpList, MethodInPage);
  j.jumps[1].target = "o'brien.htm";
  // Only the changed target is escaped, and the other targets stay as written.
  QVERIFY(buildInPageTexts(j).head.contains("    loc='o\\'brien.htm';\r\n"));
  QVERIFY(buildInPageTexts(j).head.contains("    loc='index.htm';\r\n"));
}

// The window opener read back as a browser reads it: the attribute values
// decoded as HTML, the script's strings as JavaScript, give back what was
// typed. In the self-opening script, no value ends the script early.
void JskTest::windowOpenerReadsBack_data()
{
  QTest::addColumn<QString>("caption");
  QTest::addColumn<QString>("fileName");
  QTest::newRow("quotes in the caption") << "Bob's \"Best\" Clock"
                                         << "bob.htm";
  QTest::newRow("odd page name") << "Clock"
                                 << "we\"ird&<n>.htm";
  QTest::newRow("reference-like text") << "Tom &amp; Jerry &#39;s"
                                       << "a&quot;b.htm";
  QTest::newRow("end of script") << "</script><b>bold"
                                 << "x</SCRIPT>.htm";
  QTest::newRow("backslashes") << "C:\\dir\\'q'"
                               << "c\\d.htm";
}

void JskTest::windowOpenerReadsBack()
{
  QFETCH(QString, caption);
  QFETCH(QString, fileName);
  ScriptValues v = exampleValues(ToolClock, MethodButtonWindow);
  v.caption = caption;
  v.buttonCaption = caption;
  v.fileName = fileName;
  // The page's name goes in as a URL: decoded, it is the name typed.
  const auto decoded = [](QStringList literals) {
    if (!literals.isEmpty())
      literals.first() = QUrl::fromPercentEncoding(literals.first().toUtf8());
    return literals;
  };
  // window.open's three string arguments in order: the page name, the window name made from the
  // caption, and the feature string.
  const QStringList expected{fileName, MakeWindowName(caption), Features(v)};

  const QMap<QString, QString> input = tagAttributes(buildWindowOpener(v).cursor, "input");
  QCOMPARE(input.value("type"), QString("button"));
  QCOMPARE(input.value("value"), caption);
  const QString onClick = input.value("onclick");
  // The decoded onclick value has to be exactly the window.open call.
  QVERIFY2(onClick.startsWith("window.open(") && onClick.endsWith(")"), qPrintable(onClick));
  QCOMPARE(decoded(jsStringLiterals(onClick)), expected);

  // The same values go through the self-opening method, whose script is placed in the body.
  v.method = MethodAutoWindow;
  const QString body = buildWindowOpener(v).body;
  const qsizetype open = body.indexOf("<SCRIPT language=\"JavaScript\">");
  QVERIFY(open >= 0);
  const qsizetype contentStart = open + QString("<SCRIPT language=\"JavaScript\">").size();
  // A script element ends at the first "</script" in any case.
  const qsizetype close = body.indexOf("</script", contentStart, Qt::CaseInsensitive);
  // The first "</script" has to be the script's own end tag, or a typed "</script>" would have
  // closed the element early.
  QCOMPARE(body.mid(close), QString("</SCRIPT>"));
  QCOMPARE(decoded(jsStringLiterals(body.mid(contentStart, close - contentStart))), expected);
}

// The page name in the window opener, resolved against the document's URL
// as a browser resolves it, leads to the page written under that name.
void JskTest::windowOpenerFindsThePage_data()
{
  QTest::addColumn<QString>("fileName");
  QTest::newRow("plain") << "Pop.htm";
  QTest::newRow("hash, blank and percent") << "a#1 50%.htm";
  QTest::newRow("question mark") << "x?y.htm";
  QTest::newRow("an escape already") << "100%20.htm";
  QTest::newRow("quote and markup") << "it's <b>&amp;.htm";
  QTest::newRow("backslash") << "c\\d.htm";
  QTest::newRow("letters beyond ASCII") << "caf\u00e9 \u00fcber.htm";
  QTest::newRow("colon, read as a scheme") << "a:b.htm";
  QTest::newRow("beyond the basic plane") << "\U0001F600.htm";
}

void JskTest::windowOpenerFindsThePage()
{
  QFETCH(QString, fileName);
  ScriptValues v = exampleValues(ToolClock, MethodButtonWindow);
  v.fileName = fileName;
  // A fixed document location: a page name has to resolve to a file in the same folder.
  const QUrl document = QUrl::fromLocalFile("/home/user/site/index.htm");
  for (const DisplayMethod method : {MethodButtonWindow, MethodAutoWindow}) {
    v.method = method;
    const InsertionTexts t = buildWindowOpener(v);
    // For the button, the script is the input's onclick; for the self-opening window, it is the
    // body text between "<!--" and "// -->".
    const QString script = method == MethodButtonWindow
                               ? tagAttributes(t.cursor, "input").value("onclick")
                               : t.body.section("<!--", 1).section("// -->", 0, 0);
    const QStringList literals = jsStringLiterals(script);
    QVERIFY2(!literals.isEmpty(), qPrintable(script));
    // The page that holds the call names no character set: the name is
    // ASCII, every other character percent-encoded as UTF-8.
    QVERIFY2(isStrictAscii(literals.first()), qPrintable(literals.first()));
    // Resolving has to give exactly the file under the site folder with no query or fragment, so
    // '#' and '?' must be percent-encoded and "a:b.htm" must not read as a scheme.
    const QUrl opened = document.resolved(QUrl(literals.first()));
    QCOMPARE(opened.toLocalFile(), "/home/user/site/" + fileName);
    QVERIFY(!opened.hasQuery() && !opened.hasFragment());
  }
}

// The animated buttons' addresses and picture names sit in double-quoted
// literals of the head's script: read back as JavaScript, they are what was
// typed, and none ends the script early.
void JskTest::buttonScriptReadsBack_data()
{
  QTest::addColumn<QString>("url");
  QTest::addColumn<QString>("picture");
  QTest::newRow("quotes") << "page.htm?q=\"x\"&y='z'"
                          << "say \"hi\".gif";
  QTest::newRow("end of script") << "</script><b>x"
                                 << "a<b>.gif";
  QTest::newRow("backslashes") << "c:\\web\\\"q\""
                               << "b'a.gif";
  QTest::newRow("plain") << "index.htm"
                         << "home.gif";
}

void JskTest::buttonScriptReadsBack()
{
  QFETCH(QString, url);
  QFETCH(QString, picture);
  ScriptValues v = exampleValues(ToolAnimatedButtons, MethodInPage);
  v.buttons[0].url = url;
  // The picture is given with a folder, and the script has to name only the file.
  v.buttons[0].defaultImage = "/site/" + picture;
  // The in-page head and the separate page carry the same script, so both are checked.
  for (const QString& html : {buildInPageTexts(v).head, QString(buildWindowPage(v).bytes())}) {
    const qsizetype open = html.indexOf("<SCRIPT", 0, Qt::CaseInsensitive);
    QVERIFY(open >= 0);
    // The script's content starts after the '>' that follows the first <SCRIPT.
    const qsizetype contentStart = html.indexOf('>', open) + 1;
    // A script element ends at the first "</script" in any case: it must be
    // the script's own end, after the last button's picture.
    const qsizetype close = html.indexOf("</script", contentStart, Qt::CaseInsensitive);
    const QString script = html.mid(contentStart, close - contentStart);
    QVERIFY2(script.contains("function on_img(loc,img)"), qPrintable(script));
    QCOMPARE(jsLiteralAfter(script, "addr[1]=\""), url);
    // The picture name is percent-encoded in the script and is decoded before comparing, while the
    // address is compared as typed.
    QCOMPARE(QUrl::fromPercentEncoding(jsLiteralAfter(script, "menuimg[1].src=\"").toUtf8()),
             picture);
    // The second button's address still reads back only if the first button's literals closed
    // where they should.
    QCOMPARE(jsLiteralAfter(script, "addr[2]=\""), QString("mailto:us@example.org"));
  }
}

// The pictures' names, resolved against the document's URL as a browser
// resolves them, lead to the pictures copied beside the document: in the
// button's link, in the script's picture list and in the jump list's button.
void JskTest::picturesFindTheirFiles_data()
{
  QTest::addColumn<QString>("picture");
  QTest::newRow("plain") << "home.gif";
  QTest::newRow("hash and blank") << "pic #1.gif";
  QTest::newRow("question mark and percent") << "x?y 50%.gif";
  QTest::newRow("an escape already") << "a%23b.gif";
  QTest::newRow("colon, copied whole") << "j:k #1.gif";
  QTest::newRow("backslash, copied whole") << "a\\b.gif";
  QTest::newRow("letters beyond ASCII") << "caf\u00e9 \u65e5.gif";
}

void JskTest::picturesFindTheirFiles()
{
  QFETCH(QString, picture);
  const QUrl document = QUrl::fromLocalFile("/home/user/site/index.htm");
  const QString expected = "/home/user/site/" + picture;
  // Gives the local file a reference leads to, an empty string when it gains a query or fragment,
  // or a marked text when it is not strict ASCII, so QCOMPARE shows which check failed.
  const auto opened = [&document](const QString& reference) {
    if (!isStrictAscii(reference))
      return "not ASCII: " + reference;
    const QUrl url = document.resolved(QUrl(reference));
    return url.hasQuery() || url.hasFragment() ? QString() : url.toLocalFile();
  };

  ScriptValues v = exampleValues(ToolAnimatedButtons, MethodInPage);
  v.buttons[0].defaultImage = "/pictures/" + picture;
  const InsertionTexts t = buildInPageTexts(v);
  // The img src in the button's link and the script's picture literal have to lead to the same
  // copied file.
  QCOMPARE(opened(tagAttributes(t.cursor, "img").value("src")), expected);
  QCOMPARE(opened(jsLiteralAfter(t.head, "menuimg[1].src=\"")), expected);

  ScriptValues jump = exampleValues(ToolJumpList, MethodInPage);
  jump.jumpImage = "/pictures/" + picture;
  // The jump list's button picture follows the same rule.
  QCOMPARE(opened(tagAttributes(buildInPageTexts(jump).cursor, "img").value("src")), expected);
}

void JskTest::buttonLinkReadsBack()
{
  ScriptValues v = exampleValues(ToolAnimatedButtons, MethodInPage);
  const QString text = "Bob's \"Best\" <page> & more";
  v.buttons[0].text = text;
  // The in-page cursor text and the separate page both carry the link.
  for (const QString& html : {buildInPageTexts(v).cursor, QString(buildWindowPage(v).bytes())}) {
    const QMap<QString, QString> link = tagAttributes(html, "a");
    QVERIFY2(link.value("onmouseover").startsWith("on_img(p1,"), qPrintable(html));
    // Each mouse handler holds exactly one string literal, the status text, and it has to read
    // back whole.
    QCOMPARE(jsStringLiterals(link.value("onmouseover")), QStringList{text});
    QCOMPARE(jsStringLiterals(link.value("onmouseout")), QStringList{text});
    // alt is plain HTML: once decoded it equals the text.
    QCOMPARE(tagAttributes(html, "img").value("alt"), text);
  }
}

namespace {

// The script elements of a page as the HTML tokenizer reads them: each one's
// text from its start tag up to the end tag that really ends it. A "<!--"
// inside a script followed by "<script" makes the next "</script" text.
QStringList scriptElements(const QString& html)
{
  // True when tag sits at i in any case and is followed by '>', '/', whitespace or the end of the
  // text, so "<scripts" does not match.
  const auto tagAt = [&html](qsizetype i, const QString& tag) {
    if (html.mid(i, tag.size()).compare(tag, Qt::CaseInsensitive) != 0)
      return false;
    const qsizetype after = i + tag.size();
    const QChar next = after < html.size() ? html.at(after) : QChar();
    return next == QChar('>') || next == QChar('/') || next.isSpace();
  };
  QStringList scripts;
  qsizetype i = 0;
  while ((i = html.indexOf("<script", i, Qt::CaseInsensitive)) >= 0) {
    const qsizetype start = html.indexOf('>', i) + 1;
    // These follow the tokenizer's script states: "<!--" enters Escaped, "<script" there enters
    // DoubleEscaped, and "</script" only leads back to Escaped. For
    // "<!--<script>x</script>y</script>" the element ends at the second "</script".
    enum { Data, Escaped, DoubleEscaped } state = Data;
    qsizetype j = start;
    for (; j < html.size(); ++j) {
      // The end check comes before the state changes, so in Data or Escaped the first "</script"
      // ends the element.
      if (state != DoubleEscaped && tagAt(j, "</script"))
        break;
      if (state == Data && html.mid(j, 4) == "<!--")
        state = Escaped;
      else if (state == Escaped && html.mid(j, 3) == "-->")
        state = Data;
      else if (state == Escaped && tagAt(j, "<script"))
        state = DoubleEscaped;
      else if (state == DoubleEscaped && tagAt(j, "</script"))
        state = Escaped;
      else if (state == DoubleEscaped && html.mid(j, 3) == "-->")
        state = Data;
    }
    // A script that never closes runs to the end of html.
    scripts << html.mid(start, j - start);
    // The search resumes at the end tag and finds the next start tag from there.
    i = j;
  }
  return scripts;
}

QString htmlTextDecoded(QString text)
{
  // Only &lt;, &gt; and &amp; are undone, with &amp; last, so "&amp;lt;" becomes "&lt;" and not
  // "<".
  text.replace("&lt;", "<").replace("&gt;", ">");
  return text.replace("&amp;", "&");
}

// Every text the user types, set to one value.
jsk::ScriptValues typedEverywhere(int tool, int method, const QString& typed)
{
  // The captions, every button's text and address, every jump label and target, and the jump
  // picture's text all take the typed value; the file name and the pictures keep their example
  // values.
  jsk::ScriptValues v = exampleValues(tool, method);
  v.caption = typed;
  v.buttonCaption = typed;
  for (jsk::ButtonEntry& b : v.buttons) {
    b.text = typed;
    b.url = typed;
  }
  for (jsk::JumpEntry& j : v.jumps) {
    j.label = typed;
    j.target = typed;
  }
  v.jumpImageText = typed;
  return v;
}

} // namespace

// A typed text with a hazard for a script or a page, through every tool and
// display method: each script element ends where the tool ends it, the
// script's literals read back as typed, and the title and list entries show
// the text as typed.
void JskTest::userTextHazards_data()
{
  QTest::addColumn<QString>("typed");
  QTest::newRow("apostrophe") << "Bob's clock";
  QTest::newRow("double quote") << "the \"best\" one";
  QTest::newRow("backslash") << "C:\\web\\";
  QTest::newRow("line break") << "two\r\nlines\nhere";
  QTest::newRow("line separators") << "a\u2028b\u2029c";
  QTest::newRow("end of script") << "x</script><b>y</SCRIPT >";
  QTest::newRow("comment and script start") << "<!--<script>";
  QTest::newRow("markup characters") << "Tom & Jerry <i>&amp;</i>";
}

void JskTest::userTextHazards()
{
  QFETCH(QString, typed);
  for (int tool = 0; tool < toolCount; ++tool) {
    for (const DisplayMethod method : {MethodInPage, MethodButtonWindow, MethodAutoWindow}) {
      // The untouched example fixes how many script elements each output should have.
      const ScriptValues plain = exampleValues(tool, method);
      const ScriptValues v = typedEverywhere(tool, method, typed);
      const InsertionTexts in = buildInPageTexts(v), inPlain = buildInPageTexts(plain);
      const InsertionTexts opener = buildWindowOpener(v);
      const QString page = QString::fromUtf8(buildWindowPage(v).bytes());
      const QString where = toolName(tool) + " " + QString::number(method);

      // The tool's own script elements, each ending at its own end tag. The
      // caption's heading is the user's own HTML: only the heads count.
      const auto pageHead = [](const WindowPage& p) {
        return QString::fromUtf8(p.bytes()).section("</HEAD>", 0, 0);
      };
      // Pairs of typed and plain output: the in-page head, the opener's body and the window page's
      // head.
      const QList<QPair<QString, QString>> outputs{
          {in.head, inPlain.head},
          {opener.body, buildWindowOpener(plain).body},
          {pageHead(buildWindowPage(v)), pageHead(buildWindowPage(plain))}};
      for (const auto& [html, plainHtml] : outputs) {
        const QStringList scripts = scriptElements(html);
        // Typed text may neither add nor remove script elements, and each element has to end with
        // "-->", where the tool itself ends it.
        QVERIFY2(scripts.size() == scriptElements(plainHtml).size(), qPrintable(where));
        for (const QString& script : scripts)
          QVERIFY2(script.trimmed().endsWith("-->"), qPrintable(where + ": " + script.right(80)));
      }

      // The title is the text between the <TITLE> and </TITLE> lines; decoded, it has to equal the
      // typed text, line breaks included.
      const QString title = page.section("<TITLE>\r\n", 1).section("\r\n</TITLE>", 0, 0);
      QCOMPARE(htmlTextDecoded(title), typed);
      if (method == MethodAutoWindow)
        QCOMPARE(jsStringLiterals(opener.body).value(1), MakeWindowName(typed));
      if (tool == ToolJumpList) {
        // The first "loc='" belongs to the first jump's target.
        QCOMPARE(jsLiteralAfter(in.head, "loc='"), typed);
        const QString option =
            page.section("<option selected  >", 1).section("\r\n<option >", 0, 0);
        QCOMPARE(htmlTextDecoded(option), typed);
      }
      if (tool == ToolAnimatedButtons) {
        // Only the head's first script element is searched for the first address.
        QCOMPARE(jsLiteralAfter(scriptElements(in.head).value(0), "addr[1]=\""), typed);
        // The link's mouse-over handler holds just the typed status text.
        QCOMPARE(jsStringLiterals(tagAttributes(page, "a").value("onmouseover")),
                 QStringList{typed});
      }
    }
  }
}
