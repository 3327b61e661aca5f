/*
 * Checks the text helpers from common/TextUtils against expected values. Two randomized tests
 * compare the fast searches with a naive reference search over many seeded random pairs. The
 * data-driven slots each receive QtTest rows of inputs and expected results and make a short
 * comparison. Positions are 1-based, with 0 meaning not found. The settings-backed checks,
 * RegReadBool and the scramble key, write through RegIniFile into the private folder that
 * TestEnvironment::install sets up before the application exists, which VELMISH_TEST_MAIN
 * arranges.
 */
#include "TestEnvironment.h"

#include "common/TextUtils.h"
#include "platform/SettingsStore.h"

#include <QApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QUrl>
#include <QtTest>

namespace {

// Plain reference searches the fast routines must agree with.
int naivePos(const QString& pattern, const QString& text)
{
  // An empty pattern counts as found at position 1, matching HorspoolPos's "empty pattern" row.
  // posNoCaseMatchesNaiveSearch overrides this with 0 itself, because PosNoCase reports 0 there.
  if (pattern.isEmpty())
    return 1;
  // Slides a window over every start p where the whole pattern still fits and compares through
  // QStringView, so mid makes no copy. The result is 1-based: for "abc" in "xabc" the match is at
  // p = 1 and the function returns 2.
  for (qsizetype p = 0; p + pattern.size() <= text.size(); ++p)
    if (QStringView(text).mid(p, pattern.size()) == pattern)
      return static_cast<int>(p + 1);
  // 0 means not found. This includes a pattern longer than the text, where the loop body never
  // runs.
  return 0;
}

QString randomText(QRandomGenerator& rng, int maxLength, const QString& alphabet)
{
  // bounded excludes its upper limit, so adding 1 lets the length reach maxLength itself; a length
  // of 0 gives an empty string, which covers the empty-pattern and empty-text cases.
  const int n = rng.bounded(maxLength + 1);
  QString s;
  for (int i = 0; i < n; ++i)
    s += alphabet[rng.bounded(static_cast<int>(alphabet.size()))];
  return s;
}

} // namespace

// Each x_data slot fills the rows for the slot named x, and QtTest runs that slot once per row. In
// tables such as pieces, markers and prefixesAndQuotes the call under test runs while the table is
// built, so their test slot only compares two strings.
class TextUtilTest : public QObject {
  Q_OBJECT

private slots:
  void horspoolMatchesNaiveSearch();
  void posNoCaseMatchesNaiveSearch();
  void positions_data();
  void positions();
  void lastPosFrom_data();
  void lastPosFrom();
  void pieces_data();
  void pieces();
  void markers_data();
  void markers();
  void prefixesAndQuotes_data();
  void prefixesAndQuotes();
  void replaceOccurrences_data();
  void replaceOccurrences();
  void urlEncodedPath_data();
  void urlEncodedPath();
  void splitString_data();
  void splitString();
  void extractAllBetween_data();
  void extractAllBetween();
  void tagAttribute_data();
  void tagAttribute();
  void strToInt_data();
  void strToInt();
  void truthValues();
  void regReadBool();
  void numericKeyFilter_data();
  void numericKeyFilter();
  void scrambleRoundTrip_data();
  void scrambleRoundTrip();
  void scrambleCodes_data();
  void scrambleCodes();
  void scrambleFormat();
  void scrambleKeyIsASetting();
};

void TextUtilTest::horspoolMatchesNaiveSearch()
{
  // A small alphabet makes partial matches and repeated characters common,
  // and characters beyond Latin-1 share skip entries by their low byte.
  QRandomGenerator rng(1234);
  // 0x0161 and 0x0261 both have the low byte 0x61, which is also the low byte of 'a'. A match on
  // the skip entry alone must therefore still be checked character by character.
  const QString alphabet = QStringLiteral("abcab") + QChar(0x0161) + QChar(0x0261);
  for (int i = 0; i < 20000; ++i) {
    const QString text = randomText(rng, 30, alphabet);
    const QString pattern = randomText(rng, 12, alphabet);
    // HorspoolPos must keep naivePos's conventions exactly: a case-sensitive search, 1-based
    // results, and 1 for an empty pattern.
    QCOMPARE(HorspoolPos(pattern, text), naivePos(pattern, text));
  }
}

