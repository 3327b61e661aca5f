#include "slimwell/TSlimwell.h"

#include "common/Fonts.h"
#include "common/HostLink.h"
#include "common/MouseTrackBar.h"
#include "common/SidePicture.h"
#include "imagelib/PMultiImage.h"
#include "platform/Dialogs.h"
#include "platform/Folders.h"
#include "platform/Help.h"
#include "platform/SettingsStore.h"
#include "slimwell/FsPath.h"
#include "slimwell/LibraryCodec.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>

#include <QScreen>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace slimwell;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString toolTitle = u"Slimwell"_s;
constexpr int kStateRole = Qt::UserRole + 1;
constexpr int kNoteRole = Qt::UserRole + 2;

// The threshold field: digits only; on leaving it the value comes into
// 1..500, and text that is no number counts as 1.
class ThresholdEdit : public QSpinBox {
public:
  explicit ThresholdEdit(QWidget* parent) : QSpinBox(parent)
  {
    setRange(1, 500);
    setValue(20);
    setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
  }

protected:
  QValidator::State validate(QString& input, int&) const override
  {
    for (QChar c : input)
      if (!c.isDigit())
        return QValidator::Invalid;
    bool ok = false;
    const int n = input.toInt(&ok);
    return ok && n >= 1 && n <= 500 ? QValidator::Acceptable : QValidator::Intermediate;
  }
  void fixup(QString& input) const override
  {
    bool ok = false;
    const qlonglong n = input.toLongLong(&ok);
    input = QString::number(ok ? std::clamp<qlonglong>(n, 1, 500) : 1);
  }
};

// Paints a row of the image list: the check glyph for a marked image, grey
// text for an entry that cannot be opened, bold for a page.
class EntryDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // At least a line of the face the list shows (bold for a page), so that
  // descenders and underscores are never cut with a taller desktop font.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override
  {
    QFont bold = option.font;
    bold.setBold(true);
    return QSize(100,
                 std::max({13, QFontMetrics(option.font).height(), QFontMetrics(bold).height()}));
  }
  void paint(QPainter* p, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override
  {
    const QRect r = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    p->save();
    p->fillRect(r, selected ? option.palette.highlight() : option.palette.base());
    const auto state = EntryState(index.data(kStateRole).toInt());
    if (state == EntryState::Marked)
      p->drawImage(r.left() + 2, r.top(), checkGlyph());
    QFont f = option.font;
    f.setBold(state == EntryState::Page);
    p->setFont(f);
    QColor colour = state == EntryState::Unreadable ? QColor(128, 128, 128) : QColor(Qt::black);
    if (selected)
      colour = option.palette.highlightedText().color();
    p->setPen(colour);
    QString text = index.data(Qt::DisplayRole).toString();
    const QString note = index.data(kNoteRole).toString();
    const QRect textRect(r.left() + 16, r.top(), r.width() - 16, r.height());
    p->drawText(textRect, Qt::AlignLeft | Qt::AlignTop, text);
    if (!note.isEmpty()) {
      const int w = QFontMetrics(f).horizontalAdvance(text + u"  "_s);
      p->setPen(selected ? colour : QColor(128, 128, 128));
      QFont small = option.font;
      small.setItalic(true);
      p->setFont(small);
      p->drawText(textRect.adjusted(w, 0, 0, 0), Qt::AlignLeft | Qt::AlignTop,
                  u"("_s + note + u")"_s);
    }
    p->restore();
  }

  static QImage checkGlyph()
  {
    static const QImage glyph = [] {
      QImage image(10, 10, QImage::Format_ARGB32);
      image.fill(Qt::transparent);
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      p.setPen(QPen(Qt::black, 2));
      p.drawPolyline(QPolygonF({QPointF(1, 5), QPointF(4, 8), QPointF(9, 1)}));
      return image;
    }();
    return glyph;
  }
};

// Small pictures of the speed buttons, drawn here.
QIcon speedGlyph(const QString& kind)
{
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  if (kind == u"open" || kind == u"folder") {
    p.setPen(QColor(128, 96, 0));
    p.setBrush(QColor(255, 216, 96));
    p.drawRect(1, 4, 13, 9);
    p.drawRect(1, 2, 5, 2);
    if (kind == u"open") {
      p.setBrush(QColor(255, 240, 160));
      p.drawPolygon(QPolygon({QPoint(3, 7), QPoint(15, 7), QPoint(13, 13), QPoint(1, 13)}));
    }
  } else if (kind == u"delete") {
    p.setPen(QPen(QColor(192, 0, 0), 2));
    p.drawLine(4, 4, 12, 12);
    p.drawLine(12, 4, 4, 12);
  } else {
    p.setPen(QPen(QColor(192, 0, 0), 2));
    for (int dx : {0, 5}) {
      p.drawLine(2 + dx, 4, 8 + dx, 12);
      p.drawLine(8 + dx, 4, 2 + dx, 12);
    }
  }
  return QIcon(pm);
}

