/*
 * Builds and runs a fixed-size colour dialog: a 16 by 16 palette grid filled from GIF, RIFF or
 * JASC .pal and .act files, a swatch with a decimal and a hex edit per channel, sixteen custom
 * colour panels grouped into named schemes, an optional spectrum panel with two draggable markers,
 * and screen sampling and a magnifier. buildForm makes and wires the widgets, and FormCreate then
 * loads settings from the registry-style store m_reg and shows the last palette. The paths that
 * change the colour end in SetCurrentColour, which fills the decimal edits and the swatch.
 * CurrentColour reads the swatch back, and OK copies it into ChosenColour. Most handlers run
 * inside guarded, and settings are written back to the store as the user changes them.
 */
#include "colourpicker/ColorPicker.h"

#include "colourpicker/Colour.h"
#include "colourpicker/PickerArt.h"
#include "colourpicker/PickerUtils.h"
#include "colourpicker/PickerWidgets.h"
#include "colourpicker/VelmColourPicker.h"
#include "colourpicker/Zoom.h"
#include "colourpicker/grid/StringAlignGrid.h"
#include "common/ColourText.h"
#include "common/PathUtils.h"
#include "common/RecentFiles.h"
#include "common/TextUtils.h"
#include "common/VelmEdit.h"
#include "platform/Dialogs.h"
#include "platform/RegFormat.h"
#include "platform/ScreenCursor.h"
#include "platform/ScreenSource.h"
#include "platform/SettingsStore.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>

const QString TfrmColorPicker::RegKey = QStringLiteral("\\Software\\Velmish\\Color Picker");

