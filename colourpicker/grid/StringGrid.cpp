/*
 * Draws a scrollable grid of text cells with leading fixed rows and columns, a current cell, an
 * anchor that spans a selection with it, and an in-place line editor laid over the current cell.
 * Each direction is an Axis holding the count, fixed count, first scrolled-in index and per-index
 * sizes; every pixel position comes from summing sizes plus the grid line width from index 0 and
 * then from first. Keys reach the grid either directly or from the editor, through KeyDown
 * (navigation) and then KeyPress/WMChar (characters). The editor writes its text back into the
 * cell it was loaded from, and m_loadingEditor stops the two copies feeding each other. Focus
 * entering or leaving the grid or its editor is detected application-wide and turned into
 * DoEnter/DoExit.
 */
#include "colourpicker/grid/StringGrid.h"

#include "common/VelmEdit.h"
#include "platform/AltKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {
constexpr int kMaxCount = 65536; // stored indexes are 16-bit
} // namespace

QFont TMyFont::toQFont() const
{
  // Fixed pitch is only ever switched on here; a variable pitch leaves the font as the description
  // produced it.
  QFont f = FontFromDescription(name, 0, height, style);
  if (pitch == fpFixed)
    f.setFixedPitch(true);
  return f;
}

// ---------------------------------------------------------------------------
// TInplaceEdit

TInplaceEdit::TInplaceEdit(TStringGrid* grid) : QLineEdit(grid->viewport()), m_grid(grid)
{
  // No frame, so the editor fills exactly the cell rectangle it is given; it stays hidden until
  // UpdateEdit shows it.
  setFrame(false);
  hide();
}

void TInplaceEdit::KeyPress(QChar& key)
{
  // The grid sees the key first and may null it (Enter without goAlwaysShowEditor), so the Enter
  // case below is reached only when the grid left the key alone.
  m_grid->KeyPress(key);
  switch (key.unicode()) {
  case 9:
  case 27:
    key = QChar();
    break;
  case 13:
    // Enter toggles the selection: with "abc" wholly selected it deselects, otherwise it selects
    // all of it.
    if (selectionStart() == 0 && selectedText().size() == text().size())
      deselect();
    else
      selectAll();
    key = QChar();
    break;
  default:
    break;
  }
}

bool TInplaceEdit::event(QEvent* event)
{
  // Tab moves between cells when the grid takes Tab, before focus chaining.
  if (event->type() == QEvent::KeyPress) {
    // QWidget::event handles Tab as focus chaining before keyPressEvent would see it, so plain Tab
    // and Backtab are routed to the grid here; Ctrl or Alt with Tab stays with the line edit.
    auto* k = static_cast<QKeyEvent*>(event);
    if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) &&
        !(k->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) &&
        (m_grid->Options() & goTabs)) {
      m_grid->keyPressEvent(k);
      return true;
    }
  }
  return QLineEdit::event(event);
}

void TInplaceEdit::keyPressEvent(QKeyEvent* event)
{
  if (platform::isUnclaimedAltKey(*event)) {
    event->ignore();
    return;
  }
  const int key = event->key();
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  // Navigation goes to the grid: vertical and page keys always, Left only at the text start and
  // Right only at the text end with nothing selected, and Ctrl with arrows, Home or End always.
  bool toGrid = false;
  switch (key) {
  case Qt::Key_Up:
  case Qt::Key_Down:
  case Qt::Key_PageUp:
  case Qt::Key_PageDown:
    toGrid = true;
    break;
  case Qt::Key_Left:
    toGrid = ctrl || (cursorPosition() == 0 && !hasSelectedText());
    break;
  case Qt::Key_Right:
    toGrid = ctrl || (cursorPosition() == text().size() && !hasSelectedText());
    break;
  case Qt::Key_Home:
  case Qt::Key_End:
    toGrid = ctrl;
    break;
  default:
    break;
  }
  if (toGrid) {
    m_grid->KeyDown(event);
    return;
  }
  // Keys that yield no character are left to the line edit as they came.
  const std::optional<QChar> typed = KeyEventChar(*event);
  if (!typed) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  QChar ch = *typed;
  KeyPress(ch);
  // KeyPress may null the character (consumed), keep it (the line edit handles the original event)
  // or change it, in which case the new character is typed in its place.
  if (ch.isNull()) {
    event->accept();
    return;
  }
  if (ch == *typed)
    QLineEdit::keyPressEvent(event);
  else
    TypeCharInto(this, ch);
}

// ---------------------------------------------------------------------------
// TStringGrid

