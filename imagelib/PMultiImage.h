#pragma once

#include "common/BorderStyle.h"
#include "common/TColor.h"
#include "imagelib/DLL96V1.h"
#include "imagelib/Effects.h"
#include "imagelib/MessageFiles.h"
#include "imagelib/TPicture.h"

#include <QImage>
#include <QList>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>

// Colour depth asked of the readers.
enum TLoadResolution { lColorVga, lMonoChrome, lColor16, lColor256, lColorTrue, lAutoMatic };
enum TTiffCompression { sNONE, sCCITT, sFAXCCITT3, sFAXCCITT4, sLZW, sPACKBITS };
// How a picture of one bit per pixel is shrunk: sLight drops pixels, sDark
// keeps black ones, sLightest keeps white ones.
enum TBlitMode { sLight, sDark, sLightest };
enum TPCDMode { pcd_BASE16, pcd_BASE4, pcd_BASE };
enum TSortDither { IL_BAYER, IL_BURKES, IL_FLOYD, IL_GRAYSCALE };
enum TBWImageFlag { C_DEL, C_AND, C_OR, C_ANTIALIAS, C_ANTIALIAS256 };
using BWCopyFlags = unsigned; // bit (1 << TBWImageFlag) per flag

class TPMultiImage;

// Failure report: sender, error code, error text, the text as a
// null-terminated copy of at most 255 bytes.
using TlibError = std::function<void(TPMultiImage* sender, qint16 errorCode,
                                     const QString& errorString, const char* errorPChar)>;
using TNotifyEvent = std::function<void(TPMultiImage* sender)>;
// Area the picture was painted into.
using TPaintArea = std::function<void(TPMultiImage* sender, int x, int y, int xx, int yy)>;
// End of a rubber-band drag: start point and release point.
using TRubberband = std::function<void(TPMultiImage* sender, Qt::MouseButton button,
                                       Qt::KeyboardModifiers shift, int x, int y, int xx, int yy)>;

// The image control: loads a picture named by ImageName through the outside
// image libraries by the file's extension, shows it (stretched, kept in
// ratio, centred, tiled or plain, with an optional text overlay and
// transitions), saves it as JPEG or GIF, offers the clipboard and a rubber
// band, and shows scrolling texts read from ".SCM" and ".CMS" files.
// Failures of the libraries reach the owner only through OnIlibError (or an
// error box when that is not set).
class TPMultiImage : public QWidget {
  Q_OBJECT

public:
  explicit TPMultiImage(QWidget* parent = nullptr);
  ~TPMultiImage() override;

  static constexpr double Version = 2.5;

  // --- Loading ---------------------------------------------------------
  // Stores the name and loads the file (also when it is the same name).
  void setImageName(const QString& name);
  // Reading the name loads the stored file again, as a form streaming the
  // control does, and returns the new status text (the same as ReloadImage).
  QString ImageName() { return ReloadImage(); }
  // Loads the stored name again and returns the new status text.
  QString ReloadImage();
  // The status text of the last load, without loading: "file not found",
  // the name in upper case, or the text for pictures Qt read.
  QString ImageStatus() const { return m_status; }
  // The name last given to setImageName.
  QString ImageFileName() const { return m_fileName; }

  // Fills the Info fields from the file's header; false when it could not.
  bool ReadImageInfo(const QString& fileName);
  // Reports the stored library error (or the binding failure) once.
  void ReportImageError();

  QString InfoFormat;
  qint16 InfoWidth = 0;
  qint16 InfoHeight = 0;
  qint16 InfoBits = 0;
  qint16 InfoAux1 = 0;
  qint16 InfoAux2 = 0;
  qint32 InfoFileSize = 0;
  QString InfoCompression;
  qint16 InfoPages = 0;

  // --- Picture ---------------------------------------------------------
  const TPicture& Picture() const { return m_picture; }
  void setPicture(const TPicture& picture);
  void setPicture(const TBitmap& bitmap);
  void clearPicture();
  // The picture as a bitmap: its own bitmap, or what an icon or metafile
  // shows drawn on white; empty when there is no picture.
  TBitmap PictureBitmap() const;

  // --- Saving (quality and smoothing kept in range on write) ------------
  // Write the picture under exactly this name (empty: DefSaveFilename, a
  // name given becomes DefSaveFilename). True when the file was written;
  // a failure is also reported through OnIlibError, with a text that names
  // the file and the reason.
  bool JPegSaveFile(const QString& fileName = QString());
  bool GifSaveFile(const QString& fileName = QString());

  int JPegSaveQuality() const { return m_jpegQuality; }
  void setJPegSaveQuality(int quality); // 1..100, else 25
  int JPegSaveSmooth() const { return m_jpegSmooth; }
  void setJPegSaveSmooth(int smooth); // 0..100, above 100 gives 5
  QString DefSaveFilename() const { return m_defSaveFilename; }
  void setDefSaveFilename(const QString& name) { m_defSaveFilename = name; }
  TSaveResolution ImageWriteRes() const { return m_writeRes; }
  void setImageWriteRes(TSaveResolution res) { m_writeRes = res; }

