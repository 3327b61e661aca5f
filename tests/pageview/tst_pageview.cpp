/*
 * Drives a page view over an editor buffer in a real window and checks editing, cursor movement,
 * selection, the clipboard, drag and drop, input methods, accessibility and painting against the
 * buffer's text and positions. Each test builds a Window and waits in ready() until it is active
 * with the view focused. It then sets the selection on the buffer, sends keys through press() or
 * mouse events to the viewport, and compares the page, anchor and position. TestView replaces the
 * platform's drag loop with events sent to its own viewport, and it records announcements in the
 * shared accessibleEvents list, which tests clear before use. Layout checks compare the view with
 * a QTextLayout built by laidOut, and placeAt and drawnFrom derive where a click lands and where a
 * line starts.
 */
#include "TestEnvironment.h"

#include "EditorBuffer.h"
#include "PageView.h"
#include "PageViewAccessible.h"

#include <QAbstractEventDispatcher>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDrag>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPicture>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// What a screen reader is told, as "kind at position: text".
QStringList accessibleEvents;

// Appends one line per text event, such as "insert 3: a", "remove 0: T", "update 3: ab>cd", "caret
// 5" or "selection 5-9". Other event kinds are dropped, so tests compare only these five.
void recordAccessibleEvent(QAccessibleEvent* event)
{
  switch (event->type()) {
  case QAccessible::TextInserted: {
    auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
    accessibleEvents
        << QStringLiteral("insert %1: %2").arg(e->changePosition()).arg(e->textInserted());
    break;
  }
  case QAccessible::TextRemoved: {
    auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
    accessibleEvents
        << QStringLiteral("remove %1: %2").arg(e->changePosition()).arg(e->textRemoved());
    break;
  }
  case QAccessible::TextUpdated: {
    auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
    accessibleEvents << QStringLiteral("update %1: %2>%3")
                            .arg(e->changePosition())
                            .arg(e->textRemoved(), e->textInserted());
    break;
  }
  case QAccessible::TextCaretMoved:
    accessibleEvents << QStringLiteral("caret %1")
                            .arg(static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition());
    break;
  case QAccessible::TextSelectionChanged: {
    auto* e = static_cast<QAccessibleTextSelectionEvent*>(event);
    accessibleEvents
        << QStringLiteral("selection %1-%2").arg(e->selectionStart()).arg(e->selectionEnd());
    break;
  }
  default:
    break;
  }
}

// A page view whose drags land at one point with the keys then held (the
// platform's drag runs a loop of its own, which a test cannot drive), and
// which records what it tells a screen reader (told only to a platform's
// reader that is listening).
class TestView : public PageView {
public:
  using PageView::PageView;
  // The viewport point where runDrag drops. An x below zero stands for a drop taken by another
  // window, in which case no event reaches this view.
  QPoint dropAt;
  // Modifiers reported with the drop; Ctrl proposes a copy, anything else a move.
  Qt::KeyboardModifiers held;
  // Counts calls to runDrag, so a test can tell a drag from a plain click on the selection.
  int drags = 0;

protected:
  // Sends a drag enter and then a drop at dropAt to the view's own viewport, both proposing the
  // action chosen from held. It returns the action the drop settled on, or IgnoreAction if the
  // drop was refused. For another window it only returns the action, so a move takes the text out
  // of this page and a copy leaves it there.
  Qt::DropAction runDrag(QDrag* drag) override
  {
    ++drags;
    if (dropAt.x() < 0) // taken by another window
      return held.testFlag(Qt::ControlModifier) ? Qt::CopyAction : Qt::MoveAction;
    const Qt::DropAction proposed =
        held.testFlag(Qt::ControlModifier) ? Qt::CopyAction : Qt::MoveAction;
    QDragEnterEvent enter(dropAt, drag->supportedActions(), drag->mimeData(), Qt::LeftButton, held);
    enter.setDropAction(proposed);
    QApplication::sendEvent(viewport(), &enter);
    QDropEvent drop(dropAt, drag->supportedActions(), drag->mimeData(), Qt::LeftButton, held);
    drop.setDropAction(proposed);
    QApplication::sendEvent(viewport(), &drop);
    return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
  }
  // Records the event first and then passes it on, so the view behaves as it would without the
  // recording.
  void announce(QAccessibleEvent* event) override
  {
    recordAccessibleEvent(event);
    PageView::announce(event);
  }
};

// A page in a focused view in a window beside a line edit (somewhere for
// the focus to go), with the keys that reach the window recorded.
class Window : public QWidget {
public:
  // The buffer gets its text before the view is made on it. The view gets stretch 1 so the line
  // edit stays narrow. The 520 by 240 size sets how many lines and cells are in sight for the
  // scroll tests.
  explicit Window(const QString& text)
  {
    buffer.setText(text);
    view = new TestView(&buffer, this);
    other = new QLineEdit(this);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(view, 1);
    layout->addWidget(other);
    resize(520, 240);
  }
  // Shows and activates the window, then focuses the view. Returns false if the window never
  // became active or the view did not take focus; tests check this before sending keys.
  bool ready()
  {
    show();
    QApplication::setActiveWindow(this);
    if (!QTest::qWaitForWindowActive(this))
      return false;
    view->setFocus();
    return view->hasFocus();
  }
  QWidget* viewport() const { return view->viewport(); }

  EditorBuffer buffer; // made before the view, gone after it
  TestView* view;
  QLineEdit* other;
  // The keys that reached the window, that is, those the view let through.
  QList<QKeyCombination> keysSeen;

protected:
  // Records the key without calling the base, so it goes no further.
  void keyPressEvent(QKeyEvent* event) override { keysSeen.append(event->keyCombination()); }
};

// Keys into the focused widget: "=text" types text, anything else is a key
// sequence such as "Shift+Left" or "Ctrl+Z".
void press(const QStringList& keys)
{
  // The focus widget is looked up again for each key, because a key such as Shift+Tab can move it.
  for (const QString& k : keys) {
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus);
    if (k.startsWith(QLatin1Char('='))) {
      // keyClicks types Latin-1 only; the rest as a key with its text.
      for (const uint c : k.mid(1).toUcs4()) {
        // One code point as a string, so a character outside the Basic Multilingual Plane arrives
        // as a single event holding its surrogate pair.
        const QString text = QString::fromUcs4(reinterpret_cast<const char32_t*>(&c), 1);
        if (c < 0x80)
          QTest::keyClicks(focus, text);
        else
          QTest::sendKeyEvent(QTest::Click, focus, Qt::Key_unknown, text, Qt::NoModifier);
      }
      continue;
    }
    const QKeySequence sequence(k);
    // A string such as "Ctrl+K, Ctrl+D" holds two key combinations and fails here; only the first
    // combination is ever sent.
    QVERIFY2(sequence.count() == 1, qPrintable(k));
    QTest::keyClick(focus, sequence[0].key(), sequence[0].keyboardModifiers());
  }
}

// The middle of the line at the cursor position pos, in the viewport.
QPoint pointOf(PageView* view, int pos)
{
  // x is one pixel right of the cursor's left edge, inside the left part of the character after
  // pos, so a click there lands at pos.
  const QRect r = view->cursorRect(pos);
  return QPoint(r.x() + 1, r.center().y());
}

// "line 0", "line 1", ... one a line.
QString numberedLines(int count, const QString& end = QStringLiteral("\n"))
{
  QStringList lines;
  for (int i = 0; i < count; ++i)
    lines << QStringLiteral("line %1").arg(i);
  return lines.join(end);
}

QString longLine()
{
  // 8 * 1024 * 1024 = 8,388,608 letters cycling from a to z, so index 27 holds 'b'. The loop
  // writes every index, so nothing stays uninitialised.
  QString s(8 * 1024 * 1024, Qt::Uninitialized);
  for (qsizetype i = 0; i < s.size(); ++i)
    s[i] = QLatin1Char(char('a' + i % 26));
  return s;
}

// What an input method learns of the widget, asked as it asks.
QVariant imQuery(QWidget* widget, Qt::InputMethodQuery query)
{
  // Sends the query to the widget as an event, the way an input method sends it, and reads the
  // answer back from the event.
  QInputMethodQueryEvent event(query);
  QApplication::sendEvent(widget, &event);
  return event.value(query);
}

// A line laid out as the view lays it out, with the view's font, in one
// direction.
std::unique_ptr<QTextLayout> laidOut(PageView* view, const QString& line,
                                     Qt::LayoutDirection direction)
{
  QFont font = view->font();
  font.setStyleStrategy(QFont::PreferDefault);
  auto layout = std::make_unique<QTextLayout>(line, font);
  QTextOption option;
  // NoWrap and a line width of 1e6 keep the whole text on one line. AlignAbsolute stops the left
  // alignment from being mirrored for a right-to-left direction.
  option.setWrapMode(QTextOption::NoWrap);
  option.setTextDirection(direction);
  option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
  // Tab stops every 8 widths of 'x' in the view's font, so a tab at the start of a line reaches
  // cell 8.
  option.setTabStopDistance(8 * QFontMetricsF(view->font()).horizontalAdvance(QLatin1Char('x')));
  layout->setTextOption(option);
  layout->beginLayout();
  layout->createLine().setLineWidth(1e6);
  layout->endLayout();
  return layout;
}

// The place a click at x on a laid-out line names: the layout's, or where
// it names one inside a cluster, the nearer of the places on either side.
int placeAt(const EditorBuffer& buffer, const QTextLine& line, qreal x)
{
  // Takes the layout's place between characters at x. snapped moves it to a place the buffer
  // allows; if that place differs, the place after it competes, and the one nearer to x wins, with
  // a tie going to the earlier one.
  const int at = line.xToCursor(x, QTextLine::CursorBetweenCharacters);
  const int before = buffer.snapped(at);
  if (before == at)
    return at;
  const int after = buffer.nextPosition(before);
  return std::abs(line.cursorToX(after) - x) < std::abs(line.cursorToX(before) - x) ? after
                                                                                    : before;
}

// Where the first line of a view, laid out as `layout`, is drawn from: a
// line read from the right ends where the second line starts from the
// viewport's right side.
qreal drawnFrom(PageView* view, const QTextLayout& layout)
{
  // The position where the second line starts: the line's length plus one for the newline each
  // test appends.
  const int second = int(layout.text().size()) + 1;
  if (layout.textOption().textDirection() == Qt::LeftToRight)
    return view->cursorRect(0).x();
  // The second line starts as far from the left edge as the right-to-left line ends from the right
  // edge. For a width of 400, a second line at x 4 and a natural width of 100, the line is drawn
  // from 400 - 4 - 100 = 296.
  return view->viewport()->width() - view->cursorRect(second).x() -
         layout.lineAt(0).naturalTextWidth();
}

QAction* actionNamed(QMenu* menu, const QString& name)
{
  for (QAction* a : menu->actions()) {
    // Only the text before a tab counts, and ampersands are dropped, so "&Copy\tCtrl+C" matches
    // "Copy". Returns null when no action matches.
    QString text = a->text().section(QLatin1Char('\t'), 0, 0);
    text.remove(QLatin1Char('&'));
    if (text == name)
      return a;
  }
  return nullptr;
}

} // namespace

// Each slot named with _data supplies the rows for the slot of the same name without the suffix.
class PageViewTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase();
  void editing_data();
  void editing();
  void navigation_data();
  void navigation();
  void pageKeysMoveViewAndCursor();
  void undoRedoKeys();
  void clipboardKeys_data();
  void clipboardKeys();
  void windowShortcuts_data();
  void windowShortcuts();
  void unhandledKeysReachTheWindow_data();
  void unhandledKeysReachTheWindow();
  void tabTypesShiftTabLeaves();
  void contextMenu();
  void contextMenuShownByRightButton();
  void contextMenuWhenDisabled();
  void clickAndDragOnLongLine();
  void clickGoesToTheNearerSide_data();
  void clickGoesToTheNearerSide();
  void longLineEndAndHomeScroll();
  void doubleClickSelectsWordsAndDragExtends();
  void tripleClickSelectsTheLine();
  void selectionDraggedIsMovedOrCopied_data();
  void selectionDraggedIsMovedOrCopied();
  void dragBelowScrollsAndSelects();
  void dragEndsWhenADialogTookItsRelease();
  void dropInsertsText_data();
  void dropInsertsText();
  void dropWithoutTextRefused();
  void inputMethod();
  void inputMethodQueriesOnLongLine();
  void inputMethodsOwnHighlightShown();
  void screenReaderReadsAndEdits();
  void screenReaderTakesALongLineInPieces();
  void middleClickPastesSelection();
  void toolCallsBringCursorIntoView();
  void newTextScrollsHome();
  void scrollBarRanges();
  void selectedLineEndPainted_data();
  void selectedLineEndPainted();
  void rightToLeftInDrawnOrder_data();
  void rightToLeftInDrawnOrder();
  void lineReadFromTheRight_data();
  void lineReadFromTheRight();
  void longLineReadFromTheRight();
  void longLineDrawnAcrossTheViewport_data();
  void longLineDrawnAcrossTheViewport();
  void clickBetweenLettersAfterAJoiner_data();
  void clickBetweenLettersAfterAJoiner();
  void screenReaderFindsCharactersWhereDrawn_data();
  void screenReaderFindsCharactersWhereDrawn();
  void composingInARightToLeftLine_data();
  void composingInARightToLeftLine();
  void separatorInsideARightToLeftLine_data();
  void separatorInsideARightToLeftLine();
  void paintsOddCharacters_data();
  void paintsOddCharacters();
  void longRunOfMarksDrawnInPart();
  void textAfterOtherCharactersInItsCells_data();
  void textAfterOtherCharactersInItsCells();
  void editedLineRedrawnWhereItIsScrolledTo_data();
  void editedLineRedrawnWhereItIsScrolledTo();
};

void PageViewTest::initTestCase()
{
  // A cursor that stays on, so that two pictures of the page differ only by
  // what the test changed.
  QApplication::setCursorFlashTime(0);
}

