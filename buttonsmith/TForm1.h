#pragma once

#include "buttonsmith/WorkFolder.h"
#include "common/GradientForm.h"
#include "imagelib/TBitmap.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QStackedWidget;
class QToolButton;
class TMouseTrackBar;
class TPMultiImage;

namespace buttonsmith {
class ViewCanvas;
}

// The button-image editor's main form: one image is loaded, lettered,
// resized, border-faded, cropped and saved as JPEG or GIF, with an undo list
// of steps kept as snapshots in the work folder.
//
// The image is held three times: the base image (the picture of the hidden
// imgTempLoad, the committed work), the view (an 800 by 800 bitmap of which
// the top-left W by H rectangle is the image as shown) and the work bitmap
// that copies of the view pass through on their way to the work files. The
// text box and the crop frame are rectangles on the picture, drawn over the
// view by the one canvas widget that shows it.
class TForm1 : public TGradientForm {
  Q_OBJECT
public:
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // --- Start, loading, saving, closing, help --------------------------
  void FormCreate();
  void btnLoad1Click();
  // The load step once a file is chosen; false when the file was refused
  // or could not be read (nothing changed then).
  bool LoadImageFile(const QString& fileName);
  void RedrawImage();
  void enablebuttons();
  void Open1Click() { btnLoad1Click(); }
  void Save1Click();
  void Exit1Click();
  void Bevel1Click();
  void Resize1Click();
  void Text1Click();
  void Crop1Click();
  void btnBevel1Click();
  void btnText1Click();
  void btnSaveFileClick();
  void btnSaveAsClick();
  bool FormCloseQuery();
  void FormClose();
  void FormResize();
  void Help1Click();
  void WhatsThis1Click();
  void btnCaptionMouseDown(QObject* control, Qt::MouseButton button, QPoint globalPos);

  // --- Text tool --------------------------------------------------------
  void SetUpFonts();
  void drawtext();
  void CalcSize(int& height, int& width) const;
  void clearopts();
  void cmbFontListChange() { drawtext(); }
  void txtTextChange();
  void cmbFontSizeChange();
  void lblColourClick();
  void btnBoldClick();
  void btnItalicClick();
  void btnUnderlineClick();
  void btnCentreClick() { drawtext(); }
  void btnCaptionClick() { drawtext(); }
  // Positions are within the text box.
  void Shape1MouseDown(int x, int y);
  void Shape1MouseMove(int x, int y);
  void Shape1MouseUp();

  // --- Resize, border fade, crop -----------------------------------------
  void btnResize1Click();
  void txtHeightChange();
  void txtWidthChange();
  void btnResizeOkClick();
  void btnBevelCreateClick();
  void MakeBevel();
  void lblBorderColorClick();
  void btnCrop1Click();
  // Positions are on the picture.
  void Image1MouseDown(int x, int y);
  void Image1MouseMove(Qt::MouseButtons buttons, int x, int y);
  void Image1MouseUp();
  // Positions are within the crop frame.
  void Shape2MouseDown(int x, int y);
  void shape2MouseMove(int x, int y);
  void shape2MouseUp();
  void btnCropClick();

  // --- Compression preview, undo list -----------------------------------
  void btnSave1Click();
  void compress();
  void MouseTrackBar1MouseUp() { compress(); }
  void MouseTrackBar1KeyUp() { compress(); }
  void optJPEGClick();
  void optGifClick();
  void PageChange();
  void ClearActions(int a);
  void btnRestoreClick();
  void RestoreFileClick(int step);
  void Original1Click();
  void UndoLast();
  void Restore1Click() { UndoLast(); }