  // --- Reading options -------------------------------------------------
  TLoadResolution ImageReadRes() const { return m_readRes; }
  void setImageReadRes(TLoadResolution res) { m_readRes = res; }
  bool ImageDither() const { return m_dither; }
  void setImageDither(bool dither) { m_dither = dither; }
  TPCDMode PCDMode() const { return m_pcdMode; }
  void setPCDMode(TPCDMode mode) { m_pcdMode = mode; }
  qint16 TiffPage() const { return m_tiffPage; }
  void setTiffPage(qint16 page) { m_tiffPage = page; }
  bool ILUndo() const { return m_ilUndo; }
  void setILUndo(bool undo) { m_ilUndo = undo; }

  // --- Display ---------------------------------------------------------
  bool AutoSize() const { return m_autoSize; }
  void setAutoSize(bool autoSize);
  TBorderStyle BorderStyle() const { return m_borderStyle; }
  void setBorderStyle(TBorderStyle style);
  bool Center() const { return m_center; }
  void setCenter(bool center);
  bool Stretch() const { return m_stretch; }
  void setStretch(bool stretch); // true clears StretchRatio
  bool StretchRatio() const { return m_stretchRatio; }
  void setStretchRatio(bool ratio); // true clears Stretch
  bool TileWindow() const { return m_tileWindow; }
  void setTileWindow(bool tile);
  TBlitMode BlitMode() const { return m_blitMode; }
  void setBlitMode(TBlitMode mode);
  // False: the picture is drawn by the plain path (no ratio, no tiling).
  bool ImageLibPalette() const { return m_imageLibPalette; }
  void setImageLibPalette(bool own);
  TColor Color() const { return m_color; }
  void setColor(TColor colour);
  // The colour of Font, for the overlay text.
  TColor FontColor() const { return m_fontColor; }
  void setFontColor(TColor colour);

  // Overlay text.
  QString Text() const { return m_text; }
  void setText(const QString& text);
  int TextLeft() const { return m_textLeft; }
  void setTextLeft(int x);
  int TextTop() const { return m_textTop; }
  void setTextTop(int y);
  int TextRotate() const { return m_textRotate; }
  void setTextRotate(int degrees);
  bool TextShadow() const { return m_textShadow; }
  void setTextShadow(bool shadow);
  TColor TextShadowColor() const { return m_textShadowColor; }
  void setTextShadowColor(TColor colour);
  bool TextTransParent() const { return m_textTransparent; }
  void setTextTransParent(bool transparent);

  // --- Transitions, fades --------------------------------------------
  TFXMethod FXMethod() const { return m_fxMethod; }
  void setFXMethod(TFXMethod method) { m_fxMethod = method; }
  int FXDelay() const { return m_fxDelay; }
  void setFXDelay(int delay) { m_fxDelay = delay; }
  int FXColRowThick() const { return m_fxThick; }
  void setFXColRowThick(int thick) { m_fxThick = thick; }

  // Shows the transition bitmap with FXMethod and makes it the picture at
  // once; the recorded steps then play on a timer.
  void ShowTransition();
  // The steps of the last transition and whether they are still playing.
  const TFxRecording& LastTransition() const { return m_fxSteps; }
  bool TransitionPlaying() const { return m_fxPlaying; }
  // Jumps to the end of a playing transition.
  void FinishTransition();

  // Fades the picture's bitmap toward a colour by distance from the edge;
  // width or height 0 means the whole bitmap. The button-image editor passes
  // 0, 0, 0, 0, its bevel width and the border's red, green and blue.
  // False when the effect library could not be used (picture unchanged).
  bool FadeBitmap(int x, int y, int width, int height, int v1, int v2, int v3, int v4);

  // --- Clipboard --------------------------------------------------------
  void CopyToClipboard();
  void CutToClipboard();
  bool PasteFromClipboard();

  bool AllowRubberBand() const { return m_allowRubberBand; }
  void setAllowRubberBand(bool allow) { m_allowRubberBand = allow; }
  Qt::MouseButton RubberBandBtn() const { return m_rubberBandBtn; }
  void setRubberBandBtn(Qt::MouseButton button) { m_rubberBandBtn = button; }
  // The outline drawn at the moment (empty when none).
  QRect RubberBandOutline() const;

  // --- Scrolling texts ---------------------------------------------------
  void ShowScrollMessage(const QString& fileName);
  void ShowCredits(const QString& fileName);
  // One step of each display (what the owner's timer calls).
  void ScrollMessageStep();
  void CreditsStep();
  // Stops both displays; gives back the colour the control had before.
  void StopMessageDisplay(bool clearPicture);

