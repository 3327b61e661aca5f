/*
 * Wraps the exports of the outside image libraries: every reader, writer and info call binds one
 * export through bind, runs it and unloads the library again, while keepDependencies keeps the
 * codec libraries that load pulls in resident. An export result below 1 goes through
 * StoreLibraryError into the shared g_errorCode/g_errorText pair while the failing library is
 * still loaded; a failed bind goes to g_bindFailure instead and leaves that pair alone. Pictures
 * cross the boundary as VelmDib and VelmPalette, converted to and from TBitmap by BitmapFromDib,
 * DibFromBitmap and PaletteFromBitmap, and LoadResourceBitmap parses a DIB itself with the help of
 * DibColourTable.
 */
#include "imagelib/DLL96V1.h"

#include "imagelib/outside/tiffnames.h"

#include "common/Resources.h"
#include "platform/Dialogs.h"
#include "platform/Folders.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>

namespace {

// Code and text of the last stored library failure; both are written together by StoreLibraryError
// and reset by ClearLibraryError.
qint16 g_errorCode = 0;
QString g_errorText;
// Message of the latest bind failure, cleared by every bind that finds its export.
QString g_bindFailure;
// A value above 0 replaces the screen's depth in ScreenDepth.
int g_screenDepthOverride = 0;

// Binds one export, runs call(fn, handle) and unloads the library again;
// false (and nothing called) when the library or export is missing.
template <typename Fn, typename Call>
bool withExport(const char* library, const char* exportName, Call call)
{
  // Starts as nullptr so bind loads the library itself.
  LibraryHandle handle = nullptr;
  Fn fn = nullptr;
  const bool bound = BindLibraryExport(handle, QString::fromLatin1(library), exportName,
                                       reinterpret_cast<void**>(&fn));
  if (bound)
    call(fn, handle);
  // Freed also after a failed bind, because a library that loaded but lacks the export leaves the
  // handle set.
  FreeLibraryHandle(handle);
  return bound;
}

// A result below 1 stores the library's error while the library is still
// loaded.
template <typename Fn, typename Call>
bool callExport(const char* library, const char* exportName, Call call)
{
  bool ok = false;
  withExport<Fn>(library, exportName, [&](Fn fn, LibraryHandle handle) {
    // Results of 1 or more count as success; 0 and negatives are failures.
    const qint16 result = call(fn);
    ok = result >= 1;
    // Stored inside the callback, before withExport unloads the library, so the failing library's
    // own errorstring export can still be reached through handle.
    if (!ok)
      StoreLibraryError(result, handle);
  });
  return ok;
}

// The readers hand over their bitmap and palette also when they failed.
template <typename Fn, typename Call>
bool callReader(const char* library, const char* exportName, TBitmap& bitmap, Call call)
{
  return callExport<Fn>(library, exportName, [&](Fn fn) {
    VelmDib* dib = nullptr;
    VelmPalette* palette = nullptr;
    const qint16 result = call(fn, &dib, &palette);
    // BitmapFromDib copies the pixels into a new QImage, so the library's dib and palette are
    // freed right after; the conversion happens whatever result says.
    bitmap = BitmapFromDib(dib, palette);
    velmdib_free(dib);
    velmpal_free(palette);
    return result;
  });
}

QByteArray nameOf(const QString& name)
{
  return QFile::encodeName(name); // whole: no cut that could name another file
}

// Loading a library pulls in the codec libraries it uses; loading all of
// them for every picture costs far more than the picture. They stay once
// loaded; our own library is still loaded and unloaded for each call.
void keepDependencies(LibraryHandle handle)
{
  link_map* self = nullptr;
  // Without the link map nothing is kept resident; the library still works, only its dependencies
  // are loaded again next time.
  if (dlinfo(handle, RTLD_DI_LINKMAP, &self) != 0 || !self)
    return;
  // Walks the entries after the library in the process's link-map chain, which include the
  // dependencies loaded along with it.
  for (link_map* m = self->l_next; m; m = m->l_next) {
    // An entry without a name cannot be reopened by name, so it is skipped.
    if (!m->l_name || !*m->l_name)
      continue;
    // RTLD_NOLOAD returns a handle only for an object already loaded, so nothing new is loaded
    // here; RTLD_NODELETE keeps the object in memory after its last dlclose.
    if (void* h = dlopen(m->l_name, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE))
      dlclose(h); // NODELETE has been recorded; the count goes back
  }
}

bool bind(LibraryHandle& handle, const QString& libraryName, const char* exportName,
          void** procedure, bool checkName)
{
  // A handle already set is reused and only the export is looked up.
  if (!handle) {
    const QString path = LibraryPath(libraryName);
    // RTLD_NOW resolves all symbols at load, so a library with unresolved symbols fails here
    // rather than partway through a call; RTLD_LOCAL keeps its symbols from serving other
    // libraries.
    handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      g_bindFailure = QStringLiteral("The image library %1 cannot be loaded").arg(libraryName);
      return false;
    }
    keepDependencies(handle);
  }
  // The check looks at libraryName, also for a handle passed in already loaded; "ILSPEC32.so"
  // would fail it, which is why BindLibraryExportUnchecked exists.
  if (checkName && !libraryName.contains(QLatin1String("CRDE")) &&
      !libraryName.contains(QLatin1String("ILTIF")) &&
      !libraryName.contains(QLatin1String("ILDXF"))) {
    platform::Dialogs::instance().showMessage(QStringLiteral("Wrong dll Name in DLL96V1"));
    // Unloads and resets the handle here, so the caller's FreeLibraryHandle then does nothing.
    FreeLibraryHandle(handle);
    return false;
  }
  void* symbol = dlsym(handle, exportName);
  if (!symbol) {
    g_bindFailure = QStringLiteral("The image library %1 has no function %2")
                        .arg(libraryName, QString::fromLatin1(exportName));
    return false;
  }
  *procedure = symbol;
  // Cleared on success so BindingFailureText reports only the latest bind.
  g_bindFailure.clear();
  return true;
}

} // namespace

