/*
 * A widget that shows a picture read from a file, chosen by the file's extension: image-library
 * readers for most types, Qt for icons and metafiles, a resource bitmap for ".RES", and
 * scrolling-message or credit displays for ".SCM" and ".CMS". setImageName runs loadFile, which
 * picks a reader from a table, fills the Info* fields through ReadImageInfo, and then either sets
 * the picture or plays a recorded transition. pictureChanged bumps a serial that invalidates the
 * cached stretched image. While m_fxPlaying is set, paintEvent draws a canvas that timer steps
 * build up; otherwise Paint draws the picture, message strip and overlay text. The message
 * displays move one pixel per due call of ScrollMessageStep or CreditsStep. m_reported is shared
 * by loading and reporting so that each load reports at most once.
 */
#include "imagelib/PMultiImage.h"

#include "imagelib/PaintGeometry.h"
#include "imagelib/SaveTarget.h"
#include "imagelib/UndoRing.h"
#include "imagelib/WmfPlayer.h"
#include "imagelib/outside/ilerrors.h"
#include "platform/Dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImageReader>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

#include <limits>

namespace {

// Text of the status after a picture read by Qt rather than the libraries.
const char* const kNonLibraryStatus =
    "Non TIF, JPG, DXF, BMP, GIF, PNG, PCD, TGA, EPS or PCX Image";

// The file part of a path: after the last "/", "\\" or ":", whole.
QString filePart(const QString& path)
{
  // Takes the last of the three separators. With none, cut stays -1 and mid(0) returns the whole
  // path.
  qsizetype cut = -1;
  for (QChar c : {u'/', u'\\', u':'})
    cut = std::max(cut, path.lastIndexOf(c));
  return path.mid(cut + 1);
}

// Extension with its dot, upper case, at most four characters: ".jpeg"
// becomes ".JPE", ".tiff" ".TIF".
QString extensionKey(const QString& name)
{
  // Only the file part is searched, so a dot in a directory name gives no extension. For example,
  // "dir.v2/photo" yields an empty key.
  const QString file = filePart(name);
  const qsizetype dot = file.lastIndexOf(u'.');
  if (dot < 0)
    return QString();
  return file.mid(dot).toUpper().left(4);
}

// Shows the hourglass for the life of the object.
class WaitCursor {
public:
  // Restored in the destructor, so an exception that unwinds past the object also brings the
  // normal cursor back.
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

qint16 clamp16(qint64 v)
{
  // The info fields are 16-bit, so a width of 40000 is reported as 32767.
  return qint16(std::clamp<qint64>(v, std::numeric_limits<qint16>::min(),
                                   std::numeric_limits<qint16>::max()));
}

qint32 fileLength(const QString& name)
{
  const qint64 size = QFileInfo(name).size();
  // A file of 2 GiB or more reports the largest qint32.
  return qint32(std::min<qint64>(size, std::numeric_limits<qint32>::max()));
}

int depthOfImage(const QImage& image)
{
  // An 8-bit indexed image with at most 16 colours counts as 4-bit. Any format not listed counts
  // as 24-bit.
  switch (image.format()) {
  case QImage::Format_Mono:
  case QImage::Format_MonoLSB:
    return 1;
  case QImage::Format_Indexed8:
    return image.colorCount() <= 16 ? 4 : 8;
  default:
    return 24;
  }
}

// The text as a C string of at most 255 bytes, cut between characters.
QByteArray pcharCopy(const QString& text)
{
  // Starts from 255 characters and then drops characters from the end until the local 8-bit form
  // fits in 255 bytes. A surrogate pair is dropped whole, so no half character is left.
  QString cut = text.left(255);
  QByteArray bytes = cut.toLocal8Bit();
  while (bytes.size() > 255) {
    cut.chop(cut.size() >= 2 && cut.at(cut.size() - 1).isLowSurrogate() ? 2 : 1);
    bytes = cut.toLocal8Bit();
  }
  return bytes;
}

// The rectangle with both points as corners, both included.
QRect bandRect(QPoint a, QPoint b)
{
  // For example, (5,9) and (2,3) give top-left (2,3) and bottom-right (5,9), which is 4 wide and 7
  // high because QRect counts both ends.
  return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
               QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

} // namespace

TPMultiImage::TPMultiImage(QWidget* parent) : QWidget(parent)
{
  resize(105, 105);
  setFocusPolicy(Qt::NoFocus);
  m_fxTimer.setSingleShot(true);
  // Single-shot, so each transition step restarts it with that step's own pause.
  connect(&m_fxTimer, &QTimer::timeout, this, [this] { playNextTransitionStep(); });
}

TPMultiImage::~TPMultiImage()
{
  // Stopped so that no step fires while the widget is being destroyed.
  m_fxTimer.stop();
}

// --- Loading ---------------------------------------------------------------

void TPMultiImage::setImageName(const QString& name)
{
  // Loads at once. ReloadImage reads the same name again.
  m_fileName = name;
  loadFile();
}

QString TPMultiImage::ReloadImage()
{
  return loadFile();
}

QString TPMultiImage::loadFile()
{
  const QString n = m_fileName;
  const QString key = extensionKey(n);
  // Cleared so that this load can report once. report sets it again.
  m_reported = false;

  // ".RES" names a bitmap resource rather than a file, so it skips the existence check. A missing
  // file ends with the status "file not found"; every other path ends with the name in upper case
  // or the non-library text.
  if (key != ".RES" && !QFileInfo(n).isFile()) {
    FinishTransition();
    clearPicture();
    m_status = "file not found";
    return m_status;
  }
  // A new picture ends whatever transition is still playing.
  FinishTransition();

  // The depth that the library readers are asked for. lAutoMatic derives it from the screen.
  int bits = 24;
  switch (m_readRes) {
  case lColorVga:
    bits = 0;
    break;
  case lMonoChrome:
    bits = 1;
    break;
  case lColor16:
    bits = 4;
    break;
  case lColor256:
    bits = 8;
    break;
  case lColorTrue:
    bits = 24;
    break;
  case lAutoMatic:
    bits = ScreenBits(ScreenDepth());
    break;
  }
  const int dither = m_dither ? 1 : 0;

  // Icons and metafiles are read by Qt. On success the status is the non-library text rather than
  // the file name.
  if (key == ".WMF" || key == ".ICO") {
    StopMessageDisplay(false);
    if (m_ilUndo)
      PushUndo(PictureBitmap());
    if (!loadQtPicture(key, n)) {
      m_status = n.toUpper();
      return m_status;
    }
    m_status = kNonLibraryStatus;
    ReadImageInfo(n);
    return m_status;
  }

  // Any exception, including a malformed number from the message file, stops the display and
  // clears the picture. On success, no table entry matches these keys, so the status falls through
  // to the upper-case name.
  if (key == ".SCM" || key == ".CMS") {
    bool failed = false;
    try {
      if (m_ilUndo)
        PushUndo(PictureBitmap());
      StopMessageDisplay(true);
      if (key == ".SCM")
        ShowScrollMessage(n);
      else
        ShowCredits(n);
    } catch (...) {
      failed = true;
    }
    if (failed) {
      StopMessageDisplay(true);
      m_status = n.toUpper();
      return m_status;
    }
    ReadImageInfo(n);
  }

  using Reader = bool (*)(TPMultiImage*, const QString&, int, int, TBitmap&);
  struct Entry {
    const char* key;
    Reader read;
  };
  // Capture-less lambdas so that each entry converts to a plain function pointer. The self
  // argument lets the TIF, PCD and RES readers use members. An extension not in the table reads
  // nothing, and the picture stays as it was.
  static const Entry table[] = {
      {".BMP", [](TPMultiImage*, const QString& f, int b, int d,
                  TBitmap& bm) { return ReadBMPFile(f, b, d, nullptr, bm); }},
      {".THB", [](TPMultiImage*, const QString& f, int b, int d,
                  TBitmap& bm) { return ReadBMPFile(f, b, d, nullptr, bm); }},
      {".THJ", [](TPMultiImage*, const QString& f, int b, int d,
                  TBitmap& bm) { return ReadJPGFile(f, b, d, nullptr, bm); }},
      {".RES", [](TPMultiImage* self, const QString& f, int, int,
                  TBitmap& bm) { return self->readResource(f, bm); }},
      {".PNG", [](TPMultiImage*, const QString& f, int b, int d,
                  TBitmap& bm) { return ReadPNGFile(f, b, d, nullptr, bm); }},
      {".GIF", [](TPMultiImage*, const QString& f, int b, int d,
                  TBitmap& bm) { return ReadGIFFile(f, b, d, nullptr, bm); }},
      {".TIF", [](TPMultiImage* self, const QString& f, int b, int d,
                  TBitmap& bm) { return ReadTIFFile(f, b, d, self->m_tiffPage, nullptr, bm); }},
      {".TGA", [](TPMultiImage*, const QString& f, int b, int d,
                  TBitmap& bm) { return ReadTGAFile(f, b, d, nullptr, bm); }},
      {".PCX", [](TPMultiImage*, const QString& f, int b, int d,
                  TBitmap& bm) { return ReadPCXFile(f, b, d, nullptr, bm); }},
      {".EPS", [](TPMultiImage*, const QString& f, int b, int d,
                  TBitmap& bm) { return ReadEPSFile(f, b, d, nullptr, bm); }},
      {".PCD",
       [](TPMultiImage* self, const QString& f, int b, int d, TBitmap& bm) {
         return ReadPCDFile(f, b, d, quint8(self->m_pcdMode), nullptr, bm);
       }},
      {".DXF", [](TPMultiImage*, const QString& f, int b, int d,
                  TBitmap& bm) { return ReadDXFToDDB(f, b, d, nullptr, bm); }},
      {".JPG", [](TPMultiImage*, const QString& f, int b, int d,
                  TBitmap& bm) { return ReadJPGFile(f, b, d, nullptr, bm); }},
      // A ".jpeg" file: its key is cut to ".JPE".
      {".JPE", [](TPMultiImage*, const QString& f, int b, int d,
                  TBitmap& bm) { return ReadJPGFile(f, b, d, nullptr, bm); }},
  };

  for (const Entry& e : table) {
    if (key != QLatin1String(e.key))
      continue;
    // A TIFF reads its header first to learn the page count. For example, asking for page 5 of a
    // 3-page file then reads page 3.
    const bool tiff = key == ".TIF";
    TBitmap fresh;
    try {
      StopMessageDisplay(false);
      if (tiff) {
        ReadImageInfo(n);
        // A file whose page count could not be read keeps the page asked for.
        if (InfoPages >= 1 && m_tiffPage > InfoPages)
          m_tiffPage = InfoPages;
      }
      // A failed read continues with whatever fresh holds, possibly empty. readResource reports
      // its own failure, which m_reported catches here.
      if (!e.read(this, n, bits, dither, fresh) && !m_reported)
        ReportImageError();
      // A TIFF whose header gives fewer than 4 bits but which the library returned at another
      // depth is turned into a 1-bit bitmap.
      if (tiff && InfoBits < 4 && !fresh.isEmpty() && fresh.depth != 1)
        fresh = TBitmap::fromImage(fresh.image, 1);
      // Read again so the info describes the page actually read after the clamp above.
      if (tiff)
        ReadImageInfo(n);
      // The old picture goes on the undo ring before it is replaced.
      if (m_ilUndo)
        PushUndo(PictureBitmap());
      if (m_fxMethod != FXNone) {
        m_transition = fresh;
        ShowTransition();
      } else {
        setPicture(fresh);
      }
      // Non-TIFF info is read after the picture is set because ".RES" info is taken from m_picture
      // itself.
      if (!tiff)
        ReadImageInfo(n);
    } catch (...) {
      // Any exception from reading or showing leaves an empty picture, and the status is still set
      // below.
      clearPicture();
    }
    break;
  }

  m_status = n.toUpper();
  return m_status;
}

bool TPMultiImage::readResource(const QString& name, TBitmap& bitmap)
{
  // The resource is looked up by the base name of the path, with an empty module name.
  const QString resource = BaseName(name);
  if (LoadResourceBitmap(QString(), resource, bitmap))
    return true;
  report(VELM_ERR_NOPICTURE, QString("The bitmap resource %1 was not found").arg(resource));
  return false;
}

bool TPMultiImage::loadQtPicture(const QString& key, const QString& name)
{
  if (key == ".ICO") {
    QImageReader reader(name, "ico");
    // Of the sizes an icon file holds, show the one nearest the usual 32.
    QImage best;
    // Reads at least once even when the reader reports no count. Of sizes 16, 32 and 48, the 32
    // wins; of 16 and 48, both are 16 away, so the earlier 16 is kept.
    const int count = std::max(reader.imageCount(), 1);
    for (int i = 0; i < count; ++i) {
      if (i > 0 && !reader.jumpToImage(i))
        break;
      const QImage image = reader.read();
      if (image.isNull())
        continue;
      if (best.isNull() || std::abs(image.width() - 32) < std::abs(best.width() - 32))
        best = image;
    }
    if (best.isNull()) {
      clearPicture();
      report(VELM_ERR_NOPICTURE, QString("The icon file %1 cannot be read").arg(name));
      return false;
    }
    TPicture p;
    p.setIcon(best);
    setPicture(p);
    return true;
  }

  QPicture drawing;
  QSize size;
  QString error;
  if (!ReadWmfFile(name, drawing, size, error)) {
    clearPicture();
    report(VELM_ERR_NOPICTURE, QString("The metafile %1 cannot be read: %2").arg(name, error));
    return false;
  }
  TPicture p;
  p.setMetafile(drawing, size);
  setPicture(p);
  return true;
}

bool TPMultiImage::ReadImageInfo(const QString& fileName)
{
  const QString key = extensionKey(fileName);
  // A resource has no file, so its size is estimated as a 40-byte header, a 4-byte entry per
  // palette colour and rows padded to 4 bytes. For example, 10×10 at 8 bits gives 40 + 1024 +
  // 12·10 = 1184.
  if (key == ".RES") {
    InfoFormat = "RES";
    InfoWidth = clamp16(m_picture.width());
    InfoHeight = clamp16(m_picture.height());
    InfoBits = InfoAux1 = InfoAux2 = 0;
    InfoCompression = "BMP";
    const TBitmap& b = m_picture.bitmap();
    const qint64 colours = (b.depth <= 8 && !b.isEmpty()) ? (qint64(1) << b.depth) : 0;
    const qint64 stride = ((qint64(b.width()) * (b.depth == 24 ? 24 : b.depth) + 31) / 32) * 4;
    InfoFileSize = qint32(std::min<qint64>(40 + 4 * colours + stride * b.height(),
                                           std::numeric_limits<qint32>::max()));
    return true;
  }
  // Format and compression are the key without its dot, for example "WMF". A missing file sets
  // every field to -1 and the texts to "ERR".
  if (key == ".WMF" || key == ".ICO" || key == ".SCM" || key == ".CMS") {
    if (!QFileInfo(fileName).isFile()) {
      InfoFormat = InfoCompression = "ERR";
      InfoWidth = InfoHeight = InfoBits = InfoAux1 = InfoAux2 = -1;
      InfoFileSize = -1;
      return false;
    }
    InfoFormat = InfoCompression = key.mid(1);
    InfoWidth = clamp16(m_picture.width());
    InfoHeight = clamp16(m_picture.height());
    InfoBits = InfoAux1 = InfoAux2 = 0;
    InfoFileSize = fileLength(fileName);
    return true;
  }

  InfoFileSize = fileLength(fileName);
  // Only GetInfo for TIFF sets the page count, so every other type leaves 0 here. loadFile's page
  // clamp then keeps the page asked for.
  InfoPages = 0;
  if (key == ".TIF") {
    InfoFormat = "TIF";
    InfoAux1 = InfoAux2 = 0;
    GetInfo(fileName, m_tiffPage, InfoWidth, InfoHeight, InfoCompression, InfoPages, InfoBits);
    return true;
  }
  if (key == ".DXF") {
    InfoFormat = InfoCompression = "DXF";
    InfoWidth = InfoHeight = InfoBits = InfoAux1 = InfoAux2 = 0;
    GetDXFInfo(fileName, InfoWidth, InfoHeight, InfoBits);
    return true;
  }
  if (!FileInfo(fileName, InfoFormat, InfoWidth, InfoHeight, InfoBits, InfoAux1, InfoAux2,
                InfoCompression)) {
    // A load reports its failure once, even when the header is bad too.
    if (!m_reported)
      ReportImageError();
    return false;
  }
  return true;
}

void TPMultiImage::ReportImageError()
{
  // A failure to bind the library takes precedence and is reported with code 0.
  const QString binding = BindingFailureText();
  if (!binding.isEmpty())
    report(0, binding);
  else
    report(LibraryErrorCode(), LibraryErrorText());
}

void TPMultiImage::report(qint16 code, const QString& text)
{
  m_reported = true;
  if (OnIlibError) {
    // The handler gets the code, the text and a copy of at most 255 local 8-bit bytes. Without a
    // handler, a modal error dialog is shown.
    OnIlibError(this, code, text, pcharCopy(text).constData());
  } else {
    platform::Dialogs::instance().messageDlg(text, platform::MsgDlgType::Error, platform::mbOK);
  }
}

// --- Picture ---------------------------------------------------------------

void TPMultiImage::setPicture(const TPicture& picture)
{
  m_picture = picture;
  pictureChanged();
}

void TPMultiImage::setPicture(const TBitmap& bitmap)
{
  TPicture p;
  p.setBitmap(bitmap);
  setPicture(p);
}

void TPMultiImage::clearPicture()
{
  m_picture.clear();
  pictureChanged();
}

TBitmap TPMultiImage::PictureBitmap() const
{
  // A bitmap is returned as it is stored. An icon or metafile is rendered to a 24-bit bitmap, and
  // no graphic gives an empty bitmap.
  if (m_picture.isBitmap())
    return m_picture.bitmap();
  if (!m_picture.hasGraphic())
    return TBitmap();
  return TBitmap::fromImage(m_picture.toImage(), 24);
}

void TPMultiImage::pictureChanged()
{
  // Another picture (a paste, a fade, a cut) is shown at once.
  FinishTransition();
  // The serial is part of the stretch cache key, so any new picture forces a rescale.
  ++m_pictureSerial;
  // The margins are added, so a 100×80 picture with the 1-pixel single border resizes the widget
  // to 102×82.
  if (m_autoSize && m_picture.width() > 0 && m_picture.height() > 0) {
    const QMargins m = contentsMargins();
    resize(m_picture.width() + m.left() + m.right(), m_picture.height() + m.top() + m.bottom());
  }
  update();
}

// --- Saving ----------------------------------------------------------------

void TPMultiImage::setJPegSaveQuality(int quality)
{
  // A value outside 1..100 falls back to 25, and the smoothing setting below falls back to 5
  // outside 0..100.
  m_jpegQuality = (quality >= 1 && quality <= 100) ? quality : 25;
}

void TPMultiImage::setJPegSaveSmooth(int smooth)
{
  m_jpegSmooth = (smooth >= 0 && smooth <= 100) ? smooth : 5;
}

bool TPMultiImage::JPegSaveFile(const QString& fileName)
{
  return saveFile(fileName, "jpg");
}

bool TPMultiImage::GifSaveFile(const QString& fileName)
{
  return saveFile(fileName, "gif");
}

bool TPMultiImage::saveFile(const QString& fileName, const char* format)
{
  // An empty name saves again to the last name used.
  if (!fileName.isEmpty())
    m_defSaveFilename = fileName;
  try {
    const int bits = SaveBitsForFormat(format, m_writeRes, ScreenDepth());
    const bool ok = qstrcmp(format, "jpg") == 0
                        ? WriteJPGFile(m_defSaveFilename, m_jpegQuality, m_jpegSmooth, bits,
                                       PictureBitmap(), nullptr)
                        : WriteGIFFile(m_defSaveFilename, bits, PictureBitmap(), nullptr);
    // The code and text are read after the failed write, so they describe this save.
    if (!ok) {
      const QString binding = BindingFailureText();
      if (!binding.isEmpty())
        report(0, binding);
      else
        report(LibraryErrorCode(),
               SaveFailureText(m_defSaveFilename, LibraryErrorCode(), LibraryErrorText()));
    }
    return ok;
  } catch (...) {
    // A failing error handler included: the save only says it did not work.
    return false;
  }
}

// --- Display properties ----------------------------------------------------

void TPMultiImage::setAutoSize(bool autoSize)
{
  m_autoSize = autoSize;
  pictureChanged();
}

void TPMultiImage::setBorderStyle(TBorderStyle style)
{
  m_borderStyle = style;
  // The 1-pixel margins keep contentsRect inside the frame that paintEvent draws.
  setContentsMargins(style == bsSingle ? QMargins(1, 1, 1, 1) : QMargins());
  update();
}

void TPMultiImage::setCenter(bool center)
{
  m_center = center;
  update();
}

void TPMultiImage::setStretch(bool stretch)
{
  m_stretch = stretch;
  // Plain stretch and ratio stretch exclude each other; setting one clears the other.
  if (stretch)
    m_stretchRatio = false;
  update();
}

void TPMultiImage::setStretchRatio(bool ratio)
{
  m_stretchRatio = ratio;
  if (ratio)
    m_stretch = false;
  update();
}

void TPMultiImage::setTileWindow(bool tile)
{
  m_tileWindow = tile;
  update();
}

void TPMultiImage::setBlitMode(TBlitMode mode)
{
  m_blitMode = mode;
  // Repaints at once rather than queueing an update.
  repaint();
}

void TPMultiImage::setImageLibPalette(bool own)
{
  m_imageLibPalette = own;
  update();
}

void TPMultiImage::setColor(TColor colour)
{
  m_color = colour;
  update();
}

void TPMultiImage::setFontColor(TColor colour)
{
  m_fontColor = colour;
  update();
}

void TPMultiImage::setText(const QString& text)
{
  m_text = text;
  update();
}

void TPMultiImage::setTextLeft(int x)
{
  m_textLeft = x;
  update();
}

void TPMultiImage::setTextTop(int y)
{
  m_textTop = y;
  update();
}

void TPMultiImage::setTextRotate(int degrees)
{
  m_textRotate = degrees;
  update();
}

void TPMultiImage::setTextShadow(bool shadow)
{
  m_textShadow = shadow;
  update();
}

void TPMultiImage::setTextShadowColor(TColor colour)
{
  m_textShadowColor = colour;
  update();
}

void TPMultiImage::setTextTransParent(bool transparent)
{
  m_textTransparent = transparent;
  update();
}

// --- Painting --------------------------------------------------------------

void TPMultiImage::paintEvent(QPaintEvent*)
{
  QPainter p(this);
  if (m_borderStyle == bsSingle) {
    p.setPen(Qt::black);
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  const QRect client = contentsRect();
  // Clipped and translated so that Paint and the strip work in client coordinates from (0,0), like
  // the transition canvas.
  p.setClipRect(client);
  p.translate(client.topLeft());
  // During a transition only the canvas is shown, without the rubber band.
  if (m_fxPlaying) {
    p.drawImage(0, 0, m_fxCanvas);
    return;
  }
  Paint(p);
  drawRubberBand(p);
}

QImage TPMultiImage::renderClient()
{
  // At least 1×1, so an empty client still gives a valid image. m_renderOnly keeps the OnPaint and
  // OnPaintArea callbacks from firing for this off-screen capture.
  QImage image(contentsRect().size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  QPainter p(&image);
  m_renderOnly = true;
  Paint(p);
  m_renderOnly = false;
  return image;
}

StretchMode TPMultiImage::stretchMode() const
{
  // Pictures deeper than 1 bit always scale colour on colour. For a 1-bit picture the blit mode
  // decides whether dark or light pixels survive shrinking.
  if (InfoBits > 1)
    return StretchMode::ColorOnColor;
  switch (m_blitMode) {
  case sDark:
    return StretchMode::BlackOnWhite;
  case sLightest:
    return StretchMode::WhiteOnBlack;
  case sLight:
    break;
  }
  return StretchMode::ColorOnColor;
}

void TPMultiImage::Paint(QPainter& p)
{
  const int cw = contentsRect().width();
  const int ch = contentsRect().height();
  p.fillRect(QRect(0, 0, cw, ch), toQColor(ColorToRGB(m_color)));

  const bool qtGraphic = m_picture.hasGraphic() && !m_picture.isBitmap();
  // Icons, metafiles, Qt-drawn graphics and the palette switch go to the plain path, which has no
  // tiling and no ratio stretch.
  if (InfoFormat == "ICO" || InfoFormat == "WMF" || !m_imageLibPalette || qtGraphic) {
    PaintPlain(p);
    return;
  }
  if (m_tileWindow) {
    TileBitmap(p);
    return;
  }

  const TBitmap& b = m_picture.bitmap();
  if (!b.isEmpty()) {
    const int w = b.width();
    const int h = b.height();
    if (m_stretchRatio || m_stretch) {
      const QRect dest = m_stretchRatio ? RatioRect(w, h, cw, ch) : QRect(0, 0, cw, ch);
      if (!dest.isEmpty()) {
        const qint64 key = (m_pictureSerial << 2) | int(stretchMode());
        // The picture is rescaled only when the picture serial, the stretch mode or the target
        // size has changed; otherwise the cached image is reused.
        if (m_scaledKey != key || m_scaledFor != dest.size()) {
          m_scaled = StretchImage(b.image, dest.size(), stretchMode());
          m_scaledKey = key;
          m_scaledFor = dest.size();
        }
        p.drawImage(dest.topLeft(), m_scaled);
      }
      if (OnPaintArea && !m_renderOnly)
        OnPaintArea(this, 0, 0, w, h);
    } else {
      const QPoint at = m_center ? CentreOffset(w, h, cw, ch) : QPoint(0, 0);
      p.drawImage(at, b.image);
      if (OnPaintArea && !m_renderOnly)
        OnPaintArea(this, at.x(), at.y(), w, h);
    }
  }
  // The message strip and then the overlay text are drawn above the picture.
  paintMessageStrip(p);
  if (!m_text.isEmpty())
    DrawOverlayText(p, m_textLeft, m_textTop, m_text, m_textShadowColor, m_textTransparent,
                    m_textShadow, m_textRotate);
  if (OnPaint && !m_renderOnly)
    OnPaint(this);
}

void TPMultiImage::PaintPlain(QPainter& p)
{
  const int cw = contentsRect().width();
  const int ch = contentsRect().height();
  QRect dest;
  // Only plain stretch fills the client; ratio stretch is not applied on this path, so the picture
  // keeps its natural size, centred or at the corner.
  if (m_stretch)
    dest = QRect(0, 0, cw, ch);
  else if (m_center)
    dest = QRect(CentreOffset(m_picture.width(), m_picture.height(), cw, ch), m_picture.size());
  else
    dest = QRect(QPoint(0, 0), m_picture.size());
  m_picture.draw(p, dest);
  paintMessageStrip(p);
  if (!m_text.isEmpty())
    DrawOverlayText(p, m_textLeft, m_textTop, m_text, m_textShadowColor, m_textTransparent,
                    m_textShadow, m_textRotate);
  if (OnPaintArea && !m_renderOnly)
    OnPaintArea(this, dest.left(), dest.top(), dest.left() + dest.width(),
                dest.top() + dest.height());
  if (OnPaint && !m_renderOnly)
    OnPaint(this);
}

void TPMultiImage::TileBitmap(QPainter& p)
{
  const TBitmap& b = m_picture.bitmap();
  if (b.width() < 1 || b.height() < 1)
    return;
  const int cw = contentsRect().width();
  const int ch = contentsRect().height();
  // Tiles start at the corner, and the last row and column are clipped. For example, a 40-wide
  // bitmap in a 100-wide client is drawn at x = 0, 40 and 80. No strip or overlay text is drawn
  // when tiling.
  for (int y = 0; y < ch; y += b.height())
    for (int x = 0; x < cw; x += b.width())
      p.drawImage(x, y, b.image);
}

void TPMultiImage::DrawOverlayText(QPainter& p, int x, int y, const QString& text,
                                   TColor shadowColour, bool transparent, bool shadow, int rotate)
{
  // The text uses the widget's own font, not the message font.
  const QFont f = font();
  const QFontMetrics fm(f);
  // While a text display runs the canvas brush has the control's colour,
  // otherwise the canvas's own white.
  const QColor background =
      (m_scrollRunning || m_creditsRunning) ? toQColor(ColorToRGB(m_color)) : QColor(Qt::white);
  auto drawAt = [&](int at_x, int at_y, const QColor& ink) {
    p.save();
    p.translate(at_x, at_y);
    p.rotate(-rotate); // counter-clockwise, as the angle is meant
    p.setFont(f);
    if (!transparent)
      p.fillRect(QRect(0, 0, fm.horizontalAdvance(text), fm.height()), background);
    p.setPen(ink);
    // Placed by its top-left corner: the baseline lies one ascent below.
    p.drawText(0, fm.ascent(), text);
    p.restore();
  };
  // The shadow is drawn first, 2 pixels right and down, so the main text covers it.
  if (shadow)
    drawAt(x + 2, y + 2, toQColor(ColorToRGB(shadowColour)));
  drawAt(x, y, toQColor(ColorToRGB(m_fontColor)));
}

// --- Transitions and fades -------------------------------------------------

void TPMultiImage::ShowTransition()
{
  if (m_transition.isEmpty())
    return;
  FinishTransition();
  WaitCursor wait;
  TBitmap shown = m_transition;
  // The pending picture is consumed, so a second call does nothing until loadFile stores another.
  m_transition = TBitmap();
  try {
    const int cw = contentsRect().width();
    const int ch = contentsRect().height();
    // The stored picture itself becomes the scaled one, so the recorded rectangles match the
    // pixels on screen.
    if (m_stretch || m_stretchRatio) {
      // The picture becomes what the control shows; kept in ratio, it keeps
      // its proportions rather than taking the control's.
      const QSize size =
          m_stretchRatio ? RatioRect(shown.width(), shown.height(), cw, ch).size() : QSize(cw, ch);
      if (!size.isEmpty()) {
        const QImage scaled = StretchKeepingFormat(shown.image, size);
        if (!scaled.isNull())
          shown = TBitmap::fromImage(scaled, shown.depth);
      }
    }
    TFxRecording steps;
    // Every step is recorded before anything is drawn. When nothing is recorded, for example with
    // no method or no library, the picture appears at once.
    RecordTransition(m_fxMethod, steps, shown, m_fxThick, m_fxDelay);
    // Captured before setPicture so that the canvas starts as the old view.
    const QImage before = isVisible() ? renderClient() : QImage();
    setPicture(shown);
    // Assigned after setPicture, because setPicture runs FinishTransition, which would otherwise
    // end this transition straight away.
    m_fxSteps = steps;
    if (isVisible() && !steps.isEmpty()) {
      m_fxSource = shown.image.convertToFormat(QImage::Format_RGB32);
      m_fxCanvas = before;
      // The steps land where the picture is shown (tiles start at the corner).
      m_fxOrigin = QPoint(0, 0);
      if (!m_tileWindow && m_stretchRatio)
        m_fxOrigin = RatioRect(shown.width(), shown.height(), cw, ch).topLeft();
      else if (!m_tileWindow && m_center && !m_stretch)
        m_fxOrigin = CentreOffset(shown.width(), shown.height(), cw, ch);
      m_fxNext = 0;
      m_fxPlaying = true;
      // The first step is drawn at once; the timer plays the rest.
      playNextTransitionStep();
    }
  } catch (...) {
    // Any exception stops playback before it propagates, so the widget falls back to normal
    // painting.
    FinishTransition();
    throw;
  }
}

void TPMultiImage::playNextTransitionStep()
{
  if (!m_fxPlaying)
    return;
  if (m_fxNext >= m_fxSteps.size()) {
    FinishTransition();
    return;
  }
  // Each step copies its rectangles from the new picture onto the canvas and waits for its pause.
  // After the last step, one more timeout ends the transition, so the final pause is kept too.
  const TFxStep& step = m_fxSteps.at(m_fxNext++);
  {
    QPainter p(&m_fxCanvas);
    for (const QRect& r : step.blits)
      p.drawImage(r.topLeft() + m_fxOrigin, m_fxSource, r);
  }
  update();
  m_fxTimer.start(step.pauseMs);
}

void TPMultiImage::FinishTransition()
{
  // The timer stops even when nothing is playing. Clearing the flag brings back normal painting of
  // the picture, which is already set.
  m_fxTimer.stop();
  if (!m_fxPlaying)
    return;
  m_fxPlaying = false;
  m_fxCanvas = QImage();
  m_fxSource = QImage();
  update();
}

bool TPMultiImage::FadeBitmap(int x, int y, int width, int height, int v1, int v2, int v3, int v4)
{
  WaitCursor wait;
  TBitmap work = PictureBitmap();
  // A failed fade leaves the shown picture untouched. ApplyFade pushes the undo copy itself.
  if (!ApplyFade(work, x, y, width, height, v1, v2, v3, v4, m_ilUndo))
    return false;
  setPicture(work);
  return true;
}

void TPMultiImage::hideEvent(QHideEvent* event)
{
  // A hidden widget ends its transition, so the picture is complete when it is shown again.
  FinishTransition();
  QWidget::hideEvent(event);
}

// --- Clipboard and keys ----------------------------------------------------

void TPMultiImage::CopyToClipboard()
{
  if (m_picture.hasGraphic())
    QApplication::clipboard()->setImage(m_picture.toImage());
}

void TPMultiImage::CutToClipboard()
{
  if (!m_picture.hasGraphic())
    return;
  // The copy happens before the undo push and the clear.
  CopyToClipboard();
  if (m_ilUndo)
    PushUndo(PictureBitmap());
  clearPicture();
}

bool TPMultiImage::PasteFromClipboard()
{
  const QMimeData* data = QApplication::clipboard()->mimeData();
  if (!data || !data->hasImage())
    return false;
  const QImage image = qvariant_cast<QImage>(data->imageData());
  if (image.isNull())
    return false;
  // The display stops; the control keeps the display's colour.
  m_scrollRunning = false;
  m_creditsRunning = false;
  m_stripText.clear();
  if (m_ilUndo)
    PushUndo(PictureBitmap());
  // The bitmap depth follows the pasted image's format.
  setPicture(TBitmap::fromImage(image, depthOfImage(image)));
  return true;
}

void TPMultiImage::keyPressEvent(QKeyEvent* event)
{
  QWidget::keyPressEvent(event);
  const Qt::KeyboardModifiers mods = event->modifiers();
  const bool shift = mods & Qt::ShiftModifier;
  const bool ctrl = mods & Qt::ControlModifier;
  switch (event->key()) {
  case Qt::Key_Insert:
    // On Insert, Shift takes precedence over Ctrl. After that, Ctrl+C, Ctrl+V and Ctrl+X act only
    // when Alt is not held.
    if (shift)
      PasteFromClipboard();
    else if (ctrl)
      CopyToClipboard();
    return;
  case Qt::Key_Delete:
    if (shift)
      CutToClipboard();
    return;
  default:
    break;
  }
  if (!ctrl || (mods & Qt::AltModifier))
    return;
  switch (event->key()) {
  case Qt::Key_C:
    CopyToClipboard();
    break;
  case Qt::Key_V:
    PasteFromClipboard();
    break;
  case Qt::Key_X:
    CutToClipboard();
    break;
  default:
    break;
  }
}

// --- Rubber band -----------------------------------------------------------

QRect TPMultiImage::RubberBandOutline() const
{
  if (!m_bandLeft && !m_bandRight)
    return QRect();
  return bandRect(m_bandStart, m_bandEnd);
}

void TPMultiImage::drawRubberBand(QPainter& p) const
{
  if (!m_bandLeft && !m_bandRight)
    return;
  if (m_bandStart == m_bandEnd)
    return;
  p.save();
  // Inverts what lies under the outline; each pixel once, so drawing the
  // same outline twice would give the picture back.
  p.setCompositionMode(QPainter::RasterOp_NotDestination);
  const QRect r = bandRect(m_bandStart, m_bandEnd);
  const QColor ink(Qt::black);
  // The four edges are drawn as strips that do not overlap: the top row across the full width, the
  // bottom row only when the band is more than one row high, and the sides only between them. No
  // pixel is inverted twice, and a one-row band is a single line.
  p.fillRect(QRect(r.left(), r.top(), r.width(), 1), ink);
  if (r.height() > 1)
    p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), ink);
  if (r.height() > 2) {
    p.fillRect(QRect(r.left(), r.top() + 1, 1, r.height() - 2), ink);
    if (r.width() > 1)
      p.fillRect(QRect(r.right(), r.top() + 1, 1, r.height() - 2), ink);
  }
  p.restore();
}

void TPMultiImage::mousePressEvent(QMouseEvent* event)
{
  // Any press ends a band in progress. A new one starts only with the configured button, and only
  // when that is the left or right button.
  m_bandLeft = m_bandRight = false;
  const Qt::MouseButton b = event->button();
  if (m_allowRubberBand && b == m_rubberBandBtn && (b == Qt::LeftButton || b == Qt::RightButton)) {
    (b == Qt::LeftButton ? m_bandLeft : m_bandRight) = true;
    m_bandStart = m_bandEnd = event->position().toPoint() - contentsRect().topLeft();
  }
  update();
  event->accept();
}

void TPMultiImage::mouseMoveEvent(QMouseEvent* event)
{
  if (m_bandLeft || m_bandRight) {
    m_bandEnd = event->position().toPoint() - contentsRect().topLeft();
    update();
  }
  event->accept();
}

void TPMultiImage::mouseReleaseEvent(QMouseEvent* event)
{
  const Qt::MouseButton b = event->button();
  bool* flag = nullptr;
  // Only the button that started the band ends it. The callback gets the start point and the
  // release point, which may differ from the last move.
  if (b == Qt::RightButton && m_bandRight)
    flag = &m_bandRight;
  else if (b == Qt::LeftButton && m_bandLeft)
    flag = &m_bandLeft;
  if (flag) {
    *flag = false;
    update();
    const QPoint end = event->position().toPoint() - contentsRect().topLeft();
    if (OnRubberband)
      OnRubberband(this, b, event->modifiers(), m_bandStart.x(), m_bandStart.y(), end.x(), end.y());
  }
  event->accept();
}

// --- Scrolling texts -------------------------------------------------------

bool TPMultiImage::stepDue(int speed)
{
  // True once every speed + 1 calls. For example, speed 0 moves on every call and speed 2 on every
  // third; a negative speed behaves like 0.
  ++m_stepCounter;
  if (m_stepCounter > speed) {
    m_stepCounter = 0;
    return true;
  }
  return false;
}

void TPMultiImage::ShowScrollMessage(const QString& fileName)
{
  clearPicture();
  m_areaW = contentsRect().width();
  m_areaH = contentsRect().height();
  // The text starts just past the right edge and is centred vertically; m_msgEnd tracks the text's
  // right end.
  ReadScrollFile(fileName, m_msgFont, m_msgSpeed, m_msgText, m_msgBackground);
  update();
  const QFontMetrics fm(m_msgFont.toQFont());
  const int w = fm.horizontalAdvance(m_msgText);
  const int h = fm.height();
  m_msgX = m_areaW;
  m_msgEnd = m_msgX + w;
  m_msgY = (m_areaH - h) / 2;
  startStrip(m_msgText, w, h, false);
}

void TPMultiImage::startStrip(const QString& text, int width, int height, bool credits)
{
  m_stripText = text;
  m_stripW = width;
  m_stripH = height;
  // A display started over a running one keeps the colour from before both.
  if (!m_scrollRunning && !m_creditsRunning)
    m_savedColor = m_color;
  setColor(m_msgBackground);
  m_scrollRunning = !credits;
  m_creditsRunning = credits;
}

void TPMultiImage::ScrollMessageStep()
{
  if (!m_scrollRunning || !stepDue(m_msgSpeed))
    return;
  --m_msgX;
  --m_msgEnd;
  if (m_msgEnd < 0) {
    m_msgX = m_areaW;
    m_msgEnd = m_msgX + m_stripW;
  }
  update();
}

void TPMultiImage::ShowCredits(const QString& fileName)
{
  clearPicture();
  ReadCreditFile(fileName, m_msgFont, m_msgSpeed, m_msgBackground, m_creditLines);
  m_creditIndex = 0;
  // An empty list or an empty first line starts no display, so the control keeps its colour.
  if (m_creditLines.isEmpty() || m_creditLines.first().isEmpty())
    return;
  prepareCreditLine();
}

void TPMultiImage::prepareCreditLine()
{
  // value() gives an empty string past the end. An empty line sets up no strip, so later due steps
  // keep advancing the index past it while the previous strip moves on.
  QString t = m_creditLines.value(m_creditIndex);
  if (t.isEmpty())
    return;
  // Padded with two leading spaces and one trailing space. The width below is then widened by its
  // share per character: an advance of 30 over "  Hi " gives 30 + 30/3 = 40.
  if (!t.startsWith(u' '))
    t.prepend("  ");
  if (!t.endsWith(u' '))
    t.append(u' ');
  m_areaW = contentsRect().width();
  m_areaH = contentsRect().height();
  const QFontMetrics fm(m_msgFont.toQFont());
  m_lineHeight = fm.height();
  int w = fm.horizontalAdvance(t);
  if (t.size() > 2)
    w += w / int(t.size() - 2);
  // Centred horizontally and started just below the bottom edge. The strip is 5 pixels taller than
  // a line.
  m_msgX = (m_areaW - w) / 2;
  m_msgY = m_areaH;
  m_msgEnd = m_msgY + m_lineHeight;
  startStrip(t, w, m_lineHeight + 5, true);
}

void TPMultiImage::nextCreditLine()
{
  // Each new credit line also pushes an undo copy when undo is on.
  if (m_ilUndo)
    PushUndo(PictureBitmap());
  if (m_creditIndex < 0 || m_creditIndex >= m_creditLines.size())
    m_creditIndex = 0;
  prepareCreditLine();
}

void TPMultiImage::CreditsStep()
{
  if (!m_creditsRunning || !stepDue(m_msgSpeed))
    return;
  --m_msgY;
  --m_msgEnd;
  // The line has gone fully above the top, strip height included, so the index wraps to the next
  // line modulo the line count.
  if (m_msgY < -m_lineHeight - 5) {
    if (!m_creditLines.isEmpty()) {
      m_creditIndex = (m_creditIndex + 1) % int(m_creditLines.size());
      nextCreditLine();
    } else {
      m_msgY = m_areaH;
      m_msgEnd = m_msgY + m_lineHeight;
    }
  }
  update();
}

void TPMultiImage::StopMessageDisplay(bool clearPicture)
{
  // The saved colour is restored only when a display was running, so a second stop keeps the
  // current colour.
  if (m_scrollRunning || m_creditsRunning)
    setColor(m_savedColor);
  m_scrollRunning = false;
  m_creditsRunning = false;
  m_stripText.clear();
  if (clearPicture)
    this->clearPicture();
}

void TPMultiImage::paintMessageStrip(QPainter& p)
{
  if ((!m_scrollRunning && !m_creditsRunning) || m_stripText.isEmpty())
    return;
  const QRect strip(m_msgX, m_msgY, m_stripW, m_stripH);
  p.save();
  // Clipped to the strip so the text cannot draw outside its background. The baseline lies one
  // ascent below the strip's top.
  p.setClipRect(strip, Qt::IntersectClip);
  p.fillRect(strip, toQColor(ColorToRGB(m_msgBackground)));
  const QFont f = m_msgFont.toQFont();
  p.setFont(f);
  p.setPen(toQColor(ColorToRGB(m_msgFont.color)));
  p.drawText(m_msgX, m_msgY + QFontMetrics(f).ascent(), m_stripText);
  p.restore();
}
