#include "PageView.h"

#include "PageViewAccessible.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <tuple>

namespace {

constexpr int leftMargin = 4;         // px before cell column 0
constexpr int cursorWidth = 1;        // px
constexpr int keepCells = 4;          // cells kept beside the cursor when scrolling to it
constexpr int autoScrollMs = 50;      // while a drag is held outside the page
constexpr int surroundingChars = 500; // on each side of the cursor, for an input method
// Marks drawn on one character at most (as many as Unicode's stream-safe
// text has): a run of thousands, shaped at every paint, froze the window
// and the tools' calls with it, and shows nothing more.
constexpr int marksDrawn = 30;
// Characters of a line laid out at most, past the first one shown: the
// viewport's width in cells and a long run of marks.
constexpr int layoutChars = 4096;

// Characters that make a line's order or shapes differ from one cell after
// another: the right-to-left scripts (Hebrew, Arabic, Syriac, Thaana, N'Ko,
// Samaritan, Mandaic and their presentation forms; in surrogates, those
// from U+10800 and U+1E800 on) and the marks that turn text right to left.
bool drawnRightToLeft(QStringView text)
{
  for (const QChar ch : text) {
    const char16_t c = ch.unicode();
    if (c < 0x590)
      continue;
    if ((c <= 0x8FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
        c == 0x200F || c == 0x202B || c == 0x202E || c == 0x2067 || c == 0xD802 || c == 0xD803 ||
        c == 0xD83A || c == 0xD83B)
      return true;
  }
  return false;
}

bool isRegionalIndicator(char32_t c)
{
  return c >= 0x1F1E6 && c <= 0x1F1FF;
}

bool isPrintableAscii(char32_t c)
{
  return c >= 0x20 && c < 0x7F;
}

// What stands for a character that has no glyph of its own here.
QString shownAs(char32_t c, QStringView cluster)
{
  if (c < 0x20)
    return QString(QChar(char16_t(0x2400 + c)));
  if (c == 0x7F)
    return QString(QChar(char16_t(0x2421)));
  if (c >= 0xD800 && c <= 0xDFFF) // a surrogate without its other half
    return QString(QChar(char16_t(0xFFFD)));
  return cluster.toString();
}

// Draws the visible part of a line piece by piece, a run of printable ASCII
// with one drawText and anything else at its own cell, so that the cost is
// that of what can be seen.
struct LinePainter {
  QPainter& painter;
  qreal originX; // x of cell column 0
  qreal cellWidth;
  int top;
  int height;
  qreal baseline;
  qint64 lastCell; // cells from here on are right of the viewport
  bool monospaced;
  const QFont& font;
  const QFont& shapedFont;
  int selectionFrom, selectionTo; // page positions
  QColor text, highlight, highlightedText;

  qreal x(qint64 cell) const { return originX + qreal(cell) * cellWidth; }

  void fill(qint64 cell, qint64 cells, bool selected)
  {
    if (selected && cells > 0)
      painter.fillRect(QRectF(x(cell), top, qreal(cells) * cellWidth, height), highlight);
  }

  void drawAt(qint64 cell, const QString& s, bool selected, bool shaped = false)
  {
    painter.setPen(selected ? highlightedText : text);
    if (shaped)
      painter.setFont(shapedFont);
    painter.drawText(QPointF(x(cell), baseline), s);
    if (shaped)
      painter.setFont(font);
  }

  // Draws source[from, to) from cell column `cell` on, until the right edge;
  // `page` tells whether the positions are the page's (and may be selected).
  // Returns the cell column where the piece ended.
  qint64 walk(QStringView source, int from, int to, qint64 cell, bool page)
  {
    int runFrom = from;
    int runTo = from;
    qint64 runCell = cell;
    bool runSelected = false;
    auto flush = [&] {
      if (runTo == runFrom)
        return;
      fill(runCell, runTo - runFrom, runSelected);
      if (monospaced)
        drawAt(runCell, source.sliced(runFrom, runTo - runFrom).toString(), runSelected);
      else
        for (int i = runFrom; i < runTo; ++i)
          drawAt(runCell + (i - runFrom), QString(source[i]), runSelected);
      runFrom = runTo;
    };
    int i = from;
    while (i < to && cell < lastCell) {
      int length = 1;
      const char32_t c = pagecells::charAt(source, i, &length);
      int end = i + length;
      qint64 cells = pagecells::cellsAt(source, i, cell, &length);
      // A cluster is drawn whole, as the font shapes it: the marks on a
      // character (the first few of a run; drawnEnd is where those end), a
      // pair of regional indicators (a flag), characters a joiner joins.
      int drawnEnd = end;
      char32_t last = c;
      for (int marks = 0; end < to; ++marks) {
        int nextLength = 1;
        const char32_t next = pagecells::charAt(source, end, &nextLength);
        const bool joined =
            (last == 0x200D && next >= 0x80 && !pagecells::isMark(next)) ||
            (end == i + length && isRegionalIndicator(c) && isRegionalIndicator(next));
        if (!joined && !pagecells::isMark(next))
          break;
        if (joined)
          cells += pagecells::cellsAt(source, end, cell + cells, &nextLength);
        end += nextLength;
        last = next;
        if (marks < marksDrawn)
          drawnEnd = end;
      }
      const bool selected = page && i >= selectionFrom && i < selectionTo;
      if (isPrintableAscii(c) && end == i + 1) {
        if (selected != runSelected)
          flush();
        if (runTo == runFrom) {
          runFrom = i;
          runCell = cell;
          runSelected = selected;
        }
        runTo = end;
      } else {
        flush();
        fill(cell, cells, selected);
        if (c != U'\t')
          drawAt(cell, shownAs(c, source.sliced(i, drawnEnd - i)), selected, end > i + length);
      }
      cell += cells;
      i = end;
    }
    flush();
    return cell;
  }
};

// An input method's text not yet committed, drawn from cell column `cell`;
// returns the cell column after it.
qint64 paintPreedit(LinePainter& line, qint64 cell, const QString& preedit,
                    const std::vector<QInputMethodEvent::Attribute>& formats, qreal underlineY)
{
  // In pieces as the input method formats them (its own highlight of the
  // part being converted, say); unformatted, the text is underlined.
  std::vector<int> cuts{0, int(preedit.size())};
  for (const QInputMethodEvent::Attribute& a : formats) {
    cuts.push_back(std::clamp(a.start, 0, int(preedit.size())));
    cuts.push_back(std::clamp(a.start + a.length, 0, int(preedit.size())));
  }
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  const QColor text = line.text;
  for (size_t k = 0; k + 1 < cuts.size(); ++k) {
    const int from = cuts[k], to = cuts[k + 1];
    QTextCharFormat format;
    bool formatted = false;
    for (const QInputMethodEvent::Attribute& a : formats)
      if (a.start <= from && a.start + a.length >= to) {
        format.merge(a.value.value<QTextFormat>().toCharFormat());
        formatted = true;
      }
    const qint64 fromCell = cell;
    const qint64 toCell = pagecells::columnAfter(preedit, from, to, cell);
    if (format.background().style() != Qt::NoBrush)
      line.painter.fillRect(QRectF(line.x(fromCell), line.top,
                                   qreal(toCell - fromCell) * line.cellWidth, line.height),
                            format.background());
    if (format.foreground().style() != Qt::NoBrush)
      line.text = format.foreground().color();
    cell = line.walk(preedit, from, to, cell, false);
    line.text = text;
    if (!formatted || format.underlineStyle() != QTextCharFormat::NoUnderline) {
      const QColor colour = format.underlineColor().isValid() ? format.underlineColor() : text;
      line.painter.setPen(colour);
      line.painter.drawLine(QPointF(line.x(fromCell), underlineY),
                            QPointF(line.x(cell), underlineY));
    }
  }
  return cell;
}

} // namespace

PageView::PageView(EditorBuffer* buffer, QWidget* parent)
    : QAbstractScrollArea(parent), m_buffer(buffer)
{
  QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  fixed.setStyleStrategy(QFont::PreferNoShaping);
  fixed.setKerning(false);
  // Whole-pixel advances: a run of text then lands on the same pixels as
  // the same characters drawn one by one at their cells.
  fixed.setHintingPreference(QFont::PreferFullHinting);
  setFont(fixed);
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setAcceptDrops(true);
  updateMetrics();

  connect(buffer, &EditorBuffer::edited, this, [this](int from, int, int added) {
    ++m_pageChanges;
    m_directions.edited(m_buffer->page(), m_buffer->lines(), from, added);
    updateScrollBars();
    viewport()->update();
    // Mostly the cursor moves with the edit, and selectionChanged() follows
    // at once with the cursor where it ends; so for an edit alone the
    // cursor is looked for once back in the event loop, not now.
    if (!m_cursorCheckDue) {
      m_cursorCheckDue = true;
      QMetaObject::invokeMethod(
          this,
          [this] {
            if (m_cursorCheckDue)
              ensureCursorVisible();
          },
          Qt::QueuedConnection);
    }
  });
  connect(buffer, &EditorBuffer::textReset, this, [this] {
    ++m_pageChanges;
    m_directions.clear();
    m_wantedCell = -1;
    m_preedit.clear();
    m_preeditCursor = 0;
    updateScrollBars();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
    viewport()->update();
  });
  connect(buffer, &EditorBuffer::selectionChanged, this, [this] {
    viewport()->update();
    ensureCursorVisible();
    restartBlink();
    updateInputMethod();
    announceSelection();
  });
  connect(buffer, &EditorBuffer::replaced, this, &PageView::announceEdit);
  static const bool accessible = [] {
    QAccessible::installFactory(&PageViewAccessible::create);
    return true;
  }();
  Q_UNUSED(accessible);
}

// --- geometry ---

void PageView::updateMetrics()
{
  // Marks are placed on their character only by shaping, which the view's
  // font leaves out for speed; a character with marks is drawn alone, so
  // shaping it costs little.
  m_shapedFont = font();
  m_shapedFont.setStyleStrategy(QFont::PreferDefault);
  const QFontMetricsF metrics(font());
  m_cellWidth = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char('x')));
  m_lineHeight = std::max(1, int(std::ceil(metrics.lineSpacing())));
  m_ascent = metrics.ascent();
  // Without a fixed-pitch font a run of ASCII would drift off the cells.
  m_monospaced = metrics.horizontalAdvance(QLatin1Char('i')) == m_cellWidth &&
                 metrics.horizontalAdvance(QLatin1Char('W')) == m_cellWidth;
  m_layoutMemo.clear();
  updateScrollBars();
  viewport()->update();
}

