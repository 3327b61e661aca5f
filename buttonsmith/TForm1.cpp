#include "buttonsmith/TForm1.h"

#include "buttonsmith/EditorRules.h"
#include "buttonsmith/ViewCanvas.h"
#include "common/Fonts.h"
#include "common/HostLink.h"
#include "common/MouseTrackBar.h"
#include "common/WhatsThis.h"
#include "imagelib/PMultiImage.h"
#include "imagelib/SaveTarget.h"
#include "platform/Dialogs.h"
#include "platform/Folders.h"
#include "platform/FormScale.h"
#include "platform/Help.h"
#include "platform/ShownText.h"
#include "platform/UserFiles.h"

#include <QApplication>
#include <QBuffer>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QImageWriter>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>

using namespace buttonsmith;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString toolTitle = u"Buttonsmith"_s;
const QString captionPrefix = u"Buttonsmith - "_s;
const QString workBmp = u"~ITtemp.bmp"_s;
const QString workJpg = u"~ITtemp.jpg"_s;
const QString compressBmp = u"cmprtemp.bmp"_s;
const QString compressJpg = u"cmprtemp.jpg"_s;
const QString tooLargeText =
    u"The Buttonsmith can only load images up to 800x600 pixels. Please use a paint program to "
    u"reduce the size of your image and try again"_s;
constexpr int kMenuHeight = 20;

QString snapshotName(int step)
{
  return u"~IT%1.bmp"_s.arg(step);
}

// A number typed into a digits-only field; -1 when there is none. Values
// too long to hold count as very large.
qint64 fieldNumber(const QLineEdit* edit)
{
  const QString text = edit->text();
  if (text.isEmpty())
    return -1;
  bool ok = false;
  const qint64 n = text.toLongLong(&ok);
  return ok ? n : std::numeric_limits<qint64>::max();
}

QIcon toolGlyph(const QString& kind)
{
  QPixmap pm(24, 24);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(QColor(32, 32, 96), 2);
  p.setPen(pen);
  if (kind == u"open") {
    p.setBrush(QColor(255, 216, 96));
    p.drawRect(3, 8, 17, 12);
    p.drawRect(3, 5, 7, 3);
  } else if (kind == u"crop") {
    p.drawLine(7, 2, 7, 17);
    p.drawLine(7, 17, 22, 17);
    p.drawLine(2, 7, 17, 7);
    p.drawLine(17, 7, 17, 22);
  } else if (kind == u"resize") {
    p.drawRect(3, 3, 18, 18);
    p.drawLine(8, 16, 16, 8);
    p.drawLine(16, 8, 11, 8);
    p.drawLine(16, 8, 16, 13);
  } else if (kind == u"fade") {
    for (int i = 0; i < 4; ++i) {
      p.setPen(QPen(QColor(40 + 50 * i, 40 + 50 * i, 120 + 30 * i), 2));
      p.drawRect(3 + 2 * i, 3 + 2 * i, 18 - 4 * i, 18 - 4 * i);
    }
  } else if (kind == u"text") {
    QFont f = FontFromDescription(u"Times New Roman"_s, 14, 0, fsBold);
    p.setFont(f);
    p.drawText(QRect(0, 0, 24, 24), Qt::AlignCenter, u"A"_s);
  } else if (kind == u"save") {
    p.setBrush(QColor(96, 128, 200));
    p.drawRect(3, 3, 18, 18);
    p.setBrush(Qt::white);
    p.drawRect(7, 3, 10, 7);
  } else if (kind == u"undo") {
    p.drawArc(QRect(5, 6, 14, 13), 90 * 16, -200 * 16);
    p.drawLine(12, 6, 7, 3);
    p.drawLine(12, 6, 8, 10);
  }
  return QIcon(pm);
}

QLabel* label(QWidget* parent, const QString& text, int x, int y, int w = -1, int h = 16)
{
  auto* l = new QLabel(text, parent);
  if (w < 0) {
    // As wide as its text; as high as a line of the face the form is laid
    // out for (the form grows with the desktop's face, this line with it).
    l->setGeometry(x, y, l->sizeHint().width(), 13);
  } else {
    l->setGeometry(x, y, w, h);
  }
  return l;
}

QLabel* swatch(QWidget* parent, int x, int y, int w, int h)
{
  auto* l = new QLabel(parent);
  l->setGeometry(x, y, w, h);
  l->setAutoFillBackground(true);
  l->setFrameShape(QFrame::Box);
  return l;
}

void setSwatchColour(QLabel* l, const QColor& colour)
{
  QPalette pal = l->palette();
  pal.setColor(QPalette::Window, colour);
  l->setPalette(pal);
}

QToolButton* styleButton(QWidget* parent, const QString& text, const QString& hint, int x, int y,
                         int w = 23)
{
  auto* b = new QToolButton(parent);
  b->setText(text);
  b->setToolTip(hint);
  b->setCheckable(true);
  b->setGeometry(x, y, w, 23);
  return b;
}

// Why a name cannot be read as a picture file at all; empty for a file.
QString notAFileText(const QString& file)
{
  const QFileInfo info(file);
  if (info.isFile())
    return QString();
  if (info.isDir())
    return u"The file %1 cannot be opened as a picture: it is a folder."_s.arg(file);
  if (info.exists())
    return u"The file %1 cannot be opened as a picture: it is a pipe, a device or a socket, not a "
           u"file."_s.arg(file);
  return u"The file %1 was not found."_s.arg(file);
}

// What a picture reader reported while it ran, as a message naming the file.
class ReadReport {
public:
  ReadReport(TPMultiImage& reader, const QString& file) : m_reader(reader), m_file(file)
  {
    m_reader.OnIlibError = [this](TPMultiImage*, qint16, const QString& text, const char*) {
      m_reported = true;
      m_reason = text;
    };
  }
  ~ReadReport() { m_reader.OnIlibError = nullptr; }
  ReadReport(const ReadReport&) = delete;
  ReadReport& operator=(const ReadReport&) = delete;

  bool reported() const { return m_reported; }
  // The file could not be read at all.
  QString unreadable() const
  {
    if (m_reason.isEmpty())
      return u"The file %1 cannot be read as a picture."_s.arg(m_file);
    QString why = m_reason;
    why[0] = why[0].toLower();
    return u"The file %1 cannot be read as a picture: %2."_s.arg(m_file, why);
  }
  // A picture came back, but not all of the file could be read: what is
  // shown is the part before the damage.
  QString partial() const
  {
    static const QStringList topFirst = {u"JPG"_s, u"JPEG"_s, u"JPE"_s,
                                         u"GIF"_s, u"PNG"_s,  u"PCX"_s};
    const bool top = topFirst.contains(QFileInfo(m_file).suffix().toUpper());
    return u"The file %1 is damaged or ends too early: only %2 could be read."_s.arg(
        m_file, top ? u"the top part"_s : u"part of it"_s);
  }

private:
  TPMultiImage& m_reader;
  QString m_file;
  bool m_reported = false;
  QString m_reason;
};

} // namespace

// The hourglass for the length of a piece of work.
class TForm1::Hourglass {
public:
  Hourglass() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~Hourglass() { QApplication::restoreOverrideCursor(); }
  Hourglass(const Hourglass&) = delete;
  Hourglass& operator=(const Hourglass&) = delete;
};

TForm1::TForm1(QWidget* parent) : TGradientForm(parent)
{
  chooseColour = [this](const QColor& initial) -> std::optional<QColor> {
    const QColor c = QColorDialog::getColor(initial, this);
    if (!c.isValid())
      return std::nullopt;
    return c;
  };
  buildForm();
  for (QLineEdit* edit : findChildren<QLineEdit*>())
    edit->installEventFilter(this);
  FormCreate();
}

TForm1::~TForm1()
{
  // Also when the host's quit message ended the program and no close
  // handler ran: the work files go with their folder.
  if (m_workFolder)
    m_workFolder->remove();
}

// --- The form ------------------------------------------------------------

