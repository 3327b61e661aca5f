// Where the host puts a tool's head, body and BODY-tag text: at the page's
// real tags as a browser's tokenizer reads them, never at a look-alike in a
// script, a style, a comment or an attribute value.
#include "TestEnvironment.h"

#include "HostDocument.h"

#include <QtTest>

#include <memory>

namespace {

// A page is written with markers where each method's text belongs:
// "@H@" the head (inside the page's own head), "@h@" a head made there,
// "@B@" the body, "@T@" the BODY tag. No "@T@": there is no BODY tag.
struct Marked {
  // The page with every marker taken out; all offsets below index into this text.
  QString page;
  // Offset for the head text, or -1 while no "@H@" or "@h@" has been seen.
  qsizetype head = -1;
  // Set by "@h@": the page has no head of its own, so the head text is expected inside a "<head>"
  // and "</head>" pair.
  bool makesHead = false;
  qsizetype body = -1;
  // Stays -1 when there is no "@T@". The test then expects the BODY-tag call to answer false and
  // leave the page as it was.
  qsizetype bodyTag = -1;
};

// Takes the text by value and strips each "@x@" marker in turn. Each marker is removed before the
// next search, so every offset is counted in the page without the markers. For example, "@h@@B@"
// gives head 0 with makesHead set, then body 0, on an empty page.
Marked unmark(QString text)
{
  Marked m;
  for (;;) {
    const qsizetype at = text.indexOf(QLatin1Char('@'));
    // Stops at the first '@' that does not begin a three-character marker, or when no '@' is left.
    // Any markers after that stay in the page as plain text.
    if (at < 0 || at + 2 >= text.size() || text.at(at + 2) != QLatin1Char('@'))
      break;
    // The middle character picks the field. A marker that repeats overwrites the earlier offset.
    switch (text.at(at + 1).unicode()) {
    case 'H':
      m.head = at;
      break;
    case 'h':
      m.head = at;
      m.makesHead = true;
      break;
    case 'B':
      m.body = at;
      break;
    case 'T':
      m.bodyTag = at;
      break;
    default:
      // Any other letter aborts the whole test run rather than failing one row.
      qFatal("unknown marker");
    }
    // Removing the marker here is what shifts later markers onto unmarked offsets.
    text.remove(at, 3);
  }
  m.page = text;
  return m;
}

// The page's text after one method's call on a fresh document.
QString after(const QString& page, bool (HostDocument::*put)(const QString&), const QString& text,
              bool* answer)
{
  // Each call gets a new document, so one method's insertion never moves another's expected place.
  HostDocument doc(std::make_unique<MemoryBuffer>());
  doc.newDocument();
  // The page is loaded only after the document has been started empty.
  doc.replaceAllText(page);
  *answer = (doc.*put)(text);
  // The buffer is returned whether or not the call answered true, so a refused call can be checked
  // against the untouched page.
  return doc.buffer().text();
}

// The page with this line end in place of each "\n".
QString lf(const char* text, const char* nl)
{
  // The page literals hold only "\n". Replacing each one with "\r\n" or "\r" yields a page that
  // uses a single line end throughout.
  QString s = QString::fromUtf8(text);
  s.replace(QLatin1String("\n"), QLatin1String(nl));
  return s;
}

} // namespace

// Each test slot has a matching _data slot. QtTest runs the test once per row that the _data slot
// adds.
class TestHostPlaces : public QObject {
  Q_OBJECT
private slots:
  void toolTextGoesToTheRealTags_data();
  void toolTextGoesToTheRealTags();
  void bodyContentStart_data();
  void bodyContentStart();
  void textAtTheCursorTakesThePageLineEnd_data();
  void textAtTheCursorTakesThePageLineEnd();
};

