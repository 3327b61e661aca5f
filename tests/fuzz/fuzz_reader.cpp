// One libFuzzer target per reader: FUZZ_READER names it at build time. The
// last byte of an input also picks the depth asked for, so the colour
// reduction paths are fuzzed with the decoders.
#include "imagelib/outside/core/Tiff.h"
#include "imagelib/outside/crde96v1/Readers.h"
#include "imagelib/outside/ildxf32/Dxf.h"

#include <QGuiApplication>

#include <cstdlib>
#include <cstring>

namespace {

bool is(const char* name)
{
  return std::strcmp(FUZZ_READER, name) == 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
  if (is("dxf")) {
    // Text in drawings needs fonts, which need a GUI application.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication* app = new QGuiApplication(*argc, *argv);
    (void)app;
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static const int depths[] = {24, 8, 4, 1, 0};
  const uint8_t last = size ? data[size - 1] : 0;
  const int bits = depths[last % 5];
  const int dither = (last >> 3) & 1;
  VelmDib* dib = nullptr;
  VelmPalette* palette = nullptr;
  velm::Info info;
  if (is("jpeg")) {
    velm::readJpeg(data, size, bits, dither, &dib, &palette);
    velm::infoJpeg(data, size, info);
  } else {
    velm::Rgb rgb;
    if (is("bmp")) {
      velm::decodeBmp(data, size, rgb);
      velm::infoBmp(data, size, info);
    } else if (is("pcx")) {
      velm::decodePcx(data, size, rgb);
      velm::infoPcx(data, size, info);
    } else if (is("tga")) {
      velm::decodeTga(data, size, rgb);
      velm::infoTga(data, size, info);
      velm::isTga(data, size);
    } else if (is("png")) {
      velm::decodePng(data, size, rgb);
      velm::infoPng(data, size, info);
    } else if (is("gif")) {
      velm::decodeGif(data, size, rgb);
      velm::infoGif(data, size, info);
    } else if (is("pcd")) {
      velm::decodePcd(data, size, last % 3, rgb);
      velm::infoPcd(data, size, info);
    } else if (is("eps")) {
      velm::decodeEps(data, size, false, rgb); // never starts Ghostscript
      velm::infoEps(data, size, info);
    } else if (is("tiff")) {
      velm::decodeTiff(data, size, 1 + last % 3, rgb);
      velm::TiffPage page;
      velm::tiffInfo(data, size, 1 + (last >> 4), page);
    } else if (is("dxf")) {
      velm::decodeDxf(data, size, rgb);
      int32_t w, h;
      velm::dxfInfo(data, size, w, h);
    }
    if (rgb.w > 0)
      velm::deliver(rgb, bits, dither, &dib, &palette);
  }
  velmdib_free(dib);
  velmpal_free(palette);
  return 0;
}
