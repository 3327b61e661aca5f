#include "EditorBuffer.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace {

// How far back a cluster's start is looked for, and how far on its end
// first.
constexpr int clusterScan = 64;

// What a word is made of for the word keys and a double click.
enum class CharClass { Space, Word, Other };

// A regional indicator (half a flag) at i of text.
bool regionalIndicatorAt(const QString& text, int i)
{
  return i >= 0 && i + 1 < text.size() && text.at(i).unicode() == 0xD83C &&
         text.at(i + 1).unicode() >= 0xDDE6 && text.at(i + 1).unicode() <= 0xDDFF;
}

CharClass classOf(QChar c)
{
  if (c.isSpace())
    return CharClass::Space;
  if (c.isLetterOrNumber() || c == u'_' || c.isMark() || c.isSurrogate())
    return CharClass::Word;
  return CharClass::Other;
}

} // namespace

EditorBuffer::EditorBuffer(QObject* parent) : QObject(parent) {}

// --- the tools' and the document's side -------------------------------------

void EditorBuffer::setText(const QString& text)
{
  const bool before = isModified();
  const QString old = m_text; // shared, for replaced()
  // Room to grow, and a copy of its own, made now: otherwise the first edit
  // copies the page (tens of ms on megabytes) while a tool waits for it.
  m_text = QString();
  m_text.reserve(text.size() + text.size() / 8 + 1024);
  m_text.append(text);
  m_lines.reset(m_text);
  m_anchor = m_position = 0;
  m_steps.clear();
  m_done = 0;
  m_clean = 0;
  m_stepChars = 0;
  m_mergeOpen = false;
  emit textReset();
  emit replaced(0, old, m_text);
  emit selectionChanged();
  emitModified(before);
}

void EditorBuffer::setSelection(int start, int length)
{
  const int n = int(m_text.size());
  start = std::clamp(start, 0, n);
  m_mergeOpen = false;
  moveSelection(start, selectionEnd(start, length, n));
}

void EditorBuffer::insert(int pos, const QString& text)
{
  pos = std::clamp(pos, 0, int(m_text.size()));
  const int n = int(text.size());
  // The selection moves with the text after it, as a cursor does.
  apply(pos, 0, text, m_anchor + (m_anchor >= pos ? n : 0),
        m_position + (m_position >= pos ? n : 0), EditKind::Other);
}

void EditorBuffer::replaceSelection(const QString& text)
{
  const int start = selectionStart();
  const int end = start + int(text.size());
  apply(start, selectionLength(), text, end, end, EditKind::Other);
}

void EditorBuffer::replaceAll(const QString& text)
{
  apply(0, int(m_text.size()), text, 0, 0, EditKind::Other);
}

void EditorBuffer::setModified(bool modified)
{
  const bool before = isModified();
  if (modified)
    m_clean.reset();
  else
    m_clean = m_done;
  m_mergeOpen = false; // typing after a save is a step of its own
  emitModified(before);
}

// --- the user's side ------------------------------------------------------------

void EditorBuffer::select(int anchor, int position)
{
  m_mergeOpen = false;
  moveSelection(snapped(anchor), snapped(position));
}

void EditorBuffer::userEdit(int from, int to, const QString& text, EditKind kind)
{
  from = unitSnapped(from);
  to = unitSnapped(to);
  if (from > to)
    std::swap(from, to);
  QString added = text;
  added.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  added.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  added.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  if (added.contains(u'\n')) {
    const QString end = lineEnd();
    if (end != QLatin1String("\n"))
      added.replace(QLatin1String("\n"), end);
  }
  if (added.isEmpty() && from == to)
    return;
  // A lone "\r" that would meet a "\n" becomes a "\n": the two would
  // otherwise read as one line end, and a line end the user did not touch
  // would go.
  const QChar next = added.isEmpty() ? (to < m_text.size() ? m_text.at(to) : QChar()) : added.at(0);
  if (from > 0 && m_text.at(from - 1) == u'\r' && next == u'\n') {
    --from;
    added.prepend(u'\n');
  }
  // So does one put in (the page's own) before a "\n".
  if (added.endsWith(u'\r') && to < m_text.size() && m_text.at(to) == u'\n')
    added.back() = u'\n';
  const int end = from + int(added.size());
  apply(from, to - from, added, end, end, kind);
}

QString EditorBuffer::selectedText() const
{
  QString s = m_text.mid(selectionStart(), selectionLength());
  s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}

