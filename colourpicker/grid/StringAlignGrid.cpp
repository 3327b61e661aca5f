/*
 * Extends the string grid with per-cell, per-column and per-row attributes (alignment,
 * editability, font, brush, selected colour and hints). They are kept in the stores m_s and
 * resolved in this order: cell, then column, then row, then a grid-wide default. DrawCell paints
 * with the resolved values, and CanEditShow styles the in-place editor with them. Editing follows
 * a message protocol: TNewInplaceEdit posts end and cancel on Enter and Escape, CanEditShow and
 * DoExit handle begin and leave at once, and handleMessage fires the callbacks and can walk on to
 * the next editable cell. Inserting and moving columns or rows shift the stores in step with the
 * texts, while StreamState, ApplyStreamState and Loaded carry the grid through GridStream.
 */
#include "colourpicker/grid/StringAlignGrid.h"

#include "colourpicker/grid/GridStream.h"

#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

// ---------------------------------------------------------------------------
// TNewInplaceEdit

TNewInplaceEdit::TNewInplaceEdit(TStringAlignGrid* grid) : TInplaceEdit(grid), m_alignGrid(grid)
{
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

// Acts only when the alignment changes: it maps the alignment onto Qt's horizontal flag, keeps
// vertical centring and selects the whole text.
void TNewInplaceEdit::setMyAlignment(TMyAlign a)
{
  if (a == m_alignment)
    return;
  m_alignment = a;
  const Qt::Alignment h =
      a == alRight ? Qt::AlignRight : (a == alCenter ? Qt::AlignHCenter : Qt::AlignLeft);
  setAlignment(h | Qt::AlignVCenter);
  selectAll();
}

void TNewInplaceEdit::focusOutEvent(QFocusEvent* event)
{
  // Records where the selection stood when focus left: its start, or the cursor position when
  // nothing is selected, and its length (0 in that case). DoExit copies these so msgReopenEditor
  // can restore them.
  m_lastSelStart = hasSelectedText() ? selectionStart() : cursorPosition();
  m_lastSelLength = int(selectedText().size());
  TInplaceEdit::focusOutEvent(event);
}

void TNewInplaceEdit::KeyPress(QChar& key)
{
  // Both at -1 means no cell is being edited (set by CanEditShow and handleMessage); the key is
  // swallowed by turning it into a null character.
  if (m_editCol == -1 && m_editRow == -1) {
    key = QChar();
    return;
  }
  if (key.unicode() == 13) {
    m_alignGrid->postMessage(TStringAlignGrid::msgEndEdit, m_editCol, m_editRow);
    // The edit is over; the next showing of the editor begins a new one.
    m_beforeEditSent = false;
  } else if (key.unicode() == 27) {
    // Escape puts back the text captured when the edit began, posts the cancel, and is passed on
    // as 13 instead of 27.
    setText(m_textAtStart);
    m_alignGrid->postMessage(TStringAlignGrid::msgCancelEdit, m_editCol, m_editRow);
    m_beforeEditSent = false;
    key = QChar(13);
  }
  TInplaceEdit::KeyPress(key);
}

// ---------------------------------------------------------------------------
// Construction

TStringAlignGrid::TStringAlignGrid(QWidget* parent) : TStringGrid(parent)
{
  // The fixed cells' fallback brush starts from the grid's fixed colour; setFixedColor keeps the
  // two in step.
  m_fixedBrush.color = FixedColor();
  // The comparison callbacks start out as the plain text comparisons below.
  OnCompareCol = [](TStringAlignGrid* g, int colrow, int c1, int c2) {
    return g->DefaultCompareCol(colrow, c1, c2);
  };
  OnCompareRow = [](TStringAlignGrid* g, int colrow, int c1, int c2) {
    return g->DefaultCompareRow(colrow, c1, c2);
  };
}

TStringAlignGrid::~TStringAlignGrid() = default;

TNewInplaceEdit* TStringAlignGrid::editor() const
{
  return static_cast<TNewInplaceEdit*>(InplaceEditor());
}

void TStringAlignGrid::setAlignment(TMyAlign a)
{
  m_alignment = a;
  repaintGrid();
}

void TStringAlignGrid::setFixedColor(TColor c)
{
  TStringGrid::setFixedColor(c);
  m_fixedBrush.setColor(c);
  repaintGrid();
}

void TStringAlignGrid::setSelectedCellColor(TColor c)
{
  m_selectedCellColor = c;
  repaintGrid();
}

void TStringAlignGrid::setSelectedFontColor(TColor c)
{
  m_selectedFontColor = c;
  repaintGrid();
}

void TStringAlignGrid::setDrawSelection(bool on)
{
  m_drawSelection = on;
  repaintGrid();
}

// ---------------------------------------------------------------------------
// Attributes

TColor TStringAlignGrid::ColorCell(int col, int row) const
{
  return CellBrush(col, row).color;
}

void TStringAlignGrid::setColorCell(int col, int row, TColor colour)
{
  // A cell without its own brush first gets a copy of the grid's brush, so only the colour differs
  // from it; negative coordinates create nothing. ColorCell reads through CellBrush, so a column
  // or row brush shows while the cell has none.
  TMyBrush* b = m_s.BrushCell.get(col, row);
  if (!b) {
    if (col < 0 || row < 0)
      return;
    m_s.BrushCell.set(col, row, Brush());
    b = m_s.BrushCell.get(col, row);
  }
  b->setColor(colour);
  repaintGrid();
}

QString TStringAlignGrid::HintCell(int col, int row) const
{
  const QString* h = m_s.HintCell.get(col, row);
  return h ? *h : QString();
}

void TStringAlignGrid::setHintCell(int col, int row, const QString& hint)
{
  m_s.HintCell.set(col, row, hint);
  // Setting the flag makes the next save write the HintCell list.
  m_s.hasData |= hdHintCell;
}

namespace {
// The setters store fonts and brushes marked changed, because the stream writer keeps only changed
// entries.
TMyFont changedFont(TMyFont f)
{
  f.changed = true;
  return f;
}
TMyBrush changedBrush(TMyBrush b)
{
  b.changed = true;
  return b;
}
} // namespace

void TStringAlignGrid::setAlignCell(int col, int row, TMyAlign a)
{
  m_s.AlignCell.set(col, row, a);
  repaintGrid();
}
void TStringAlignGrid::setAlignCol(int col, TMyAlign a)
{
  m_s.AlignCol.set(col, a);
  repaintGrid();
}
void TStringAlignGrid::setFixedAlignCol(int col, TMyAlign a)
{
  m_s.FixedAlignCol.set(col, a);
  repaintGrid();
}
void TStringAlignGrid::setAlignRow(int row, TMyAlign a)
{
  m_s.AlignRow.set(row, a);
  repaintGrid();
}
void TStringAlignGrid::setFixedAlignRow(int row, TMyAlign a)
{
  m_s.FixedAlignRow.set(row, a);
  repaintGrid();
}
void TStringAlignGrid::setEditCell(int col, int row, bool on)
{
  m_s.EditCell.set(col, row, on);
}
void TStringAlignGrid::setEditCol(int col, bool on)
{
  m_s.EditCol.set(col, on);
}
void TStringAlignGrid::setEditRow(int row, bool on)
{
  m_s.EditRow.set(row, on);
}
void TStringAlignGrid::setFontCell(int col, int row, const TMyFont& f)
{
  m_s.FontCell.set(col, row, changedFont(f));
  repaintGrid();
}
void TStringAlignGrid::setFontCol(int col, const TMyFont& f)
{
  m_s.FontCol.set(col, changedFont(f));
  repaintGrid();
}
void TStringAlignGrid::setFontFixedCol(int col, const TMyFont& f)
{
  m_s.FontFixedCol.set(col, changedFont(f));
  repaintGrid();
}
void TStringAlignGrid::setFontRow(int row, const TMyFont& f)
{
  m_s.FontRow.set(row, changedFont(f));
  repaintGrid();
}
void TStringAlignGrid::setFontFixedRow(int row, const TMyFont& f)
{
  m_s.FontFixedRow.set(row, changedFont(f));
  repaintGrid();
}
void TStringAlignGrid::setBrushCell(int col, int row, const TMyBrush& b)
{
  m_s.BrushCell.set(col, row, changedBrush(b));
  repaintGrid();
}
void TStringAlignGrid::setBrushCol(int col, const TMyBrush& b)
{
  m_s.BrushCol.set(col, changedBrush(b));
  repaintGrid();
}
void TStringAlignGrid::setBrushFixedCol(int col, const TMyBrush& b)
{
  m_s.BrushFixedCol.set(col, changedBrush(b));
  repaintGrid();
}
void TStringAlignGrid::setBrushRow(int row, const TMyBrush& b)
{
  m_s.BrushRow.set(row, changedBrush(b));
  repaintGrid();
}
void TStringAlignGrid::setBrushFixedRow(int row, const TMyBrush& b)
{
  m_s.BrushFixedRow.set(row, changedBrush(b));
  repaintGrid();
}
void TStringAlignGrid::setSelectedColorCell(int col, int row, TColor c)
{
  m_s.SelectedColorCell.set(col, row, c);
  repaintGrid();
}
void TStringAlignGrid::setSelectedColorCol(int col, TColor c)
{
  m_s.SelectedColorCol.set(col, c);
  repaintGrid();
}
void TStringAlignGrid::setSelectedColorRow(int row, TColor c)
{
  m_s.SelectedColorRow.set(row, c);
  repaintGrid();
}

namespace {
// The first set value of cell, column and row store, or nullptr.
template <class T>
const T* lookup(const CellStore<T>& cell, const AttrList<T>& colList, const AttrList<T>& rowList,
                int col, int row)
{
  // Example: cell (2,3) has no value, but column 2 and row 3 both do; the column's value wins.
  if (const T* v = cell.get(col, row))
    return v;
  if (const T* v = colList.get(col))
    return v;
  return rowList.get(row);
}
} // namespace

TMyAlign TStringAlignGrid::CellAlignment(int col, int row) const
{
  // Fixed cells consult the fixed column and row lists; the cell store is shared by fixed and
  // ordinary cells.
  const bool fixed = isFixedCell(col, row);
  const TMyAlign* a = lookup(m_s.AlignCell, fixed ? m_s.FixedAlignCol : m_s.AlignCol,
                             fixed ? m_s.FixedAlignRow : m_s.AlignRow, col, row);
  return a ? *a : m_alignment;
}

bool TStringAlignGrid::CellEditable(int col, int row) const
{
  // Editability has no fixed-cell lists; with nothing set, m_editable decides.
  const bool* e = lookup(m_s.EditCell, m_s.EditCol, m_s.EditRow, col, row);
  return e ? *e : m_editable;
}

TMyFont TStringAlignGrid::CellFont(int col, int row) const
{
  const bool fixed = isFixedCell(col, row);
  const TMyFont* f = lookup(m_s.FontCell, fixed ? m_s.FontFixedCol : m_s.FontCol,
                            fixed ? m_s.FontFixedRow : m_s.FontRow, col, row);
  return f ? *f : Font();
}

TMyBrush TStringAlignGrid::CellBrush(int col, int row) const
{
  const bool fixed = isFixedCell(col, row);
  const TMyBrush* b = lookup(m_s.BrushCell, fixed ? m_s.BrushFixedCol : m_s.BrushCol,
                             fixed ? m_s.BrushFixedRow : m_s.BrushRow, col, row);
  if (b)
    return *b;
  // With no attribute set, fixed cells fall back to m_fixedBrush and the others to the grid brush.
  return fixed ? m_fixedBrush : Brush();
}

TColor TStringAlignGrid::CellSelectedColor(int col, int row) const
{
  const TColor* c =
      lookup(m_s.SelectedColorCell, m_s.SelectedColorCol, m_s.SelectedColorRow, col, row);
  return c ? *c : m_selectedCellColor;
}

t_relation TStringAlignGrid::DefaultCompareCol(int colrow, int compare1, int compare2) const
{
  // QString::compare is case-sensitive, by UTF-16 code units. compare1 and compare2 are rows
  // within column colrow, e.g. rows 2 and 4 of column 1; DefaultCompareRow mirrors this with two
  // columns of row colrow.
  const int c = QString::compare(Cells(colrow, compare1), Cells(colrow, compare2));
  return c == 0 ? rel_equal : (c < 0 ? rel_before : rel_after);
}

t_relation TStringAlignGrid::DefaultCompareRow(int colrow, int compare1, int compare2) const
{
  const int c = QString::compare(Cells(compare1, colrow), Cells(compare2, colrow));
  return c == 0 ? rel_equal : (c < 0 ? rel_before : rel_after);
}

// ---------------------------------------------------------------------------
// Drawing

std::vector<QString> TStringAlignGrid::SplitCellLines(const QString& text)
{
  std::vector<QString> lines;
  // The appended CR makes the last line come out too. CR and CR LF both break lines, while a lone
  // LF stays in the text: "a\r\nb" gives "a" and "b", "" gives one empty line, and "a\r" gives "a"
  // and "".
  const QString t = text + QLatin1Char('\r');
  QString line;
  for (qsizetype i = 0; i < t.size(); ++i) {
    if (t[i] == QLatin1Char('\r')) {
      lines.push_back(line);
      line.clear();
      if (i + 1 < t.size() && t[i + 1] == QLatin1Char('\n'))
        ++i;
    } else {
      line += t[i];
    }
  }
  return lines;
}

int TStringAlignGrid::AlignedTextX(TMyAlign a, const QRect& rect, int textWidth)
{
  // Left and right keep a 2-pixel margin. For a cell at left 10, width 100, and text 40 wide,
  // right gives 68, centre 40 and left 12.
  switch (a) {
  case alRight:
    return rect.left() + rect.width() - textWidth - 2;
  case alCenter:
    // Integer division rounds toward zero, also for text wider than the cell.
    return rect.left() + (rect.width() - textWidth) / 2;
  case alLeft:
  default:
    return rect.left() + 2;
  }
}

namespace {
QBrush toQBrush(const TMyBrush& b, QColor colour)
{
  // bsClear paints nothing and ignores the colour; any style not listed paints solid.
  switch (b.style) {
  case bsClear:
    return QBrush(Qt::NoBrush);
  case bsHorizontal:
    return QBrush(colour, Qt::HorPattern);
  case bsVertical:
    return QBrush(colour, Qt::VerPattern);
  case bsFDiagonal:
    return QBrush(colour, Qt::FDiagPattern);
  case bsBDiagonal:
    return QBrush(colour, Qt::BDiagPattern);
  case bsCross:
    return QBrush(colour, Qt::CrossPattern);
  case bsDiagCross:
    return QBrush(colour, Qt::DiagCrossPattern);
  case bsSolid:
  default:
    return QBrush(colour);
  }
}
} // namespace

void TStringAlignGrid::DrawCell(int col, int row, const QRect& rect, TGridDrawState state,
                                QPainter& canvas)
{
  // With default drawing off, the base class draws the cell and OnDrawCell is not called from
  // here.
  if (!DefaultDrawing()) {
    TStringGrid::DrawCell(col, row, rect, state, canvas);
    return;
  }
  const TMyFont font = CellFont(col, row);
  TMyBrush brush = CellBrush(col, row);
  QColor fore = toQColor(font.color);
  QColor back = toQColor(brush.color);
  // Selection colours apply to a selected cell that is not focused, or to any selected cell when
  // goDrawFocusSelected or goRowSelect is on; with m_drawSelection off, normal colours stay.
  if (m_drawSelection && (state & gdSelected) &&
      (!(state & gdFocused) || (Options() & (goDrawFocusSelected | goRowSelect)))) {
    back = toQColor(CellSelectedColor(col, row));
    fore = toQColor(m_selectedFontColor);
  }
  canvas.setFont(font.toQFont());
  canvas.setBrush(toQBrush(brush, back));
  canvas.fillRect(rect, canvas.brush());
  canvas.setPen(fore);
  canvas.save();
  // The clip keeps long lines inside the cell and is undone before OnDrawCell, which then draws
  // unclipped over the finished cell.
  canvas.setClipRect(rect);
  const QFontMetrics fm(canvas.font());
  const TMyAlign align = CellAlignment(col, row);
  // Lines start 2 pixels below the top and step down by the font's line height, each aligned by
  // its own width.
  int top = rect.top() + 2;
  for (const QString& line : SplitCellLines(Cells(col, row))) {
    const int x = AlignedTextX(align, rect, fm.horizontalAdvance(line));
    canvas.drawText(x, top + fm.ascent(), line);
    top += fm.height();
  }
  canvas.restore();
  if (OnDrawCell)
    OnDrawCell(this, col, row, rect, state, canvas);
}

// ---------------------------------------------------------------------------
// The edit protocol: posted messages become queued calls, sent ones run at once.

void TStringAlignGrid::postMessage(Message m, int col, int row)
{
  // The queued call runs once control returns to the event loop, after the key or focus handling
  // that posted it has finished.
  QMetaObject::invokeMethod(
      this, [this, m, col, row] { handleMessage(m, col, row); }, Qt::QueuedConnection);
}

void TStringAlignGrid::handleMessage(Message m, int col, int row)
{
  // Callbacks fire only for real cells; a message with a negative coordinate still updates
  // m_pendingEdit.
  const bool cell = col >= 0 && row >= 0;
  switch (m) {
  case msgCancelEdit:
    m_pendingEdit = false;
    if (OnCancelEdit && cell)
      OnCancelEdit(this, col, row);
    break;
  case msgEndEdit:
    m_pendingEdit = false;
    if (OnAfterEdit && cell)
      OnAfterEdit(this, col, row);
    if (m_autoEditNextCell && cell) {
      // Auto-advance walks in NextCellEdit order over editable cells, and at the end wraps, stops
      // or grows the grid as AfterLastCellEdit says.
      const QPoint next = Walk(m_nextCellEdit, m_afterLastCellEdit,
                               [this](int c, int r) { return CellEditable(c, r); });
      if (next.x() >= 0 && next.y() >= 0) {
        // Clearing the editor's cell stops CanEditShow from sending msgLeftEdit for the edit just
        // ended. Because Enter already cleared m_beforeEditSent, the next showing then starts a
        // new edit with msgBeginEdit.
        if (TNewInplaceEdit* e = editor()) {
          e->m_editCol = -1;
          e->m_editRow = -1;
        }
        setCurrent(next.x(), next.y());
        ShowEditor();
        // Setting it pending makes DoExit keep focus while the next edit opens.
        m_pendingEdit = true;
      }
    }
    break;
  case msgLeftEdit:
    m_pendingEdit = false;
    if (OnAfterEdit && cell)
      OnAfterEdit(this, col, row);
    break;
  case msgBeginEdit:
    if (OnBeforeEdit && cell)
      OnBeforeEdit(this, col, row);
    m_pendingEdit = true;
    break;
  case msgReopenEditor:
    // Reopens the editor that DoExit hid, with the selection saved at that time.
    ShowEditor();
    if (TNewInplaceEdit* e = editor(); e && e->isVisible())
      e->setSelection(m_savedSelStart, m_savedSelLength);
    break;
  }
}

TInplaceEdit* TStringAlignGrid::CreateEditor()
{
  return new TNewInplaceEdit(this);
}

bool TStringAlignGrid::CanEditShow()
{
  // Order matters: first settle leaving the previously edited cell, then refuse non-editable
  // cells, then style the editor and begin a new edit.
  bool result = TStringGrid::CanEditShow();
  TNewInplaceEdit* e = editor();
  // The editor still names another cell, so the current cell has moved.
  if (e && (e->m_editCol != Col() || e->m_editRow != Row())) {
    // Leaving a cell whose edit is still open ends that edit.
    if (e->m_editCol >= 0 && e->m_editRow >= 0 && e->m_beforeEditSent)
      postMessage(msgLeftEdit, e->m_editCol, e->m_editRow);
    e->m_beforeEditSent = false;
  }
  // In design mode, editability is not checked.
  if (!m_designing && !CellEditable(Col(), Row()))
    result = false;
  if (!result) {
    // A refusal makes the editor forget its cell, so a later showing counts as a new edit.
    if (e) {
      e->m_editCol = -1;
      e->m_editRow = -1;
    }
    HideEditor();
    return false;
  }
  if (e) {
    e->setMyAlignment(CellAlignment(Col(), Row()));
    e->setFont(CellFont(Col(), Row()).toQFont());
    QPalette pal = e->palette();
    // The background comes from the resolved cell brush colour and the text colour from the
    // resolved cell font.
    pal.setColor(QPalette::Base, toQColor(ColorCell(Col(), Row())));
    pal.setColor(QPalette::Text, toQColor(CellFont(Col(), Row()).color));
    e->setPalette(pal);
    e->m_editCol = Col();
    e->m_editRow = Row();
    // msgBeginEdit is handled at once, so OnBeforeEdit runs before the editor shows;
    // m_beforeEditSent limits this to once per edit, and the saved text is what Escape restores.
    if (!e->m_beforeEditSent) {
      handleMessage(msgBeginEdit, Col(), Row());
      e->m_beforeEditSent = true;
      e->m_textAtStart = Cells(Col(), Row());
    }
  }
  return true;
}

void TStringAlignGrid::DoExit()
{
  TNewInplaceEdit* e = editor();
  // Losing focus with the editor showing ends the edit: the grid notes to reopen the editor, saves
  // its selection, hides it, and sends msgLeftEdit at once if the edit had begun.
  if (e && e->isVisible()) {
    m_reopenEditor = true;
    m_savedSelStart = e->m_lastSelStart;
    m_savedSelLength = e->m_lastSelLength;
    m_pendingEdit = false;
    e->hide();
    if (e->m_beforeEditSent) {
      e->m_beforeEditSent = false;
      handleMessage(msgLeftEdit, Col(), Row());
    }
  }
  // Here the edit can be pending only if the editor was not showing; the grid then takes focus
  // back and skips the base exit.
  if (m_pendingEdit) {
    setFocus(Qt::OtherFocusReason);
    return;
  }
  TStringGrid::DoExit();
  HideEditor();
}

void TStringAlignGrid::DoEnter()
{
  TStringGrid::DoEnter();
  // Reopens only if the editor was up when focus left (or Loaded asked for it) and
  // goAlwaysShowEditor is on; the message is posted so it runs after entering completes.
  if (m_reopenEditor && (Options() & goAlwaysShowEditor))
    postMessage(msgReopenEditor, Col(), Row());
}

void TStringAlignGrid::WMChar(QChar ch)
{
  // With goEditing on, backspace (8) and printable characters open the editor with that character;
  // if no visible editor results, the grid's own KeyPress gets the character.
  if ((Options() & goEditing) && (ch.unicode() == 8 || ch.unicode() >= 32)) {
    ShowEditorChar(ch);
    if (!InplaceEditor() || !InplaceEditor()->isVisible())
      KeyPress(ch);
    return;
  }
  TStringGrid::WMChar(ch);
}

// ---------------------------------------------------------------------------
// Walking

QPoint TStringAlignGrid::WalkStep(T_nextcell order, int col, int row) const
{
  // Steps one cell through the non-fixed area in the given order, wrapping to the next line. It
  // returns (-1,-1) past the last cell, or when there is no non-fixed cell. Example: in a 5×5 grid
  // with one fixed column and row, nc_rightdown goes from (4,2) to (1,3), and from (4,4) to
  // (-1,-1).
  const int firstCol = FixedCols(), lastCol = ColCount() - 1;
  const int firstRow = FixedRows(), lastRow = RowCount() - 1;
  const QPoint end(-1, -1);
  if (firstCol > lastCol || firstRow > lastRow)
    return end;
  int c = col, r = row;
  switch (order) {
  case nc_rightdown:
    if (++c > lastCol) {
      c = firstCol;
      if (++r > lastRow)
        return end;
    }
    break;
  case nc_downright:
    if (++r > lastRow) {
      r = firstRow;
      if (++c > lastCol)
        return end;
    }
    break;
  case nc_leftdown:
    if (--c < firstCol) {
      c = lastCol;
      if (++r > lastRow)
        return end;
    }
    break;
  case nc_downleft:
    if (++r > lastRow) {
      r = firstRow;
      if (--c < firstCol)
        return end;
    }
    break;
  case nc_leftup:
    if (--c < firstCol) {
      c = lastCol;
      if (--r < firstRow)
        return end;
    }
    break;
  case nc_upleft:
    if (--r < firstRow) {
      r = lastRow;
      if (--c < firstCol)
        return end;
    }
    break;
  case nc_rightup:
    if (++c > lastCol) {
      c = firstCol;
      if (--r < firstRow)
        return end;
    }
    break;
  case nc_upright:
    if (--r < firstRow) {
      r = lastRow;
      if (++c > lastCol)
        return end;
    }
    break;
  }
  return QPoint(c, r);
}

QPoint TStringAlignGrid::AfterLastCell(T_nextcell order, t_lastcell last)
{
  // lc_stop means there is no further cell.
  if (last == lc_stop)
    return QPoint(-1, -1);
  const int firstCol = FixedCols(), firstRow = FixedRows();
  // lc_first goes back to the corner where the order starts.
  if (last == lc_first) {
    const int lastCol = ColCount() - 1, lastRow = RowCount() - 1;
    switch (order) {
    case nc_rightdown:
    case nc_downright:
      return QPoint(firstCol, firstRow);
    case nc_leftdown:
    case nc_downleft:
      return QPoint(lastCol, firstRow);
    case nc_leftup:
    case nc_upleft:
      return QPoint(lastCol, lastRow);
    case nc_rightup:
    case nc_upright:
      return QPoint(firstCol, lastRow);
    }
    return QPoint(-1, -1);
  }
  // Otherwise a new line is added where the order runs next: at the end through setRowCount or
  // setColCount, or at the front through InsertCol or InsertRow. The result is the first cell of
  // that line: nc_rightdown with 5 rows makes 6 and returns (FixedCols, 5).
  switch (order) {
  case nc_rightdown:
    setRowCount(RowCount() + 1);
    return QPoint(firstCol, RowCount() - 1);
  case nc_downright:
    setColCount(ColCount() + 1);
    return QPoint(ColCount() - 1, firstRow);
  case nc_leftdown:
    setRowCount(RowCount() + 1);
    return QPoint(ColCount() - 1, RowCount() - 1);
  case nc_downleft:
    InsertCol(firstCol);
    return QPoint(firstCol, firstRow);
  case nc_leftup:
    InsertRow(firstRow);
    return QPoint(ColCount() - 1, firstRow);
  case nc_upleft:
    InsertCol(firstCol);
    return QPoint(firstCol, RowCount() - 1);
  case nc_rightup:
    InsertRow(firstRow);
    return QPoint(firstCol, firstRow);
  case nc_upright:
    setColCount(ColCount() + 1);
    return QPoint(ColCount() - 1, RowCount() - 1);
  }
  return QPoint(-1, -1);
}

QPoint TStringAlignGrid::Walk(T_nextcell order, t_lastcell last,
                              const std::function<bool(int, int)>& accept)
{
  QPoint start(Col(), Row());
  QPoint pos = start;
  // passedEnd lets AfterLastCell run at most once per walk.
  bool passedEnd = false;
  for (;;) {
    pos = WalkStep(order, pos.x(), pos.y());
    if (pos.x() < 0) {
      if (passedEnd)
        return pos; // a second pass would only add more empty rows or columns
      passedEnd = true;
      const int cols = ColCount(), rows = RowCount();
      pos = AfterLastCell(order, last);
      if (pos.x() < 0)
        return pos;
      // A column or row inserted at the front moved the starting cell on.
      if (ColCount() > cols && (order == nc_downleft || order == nc_upleft))
        start.rx() += 1;
      if (RowCount() > rows && (order == nc_leftup || order == nc_rightup))
        start.ry() += 1;
    }
    // Coming back round to the start ends the walk there, so when no cell is accepted the start
    // itself is returned.
    if (pos == start || accept(pos.x(), pos.y()))
      return pos;
  }
}

bool TStringAlignGrid::KeyDown(QKeyEvent* event)
{
  const int key = event->key();
  // Tab and Backtab move only with goTabs, and Shift or Backtab walks the reversed order. A cell
  // is accepted by its column's TabStops alone. The key is consumed even when no cell is found.
  if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && (Options() & goTabs)) {
    const bool back = key == Qt::Key_Backtab || (event->modifiers() & Qt::ShiftModifier);
    const T_nextcell order = back ? Reversed(m_nextCellTab) : m_nextCellTab;
    const QPoint found =
        Walk(order, m_afterLastCellTab, [this](int c, int) { return TabStops(c); });
    if (found.x() >= 0 && found.y() >= 0)
      setCurrent(found.x(), found.y());
    return true;
  }
  return TStringGrid::KeyDown(event);
}