  bool ScrollMessageRunning() const { return m_scrollRunning; }
  bool CreditsRunning() const { return m_creditsRunning; }
  const TMessageFont& MessageFont() const { return m_msgFont; }
  QString MessageText() const { return m_msgText; }
  TColor MessageBackground() const { return m_msgBackground; }
  int MessageSpeed() const { return m_msgSpeed; }
  const QStringList& CreditLines() const { return m_creditLines; }
  int CreditIndex() const { return m_creditIndex; }
  // The text shown at the moment (a credit line with its blanks) and where.
  QString MessageShown() const { return m_stripText; }
  QPoint MessagePosition() const { return QPoint(m_msgX, m_msgY); }
  QSize MessageStripSize() const { return QSize(m_stripW, m_stripH); }

  // --- Stored and otherwise unused properties ----------------------------
  BWCopyFlags B_W_CopyFlags = 1u << C_DEL;
  TSortDither ReduceDither = IL_BAYER;
  TColor RotateBackColor = clBtnFace;
  bool PNGInterLaced = false;
  bool P_Begin_End_Doc = true;
  bool TiffAppend = false;
  TTiffCompression TifSaveCompress = sNONE;
  int ZoomBy = 10;

  // --- Events ------------------------------------------------------------
  TlibError OnIlibError;
  TNotifyEvent OnPaint;
  TPaintArea OnPaintArea;
  TRubberband OnRubberband;

protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  // Paint steps: the whole picture (all modes), the plain path, tiling,
  // the overlay text.
  void Paint(QPainter& p);
  void PaintPlain(QPainter& p);
  void TileBitmap(QPainter& p);
  void DrawOverlayText(QPainter& p, int x, int y, const QString& text, TColor shadowColour,
                       bool transparent, bool shadow, int rotate);

  QString loadFile();
  bool loadQtPicture(const QString& key, const QString& name);
  bool readResource(const QString& name, TBitmap& bitmap);
  QImage renderClient();
  void paintMessageStrip(QPainter& p);
  void pictureChanged();
  void report(qint16 code, const QString& text);
  bool saveFile(const QString& fileName, const char* format);
  void startStrip(const QString& text, int width, int height, bool credits);
  void prepareCreditLine();
  void nextCreditLine();
  bool stepDue(int speed);
  StretchMode stretchMode() const;
  void startTransition(const TBitmap& shown, TFxRecording steps);
  void playNextTransitionStep();
  void drawRubberBand(QPainter& p) const;

  QString m_fileName;
  QString m_status;
  bool m_reported = false;   // this load has reported a failure
  bool m_renderOnly = false; // painting for the transition's first frame
  TPicture m_picture;
  TBitmap m_transition; // picture waiting for its transition

  bool m_autoSize = false;
  TBorderStyle m_borderStyle = bsNone;
  bool m_center = false;
  bool m_stretch = false;
  bool m_stretchRatio = false;
  bool m_tileWindow = false;
  TBlitMode m_blitMode = sLight;
  bool m_imageLibPalette = true;
  TLoadResolution m_readRes = lAutoMatic;
  bool m_dither = false;
  TSaveResolution m_writeRes = sAutoMatic;
  int m_jpegQuality = 25;
  int m_jpegSmooth = 0;
  QString m_defSaveFilename;
  TPCDMode m_pcdMode = pcd_BASE4;
  qint16 m_tiffPage = 1;
  bool m_ilUndo = true;
  TFXMethod m_fxMethod = FXNone;
  int m_fxDelay = 25;
  int m_fxThick = 4;
  QString m_text;
  int m_textLeft = 0;
  int m_textTop = 0;
  int m_textRotate = 0;
  bool m_textShadow = false;
  TColor m_textShadowColor = clBlack;
  bool m_textTransparent = true;
  bool m_allowRubberBand = false;
  Qt::MouseButton m_rubberBandBtn = Qt::LeftButton;
  TColor m_color = clBtnFace;
  TColor m_fontColor = clWindowText;

  // Transition playback: what the control shows while the steps play.
  TFxRecording m_fxSteps;
  QImage m_fxSource;
  QImage m_fxCanvas;
  QPoint m_fxOrigin;
  int m_fxNext = 0;
  bool m_fxPlaying = false;
  QTimer m_fxTimer;

  // Scaled picture kept between paints.
  QImage m_scaled;
  QSize m_scaledFor;
  qint64 m_scaledKey = -1;
  qint64 m_pictureSerial = 0;

  // Rubber band.
  QPoint m_bandStart;
  QPoint m_bandEnd;
  bool m_bandLeft = false;
  bool m_bandRight = false;

  // Scrolling texts.
  TMessageFont m_msgFont;
  QString m_msgText;
  TColor m_msgBackground = 128;
  int m_msgSpeed = 1;
  QStringList m_creditLines;
  int m_creditIndex = 0;
  QString m_stripText;
  int m_stripW = 0;
  int m_stripH = 0;
  int m_areaW = 0;
  int m_areaH = 0;
  int m_msgX = 0;
  int m_msgY = 0;
  int m_msgEnd = 0; // right end (scrolling) or bottom (credits)
  int m_lineHeight = 0;
  int m_stepCounter = 0;
  TColor m_savedColor = clBtnFace;
  bool m_scrollRunning = false;
  bool m_creditsRunning = false;
};
