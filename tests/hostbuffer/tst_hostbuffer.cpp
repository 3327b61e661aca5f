// The page the host's window shows, without the window: the line index kept
// edit by edit against one read afresh, cells of wide characters, tabs and
// marks, the user's edits and their undo steps, and where a cursor may stand.
#include "EditorBuffer.h"
#include "LineIndex.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Everything the index says about every line, to compare two indexes. A
// line taken for plain must be plain; one that is may be left to be read
// character by character.
QString describe(const LineIndex& index, const LineIndex* fresh = nullptr)
{
  QString s;
  for (int i = 0; i < index.lineCount(); ++i) {
    const bool plain = index.isPlain(i) || (fresh && i < fresh->lineCount() && fresh->isPlain(i));
    s += QStringLiteral("%1-%2:%3%4 ")
             .arg(index.lineStart(i))
             .arg(index.lineEnd(i))
             .arg(index.lineCells(i))
             .arg(plain ? "p" : "");
  }
  return s + QStringLiteral("widest %1").arg(index.widestCells());
}

const QString wide = QStringLiteral("\u6F22");          // two cells
const QString mark = QStringLiteral("e\u0301");         // one cell, two characters
const QString emoji = QString::fromUcs4(U"\U0001F600"); // a surrogate pair, two cells
// Three pictures joined into one, two cells.
const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
const QString joiner = QStringLiteral("\u200D");
// A surrogate pair of no cells: its halves alone take one each.
const QString farMark = QString::fromUcs4(U"\U0001D167");

} // namespace

class TestHostBuffer : public QObject {
  Q_OBJECT
private slots:
  void indexKeptInStepWithEdits_data();
  void indexKeptInStepWithEdits();
  void directionKeptInStepWithEdits_data();
  void directionKeptInStepWithEdits();
  void cells_data();
  void cells();
  void typingUndoesInRuns();
  void modifiedFollowsUndo();
  void savedMarkFollowsStepsThatGo();
  void userLineEndsAreThePages_data();
  void userLineEndsAreThePages();
  void cursorStandsOnWholeCharacters_data();
  void cursorStandsOnWholeCharacters();
  void words_data();
  void words();
  void toolsReadBackWhatTheySet();
};

void TestHostBuffer::indexKeptInStepWithEdits_data()
{
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("longest"); // of a piece put in
  // Edits aimed at the sides of tabs and line ends, and lone halves of
  // surrogate pairs among the pieces.
  QTest::addColumn<bool>("aimed");
  QTest::newRow("short lines") << QString("a\rb\nc\r\nd" + wide + "\te") << 300 << false;
  // Long enough to keep marks of its columns, with pieces long enough to
  // leave wide gaps between them.
  QString line;
  for (int i = 0; i < 2000; ++i)
    line += "<p>" + QString(i % 13, 'x') + (i % 3 ? "\t" : "") + wide + mark + emoji;
  QTest::newRow("one long line") << line << 6000 << false;
  // Long lines split and joined: heads and tails of what is put in longer
  // than the gaps between marks, every kind of line end, lone surrogates.
  QString lines;
  for (int i = 0; lines.size() < 50000; ++i) {
    lines += QString(i % 11, 'x') + (i % 4 ? "\t" : "") + wide + mark + emoji;
    if (i % 7 == 0)
      lines += QString(1, (i % 3 ? farMark : emoji).at(i % 2));
    if (i % 1500 == 1499)
      lines += QStringList{"\r", "\n", "\r\n"}.at(i / 1500 % 3);
  }
  QTest::newRow("long lines, aimed") << lines << 9000 << true;
  QTest::newRow("just long enough for marks, aimed") << lines.left(2100) << 2500 << true;
}

