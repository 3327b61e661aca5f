/*
 * Data-driven checks that each script text has its expected line count, CR LF line ends and, where
 * fixed, length; the search script's per-engine lines are matched exactly, with each engine's base
 * address looked up in jsk::searchEngines.
 */
#include "JskTest.h"

#include "jsk/ScriptTexts.h"

#include <QTest>

using jsk::ScriptText;

// Registering ScriptText as a metatype lets it serve as a QTest column and be read back with
// QFETCH.
Q_DECLARE_METATYPE(jsk::ScriptText)

void JskTest::scriptTexts_data()
{
  QTest::addColumn<ScriptText>("text");
  QTest::addColumn<int>("lines");
  QTest::addColumn<bool>("endsWithCrLf");
  QTest::addColumn<int>("length"); // -1: depends on the search engines' addresses

  QTest::newRow("ClockScript") << ScriptText::ClockScript << 34 << false << 602;
  QTest::newRow("ClockForm") << ScriptText::ClockForm << 3 << false << 67;
  QTest::newRow("TimerScript") << ScriptText::TimerScript << 58 << true << 858;
  QTest::newRow("TimerForm") << ScriptText::TimerForm << 6 << true << 284;
  QTest::newRow("SearchScript") << ScriptText::SearchScript << 49 << true << -1;
  QTest::newRow("SearchForm") << ScriptText::SearchForm << 17 << true << 472;
  QTest::newRow("CostScript") << ScriptText::CostScript << 63 << true << 1049;
  QTest::newRow("CostForm") << ScriptText::CostForm << 9 << true << 428;
  QTest::newRow("ButtonsScriptStart") << ScriptText::ButtonsScriptStart << 4 << true << 95;
  QTest::newRow("BrowserTest") << ScriptText::BrowserTest << 1 << false << 70;
  QTest::newRow("BrowserNotice") << ScriptText::BrowserNotice << 1 << false << 113;
  QTest::newRow("OtherBrowserTest") << ScriptText::OtherBrowserTest << 1 << false << 70;
  QTest::newRow("MenuFunctions") << ScriptText::MenuFunctions << 9 << true << 140;
  QTest::newRow("OnImgFunction") << ScriptText::OnImgFunction << 8 << true << 162;
  QTest::newRow("JumpScriptStart") << ScriptText::JumpScriptStart << 6 << true << 106;
}

void JskTest::scriptTexts()
{
  QFETCH(ScriptText, text);
  QFETCH(int, lines);
  QFETCH(bool, endsWithCrLf);
  QFETCH(int, length);

  const QString s = jsk::scriptText(text);
  if (length >= 0) {
    QCOMPARE(s.size(), length);
    QCOMPARE(jsk::rawScriptText(text), s.toUtf8()); // emitted unchanged
  }
  QCOMPARE(s.endsWith("\r\n"), endsWithCrLf);
  // Line ends are CR LF pairs only, never a lone CR or LF.
  QCOMPARE(s.count('\r'), s.count("\r\n"));
  QCOMPARE(s.count('\n'), s.count("\r\n"));
  // A trailing CR LF ends the last line; otherwise the last line has none. So ClockForm's 3 lines
  // need 2 pairs, and TimerForm's 6 lines need 6.
  QCOMPARE(s.count("\r\n") + (endsWithCrLf ? 0 : 1), lines);
}

void JskTest::searchScriptQueryLines()
{
  // Splitting on CR LF makes each list index a zero-based line number, so script line n is
  // lines.at(n - 1).
  const QStringList lines = jsk::scriptText(ScriptText::SearchScript).split("\r\n");
  const struct {
    int line;
    const char* engine;
    const char* rest;
  } rows[] = {
      {34, "infoSeek", "/Titles?qt=\"+sterms+\"&col=WW&sv=N3&lk=noframes&nh=10\";"},
      {36, "Excite", "/search.gw?c=web&search=\"+sterms+\"&trace=a&x=47&y=16\";"},
      {38, "Lycos", "/cgi-bin/pursuit?query=\"+sterms+\"&cat=lycos&x=28&y=9\";"},
      {40, "WebCrawler", "/cgi-bin/WebQuery?mode=compact&maxHits=25&searchText=\"+sterms;"},
      {42, "AltaVista", "/cgi-bin/query?pg=q&what=web&fmt=.&q=\"+sterms;"},
      {44, "HotBot",
       "/?SW=web&SM=MC&MT=\"+sterms+\"&DC=10&DE=2&RG=NA&_v=2&act.search.x=85&act.search.y=3\""},
  };
  int lengthWithoutBases = 0;
  for (const auto& row : rows) {
    const QString engine = QString::fromLatin1(row.engine);
    // row.line is the one-based line of the http= assignment, and the line just before it must
    // test engvar for the same engine. For row 34, index 32 holds the test and index 33 the
    // assignment.
    QCOMPARE(lines.at(row.line - 2), "  if (engvar==\"" + engine + "\")");
    QString base;
    // An engine missing from the list leaves base empty, which fails the check below.
    for (const jsk::SearchEngine& e : jsk::searchEngines)
      if (engine == QLatin1String(e.option))
        base = QString::fromLatin1(e.base);
    // Every rest begins with '/', so a base ending in a slash would double it; the engine name
    // serves as the failure message.
    QVERIFY2(base.startsWith("http://") && !base.endsWith('/'), row.engine);
    QCOMPARE(lines.at(row.line - 1), "    http=\"" + base + QString::fromLatin1(row.rest));
    lengthWithoutBases += base.size();
  }
  // Beyond the six checked lines, no "@BASE" text may remain anywhere in the script.
  QVERIFY(!jsk::scriptText(ScriptText::SearchScript).contains("@BASE"));
  QCOMPARE(lines.at(44), QString("  window.open(http,\"Results\",\"toolbar=yes,location=yes,"
                                 "directories=no,status=yes,menubar=no,scrollbars=yes,"
                                 "resizable=yes,copyhistory=yes,width=600,height=500\");"));
  QCOMPARE(lines.at(4), QString("  var http;"));
  QCOMPARE(lines.size(), 50); // 49 lines and the empty rest after the last CR LF
}

void JskTest::browserNoticeKeepsBackslashN()
{
  const QString s = jsk::scriptText(ScriptText::BrowserNotice);
  // The notice keeps the two characters backslash and n rather than a real line feed, as the next
  // check confirms.
  QVERIFY(s.contains("3.0+ \\n ( The buttons"));
  QVERIFY(!s.contains('\n'));
  // JumpScriptStart must open with exactly the 30-character script tag.
  QCOMPARE(jsk::scriptText(ScriptText::JumpScriptStart).left(30),
           QString("<SCRIPT language='JavaScript'>"));
}