namespace {

const QString kDefaultScheme = QStringLiteral("[Default]");
const QString kCustomColours = QStringLiteral("Custom Colours");
// Also fixes the dialog's two widths: setClientWidth(pnlSpectrum->x() - 2) gives 245 without the
// spectrum, and pnlSpectrum->x() + width gives 247 + 119 = 366 with it.
constexpr int kSpectrumLeftWidth = 247; // pnlSpectrum's left
constexpr int kSpectrumWidth = 119;
// The Ctrl+arrow step on the spectrum when the store has no " Arrow Key Movement" value.
constexpr int kArrowStepDefault = 10;

QToolButton* speedButton(QWidget* parent, const QRect& r, const QPixmap& glyph, const QString& hint)
{
  auto* b = new QToolButton(parent);
  b->setGeometry(r);
  b->setIcon(QIcon(glyph));
  b->setToolTip(hint);
  // Without focus, clicking a tool button leaves keyboard focus on the widget that had it.
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

QString twoHex(int v)
{
  // Two upper-case hex digits, zero-padded: 10 gives "0A" and 255 gives "FF".
  return QStringLiteral("%1").arg(v, 2, 16, QLatin1Char('0')).toUpper();
}

// Sets an edit's text keeping its caret where it was.
void setKeepingCaret(QLineEdit* edit, const QString& text)
{
  const int caret = edit->cursorPosition();
  edit->setText(text);
  // qMin keeps the caret inside shorter text. A caret at 3 in "300" stays at 3 in "255", but a
  // caret at 3 moves to 1 when the new text is "7".
  edit->setCursorPosition(qMin(caret, int(text.size())));
}

bool isPasteKey(const QKeyEvent* e)
{
  // Ctrl+V or Shift+Insert, the two paste shortcuts that FormKeyDown sends to its own paste
  // handlers.
  return (e->key() == Qt::Key_V && (e->modifiers() & Qt::ControlModifier)) ||
         (e->key() == Qt::Key_Insert && (e->modifiers() & Qt::ShiftModifier));
}

} // namespace

// ---------------------------------------------------------------------------
// Creation

TfrmColorPicker::TfrmColorPicker(QWidget* parent) : QDialog(parent)
{
  setWindowTitle(QStringLiteral("Color Picker"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint |
                 Qt::WindowTitleHint);
  // buildForm must run first, because FormCreate sets values on the widgets it makes and reads
  // their geometry.
  buildForm();
  FormCreate();
}

TfrmColorPicker::~TfrmColorPicker()
{
  // m_closed guards FormClose, so the cleanup runs only once even when FormClose was called
  // earlier.
  FormClose();
}

void TfrmColorPicker::buildForm()
{
  Panel1 = new QFrame(this);
  // Left column of the fixed 443 px height that setClientWidth also keeps; the spectrum panel sits
  // to its right at x 247.
  Panel1->setGeometry(0, 0, 247, 443);

  cmbPal = new QComboBox(Panel1);
  cmbPal->setGeometry(18, 5, 165, 21);
  cmbPal->setToolTip(QStringLiteral("Select palette or GIF"));
  btnLoadFile = speedButton(Panel1, QRect(182, 5, 23, 21), PickerArt::loadGlyph(),
                            QStringLiteral("Load palette"));
  btnMoreColor = speedButton(Panel1, QRect(205, 5, 23, 21), PickerArt::moreGlyph(),
                             QStringLiteral("More colors"));
  btnMoreColor->setCheckable(true);
  cmbSort = new QComboBox(Panel1);
  cmbSort->setGeometry(20, 30, 209, 21);
  cmbSort->addItems({QStringLiteral("Palette Order"), QStringLiteral("Luminance")});

  grid1 = new TStringAlignGrid(Panel1);
  // 16 by 16 cells of 11 px with 2 px lines give a pitch of 13 px. ShowPalette relies on that
  // pitch when it samples the grid's picture at 13*i+1.
  grid1->setColCount(16);
  grid1->setRowCount(16);
  grid1->setFixedCols(0);
  grid1->setFixedRows(0);
  grid1->setDefaultColWidth(11);
  grid1->setDefaultRowHeight(11);
  grid1->setGridLineWidth(2);
  grid1->setScrollBars(ssNone);
  // The grid only shows and selects colours, so editing and range selection are switched off.
  grid1->setOptions(grid1->Options() & ~TGridOptions(goEditing | goRangeSelect));
  grid1->setEditable(false);
  grid1->setShowCellHints(false);
  grid1->setDrawSelection(false);
  grid1->setGeometry(18, 54, 211, 212);

  GroupBox2 = new QGroupBox(QStringLiteral("Custom Color Schemes"), Panel1);
  GroupBox2->setGeometry(11, 264, 226, 73);
  cmbSchemes = new QComboBox(GroupBox2);
  cmbSchemes->setGeometry(9, 19, 141, 21);
  btnAddScheme = new QPushButton(QStringLiteral("Add"), GroupBox2);
  btnAddScheme->setGeometry(153, 18, 31, 23);
  btnAddScheme->setToolTip(QStringLiteral("Create new group of custom colors"));
  btnAddScheme->setAutoDefault(false);
  btnDeleteScheme = new QPushButton(QStringLiteral("Del"), GroupBox2);
  btnDeleteScheme->setGeometry(186, 18, 31, 23);
  btnDeleteScheme->setToolTip(QStringLiteral("Remove a group of custom colors"));
  btnDeleteScheme->setAutoDefault(false);
  pnlCustom = new QFrame(GroupBox2);
  pnlCustom->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  pnlCustom->setGeometry(9, 47, 209, 15);

  fraColour = new QGroupBox(QStringLiteral("Current Color"), Panel1);
  fraColour->setGeometry(10, 340, 227, 70);
  shColor = new TShape(fraColour);
  shColor->setGeometry(9, 16, 84, 22);
  shColor->setToolTip(QStringLiteral("Selected color"));
  // Each channel c (0 red, 1 green, 2 blue) gets a coloured bar, a decimal edit at y 16 and a hex
  // edit at y 44, all in the same column.
  const int lefts[3] = {124, 158, 192};
  const TColor bars[3] = {clRed, clLime, clBlue};
  for (int c = 0; c < 3; ++c) {
    auto* bar = new TShape(fraColour);
    bar->setGeometry(lefts[c], 10, 30, 5);
    bar->setBrushColor(bars[c]);
    auto* dec = new TVelmEdit(fraColour);
    dec->setGeometry(lefts[c], 16, 30, 21);
    // Decimal edits take at most three digits within 0..255, and hex edits two hex characters; the
    // change handlers still check whatever text arrives.
    dec->setNumericOnly(true);
    dec->setMaxLength(3);
    dec->setMax(255);
    dec->setMin(0);
    dec->Loaded();
    auto* hex = new TVelmEdit(fraColour);
    hex->setGeometry(lefts[c], 44, 30, 21);
    hex->setMaxLength(2);
    hex->setAllowChars(QStringLiteral("1234567890ABCDEFabcdef"));
    hex->Loaded();
    (c == 0 ? txtRed : c == 1 ? txtGreen : txtBlue) = dec;
    (c == 0 ? txtHexRed : c == 1 ? txtHexGreen : txtHexBlue) = hex;
    // c is captured by value, so each edit's handler reports its own channel. The ternaries above
    // store the edits in that channel's fields, which edit() reads back.
    dec->OnChange = [this, c](TVelmEdit*) { guarded([&] { txtDecimalChange(c); }); };
    hex->OnChange = [this, c](TVelmEdit*) { guarded([&] { txtHexChange(c); }); };
  }
  auto* rgbLabel = new QLabel(QStringLiteral("RGB"), fraColour);
  // Right-aligned into the room between the swatch and the edits.
  rgbLabel->setGeometry(94, 19, 29, 16);
  rgbLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto* hexLabel = new QLabel(QStringLiteral("Hex"), fraColour);
  hexLabel->setGeometry(94, 47, 29, 16);
  hexLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  btnSample = speedButton(fraColour, QRect(10, 42, 23, 23), PickerArt::sampleGlyph(),
                          QStringLiteral("Pick a color from the screen"));
  btnSample->setCheckable(true);
  btnZoom = speedButton(fraColour, QRect(41, 42, 23, 23), PickerArt::zoomGlyph(),
                        QStringLiteral("Magnify an area of the screen"));
  btnZoom->setCheckable(true);
  btnFind = speedButton(fraColour, QRect(70, 42, 23, 23), PickerArt::findGlyph(),
                        QStringLiteral("Find nearest color in the palette"));

  btnOK = new QPushButton(QStringLiteral("&OK"), Panel1);
  btnOK->setGeometry(99, 414, 65, 25);
  btnOK->setDefault(true);
  btnCancel = new QPushButton(QStringLiteral("&Cancel"), Panel1);
  btnCancel->setGeometry(168, 414, 65, 25);
  btnCancel->setAutoDefault(false);

  pnlSpectrum = new QFrame(this);
  pnlSpectrum->setGeometry(kSpectrumLeftWidth, 0, kSpectrumWidth, 443);
  pnlSpectrum->hide();
  auto* shape4 = new TShape(pnlSpectrum);
  shape4->setGeometry(13, 12, 93, 386);
  shape4->setBrushColor(clBtnFace);
  auto* shape5 = new TShape(pnlSpectrum);
  shape5->setGeometry(13, 410, 93, 28);
  shape5->setBrushColor(clBtnFace);
  imgSpectrum = new TPictureBox(pnlSpectrum);
  imgSpectrum->setGeometry(14, 13, 91, 384);
  imgGreys = new TPictureBox(pnlSpectrum);
  imgGreys->setGeometry(14, 411, 91, 26);
  pnlSpectrum->installEventFilter(this);

  mnuPop = new QMenu(this);
  // These items act on m_popupPanel, the custom panel whose OnPopup opened the menu.
  mnuPop->addAction(QStringLiteral("&Set Current Color"), this,
                    [this] { guarded([&] { mnuPopAddClick(); }); });
  mnuPop->addAction(QStringLiteral("&Delete Color"), this,
                    [this] { guarded([&] { mnuPopDeleteClick(); }); });
  mnuPop->addSeparator();
  mnuPop->addAction(QStringLiteral("&Clear All Colors"), this,
                    [this] { guarded([&] { mnuPopClearClick(); }); });
  mnuCool = new QMenu(this);
  // The fade item is the only entry of the menu that Shift+right-click on the swatch opens; its
  // check mark mirrors m_fade.
  mnuFade = mnuCool->addAction(QStringLiteral("&Fade"), this,
                               [this] { guarded([&] { mnuFadeClick(); }); });
  mnuFade->setCheckable(true);

  // Wiring
  connect(cmbPal, &QComboBox::activated, this, [this] { guarded([&] { cmbPalClick(); }); });
  connect(cmbSort, &QComboBox::activated, this, [this] { guarded([&] { cmbSortClick(); }); });
  connect(btnLoadFile, &QToolButton::clicked, this,
          [this] { guarded([&] { btnLoadFileClick(); }); });
  connect(btnMoreColor, &QToolButton::clicked, this,
          [this] { guarded([&] { btnMoreColorClick(); }); });
  connect(btnFind, &QToolButton::clicked, this, [this] { guarded([&] { btnFindClick(); }); });
  connect(btnSample, &QToolButton::clicked, this, [this] { guarded([&] { btnSampleClick(); }); });
  connect(btnZoom, &QToolButton::clicked, this, [this] { guarded([&] { btnZoomClick(); }); });
  // One group in which all may be up: a button going down lifts the other.
  connect(btnSample, &QToolButton::toggled, this, [this](bool down) {
    if (down)
      btnZoom->setChecked(false);
  });
  connect(btnZoom, &QToolButton::toggled, this, [this](bool down) {
    if (down)
      btnSample->setChecked(false);
  });
  // Lets eventFilter see presses on the sample button before the button handles them.
  btnSample->installEventFilter(this);
  connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
  connect(btnAddScheme, &QPushButton::clicked, this,
          [this] { guarded([&] { btnAddSchemeClick(); }); });
  connect(btnDeleteScheme, &QPushButton::clicked, this,
          [this] { guarded([&] { btnDeleteSchemeClick(); }); });
  connect(cmbSchemes, &QComboBox::activated, this, [this] { guarded([&] { cmbSchemesClick(); }); });
  grid1->OnSelectCell = [this](TStringGrid*, int col, int row, bool&) {
    guarded([&] { grid1SelectCell(col, row); });
  };
  // Double-clicking a cell accepts the dialog at once, just as OK does.
  grid1->OnDblClick = [this](TStringGrid*) { btnOKClick(); };
  grid1->OnDrawCell = [this](TStringGrid*, int col, int row, const QRect& rect, TGridDrawState,
                             QPainter& canvas) {
    TColor colour = grid1->ColorCell(col, row);
    // During a fade, m_fadeFrame picks frame k of the cell's gradient in m_fadeBuffer, at index
    // col*16+row, as ShowPalette fills it. m_fadeFramesPainted counts the frames in which cell
    // (0,0) was drawn. Outside a fade the cell's stored colour is painted.
    if (m_fadeFrame >= 0 && std::size_t(col * 16 + row) < m_fadeBuffer.size()) {
      colour = m_fadeBuffer[std::size_t(col * 16 + row)][std::size_t(m_fadeFrame)];
      if (col == 0 && row == 0)
        ++m_fadeFramesPainted;
    }
    canvas.fillRect(rect, toQColor(colour));
  };
  shColor->OnMouseDown = [this](QMouseEvent* e) {
    // Right button with Shift: the hidden fade option.
    if (e->button() == Qt::RightButton && (e->modifiers() & Qt::ShiftModifier))
      mnuCool->popup(
          mapToGlobal(QPoint(0, 0)) +
          QPoint(e->position().toPoint().x(), fraColour->y() + e->position().toPoint().y() + 50));
  };

  // Spectrum side
  imgSpectrum->OnMouseDown = [this](QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
      return;
    // The press fixes the clip rectangle for the drag, so clampToClip keeps later moves inside the
    // picture (x 0..90 for a 91 px width) until the release clears m_clipTo.
    m_clipTo = imgSpectrum;
    m_clip = QRect(0, 0, imgSpectrum->width(), imgSpectrum->height());
    int x = e->position().toPoint().x(), y = e->position().toPoint().y();
    clampToClip(x, y);
    PlaceMarkers(x, y);
    SelectSpectrumPoint(x, y);
  };
  imgSpectrum->OnMouseMove = [this](QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton))
      return;
    int x = e->position().toPoint().x(), y = e->position().toPoint().y();
    clampToClip(x, y);
    PlaceMarkers(x, y);
    SelectSpectrumPoint(x, y);
  };
  // Both pictures end a drag the same way; with m_clipTo cleared, clampToClip leaves points as
  // they are.
  auto release = [this](QMouseEvent*) { m_clipTo = nullptr; };
  imgSpectrum->OnMouseUp = release;
  imgGreys->OnMouseUp = release;
  // A press on the grey strip only sets the clip; the colour changes on moves made with the left
  // button down.
  imgGreys->OnMouseDown = [this](QMouseEvent* e) {
    if (e->button() != Qt::LeftButton)
      return;
    m_clipTo = imgGreys;
    m_clip = QRect(0, 0, imgGreys->width(), imgGreys->height());
  };
  imgGreys->OnMouseMove = [this](QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton))
      return;
    int x = e->position().toPoint().x(), y = e->position().toPoint().y();
    clampToClip(x, y);
    SetCurrentColour(PixelColour(imgGreys->Picture, x, y));
  };
}