// Random edits of every kind of line end and character, with a fixed seed:
// after each, the index kept up to date says what one read afresh says, of
// its lines and of the columns of positions along them.
void TestHostBuffer::indexKeptInStepWithEdits()
{
  QFETCH(QString, text);
  QFETCH(int, longest);
  QFETCH(bool, aimed);
  QStringList pieces{"x",
                     "\n",
                     "\r",
                     "\r\n",
                     "\t",
                     wide,
                     mark,
                     emoji,
                     "ab\ncd",
                     "\r\r\n\n",
                     "",
                     "long " + QString(longest, 'y'),
                     QString(1, QChar(0x7)),
                     "\t" + QString(longest, 'z') + wide,
                     QString(1, emoji.at(0)),
                     QString(1, emoji.at(1)),
                     QString(longest / 2, 'q') + "\r\n" + wide + QString(longest / 2, 'w'),
                     "a\nb",
                     family,
                     joiner,
                     emoji + joiner};
  if (aimed)
    pieces << wide + "\t\r\n" + emoji.at(1) << QString(emoji.at(0)) + "\n\t" + mark
           << QString(farMark.at(0)) << "\t\n" + QString(farMark.at(0))
           << farMark.at(1) + QString("\r\t")
           << "\t" + QString(longest / 2, 'h') + "\n" + emoji + "\r" + QString(longest / 2, 't') +
                  "\t"
           << "\r" + QString(3, '\t') + wide + "\n";
  LineIndex kept;
  kept.reset(text);
  QRandomGenerator random(11);
  for (int i = 0; i < 1500; ++i) {
    int from = random.bounded(int(text.size()) + 1);
    if (aimed && random.bounded(2)) {
      // Either side of a tab, a line end's character or half a surrogate
      // pair, or a line's start.
      const auto at = std::find_if(text.cbegin() + from, text.cend(), [](QChar c) {
        return c == u'\t' || c == u'\r' || c == u'\n' || c.isSurrogate() || c == joiner[0];
      });
      from = random.bounded(3) == 0 ? kept.lineStart(kept.lineOf(from))
             : at == text.cend()    ? int(text.size())
                                    : int(at - text.cbegin()) + int(random.bounded(2));
    }
    // Aimed: as many plain puts as short and long selections replaced.
    const int kind = aimed ? random.bounded(3) : 1;
    const int removed =
        kind == 0 ? 0
                  : std::min(int(text.size()) - from,
                             int(random.bounded(kind == 2 ? longest / 2 : longest / 50 + 6)));
    const QString added = pieces.at(random.bounded(int(pieces.size())));
    const QString gone = text.mid(from, removed);
    text.replace(from, removed, added);
    kept.update(text, from, gone, int(added.size()));
    LineIndex fresh;
    fresh.reset(text);
    QVERIFY2(describe(kept, &fresh) == describe(fresh),
             qPrintable(QStringLiteral("edit %1: %2 against %3")
                            .arg(i)
                            .arg(describe(kept, &fresh), describe(fresh))));
    for (int probe = 0; probe < 20; ++probe) {
      const int pos = random.bounded(int(text.size()) + 1);
      const int line = fresh.lineOf(pos);
      const qint64 cell = fresh.cellOf(text, line, pos);
      QVERIFY2(kept.cellOf(text, line, pos) == cell, qPrintable(QString::number(i)));
      const qint64 near = cell + random.bounded(3) - 1;
      QVERIFY2(kept.positionAtCell(text, line, near) == fresh.positionAtCell(text, line, near),
               qPrintable(QString::number(i)));
      QVERIFY2(kept.firstPositionAfterCell(text, line, near) ==
                   fresh.firstPositionAfterCell(text, line, near),
               qPrintable(QString::number(i)));
    }
  }
}

void TestHostBuffer::directionKeptInStepWithEdits_data()
{
  QTest::addColumn<QString>("text");
  const QString alef = QStringLiteral("\u05D0");
  const QString digits = QStringLiteral("\u0661\u0662\u0663"); // Arabic-Indic: no direction
  QTest::newRow("letters after signs")
      << QString("12 " + emoji + "ab " + alef + "\n" + digits + alef + "c\r\n  x\n" + alef);
  QString none;
  for (int i = 0; i < 300; ++i)
    none += emoji + digits + " ";
  QTest::newRow("lines with no letter") << QString(none + "\n" + digits + "\n" + none);
  // Lone halves of a right-to-left letter, to be made whole by an edit.
  const QString cypriot = QString::fromUcs4(U"\U00010800");
  QTest::newRow("halves of a letter")
      << QString((cypriot.at(0) + QStringLiteral("1 ")).repeated(100) + "\n" +
                 (QStringLiteral("2 ") + cypriot.at(1)).repeated(100));
  QTest::newRow("isolates") << QStringLiteral("\u2067\u05D0\u2069 a\n\u2066b\u2069 1\n"
                                              "\u2068\u2066\u2069\u0627\u2069b");
}