// Columns: the page, the empty selection placed at cursor, the keys, the page expected after them
// and the cursor position then.
void PageViewTest::editing_data()
{
  QTest::addColumn<QString>("page");
  QTest::addColumn<int>("cursor");
  QTest::addColumn<QStringList>("keys");
  QTest::addColumn<QString>("expected");
  QTest::addColumn<int>("position");

  const QString crlf = QStringLiteral("ab\r\ncd\r\nef");
  // Cursor 4 is just after the first CR LF; typing the two letters leaves it at 6.
  QTest::newRow("typed, CRLF") << crlf << 4 << QStringList{"=xy"}
                               << QStringLiteral("ab\r\nxycd\r\nef") << 6;
  // Enter inserts the page's own CR LF, so the cursor moves from 1 to 3.
  QTest::newRow("Enter, CRLF") << crlf << 1 << QStringList{"Return"}
                               << QStringLiteral("a\r\nb\r\ncd\r\nef") << 3;
  QTest::newRow("Enter twice, LF")
      << QStringLiteral("ab\ncd") << 1 << QStringList{"Return", "Return"}
      << QStringLiteral("a\n\nb\ncd") << 3;
  // A page whose only line end is a lone CR gets a CR.
  QTest::newRow("Enter, lone CR page")
      << QStringLiteral("ab\rcd") << 5 << QStringList{"Return"} << QStringLiteral("ab\rcd\r") << 6;
  // In a page with CR, LF and CR LF ends, Enter at 2 inserts a CR LF and leaves the other ends as
  // they were; 2 + 2 = 4.
  QTest::newRow("Enter, mixed ends kept")
      << QStringLiteral("a\rb\nc\r\nd") << 2 << QStringList{"Return"}
      << QStringLiteral("a\r\r\nb\nc\r\nd") << 4;
  // A page without line ends gets an LF from the keypad's Enter.
  QTest::newRow("keypad Enter") << QStringLiteral("ab") << 1 << QStringList{"Enter"}
                                << QStringLiteral("a\nb") << 2;
  // Backspace just after a CR LF removes both characters, so the cursor goes from 4 to 2.
  QTest::newRow("Backspace joins CRLF")
      << crlf << 4 << QStringList{"Backspace"} << QStringLiteral("abcd\r\nef") << 2;
  QTest::newRow("Backspace joins lone CR")
      << QStringLiteral("ab\rcd") << 3 << QStringList{"Backspace"} << QStringLiteral("abcd") << 2;
  QTest::newRow("Backspace joins LF")
      << QStringLiteral("ab\ncd") << 3 << QStringList{"Backspace"} << QStringLiteral("abcd") << 2;
  // Delete just before a CR LF removes both characters as well.
  QTest::newRow("Delete joins CRLF")
      << crlf << 2 << QStringList{"Del"} << QStringLiteral("abcd\r\nef") << 2;
  QTest::newRow("Delete at the end")
      << QStringLiteral("ab") << 2 << QStringList{"Del"} << QStringLiteral("ab") << 2;
  QTest::newRow("Backspace at the start")
      << QStringLiteral("ab") << 0 << QStringList{"Backspace"} << QStringLiteral("ab") << 0;
  // Cursor 3 is after the two code units of the emoji; one Backspace removes both and leaves the
  // cursor at 1.
  QTest::newRow("Backspace, surrogate pair")
      << QStringLiteral("a\U0001F600b") << 3 << QStringList{"Backspace"} << QStringLiteral("ab")
      << 1;
  // Delete at 1 takes the e and both marks on it, three code units in all.
  QTest::newRow("Delete, combining marks")
      << QStringLiteral("ae\u0301\u0302b") << 1 << QStringList{"Del"} << QStringLiteral("ab") << 1;
  QTest::newRow("typing replaces the selection")
      << QStringLiteral("abcd") << 1 << QStringList{"Shift+Right", "Shift+Right", "=X"}
      << QStringLiteral("aXd") << 2;
  // Shift+Down from 1 selects to 5, column 1 of the next line, so b, the CR LF and c are removed.
  QTest::newRow("Backspace, selection over CRLF")
      << crlf << 1 << QStringList{"Shift+Down", "Backspace"} << QStringLiteral("ad\r\nef") << 1;
  QTest::newRow("Delete, selection")
      << QStringLiteral("abcd") << 3 << QStringList{"Shift+Left", "Shift+Left", "Del"}
      << QStringLiteral("ad") << 1;
  QTest::newRow("Tab") << QStringLiteral("ab") << 1 << QStringList{"Tab"} << QStringLiteral("a\tb")
                       << 2;
  // Ctrl+Backspace at 7 removes the word before it, back to 4.
  QTest::newRow("Ctrl+Backspace") << QStringLiteral("foo bar") << 7 << QStringList{"Ctrl+Backspace"}
                                  << QStringLiteral("foo ") << 4;
  // Ctrl+Delete at 0 removes the word and the space after it.
  QTest::newRow("Ctrl+Delete") << QStringLiteral("foo bar") << 0 << QStringList{"Ctrl+Del"}
                               << QStringLiteral("bar") << 0;
  // Each of the thirteen typed characters is one code unit, so the cursor goes from 3 to 16 and
  // none is dropped.
  QTest::newRow("typed marks of direction, joiners, soft hyphen, private use")
      << QStringLiteral("<p></p>") << 3
      << QStringList{"=a\u200Eb\u200Fc\u00ADd\uE000e\u200Cf\u2060g"}
      << QStringLiteral("<p>a\u200Eb\u200Fc\u00ADd\uE000e\u200Cf\u2060g</p>") << 16;
  QTest::newRow("typed Persian with its joiner")
      << QString() << 0 << QStringList{"=\u0645\u06CC\u200C\u062E\u0648"}
      << QStringLiteral("\u0645\u06CC\u200C\u062E\u0648") << 5;
  // Three emoji of two code units each plus two joiners make 8.
  QTest::newRow("typed joined family")
      << QString() << 0 << QStringList{"=\U0001F468\u200D\U0001F469\u200D\U0001F467"}
      << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467") << 8;
  // The two regional indicators, four code units, go with one Delete.
  QTest::newRow("Delete at a flag takes it whole")
      << QStringLiteral("\U0001F1EB\U0001F1F7x") << 0 << QStringList{"Del"} << QStringLiteral("x")
      << 0;
  QTest::newRow("Delete at an emoji takes its skin tone")
      << QStringLiteral("\U0001F44D\U0001F3FDx") << 0 << QStringList{"Del"} << QStringLiteral("x")
      << 0;
  QTest::newRow("Delete at a joined family takes it whole")
      << QStringLiteral("a\U0001F468\u200D\U0001F469\u200D\U0001F467b") << 1 << QStringList{"Del"}
      << QStringLiteral("ab") << 1;
  // Unlike Delete, Backspace after a combining mark removes the mark alone, moving the cursor from
  // 2 to 1.
  QTest::newRow("Backspace after a mark takes the mark alone")
      << QStringLiteral("e\u0301x") << 2 << QStringList{"Backspace"} << QStringLiteral("ex") << 1;
  // Right steps over the flag (4 units) and then the emoji with its skin tone (4 units) to 8.
  // Backspace then takes only the skin tone's two units, leaving 6.
  QTest::newRow("Right over a flag, then Backspace")
      << QStringLiteral("\U0001F1EB\U0001F1F7\U0001F44D\U0001F3FD") << 0
      << QStringList{"Right", "Right", "Backspace"}
      << QStringLiteral("\U0001F1EB\U0001F1F7\U0001F44D") << 6;
  QTest::newRow("Shift+Right selects a whole family")
      << QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467b") << 0
      << QStringList{"Shift+Right", "=x"} << QStringLiteral("xb") << 1;
  QTest::newRow("typed non-ASCII") << QStringLiteral("ab") << 1 << QStringList{"=\u00e9\u4e16"}
                                   << QStringLiteral("a\u00e9\u4e16b") << 3;
  // Letters with Alt or Ctrl are not typed, so the page and the cursor stay as they were.
  QTest::newRow("Alt+letter not typed")
      << QStringLiteral("ab") << 1 << QStringList{"Alt+X"} << QStringLiteral("ab") << 1;
  QTest::newRow("Ctrl+letter not typed")
      << QStringLiteral("ab") << 1 << QStringList{"Ctrl+Q"} << QStringLiteral("ab") << 1;
}

void PageViewTest::editing()
{
  QFETCH(QString, page);
  QFETCH(int, cursor);
  QFETCH(QStringList, keys);
  QFETCH(QString, expected);
  QFETCH(int, position);
  Window w(page);
  QVERIFY(w.ready());
  // Places an empty selection at the row's cursor.
  w.buffer.select(cursor, cursor);
  press(keys);
  QCOMPARE(w.buffer.page(), expected);
  QCOMPARE(w.buffer.position(), position);
  // No row leaves a selection behind.
  QCOMPARE(w.buffer.selectionLength(), 0);
}

// Columns: the page, the starting cursor, the keys, and the anchor and position expected; the page
// must not change.
void PageViewTest::navigation_data()
{
  QTest::addColumn<QString>("page");
  QTest::addColumn<int>("cursor");
  QTest::addColumn<QStringList>("keys");
  QTest::addColumn<int>("anchor");
  QTest::addColumn<int>("position");

  const QString crlf = QStringLiteral("ab\r\ncd");
  // A CR LF is one step: Right from 2 goes to 4.
  QTest::newRow("Right over CRLF") << crlf << 2 << QStringList{"Right"} << 4 << 4;
  QTest::newRow("Left over CRLF") << crlf << 4 << QStringList{"Left"} << 2 << 2;
  QTest::newRow("Right over a surrogate pair")
      << QStringLiteral("a\U0001F600b") << 1 << QStringList{"Right"} << 3 << 3;
  QTest::newRow("Right over combining marks")
      << QStringLiteral("ae\u0301\u0302b") << 1 << QStringList{"Right"} << 4 << 4;
  const QString shortMiddle = QStringLiteral("abcdefgh\nab\nabcdefgh");
  // Starts at column 6 of the first line. The two-letter middle line clamps the cursor to 11, and
  // the next Down returns to column 6 of the third line, 12 + 6 = 18.
  QTest::newRow("Down keeps the column over a short line")
      << shortMiddle << 6 << QStringList{"Down", "Down"} << 18 << 18;
  QTest::newRow("Up keeps the column over a short line")
      << shortMiddle << 18 << QStringList{"Up", "Up"} << 6 << 6;
  // Each wide character takes two cells, so column 4 on the line starting at 7 falls after the
  // second one, at 9.
  QTest::newRow("Down onto wide characters")
      << QStringLiteral("abcdef\n\u4e16\u754cx") << 4 << QStringList{"Down"} << 9 << 9;
  // From 2, after two wide characters, the column is 4, so Down lands at 4 + 4 = 8.
  QTest::newRow("Down from wide characters")
      << QStringLiteral("\u4e16\u754cx\nabcdef") << 2 << QStringList{"Down"} << 8 << 8;
  // Column 3 crosses a line holding one wide character and comes back on the third line as 9 + 3 =
  // 12.
  QTest::newRow("column kept over a wide character")
      << QStringLiteral("abcdef\n\u4e16\nabcdef") << 3 << QStringList{"Down", "Down"} << 12 << 12;
  // The family is drawn as one picture of two cells, not three.
  const QString family =
      QStringLiteral("abcdefgh\n\U0001F468\u200D\U0001F469\u200D\U0001F467xyz\nabcdefgh");
  // On the family line the family covers cells 0 and 1 and x takes cell 2, so Down from column 3
  // lands after x, at 9 + 8 + 1 = 18.
  QTest::newRow("Down past a joined family") << family << 3 << QStringList{"Down"} << 18 << 18;
  // 24 is column 3 of the third line, which starts at 21.
  QTest::newRow("Up onto the cell after a joined family")
      << family << 24 << QStringList{"Up"} << 18 << 18;
  // A tab at the start of a line reaches cell 8, so x sits in cell 8. The middle line runs from 11
  // to 13 and the third starts at 14.
  const QString tabbed = QStringLiteral("abcdefghij\n\tx\nabcdefghij");
  QTest::newRow("column kept over a tab, before it")
      << tabbed << 3 << QStringList{"Down", "Down"} << 17 << 17;
  // Column 9 is just after x, at 13; the next Down gives 14 + 9 = 23.
  QTest::newRow("column kept over a tab, after it")
      << tabbed << 9 << QStringList{"Down", "Down"} << 23 << 23;
  QTest::newRow("Down onto a tab") << tabbed << 9 << QStringList{"Down"} << 13 << 13;
  // Down from 5 clamps to 9, the end of ab. Left to 8 resets the column to 1, so the second Down
  // lands at 10 + 1 = 11.
  QTest::newRow("a move sideways forgets the column")
      << QStringLiteral("abcdef\nab\nabcdef") << 5 << QStringList{"Down", "Left", "Down"} << 11
      << 11;
  // Up on the first line goes to the start of the page, and Down on the last line goes to its end.
  QTest::newRow("Up on the first line")
      << QStringLiteral("abc\ndef") << 2 << QStringList{"Up"} << 0 << 0;
  QTest::newRow("Down on the last line")
      << QStringLiteral("abc\ndef") << 5 << QStringList{"Down"} << 7 << 7;
  // Home at 7 goes to 5, the line start after the CR LF; End at 1 stops at 3, before the CR.
  QTest::newRow("Home") << QStringLiteral("abc\r\ndef") << 7 << QStringList{"Home"} << 5 << 5;
  QTest::newRow("End") << QStringLiteral("abc\r\ndef") << 1 << QStringList{"End"} << 3 << 3;
  QTest::newRow("Ctrl+End") << QStringLiteral("abc\ndef") << 1 << QStringList{"Ctrl+End"} << 7 << 7;
  QTest::newRow("Ctrl+Home") << QStringLiteral("abc\ndef") << 5 << QStringList{"Ctrl+Home"} << 0
                             << 0;
  QTest::newRow("Ctrl+Right") << QStringLiteral("foo bar") << 0 << QStringList{"Ctrl+Right"} << 4
                              << 4;
  QTest::newRow("Ctrl+Left") << QStringLiteral("foo bar") << 7 << QStringList{"Ctrl+Left"} << 4
                             << 4;
  QTest::newRow("Shift+Right twice")
      << QStringLiteral("abcd") << 1 << QStringList{"Shift+Right", "Shift+Right"} << 1 << 3;
  QTest::newRow("Shift+Down over CRLF") << crlf << 1 << QStringList{"Shift+Down"} << 1 << 5;
  QTest::newRow("Shift+Up") << QStringLiteral("abc\ndef") << 5 << QStringList{"Shift+Up"} << 5 << 1;
  QTest::newRow("Shift+End, Shift+Home")
      << QStringLiteral("abc") << 1 << QStringList{"Shift+End", "Shift+Home"} << 1 << 0;
  QTest::newRow("Ctrl+Shift+End") << QStringLiteral("ab\ncd") << 1 << QStringList{"Ctrl+Shift+End"}
                                  << 1 << 5;
  QTest::newRow("Ctrl+Shift+Right")
      << QStringLiteral("foo bar") << 0 << QStringList{"Ctrl+Shift+Right"} << 0 << 4;
  QTest::newRow("Left ends a selection at its start")
      << QStringLiteral("abcd") << 1 << QStringList{"Shift+Right", "Shift+Right", "Left"} << 1 << 1;
  QTest::newRow("Right ends a selection at its end")
      << QStringLiteral("abcd") << 3 << QStringList{"Shift+Left", "Shift+Left", "Right"} << 3 << 3;
  // Ctrl+A selects the whole page, with anchor 0 and position 6.
  QTest::newRow("Ctrl+A") << crlf << 1 << QStringList{"Ctrl+A"} << 0 << 6;
  // In a line read from the right, Left goes on and Right back, as drawn.
  const QString hebrew = QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD\nabc");
  // The Hebrew line spans 0 to 9 with a space at 4; Left moves forward through it, from 0 to 2 in
  // two presses.
  QTest::newRow("Left in a line read from the right")
      << hebrew << 0 << QStringList{"Left", "Left"} << 2 << 2;
  QTest::newRow("Right in a line read from the right")
      << hebrew << 3 << QStringList{"Right"} << 2 << 2;
  // Ctrl+Left from 0 goes to 5, the start of the second word.
  QTest::newRow("Ctrl+Left in a line read from the right")
      << hebrew << 0 << QStringList{"Ctrl+Left"} << 5 << 5;
  QTest::newRow("Ctrl+Right in a line read from the right")
      << hebrew << 7 << QStringList{"Ctrl+Right"} << 5 << 5;
  QTest::newRow("Shift+Left in a line read from the right")
      << hebrew << 1 << QStringList{"Shift+Left", "Shift+Left"} << 1 << 3;
  QTest::newRow("Right ends a selection on the right")
      << hebrew << 1 << QStringList{"Shift+Left", "Shift+Left", "Right"} << 1 << 1;
  // End at 4 goes to 9; Shift+Home then selects back to 0 and leaves the anchor at 9.
  QTest::newRow("Home and End in a line read from the right")
      << hebrew << 4 << QStringList{"End", "Shift+Home"} << 9 << 0;
  // In the Latin line that follows, which starts at 10, Left moves back as usual.
  QTest::newRow("Left in a line after one read from the right")
      << hebrew << 12 << QStringList{"Left"} << 11 << 11;
  // The second line starts at 7 and holds the wide character at index 9; Down from 3 is expected
  // to land at 10, just after it.
  QTest::newRow("Down between lines read from the right, onto the middle of a wide character")
      << QStringLiteral("\u05D0\u05D1\u05D2\u05D3\u05D4\u05D5\n\u05D0\u05D1\u6F22\u05D2\n\u05D0")
      << 3 << QStringList{"Down"} << 10 << 10;
  // Up from 10, the start of the Latin line on its left, lands at 9, the end of the line above,
  // which is drawn on its left.
  QTest::newRow("Up from the left onto a line read from the right lands at its left end")
      << hebrew << 10 << QStringList{"Up"} << 9 << 9;
}