void TextUtilTest::posNoCaseMatchesNaiveSearch()
{
  QRandomGenerator rng(99);
  // Letters in both cases, including the non-ASCII pair 0x00C9/0x00E9, require PosNoCase to fold
  // case beyond ASCII the way QString::toLower does, because the reference lowers both sides.
  const QString alphabet = QStringLiteral("aAbBc") + QChar(0x00C9) + QChar(0x00E9);
  for (int i = 0; i < 20000; ++i) {
    const QString text = randomText(rng, 30, alphabet);
    const QString pattern = randomText(rng, 14, alphabet);
    // PosNoCase gives 0 for an empty pattern, unlike naivePos, so the expected value is forced to
    // 0 there.
    const int expected = pattern.isEmpty() ? 0 : naivePos(pattern.toLower(), text.toLower());
    QCOMPARE(PosNoCase(pattern, text), expected);
  }
}

// The two expected columns show where the searches differ. HorspoolPos is case-sensitive: "ABC" in
// "xabc" gives 0, while PosNoCase gives 2. HorspoolPos finds an empty pattern at 1, while
// PosNoCase gives 0. Both agree on absent patterns, empty text and patterns longer than the text.
void TextUtilTest::positions_data()
{
  QTest::addColumn<QString>("sub");
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("posNoCase");
  QTest::addColumn<int>("horspool");
  QTest::newRow("found ignoring case") << "ABC"
                                       << "xabc" << 2 << 0;
  QTest::newRow("empty pattern") << ""
                                 << "abc" << 0 << 1;
  QTest::newRow("pattern longer than text") << "abcdef"
                                            << "abc" << 0 << 0;
  QTest::newRow("long pattern, case differs") << "MiddleOfIt"
                                              << "the middleofit here" << 5 << 0;
  QTest::newRow("long pattern, same case") << "middleofit"
                                           << "the middleofit here" << 5 << 5;
  QTest::newRow("at the very end") << "xyz"
                                   << "abcxyz" << 4 << 4;
  QTest::newRow("absent") << "q"
                          << "abc" << 0 << 0;
  QTest::newRow("empty text") << "a"
                              << "" << 0 << 0;
}

void TextUtilTest::positions()
{
  QFETCH(QString, sub);
  QFETCH(QString, text);
  QFETCH(int, posNoCase);
  QFETCH(int, horspool);
  QCOMPARE(PosNoCase(sub, text), posNoCase);
  QCOMPARE(HorspoolPos(sub, text), horspool);
}

// The search runs backwards from start, inclusive, with 1-based positions. In "c:\a\b\" the
// separators are at 3, 5 and 7, so start 7 finds 7 and start 4 finds 3. Start 0 does not mean
// "from the very end": it yields 5, passing over the final character. A sub longer than the text
// gives 0.
void TextUtilTest::lastPosFrom_data()
{
  QTest::addColumn<int>("start");
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("sub");
  QTest::addColumn<int>("expected");
  QTest::newRow("start 0 passes over the trailing separator") << 0 << "c:\\a\\b\\"
                                                              << "\\" << 5;
  QTest::newRow("explicit start finds the last") << 7 << "c:\\a\\b\\"
                                                 << "\\" << 7;
  QTest::newRow("explicit start in the middle") << 4 << "c:\\a\\b\\"
                                                << "\\" << 3;
  QTest::newRow("longer sub") << 0 << "abXYabXYab"
                              << "XY" << 7;
  QTest::newRow("none") << 0 << "abc"
                        << "/" << 0;
  QTest::newRow("sub longer than text") << 0 << "a"
                                        << "abc" << 0;
}

void TextUtilTest::lastPosFrom()
{
  QFETCH(int, start);
  QFETCH(QString, text);
  QFETCH(QString, sub);
  QFETCH(int, expected);
  QCOMPARE(LastPosFrom(start, text, sub), expected);
}