// ---------------------------------------------------------------------------
// Inserting and moving

void TStringAlignGrid::InsertCol(int index)
{
  // The index is clamped to [FixedCols, ColCount]; ColCount appends the column at the end.
  index = std::clamp(index, FixedCols(), ColCount());
  setColCount(ColCount() + 1);
  // The stores shift first. The base ColumnMoved below is called directly, not through this
  // class's override, so the stores are not moved a second time.
  m_s.insertCol(index);
  // The new last column's (empty) strings move down to the index; widths stay.
  const int last = ColCount() - 1;
  for (int r = 0; r < RowCount(); ++r)
    setCells(last, r, QString());
  if (last != index)
    TStringGrid::ColumnMoved(last, index);
  UpdateEdit();
  repaintGrid();
}

void TStringAlignGrid::InsertRow(int index)
{
  // Same scheme as InsertCol, for rows.
  index = std::clamp(index, FixedRows(), RowCount());
  setRowCount(RowCount() + 1);
  m_s.insertRow(index);
  const int last = RowCount() - 1;
  for (int c = 0; c < ColCount(); ++c)
    setCells(c, last, QString());
  if (last != index)
    TStringGrid::RowMoved(last, index);
  UpdateEdit();
  repaintGrid();
}

void TStringAlignGrid::ColumnMoved(int from, int to)
{
  if (from == to)
    return;
  // Stores move before the base moves the texts, so attributes stay with their column.
  m_s.moveCol(from, to);
  TStringGrid::ColumnMoved(from, to);
}