void PageViewTest::navigation()
{
  QFETCH(QString, page);
  QFETCH(int, cursor);
  QFETCH(QStringList, keys);
  QFETCH(int, anchor);
  QFETCH(int, position);
  Window w(page);
  QVERIFY(w.ready());
  w.buffer.select(cursor, cursor);
  press(keys);
  QCOMPARE(w.buffer.anchor(), anchor);
  QCOMPARE(w.buffer.position(), position);
  QCOMPARE(w.buffer.page(), page);
}

void PageViewTest::pageKeysMoveViewAndCursor()
{
  // Two hundred CR LF lines, more than a page, so PgDown has room to move twice.
  Window w(numberedLines(200, QStringLiteral("\r\n")));
  QVERIFY(w.ready());
  const LineIndex& index = w.buffer.lines();
  const int shown = w.view->linesShown();
  QVERIFY(shown > 2);
  w.buffer.select(2, 2);
  press({"PgDown"});
  QCOMPARE(index.lineOf(w.buffer.position()), shown);
  QCOMPARE(w.buffer.position() - index.lineStart(shown), 2);
  QCOMPARE(w.view->firstLine(), shown);
  press({"PgDown"});
  QCOMPARE(index.lineOf(w.buffer.position()), 2 * shown);
  QCOMPARE(w.view->firstLine(), 2 * shown);
  press({"PgUp"});
  QCOMPARE(index.lineOf(w.buffer.position()), shown);
  QCOMPARE(w.view->firstLine(), shown);
  const int anchor = w.buffer.position();
  // With Shift the anchor stays and the selection grows by a page.
  press({"Shift+PgDown"});
  QCOMPARE(w.buffer.anchor(), anchor);
  QCOMPARE(index.lineOf(w.buffer.position()), 2 * shown);
  // On the last line PgDown stays at the end of the page, with the view scrolled as far as the bar
  // goes.
  press({"Ctrl+End", "PgDown"});
  QCOMPARE(w.buffer.position(), int(w.buffer.page().size()));
  QCOMPARE(w.view->firstLine(), w.view->verticalScrollBar()->maximum());
}

void PageViewTest::undoRedoKeys()
{
  Window w(QStringLiteral("ab\r\ncd"));
  QVERIFY(w.ready());
  w.buffer.select(2, 2);
  // Typed text, a line break and more typing make three undo steps: q, then the CR LF, then xyz.
  press({"=xyz", "Return", "=q"});
  QCOMPARE(w.buffer.page(), QStringLiteral("abxyz\r\nq\r\ncd"));
  press({"Ctrl+Z"});
  QCOMPARE(w.buffer.page(), QStringLiteral("abxyz\r\n\r\ncd"));
  press({"Ctrl+Z"});
  QCOMPARE(w.buffer.page(), QStringLiteral("abxyz\r\ncd"));
  press({"Ctrl+Z"});
  QCOMPARE(w.buffer.page(), QStringLiteral("ab\r\ncd"));
  QCOMPARE(w.buffer.position(), 2);
  press({"Ctrl+Z"}); // nothing more to undo
  QCOMPARE(w.buffer.page(), QStringLiteral("ab\r\ncd"));
  // Redo steps forward again; after three redo steps nothing is left to redo.
  press({"Ctrl+Shift+Z", "Ctrl+Shift+Z"});
  QCOMPARE(w.buffer.page(), QStringLiteral("abxyz\r\n\r\ncd"));
  press({"Ctrl+Shift+Z"});
  QCOMPARE(w.buffer.page(), QStringLiteral("abxyz\r\nq\r\ncd"));
  QVERIFY(!w.buffer.canRedo());

  // Backspaces in a row undo as one.
  press({"Backspace", "Backspace", "Backspace"});
  // The three Backspaces take q, the CR LF and z.
  QCOMPARE(w.buffer.page(), QStringLiteral("abxy\r\ncd"));
  press({"Ctrl+Z"});
  QCOMPARE(w.buffer.page(), QStringLiteral("abxyz\r\nq\r\ncd"));

  // Typed, saved, undone and typed again: the saved page can no longer
  // come back, and the page reads changed.
  press({"End", "=s"});
  // Marks the page holding s as saved. Undoing s and typing t drops the redo of s, so the saved
  // state can no longer come back and the buffer reads as modified.
  w.buffer.setModified(false);
  press({"Ctrl+Z", "=t"});
  QCOMPARE(w.buffer.page(), QStringLiteral("abxyz\r\nqt\r\ncd"));
  QVERIFY(w.buffer.isModified());
}

// Columns: the page, the selection, the clipboard text before, the keys, the clipboard text after
// and the page expected.
void PageViewTest::clipboardKeys_data()
{
  QTest::addColumn<QString>("page");
  QTest::addColumn<int>("anchor");
  QTest::addColumn<int>("position");
  QTest::addColumn<QString>("clipboardBefore");
  QTest::addColumn<QStringList>("keys");
  QTest::addColumn<QString>("clipboardAfter");
  QTest::addColumn<QString>("expected");

  const QString crlf = QStringLiteral("xx\r\nab\r\ncd");
  // Copied CR LF line ends reach the clipboard as LF.
  QTest::newRow("Ctrl+C, line ends as LF")
      << crlf << 4 << 10 << QString() << QStringList{"Ctrl+C"} << QStringLiteral("ab\ncd") << crlf;
  QTest::newRow("Ctrl+Insert") << crlf << 4 << 10 << QString() << QStringList{"Ctrl+Ins"}
                               << QStringLiteral("ab\ncd") << crlf;
  // With nothing selected, Ctrl+C leaves the clipboard as it was.
  QTest::newRow("Ctrl+C without a selection")
      << crlf << 4 << 4 << QStringLiteral("kept") << QStringList{"Ctrl+C"} << QStringLiteral("kept")
      << crlf;
  // A selection made backwards, from anchor 10 to position 4, cuts the same text.
  QTest::newRow("Ctrl+X") << crlf << 10 << 4 << QString() << QStringList{"Ctrl+X"}
                          << QStringLiteral("ab\ncd") << QStringLiteral("xx\r\n");
  QTest::newRow("Ctrl+X, Ctrl+V") << crlf << 4 << 10 << QString() << QStringList{"Ctrl+X", "Ctrl+V"}
                                  << QStringLiteral("ab\ncd") << crlf;
  // Pasted LF becomes CR LF on a CR LF page, and two pastes at 2 put the text in twice.
  QTest::newRow("Ctrl+V twice, LF made CRLF")
      << crlf << 2 << 2 << QStringLiteral("p\nq") << QStringList{"Ctrl+V", "Ctrl+V"}
      << QStringLiteral("p\nq") << QStringLiteral("xxp\r\nqp\r\nq\r\nab\r\ncd");
  // Pasted CR LF becomes LF on an LF page.
  QTest::newRow("Shift+Insert, CRLF made LF")
      << QStringLiteral("ab\ncd") << 1 << 1 << QStringLiteral("p\r\nq") << QStringList{"Shift+Ins"}
      << QStringLiteral("p\r\nq") << QStringLiteral("ap\nqb\ncd");
  QTest::newRow("Ctrl+V replaces the selection")
      << QStringLiteral("abcd") << 1 << 3 << QStringLiteral("X") << QStringList{"Ctrl+V"}
      << QStringLiteral("X") << QStringLiteral("aXd");
  QTest::newRow("Ctrl+A, Ctrl+C") << crlf << 0 << 0 << QString() << QStringList{"Ctrl+A", "Ctrl+C"}
                                  << QStringLiteral("xx\nab\ncd") << crlf;
}

void PageViewTest::clipboardKeys()
{
  QFETCH(QString, page);
  QFETCH(int, anchor);
  QFETCH(int, position);
  QFETCH(QString, clipboardBefore);
  QFETCH(QStringList, keys);
  QFETCH(QString, clipboardAfter);
  QFETCH(QString, expected);
  Window w(page);
  QVERIFY(w.ready());
  // The clipboard is set before the selection, so each row starts from a known clipboard.
  QApplication::clipboard()->setText(clipboardBefore);
  w.buffer.select(anchor, position);
  press(keys);
  QCOMPARE(QApplication::clipboard()->text(), clipboardAfter);
  QCOMPARE(w.buffer.page(), expected);
}

void PageViewTest::windowShortcuts_data()
{
  QTest::addColumn<QString>("key");
  QTest::addColumn<bool>("window");

  // Keys the view leaves to the window's shortcuts, so the action fires.
  for (const char* key : {"Ctrl+O", "Ctrl+S", "Ctrl+N", "Ctrl+W", "Escape", "F5", "Alt+F"})
    QTest::newRow(key) << QString::fromLatin1(key) << true;
  // Keys the view keeps for itself, so the window's action never fires.
  for (const char* key : {"Ctrl+C", "Ctrl+V", "Ctrl+X", "Ctrl+Z", "Ctrl+Shift+Z", "Ctrl+A", "Left",
                          "Shift+End", "Ctrl+Home", "Return", "Backspace", "Del", "Tab", "A"})
    QTest::newRow(key) << QString::fromLatin1(key) << false;
}

void PageViewTest::windowShortcuts()
{
  QFETCH(QString, key);
  QFETCH(bool, window);
  Window w(QStringLiteral("abc\ndef"));
  // A window action with the row's key as its shortcut; the spy counts how often it fires.
  auto* action = new QAction(&w);
  action->setShortcut(QKeySequence(key));
  w.addAction(action);
  QSignalSpy triggered(action, &QAction::triggered);
  QVERIFY(w.ready());
  // A selection, so that copy and cut have something to act on.
  w.buffer.select(1, 2);
  press({key});
  QCOMPARE(triggered.count(), window ? 1 : 0);
  // Focus stays in the view whichever way the key went.
  QVERIFY(w.view->hasFocus());
}

void PageViewTest::unhandledKeysReachTheWindow_data()
{
  QTest::addColumn<QString>("key");
  for (const char* key : {"Escape", "F2", "Alt+X", "Ctrl+Q"})
    QTest::newRow(key) << QString::fromLatin1(key);
}

void PageViewTest::unhandledKeysReachTheWindow()
{
  QFETCH(QString, key);
  Window w(QStringLiteral("abc"));
  QVERIFY(w.ready());
  w.buffer.select(1, 1);
  press({key});
  // After the modifier's own key, if any.
  QVERIFY(!w.keysSeen.isEmpty());
  // The last key to reach the window is the row's key itself, and neither the page nor the cursor
  // has changed.
  QCOMPARE(w.keysSeen.last(), QKeySequence(key)[0]);
  QCOMPARE(w.buffer.page(), QStringLiteral("abc"));
  QCOMPARE(w.buffer.position(), 1);
}