void TfrmColorPicker::FormCreate()
{
  // 1
  cmbSort->setCurrentIndex(0);
  // m_fade starts false so that the first ShowPalette during start-up draws without a fade; the
  // stored value is read only in step 10.
  m_fade = false;
  m_spectrumBuilt = false;
  // 2
  imgSpectrum->Picture = QImage(91, 384, QImage::Format_RGB32);
  imgSpectrum->Picture.fill(Qt::white);
  imgGreys->Picture = QImage(91, 26, QImage::Format_RGB32);
  imgGreys->Picture.fill(Qt::white);
  // 3
  setClientWidth(pnlSpectrum->x() - 2);
  // (-1, -1) means no spectrum point has been chosen yet.
  m_mark = QPoint(-1, -1);
  // 4: the markers, from the image's laid-out bounds.
  const QRect img = imgSpectrum->geometry();
  triHoriz = new TTriangle(pnlSpectrum, true);
  // Each marker starts at the middle of its edge, 9 px outside the picture: one above it and one
  // on its left.
  triHoriz->setGeometry(img.x() + img.width() / 2, img.y() - 9, 17, 9);
  // The limits keep the marker over the picture. With the picture at x 14 and 91 px wide, LowLimit
  // is 6 and HighLimit is 96, and the move handler's left - 6 then gives picture x 0..90.
  triHoriz->LowLimit = img.x() - 8;
  triHoriz->HighLimit = img.x() + img.width() - 9;
  triVert = new TTriangle(pnlSpectrum, false);
  triVert->setGeometry(img.x() - 9, img.y() + img.height() / 2, 9, 17);
  triVert->LowLimit = img.y() - 8;
  triVert->HighLimit = img.y() + img.height() - 9;
  triHoriz->OnMouseMove = [this](QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton))
      return;
    // The event position is relative to the marker, so adding the marker's x gives the pointer in
    // pnlSpectrum's coordinates. The clamped left becomes a picture x again by taking off the 6 px
    // that PlaceMarkers adds.
    const int left = qBound(triHoriz->LowLimit, triHoriz->x() + e->position().toPoint().x(),
                            triHoriz->HighLimit);
    triHoriz->move(left, triHoriz->y());
    SelectSpectrumPoint(left - 6, m_mark.y());
  };
  triVert->OnMouseMove = [this](QMouseEvent* e) {
    if (!(e->buttons() & Qt::LeftButton))
      return;
    // Same as the horizontal marker, using the 3 px offset that PlaceMarkers adds to y.
    const int top =
        qBound(triVert->LowLimit, triVert->y() + e->position().toPoint().y(), triVert->HighLimit);
    triVert->move(triVert->x(), top);
    SelectSpectrumPoint(m_mark.x(), top - 3);
  };
  // 5
  m_reg = std::make_unique<platform::RegIniFile>(RegKey);
  try {
    m_reg->store().createKey(RegKey);
  } catch (const std::exception&) {
    // Reading still works; writes report their own failure.
  }
  LoadSchemes();
  // 6: the web-safe palette in the private temporary folder.
  m_webSafeFile = JoinPath(GetTempFolder(), WebSafeFileName);
  m_paletteFile = m_webSafeFile;
  if (!QFileInfo(m_webSafeFile).isFile()) {
    try {
      SaveStringToFile(m_webSafeFile, WebSafePaletteBytes());
    } catch (const std::exception& e) {
      platform::Dialogs::instance().showMessage(
          QStringLiteral("An error occurred while trying to extract WEBSAFE to %1.\n\n%2")
              .arg(m_webSafeFile, QString::fromUtf8(e.what())));
      // When the file can't be written, LoadCurrentPalette takes the same bytes from
      // WebSafePaletteBytes instead of reading the file.
      m_webSafeInMemory = true;
    }
  }
  // 7
  FillPaletteList(m_reg->ReadString(QString(), QStringLiteral("InitialDir"), QString()));
  // 8
  const QString last = m_reg->ReadString(QString(), QStringLiteral("Last file"), WebSafeFileName);
  // A stored name that is no longer in the list falls back to the built-in palette, which
  // FillPaletteList always adds.
  int index = cmbPal->findText(last, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  if (index < 0)
    index = cmbPal->findText(WebSafeFileName, Qt::MatchFixedString | Qt::MatchCaseSensitive);
  cmbPal->setCurrentIndex(index);
  // Loads and shows the palette now, as a user's choice would, which also stores it as the last
  // file.
  guarded([&] { cmbPalClick(); });
  // 9
  if (RegReadBool(*m_reg, QString(), QStringLiteral("Show "), QStringLiteral("false"))) {
    btnMoreColor->setChecked(true);
    guarded([&] { btnMoreColorClick(); });
  }
  // 10
  m_fade =
      IsTrueText(m_reg->ReadString(QString(), QStringLiteral("Fade"), QStringLiteral("false")));
  mnuFade->setChecked(m_fade);
  // 11
  PickerArt::registerCursors();
  imgSpectrum->setCursor(platform::ScreenCursor::cursor(PickerArt::SampleCursorId));
  imgGreys->setCursor(platform::ScreenCursor::cursor(PickerArt::SampleCursorId));
  // Sampling and the magnifier need a screen that can be read.
  const bool readable = platform::ScreenSource::instance().available();
  btnSample->setEnabled(readable);
  btnZoom->setEnabled(readable);
  // The edits show the swatch's colour from the start, also when no
  // starting colour is handed over.
  SetCurrentColour(CurrentColour());

  // consumed starts false, so it stays false unless FormKeyDown returns inside guarded.
  m_keyPreview = new KeyPreview(this, [this](QKeyEvent* e, QWidget* target) {
    bool consumed = false;
    guarded([&] { consumed = FormKeyDown(e, target); });
    return consumed;
  });
}