// Out-of-range counts shorten the result instead of failing. MidText takes a 1-based start, so
// MidText("abcdef", 2, 3) is "bcd", and -1 as the count means the rest. A start past the end gives
// "". DropRight and RepeatText give "" when the count is at least the length or is not positive.
void TextUtilTest::pieces_data()
{
  QTest::addColumn<QString>("result");
  QTest::addColumn<QString>("expected");
  QTest::newRow("mid") << MidText("abcdef", 2, 3) << "bcd";
  QTest::newRow("mid to end") << MidText("abcdef", 3, -1) << "cdef";
  QTest::newRow("mid past end") << MidText("abc", 5, 2) << "";
  QTest::newRow("mid count beyond") << MidText("abc", 2, 10) << "bc";
  QTest::newRow("left shorter text") << LeftText("ab", 5) << "ab";
  QTest::newRow("left zero") << LeftText("ab", 0) << "";
  QTest::newRow("right") << RightText("abcdef", 2) << "ef";
  QTest::newRow("right shorter text") << RightText("ab", 5) << "ab";
  QTest::newRow("drop right") << DropRight("abcdef", 2) << "abcd";
  QTest::newRow("drop right all") << DropRight("abc", 3) << "";
  QTest::newRow("drop right more") << DropRight("abc", 9) << "";
  QTest::newRow("repeat") << RepeatText("ab", 3) << "ababab";
  QTest::newRow("repeat zero") << RepeatText("ab", 0) << "";
  QTest::newRow("repeat negative") << RepeatText("ab", -2) << "";
}

void TextUtilTest::pieces()
{
  QFETCH(QString, result);
  QFETCH(QString, expected);
  QCOMPARE(result, expected);
}

// Both TextBefore and TextAfter match the marker ignoring case. The bool chooses the result when
// nothing usable is found. A marker at position 1 leaves nothing before it, which TextBefore
// treats like a missing marker: the whole text with true, "" with false. TextAfter still returns
// the rest after a marker at position 1.
void TextUtilTest::markers_data()
{
  QTest::addColumn<QString>("result");
  QTest::addColumn<QString>("expected");
  QTest::newRow("before, marker at 1, whole") << TextBefore("xabc", "x", true) << "xabc";
  QTest::newRow("before, marker at 1, empty") << TextBefore("xabc", "x", false) << "";
  QTest::newRow("before found") << TextBefore("name=value", "=", false) << "name";
  QTest::newRow("before ignores case") << TextBefore("aXb", "x", false) << "a";
  QTest::newRow("before missing, whole") << TextBefore("abc", "z", true) << "abc";
  QTest::newRow("after found") << TextAfter("name=value", "=", false) << "value";
  QTest::newRow("after missing, empty") << TextAfter("abc", "z", false) << "";
  QTest::newRow("after missing, whole") << TextAfter("abc", "z", true) << "abc";
  QTest::newRow("after at 1") << TextAfter("xabc", "X", false) << "abc";
  // TextBetween needs both markers. Without the end marker it returns "" rather than the tail
  // after "<b>".
  QTest::newRow("between") << TextBetween("<b>bold</b>", "<b>", "</b>") << "bold";
  QTest::newRow("between, no end") << TextBetween("<b>bold", "<b>", "</b>") << "";
}

void TextUtilTest::markers()
{
  QFETCH(QString, result);
  QFETCH(QString, expected);
  QCOMPARE(result, expected);
}

void TextUtilTest::prefixesAndQuotes_data()
{
  QTest::addColumn<QString>("result");
  QTest::addColumn<QString>("expected");
  QTest::newRow("prefix ignoring case") << RemovePrefix("HTTP://x", "http://") << "x";
  QTest::newRow("prefix absent") << RemovePrefix("ftp://x", "http://") << "ftp://x";
  QTest::newRow("prefix longer than text") << RemovePrefix("ab", "abc") << "ab";
  QTest::newRow("suffix") << RemoveSuffix("a.GIF", ".gif") << "a";
  QTest::newRow("prefix is ASCII-only caseless")
      << RemovePrefix(QString(QChar(0x00C9)) + "x", QString(QChar(0x00E9)))
      << QString(QChar(0x00C9)) + "x";
  QTest::newRow("prefix and suffix") << RemovePrefixSuffix("'a'", "'") << "a";
  // TrimQuotes strips the surrounding whitespace, including the trailing CR LF, then removes at
  // most one quote from each end. A lone quote counts as both ends and leaves "".
  QTest::newRow("trim quotes") << TrimQuotes("  \"a b\"\r\n") << "a b";
  QTest::newRow("trim quotes takes one from each end") << TrimQuotes("\"\"a\"\"") << "\"a\"";
  QTest::newRow("trim quotes, single quote char") << TrimQuotes("\"") << "";
  // QuoteText adds a quote only at an end that lacks one. Text already quoted is returned as it
  // is, "\"a" gains only the closing quote, and empty text becomes two quotes.
  QTest::newRow("quote plain") << QuoteText("a b") << "\"a b\"";
  QTest::newRow("quote half quoted") << QuoteText("\"a") << "\"a\"";
  QTest::newRow("quote quoted") << QuoteText("\"a\"") << "\"a\"";
  QTest::newRow("quote empty") << QuoteText("") << "\"\"";
}

