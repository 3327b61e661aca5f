// One palette reader over arbitrary bytes, then the luminance sort over the
// entries it reports, as the picker does.
#include "colourpicker/Palette.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  TPalette palette;
#if defined(FUZZ_PALETTE_gif)
  if (ReadGifPalette(bytes.left(GifPaletteBytes), palette))
    SortByLuminance(palette, 256);
#elif defined(FUZZ_PALETTE_riff)
  QString error;
  ReadRiffPalette(bytes, palette, error);
  SortByLuminance(palette, palette.count);
#elif defined(FUZZ_PALETTE_jasc)
  try {
    ReadJascPalette(bytes, palette);
    SortByLuminance(palette, palette.count);
  } catch (const std::out_of_range&) {
    // A missing line or piece: the reader's ordinary failure.
  }
#elif defined(FUZZ_PALETTE_act)
  ReadActPalette(bytes, palette);
  SortByLuminance(palette, palette.count);
#else
#error "FUZZ_PALETTE_<format> must be defined"
#endif
  return 0;
}