void TForm1::buildForm()
{
  setCaption(u"Buttonsmith - v1.21"_s);
  setBorderStyle(bsSingle);
  setBorderIcons(biSystemMenu | biMinimize | biMaximize | biHelp);
  setFont(FontFromDescription(u"MS Sans Serif"_s, 8));
  setClientSize(417, 319 + kMenuHeight);
  QWidget* client = contentsWidget();
  client->setFont(font());

  buildMenus();

  pnlBottom = new QFrame(client);
  pnlBottom->setGeometry(0, kMenuHeight + 239, 417, 80);
  pnlLeft = new QFrame(client);
  pnlLeft->setFrameShape(QFrame::Panel);
  pnlLeft->setFrameShadow(QFrame::Raised);
  pnlLeft->setGeometry(0, kMenuHeight, 40, 239);

  ScrollBox1 = new QScrollArea(client);
  ScrollBox1->setGeometry(40, kMenuHeight, 377, 239);
  ScrollBox1->setWidgetResizable(false);
  ScrollBox1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Image1 = new ViewCanvas(this);
  Image1->resize(0, 0);
  ScrollBox1->setWidget(Image1);
  Image1->hide();

  // The base image and the probe that checks a file before it replaces it.
  imgTempLoad = new TPMultiImage(client);
  imgTempLoad->setObjectName(u"imgTempLoad"_s);
  imgTempLoad->setILUndo(false);
  imgTempLoad->hide();
  m_probe = new TPMultiImage(client);
  m_probe->setILUndo(false);
  m_probe->hide();

  struct ButtonRow {
    QToolButton** button;
    const char* name;
    const char* hint;
    const char* glyph;
    int tag;
    bool grouped;
  };
  const ButtonRow rows[] = {
      {&btnLoad1, "btnLoad1", "Open", "open", 3, false},
      {&btnCrop1, "btnCrop1", "Crop", "crop", 2, true},
      {&btnResize1, "btnResize1", "Resize", "resize", 7, true},
      {&btnBevel1, "btnBevel1", "Border Fade", "fade", 5, true},
      {&btnText1, "btnText1", "Add Text", "text", 6, true},
      {&btnSave1, "btnSave1", "Save", "save", 8, true},
      {&btnRestore1, "btnRestore1", "Undo", "undo", 11, false},
  };
  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  int y = 2;
  for (const ButtonRow& row : rows) {
    auto* b = new QToolButton(pnlLeft);
    b->setObjectName(QString::fromLatin1(row.name));
    b->setToolTip(QString::fromLatin1(row.hint));
    b->setIcon(toolGlyph(QString::fromLatin1(row.glyph)));
    b->setIconSize(QSize(24, 24));
    b->setGeometry(2, y, 35, 33);
    SetControlTag(b, row.tag);
    if (row.grouped) {
      b->setCheckable(true);
      group->addButton(b);
    }
    b->setEnabled(!row.grouped && row.tag == 3);
    b->installEventFilter(this);
    *row.button = b;
    y += 33;
  }
  connect(btnLoad1, &QToolButton::clicked, this, [this] { btnLoad1Click(); });
  connect(btnCrop1, &QToolButton::clicked, this, [this] { btnCrop1Click(); });
  connect(btnResize1, &QToolButton::clicked, this, [this] { btnResize1Click(); });
  connect(btnBevel1, &QToolButton::clicked, this, [this] { btnBevel1Click(); });
  connect(btnText1, &QToolButton::clicked, this, [this] { btnText1Click(); });
  connect(btnSave1, &QToolButton::clicked, this, [this] { btnSave1Click(); });
  connect(btnRestore1, &QToolButton::clicked, this, [this] { btnRestoreClick(); });

  PageControl1 = new QStackedWidget(pnlBottom);
  PageControl1->setGeometry(2, 1, 412, 78);
  TabSheet1 = new QWidget;
  TabSheet1->setObjectName(u"TabSheet1"_s);
  PageControl1->addWidget(TabSheet1);
  buildTextPage();
  buildResizePage();
  buildBevelPage();
  buildCropPage();
  buildCompressPage();
}

void TForm1::buildMenus()
{
  MainMenu1 = new QMenuBar(contentsWidget());
  MainMenu1->setGeometry(0, 0, 417, kMenuHeight);
  mnuFile = MainMenu1->addMenu(u"&File"_s);
  mnuFile->addAction(u"&Open"_s, QKeySequence(u"Ctrl+O"_s), this, [this] { Open1Click(); });
  mnuFile->addAction(u"&Save"_s, QKeySequence(u"Ctrl+S"_s), this, [this] { Save1Click(); });
  mnuFile->addSeparator();
  mnuFile->addAction(u"&Undo"_s, QKeySequence(u"Ctrl+Z"_s), this, [this] { UndoLast(); });
  mnuFile->addSeparator();
  mnuFile->addAction(u"E&xit"_s, QKeySequence(u"Ctrl+Q"_s), this, [this] { Exit1Click(); });
  mnuEffects = MainMenu1->addMenu(u"&Effects"_s);
  mnuEffects->addAction(u"&Border Fade"_s, QKeySequence(u"Ctrl+B"_s), this,
                        [this] { Bevel1Click(); });
  mnuEffects->addAction(u"&Resize"_s, QKeySequence(u"Ctrl+R"_s), this, [this] { Resize1Click(); });
  mnuEffects->addAction(u"&Text"_s, QKeySequence(u"Ctrl+T"_s), this, [this] { Text1Click(); });
  mnuEffects->addAction(u"Cro&p"_s, QKeySequence(u"Ctrl+P"_s), this, [this] { Crop1Click(); });
  mnuEffects->menuAction()->setVisible(false);
  // The disabled actions of a hidden menu keep their shortcuts off.
  for (QAction* a : mnuEffects->actions())
    a->setEnabled(false);
  QAction* help = MainMenu1->addAction(u"&Help"_s);
  connect(help, &QAction::triggered, this, [this] { Help1Click(); });
  addActions(mnuFile->actions());
  addActions(mnuEffects->actions());
}

void TForm1::buildTextPage()
{
  tabText = new QWidget;
  tabText->setObjectName(u"tabText"_s);
  PageControl1->addWidget(tabText);
  QWidget* t = tabText;
  label(t, u"Font"_s, 4, 4);
  cmbFontList = new QComboBox(t);
  cmbFontList->setGeometry(4, 18, 140, 22);
  label(t, u"Size"_s, 150, 4);
  cmbFontSize = new QComboBox(t);
  cmbFontSize->setEditable(true);
  cmbFontSize->setInsertPolicy(QComboBox::NoInsert);
  cmbFontSize->addItems({u"8"_s, u"9"_s, u"10"_s, u"11"_s, u"12"_s, u"14"_s, u"16"_s, u"18"_s,
                         u"20"_s, u"22"_s, u"24"_s, u"26"_s, u"28"_s, u"36"_s, u"48"_s, u"72"_s});
  cmbFontSize->setCurrentText(u"20"_s);
  cmbFontSize->setGeometry(150, 18, 50, 22);
  cmbFontSize->lineEdit()->setValidator(
      new QRegularExpressionValidator(QRegularExpression(u"[0-9]{0,3}"_s), cmbFontSize));
  label(t, u"Colour"_s, 206, 4);
  lblColour = swatch(t, 206, 19, 25, 19);
  setSwatchColour(lblColour, m_textColour);
  lblColour->installEventFilter(this);
  label(t, u"Text"_s, 4, 42);
  txtText = new QLineEdit(t);
  txtText->setGeometry(4, 55, 196, 21);
  btnBold = styleButton(t, u"B"_s, u"Bold"_s, 240, 17);
  btnItalic = styleButton(t, u"I"_s, u"Italic"_s, 264, 17);
  btnUnderline = styleButton(t, u"U"_s, u"Underline"_s, 288, 17);
  QFont f = btnBold->font();
  f.setBold(true);
  btnBold->setFont(f);
  f = btnItalic->font();
  f.setItalic(true);
  btnItalic->setFont(f);
  f = btnUnderline->font();
  f.setUnderline(true);
  btnUnderline->setFont(f);
  btnCaption = styleButton(t, u"Caption"_s, u"Caption"_s, 206, 53, 50);
  btnCentre = styleButton(t, u"Centre"_s, u"Centre"_s, 258, 53, 46);
  btnCentreTop = styleButton(t, u"Top"_s, u"Centre Top"_s, 306, 53, 36);
  btnCentreBottom = styleButton(t, u"Bottom"_s, u"Centre Bottom"_s, 344, 53, 50);

  connect(cmbFontList, &QComboBox::currentTextChanged, this, [this] { cmbFontListChange(); });
  connect(cmbFontSize, &QComboBox::currentTextChanged, this, [this] { cmbFontSizeChange(); });
  connect(txtText, &QLineEdit::textChanged, this, [this] { txtTextChange(); });
  connect(btnBold, &QToolButton::clicked, this, [this] { btnBoldClick(); });
  connect(btnItalic, &QToolButton::clicked, this, [this] { btnItalicClick(); });
  connect(btnUnderline, &QToolButton::clicked, this, [this] { btnUnderlineClick(); });
  connect(btnCaption, &QToolButton::clicked, this, [this] {
    for (QToolButton* b : {btnCentre, btnCentreTop, btnCentreBottom})
      b->setChecked(false);
    btnCaptionClick();
  });
  for (QToolButton* b : {btnCentre, btnCentreTop, btnCentreBottom}) {
    connect(b, &QToolButton::clicked, this, [this, b] {
      // One group that allows all up: at most one placement is down.
      for (QToolButton* other : {btnCaption, btnCentre, btnCentreTop, btnCentreBottom})
        if (other != b)
          other->setChecked(false);
      btnCentreClick();
    });
  }
  SetControlTag(txtText, 14);
  SetControlTag(lblColour, 21);
  SetControlTag(btnBold, 22);
  SetControlTag(btnItalic, 23);
  SetControlTag(btnUnderline, 24);
  SetControlTag(btnCentreTop, 25);
  SetControlTag(btnCentre, 26);
  SetControlTag(btnCentreBottom, 27);
  SetControlTag(btnCaption, 28);
  for (QObject* o :
       std::initializer_list<QObject*>{txtText, btnBold, btnItalic, btnUnderline, btnCentreTop,
                                       btnCentre, btnCentreBottom, btnCaption})
    o->installEventFilter(this);
}