void TStringAlignGrid::RowMoved(int from, int to)
{
  if (from == to)
    return;
  m_s.moveRow(from, to);
  TStringGrid::RowMoved(from, to);
}

void TStringAlignGrid::ColWidthsChanged()
{
  // The callback runs only after the base has handled the change.
  TStringGrid::ColWidthsChanged();
  if (OnColWidthsChanged)
    OnColWidthsChanged(this);
}

void TStringAlignGrid::RowHeightsChanged()
{
  TStringGrid::RowHeightsChanged();
  if (OnRowHeightsChanged)
    OnRowHeightsChanged(this);
}

// ---------------------------------------------------------------------------
// Cell hints

bool TStringAlignGrid::showCellHint(const QPoint& pos)
{
  int c, r;
  MouseToCell(pos.x(), pos.y(), c, r);
  // Outside any cell it returns false, so the base handles the tooltip event.
  if (c < 0)
    return false;
  m_hintCell = QPoint(c, r);
  const QRect rect = CellRect(c, r);
  // Just below the cell: its left edge, 6 pixels under its bottom edge.
  m_hintPos = viewport()->mapToGlobal(QPoint(rect.left(), rect.top() + rect.height() + 6));
  m_hintText = HintCell(c, r);
  // An empty hint hides any tooltip but still consumes the event; passing rect to showText lets
  // the tooltip close when the mouse leaves the cell.
  if (m_hintText.isEmpty())
    QToolTip::hideText();
  else
    QToolTip::showText(m_hintPos, m_hintText, viewport(), rect);
  return true;
}