// Random edits before, at and after the first letter of a line, in lines
// with none, and of what isolates a letter, with a fixed seed: after each,
// every line's direction kept up to date is the one read afresh.
void TestHostBuffer::directionKeptInStepWithEdits()
{
  QFETCH(QString, text);
  const QString cypriot = QString::fromUcs4(U"\U00010800"); // right to left, a surrogate pair
  const QStringList pieces{"a",
                           QStringLiteral("\u05D0"),
                           QStringLiteral("\u0627"),
                           "1",
                           QStringLiteral("\u0661"),
                           emoji,
                           emoji + emoji,
                           cypriot,
                           QString(cypriot.at(0)),
                           QString(cypriot.at(1)),
                           QStringLiteral("\u2066"),
                           QStringLiteral("\u2067"),
                           QStringLiteral("\u2069"),
                           " ",
                           "",
                           "\n",
                           "\r\n",
                           QStringLiteral("x\u05D0")};
  LineIndex index;
  index.reset(text);
  LineDirections kept;
  QRandomGenerator random(5);
  for (int i = 0; i < 3000; ++i) {
    int from = random.bounded(int(text.size()) + 1);
    const int line = index.lineOf(from);
    const int start = index.lineStart(line);
    const QStringView shown = QStringView(text).sliced(start, index.lineEnd(line) - start);
    if (random.bounded(2)) {
      // At, just before or just after the line's first letter.
      const auto letter = std::find_if(shown.begin(), shown.end(), [](QChar c) {
        return c.direction() == QChar::DirL || c.direction() == QChar::DirR ||
               c.direction() == QChar::DirAL;
      });
      from = std::clamp(start + int(letter - shown.begin()) + int(random.bounded(3)) - 1, 0,
                        int(text.size()));
    }
    const int removed = std::min(int(text.size()) - from, int(random.bounded(4)));
    const QString added = pieces.at(random.bounded(int(pieces.size())));
    const QString gone = text.mid(from, removed);
    text.replace(from, removed, added);
    index.update(text, from, gone, int(added.size()));
    kept.edited(text, index, from, int(added.size()));
    for (int l = 0; l < index.lineCount(); ++l) {
      const int s = index.lineStart(l);
      const bool fresh = QStringView(text).sliced(s, index.lineEnd(l) - s).isRightToLeft();
      QVERIFY2(
          kept.rightToLeft(text, index, l) == fresh,
          qPrintable(
              QStringLiteral("edit %1 (%2 at %3), line %4").arg(i).arg(removed).arg(from).arg(l)));
    }
  }
}

void TestHostBuffer::cells_data()
{
  QTest::addColumn<QString>("line");
  QTest::addColumn<int>("pos");
  QTest::addColumn<int>("cell");    // where the character at pos starts
  QTest::addColumn<int>("clicked"); // a cell clicked ...
  QTest::addColumn<int>("at");      // ... and the position it gives

  QTest::newRow("plain") << "abcdef" << 3 << 3 << 4 << 4;
  QTest::newRow("plain, past the end") << "abc" << 3 << 3 << 40 << 3;
  QTest::newRow("tab runs to the next stop") << "ab\tc" << 3 << 8 << 8 << 3;
  QTest::newRow("first half of a tab") << "ab\tc" << 2 << 2 << 4 << 2;
  QTest::newRow("second half of a tab") << "ab\tc" << 2 << 2 << 5 << 3;
  QTest::newRow("after a wide character") << "a" + wide + "b" << 2 << 3 << 3 << 2;
  QTest::newRow("middle of a wide character") << "a" + wide + "b" << 1 << 1 << 2 << 2;
  QTest::newRow("after a mark") << mark + "x" << 2 << 1 << 1 << 2;
  QTest::newRow("after an emoji") << emoji + "x" << 2 << 2 << 2 << 2;
  QTest::newRow("after a joined family") << family + "x" << 8 << 2 << 2 << 8;
  QTest::newRow("joined family, second half") << family + "x" << 0 << 0 << 1 << 8;
  QTest::newRow("a joiner between letters takes nothing from them")
      << "a" + joiner + "\u0627b" << 3 << 2 << 2 << 3;
  QTest::newRow("control shown as one") << QString("a\x01"
                                                   "b")
                                        << 2 << 2 << 2 << 2;
}

