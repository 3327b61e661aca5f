#include "LineIndex.h"

#include <QChar>

#include <algorithm>
#include <climits>
#include <cmath>
#include <iterator>
#include <vector>

namespace pagecells {

namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// East Asian wide and full-width characters, and the emoji shown wide.
constexpr Range wideRanges[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},
    {0x23F0, 0x23F0},   {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},
    {0x2648, 0x2653},   {0x267F, 0x267F},   {0x2693, 0x2693},   {0x26A1, 0x26A1},
    {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},   {0x26CE, 0x26CE},
    {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},
    {0x2728, 0x2728},   {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},
    {0x2757, 0x2757},   {0x2795, 0x2797},   {0x27B0, 0x27B0},   {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},   {0x2E80, 0x303E},
    {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},
    {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4},
    {0x17000, 0x18AFF}, {0x1B000, 0x1B2FF}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251}, {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

// One cell, not a mark, not a control: most of what pages hold.
inline bool plain(char16_t c)
{
  return (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c < 0x300 && c != 0xAD);
}

inline bool lineEndChar(char16_t c)
{
  return c == u'\n' || c == u'\r';
}

} // namespace

bool isWide(char32_t c)
{
  if (c < wideRanges[0].first)
    return false;
  const auto* it = std::upper_bound(std::begin(wideRanges), std::end(wideRanges), c,
                                    [](char32_t v, const Range& r) { return v < r.first; });
  return c <= std::prev(it)->last;
}

namespace {

bool markByCategory(char32_t c)
{
  if (c >= 0x1F3FB && c <= 0x1F3FF) // skin tones, on the emoji before them
    return true;
  switch (QChar::category(c)) {
  case QChar::Mark_NonSpacing:
  case QChar::Mark_Enclosing:
  case QChar::Other_Format:
    return true;
  default:
    return false;
  }
}

} // namespace

bool isMark(char32_t c)
{
  if (c < 0x300)
    return false;
  // Read once for the basic plane as bits: a line of megabytes in a script
  // of its own (Arabic, say) asks for every character.
  static const std::vector<bool> basic = [] {
    std::vector<bool> bits(0x10000);
    for (char32_t u = 0x300; u < 0x10000; ++u)
      bits[u] = markByCategory(u);
    return bits;
  }();
  return c < 0x10000 ? basic[c] : markByCategory(c);
}

qint64 cellsOf(char32_t c, qint64 column)
{
  if (c == u'\t')
    return tabCells - column % tabCells;
  if (c < 0x300)
    return 1; // controls are drawn as one symbol each
  if (isMark(c))
    return 0;
  return isWide(c) ? 2 : 1;
}

char32_t charAt(QStringView text, qsizetype i, int* length)
{
  const QChar c = text[i];
  if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
    if (length)
      *length = 2;
    return QChar::surrogateToUcs4(c, text[i + 1]);
  }
  if (length)
    *length = 1;
  return c.unicode();
}

namespace {

// A picture a joiner can join to the one before it into one: the emoji
// planes, and the older symbols and dingbats (a heart, a sign for male or
// female) that such sequences use.
bool joinsPicture(char32_t c)
{
  return c >= 0x1F000 || (c >= 0x2190 && c <= 0x2BFF);
}

} // namespace

qint64 cellsAt(QStringView text, qsizetype i, qint64 column, int* length)
{
  const char32_t c = charAt(text, i, length);
  if (c >= 0x2190 && joinsPicture(c) && i > 0 && text[i - 1] == QChar(0x200D))
    return 0;
  return cellsOf(c, column);
}

qint64 columnAfter(QStringView text, qsizetype from, qsizetype to, qint64 column)
{
  const char16_t* p = text.utf16();
  for (qsizetype i = from; i < to;) {
    if (plain(p[i])) {
      ++column;
      ++i;
      continue;
    }
    int length = 1;
    column += cellsAt(text, i, column, &length);
    i += length;
  }
  return column;
}

} // namespace pagecells

using namespace pagecells;

LineIndex::Measured LineIndex::measure(QStringView text, int start, int end)
{
  const char16_t* p = text.utf16();
  int i = start;
  while (i < end && plain(p[i]))
    ++i;
  if (i == end)
    return {end - start, true, nullptr};
  std::unique_ptr<Marks> marks;
  if (end - start >= 2 * markSpacing) {
    marks = std::make_unique<Marks>();
    marks->offsets.push_back(0);
    marks->cells.push_back(0);
    for (int at = markSpacing; at < i - start; at += markSpacing) {
      marks->offsets.push_back(at);
      marks->cells.push_back(at);
    }
  }
  qint64 cells = i - start;
  int nextMark = marks ? start + marks->offsets.back() + markSpacing : end;
  while (i < end) {
    if (i >= nextMark) {
      marks->offsets.push_back(i - start);
      marks->cells.push_back(cells);
      nextMark = i + markSpacing;
    }
    if (plain(p[i])) {
      ++cells;
      ++i;
      continue;
    }
    int length = 1;
    cells += cellsAt(text, i, cells, &length);
    i += length;
  }
  return {cells, false, std::move(marks)};
}