void PageView::updateScrollBars()
{
  const LineIndex& lines = m_buffer->lines();
  const int shown = linesShown();
  QScrollBar* vertical = verticalScrollBar();
  vertical->setRange(0, std::max(0, lines.lineCount() - shown));
  vertical->setPageStep(shown);
  vertical->setSingleStep(1);

  // Room for the cursor or the mark of a selected line end after the widest line.
  const qint64 content =
      qint64(std::ceil(qreal(lines.widestCells() + 1) * m_cellWidth)) + leftMargin;
  const int width = viewport()->width();
  QScrollBar* horizontal = horizontalScrollBar();
  horizontal->setRange(0, int(std::clamp<qint64>(content - width, 0, INT_MAX)));
  horizontal->setPageStep(std::max(1, width));
  horizontal->setSingleStep(std::max(1, int(std::ceil(2 * m_cellWidth))));
}

int PageView::firstLine() const
{
  return verticalScrollBar()->value();
}

int PageView::linesShown() const
{
  return std::max(1, viewport()->height() / m_lineHeight);
}

qint64 PageView::cellOf(int line, int pos) const
{
  const LineIndex& lines = m_buffer->lines();
  if (lines.isPlain(line))
    return lines.cellOf(m_buffer->page(), line, pos);
  for (const CellMemo& m : m_cellMemo)
    if (m.pageChanges == m_pageChanges && m.line == line && m.pos == pos)
      return m.cell;
  CellMemo& m = m_cellMemo[m_cellMemoNext];
  m_cellMemoNext = (m_cellMemoNext + 1) % 2;
  m = {m_pageChanges, line, pos, lines.cellOf(m_buffer->page(), line, pos)};
  return m.cell;
}

std::pair<int, qint64> PageView::paintStart(int line, qint64 cell) const
{
  const LineIndex& lines = m_buffer->lines();
  const QString& page = m_buffer->page();
  if (lines.isPlain(line)) {
    const int start = lines.firstPositionAfterCell(page, line, cell);
    return {start, lines.cellOf(page, line, start)};
  }
  const size_t slot = size_t(line - firstLine());
  if (m_startMemo.size() <= slot)
    m_startMemo.resize(slot + 1);
  StartMemo& m = m_startMemo[slot];
  if (m.pageChanges != m_pageChanges || m.line != line || m.cell != cell) {
    const int start = lines.firstPositionAfterCell(page, line, cell);
    m = {m_pageChanges, line, cell, start, lines.cellOf(page, line, start)};
  }
  return {m.start, m.startCell};
}

qreal PageView::cellX(qint64 cell) const
{
  return qreal(leftMargin) - qreal(horizontalScrollBar()->value()) + qreal(cell) * m_cellWidth;
}

bool PageView::rightToLeft(int line) const
{
  const LineIndex& lines = m_buffer->lines();
  if (lines.isPlain(line))
    return false; // nothing but Latin letters and signs
  return m_directions.rightToLeft(m_buffer->page(), lines, line);
}

qreal PageView::rightEdge(int line) const
{
  // A short line ends at the viewport's right side, as in Qt's editors; a
  // line longer than that fills the width it is scrolled through.
  return std::max(qreal(m_buffer->lines().lineCells(line)) * m_cellWidth,
                  qreal(viewport()->width() - 2 * leftMargin));
}

qreal PageView::pageX(int line, qreal cell) const
{
  return rightToLeft(line) ? rightEdge(line) - cell * m_cellWidth : cell * m_cellWidth;
}

std::pair<int, qreal> PageView::lineAndCellAt(QPoint point) const
{
  const int row = point.y() >= 0 ? point.y() / m_lineHeight : -1 - (-point.y() - 1) / m_lineHeight;
  const int line =
      int(std::clamp<qint64>(qint64(firstLine()) + row, 0, m_buffer->lines().lineCount() - 1));
  // Where in its cell the point is counts: rounded to a whole cell first, a
  // point a quarter into a wide character went after it.
  const qreal x = qreal(point.x()) - cellX(0);
  return {line, (rightToLeft(line) ? rightEdge(line) - x : x) / m_cellWidth};
}

int PageView::positionAt(QPoint point) const
{
  const auto [line, cell] = lineAndCellAt(point);
  if (const LaidOut laidOut = layOut(line); laidOut.layout) {
    const QTextLine textLine = laidOut.layout->lineAt(0);
    const qreal x = qreal(point.x()) - laidOut.x;
    const int at = laidOut.start + textLine.xToCursor(x, QTextLine::CursorBetweenCharacters);
    // The layout can name a place inside a cluster (before a non-joiner,
    // say): of the places on either side, the one drawn nearer.
    const int before = m_buffer->snapped(at);
    const int after = before == at ? at : m_buffer->nextPosition(before);
    if (after == before || after > laidOut.end)
      return before;
    const auto away = [&](int pos) {
      return std::abs(textLine.cursorToX(pos - laidOut.start) - x);
    };
    return away(after) < away(before) ? after : before;
  }
  return m_buffer->snapped(m_buffer->lines().positionAtCell(m_buffer->page(), line, cell));
}

std::pair<qint64, qint64> PageView::cellsShown() const
{
  const qint64 scrolled = horizontalScrollBar()->value();
  const qint64 firstCell =
      std::max<qint64>(0, qint64(std::floor(qreal(scrolled - leftMargin) / m_cellWidth)));
  const qint64 lastCell =
      qint64(std::ceil(qreal(scrolled - leftMargin + viewport()->width()) / m_cellWidth)) + 1;
  return {firstCell, lastCell};
}