  // --- State, for the canvas and for tests -------------------------------
  int imageWidth() const { return m_w; }
  int imageHeight() const { return m_h; }
  // The view's W by H rectangle: the image as shown, text and band included.
  QImage viewImage() const;
  const QImage& viewBitmap() const { return m_view; }
  QStringList actions() const { return m_actions; }
  // "Original", "-" and one "&k name" per step, oldest first.
  QStringList restoreMenuItems() const { return m_restoreItems; }
  QString workFolder() const { return m_workFolder ? m_workFolder->path() : QString(); }
  QString workFile(const QString& name) const;
  QString sourceFileName() const { return m_source; }
  bool changed() const { return m_changed; }
  bool hasBand() const { return m_band; }
  int bandHeight() const { return m_bandHeight; }
  double ratio() const { return m_ratio; }
  QString handleZone() const { return m_zone; }
  bool selecting() const { return m_select; }
  QRect textBox() const { return m_shape1; }
  bool textBoxVisible() const { return m_shape1Visible; }
  bool textBoxDragging() const { return m_shape1Dragging; }
  QRect cropFrame() const { return m_shape2; }
  bool cropFrameVisible() const { return m_shape2Visible; }
  bool cropFrameInFront() const { return m_shape2Front; }
  bool imageShown() const { return m_imageShown; }
  Qt::CursorShape imageCursor() const { return m_imageCursor; }
  Qt::CursorShape shape1Cursor() const { return m_shape1Cursor; }
  Qt::CursorShape shape2Cursor() const { return m_shape2Cursor; }
  QWidget* currentPage() const;
  QFont viewFont() const { return m_font; }

  // The colour dialog (tests answer it): the colour chosen, or none.
  std::function<std::optional<QColor>(const QColor& initial)> chooseColour;

  // --- The components, named as on the form ------------------------------
  QMenuBar* MainMenu1 = nullptr;
  QMenu* mnuFile = nullptr;
  QMenu* mnuEffects = nullptr;
  QFrame* pnlLeft = nullptr;
  QFrame* pnlBottom = nullptr;
  QScrollArea* ScrollBox1 = nullptr;
  buttonsmith::ViewCanvas* Image1 = nullptr;
  TPMultiImage* imgTempLoad = nullptr;
  QStackedWidget* PageControl1 = nullptr;
  QWidget* TabSheet1 = nullptr;
  QWidget* tabText = nullptr;
  QWidget* tabResize = nullptr;
  QWidget* tabBevel = nullptr;
  QWidget* tabCrop = nullptr;
  QWidget* tabCompress = nullptr;

  QToolButton* btnLoad1 = nullptr;
  QToolButton* btnCrop1 = nullptr;
  QToolButton* btnResize1 = nullptr;
  QToolButton* btnBevel1 = nullptr;
  QToolButton* btnText1 = nullptr;
  QToolButton* btnSave1 = nullptr;
  QToolButton* btnRestore1 = nullptr;

  QComboBox* cmbFontList = nullptr;
  QComboBox* cmbFontSize = nullptr;
  QLabel* lblColour = nullptr;
  QLineEdit* txtText = nullptr;
  QToolButton* btnBold = nullptr;
  QToolButton* btnItalic = nullptr;
  QToolButton* btnUnderline = nullptr;
  QToolButton* btnCaption = nullptr;
  QToolButton* btnCentre = nullptr;
  QToolButton* btnCentreTop = nullptr;
  QToolButton* btnCentreBottom = nullptr;

  QLineEdit* txtHeight = nullptr;
  QLineEdit* txtWidth = nullptr;
  QCheckBox* chkProp = nullptr;
  QPushButton* btnResizeOk = nullptr;

  QSpinBox* spnBevelWidth = nullptr;
  QLabel* lblBorderColor = nullptr;
  QPushButton* btnBevelCreate = nullptr;

  QLabel* lblCTop = nullptr;
  QLabel* lblCLeft = nullptr;
  QLabel* lblCheight = nullptr;
  QLabel* lblCWidth = nullptr;
  QPushButton* btnCrop = nullptr;

  QGroupBox* GroupBox2 = nullptr;
  QRadioButton* optGif = nullptr;
  QRadioButton* optJPEG = nullptr;
  QFrame* Panel1 = nullptr;
  QFrame* Panel2 = nullptr;
  QLabel* lblOrigSize = nullptr;
  QLabel* lblCompSize = nullptr;
  TMouseTrackBar* MouseTrackBar1 = nullptr;
  QLineEdit* txtSaveFilename = nullptr;
  QToolButton* btnSaveAs = nullptr;
  QPushButton* btnSaveFile = nullptr;

protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  friend class buttonsmith::ViewCanvas;
  class Hourglass;