void PageViewTest::tabTypesShiftTabLeaves()
{
  Window w(QStringLiteral("ab"));
  QVERIFY(w.ready());
  w.buffer.select(1, 1);
  // Tab types a tab each time and keeps the focus in the view.
  press({"Tab", "Tab"});
  QCOMPARE(w.buffer.page(), QStringLiteral("a\t\tb"));
  QVERIFY(w.view->hasFocus());
  // Shift+Tab types nothing and moves the focus to the line edit.
  press({"Shift+Tab"});
  QCOMPARE(w.buffer.page(), QStringLiteral("a\t\tb"));
  QVERIFY(w.other->hasFocus());
}

void PageViewTest::contextMenu()
{
  Window w(QStringLiteral("ab\r\ncd"));
  QVERIFY(w.ready());
  // An empty clipboard, so Paste starts out disabled.
  QApplication::clipboard()->clear();
  std::unique_ptr<QMenu> menu(w.view->createContextMenu());
  const QStringList names{"Undo", "Redo", "Cut", "Copy", "Paste", "Delete", "Select All"};
  for (const QString& name : names)
    QVERIFY2(actionNamed(menu.get(), name), qPrintable(name));
  QCOMPARE(menu->actions().size(), names.size() + 2); // and two separators
  // With nothing selected, nothing to undo or redo and an empty clipboard, only Select All is
  // enabled.
  for (const QString& name : names)
    QCOMPARE(actionNamed(menu.get(), name)->isEnabled(), name == "Select All");
  // Copy's label ends with the platform's own text for the copy shortcut.
  QVERIFY(actionNamed(menu.get(), "Copy")
              ->text()
              .endsWith(QKeySequence(QKeySequence::Copy).toString(QKeySequence::NativeText)));

  actionNamed(menu.get(), "Select All")->trigger();
  // Select All covers the whole page, 6 code units.
  QCOMPARE(w.buffer.selectionLength(), 6);
  // A fresh menu is made after each change and its states are checked again.
  menu.reset(w.view->createContextMenu());
  actionNamed(menu.get(), "Copy")->trigger();
  // Copy puts the text on the clipboard with LF line ends.
  QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("ab\ncd"));
  menu.reset(w.view->createContextMenu());
  QVERIFY(actionNamed(menu.get(), "Paste")->isEnabled());
  QVERIFY(actionNamed(menu.get(), "Cut")->isEnabled());
  // Delete removes the selection and leaves the page empty.
  actionNamed(menu.get(), "Delete")->trigger();
  QCOMPARE(w.buffer.page(), QString());

  menu.reset(w.view->createContextMenu());
  QVERIFY(actionNamed(menu.get(), "Undo")->isEnabled());
  // With the page empty and nothing selected, Copy is off and Undo is on.
  QVERIFY(!actionNamed(menu.get(), "Copy")->isEnabled());
  actionNamed(menu.get(), "Undo")->trigger();
  QCOMPARE(w.buffer.page(), QStringLiteral("ab\r\ncd"));
  menu.reset(w.view->createContextMenu());
  QVERIFY(actionNamed(menu.get(), "Redo")->isEnabled());

  w.buffer.select(1, 1);
  menu.reset(w.view->createContextMenu());
  actionNamed(menu.get(), "Paste")->trigger();
  // Pasting ab\ncd at 1 inserts it with CR LF ends: a + ab\r\ncd + b\r\ncd.
  QCOMPARE(w.buffer.page(), QStringLiteral("aab\r\ncdb\r\ncd"));
  w.buffer.select(0, 3);
  menu.reset(w.view->createContextMenu());
  actionNamed(menu.get(), "Cut")->trigger();
  QCOMPARE(w.buffer.page(), QStringLiteral("\r\ncdb\r\ncd"));
  // Cut puts the three removed letters on the clipboard.
  QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("aab"));
}

void PageViewTest::contextMenuShownByRightButton()
{
  Window w(QStringLiteral("abc"));
  QVERIFY(w.ready());
  const QPoint at = pointOf(w.view, 1);
  // A mouse context-menu event at the point of position 1, with its global position, as the right
  // button sends it.
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, w.viewport()->mapToGlobal(at));
  QApplication::sendEvent(w.viewport(), &event);
  QMenu* menu = w.view->findChild<QMenu*>();
  QVERIFY(menu);
  // The menu is a child of the view and may appear only once the event loop has run, so the check
  // retries.
  QTRY_VERIFY(menu->isVisible());
  QVERIFY(actionNamed(menu, "Select All"));
  menu->close();
  QTRY_VERIFY(!w.view->findChild<QMenu*>()); // deleted once closed
}

void PageViewTest::contextMenuWhenDisabled()
{
  Window w(QStringLiteral("abc"));
  QVERIFY(w.ready());
  QApplication::clipboard()->setText(QStringLiteral("x"));
  // Types d at the start, which leaves something to undo, and then selects it.
  press({"=d", "Shift+Left"});
  w.view->setEnabled(false);
  std::unique_ptr<QMenu> menu(w.view->createContextMenu());
  // While disabled, the view offers no editing action and only Copy stays enabled.
  for (const char* name : {"Undo", "Cut", "Paste", "Delete"})
    QVERIFY2(!actionNamed(menu.get(), name)->isEnabled(), name);
  QVERIFY(actionNamed(menu.get(), "Copy")->isEnabled());
  // Calling the editing slots directly changes nothing either.
  w.view->paste();
  w.view->cut();
  w.view->undo();
  QCOMPARE(w.buffer.page(), QStringLiteral("dabc"));
}

void PageViewTest::clickAndDragOnLongLine()
{
  // An 8-million-letter line followed by a short one, so the view works with coordinates far from
  // zero.
  const QString page = longLine() + QStringLiteral("\r\nshort");
  Window w(page);
  QVERIFY(w.ready());
  PageView* view = w.view;
  QScrollBar* bar = view->horizontalScrollBar();
  const qreal cell = QFontMetricsF(view->font()).horizontalAdvance(QLatin1Char('x'));
  // The horizontal range covers at least the long line's cells less one viewport width; the 7
  // taken off is the length of \r\nshort.
  QVERIFY(bar->maximum() >= qint64(page.size() - 7) * cell - view->viewport()->width());

  // Scrolled so that the target is 100 px into the view.
  const int target = 5'000'003;
  // Scrolls by the target's offset from x 100, which puts the target 100 px into the viewport.
  bar->setValue(bar->value() + view->cursorRect(target).x() - 100);
  const int scrolled = bar->value();
  QVERIFY(scrolled > 1'000'000);
  // Five million cells from position 0, the cursor is still target * cell away to within a pixel,
  // so no rounding error builds up.
  QVERIFY(qAbs(view->cursorRect(target).x() - view->cursorRect(0).x() - target * cell) <= 1);
  QVERIFY(qAbs(view->cursorRect(target).x() - 100) <= 1);

  QTest::mouseClick(w.viewport(), Qt::LeftButton, {}, pointOf(view, target));
  QCOMPARE(w.buffer.position(), target);
  QCOMPARE(w.buffer.anchor(), target);
  // A click does not scroll.
  QCOMPARE(bar->value(), scrolled);

  // A little right of a character's middle is after it.
  const QPoint afterMiddle(view->cursorRect(target).x() + int(cell * 0.7), pointOf(view, 0).y());
  // A point 0.7 of a cell into the target character is past its middle, so the click lands at
  // target + 1.
  QTest::mouseClick(w.viewport(), Qt::LeftButton, {}, afterMiddle);
  QCOMPARE(w.buffer.position(), target + 1);

  // A press, two moves and a release select 20 characters without scrolling.
  QTest::mousePress(w.viewport(), Qt::LeftButton, {}, pointOf(view, target));
  QTest::mouseMove(w.viewport(), pointOf(view, target + 10));
  QTest::mouseMove(w.viewport(), pointOf(view, target + 20));
  QTest::mouseRelease(w.viewport(), Qt::LeftButton, {}, pointOf(view, target + 20));
  QCOMPARE(w.buffer.anchor(), target);
  QCOMPARE(w.buffer.position(), target + 20);
  QCOMPARE(w.buffer.selectedText(), page.mid(target, 20));
  QCOMPARE(bar->value(), scrolled);

  // A click with Shift moves the position and keeps the anchor.
  QTest::mouseClick(w.viewport(), Qt::LeftButton, Qt::ShiftModifier, pointOf(view, target + 30));
  QCOMPARE(w.buffer.anchor(), target);
  QCOMPARE(w.buffer.position(), target + 30);

  // The line below: a click there goes to the short line's end.
  const QPoint below(pointOf(view, target).x(),
                     pointOf(view, target).y() + view->cursorRect(0).height());
  // short has five letters, so a click this far right on its line lands at its end, which is the
  // end of the page.
  QTest::mouseClick(w.viewport(), Qt::LeftButton, {}, below);
  QCOMPARE(w.buffer.position(), int(page.size()));
}

void PageViewTest::clickGoesToTheNearerSide_data()
{
  QTest::addColumn<QString>("page");
  QTest::addColumn<int>("at");         // the character clicked
  QTest::addColumn<qreal>("fraction"); // how far into its width
  QTest::addColumn<int>("position");
  // A wide character, an emoji of two code units and a tab, each wider than a plain letter. The
  // emoji's right part gives 3, past both of its code units.
  const QString wide = QStringLiteral("a\u4e16b");
  const QString emoji = QStringLiteral("a\U0001F600b");
  const QString tab = QStringLiteral("a\tb");
  QTest::newRow("plain, left part") << QStringLiteral("abc") << 1 << 0.3 << 1;
  QTest::newRow("plain, right part") << QStringLiteral("abc") << 1 << 0.7 << 2;
  QTest::newRow("wide, left part") << wide << 1 << 0.35 << 1;
  QTest::newRow("wide, right part") << wide << 1 << 0.65 << 2;
  QTest::newRow("emoji, left part") << emoji << 1 << 0.35 << 1;
  QTest::newRow("emoji, right part") << emoji << 1 << 0.65 << 3;
  // A tab that reaches across several cells splits at its middle, with 0.45 and 0.55 falling on
  // either side.
  QTest::newRow("tab, left part") << tab << 1 << 0.45 << 1;
  QTest::newRow("tab, right part") << tab << 1 << 0.55 << 2;
}

// A click inside a character puts the cursor on the side of it nearer to the
// point, whatever the character's width.
void PageViewTest::clickGoesToTheNearerSide()
{
  QFETCH(QString, page);
  QFETCH(int, at);
  QFETCH(qreal, fraction);
  QFETCH(int, position);
  // The page twice, on two lines.
  Window w(page + QStringLiteral("\n") + page);
  QVERIFY(w.ready());
  const int left = w.view->cursorRect(at).x();
  const int right = w.view->cursorRect(w.buffer.nextPosition(at)).x();
  // At least 5 px wide, so the fractions fall on distinct pixels.
  QVERIFY(right - left >= 5);
  // For a character from x 20 to x 30 and a fraction of 0.7, the click is at 20 + 7 = 27.
  const QPoint point(left + int(std::lround((right - left) * fraction)), pointOf(w.view, 0).y());
  QTest::mouseClick(w.viewport(), Qt::LeftButton, {}, point);
  QCOMPARE(w.buffer.position(), position);
}

void PageViewTest::longLineEndAndHomeScroll()
{
  const QString page = longLine();
  Window w(page);
  QVERIFY(w.ready());
  QScrollBar* bar = w.view->horizontalScrollBar();
  // End scrolls the bar to its maximum and brings the cursor into sight.
  press({"End"});
  QCOMPARE(w.buffer.position(), int(page.size()));
  QVERIFY(w.viewport()->rect().contains(w.view->cursorRect(w.buffer.position()).topLeft()));
  QCOMPARE(bar->value(), bar->maximum());
  // Typing at the far end keeps the cursor in sight.
  press({"=!"});
  QVERIFY(w.buffer.page().endsWith(QLatin1Char('!')));
  QVERIFY(w.viewport()->rect().contains(w.view->cursorRect(w.buffer.position()).topLeft()));
  // Home goes to 0 and scrolls all the way back.
  press({"Home"});
  QCOMPARE(w.buffer.position(), 0);
  QCOMPARE(bar->value(), 0);
}

void PageViewTest::doubleClickSelectsWordsAndDragExtends()
{
  // Positions: foo 0-2, bar_baz 4-10, two spaces 11-12, qux 13-15, the dot 16, quux 17-20, CR LF
  // 21-22.
  const QString page = QStringLiteral("foo bar_baz  qux.quux\r\nnext");
  Window w(page);
  QVERIFY(w.ready());
  QWidget* port = w.viewport();
  PageView* view = w.view;

  // On a word, on spaces, on a run of others, past the line's end; on the
  // right part of a word's last character, which is still that word's.
  const struct {
    // at is the position clicked, and from and to are the selection expected. rightPart clicks
    // three quarters into the character instead of near its start.
    int at, from, to;
    bool rightPart = false;
  } cases[] = {{5, 4, 11},   {11, 11, 13},    {16, 16, 17},      {0, 0, 3},
               {21, 17, 21}, {2, 0, 3, true}, {10, 4, 11, true}, {16, 16, 17, true}};
  // Three quarters into the character at pos.
  const auto rightPartOf = [&](int pos) {
    const int left = view->cursorRect(pos).x();
    return QPoint(left + (view->cursorRect(pos + 1).x() - left) * 3 / 4, pointOf(view, pos).y());
  };
  for (const auto& c : cases) {
    // 21 is the line's end; a point 40 px beyond it is past the end, which selects the last word,
    // quux.
    const QPoint at = c.at == 21    ? pointOf(view, 21) + QPoint(40, 0)
                      : c.rightPart ? rightPartOf(c.at)
                                    : pointOf(view, c.at);
    QTest::mouseClick(port, Qt::LeftButton, {}, at);
    // A click, then a double click and a release, as the mouse sends them.
    QTest::mouseDClick(port, Qt::LeftButton, {}, at);
    QTest::mouseRelease(port, Qt::LeftButton, {}, at);
    QCOMPARE(w.buffer.selectionStart(), c.from);
    QCOMPARE(w.buffer.selectionStart() + w.buffer.selectionLength(), c.to);
  }

  // Held after the double click, the selection grows by words either way.
  QTest::mouseClick(port, Qt::LeftButton, {}, pointOf(view, 6));
  QTest::mouseDClick(port, Qt::LeftButton, {}, pointOf(view, 6));
  // Moving onto qux grows the selection from bar_baz to the end of qux, at 16.
  QTest::mouseMove(port, pointOf(view, 14));
  QCOMPARE(w.buffer.anchor(), 4);
  QCOMPARE(w.buffer.position(), 16);
  QTest::mouseMove(port, rightPartOf(15)); // the end of "qux", not the "." after it
  QCOMPARE(w.buffer.anchor(), 4);
  QCOMPARE(w.buffer.position(), 16);
  // Moving before the word turns the selection around: the anchor moves to the word's far end, 11,
  // and the position to the start of foo.
  QTest::mouseMove(port, pointOf(view, 1));
  QCOMPARE(w.buffer.anchor(), 11);
  QCOMPARE(w.buffer.position(), 0);
  QTest::mouseRelease(port, Qt::LeftButton, {}, pointOf(view, 1));
  QTest::mouseMove(port, pointOf(view, 18)); // no button: nothing
  QCOMPARE(w.buffer.position(), 0);
}