PageView::LaidOut PageView::layOut(int line) const
{
  // Only the part of the line that can be seen is laid out, from where a
  // drawing of it starts to where its cells leave the viewport (and a
  // bounded run of marks past that).
  const LineIndex& lines = m_buffer->lines();
  const QString& page = m_buffer->page();
  if (lines.isPlain(line) || line < firstLine() || line > firstLine() + linesShown())
    return {}; // nothing right to left in it, or not in sight
  const size_t slot = size_t(line - firstLine());
  if (m_layoutMemo.size() <= slot)
    m_layoutMemo.resize(slot + 1);
  LayoutMemo& memo = m_layoutMemo[slot];
  const int scrolled = horizontalScrollBar()->value();
  const int width = viewport()->width();
  if (memo.pageChanges == m_pageChanges && memo.line == line && memo.scrolled == scrolled &&
      memo.width == width)
    return memo.laidOut;
  memo = {m_pageChanges, line, scrolled, width, {}};
  LaidOut& result = memo.laidOut;
  auto [firstCell, lastCell] = cellsShown();
  const bool fromRight = rightToLeft(line);
  if (fromRight) { // the cells in sight, counted from the line's start on the right
    const qreal left = -cellX(0);
    const qreal right = left + qreal(viewport()->width());
    firstCell = std::max<qint64>(0, qint64(std::floor((rightEdge(line) - right) / m_cellWidth)));
    lastCell = qint64(std::ceil((rightEdge(line) - left) / m_cellWidth)) + 1;
  }
  const auto [start, startCell] = paintStart(line, firstCell);
  const int lineEnd = lines.lineEnd(line);
  // A first look over as much as could be seen, which is quick; then the
  // exact part.
  if (!fromRight && !drawnRightToLeft(QStringView(page).sliced(
                        start, std::min(lineEnd, start + layoutChars) - start)))
    return {};
  const int limit = std::min(lineEnd, start + layoutChars);
  // Letters drawn narrower than their cells leave room in the viewport past
  // the last cell in sight: the line goes on into it, as far as it fills it.
  const qreal room = fromRight ? cellX(0) + pageX(line, qreal(startCell))
                               : qreal(viewport()->width()) - cellX(startCell);
  for (;;) {
    int end = std::min(limit, lines.firstPositionAfterCell(page, line, lastCell));
    if (end < lineEnd && page[end].isLowSurrogate())
      ++end;
    const QStringView shown = QStringView(page).sliced(start, end - start);
    // Controls as their symbols and a line separator as a space, one for one,
    // so that offsets stay the page's.
    QString text = shown.toString();
    for (qsizetype i = 0; i < text.size(); ++i) {
      const char16_t c = text[i].unicode();
      if ((c < 0x20 && c != u'\t') || c == 0x7F)
        text[i] = QChar(c == 0x7F ? char16_t(0x2421) : char16_t(0x2400 + c));
      else if (c == 0x2028) // would end the layout's one line: drawn as a space
        text[i] = QChar(u' ');
      else if (text[i].isHighSurrogate() && !(i + 1 < text.size() && text[i + 1].isLowSurrogate()))
        text[i] = QChar(0xFFFD);
      else if (text[i].isLowSurrogate() && !(i > 0 && text[i - 1].isHighSurrogate()))
        text[i] = QChar(0xFFFD);
    }
    result.layout = std::make_shared<QTextLayout>(text, m_shapedFont);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTextDirection(fromRight ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setTabStopDistance(pagecells::tabCells * m_cellWidth);
    result.layout->setTextOption(option);
    result.layout->setCacheEnabled(true);
    result.layout->beginLayout();
    QTextLine textLine = result.layout->createLine();
    textLine.setLineWidth(std::numeric_limits<int>::max() / 4);
    textLine.setPosition(QPointF(0, 0));
    result.layout->endLayout();
    result.start = start;
    result.end = end;
    result.rightToLeft = fromRight;
    result.right = cellX(0) + pageX(line, qreal(startCell));
    result.x = fromRight ? drawnX(result, *result.layout) : cellX(startCell);
    const qreal unfilled = room - textLine.naturalTextWidth();
    if (end >= limit || unfilled <= 0)
      return result;
    lastCell += std::max<qint64>(8, qint64(std::ceil(2 * unfilled / m_cellWidth)));
  }
}

qreal PageView::drawnX(const LaidOut& laidOut, const QTextLayout& layout)
{
  return laidOut.rightToLeft ? laidOut.right - layout.lineAt(0).naturalTextWidth() : laidOut.x;
}

std::pair<qreal, qreal> PageView::drawnSpan(const LaidOut& laidOut, int from, int to)
{
  QRectF drawn;
  for (const QGlyphRun& run : laidOut.layout->glyphRuns(from - laidOut.start, to - from))
    drawn |= run.boundingRect();
  if (drawn.isNull()) { // a tab, say: from one of its edges to the other
    const QTextLine line = laidOut.layout->lineAt(0);
    const qreal leading = line.cursorToX(from - laidOut.start);
    qreal trailing = line.cursorToX(from - laidOut.start, QTextLine::Trailing);
    if (std::abs(trailing - leading) < 0.5) // the layout's edges meet at a change of direction
      trailing = line.cursorToX(to - laidOut.start);
    return {laidOut.x + std::min(leading, trailing), laidOut.x + std::max(leading, trailing)};
  }
  return {laidOut.x + drawn.left(), laidOut.x + drawn.right()};
}

int PageView::characterAt(QPoint point) const
{
  const auto [line, cell] = lineAndCellAt(point);
  if (const LaidOut laidOut = layOut(line); laidOut.layout) {
    const qreal x = qreal(point.x());
    const int at =
        m_buffer->snapped(laidOut.start + laidOut.layout->lineAt(0).xToCursor(
                                              x - laidOut.x, QTextLine::CursorOnCharacter));
    // Where runs of the two directions meet, the layout can name the
    // character beside the one drawn there.
    for (const int pos : {at, m_buffer->previousPosition(at), m_buffer->nextPosition(at)}) {
      const int next = m_buffer->nextPosition(pos);
      if (pos < laidOut.start || next > laidOut.end || pos >= next)
        continue;
      const auto [left, right] = drawnSpan(laidOut, pos, next);
      if (x >= left && x < right)
        return pos;
    }
    return at;
  }
  const qint64 whole = std::max<qint64>(0, qint64(std::floor(cell)));
  return m_buffer->snapped(m_buffer->lines().firstPositionAfterCell(m_buffer->page(), line, whole));
}

QRect PageView::cursorRect(int pos) const
{
  const LineIndex& lines = m_buffer->lines();
  pos = std::clamp(pos, 0, int(m_buffer->page().size()));
  const int line = lines.lineOf(pos);
  const qint64 top = (qint64(line) - firstLine()) * m_lineHeight;
  // In the drawn order where the line is laid out and pos is in sight.
  if (const LaidOut laidOut = layOut(line);
      laidOut.layout && pos >= laidOut.start && pos <= laidOut.end) {
    const qreal x = laidOut.x + laidOut.layout->lineAt(0).cursorToX(pos - laidOut.start);
    return QRect(int(std::floor(x)), int(top), cursorWidth, m_lineHeight);
  }
  const qreal x = cellX(0) + pageX(line, qreal(cellOf(line, pos)));
  return QRect(int(std::floor(x)), int(std::clamp<qint64>(top, INT_MIN / 2, INT_MAX / 2)),
               cursorWidth, m_lineHeight);
}

QRect PageView::characterRect(int pos) const
{
  const LineIndex& lines = m_buffer->lines();
  pos = m_buffer->snapped(std::clamp(pos, 0, int(m_buffer->page().size())));
  const QRect at = cursorRect(pos);
  const int line = lines.lineOf(pos);
  if (pos >= lines.lineEnd(line))
    return at;
  const int next = m_buffer->nextPosition(pos);
  qreal left = 0, right = 0;
  if (const LaidOut laidOut = layOut(line);
      laidOut.layout && pos >= laidOut.start && next <= laidOut.end) {
    std::tie(left, right) = drawnSpan(laidOut, pos, next);
  } else {
    left = cellX(0) + pageX(line, qreal(cellOf(line, pos)));
    right = cellX(0) + pageX(line, qreal(cellOf(line, next)));
    if (left > right)
      std::swap(left, right);
  }
  const int x = int(std::floor(left));
  return QRect(x, at.y(), std::max(1, int(std::ceil(right)) - x), at.height());
}

qint64 PageView::preeditCells(qint64 column, int length) const
{
  return pagecells::columnAfter(m_preedit, 0, length, column) - column;
}

std::shared_ptr<QTextLayout> PageView::composing(const LaidOut& laidOut) const
{
  const int at = m_buffer->position() - laidOut.start;
  if (m_preedit.isEmpty() || !laidOut.layout || at < 0 || laidOut.start + at > laidOut.end)
    return {};
  auto layout = std::make_shared<QTextLayout>(laidOut.layout->text(), m_shapedFont);
  layout->setTextOption(laidOut.layout->textOption());
  layout->setPreeditArea(at, m_preedit);
  // In the input method's formats; underlined where it gives none.
  QList<QTextLayout::FormatRange> formats;
  if (m_preeditFormats.empty()) {
    QTextLayout::FormatRange range;
    range.start = at;
    range.length = int(m_preedit.size());
    range.format.setFontUnderline(true);
    formats.append(range);
  }
  for (const QInputMethodEvent::Attribute& a : m_preeditFormats) {
    QTextLayout::FormatRange range;
    range.start = at + std::clamp(a.start, 0, int(m_preedit.size()));
    range.length = std::clamp(a.length, 0, int(m_preedit.size()) - (range.start - at));
    range.format = a.value.value<QTextFormat>().toCharFormat();
    formats.append(range);
  }
  layout->setFormats(formats);
  layout->beginLayout();
  QTextLine textLine = layout->createLine();
  textLine.setLineWidth(std::numeric_limits<int>::max() / 4);
  textLine.setPosition(QPointF(0, 0));
  layout->endLayout();
  return layout;
}

QRect PageView::cursorPaintRect() const
{
  const int pos = m_buffer->position();
  QRect rect = cursorRect(pos);
  const LaidOut laidOut = m_preedit.isEmpty() ? LaidOut() : layOut(m_buffer->lines().lineOf(pos));
  if (const auto layout = composing(laidOut); layout && m_preeditCursor > 0) {
    const qreal x = drawnX(laidOut, *layout) +
                    layout->lineAt(0).cursorToX(pos - laidOut.start + m_preeditCursor);
    rect.moveLeft(int(std::floor(x)));
  } else if (!m_preedit.isEmpty() && m_preeditCursor > 0) {
    const LineIndex& lines = m_buffer->lines();
    const qint64 column = cellOf(lines.lineOf(pos), pos);
    rect.translate(int(std::round(qreal(preeditCells(column, m_preeditCursor)) * m_cellWidth)), 0);
  }
  return rect;
}

void PageView::ensureCursorVisible()
{
  m_cursorCheckDue = false;
  ensureVisible(m_buffer->position());
}

void PageView::ensureVisible(int pos)
{
  const LineIndex& lines = m_buffer->lines();
  pos = std::clamp(pos, 0, int(m_buffer->page().size()));
  const int line = lines.lineOf(pos);
  QScrollBar* vertical = verticalScrollBar();
  if (line < vertical->value())
    vertical->setValue(line);
  else if (line >= vertical->value() + linesShown())
    vertical->setValue(line - linesShown() + 1);

  const qint64 x = qint64(std::floor(pageX(line, qreal(cellOf(line, pos)))));
  const qint64 keep = qint64(std::ceil(keepCells * m_cellWidth));
  const qint64 width = viewport()->width() - leftMargin;
  QScrollBar* horizontal = horizontalScrollBar();
  const qint64 scrolled = horizontal->value();
  // Near the viewport, where it is drawn decides whether it is in sight: a
  // laid-out part of a line is drawn from one side of the viewport, and the
  // farther from that side, the more its letters may have drifted from
  // their cells. Far away the cells decide, and nothing is laid out where
  // the view will not be.
  bool before = x < scrolled;
  bool after = x + cursorWidth > scrolled + width;
  if (x >= scrolled - width && x <= scrolled + 2 * width) {
    const int drawn = cursorRect(pos).x();
    before = drawn < leftMargin;
    after = drawn + cursorWidth > viewport()->width();
  }
  if (before)
    horizontal->setValue(int(std::clamp<qint64>(x - keep, 0, INT_MAX)));
  else if (after)
    horizontal->setValue(int(std::clamp<qint64>(x + cursorWidth + keep - width, 0, INT_MAX)));
}

void PageView::resizeEvent(QResizeEvent* event)
{
  QAbstractScrollArea::resizeEvent(event);
  updateScrollBars();
}

void PageView::scrollContentsBy(int, int)
{
  viewport()->update();
  updateInputMethod();
}

void PageView::changeEvent(QEvent* event)
{
  QAbstractScrollArea::changeEvent(event);
  switch (event->type()) {
  case QEvent::FontChange:
    updateMetrics();
    break;
  case QEvent::EnabledChange:
    restartBlink();
    viewport()->update();
    break;
  case QEvent::PaletteChange:
    viewport()->update();
    break;
  default:
    break;
  }
}

// --- a screen reader ---

void PageView::announceEdit(int from, const QString& removed, const QString& added)
{
  // Told whether a reader listens or not: it is dropped at once when none
  // does, and an event costs no copy of the text.
  if (removed.isEmpty() && added.isEmpty())
    return;
  if (removed.isEmpty()) {
    QAccessibleTextInsertEvent event(this, from, added);
    announce(&event);
  } else if (added.isEmpty()) {
    QAccessibleTextRemoveEvent event(this, from, removed);
    announce(&event);
  } else {
    QAccessibleTextUpdateEvent event(this, from, removed, added);
    announce(&event);
  }
}

void PageView::announce(QAccessibleEvent* event)
{
  QAccessible::updateAccessibility(event);
}

void PageView::announceSelection()
{
  const int start = m_buffer->selectionStart();
  const int length = m_buffer->selectionLength();
  if (length > 0 || m_announcedSelection) {
    QAccessibleTextSelectionEvent event(this, start, start + length);
    event.setCursorPosition(m_buffer->position());
    announce(&event);
    m_announcedSelection = length > 0;
  }
  QAccessibleTextCursorEvent event(this, m_buffer->position());
  announce(&event);
}

// --- painting ---

void PageView::paintEvent(QPaintEvent* event)
{
  QPainter painter(viewport());
  painter.setFont(font());
  const QPalette::ColorGroup group = !isEnabled() ? QPalette::Disabled
                                     : hasFocus() ? QPalette::Active
                                                  : QPalette::Inactive;
  const QPalette& colours = palette();
  const QString& page = m_buffer->page();
  const LineIndex& lines = m_buffer->lines();
  const auto [firstCell, lastCell] = cellsShown();
  const int position = m_buffer->position();

  LinePainter line{painter,
                   cellX(0),
                   m_cellWidth,
                   0,
                   m_lineHeight,
                   0,
                   lastCell,
                   m_monospaced,
                   font(),
                   m_shapedFont,
                   m_buffer->selectionStart(),
                   m_buffer->selectionStart() + m_buffer->selectionLength(),
                   colours.color(group, QPalette::Text),
                   colours.color(group, QPalette::Highlight),
                   colours.color(group, QPalette::HighlightedText)};

  const QRect area = event->rect();
  const int first = firstLine();
  const int from = first + std::max(0, area.top()) / m_lineHeight;
  const int to = int(std::min<qint64>(lines.lineCount() - 1,
                                      qint64(first) + std::max(0, area.bottom()) / m_lineHeight));
  const int cursorLine = m_preedit.isEmpty() ? -1 : lines.lineOf(position);
  for (int l = from; l <= to; ++l) {
    line.top = (l - first) * m_lineHeight;
    line.baseline = line.top + m_ascent;
    const auto [start, startCell] = paintStart(l, firstCell);
    const int end = lines.lineEnd(l);
    qint64 cell = startCell;
    const LaidOut laidOut = layOut(l);
    if (const auto layout = l == cursorLine ? composing(laidOut) : nullptr) {
      // In the order and shapes of the line's scripts, as it will be.
      painter.setPen(line.text);
      layout->draw(&painter,
                   QPointF(drawnX(laidOut, *layout), line.baseline - layout->lineAt(0).ascent()));
      painter.setFont(font());
      continue;
    }
    if (laidOut.layout) {
      // In the order and shapes of its scripts, the selection with it.
      QList<QTextLayout::FormatRange> selection;
      const int from = std::max(line.selectionFrom, laidOut.start);
      const int to = std::min(line.selectionTo, laidOut.end);
      if (from < to) {
        QTextLayout::FormatRange range;
        range.start = from - laidOut.start;
        range.length = to - from;
        range.format.setBackground(line.highlight);
        range.format.setForeground(line.highlightedText);
        selection.append(range);
      }
      painter.setPen(line.text);
      const QTextLine textLine = laidOut.layout->lineAt(0);
      laidOut.layout->draw(&painter, QPointF(laidOut.x, line.baseline - textLine.ascent()),
                           selection);
      painter.setFont(font());
      // The line end, where the line ends: on the left of one read from the right.
      const qreal box = std::ceil(m_cellWidth / 2);
      if (laidOut.end == end && line.selectionFrom <= end && line.selectionTo > end)
        painter.fillRect(
            QRectF(laidOut.rightToLeft ? laidOut.x - box : laidOut.x + textLine.naturalTextWidth(),
                   line.top, box, m_lineHeight),
            line.highlight);
      continue;
    }
    if (l == cursorLine && position >= start) {
      // The input method's text not yet committed, shown at the cursor.
      cell = line.walk(page, start, position, cell, true);
      cell = paintPreedit(line, cell, m_preedit, m_preeditFormats,
                          line.baseline + std::max<qreal>(1, (m_lineHeight - m_ascent) / 3));
      cell = line.walk(page, position, end, cell, true);
    } else {
      cell = line.walk(page, start, end, cell, true);
    }
    // A selected line end: a narrow box after the line.
    if (cell < lastCell && line.selectionFrom <= end && line.selectionTo > end)
      painter.fillRect(QRectF(line.x(cell), line.top, std::ceil(m_cellWidth / 2), m_lineHeight),
                       line.highlight);
  }

  if (hasFocus() && isEnabled() && m_cursorOn && m_preeditCursor >= 0)
    painter.fillRect(cursorPaintRect(), line.text);
  if (m_dropPosition >= 0)
    painter.fillRect(cursorRect(m_dropPosition), line.text);
}

void PageView::restartBlink()
{
  m_cursorOn = true;
  const int flash = QApplication::cursorFlashTime();
  if (hasFocus() && isEnabled() && flash > 0)
    m_blink.start(flash / 2, this);
  else
    m_blink.stop();
  viewport()->update(cursorPaintRect().adjusted(-1, 0, 1, 0));
}

void PageView::timerEvent(QTimerEvent* event)
{
  if (event->timerId() == m_blink.timerId()) {
    m_cursorOn = !m_cursorOn;
    viewport()->update(cursorPaintRect().adjusted(-1, 0, 1, 0));
  } else if (event->timerId() == m_tripleClick.timerId()) {
    m_tripleClick.stop();
  } else if (event->timerId() == m_autoScroll.timerId()) {
    // The release can reach another window (a question opened meanwhile
    // takes it): the drag ends with the button all the same, or it would
    // go on selecting by itself, and the next key would replace all that.
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton)) {
      m_selecting = false;
      m_selectUnit = SelectUnit::Character;
      m_autoScroll.stop();
      exportSelection();
      return;
    }
    const QRect inside = viewport()->rect();
    const QPoint p = m_lastMouse;
    QScrollBar* vertical = verticalScrollBar();
    QScrollBar* horizontal = horizontalScrollBar();
    if (p.y() < inside.top())
      vertical->setValue(vertical->value() - 1 - (inside.top() - p.y()) / m_lineHeight);
    else if (p.y() > inside.bottom())
      vertical->setValue(vertical->value() + 1 + (p.y() - inside.bottom()) / m_lineHeight);
    const int step = std::max(1, int(std::ceil(m_cellWidth)));
    if (p.x() < inside.left())
      horizontal->setValue(horizontal->value() - std::max(step, inside.left() - p.x()));
    else if (p.x() > inside.right())
      horizontal->setValue(horizontal->value() + std::max(step, p.x() - inside.right()));
    extendSelectionTo(p);
  } else {
    QAbstractScrollArea::timerEvent(event);
  }
}