void LineIndex::setLine(size_t line, Measured measured)
{
  m_cells[line] = measured.cells;
  m_plain[line] = measured.plain;
  m_marks[line] = std::move(measured.marks);
}

void LineIndex::reset(QStringView text)
{
  m_starts.clear();
  m_ends.clear();
  m_cells.clear();
  m_plain.clear();
  m_marks.clear();
  const char16_t* p = text.utf16();
  const int n = int(text.size());
  int start = 0;
  for (int i = 0; i <= n; ++i) {
    if (i < n && !lineEndChar(p[i]))
      continue;
    Measured m = measure(text, start, i);
    m_starts.push_back(start);
    m_ends.push_back(i);
    m_cells.push_back(m.cells);
    m_plain.push_back(m.plain);
    m_marks.push_back(std::move(m.marks));
    if (i < n && p[i] == u'\r' && i + 1 < n && p[i + 1] == u'\n')
      ++i;
    start = i + 1;
  }
  m_widest = *std::max_element(m_cells.begin(), m_cells.end());
}

int LineIndex::lineOf(int pos) const
{
  const auto it = std::upper_bound(m_starts.begin(), m_starts.end(), pos);
  return std::max(0, int(it - m_starts.begin()) - 1);
}

void LineIndex::Lines::add(int start, int end, Measured measured)
{
  starts.push_back(start);
  ends.push_back(end);
  cells.push_back(measured.cells);
  plains.push_back(measured.plain);
  marks.push_back(std::move(measured.marks));
}

void LineIndex::fillGap(QStringView text, int start, int end, Marks& marks, size_t index)
{
  const int gapEnd = index + 1 < marks.offsets.size() ? marks.offsets[index + 1] : end - start;
  if (gapEnd - marks.offsets[index] <= 4 * markSpacing)
    return;
  std::vector<int> offsets;
  std::vector<qint64> columns;
  qint64 column = marks.cells[index];
  int at = marks.offsets[index];
  while (gapEnd - at > 2 * markSpacing) {
    int i = start + at;
    while (i < start + at + markSpacing) {
      int length = 1;
      column += cellsAt(text, i, column, &length);
      i += length;
    }
    at = i - start;
    offsets.push_back(at);
    columns.push_back(column);
  }
  marks.offsets.insert(marks.offsets.begin() + qsizetype(index) + 1, offsets.begin(),
                       offsets.end());
  marks.cells.insert(marks.cells.begin() + qsizetype(index) + 1, columns.begin(), columns.end());
}

