// JPEG through libjpeg-turbo. Errors come back through setjmp; the frames
// that call setjmp hold plain data only, so no destructor is skipped.
#include "Readers.h"

#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

namespace velm {

namespace {

// pub must stay the first member: the error callbacks receive a pointer to it and cast that
// pointer back to the whole ErrorManager to reach jump and warnings.
struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  int warnings;
};

// Takes the place of libjpeg's error exit and never returns: it jumps back to the setjmp in
// runRead or runWrite with code 1.
[[noreturn]] void onError(j_common_ptr cinfo)
{
  ErrorManager* e = reinterpret_cast<ErrorManager*>(cinfo->err);
  longjmp(e->jump, 1);
}

// Replaces libjpeg's message output, so nothing is printed; only warnings (negative levels) are
// counted, and trace messages are dropped.
void onMessage(j_common_ptr cinfo, int level)
{
  if (level < 0) // corrupt or truncated data that libjpeg can go on with
    ++reinterpret_cast<ErrorManager*>(cinfo->err)->warnings;
}

// Refuses files with absurdly many progressive scans, which would take
// minutes to decode.
void onProgress(j_common_ptr cinfo)
{
  if (cinfo->is_decompressor) {
    j_decompress_ptr d = reinterpret_cast<j_decompress_ptr>(cinfo);
    // Jump code 2 lets runRead report VELM_ERR_UNSUPPORTED rather than a bad signature, as long as
    // no picture has been started yet.
    if (d->input_scan_number > 200)
      longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 2);
  }
}

// jpeg_std_error has to run first because it fills every field of pub; the two handlers are set
// after it so that they are not overwritten.
void setupErrors(ErrorManager& e)
{
  jpeg_std_error(&e.pub);
  e.pub.error_exit = onError;
  e.pub.emit_message = onMessage;
  e.warnings = 0;
}

// Setting info selects a header-only read in runRead; otherwise the decoded picture ends up either
// in dib or in rgb, and the caller tells which by checking which one holds data.
struct ReadJob {
  const uint8_t* data;
  size_t size;
  int bits;
  int dither;
  VelmDib* dib = nullptr;
  Rgb* rgb = nullptr; // used when libjpeg cannot deliver the depth itself
  bool cmyk = false;
  Info* info = nullptr;
  jpeg_progress_mgr* progress = nullptr;
  std::vector<uint8_t> row; // scratch row for CMYK and packing
};

int16_t checkHeaderDims(j_decompress_ptr cinfo)
{
  return checkDimensions(cinfo->image_width, cinfo->image_height);
}

// Packs one palette index per byte into a DIB row. At 4 bits the even x goes to the high nibble;
// at 1 bit only the low bit of each index is used, most significant bit first, so x = 5 sets mask
// 0x04 in byte 0.
void packRow(const uint8_t* src, uint8_t* dst, int32_t width, int bits)
{
  if (bits == 8) {
    std::memcpy(dst, src, size_t(width));
    return;
  }
  // Clears the packed row because the loop only ORs bits in. Width 10 at 4 bits clears (40 + 7) /
  // 8 = 5 bytes.
  std::memset(dst, 0, size_t((int64_t(width) * bits + 7) / 8));
  for (int32_t x = 0; x < width; ++x) {
    if (bits == 4)
      dst[x >> 1] |= (x & 1) ? (src[x] & 0x0F) : uint8_t(src[x] << 4);
    else if (src[x] & 1)
      dst[x >> 3] |= uint8_t(0x80 >> (x & 7));
  }
}

