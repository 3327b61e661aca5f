// libFuzzer target: the aligned grid's stream reader on arbitrary bytes. A
// malformed stream is refused by exception and leaves the state as it was;
// a stream that reads must write back into one that reads again.

#include "colourpicker/grid/GridStream.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {
bool sameState(const GridStreamState& a, const GridStreamState& b)
{
  return a.ColCount == b.ColCount && a.RowCount == b.RowCount && a.FixedCols == b.FixedCols &&
         a.FixedRows == b.FixedRows && a.Options == b.Options && a.Stores == b.Stores &&
         a.Cells == b.Cells;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  GridStreamState state;
  const GridStreamState untouched = state;
  try {
    ReadGridStream(bytes, state);
  } catch (const EReadError&) {
    if (!sameState(state, untouched))
      __builtin_trap();
    return 0;
  }
  if (state.FixedCols >= state.ColCount || state.FixedRows >= state.RowCount)
    __builtin_trap();
  // Everything read lies inside the grid.
  state.Stores.HintCell.forEachSet([&](int c, int r, const QString&) {
    if (c >= state.ColCount || r >= state.RowCount)
      __builtin_trap();
  });
  // What is written reads back. A list that was read but holds nothing to
  // write (an unchanged font) is dropped on the second pass, so the writing
  // settles after two.
  QByteArray written = WriteGridStream(state, QStringLiteral("g"));
  for (int pass = 0; pass < 2; ++pass) {
    GridStreamState again;
    try {
      ReadGridStream(written, again);
    } catch (const EReadError&) {
      __builtin_trap();
    }
    const QByteArray next = WriteGridStream(again, QStringLiteral("g"));
    if (pass == 1 && next != written)
      __builtin_trap();
    written = next;
  }
  return 0;
}