void TForm1::buildResizePage()
{
  tabResize = new QWidget;
  tabResize->setObjectName(u"tabResize"_s);
  PageControl1->addWidget(tabResize);
  auto* box = new QGroupBox(u"Resize"_s, tabResize);
  box->setGeometry(4, 0, 300, 74);
  label(box, u"Height"_s, 10, 20);
  txtHeight = new QLineEdit(box);
  txtHeight->setGeometry(50, 17, 60, 21);
  label(box, u"Width"_s, 10, 46);
  txtWidth = new QLineEdit(box);
  txtWidth->setGeometry(50, 43, 60, 21);
  for (QLineEdit* e : {txtHeight, txtWidth})
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(u"[0-9]*"_s), e));
  chkProp = new QCheckBox(u"Proportional"_s, box);
  chkProp->setGeometry(125, 19, 100, 18);
  chkProp->setChecked(true);
  SetControlTag(chkProp, 0);
  chkProp->installEventFilter(this);
  btnResizeOk = new QPushButton(u"Resize"_s, tabResize);
  btnResizeOk->setGeometry(320, 40, 75, 25);
  btnResizeOk->setDefault(true);
  btnResizeOk->setAutoDefault(true);
  connect(txtHeight, &QLineEdit::textChanged, this, [this] { txtHeightChange(); });
  connect(txtWidth, &QLineEdit::textChanged, this, [this] { txtWidthChange(); });
  connect(txtHeight, &QLineEdit::returnPressed, this, [this] { btnResizeOkClick(); });
  connect(txtWidth, &QLineEdit::returnPressed, this, [this] { btnResizeOkClick(); });
  connect(btnResizeOk, &QPushButton::clicked, this, [this] { btnResizeOkClick(); });
}

void TForm1::buildBevelPage()
{
  tabBevel = new QWidget;
  tabBevel->setObjectName(u"tabBevel"_s);
  PageControl1->addWidget(tabBevel);
  label(tabBevel, u"Border Width"_s, 8, 10);
  spnBevelWidth = new QSpinBox(tabBevel);
  spnBevelWidth->setRange(1, 40);
  spnBevelWidth->setValue(8);
  spnBevelWidth->setGeometry(8, 28, 60, 22);
  // Changed only by its arrows.
  spnBevelWidth->findChild<QLineEdit*>()->setReadOnly(true);
  SetControlTag(spnBevelWidth, 12);
  SetControlTag(spnBevelWidth->findChild<QLineEdit*>(), 12);
  spnBevelWidth->installEventFilter(this);
  spnBevelWidth->findChild<QLineEdit*>()->installEventFilter(this);
  label(tabBevel, u"Border Color"_s, 110, 10);
  lblBorderColor = swatch(tabBevel, 110, 27, 25, 25);
  setSwatchColour(lblBorderColor, m_borderColour);
  lblBorderColor->installEventFilter(this);
  btnBevelCreate = new QPushButton(u"Fade"_s, tabBevel);
  btnBevelCreate->setGeometry(320, 40, 75, 25);
  connect(btnBevelCreate, &QPushButton::clicked, this, [this] { btnBevelCreateClick(); });
}

void TForm1::buildCropPage()
{
  tabCrop = new QWidget;
  tabCrop->setObjectName(u"tabCrop"_s);
  PageControl1->addWidget(tabCrop);
  auto* box = new QGroupBox(u"Dimensions"_s, tabCrop);
  box->setGeometry(4, 0, 300, 74);
  label(box, u"Top:"_s, 10, 22);
  lblCTop = label(box, QString(), 60, 22, 60);
  label(box, u"Left:"_s, 10, 46);
  lblCLeft = label(box, QString(), 60, 46, 60);
  label(box, u"Height:"_s, 150, 22);
  lblCheight = label(box, QString(), 200, 22, 60);
  label(box, u"Width:"_s, 150, 46);
  lblCWidth = label(box, QString(), 200, 46, 60);
  btnCrop = new QPushButton(u"Crop"_s, tabCrop);
  btnCrop->setGeometry(320, 40, 75, 25);
  btnCrop->setEnabled(false);
  connect(btnCrop, &QPushButton::clicked, this, [this] { btnCropClick(); });
}

void TForm1::buildCompressPage()
{
  tabCompress = new QWidget;
  tabCompress->setObjectName(u"tabCompress"_s);
  PageControl1->addWidget(tabCompress);
  GroupBox2 = new QGroupBox(u"File Format"_s, tabCompress);
  GroupBox2->setGeometry(2, 0, 70, 74);
  optGif = new QRadioButton(u"GIF"_s, GroupBox2);
  optGif->setGeometry(8, 18, 55, 18);
  optJPEG = new QRadioButton(u"JPEG"_s, GroupBox2);
  optJPEG->setGeometry(8, 44, 55, 18);
  optJPEG->setChecked(true);
  SetControlTag(GroupBox2, 31);
  GroupBox2->installEventFilter(this);

  Panel1 = new QFrame(tabCompress);
  Panel1->setGeometry(76, 0, 334, 44);
  Panel1->setAutoFillBackground(true);
  QLabel* original = label(Panel1, u"Original:"_s, 2, 2);
  QLabel* compressed = label(Panel1, u"Compressed:"_s, 2, 22);
  // The sizes start clear of the longer caption in the font in use.
  const int sizeLeft = std::max(original->geometry().right(), compressed->geometry().right()) + 6;
  // Room for the largest size the page can show; the slider gives way when
  // the font in use needs more.
  const int sizeWidth =
      std::max(148 - sizeLeft, original->fontMetrics().horizontalAdvance(u"999999 bytes"_s) + 2);
  lblOrigSize = label(Panel1, QString(), sizeLeft, 2, sizeWidth);
  lblCompSize = label(Panel1, QString(), sizeLeft, 22, sizeWidth);
  const int sliderLeft = std::max(150, sizeLeft + sizeWidth + 2);
  const int sliderWidth = 330 - sliderLeft;
  MouseTrackBar1 = new TMouseTrackBar(Qt::Horizontal, Panel1);
  MouseTrackBar1->setGeometry(sliderLeft, 0, sliderWidth, 22);
  MouseTrackBar1->setRange(0, 95);
  MouseTrackBar1->setPosition(0);
  MouseTrackBar1->setPageSize(10);
  MouseTrackBar1->setFrequency(10);
  MouseTrackBar1->setTickPosition(QSlider::NoTicks);
  SetControlTag(MouseTrackBar1, 29);
  MouseTrackBar1->installEventFilter(this);
  label(Panel1, u"None"_s, sliderLeft, 24);
  QLabel* middle = label(Panel1, u"Compression"_s, sliderLeft, 24, sliderWidth);
  middle->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  QLabel* full = label(Panel1, u"Full"_s, sliderLeft, 24, sliderWidth);
  full->setAlignment(Qt::AlignRight | Qt::AlignTop);
  Panel2 = new QFrame(tabCompress);
  Panel2->setGeometry(Panel1->geometry());
  Panel2->setAutoFillBackground(true);
  Panel1->raise();

  txtSaveFilename = new QLineEdit(tabCompress);
  txtSaveFilename->setGeometry(76, 50, 226, 21);
  SetControlTag(txtSaveFilename, 30);
  txtSaveFilename->installEventFilter(this);
  btnSaveAs = new QToolButton(tabCompress);
  btnSaveAs->setToolTip(u"Save As"_s);
  btnSaveAs->setText(u"..."_s);
  btnSaveAs->setGeometry(304, 49, 23, 23);
  SetControlTag(btnSaveAs, 25);
  btnSaveAs->installEventFilter(this);
  btnSaveFile = new QPushButton(u"Save"_s, tabCompress);
  btnSaveFile->setGeometry(332, 48, 75, 25);

  connect(MouseTrackBar1, &TMouseTrackBar::mouseUp, this, [this] { MouseTrackBar1MouseUp(); });
  // A move by key or wheel previews once it ends, however it ends.
  connect(MouseTrackBar1, &TMouseTrackBar::moveEnded, this, [this] { MouseTrackBar1KeyUp(); });
  connect(optJPEG, &QRadioButton::clicked, this, [this] { optJPEGClick(); });
  connect(optGif, &QRadioButton::clicked, this, [this] { optGifClick(); });
  connect(btnSaveAs, &QToolButton::clicked, this, [this] { btnSaveAsClick(); });
  connect(btnSaveFile, &QPushButton::clicked, this, [this] { btnSaveFileClick(); });
}

