/*
 * Plays the transition exports of ILSPEC32.so against a recording device instead of a screen:
 * record binds one export, hands it a Recorder whose callbacks collect the blitted rectangles into
 * a TFxStep and close that step at each pause, then frees the library. The resulting TFxRecording
 * is cleared before every attempt and again on failure, so callers see either a complete recording
 * or none. ApplyFade binds the FadeBMP export the same way and replaces the working bitmap with
 * what the fade returns.
 */
#include "imagelib/Effects.h"

#include "imagelib/DLL96V1.h"
#include "imagelib/UndoRing.h"
#include "imagelib/outside/ilspec32/ilspec32.h"

namespace {

// The device the transitions draw on: it only writes the steps down.
struct Recorder {
  // Handed to the export; its user pointer leads back to this Recorder.
  VelmFxDevice device;
  TFxRecording* steps;
  // Rectangles blitted since the last pause.
  TFxStep current;
};

void recordBlit(VelmFxDevice* device, int32_t x, int32_t y, int32_t w, int32_t h)
{
  auto* r = static_cast<Recorder*>(device->user);
  // Empty or negative rectangles are not recorded.
  if (w > 0 && h > 0)
    r->current.blits << QRect(x, y, w, h);
}

void recordPause(VelmFxDevice* device, int32_t ms)
{
  auto* r = static_cast<Recorder*>(device->user);
  // A pause ends the current step, which is then appended and restarted empty.
  r->current.pauseMs = ms;
  r->steps->append(r->current);
  r->current = TFxStep();
}

// Binds one export of ILSPEC32.so, records what it draws and frees the
// library again; call(device, dib) runs the export.
template <typename Fn, typename Call>
bool record(const char* exportName, TFxRecording& steps, const TBitmap& bitmap, Call call)
{
  // Cleared first so a failed bind leaves no earlier recording behind.
  steps.clear();
  LibraryHandle handle = nullptr;
  Fn fn = nullptr;
  if (!BindLibraryExportUnchecked(handle, kSpecLibrary, exportName,
                                  reinterpret_cast<void**>(&fn))) {
    // The handle can be set even when the export is missing.
    FreeLibraryHandle(handle);
    return false;
  }
  VelmDib* dib = DibFromBitmap(bitmap);
  bool ok = false;
  if (dib) {
    Recorder r;
    r.device = {&r, recordBlit, recordPause};
    r.steps = &steps;
    // Any nonzero result counts as success.
    ok = call(fn, &r.device, dib) != 0;
    // A last step without its pause still counts.
    if (!r.current.blits.isEmpty())
      steps.append(r.current);
    velmdib_free(dib);
  }
  FreeLibraryHandle(handle);
  // A failed export discards everything recorded so far.
  if (!ok)
    steps.clear();
  return ok;
}

bool skip(const char* exportName, TFxRecording& steps, const TBitmap& bitmap, int thickness,
          int delay)
{
  return record<velm_fxskip_fn>(exportName, steps, bitmap,
                                [&](velm_fxskip_fn fn, VelmFxDevice* d, const VelmDib* dib) {
                                  return fn(d, dib, thickness, delay);
                                });
}

} // namespace

bool FXSkipHorizontal(TFxRecording& steps, const TBitmap& bitmap, int thickness, int delay)
{
  return skip("FXSkipHorizontal", steps, bitmap, thickness, delay);
}

bool FXSkipVertical(TFxRecording& steps, const TBitmap& bitmap, int thickness, int delay)
{
  return skip("FXSkipVertical", steps, bitmap, thickness, delay);
}

bool FXSkipDiagonals(TFxRecording& steps, const TBitmap& bitmap, int thickness, int delay)
{
  return skip("FXSkipDiagonals", steps, bitmap, thickness, delay);
}

bool FXSkipDiagonalSquares(TFxRecording& steps, const TBitmap& bitmap, int thickness, int delay)
{
  return skip("FXSkipDiagonalSquares", steps, bitmap, thickness, delay);
}

bool FXSkipRectangles(TFxRecording& steps, const TBitmap& bitmap, int delay)
{
  return record<velm_fxrect_fn>(
      "FXSkipRectangles", steps, bitmap,
      [&](velm_fxrect_fn fn, VelmFxDevice* d, const VelmDib* dib) { return fn(d, dib, delay); });
}

bool RecordTransition(TFXMethod method, TFxRecording& steps, const TBitmap& bitmap, int thickness,
                      int delay)
{
  switch (method) {
  case FXHorizontal:
    return FXSkipHorizontal(steps, bitmap, thickness, delay);
  case FXVertical:
    return FXSkipVertical(steps, bitmap, thickness, delay);
  case FXDiagonal:
    return FXSkipDiagonals(steps, bitmap, thickness, delay);
  case FXDiagonalSquares:
    return FXSkipDiagonalSquares(steps, bitmap, thickness, delay);
  case FXRectangles:
    // This transition takes no thickness.
    return FXSkipRectangles(steps, bitmap, delay);
  case FXNone:
    break;
  }
  // FXNone and any other value give an empty recording and false.
  steps.clear();
  return false;
}

bool ApplyFade(TBitmap& work, int x, int y, int width, int height, int v1, int v2, int v3, int v4,
               bool undo)
{
  LibraryHandle handle = nullptr;
  velm_fadebmp_fn fade = nullptr;
  if (!BindLibraryExportUnchecked(handle, kSpecLibrary, "FadeBMP",
                                  reinterpret_cast<void**>(&fade))) {
    FreeLibraryHandle(handle);
    return false;
  }
  // The undo entry is taken before the fade changes anything.
  if (undo)
    PushUndo(work);
  // Either side 0 means the whole picture: 0 x 50 fades the full width and height.
  if (width == 0 || height == 0) {
    width = work.width();
    height = work.height();
  }
  VelmDib* dib = DibFromBitmap(work);
  VelmPalette* palette = PaletteFromBitmap(work);
  if (dib) {
    // The export receives the addresses of dib and palette; its result is not checked, and
    // ApplyFade returns true once FadeBMP was bound.
    fade(&dib, &palette, v1, v2, v3, v4, VelmRect{x, y, width, height}, 0, nullptr);
    // What comes back is the picture now, also after a failing call (which
    // leaves the bitmap as it was).
    work = BitmapFromDib(dib, palette);
    velmdib_free(dib);
  }
  if (palette)
    velmpal_free(palette);
  FreeLibraryHandle(handle);
  return true;
}