void EditorBuffer::undo()
{
  if (!canUndo())
    return;
  const bool before = isModified();
  const Step& s = m_steps[--m_done];
  replaceText(s.at, s.added, s.removed);
  m_mergeOpen = false;
  moveSelection(s.anchorBefore, s.positionBefore);
  emitModified(before);
}

void EditorBuffer::redo()
{
  if (!canRedo())
    return;
  const bool before = isModified();
  const Step& s = m_steps[m_done++];
  replaceText(s.at, s.removed, s.added);
  m_mergeOpen = false;
  moveSelection(s.anchorAfter, s.positionAfter);
  emitModified(before);
}

QString EditorBuffer::lineEnd() const
{
  if (m_text.contains(QLatin1String("\r\n")))
    return QStringLiteral("\r\n");
  const qsizetype cr = m_text.indexOf(u'\r');
  const qsizetype lf = m_text.indexOf(u'\n');
  return cr >= 0 && (lf < 0 || cr < lf) ? QStringLiteral("\r") : QStringLiteral("\n");
}

int EditorBuffer::unitSnapped(int pos) const
{
  const int n = int(m_text.size());
  pos = std::clamp(pos, 0, n);
  if (pos == 0 || pos == n)
    return pos;
  if (m_text.at(pos - 1) == u'\r' && m_text.at(pos) == u'\n')
    return pos - 1;
  if (m_text.at(pos).isLowSurrogate() && m_text.at(pos - 1).isHighSurrogate())
    return pos - 1;
  return pos;
}

int EditorBuffer::clusterScanStart(int pos) const
{
  // Before a character below the marks' block that follows another one a
  // cluster always starts (but inside "\r\n"), as it does after a line
  // end; a page with neither for long is read from a little way back, off
  // a run of marks.
  const int n = int(m_text.size());
  int steps = 0;
  for (int i = std::min(pos, n); i > 0; --i) {
    const QChar before = m_text.at(i - 1);
    const QChar at = i < n ? m_text.at(i) : QChar(u'\n');
    if (before == u'\n' || (before == u'\r' && at != u'\n'))
      return i;
    if (before.unicode() < 0x300 && at.unicode() < 0x300 && before != u'\r')
      return i;
    if (++steps >= clusterScan && !at.isMark() && !at.isLowSurrogate() && at != QChar(0x200D)) {
      // Regional indicators pair from their run's start: counted there, a
      // second half is stepped back from.
      int run = i;
      while (regionalIndicatorAt(m_text, run - 2))
        run -= 2;
      return regionalIndicatorAt(m_text, i) && (i - run) % 4 != 0 ? i - 2 : i;
    }
  }
  return 0;
}

int EditorBuffer::snapped(int pos) const
{
  const int n = int(m_text.size());
  pos = unitSnapped(pos);
  if (pos == 0 || pos == n)
    return pos;
  const char16_t before = m_text.at(pos - 1).unicode();
  const char16_t at = m_text.at(pos).unicode();
  if (before < 0x300 && at < 0x300)
    return pos; // the common case, and no "\r\n" is left here
  const int from = clusterScanStart(pos);
  const int to = std::min(n, pos + 2);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_text.constData() + from, to - from);
  finder.setPosition(pos - from);
  if (finder.isAtBoundary())
    return pos;
  return from + int(std::max<qsizetype>(0, finder.toPreviousBoundary()));
}

int EditorBuffer::nextPosition(int pos) const
{
  const int n = int(m_text.size());
  pos = snapped(pos);
  if (pos >= n)
    return n;
  // A cluster starts at pos, so reading from there finds where it ends; a
  // cluster longer than what was read (a run of marks) is read further.
  for (int reach = clusterScan;; reach *= 2) {
    const int to = int(std::min<qint64>(n, qint64(pos) + reach));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, m_text.constData() + pos, to - pos);
    const qsizetype next = finder.toNextBoundary();
    if (next > 0 && (pos + next < to || to == n))
      return pos + int(next);
  }
}

int EditorBuffer::previousPosition(int pos) const
{
  pos = snapped(pos);
  return pos == 0 ? 0 : snapped(pos - 1);
}

int EditorBuffer::previousCharacter(int pos) const
{
  pos = unitSnapped(pos);
  return pos == 0 ? 0 : unitSnapped(pos - 1);
}