QString LibraryPath(const QString& libraryName)
{
  QString folder = platform::libraryFolder();
  // Adds the separator only when missing: folder "libs" gives "libs/CRDE96V1.so", and "libs/"
  // gives the same.
  if (!folder.endsWith(QLatin1Char('/')))
    folder += QLatin1Char('/');
  return folder + libraryName;
}

bool BindLibraryExport(LibraryHandle& handle, const QString& libraryName, const char* exportName,
                       void** procedure)
{
  return bind(handle, libraryName, exportName, procedure, true);
}

bool BindLibraryExportUnchecked(LibraryHandle& handle, const QString& libraryName,
                                const char* exportName, void** procedure)
{
  return bind(handle, libraryName, exportName, procedure, false);
}

void FreeLibraryHandle(LibraryHandle& handle)
{
  if (handle)
    dlclose(handle);
  handle = nullptr;
}

QString BindingFailureText()
{
  return g_bindFailure;
}

namespace {

QString errorStringOf(qint16 code, LibraryHandle library)
{
  // The text comes from the library that failed, so it never shows
  // another library's wording.
  LibraryHandle own = nullptr;
  // Without a handle the CRDE library is opened just for the lookup and closed again through own;
  // a handle passed in is never closed here because own stays nullptr.
  if (!library) {
    own = dlopen(QFile::encodeName(LibraryPath(QString::fromLatin1(kCrdeLibrary))).constData(),
                 RTLD_NOW | RTLD_LOCAL);
    library = own;
  }
  // Zero-filled, so a missing library or errorstring export yields an empty text.
  char buffer[256] = {};
  if (library) {
    if (auto fn = reinterpret_cast<velm_errorstring_fn>(dlsym(library, "errorstring")))
      fn(quint16(code), buffer, int(sizeof buffer));
  }
  // Forces a terminator in case the export filled all 256 bytes.
  buffer[sizeof buffer - 1] = '\0';
  FreeLibraryHandle(own);
  return QString::fromUtf8(buffer);
}

} // namespace