void TextUtilTest::prefixesAndQuotes()
{
  QFETCH(QString, result);
  QFETCH(QString, expected);
  QCOMPARE(result, expected);
}

// Matches are taken left to right without overlap, and scanning resumes after the inserted text.
// So "aaaa" with "aa"→"a" gives "aa", not "a", and "ab" with "a"→"aa" gives "aab" instead of
// looping. Caseless matching replaces every case variant and leaves the characters between matches
// untouched. An empty find returns the text unchanged.
void TextUtilTest::replaceOccurrences_data()
{
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("find");
  QTest::addColumn<QString>("replace");
  QTest::addColumn<bool>("caseSensitive");
  QTest::addColumn<QString>("expected");
  QTest::newRow("every occurrence") << "a\\b\\c"
                                    << "\\"
                                    << "/" << true << "a/b/c";
  QTest::newRow("no overlap, left to right") << "aaaa"
                                             << "aa"
                                             << "a" << true << "aa";
  QTest::newRow("replacement not searched again") << "ab"
                                                  << "a"
                                                  << "aa" << true << "aab";
  QTest::newRow("caseless keeps own characters") << "Xx-XX"
                                                 << "x"
                                                 << "y" << false << "yy-yy";
  QTest::newRow("case sensitive skips other case") << "Xx"
                                                   << "x"
                                                   << "y" << true << "Xy";
  QTest::newRow("long find, case sensitive") << "one LONGERTEXT two longertext"
                                             << "LONGERTEXT"
                                             << "#" << true << "one # two longertext";
  QTest::newRow("long find, caseless") << "one LONGERTEXT two longertext"
                                       << "LongerText"
                                       << "#" << false << "one # two #";
  QTest::newRow("empty find changes nothing") << "abc"
                                              << ""
                                              << "x" << false << "abc";
  QTest::newRow("replace with nothing") << "a,b,c"
                                        << ","
                                        << "" << false << "abc";
}

void TextUtilTest::replaceOccurrences()
{
  QFETCH(QString, text);
  QFETCH(QString, find);
  QFETCH(QString, replace);
  QFETCH(bool, caseSensitive);
  QFETCH(QString, expected);
  QCOMPARE(ReplaceOccurrences(text, find, replace, caseSensitive), expected);
}