void TestHostPlaces::toolTextGoesToTheRealTags_data()
{
  QTest::addColumn<QString>("marked");
  // Each entry pairs a row name with a marked page. The pages put tag look-alikes in scripts,
  // styles, comments, attribute values and unclosed constructs, and mark where the real tags are.
  const struct {
    const char* name;
    const char* page;
  } pages[] = {
      {"tag-like strings in a head script (a channel script)",
       "<html>\n<head>\n<title>T</title>\n<script language=\"JavaScript\">\n"
       "var f = '<HTML><BODY><FORM>' + x + '</FORM></BODY></HTML>';\n"
       "document.write('</head>');\n</script>\n@H@</head>\n<body@T@>\n<p>x</p>\n@B@</body>\n"
       "</html>\n"},
      {"a short head script holding a body",
       "<html><head><script>var s = \"<body>hello</body>\";</script>\n@H@</head>\n"
       "<body bgcolor=\"white\"@T@>\n<p>x</p>\n@B@</body></html>\n"},
      {"scripts after the real tags",
       "<html>\n<head>\n@H@</head>\n<body@T@>\n<p>x</p>\n"
       "<script>document.write(\"</head></body><body onload=x>\");</script>\n@B@</body>\n"
       "<script>var t = '</body></html>';</script>\n</html>\n"},
      {"comments",
       "<!-- <html><head></head><body onload=old></body> -->\n<html>\n<head>\n"
       "<!-- </head> <body> -->\n@H@</head>\n<body@T@>\n<!-- </body> -->\n@B@</body>\n</html>\n"},
      {"a style",
       "<html>\n<head>\n<style>/* </head><body> */ p:before { content: \"</body>\" }</style>\n"
       "@H@</head>\n<body@T@>\n@B@</body>\n</html>\n"},
      {"tags in attribute values",
       "<html>\n<head>\n<meta name=\"x\" content=\"</head><body onload=y>\">\n@H@</head>\n"
       "<body title='<body>' data-x=\"</body>\"@T@>\n<a title='</body>'>a</a>\n"
       "@B@</body>\n</html>\n"},
      {"a title and a text area hold no markup",
       "<html>\n<head>\n<title></head><body></title>\n@H@</head>\n<body@T@>\n"
       "<textarea></body></textarea>\n@B@</body>\n</html>\n"},
      {"character data in the body",
       "<html>\n<head>\n@H@</head>\n<body@T@>\n<![CDATA[</body>]]>\n@B@</body>\n</html>\n"},
      {"upper case", "<HTML>\n<HEAD>\n<TITLE>T</TITLE>\n@H@</HEAD>\n<BODY BGCOLOR=white@T@>\n"
                     "<P>x</P>\n@B@</BODY>\n</HTML>\n"},
      {"a body tag closed with a slash", "<html>\n<head>\n@H@</head>\n<body@T@/>\n@B@</body>\n"},
      {"no head", "<html>@h@\n<body@T@>\n<p>x</p>\n@B@</body>\n</html>\n"},
      {"no head, a declaration first", "<!DOCTYPE html>\n<!-- made by hand -->@h@\n<p>x</p>\n@B@"},
      {"a head that is never ended",
       "<html>\n<head>\n<title>T</title>\n@H@<body@T@>\n<p>x</p>\n@B@</body>\n</html>\n"},
      {"a head ended by what belongs in a body",
       "<html>\n<head>\n<title>T</title>\n@H@<p>x</p>\n</head>\n@B@</html>\n"},
      {"text before the page's own head",
       "AB<html>\n<head>\n<title>T</title>\n@H@</head>\n<body@T@>\n@B@</body>\n</html>\n"},
      {"text before the body, no head", "<html>@h@\nAB\n<body@T@>\n@B@</body>\n</html>\n"},
      {"no body", "<html>\n<head>\n@H@</head>\n<p>x</p>\n@B@</html>\n"},
      {"a fragment", "@h@<p>fragment</p>\n@B@"},
      {"an empty page", "@h@@B@"},
      {"an old script hidden in a comment that writes a script",
       "<html>\n<head>\n<script><!--\ndocument.write('<script src=\"x.js\"></script>');\n"
       "var b = '</head><body onload=z></body>';\n//--></script>\n@H@</head>\n<body@T@>\n"
       "@B@</body>\n</html>\n"},
      {"a comment ended by a bang",
       "<!-- old --!>\n<html>\n<head>\n@H@</head>\n<body@T@>\n@B@</body>\n</html>\n"},
      {"an end tag without a name hides a body",
       "<html>\n<head>\n@H@</head>\n</ <body onload=x>\n<body@T@>\n@B@</body>\n</html>\n"},
      {"plain text to the end of the page",
       "<html>\n<head>\n@H@</head>\n<body@T@>\n<p>x</p>\n@B@<plaintext>\n</body>\n</html>\n"},
      {"an unclosed comment at the end, no body end",
       "<html>\n<head>\n@H@</head>\n<body@T@>\n<p>x</p>\n@B@<!-- </body></html>\n"},
      {"an unclosed script at the end, no body end",
       "<html>\n<head>\n@H@</head>\n<body@T@>\n<p>x</p>\n@B@<script>var s = '</body>';\n"},
      {"a head that holds an unclosed title",
       "<html>\n<head>\n@H@@B@<title></head><body></body></html>\n"},
      {"a template holding a body and a head end",
       "<html>\n<head>\n<template><body onload=x></head></body></template>\n@H@</head>\n"
       "<body@T@>\n<template><template></template></body></html></template>\n@B@</body>\n"
       "</html>\n"},
      {"a template never closed",
       "<html>\n<head>\n@H@</head>\n<body@T@>\n<p>x</p>\n@B@<template>\n</body>\n</html>\n"},
      {"a body only in a template", "<html>@h@\n<template><body></body></template>\n@B@</html>\n"},
      {"a page of frames",
       "<html>\n<head>\n@H@</head>\n<frameset cols=\"50%,50%\">\n<frame src=\"a.htm\">\n"
       "<noframes><body>no frames</body></noframes>\n</frameset>\n<body onload=x></body>\n"
       "</html>\n"},
      {"a page of frames without a head", "<html>@h@\n<frameset rows=\"*\"></frameset>\n</html>\n"},
      {"a frameset within the body",
       "<html>\n<head>\n@H@</head>\n<body@T@>\n<frameset></frameset>\n@B@</body>\n</html>\n"},
      {"a quote in the body tag never closed",
       "<html>\n<head>\n@H@</head>\n@B@<body onload=\"x>\n<p>x</p>\n</body>\n</html>\n"},
      {"a quote closed in a later tag",
       "<html>\n<head>\n@H@</head>\n<body@T@>\n<a title=\"x>\ny</a>\n<p class=\"z\">\n"
       "@B@</body>\n</html>\n"},
      {"a quote in the head never closed",
       "<html>\n<head>\n@H@@B@<meta content='x>\n</head>\n<body>\n</body>\n</html>\n"},
      {"a tag never closed at the end",
       "<html>\n<head>\n@H@</head>\n<body@T@>\n<p>x</p>\n@B@<img src=a.gif\n"},
      {"a declaration never closed at the end",
       "<html>\n<head>\n@H@</head>\n<body@T@>\n<p>x</p>\n@B@<!x\n"},
      {"a comment never closed first", "@h@@B@<!-- <html><head></head><body></body>\n"},
      {"a text area opened at the end",
       "<html>\n<head>\n@H@</head>\n<body@T@>\n<p>x</p>\n@B@<textarea>"},
      {"a style opened at the end, no head", "@h@<p>x</p>\n@B@<STYLE media=all>"},
      {"a head's end tag without a head, after what belongs in one",
       "<html>\n<title>T</title>\n<meta charset=utf-8>\n@H@</head>\n<body@T@>\n@B@</body>\n</html>\n"},
      {"a head's end tag without a head, after the body began",
       "<html>@h@\n<p>x</p>\n</head>\n@B@</html>\n"},
      {"a head's end tag without a head, after text", "@h@AB</HEAD>\n@B@"},
      {"an end tag begun at the end",
       "<html>\n<head>\n@H@</head>\n<body@T@>\n<p>x</p>\n@B@</"},
      {"character data in an SVG element",
       "<html>\n<head>\n@H@</head>\n<body@T@>\n<svg><![CDATA[ a > b </body> ]]></svg>\n"
       "@B@</body>\n</html>\n"},
  };
  // Every page becomes three rows. Because unmark runs on the converted text, a CRLF row's offsets
  // are larger than the LF row's by one for each earlier line end.
  for (const auto& p : pages) {
    QTest::addRow("%s, LF", p.name) << lf(p.page, "\n");
    QTest::addRow("%s, CRLF", p.name) << lf(p.page, "\r\n");
    QTest::addRow("%s, CR", p.name) << lf(p.page, "\r");
  }
}