void TfrmColorPicker::setClientWidth(int w)
{
  // Only the width changes; the height stays 443, the height of both panels.
  setFixedSize(w, 443);
}

void TfrmColorPicker::showEvent(QShowEvent* event)
{
  QDialog::showEvent(event);
  // Only shows that the program itself causes run FormShow. Shows that come from outside the
  // application, such as restoring a minimised window, don't.
  if (!event->spontaneous())
    FormShow();
}

void TfrmColorPicker::FormShow()
{
  grid1->setFocus();
  // The magnifier is made once, here or in btnZoomClick, whichever comes first.
  if (!m_zoom)
    m_zoom = new TfrmZoom(this);
}

void TfrmColorPicker::closeEvent(QCloseEvent* event)
{
  QDialog::closeEvent(event);
}

void TfrmColorPicker::done(int result)
{
  // Both accept and reject pass through done, so sampling and its mouse grab end before the dialog
  // closes either way.
  endSampling();
  QDialog::done(result);
}

void TfrmColorPicker::FormClose()
{
  // The cleanup runs once, whether it is reached from the destructor or from an earlier call.
  if (m_closed)
    return;
  m_closed = true;
  endSampling();
  delete m_zoom;
  m_zoom = nullptr;
  delete m_keyPreview;
  m_keyPreview = nullptr;
}

// ---------------------------------------------------------------------------
// OK, Cancel and the current colour

void TfrmColorPicker::btnOKClick()
{
  // This is the swatch's colour as it was passed to SetCurrentColour, not its RGB form.
  ChosenColour = CurrentColour();
  try {
    SaveCustomColours();
  } catch (const std::exception& e) {
    // The colour is chosen all the same; the failure is said once.
    ShowErrorBox(e);
  }
  accept();
}

void TfrmColorPicker::btnCancelClick()
{
  reject();
}

TColor TfrmColorPicker::CurrentColour() const
{
  return shColor->BrushColor();
}

void TfrmColorPicker::SetCurrentColour(TColor colour)
{
  // The edits show the RGB form that ColorToRGB returns, while the swatch keeps the colour as
  // given, and that is what CurrentColour returns.
  const TColor c = ColorToRGB(colour);
  // Only the decimal edits are set here; txtDecimalChange is what writes the matching hex text.
  txtRed->setText(QString::number(TColorRed(c)));
  txtBlue->setText(QString::number(TColorBlue(c)));
  txtGreen->setText(QString::number(TColorGreen(c)));
  shColor->setBrushColor(colour);
}

TVelmEdit* TfrmColorPicker::edit(int channel, bool hex) const
{
  // Channel 0 is red, 1 is green, and any other value is blue.
  if (hex)
    return channel == 0 ? txtHexRed : channel == 1 ? txtHexGreen : txtHexBlue;
  return channel == 0 ? txtRed : channel == 1 ? txtGreen : txtBlue;
}

void TfrmColorPicker::txtDecimalChange(int channel)
{
  TVelmEdit* dec = edit(channel, false);
  const QString text = dec->text();
  // Empty text is left alone so the field can be cleared while typing; m_channel keeps the last
  // value.
  if (text.isEmpty())
    return;
  int v = 0;
  if (!TryStrToInt(text, v)) {
    // Pasted text that is no number: the channel keeps its value.
    setKeepingCaret(dec, QString::number(m_channel[channel]));
    return;
  }
  // For example, "300" is rewritten as "255", and the handler returns without storing a value.
  if (v < 0 || v > 255) {
    // Clamped, so a value never spills into the next channel.
    setKeepingCaret(dec, QString::number(qBound(0, v, 255)));
    return;
  }
  // m_channel holds the last good value of each channel, which is restored when bad text arrives.
  m_channel[channel] = v;
  const QString hex = twoHex(v);
  TVelmEdit* twin = edit(channel, true);
  // The colour is set only when the hex twin differed. If this change came from the hex edit, the
  // twin already matches, and txtHexChange sets the colour itself.
  if (hex != twin->text()) {
    setKeepingCaret(twin, hex);
    // All three decimal edits are read, so the other two channels keep their values in the new
    // colour.
    SetCurrentColour(RGBToTColor(txtRed->AsInteger(), txtGreen->AsInteger(), txtBlue->AsInteger()));
  }
}

void TfrmColorPicker::txtHexChange(int channel)
{
  TVelmEdit* hex = edit(channel, true);
  const QString text = hex->text();
  if (!IsHexText(text)) {
    // Only a hexadecimal value stays; anything else gives the channel back.
    setKeepingCaret(hex, twoHex(m_channel[channel]));
    return;
  }
  // A single digit waits for the next one: "F" changes nothing until, say, "FF" arrives, which is
  // 255.
  if (text.size() != 2)
    return;
  const int v = text.toInt(nullptr, 16);
  TVelmEdit* dec = edit(channel, false);
  // The empty-text test makes a cleared decimal edit get the value even when AsInteger already
  // equals it.
  if (v != dec->AsInteger() || dec->text().isEmpty()) {
    setKeepingCaret(dec, QString::number(v));
    SetCurrentColour(RGBToTColor(txtRed->AsInteger(), txtGreen->AsInteger(), txtBlue->AsInteger()));
  }
}

// ---------------------------------------------------------------------------
// Palettes