int16_t runRead(j_decompress_ptr cinfo, ErrorManager* err, ReadJob* job)
{
  // Every libjpeg error lands here. Once a DIB exists, or rgb has a width, the result is
  // VELM_ERR_TRUNCATED and the partial picture is still handed over; before that, code 2 (too many
  // scans) means unsupported and anything else means a bad signature.
  if (int code = setjmp(err->jump))
    return job->dib || (job->rgb && job->rgb->w) ? VELM_ERR_TRUNCATED
           : code == 2                           ? VELM_ERR_UNSUPPORTED
                                                 : VELM_ERR_SIGNATURE;
  jpeg_create_decompress(cinfo);
  cinfo->progress = job->progress; // creating the struct cleared it
  // Tells libjpeg's memory manager to keep to 1 GiB for this picture.
  cinfo->mem->max_memory_to_use = 1024L * 1024L * 1024L;
  // libjpeg reads straight from the caller's buffer, which therefore must stay valid until
  // jpeg_destroy_decompress.
  jpeg_mem_src(cinfo, job->data, static_cast<unsigned long>(job->size));
  jpeg_read_header(cinfo, TRUE);
  // The info path returns before the dimension check, so an oversized picture still reports its
  // format, with each side clamped to 32767 to fit int16.
  if (job->info) {
    Info& in = *job->info;
    setText(in.format, 6, "JPEG");
    in.width = int16_t(std::min<JDIMENSION>(cinfo->image_width, 32767));
    in.height = int16_t(std::min<JDIMENSION>(cinfo->image_height, 32767));
    // Components times 8, e.g. 3 gives 24 and CMYK's 4 gives 32.
    in.bits = int16_t(cinfo->num_components * 8);
    if (cinfo->saw_JFIF_marker && cinfo->density_unit == 1) {
      in.aux1 = int16_t(cinfo->X_density);
      in.aux2 = int16_t(cinfo->Y_density);
    } else if (cinfo->saw_JFIF_marker && cinfo->density_unit == 2) {
      // Density unit 2 is dots per centimetre, converted to dots per inch with rounding: 118 gives
      // (29972 + 50) / 100 = 300.
      in.aux1 = int16_t((cinfo->X_density * 254 + 50) / 100);
      in.aux2 = int16_t((cinfo->Y_density * 254 + 50) / 100);
    }
    setText(in.compression, 26,
            cinfo->progressive_mode ? "JPEG PROGRESSIVE"
            : cinfo->arith_code     ? "JPEG ARITHMETIC"
                                    : "JPEG BASELINE");
    return 1;
  }
  const int16_t ok = checkHeaderDims(cinfo);
  if (ok < 1)
    return ok;
  const int32_t w = int32_t(cinfo->image_width), h = int32_t(cinfo->image_height);
  // Four bytes per pixel covers CMYK output; the quantized path uses one byte per pixel and the
  // RGB path three.
  job->row.resize(size_t(w) * 4); // scratch row: up to four components
  job->cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  // CMYK is never quantized here; it always goes through rgb and deliver, whatever depth was asked
  // for.
  const bool quantize = (job->bits == 1 || job->bits == 4 || job->bits == 8) && !job->cmyk;
  if (job->cmyk) {
    cinfo->out_color_space = JCS_CMYK;
  } else if (quantize) {
    // One bit is always decoded as grey with two levels; at 4 or 8 bits a grey source stays grey,
    // and anything else is quantized from RGB.
    cinfo->out_color_space = job->bits == 1                             ? JCS_GRAYSCALE
                             : cinfo->jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE
                                                                        : JCS_RGB;
    cinfo->quantize_colors = TRUE;
    // Gives 2, 16 or 256 colours for 1, 4 or 8 bits.
    cinfo->desired_number_of_colors = job->bits == 1 ? 2 : (1 << job->bits);
    cinfo->two_pass_quantize = TRUE;
    cinfo->dither_mode = job->dither ? JDITHER_FS : JDITHER_NONE;
  } else if (job->bits == 24) {
    // The libjpeg-turbo BGR order matches the bitmap's own byte order, so scanlines are decoded
    // straight into the DIB rows.
    cinfo->out_color_space = JCS_EXT_BGR;
  } else {
    cinfo->out_color_space = JCS_RGB;
  }
  jpeg_start_decompress(cinfo);
  if (job->bits == 24 && !job->cmyk) {
    job->dib = velmdib_create(w, h, 24);
    if (!job->dib)
      return VELM_ERR_MEMORY;
    while (cinfo->output_scanline < cinfo->output_height) {
      JSAMPROW row = velmdib_row(job->dib, int32_t(cinfo->output_scanline));
      jpeg_read_scanlines(cinfo, &row, 1);
    }
  } else if (quantize) {
    job->dib = velmdib_create(w, h, job->bits);
    if (!job->dib)
      return VELM_ERR_MEMORY;
    // The quantizer may choose fewer colours than requested. biClrUsed is kept at a minimum of 1.
    const int n = std::min(cinfo->actual_number_of_colors, 1 << job->bits);
    job->dib->header.biClrUsed = uint32_t(std::max(n, 1));
    for (int i = 0; i < n; ++i) {
      const uint8_t r = cinfo->colormap[0][i];
      // A grey colormap has only one component, which is copied into all three channels.
      const uint8_t g = cinfo->out_color_components == 3 ? cinfo->colormap[1][i] : r;
      const uint8_t b = cinfo->out_color_components == 3 ? cinfo->colormap[2][i] : r;
      job->dib->colours[i] = {b, g, r, 0};
    }
    while (cinfo->output_scanline < cinfo->output_height) {
      JSAMPROW row = job->row.data();
      // y is taken before the read because jpeg_read_scanlines advances output_scanline.
      const int32_t y = int32_t(cinfo->output_scanline);
      jpeg_read_scanlines(cinfo, &row, 1);
      packRow(job->row.data(), velmdib_row(job->dib, y), w, job->bits);
    }
  } else {
    // CMYK pictures, and the VGA palette, go through the shared colour code.
    if (job->rgb->alloc(w, h) < 1)
      return VELM_ERR_MEMORY;
    while (cinfo->output_scanline < cinfo->output_height) {
      JSAMPROW row = job->row.data();
      const int32_t y = int32_t(cinfo->output_scanline);
      jpeg_read_scanlines(cinfo, &row, 1);
      uint8_t* d = job->rgb->row(y);
      if (job->cmyk) {
        // Adobe writes CMYK inverted; that is what nearly every file holds.
        for (int32_t x = 0; x < w; ++x) {
          // Each channel is scaled by the K byte, e.g. a C byte of 200 with K 128 gives 200 * 128
          // / 255 = 100.
          const unsigned k = job->row[size_t(x) * 4 + 3];
          for (int c = 0; c < 3; ++c)
            d[x * 3 + c] = uint8_t(job->row[size_t(x) * 4 + size_t(c)] * k / 255);
        }
      } else {
        // Non-CMYK pictures at the depths left over land here as packed RGB, three bytes per
        // pixel.
        std::memcpy(d, job->row.data(), size_t(w) * 3);
      }
    }
  }
  jpeg_finish_decompress(cinfo);
  // Warnings from corrupt data are counted as a truncated read even though every scanline was
  // delivered.
  return err->warnings ? VELM_ERR_TRUNCATED : 1;
}

} // namespace

