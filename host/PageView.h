#pragma once

#include "EditorBuffer.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QInputMethodEvent>

#include <memory>
#include <utility>
#include <vector>

class QAccessibleEvent;
class QDrag;
class QKeyEvent;
class QMenu;
class QTextLayout;

// The host's page in a fixed font, without wrapping: draws only the lines
// and the part of each line that can be seen, so that neither a tool's edit
// nor a paint costs more for a long line (a minified page of one line of
// megabytes) than for a short one.
class PageView : public QAbstractScrollArea {
  Q_OBJECT
public:
  explicit PageView(EditorBuffer* buffer, QWidget* parent = nullptr);

  EditorBuffer& buffer() { return *m_buffer; }
  void ensureCursorVisible();
  void ensureVisible(int pos); // scrolls the view so that pos can be seen
  // The position nearest to a point of the viewport.
  int positionAt(QPoint point) const;
  // Where the cursor is drawn for pos, in viewport coordinates.
  QRect cursorRect(int pos) const;
  // Where the character (the cluster) at pos is drawn, in viewport
  // coordinates; the cursor's place at a line's end.
  QRect characterRect(int pos) const;
  // The character under a point (where it starts), or its line's end past
  // the line: what a double click takes the word of.
  int characterAt(QPoint point) const;
  // The first line shown, and the lines that fit whole.
  int firstLine() const;
  int linesShown() const;