bool LineIndex::editLongLine(QStringView text, int line, int from, QStringView removed, int added,
                             Lines* made) const
{
  const Marks& marks = *m_marks[size_t(line)];
  const int start = m_starts[size_t(line)];
  const int delta = added - int(removed.size());
  const int end = m_ends[size_t(line)] + delta; // of the last line it makes
  // A surrogate pair made or parted at either side changes the width of
  // what the edit did not touch: read again.
  if ((from > 0 && text[from - 1].isHighSurrogate()) ||
      (from + added < text.size() && text[from + added].isLowSurrogate()))
    return false;
  // So does a joiner at either side, joining a picture or parting it.
  constexpr QChar joiner(0x200D);
  if ((from > 0 && text[from - 1] == joiner) || (!removed.isEmpty() && removed.back() == joiner) ||
      (added > 0 && text[from + added - 1] == joiner))
    return false;
  // Only an edit of what the line holds (not of its line end).
  if (from > m_ends[size_t(line)])
    return false;
  const int off0 = from - start;
  const int offTo = off0 + int(removed.size());
  // Where the text put in breaks into lines: its first line end, and the
  // start of its last line.
  const QStringView put = text.sliced(from, added);
  int firstBreak = -1;
  int tailStart = start;
  for (int i = 0; i < added; ++i) {
    if (!lineEndChar(put[i].unicode()))
      continue;
    if (firstBreak < 0)
      firstBreak = from + i;
    tailStart = from + i + 1;
  }
  if (firstBreak < 0 && end - start < 2 * markSpacing)
    return false; // short enough to read again
  // Before the edit nothing moved: the column at from as it was.
  const size_t k = size_t(std::upper_bound(marks.offsets.begin(), marks.offsets.end(), off0) -
                          marks.offsets.begin() - 1);
  const qint64 c0 = columnAfter(text, start + marks.offsets[k], from, marks.cells[k]);
  const qint64 oldTo = columnAfter(removed, 0, int(removed.size()), c0);
  const qint64 newTo = firstBreak < 0 ? columnAfter(text, from, from + added, c0)
                                      : columnAfter(text, tailStart, from + added, 0);
  const qint64 shift = newTo - oldTo;
  // The first tab after the edit ends at a tab stop: past it everything
  // moves by whole stops, or not at all.
  qint64 afterTab = shift;
  qsizetype tab = text.sliced(from + added, end - from - added).indexOf(u'\t');
  int tabOffOld = INT_MAX; // the tab's offset in the line as it was
  if (tab >= 0) {
    tab += from + added;
    tabOffOld = int(tab) - delta - start;
    const size_t j =
        size_t(std::upper_bound(marks.offsets.begin(), marks.offsets.end(), tabOffOld) -
               marks.offsets.begin() - 1);
    const qint64 column =
        marks.offsets[j] >= offTo
            ? columnAfter(text, start + marks.offsets[j] + delta, int(tab), marks.cells[j])
            : columnAfter(text, from + added, int(tab), oldTo);
    const qint64 oldStop = column + tabCells - column % tabCells;
    const qint64 moved = column + shift;
    afterTab = moved + tabCells - moved % tabCells - oldStop;
  }
  // Marks inside the edit go (and those at its sides, which a pair of
  // surrogates could straddle now); those before it stay with the first
  // line, those after it move with the last.
  auto head = std::make_unique<Marks>();
  auto tail = firstBreak < 0 ? nullptr : std::make_unique<Marks>();
  Marks& last = tail ? *tail : *head;
  if (tail) {
    tail->offsets.push_back(0);
    tail->cells.push_back(0);
  }
  size_t before = 0; // the last mark before the edit in the first line
  for (size_t i = 0; i < marks.offsets.size(); ++i) {
    const int off = marks.offsets[i];
    if (off < off0 || off == 0) {
      head->offsets.push_back(off);
      head->cells.push_back(marks.cells[i]);
      before = head->offsets.size() - 1;
    } else if (off > offTo) {
      last.offsets.push_back(off + delta + start - tailStart);
      last.cells.push_back(marks.cells[i] + (off <= tabOffOld ? shift : afterTab));
    }
  }
  const qint64 total = m_cells[size_t(line)] + afterTab;
  if (!tail) {
    fillGap(text, start, end, *head, before);
    made->add(start, end, {total, false, std::move(head)});
    return true;
  }
  // The first line: what was before the edit, and the put text to its
  // first line end.
  const int firstEnd = firstBreak;
  const qint64 firstCells = columnAfter(text, from, firstEnd, c0);
  if (firstEnd - start < 2 * markSpacing) {
    made->add(start, firstEnd, measure(text, start, firstEnd));
  } else {
    fillGap(text, start, firstEnd, *head, before);
    made->add(start, firstEnd, {firstCells, false, std::move(head)});
  }
  // The put text's own lines.
  const char16_t* p = text.utf16();
  int at = firstEnd +
           (p[firstEnd] == u'\r' && firstEnd + 1 < text.size() && p[firstEnd + 1] == u'\n' ? 2 : 1);
  while (at < tailStart) {
    int lineEnd = at;
    while (!lineEndChar(p[lineEnd]))
      ++lineEnd;
    made->add(at, lineEnd, measure(text, at, lineEnd));
    at = lineEnd +
         (p[lineEnd] == u'\r' && lineEnd + 1 < text.size() && p[lineEnd + 1] == u'\n' ? 2 : 1);
  }
  // The last: the put text after its last line end, and what was after
  // the edit.
  if (end - tailStart < 2 * markSpacing) {
    made->add(tailStart, end, measure(text, tailStart, end));
  } else {
    fillGap(text, tailStart, end, *tail, 0);
    made->add(tailStart, end, {total, false, std::move(tail)});
  }
  return true;
}