void TfrmColorPicker::FillPaletteList(const QString& folder)
{
  cmbPal->clear();
  // The chosen folder is kept so that cmbPalClick can join it with the selected name.
  m_paletteFolder = folder.isEmpty() ? GetAppFolder() : folder;
  QStringList names{WebSafeFileName};
  const QDir dir(m_paletteFolder);
  // Hidden and system files are listed too. Extensions are matched without regard to case, so
  // "x.PAL" counts.
  const QStringList files =
      dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
  for (const char* ext : {".pal", ".gif", ".act"}) {
    for (const QString& f : files) {
      // The built-in palette is listed once: its name always means it.
      if (f.endsWith(QLatin1String(ext), Qt::CaseInsensitive) &&
          f.compare(WebSafeFileName, Qt::CaseInsensitive) != 0)
        names << f;
    }
  }
  // The built-in entry is sorted in with the rest, ignoring case.
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  cmbPal->addItems(names);
}

void TfrmColorPicker::cmbPalClick()
{
  QString entry = cmbPal->currentText();
  // Any other entry names a file in m_paletteFolder. If that file is gone, the list selects the
  // built-in palette instead.
  if (entry != WebSafeFileName) {
    m_paletteFile = JoinPath(m_paletteFolder, entry);
    if (!QFileInfo::exists(m_paletteFile)) {
      platform::Dialogs::instance().showMessage(
          QStringLiteral("The file \"%1\" does not exist.  The default websafe palette will be "
                         "displayed instead.")
              .arg(m_paletteFile));
      cmbPal->setCurrentIndex(
          cmbPal->findText(WebSafeFileName, Qt::MatchFixedString | Qt::MatchCaseSensitive));
      entry = WebSafeFileName;
    }
  }
  if (entry == WebSafeFileName)
    m_paletteFile = m_webSafeFile;
  LoadCurrentPalette();
  // Stores the entry that is now selected, which is the built-in one after a fallback.
  m_reg->WriteString(QString(), QStringLiteral("Last File"), cmbPal->currentText());
}

void TfrmColorPicker::cmbSortClick()
{
  LoadCurrentPalette();
}

void TfrmColorPicker::LoadCurrentPalette()
{
  // With no file there is nothing to load, and the grid keeps what it shows.
  if (m_paletteFile.isEmpty())
    return;
  // Index 1 of cmbSort is "Luminance"; index 0 keeps the palette's own order.
  const bool luminance = cmbSort->currentIndex() == 1;
  const QString ext = QFileInfo(m_paletteFile).suffix().toLower();
  if (ext == QLatin1String("gif")) {
    TPalette palette;
    // GIF reads are capped at GifPaletteBytes and .act reads at ActPaletteBytes; a GIF without a
    // global palette fails here.
    if (!ReadGifPalette(ReadPaletteFileBytes(m_paletteFile, GifPaletteBytes), palette)) {
      platform::Dialogs::instance().showMessage(
          QStringLiteral("An error occurred while reading this file.  It is either not a valid "
                         "GIF file or it has no Global Palette."));
      return;
    }
    // A GIF palette is sorted over all 256 entries.
    if (luminance)
      SortByLuminance(palette, 256);
    ShowPalette(palette);
    return;
  }
  TPalette palette;
  if (ext == QLatin1String("pal")) {
    // The built-in palette comes from memory when it could not be written out at start.
    const bool fromMemory = m_webSafeInMemory && m_paletteFile == m_webSafeFile;
    const QByteArray data =
        fromMemory ? WebSafePaletteBytes() : ReadPaletteFileBytes(m_paletteFile);
    // A .pal is either JASC text or RIFF binary. Only the RIFF reader reports errors; they are
    // shown, and whatever it read is displayed anyway.
    if (IsJascPalette(data)) {
      ReadJascPalette(data, palette);
    } else {
      QString readError;
      ReadRiffPalette(data, palette, readError);
      if (!readError.isEmpty())
        platform::Dialogs::instance().showMessage(readError);
    }
  } else if (ext == QLatin1String("act")) {
    ReadActPalette(ReadPaletteFileBytes(m_paletteFile, ActPaletteBytes), palette);
  }
  // Any other extension leaves the palette as constructed, and it is shown all the same.
  if (luminance && palette.count >= 0)
    SortByLuminance(palette, palette.count);
  ShowPalette(palette);
}

void TfrmColorPicker::ShowPalette(const TPalette& palette)
{
  auto colourOf = [&palette](int col, int row) {
    // Palette entries are row-major with 16 per row, while grid cells are addressed column first.
    const PaletteEntry& e = palette.entries[std::size_t(row * 16 + col)];
    return RGBToTColor(e.red, e.green, e.blue);
  };
  // Fading needs the grid on screen, because the old colours are read back from its painted
  // picture.
  if (m_fade && grid1->isVisible()) {
    // From the colours on screen to the new ones in fourteen frames.
    const QImage shown = grid1->viewport()->grab().toImage();
    m_fadeBuffer.assign(256, {});
    for (int i = 0; i < 16; ++i) {
      for (int j = 0; j < 16; ++j) {
        // 13*i+1 lies inside cell i given the 13 px pitch; a point outside the picture counts as
        // white.
        const QPoint at(13 * i + 1, 13 * j + 1);
        const TColor old = shown.valid(at) ? fromQColor(shown.pixelColor(at)) : clWhite;
        TGradientTable table;
        TRGBTriple a, b;
        ColorToTriple(old, a);
        ColorToTriple(colourOf(i, j), b);
        // Builds a 16-step gradient per cell, from the old colour to the new one, stored at i*16+j
        // where OnDrawCell reads it.
        FillGradient(table, 0, 15, a, b);
        std::copy_n(table.values.begin(), 16, m_fadeBuffer[std::size_t(i * 16 + j)].begin());
      }
    }
    // repaint draws each frame at once instead of queueing it, so the fade plays out before the
    // call returns. Setting m_fadeFrame to -1 afterwards sends OnDrawCell back to the cells' own
    // colours.
    for (int k = 0; k <= 13; ++k) {
      m_fadeFrame = k;
      grid1->viewport()->repaint();
    }
    m_fadeFrame = -1;
  }
  for (int i = 0; i < 16; ++i) {
    for (int j = 0; j < 16; ++j) {
      const TColor c = colourOf(i, j);
      grid1->setColorCell(i, j, c);
      // Each cell keeps its colour for selecting and finding, and its RGB text as a hint.
      grid1->setHintCell(i, j, ColorToRGBText(c));
    }
  }
  grid1->viewport()->update();
}

void TfrmColorPicker::grid1SelectCell(int col, int row)
{
  // The cell's own colour: its hint may be empty (nothing shown yet).
  SetCurrentColour(grid1->ColorCell(col, row));
}