// Each method on its own: the text lands at the marked place, in the page's
// line ends, and answers true. A page without a BODY tag is left as it was
// and the body-tag call answers false; so do both body calls on a page of
// frames, which has no body.
void TestHostPlaces::toolTextGoesToTheRealTags()
{
  QFETCH(QString, marked);
  const Marked m = unmark(marked);
  // "\r\n" is tested before a lone '\r' because a CRLF page also contains '\r'. A page with no
  // line end at all, such as the empty page, counts as LF.
  const QString nl = m.page.contains(QLatin1String("\r\n")) ? "\r\n"
                     : m.page.contains(QLatin1Char('\r'))   ? "\r"
                                                             : "\n";
  // A tool's text comes with either line end; it goes in with the page's.
  const QString headText = "<script>\r\nf()\n</script>\n";
  // Both the "\r\n" and the "\n" in headText are expected to come out as the page's line end. On a
  // CR page that gives "<script>\rf()\r</script>\r".
  const QString headIn = "<script>" + nl + "f()" + nl + "</script>" + nl;
  const QString bodyText = "<hr>\r\n";
  const QString bodyIn = "<hr>" + nl;
  // What goes in after a character other than a line end starts one.
  auto lineBefore = [&](qsizetype pos) {
    // Returns nothing at offset 0 or after '\n' or '\r'; otherwise it returns the page's line end.
    // For "<html>@h@\n" the head offset is 6 and the character before it is '>', so a line end is
    // expected before the made head.
    return pos > 0 && m.page.at(pos - 1) != QLatin1Char('\n') && m.page.at(pos - 1) != QLatin1Char('\r')
               ? nl
               : QString();
  };
  // The same flag receives the answer from each of the three calls in turn.
  bool answer = false;

  // With "@h@" the whole head is expected to be built here, each tag followed by the page's line
  // end.
  QString head = m.makesHead ? "<head>" + nl + headIn + "</head>" + nl : headIn;
  // Every page in the table carries a head marker, so the head call is always expected to succeed.
  QCOMPARE(after(m.page, &HostDocument::putTextHead, headText, &answer),
           m.page.left(m.head) + lineBefore(m.head) + head + m.page.mid(m.head));
  QVERIFY(answer);

  const QString result = after(m.page, &HostDocument::putTextBody, bodyText, &answer);
  // Only the frame pages lack "@B@". For them the body call must refuse and change nothing.
  if (m.body < 0) {
    QVERIFY(!answer);
    QCOMPARE(result, m.page);
  } else {
    QVERIFY(answer);
    QCOMPARE(result, m.page.left(m.body) + lineBefore(m.body) + bodyIn + m.page.mid(m.body));
  }

  // The tag text also mixes line ends. It is expected to gain a leading space, and its "\r\n"
  // becomes the page's line end.
  const QString tagText = "onload=\"cstarttm()\"\r\nonunload=\"cendtm()\"";
  const QString tagged = after(m.page, &HostDocument::putTextInBody, tagText, &answer);
  if (m.bodyTag < 0) {
    QVERIFY(!answer);
    QCOMPARE(tagged, m.page);
  } else {
    QVERIFY(answer);
    // The attributes go in exactly at "@T@", which sits before '>' or, for "<body/>", before the
    // slash. No extra line end is added in front of them.
    QCOMPARE(tagged, m.page.left(m.bodyTag) + " onload=\"cstarttm()\"" + nl +
                         "onunload=\"cendtm()\"" + m.page.mid(m.bodyTag));
  }
}

