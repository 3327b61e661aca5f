#pragma once

#include "colourpicker/Palette.h"
#include "common/TColor.h"

#include <QDialog>
#include <QPoint>
#include <QString>

#include <memory>

class QComboBox;
class QGroupBox;
class QMenu;
class QAction;
class QPushButton;
class QToolButton;
class QFrame;
class QMouseEvent;
class QKeyEvent;
class TCustomColourPanel;
class TPictureBox;
class TShape;
class TStringAlignGrid;
class TTriangle;
class TVelmEdit;
class TfrmZoom;
class KeyPreview;

namespace platform {
class RegIniFile;
}

// The colour picker dialog: a 16 by 16 palette (the built-in web-safe one or
// a palette file), the current colour with its decimal and hexadecimal
// edits, sixteen custom colours in named schemes, a hue and brightness
// spectrum on demand, screen sampling and the magnifier. Settings live under
// "\Software\Velmish\Color Picker".
class TfrmColorPicker : public QDialog {
  Q_OBJECT

public:
  static const QString RegKey;

  explicit TfrmColorPicker(QWidget* parent = nullptr); // runs FormCreate
  ~TfrmColorPicker() override;

  TColor ChosenColour = clBlack;
  void SetCurrentColour(TColor colour);
  TColor CurrentColour() const; // the swatch colour

  // Event handlers and steps, public so tests can drive them.
  void FormCreate();
  void FormShow();
  void FormClose();
  void btnOKClick();
  void btnCancelClick();
  void grid1SelectCell(int col, int row);
  void cmbPalClick();
  void cmbSortClick();
  void btnLoadFileClick();
  void btnMoreColorClick();
  void txtDecimalChange(int channel);
  void txtHexChange(int channel);
  void FillPaletteList(const QString& folder);
  void LoadCurrentPalette();
  void ShowPalette(const TPalette& palette);
  // Spectrum and search
  void BuildSpectrum();
  void SelectSpectrumPoint(int x, int y);
  void PlaceMarkers(int x, int y);
  void SearchSpectrum(bool nearest);
  void btnFindClick();
  bool FormKeyDown(QKeyEvent* event, QWidget* target); // key preview; true = consumed
  void pnlSpectrumMouseUp(int x, int y);
  void btnSampleClick();
  bool sampling() const { return m_sampling; }
  // Custom colours and schemes
  void LoadSchemes();
  void LoadCustomColours();
  void SaveCustomColours();
  void SetCustomColour(TCustomColourPanel* panel, TColor colour);
  void mnuPopAddClick();
  void mnuPopDeleteClick();
  void mnuPopClearClick();
  void btnAddSchemeClick();
  void cmbSchemesClick();
  void btnDeleteSchemeClick();
  void mnuFadeClick();
  bool txtHexPaste(); // Ctrl+V / Shift+Insert in a hexadecimal edit; true = applied
  bool txtRedPaste(); // the same in txtRed
  void btnZoomClick();

  QList<TCustomColourPanel*> customPanels() const;
  TCustomColourPanel* popupPanel() const { return m_popupPanel; }
  void setPopupPanel(TCustomColourPanel* panel) { m_popupPanel = panel; }
  QString currentPaletteFile() const { return m_paletteFile; }
  QString paletteFolder() const { return m_paletteFolder; }
  QString webSafeFile() const { return m_webSafeFile; }
  bool fadeSetting() const { return m_fade; }
  QPoint markedPoint() const { return m_mark; }
  bool spectrumBuilt() const { return m_spectrumBuilt; }
  int fadeFramesPainted() const { return m_fadeFramesPainted; }
  platform::RegIniFile& registry() const { return *m_reg; }
  TfrmZoom* zoomForm() const { return m_zoom; }

  // Components
  QFrame* Panel1 = nullptr;
  QComboBox* cmbPal = nullptr;
  QToolButton* btnLoadFile = nullptr;
  QToolButton* btnMoreColor = nullptr;
  QComboBox* cmbSort = nullptr;
  TStringAlignGrid* grid1 = nullptr;
  QGroupBox* GroupBox2 = nullptr;
  QComboBox* cmbSchemes = nullptr;
  QPushButton* btnAddScheme = nullptr;
  QPushButton* btnDeleteScheme = nullptr;
  QFrame* pnlCustom = nullptr;
  QGroupBox* fraColour = nullptr;
  TShape* shColor = nullptr;
  TVelmEdit* txtRed = nullptr;
  TVelmEdit* txtGreen = nullptr;
  TVelmEdit* txtBlue = nullptr;
  TVelmEdit* txtHexRed = nullptr;
  TVelmEdit* txtHexGreen = nullptr;
  TVelmEdit* txtHexBlue = nullptr;
  QToolButton* btnSample = nullptr;
  QToolButton* btnZoom = nullptr;
  QToolButton* btnFind = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;
  QFrame* pnlSpectrum = nullptr;
  TPictureBox* imgSpectrum = nullptr;
  TPictureBox* imgGreys = nullptr;
  TTriangle* triHoriz = nullptr;
  TTriangle* triVert = nullptr;
  QMenu* mnuPop = nullptr;
  QMenu* mnuCool = nullptr;
  QAction* mnuFade = nullptr;

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void done(int result) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void buildForm();
  TVelmEdit* edit(int channel, bool hex) const;
  QString schemeKey() const; // the current scheme's subkey
  void setClientWidth(int w);
  void endSampling();
  void clampToClip(int& x, int& y) const;
  void sampleScreenAt(const QPoint& globalPos);
  bool validSchemeName(const QString& name) const;

  std::unique_ptr<platform::RegIniFile> m_reg;
  QString m_paletteFile;
  QString m_paletteFolder;
  QString m_webSafeFile;
  bool m_webSafeInMemory = false;
  bool m_spectrumBuilt = false;
  bool m_sampling = false;
  bool m_fade = false;
  bool m_closed = false;
  QPoint m_mark{-1, -1};
  QRect m_clip; // the picture the pointer is held in while a button is down
  QWidget* m_clipTo = nullptr;
  int m_channel[3] = {0, 0, 0};
  TCustomColourPanel* m_popupPanel = nullptr;
  TfrmZoom* m_zoom = nullptr;
  KeyPreview* m_keyPreview = nullptr;
  // The fade: the frame being painted (-1 when none) and a gradient per cell.
  int m_fadeFrame = -1;
  int m_fadeFramesPainted = 0;
  std::vector<std::array<TColor, 16>> m_fadeBuffer;
};

// Runs the dialog for the colour entry panel: the starting colour shown
// first, true and the chosen colour after OK.
bool RunColourPickerDialog(QWidget* parent, std::optional<TColor> start, TColor& chosen);
