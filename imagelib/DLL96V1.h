#pragma once

// Bindings of the outside image libraries (imagelib/outside/). Every call
// loads its library by absolute path from platform::libraryFolder(), binds
// one export, calls it and unloads the library again, so no library stays
// loaded between calls and a missing one shows only when a picture of its
// kind is opened. The unit also keeps the program-wide error pair of the
// last library failure.

#include "imagelib/TBitmap.h"
#include "imagelib/outside/dibapi.h"

#include <QString>
#include <QtGlobal>

// Colour depth asked of the writers.
enum TSaveResolution {
  sColorVga,
  sMonoChrome,
  sColor16,
  sColor256,
  sColorTrue,
  sJpegGray,
  sAutoMatic
};

using TProgressCallback = VelmProgress; // always nullptr in the tools

// The libraries' file names in the library folder.
inline constexpr const char* kCrdeLibrary = "CRDE96V1.so";
inline constexpr const char* kTiffLibrary = "ILTIF32.so";
inline constexpr const char* kDxfLibrary = "ILDXF32.so";
inline constexpr const char* kSpecLibrary = "ILSPEC32.so";

// --- Binding -----------------------------------------------------------

using LibraryHandle = void*;

// Absolute path of a library in the library folder.
QString LibraryPath(const QString& libraryName);

// Loads the library (when handle is still nullptr), checks that its name
// contains "CRDE", "ILTIF" or "ILDXF" (else shows "Wrong dll Name in
// DLL96V1", unloads it and returns false) and binds the export into
// *procedure. False when the library or the export is missing; the caller
// then frees a handle that is still set. The failure is remembered for
// BindingFailureText(); the stored error pair is left alone.
bool BindLibraryExport(LibraryHandle& handle, const QString& libraryName, const char* exportName,
                       void** procedure);
// The same without the name check, for ILSPEC32.so.
bool BindLibraryExportUnchecked(LibraryHandle& handle, const QString& libraryName,
                                const char* exportName, void** procedure);
// Unloads a handle and sets it to nullptr; nullptr is ignored.
void FreeLibraryHandle(LibraryHandle& handle);

// When the latest wrapper call failed because its library or export could
// not be bound: a message naming the library (and export), for the
// control's failure report. Empty after a call that bound its export.
QString BindingFailureText();

// --- The stored error pair ---------------------------------------------

// Stores code and the text of string (quint16)code. The text comes from the
// library that reported the failure when its handle is given, else from
// CRDE96V1.so loaded for the purpose; a missing string stores an empty text.
void StoreLibraryError(qint16 code, LibraryHandle library = nullptr);
// The text CRDE96V1.so has for code, without storing anything.
QString LibraryErrorString(qint16 code);
qint16 LibraryErrorCode();
QString LibraryErrorText();
void ClearLibraryError();

// --- Readers -----------------------------------------------------------
// bits: 0 (16-colour VGA palette), 1, 4, 8 or 24; dither: 0 or 1. The
// bitmap receives whatever the library produced, also after a failure
// (often an empty bitmap). False on failure: a library failure stores the
// error pair, a missing library or export leaves it unchanged.

bool ReadBMPFile(const QString& name, int bits, int dither, TProgressCallback cb, TBitmap& bitmap);
bool ReadPCXFile(const QString& name, int bits, int dither, TProgressCallback cb, TBitmap& bitmap);
bool ReadPNGFile(const QString& name, int bits, int dither, TProgressCallback cb, TBitmap& bitmap);
bool ReadTGAFile(const QString& name, int bits, int dither, TProgressCallback cb, TBitmap& bitmap);
bool ReadEPSFile(const QString& name, int bits, int dither, TProgressCallback cb, TBitmap& bitmap);
bool ReadJPGFile(const QString& name, int bits, int dither, TProgressCallback cb, TBitmap& bitmap);
bool ReadGIFFile(const QString& name, int bits, int dither, TProgressCallback cb, TBitmap& bitmap);
// pcdMode: 0 (192 x 128), 1 (384 x 256) or 2 (768 x 512).
bool ReadPCDFile(const QString& name, int bits, int dither, quint8 pcdMode, TProgressCallback cb,
                 TBitmap& bitmap);