// A link made of a path opens that path: a browser's URL reading (here
// QUrl's, resolved against a page in /site/) gives back the file named.
void TextUtilTest::urlEncodedPath_data()
{
  // Escapes are upper-case hex of UTF-8 bytes. '/' is kept so folders stay folders. Unreserved
  // characters, the sub-delimiters !$&'()*+,;= and '@' stay as they are. Everything else is
  // escaped, including '%', '#', '?', a backslash, and ':' unless the text starts as a file: URL.
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("encoded");
  QTest::newRow("plain name unchanged") << "page-1_a.b~.htm"
                                        << "page-1_a.b~.htm";
  QTest::newRow("folders stay folders") << "../x/y.cdf"
                                        << "../x/y.cdf";
  QTest::newRow("blank and fragment mark") << "x y#1/ie.cdf"
                                           << "x%20y%231/ie.cdf";
  QTest::newRow("percent, query mark") << "pc 50%.cdf?"
                                       << "pc%2050%25.cdf%3F";
  QTest::newRow("colon would read as a scheme") << "j:k #1.gif"
                                                << "j%3Ak%20%231.gif";
  QTest::newRow("backslash is no separator here") << "a\\b.htm"
                                                  << "a%5Cb.htm";
  // U+00E9 takes two UTF-8 bytes and U+65E5 three. The character outside the basic plane is a
  // surrogate pair in QString but must come out as one four-byte sequence.
  QTest::newRow("non-ASCII as UTF-8") << QString::fromUtf8("caf\u00e9 \u65e5.htm")
                                      << "caf%C3%A9%20%E6%97%A5.htm";
  QTest::newRow("outside the basic plane") << QString::fromUtf8("\U0001F600.htm")
                                           << "%F0%9F%98%80.htm";
  QTest::newRow("control characters, tab, DEL")
      << QString::fromUtf8("a\x01\tb\x7f.htm") << "a%01%09b%7F.htm";
  QTest::newRow("what a path cannot hold as it stands") << "a\"<>`{|}^[].htm"
                                                      << "a%22%3C%3E%60%7B%7C%7D%5E%5B%5D.htm";
  QTest::newRow("what it can hold") << "!$&'()*+,;=@.htm"
                                    << "!$&'()*+,;=@.htm";
  QTest::newRow("file URL keeps its scheme") << "file:///home/u/x y/ie.cdf"
                                             << "file:///home/u/x%20y/ie.cdf";
  QTest::newRow("a name with a colon is no scheme") << "ab:/x.htm"
                                                    << "ab%3A/x.htm";
}

// Apart from the exact encoding, each non-file row is checked end to end. The encoded text must
// parse in StrictMode as a URL with no scheme, and resolving it against a page in /site/ must give
// back the original path.
void TextUtilTest::urlEncodedPath()
{
  QFETCH(QString, path);
  QFETCH(QString, encoded);
  QCOMPARE(UrlEncodedPath(path), encoded);
  // A file: URL already has a scheme, so the relative-link check below does not apply to it.
  if (path.startsWith("file:"))
    return;
  const QUrl link(UrlEncodedPath(path), QUrl::StrictMode);
  QVERIFY2(link.isValid() && link.scheme().isEmpty(), qPrintable(link.errorString()));
  const QUrl opened = QUrl("file:///site/page.htm").resolved(link);
  // cleanPath folds dot segments, so "../x/y.cdf" is expected as /x/y.cdf, the same place QUrl
  // resolution reaches.
  QCOMPARE(opened.toLocalFile(), QDir::cleanPath("/site/" + path));
}

// SplitString fills the list and returns the index of its last piece, which is the count minus
// one, so -1 for no pieces. One trailing empty piece is dropped, while leading and inner empty
// pieces are kept: "a,,b," gives a, "", b. An empty delimiter leaves the text whole, a word
// delimiter matches ignoring case, and an invalid QVariant splits on the NUL character.
void TextUtilTest::splitString_data()
{
  QTest::addColumn<QString>("text");
  QTest::addColumn<QVariant>("delimiter");
  QTest::addColumn<QStringList>("pieces");
  QTest::newRow("inner empty kept, trailing dropped")
      << "a,,b," << QVariant(QStringLiteral(",")) << QStringList{"a", "", "b"};
  QTest::newRow("leading empty kept")
      << ",a" << QVariant(QStringLiteral(",")) << QStringList{"", "a"};
  QTest::newRow("empty text") << "" << QVariant(QStringLiteral(",")) << QStringList{};
  QTest::newRow("empty delimiter") << "a,b" << QVariant(QString()) << QStringList{"a,b"};
  QTest::newRow("word delimiter ignoring case")
      << "xANDyandz" << QVariant(QStringLiteral("and")) << QStringList{"x", "y", "z"};
  QTest::newRow("null means #0") << QStringLiteral("a") + QChar(0) + "b" << QVariant()
                                 << QStringList{"a", "b"};
}

void TextUtilTest::splitString()
{
  QFETCH(QString, text);
  QFETCH(QVariant, delimiter);
  QFETCH(QStringList, pieces);
  // The list starts with a stale entry, so the comparison proves SplitString replaces the contents
  // rather than appending to them.
  QStringList list{"stale"};
  QCOMPARE(SplitString(text, delimiter, list), static_cast<int>(pieces.size()) - 1);
  QCOMPARE(list, pieces);
}