void StoreLibraryError(qint16 code, LibraryHandle library)
{
  // The text is looked up before the code is stored, and both fields are overwritten on every
  // call.
  g_errorText = errorStringOf(code, library);
  g_errorCode = code;
}

QString LibraryErrorString(qint16 code)
{
  return errorStringOf(code, nullptr);
}

qint16 LibraryErrorCode()
{
  return g_errorCode;
}
QString LibraryErrorText()
{
  return g_errorText;
}

void ClearLibraryError()
{
  g_errorCode = 0;
  g_errorText.clear();
}

// --- Readers -------------------------------------------------------------

#define VELM_PLAIN_READER(Wrapper, exportName)                                                     \
  bool Wrapper(const QString& name, int bits, int dither, TProgressCallback cb, TBitmap& bitmap)   \
  {                                                                                                \
    const QByteArray n = nameOf(name);                                                             \
    return callReader<velm_read_fn>(                                                               \
        kCrdeLibrary, exportName, bitmap, [&](velm_read_fn fn, VelmDib** d, VelmPalette** p) {     \
          return fn(n.constData(), qint16(bits), qint16(dither), d, p, cb, 0);                     \
        });                                                                                        \
  }

// Each line expands to a reader of kCrdeLibrary whose export takes the shared read signature:
// name, bits, dither, the two out pointers, the callback and 0.
VELM_PLAIN_READER(ReadBMPFile, "readbmpfile")
VELM_PLAIN_READER(ReadPCXFile, "readpcxfile")
VELM_PLAIN_READER(ReadPNGFile, "readpngfile")
VELM_PLAIN_READER(ReadTGAFile, "readtgafile")
VELM_PLAIN_READER(ReadEPSFile, "readepsfile")

#undef VELM_PLAIN_READER

bool ReadJPGFile(const QString& name, int bits, int dither, TProgressCallback cb, TBitmap& bitmap)
{
  const QByteArray n = nameOf(name);
  return callReader<velm_readjpg_fn>(
      kCrdeLibrary, "readjpgfile", bitmap, [&](velm_readjpg_fn fn, VelmDib** d, VelmPalette** p) {
        return fn(n.constData(), qint16(bits), 1, qint16(dither), d, p, cb, 0);
      });
}

bool ReadGIFFile(const QString& name, int bits, int dither, TProgressCallback cb, TBitmap& bitmap)
{
  const QByteArray n = nameOf(name);
  return callReader<velm_readgif_fn>(
      kCrdeLibrary, "readgiffile", bitmap, [&](velm_readgif_fn fn, VelmDib** d, VelmPalette** p) {
        // The export writes a value here that is not passed on.
        qint32 unused = 0;
        return fn(n.constData(), qint16(bits), qint16(dither), d, p, cb, 0, &unused);
      });
}

bool ReadPCDFile(const QString& name, int bits, int dither, quint8 pcdMode, TProgressCallback cb,
                 TBitmap& bitmap)
{
  const QByteArray n = nameOf(name);
  return callReader<velm_readpcd_fn>(
      kCrdeLibrary, "readpcdfile", bitmap, [&](velm_readpcd_fn fn, VelmDib** d, VelmPalette** p) {
        return fn(n.constData(), qint16(bits), qint16(dither), pcdMode, d, p, cb, 0);
      });
}

bool ReadTIFFile(const QString& name, int bits, int dither, qint16 page, TProgressCallback cb,
                 TBitmap& bitmap)
{
  const QByteArray n = nameOf(name);
  return callReader<velm_readtif_fn>(
      kTiffLibrary, "readtiffile", bitmap, [&](velm_readtif_fn fn, VelmDib** d, VelmPalette** p) {
        return fn(n.constData(), qint16(bits), qint16(dither), page, 100, d, p, cb, 0);
      });
}

bool ReadDXFToDDB(const QString& name, int bits, int dither, TProgressCallback cb, TBitmap& bitmap)
{
  const QByteArray n = nameOf(name);
  return callReader<velm_read_fn>(
      kDxfLibrary, "readdxftoddb", bitmap, [&](velm_read_fn fn, VelmDib** d, VelmPalette** p) {
        return fn(n.constData(), qint16(bits), qint16(dither), d, p, cb, 0);
      });
}