void PageViewTest::tripleClickSelectsTheLine()
{
  // Positions: one two 0-6, CR LF 7-8, three 9-13, four 15-18, CR LF 19-20, five 21-24.
  Window w(QStringLiteral("one two\r\nthree four\r\nfive"));
  QVERIFY(w.ready());
  QWidget* port = w.viewport();
  const QPoint at = pointOf(w.view, 11); // in "three"
  QTest::mouseClick(port, Qt::LeftButton, {}, at);
  QTest::mouseDClick(port, Qt::LeftButton, {}, at);
  QTest::mouseRelease(port, Qt::LeftButton, {}, at);
  // The double click selects three, from 9 to 14.
  QCOMPARE(w.buffer.selectionStart(), 9);
  QCOMPARE(w.buffer.selectionLength(), 5);
  QTest::mouseClick(port, Qt::LeftButton, {}, at); // the third: the line, its end too
  QCOMPARE(w.buffer.selectionStart(), 9);
  // The third click selects the line together with its CR LF, 12 code units.
  QCOMPARE(w.buffer.selectionLength(), 12);
  press({"=X"});
  QCOMPARE(w.buffer.page(), QStringLiteral("one two\r\nXfive"));
  // Undoes the typed X so the next part starts from the original page.
  press({"Ctrl+Z"});

  // Held, it goes on by lines; a fourth click is a click again.
  QTest::mouseClick(port, Qt::LeftButton, {}, at);
  QTest::mouseDClick(port, Qt::LeftButton, {}, at);
  QTest::mouseRelease(port, Qt::LeftButton, {}, at);
  // The third press is held: moving up selects whole lines back to 0, with the anchor after the
  // clicked line's CR LF, at 21.
  QTest::mousePress(port, Qt::LeftButton, {}, at);
  QTest::mouseMove(port, pointOf(w.view, 1));
  QCOMPARE(w.buffer.anchor(), 21);
  QCOMPARE(w.buffer.position(), 0);
  QTest::mouseRelease(port, Qt::LeftButton, {}, pointOf(w.view, 1));
  // A fourth click places the cursor.
  QTest::mouseClick(port, Qt::LeftButton, {}, pointOf(w.view, 1));
  QCOMPARE(w.buffer.selectionLength(), 0);
  QCOMPARE(w.buffer.position(), 1);

  // A third click elsewhere places the cursor.
  QTest::mouseClick(port, Qt::LeftButton, {}, at);
  QTest::mouseDClick(port, Qt::LeftButton, {}, at);
  QTest::mouseRelease(port, Qt::LeftButton, {}, at);
  QTest::mouseClick(port, Qt::LeftButton, {}, pointOf(w.view, 23));
  QCOMPARE(w.buffer.selectionLength(), 0);
  QCOMPARE(w.buffer.position(), 23);
}

void PageViewTest::selectionDraggedIsMovedOrCopied_data()
{
  QTest::addColumn<int>("at");
  QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
  QTest::addColumn<QString>("expected");
  QTest::addColumn<int>("selectionStart");
  QTest::addColumn<int>("selectionLength");

  // "b c" of "a b c\r\nd e" dragged (to -1: into another window).
  const Qt::KeyboardModifiers none, ctrl(Qt::ControlModifier);
  // Positions: a 0, b 2, c 4, CR LF 5-6, d 7, e 9, end 10. Dropping b c at 9 leaves it starting at
  // 9 - 3 = 6, once the text before the drop is gone.
  QTest::newRow("moved on, past a line end")
      << 9 << none << QStringLiteral("a \r\nd b ce") << 6 << 3;
  // At the end of the page the moved text starts at 10 - 3 = 7.
  QTest::newRow("moved to the page's end")
      << 10 << none << QStringLiteral("a \r\nd eb c") << 7 << 3;
  QTest::newRow("moved back") << 0 << none << QStringLiteral("b ca \r\nd e") << 0 << 3;
  // A copy leaves the original in place, so the inserted text starts at 8.
  QTest::newRow("copied with Ctrl") << 8 << ctrl << QStringLiteral("a b c\r\ndb c e") << 8 << 3;
  // A drop at 3, inside the dragged text, changes nothing and keeps the selection from 2 to 5.
  QTest::newRow("onto itself: nothing") << 3 << none << QStringLiteral("a b c\r\nd e") << 2 << 3;
  // Moved away, the text leaves this page and the cursor stays at 2.
  QTest::newRow("moved into another window") << -1 << none << QStringLiteral("a \r\nd e") << 2 << 0;
  QTest::newRow("copied into another window")
      << -1 << ctrl << QStringLiteral("a b c\r\nd e") << 2 << 3;
}

void PageViewTest::selectionDraggedIsMovedOrCopied()
{
  QFETCH(int, at);
  QFETCH(Qt::KeyboardModifiers, modifiers);
  QFETCH(QString, expected);
  QFETCH(int, selectionStart);
  QFETCH(int, selectionLength);
  const QString page = QStringLiteral("a b c\r\nd e");
  Window w(page);
  TestView* view = w.view;
  QVERIFY(w.ready());
  QWidget* port = w.viewport();
  // b c is selected from 2 to 5, and the drag starts from 3, inside it.
  w.buffer.select(2, 5);
  view->dropAt = at < 0 ? QPoint(-1, -1) : pointOf(view, at);
  view->held = modifiers;
  const QPoint from = pointOf(view, 3);
  QTest::mousePress(port, Qt::LeftButton, {}, from);
  QCOMPARE(w.buffer.selectionLength(), 3); // kept while it may be dragged
  // Moving past the start-drag distance begins the drag, so runDrag runs.
  QTest::mouseMove(port, from + QPoint(QApplication::startDragDistance() + 1, 0));
  QTest::mouseRelease(port, Qt::LeftButton, {}, from);
  QCOMPARE(view->drags, 1);
  QCOMPARE(w.buffer.page(), expected);
  QCOMPARE(w.buffer.selectionStart(), selectionStart);
  QCOMPARE(w.buffer.selectionLength(), selectionLength);
  if (expected != page) {
    // A move is undone in one step.
    press({"Ctrl+Z"}); // one step
    QCOMPARE(w.buffer.page(), page);
  }
  // A click on the selection without a drag places the cursor.
  w.buffer.select(2, 5);
  QTest::mouseClick(port, Qt::LeftButton, {}, pointOf(view, 3));
  // No second drag ran.
  QCOMPARE(view->drags, 1);
  QCOMPARE(w.buffer.selectionLength(), 0);
  QCOMPARE(w.buffer.position(), 3);
}

void PageViewTest::dragBelowScrollsAndSelects()
{
  Window w(numberedLines(300));
  QVERIFY(w.ready());
  QWidget* port = w.viewport();
  QTest::mousePress(port, Qt::LeftButton, {}, pointOf(w.view, 2));
  // A point 30 px below the viewport, outside it.
  const QPoint below(port->width() / 2, port->height() + 30);
  QTest::mouseMove(port, below);
  // The held button scrolls on by itself while the mouse is outside.
  QTRY_VERIFY(w.view->firstLine() > 5);
  QTest::mouseRelease(port, Qt::LeftButton, {}, below);
  const int first = w.view->firstLine();
  QCOMPARE(w.buffer.anchor(), 2);
  // The position ends on a line in sight, and the anchor stays where the press was.
  QVERIFY(w.buffer.lines().lineOf(w.buffer.position()) >= first);
  QVERIFY(w.buffer.lines().lineOf(w.buffer.position()) <= first + w.view->linesShown());
}

// A question (a tool's new document, say) opened during a drag takes the
// button's release: the drag ends with the button all the same, and the
// selection stops growing, so the next key replaces only what was selected
// when the button went up.
void PageViewTest::dragEndsWhenADialogTookItsRelease()
{
  Window w(numberedLines(300));
  QVERIFY(w.ready());
  // Through the window, as the system delivers the mouse: a window blocked
  // by a dialog gets none of it.
  QWindow* handle = w.windowHandle();
  const QPoint origin = w.viewport()->mapTo(&w, QPoint());
  QTest::mousePress(handle, Qt::LeftButton, {}, origin + pointOf(w.view, 2));
  const QPoint below = origin + QPoint(w.viewport()->width() / 2, w.viewport()->height() + 30);
  QTest::mouseMove(handle, below);
  QDialog question(&w);
  question.setModal(true);
  question.show();
  QVERIFY(QTest::qWaitForWindowExposed(&question));
  // The modal dialog blocks the window, so this release never reaches the view.
  QTest::mouseRelease(handle, Qt::LeftButton, {}, below);
  question.reject();
  // With the dialog gone, the window is active again and the view has focus.
  QVERIFY(w.ready());

  const int position = w.buffer.position();
  const int first = w.view->firstLine();
  // Each timer of the view runs once, as the event loop would run them.
  const auto timers = QAbstractEventDispatcher::instance()->registeredTimers(w.view);
  // Three rounds, so a scroll timer still running would have moved the view or the cursor.
  for (int round = 0; round < 3; ++round)
    for (const auto& timer : timers) {
      QTimerEvent tick(timer.timerId);
      QApplication::sendEvent(w.view, &tick);
    }
  QCOMPARE(w.buffer.position(), position);
  QCOMPARE(w.view->firstLine(), first);
  const QString before = w.buffer.page();
  const int from = w.buffer.selectionStart();
  const int length = w.buffer.selectionLength();
  press({"=q"});
  // The typed q replaces exactly the selection as it stood when the view stopped.
  QCOMPARE(w.buffer.page(), QString(before).replace(from, length, QStringLiteral("q")));
}

void PageViewTest::dropInsertsText_data()
{
  QTest::addColumn<QString>("page");
  QTest::addColumn<int>("anchor");
  QTest::addColumn<int>("position");
  QTest::addColumn<int>("at");
  QTest::addColumn<QString>("dropped");
  QTest::addColumn<QString>("expected");

  // Dropped LF becomes CR LF; the drop at 5 falls between c and d.
  QTest::newRow("CRLF page") << QStringLiteral("ab\r\ncd") << 0 << 0 << 5 << QStringLiteral("XY\nZ")
                             << QStringLiteral("ab\r\ncXY\r\nZd");
  // A drop elsewhere neither replaces nor moves the selection from 0 to 2.
  QTest::newRow("a selection elsewhere stays text")
      << QStringLiteral("abcd") << 0 << 2 << 3 << QStringLiteral("X") << QStringLiteral("abcXd");
  QTest::newRow("at the line end") << QStringLiteral("ab\ncd") << 0 << 0 << 2 << QStringLiteral("!")
                                   << QStringLiteral("ab!\ncd");
}

void PageViewTest::dropInsertsText()
{
  QFETCH(QString, page);
  QFETCH(int, anchor);
  QFETCH(int, position);
  QFETCH(int, at);
  QFETCH(QString, dropped);
  QFETCH(QString, expected);
  Window w(page);
  QVERIFY(w.ready());
  w.buffer.select(anchor, position);
  QMimeData data;
  data.setText(dropped);
  const QPoint point = pointOf(w.view, at);
  // Enter, move and drop go straight to the viewport, each proposing a copy.
  QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.viewport(), &enter);
  QVERIFY(enter.isAccepted());
  QDragMoveEvent move(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.viewport(), &move);
  QVERIFY(move.isAccepted());
  QCOMPARE(w.buffer.page(), page); // nothing changes before the drop
  QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.viewport(), &drop);
  QVERIFY(drop.isAccepted());
  QCOMPARE(w.buffer.page(), expected);
  QCOMPARE(w.buffer.selectionLength(), 0);
  // The cursor ends after the dropped text; in the CR LF row that is 5 + (12 - 6) = 11.
  QCOMPARE(w.buffer.position(), at + int(expected.size() - page.size()));
  // One undo removes the drop.
  press({"Ctrl+Z"});
  QCOMPARE(w.buffer.page(), page);
}

