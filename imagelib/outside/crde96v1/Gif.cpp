// GIF through giflib: the first image composed on the logical screen, and
// a writer that keeps exact colours whenever they fit.
#include "Readers.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

namespace velm {

namespace {

// A read cursor over the caller's buffer, for giflib's input callback.
struct Source {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

// Copies at most the bytes left, so pos never passes size. A short count at the end lets giflib
// report the error.
int readFn(GifFileType* gif, GifByteType* out, int length)
{
  Source* s = static_cast<Source*>(gif->UserData);
  if (length <= 0)
    return 0;
  const size_t n = std::min(size_t(length), s->size - s->pos);
  std::memcpy(out, s->data + s->pos, n);
  s->pos += n;
  return int(n);
}

// Returns the count that fwrite wrote, so a short write shows giflib the failure.
int writeFn(GifFileType* gif, const GifByteType* data, int length)
{
  FILE* f = static_cast<FILE*>(gif->UserData);
  return length > 0 ? int(std::fwrite(data, 1, size_t(length), f)) : 0;
}

// Closes the decoder on every return from decodeGif.
struct GifCloser {
  GifFileType* gif = nullptr;
  ~GifCloser()
  {
    int err = 0;
    if (gif)
      DGifCloseFile(gif, &err);
  }
};

} // namespace

// Accepts "GIF87a" and "GIF89a".
bool isGif(const uint8_t* data, size_t size)
{
  return size >= 6 && std::memcmp(data, "GIF8", 4) == 0 && (data[4] == '7' || data[4] == '9') &&
         data[5] == 'a';
}

// Walks the records up to the first image, keeping the transparent index from the last graphics
// control block seen before it.
int16_t decodeGif(const uint8_t* data, size_t size, Rgb& out)
{
  if (!isGif(data, size))
    return VELM_ERR_SIGNATURE;
  Source src{data, size, 0};
  int err = 0;
  GifCloser c;
  c.gif = DGifOpen(&src, readFn, &err);
  if (!c.gif)
    return err == D_GIF_ERR_NOT_GIF_FILE ? VELM_ERR_SIGNATURE : VELM_ERR_TRUNCATED;
  GifFileType* gif = c.gif;
  int transparent = -1;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR)
      return VELM_ERR_TRUNCATED;
    if (type == TERMINATE_RECORD_TYPE)
      return VELM_ERR_NOPICTURE;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR)
        return VELM_ERR_TRUNCATED;
      // ext[0] is the block length; a graphics control block needs 4 bytes.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) {
        GraphicsControlBlock gcb;
        if (DGifExtensionToGCB(ext[0], ext + 1, &gcb) == GIF_OK)
          transparent = gcb.TransparentColor;
      }
      // Reads through the remaining sub-blocks so the stream stays in step.
      while (ext) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR)
          return VELM_ERR_TRUNCATED;
      }
      continue;
    }
    if (type == IMAGE_DESC_RECORD_TYPE)
      break;
  }
  if (DGifGetImageDesc(gif) == GIF_ERROR)
    return VELM_ERR_TRUNCATED;
  const GifImageDesc& d = gif->Image;
  if (d.Width < 1 || d.Height < 1)
    return VELM_ERR_NOPICTURE;
  // The canvas grows to hold an image that spills off the screen: a 100-wide screen with an image
  // at Left 90 and Width 20 gives 110.
  const int64_t canvasW = std::max<int64_t>(gif->SWidth, int64_t(d.Left) + d.Width);
  const int64_t canvasH = std::max<int64_t>(gif->SHeight, int64_t(d.Top) + d.Height);
  int16_t ok = checkDimensions(canvasW, canvasH);
  if (ok < 1)
    return ok;
  // Rows need at least a bit each in the file: a lying height is refused
  // before anything is allocated.
  if (uint64_t(d.Height) > uint64_t(size) * 8)
    return VELM_ERR_TRUNCATED;
  const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
  Colour bg{255, 255, 255};
  // The background comes from the global table when its index is valid; otherwise it is white.
  if (gif->SColorMap && gif->SBackGroundColor >= 0 &&
      gif->SBackGroundColor < gif->SColorMap->ColorCount) {
    const GifColorType& b = gif->SColorMap->Colors[gif->SBackGroundColor];
    bg = {b.Red, b.Green, b.Blue};
  }
  ok = out.alloc(canvasW, canvasH, bg.r, bg.g, bg.b);
  if (ok < 1)
    return ok;
  // Covers every byte index. Entries past the map are black.
  Colour table[256];
  for (int i = 0; i < 256; ++i) {
    if (map && i < map->ColorCount)
      table[i] = {map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue};
    else if (map)
      table[i] = {0, 0, 0};
    else // no colour table at all: a grey ramp
      table[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
  }
  std::vector<GifPixelType> line(size_t(d.Width));
  // Interlaced rows arrive as 0, 8, 16…, then 4, 12…, then 2, 6…, then 1, 3, 5….
  static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
  const int passes = d.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int y0 = d.Interlace ? start[pass] : 0;
    const int dy = d.Interlace ? step[pass] : 1;
    for (int y = y0; y < d.Height; y += dy) {
      if (DGifGetLine(gif, line.data(), d.Width) == GIF_ERROR)
        return VELM_ERR_TRUNCATED;
      uint8_t* row = out.row(d.Top + y) + size_t(d.Left) * 3;
      for (int x = 0; x < d.Width; ++x, row += 3) {
        const int i = line[size_t(x)];
        // Transparent pixels keep the background colour.
        if (i == transparent)
          continue;
        row[0] = table[i].r;
        row[1] = table[i].g;
        row[2] = table[i].b;
      }
    }
  }
  return 1;
}