void TfrmColorPicker::btnLoadFileClick()
{
  // The current file's type decides which filter comes first: .pal gives 2, .act gives 3, and
  // anything else gives 1 (GIF).
  const QString ext = QFileInfo(m_paletteFile).suffix().toLower();
  const int filterIndex = ext == QLatin1String("pal") ? 2 : ext == QLatin1String("act") ? 3 : 1;
  // The filter shown first comes first in the list.
  QStringList filters{QStringLiteral("GIF files (*.gif)|*.gif"),
                      QStringLiteral("Palette Files (RIFF & JASC) (*.pal)|*.pal"),
                      QStringLiteral("Photoshop Palettes (*.act)|*.act")};
  // For a .act file, move(2, 0) gives the order Photoshop, GIF, RIFF & JASC.
  filters.move(filterIndex - 1, 0);
  const QString chosen = platform::Dialogs::instance().openFileName(
      this, QString(), m_reg->ReadString(QString(), QStringLiteral("InitialDir"), QString()),
      filters.join(QLatin1Char('|')));
  // On cancel, the palette and the list stay as they were.
  if (chosen.isEmpty())
    return;
  m_paletteFile = chosen;
  LoadCurrentPalette();
  const QFileInfo info(chosen);
  // The chosen file's folder becomes both the stored start folder and the folder the list shows,
  // and the list then selects the chosen name.
  const QString folder = info.absolutePath() + QLatin1Char('/');
  m_reg->WriteString(QString(), QStringLiteral("InitialDir"), folder);
  FillPaletteList(folder);
  cmbPal->setCurrentIndex(
      cmbPal->findText(info.fileName(), Qt::MatchFixedString | Qt::MatchCaseSensitive));
}

void TfrmColorPicker::btnMoreColorClick()
{
  // Toggles the spectrum panel. The width is set from the panel's position before the panel is
  // shown or hidden, and the stored flag comes from its new state.
  if (!pnlSpectrum->isHidden()) {
    setClientWidth(pnlSpectrum->x() - 2);
    btnFind->setToolTip(QStringLiteral("Find nearest color in palette"));
  } else {
    // The spectrum is drawn once, on first opening.
    if (!m_spectrumBuilt)
      BuildSpectrum();
    setClientWidth(pnlSpectrum->x() + pnlSpectrum->width());
    // On opening, the markers move to the current colour's point in the spectrum, or to the
    // nearest one.
    SearchSpectrum(true);
    btnFind->setToolTip(QStringLiteral("Find nearest color in palette and spectrum"));
  }
  pnlSpectrum->setHidden(!pnlSpectrum->isHidden());
  m_reg->WriteString(QString(), QStringLiteral("Show "), BoolToText(!pnlSpectrum->isHidden()));
}

// ---------------------------------------------------------------------------
// Spectrum

void TfrmColorPicker::BuildSpectrum()
{
  // DrawSpectrum draws into this image, and the widget then takes whatever height the image has
  // afterwards.
  QImage spectrum(imgSpectrum->width(), 1, QImage::Format_RGB32);
  DrawSpectrum(spectrum, 65);
  imgSpectrum->resize(imgSpectrum->width(), spectrum.height());
  // The picture keeps the size it was made with: the last rows fall away.
  QPainter p(&imgSpectrum->Picture);
  p.drawImage(0, 0, spectrum);
  p.end();
  m_spectrumBuilt = true;

  TGradientTable greys;
  // A black-to-white gradient across the strip's 91 px width. qMin keeps the index within the
  // table's 256 entries.
  FillGradient(greys, 0, imgGreys->width() - 1, Triple(0, 0, 0), Triple(255, 255, 255));
  QImage strip(imgGreys->width(), 1, QImage::Format_RGB32);
  for (int x = 0; x < strip.width(); ++x)
    strip.setPixel(x, 0, toQColor(greys.values[std::size_t(qMin(x, 255))]).rgb());
  // The one-row strip is stretched to fill the whole 91 by 26 picture.
  imgGreys->Picture = strip.scaled(91, 26);
  imgSpectrum->update();
  imgGreys->update();
}

void TfrmColorPicker::SelectSpectrumPoint(int x, int y)
{
  // m_mark records the point for the arrow keys, the marker drags and SearchSpectrum's early
  // return.
  SetCurrentColour(PixelColour(imgSpectrum->Picture, x, y));
  m_mark = QPoint(x, y);
}

void TfrmColorPicker::PlaceMarkers(int x, int y)
{
  // The markers stand 6 px right of and 3 px below the point, and the drag handlers subtract the
  // same offsets.
  triHoriz->move(x + 6, triHoriz->y());
  triVert->move(triVert->x(), y + 3);
}

void TfrmColorPicker::clampToClip(int& x, int& y) const
{
  // With no drag in progress, coordinates pass through unchanged. During a drag, QRect's right()
  // and bottom() are width-1 and height-1, so points stay on the picture.
  if (!m_clipTo)
    return;
  x = qBound(m_clip.left(), x, m_clip.right());
  y = qBound(m_clip.top(), y, m_clip.bottom());
}

void TfrmColorPicker::SearchSpectrum(bool nearest)
{
  const TColor target = CurrentColour();
  // Nothing to do when the marked point already has this colour; otherwise the search runs under a
  // busy cursor.
  if (PixelColour(imgSpectrum->Picture, m_mark.x(), m_mark.y()) == ColorToRGB(target))
    return;
  BusyCursor();
  const std::optional<QPoint> point = SearchSpectrumPoint(
      imgSpectrum->Picture, imgSpectrum->width(), imgSpectrum->height(), target, nearest);
  // If no point is found, the markers and the colour stay unchanged.
  if (point) {
    PlaceMarkers(point->x(), point->y());
    SelectSpectrumPoint(point->x(), point->y());
  }
  NormalCursor();
}

void TfrmColorPicker::btnFindClick()
{
  // With the spectrum open it is searched first, which can change the current colour before the
  // grid search reads it.
  if (btnMoreColor->isChecked())
    SearchSpectrum(true);
  const TColor target = CurrentColour();
  const QPoint cell = FindNearestCell(
      16, 16, [this](int c, int r) { return grid1->ColorCell(c, r); }, target);
  // A negative column means no cell was found.
  if (cell.x() < 0)
    return;
  if (grid1->Col() == cell.x() && grid1->Row() == cell.y())
    grid1SelectCell(cell.x(), cell.y()); // no move, so no selection event
  else
    grid1->setCurrent(cell.x(), cell.y());
  grid1->setFocus();
}

void TfrmColorPicker::pnlSpectrumMouseUp(int x, int y)
{
  // A left release on the margin above the picture moves the horizontal marker to the pointer, and
  // one on the left margin moves the vertical marker; the point follows the marker.
  if (y <= 14 && x >= 16 && x <= 216) {
    triHoriz->move(x - 8, triHoriz->y());
    SelectSpectrumPoint(triHoriz->x() - 7, m_mark.y());
  } else if (x <= 14 && y >= 16 && y <= 104) {
    triVert->move(triVert->x(), y - 8);
    SelectSpectrumPoint(m_mark.x(), triVert->y() - 7);
  }
}