// Each span runs from a start marker, matched ignoring case, to the first end marker after it,
// with both markers included. The next search resumes after that end, so "<a<b>c>" yields only
// "<a<b>". A start without an end, or an end without a start, gives no span.
void TextUtilTest::extractAllBetween_data()
{
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("start");
  QTest::addColumn<QString>("end");
  QTest::addColumn<QStringList>("spans");
  QTest::newRow("spans do not nest") << "<a<b>c>"
                                     << "<"
                                     << ">" << QStringList{"<a<b>"};
  QTest::newRow("several, ignoring case") << "x<PARAM a=1>y<param b=2>z"
                                          << "<param"
                                          << ">" << QStringList{"<PARAM a=1>", "<param b=2>"};
  QTest::newRow("no end") << "<a"
                          << "<"
                          << ">" << QStringList{};
  QTest::newRow("no start") << "abc>"
                            << "<"
                            << ">" << QStringList{};
}

void TextUtilTest::extractAllBetween()
{
  QFETCH(QString, text);
  QFETCH(QString, start);
  QFETCH(QString, end);
  QFETCH(QStringList, spans);
  QStringList list{"stale"};
  // As with SplitString, the result is the last index, -1 when nothing matched, and the stale
  // entry must be gone.
  QCOMPARE(ExtractAllBetween(text, start, end, list), static_cast<int>(spans.size()) - 1);
  QCOMPARE(list, spans);
}

// The attribute name matches ignoring case and without a word boundary, so "width" is first found
// inside "borderwidth" and gives 3. A quoted value keeps blanks and line breaks up to its closing
// quote, but '>' ends any value, quoted or not. An unquoted value ends at a blank, at '>' or at
// the end of the text. A missing attribute gives "".
void TextUtilTest::tagAttribute_data()
{
  QTest::addColumn<QString>("tag");
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("value");
  QTest::newRow("quoted value with comma") << "<param name=\"pause\" value=\"5,0\">"
                                           << "value"
                                           << "5,0";
  QTest::newRow("unquoted after another") << "<applet code=vexanim.class width=600 height=200>"
                                          << "height"
                                          << "200";
  QTest::newRow("unquoted ends at blank") << "<applet width=600 height=200>"
                                          << "width"
                                          << "600";
  QTest::newRow("missing attribute") << "<applet width=600>"
                                     << "align"
                                     << "";
  QTest::newRow("found inside a longer name") << "<img borderwidth=3 width=9>"
                                              << "width"
                                              << "3";
  QTest::newRow("quoted value keeps blanks and line breaks") << "<param value=\"a b\r\nc\">"
                                                             << "value"
                                                             << "a b\r\nc";
  QTest::newRow("gt ends even a quoted value") << "<param value=\"a>b\">"
                                               << "value"
                                               << "a";
  QTest::newRow("name ignores case") << "<IMG SRC=\"x.gif\">"
                                     << "src"
                                     << "x.gif";
  QTest::newRow("value at the end without gt") << "height=200"
                                               << "height"
                                               << "200";
}

void TextUtilTest::tagAttribute()
{
  QFETCH(QString, tag);
  QFETCH(QString, name);
  QFETCH(QString, value);
  QCOMPARE(GetTagAttribute(tag, name), value);
}

// Accepted forms are optional leading blanks, an optional minus sign, and decimal digits, or hex
// digits after "$" or "0x". Trailing blanks, a point, stray letters and a bare "$" fail. The int
// range is exact: 2147483648 fails while -2147483648 is accepted.
void TextUtilTest::strToInt_data()
{
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("ok");
  QTest::addColumn<int>("value");
  QTest::newRow("plain") << "123" << true << 123;
  QTest::newRow("negative") << "-5" << true << -5;
  QTest::newRow("leading blanks") << "  7" << true << 7;
  QTest::newRow("trailing blank") << "7 " << false << 0;
  QTest::newRow("hex dollar") << "$ff" << true << 255;
  QTest::newRow("hex 0x") << "0x10" << true << 16;
  QTest::newRow("empty") << "" << false << 0;
  QTest::newRow("dollar alone") << "$" << false << 0;
  QTest::newRow("point") << "1.5" << false << 0;
  // A hexadecimal digit in a decimal number is no digit (1*10 + 10 would be 20).
  QTest::newRow("hex digit in decimal") << "1a" << false << 0;
  QTest::newRow("beyond hex digits") << "$fg" << false << 0;
  QTest::newRow("too big") << "2147483648" << false << 0;
  QTest::newRow("smallest") << "-2147483648" << true << std::numeric_limits<int>::min();
}