void PageViewTest::dropWithoutTextRefused()
{
  Window w(QStringLiteral("abc"));
  QVERIFY(w.ready());
  QMimeData data;
  data.setData(QStringLiteral("image/png"), QByteArray("\x89PNG"));
  QDragEnterEvent enter(pointOf(w.view, 1), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // Starts out unaccepted, so only the view could accept it.
  enter.setAccepted(false);
  QApplication::sendEvent(w.viewport(), &enter);
  QVERIFY(!enter.isAccepted());
}

void PageViewTest::inputMethod()
{
  Window w(QStringLiteral("ab\r\ncd"));
  QVERIFY(w.ready());
  QVERIFY(w.view->testAttribute(Qt::WA_InputMethodEnabled));
  w.buffer.select(4, 5); // "c"
  // A picture taken before composing, to show that the preedit gets drawn.
  const QImage before = w.viewport()->grab().toImage();

  QInputMethodEvent preedit(QStringLiteral("ni"), {});
  QApplication::sendEvent(w.view, &preedit);
  QCOMPARE(w.buffer.page(), QStringLiteral("ab\r\ncd"));
  QVERIFY(w.viewport()->grab().toImage() != before); // shown, not in the page

  QInputMethodEvent commit;
  commit.setCommitString(QStringLiteral("\u4f60"));
  // The committed text replaces the selected c and leaves the cursor after it, at 5.
  QApplication::sendEvent(w.view, &commit);
  QCOMPARE(w.buffer.page(), QStringLiteral("ab\r\n\u4f60d"));
  QCOMPARE(w.buffer.position(), 5);

  // A replacement of the character before the cursor.
  QInputMethodEvent replace;
  replace.setCommitString(QStringLiteral("\u597d"), -1, 1);
  QApplication::sendEvent(w.view, &replace);
  QCOMPARE(w.buffer.page(), QStringLiteral("ab\r\n\u597dd"));

  // The surrounding text is only the cursor's line, with the cursor at 1 within it.
  QCOMPARE(imQuery(w.view, Qt::ImSurroundingText).toString(), QStringLiteral("\u597dd"));
  QCOMPARE(imQuery(w.view, Qt::ImCursorPosition).toInt(), 1);
  QVERIFY(imQuery(w.view, Qt::ImEnabled).toBool());
  const QRect r = imQuery(w.view, Qt::ImCursorRectangle).toRect();
  QVERIFY(w.view->rect().contains(r.topLeft()));
  QCOMPARE(imQuery(w.view, Qt::ImFont).value<QFont>(), w.view->font());
  // The view asks for multi-line input.
  QVERIFY(imQuery(w.view, Qt::ImHints).toInt() & Qt::ImhMultiLine);
}

// The part an input method is converting, in its own colours; the rest of
// its text underlined only.
void PageViewTest::inputMethodsOwnHighlightShown()
{
  Window w(QStringLiteral("abcdef\ncd"));
  QVERIFY(w.ready());
  w.buffer.select(1, 1);
  QTextCharFormat converting;
  converting.setBackground(QColor(Qt::red));
  converting.setForeground(QColor(Qt::blue));
  QTextCharFormat underlined;
  underlined.setUnderlineStyle(QTextCharFormat::SingleUnderline);
  // An underline over all three preedit characters, the converting colours on y at index 1, and
  // the cursor after z.
  QInputMethodEvent preedit(
      QStringLiteral("xyz"),
      {QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, 0, 3, underlined),
       QInputMethodEvent::Attribute(QInputMethodEvent::TextFormat, 1, 1, converting),
       QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, 3, 0, {})});
  QApplication::sendEvent(w.view, &preedit);
  const QImage shot = w.viewport()->grab().toImage();
  // The grab is in device pixels, so view coordinates are scaled by its ratio.
  const qreal scale = shot.devicePixelRatio();
  // Counts the pixels between the x of two cursor places, over the height of the line, for which
  // is holds.
  const auto pixelsOf = [&](int cellFrom, int cellTo, auto is) {
    const int left = w.view->cursorRect(cellFrom).x(), right = w.view->cursorRect(cellTo).x();
    const QRect cells = w.view->cursorRect(1);
    int n = 0;
    for (int y = cells.top(); y <= cells.bottom(); ++y)
      for (int x = left; x < right; ++x)
        n += is(shot.pixel(int(x * scale), int(y * scale)));
    return n;
  };
  const auto red = [](QRgb p) { return p == QColor(Qt::red).rgb(); };
  const auto blue = [](QRgb p) { return qBlue(p) > qRed(p); }; // text more than half over
  // Cell 2 of the line: the second character of the preedit.
  QVERIFY(pixelsOf(2, 3, red) > 0);
  QVERIFY(pixelsOf(2, 3, blue) > 0);
  // x, in cell 1, is only underlined, with no red background.
  QCOMPARE(pixelsOf(1, 2, red), 0);
  QCOMPARE(w.buffer.page(), QStringLiteral("abcdef\ncd"));
}

void PageViewTest::screenReaderReadsAndEdits()
{
  accessibleEvents.clear();
  Window w(QStringLiteral("<p></p>\nx"));
  QVERIFY(w.ready());
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w.view);
  QVERIFY(a);
  QCOMPARE(a->role(), QAccessible::EditableText);
  QVERIFY(a->state().editable);
  QVERIFY(a->state().focused);
  QVERIFY(a->state().multiLine);
  QAccessibleTextInterface* text = a->textInterface();
  QAccessibleEditableTextInterface* editable = a->editableTextInterface();
  QVERIFY(text);
  QVERIFY(editable);

  // Types a, b and a flag at 3; the flag's four code units run from 5 to 9.
  w.buffer.select(3, 3);
  accessibleEvents.clear();
  // Shift+Left selects the whole flag, with anchor 9 and position 5.
  press({"=ab\U0001F1EB\U0001F1F7", "Shift+Left"});
  QCOMPARE(text->text(0, text->characterCount()),
           QStringLiteral("<p>ab\U0001F1EB\U0001F1F7</p>\nx"));
  QCOMPARE(text->cursorPosition(), 5);
  QCOMPARE(text->selectionCount(), 1);
  int start = -1, end = -1;
  text->selection(0, &start, &end);
  QCOMPARE(start, 5);
  QCOMPARE(end, 9);
  QCOMPARE(text->textAtOffset(6, QAccessible::CharBoundary, &start, &end),
           QStringLiteral("\U0001F1EB\U0001F1F7"));
  // The line with its newline is 3 + 2 + 4 + 4 + 1 = 14 units, so the next line starts at 14.
  QCOMPARE(text->textAtOffset(2, QAccessible::LineBoundary, &start, &end),
           QStringLiteral("<p>ab\U0001F1EB\U0001F1F7</p>\n"));
  QCOMPARE(text->textAfterOffset(2, QAccessible::LineBoundary, &start, &end), QStringLiteral("x"));
  QCOMPARE(start, 14);
  // Each typed letter is announced as an insert followed by a caret move.
  QCOMPARE(accessibleEvents.mid(0, 3), QStringList({"insert 3: a", "caret 4", "insert 4: b"}));
  QCOMPARE(accessibleEvents.mid(accessibleEvents.size() - 2),
           QStringList({"selection 5-9", "caret 5"}));

  // A tool's insert, an undo, and the reader's own edit, which undoes as
  // the user's.
  accessibleEvents.clear();
  // An insert made through the buffer rather than the keys is announced too, and it shifts the
  // cursor from 5 to 6.
  w.buffer.insert(0, QStringLiteral("T"));
  QCOMPARE(accessibleEvents.first(), QStringLiteral("insert 0: T"));
  QCOMPARE(text->cursorPosition(), 6);
  accessibleEvents.clear();
  press({"Ctrl+Z"});
  QCOMPARE(accessibleEvents.first(), QStringLiteral("remove 0: T"));
  // Replacing offsets 3 to 5 is announced as one update and is undone by one Ctrl+Z, like a typed
  // edit.
  editable->replaceText(3, 5, QStringLiteral("cd"));
  QCOMPARE(w.buffer.page(), QStringLiteral("<p>cd\U0001F1EB\U0001F1F7</p>\nx"));
  QVERIFY(accessibleEvents.contains(QStringLiteral("update 3: ab>cd")));
  // Setting selection 0 to run from 0 to 3 reaches the buffer.
  text->setSelection(0, 0, 3);
  QCOMPARE(w.buffer.selectionStart(), 0);
  QCOMPARE(w.buffer.selectionLength(), 3);
  press({"Ctrl+Z"});
  QCOMPARE(w.buffer.page(), QStringLiteral("<p>ab\U0001F1EB\U0001F1F7</p>\nx"));
  // Setting the cursor also clears the selection.
  text->setCursorPosition(1);
  QCOMPARE(w.buffer.position(), 1);
  QCOMPARE(text->selectionCount(), 0);

  // Read-only while the view is disabled.
  w.view->setEnabled(false);
  QVERIFY(!a->state().editable);
  // Ignored while the view is disabled.
  editable->insertText(0, QStringLiteral("no"));
  QCOMPARE(w.buffer.page(), QStringLiteral("<p>ab\U0001F1EB\U0001F1F7</p>\nx"));
}

// A line of megabytes is read line by line in pieces, each around the
// offset asked for, none cut inside a character.
void PageViewTest::screenReaderTakesALongLineInPieces()
{
  accessibleEvents.clear();
  const QString line = longLine();
  Window w(line + QStringLiteral("\nend"));
  QVERIFY(w.ready());
  QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(w.view)->textInterface();
  QVERIFY(text);
  // Half of the 8,388,608-letter line plus 7 gives 4,194,311.
  const int middle = int(line.size()) / 2 + 7;
  int start = -1, end = -1;
  const QString piece = text->textAtOffset(middle, QAccessible::LineBoundary, &start, &end);
  QVERIFY(start <= middle && middle < end);
  QVERIFY(end - start <= PageViewAccessible::linePiece);
  QCOMPARE(piece, line.mid(start, end - start));
  int nextStart = -1, nextEnd = -1;
  // The next piece starts exactly where this one ended.
  text->textAfterOffset(middle, QAccessible::LineBoundary, &nextStart, &nextEnd);
  QCOMPARE(nextStart, end);
  // The piece around the last letter runs to the end of the line plus its newline.
  text->textAtOffset(int(line.size()) - 1, QAccessible::LineBoundary, &start, &end);
  QCOMPARE(end, int(line.size()) + 1); // the last piece takes the line end
  QCOMPARE(text->textAfterOffset(int(line.size()) - 1, QAccessible::LineBoundary, &start, &end),
           QStringLiteral("end"));
}

void PageViewTest::inputMethodQueriesOnLongLine()
{
  const QString page = QStringLiteral("top\n") + longLine();
  Window w(page);
  QVERIFY(w.ready());
  // Three million code units into the page, well inside the long line that starts at 4, after top
  // and its newline.
  const int pos = 3'000'000;
  w.buffer.select(pos - 7, pos);
  const QString around = imQuery(w.view, Qt::ImSurroundingText).toString();
  QVERIFY(!around.isEmpty());
  // The surrounding text is a window of at most 1001 units, not the whole line, and positions
  // count from the start of that window.
  QVERIFY(around.size() <= 1001);
  const int cursor = imQuery(w.view, Qt::ImCursorPosition).toInt();
  const int anchor = imQuery(w.view, Qt::ImAnchorPosition).toInt();
  QCOMPARE(cursor - anchor, 7);
  // The anchor points to the same text in the window as pos - 7 does in the page.
  QCOMPARE(around.mid(anchor, 10), page.mid(pos - 7, 10));
  QCOMPARE(imQuery(w.view, Qt::ImCurrentSelection).toString(), page.mid(pos - 7, 7));
  const QRect r = imQuery(w.view, Qt::ImCursorRectangle).toRect();
  QVERIFY(w.view->rect().contains(r.topLeft()));
}

void PageViewTest::middleClickPastesSelection()
{
  QClipboard* clipboard = QApplication::clipboard();
  if (!clipboard->supportsSelection())
    QSKIP("no selection clipboard on this platform");
  Window w(QStringLiteral("abc def"));
  QVERIFY(w.ready());
  // Selecting ab from the start puts it on the selection clipboard.
  press({"Shift+Right", "Shift+Right"});
  QCOMPARE(clipboard->text(QClipboard::Selection), QStringLiteral("ab"));
  // A middle click at 7, the line's end, pastes it there.
  QTest::mouseClick(w.viewport(), Qt::MiddleButton, {}, pointOf(w.view, 7));
  QCOMPARE(w.buffer.page(), QStringLiteral("abc defab"));
}

void PageViewTest::toolCallsBringCursorIntoView()
{
  Window w(numberedLines(500));
  QVERIFY(w.ready());
  const LineIndex& index = w.buffer.lines();
  // A tool selects far down.
  w.buffer.setSelection(index.lineStart(400), 3);
  QVERIFY(w.view->firstLine() <= 400 && 400 < w.view->firstLine() + w.view->linesShown());
  // A tool puts a long text at the cursor: the view follows it right.
  w.buffer.replaceSelection(QString(2000, QLatin1Char('x')));
  const QRect cursor = w.view->cursorRect(w.buffer.position());
  QVERIFY(w.view->horizontalScrollBar()->value() > 0);
  QVERIFY(w.viewport()->rect().contains(cursor.topLeft()));
  // An undo far up brings that back.
  w.buffer.setSelection(0, 0);
  QCOMPARE(w.view->firstLine(), 0);
  QCOMPARE(w.view->horizontalScrollBar()->value(), 0);
  w.buffer.undo();
  QVERIFY(w.viewport()->rect().contains(w.view->cursorRect(w.buffer.position()).topLeft()));
  QCOMPARE(index.lineOf(w.buffer.position()), 400);
}

void PageViewTest::newTextScrollsHome()
{
  QStringList lines;
  // 500 lines of 300 letters, longer and wider than the viewport.
  for (int i = 0; i < 500; ++i)
    lines << QString(300, QLatin1Char('y'));
  Window w(lines.join(QLatin1Char('\n')));
  QVERIFY(w.ready());
  press({"Ctrl+End"});
  QVERIFY(w.view->firstLine() > 0);
  QVERIFY(w.view->horizontalScrollBar()->value() > 0);
  // New text resets both scroll bars; a single line fits, so the vertical range is 0.
  w.buffer.setText(QStringLiteral("new"));
  QCOMPARE(w.view->firstLine(), 0);
  QCOMPARE(w.view->horizontalScrollBar()->value(), 0);
  QCOMPARE(w.view->verticalScrollBar()->maximum(), 0);
}

void PageViewTest::scrollBarRanges()
{
  QStringList lines;
  for (int i = 0; i < 50; ++i)
    lines << QStringLiteral("line");
  Window w(lines.join(QStringLiteral("\r\n")));
  QVERIFY(w.ready());
  QScrollBar* vertical = w.view->verticalScrollBar();
  // The vertical bar counts lines: 50 lines with linesShown of them in sight leave a range of 50 -
  // linesShown, and a page step is linesShown.
  QCOMPARE(vertical->maximum(), 50 - w.view->linesShown());
  QCOMPARE(vertical->pageStep(), w.view->linesShown());
  // Two line breaks at the end make 52 lines; a Backspace takes one back.
  press({"Ctrl+End", "Return", "Return"});
  QCOMPARE(vertical->maximum(), 52 - w.view->linesShown());
  press({"Backspace"});
  QCOMPARE(vertical->maximum(), 51 - w.view->linesShown());

  QScrollBar* horizontal = w.view->horizontalScrollBar();
  // No line is wider than the viewport yet.
  QCOMPARE(horizontal->maximum(), 0);
  press({QStringLiteral("=") + QString(200, QLatin1Char('w'))});
  const int before = horizontal->maximum();
  QVERIFY(before > 0);
  press({"Return", QStringLiteral("=") + QString(300, QLatin1Char('w'))});
  const qreal cell = QFontMetricsF(w.view->font()).horizontalAdvance(QLatin1Char('x'));
  // The 300-letter line is 100 cells wider than the 200-letter one, and the range grows by that
  // much to within a pixel.
  QVERIFY(qAbs(horizontal->maximum() - before - 100 * cell) <= 1);
  // Undoing the 300 letters leaves the Return in place, so the range goes back to its earlier
  // value and the page keeps 52 lines.
  press({"Ctrl+Z"});
  QCOMPARE(horizontal->maximum(), before);

  // A smaller window shows fewer lines.
  const int shown = w.view->linesShown();
  // At half the height fewer lines are in sight, which widens the vertical range.
  w.resize(w.width(), w.height() / 2);
  QTRY_VERIFY(w.view->linesShown() < shown);
  QCOMPARE(vertical->maximum(), 52 - w.view->linesShown());
}