bool TfrmColorPicker::FormKeyDown(QKeyEvent* event, QWidget* target)
{
  if (isPasteKey(event) && QApplication::clipboard()->mimeData() &&
      QApplication::clipboard()->mimeData()->hasText()) {
    // A hex paste goes to any of the three hex edits. A decimal paste goes only to the red edit,
    // since it fills all three from one "r,g,b" string.
    if (target == txtHexRed || target == txtHexGreen || target == txtHexBlue)
      return txtHexPaste();
    if (target == txtRed)
      return txtRedPaste();
    // Other targets paste as usual.
    return false;
  }
  const int key = event->key();
  if (key != Qt::Key_Up && key != Qt::Key_Down && key != Qt::Key_Left && key != Qt::Key_Right)
    return false;
  // Arrows move the spectrum point only while the spectrum is open; otherwise they go to the
  // focused widget.
  if (!btnMoreColor->isChecked())
    return false;
  const int step =
      (event->modifiers() & Qt::ControlModifier)
          ? m_reg->ReadInteger(QString(), QStringLiteral(" Arrow Key Movement"), kArrowStepDefault)
          : 1;
  QPoint p = m_mark;
  if (key == Qt::Key_Down)
    p.ry() += step;
  else if (key == Qt::Key_Up)
    p.ry() -= step;
  else if (key == Qt::Key_Left)
    p.rx() -= step;
  else
    p.rx() += step;
  // A step that would leave the picture is dropped, yet the key is still reported as handled. From
  // (5, 5), Ctrl+Left with the default 10 reaches (-5, 5), so nothing moves.
  if (p.x() >= 0 && p.x() < imgSpectrum->width() && p.y() >= 0 && p.y() < imgSpectrum->height()) {
    PlaceMarkers(p.x(), p.y());
    SelectSpectrumPoint(p.x(), p.y());
  }
  return true;
}

// ---------------------------------------------------------------------------
// Screen sampling

void TfrmColorPicker::btnSampleClick()
{
  // Sampling lasts until endSampling runs, from the next mouse release on the dialog or from done.
  m_sampling = true;
  const QCursor cursor = platform::ScreenCursor::cursor(PickerArt::SampleCursorId);
  platform::ScreenCursor::set(PickerArt::SampleCursorId);
  // The only way the cursor shows, and moves are seen, over other programs;
  // moves without a button come only with tracking.
  setMouseTracking(true);
  grabMouse(cursor);
}

void TfrmColorPicker::endSampling()
{
  if (m_sampling) {
    m_sampling = false;
    btnSample->setChecked(false);
    setMouseTracking(false);
  }
  // The sample cursor is reset, and a grab held by this dialog released, whether or not sampling
  // was on.
  platform::ScreenCursor::set(0);
  if (QWidget::mouseGrabber() == this)
    releaseMouse();
}

void TfrmColorPicker::sampleScreenAt(const QPoint& globalPos)
{
  // Nothing changes where the screen can't be read at that point.
  if (const std::optional<QRgb> pixel = platform::ScreenSource::instance().pixel(globalPos))
    SetCurrentColour(RGBToTColor(qRed(*pixel), qGreen(*pixel), qBlue(*pixel)));
}

void TfrmColorPicker::mousePressEvent(QMouseEvent* event)
{
  QDialog::mousePressEvent(event);
}

bool TfrmColorPicker::eventFilter(QObject* watched, QEvent* event)
{
  if (watched == btnSample && event->type() == QEvent::MouseButtonPress) {
    // Shift or the right button starts sampling on the press itself.
    auto* e = static_cast<QMouseEvent*>(event);
    // Returning true swallows the press, so the button doesn't also handle it as the start of a
    // click.
    if ((e->modifiers() & Qt::ShiftModifier) || e->button() == Qt::RightButton) {
      btnSample->setChecked(true);
      guarded([&] { btnSampleClick(); });
      return true;
    }
  } else if (watched == pnlSpectrum && event->type() == QEvent::MouseButtonRelease) {
    auto* e = static_cast<QMouseEvent*>(event);
    // Only left releases count, and only those on the panel itself, not on the pictures over it.
    if (e->button() == Qt::LeftButton)
      guarded(
          [&] { pnlSpectrumMouseUp(e->position().toPoint().x(), e->position().toPoint().y()); });
  }
  return QDialog::eventFilter(watched, event);
}

void TfrmColorPicker::mouseMoveEvent(QMouseEvent* event)
{
  // A move with the left button held samples the screen, and so does any move while sampling,
  // since tracking delivers moves with no button down.
  if ((event->buttons() & Qt::LeftButton) || m_sampling)
    guarded([&] { sampleScreenAt(event->globalPosition().toPoint()); });
  QDialog::mouseMoveEvent(event);
}