void TestHostBuffer::cells()
{
  QFETCH(QString, line);
  QFETCH(int, pos);
  QFETCH(int, cell);
  QFETCH(int, clicked);
  QFETCH(int, at);
  // The line second on the page: positions count from the page's start.
  const QString text = "first\r\n" + line + "\nlast";
  const int start = 7;
  LineIndex index;
  index.reset(text);
  QCOMPARE(index.lineOf(start + pos), 1);
  QCOMPARE(index.cellOf(text, 1, start + pos), qint64(cell));
  QCOMPARE(index.positionAtCell(text, 1, clicked), start + at);
  // Drawing scrolled to a cell starts at the character covering it.
  const int drawn = index.firstPositionAfterCell(text, 1, cell);
  QVERIFY(index.cellOf(text, 1, drawn) <= cell);
  QVERIFY(drawn == index.lineEnd(1) || index.cellOf(text, 1, index.lineEnd(1)) > cell);
}

void TestHostBuffer::typingUndoesInRuns()
{
  EditorBuffer b;
  b.setText("<p></p>");
  b.select(3, 3);
  for (const char* c : {"a", "b", "c"})
    b.userEdit(b.position(), b.position(), c, EditorBuffer::EditKind::Typing);
  b.userEdit(b.previousPosition(b.position()), b.position(), "", EditorBuffer::EditKind::Deleting);
  b.userEdit(b.previousPosition(b.position()), b.position(), "", EditorBuffer::EditKind::Deleting);
  b.userEdit(b.position(), b.position(), "\n", EditorBuffer::EditKind::Other);
  b.userEdit(b.position(), b.position(), "d", EditorBuffer::EditKind::Typing);
  QCOMPARE(b.text(), QString("<p>a\nd</p>"));
  b.undo(); // the typing after Enter
  QCOMPARE(b.text(), QString("<p>a\n</p>"));
  b.undo(); // Enter
  QCOMPARE(b.text(), QString("<p>a</p>"));
  b.undo(); // both Backspaces
  QCOMPARE(b.text(), QString("<p>abc</p>"));
  QCOMPARE(b.position(), 6);
  b.undo(); // the typed run
  QCOMPARE(b.text(), QString("<p></p>"));
  QCOMPARE(b.position(), 3);
  QVERIFY(!b.canUndo());
  b.redo();
  b.redo();
  QCOMPARE(b.text(), QString("<p>a</p>"));
  // A move of the cursor ends a run; something new drops what was undone.
  b.select(0, 0);
  b.userEdit(0, 0, "x", EditorBuffer::EditKind::Typing);
  QVERIFY(!b.canRedo());
  b.undo();
  QCOMPARE(b.text(), QString("<p>a</p>"));
}

void TestHostBuffer::modifiedFollowsUndo()
{
  EditorBuffer b;
  QSignalSpy spy(&b, &EditorBuffer::modificationChanged);
  b.setText("abc");
  QVERIFY(!b.isModified());
  b.insert(3, "d"); // a tool's
  QVERIFY(b.isModified());
  b.setModified(false); // saved
  b.userEdit(0, 0, "x", EditorBuffer::EditKind::Typing);
  b.userEdit(1, 1, "y", EditorBuffer::EditKind::Typing);
  QVERIFY(b.isModified());
  b.undo(); // typing after a save is a step of its own
  QCOMPARE(b.text(), QString("abcd"));
  QVERIFY(!b.isModified());
  b.undo();
  QVERIFY(b.isModified());
  b.redo();
  QVERIFY(!b.isModified());
  QCOMPARE(spy.size(), 6);
  QCOMPARE(spy.last().at(0).toBool(), false);
  // A save after an undo: what was undone and redone is a change again.
  b.undo();
  b.setModified(false);
  b.redo();
  QVERIFY(b.isModified());
  b.userEdit(0, 0, "z", EditorBuffer::EditKind::Other);
  b.undo();
  b.undo();
  QVERIFY(!b.isModified());
}

// Steps that go (undone ones dropped by a new edit, the oldest trimmed)
// move or drop the saved mark: a page that differs from the saved one
// never reads unmodified.
void TestHostBuffer::savedMarkFollowsStepsThatGo()
{
  using K = EditorBuffer::EditKind;
  {
    EditorBuffer b;
    b.setText("<p></p>");
    b.userEdit(3, 3, "a", K::Typing);
    b.setModified(false); // saved with "a"
    b.undo();
    QVERIFY(b.isModified());
    b.userEdit(3, 3, "b", K::Typing); // "a" can no longer come back
    QCOMPARE(b.text(), QString("<p>b</p>"));
    QVERIFY(b.isModified());
    b.undo();
    QVERIFY(b.isModified());
  }
  {
    EditorBuffer b;
    b.setUndoCharsLimit(10);
    b.setText("x");
    b.userEdit(1, 1, "aaaa", K::Other);
    b.userEdit(5, 5, "bbbb", K::Other);
    b.setModified(false);               // saved after two steps
    b.userEdit(9, 9, "cccc", K::Other); // the first step goes
    QVERIFY(b.isModified());
    b.undo();
    QCOMPARE(b.text(), QString("xaaaabbbb"));
    QVERIFY(!b.isModified());
    b.undo();
    QVERIFY(b.isModified());
    QVERIFY(!b.canUndo());
    b.redo();
    b.redo();
    QVERIFY(b.isModified());
  }
}