// --- Writers -------------------------------------------------------------

bool WriteJPGFile(const QString& name, int quality, int smoothing, int bits, const TBitmap& bitmap,
                  TProgressCallback cb)
{
  const QByteArray n = nameOf(name);
  return callExport<velm_writejpg_fn>(kCrdeLibrary, "writejpgfile", [&](velm_writejpg_fn fn) {
    // A null image gives a nullptr dib; both objects are freed after the call whatever it
    // returned.
    VelmDib* dib = DibFromBitmap(bitmap);
    VelmPalette* palette = PaletteFromBitmap(bitmap);
    const qint16 r =
        fn(n.constData(), qint16(quality), qint16(smoothing), qint16(bits), dib, palette, cb, 0);
    velmdib_free(dib);
    velmpal_free(palette);
    return r;
  });
}

bool WriteGIFFile(const QString& name, int bits, const TBitmap& bitmap, TProgressCallback cb)
{
  const QByteArray n = nameOf(name);
  return callExport<velm_writegif_fn>(kCrdeLibrary, "writegiffile", [&](velm_writegif_fn fn) {
    VelmDib* dib = DibFromBitmap(bitmap);
    VelmPalette* palette = PaletteFromBitmap(bitmap);
    const qint16 r = fn(n.constData(), qint16(bits), dib, palette, cb, 0, 0);
    velmdib_free(dib);
    velmpal_free(palette);
    return r;
  });
}

// --- Information ---------------------------------------------------------

bool FileInfo(const QString& name, QString& format, qint16& width, qint16& height, qint16& bits,
              qint16& aux1, qint16& aux2, QString& compression)
{
  const QByteArray n = nameOf(name);
  // Zero-filled so the texts come out empty when the export is missing or writes nothing.
  char formatText[6] = {};
  char compressionText[26] = {};
  const bool ok = callExport<velm_fileinfo_fn>(kCrdeLibrary, "fileinfo", [&](velm_fileinfo_fn fn) {
    return fn(n.constData(), formatText, &width, &height, &bits, &aux1, &aux2, compressionText, 0);
  });
  // Terminated here in case the export filled a buffer completely.
  formatText[sizeof formatText - 1] = '\0';
  compressionText[sizeof compressionText - 1] = '\0';
  format = QString::fromLatin1(formatText);
  compression = QString::fromLatin1(compressionText);
  return ok;
}

void GetInfo(const QString& name, qint16 page, qint16& width, qint16& height, QString& compression,
             qint16& pages, qint16& bits)
{
  const QByteArray n = nameOf(name);
  // When the library or export is missing the callback never runs and every output keeps the value
  // it had.
  withExport<velm_getinfo_fn>(kTiffLibrary, "getinfo", [&](velm_getinfo_fn fn, LibraryHandle) {
    // The export's result is discarded; the outputs are the values it wrote, or 0 where it wrote
    // none.
    qint16 w = 0, h = 0, code = 0, p = 0, b = 0;
    qint32 scratch = 0;
    fn(n.constData(), page, &w, &h, &code, &scratch, &p, &b);
    width = w;
    height = h;
    pages = p;
    bits = b;
    // The numeric compression code is turned into its name, e.g. 5 gives "LZW".
    compression = TiffCompressionName(quint16(code));
  });
}

void GetDXFInfo(const QString& name, qint16& width, qint16& height, qint16& bits)
{
  const QByteArray n = nameOf(name);
  withExport<velm_getdxfinfo_fn>(kDxfLibrary, "getdxfinfo",
                                 [&](velm_getdxfinfo_fn fn, LibraryHandle) {
                                   qint16 w = 0, h = 0, b = 0;
                                   fn(n.constData(), &w, &h, &b);
                                   width = w;
                                   height = h;
                                   bits = b;
                                 });
}

// --- Depths --------------------------------------------------------------

