// The one reader of markup, over bytes and over text.
#include "platform/HtmlTokenizer.h"

#include <QtTest>

namespace {

// Each piece as "kind [start,end) name" plus its attributes and insert
// place, so two readings compare whole.
QStringList describe(const std::function<void(const html::Visitor&)>& read)
{
  // Each piece gives one line, in the order the reader hands the pieces over. The visitor always
  // answers true, so the whole page is read.
  QStringList out;
  // The caller picks the reader, so the same description serves the byte reading and the text
  // reading alike.
  read([&](const html::Piece& p) {
    // The span is half-open: a "<br/>" at the start of the page covers [0,5).
    QString line = QStringLiteral("%1 [%2,%3)").arg(p.kind).arg(p.span.start).arg(p.span.end);
    if (p.kind == html::Piece::Tag) {
      // Only tags carry a name and an insert place. The "/" before the name's span marks an end
      // tag, so a start tag and an end tag of the same name differ.
      line += QStringLiteral(" %1%2-%3 at %4")
                  .arg(p.endTag ? "/" : "")
                  .arg(p.name.start)
                  .arg(p.name.end)
                  .arg(p.insertAt);
      // Attribute name and value spans are listed in order, so a quote that swallows a ">" shows
      // as a longer value span.
      for (const html::Attribute& a : p.attributes)
        line += QStringLiteral(" %1-%2=%3-%4")
                    .arg(a.name.start)
                    .arg(a.name.end)
                    .arg(a.value.start)
                    .arg(a.value.end);
    }
    out << line;
    return true;
  });
  return out;
}

// Each piece is given as its kind as a number and its text cut from the page by its span, e.g.
// "1:<b>". Only the text reader is used here.
QStringList kinds(const QString& page, html::RawElements raw)
{
  QStringList out;
  html::forEachPiece(QStringView(page), raw, [&](const html::Piece& p) {
    out << QString::number(p.kind) + ':' + page.mid(p.span.start, p.span.length());
    return true;
  });
  return out;
}

} // namespace

class TestHtmlTokens : public QObject {
  Q_OBJECT
private slots:
  void bytesAndTextReadAlike_data();
  void bytesAndTextReadAlike();
  void rawElements_data();
  void rawElements();
  void markupAsABrowserReadsIt_data();
  void markupAsABrowserReadsIt();
  void templateContent_data();
  void templateContent();
  void readingStopsWhenAsked();
};

void TestHtmlTokens::bytesAndTextReadAlike_data()
{
  QTest::addColumn<QByteArray>("page");
  // \xe9 is a byte above 127 inside text, so both readers must agree on how such a byte is cut.
  QTest::newRow("tags and attributes")
      << QByteArray("<html><BODY bgcolor=white a='x>y' b=\"q\" c>t\xe9xt</BODY></html>");
  QTest::newRow("a closing slash") << QByteArray("<br/><img src=a.gif />");
  QTest::newRow("comments and declarations")
      << QByteArray("<!DOCTYPE html><!-- <b> --><?xml x?><!-->x<!-- open");
  QTest::newRow("raw text") << QByteArray("<script>'</b>'</SCRIPT ><style>p{}</style>x");
  QTest::newRow("an unclosed quote takes the rest") << QByteArray("<a href=\"x>y<b>");
  // Brackets that open nothing sit next to a byte above 127 here, and both readers must still cut
  // them the same way.
  QTest::newRow("lone brackets") << QByteArray("a < b <> c </ d <1 \xff<");
}

// Only ASCII marks markup: a page read as bytes and as text (one character
// per byte here) is cut into the same pieces.
void TestHtmlTokens::bytesAndTextReadAlike()
{
  QFETCH(QByteArray, page);
  // fromLatin1 turns each byte into the character of the same value. Every byte index is then also
  // a character index, so the spans compare as plain numbers.
  const QString text = QString::fromLatin1(page);
  // The byte reading is taken once, then compared with the text reading of the same page.
  const QStringList bytes = describe([&](const html::Visitor& v) {
    html::forEachPiece(QByteArrayView(page), html::RawElements::Browser, v);
  });
  QCOMPARE(describe([&](const html::Visitor& v) {
             html::forEachPiece(QStringView(text), html::RawElements::Browser, v);
           }),
           bytes);
  // The pieces cover the page without gaps.
  qsizetype at = 0;
  // at holds where the next piece must begin, starting from 0.
  html::forEachPiece(QStringView(text), html::RawElements::Browser, [&](const html::Piece& p) {
    // QCOMPARE returns from the function it sits in, but the visitor must return bool. The check
    // therefore runs in a lambda of its own that returns nothing.
    [&] { QCOMPARE(p.span.start, at); }();
    at = p.span.end;
    return true;
  });
  // The last piece must end at the page's end, so nothing at the tail is dropped.
  QCOMPARE(at, text.size());
}