void LineIndex::update(QStringView text, int from, QStringView removed, int added)
{
  const int delta = added - int(removed.size());
  const int oldTo = from + int(removed.size());
  const QStringView addedText = text.sliced(from, added);
  const auto hasLineEnd = [](QStringView s) {
    return std::any_of(s.begin(), s.end(), [](QChar c) { return lineEndChar(c.unicode()); });
  };
  const char16_t before = from > 0 ? text[from - 1].unicode() : 0;
  const char16_t after = from + added < text.size() ? text[from + added].unicode() : 0;
  const int count = lineCount();
  const auto replaceLines = [&](int first, int k, Lines& with) {
    for (int j = k; j < count; ++j) {
      m_starts[size_t(j)] += delta;
      m_ends[size_t(j)] += delta;
    }
    const auto replace = [&](auto& v, auto& by) {
      v.erase(v.begin() + first, v.begin() + k);
      v.insert(v.begin() + first, std::make_move_iterator(by.begin()),
               std::make_move_iterator(by.end()));
    };
    replace(m_starts, with.starts);
    replace(m_ends, with.ends);
    replace(m_cells, with.cells);
    replace(m_plain, with.plains);
    replace(m_marks, with.marks);
    m_widest = *std::max_element(m_cells.begin(), m_cells.end());
  };

  // Within one line, and no "\r" meeting a "\n" at either side: the lines
  // after keep their ends, and only the edited one is measured again (by
  // arithmetic when it stays one cell per character, by its marks when it
  // is long). Line ends put into a long line split it, by its marks too.
  const int line = lineOf(from);
  const bool joins = (before == u'\r' && after == u'\n') ||
                     (added > 0 && before == u'\r' && addedText.front() == u'\n') ||
                     (added > 0 && addedText.back() == u'\r' && after == u'\n');
  if (!hasLineEnd(removed) && !joins) {
    const size_t l = size_t(line);
    Lines made;
    if (m_marks[l] && editLongLine(text, line, from, removed, added, &made)) {
      replaceLines(line, line + 1, made);
      return;
    }
  }
  if (!hasLineEnd(removed) && !hasLineEnd(addedText) && !joins) {
    const size_t l = size_t(line);
    const qint64 oldCells = m_cells[l];
    m_ends[l] += delta;
    for (int k = line + 1; k < count; ++k) {
      m_starts[size_t(k)] += delta;
      m_ends[size_t(k)] += delta;
    }
    const bool plainAdded =
        std::all_of(addedText.begin(), addedText.end(), [](QChar c) { return plain(c.unicode()); });
    if (m_plain[l] && plainAdded)
      m_cells[l] += delta;
    else
      setLine(l, measure(text, m_starts[l], m_ends[l]));
    if (m_cells[l] >= m_widest)
      m_widest = m_cells[l];
    else if (oldCells == m_widest)
      m_widest = *std::max_element(m_cells.begin(), m_cells.end());
    return;
  }

  // Lines first..last of the old text are read again from the new text,
  // from the line before the edit (a "\r" there may now pair with a "\n").
  const int first = lineOf(std::max(0, from - 1));
  const int last = lineOf(oldTo);
  Lines made;
  const char16_t* p = text.utf16();
  const int n = int(text.size());
  int k = last + 1; // the first old line not read again
  int start = m_starts[size_t(first)];
  for (;;) {
    int end = start;
    while (end < n && !lineEndChar(p[end]))
      ++end;
    made.add(start, end, measure(text, start, end));
    if (end == n) {
      k = count;
      break;
    }
    const int next = end + (p[end] == u'\r' && end + 1 < n && p[end + 1] == u'\n' ? 2 : 1);
    while (k < count && m_starts[size_t(k)] + delta < next)
      ++k;
    // From an old line on that starts where a new one does, nothing changed.
    if (k < count && m_starts[size_t(k)] + delta == next)
      break;
    start = next;
  }
  replaceLines(first, k, made);
}

std::pair<int, qint64> LineIndex::startFor(int line, int pos) const
{
  const int start = lineStart(line);
  const Marks* marks = m_marks[size_t(line)].get();
  if (!marks)
    return {start, 0};
  const size_t k =
      size_t(std::upper_bound(marks->offsets.begin(), marks->offsets.end(), pos - start) -
             marks->offsets.begin() - 1);
  return {start + marks->offsets[k], marks->cells[k]};
}

std::pair<int, qint64> LineIndex::startForCell(int line, qint64 cell) const
{
  const int start = lineStart(line);
  const Marks* marks = m_marks[size_t(line)].get();
  if (!marks)
    return {start, 0};
  const size_t k = size_t(std::upper_bound(marks->cells.begin(), marks->cells.end(), cell) -
                          marks->cells.begin() - 1);
  return {start + marks->offsets[k], marks->cells[k]};
}