// page counts from 1.
bool ReadTIFFile(const QString& name, int bits, int dither, qint16 page, TProgressCallback cb,
                 TBitmap& bitmap);
bool ReadDXFToDDB(const QString& name, int bits, int dither, TProgressCallback cb, TBitmap& bitmap);

// --- Writers -----------------------------------------------------------
// The bitmap is left unchanged; its colour table goes along as the palette.
// The file is written beside the target and renamed over it on success.

// quality 1..100, smoothing 0..100; bits 1 writes greyscale.
bool WriteJPGFile(const QString& name, int quality, int smoothing, int bits, const TBitmap& bitmap,
                  TProgressCallback cb);
// bits 0 (VGA palette), 1, 4 or 8.
bool WriteGIFFile(const QString& name, int bits, const TBitmap& bitmap, TProgressCallback cb);

// --- Information from the files' headers --------------------------------

// The format and compression texts are filled whatever the result.
bool FileInfo(const QString& name, QString& format, qint16& width, qint16& height, qint16& bits,
              qint16& aux1, qint16& aux2, QString& compression);
// TIFF page information; the result of the export is not read and no error
// is stored.
void GetInfo(const QString& name, qint16 page, qint16& width, qint16& height, QString& compression,
             qint16& pages, qint16& bits);
void GetDXFInfo(const QString& name, qint16& width, qint16& height, qint16& bits);

// --- Depths ------------------------------------------------------------

// The screen's bits per pixel (QScreen::depth()), unless overridden.
int ScreenDepth();
// 0 removes the override.
void SetScreenDepthOverride(int bits);
// A device's bits per pixel as the libraries take it: 4 or less -> 4,
// 8 -> 8, 16 or more -> 24, anything else 8.
int ScreenBits(int deviceBits);
// Bits per pixel of a saved "jpg" or "gif" file for a TSaveResolution;
// deviceBits stands for the control's canvas under sAutoMatic.
int SaveBitsForFormat(const QString& format, TSaveResolution resolution,
                      int deviceBits = ScreenDepth());

// --- Names -------------------------------------------------------------

// The characters after the last "\", "/" or ":", at most 64 of them.
QString StripPath(const QString& path);
// StripPath, then everything from the first "." removed.
QString BaseName(const QString& path);
// 1 "NONE", 2 "CCITT3", 3 "FAXCCITT3", 4 "FAXCCITT4", 5 "LZW",
// 32773 "PACKBITS", anything else "UNKNOWN".
QString TiffCompressionName(quint16 code);

// --- Device-independent bitmaps ----------------------------------------

// For a DIB header of size bytes (first field: header size): the number of
// colour-table entries and where the pixel data starts. count 0 and pixels
// nullptr when the numbers overflow or point beyond size.
void DibColourTable(const uchar* header, qsizetype size, quint32& count, const uchar*& pixels);

// Reads bitmap resource resourceName of the program (moduleName empty) from
// the Qt resources (":/bitmaps/<name>.bmp", name compared without regard to
// case; a whole number names the resource with that identifier). False when
// not found or unreadable; nothing is stored as error.
bool LoadResourceBitmap(const QString& moduleName, const QString& resourceName, TBitmap& bitmap);

// Conversions between TBitmap and the libraries' bitmaps. The results are
// created by libvelmdib.so and freed with velmdib_free / velmpal_free.
TBitmap BitmapFromDib(const VelmDib* dib, const VelmPalette* palette);
VelmDib* DibFromBitmap(const TBitmap& bitmap);
VelmPalette* PaletteFromBitmap(const TBitmap& bitmap); // nullptr for 24 bits