void TestHtmlTokens::rawElements_data()
{
  QTest::addColumn<QString>("page");
  QTest::addColumn<QStringList>("scriptAndStyle");
  QTest::addColumn<QStringList>("browser");
  // Script is raw for both readers: the "<b>" inside is one piece of kind 4, not a tag.
  QTest::newRow("script") << "<script><b></script>"
                          << QStringList{"1:<script>", "4:<b>", "1:</script>"}
                          << QStringList{"1:<script>", "4:<b>", "1:</script>"};
  // Title is raw only for a browser. Its end tag matches whatever its case, and it may have a
  // space before the ">".
  QTest::newRow("title") << "<TITLE><b></title >"
                         << QStringList{"1:<TITLE>", "1:<b>", "1:</title >"}
                         << QStringList{"1:<TITLE>", "4:<b>", "1:</title >"};
  // An end tag ends a raw element only when its name matches whole, so "textareas" does not end
  // "textarea".
  QTest::newRow("a longer name is no end tag")
      << "<textarea></textareas></textarea>"
      << QStringList{"1:<textarea>", "1:</textareas>", "1:</textarea>"}
      << QStringList{"1:<textarea>", "4:</textareas>", "1:</textarea>"};
  // For a browser, plain text has no end tag: everything after the start tag, "</plaintext>"
  // included, is one piece.
  QTest::newRow("plain text runs to the end")
      << "<plaintext><b></plaintext><i>"
      << QStringList{"1:<plaintext>", "1:<b>", "1:</plaintext>", "1:<i>"}
      << QStringList{"1:<plaintext>", "4:<b></plaintext><i>"};
  // For a browser, an unclosed raw element leaves its rest as one kind 4 piece.
  QTest::newRow("unclosed") << "<noscript><p>" << QStringList{"1:<noscript>", "1:<p>"}
                            << QStringList{"1:<noscript>", "4:<p>"};
}

// Script and style hold no markup for every reader; a browser's reading
// adds the other elements whose text is not markup.
void TestHtmlTokens::rawElements()
{
  QFETCH(QString, page);
  QFETCH(QStringList, scriptAndStyle);
  QFETCH(QStringList, browser);
  // Each page is read twice, once per set of raw elements, and each reading is checked against its
  // own list.
  QCOMPARE(kinds(page, html::RawElements::ScriptAndStyle), scriptAndStyle);
  QCOMPARE(kinds(page, html::RawElements::Browser), browser);
}

void TestHtmlTokens::markupAsABrowserReadsIt_data()
{
  QTest::addColumn<QString>("page");
  QTest::addColumn<QStringList>("pieces");
  // A "<SCRIPT>" inside a comment in a script keeps the script open past the first "</script>", up
  // to the comment's end.
  QTest::newRow("a script hidden in a comment writes a script")
      << "<script><!--w('<SCRIPT></script>');'</body>'//--></script><b>"
      << QStringList{"1:<script>", "4:<!--w('<SCRIPT></script>');'</body>'//-->", "1:</script>",
                     "1:<b>"};
  // With no script tag inside the comment, the first "</script>" ends the script even while the
  // comment is open.
  QTest::newRow("a script hidden in a comment ends at its end tag")
      << "<script><!-- x </script><b>"
      << QStringList{"1:<script>", "4:<!-- x ", "1:</script>", "1:<b>"};
  QTest::newRow("the comment's end ends a written script")
      << "<script><!-- <script> --></script><b>"
      << QStringList{"1:<script>", "4:<!-- <script> -->", "1:</script>", "1:<b>"};
  // The script tag inside the comment must match its name whole, so "<scripts>" does not count.
  QTest::newRow("a longer name writes no script")
      << "<script><!-- <scripts></script><b>"
      << QStringList{"1:<script>", "4:<!-- <scripts>", "1:</script>", "1:<b>"};
  // "--!>" closes a comment just as "-->" does.
  QTest::newRow("a comment ended by a bang")
      << "<!-- a --!><b>" << QStringList{"2:<!-- a --!>", "1:<b>"};
  // In "<!--!>" the bang follows the opening dashes directly. Nothing closes the comment, so it
  // takes the rest.
  QTest::newRow("a bang at the start ends no comment") << "<!--!><b>" << QStringList{"2:<!--!><b>"};
  // "</" followed by a space reads as kind 3 up to the first ">", and the ">" after that is text.
  // "</>" is one kind 3 piece.
  QTest::newRow("end tags without a name")
      << "</ <b>><i></><u>" << QStringList{"3:</ <b>", "0:>", "1:<i>", "3:</>", "1:<u>"};
  // Inside SVG, a CDATA section runs to "]]>" as one piece. Outside SVG, it ends at the first ">",
  // and what follows is text and tags.
  QTest::newRow("character data in SVG only")
      << "<svg><![CDATA[a>b<b>]]></svg><![CDATA[a>b<i>]]>"
      << QStringList{"1:<svg>", "3:<![CDATA[a>b<b>]]>", "1:</svg>", "3:<![CDATA[a>", "0:b", "1:<i>",
                     "0:]]>"};
  // An HTML tag such as "<p>" leaves the SVG content, so the CDATA after it is read as outside
  // SVG.
  QTest::newRow("an HTML tag ends the SVG element")
      << "<svg><p><![CDATA[>x<b>]]>"
      << QStringList{"1:<svg>", "1:<p>", "3:<![CDATA[>", "0:x", "1:<b>", "0:]]>"};
  // A self-closed "<svg/>" opens no SVG content.
  QTest::newRow("an SVG element closed with a slash")
      << "<svg/><![CDATA[>x]]>" << QStringList{"1:<svg/>", "3:<![CDATA[>", "0:x]]>"};
  // A quoted value runs past ">" and past later tags until its closing quote, so one tag covers
  // both elements.
  QTest::newRow("a quote runs to its closing quote in a later tag")
      << "<a title=\"x>y</a><b title=\"z\">w"
      << QStringList{"1:<a title=\"x>y</a><b title=\"z\">", "0:w"};
  QTest::newRow("a quote never closed takes the rest")
      << "<p>x<a href=\"y>z</p><i>" << QStringList{"1:<p>", "0:x", "3:<a href=\"y>z</p><i>"};
  QTest::newRow("a closed quote and no bracket after take the rest")
      << "<p>x<a href='y'" << QStringList{"1:<p>", "0:x", "3:<a href='y'"};
  QTest::newRow("a tag never closed takes the rest")
      << "<p>x<b" << QStringList{"1:<p>", "0:x", "3:<b"};
  QTest::newRow("a declaration never closed takes the rest")
      << "<p><!x <b" << QStringList{"1:<p>", "3:<!x <b"};
  // A lone "<" and a trailing "</" stay text, joined with the text around them.
  QTest::newRow("a bracket that opens nothing is text")
      << "<p>a < b </" << QStringList{"1:<p>", "0:a < b </"};
}