int ScreenDepth()
{
  // The override wins even when a screen is present, so tools can set the depth without a display.
  if (g_screenDepthOverride > 0)
    return g_screenDepthOverride;
  // Only a QGuiApplication has screens; a console application or no application at all falls
  // through to 24.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    if (const QScreen* screen = QGuiApplication::primaryScreen())
      return screen->depth();
  }
  return 24;
}

void SetScreenDepthOverride(int bits)
{
  g_screenDepthOverride = std::max(bits, 0);
}

// Maps e.g. 1 or 4 to 4, 8 to 8, 15 to 8, 16 or 32 to 24.
int ScreenBits(int deviceBits)
{
  if (deviceBits <= 4)
    return 4;
  if (deviceBits == 8)
    return 8;
  if (deviceBits >= 16)
    return 24;
  return 8;
}

int SaveBitsForFormat(const QString& format, TSaveResolution resolution, int deviceBits)
{
  // Only "gif" distinguishes the resolutions; the comparison ignores case, so "GIF" matches too.
  if (format.compare(QLatin1String("gif"), Qt::CaseInsensitive) == 0) {
    switch (resolution) {
    // 0 asks the library for the 16-colour VGA palette.
    case sColorVga:
      return 0;
    case sMonoChrome:
      return 1;
    case sColor16:
      return 4;
    case sAutoMatic:
      // Capped at 8 because GIF holds at most 256 colours: deviceBits 32 gives ScreenBits 24 and
      // then 8, deviceBits 4 gives 4.
      return std::min(ScreenBits(deviceBits), 8);
    default:
      return 8;
    }
  }
  // Every other format is written in 1 bit for monochrome or JPEG grey, else in 24.
  return resolution == sMonoChrome || resolution == sJpegGray ? 1 : 24;
}

// --- Names ---------------------------------------------------------------

QString StripPath(const QString& path)
{
  qsizetype cut = -1;
  // Takes the last of all three separators; lastIndexOf gives -1 when one is absent, so a name
  // without any keeps cut at -1 and mid(0) keeps it whole. "C:\pics\a.b.bmp" gives "a.b.bmp".
  for (QChar sep : {QLatin1Char('\\'), QLatin1Char('/'), QLatin1Char(':')})
    cut = std::max(cut, path.lastIndexOf(sep));
  return path.mid(cut + 1).left(64);
}

QString BaseName(const QString& path)
{
  const QString name = StripPath(path);
  // Cuts at the first dot, so "a.b.bmp" gives "a".
  const qsizetype dot = name.indexOf(QLatin1Char('.'));
  return dot < 0 ? name : name.left(dot);
}

QString TiffCompressionName(quint16 code)
{
  return QString::fromLatin1(velm_tiff_compression_name(code));
}

// --- Device-independent bitmaps ------------------------------------------

namespace {
quint32 u32At(const uchar* p)
{
  // Reads little-endian bytes one at a time, so host byte order and alignment do not matter.
  return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}
quint16 u16At(const uchar* p)
{
  return quint16(p[0] | p[1] << 8);
}
} // namespace

void DibColourTable(const uchar* header, qsizetype size, quint32& count, const uchar*& pixels)
{
  count = 0;
  pixels = nullptr;
  // At least 16 bytes are needed to reach the bit count at offset 14.
  if (!header || size < 16)
    return;
  const quint32 headerSize = u32At(header);
  quint64 entries = 0;
  quint64 entrySize = 4;
  // A 12-byte core header has 3-byte entries and its bit count at offset 10; only 1, 4 and 8 bits
  // carry a table.
  if (headerSize == 12) {
    const quint16 bits = u16At(header + 10);
    entrySize = 3;
    if (bits == 1 || bits == 4 || bits == 8)
      entries = quint64(1) << bits;
  } else {
    // The used-colour count at offset 32 is read only when both the header and the buffer reach
    // past it; 0 there means the full table for the bit count.
    if (headerSize >= 36 && size >= 36)
      entries = u32At(header + 32);
    if (entries == 0) {
      const quint16 bits = u16At(header + 14);
      if (bits == 1 || bits == 4 || bits == 8)
        entries = quint64(1) << bits;
    }
  }
  // 64-bit arithmetic keeps a huge count from wrapping: a 40-byte header with 8 bits and count 0
  // gives 40 + 256 * 4 = 1064.
  quint64 offset = quint64(headerSize) + entries * entrySize;
  // A plain info header with bit fields has its three masks after it.
  if (headerSize == 40 && size >= 20 && u32At(header + 16) == 3)
    offset += 12;
  // A header size below 12 or a table reaching past size leaves count 0 and pixels nullptr.
  if (headerSize < 12 || offset > quint64(size))
    return;
  count = quint32(entries);
  pixels = header + offset;
}