void TextUtilTest::strToInt()
{
  QFETCH(QString, text);
  QFETCH(bool, ok);
  QFETCH(int, value);
  // One row drives three routines. IsIntegerValue must agree with ok, StrToIntDefault must return
  // the fallback -77 on failure, and StrToInt must return the value or throw EConvertError whose
  // message quotes the text.
  QCOMPARE(IsIntegerValue(text), ok);
  QCOMPARE(StrToIntDefault(text, -77), ok ? value : -77);
  if (ok) {
    QCOMPARE(StrToInt(text), value);
  } else {
    try {
      StrToInt(text);
      // Reached only if StrToInt returned instead of throwing, which the row says must not happen.
      QFAIL("no conversion error");
    } catch (const EConvertError& e) {
      QCOMPARE(e.message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
  }
}

void TextUtilTest::truthValues()
{
  // IsTrueText ignores case but needs the whole word, with no blanks around it: "YES", "True" and
  // "1" pass, while "y", " yes" and "" do not. BoolToText writes lower case.
  QVERIFY(IsTrueText("YES"));
  QVERIFY(IsTrueText("True"));
  QVERIFY(IsTrueText("1"));
  QVERIFY(!IsTrueText("y"));
  QVERIFY(!IsTrueText(" yes"));
  QVERIFY(!IsTrueText(""));
  QCOMPARE(BoolToText(true), QStringLiteral("true"));
  QCOMPARE(BoolToText(false), QStringLiteral("false"));
}

void TextUtilTest::regReadBool()
{
  // These writes go to the settings store that TestEnvironment points at its private folder.
  platform::RegIniFile reg(QStringLiteral("Software\\Velmish\\Test"));
  reg.WriteString("Options", "Show", "yes");
  reg.WriteString("Options", "Hide", "0");
  // A stored "yes" reads as true and "0" as false whatever the default. For a missing value, the
  // default text alone decides.
  QVERIFY(RegReadBool(reg, "Options", "Show", "false"));
  QVERIFY(!RegReadBool(reg, "Options", "Hide", "true"));
  QVERIFY(RegReadBool(reg, "Options", "Missing", "true"));
  QVERIFY(!RegReadBool(reg, "Options", "Missing", "false"));
}

void TextUtilTest::numericKeyFilter_data()
{
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("result");
  // NumericKeyFilter passes digits, '.', backspace and the control codes of the ctrl+c, ctrl+v and
  // ctrl+x rows unchanged. It turns every other tested character into 0, including '-', ',', Enter
  // and ctrl+a.
  QTest::newRow("ctrl+c") << 3 << 3;
  QTest::newRow("ctrl+v") << 22 << 22;
  QTest::newRow("ctrl+x") << 24 << 24;
  QTest::newRow("backspace") << 8 << 8;
  QTest::newRow("point") << int('.') << int('.');
  QTest::newRow("0") << int('0') << int('0');
  QTest::newRow("9") << int('9') << int('9');
  QTest::newRow("letter") << int('a') << 0;
  QTest::newRow("minus") << int('-') << 0;
  QTest::newRow("enter") << 13 << 0;
  QTest::newRow("ctrl+a") << 1 << 0;
  QTest::newRow("comma") << int(',') << 0;
}

void TextUtilTest::numericKeyFilter()
{
  QFETCH(int, key);
  QFETCH(int, result);
  // A result of 0 from unicode() marks a refused key.
  QCOMPARE(int(NumericKeyFilter(QChar(key)).unicode()), result);
}

void TextUtilTest::scrambleRoundTrip_data()
{
  QTest::addColumn<QString>("text");
  // The rows cover empty text, texts shorter and longer than the key, so the key position wraps,
  // and a character above 0xFF whose code must survive both the XOR and the decimal stored form.
  QTest::newRow("empty") << "";
  QTest::newRow("two characters") << "pw";
  QTest::newRow("longer than the key") << "a secret that is longer than nineteen";
  QTest::newRow("characters equal to the key") << "Moss grows sideways";
  QTest::newRow("commas and digits") << "1,2,3";
  QTest::newRow("beyond Latin-1") << QString(QChar(0x20AC)) + "uro";
}

void TextUtilTest::scrambleRoundTrip()
{
  QFETCH(QString, text);
  // Without a key argument, ScrambleText uses the current key from ScrambleKey, so decoding must
  // undo encoding under that key for any text.
  const QString stored = ScrambleText(text, "ENC");
  QCOMPARE(ScrambleText(stored, "DEC"), text);
}

// The stored form: decimal codes joined by commas, never a trailing one.
void TextUtilTest::scrambleCodes_data()
{
  QTest::addColumn<QString>("text");
  QTest::addColumn<QString>("stored");
  // 'a'^'M' = 44, 'b'^'o' = 13, 'c'^'s' = 16.
  QTest::newRow("empty") << ""
                         << "";
  QTest::newRow("one character") << "a"
                                 << "44";
  QTest::newRow("two characters") << "ab"
                                  << "44,13";
  QTest::newRow("three characters") << "abc"
                                    << "44,13,16";
}
void TextUtilTest::scrambleCodes()
{
  QFETCH(QString, text);
  QFETCH(QString, stored);
  // Passing defaultScrambleKey explicitly ties the expected codes to that key, whatever the
  // setting holds.
  QCOMPARE(ScrambleText(text, "ENC", defaultScrambleKey), stored);
}

void TextUtilTest::scrambleFormat()
{
  // XorWithKey is its own inverse and leaves text unchanged with an empty key. Decoding accepts
  // only comma-separated numbers the encoder could write: "12,abc" contains a non-number, and
  // 70000 is above 65535, the largest code one QChar holds, so both come back as stored.
  const QString key = defaultScrambleKey;
  // One code has no comma, so it reads back as a plain value.
  QCOMPARE(ScrambleText("44", "DEC", key), QStringLiteral("44"));
  QCOMPARE(XorWithKey(XorWithKey("abc", key), key), QStringLiteral("abc"));
  QCOMPARE(XorWithKey("abc", QString()), QStringLiteral("abc"));
  // Key position wraps after 19 characters.
  const QString twenty(20, QLatin1Char('a'));
  const QString x = XorWithKey(twenty, key);
  // The twenty input characters are equal and position 19 reuses the key character of position 0,
  // so the two outputs must be equal.
  QCOMPARE(x[19], x[0]);
  QCOMPARE(ScrambleText("", "ENC", key), QString());
  // A stored text without a comma is a plain value and comes back as it is.
  QCOMPARE(ScrambleText("plain", "DEC", key), QStringLiteral("plain"));
  // Only what the encoder writes is decoded; anything else stays as stored.
  QCOMPARE(ScrambleText("12,abc", "DEC", key), QStringLiteral("12,abc"));
  QCOMPARE(ScrambleText("70000,1", "DEC", key), QStringLiteral("70000,1"));
}

void TextUtilTest::scrambleKeyIsASetting()
{
  // ScrambleKey reads the value ScrambleKeyValueName under ScrambleKeyPath and falls back to
  // defaultScrambleKey when it is absent. A changed key changes the stored form but still
  // round-trips.
  QCOMPARE(ScrambleKey(), defaultScrambleKey);
  const QString before = ScrambleText("secret", "ENC");
  platform::RegIniFile reg(ScrambleKeyPath);
  reg.WriteString(QString(), ScrambleKeyValueName, "another key");
  QCOMPARE(ScrambleKey(), QStringLiteral("another key"));
  const QString after = ScrambleText("secret", "ENC");
  QVERIFY(after != before);
  QCOMPARE(ScrambleText(after, "DEC"), QStringLiteral("secret"));
  // The value is deleted again, so ScrambleKey returns to the default and later scramble checks
  // see it.
  reg.DeleteKey(QString(), ScrambleKeyValueName);
  QCOMPARE(ScrambleKey(), defaultScrambleKey);
}

// Expands to main, which installs the private environment before QApplication exists and then runs
// every slot above.
VELMISH_TEST_MAIN(TextUtilTest)
#include "TextUtilTest.moc"