// --- editing ---

bool PageView::hasSelection() const
{
  return m_buffer->selectionLength() > 0;
}

void PageView::replaceSelection(const QString& text, EditorBuffer::EditKind kind)
{
  const int from = m_buffer->selectionStart();
  m_wantedCell = -1;
  m_buffer->userEdit(from, from + m_buffer->selectionLength(), text, kind);
}

void PageView::undo()
{
  if (isEnabled() && m_buffer->canUndo())
    m_buffer->undo();
}

void PageView::redo()
{
  if (isEnabled() && m_buffer->canRedo())
    m_buffer->redo();
}

void PageView::copy()
{
  if (hasSelection())
    QGuiApplication::clipboard()->setText(m_buffer->selectedText());
}

void PageView::cut()
{
  if (!isEnabled() || !hasSelection())
    return;
  copy();
  replaceSelection(QString(), EditorBuffer::EditKind::Other);
}

void PageView::paste()
{
  if (!isEnabled())
    return;
  const QString text = QGuiApplication::clipboard()->text();
  if (!text.isEmpty())
    replaceSelection(text, EditorBuffer::EditKind::Other);
}

void PageView::deleteSelection()
{
  if (isEnabled() && hasSelection())
    replaceSelection(QString(), EditorBuffer::EditKind::Other);
}