TStringGrid::TStringGrid(QWidget* parent) : QAbstractScrollArea(parent)
{
  setFocusPolicy(Qt::StrongFocus);
  setBorderStyle(bsSingle);
  viewport()->setAutoFillBackground(false);
  // Tracking lets move events arrive with no button held, not only during a drag.
  viewport()->setMouseTracking(true);
  setScrollBars(ssBoth);
  // Focus on the editor child does not count as focus on the grid, so the application-wide signal
  // is watched to see focus enter or leave the grid as a whole.
  connect(qApp, &QApplication::focusChanged, this, &TStringGrid::onFocusChanged);
}

TStringGrid::~TStringGrid()
{
  // The widget's own teardown moves the focus; by then this is no grid.
  disconnect(qApp, nullptr, this, nullptr);
}

QSize TStringGrid::sizeHint() const
{
  return QSize(320, 120);
}

QString TStringGrid::Cells(int col, int row) const
{
  // A cell never stored reads as an empty string.
  const QString* s = m_cells.get(col, row);
  return s ? *s : QString();
}

void TStringGrid::setCells(int col, int row, const QString& text)
{
  // Writes outside the grid are dropped, and an unchanged text causes no repaint.
  if (col < 0 || row < 0 || col >= m_cols.count || row >= m_rows.count)
    return;
  if (Cells(col, row) == text)
    return;
  m_cells.set(col, row, text);
  InvalidateCell(col, row);
  // Keeps a shown editor on its cell in step with outside writes; the m_loadingEditor test skips
  // this when the write came from the editor's own textChanged handler, and setting it here stops
  // that handler writing back.
  if (m_editor && m_editor->isVisible() && col == m_inplaceCol && row == m_inplaceRow &&
      !m_loadingEditor && m_editor->text() != text) {
    m_loadingEditor = true;
    m_editor->setText(text);
    m_loadingEditor = false;
  }
}

void TStringGrid::setCellTexts(const CellStore<QString>& texts)
{
  CellStore<QString> kept;
  texts.forEachSet([&](int c, int r, const QString& t) {
    // Only in-range, non-empty texts are kept, so the store never holds cells beyond the counts or
    // empty strings.
    if (c < m_cols.count && r < m_rows.count && !t.isEmpty())
      kept.set(c, r, t);
  });
  m_cells = std::move(kept);
  if (m_editor && m_editor->isVisible() && m_inplaceCol >= 0) {
    m_loadingEditor = true;
    m_editor->setText(Cells(m_inplaceCol, m_inplaceRow));
    m_loadingEditor = false;
  }
  InvalidateGrid();
}

// ---------------------------------------------------------------------------
// One direction of the grid

int TStringGrid::Axis::fixedExtent(int lw) const
{
  // Each fixed cell is followed by one grid line: one fixed cell of 64 with line width 1 gives 65.
  int at = 0;
  for (int i = 0; i < fixed; ++i)
    at += size(i) + lw;
  return at;
}

int TStringGrid::Axis::offset(int i, int lw, int limit) const
{
  // -1 for indexes outside the axis or scrolled out of view between the fixed cells and first.
  if (i < 0 || i >= count || (i >= fixed && i < first))
    return -1;
  int at = 0;
  for (int j = 0; j < std::min(i, fixed); ++j)
    at += size(j) + lw;
  for (int j = first; j < i; ++j) {
    at += size(j) + lw;
    if (at > limit)
      return at; // beyond the view; the exact value does not matter
  }
  return at;
}

int TStringGrid::Axis::cellAt(int pos, int lw) const
{
  // The inverse of offset: a position on the line after a cell belongs to that cell, and one past
  // the last cell gives -1.
  if (pos < 0)
    return -1;
  int at = 0;
  for (int i = 0; i < fixed; ++i) {
    at += size(i) + lw;
    if (pos < at)
      return i;
  }
  for (int i = first; i < count; ++i) {
    at += size(i) + lw;
    if (pos < at)
      return i;
  }
  return -1;
}

int TStringGrid::Axis::maxFirst(int lw, int limit) const
{
  const int avail = limit - fixedExtent(lw);
  int used = 0;
  int i = count - 1;
  while (i > fixed && used + size(i) + lw + size(i - 1) <= avail) {
    used += size(i) + lw;
    --i;
  }
  return std::max(fixed, i);
}

int TStringGrid::Axis::visibleCount(int lw, int limit) const
{
  // Only scrolled-in cells whose whole width fits are counted; a cell cut off at the edge is not.
  int n = 0;
  int at = fixedExtent(lw);
  for (int i = first; i < count; ++i) {
    at += size(i);
    if (at > limit)
      break;
    at += lw;
    ++n;
  }
  return n;
}

