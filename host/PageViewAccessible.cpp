/*
 * Presents a PageView to screen readers as one editable, multi-line text. Reads come straight from
 * the view's EditorBuffer page, and selection, cursor and edits go back through the buffer's
 * select() and userEdit(). pieceAt() cuts the page into character, word, line or whole-page
 * pieces, and the before, at and after queries all build on it and report their range through
 * handOut(). Geometry comes from the view's characterRect() and characterAt(), mapped between
 * viewport and screen coordinates. Edits are ignored while the view is disabled.
 */
#include "PageViewAccessible.h"

#include "PageView.h"

#include <QScrollBar>

#include <algorithm>

PageViewAccessible::PageViewAccessible(PageView* view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{
}

// Only an object that both reports the class name PageView and casts to one gets this interface;
// anything else returns null and is left to other factories.
QAccessibleInterface* PageViewAccessible::create(const QString& className, QObject* object)
{
  if (className == QLatin1String("PageView"))
    if (auto* view = qobject_cast<PageView*>(object))
      return new PageViewAccessible(view);
  return nullptr;
}

PageView* PageViewAccessible::view() const
{
  return static_cast<PageView*>(widget());
}

QAccessible::State PageViewAccessible::state() const
{
  QAccessible::State s = QAccessibleWidget::state();
  // Editable and read-only both follow whether the view is enabled, which matches replaceText(),
  // where edits to a disabled view are dropped.
  s.editable = view()->isEnabled();
  s.readOnly = !view()->isEnabled();
  s.multiLine = true;
  s.selectableText = true;
  s.focusable = true;
  return s;
}

QString PageViewAccessible::text(QAccessible::Text t) const
{
  if (t == QAccessible::Value)
    return view()->buffer().page(); // shared, not copied
  return QAccessibleWidget::text(t);
}

// The text and editable-text interfaces are this same object, so a reader's cast reaches the
// methods below.
void* PageViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
  if (type == QAccessible::TextInterface)
    return static_cast<QAccessibleTextInterface*>(this);
  if (type == QAccessible::EditableTextInterface)
    return static_cast<QAccessibleEditableTextInterface*>(this);
  return QAccessibleWidget::interface_cast(type);
}

// --- text ---

void PageViewAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const
{
  const EditorBuffer& b = view()->buffer();
  *startOffset = *endOffset = 0;
  // Selection 0 is the only one there is; any other index, or an empty selection, reports the
  // range [0, 0).
  if (selectionIndex != 0 || b.selectionLength() == 0)
    return;
  *startOffset = b.selectionStart();
  *endOffset = b.selectionStart() + b.selectionLength();
}

int PageViewAccessible::selectionCount() const
{
  return view()->buffer().selectionLength() > 0 ? 1 : 0;
}

void PageViewAccessible::addSelection(int startOffset, int endOffset)
{
  setSelection(0, startOffset, endOffset); // one selection only
}

void PageViewAccessible::removeSelection(int selectionIndex)
{
  EditorBuffer& b = view()->buffer();
  // Removing the selection collapses it onto the cursor position and leaves the text untouched.
  if (selectionIndex == 0)
    b.select(b.position(), b.position());
}

void PageViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
  if (selectionIndex == 0)
    view()->buffer().select(startOffset, endOffset);
}

int PageViewAccessible::cursorPosition() const
{
  return view()->buffer().position();
}

void PageViewAccessible::setCursorPosition(int position)
{
  view()->buffer().select(position, position);
}

QString PageViewAccessible::text(int startOffset, int endOffset) const
{
  const QString& page = view()->buffer().page();
  // Both offsets are clamped into the page, with the end kept at or after the start, so a reversed
  // request such as (5, 2) on a 10-character page gives an empty string.
  startOffset = std::clamp(startOffset, 0, int(page.size()));
  endOffset = std::clamp(endOffset, startOffset, int(page.size()));
  return page.mid(startOffset, endOffset - startOffset);
}