void TestHostBuffer::userLineEndsAreThePages_data()
{
  QTest::addColumn<QString>("page");
  QTest::addColumn<int>("from");
  QTest::addColumn<int>("to");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("after");
  QTest::addColumn<int>("cursor");

  QTest::newRow("Enter on a CRLF page") << "a\r\nb" << 1 << 1 << "\n"
                                        << "a\r\n\r\nb" << 3;
  QTest::newRow("Enter on an LF page") << "a\nb" << 1 << 1 << "\n"
                                       << "a\n\nb" << 2;
  QTest::newRow("Enter on a CR page") << "a\rb" << 1 << 1 << "\n"
                                      << "a\r\rb" << 2;
  QTest::newRow("pasted lines on a CR page") << "a\rb" << 2 << 2 << "x\r\ny\n"
                                             << "a\rx\ry\rb" << 6;
  QTest::newRow("the page's CR kept apart from the LF after it") << "a\rb\nc" << 3 << 3 << "\n"
                                                                 << "a\rb\n\nc" << 4;
  QTest::newRow("pasted CR and CRLF on an LF page") << "a\nb" << 0 << 0 << "x\r\ny\rz\u2029"
                                                    << "x\ny\nz\na\nb" << 6;
  QTest::newRow("a lone CR kept apart from a typed LF") << "a\nb\rc" << 4 << 5 << "\n"
                                                        << "a\nb\n\n"
                                                        << 5;
  QTest::newRow("a lone CR kept apart from the LF a deletion brings") << "a\rX\nb" << 2 << 3 << ""
                                                                      << "a\n\nb" << 2;
  QTest::newRow("an edit from inside CRLF starts before it") << "a\r\nb" << 2 << 3 << "x"
                                                             << "axb" << 2;
  QTest::newRow("Backspace over CRLF removes both") << "a\r\nb" << 1 << 3 << ""
                                                    << "ab" << 1;
}

void TestHostBuffer::userLineEndsAreThePages()
{
  QFETCH(QString, page);
  QFETCH(int, from);
  QFETCH(int, to);
  QFETCH(QString, typed);
  QFETCH(QString, after);
  QFETCH(int, cursor);
  EditorBuffer b;
  b.setText(page);
  b.userEdit(from, to, typed, EditorBuffer::EditKind::Other);
  QCOMPARE(b.text(), after);
  QCOMPARE(b.position(), cursor);
  QCOMPARE(b.anchor(), cursor);
  LineIndex fresh;
  fresh.reset(after);
  QCOMPARE(describe(b.lines()), describe(fresh));
  b.undo();
  QCOMPARE(b.text(), page);
}