void PageViewTest::selectedLineEndPainted_data()
{
  QTest::addColumn<QString>("page");
  QTest::addColumn<int>("side"); // where the box is, from the line's end
  // 2 px past the end of a left-to-right line; a line read from the right ends on its left, so
  // there the probe is 2 px left of the end.
  QTest::newRow("left to right") << QStringLiteral("ab\ncd") << 2;
  QTest::newRow("read from the right") << QStringLiteral("\u05D0\u05D1\ncd") << -2;
}

void PageViewTest::selectedLineEndPainted()
{
  QFETCH(QString, page);
  QFETCH(int, side);
  Window w(page);
  QVERIFY(w.ready());
  const QRect end = w.view->cursorRect(2);
  const QPoint probe(end.x() + side, end.center().y());
  const QColor highlight = w.view->palette().color(QPalette::Active, QPalette::Highlight);
  w.buffer.select(0, 2);
  // Selecting 0 to 2 leaves out the newline, so nothing is painted past the line end.
  QVERIFY(w.viewport()->grab().toImage().pixelColor(probe) != highlight);
  w.buffer.select(0, 3);
  // Once the newline at 2 is selected, a box past the line end takes the highlight colour.
  QCOMPARE(w.viewport()->grab().toImage().pixelColor(probe), highlight);
  // Inside the selected text too.
  const QRect a = w.view->characterRect(0);
  const QImage image = w.viewport()->grab().toImage();
  QCOMPARE(image.pixelColor(a.center().x(), a.top()), highlight);
}

void PageViewTest::rightToLeftInDrawnOrder_data()
{
  QTest::addColumn<QString>("line");
  QTest::addColumn<int>("rtlFrom"); // a run of right-to-left letters
  QTest::addColumn<int>("rtlTo");
  // rtlFrom and rtlTo bound one right-to-left word, with the end exclusive; in the Hebrew row the
  // first word takes 3 to 6.
  QTest::newRow("Hebrew") << QStringLiteral(
                                 "<p>\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD</p>")
                          << 3 << 7;
  QTest::newRow("Arabic, joined")
      << QStringLiteral(
             "<p>\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645</p>")
      << 3 << 8;
  QTest::newRow("Persian with a joiner, after a tab")
      << QStringLiteral("\tx \u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645 y") << 3 << 11;
}

// A line with right-to-left text is drawn, clicked and given its cursor as
// Qt's text layout places it, with the view's font.
void PageViewTest::rightToLeftInDrawnOrder()
{
  QFETCH(QString, line);
  QFETCH(int, rtlFrom);
  QFETCH(int, rtlTo);
  Window w(line + QStringLiteral("\nnext"));
  QVERIFY(w.ready());
  PageView* view = w.view;
  const auto reference = laidOut(view, line, Qt::LeftToRight);
  const QTextLine textLine = reference->lineAt(0);
  // Where cursor 0 is drawn, the base for all of the layout's x values.
  const int x0 = view->cursorRect(0).x();
  const int y = pointOf(view, 0).y();
  // Every cursor place, the line end included, is drawn at the layout's x, floored to whole
  // pixels.
  for (int pos = 0; pos <= line.size(); ++pos)
    QCOMPARE(view->cursorRect(pos).x(), int(std::floor(x0 + textLine.cursorToX(pos))));
  // Read from the right (a joiner takes no room).
  for (int pos = rtlFrom + 1; pos + 1 < rtlTo; ++pos)
    QVERIFY(view->cursorRect(pos + 1).x() <= view->cursorRect(pos).x());
  // Across the word, the place after its first letter lies to the right of the place before its
  // last letter.
  QVERIFY(view->cursorRect(rtlTo - 1).x() < view->cursorRect(rtlFrom + 1).x());
  // A click half a pixel right of each place lands where placeAt says the layout would put it; the
  // x given to placeAt is the clicked pixel less x0.
  for (int pos = 0; pos <= line.size(); ++pos) {
    const qreal x = textLine.cursorToX(pos) + 0.5;
    QTest::mouseClick(w.viewport(), Qt::LeftButton, {}, QPoint(int(x0 + x), y));
    QCOMPARE(w.buffer.position(), placeAt(w.buffer, textLine, int(x0 + x) - x0));
  }
}

void PageViewTest::lineReadFromTheRight_data()
{
  QTest::addColumn<QString>("line");
  QTest::newRow("Hebrew") << QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD");
  QTest::newRow("Arabic, joined") << QStringLiteral(
      "\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645");
  QTest::newRow("Latin and digits inside")
      << QStringLiteral("\u05E9\u05DC\u05D5\u05DD abc 123 \u05E2\u05D5\u05DC\u05DD");
  // Digits are not letters, so the first letter, a Hebrew one, sets the line's direction.
  QTest::newRow("digits first") << QStringLiteral("12 \u05E9\u05DC\u05D5\u05DD");
}

// A line whose first letter reads right to left is drawn from the right,
// as Qt's editors draw it; the cursor and clicks follow.
void PageViewTest::lineReadFromTheRight()
{
  QFETCH(QString, line);
  Window w(line + QStringLiteral("\nnext"));
  QVERIFY(w.ready());
  PageView* view = w.view;
  const auto reference = laidOut(view, line, Qt::RightToLeft);
  const QTextLine textLine = reference->lineAt(0);
  // The line's left end, worked out from where the next line starts on the left.
  const qreal x0 = drawnFrom(view, *reference);
  QVERIFY(x0 > view->viewport()->width() / 2); // on the right
  for (int pos = 0; pos <= line.size(); ++pos)
    QCOMPARE(view->cursorRect(pos).x(), int(std::floor(x0 + textLine.cursorToX(pos))));
  const int y = pointOf(view, 0).y();
  for (int pos = 0; pos <= line.size(); ++pos) {
    const qreal x = x0 + textLine.cursorToX(pos) + 0.5;
    QTest::mouseClick(w.viewport(), Qt::LeftButton, {}, QPoint(int(x), y));
    QCOMPARE(w.buffer.position(), placeAt(w.buffer, textLine, int(x) - x0));
  }
  // A click left of it is at its end; right of it, at its start.
  QTest::mouseClick(w.viewport(), Qt::LeftButton, {}, QPoint(2, y));
  QCOMPARE(w.buffer.position(), int(line.size()));
  QTest::mouseClick(w.viewport(), Qt::LeftButton, {}, QPoint(view->viewport()->width() - 1, y));
  QCOMPARE(w.buffer.position(), 0);
}

// A long line read from the right starts on the right of what it scrolls
// through and ends on its left; the part in sight is drawn, clicked and
// moved through from the right.
void PageViewTest::longLineReadFromTheRight()
{
  // A four-letter word and a space, repeated 40,000 times: 200,000 code units.
  const QString line = QStringLiteral("\u05E9\u05DC\u05D5\u05DD ").repeated(40'000);
  Window w(line + QStringLiteral("\nnext"));
  QVERIFY(w.ready());
  PageView* view = w.view;
  QScrollBar* bar = view->horizontalScrollBar();
  const auto inSight = [&](int pos) {
    return w.viewport()->rect().contains(view->cursorRect(pos).topLeft());
  };
  press({"End"});
  QCOMPARE(w.buffer.position(), int(line.size()));
  // The line's end is on its left, so End scrolls to 0.
  QCOMPARE(bar->value(), 0);
  QVERIFY(inSight(w.buffer.position()));
  press({"Home"});
  QCOMPARE(w.buffer.position(), 0);
  // Home scrolls to within one viewport of the maximum, where the start is drawn.
  QVERIFY(bar->value() > bar->maximum() - w.viewport()->width());
  QVERIFY(inSight(0));

  const int target = 100'002;
  w.buffer.select(target, target);
  QVERIFY(inSight(target));
  const int scrolled = bar->value();
  QVERIFY(scrolled > 0 && scrolled < bar->maximum());
  // Positions run right to left: the one after target is drawn to its left.
  QVERIFY(view->cursorRect(target + 1).x() < view->cursorRect(target).x());
  QTest::mouseClick(w.viewport(), Qt::LeftButton, {}, pointOf(view, target + 3));
  QCOMPARE(w.buffer.position(), target + 3);
  // Left moves forward through the line, from 3 to 5 past target.
  press({"Left", "Left"});
  QCOMPARE(w.buffer.position(), target + 5);
  press({"=\u05D0"});
  QCOMPARE(w.buffer.page().at(target + 5), QChar(0x05D0));
  QVERIFY(inSight(w.buffer.position()));
  // The insert stays in sight without scrolling.
  QCOMPARE(bar->value(), scrolled);
}

void PageViewTest::longLineDrawnAcrossTheViewport_data()
{
  QTest::addColumn<QString>("piece"); // repeated into a line longer than the viewport
  QTest::addColumn<bool>("fromRight");
  QTest::newRow("left to right") << QStringLiteral("abc \u05E9\u05DC\u05D5\u05DD ") << false;
  QTest::newRow("right to left") << QStringLiteral("\u05E9\u05DC\u05D5\u05DD abc ") << true;
}

// Where a line's letters are drawn narrower than their cells, its part in
// sight is still drawn to the far side of the viewport, not stopped short of
// it where its cells leave the viewport.
void PageViewTest::longLineDrawnAcrossTheViewport()
{
  QFETCH(QString, piece);
  QFETCH(bool, fromRight);
  // 400 repeats make a line far wider than the viewport.
  const QString line = piece.repeated(400);
  Window w(line + QStringLiteral("\nnext"));
  QVERIFY(w.ready());
  PageView* view = w.view;
  const qreal cell = QFontMetricsF(view->font()).horizontalAdvance(QLatin1Char('x'));
  const auto reference =
      laidOut(view, piece.repeated(20), fromRight ? Qt::RightToLeft : Qt::LeftToRight);
  // Skips when 20 laid-out repeats take more than 97% of the width of their cells, since the check
  // needs letters narrower than their cells.
  if (reference->lineAt(0).naturalTextWidth() > 20 * piece.size() * cell * 0.97)
    QSKIP("these letters are drawn as wide as their cells here");
  // End and then Home scroll to the line's start, which must lie inside the viewport.
  press({"End", "Home"}); // the line's start in sight
  QVERIFY(view->cursorRect(0).x() > 0 && view->cursorRect(0).x() < w.viewport()->width());
  const int width = w.viewport()->width();
  qreal nearest = fromRight ? width : 0; // how far toward the far side letters are drawn
  // Over each character whose rectangle meets the viewport, keeps the nearest approach to the far
  // side: the smallest left edge when drawn from the right, the largest right edge otherwise.
  for (int pos = 0; pos < line.size(); pos = w.buffer.nextPosition(pos)) {
    const QRect r = view->characterRect(pos);
    if (r.right() < 0 || r.left() >= width)
      continue;
    nearest = fromRight ? std::min<qreal>(nearest, r.left()) : std::max<qreal>(nearest, r.right());
  }
  // The drawn letters reach within one cell of the far edge.
  if (fromRight)
    QVERIFY2(nearest <= cell, qPrintable(QString::number(nearest)));
  else
    QVERIFY2(nearest >= width - 1 - cell, qPrintable(QString::number(nearest)));
}

void PageViewTest::clickBetweenLettersAfterAJoiner_data()
{
  QTest::addColumn<QString>("line");
  QTest::addColumn<bool>("fromRight");
  QTest::newRow("Persian, non-joiner")
      << QStringLiteral("\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645") << true;
  QTest::newRow("Persian inside Latin")
      << QStringLiteral("<p>\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645</p>") << false;
}

// A click on the place between two letters puts the cursor there, also
// after a joiner or non-joiner, which belongs to the letter before it: not
// a letter away, before that letter.
void PageViewTest::clickBetweenLettersAfterAJoiner()
{
  QFETCH(QString, line);
  QFETCH(bool, fromRight);
  Window w(line + QStringLiteral("\nnext"));
  QVERIFY(w.ready());
  PageView* view = w.view;
  const auto reference = laidOut(view, line, fromRight ? Qt::RightToLeft : Qt::LeftToRight);
  const QTextLine textLine = reference->lineAt(0);
  const qreal x0 = drawnFrom(view, *reference);
  const int y = pointOf(view, 0).y();
  // The first and last meem bound the Persian word; every place after the first one, up to the
  // last, is clicked at its rounded x.
  const int first = line.indexOf(QChar(0x0645));
  const int last = line.lastIndexOf(QChar(0x0645));
  for (int pos = w.buffer.nextPosition(first); pos <= last; pos = w.buffer.nextPosition(pos)) {
    const int x = int(std::round(x0 + textLine.cursorToX(pos)));
    QTest::mouseClick(w.viewport(), Qt::LeftButton, {}, QPoint(x, y));
    QCOMPARE(w.buffer.position(), pos);
  }
}

void PageViewTest::screenReaderFindsCharactersWhereDrawn_data()
{
  QTest::addColumn<QString>("line");
  QTest::addColumn<bool>("fromRight");
  QTest::newRow("Latin") << QStringLiteral("abc def") << false;
  QTest::newRow("Hebrew inside Latin")
      << QStringLiteral("<p>\u05E9\u05DC\u05D5\u05DD x</p>") << false;
  QTest::newRow("Hebrew") << QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD")
                          << true;
  QTest::newRow("Arabic") << QStringLiteral("\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644")
                          << true;
  QTest::newRow("mixed, with a tab and a flag")
      << QStringLiteral("\u05E9\u05DC\u05D5\u05DD abc\t12 \U0001F1EB\U0001F1F7 \u05E2\u05D5")
      << true;
}

// A screen reader's rectangle of each character is where the character is
// drawn, and the point in its middle names that character again.
void PageViewTest::screenReaderFindsCharactersWhereDrawn()
{
  QFETCH(QString, line);
  QFETCH(bool, fromRight);
  Window w(line + QStringLiteral("\nnext"));
  QVERIFY(w.ready());
  QAccessibleTextInterface* text = QAccessible::queryAccessibleInterface(w.view)->textInterface();
  QVERIFY(text);
  const auto reference = laidOut(w.view, line, fromRight ? Qt::RightToLeft : Qt::LeftToRight);
  const qreal x0 = drawnFrom(w.view, *reference);
  // characterRect and offsetAtPoint work in global coordinates, which are translated by the
  // viewport's origin.
  const QPoint origin = w.viewport()->mapToGlobal(QPoint(0, 0));
  QList<QRect> rects;
  // Visits the start of each character or cluster, stepping by the buffer's next position.
  for (int i = 0; i < line.size(); i = w.buffer.nextPosition(i)) {
    const QRect rect = text->characterRect(i).translated(-origin);
    QVERIFY2(rect.width() > 0, qPrintable(QString::number(i)));
    QVERIFY2(text->offsetAtPoint(rect.center() + origin) == i,
             qPrintable(QStringLiteral("%1: %2 %3 -> %4")
                            .arg(i)
                            .arg(rect.left())
                            .arg(rect.right())
                            .arg(text->offsetAtPoint(rect.center() + origin))));
    // The glyphs the reference layout draws for this character; the rectangle's left edge must
    // equal their left edge, floored.
    QRectF glyphs;
    for (const QGlyphRun& run : reference->glyphRuns(i, w.buffer.nextPosition(i) - i))
      glyphs |= run.boundingRect();
    if (!glyphs.isNull()) // a tab draws nothing
      QVERIFY2(rect.left() == int(std::floor(x0 + glyphs.left())),
               qPrintable(QStringLiteral("%1: %2 %3 %4 %5")
                              .arg(i)
                              .arg(rect.left())
                              .arg(rect.right())
                              .arg(x0 + glyphs.left())
                              .arg(x0 + glyphs.right())));
    // No two characters' rectangles overlap.
    for (const QRect& other : std::as_const(rects))
      QVERIFY2(!other.intersects(rect), qPrintable(QStringLiteral("%1: %2-%3 meets %4-%5")
                                                       .arg(i)
                                                       .arg(rect.left())
                                                       .arg(rect.right())
                                                       .arg(other.left())
                                                       .arg(other.right())));
    rects << rect;
  }
}

void PageViewTest::composingInARightToLeftLine_data()
{
  QTest::addColumn<QString>("line");
  QTest::addColumn<int>("pos");
  QTest::addColumn<QString>("preedit");
  // After an alef, which joins nothing after it (Qt shapes the text being
  // composed on its own).
  QTest::newRow("Arabic")
      << QStringLiteral(
             "<p>\u0645\u0631\u062D\u0628\u0627 \u0628\u0627\u0644\u0639\u0627\u0644\u0645</p>")
      << 8 << QStringLiteral("\u0628");
  // Two Hebrew letters at 5, inside the first word.
  QTest::newRow("Hebrew, two letters")
      << QStringLiteral("<p>\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD</p>") << 5
      << QStringLiteral("\u05D0\u05D1");
  QTest::newRow("Hebrew, in a line read from the right")
      << QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD") << 2
      << QStringLiteral("\u05D0\u05D1");
  QTest::newRow("Latin, in a line read from the right")
      << QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD") << 5
      << QStringLiteral("ab");
}

// Text an input method is composing in a line with right-to-left text is
// drawn, and the cursor placed, as the line will be once it is put in.
void PageViewTest::composingInARightToLeftLine()
{
  QFETCH(QString, line);
  QFETCH(int, pos);
  QFETCH(QString, preedit);
  Window w(line + QStringLiteral("\nnext"));
  QVERIFY(w.ready());
  w.buffer.select(pos, pos);
  const int length = int(preedit.size());
  // The preedit in a plain format over its whole length.
  const QInputMethodEvent::Attribute plain(QInputMethodEvent::TextFormat, 0, length,
                                           QTextCharFormat());
  // Shows a cursor at the preedit's end (length 1) to learn its rectangle.
  QInputMethodEvent shown(
      preedit, {plain, QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, length, 1, {})});
  QApplication::sendEvent(w.view, &shown);
  const QRect composingCursor = imQuery(w.view, Qt::ImCursorRectangle).toRect();
  // The same preedit with the cursor hidden (length 0), for a picture with no cursor drawn.
  QInputMethodEvent hidden(
      preedit, {plain, QInputMethodEvent::Attribute(QInputMethodEvent::Cursor, length, 0, {})});
  QApplication::sendEvent(w.view, &hidden);
  const QImage composed = w.viewport()->grab().toImage();
  QInputMethodEvent commit;
  commit.setCommitString(preedit);
  QApplication::sendEvent(w.view, &commit);
  QCOMPARE(w.buffer.page(), line.left(pos) + preedit + line.mid(pos) + QStringLiteral("\nnext"));
  // After the commit, the cursor sits where it was drawn while composing; once focus is gone, the
  // picture matches the composed one.
  QCOMPARE(imQuery(w.view, Qt::ImCursorRectangle).toRect(), composingCursor);
  w.view->clearFocus(); // no cursor drawn, as while composing
  QVERIFY(w.viewport()->grab().toImage() == composed);
}