// "@B@" marks where the cursor should go. A row without it expects -1, the default in Marked.
void TestHostPlaces::bodyContentStart_data()
{
  QTest::addColumn<QString>("marked");
  // The expected place is just past the BODY tag's '>' and the line end that follows it.
  QTest::newRow("after the tag and its line end") << "<html><body>\n@B@<p>x</p></body>";
  QTest::newRow("CRLF") << "<html><body>\r\n@B@<p>x</p></body>";
  QTest::newRow("no line end") << "<body>@B@x";
  // The doubled backslash leaves a backslash and an 'n' in the page, not a line end, inside the
  // script's look-alike body.
  QTest::newRow("a body in a head script")
      << "<head><script>w('<body>\\n')</script></head>\n<BODY bgcolor=\"<body>\">\n@B@";
  QTest::newRow("a body in a comment") << "<!--<body>\n--><body>\n@B@";
  QTest::newRow("no body tag") << "<p>x</p><!-- <body> -->";
  QTest::newRow("an unclosed comment") << "<!-- <body>\nx";
  QTest::newRow("a body in a template") << "<template><body></template><body>\n@B@x";
  QTest::newRow("a body after frames") << "<frameset></frameset><body>\nx";
  QTest::newRow("a body tag whose quote is never closed") << "<body class='x>\nx";
}