  void buildForm();
  void buildTextPage();
  void buildResizePage();
  void buildBevelPage();
  void buildCropPage();
  void buildCompressPage();
  void buildMenus();
  void showPage(QWidget* page);
  QString pageCaption(QWidget* page) const;
  void setImageSize(int width, int height);
  void showError(const QString& text);
  void showWarning(const QString& text);
  bool confirmOverwrite(const QString& path);
  // The view's rectangle (0, 0, width, height) through the work bitmap into
  // a work file; false (reported) when it could not be written.
  bool saveView(const QString& file, int width, int height);
  bool saveView(const QString& file, const QRect& rect);
  // The same without a message: the message, or empty when written.
  QString writeView(const QString& file, const QRect& rect);
  QString writeImage(const QString& file, const QImage& image);
  // Copies the view to the Save page's work files; the message of what
  // went wrong, or empty.
  QString prepareSavePage();
  // Loads a file as the base image only when it reads (and, with
  // limitSize, is no larger than a picture may be loaded); false leaves the
  // base image as it was (the reason has been reported).
  bool loadBase(const QString& file, bool limitSize = false);
  // The same into bitmap, leaving the base image as it is.
  bool readPicture(const QString& file, TBitmap& bitmap, bool limitSize = false);
  // After a save: the picture saved (as the JPEG file holds it) becomes the
  // base image, shown at its size, with its band and text in it.
  void goOnWithSaved(const TBitmap& picture, bool jpeg);
  QSize baseSize() const;
  // A base image just loaded or restored: no caption band, shown at its own
  // size, with the size fields and the kept proportions taken from it.
  void showBaseAtItsSize();
  void setSaveExtension();
  void showCompressed(bool markChanged);
  // The picture as the page found it, shown as the page's copy; a
  // compression previewed is taken back.
  void showPageCopy();
  void followOnSavePage();
  void ensureVisible(const QRect& r);
  void takeEffectsButton(QToolButton* button);

  std::unique_ptr<buttonsmith::WorkFolder> m_workFolder;
  QImage m_view;
  QImage m_work;
  QFont m_font;
  QString m_source;
  QStringList m_actions;
  QStringList m_restoreItems;
  bool m_changed = false;
  bool m_band = false;
  int m_bandHeight = 0;
  // Rows at the bottom of the base image that are a band baked in by a
  // compression: drawn as the band when it is still shown, else left out.
  int m_baseBand = 0;
  bool m_select = false;
  bool m_drag = false;
  QPoint m_dragOrigin;
  QString m_zone = QStringLiteral("NONE");
  double m_ratio = 1.0;
  int m_helpTag = 0;
  int m_w = 0;
  int m_h = 0;
  bool m_imageShown = false;
  QColor m_textColour = Qt::black;
  QColor m_borderColour = Qt::black;

  QRect m_shape1{0, 0, 1, 1};
  bool m_shape1Visible = false;
  bool m_shape1Dragging = false;
  QRect m_shape2;
  bool m_shape2Visible = false;
  bool m_shape2Front = false;
  Qt::CursorShape m_imageCursor = Qt::ArrowCursor;
  Qt::CursorShape m_shape1Cursor = Qt::ArrowCursor;
  Qt::CursorShape m_shape2Cursor = Qt::ArrowCursor;
  bool m_closing = false;
  // The steps listed are those of the picture last saved: closing asks
  // nothing while the picture is unchanged since.
  bool m_saved = false;
  // The steps listed start from the picture of a compressed save as it was
  // before its compression (snapshot 0), not from the picture opened.
  bool m_stepsFromSaved = false;
  // The picture worked on when the Save page opened, taken back when GIF
  // is chosen after a compression was previewed (m_previewShown).
  TBitmap m_pageBase;
  int m_pageBaseBand = 0;
  bool m_previewShown = false;
  // Why the Save page has no copy of the picture to compress and save.
  QString m_savePageProblem;
  TPMultiImage* m_probe = nullptr;
};