void PageView::selectAll()
{
  m_wantedCell = -1;
  m_buffer->select(0, int(m_buffer->page().size()));
  exportSelection();
}

void PageView::exportSelection()
{
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard->supportsSelection() && hasSelection())
    clipboard->setText(m_buffer->selectedText(), QClipboard::Selection);
}

QMenu* PageView::createContextMenu()
{
  auto* menu = new QMenu(this);
  const bool editable = isEnabled();
  auto add = [&](const QString& text, QKeySequence::StandardKey key, void (PageView::*slot)(),
                 bool enabled) {
    const QString shortcut = QKeySequence(key).toString(QKeySequence::NativeText);
    QAction* action =
        menu->addAction(shortcut.isEmpty() ? text : text + QLatin1Char('\t') + shortcut);
    action->setEnabled(enabled);
    connect(action, &QAction::triggered, this, slot);
    return action;
  };
  const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
  add(tr("&Undo"), QKeySequence::Undo, &PageView::undo, editable && m_buffer->canUndo());
  add(tr("&Redo"), QKeySequence::Redo, &PageView::redo, editable && m_buffer->canRedo());
  menu->addSeparator();
  add(tr("Cu&t"), QKeySequence::Cut, &PageView::cut, editable && hasSelection());
  add(tr("&Copy"), QKeySequence::Copy, &PageView::copy, hasSelection());
  add(tr("&Paste"), QKeySequence::Paste, &PageView::paste, editable && clip && clip->hasText());
  add(tr("Delete"), QKeySequence::Delete, &PageView::deleteSelection, editable && hasSelection());
  menu->addSeparator();
  add(tr("Select All"), QKeySequence::SelectAll, &PageView::selectAll, !m_buffer->page().isEmpty());
  return menu;
}