bool LoadResourceBitmap(const QString& moduleName, const QString& resourceName, TBitmap& bitmap)
{
  // A named module is never searched; only the program's resources are.
  if (!moduleName.isEmpty())
    return false; // only the program's own resources exist here
  const QString path = resources::findResource(resourceName);
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
    return false;
  QByteArray data = file.readAll();
  // A .bmp file starts with the 14-byte file header, which is dropped so h points at the DIB
  // header as in a resource.
  if (data.startsWith("BM"))
    data.remove(0, 14); // the file header; a resource holds the DIB alone
  const uchar* h = reinterpret_cast<const uchar*>(data.constData());
  const qsizetype size = data.size();
  if (size < 16)
    return false;
  quint32 count = 0;
  const uchar* pixels = nullptr;
  DibColourTable(h, size, count, pixels);
  // DibColourTable has already rejected a short header or a table running past the data.
  if (!pixels)
    return false;
  const quint32 headerSize = u32At(h);
  qint64 width, height;
  int bits;
  quint32 compression = 0;
  int entrySize = 4;
  // The core header stores width and height as unsigned 16-bit values and has no compression
  // field.
  if (headerSize == 12) {
    width = u16At(h + 4);
    height = u16At(h + 6);
    bits = u16At(h + 10);
    entrySize = 3;
  } else {
    // The info header is read up to offset 20, so shorter data is rejected.
    if (size < 40)
      return false;
    // Read signed, because a negative height marks rows stored top-down.
    width = qint32(u32At(h + 4));
    height = qint32(u32At(h + 8));
    bits = u16At(h + 14);
    compression = u32At(h + 16);
  }
  const bool topDown = height < 0;
  height = std::abs(height);
  // VELM_MAX_SIDE bounds each side before the sizes are used for the QImage and the row
  // arithmetic.
  if (width < 1 || height < 1 || width > VELM_MAX_SIDE || height > VELM_MAX_SIDE)
    return false;
  // Only uncompressed data with 1, 4, 8, 24 or 32 bits is decoded here.
  if (compression != 0 || !(bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32))
    return false;
  // Rows are padded to 4 bytes: width 10 at 4 bits is 40 bits, (40 + 31) / 32 = 2 words, so 8
  // bytes per row.
  const qint64 stride = ((width * bits + 31) / 32) * 4;
  // All rows must fit between pixels and the end of the data.
  if (stride * height > (h + size) - pixels)
    return false;
  // The colour table: blue, green, red (and a reserved byte) per entry.
  QList<QRgb> table;
  const uchar* entries = h + headerSize;
  // At most 256 entries are read, also when the header claims more.
  for (quint32 i = 0; i < std::min<quint32>(count, 256); ++i) {
    const uchar* e = entries + qsizetype(i) * entrySize;
    table << qRgb(e[2], e[1], e[0]);
  }
  QImage image;
  if (bits <= 8) {
    image =
        QImage(int(width), int(height), bits == 1 ? QImage::Format_Mono : QImage::Format_Indexed8);
    QList<QRgb> colours = table;
    // Pads with black so every index the bit depth allows has a colour.
    while (colours.size() < (1 << bits))
      colours << qRgb(0, 0, 0);
    image.setColorTable(colours);
  } else {
    image = QImage(int(width), int(height), QImage::Format_RGB32);
  }
  if (image.isNull())
    return false;
  for (qint64 y = 0; y < height; ++y) {
    // Bottom-up rows are the usual case: the last stored row becomes image row 0.
    const uchar* s = pixels + (topDown ? y : height - 1 - y) * stride;
    uchar* d = image.scanLine(int(y));
    switch (bits) {
    case 1:
      // Format_Mono keeps the high bit as the leftmost pixel, as a DIB does, so rows copy as they
      // are.
      std::memcpy(d, s, size_t((width + 7) / 8));
      break;
    case 4:
      for (qint64 x = 0; x < width; ++x)
        d[x] = (x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4);
      break;
    case 8:
      std::memcpy(d, s, size_t(width));
      break;
    default: {
      QRgb* o = reinterpret_cast<QRgb*>(d);
      // 24 bits step 3 bytes and 32 bits step 4 with the fourth byte ignored; pixels are stored
      // blue, green, red.
      const int step = bits / 8;
      for (qint64 x = 0; x < width; ++x)
        o[x] = qRgb(s[x * step + 2], s[x * step + 1], s[x * step]);
      break;
    }
    }
  }
  bitmap.image = image;
  // 32-bit input is reported as depth 24, since the image keeps no alpha.
  bitmap.depth = bits <= 8 ? bits : 24;
  return true;
}