void PageViewTest::separatorInsideARightToLeftLine_data()
{
  QTest::addColumn<QString>("separator");
  QTest::newRow("line separator") << QStringLiteral("\u2028");
  QTest::newRow("paragraph separator") << QStringLiteral("\u2029");
}

// A separator typed into a line with right-to-left text is a character of
// the line: what follows it is drawn, and clicked, on the same line.
void PageViewTest::separatorInsideARightToLeftLine()
{
  QFETCH(QString, separator);
  const QString line = QStringLiteral("<p>\u05E9\u05DC") + separator + QStringLiteral("abc</p>");
  Window w(line + QStringLiteral("\nnext"));
  QVERIFY(w.ready());
  // The first position after the separator; from there each place lies right of the one before, as
  // on a single line.
  const int after = int(line.indexOf(separator)) + 1;
  for (int pos = after; pos < line.size(); ++pos)
    QVERIFY2(w.view->cursorRect(pos + 1).x() > w.view->cursorRect(pos).x(),
             qPrintable(QString::number(pos)));
  const QPoint at = pointOf(w.view, after + 2);
  // A click 1 px right of the point for after + 2 lands at after + 2.
  QTest::mouseClick(w.viewport(), Qt::LeftButton, {}, at + QPoint(1, 0));
  QCOMPARE(w.buffer.position(), after + 2);
}

void PageViewTest::paintsOddCharacters_data()
{
  QTest::addColumn<QString>("page");
  QTest::newRow("controls") << QStringLiteral("\x01\x7f\x1b");
  // Two lone surrogates around x, a high one and then a low one, neither part of a pair.
  const QChar lone[] = {QChar(0xD800), QChar(u'x'), QChar(0xDC01)};
  QTest::newRow("lone surrogates") << QString(lone, 3);
  QTest::newRow("wide and marks") << QStringLiteral("\u4e16\u0301\U0001F600e\u0301\u20dd");
  QTest::newRow("mark first") << QStringLiteral("\u0301x");
  QTest::newRow("tabs") << QStringLiteral("\tx\t\ty");
  QTest::newRow("format characters") << QStringLiteral("\ufeffa\u200db\u202ec");
  QTest::newRow("flags, skin tones, joined emoji")
      << QStringLiteral("\U0001F1EB\U0001F1F7\U0001F44D\U0001F3FD\U0001F468\u200D\U0001F469\u200D"
                        "\U0001F467\U0001F1EB");
  QTest::newRow("right to left, with a control")
      << QStringLiteral("\u05E9\u05DC\x01\u0645\u0631\t\u062D");
}

void PageViewTest::paintsOddCharacters()
{
  QFETCH(QString, page);
  // Spaces of the same number of code units, for a blank picture to compare against.
  const QString spaces(page.size(), QLatin1Char(' '));
  Window w(spaces + QStringLiteral("\n") + spaces);
  QVERIFY(w.ready());
  const QImage blank = w.viewport()->grab().toImage();
  w.buffer.setText(page + QStringLiteral("\n") + page);
  // The odd characters draw something where the spaces drew nothing.
  QVERIFY(w.viewport()->grab().toImage() != blank);
  // Painting must still succeed with the first line and its newline selected, and again after
  // scrolling by 3.
  w.buffer.select(0, int(page.size()) + 1);
  QVERIFY(!w.viewport()->grab().toImage().isNull());
  w.view->horizontalScrollBar()->setValue(3);
  QVERIFY(!w.viewport()->grab().toImage().isNull());
}

// A run of thousands of combining marks on one character (a page made to
// hurt, or broken): shaping all of them took a second at each paint and at
// each blink of the cursor, and every call of a tool waited for it. Only
// the first few marks are drawn; the picture records each drawn text, so
// it grows with what is drawn.
void PageViewTest::longRunOfMarksDrawnInPart()
{
  // The size of the recorded picture of a page with marks combining marks on the e. Returns -1
  // when the window never became ready, which fails the first check.
  const auto recorded = [](int marks) {
    Window w(QStringLiteral("ab e") + QString(marks, QChar(0x301)) + QStringLiteral("xy\nz"));
    if (!w.ready())
      return qsizetype(-1);
    QPicture picture;
    w.viewport()->render(&picture);
    return qsizetype(picture.size());
  };
  const qsizetype few = recorded(30);
  const qsizetype many = recorded(20000);
  QVERIFY(few > 0);
  // 20,000 marks record within 1000 bytes of 30 marks, so only a bounded number of them are drawn.
  QVERIFY2(many < few + 1000, qPrintable(QStringLiteral("%1 against %2").arg(many).arg(few)));
}

void PageViewTest::textAfterOtherCharactersInItsCells_data()
{
  // The page, and the same cells with plain spaces for what is not plain;
  // the text from `from` on must look the same in both.
  QTest::addColumn<QString>("page");
  QTest::addColumn<QString>("plain");
  QTest::addColumn<int>("from");
  // In the wide row the page is 10 units with x at 4, and the plain one is 11 units with x at 5,
  // because the wide character takes two spaces.
  QTest::newRow("wide") << QStringLiteral("<p>\u4e16x</p>ab") << QStringLiteral("<p>  x</p>ab")
                        << 4;
  // The tab reaches cell 8, so seven spaces stand in for it.
  QTest::newRow("tab") << QStringLiteral("a\tbc d") << QStringLiteral("a       bc d") << 2;
  QTest::newRow("Latin-1") << QStringLiteral("caf\u00e9 ok") << QStringLiteral("caf  ok") << 4;
  QTest::newRow("two in a row") << QStringLiteral("a\u00e9\u00e8bc") << QStringLiteral("a  bc")
                                << 3;
  QTest::newRow("control") << QStringLiteral("\x01xy") << QStringLiteral(" xy") << 1;
  // A combining mark takes no cell, so e alone stands for e and its mark.
  QTest::newRow("combining") << QStringLiteral("e\u0301 xy") << QStringLiteral("e xy") << 3;
  QTest::newRow("surrogate pair") << QStringLiteral("\U0001F600xy") << QStringLiteral("  xy") << 2;
}

void PageViewTest::textAfterOtherCharactersInItsCells()
{
  QFETCH(QString, page);
  QFETCH(QString, plain);
  QFETCH(int, from);
  Window w(plain + QStringLiteral("\nend"));
  QVERIFY(w.ready());
  w.buffer.select(int(plain.size()) + 1, int(plain.size()) + 1); // the cursor out of the way
  // Counts the same text back from the end: plain.size() - (page.size() - from), which for the
  // wide row is 11 - (10 - 4) = 5.
  const int plainFrom = int(plain.size()) - (int(page.size()) - from);
  const QRect start = w.view->cursorRect(plainFrom);
  // The area from there to the line end, one line high.
  const QRect area(start.x(), start.y(), w.view->cursorRect(int(plain.size())).x() - start.x(),
                   start.height());
  const QImage expected = w.viewport()->grab().toImage().copy(area);

  w.buffer.setText(page + QStringLiteral("\nend"));
  w.buffer.select(int(page.size()) + 1, int(page.size()) + 1);
  // The page puts from exactly where the plain version put its matching place.
  QCOMPARE(w.view->cursorRect(from), start);
  QCOMPARE(w.viewport()->grab().toImage().copy(area), expected);
}

void PageViewTest::editedLineRedrawnWhereItIsScrolledTo_data()
{
  QTest::addColumn<QString>("line");
  QString mixed;
  // 500 repeats of letters, a tab and a wide character.
  for (int i = 0; i < 500; ++i)
    mixed += QStringLiteral("ab\tc\u4e16d ");
  QTest::newRow("tabs and wide characters") << mixed;
  QTest::newRow("plain") << QString(4000, QLatin1Char('q')) + QStringLiteral("rs");
}

// The view of a line scrolled far along, after a tool's edit before what is
// shown, is that of the edited line shown afresh.
void PageViewTest::editedLineRedrawnWhereItIsScrolledTo()
{
  QFETCH(QString, line);
  const QString edited = QStringLiteral("x") + line;
  Window w(edited + QStringLiteral("\nend"));
  QVERIFY(w.ready());
  QScrollBar* bar = w.view->horizontalScrollBar();
  // Puts the cursor at the page end, on the end line, and the bar halfway, so the long line is
  // scrolled far along.
  auto showAlong = [&] {
    w.buffer.select(int(w.buffer.page().size()), int(w.buffer.page().size()));
    bar->setValue(bar->maximum() / 2);
    return w.viewport()->grab().toImage();
  };
  const QImage expected = showAlong();
  // The page without the x, shown scrolled along; then the buffer inserts x before the part in
  // sight.
  w.buffer.setText(line + QStringLiteral("\nend"));
  showAlong();
  w.buffer.insert(0, QStringLiteral("x"));
  QCOMPARE(showAlong(), expected);
  w.buffer.undo();
  // Undo followed by redo gives the same picture again.
  w.buffer.redo();
  QCOMPARE(showAlong(), expected);
}

VELMISH_TEST_MAIN(PageViewTest)
#include "tst_pageview.moc"