int EditorBuffer::nextWord(int pos) const
{
  pos = snapped(pos);
  const int line = m_lines.lineOf(pos);
  const int end = m_lines.lineEnd(line);
  if (pos >= end)
    return nextPosition(pos);
  const CharClass first = classOf(m_text.at(pos));
  if (first != CharClass::Space)
    while (pos < end && classOf(m_text.at(pos)) == first)
      ++pos;
  while (pos < end && classOf(m_text.at(pos)) == CharClass::Space)
    ++pos;
  return snapped(pos);
}

int EditorBuffer::previousWord(int pos) const
{
  pos = snapped(pos);
  const int line = m_lines.lineOf(pos);
  const int start = m_lines.lineStart(line);
  if (pos <= start)
    return previousPosition(pos);
  while (pos > start && classOf(m_text.at(pos - 1)) == CharClass::Space)
    --pos;
  if (pos > start) {
    const CharClass c = classOf(m_text.at(pos - 1));
    while (pos > start && classOf(m_text.at(pos - 1)) == c)
      --pos;
  }
  return snapped(pos);
}

// --- inside -----------------------------------------------------------------------

void EditorBuffer::apply(int from, int removedLength, const QString& added, int anchorAfter,
                         int positionAfter, EditKind kind)
{
  if (removedLength == 0 && added.isEmpty()) {
    m_mergeOpen = false;
    moveSelection(anchorAfter, positionAfter);
    return;
  }
  const bool before = isModified();
  // What was undone is gone once something else is done.
  if (m_done < m_steps.size()) {
    for (size_t i = m_done; i < m_steps.size(); ++i)
      m_stepChars -= m_steps[i].removed.size() + m_steps[i].added.size();
    m_steps.erase(m_steps.begin() + qsizetype(m_done), m_steps.end());
    if (m_clean && *m_clean > m_done)
      m_clean.reset();
  }
  const QString removed = m_text.mid(from, removedLength);
  bool merged = false;
  if (m_mergeOpen && m_done > 0 && kind != EditKind::Other && m_clean != m_done) {
    Step& last = m_steps[m_done - 1];
    if (last.kind == kind && kind == EditKind::Typing && removed.isEmpty() &&
        last.at + last.added.size() == from) {
      last.added += added;
      merged = true;
    } else if (last.kind == kind && kind == EditKind::Deleting && added.isEmpty() &&
               last.added.isEmpty()) {
      if (from + removedLength == last.at) { // Backspace again
        last.at = from;
        last.removed.prepend(removed);
        merged = true;
      } else if (from == last.at) { // Delete again
        last.removed += removed;
        merged = true;
      }
    }
    if (merged) {
      last.anchorAfter = anchorAfter;
      last.positionAfter = positionAfter;
    }
  }
  if (!merged) {
    m_steps.push_back(
        {from, removed, added, m_anchor, m_position, anchorAfter, positionAfter, kind});
    ++m_done;
  }
  m_stepChars += removed.size() + added.size();
  replaceText(from, removed, added);
  trimSteps();
  m_mergeOpen = kind != EditKind::Other;
  moveSelection(anchorAfter, positionAfter);
  emitModified(before);
}

void EditorBuffer::replaceText(int from, const QString& removed, const QString& added)
{
  const int removedLength = int(removed.size());
  if (from == 0 && removedLength == m_text.size())
    m_text = added;
  else
    m_text.replace(from, removedLength, added);
  m_lines.update(m_text, from, removed, int(added.size()));
  emit edited(from, removedLength, int(added.size()));
  emit replaced(from, removed, added);
}

void EditorBuffer::moveSelection(int anchor, int position)
{
  const int n = int(m_text.size());
  anchor = std::clamp(anchor, 0, n);
  position = std::clamp(position, 0, n);
  if (anchor == m_anchor && position == m_position)
    return;
  m_anchor = anchor;
  m_position = position;
  emit selectionChanged();
}

void EditorBuffer::emitModified(bool before)
{
  if (isModified() != before)
    emit modificationChanged(!before);
}

void EditorBuffer::trimSteps()
{
  // The oldest go first; the step just done stays while it is the only one.
  while (m_stepChars > m_undoCharsLimit && m_steps.size() > 1 && m_done > 0) {
    m_stepChars -= m_steps.front().removed.size() + m_steps.front().added.size();
    m_steps.erase(m_steps.begin());
    --m_done;
    if (m_clean)
      m_clean = *m_clean == 0 ? std::optional<size_t>() : std::optional<size_t>(*m_clean - 1);
  }
}