void PageView::contextMenuEvent(QContextMenuEvent* event)
{
  QMenu* menu = createContextMenu();
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QPoint at = event->globalPos();
  if (event->reason() == QContextMenuEvent::Keyboard)
    at = viewport()->mapToGlobal(cursorRect(m_buffer->position()).bottomLeft());
  menu->popup(at);
}

// --- keys ---

PageView::KeyCommand PageView::keyCommand(const QKeyEvent& event) const
{
  using Kind = KeyCommand::Kind;
  using K = QKeySequence;
  static const struct {
    K::StandardKey key;
    Move move;
    bool extend;
  } moves[] = {
      {K::MoveToNextChar, Move::NextChar, false},
      {K::MoveToPreviousChar, Move::PreviousChar, false},
      {K::MoveToNextWord, Move::NextWord, false},
      {K::MoveToPreviousWord, Move::PreviousWord, false},
      {K::MoveToNextLine, Move::NextLine, false},
      {K::MoveToPreviousLine, Move::PreviousLine, false},
      {K::MoveToNextPage, Move::NextPage, false},
      {K::MoveToPreviousPage, Move::PreviousPage, false},
      {K::MoveToStartOfLine, Move::LineStart, false},
      {K::MoveToEndOfLine, Move::LineEnd, false},
      {K::MoveToStartOfDocument, Move::PageStart, false},
      {K::MoveToEndOfDocument, Move::PageEnd, false},
      {K::SelectNextChar, Move::NextChar, true},
      {K::SelectPreviousChar, Move::PreviousChar, true},
      {K::SelectNextWord, Move::NextWord, true},
      {K::SelectPreviousWord, Move::PreviousWord, true},
      {K::SelectNextLine, Move::NextLine, true},
      {K::SelectPreviousLine, Move::PreviousLine, true},
      {K::SelectNextPage, Move::NextPage, true},
      {K::SelectPreviousPage, Move::PreviousPage, true},
      {K::SelectStartOfLine, Move::LineStart, true},
      {K::SelectEndOfLine, Move::LineEnd, true},
      {K::SelectStartOfDocument, Move::PageStart, true},
      {K::SelectEndOfDocument, Move::PageEnd, true},
  };
  static const struct {
    K::StandardKey key;
    Kind kind;
  } commands[] = {
      {K::Undo, Kind::Undo},
      {K::Redo, Kind::Redo},
      {K::Cut, Kind::Cut},
      {K::Copy, Kind::Copy},
      {K::Paste, Kind::Paste},
      {K::SelectAll, Kind::SelectAll},
      {K::Delete, Kind::Delete},
      {K::Backspace, Kind::Backspace},
      {K::DeleteStartOfWord, Kind::DeleteWordBack},
      {K::DeleteEndOfWord, Kind::DeleteWordOn},
      {K::InsertParagraphSeparator, Kind::Enter},
      {K::InsertLineSeparator, Kind::Enter},
  };
  KeyCommand command;
  if (!isEnabled())
    return command;
  for (const auto& m : moves)
    if (event.matches(m.key)) {
      command.kind = Kind::Move;
      command.move = m.move;
      command.extend = m.extend;
      return command;
    }
  for (const auto& c : commands)
    if (event.matches(c.key)) {
      command.kind = c.kind;
      return command;
    }
  const Qt::KeyboardModifiers mods = event.modifiers();
  // Backspace is no standard key on every platform's list.
  if (event.key() == Qt::Key_Backspace && !(mods & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
    command.kind = Kind::Backspace;
    return command;
  }
  if (event.key() == Qt::Key_Tab && !(mods & ~Qt::KeypadModifier)) {
    command.kind = Kind::Tab;
    return command;
  }
  // Typed text: every character but controls, marks of direction and
  // joiners too. AltGr's arrives without Ctrl, Alt or Meta; a format
  // character may come with Ctrl+Shift (as some layouts send a joiner).
  const QString text = event.text();
  if (text.isEmpty())
    return command;
  bool format = true;
  for (qsizetype i = 0; i < text.size(); ++i) {
    int length = 1;
    const char32_t c = pagecells::charAt(text, i, &length);
    const QChar::Category category = QChar::category(c);
    if (category == QChar::Other_Control || category == QChar::Other_Surrogate)
      return command;
    format = format && category == QChar::Other_Format;
    i += length - 1;
  }
  if (!format && (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
    return command;
  command.kind = Kind::Type;
  return command;
}

int PageView::verticalTarget(int pos, int delta)
{
  const LineIndex& lines = m_buffer->lines();
  const QString& page = m_buffer->page();
  const int line = lines.lineOf(pos);
  // Kept as a place across the page, which a line read from the right
  // counts from the other side.
  if (m_wantedCell < 0 || m_wantedAt != pos)
    m_wantedCell = rightToLeft(line) ? rightEdge(line) / m_cellWidth - qreal(cellOf(line, pos))
                                     : qreal(cellOf(line, pos));
  // Beyond the first or last line: as far as the line goes, then to the
  // page's start or end.
  const int last = lines.lineCount() - 1;
  const qint64 target = std::clamp<qint64>(qint64(line) + delta, 0, last);
  int result;
  if (target == line && delta < 0)
    result = 0;
  else if (target == line && delta > 0)
    result = int(page.size());
  else if (!rightToLeft(int(target)))
    result = m_buffer->snapped(lines.positionAtCell(page, int(target), m_wantedCell));
  else {
    // Whole cells stay whole: a hair short of a cell's edge would land
    // before a wide character instead of after it.
    const qreal cell = rightEdge(int(target)) / m_cellWidth - m_wantedCell;
    const qreal whole = std::round(cell);
    result = m_buffer->snapped(
        lines.positionAtCell(page, int(target), std::abs(cell - whole) < 1e-6 ? whole : cell));
  }
  m_wantedAt = result;
  return result;
}

int PageView::moveTarget(Move move, bool extend)
{
  const LineIndex& lines = m_buffer->lines();
  const int pos = m_buffer->position();
  const int anchor = m_buffer->anchor();
  if (move != Move::NextLine && move != Move::PreviousLine && move != Move::NextPage &&
      move != Move::PreviousPage)
    m_wantedCell = -1;
  // Left and Right, and the word keys, go the other way in a line read
  // from the right: Left on to the next character, as in Qt's editors.
  if (rightToLeft(lines.lineOf(pos))) {
    static const std::pair<Move, Move> mirrored[] = {{Move::NextChar, Move::PreviousChar},
                                                     {Move::NextWord, Move::PreviousWord}};
    for (const auto& [one, other] : mirrored)
      if (move == one || move == other)
        move = move == one ? other : one;
  }
  switch (move) {
  case Move::NextChar:
    return !extend && pos != anchor ? std::max(pos, anchor) : m_buffer->nextPosition(pos);
  case Move::PreviousChar:
    return !extend && pos != anchor ? std::min(pos, anchor) : m_buffer->previousPosition(pos);
  case Move::NextWord:
    return m_buffer->nextWord(pos);
  case Move::PreviousWord:
    return m_buffer->previousWord(pos);
  case Move::NextLine:
    return verticalTarget(pos, 1);
  case Move::PreviousLine:
    return verticalTarget(pos, -1);
  case Move::NextPage:
    return verticalTarget(pos, linesShown());
  case Move::PreviousPage:
    return verticalTarget(pos, -linesShown());
  case Move::LineStart:
    return lines.lineStart(lines.lineOf(pos));
  case Move::LineEnd:
    return lines.lineEnd(lines.lineOf(pos));
  case Move::PageStart:
    return 0;
  case Move::PageEnd:
    return int(m_buffer->page().size());
  }
  return pos;
}

void PageView::keyPressEvent(QKeyEvent* event)
{
  using Kind = KeyCommand::Kind;
  using EditKind = EditorBuffer::EditKind;
  const KeyCommand command = keyCommand(*event);
  const int pos = m_buffer->position();
  switch (command.kind) {
  case Kind::None:
    event->ignore();
    return;
  case Kind::Move: {
    const int target = moveTarget(command.move, command.extend);
    const bool page = command.move == Move::NextPage || command.move == Move::PreviousPage;
    const int scrolled = firstLine();
    m_buffer->select(command.extend ? m_buffer->anchor() : target, target);
    if (page) { // the view goes a page too, not just as far as the cursor needs
      verticalScrollBar()->setValue(scrolled +
                                    (command.move == Move::NextPage ? 1 : -1) * linesShown());
      ensureCursorVisible();
    }
    if (command.extend)
      exportSelection();
    break;
  }
  case Kind::Backspace:
  case Kind::Delete:
  case Kind::DeleteWordBack:
  case Kind::DeleteWordOn: {
    // The selection, or from the cursor back or on by a character or word.
    int from = m_buffer->selectionStart();
    int to = from + m_buffer->selectionLength();
    if (from == to) {
      if (command.kind == Kind::Backspace)
        from = m_buffer->previousCharacter(pos);
      else if (command.kind == Kind::DeleteWordBack)
        from = m_buffer->previousWord(pos);
      else if (command.kind == Kind::Delete)
        to = m_buffer->nextPosition(pos);
      else
        to = m_buffer->nextWord(pos);
    }
    if (from != to)
      m_buffer->userEdit(from, to, QString(), EditKind::Deleting);
    break;
  }
  case Kind::Enter:
    replaceSelection(QStringLiteral("\n"), EditKind::Other);
    break;
  case Kind::Tab:
    replaceSelection(QStringLiteral("\t"), EditKind::Typing);
    break;
  case Kind::Type:
    replaceSelection(event->text(), EditKind::Typing);
    break;
  case Kind::Undo:
    undo();
    break;
  case Kind::Redo:
    redo();
    break;
  case Kind::Cut:
    cut();
    break;
  case Kind::Copy:
    copy();
    break;
  case Kind::Paste:
    paste();
    break;
  case Kind::SelectAll:
    selectAll();
    break;
  }
  if (command.kind != Kind::Move)
    m_wantedCell = -1;
  event->accept();
  restartBlink();
}

bool PageView::event(QEvent* event)
{
  if (event->type() == QEvent::ShortcutOverride) {
    // The keys handled here win over the window's shortcuts; the rest
    // (Ctrl+O, Ctrl+S, Escape, ...) stay the window's.
    auto* key = static_cast<QKeyEvent*>(event);
    if (keyCommand(*key).kind != KeyCommand::Kind::None) {
      key->accept();
      return true;
    }
  } else if (event->type() == QEvent::KeyPress) {
    // Tab types a tab here instead of moving the focus on.
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Tab && keyCommand(*key).kind == KeyCommand::Kind::Tab) {
      keyPressEvent(key);
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

// --- mouse ---

std::pair<int, int> PageView::wordAt(int pos) const
{
  // The buffer's word keys decide what a word is; a run of spaces is taken
  // whole, and a word without the spaces the word keys step over after it.
  const QString& page = m_buffer->page();
  const LineIndex& lines = m_buffer->lines();
  const int line = lines.lineOf(pos);
  const int start = lines.lineStart(line);
  const int end = lines.lineEnd(line);
  if (pos == end && pos > start) // past the end: the line's last word
    pos = m_buffer->previousPosition(pos);
  if (pos >= end)
    return {pos, pos};
  if (page[pos].isSpace()) {
    int from = pos;
    while (from > start && page[from - 1].isSpace())
      --from;
    return {from, m_buffer->nextWord(pos)};
  }
  const int from = std::min(pos, m_buffer->previousWord(m_buffer->nextPosition(pos)));
  const int least = m_buffer->nextPosition(pos);
  int to = std::max(least, m_buffer->nextWord(pos));
  while (to > least && page[to - 1].isSpace())
    --to;
  return {from, to};
}

std::pair<int, int> PageView::lineAt(int pos) const
{
  // The line with its line end, as the next line starts after it.
  const LineIndex& lines = m_buffer->lines();
  const int line = lines.lineOf(pos);
  const int next =
      line + 1 < lines.lineCount() ? lines.lineStart(line + 1) : int(m_buffer->page().size());
  return {lines.lineStart(line), next};
}

void PageView::extendSelectionTo(QPoint point)
{
  const QRect inside = viewport()->rect();
  const QPoint clamped(std::clamp(point.x(), inside.left(), inside.right()),
                       std::clamp(point.y(), inside.top(), inside.bottom()));
  if (m_selectUnit == SelectUnit::Character) {
    m_buffer->select(m_buffer->anchor(), positionAt(clamped));
    return;
  }
  const int pos = characterAt(clamped);
  const int size = int(m_buffer->page().size());
  const int unitStart = std::min(m_unitAnchorStart, size);
  const int unitEnd = std::min(m_unitAnchorEnd, size);
  const auto [from, to] = m_selectUnit == SelectUnit::Word ? wordAt(pos) : lineAt(pos);
  if (pos < unitStart)
    m_buffer->select(unitEnd, from);
  else if (pos >= unitEnd && to > unitEnd)
    m_buffer->select(unitStart, to);
  else
    m_buffer->select(unitStart, unitEnd);
}

void PageView::selectUnit(SelectUnit unit, std::pair<int, int> range)
{
  m_unitAnchorStart = range.first;
  m_unitAnchorEnd = range.second;
  m_selectUnit = unit;
  m_selecting = true;
  m_buffer->select(range.first, range.second);
}

void PageView::mousePressEvent(QMouseEvent* event)
{
  const QPoint point = event->position().toPoint();
  m_wantedCell = -1;
  if (!m_preedit.isEmpty()) // the text being composed goes in where it was
    QGuiApplication::inputMethod()->commit();
  const bool third = m_tripleClick.isActive() && (point - m_doubleClickAt).manhattanLength() <
                                                     QApplication::startDragDistance();
  m_tripleClick.stop();
  if (event->button() == Qt::LeftButton) {
    m_lastMouse = point;
    m_pressAt = point;
    event->accept();
    if (third) {
      selectUnit(SelectUnit::Line, lineAt(characterAt(point)));
      return;
    }
    const int pos = positionAt(point);
    const bool extend = event->modifiers().testFlag(Qt::ShiftModifier);
    // A press on the selection may start dragging it; a click there
    // without a drag places the cursor when the button comes up.
    const int start = m_buffer->selectionStart();
    const int end = start + m_buffer->selectionLength();
    const int under = characterAt(point);
    if (!extend && isEnabled() && start < end && under >= start && under < end && pos < end &&
        pos >= start) {
      m_dragPending = true;
      return;
    }
    m_buffer->select(extend ? m_buffer->anchor() : pos, pos);
    m_selecting = true;
    m_selectUnit = SelectUnit::Character;
  } else if (event->button() == Qt::MiddleButton) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection() || !isEnabled())
      return event->ignore();
    const QString text = clipboard->text(QClipboard::Selection);
    if (!text.isEmpty()) {
      const int pos = positionAt(point);
      m_buffer->userEdit(pos, pos, text, EditorBuffer::EditKind::Other);
    }
    event->accept();
  } else {
    event->ignore();
  }
}

void PageView::mouseMoveEvent(QMouseEvent* event)
{
  if (m_dragPending && (event->buttons() & Qt::LeftButton)) {
    if ((event->position().toPoint() - m_pressAt).manhattanLength() >=
        QApplication::startDragDistance()) {
      m_dragPending = false;
      dragSelection();
    }
    return;
  }
  if (!m_selecting || !(event->buttons() & Qt::LeftButton))
    return event->ignore();
  m_lastMouse = event->position().toPoint();
  if (viewport()->rect().contains(m_lastMouse))
    m_autoScroll.stop();
  else if (!m_autoScroll.isActive())
    m_autoScroll.start(autoScrollMs, this);
  extendSelectionTo(m_lastMouse);
}

void PageView::mouseReleaseEvent(QMouseEvent* event)
{
  if (event->button() == Qt::LeftButton && m_dragPending) {
    m_dragPending = false;
    const int pos = positionAt(event->position().toPoint());
    m_buffer->select(pos, pos);
    return;
  }
  if (event->button() != Qt::LeftButton || !m_selecting)
    return event->ignore();
  m_selecting = false;
  m_selectUnit = SelectUnit::Character;
  m_autoScroll.stop();
  exportSelection();
}

void PageView::mouseDoubleClickEvent(QMouseEvent* event)
{
  if (event->button() != Qt::LeftButton)
    return event->ignore();
  m_dragPending = false;
  m_doubleClickAt = event->position().toPoint();
  m_tripleClick.start(QApplication::doubleClickInterval(), this);
  selectUnit(SelectUnit::Word, wordAt(characterAt(m_doubleClickAt)));
}

// --- dragging the selection ---

void PageView::dragSelection()
{
  const int start = m_buffer->selectionStart();
  const int end = start + m_buffer->selectionLength();
  auto* data = new QMimeData;
  data->setText(m_buffer->selectedText());
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  m_dragFrom = start;
  m_dragTo = end;
  m_dragChanges = m_pageChanges;
  const Qt::DropAction action = runDrag(drag);
  // Moved into another widget or window: the text leaves this page, unless
  // the page changed meanwhile (then it is no longer known to be there).
  if (action == Qt::MoveAction && m_dragFrom >= 0 && m_dragChanges == m_pageChanges && isEnabled())
    m_buffer->userEdit(start, end, QString(), EditorBuffer::EditKind::Other);
  m_dragFrom = m_dragTo = -1;
}

Qt::DropAction PageView::runDrag(QDrag* drag)
{
  return drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
}

void PageView::moveDraggedText(int pos, bool copy)
{
  const QString& page = m_buffer->page();
  const int from = m_dragFrom;
  const int to = m_dragTo;
  const QString moved = page.mid(from, to - from);
  if (copy) {
    m_buffer->userEdit(pos, pos, moved, EditorBuffer::EditKind::Other);
    m_buffer->select(pos, pos + int(moved.size()));
    return;
  }
  if (pos >= from && pos <= to)
    return; // onto itself
  // One edit over the text between, so that one undo puts it back.
  if (pos > to) {
    m_buffer->userEdit(from, pos, page.mid(to, pos - to) + moved, EditorBuffer::EditKind::Other);
    m_buffer->select(pos - int(moved.size()), pos);
  } else {
    m_buffer->userEdit(pos, to, moved + page.mid(pos, from - pos), EditorBuffer::EditKind::Other);
    m_buffer->select(pos, pos + int(moved.size()));
  }
}

// --- focus ---

void PageView::focusInEvent(QFocusEvent* event)
{
  QAbstractScrollArea::focusInEvent(event);
  restartBlink();
  viewport()->update();
}

void PageView::focusOutEvent(QFocusEvent* event)
{
  QAbstractScrollArea::focusOutEvent(event);
  m_blink.stop();
  viewport()->update();
}

// --- input method ---

std::pair<int, int> PageView::surroundingSlice() const
{
  const QString& page = m_buffer->page();
  const LineIndex& lines = m_buffer->lines();
  const int pos = m_buffer->position();
  const int line = lines.lineOf(pos);
  const int start = lines.lineStart(line);
  const int end = lines.lineEnd(line);
  int from = std::max(start, pos - surroundingChars);
  int to = std::min(end, pos + surroundingChars);
  if (from > start && page[from].isLowSurrogate())
    ++from;
  if (to < end && page[to].isLowSurrogate())
    --to;
  return {from, to};
}

void PageView::updateInputMethod()
{
  if (hasFocus())
    QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
}

void PageView::inputMethodEvent(QInputMethodEvent* event)
{
  if (!isEnabled())
    return event->ignore();
  const QString commit = event->commitString();
  if (!commit.isEmpty() || event->replacementLength() > 0) {
    int from = m_buffer->selectionStart();
    int to = from + m_buffer->selectionLength();
    if (event->replacementLength() > 0 && from == to) {
      // Relative to the cursor, within what the input method was shown.
      const auto [sliceFrom, sliceTo] = surroundingSlice();
      from = std::clamp(m_buffer->position() + event->replacementStart(), sliceFrom, sliceTo);
      to = std::clamp(from + event->replacementLength(), from, sliceTo);
    }
    m_buffer->userEdit(from, to, commit, EditorBuffer::EditKind::Other);
  }
  m_preedit = event->preeditString();
  m_preeditCursor = int(m_preedit.size());
  m_preeditFormats.clear();
  for (const QInputMethodEvent::Attribute& a : event->attributes())
    if (a.type == QInputMethodEvent::Cursor)
      m_preeditCursor = a.length > 0 ? std::clamp(a.start, 0, int(m_preedit.size())) : -1;
    else if (a.type == QInputMethodEvent::TextFormat && a.length > 0 &&
             a.value.value<QTextFormat>().isCharFormat())
      m_preeditFormats.push_back(a);
  if (m_preedit.isEmpty())
    m_preeditCursor = 0;
  viewport()->update();
  event->accept();
}

QVariant PageView::inputMethodQuery(Qt::InputMethodQuery query) const
{
  switch (query) {
  case Qt::ImEnabled:
    return isEnabled();
  case Qt::ImCursorRectangle:
    return cursorPaintRect().translated(viewport()->pos());
  case Qt::ImAnchorRectangle:
    return cursorRect(m_buffer->anchor()).translated(viewport()->pos());
  case Qt::ImFont:
    return font();
  case Qt::ImHints:
    return int(inputMethodHints() | Qt::ImhMultiLine);
  case Qt::ImMaximumTextLength:
    return QVariant(); // no limit
  default:
    break;
  }
  const auto [from, to] = surroundingSlice();
  const QString& page = m_buffer->page();
  const int pos = m_buffer->position() - from;
  const int anchor = std::clamp(m_buffer->anchor() - from, 0, to - from);
  switch (query) {
  case Qt::ImSurroundingText:
    return page.mid(from, to - from);
  case Qt::ImCursorPosition:
    return pos;
  case Qt::ImAnchorPosition:
    return anchor;
  case Qt::ImCurrentSelection:
    // The part of the selection within the slice, which is what the
    // positions above are of.
    return page.mid(from + std::min(pos, anchor), std::abs(pos - anchor));
  default:
    return QAbstractScrollArea::inputMethodQuery(query);
  }
}

// --- drops ---

void PageView::dragEnterEvent(QDragEnterEvent* event)
{
  if (!isEnabled() || !event->mimeData()->hasText())
    return event->ignore();
  m_dropPosition = positionAt(event->position().toPoint());
  viewport()->update();
  event->acceptProposedAction();
}

void PageView::dragMoveEvent(QDragMoveEvent* event)
{
  if (!isEnabled() || !event->mimeData()->hasText())
    return event->ignore();
  const int pos = positionAt(event->position().toPoint());
  if (pos != m_dropPosition) {
    m_dropPosition = pos;
    viewport()->update();
  }
  event->acceptProposedAction();
}

void PageView::dragLeaveEvent(QDragLeaveEvent*)
{
  m_dropPosition = -1;
  viewport()->update();
}

void PageView::dropEvent(QDropEvent* event)
{
  m_dropPosition = -1;
  viewport()->update();
  if (!isEnabled() || !event->mimeData()->hasText())
    return event->ignore();
  const int pos = positionAt(event->position().toPoint());
  // The page's own selection dragged here (a drop while its drag runs):
  // moved (copied with Ctrl), line ends and all, while the page is as it
  // was when the drag began.
  if (m_dragFrom >= 0 && m_dragChanges == m_pageChanges) {
    const bool copy =
        event->modifiers().testFlag(Qt::ControlModifier) || event->dropAction() == Qt::CopyAction;
    moveDraggedText(pos, copy);
    // Done here: the drag's end removes nothing more.
    m_dragFrom = -1;
    event->setDropAction(copy ? Qt::CopyAction : Qt::MoveAction);
    event->accept();
    return;
  }
  m_buffer->userEdit(pos, pos, event->mimeData()->text(), EditorBuffer::EditKind::Other);
  event->acceptProposedAction();
}