QLabel* label(QWidget* parent, const QString& text, int x, int y, int w = -1, int h = -1,
              bool wrap = false)
{
  auto* l = new QLabel(text, parent);
  l->setWordWrap(wrap);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  if (w < 0) {
    l->adjustSize();
    l->move(x, y);
  } else {
    l->setGeometry(x, y, w, h);
  }
  return l;
}

QPushButton* button(QWidget* parent, const QString& text, int x)
{
  auto* b = new QPushButton(text, parent);
  b->setGeometry(x, 10, 75, 25);
  return b;
}

QToolButton* speedButton(QWidget* parent, const QString& hint, const QString& glyph, int x, int y)
{
  auto* b = new QToolButton(parent);
  b->setGeometry(x, y, 25, 25);
  b->setToolTip(hint);
  b->setIcon(speedGlyph(glyph));
  b->setAutoRaise(false);
  return b;
}

QFrame* panel(QWidget* parent, int x, int y, int w, int h)
{
  auto* f = new QFrame(parent);
  f->setFrameShape(QFrame::Panel);
  f->setFrameShadow(QFrame::Sunken);
  f->setGeometry(x, y, w, h);
  return f;
}

} // namespace

// Footer buttons off, hourglass on, for the length of a piece of work; the
// buttons come back as they were.
class TSlimwell::Busy {
public:
  explicit Busy(TSlimwell* form) : m_form(form)
  {
    m_form->m_busy = true;
    for (QPushButton* b : buttons())
      m_enabled.append(b->isEnabled());
    for (QPushButton* b : buttons())
      b->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~Busy()
  {
    QApplication::restoreOverrideCursor();
    const QList<QPushButton*> list = buttons();
    for (int i = 0; i < list.size(); ++i)
      list[i]->setEnabled(m_enabled[i]);
    m_form->m_busy = false;
  }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;

private:
  QList<QPushButton*> buttons() const
  {
    return {m_form->btnHelp, m_form->BackButt, m_form->NextButt, m_form->FinishButt,
            m_form->CancelButt};
  }
  TSlimwell* m_form;
  QList<bool> m_enabled;
};

TSlimwell::TSlimwell(QWidget* parent, std::shared_ptr<ImageCodec> codec)
    : TGradientForm(parent), m_codec(std::move(codec))
{
  if (!m_codec)
    m_codec = std::make_shared<LibraryCodec>();
  buildForm();
  FormCreate();
  // What killed runs of this user left in the temporary folder.
  sweepTemporaryFolders();
}

TSlimwell::~TSlimwell() = default;

void TSlimwell::buildForm()
{
  setCaption(u"Slimwell - v1.02"_s);
  setBorderStyle(bsDialog);
  setBorderIcons(biSystemMenu);
  setFont(FontFromDescription(u"MS Sans Serif"_s, 8));
  setClientSize(417, 293);
  QWidget* client = contentsWidget();
  client->setFont(font());

  PageControl1 = new QStackedWidget(client);
  PageControl1->setGeometry(0, 0, 417, 249);
  for (int i = 0; i < 8; ++i) {
    TabSheet[i] = new QWidget;
    TabSheet[i]->setObjectName(u"TabSheet%1"_s.arg(i + 1));
    PageControl1->addWidget(TabSheet[i]);
  }
  const int sidePage[6] = {0, 1, 2, 3, 4, 6};
  for (int i = 0; i < 6; ++i) {
    pb[i] = new TPaintBox(TabSheet[sidePage[i]]);
    pb[i]->setObjectName(u"pb%1"_s.arg(i + 1));
    pb[i]->setGeometry(8, 8, 110, 220);
    TPaintBox* box = pb[i];
    connect(box, &TPaintBox::paint, this,
            [box] { DrawCorrectPicture(u"STDWIZ"_s, u"FULLWIZ"_s, box); });
  }
  const int x = 128, w = 281;

  // Welcome.
  QWidget* t = TabSheet[0];
  QLabel* title = label(t, u"Welcome to Slimwell"_s, x, 8);
  title->setFont(FontFromDescription(u"MS Sans Serif"_s, 10, 0, fsBold));
  title->adjustSize();
  label(t,
        u"Slimwell is a tool designed to make your web pages load faster. It also helps you "
        u"get an appreciation of how long it would take users to  look at your web page."_s,
        x, 40, w, 56, true);
  label(t,
        u"Typically, images make the bulk of your web page, in terms of file size. Slimwell "
        u"lets you sacrifice image quality in return for a smaller file size by converting "
        u"images to the compessed JPG format. "_s,
        x, 100, w, 60, true);
  label(t,
        u"Using this format, file sizes can be reduced by more than 50% with no apparent "
        u"loss to image quality."_s,
        x, 164, w, 44, true);
  label(t, u"Click NEXT to continue..."_s, x, 214);

  // Choosing pages.
  t = TabSheet[1];
  label(t, u"Please choose the web page(s) you want to bust:"_s, x, 8, w, 16);
  QLabel* baseCaption = label(t, u"Base Directory:"_s, x, 28);
  const int baseX = baseCaption->geometry().right() + 5;
  lblBaseDir = label(t, QString(), baseX, 28, x + w - baseX, 16);
  lstFilestoBust = new QListWidget(t);
  lstFilestoBust->setGeometry(x, 46, 235, 105);
  lstFilestoBust->setItemDelegate(new EntryDelegate(lstFilestoBust));
  lstFilestoBust->setUniformItemSizes(true);
  lstFilestoBust->viewport()->installEventFilter(this);
  btnLoadFiles = speedButton(t, u"Select Files"_s, u"open"_s, x + 243, 46);
  btnDelete = speedButton(t, u"Remove File"_s, u"delete"_s, x + 243, 74);
  btnClear = speedButton(t, u"Remove All"_s, u"clear"_s, x + 243, 102);
  btnDelete->setEnabled(false);
  btnClear->setEnabled(false);
  label(t, u"Only images marked with a check mark will be modified. "_s, x, 160, w, 28, true);
  label(t, u"Greyed out image files could not be found."_s, x, 192, w, 16);
  lblGreyReasons = label(t, u"Other files are greyed out for the reason shown beside them."_s, x,
                         210, w, 30, true);
  lblGreyReasons->hide();

  // Estimate, threshold and destination.
  t = TabSheet[2];
  label(t, u"The information below tells you how long it takes users to view your web page:"_s, x,
        4, w, 28, true);
  QFrame* sizes = panel(t, x, 34, w, 40);
  label(sizes, u"Total size:"_s, 6, 4);
  QLabel* timeCaption = label(sizes, u"Download time for 28.8K modem user:"_s, 6, 20);
  const int valueX = timeCaption->geometry().right() + 8;
  lblTotalSize = label(sizes, QString(), valueX, 4, w - valueX - 2, 16);
  lblDownTime = label(sizes, QString(), valueX, 20, w - valueX - 2, 16);
  label(t,
        u"If an image is small enough already (typically less than 4Kb) it is not usually "
        u"worth busting it. The default threshold value is set to 20Kb."_s,
        x, 80, w, 42, true);
  txtMinSize = new ThresholdEdit(t);
  txtMinSize->setGeometry(x, 124, 60, 21);
  txtMinSize->installEventFilter(this);
  txtMinSize->findChild<QLineEdit*>()->installEventFilter(this);
  label(t,
        u"Rather than permanently changing your original picture files, choose a directory "
        u"where your busted files are to be stored."_s,
        x, 152, w, 42, true);
  txtBustedFileDirectory = new QLineEdit(t);
  txtBustedFileDirectory->setReadOnly(true);
  txtBustedFileDirectory->setGeometry(x, 198, w - 30, 21);
  btnSaveBustedFiles = speedButton(t, QString(), u"folder"_s, x + w - 27, 196);

  // Treatment of the pages.
  t = TabSheet[3];
  optLowSrc = new QRadioButton(u"Insert image as LOWSRC"_s, t);
  optLowSrc->setGeometry(x, 4, w, 18);
  optLowSrc->setChecked(true);
  label(t,
        u"A LOWSRC (low source) picture is a rough preview of the main image, with a very "
        u"small file size. After all the LOWSRC pictures have been loaded, the browser then "
        u"loads the full sized images over the the LOWSRC pictures."_s,
        x + 18, 22, w - 18, 70, true);
  RadioButton2 = new QRadioButton(u"Replace Images"_s, t);
  RadioButton2->setGeometry(x, 96, w, 18);
  label(t, u"Just insert your new busted images into your web page."_s, x + 18, 114, w - 18, 28,
        true);
  optRemove = new QRadioButton(u"Remove all images"_s, t);
  optRemove->setGeometry(x, 142, w, 18);
  label(t,
        u"The simplest way to minimise the download time for web page is to remove all the "
        u"images."_s,
        x + 18, 160, w - 18, 30, true);
  label(t, u"All changes will be saved into the chosen directory."_s, x, 204, w, 30, true);

  // Automatic or manual.
  t = TabSheet[4];
  label(t,
        u"Slimwell is about to commence busting your images. Do you want Slimwell to "
        u"automatically bust your images (quickest) or bust them yourself (best results)"_s,
        x, 8, w, 60, true);
  optAuto = new QRadioButton(u"Automatic Busting of images."_s, t);
  optAuto->setGeometry(x, 90, w, 18);
  optAuto->setChecked(true);
  aptManual = new QRadioButton(u"Manual control over Busting of images."_s, t);
  aptManual->setGeometry(x, 116, w, 18);

  // Manual compression.
  t = TabSheet[5];
  label(t, u"Use the sliding bar to change the compression level"_s, 8, 4, 300, 16);
  ScrollBox1 = new QScrollArea(t);
  ScrollBox1->setGeometry(8, 24, 300, 216);
  pmImg = new TPMultiImage;
  pmImg->setObjectName(u"pmImg"_s);
  pmImg->setAutoSize(true);
  ScrollBox1->setWidget(pmImg);
  label(t, u"Compression"_s, 318, 4);
  label(t, u"None"_s, 352, 26);
  TrackBar1 = new TMouseTrackBar(Qt::Vertical, t);
  TrackBar1->setGeometry(318, 22, 30, 150);
  TrackBar1->setRange(0, 95);
  TrackBar1->setPageSize(10);
  TrackBar1->setFrequency(10);
  TrackBar1->setTickPosition(QSlider::TicksRight);
  label(t, u"Full"_s, 352, 158);
  QFrame* manualSizes = panel(t, 314, 180, 100, 62);
  label(manualSizes, u"Original file size:"_s, 4, 2);
  lblOrigSize = label(manualSizes, QString(), 4, 16, 90, 14);
  label(manualSizes, u"Current file size:"_s, 4, 31);
  lblCurrSize = label(manualSizes, QString(), 4, 45, 90, 14);
  connect(TrackBar1, &TMouseTrackBar::mouseUp, this, [this] { TrackBar1MouseUp(); });
  connect(TrackBar1, &TMouseTrackBar::moveEnded, this, [this] { TrackBar1KeyUp(); });

  // Results.
  t = TabSheet[6];
  label(t,
        u"Your original web page size is displayed here to be compared with your busted "
        u"page."_s,
        x, 8, w, 30, true);
  label(t, u"Original Size:"_s, x, 48);
  lblOrig = label(t, QString(), x + 90, 48, 100, 16);
  label(t, u"Busted Size:"_s, x, 68);
  lblBustedSize = label(t, QString(), x + 90, 68, 100, 16);
  label(t,
        u"Please note, if you choose to create LOWSRC images, the size of your busted web "
        u"page has been calculated using the file sizes for these images."_s,
        x, 96, w, 60, true);

  // Processing.
  t = TabSheet[7];
  QLabel* wait = label(t, u"Processing Images. Please Wait."_s, 20, 80, 377, 20);
  wait->setFont(FontFromDescription(u"MS Sans Serif"_s, 10));
  wait->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label(t, u"Processing: "_s, 20, 120);
  lblCurrImg = label(t, QString(), 90, 120, 307, 16);

  // Footer.
  Panel1 = new QFrame(client);
  Panel1->setGeometry(0, 249, 417, 44);
  btnHelp = button(Panel1, u"&Help"_s, 8);
  BackButt = button(Panel1, u"&<< Back"_s, 170);
  NextButt = button(Panel1, u"Next >&>"_s, 248);
  FinishButt = button(Panel1, u"&Finish"_s, 248);
  CancelButt = button(Panel1, u"&Cancel"_s, 334);
  BackButt->setEnabled(false);
  FinishButt->hide();

  connect(NextButt, &QPushButton::clicked, this, [this] { NextButtClick(); });
  connect(BackButt, &QPushButton::clicked, this, [this] { BackButtClick(); });
  connect(CancelButt, &QPushButton::clicked, this, [this] { CancelButtClick(); });
  connect(FinishButt, &QPushButton::clicked, this, [this] { FinishButtClick(); });
  connect(btnHelp, &QPushButton::clicked, this, [this] { btnHelpClick(); });
  connect(btnSaveBustedFiles, &QToolButton::clicked, this, [this] { btnSaveBustedFilesClick(); });
  connect(btnLoadFiles, &QToolButton::clicked, this, [this] { btnLoadFilesClick(); });
  connect(btnDelete, &QToolButton::clicked, this, [this] { btnDeleteClick(); });
  connect(btnClear, &QToolButton::clicked, this, [this] { btnClearClick(); });
  connect(lstFilestoBust, &QListWidget::clicked, this, [this] { lstFilestoBustClick(); });
  connect(lstFilestoBust, &QListWidget::currentRowChanged, this, [this] {
    // A press of the mouse selects, and its click acts; keys act here.
    if (!m_mousePressOnList)
      lstFilestoBustClick();
  });
}

void TSlimwell::FormCreate()
{
  // The form is kept on another page in its design; the wizard opens on the first.
  showPage(TabSheet1);
  hostlink::CheckHostAtStartup(hostlink::Program::Slimwell, toolTitle);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

int TSlimwell::activePage() const
{
  return PageControl1->currentIndex();
}

int TSlimwell::ImageIndex() const
{
  return m_run ? m_run->imageIndex() : 0;
}

void TSlimwell::showPage(int page)
{
  // A compression still being made belongs to the page it is made on.
  TrackBar1->Settle();
  PageControl1->setCurrentIndex(page);
}

void TSlimwell::showError(const QString& text)
{
  platform::Dialogs::instance().messageDlg(text, platform::MsgDlgType::Error, platform::mbOK);
}

QString TSlimwell::cancelledReport() const
{
  const int n = m_run ? m_run->filesWritten() : 0;
  const QString folder =
      QDir::toNativeSeparators(m_run ? m_run->destination().folder() : QString());
  if (n == 0)
    return u"The busting was cancelled. This run wrote nothing into \"%1\"."_s.arg(folder);
  // Only this run's files are counted: the folder may hold others from before.
  return (n == 1 ? u"The busting was cancelled. This run wrote 1 picture file into \"%2\" before "
                   u"it stopped; it stays there, beside what the folder held before. No page "
                   u"was written."_s
                 : u"The busting was cancelled. This run wrote %1 picture files into \"%2\" "
                   u"before it stopped; they stay there, beside what the folder held before. No "
                   u"page was written."_s.arg(QLocale().toString(n)))
      .arg(folder);
}

void TSlimwell::reportRunErrors()
{
  // Pictures left as large as they were, or larger than the threshold, each
  // with its reason; apart from them, pictures refused or left out (by the
  // destination, or changed since the list was read), and pictures that
  // could not be read at all (nothing of them is in the destination,
  // whatever their size). The run went on without them. A report, not an
  // error.
  QStringList errors = m_run ? m_run->takeErrors() : QStringList();
  QStringList leftOut = m_run ? m_run->takeLeftOut() : QStringList();
  QStringList unread = m_run ? m_run->takeUnread() : QStringList();
  QStringList pages = m_run ? m_run->takePagesNotWritten() : QStringList();
  const QStringList numbered = m_run ? m_run->takeNumberedOutputs() : QStringList();
  // Files of the destination that the wizard did not make from the same
  // source were left as they are; what it wrote instead is named.
  if (!numbered.isEmpty())
    platform::Dialogs::instance().listMessage(
        numbered.size() == 1
            ? u"1 file was written under a numbered name, beside a file the wizard did not "
              u"make from the same source, which was left as it is:"_s
            : u"%1 files were written under numbered names, beside files the wizard did not "
              u"make from the same sources, which were left as they are:"_s.arg(numbered.size()),
        numbered, platform::MsgDlgType::Information);
  if (errors.isEmpty() && leftOut.isEmpty() && unread.isEmpty() && pages.isEmpty())
    return;
  const QString large =
      errors.size() == 1
          ? u"1 picture is still above the threshold of %1 Kb:"_s.arg(threshold())
          : u"%1 pictures are still above the threshold of %2 Kb:"_s.arg(errors.size())
                .arg(threshold());
  const QString notRead =
      unread.size() == 1
          ? u"1 picture could not be read, so it was not copied:"_s
          : u"%1 pictures could not be read, so they were not copied:"_s.arg(unread.size());
  // Each its sentence, then every name in a list that scrolls. Pictures not
  // read get a box of their own: under a long list they would go unseen.
  if (!errors.isEmpty())
    platform::Dialogs::instance().listMessage(large, errors, platform::MsgDlgType::Warning);
  if (!leftOut.isEmpty())
    platform::Dialogs::instance().listMessage(
        leftOut.size() == 1
            ? u"1 picture was refused or left out, for the reason given:"_s
            : u"%1 pictures were refused or left out, each for the reason given:"_s.arg(
                  leftOut.size()),
        leftOut, platform::MsgDlgType::Warning);
  if (!unread.isEmpty())
    platform::Dialogs::instance().listMessage(notRead, unread, platform::MsgDlgType::Warning);
  // A page left out: the others were written.
  if (!pages.isEmpty())
    platform::Dialogs::instance().listMessage(
        pages.size() == 1 ? u"1 page was not written:"_s
                          : u"%1 pages were not written:"_s.arg(pages.size()),
        pages, platform::MsgDlgType::Warning);
}

Treatment TSlimwell::treatment() const
{
  if (optRemove->isChecked())
    return Treatment::Remove;
  return optLowSrc->isChecked() ? Treatment::LowSrc : Treatment::Replace;
}

int TSlimwell::threshold() const
{
  txtMinSize->interpretText();
  return txtMinSize->value();
}

bool TSlimwell::destinationAccepted(std::optional<Treatment> t)
{
  const QString problem = checkDestination(m_site, txtBustedFileDirectory->text(), t);
  if (problem.isEmpty())
    return true;
  platform::Dialogs::instance().messageBox(problem, u"Invalid directory"_s,
                                           platform::MB_OK | platform::MB_ICONERROR);
  return false;
}

void TSlimwell::NextButtClick()
{
  if (m_busy)
    return;
  // Next goes on with the compression the slider shows.
  TrackBar1->Settle();
  const int page = activePage();
  if (page == TabSheet3 && txtBustedFileDirectory->text().isEmpty()) {
    platform::Dialogs::instance().messageBox(
        u"Please enter a destination directory for the busted files."_s,
        u"No directory specified"_s, platform::MB_OK | platform::MB_ICONERROR);
  } else if (page == TabSheet3 && !destinationAccepted(std::nullopt)) {
    // stays on the page
  } else {
    switch (page) {
    case TabSheet4:
      if (!destinationAccepted(treatment()))
        break;
      if (optRemove->isChecked())
        removeAllImages();
      else
        showPage(TabSheet5);
      break;
    case TabSheet5:
      if (!destinationAccepted(treatment()))
        break;
      if (optAuto->isChecked()) {
        showPage(TabSheet8);
        QCoreApplication::processEvents();
        autoprocess();
      } else {
        startManual();
      }
      break;
    case TabSheet6:
      manualNext();
      break;
    default:
      showPage(page + 1);
      BackButt->setEnabled(true);
      break;
    }
  }
  updateButtons();
}

void TSlimwell::updateButtons()
{
  if (activePage() == PageControl1->count() - 2) {
    NextButt->hide();
    FinishButt->show();
  } else {
    NextButt->setEnabled(true);
  }
  if (activePage() == TabSheet2 && lstFilestoBust->count() == 0)
    NextButt->setEnabled(false);
}

void TSlimwell::BackButtClick()
{
  if (m_busy)
    return;
  int page = activePage() - 1;
  // The results of "Remove all images" come straight from the treatment page.
  if (activePage() == TabSheet7 && m_removed)
    page = TabSheet4;
  if (page < 0)
    return;
  m_removed = false;
  showPage(page);
  NextButt->setEnabled(true);
  NextButt->show();
  FinishButt->hide();
  BackButt->setEnabled(page != TabSheet1);
  updateButtons();
}

void TSlimwell::CancelButtClick()
{
  // During the automatic run Cancel stops the run; the wizard stays.
  if (m_autoRunning && m_run) {
    m_run->cancel();
    return;
  }
  close();
}

void TSlimwell::FinishButtClick()
{
  close();
}

void TSlimwell::closeEvent(QCloseEvent* event)
{
  // A run goes on to its end; what it writes is never left half done. The
  // automatic run is cancelled, and the window closes once it has stopped.
  if (m_autoRunning && m_run) {
    m_run->cancel();
    m_closeWhenStopped = true;
  }
  if (m_busy)
    event->ignore();
  else
    TGradientForm::closeEvent(event);
}

void TSlimwell::btnHelpClick()
{
  auto& help = platform::HelpEngine::instance();
  help.setHelpFile(platform::programFolder() + u"/slimwell.hlp>concepsw"_s);
  help.showContext(1);
}

void TSlimwell::btnSaveBustedFilesClick()
{
  if (m_busy)
    return;
  const QString folder =
      platform::Dialogs::instance().existingFolder(this, u"Select Directory"_s, BaseDir());
  if (folder.isEmpty())
    return;
  // The root is never taken: the chooser may answer "/" for a path it could
  // not follow. The field keeps its earlier choice.
  const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  if (pathWhereItLeads(clean) == u"/"_s) {
    platform::Dialogs::instance().messageBox(rootRefusal(), u"Invalid directory"_s,
                                             platform::MB_OK | platform::MB_ICONERROR);
    return;
  }
  txtBustedFileDirectory->setText(QDir::toNativeSeparators(clean));
}

bool TSlimwell::eventFilter(QObject* watched, QEvent* event)
{
  if (!lstFilestoBust || !txtMinSize)
    return TGradientForm::eventFilter(watched, event);
  if (watched == lstFilestoBust->viewport()) {
    if (event->type() == QEvent::MouseButtonPress)
      m_mousePressOnList = true;
    else if (event->type() == QEvent::MouseButtonRelease)
      QTimer::singleShot(0, this, [this] { m_mousePressOnList = false; });
  } else if (event->type() == QEvent::KeyPress &&
             (watched == txtMinSize || watched->parent() == txtMinSize)) {
    // Threshold key filter: digits and backspace; other typed characters are dropped.
    auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    if (!text.isEmpty() && key->key() != Qt::Key_Backspace && text[0].isPrint() &&
        !(text[0] >= u'0' && text[0] <= u'9'))
      return true;
  }
  return TGradientForm::eventFilter(watched, event);
}

// --- Choosing pages and the image list --------------------------------------

void TSlimwell::btnLoadFilesClick()
{
  if (m_busy)
    return;
  QString initial;
  platform::Registry reg;
  if (reg.openKey(u"Software\\Velmish\\Tandril\\Options\\Directories"_s, false)) {
    initial = reg.readString(u"DocumentDir"_s);
    reg.closeKey();
  }
  const QStringList files = platform::Dialogs::instance().openFileNames(
      this, u"Open"_s, initial, u"HTML Files|*.html;*.htm|All Files|*.*"_s);
  if (!files.isEmpty() && rebuildList([&] { m_site.setPages(files); })) {
    NextButt->setEnabled(true);
    btnDelete->setEnabled(true);
    btnClear->setEnabled(true);
  }
  refreshList();
}

bool TSlimwell::rebuildList(const std::function<void()>& rebuild)
{
  // A page that cannot be read stops the build; the entries before it stay.
  QString error;
  {
    // Large pages are read on a thread of their own, under the hourglass,
    // while the window keeps painting; the list is out of reach meanwhile.
    Busy busy(this);
    const QList<QWidget*> pageControls{lstFilestoBust, btnLoadFiles, btnDelete, btnClear};
    QList<bool> enabled;
    for (QWidget* w : pageControls) {
      enabled << w->isEnabled();
      w->setEnabled(false);
    }
    QEventLoop loop;
    std::thread reader([&] {
      try {
        rebuild();
      } catch (const SiteError& e) {
        error = QString::fromStdString(e.what());
      }
      QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    reader.join();
    for (int i = 0; i < pageControls.size(); ++i)
      pageControls[i]->setEnabled(enabled[i]);
  }
  // The folder the rows' page names start from.
  lblBaseDir->setText(QDir::toNativeSeparators(site().pageNamesFolder()));
  lblBaseDir->setToolTip(lblBaseDir->text());
  // The rows are new: none of them is the one selected before.
  {
    const QSignalBlocker block(lstFilestoBust);
    lstFilestoBust->clear();
  }
  if (!error.isEmpty()) {
    refreshList();
    showError(error);
    return false;
  }
  showTotals(GetSizes(BaseDir(), true));
  refreshList();
  return true;
}

void TSlimwell::btnDeleteClick()
{
  if (m_busy)
    return;
  const int row = lstFilestoBust->currentRow();
  if (row < 0 || row >= m_site.entries().size() || !m_site.entries()[row].isPage)
    return;
  if (!rebuildList([&] { m_site.removePage(row); }))
    return;
  if (m_site.entries().isEmpty()) {
    NextButt->setEnabled(false);
    btnDelete->setEnabled(false);
    btnClear->setEnabled(false);
  }
}

void TSlimwell::btnClearClick()
{
  if (m_busy)
    return;
  m_site.clear();
  refreshList();
  NextButt->setEnabled(false);
  btnDelete->setEnabled(false);
  btnClear->setEnabled(false);
}

void TSlimwell::lstFilestoBustClick()
{
  if (m_busy)
    return;
  const int row = lstFilestoBust->currentRow();
  if (row < 0 || row >= m_site.entries().size())
    return;
  m_site.toggle(row);
  showTotals(GetSizes(BaseDir(), false));
  refreshList();
}

void TSlimwell::refreshList()
{
  const QList<Entry>& entries = m_site.entries();
  const int current = lstFilestoBust->currentRow();
  const QSignalBlocker block(lstFilestoBust);
  if (lstFilestoBust->count() != entries.size()) {
    lstFilestoBust->clear();
    for (int i = 0; i < entries.size(); ++i)
      lstFilestoBust->addItem(QString());
  }
  for (int i = 0; i < entries.size(); ++i) {
    QListWidgetItem* item = lstFilestoBust->item(i);
    item->setText(entries[i].text);
    item->setData(kStateRole, int(entries[i].state));
    item->setData(kNoteRole, entries[i].note);
    item->setToolTip(entries[i].note.isEmpty()
                         ? QString()
                         : entries[i].text.trimmed() + u": "_s + entries[i].note);
  }
  if (current >= 0 && current < entries.size())
    lstFilestoBust->setCurrentRow(current);
  lblGreyReasons->setVisible(std::any_of(entries.begin(), entries.end(), [](const Entry& e) {
    return e.state == EntryState::Unreadable && !e.note.isEmpty() && e.note != notFoundText();
  }));
  lstFilestoBust->viewport()->update();
}

void TSlimwell::showTotals(qint64 total)
{
  m_listedTotal = total;
  lblTotalSize->setText(totalSizeText(total));
  lblDownTime->setText(downloadTimeText(total));
}

qint64 TSlimwell::GetSizes(const QString& folder, bool initial)
{
  if (m_run && folder != BaseDir())
    return m_run->measureDestination();
  return m_site.measureBase(initial);
}

// --- Runs --------------------------------------------------------------------

void TSlimwell::startRun(Treatment t)
{
  m_run = std::make_unique<BustRun>(m_site, txtBustedFileDirectory->text(), t, threshold(),
                                    m_codec.get());
  for (Entry& e : m_site.entries())
    e.note.clear();
  m_manual = false;
  m_removed = false;
}

bool TSlimwell::writePages()
{
  QString error;
  {
    Busy busy(this);
    try {
      m_run->rewritePages();
    } catch (const SiteError& e) {
      error = QString::fromStdString(e.what());
    }
  }
  // The pages could not be written: no results as if the run had ended.
  if (!error.isEmpty())
    showError(error);
  return error.isEmpty();
}

void TSlimwell::removeAllImages()
{
  startRun(Treatment::Remove);
  if (!writePages())
    return;
  fillResults();
  m_removed = true;
  showPage(TabSheet7);
  reportRunErrors();
}

void TSlimwell::autoprocess()
{
  startRun(treatment());
  QString error;
  bool cancelled = false;
  {
    Busy busy(this);
    // The pictures are done on worker threads; this thread shows the name
    // of the one begun last and keeps the window painted.
    std::atomic<int> current{-1};
    std::atomic<bool> done{false};
    bool finished = false;
    QEventLoop loop;
    QTimer tick;
    connect(&tick, &QTimer::timeout, this, [&] {
      const int i = current.load();
      if (i >= 0 && i < m_site.entries().size())
        lblCurrImg->setText(m_site.entries()[i].text.trimmed());
      if (done.load())
        loop.quit();
    });
    tick.start(50);
    // Cancel stays usable: it stops the run within the picture being done.
    CancelButt->setEnabled(true);
    m_autoRunning = true;
    std::thread worker([&] {
      finished = m_run->autoProcess(0, [&](int entry) { current.store(entry); });
      done.store(true);
    });
    // The loop ends when the worker is done, or early when the program is
    // asked to quit; either way the pictures are finished before going on.
    loop.exec();
    worker.join();
    tick.stop();
    m_autoRunning = false;
    // Asked to stop while the last pictures were being finished is asked all
    // the same: no pages, and the close box closes.
    if (m_run->cancelled()) {
      m_run->takeStopError();
      cancelled = true;
    } else if (!finished) {
      error = m_run->takeStopError();
    } else {
      try {
        m_run->rewritePages();
      } catch (const SiteError& e) {
        error = QString::fromStdString(e.what());
      }
    }
  }
  if (cancelled) {
    // What was written whole stays, and is told; the run can be started again.
    m_run->takeErrors();
    m_run->takeLeftOut();
    m_run->takeUnread();
    showPage(TabSheet5);
    platform::Dialogs::instance().messageDlg(cancelledReport(), platform::MsgDlgType::Information,
                                             platform::mbOK);
    if (m_closeWhenStopped)
      close();
    return;
  }
  if (!error.isEmpty()) {
    reportRunErrors();
    showError(error);
    // What was written stays; the run can be tried again from the mode page.
    showPage(TabSheet5);
    return;
  }
  fillResults();
  showPage(TabSheet7);
  CancelButt->hide();
  BackButt->setEnabled(false);
  updateButtons();
  // Told over the results, which are complete without those pictures.
  reportRunErrors();
}

void TSlimwell::startManual()
{
  startRun(treatment());
  m_manual = true;
  manualAdvance();
}

bool TSlimwell::stoppedByDestination()
{
  const QString error = m_run->takeStopError();
  if (error.isEmpty())
    return false;
  showError(error);
  return true;
}

void TSlimwell::manualAdvance()
{
  std::optional<BustRun::Shown> shown;
  {
    Busy busy(this);
    shown = m_run->advance();
  }
  reportRunErrors();
  // The destination cannot be written: the run stays where it was, and Next
  // tries again.
  if (stoppedByDestination())
    return;
  if (!shown) {
    finishRun();
    return;
  }
  BackButt->setEnabled(false);
  showPage(TabSheet6);
  pmImg->setPicture(TBitmap::fromImage(shown->picture.toImage(), 24));
  lblOrigSize->setText(QString::number(shown->size));
  lblCurrSize->setText(QString::number(shown->size));
  lblCurrImg->setText(m_site.entries()[shown->entry].text.trimmed());
}

void TSlimwell::manualNext()
{
  if (!m_run || !m_manual)
    return;
  const bool notSmaller = lblCurrSize->text() == lblOrigSize->text();
  if (m_run->imageIndex() >= m_site.entries().size()) {
    // The last image shown: only what the slider made larger is undone.
    bool ok = true;
    if (notSmaller) {
      Busy busy(this);
      ok = m_run->dropLarger();
    }
    if (ok)
      finishRun();
    else
      stoppedByDestination();
    return;
  }
  {
    const QSignalBlocker block(TrackBar1);
    TrackBar1->setPosition(0);
  }
  if (notSmaller) {
    bool ok = false;
    {
      Busy busy(this);
      ok = m_run->copyUnchanged();
    }
    if (!ok && stoppedByDestination())
      return;
  }
  manualAdvance();
}

void TSlimwell::finishRun()
{
  if (!writePages())
    return;
  showPage(TabSheet7);
  fillResults();
  BackButt->setEnabled(false);
  reportRunErrors();
}

void TSlimwell::fillResults()
{
  // Both in kilobytes, so that they compare at a glance: a large total is
  // shown in megabytes on the estimate page, to fit its label there.
  lblOrig->setText(QString::number(m_listedTotal / 1024) + u"Kb"_s);
  lblBustedSize->setText(QString::number(GetSizes(txtBustedFileDirectory->text(), false) / 1024) +
                         u" Kb"_s);
  refreshList();
}

void TSlimwell::TrackBar1MouseUp()
{
  compress();
}

void TSlimwell::TrackBar1KeyUp()
{
  compress();
}

void TSlimwell::compress()
{
  if (!m_run || !m_manual || activePage() != TabSheet6 || m_busy)
    return;
  BustRun::Compressed c;
  {
    Busy busy(this);
    c = m_run->compress(100 - TrackBar1->Position());
  }
  if (!c.ok) {
    showError(c.error);
    return;
  }
  pmImg->setPicture(TBitmap::fromImage(c.picture.toImage(), 24));
  if (c.size < lblOrigSize->text().toLongLong())
    lblCurrSize->setText(QString::number(c.size));
  else
    lblCurrSize->setText(lblOrigSize->text());
}