void TfrmColorPicker::mouseReleaseEvent(QMouseEvent* event)
{
  // The mouse-up ends sampling; the click that follows frees the pointer.
  endSampling();
  QDialog::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------------------
// Custom colours and schemes

QString TfrmColorPicker::schemeKey() const
{
  const QString scheme = cmbSchemes->currentText();
  // [Default], or no selection, uses the base key; any other scheme is a subkey of it, such as
  // "Custom Colours\Warm".
  return scheme == kDefaultScheme || scheme.isEmpty() ? kCustomColours
                                                      : kCustomColours + QLatin1Char('\\') + scheme;
}

void TfrmColorPicker::LoadSchemes()
{
  const QString root = RegKey + QLatin1Char('\\') + kCustomColours;
  QStringList names;
  try {
    // The base key is created so that its subkeys can be listed; a failure is ignored and the
    // listing goes ahead.
    m_reg->store().createKey(root);
  } catch (const std::exception&) {
  }
  names = m_reg->store().subkeys(root);
  // [Default] is not a stored key, so it is added by hand.
  names << kDefaultScheme;
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  cmbSchemes->clear();
  cmbSchemes->addItems(names);
  const QString last = m_reg->ReadString(QString(), QStringLiteral("Last Scheme"), kDefaultScheme);
  // MatchFixedString without MatchCaseSensitive finds the stored name whatever its case.
  int index = cmbSchemes->findText(last, Qt::MatchFixedString);
  if (index < 0)
    index = cmbSchemes->findText(kDefaultScheme, Qt::MatchFixedString);
  cmbSchemes->setCurrentIndex(index);
  LoadCustomColours();
}

QList<TCustomColourPanel*> TfrmColorPicker::customPanels() const
{
  return pnlCustom->findChildren<TCustomColourPanel*>(Qt::FindDirectChildrenOnly);
}

void TfrmColorPicker::LoadCustomColours()
{
  const QString key = schemeKey();
  // Counts the values stored for the scheme, and only that many panels, from the first, are read.
  // Three values fill panels 0 to 2 from the names "0", "1" and "2".
  const qsizetype present = m_reg->ReadSection(key).size();
  // The old panels are deleted and m_popupPanel is cleared, since it may point at one of them.
  for (TCustomColourPanel* p : customPanels())
    delete p;
  m_popupPanel = nullptr;
  for (int k = 0; k < 16; ++k) {
    // Each panel gets k + 1; SaveCustomColours writes only panels whose Tag is above 0.
    auto* panel = new TCustomColourPanel(pnlCustom, k + 1);
    panel->setToolTip(QString());
    panel->OnClick = [this](TCustomColourPanel* p) { SetCurrentColour(p->Colour()); };
    panel->OnPopup = [this](TCustomColourPanel* p, const QPoint& at) {
      m_popupPanel = p;
      mnuPop->popup(at);
    };
    if (present > k)
      SetCustomColour(panel, m_reg->ReadInteger(key, QString::number(k), clWhite));
    panel->show();
  }
}

void TfrmColorPicker::SetCustomColour(TCustomColourPanel* panel, TColor colour)
{
  panel->setColour(colour);
  // The hint shows the colour as hex and as RGB text, on two lines.
  panel->setToolTip(QLatin1Char('#') + ColorToHex(colour) + QStringLiteral("\r\n") +
                    ColorToRGBText(colour));
}

void TfrmColorPicker::SaveCustomColours()
{
  const QString key = schemeKey();
  // Names run from "0" with no gaps over the panels written, matching how LoadCustomColours reads
  // the first N.
  int counter = 0;
  for (TCustomColourPanel* p : customPanels()) {
    if (p->Tag() <= 0)
      continue;
    m_reg->WriteInteger(key, QString::number(counter), p->Colour());
    ++counter;
  }
}

void TfrmColorPicker::mnuPopAddClick()
{
  // Does nothing when no panel opened the menu, for example after the panels were rebuilt.
  if (!m_popupPanel)
    return;
  SetCustomColour(m_popupPanel, CurrentColour());
  SaveCustomColours();
}

void TfrmColorPicker::mnuPopDeleteClick()
{
  if (!m_popupPanel)
    return;
  // The slot becomes white with no hint, and the save that follows stores it as white.
  m_popupPanel->setColour(clWhite);
  m_popupPanel->setToolTip(QString());
  SaveCustomColours();
}

void TfrmColorPicker::mnuPopClearClick()
{
  if (!ConfirmYesNo(QStringLiteral("Are you sure you want to clear all custom colors ?")))
    return;
  for (TCustomColourPanel* p : customPanels()) {
    // Only panels with a positive Tag are cleared, the same ones SaveCustomColours writes.
    if (p->Tag() > 0) {
      p->setColour(clWhite);
      p->setToolTip(QString());
    }
  }
}

bool TfrmColorPicker::validSchemeName(const QString& name) const
{
  // Empty names are refused, and so are names already in the list, compared without regard to
  // case.
  if (name.isEmpty() || cmbSchemes->findText(name, Qt::MatchFixedString) >= 0)
    return false;
  // A "\" would name a nested key, and the store refuses control characters
  // and overlong names: such a scheme could never be saved.
  return !name.contains(QLatin1Char('\\')) &&
         platform::reg::keyPathProblem({kCustomColours, name}).isEmpty();
}

void TfrmColorPicker::btnAddSchemeClick()
{
  QString name;
  if (!platform::Dialogs::instance().inputQuery(
          QStringLiteral("New Scheme Name"), QStringLiteral("Please choose a name for this scheme"),
          name))
    return;
  if (!validSchemeName(name))
    return;
  cmbSchemes->addItem(name);
  QStringList items;
  // The list is rebuilt in sorted order with the new name among the others, and the new scheme is
  // then selected.
  for (int i = 0; i < cmbSchemes->count(); ++i)
    items << cmbSchemes->itemText(i);
  std::sort(items.begin(), items.end(), [](const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  cmbSchemes->clear();
  cmbSchemes->addItems(items);
  cmbSchemes->setCurrentIndex(
      cmbSchemes->findText(name, Qt::MatchFixedString | Qt::MatchCaseSensitive));
  // A new scheme has no stored values yet, so none of its panels is read from the store.
  LoadCustomColours();
}

void TfrmColorPicker::cmbSchemesClick()
{
  // The choice is stored for LoadSchemes to select again at the next start.
  m_reg->WriteString(QString(), QStringLiteral("Last Scheme"), cmbSchemes->currentText());
  LoadCustomColours();
}

void TfrmColorPicker::btnDeleteSchemeClick()
{
  const QString scheme = cmbSchemes->currentText();
  if (scheme == kDefaultScheme) {
    platform::Dialogs::instance().showMessage(
        QStringLiteral("The [Default] scheme cannot be deleted."));
    return;
  }
  if (!ConfirmYesNo(QStringLiteral("Are you sure you want to remove this scheme ?")))
    return;
  // Removes the scheme's stored colours; the combo then drops it and falls back to [Default].
  m_reg->EraseSection(kCustomColours + QLatin1Char('\\') + scheme);
  cmbSchemes->removeItem(cmbSchemes->currentIndex());
  for (TCustomColourPanel* p : customPanels())
    delete p;
  m_popupPanel = nullptr;
  cmbSchemes->setCurrentIndex(cmbSchemes->findText(kDefaultScheme, Qt::MatchFixedString));
  LoadCustomColours();
}

void TfrmColorPicker::mnuFadeClick()
{
  // The flag only affects later palette changes, through ShowPalette.
  m_fade = !m_fade;
  m_reg->WriteString(QString(), QStringLiteral("Fade"), BoolToText(m_fade));
  mnuFade->setChecked(m_fade);
}

bool TfrmColorPicker::txtHexPaste()
{
  QString text = QApplication::clipboard()->text();
  text.remove(QLatin1Char('#'));
  // For example, "#1A2B3C" becomes "1A2B3C". Any six characters pass here, and each pair then goes
  // through its edit's hex check.
  text = TrimQuotes(text.trimmed());
  if (text.size() != 6) {
    platform::Dialogs::instance().showMessage(text +
                                              QStringLiteral(" is not a valid HTML color code."));
    return false;
  }
  txtHexRed->setText(text.mid(0, 2));
  txtHexGreen->setText(text.mid(2, 2));
  txtHexBlue->setText(text.mid(4, 2));
  return true;
}

bool TfrmColorPicker::txtRedPaste()
{
  const QString text = QApplication::clipboard()->text();
  // Text without a comma, or without exactly three parts, is reported as not handled here.
  if (!text.contains(QLatin1Char(',')))
    return false;
  QStringList pieces;
  SplitString(text, QStringLiteral(","), pieces);
  if (pieces.size() != 3)
    return false;
  // For example, "12,34,56" puts 12, 34 and 56 in the red, green and blue edits, whose handlers
  // then judge each piece.
  txtRed->setText(pieces[0]);
  txtGreen->setText(pieces[1]);
  txtBlue->setText(pieces[2]);
  return true;
}

void TfrmColorPicker::btnZoomClick()
{
  setFocus();
  if (!m_zoom)
    m_zoom = new TfrmZoom(this);
  // The magnifier uses this dialog's store for its saved position.
  m_zoom->Reg = m_reg.get();
  m_zoom->RestorePosition();
  m_zoom->exec();
  // The magnifier runs modally, so the button is lifted only once it has closed.
  btnZoom->setChecked(false);
}

// ---------------------------------------------------------------------------

bool RunColourPickerDialog(QWidget* parent, std::optional<TColor> start, TColor& chosen)
{
  Q_UNUSED(parent); // created without owner, as the panel's dialog always was
  TfrmColorPicker dialog;
  // The start colour is applied before exec, so the edits and the swatch show it when the dialog
  // opens.
  if (start)
    dialog.SetCurrentColour(*start);
  if (dialog.exec() != QDialog::Accepted)
    return false;
  // chosen is written only when the dialog was accepted.
  chosen = dialog.ChosenColour;
  return true;
}