bool TStringAlignGrid::viewportEvent(QEvent* event)
{
  if (event->type() == QEvent::ToolTip && m_showCellHints) {
    auto* help = static_cast<QHelpEvent*>(event);
    if (showCellHint(help->pos())) {
      event->accept();
      return true;
    }
  }
  return TStringGrid::viewportEvent(event);
}

void TStringAlignGrid::mouseMoveEvent(QMouseEvent* event)
{
  // An x of -1 means no hint is showing; once the mouse leaves the hinted cell, the hint is hidden
  // and forgotten.
  if (m_hintCell.x() >= 0) {
    int c, r;
    const QPoint p = event->position().toPoint();
    MouseToCell(p.x(), p.y(), c, r);
    if (c != m_hintCell.x() || r != m_hintCell.y()) {
      QToolTip::hideText();
      m_hintCell = QPoint(-1, -1);
      m_hintText.clear();
    }
  }
  TStringGrid::mouseMoveEvent(event);
}

// ---------------------------------------------------------------------------
// Stored form

GridStreamState TStringAlignGrid::StreamState() const
{
  GridStreamState s;
  s.ColCount = ColCount();
  s.RowCount = RowCount();
  s.FixedCols = FixedCols();
  s.FixedRows = FixedRows();
  s.DefaultColWidth = DefaultColWidth();
  s.DefaultRowHeight = DefaultRowHeight();
  s.GridLineWidth = GridLineWidth();
  // Every width and height is stored, so the size lists are written when any entry differs from
  // the default.
  for (int c = 0; c < ColCount(); ++c)
    s.ColWidths.push_back(ColWidths(c));
  for (int r = 0; r < RowCount(); ++r)
    s.RowHeights.push_back(RowHeights(r));
  s.Options = Options();
  s.ScrollBars = ScrollBars();
  s.Color = Color();
  s.FixedColor = FixedColor();
  s.Font = Font();
  s.Alignment = m_alignment;
  s.Editable = m_editable;
  s.ShowCellHints = m_showCellHints;
  s.SelectedCellColor = m_selectedCellColor;
  s.SelectedFontColor = m_selectedFontColor;
  s.AutoEditNextCell = m_autoEditNextCell;
  s.NextCellEdit = m_nextCellEdit;
  s.NextCellTab = m_nextCellTab;
  s.AfterLastCellEdit = m_afterLastCellEdit;
  s.AfterLastCellTab = m_afterLastCellTab;
  s.DrawSelection = m_drawSelection;
  s.Stores = m_s;
  // Texts come from the grid here, while ApplyStreamState routes them to m_loadCells instead.
  s.Cells = CellTexts();
  return s;
}