std::pair<int, int> PageViewAccessible::pieceAt(int offset,
                                                QAccessible::TextBoundaryType type) const
{
  const EditorBuffer& b = view()->buffer();
  const LineIndex& lines = b.lines();
  const int n = int(b.page().size());
  offset = std::clamp(offset, 0, n);
  switch (type) {
  case QAccessible::CharBoundary: {
    const int from = b.snapped(offset);
    return {from, b.nextPosition(from)};
  }
  case QAccessible::WordBoundary: {
    // A word with the spaces after it, as the word keys step.
    const int from = std::min(b.snapped(offset), b.previousWord(b.nextPosition(offset)));
    return {from, std::max(b.nextPosition(from), b.nextWord(from))};
  }
  case QAccessible::NoBoundary:
    return {0, n};
  default: {
    // A line with its line end; a long one in pieces from its start.
    const int line = lines.lineOf(offset);
    const int start = lines.lineStart(line);
    const int next = line + 1 < lines.lineCount() ? lines.lineStart(line + 1) : n;
    // A line of at most linePiece characters, its line end included, comes back whole.
    if (next - start <= linePiece)
      return {start, next};
    // A longer line is cut into pieces that start every linePiece characters from the line start,
    // snapped. For example, offset start + 2·linePiece + 3 falls in the piece that begins at start
    // + 2·linePiece.
    const int from = b.snapped(start + (offset - start) / linePiece * linePiece);
    // This sum is done in qint64 so it cannot overflow int. The last piece runs on to the next
    // line's start, so it carries the line end.
    if (qint64(from) + linePiece >= lines.lineEnd(line))
      return {from, next};
    const int to = b.snapped(from + linePiece);
    // If snapping leaves the end no further than from, the piece runs on to the next line so that
    // it is not empty.
    return {from, to > from ? to : next};
  }
  }
}

QString PageViewAccessible::handOut(std::pair<int, int> piece, int* startOffset,
                                    int* endOffset) const
{
  *startOffset = piece.first;
  *endOffset = piece.second;
  return text(piece.first, piece.second);
}

QString PageViewAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType type,
                                             int* startOffset, int* endOffset) const
{
  const auto [from, to] = pieceAt(offset, type);
  // The piece before is the one holding the position just before this piece's start. At the page
  // start, or with NoBoundary, there is none and [0, 0) is returned.
  if (from == 0 || type == QAccessible::NoBoundary)
    return handOut({0, 0}, startOffset, endOffset);
  return handOut(pieceAt(from - 1, type), startOffset, endOffset);
}

QString PageViewAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType type,
                                            int* startOffset, int* endOffset) const
{
  const int n = characterCount();
  const auto [from, to] = pieceAt(offset, type);
  // The piece after is the one starting at this piece's end. At the page end, or with NoBoundary,
  // [n, n) is returned.
  if (to >= n || type == QAccessible::NoBoundary)
    return handOut({n, n}, startOffset, endOffset);
  return handOut(pieceAt(to, type), startOffset, endOffset);
}

QString PageViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType type,
                                         int* startOffset, int* endOffset) const
{
  return handOut(pieceAt(offset, type), startOffset, endOffset);
}

int PageViewAccessible::characterCount() const
{
  return int(view()->buffer().page().size());
}

QRect PageViewAccessible::characterRect(int offset) const
{
  const QRect r = view()->characterRect(offset);
  // The view gives viewport coordinates, and a reader expects screen coordinates, so the top-left
  // corner is mapped to the screen.
  return QRect(view()->viewport()->mapToGlobal(r.topLeft()), r.size());
}

int PageViewAccessible::offsetAtPoint(const QPoint& point) const
{
  const QPoint local = view()->viewport()->mapFromGlobal(point);
  // A point outside the viewport has no character drawn under it, so it returns -1.
  if (!view()->viewport()->rect().contains(local))
    return -1;
  return view()->characterAt(local);
}

void PageViewAccessible::scrollToSubstring(int startIndex, int endIndex)
{
  // The end first, then the start: the start is the one left in sight.
  view()->ensureVisible(std::clamp(endIndex, 0, characterCount()));
  view()->ensureVisible(std::clamp(startIndex, 0, characterCount()));
}

QString PageViewAccessible::attributes(int offset, int* startOffset, int* endOffset) const
{
  // One look for the whole page.
  Q_UNUSED(offset);
  *startOffset = 0;
  *endOffset = characterCount();
  return QString();
}

// --- editing ---

void PageViewAccessible::deleteText(int startOffset, int endOffset)
{
  replaceText(startOffset, endOffset, QString());
}

void PageViewAccessible::insertText(int offset, const QString& text)
{
  replaceText(offset, offset, text);
}

void PageViewAccessible::replaceText(int startOffset, int endOffset, const QString& text)
{
  if (!view()->isEnabled())
    return;
  const int n = characterCount();
  // Each end is clamped into the page on its own before the edit goes through userEdit() like any
  // other change.
  view()->buffer().userEdit(std::clamp(startOffset, 0, n), std::clamp(endOffset, 0, n), text,
                            EditorBuffer::EditKind::Other);
}