TBitmap BitmapFromDib(const VelmDib* dib, const VelmPalette* palette)
{
  TBitmap result;
  // An empty TBitmap is the answer for a null dib or one without pixels.
  if (!dib || !dib->bits)
    return result;
  const int bits = velmdib_bits(dib);
  const int w = velmdib_width(dib), h = velmdib_height(dib);
  // Only 1, 4, 8 and 24 bits are converted; any other depth gives an empty TBitmap.
  if (w < 1 || h < 1 || (bits != 1 && bits != 4 && bits != 8 && bits != 24))
    return result;
  if (bits == 24) {
    QImage image(w, h, QImage::Format_RGB32);
    if (image.isNull())
      return result;
    for (int y = 0; y < h; ++y) {
      const uint8_t* s = velmdib_row(dib, y);
      QRgb* d = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < w; ++x, s += 3)
        d[x] = qRgb(s[2], s[1], s[0]);
    }
    result.image = image;
    result.depth = 24;
    return result;
  }
  QList<QRgb> table;
  // A palette given by the library wins over the DIB's own colour table.
  if (palette) {
    for (int i = 0; i < std::min<int>(palette->palNumEntries, 256); ++i)
      table << qRgb(palette->palPalEntry[i].peRed, palette->palPalEntry[i].peGreen,
                    palette->palPalEntry[i].peBlue);
  } else {
    // A used-colour count of 0 means the full table: 1 << bits entries, capped at 256.
    const int n =
        int(std::min<quint32>(dib->header.biClrUsed ? dib->header.biClrUsed : (1u << bits), 256));
    for (int i = 0; i < n; ++i)
      table << qRgb(dib->colours[i].rgbRed, dib->colours[i].rgbGreen, dib->colours[i].rgbBlue);
  }
  // Every index a pixel can hold must have a colour.
  while (table.size() < std::min(1 << bits, 256))
    table << qRgb(0, 0, 0);
  // 4-bit pixels are unpacked into Indexed8, since QImage has no 4-bit format.
  QImage image(w, h, bits == 1 ? QImage::Format_Mono : QImage::Format_Indexed8);
  if (image.isNull())
    return result;
  image.setColorTable(table);
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = velmdib_row(dib, y);
    uchar* d = image.scanLine(y);
    if (bits == 1)
      std::memcpy(d, s, size_t((w + 7) / 8));
    else if (bits == 8)
      std::memcpy(d, s, size_t(w));
    else
      for (int x = 0; x < w; ++x)
        d[x] = (x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4);
  }
  result.image = image;
  result.depth = bits;
  return result;
}