void TForm1::FormCreate()
{
  SetUpFonts();
  showPage(TabSheet1);
  m_view = QImage(kViewSize, kViewSize, QImage::Format_RGB32);
  m_view.fill(Qt::white);
  m_font = FontFromDescription(cmbFontList->currentText(), 20);
  m_work = QImage();
  m_workFolder = std::make_unique<WorkFolder>(platform::tempFolder());
  if (m_workFolder->path().isEmpty())
    showError(u"The work folder in %1 cannot be made: pictures cannot be edited."_s.arg(
        platform::tempFolder()));
  m_actions.clear();
  m_restoreItems = {u"Original"_s, u"-"_s};
  m_band = false;
  platform::HelpEngine::instance().setHelpFile(platform::programFolder() +
                                               u"/Bsmith.hlp>concepbs"_s);
  hostlink::CheckHostAtStartup(hostlink::Program::Buttonsmith, toolTitle);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

QWidget* TForm1::currentPage() const
{
  return PageControl1->currentWidget();
}

void TForm1::showPage(QWidget* page)
{
  PageControl1->setCurrentWidget(page);
}

QString TForm1::pageCaption(QWidget* page) const
{
  if (page == tabText)
    return u"Add Text"_s;
  if (page == tabResize)
    return u"Resize"_s;
  if (page == tabBevel)
    return u"Border Fade"_s;
  if (page == tabCompress)
    return u"Compress"_s;
  if (page == tabCrop)
    return u"Crop"_s;
  return page ? page->objectName() : QString();
}

QString TForm1::workFile(const QString& name) const
{
  return m_workFolder ? m_workFolder->file(name) : QString();
}

QImage TForm1::viewImage() const
{
  if (m_w <= 0 || m_h <= 0)
    return QImage();
  return m_view.copy(0, 0, m_w, m_h);
}

void TForm1::showError(const QString& text)
{
  platform::Dialogs::instance().messageDlg(text, platform::MsgDlgType::Error, platform::mbOK);
}

void TForm1::showWarning(const QString& text)
{
  platform::Dialogs::instance().messageDlg(text, platform::MsgDlgType::Warning, platform::mbOK);
}

void TForm1::setImageSize(int width, int height)
{
  m_w = std::clamp(width, 0, kViewSize);
  m_h = std::clamp(height, 0, kViewSize);
  Image1->refresh();
}

QSize TForm1::baseSize() const
{
  return QSize(imgTempLoad->Picture().width(), imgTempLoad->Picture().height());
}

void TForm1::showBaseAtItsSize()
{
  const QSize size = baseSize();
  m_band = false;
  m_bandHeight = 0;
  m_baseBand = 0;
  setImageSize(size.width(), size.height());
  txtHeight->setText(QString::number(m_h));
  txtWidth->setText(QString::number(m_w));
  // The proportions kept on the resize page are this picture's.
  m_ratio = double(m_h) / double(m_w);
  RedrawImage();
}

void TForm1::ensureVisible(const QRect& r)
{
  ScrollBox1->ensureVisible(r.center().x(), r.center().y(), r.width() / 2 + 1, r.height() / 2 + 1);
}

bool TForm1::saveView(const QString& file, int width, int height)
{
  return saveView(file, QRect(0, 0, width, height));
}

bool TForm1::saveView(const QString& file, const QRect& rect)
{
  const QString problem = writeView(file, rect);
  if (problem.isEmpty())
    return true;
  showError(problem);
  return false;
}

QString TForm1::writeView(const QString& file, const QRect& rect)
{
  const auto cannot = [&file](const QString& why) {
    return u"The work file %1 cannot be written: %2"_s.arg(file, why);
  };
  if (workFolder().isEmpty())
    return cannot(u"there is no work folder"_s);
  if (rect.width() <= 0 || rect.height() <= 0)
    return cannot(u"there is no picture to write"_s);
  m_work = m_view.copy(rect);
  return writeImage(file, m_work);
}

QString TForm1::writeImage(const QString& file, const QImage& image)
{
  const auto cannot = [&file](const QString& why) {
    return u"The work file %1 cannot be written: %2"_s.arg(file, why);
  };
  QBuffer bytes;
  bytes.open(QIODevice::WriteOnly);
  QImageWriter writer(&bytes, "bmp");
  if (!writer.write(image))
    return cannot(writer.errorString());
  // Through the suite's one writer; a work file needs no sync to disk.
  platform::WriteOptions options;
  options.sync = false;
  if (const QString failed = platform::writeUserFile(file, bytes.data(), options);
      !failed.isEmpty())
    return u"The work file "_s + failed;
  return QString();
}

bool TForm1::readPicture(const QString& file, TBitmap& bitmap, bool limitSize)
{
  if (const QString problem = notAFileText(file); !problem.isEmpty()) {
    showError(problem);
    return false;
  }
  {
    const ReadReport report(*m_probe, file);
    m_probe->setImageName(file);
    bitmap = m_probe->PictureBitmap();
    m_probe->clearPicture();
    if (bitmap.isEmpty()) {
      showError(report.unreadable());
      return false;
    }
    if (report.reported())
      showWarning(report.partial());
  }
  if (limitSize && !LoadSizeAllowed(bitmap.width(), bitmap.height())) {
    showWarning(tooLargeText);
    return false;
  }
  return true;
}

bool TForm1::loadBase(const QString& file, bool limitSize)
{
  TBitmap bitmap;
  if (!readPicture(file, bitmap, limitSize))
    return false;
  imgTempLoad->setPicture(bitmap);
  imgTempLoad->InfoWidth = qint16(bitmap.width());
  imgTempLoad->InfoHeight = qint16(bitmap.height());
  return true;
}

// --- Loading ----------------------------------------------------------------

void TForm1::btnLoad1Click()
{
  const QString file = platform::Dialogs::instance().openFileName(
      this, QString(), QFileInfo(m_source).absolutePath(),
      u"All Image Files|*.jpg;*.gif;*.bmp;*pcx|Windows Bitmap Files|*.bmp|Gif Files|*.gif|JPEG "
      u"Files|*.jpg;*.jpeg|ZSoft Paintbrush|*.pcx"_s);
  if (file.isEmpty())
    return;
  LoadImageFile(file);
}

bool TForm1::LoadImageFile(const QString& fileName)
{
  if (const QString problem = notAFileText(fileName); !problem.isEmpty()) {
    showError(problem);
    return false;
  }
  // The header first: a picture too large is refused before it is read. A
  // fresh control reports a failure once.
  TPMultiImage probe;
  probe.setILUndo(false);
  TBitmap bitmap;
  QString damaged;
  {
    const ReadReport report(probe, fileName);
    if (!probe.ReadImageInfo(fileName)) {
      showError(report.unreadable());
      return false;
    }
    if (probe.InfoHeight > kMaxLoadHeight || probe.InfoWidth > kMaxLoadWidth) {
      showWarning(tooLargeText);
      return false;
    }
    probe.setImageName(fileName);
    bitmap = probe.PictureBitmap();
    if (bitmap.isEmpty()) {
      showError(report.unreadable());
      return false;
    }
    if (report.reported())
      damaged = report.partial();
  }
  if (!LoadSizeAllowed(bitmap.width(), bitmap.height())) {
    showWarning(tooLargeText);
    return false;
  }
  // What could be read is kept, and the user told that it is only a part.
  if (!damaged.isEmpty())
    showWarning(damaged);

  // The action list stays (its steps can still be gone back to); a change
  // of the picture shown that is not yet recorded is recorded first, so it
  // is kept as the step it is and never taken for one of the new picture.
  MouseTrackBar1->Settle();
  if (m_changed)
    PageChange();
  m_source = QFileInfo(fileName).absoluteFilePath();
  imgTempLoad->setPicture(bitmap);
  imgTempLoad->InfoWidth = qint16(bitmap.width());
  imgTempLoad->InfoHeight = qint16(bitmap.height());
  m_imageShown = true;
  Image1->show();
  showBaseAtItsSize();
  m_shape2Front = false; // the text box comes to the front
  enablebuttons();
  txtSaveFilename->setText(m_source);
  setCaption(captionPrefix + NamePart(m_source));
  followOnSavePage();
  return true;
}

void TForm1::RedrawImage()
{
  const QSize base = baseSize();
  if (base.isEmpty() || m_w <= 0 || m_h <= 0) {
    Image1->refresh();
    return;
  }
  const int liveBand = m_band ? m_bandHeight : 0;
  QPainter p(&m_view);
  if (m_baseBand > 0 && m_baseBand == liveBand) {
    p.drawImage(QRect(0, 0, m_w, m_h), imgTempLoad->Picture().bitmap().image);
  } else {
    const QRect source(0, 0, base.width(), std::max(1, base.height() - m_baseBand));
    p.drawImage(QRect(0, 0, m_w, std::max(0, m_h - liveBand)), imgTempLoad->PictureBitmap().image,
                source);
  }
  p.end();
  Image1->refresh();
}

void TForm1::enablebuttons()
{
  mnuEffects->menuAction()->setVisible(true);
  for (QAction* a : mnuEffects->actions())
    a->setEnabled(true);
  for (QToolButton* b :
       {btnLoad1, btnCrop1, btnResize1, btnBevel1, btnText1, btnSave1, btnRestore1})
    b->setEnabled(true);
}

void TForm1::takeEffectsButton(QToolButton* button)
{
  if (!button->isEnabled())
    return;
  button->setChecked(true);
  button->click();
  button->setChecked(true);
}

void TForm1::Save1Click()
{
  if (btnSave1->isEnabled())
    takeEffectsButton(btnSave1);
}

void TForm1::Exit1Click()
{
  close();
}

void TForm1::Bevel1Click()
{
  takeEffectsButton(btnBevel1);
}

void TForm1::Resize1Click()
{
  takeEffectsButton(btnResize1);
}

void TForm1::Text1Click()
{
  takeEffectsButton(btnText1);
}

void TForm1::Crop1Click()
{
  takeEffectsButton(btnCrop1);
}

void TForm1::btnBevel1Click()
{
  PageChange();
  showPage(tabBevel);
}

void TForm1::btnText1Click()
{
  PageChange();
  showPage(tabText);
  m_shape1Visible = true;
  Image1->refresh();
}

// --- Saving -----------------------------------------------------------------

bool TForm1::confirmOverwrite(const QString& path)
{
  const QFileInfo info(path);
  // A link is asked about also when it leads to no file yet: the save
  // would make the file it names.
  if (!info.exists() && !info.isSymLink())
    return true;
  const QString link = platform::linkNotice(info.absoluteFilePath());
  const int answer = platform::Dialogs::instance().messageDlg(
      link.isEmpty()
          ? u"%1 already exists.\nDo you want to replace it?"_s.arg(info.absoluteFilePath())
          : u"%1 already exists.\n%2\nDo you want to replace it?"_s.arg(info.absoluteFilePath(),
                                                                        link),
      platform::MsgDlgType::Confirmation, platform::mbYes | platform::mbNo);
  return answer == platform::mrYes;
}

void TForm1::btnSaveFileClick()
{
  // A slider move not yet previewed is, first: the save writes the preview.
  MouseTrackBar1->Settle();
  const QString typed = txtSaveFilename->text();
  if (NamePart(typed).isEmpty()) {
    showError(u"Please enter a file name."_s);
    return;
  }
  // The page could not copy the picture: the work file there is not it.
  if (!m_savePageProblem.isEmpty()) {
    showError(m_savePageProblem);
    return;
  }
  const bool jpeg = optJPEG->isChecked();
  const QString target = SaveTarget(typed, jpeg ? u".jpg"_s : u".gif"_s, m_source);
  // A pasted line break shows as a blank in the field; the file would be
  // made under a name other than the one seen.
  if (platform::holdsUnseen(target)) {
    showError(u"The image file %1 cannot be written: the name holds a line break or another "
              u"control character."_s.arg(platform::shownText(target)));
    return;
  }
  // What cannot be replaced (a folder, another user's link) is refused
  // before the user is asked whether to replace it; a link by the suite's
  // one rule, naming the link, where it leads and its owner.
  if (const QString refused = platform::writeRefusal(target); !refused.isEmpty()) {
    showError(refused);
    return;
  }
  if (const QString problem = SaveTargetProblem(target); !problem.isEmpty()) {
    showError(problem);
    return;
  }
  // The name starts as the loaded file's own path: never replace a file
  // without asking.
  if (!confirmOverwrite(target))
    return;
  // The quality of the preview shown; below 100 the picture saved is
  // compressed, and so is the one the user goes on with: a step of its own.
  const int quality = imgTempLoad->JPegSaveQuality();
  const bool compressed = jpeg && quality < 100;
  TBitmap picture;
  bool written = false;
  {
    Hourglass wait;
    // The picture worked on is not touched by a save that fails.
    if (!readPicture(workFile(compressBmp), picture))
      return;
    TPMultiImage writer;
    writer.setILUndo(false);
    writer.setPicture(picture);
    writer.setJPegSaveQuality(quality);
    written = jpeg ? writer.JPegSaveFile(target) : writer.GifSaveFile(target);
  }
  // A failed write keeps the steps and the caption; the library has said why.
  if (!written)
    return;
  goOnWithSaved(picture, jpeg);
  ClearActions(int(m_actions.size()) - 1);
  if (compressed) {
    // Undo takes back the compression alone: the picture saved, as it was
    // before it, is where the steps start from.
    const QString start = workFile(snapshotName(0));
    m_stepsFromSaved = writeImage(start, picture.image).isEmpty();
    m_changed = true;
    PageChange();
  }
  m_saved = true;
  setCaption(captionPrefix + NamePart(typed));
}

void TForm1::goOnWithSaved(const TBitmap& picture, bool jpeg)
{
  Hourglass wait;
  // The band and the text are part of the picture saved: the field is
  // emptied without drawing, so neither is taken off it again.
  {
    const QSignalBlocker quiet(txtText);
    txtText->clear();
  }
  imgTempLoad->setPicture(picture);
  imgTempLoad->InfoWidth = qint16(picture.width());
  imgTempLoad->InfoHeight = qint16(picture.height());
  // The page's copy is this picture now; GIF chosen next shows it as it is.
  m_pageBase = picture;
  m_pageBaseBand = 0;
  m_previewShown = jpeg;
  // A JPEG file holds the picture as compressed at the quality saved.
  if (jpeg) {
    const QString jpg = ReplaceExtension(workFile(workBmp), u".jpg"_s);
    if (imgTempLoad->JPegSaveFile(jpg) && loadBase(jpg))
      lblCompSize->setText(CompressedSizeText(QFileInfo(jpg).size()));
  }
  showBaseAtItsSize();
}

void TForm1::btnSaveAsClick()
{
  int index = optJPEG->isChecked() ? 1 : 2;
  // The file is written later under the format's extension; the question
  // about replacing it is asked then, for the name actually written.
  const QString chosen = platform::Dialogs::instance().saveFileName(
      this, u"Choose Filename"_s, txtSaveFilename->text(), u"Jpeg files|*.JPG|Gif Files|*.GIF"_s,
      QString(), platform::SaveOptions{false, &index});
  if (chosen.isEmpty())
    return;
  txtSaveFilename->setText(chosen);
  btnSaveFileClick();
}

// --- Closing and help -------------------------------------------------------

bool TForm1::FormCloseQuery()
{
  // A change not yet recorded as a step (text being typed) counts too; the
  // steps of the picture just saved (its compression) do not.
  if ((m_actions.isEmpty() || m_saved) && !m_changed)
    return true;
  const int answer = platform::Dialogs::instance().messageDlg(
      u"Save file?"_s, platform::MsgDlgType::Confirmation,
      platform::mbYes | platform::mbNo | platform::mbCancel);
  if (answer == platform::mrNo)
    return true;
  if (answer == platform::mrYes) {
    btnSave1->setChecked(true);
    btnSave1Click();
  }
  return false;
}

void TForm1::FormClose()
{
  m_work = QImage();
  for (const QString& name : {workBmp, compressBmp, compressJpg, workJpg}) {
    const QString file = workFile(name);
    if (!file.isEmpty() && QFileInfo::exists(file))
      QFile::remove(file);
  }
  ClearActions(int(m_actions.size()) - 1);
  m_actions.clear();
}

void TForm1::closeEvent(QCloseEvent* event)
{
  if (!FormCloseQuery()) {
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
}

void TForm1::resizeEvent(QResizeEvent* event)
{
  TGradientForm::resizeEvent(event);
  if (PageControl1)
    FormResize();
}

void TForm1::FormResize()
{
  // The panels' design sizes grown as the form was for the desktop's face:
  // the tool buttons and pages they hold were.
  const int w = contentsWidget()->width();
  const int h = contentsWidget()->height();
  const int bottom = platform::Scaled(this, 80);
  const int left = platform::Scaled(this, 40);
  const int menu = platform::Scaled(this, kMenuHeight);
  pnlBottom->setGeometry(0, h - bottom, w, bottom);
  pnlLeft->setGeometry(0, menu, left, h - bottom - menu);
  ScrollBox1->setGeometry(left, menu, w - left, h - bottom - menu);
  MainMenu1->setGeometry(0, 0, w, menu);
  PageControl1->move(pnlBottom->width() / 2 - PageControl1->width() / 2, 1);
}

void TForm1::Help1Click()
{
  platform::HelpEngine::instance().showContext(1);
}

void TForm1::WhatsThis1Click()
{
  auto& help = platform::HelpEngine::instance();
  const QString folder = platform::programFolder();
  help.setHelpFile(folder + u"/Bsmith.hlp>howtobs"_s);
  help.showContext(m_helpTag);
  help.setHelpFile(folder + u"/Bsmith.hlp>concepbs"_s);
}

void TForm1::btnCaptionMouseDown(QObject* control, Qt::MouseButton button, QPoint globalPos)
{
  if (button != Qt::RightButton)
    return;
  m_helpTag = ControlTag(control);
  if (platform::Dialogs::instance().popupMenu({u"What's This?"_s}, globalPos + QPoint(2, 2)) == 0)
    WhatsThis1Click();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
  if (event->type() == QEvent::ShortcutOverride && qobject_cast<QLineEdit*>(watched)) {
    // An edit takes Ctrl+Z (and other keys) for itself; the form's menu
    // commands come first while the form is active.
    const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
    for (const QAction* a : QWidget::actions()) {
      if (a->isEnabled() && a->shortcut() == pressed) {
        event->ignore();
        return true;
      }
    }
  }
  if (event->type() == QEvent::MouseButtonPress) {
    auto* me = static_cast<QMouseEvent*>(event);
    if (me->button() == Qt::RightButton) {
      btnCaptionMouseDown(watched, me->button(), me->globalPosition().toPoint());
      return true;
    }
    if (me->button() == Qt::LeftButton && watched == lblColour) {
      lblColourClick();
      return true;
    }
    if (me->button() == Qt::LeftButton && watched == lblBorderColor) {
      lblBorderColorClick();
      return true;
    }
  }
  return TGradientForm::eventFilter(watched, event);
}

// --- Text tool ----------------------------------------------------------------

void TForm1::SetUpFonts()
{
  cmbFontList->blockSignals(true);
  cmbFontList->clear();
  const QStringList families = FontFamilies(QFontDatabase::families());
  cmbFontList->addItems(families);
  cmbFontList->setCurrentIndex(families.isEmpty() ? -1 : 0);
  cmbFontList->blockSignals(false);
}

void TForm1::CalcSize(int& height, int& width) const
{
  const QFontMetrics metrics(m_font);
  height = metrics.height();
  width = metrics.horizontalAdvance(txtText->text());
}

void TForm1::clearopts()
{
  for (QToolButton* b : {btnCaption, btnCentre, btnCentreTop, btnCentreBottom})
    b->setChecked(false);
}

void TForm1::drawtext()
{
  if (!m_imageShown)
    return;
  // The font: pixel sizes fixed as at 96 DPI, so a size means the same on
  // the picture whatever its resolution.
  const QString sizeText = cmbFontSize->currentText();
  bool ok = false;
  const int size = sizeText.toInt(&ok);
  if (!ok) {
    platform::Dialogs::instance().messageBox(u"'%1' is not a valid integer value."_s.arg(sizeText),
                                             toolTitle, platform::MB_OK | platform::MB_ICONERROR);
    return;
  }
  TFontStyles style = 0;
  if (btnBold->isChecked())
    style |= fsBold;
  if (btnItalic->isChecked())
    style |= fsItalic;
  if (btnUnderline->isChecked())
    style |= fsUnderline;
  m_font = FontFromDescription(cmbFontList->currentText(), std::max(size, 1), 0, style);

  int th = 0, tw = 0;
  CalcSize(th, tw);
  m_shape1.setSize(QSize(tw, th));

  const QString text = txtText->text();
  if (btnCaption->isChecked() && !text.isEmpty()) {
    // The band never takes the picture past the view's bitmap.
    const int pictureHeight = m_h - (m_band ? m_bandHeight : 0);
    const int band = std::clamp(th, 0, std::max(0, kViewSize - pictureHeight));
    m_band = true;
    m_bandHeight = band;
    setImageSize(m_w, pictureHeight + band);
    RedrawImage();
    QPainter p(&m_view);
    p.fillRect(QRect(0, m_h - m_bandHeight, m_w, m_bandHeight), QColor(255, 255, 255));
    m_shape1.moveTopLeft(QPoint(m_w / 2 - m_shape1.width() / 2, m_h - m_shape1.height()));
  } else {
    if (m_band) {
      setImageSize(m_w, m_h - m_bandHeight);
      m_shape1.moveTop(m_h - m_shape1.height());
    }
    m_band = false;
    m_bandHeight = 0;
    RedrawImage();
    if (m_shape1.top() >= m_h)
      m_shape1.moveTop(m_h - m_shape1.height());
    // Likewise across: a box left beyond a narrower picture would draw its
    // text where nothing shows and could not be dragged back.
    if (m_shape1.left() >= m_w)
      m_shape1.moveLeft(std::max(0, m_w - m_shape1.width()));
    if (btnCentre->isChecked())
      m_shape1.moveTopLeft(QPoint(m_w / 2 - m_shape1.width() / 2, m_h / 2 - m_shape1.height() / 2));
    else if (btnCentreTop->isChecked())
      m_shape1.moveTopLeft(QPoint(m_w / 2 - m_shape1.width() / 2, 0));
    else if (btnCentreBottom->isChecked())
      m_shape1.moveTopLeft(QPoint(m_w / 2 - m_shape1.width() / 2, m_h - m_shape1.height()));
  }

  {
    QPainter p(&m_view);
    p.setFont(m_font);
    p.setPen(m_textColour);
    p.setBrush(Qt::NoBrush);
    p.drawText(QRect(m_shape1.topLeft(), QSize(kViewSize, kViewSize)),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
  }
  Image1->refresh();
  m_changed = true;
  ensureVisible(m_shape1);
  if (currentPage() != tabText)
    PageChange();
}

void TForm1::txtTextChange()
{
  if (!m_shape1Visible) {
    m_shape1Visible = true;
    Image1->refresh();
  }
  drawtext();
}

void TForm1::cmbFontSizeChange()
{
  if (!cmbFontSize->currentText().isEmpty())
    drawtext();
}

void TForm1::lblColourClick()
{
  if (const auto colour = chooseColour(m_textColour)) {
    m_textColour = *colour;
    setSwatchColour(lblColour, m_textColour);
    drawtext();
  }
}

void TForm1::btnBoldClick()
{
  drawtext();
}

void TForm1::btnItalicClick()
{
  drawtext();
}

void TForm1::btnUnderlineClick()
{
  drawtext();
}

void TForm1::Shape1MouseDown(int x, int y)
{
  m_dragOrigin = QPoint(x, y);
  m_drag = true;
  m_shape1Dragging = true;
  Image1->refresh();
}

void TForm1::Shape1MouseMove(int x, int y)
{
  if (!m_drag) {
    m_shape1Cursor = Qt::DragMoveCursor;
    m_zone = u"NONE"_s;
    return;
  }
  if (m_zone != u"NONE")
    return;
  m_shape1Dragging = true;
  // The box stays strictly inside the picture.
  const int top = m_shape1.top() + y - m_dragOrigin.y();
  if (top > 0 && top + m_shape1.height() < m_h)
    m_shape1.moveTop(top);
  const int left = m_shape1.left() + x - m_dragOrigin.x();
  if (left > 0 && left + m_shape1.width() < m_w)
    m_shape1.moveLeft(left);
  ensureVisible(m_shape1);
  Image1->refresh();
}

void TForm1::Shape1MouseUp()
{
  clearopts();
  m_drag = false;
  m_shape1Dragging = false;
  drawtext();
}

// --- Resize -------------------------------------------------------------------

void TForm1::btnResize1Click()
{
  txtHeight->setText(QString::number(m_h));
  txtWidth->setText(QString::number(m_w));
  m_ratio = m_w > 0 ? double(m_h) / double(m_w) : 1.0;
  PageChange();
  showPage(tabResize);
}

void TForm1::txtHeightChange()
{
  if (!txtHeight->hasFocus() || !chkProp->isChecked() || txtHeight->text().isEmpty())
    return;
  const qint64 h = std::min<qint64>(fieldNumber(txtHeight), 1000000);
  txtWidth->setText(QString::number(WidthForHeight(int(h), m_ratio)));
}

void TForm1::txtWidthChange()
{
  if (!txtWidth->hasFocus() || !chkProp->isChecked() || txtWidth->text().isEmpty())
    return;
  const qint64 w = std::min<qint64>(fieldNumber(txtWidth), 1000000);
  txtHeight->setText(QString::number(HeightForWidth(int(w), m_ratio)));
}

void TForm1::btnResizeOkClick()
{
  if (fieldNumber(txtHeight) > kMaxLoadHeight)
    txtHeight->setText(u"600"_s);
  if (fieldNumber(txtWidth) > kMaxLoadWidth)
    txtWidth->setText(u"800"_s);
  const qint64 h = fieldNumber(txtHeight);
  const qint64 w = fieldNumber(txtWidth);
  // The proportions divide by these; a picture of no size cannot be shown.
  if (h <= 0 || w <= 0) {
    showError(u"Please enter a height and a width greater than 0."_s);
    return;
  }
  setImageSize(int(w), int(h));
  if (m_shape1.top() + m_shape1.height() > m_h)
    m_shape1.moveTop(0);
  if (m_shape1.left() + m_shape1.width() > m_w)
    m_shape1.moveLeft(0);
  RedrawImage();
  drawtext();
}

// --- Border fade ----------------------------------------------------------------

void TForm1::btnBevelCreateClick()
{
  RedrawImage();
  Hourglass wait;
  // The picture without a caption band: the band and its text stay live
  // and are drawn again below the faded picture.
  const int pictureHeight = m_h - (m_band ? m_bandHeight : 0);
  const QString file = workFile(workBmp);
  if (!saveView(file, m_w, pictureHeight) || !loadBase(file))
    return;
  m_baseBand = 0;
  MakeBevel();
  drawtext();
}

void TForm1::MakeBevel()
{
  if (!imgTempLoad->FadeBitmap(0, 0, 0, 0, spnBevelWidth->value(), m_borderColour.red(),
                               m_borderColour.green(), m_borderColour.blue()))
    showError(u"The border fade could not be made: the effect library cannot be used."_s);
  RedrawImage();
}

void TForm1::lblBorderColorClick()
{
  if (const auto colour = chooseColour(m_borderColour)) {
    m_borderColour = *colour;
    setSwatchColour(lblBorderColor, m_borderColour);
  }
}

// --- Crop -------------------------------------------------------------------------

void TForm1::btnCrop1Click()
{
  m_select = true;
  m_imageCursor = Qt::CrossCursor;
  PageChange();
  showPage(tabCrop);
  Image1->refresh();
}

void TForm1::Image1MouseDown(int x, int y)
{
  if (!m_select)
    return;
  lblCTop->setText(QString::number(y));
  lblCLeft->setText(QString::number(x));
  m_dragOrigin = QPoint(x, y);
  m_shape2 = QRect(x, y, 1, 1);
  m_shape2Visible = true;
  m_shape2Front = true;
  Image1->refresh();
}

void TForm1::Image1MouseMove(Qt::MouseButtons buttons, int x, int y)
{
  if (!m_shape2Visible && !m_drag) {
    lblCTop->setText(QString::number(y));
    lblCLeft->setText(QString::number(x));
  }
  if ((buttons & Qt::LeftButton) && m_select) {
    const int height = m_shape2.height() + y - m_dragOrigin.y();
    if (height >= 0 && m_shape2.top() + height <= m_h)
      m_shape2.setHeight(height);
    const int width = m_shape2.width() + x - m_dragOrigin.x();
    if (width >= 0 && m_shape2.left() + width <= m_w)
      m_shape2.setWidth(width);
    m_dragOrigin = QPoint(x, y);
    lblCheight->setText(QString::number(y));
    lblCWidth->setText(QString::number(x));
    Image1->refresh();
  }
}

void TForm1::Image1MouseUp()
{
  m_select = false;
  m_imageCursor = Qt::ArrowCursor;
  // Only a frame that exists can be cropped to.
  btnCrop->setEnabled(m_shape2Visible && !m_shape2.isEmpty());
}

void TForm1::Shape2MouseDown(int x, int y)
{
  m_dragOrigin = QPoint(x, y);
  m_drag = true;
}

void TForm1::shape2MouseUp()
{
  m_drag = false;
}

void TForm1::shape2MouseMove(int x, int y)
{
  const int fw = m_shape2.width();
  const int fh = m_shape2.height();
  const HandleZone hit = HandleZoneAt(x, y, fw, fh);
  m_shape2Cursor = hit.cursor;
  if (!m_drag || hit.zone == u"NONE")
    m_zone = hit.zone;
  if (!m_drag)
    return;

  const QString& z = m_zone;
  int left = m_shape2.left(), width = fw, top = m_shape2.top(), height = fh;
  if (DragSpan(left, width, x, m_w, z == u"NW" || z == u"W" || z == u"SW",
               z == u"NE" || z == u"E" || z == u"SE")) {
    m_shape2.setLeft(left);
    m_shape2.setWidth(width);
    lblCLeft->setText(QString::number(left));
    lblCWidth->setText(QString::number(width));
  }
  if (DragSpan(top, height, y, m_h, z == u"NW" || z == u"N" || z == u"NE",
               z == u"SW" || z == u"S" || z == u"SE")) {
    m_shape2.setTop(top);
    m_shape2.setHeight(height);
    lblCTop->setText(QString::number(top));
    lblCheight->setText(QString::number(height));
  }
  if (m_shape2.left() < 0 && m_shape2.width() <= -m_shape2.left())
    m_shape2.moveLeft(1);
  if (m_shape2.top() < 0 && m_shape2.height() <= -m_shape2.top()) {
    m_shape2.moveTop(1);
  } else if (m_shape2.top() >= 0 && z == u"NONE") {
    const int top = m_shape2.top() + y - m_dragOrigin.y();
    if (top >= 0 && top + m_shape2.height() <= m_h)
      m_shape2.moveTop(top);
    const int left = m_shape2.left() + x - m_dragOrigin.x();
    if (left >= 0 && left + m_shape2.width() <= m_w)
      m_shape2.moveLeft(left);
    lblCTop->setText(QString::number(m_shape2.top()));
    lblCLeft->setText(QString::number(m_shape2.left()));
    ensureVisible(m_shape2);
  }
  Image1->refresh();
}

void TForm1::btnCropClick()
{
  const QRect frame = m_shape2.intersected(QRect(0, 0, m_w, m_h));
  if (!m_shape2Visible || frame.isEmpty())
    return;
  // The text on the view now is part of the cropped pixels.
  const QString file = workFile(workBmp);
  if (!saveView(file, frame))
    return;
  {
    // The text is in the cropped pixels now: emptying its field must not
    // draw and record the picture without it as a step of its own.
    const QSignalBlocker quiet(txtText);
    txtText->clear();
  }
  m_shape1 = QRect(0, 0, 1, 1);
  if (!loadBase(file))
    return;
  m_band = false;
  m_bandHeight = 0;
  m_baseBand = 0;
  setImageSize(frame.width(), frame.height());
  m_shape2Visible = false;
  RedrawImage();
  ScrollBox1->horizontalScrollBar()->setValue(0);
  ScrollBox1->verticalScrollBar()->setValue(0);
  m_changed = true;
  PageChange();
  btnCrop->setEnabled(false);
}

// --- Compression preview -----------------------------------------------------------

void TForm1::setSaveExtension()
{
  txtSaveFilename->setText(
      ReplaceExtension(txtSaveFilename->text(), optJPEG->isChecked() ? u".jpg"_s : u".gif"_s));
}

void TForm1::btnSave1Click()
{
  PageChange();
  showPage(tabCompress);
  // A size of an earlier visit is not the size of what Save writes now.
  lblCompSize->clear();
  m_savePageProblem = prepareSavePage();
  if (!m_savePageProblem.isEmpty()) {
    // Nor is any size: the page has no copy of the picture.
    lblOrigSize->clear();
    showError(m_savePageProblem);
    return;
  }
  // The page shows the picture at quality 100, and so does the slider:
  // only a compression the user asks for changes the picture (and is
  // recorded as a step when the page is left).
  MouseTrackBar1->setPosition(0);
  if (optGif->isChecked())
    optGifClick();
}

QString TForm1::prepareSavePage()
{
  Hourglass wait;
  const QString bmp = workFile(compressBmp);
  const QString jpg = workFile(compressJpg);
  // A picture of an earlier visit must never be the one saved.
  for (const QString& old : {bmp, jpg}) {
    QFile file(old);
    if (!old.isEmpty() && file.exists() && !file.remove())
      return u"The work file %1 cannot be replaced: %2"_s.arg(old, file.errorString());
  }
  if (const QString problem = writeView(bmp, QRect(0, 0, m_w, m_h)); !problem.isEmpty())
    return problem;
  TBitmap copy;
  if (!readPicture(bmp, copy))
    return u"The work file %1 cannot be read back."_s.arg(bmp);
  // Looking costs nothing: the picture worked on stays as it is (the text
  // drawn over it stays apart from it), and the view already shows the
  // copy. Only a compression asked for replaces it, band and text included.
  m_pageBase = imgTempLoad->PictureBitmap();
  m_pageBaseBand = m_baseBand;
  m_previewShown = false;
  // The quality 100 file gives only the size shown.
  TPMultiImage full;
  full.setILUndo(false);
  full.setPicture(copy);
  full.setJPegSaveQuality(100);
  if (!full.JPegSaveFile(jpg))
    return u"The work file %1 cannot be written."_s.arg(jpg);
  imgTempLoad->setJPegSaveQuality(100);
  lblOrigSize->setText(QString::number(QFileInfo(jpg).size()) + u" bytes"_s);
  setSaveExtension();
  return QString();
}

// The Save page writes the picture copied when it opened: one replaced
// under the page (loaded, undone) is copied again, else Save would write
// the earlier picture, possibly over the new one's file.
void TForm1::followOnSavePage()
{
  if (currentPage() == tabCompress)
    btnSave1Click();
}

void TForm1::compress()
{
  showCompressed(true);
}

void TForm1::showCompressed(bool markChanged)
{
  if (!m_savePageProblem.isEmpty()) {
    showError(m_savePageProblem);
    return;
  }
  Hourglass wait;
  imgTempLoad->setJPegSaveQuality(100 - MouseTrackBar1->Position());
  const QString jpg = ReplaceExtension(workFile(workBmp), u".jpg"_s);
  if (!loadBase(workFile(compressBmp)) || !imgTempLoad->JPegSaveFile(jpg) || !loadBase(jpg))
    return;
  // The band shown is part of the picture compressed.
  m_baseBand = m_band ? m_bandHeight : 0;
  m_previewShown = true;
  RedrawImage();
  if (markChanged)
    m_changed = true;
  lblCompSize->setText(CompressedSizeText(QFileInfo(jpg).size()));
}

void TForm1::optJPEGClick()
{
  Panel1->raise();
  MouseTrackBar1->setEnabled(true);
  setSaveExtension();
  // At None nothing is compressed: a look, as when the page opened, with
  // the size a save at None writes.
  if (MouseTrackBar1->Position() == 0) {
    imgTempLoad->setJPegSaveQuality(100);
    showPageCopy();
    TBitmap copy;
    if (!m_savePageProblem.isEmpty() || !readPicture(workFile(compressBmp), copy))
      return;
    TPMultiImage sizer;
    sizer.setILUndo(false);
    sizer.setPicture(copy);
    sizer.setJPegSaveQuality(100);
    const QString jpg = ReplaceExtension(workFile(workBmp), u".jpg"_s);
    if (sizer.JPegSaveFile(jpg))
      lblCompSize->setText(CompressedSizeText(QFileInfo(jpg).size()));
    return;
  }
  compress();
}

void TForm1::optGifClick()
{
  Panel2->raise();
  // The covered slider is out of reach too: Tab would otherwise give it the
  // focus, and a key there would compress the GIF's picture unseen.
  MouseTrackBar1->setEnabled(false);
  setSaveExtension();
  showPageCopy();
}

void TForm1::showPageCopy()
{
  if (!m_savePageProblem.isEmpty())
    return;
  // A compression previewed is taken back: the picture is as the page
  // found it, nothing to record.
  if (m_previewShown) {
    imgTempLoad->setPicture(m_pageBase);
    m_baseBand = m_pageBaseBand;
    m_previewShown = false;
    m_changed = false;
  }
  // Shown as it is written: the copy made when the page opened.
  TBitmap copy;
  if (readPicture(workFile(compressBmp), copy)) {
    QPainter p(&m_view);
    p.drawImage(QPoint(0, 0), copy.image);
    p.end();
    Image1->refresh();
  }
}

// --- Undo list ---------------------------------------------------------------------

void TForm1::PageChange()
{
  // A compression still being made is one of the page's changes.
  MouseTrackBar1->Settle();
  m_shape1Visible = false;
  m_shape2Visible = false;
  if (m_changed && m_w > 0 && m_h > 0) {
    const int n = int(m_actions.size()) + 1;
    // The snapshot first: a step is listed only with its snapshot. One
    // that cannot be written leaves the change unrecorded, still to be
    // saved.
    if (!saveView(workFile(snapshotName(n)), m_w, m_h)) {
      Image1->refresh();
      return;
    }
    m_actions.insert(0, pageCaption(currentPage()));
    m_saved = false;
    m_restoreItems = {u"Original"_s, u"-"_s};
    for (int k = 1; k <= n; ++k)
      m_restoreItems << u"&%1 %2"_s.arg(k).arg(m_actions.at(n - k));
  }
  m_changed = false;
  Image1->refresh();
}

void TForm1::ClearActions(int a)
{
  for (int i = 0; i <= a && !m_actions.isEmpty(); ++i) {
    if (m_restoreItems.size() > 2)
      m_restoreItems.removeLast();
    const QString file = workFile(snapshotName(int(m_actions.size())));
    if (!file.isEmpty() && QFileInfo::exists(file))
      QFile::remove(file);
    m_actions.removeFirst();
    m_saved = false;
  }
  if (m_actions.isEmpty() && m_stepsFromSaved) {
    m_stepsFromSaved = false;
    QFile::remove(workFile(snapshotName(0)));
  }
  m_changed = false;
}

void TForm1::btnRestoreClick()
{
  // Beside the button's top-right corner, a little higher.
  const QPoint at = btnRestore1->mapToGlobal(QPoint(btnRestore1->width() + 2, -5));
  const int chosen = platform::Dialogs::instance().popupMenu(m_restoreItems, at);
  if (chosen == 0)
    Original1Click();
  else if (chosen >= 2)
    RestoreFileClick(chosen - 1);
}

void TForm1::RestoreFileClick(int step)
{
  // Step 0: the picture saved before its compression, where the steps of a
  // compressed save start.
  if (step < (m_stepsFromSaved ? 0 : 1) || step > int(m_actions.size()))
    return;
  MouseTrackBar1->setPosition(0);
  // Clearing the text may record a step of its own; it goes with the rest.
  txtText->clear();
  if (!loadBase(workFile(snapshotName(step))))
    return;
  showBaseAtItsSize();
  ClearActions(int(m_actions.size()) - step - 1);
  followOnSavePage();
}

void TForm1::Original1Click()
{
  // The file may have changed since it was opened: one too large now
  // leaves the picture as it is.
  if (m_source.isEmpty() || !loadBase(m_source, true))
    return;
  showBaseAtItsSize();
  setCaption(captionPrefix + NamePart(m_source));
  ClearActions(int(m_actions.size()) - 1);
  followOnSavePage();
}

void TForm1::UndoLast()
{
  const int n = int(m_actions.size());
  if (n > 1)
    RestoreFileClick(n - 1);
  else if (n == 1 && m_stepsFromSaved)
    RestoreFileClick(0);
  else
    Original1Click();
}