void TStringAlignGrid::ApplyStreamState(const GridStreamState& s)
{
  // Counts are set before the fixed counts, which the reader bounded by count - 1. Only the
  // entries present in ColWidths and RowHeights are applied, so a shorter list leaves the rest
  // unchanged.
  setColCount(s.ColCount);
  setRowCount(s.RowCount);
  setFixedCols(s.FixedCols);
  setFixedRows(s.FixedRows);
  setDefaultColWidth(s.DefaultColWidth);
  setDefaultRowHeight(s.DefaultRowHeight);
  setGridLineWidth(s.GridLineWidth);
  for (int c = 0; c < int(s.ColWidths.size()); ++c)
    setColWidths(c, s.ColWidths[std::size_t(c)]);
  for (int r = 0; r < int(s.RowHeights.size()); ++r)
    setRowHeights(r, s.RowHeights[std::size_t(r)]);
  setOptions(s.Options);
  setScrollBars(s.ScrollBars);
  setColor(s.Color);
  setFixedColor(s.FixedColor);
  setFont(s.Font);
  m_alignment = s.Alignment;
  m_editable = s.Editable;
  m_showCellHints = s.ShowCellHints;
  m_selectedCellColor = s.SelectedCellColor;
  m_selectedFontColor = s.SelectedFontColor;
  m_autoEditNextCell = s.AutoEditNextCell;
  m_nextCellEdit = s.NextCellEdit;
  m_nextCellTab = s.NextCellTab;
  m_afterLastCellEdit = s.AfterLastCellEdit;
  m_afterLastCellTab = s.AfterLastCellTab;
  m_drawSelection = s.DrawSelection;
  m_s = s.Stores;
  // Texts wait in m_loadCells until Loaded puts them into the grid.
  m_loadCells = s.Cells;
  repaintGrid();
}

void TStringAlignGrid::Loaded()
{
  setCellTexts(m_loadCells);
  // In design mode the loaded texts are kept after being applied.
  if (!m_designing)
    m_loadCells.clear();
  // The editor reopens on the next focus if goAlwaysShowEditor is on.
  m_reopenEditor = Options() & goAlwaysShowEditor;
  if (QWidget* e = InplaceEditor())
    e->hide();
}

QByteArray TStringAlignGrid::SaveToStream(const QString& objectName) const
{
  GridStreamState s = StreamState();
  return WriteGridStream(s, objectName);
}

bool TStringAlignGrid::LoadFromStream(const QByteArray& bytes, QString* error)
{
  // Reading starts from the current state, so a property the stream leaves out (only non-default
  // ones are written) keeps the grid's current value; texts are the only exception.
  GridStreamState s = StreamState();
  // Texts come only from the stream, as for a grid made from its form.
  s.Cells.clear();
  try {
    // On failure s is discarded and the grid is untouched; the error text has the form "property:
    // reason".
    ReadGridStream(bytes, s);
  } catch (const EReadError& e) {
    if (error)
      *error = QString::fromStdString(e.what());
    return false;
  }
  ApplyStreamState(s);
  Loaded();
  return true;
}