qint64 LineIndex::cellOf(QStringView text, int line, int pos) const
{
  const int start = lineStart(line);
  pos = std::clamp(pos, start, lineEnd(line));
  if (isPlain(line))
    return pos - start;
  const auto [from, column] = startFor(line, pos);
  return columnAfter(text, from, pos, column);
}

int LineIndex::positionAtCell(QStringView text, int line, qreal cell) const
{
  const int start = lineStart(line);
  const int end = lineEnd(line);
  if (cell <= 0)
    return start;
  if (isPlain(line))
    return int(std::min<qint64>(start + std::llround(cell), end));
  auto [i, at] = startForCell(line, qint64(std::floor(cell)));
  while (i < end) {
    int length = 1;
    const qint64 w = cellsAt(text, i, at, &length);
    if (w > 0 && cell < qreal(at + w)) {
      if (cell < qreal(at) + qreal(w) / 2)
        return i;
      // After what is drawn in these cells: the marks and joined pictures
      // on the character too.
      int after = i + length;
      while (after < end && cellsAt(text, after, at + w, &length) == 0)
        after += length;
      return after;
    }
    at += w;
    i += length;
  }
  return end;
}

int LineIndex::firstPositionAfterCell(QStringView text, int line, qint64 cell) const
{
  const int start = lineStart(line);
  const int end = lineEnd(line);
  if (cell <= 0)
    return start;
  if (isPlain(line))
    return int(std::min<qint64>(start + cell, end));
  auto [i, at] = startForCell(line, cell);
  while (i < end) {
    int length = 1;
    const qint64 w = cellsAt(text, i, at, &length);
    if (at + w > cell)
      return i;
    at += w;
    i += length;
  }
  return end;
}

LineDirections::Strong LineDirections::scan(QStringView text, int start, int from, int to)
{
  Strong found;
  int isolated = 0;
  for (int i = from; i < to;) {
    int length = 1;
    const char32_t c = charAt(text.first(to), i, &length);
    // A lone half of a surrogate pair is read as a replacement character.
    switch (QChar::isSurrogate(c) ? QChar::DirON : QChar::direction(c)) {
    case QChar::DirLRI:
    case QChar::DirRLI:
    case QChar::DirFSI:
      ++isolated;
      found.isolates = true;
      break;
    case QChar::DirPDI:
      if (isolated > 0)
        --isolated;
      found.isolates = true;
      break;
    case QChar::DirL:
    case QChar::DirR:
    case QChar::DirAL:
      if (isolated == 0) {
        const bool right = QChar::direction(c) != QChar::DirL;
        return {i - start, length, right, found.isolates};
      }
      break;
    default:
      break;
    }
    i += length;
  }
  return found;
}

bool LineDirections::rightToLeft(QStringView text, const LineIndex& lines, int line)
{
  if (m_lineCount != lines.lineCount()) {
    m_known.clear();
    m_lineCount = lines.lineCount();
  }
  const auto [it, added] = m_known.try_emplace(line);
  if (added) {
    const int start = lines.lineStart(line);
    it->second = scan(text, start, start, lines.lineEnd(line));
  }
  return it->second.rightToLeft;
}

void LineDirections::edited(QStringView text, const LineIndex& lines, int from, int added)
{
  // Lines made, joined or parted: their numbers no longer hold.
  const QStringView put = text.sliced(from, added);
  if (lines.lineCount() != m_lineCount ||
      std::any_of(put.begin(), put.end(), [](QChar c) { return lineEndChar(c.unicode()); })) {
    m_known.clear();
    m_lineCount = lines.lineCount();
    return;
  }
  // Within one line: the others keep their letters at the same offsets from
  // their starts.
  const int line = lines.lineOf(from);
  const auto it = m_known.find(line);
  if (it == m_known.end())
    return;
  Strong& known = it->second;
  const int start = lines.lineStart(line);
  if (known.offset >= 0) {
    // After the letter nothing can change it; at or before it, read again.
    if (from - start < known.offset + known.length)
      m_known.erase(it);
    return;
  }
  if (known.isolates) {
    m_known.erase(it); // a removed or put isolate can hide or show a letter
    return;
  }
  // A line with no letter and no isolate: only what was put in can hold
  // one, or a surrogate pair made at either side of the edit.
  const int end = lines.lineEnd(line);
  int readFrom = from;
  int readTo = from + added;
  if (readFrom > start && text[readFrom - 1].isHighSurrogate())
    --readFrom;
  if (readTo < end && text[readTo].isLowSurrogate())
    ++readTo;
  known = scan(text, start, readFrom, readTo);
}