  QMenu* createContextMenu(); // the edit menu the right button shows

public slots:
  void undo();
  void redo();
  void cut();
  void copy();
  void paste();
  void deleteSelection();
  void selectAll();

protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void changeEvent(QEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;

  // Runs the drag of the selection until it is dropped; the drop comes to
  // dropEvent() meanwhile when it lands here.
  virtual Qt::DropAction runDrag(QDrag* drag);
  // Hands a change to whatever screen reader listens.
  virtual void announce(QAccessibleEvent* event);

private:
  enum class Move {
    NextChar,
    PreviousChar,
    NextWord,
    PreviousWord,
    NextLine,
    PreviousLine,
    NextPage,
    PreviousPage,
    LineStart,
    LineEnd,
    PageStart,
    PageEnd,
  };
  // What a key does here; Kind::None for keys left to the window.
  struct KeyCommand {
    enum class Kind {
      None,
      Move,
      Backspace,
      Delete,
      DeleteWordBack,
      DeleteWordOn,
      Enter,
      Tab,
      Undo,
      Redo,
      Cut,
      Copy,
      Paste,
      SelectAll,
      Type,
    } kind = Kind::None;
    Move move = Move::NextChar;
    bool extend = false; // a Move that keeps the anchor
  };
  KeyCommand keyCommand(const QKeyEvent& event) const;
  int moveTarget(Move move, bool extend);
  // The position `delta` lines on from pos, in the column Up and Down keep.
  int verticalTarget(int pos, int delta);
  void replaceSelection(const QString& text, EditorBuffer::EditKind kind);
  bool hasSelection() const;
  // The word (or run of spaces, or single other character) at pos.
  std::pair<int, int> wordAt(int pos) const;
  // The line at a point of the viewport, and the cell column there (with the
  // part of a cell), counted from the line's start.
  std::pair<int, qreal> lineAndCellAt(QPoint point) const;
  // The line at pos with its line end: what a triple click takes.
  std::pair<int, int> lineAt(int pos) const;
  enum class SelectUnit { Character, Word, Line };
  void selectUnit(SelectUnit unit, std::pair<int, int> range);
  void extendSelectionTo(QPoint point);
  void dragSelection(); // the selection dragged away, moved unless copied
  // The text the drag started with put at pos, or moved there.
  void moveDraggedText(int pos, bool copy);
  void exportSelection(); // to the X11 selection, where there is one
  void updateMetrics();
  void updateScrollBars();
  void restartBlink();
  void updateInputMethod();
  // Tells a screen reader, when one listens, what changed.
  void announceEdit(int from, const QString& removed, const QString& added);
  void announceSelection();
  // The x of cell column `cell` of any line, in viewport coordinates.
  qreal cellX(qint64 cell) const;
  // Whether a line reads right to left: by its first letter of a script
  // with a direction, as Qt's editors decide it. Such a line is drawn from
  // the right, its start at rightEdge(line).
  bool rightToLeft(int line) const;
  qreal rightEdge(int line) const; // from cell column 0 of any line, in px
  // The x where cell column `cell` of line `line` starts, from cell column
  // 0 of a line read left to right (the page's x), in px.
  qreal pageX(int line, qreal cell) const;
  // The cursor as drawn: after the part of the preedit before its cursor.
  QRect cursorPaintRect() const;
  qint64 preeditCells(qint64 column, int length) const;
  // Around the cursor in its line: what an input method sees of the page.
  std::pair<int, int> surroundingSlice() const;
  // The cell column of pos in its line, and where drawing line `line` from
  // cell `cell` on starts. On a line that is not plain each walks the line,
  // so the last answers are kept until the page changes: one change or
  // one blink of the cursor then walks a long line once, not once per ask.
  qint64 cellOf(int line, int pos) const;
  // The cell columns from the first shown to one past the last.
  std::pair<qint64, qint64> cellsShown() const;
  // The part of a line that can be seen laid out by its scripts (order and
  // shapes), when it holds text drawn right to left; the page's [start,
  // end) and the x where it is drawn from.
  struct LaidOut {
    std::shared_ptr<QTextLayout> layout;
    int start = 0, end = 0;
    qreal x = 0;
    bool rightToLeft = false;
    qreal right = 0; // where a right-to-left part ends on the right
  };
  LaidOut layOut(int line) const;
  // A laid-out line with the input method's text at the cursor, when the
  // cursor is in the part laid out; else none.
  std::shared_ptr<QTextLayout> composing(const LaidOut& laidOut) const;
  // Where the laid-out part of a line is drawn from, the text being composed
  // in it or not.
  static qreal drawnX(const LaidOut& laidOut, const QTextLayout& layout);
  // The x span of the characters [from, to) as drawn in a laid-out part;
  // empty where they draw nothing.
  static std::pair<qreal, qreal> drawnSpan(const LaidOut& laidOut, int from, int to);
  std::pair<int, qint64> paintStart(int line, qint64 cell) const;

  EditorBuffer* m_buffer;
  QBasicTimer m_blink;
  QBasicTimer m_autoScroll;
  bool m_cursorOn = true;
  qreal m_wantedCell = -1; // the column Up and Down keep to, in cells from the page's left
  QString m_preedit;       // an input method's text not yet committed
  std::vector<QInputMethodEvent::Attribute> m_preeditFormats; // its own look, in parts
  bool m_selecting = false;                        // the left button held since a press in the page
  SelectUnit m_selectUnit = SelectUnit::Character; // what a held drag selects by
  int m_unitAnchorStart = 0, m_unitAnchorEnd = 0;  // the word or line first taken
  QBasicTimer m_tripleClick;                       // a press now takes the line
  QPoint m_doubleClickAt;
  QPoint m_pressAt;
  bool m_dragPending = false;         // pressed on the selection: a move drags it
  int m_dragFrom = -1, m_dragTo = -1; // the selection being dragged
  quint64 m_dragChanges = 0;          // m_pageChanges when the drag began
  QPoint m_lastMouse;
  int m_dropPosition = -1; // where a drag over the page would drop
  int m_wantedAt = -1;     // the cursor position m_wantedCell was kept for
  int m_preeditCursor = 0; // the input method's cursor in m_preedit, -1 hidden
  QFont m_shapedFont;      // for a character with marks, which need placing
  qreal m_cellWidth = 8;
  int m_lineHeight = 16;
  qreal m_ascent = 12;
  bool m_monospaced = true;          // printable ASCII can be drawn as one run
  bool m_cursorCheckDue = false;     // an edit's ensureCursorVisible() is queued
  quint64 m_pageChanges = 0;         // edits and new texts so far
  bool m_announcedSelection = false; // a selection was last told of
  struct CellMemo {
    quint64 pageChanges = ~quint64(0);
    int line = -1;
    int pos = -1;
    qint64 cell = 0;
  };
  mutable CellMemo m_cellMemo[2]; // the cursor and the anchor, mostly
  mutable int m_cellMemoNext = 0;
  struct StartMemo {
    quint64 pageChanges = ~quint64(0);
    int line = -1;
    qint64 cell = 0;
    int start = 0;
    qint64 startCell = 0;
  };
  mutable std::vector<StartMemo> m_startMemo; // by line, on the screen
  // Each line on the screen as last laid out (most with nothing to lay out),
  // until the page, the scrolling, the width or the font changes: the
  // cursor is placed many times over for one key.
  struct LayoutMemo {
    quint64 pageChanges = ~quint64(0);
    int line = -1;
    int scrolled = 0;
    int width = 0;
    LaidOut laidOut;
  };
  mutable std::vector<LayoutMemo> m_layoutMemo; // by line, on the screen
  // The direction of each line asked: asked for every place of the cursor,
  // and kept through edits that cannot change it.
  mutable LineDirections m_directions;
};