int16_t infoGif(const uint8_t* data, size_t size, Info& info)
{
  if (!isGif(data, size))
    return VELM_ERR_SIGNATURE;
  if (size < 13)
    return VELM_ERR_TRUNCATED;
  setText(info.format, 6, "GIF");
  // The logical screen size is read from bytes 6 to 9, little-endian.
  info.width = int16_t(std::min<int>(le16(data + 6), 32767));
  info.height = int16_t(std::min<int>(le16(data + 8), 32767));
  // When the global table flag 0x80 is set, bits is the low three bits plus 1; otherwise 8 is
  // reported.
  info.bits = int16_t(data[10] & 0x80 ? (data[10] & 7) + 1 : 8);
  setText(info.compression, 26, "LZW");
  return 1;
}

// bits 0 maps to the 16-colour VGA palette and 1 to monochrome. 4 and 8 reduce to at most 2^bits
// colours.
int16_t writeGif(FILE* file, const VelmDib* dib, const VelmPalette* palette, int bits)
{
  if (bits != 0 && bits != 1 && bits != 4 && bits != 8)
    return VELM_ERR_ARGUMENT;
  Rgb rgb;
  int16_t ok = dibToRgb(dib, palette, rgb);
  if (ok < 1)
    return ok;
  Indexed ix;
  // Starts at 1 because a table needs at least 2 entries. Five colours give mapBits 3, an 8-entry
  // table.
  int mapBits = 1;
  try {
    if (bits == 0) {
      mapToPalette(rgb, kVgaPalette, 16, true, ix);
      mapBits = 4;
    } else if (bits == 1) {
      toMonochrome(rgb, true, ix);
    } else {
      if (!reduceColours(rgb, 1 << bits, true, ix))
        return VELM_ERR_MEMORY;
      while ((size_t(1) << mapBits) < ix.palette.size())
        ++mapBits;
    }
  } catch (...) {
    return VELM_ERR_MEMORY;
  }
  // Table entries past the palette are black.
  ColorMapObject* map = GifMakeMapObject(1 << mapBits, nullptr);
  if (!map)
    return VELM_ERR_MEMORY;
  for (int i = 0; i < map->ColorCount; ++i) {
    const Colour c = size_t(i) < ix.palette.size() ? ix.palette[size_t(i)] : Colour{0, 0, 0};
    map->Colors[i] = {c.r, c.g, c.b};
  }
  int err = 0;
  GifFileType* gif = EGifOpen(file, writeFn, &err);
  if (!gif) {
    GifFreeMapObject(map);
    return VELM_ERR_WRITE;
  }
  // A single non-interlaced image at 0,0 with no transparency.
  bool good = EGifPutScreenDesc(gif, ix.w, ix.h, mapBits, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, ix.w, ix.h, false, nullptr) == GIF_OK;
  for (int32_t y = 0; good && y < ix.h; ++y)
    good = EGifPutLine(gif, ix.idx.data() + size_t(y) * size_t(ix.w), ix.w) == GIF_OK;
  // The file is closed even after a failed line, and both results must be good.
  good = EGifCloseFile(gif, &err) == GIF_OK && good;
  GifFreeMapObject(map);
  return good ? 1 : VELM_ERR_WRITE;
}

} // namespace velm