int TStringGrid::Axis::firstShowing(int i, int lw, int limit) const
{
  // Fixed cells are always shown, and a cell before first becomes the new first.
  if (i < fixed)
    return first;
  if (i < first)
    return i;
  // Move on until the cell's far edge shows.
  int f = first;
  // Advances first one cell at a time until the target's far edge fits; a cell larger than the
  // view ends with first on the cell itself.
  while (f < i) {
    int at = fixedExtent(lw);
    for (int j = f; j <= i; ++j)
      at += size(j) + (j < i ? lw : 0);
    if (at <= limit)
      break;
    ++f;
  }
  return f;
}

// ---------------------------------------------------------------------------
// Sizes

void TStringGrid::clampCurrent()
{
  // Collapses the anchor onto the current cell, so any selection range is lost; clamping to fixed
  // keeps the current cell out of the fixed area, which relies on fixed never exceeding count - 1.
  m_col = m_anchorCol = std::clamp(m_col, m_cols.fixed, m_cols.count - 1);
  m_row = m_anchorRow = std::clamp(m_row, m_rows.fixed, m_rows.count - 1);
  m_cols.first =
      std::clamp(m_cols.first, m_cols.fixed, m_cols.maxFirst(m_lineWidth, viewport()->width()));
  m_rows.first =
      std::clamp(m_rows.first, m_rows.fixed, m_rows.maxFirst(m_lineWidth, viewport()->height()));
}

void TStringGrid::layoutChanged()
{
  updateScrollBars();
  UpdateEdit();
  InvalidateGrid();
}

void TStringGrid::setCount(Axis& a, int n)
{
  // At least one index, and fixed drops so one non-fixed index remains; new sizes take the default
  // and existing ones are kept.
  n = std::clamp(n, 1, kMaxCount);
  if (n == a.count)
    return;
  a.count = n;
  a.fixed = std::min(a.fixed, n - 1);
  a.sizes.resize(std::size_t(n), a.defaultSize);
  // Tab stops always follow the column count, whichever axis changed; new columns are tab stops.
  m_tabStops.resize(std::size_t(m_cols.count), true);
  // Texts of dropped columns or rows go with them.
  setCellTexts(CellStore<QString>(m_cells));
  clampCurrent();
  layoutChanged();
}

void TStringGrid::setFixed(Axis& a, int n)
{
  // Fixed is kept at most count - 1 so one scrollable index is left.
  n = std::clamp(n, 0, a.count - 1);
  if (n == a.fixed)
    return;
  a.fixed = n;
  clampCurrent();
  layoutChanged();
}

void TStringGrid::setDefaultSize(Axis& a, int v)
{
  a.defaultSize = std::max(0, v);
  // Every individual size is overwritten by the new default.
  std::fill(a.sizes.begin(), a.sizes.end(), a.defaultSize);
  layoutChanged();
  sizesChanged(a);
}

void TStringGrid::setSize(Axis& a, int i, int v)
{
  v = std::max(0, v);
  // An out-of-range index or unchanged size sends no change notice.
  if (i < 0 || i >= a.count || a.sizes[std::size_t(i)] == v)
    return;
  a.sizes[std::size_t(i)] = v;
  layoutChanged();
  sizesChanged(a);
}

void TStringGrid::sizesChanged(const Axis& a)
{
  // Tells the subclass which axis changed through its ColWidthsChanged or RowHeightsChanged
  // override.
  if (&a == &m_cols)
    ColWidthsChanged();
  else
    RowHeightsChanged();
}

void TStringGrid::setFirst(Axis& a, int i)
{
  const int limit = &a == &m_cols ? viewport()->width() : viewport()->height();
  a.first = std::clamp(i, a.fixed, a.maxFirst(m_lineWidth, limit));
  layoutChanged();
}

void TStringGrid::MouseToCell(int x, int y, int& col, int& row) const
{
  const int c = m_cols.cellAt(x, m_lineWidth);
  const int r = m_rows.cellAt(y, m_lineWidth);
  // Both results are -1 when either axis misses, so callers only test one of them.
  col = c >= 0 && r >= 0 ? c : -1;
  row = c >= 0 && r >= 0 ? r : -1;
}

void TStringGrid::scrollIntoView(int col, int row)
{
  // The first indexes may exceed maxFirst here; updateScrollBars clamps them.
  m_cols.first = m_cols.firstShowing(col, m_lineWidth, viewport()->width());
  m_rows.first = m_rows.firstShowing(row, m_lineWidth, viewport()->height());
  updateScrollBars();
}

void TStringGrid::setGridLineWidth(int w)
{
  m_lineWidth = std::max(0, w);
  updateScrollBars();
  UpdateEdit();
  InvalidateGrid();
}

bool TStringGrid::TabStops(int col) const
{
  // Columns out of range read as tab stops.
  return col >= 0 && col < m_cols.count ? m_tabStops[std::size_t(col)] : true;
}

void TStringGrid::setTabStops(int col, bool on)
{
  if (col >= 0 && col < m_cols.count)
    m_tabStops[std::size_t(col)] = on;
}

