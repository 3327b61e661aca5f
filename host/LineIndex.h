#pragma once

#include <QString>

#include <memory>
#include <unordered_map>
#include <vector>

// How wide characters are shown in the page view's fixed font, in cells:
// most take one, East Asian wide ones and most emoji two, combining marks
// none, and a tab runs to the next multiple of tabCells.
namespace pagecells {

constexpr int tabCells = 8;

bool isWide(char32_t c);
// Drawn on the character before it (combining marks, joiners, variation
// selectors).
bool isMark(char32_t c);
// The cells of c when it starts at cell column `column` of its line.
qint64 cellsOf(char32_t c, qint64 column);
// The character at i (a surrogate pair read whole) and its length.
char32_t charAt(QStringView text, qsizetype i, int* length = nullptr);
// The cells of the character at i when it starts at cell column `column`,
// and its length: a picture joined by a joiner to the one before it is
// drawn in the same cell pair (a family of several people shows as one).
qint64 cellsAt(QStringView text, qsizetype i, qint64 column, int* length);
// The cell column reached from `column` over text[from, to).
qint64 columnAfter(QStringView text, qsizetype from, qsizetype to, qint64 column);

} // namespace pagecells

// Where the lines of a page start and how wide each is shown. A line ends at
// "\r\n", a lone "\r" or a "\n"; the line end is part of no line. Kept up to
// date edit by edit, so that nothing done per edit or per paint is
// proportional to the page or to a line: a long line that is not one cell
// per character keeps the cell column of every markSpacing-th character or
// so, and an edit moves those after it (a tab after the edit takes up the
// change of alignment, so those after that tab move by whole tab stops).
class LineIndex {
public:
  LineIndex() { reset(QString()); }
  LineIndex(LineIndex&&) = default;
  LineIndex& operator=(LineIndex&&) = default;
  void reset(QStringView text);
  // text is the page after an edit that put `added` characters at from where
  // `removed` were.
  void update(QStringView text, int from, QStringView removed, int added);

  int lineCount() const { return int(m_starts.size()); } // at least 1
  int lineStart(int line) const { return m_starts[size_t(line)]; }
  // Where the line's end starts (the page's end for the last line).
  int lineEnd(int line) const { return m_ends[size_t(line)]; }
  // The line that pos is in; a position in a line end counts to its line.
  int lineOf(int pos) const;
  qint64 lineCells(int line) const { return m_cells[size_t(line)]; }
  qint64 widestCells() const { return m_widest; }

  // The cell column where the character at pos starts (pos in line `line`).
  qint64 cellOf(QStringView text, int line, int pos) const;
  // The position in line `line` nearest to cell column `cell` (a point
  // within a cell too, where a click lands): a character counts to the
  // position before it up to its middle, whatever its width.
  int positionAtCell(QStringView text, int line, qreal cell) const;
  // The first position in line `line` whose character ends after cell
  // column `cell` (where drawing a line scrolled to `cell` starts).
  int firstPositionAfterCell(QStringView text, int line, qint64 cell) const;
  // Whether every character of the line takes one cell.
  bool isPlain(int line) const { return m_plain[size_t(line)]; }

  // Lines shorter than twice this are read from their start.
  static constexpr int markSpacing = 1024;

private:
  // Cell columns of characters along a long line: offsets from the line's
  // start, the first 0, each a character's start, with their columns.
  struct Marks {
    std::vector<int> offsets;
    std::vector<qint64> cells;
  };
  struct Measured {
    qint64 cells;
    bool plain;
    std::unique_ptr<Marks> marks; // for a long line that is not plain
  };
  // The width and plainness of text[start, end).
  static Measured measure(QStringView text, int start, int end);
  // Where to start reading line `line` for position pos: a position at or
  // before it and its column.
  std::pair<int, qint64> startFor(int line, int pos) const;
  std::pair<int, qint64> startForCell(int line, qint64 cell) const;
  // Lines measured or made, to take the place of others.
  struct Lines {
    std::vector<int> starts, ends;
    std::vector<qint64> cells;
    std::vector<bool> plains;
    std::vector<std::unique_ptr<Marks>> marks;
    void add(int start, int end, Measured measured);
  };
  // The lines an edit inside one long line that is not plain makes of it
  // (one, or more when it puts line ends in), from the line's marks rather
  // than by reading it again; false when the line must be read again.
  bool editLongLine(QStringView text, int line, int from, QStringView removed, int added,
                    Lines* made) const;
  // Marks every markSpacing characters or so where marks.offsets[index] is
  // further than that from the next mark (or the line's end).
  static void fillGap(QStringView text, int start, int end, Marks& marks, size_t index);
  void setLine(size_t line, Measured measured);

  std::vector<int> m_starts;
  std::vector<int> m_ends;
  std::vector<qint64> m_cells;
  std::vector<bool> m_plain;
  std::vector<std::unique_ptr<Marks>> m_marks;
  qint64 m_widest = 0;
};

// Whether lines read right to left, as Qt's editors decide it
// (QStringView::isRightToLeft: by the first letter of a script with a
// direction outside an isolate). Kept per line with the offset of that
// letter, or the knowledge that the line has none, so that an edit reads
// only what it could have changed: typing in a line of megabytes without
// a letter must not read the whole line per key.
class LineDirections {
public:
  bool rightToLeft(QStringView text, const LineIndex& lines, int line);
  // After an edit that put `added` characters at from (in place of any);
  // text and lines are the page and its index after it.
  void edited(QStringView text, const LineIndex& lines, int from, int added);
  void clear() { m_known.clear(); }

private:
  struct Strong {
    int offset = -1; // of the letter from the line's start; -1: none
    int length = 0;  // of the letter (2 for a surrogate pair)
    bool rightToLeft = false;
    bool isolates = false; // with none: whether the line opens or closes isolates
  };
  // The first letter of text[from, to) read from outside any isolate, with
  // offsets from `start`.
  static Strong scan(QStringView text, int start, int from, int to);

  std::unordered_map<int, Strong> m_known; // by line
  int m_lineCount = -1;                    // of the page as last known
};