// Where an opened page puts the cursor.
void TestHostPlaces::bodyContentStart()
{
  QFETCH(QString, marked);
  const Marked m = unmark(marked);
  // A page with no real BODY tag is expected to give -1.
  QCOMPARE(HostDocument::bodyContentStart(m.page), int(m.body));
}

void TestHostPlaces::textAtTheCursorTakesThePageLineEnd_data()
{
  QTest::addColumn<QString>("page");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("expected");
  // A single '@' marks the cursor. The expected text shows every line end of the inserted text
  // turned into the page's own.
  QTest::newRow("CRLF text, LF page") << "<body>\n@</body>\n"
                                      << "<a>\r\n<b>\r\n"
                                      << "<body>\n<a>\n<b>\n</body>\n";
  QTest::newRow("LF text, CRLF page") << "<body>\r\n@</body>\r\n"
                                      << "<a>\n<b>\n"
                                      << "<body>\r\n<a>\r\n<b>\r\n</body>\r\n";
  QTest::newRow("mixed text, LF page") << "<body>\n@</body>\n"
                                       << "<a>\r\n<b>\n"
                                       << "<body>\n<a>\n<b>\n</body>\n";
  // In a CR page, both "\r\n" and a lone "\n" in the text become "\r".
  QTest::newRow("CRLF and LF text, CR page") << "<body>\r@</body>\r"
                                             << "<a>\r\n<b>\n"
                                             << "<body>\r<a>\r<b>\r</body>\r";
  QTest::newRow("CRLF text, CRLF page") << "<body>\r\n@</body>\r\n"
                                        << "<a>\r\n"
                                        << "<body>\r\n<a>\r\n</body>\r\n";
}

// A tool's text put at the cursor keeps the page to one line end, so that
// the head and body text put in after it do too.
void TestHostPlaces::textAtTheCursorTakesThePageLineEnd()
{
  QFETCH(QString, page);
  QFETCH(QString, text);
  QFETCH(QString, expected);
  // After the '@' is removed at this index, the index is the cursor's offset in the loaded page.
  const qsizetype at = page.indexOf(QLatin1Char('@'));
  page.remove(at, 1);
  HostDocument doc(std::make_unique<MemoryBuffer>());
  doc.newDocument();
  doc.replaceAllText(page);
  // The cursor is placed where the '@' was. The insert below relies on this call having succeeded.
  QVERIFY(doc.setSelection(int(at), 0));
  QVERIFY(doc.insertAtCursor(text));
  // The whole buffer is compared, so any stray line end left anywhere in the page fails the row.
  QCOMPARE(doc.buffer().text(), expected);
}

VELMISH_TEST_MAIN(TestHostPlaces)
#include "tst_hostplaces.moc"