void TestHostBuffer::cursorStandsOnWholeCharacters_data()
{
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("pos");
  QTest::addColumn<int>("snapped");
  QTest::addColumn<int>("next");
  QTest::addColumn<int>("previous");

  QTest::newRow("plain") << "abc" << 1 << 1 << 2 << 0;
  QTest::newRow("inside CRLF") << "a\r\nb" << 2 << 1 << 3 << 0;
  QTest::newRow("before CRLF") << "a\r\nb" << 1 << 1 << 3 << 0;
  QTest::newRow("after CRLF") << "a\r\nb" << 3 << 3 << 4 << 1;
  QTest::newRow("lone CR then LF") << "a\r\n\nb" << 3 << 3 << 4 << 1;
  QTest::newRow("inside a surrogate pair") << "a" + emoji + "b" << 2 << 1 << 3 << 0;
  QTest::newRow("after a surrogate pair") << "a" + emoji + "b" << 3 << 3 << 4 << 1;
  QTest::newRow("between a letter and its mark") << "a" + mark + "b" << 2 << 1 << 3 << 0;
  QTest::newRow("a mark after a line end stands alone") << "a\n\u0301b" << 2 << 2 << 3 << 1;
  QTest::newRow("ends") << "ab" << 9 << 2 << 2 << 1;
  const QString flags = QStringLiteral("\U0001F1EB\U0001F1F7\U0001F1E9\U0001F1EA");
  QTest::newRow("inside a flag") << flags << 2 << 0 << 4 << 0;
  QTest::newRow("inside the second flag") << flags << 6 << 4 << 8 << 0;
  // Flags pair from the start of their run, however far back it is.
  const QString manyFlags = flags.repeated(10);
  QTest::newRow("inside a flag far into a run") << manyFlags << 74 << 72 << 76 << 68;
  QTest::newRow("a flag far into a run") << manyFlags << 76 << 76 << 80 << 72;
  QTest::newRow("inside a flag far into a run after text")
      << "ab" + manyFlags << 76 << 74 << 78 << 70;
  QTest::newRow("between an emoji and its skin tone")
      << QStringLiteral("a\U0001F44D\U0001F3FDb") << 3 << 1 << 5 << 0;
  const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467x");
  QTest::newRow("inside a joined family") << family << 3 << 0 << 8 << 0;
  QTest::newRow("after a joined family") << family << 8 << 8 << 9 << 0;
  QTest::newRow("a joiner kept with its letter")
      << QStringLiteral("\u06CC\u200C\u062E") << 1 << 0 << 2 << 0;
  QString marks = QStringLiteral("a") + QString(200, QChar(0x301)) + QStringLiteral("b");
  QTest::newRow("a run of marks longer than is read at once") << marks << 150 << 0 << 201 << 0;
}

void TestHostBuffer::cursorStandsOnWholeCharacters()
{
  QFETCH(QString, text);
  QFETCH(int, pos);
  QFETCH(int, snapped);
  QFETCH(int, next);
  QFETCH(int, previous);
  EditorBuffer b;
  b.setText(text);
  QCOMPARE(b.snapped(pos), snapped);
  QCOMPARE(b.nextPosition(pos), next);
  QCOMPARE(b.previousPosition(pos), previous);
  b.select(pos, pos);
  QCOMPARE(b.position(), snapped);
}

void TestHostBuffer::words_data()
{
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("pos");
  QTest::addColumn<int>("next");
  QTest::addColumn<int>("previous");

  QTest::newRow("inside a word") << "ab cd" << 1 << 3 << 0;
  QTest::newRow("on a space") << "ab  cd" << 2 << 4 << 0;
  QTest::newRow("tags") << "<p>word</p>" << 3 << 7 << 2;
  QTest::newRow("at a line end") << "ab\r\ncd" << 2 << 4 << 0;
  QTest::newRow("at a line start") << "ab\r\ncd" << 4 << 6 << 2;
}

void TestHostBuffer::words()
{
  QFETCH(QString, text);
  QFETCH(int, pos);
  QFETCH(int, next);
  QFETCH(int, previous);
  EditorBuffer b;
  b.setText(text);
  QCOMPARE(b.nextWord(pos), next);
  QCOMPARE(b.previousWord(pos), previous);
}

// A tool's selection is kept exactly, even where no cursor stands (inside a
// "\r\n"), and a tool's insert moves a selection after it.
void TestHostBuffer::toolsReadBackWhatTheySet()
{
  EditorBuffer b;
  QSignalSpy edits(&b, &EditorBuffer::edited);
  b.setText("a\r\nb\r\nc");
  b.setSelection(2, 3);
  QCOMPARE(b.selectionStart(), 2);
  QCOMPARE(b.selectionLength(), 3);
  b.insert(1, "xy");
  QCOMPARE(b.selectionStart(), 4);
  b.replaceSelection("Q");
  QCOMPARE(b.text(), QString("axy\rQ\nc"));
  QCOMPARE(b.selectionStart(), 5);
  QCOMPARE(b.selectionLength(), 0);
  QCOMPARE(b.lines().lineCount(), 3); // the lone "\r" is a line end of its own
  b.setSelection(1, INT_MAX);
  QCOMPARE(b.selectionLength(), int(b.text().size()) - 1);
  b.replaceAll("new");
  QCOMPARE(edits.size(), 3);
  QCOMPARE(edits.last(), QVariantList({0, 7, 3}));
  b.undo();
  QCOMPARE(b.text(), QString("axy\rQ\nc"));
  QCOMPARE(b.selectionLength(), int(b.text().size()) - 1);
}

QTEST_GUILESS_MAIN(TestHostBuffer)
#include "tst_hostbuffer.moc"