void TStringGrid::setOptions(TGridOptions o)
{
  if (o == m_options)
    return;
  m_options = o;
  // Editor mode is forced on only for always-show with editing, forced off without editing or with
  // row select, and otherwise left as it is.
  if ((o & goAlwaysShowEditor) && (o & goEditing))
    setEditorMode(true);
  else if (!(o & goEditing) || (o & goRowSelect))
    setEditorMode(false);
  InvalidateGrid();
}

void TStringGrid::setScrollBars(TScrollStyle s)
{
  m_scrollBars = s;
  setHorizontalScrollBarPolicy(s == ssHorizontal || s == ssBoth ? Qt::ScrollBarAsNeeded
                                                                : Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(s == ssVertical || s == ssBoth ? Qt::ScrollBarAsNeeded
                                                            : Qt::ScrollBarAlwaysOff);
  updateScrollBars();
}

void TStringGrid::setBorderStyle(TBorderStyle s)
{
  m_borderStyle = s;
  // The sunken two-pixel edge of a 3D control.
  if (s == bsNone) {
    setFrameStyle(QFrame::NoFrame);
  } else {
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(2);
  }
}

void TStringGrid::setColor(TColor c)
{
  m_color = c;
  InvalidateGrid();
}

void TStringGrid::setFixedColor(TColor c)
{
  m_fixedColor = c;
  InvalidateGrid();
}

void TStringGrid::setFont(const TMyFont& f)
{
  m_font = f;
  InvalidateGrid();
}

TMyBrush TStringGrid::Brush() const
{
  // Only the colour is set; every other brush field keeps its default.
  TMyBrush b;
  b.color = m_color;
  return b;
}

void TStringGrid::setDefaultDrawing(bool on)
{
  m_defaultDrawing = on;
  InvalidateGrid();
}

// ---------------------------------------------------------------------------
// Geometry

QRect TStringGrid::CellRect(int col, int row) const
{
  const int x = m_cols.offset(col, m_lineWidth, viewport()->width());
  const int y = m_rows.offset(row, m_lineWidth, viewport()->height());
  // Empty when the cell is hidden or starts outside the viewport; a partly visible cell's rect may
  // reach past the edge, and it excludes the grid lines.
  if (x < 0 || y < 0 || x >= viewport()->width() || y >= viewport()->height())
    return QRect();
  return QRect(x, y, ColWidths(col), RowHeights(row));
}

void TStringGrid::updateScrollBars()
{
  // setValue below triggers scrollContentsBy, which would otherwise copy half-updated values back
  // into first.
  m_updatingScroll = true;
  const int maxLeft = m_cols.maxFirst(m_lineWidth, viewport()->width());
  const int maxTop = m_rows.maxFirst(m_lineWidth, viewport()->height());
  m_cols.first = std::clamp(m_cols.first, m_cols.fixed, maxLeft);
  m_rows.first = std::clamp(m_rows.first, m_rows.fixed, maxTop);
  // Ranges start at the fixed count so a scroll bar value is the first scrolled-in index itself,
  // and a page is the number of wholly visible cells.
  horizontalScrollBar()->setRange(m_cols.fixed, maxLeft);
  horizontalScrollBar()->setPageStep(std::max(1, VisibleColCount()));
  horizontalScrollBar()->setValue(m_cols.first);
  verticalScrollBar()->setRange(m_rows.fixed, maxTop);
  verticalScrollBar()->setPageStep(std::max(1, VisibleRowCount()));
  verticalScrollBar()->setValue(m_rows.first);
  m_updatingScroll = false;
}

void TStringGrid::scrollContentsBy(int, int)
{
  // Pixel deltas are ignored: the grid scrolls in whole cells and repaints everything.
  if (m_updatingScroll)
    return;
  m_cols.first = horizontalScrollBar()->value();
  m_rows.first = verticalScrollBar()->value();
  UpdateEdit();
  InvalidateGrid();
}

void TStringGrid::resizeEvent(QResizeEvent* event)
{
  QAbstractScrollArea::resizeEvent(event);
  updateScrollBars();
  UpdateEdit();
}

// ---------------------------------------------------------------------------
// Current cell and selection

TGridRect TStringGrid::Selection() const
{
  TGridRect r;
  r.Left = std::min(m_col, m_anchorCol);
  r.Right = std::max(m_col, m_anchorCol);
  r.Top = std::min(m_row, m_anchorRow);
  r.Bottom = std::max(m_row, m_anchorRow);
  // With row select the selection spans all non-fixed columns whatever the anchor.
  if (m_options & goRowSelect) {
    r.Left = m_cols.fixed;
    r.Right = m_cols.count - 1;
  }
  return r;
}

void TStringGrid::setSelection(const TGridRect& r)
{
  // FocusCell runs first so the top-left cell is asked through SelectCell and scrolled to; with
  // range select the anchor then becomes top-left and the current cell bottom-right.
  FocusCell(r.Left, r.Top, true);
  if (m_options & goRangeSelect) {
    m_anchorCol = std::clamp(r.Left, m_cols.fixed, m_cols.count - 1);
    m_anchorRow = std::clamp(r.Top, m_rows.fixed, m_rows.count - 1);
    m_col = std::clamp(r.Right, m_cols.fixed, m_cols.count - 1);
    m_row = std::clamp(r.Bottom, m_rows.fixed, m_rows.count - 1);
    InvalidateGrid();
  }
}

bool TStringGrid::SelectCell(int col, int row)
{
  bool ok = true;
  // The handler can veto the move by clearing ok.
  if (OnSelectCell)
    OnSelectCell(this, col, row, ok);
  return ok;
}

void TStringGrid::FocusCell(int col, int row, bool moveAnchor)
{
  // With no non-fixed cell in either direction there is nothing to focus.
  if (m_cols.count <= m_cols.fixed || m_rows.count <= m_rows.fixed)
    return;
  col = std::clamp(col, m_cols.fixed, m_cols.count - 1);
  row = std::clamp(row, m_rows.fixed, m_rows.count - 1);
  if (!(m_options & goRangeSelect))
    moveAnchor = true;
  // Asked even for the current cell: a click on it selects it again.
  if (!SelectCell(col, row))
    return;
  m_col = col;
  m_row = row;
  if (moveAnchor) {
    m_anchorCol = col;
    m_anchorRow = row;
  }
  // Scrolling before UpdateEdit lets the editor take the cell rectangle of the new scroll
  // position.
  scrollIntoView(col, row);
  UpdateEdit();
  InvalidateGrid();
}

void TStringGrid::setCol(int col)
{
  setCurrent(col, m_row);
}

void TStringGrid::setRow(int row)
{
  setCurrent(m_col, row);
}

void TStringGrid::setCurrent(int col, int row)
{
  // Unlike FocusCell, the current cell is not asked again, so no OnSelectCell fires.
  if (col != m_col || row != m_row)
    FocusCell(col, row, true);
}

void TStringGrid::InvalidateCell(int col, int row)
{
  const QRect r = CellRect(col, row);
  // Grown by the line width so the lines right of and below the cell repaint too.
  if (!r.isEmpty())
    viewport()->update(r.adjusted(0, 0, m_lineWidth, m_lineWidth));
}

bool TStringGrid::moveSize(Axis& a, int from, int to)
{
  if (from < 0 || to < 0 || from >= a.count || to >= a.count || from == to)
    return false;
  const int size = a.sizes[std::size_t(from)];
  // Erasing first makes to the final index: sizes [a, b, c] moved from 0 to 2 become [b, c, a].
  a.sizes.erase(a.sizes.begin() + from);
  a.sizes.insert(a.sizes.begin() + to, size);
  return true;
}

void TStringGrid::MoveColumn(int from, int to)
{
  if (!moveSize(m_cols, from, to))
    return;
  ColumnMoved(from, to);
  layoutChanged();
}

void TStringGrid::MoveRow(int from, int to)
{
  if (!moveSize(m_rows, from, to))
    return;
  RowMoved(from, to);
  layoutChanged();
}

void TStringGrid::ColumnMoved(int from, int to)
{
  // Texts move with their column; overrides can move further per-column data.
  m_cells.moveCol(from, to);
  InvalidateGrid();
}

void TStringGrid::RowMoved(int from, int to)
{
  m_cells.moveRow(from, to);
  InvalidateGrid();
}

// ---------------------------------------------------------------------------
// Editor

TInplaceEdit* TStringGrid::CreateEditor()
{
  return new TInplaceEdit(this);
}

bool TStringGrid::CanEditShow()
{
  // Editing must be on and row select off, editor mode on, and the grid focused unless the editor
  // is always shown.
  return (m_options & (goRowSelect | goEditing)) == goEditing && m_editorMode &&
         ((m_options & goAlwaysShowEditor) || m_focusWithin || hasFocus());
}

void TStringGrid::setEditorMode(bool on)
{
  if (on) {
    m_editorMode = true;
    UpdateEdit();
  } else {
    m_editorMode = false;
    hideEditWidget();
  }
}

void TStringGrid::updateEditorContents()
{
  m_inplaceCol = m_col;
  m_inplaceRow = m_row;
  m_loadingEditor = true;
  // Loading under m_loadingEditor so the text is not written back into the cell it came from.
  m_editor->setText(Cells(m_col, m_row));
  m_loadingEditor = false;
  m_editor->selectAll();
}

void TStringGrid::UpdateEdit()
{
  if (!m_editorMode)
    return;
  // Asked again once the editor exists, so the editor can note its cell.
  if (!m_editor && !CanEditShow()) {
    hideEditWidget();
    return;
  }
  if (!m_editor) {
    m_editor = CreateEditor();
    // The editor is created once and reused; it writes into the cell it was loaded from, which
    // hideEditWidget resets to -1 so a hidden editor writes nothing.
    connect(m_editor, &QLineEdit::textChanged, this, [this](const QString& text) {
      if (!m_loadingEditor && m_inplaceCol >= 0 && m_inplaceRow >= 0) {
        m_loadingEditor = true;
        setCells(m_inplaceCol, m_inplaceRow, text);
        m_loadingEditor = false;
      }
    });
  }
  if (!CanEditShow() || !m_editorMode) {
    hideEditWidget();
    return;
  }
  // The text is reloaded only for a new cell or a hidden editor, so re-laying out a shown editor
  // keeps its cursor and selection.
  if (m_col != m_inplaceCol || m_row != m_inplaceRow || !m_editor->isVisible())
    updateEditorContents();
  const QRect r = CellRect(m_col, m_row);
  if (r.isEmpty()) {
    m_editor->hide();
    return;
  }
  m_editor->setGeometry(r);
  m_editor->setFont(m_font.toQFont());
  if (!m_editor->isVisible()) {
    m_editor->show();
    // Focus is passed only when the grid already has it, so showing the editor never steals focus
    // from elsewhere.
    if (m_focusWithin || hasFocus())
      m_editor->setFocus(Qt::OtherFocusReason);
  }
}

void TStringGrid::hideEditWidget()
{
  m_inplaceCol = m_inplaceRow = -1;
  if (m_editor && m_editor->isVisible()) {
    const bool hadFocus = m_editor->hasFocus();
    m_editor->hide();
    // Handing focus back to the grid keeps it inside, so hiding the editor does not count as
    // leaving the grid.
    if (hadFocus)
      setFocus(Qt::OtherFocusReason);
  }
}

void TStringGrid::ShowEditorChar(QChar ch)
{
  ShowEditor();
  if (m_editor && m_editor->isVisible()) {
    // Backspace (8) goes as a Backspace key with no text; any other character as a key event with
    // code 0 carrying the character, and it passes through the editor's own key handling.
    const QString text = ch.unicode() == 8 ? QString() : QString(ch);
    QKeyEvent key(QEvent::KeyPress, ch.unicode() == 8 ? Qt::Key_Backspace : 0, Qt::NoModifier,
                  text);
    m_editor->keyPressEvent(&key);
  }
}

// ---------------------------------------------------------------------------
// Focus

bool TStringGrid::ownsWidget(const QWidget* w) const
{
  return w && (w == this || w == viewport() || (m_editor && w == m_editor.data()));
}

void TStringGrid::onFocusChanged(QWidget* old, QWidget* now)
{
  // A window losing activation moves the focus to nothing and back; that is
  // no exit from the grid.
  if (!now)
    return;
  const bool inside = ownsWidget(now);
  if (inside && !m_focusWithin) {
    m_focusWithin = true;
    DoEnter();
  } else if (!inside && m_focusWithin) {
    m_focusWithin = false;
    DoExit();
  }
  // Repaints whenever focus moved into, out of or within the grid so selection colours and the
  // focus rectangle follow.
  if (ownsWidget(old) || inside)
    InvalidateGrid();
}

void TStringGrid::DoEnter()
{
  UpdateEdit();
}

void TStringGrid::DoExit()
{
  if (!(m_options & goAlwaysShowEditor))
    HideEditor();
}

bool TStringGrid::focusNextPrevChild(bool next)
{
  // Returning false keeps Tab from moving focus away, so it reaches keyPressEvent and moves
  // between cells.
  if (m_options & goTabs)
    return false;
  return QAbstractScrollArea::focusNextPrevChild(next);
}

// ---------------------------------------------------------------------------
// Keys

bool TStringGrid::KeyDown(QKeyEvent* event)
{
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  int c = m_col, r = m_row;
  switch (event->key()) {
  case Qt::Key_Up:
    --r;
    break;
  case Qt::Key_Down:
    ++r;
    break;
  case Qt::Key_Left:
    --c;
    break;
  case Qt::Key_Right:
    ++c;
    break;
  case Qt::Key_PageUp:
    r -= std::max(1, VisibleRowCount());
    break;
  case Qt::Key_PageDown:
    r += std::max(1, VisibleRowCount());
    break;
  case Qt::Key_Home:
    c = m_cols.fixed;
    if (ctrl)
      r = m_rows.fixed;
    break;
  case Qt::Key_End:
    c = m_cols.count - 1;
    if (ctrl)
      r = m_rows.count - 1;
    break;
  case Qt::Key_Tab:
  case Qt::Key_Backtab:
    if (!(m_options & goTabs))
      return false;
    // Tab wraps by row: with four columns and one fixed, Tab on column 3 goes to column 1 of the
    // next row; past the last row it stays put but the key is still consumed.
    if (shift || event->key() == Qt::Key_Backtab) {
      if (--c < m_cols.fixed) {
        c = m_cols.count - 1;
        --r;
      }
    } else if (++c >= m_cols.count) {
      c = m_cols.fixed;
      ++r;
    }
    if (r < m_rows.fixed || r >= m_rows.count)
      return true;
    FocusCell(c, r, true);
    return true;
  case Qt::Key_F2:
    if (!(m_options & goEditing))
      return false;
    ShowEditor();
    return true;
  default:
    return false;
  }
  // Moves are clamped out of the fixed area; Shift with range select keeps the anchor so the
  // selection grows.
  c = std::clamp(c, m_cols.fixed, m_cols.count - 1);
  r = std::clamp(r, m_rows.fixed, m_rows.count - 1);
  if (c != m_col || r != m_row)
    FocusCell(c, r, !(shift && (m_options & goRangeSelect)));
  return true;
}

void TStringGrid::KeyPress(QChar& key)
{
  // Without always-show, Enter toggles the editor and is consumed.
  if (!(m_options & goAlwaysShowEditor) && key.unicode() == 13) {
    if (m_editorMode)
      HideEditor();
    else
      ShowEditor();
    key = QChar();
  }
  // OnKeyPress sees only characters still left and may change them through the reference.
  if (OnKeyPress && !key.isNull())
    OnKeyPress(this, key);
}

void TStringGrid::WMChar(QChar ch)
{
  // With editing, Backspace or a printable character opens the editor and types it; other control
  // characters such as Enter or Esc go through KeyPress.
  if ((m_options & goEditing) && (ch.unicode() == 8 || ch.unicode() >= 32)) {
    ShowEditorChar(ch);
    return;
  }
  KeyPress(ch);
}

void TStringGrid::keyPressEvent(QKeyEvent* event)
{
  // An Alt+letter no control took opens no editor with that letter.
  if (platform::isUnclaimedAltKey(*event)) {
    event->ignore();
    return;
  }
  // Navigation is tried before the key is treated as a typed character.
  if (KeyDown(event)) {
    event->accept();
    return;
  }
  const std::optional<QChar> typed = KeyEventChar(*event);
  if (!typed) {
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  // Without editing the grid leaves Enter and Esc to its dialog (default
  // and cancel buttons).
  if ((typed->unicode() == 13 || typed->unicode() == 27) && !(m_options & goEditing)) {
    event->ignore();
    return;
  }
  WMChar(*typed);
  event->accept();
}

// ---------------------------------------------------------------------------
// Mouse

void TStringGrid::mousePressEvent(QMouseEvent* event)
{
  if (event->button() != Qt::LeftButton) {
    QAbstractScrollArea::mousePressEvent(event);
    return;
  }
  // Focus is read before it is taken, so the first click into an unfocused grid only selects and a
  // second click on the current cell opens the editor.
  const bool hadFocus = m_focusWithin;
  setFocus(Qt::MouseFocusReason);
  int c, r;
  const QPoint p = event->position().toPoint();
  MouseToCell(p.x(), p.y(), c, r);
  // Clicks on fixed cells or outside all cells only give the focus.
  if (c < 0 || isFixedCell(c, r))
    return;
  if (hadFocus && c == m_col && r == m_row && (m_options & goEditing)) {
    ShowEditor();
    return;
  }
  const bool extend = (event->modifiers() & Qt::ShiftModifier) && (m_options & goRangeSelect);
  FocusCell(c, r, !extend);
  // A drag-select starts only with range select; mouseMoveEvent extends it.
  m_selecting = m_options & goRangeSelect;
}

void TStringGrid::mouseMoveEvent(QMouseEvent* event)
{
  if (m_selecting && (event->buttons() & Qt::LeftButton)) {
    int c, r;
    const QPoint p = event->position().toPoint();
    MouseToCell(p.x(), p.y(), c, r);
    // Dragging moves the current cell and keeps the anchor from the press.
    if (c >= 0 && !isFixedCell(c, r) && (c != m_col || r != m_row))
      FocusCell(c, r, false);
  }
  QAbstractScrollArea::mouseMoveEvent(event);
}

void TStringGrid::mouseReleaseEvent(QMouseEvent* event)
{
  const bool wasClick = event->button() == Qt::LeftButton;
  m_selecting = false;
  QAbstractScrollArea::mouseReleaseEvent(event);
  // Fires on any left release, even one outside the cells.
  if (wasClick && OnClick)
    OnClick(this);
}

void TStringGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
  if (event->button() == Qt::LeftButton && OnDblClick)
    OnDblClick(this);
}

// ---------------------------------------------------------------------------
// Painting

void TStringGrid::DrawCell(int col, int row, const QRect& rect, TGridDrawState state,
                           QPainter& canvas)
{
  // Fills with the brush paintEvent set, then draws the text 2 pixels in with its baseline at the
  // font ascent; OnDrawCell runs last and can draw over it.
  canvas.fillRect(rect, canvas.brush());
  if (m_defaultDrawing) {
    canvas.save();
    canvas.setClipRect(rect);
    const QFontMetrics fm(canvas.font());
    canvas.drawText(rect.left() + 2, rect.top() + 2 + fm.ascent(), Cells(col, row));
    canvas.restore();
  }
  if (OnDrawCell)
    OnDrawCell(this, col, row, rect, state, canvas);
}

void TStringGrid::drawLines(QPainter& p, int col, int row, const QRect& r)
{
  if (m_lineWidth <= 0)
    return;
  const bool fixed = isFixedCell(col, row);
  const bool vert = m_options & (fixed ? goFixedVertLine : goVertLine);
  const bool horz = m_options & (fixed ? goFixedHorzLine : goHorzLine);
  // Fixed cells get black lines; other lines are silver, or gray on a silver background so they
  // stay visible.
  const QColor line =
      fixed ? QColor(Qt::black)
            : (ColorToRGB(m_color) == clSilver ? toQColor(clGray) : toQColor(clSilver));
  const int right = r.left() + r.width();
  const int bottom = r.top() + r.height();
  // Lines sit in the strip right of and below the cell and are extended by the line width to cover
  // the crossing.
  if (vert)
    p.fillRect(QRect(right, r.top(), m_lineWidth, r.height() + m_lineWidth), line);
  if (horz)
    p.fillRect(QRect(r.left(), bottom, r.width() + m_lineWidth, m_lineWidth), line);
}

void TStringGrid::paintEvent(QPaintEvent*)
{
  QPainter p(viewport());
  // The whole view is cleared first so space past the last cell shows the grid colour.
  p.fillRect(viewport()->rect(), toQColor(m_color));
  const int width = viewport()->width();
  const int height = viewport()->height();
  const TGridRect sel = Selection();
  const bool focused = m_focusWithin || hasFocus();

  auto paintCell = [&](int c, int r, int x, int y) {
    const QRect rect(x, y, ColWidths(c), RowHeights(r));
    TGridDrawState state = 0;
    if (isFixedCell(c, r))
      state |= gdFixed;
    else {
      if (sel.contains(c, r))
        state |= gdSelected;
      // The current cell counts as focused only while the grid has the focus.
      if (c == m_col && r == m_row && focused)
        state |= gdFocused;
    }
    p.save();
    // Clip first allows the lines, then narrows to the cell so DrawCell cannot paint over them.
    p.setClipRect(rect.adjusted(0, 0, m_lineWidth, m_lineWidth));
    QFont font = m_font.toQFont();
    QColor fore = toQColor(m_font.color);
    QColor back = toQColor(m_color);
    if (state & gdFixed) {
      back = toQColor(m_fixedColor);
    } else if ((state & gdSelected) &&
               (!(state & gdFocused) || (m_options & (goDrawFocusSelected | goRowSelect)))) {
      back = toQColor(clHighlight);
      fore = toQColor(clHighlightText);
    }
    p.setFont(font);
    p.setPen(fore);
    p.setBrush(back);
    drawLines(p, c, r, rect);
    p.setClipRect(rect);
    DrawCell(c, r, rect, state, p);
    p.restore();
    // Drawn after restore so it is unclipped, one pixel inside the cell, and only while no editor
    // covers the cell.
    if ((state & gdFocused) && focused && !(m_options & goRowSelect) &&
        !(m_editor && m_editor->isVisible())) {
      QPen pen(QColor(Qt::black), 1, Qt::DotLine);
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      p.drawRect(rect.adjusted(0, 0, -1, -1));
    }
  };

  // The fixed cells first, then the scrolled-in ones, as far as the view reaches.
  auto forVisible = [this](const Axis& a, int limit, auto f) {
    // Positions match Axis::offset; each loop stops once the position reaches the view edge, so a
    // partly visible last cell is still painted.
    int at = 0;
    for (int i = 0; i < a.fixed && at < limit; at += a.size(i) + m_lineWidth, ++i)
      f(i, at);
    for (int i = a.first; i < a.count && at < limit; at += a.size(i) + m_lineWidth, ++i)
      f(i, at);
  };
  forVisible(m_rows, height, [&](int r, int y) {
    forVisible(m_cols, width, [&](int c, int x) { paintCell(c, r, x, y); });
  });
}