// What a browser's tokenizer takes as a tag, for every reader.
void TestHtmlTokens::markupAsABrowserReadsIt()
{
  QFETCH(QString, page);
  QFETCH(QStringList, pieces);
  // These pages hold no raw element other than script, so both sets of raw elements must give the
  // same pieces.
  QCOMPARE(kinds(page, html::RawElements::ScriptAndStyle), pieces);
  QCOMPARE(kinds(page, html::RawElements::Browser), pieces);
}

void TestHtmlTokens::templateContent_data()
{
  QTest::addColumn<QString>("page");
  QTest::addColumn<QStringList>("inside"); // the pieces read as a template's content
  // Inside a template, body and head tags are content. The template's own tags and the head tags
  // outside it are not.
  QTest::newRow("a body and a head end")
      << "<head><template><body></head></template></head>" << QStringList{"<body>", "</head>"};
  // An inner template's own tags are content of the outer template.
  QTest::newRow("nested") << "<template>a<template>b</template>c</template>d"
                          << QStringList{"a", "<template>", "b", "</template>", "c"};
  QTest::newRow("an end tag with no template") << "</template><b>" << QStringList{};
  QTest::newRow("never closed") << "<TEMPLATE><p>x" << QStringList{"<p>", "x"};
  // A script in a template is raw, so the "</template>" in its text closes nothing.
  QTest::newRow("a script in a template") << "<template><script>'</template>'</script></template>x"
                                          << QStringList{"<script>", "'</template>'", "</script>"};
  // A template tag inside a comment opens no template.
  QTest::newRow("a template in a comment") << "<!-- <template> --><b>" << QStringList{};
}

// What a browser keeps apart from the page as a template's content; the
// template's own tags are the page's.
void TestHtmlTokens::templateContent()
{
  QFETCH(QString, page);
  QFETCH(QStringList, inside);
  QStringList seen;
  html::forEachPiece(QStringView(page), html::RawElements::Browser, [&](const html::Piece& p) {
    // Only the pieces the reader marks as template content are kept.
    if (p.inTemplate)
      seen << page.mid(p.span.start, p.span.length());
    return true;
  });
  QCOMPARE(seen, inside);
}

void TestHtmlTokens::readingStopsWhenAsked()
{
  const QString page = "<a>x<b>y<c>";
  QStringList seen;
  html::forEachPiece(QStringView(page), html::RawElements::Browser, [&](const html::Piece& p) {
    seen << page.mid(p.span.start, p.span.length());
    // The visitor answers false for the first piece that starts at 3 or later. "<a>" starts at 0
    // and "x" at 3, so "x" is still seen and the reader stops before "<b>".
    return p.span.start < 3;
  });
  QCOMPARE(seen, (QStringList{"<a>", "x"}));
}

QTEST_GUILESS_MAIN(TestHtmlTokens)
#include "tst_htmltokens.moc"