VelmDib* DibFromBitmap(const TBitmap& bitmap)
{
  const QImage& src = bitmap.image;
  if (src.isNull())
    return nullptr;
  const int w = src.width(), h = src.height();
  // LSB-first mono images are converted so the bit order matches the DIB's high-bit-first rows.
  if (src.format() == QImage::Format_Mono || src.format() == QImage::Format_MonoLSB) {
    const QImage mono = src.convertToFormat(QImage::Format_Mono);
    VelmDib* dib = velmdib_create(w, h, 1);
    if (!dib)
      return nullptr;
    const QList<QRgb> table = mono.colorTable();
    dib->header.biClrUsed = 2;
    for (int i = 0; i < 2; ++i) {
      // Missing entries default to black for index 0 and white for index 1.
      const QRgb c = i < table.size() ? table[i] : (i ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
      dib->colours[i] = {uint8_t(qBlue(c)), uint8_t(qGreen(c)), uint8_t(qRed(c)), 0};
    }
    for (int y = 0; y < h; ++y)
      std::memcpy(velmdib_row(dib, y), mono.constScanLine(y), size_t((w + 7) / 8));
    return dib;
  }
  if (src.format() == QImage::Format_Indexed8) {
    const QList<QRgb> table = src.colorTable();
    // 4 bits are used only when the bitmap says depth 4, the table has at most 16 colours and
    // every pixel index is at most 15; anything else is written with 8 bits.
    bool fits16 = bitmap.depth == 4 && table.size() <= 16;
    for (int y = 0; fits16 && y < h; ++y) {
      const uchar* s = src.constScanLine(y);
      for (int x = 0; x < w; ++x)
        if (s[x] > 15) {
          fits16 = false;
          break;
        }
    }
    const int bits = fits16 ? 4 : 8;
    VelmDib* dib = velmdib_create(w, h, bits);
    if (!dib)
      return nullptr;
    const int n = std::min<int>(int(table.size()), 1 << bits);
    // Never 0, since 0 would mean the full table for the bit count.
    dib->header.biClrUsed = quint32(std::max(n, 1));
    for (int i = 0; i < n; ++i)
      dib->colours[i] = {uint8_t(qBlue(table[i])), uint8_t(qGreen(table[i])),
                         uint8_t(qRed(table[i])), 0};
    // For 4 bits two pixels share a byte, the even column in the high nibble.
    for (int y = 0; y < h; ++y) {
      const uchar* s = src.constScanLine(y);
      uint8_t* d = velmdib_row(dib, y);
      if (bits == 8)
        std::memcpy(d, s, size_t(w));
      else
        for (int x = 0; x < w; ++x)
          d[x >> 1] |= (x & 1) ? s[x] : uint8_t(s[x] << 4);
    }
    return dib;
  }
  // Every other format goes through RGB32 and is stored as 3 bytes per pixel in blue, green, red
  // order.
  const QImage rgb =
      src.format() == QImage::Format_RGB32 ? src : src.convertToFormat(QImage::Format_RGB32);
  VelmDib* dib = velmdib_create(w, h, 24);
  if (!dib)
    return nullptr;
  for (int y = 0; y < h; ++y) {
    const QRgb* s = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
    uint8_t* d = velmdib_row(dib, y);
    for (int x = 0; x < w; ++x, d += 3) {
      d[0] = uint8_t(qBlue(s[x]));
      d[1] = uint8_t(qGreen(s[x]));
      d[2] = uint8_t(qRed(s[x]));
    }
  }
  return dib;
}

VelmPalette* PaletteFromBitmap(const TBitmap& bitmap)
{
  const QImage& src = bitmap.image;
  // Images without a colour table, such as RGB32, get no palette.
  if (src.isNull() || src.colorCount() == 0)
    return nullptr;
  const QList<QRgb> table = src.colorTable();
  // Capped at 256 entries, the most a palette passed on here holds.
  const int n = std::min<int>(int(table.size()), 256);
  VelmPalette* palette = velmpal_create(n);
  if (!palette)
    return nullptr;
  for (int i = 0; i < n; ++i)
    palette->palPalEntry[i] = {uint8_t(qRed(table[i])), uint8_t(qGreen(table[i])),
                               uint8_t(qBlue(table[i])), 0};
  return palette;
}