// Needs the start-of-image marker FF D8 followed by the FF of the next marker.
bool isJpeg(const uint8_t* data, size_t size)
{
  return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

int16_t readJpeg(const uint8_t* data, size_t size, int bits, int dither, VelmDib** out,
                 VelmPalette** palette)
{
  if (!out)
    return VELM_ERR_ARGUMENT;
  if (!validBits(bits))
    return VELM_ERR_ARGUMENT;
  if (!isJpeg(data, size))
    return VELM_ERR_SIGNATURE;
  // Every object with a destructor lives in this frame, above the setjmp in runRead, so a longjmp
  // never skips one of them.
  Rgb rgb;
  ReadJob job;
  job.data = data;
  job.size = size;
  job.bits = bits;
  job.dither = dither;
  job.rgb = &rgb;
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  setupErrors(err);
  cinfo.err = &err.pub;
  // Only the callback is set here; libjpeg fills in the counters it reads.
  jpeg_progress_mgr progress;
  progress.progress_monitor = onProgress;
  job.progress = &progress;
  int16_t result;
  // Allocation failures thrown by the vector or by Rgb inside runRead come out as VELM_ERR_MEMORY.
  try {
    result = runRead(&cinfo, &err, &job);
  } catch (...) {
    result = VELM_ERR_MEMORY;
  }
  jpeg_destroy_decompress(&cinfo);
  // A DIB is handed over even when result is below 1, because it then holds a partial picture.
  if (job.dib) {
    *out = job.dib;
    // If velmpal_create fails, *palette is set to null while the DIB is still returned.
    if (palette && bits != 24) {
      VelmDib* d = job.dib;
      VelmPalette* pal = velmpal_create(int(d->header.biClrUsed));
      if (pal)
        for (uint32_t i = 0; i < d->header.biClrUsed; ++i)
          pal->palPalEntry[i] = {d->colours[i].rgbRed, d->colours[i].rgbGreen,
                                 d->colours[i].rgbBlue, 0};
      *palette = pal;
    }
    return result;
  }
  if (rgb.w > 0) {
    const int16_t delivered = deliver(rgb, bits, dither, out, palette);
    // An error result from reading takes precedence, but deliver still hands over the partial
    // picture.
    return result < 1 ? result : delivered;
  }
  return result < 1 ? result : VELM_ERR_NOPICTURE;
}

// No rgb and no progress hook are set here, so any libjpeg error during the header read comes back
// as VELM_ERR_SIGNATURE.
int16_t infoJpeg(const uint8_t* data, size_t size, Info& info)
{
  if (!isJpeg(data, size))
    return VELM_ERR_SIGNATURE;
  ReadJob job;
  job.data = data;
  job.size = size;
  job.info = &info;
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  setupErrors(err);
  cinfo.err = &err.pub;
  const int16_t result = runRead(&cinfo, &err, &job);
  jpeg_destroy_decompress(&cinfo);
  return result;
}

// --- Writer -------------------------------------------------------------

namespace {

struct WriteJob {
  FILE* file;
  const VelmDib* dib;
  Colour table[256];
  int quality;
  int smoothing;
  bool grey;
  std::vector<uint8_t> row;
};

// Any libjpeg error during compression becomes VELM_ERR_WRITE; the error manager's warnings are
// not consulted.
int16_t runWrite(j_compress_ptr cinfo, ErrorManager* err, WriteJob* job)
{
  if (setjmp(err->jump))
    return VELM_ERR_WRITE;
  jpeg_create_compress(cinfo);
  jpeg_stdio_dest(cinfo, job->file);
  const VelmDib* dib = job->dib;
  const int bits = velmdib_bits(dib);
  cinfo->image_width = JDIMENSION(velmdib_width(dib));
  cinfo->image_height = JDIMENSION(velmdib_height(dib));
  if (job->grey) {
    cinfo->input_components = 1;
    cinfo->in_color_space = JCS_GRAYSCALE;
  } else if (bits == 24) {
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_EXT_BGR; // the bitmap's own order: no copy
  } else {
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
  }
  // jpeg_set_defaults reads in_color_space, so it must come after the colour space is set; quality
  // and sampling then override those defaults.
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, job->quality, TRUE);
  // At the highest quality the colour keeps its full resolution, as common
  // image tools write it: halved colour fringes sharp edges of coloured
  // letters, and every save at "no compression" would add to the fringe.
  if (job->quality >= 100 && !job->grey) {
    for (int c = 0; c < cinfo->num_components; ++c) {
      cinfo->comp_info[c].h_samp_factor = 1;
      cinfo->comp_info[c].v_samp_factor = 1;
    }
  }
  cinfo->smoothing_factor = job->smoothing;
  // Huffman tables made for this picture: the same pixels in fewer bytes.
  cinfo->optimize_coding = TRUE;
  // TRUE writes a complete set of tables, which optimize_coding requires.
  jpeg_start_compress(cinfo, TRUE);
  const int32_t w = velmdib_width(dib);
  while (cinfo->next_scanline < cinfo->image_height) {
    const uint8_t* src = velmdib_row(dib, int32_t(cinfo->next_scanline));
    JSAMPROW row;
    if (bits == 24 && !job->grey) {
      // libjpeg only reads input rows, so the const bitmap row is passed through without a copy.
      row = const_cast<uint8_t*>(src);
    } else {
      uint8_t* d = job->row.data();
      for (int32_t x = 0; x < w; ++x) {
        Colour c;
        switch (bits) {
        case 24:
          c = {src[x * 3 + 2], src[x * 3 + 1], src[x * 3]};
          break;
        case 8:
          c = job->table[src[x]];
          break;
        case 4:
          c = job->table[(x & 1) ? (src[x >> 1] & 0x0F) : (src[x >> 1] >> 4)];
          break;
        default:
          c = job->table[(src[x >> 3] >> (7 - (x & 7))) & 1];
          break;
        }
        if (job->grey) {
          // Weighted grey with rounding: pure red 255 gives (76245 + 500) / 1000 = 76.
          d[x] = uint8_t((c.r * 299 + c.g * 587 + c.b * 114 + 500) / 1000);
        } else {
          d[x * 3] = c.r;
          d[x * 3 + 1] = c.g;
          d[x * 3 + 2] = c.b;
        }
      }
      row = job->row.data();
    }
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  return 1;
}

} // namespace

int16_t writeJpeg(FILE* file, const VelmDib* dib, const VelmPalette* palette, int quality,
                  int smoothing, int bits)
{
  if (!file || !dib || !dib->bits)
    return VELM_ERR_ARGUMENT;
  const int db = velmdib_bits(dib);
  const int32_t w = velmdib_width(dib), h = velmdib_height(dib);
  // The stride must hold at least one row of packed pixels, e.g. 10 pixels at 4 bits need 5 bytes.
  if ((db != 1 && db != 4 && db != 8 && db != 24) || checkDimensions(w, h) < 1 ||
      uint64_t(dib->stride) < (uint64_t(w) * uint64_t(db) + 7) / 8)
    return VELM_ERR_ARGUMENT;
  if (!validBits(bits))
    return VELM_ERR_ARGUMENT;
  WriteJob job;
  job.file = file;
  job.dib = dib;
  job.quality = std::clamp(quality, 1, 100);
  job.smoothing = std::clamp(smoothing, 0, 100);
  // Only bits 1 changes the output, to one grey component; every other valid depth writes three
  // colour components.
  job.grey = bits == 1;
  // Indices that no palette entry covers encode as black.
  std::memset(job.table, 0, sizeof job.table);
  if (db <= 8) {
    // A palette passed in takes precedence over the DIB's own colour table; both are capped at 256
    // entries.
    if (palette) {
      const unsigned n = std::min<unsigned>(palette->palNumEntries, 256);
      for (unsigned i = 0; i < n; ++i)
        job.table[i] = {palette->palPalEntry[i].peRed, palette->palPalEntry[i].peGreen,
                        palette->palPalEntry[i].peBlue};
    } else {
      // biClrUsed 0 means a full table of 1 << db entries.
      const unsigned n =
          std::min<unsigned>(dib->header.biClrUsed ? dib->header.biClrUsed : (1u << db), 256);
      for (unsigned i = 0; i < n; ++i)
        job.table[i] = {dib->colours[i].rgbRed, dib->colours[i].rgbGreen, dib->colours[i].rgbBlue};
    }
  }
  try {
    job.row.resize(size_t(w) * 3);
  } catch (...) {
    return VELM_ERR_MEMORY;
  }
  jpeg_compress_struct cinfo;
  ErrorManager err;
  setupErrors(err);
  cinfo.err = &err.pub;
  const int16_t result = runWrite(&cinfo, &err, &job);
  jpeg_destroy_compress(&cinfo);
  return result;
}

} // namespace velm
