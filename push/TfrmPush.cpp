#include "push/TfrmPush.h"

#include "ui_frmpush.h"

#include "common/Fonts.h"
#include "common/HostLink.h"
#include "common/PathUtils.h"
#include "common/Resources.h"
#include "common/SidePicture.h"
#include "common/VelmCombo.h"
#include "common/VelmEdit.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/FormScale.h"
#include "platform/Help.h"
#include "platform/UserFiles.h"
#include "push/PushAddresses.h"
#include "push/PushResources.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include <optional>
#include <stdexcept>

using namespace Qt::Literals::StringLiterals;

namespace {

const QString toolTitle = u"Channelwise"_s;
const QString registryPath = u"\\Software\\Velmish\\Tandril\\Push"_s;
const QString nextCaption = u"Next &>>"_s;
const QString crlf = u"\r\n"_s;

// The hourglass for the length of a run, restored however the run ends.
class HourglassCursor {
public:
  HourglassCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~HourglassCursor() { QGuiApplication::restoreOverrideCursor(); }
  HourglassCursor(const HourglassCursor&) = delete;
  HourglassCursor& operator=(const HourglassCursor&) = delete;
};

platform::AutomationObject& host()
{
  auto& editor = hostlink::HostEditor();
  if (!editor)
    throw std::runtime_error("There is no link with Tandril.");
  return *editor;
}

QString hostCall(const QString& method,
                 int timeoutMs = platform::AutomationObject::defaultTimeoutMs)
{
  return host().call(method, timeoutMs).toString();
}

// A text the host did not take ends the run, as a failed call does.
void hostCallWithText(const QString& method, const QString& text)
{
  QVariantList args{text};
  if (!hostlink::HostTookText(host().call(method, args)))
    throw std::runtime_error(
        (method.compare(QLatin1String("puttextHead"), Qt::CaseInsensitive) == 0
             ? QStringLiteral("Tandril could not put the subscription script into the page's head.")
             : QStringLiteral("Tandril could not put the subscription links at the cursor."))
            .toStdString());
}

// A glyph drawn with a background colour in its bottom-left pixel, that
// colour made transparent.
QIcon glyphIcon(const QString& resource)
{
  QImage image = resources::loadBitmap(resource).convertToFormat(QImage::Format_ARGB32);
  const QRgb key = image.pixel(0, image.height() - 1);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == key)
        image.setPixel(x, y, qRgba(0, 0, 0, 0));
  return QIcon(QPixmap::fromImage(image));
}

void setupList(TVelmCombo* combo, const QString& value)
{
  combo->setPreventDuplicates(false);
  combo->setMaxItems(10);
  combo->setMoveSelectedToTop(true);
  combo->setRegStore(true);
  combo->setRegPath(registryPath);
  combo->setRegValue(value);
}

void setupNumber(TVelmEdit* edit, int max)
{
  edit->setRevision(TVelmEditRevision::Rev14);
  edit->setNumericOnly(true);
  edit->setAllowDecimal(false);
  edit->setDecimalPlaces(0);
  edit->setMin(1);
  edit->setMax(max);
  edit->setText(u"1"_s);
  edit->setRegStore(false);
}

// Single-line labels keep their place; where the screen's font runs wider
// than the one the form was laid out for, a label is drawn condensed rather
// than cut off (except on the page that lays itself out).
void fitLabels(QWidget* form, const QWidget* except)
{
  for (QLabel* label : form->findChildren<QLabel*>()) {
    if (except->isAncestorOf(label))
      continue;
    if (label->wordWrap() || label->text().isEmpty())
      continue;
    if (label->fontMetrics().horizontalAdvance(label->text()) <= label->width())
      continue;
    QFont condensed = label->font();
    condensed.setStretch(QFont::Condensed);
    label->setFont(condensed);
  }
}

} // namespace

TfrmPush::TfrmPush(QWidget* parent) : QWidget(parent), m_ui(std::make_unique<Ui::frmPush>())
{
  push::initResources();
  setFont(FontFromDescription(u"MS Sans Serif"_s, 8));
  m_ui->setupUi(this);
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFixedSize(kClientWidth, kClientHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());

  auto& u = *m_ui;
  setupList(u.cmbCommonUrl, u"CommonURL"_s);
  setupList(u.cmbPCSelf, u"PCInfo"_s);
  setupList(u.cmbIEIcon, u"IEIcon"_s);
  setupList(u.cmbIEPicture, u"IEPicture"_s);
  setupList(u.cmbNetscapePicture, u"NetscapePicture"_s);
  UsePlainDropDownList(u.cmbNetscapeUpdate);
  UsePlainDropDownList(u.cmbNetscapeDisplay);
  setupNumber(u.editPCSchedule, 744);
  setupNumber(u.editNetscapeDownload, 99);
  u.editFinishIE->setBackgroundRole(QPalette::Button);
  u.editFinishPC->setBackgroundRole(QPalette::Button);
  for (QLineEdit* edit : {u.editFinishIE, u.editFinishPC}) {
    QPalette p = edit->palette();
    p.setColor(QPalette::Base, p.color(QPalette::Button));
    edit->setPalette(p);
  }
  u.Label4->setText(u"(for example "_s + push::ExamplePointCastAddress + u")"_s);
  fitLabels(this, u.tabFinish); // the finish page is laid out for its font
  u.btnIEChannel->setIcon(glyphIcon(u"BrowseGlyph"_s));
  u.btnPCFile->setIcon(glyphIcon(u"BrowseGlyph"_s));

  // As designed: every viewer chosen, the finish page's optional parts hidden.
  u.imgIECross->hide();
  u.imgPCCross->hide();
  u.imgNetscapeCross->hide();
  u.lblJava1->hide();
  u.editFinishIE->hide();
  u.lblPCFile->hide();
  u.editFinishPC->hide();
  u.btnBack->setEnabled(false);

  connect(u.btnNext, &QPushButton::clicked, this, &TfrmPush::btnNextClick);
  connect(u.btnBack, &QPushButton::clicked, this, &TfrmPush::btnBackClick);
  connect(u.btnCancel, &QPushButton::clicked, this, &TfrmPush::btnCancelClick);
  connect(u.btnHelp, &QPushButton::clicked, this, &TfrmPush::btnHelpClick);
  connect(u.imgIETick, &TPaintBox::click, this, &TfrmPush::imgIETickClick);
  connect(u.imgPCTick, &TPaintBox::click, this, &TfrmPush::imgPCTickClick);
  connect(u.imgNetscapeTick, &TPaintBox::click, this, &TfrmPush::imgNetscapeTickClick);
  connect(u.imgIECross, &TPaintBox::click, this, &TfrmPush::imgIECrossClick);
  connect(u.imgPCCross, &TPaintBox::click, this, &TfrmPush::imgPCCrossClick);
  connect(u.imgNetscapeCross, &TPaintBox::click, this, &TfrmPush::imgNetscapeCrossClick);
  connect(u.imgIETick, &TPaintBox::paint, this, &TfrmPush::imgIETickPaint);
  connect(u.imgPCTick, &TPaintBox::paint, this, &TfrmPush::imgPCTickPaint);
  connect(u.imgNetscapeTick, &TPaintBox::paint, this, &TfrmPush::imgNetscapeTickPaint);
  connect(u.imgIECross, &TPaintBox::paint, this, &TfrmPush::imgIECrossPaint);
  connect(u.imgPCCross, &TPaintBox::paint, this, &TfrmPush::imgPCCrossPaint);
  connect(u.imgNetscapeCross, &TPaintBox::paint, this, &TfrmPush::imgNetscapeCrossPaint);
  connect(u.imgWizIntro, &TPaintBox::paint, this, &TfrmPush::imgWizIntroPaint);
  connect(u.imgWizard, &TPaintBox::paint, this, &TfrmPush::imgWizardPaint);
  connect(u.imgWizFinish, &TPaintBox::paint, this, &TfrmPush::imgWizFinishPaint);
  connect(u.btnIEChannel, &QToolButton::clicked, this, &TfrmPush::btnIEChannelClick);
  connect(u.btnPCFile, &QToolButton::clicked, this, &TfrmPush::btnPCFileClick);
  u.cmbCommonUrl->OnExit = [this](TVelmCombo*) { cmbCommonUrlExit(); };
  u.cmbPCSelf->OnExit = [this](TVelmCombo*) { cmbPCSelfExit(); };
  u.cmbIEIcon->OnExit = [this](TVelmCombo*) { cmbIEIconExit(); };
  u.cmbIEPicture->OnExit = [this](TVelmCombo*) { cmbIEPictureExit(); };
  u.cmbNetscapePicture->OnExit = [this](TVelmCombo*) { cmbNetscapePictureExit(); };

  // The end of loading: the remembered lists replace their entries.
  for (TVelmCombo* combo :
       {u.cmbCommonUrl, u.cmbPCSelf, u.cmbIEIcon, u.cmbIEPicture, u.cmbNetscapePicture})
    combo->Loaded();
  u.editPCSchedule->Loaded();
  u.editNetscapeDownload->Loaded();

  FormCreate();
}

TfrmPush::~TfrmPush() = default;

void TfrmPush::FormCreate()
{
  auto& u = *m_ui;
  // The quit handler is hooked and the message registered by the check.
  bool running = false;
  try {
    running = hostlink::CheckHostAtStartup(hostlink::Program::Push, toolTitle);
  } catch (const std::exception&) {
    platform::Dialogs::instance().messageBox(
        u"This program can only be run from within Tandril. Please start Tandril and try again."_s,
        u"Error"_s, platform::MB_OK | platform::MB_ICONERROR);
    requestTerminate();
  }
  if (!running)
    return;

  try {
    hostlink::CreateHostEditor();
  } catch (const std::exception& e) {
    // Without the automation object nothing can be generated: say why the
    // program ends instead of vanishing.
    platform::Dialogs::instance().messageBox(
        u"Channelwise cannot connect to Tandril's automation interface and will now close."_s +
            crlf + crlf + QString::fromUtf8(e.what()),
        u"Error"_s, platform::MB_OK | platform::MB_ICONERROR);
    requestTerminate();
  }

  u.cmbNetscapeUpdate->setCurrentIndex(2);
  u.cmbNetscapeDisplay->setCurrentIndex(0);
  u.cmbCommonUrl->setEditText(u"http://"_s);
  u.cmbIEIcon->setEditText(push::MakerChannelIcon);
  u.cmbIEPicture->setEditText(push::MakerChannelPicture);
  u.cmbNetscapePicture->setEditText(push::MakerChannelIcon);

  // Each channel file defaults to the host's "htmlfiles" folder; without an
  // answer from the host the field stays empty.
  auto setChannelFile = [](QLineEdit* edit, const QString& name) {
    std::optional<QString> appPath;
    try {
      appPath = hostCall(u"GetAppPath"_s);
    } catch (const std::exception&) {
    }
    if (appPath)
      edit->setText(JoinPath(FileNameToUrl(*appPath), name));
  };
  setChannelFile(u.editPCFile, u"/htmlfiles/pcchannel.cdf"_s);
  setChannelFile(u.editIEFile, u"/htmlfiles/iechannel.cdf"_s);

  u.cmbPCSelf->setEditText(u"http://"_s);
  u.editCommonTitle->setText(u"Velmish Software"_s);
  u.cmbCommonUrl->setEditText(push::MakerHomePage);
  u.editDescription->setText(u"The makers of the Tandril Professional Web Editor"_s);

  u.imgIEHead->setPixmap(QPixmap::fromImage(resources::loadBitmap(u"IEUP"_s)));
  u.imgNetscapeHead->setPixmap(QPixmap::fromImage(resources::loadBitmap(u"NetscapeUp"_s)));
  u.imgPChead2->setPixmap(QPixmap::fromImage(resources::loadBitmap(u"PCUP"_s)));
  u.imgCommonHead->setPixmap(QPixmap::fromImage(resources::loadBitmap(u"CommonUP"_s)));

  showPage(push::Page::Intro);
}

void TfrmPush::requestTerminate()
{
  m_terminateRequested = true;
  if (auto* app = platform::Application::instance())
    app->terminate();
}

void TfrmPush::closeEvent(QCloseEvent* event)
{
  // Qt closes the windows when the loop is asked to quit; an end through
  // the host's quit message must not save the lists.
  const auto* app = platform::Application::instance();
  if (!(app && app->terminated()))
    FormClose();
  event->accept();
}

void TfrmPush::FormClose()
{
  auto& u = *m_ui;
  u.cmbCommonUrl->SaveToRegistry();
  u.cmbPCSelf->SaveToRegistry();
  u.cmbIEIcon->SaveToRegistry();
  u.cmbIEPicture->SaveToRegistry();
  u.cmbNetscapePicture->SaveToRegistry();
}

// ---------------------------------------------------------------- pages

QWidget* TfrmPush::pageWidget(push::Page page) const
{
  auto& u = *m_ui;
  switch (page) {
  case push::Page::Intro:
    return u.tabIntro;
  case push::Page::Main:
    return u.tabMain;
  case push::Page::IE:
    return u.tabIE;
  case push::Page::PointCast:
    return u.tabPointCast;
  case push::Page::Netscape:
    return u.tabNetscape;
  case push::Page::Common:
    return u.tabCommon;
  case push::Page::Finish:
    return u.tabFinish;
  }
  return nullptr;
}

push::Page TfrmPush::currentPage() const
{
  for (auto page : {push::Page::Intro, push::Page::Main, push::Page::IE, push::Page::PointCast,
                    push::Page::Netscape, push::Page::Common, push::Page::Finish}) {
    if (m_ui->pageMain->currentWidget() == pageWidget(page))
      return page;
  }
  return push::Page::Intro;
}

void TfrmPush::showPage(push::Page page)
{
  m_ui->pageMain->setCurrentWidget(pageWidget(page));
}

// A viewer is chosen while its tick is not hidden (whether or not its page
// is the one shown).
bool TfrmPush::ieChosen() const
{
  return !m_ui->imgIETick->isHidden();
}

bool TfrmPush::pcChosen() const
{
  return !m_ui->imgPCTick->isHidden();
}

bool TfrmPush::netscapeChosen() const
{
  return !m_ui->imgNetscapeTick->isHidden();
}

void TfrmPush::btnNextClick()
{
  auto& u = *m_ui;
  const push::Page page = currentPage();
  switch (page) {
  case push::Page::Intro:
    showPage(push::Page::Main);
    u.btnBack->setEnabled(true);
    break;
  case push::Page::Common:
    LoadFinalPage();
    showPage(push::Page::Finish);
    u.btnNext->setText(u"&Finish"_s);
    break;
  case push::Page::Finish:
    if (GenerateChannels())
      close();
    break;
  default:
    showPage(push::NextPage(page, {ieChosen(), pcChosen(), netscapeChosen()}));
    break;
  }
}

void TfrmPush::btnBackClick()
{
  auto& u = *m_ui;
  const push::Page page = currentPage();
  switch (page) {
  case push::Page::Finish:
    u.btnNext->setText(nextCaption);
    showPage(push::Page::Common);
    keepDesignedSize();
    break;
  case push::Page::Main:
    showPage(push::Page::Intro);
    u.btnBack->setEnabled(false);
    break;
  default:
    showPage(push::BackPage(page, {ieChosen(), pcChosen(), netscapeChosen()}));
    break;
  }
}

void TfrmPush::btnCancelClick()
{
  close();
}

void TfrmPush::btnHelpClick()
{
  auto& help = platform::HelpEngine::instance();
  help.setHelpFile(JoinPath(GetAppFolder(), u"channels.hlp>concepch"_s));
  help.showContext(1);
}

void TfrmPush::LoadFinalPage()
{
  auto& u = *m_ui;
  u.lblJava1->hide();
  u.lblFinish2->show();
  const bool ie = ieChosen();
  const bool pc = pcChosen();
  // Places in the form's design pixels, scaled as the form was.
  auto place = [this](QWidget* w, int top) { w->move(w->x(), platform::Scaled(this, top)); };
  if (ie) {
    place(u.lblIEFile, 124);
    place(u.editFinishIE, 140);
    u.lblIEFile->show();
    u.editFinishIE->show();
    u.editFinishIE->setText(push::ChannelFilePath(u.editIEFile->text()));
  } else {
    u.lblIEFile->hide();
    u.editFinishIE->hide();
  }
  if (pc) {
    place(u.lblPCFile, ie ? 174 : 124);
    place(u.editFinishPC, ie ? 190 : 140);
    u.lblPCFile->show();
    u.editFinishPC->show();
    u.editFinishPC->setText(push::ChannelFilePath(u.editPCFile->text()));
  } else {
    u.lblPCFile->hide();
    u.editFinishPC->hide();
  }
  if (!ie && !pc) {
    u.lblJava1->show();
    u.lblFinish2->hide();
  }
  u.lblNetscapeFile->setVisible(netscapeChosen());
  layOutFinishPage();
}

void TfrmPush::layOutFinishPage()
{
  // The page's texts stacked for the font in use: every item keeps the
  // place it was given where the font allows, and moves down where the text
  // above it needs the room. A label too long for its line wraps rather
  // than shrinks, so every label reads at the page's size. Where that would
  // run the texts past the page, the lower ones move up as far as needed,
  // closer together if they must; only a font too large even then makes the
  // form taller.
  auto& u = *m_ui;
  keepDesignedSize();
  const int ieTop = u.lblIEFile->y(); // the places LoadFinalPage gave
  const int pcTop = u.lblPCFile->y();
  const int foot = u.pageMain->height() - platform::Scaled(this, 4);
  int bottom = stackFinishPage(ieTop, pcTop, 1, foot);
  if (bottom > foot)
    bottom = stackFinishPage(ieTop, pcTop, 2, foot);
  if (bottom > foot)
    growBy(bottom - foot);
}

int TfrmPush::stackFinishPage(int ieTop, int pcTop, int spaceDivisor, int foot)
{
  auto& u = *m_ui;
  struct Item {
    QWidget* widget;
    int place; // the top it was given
    int space; // room kept under the item above
    int height = 0;
    int top = 0;
  };
  const auto at = [this](int designPixels) { return platform::Scaled(this, designPixels); };
  const Item all[] = {
      {u.lblFinish1, at(12), 0},
      {u.lblFinish2, at(56), 4},
      {u.lblJava1, at(56), 4},
      {u.lblIEFile, ieTop, 6},
      {u.editFinishIE, ieTop + at(16), 1},
      {u.lblPCFile, pcTop, 6},
      {u.editFinishPC, pcTop + at(16), 1},
      {u.lblNetscapeFile, at(218), 6},
  };
  std::vector<Item> items;
  for (Item item : all) {
    if (item.widget->isHidden())
      continue;
    item.space = (at(item.space) + spaceDivisor - 1) / spaceDivisor;
    item.height = item.widget->height();
    if (auto* label = qobject_cast<QLabel*>(item.widget)) {
      label->setWordWrap(true);
      item.height = label->heightForWidth(label->width());
    }
    items.push_back(item);
  }
  // Down the page: each at its place or under the one above.
  int bottom = 0;
  for (Item& item : items) {
    item.top = std::max(item.place, bottom + item.space);
    bottom = item.top + item.height;
  }
  // Up from the foot, only where the texts run past it; the first item
  // never leaves its place.
  if (bottom > foot && !items.empty()) {
    std::vector<Item> raised = items;
    int limit = foot;
    for (auto it = raised.rbegin(); it != raised.rend(); ++it) {
      it->top = std::min(it->top, limit - it->height);
      limit = it->top - it->space;
    }
    if (raised.front().top >= raised.front().place) {
      items = raised;
      bottom = foot;
    }
  }
  for (const Item& item : items)
    item.widget->setGeometry(item.widget->x(), item.top, item.widget->width(), item.height);
  return bottom;
}

void TfrmPush::keepDesignedSize()
{
  // The form as designed: the finish page may have made it taller.
  const int designed = platform::Scaled(this, kClientHeight);
  if (height() != designed)
    growBy(designed - height());
}

void TfrmPush::growBy(int dy)
{
  // The page takes the room; the footer stays at the bottom.
  auto& u = *m_ui;
  setFixedSize(width(), height() + dy);
  u.pageMain->resize(u.pageMain->width(), u.pageMain->height() + dy);
  u.panFooter->move(u.panFooter->x(), u.panFooter->y() + dy);
}

// ---------------------------------------------------------------- viewers

void TfrmPush::setViewerChosen(TPaintBox* tick, TPaintBox* cross, bool chosen)
{
  tick->setVisible(chosen);
  cross->setVisible(!chosen);
}

void TfrmPush::imgIETickClick()
{
  setViewerChosen(m_ui->imgIETick, m_ui->imgIECross, false);
}

void TfrmPush::imgPCTickClick()
{
  setViewerChosen(m_ui->imgPCTick, m_ui->imgPCCross, false);
}

void TfrmPush::imgNetscapeTickClick()
{
  setViewerChosen(m_ui->imgNetscapeTick, m_ui->imgNetscapeCross, false);
}

void TfrmPush::imgIECrossClick()
{
  setViewerChosen(m_ui->imgIETick, m_ui->imgIECross, true);
}

void TfrmPush::imgPCCrossClick()
{
  setViewerChosen(m_ui->imgPCTick, m_ui->imgPCCross, true);
}

void TfrmPush::imgNetscapeCrossClick()
{
  setViewerChosen(m_ui->imgNetscapeTick, m_ui->imgNetscapeCross, true);
}

void TfrmPush::imgIETickPaint()
{
  DrawCorrectPicture(u"Tick"_s, u"Tick"_s, m_ui->imgIETick);
}

void TfrmPush::imgPCTickPaint()
{
  DrawCorrectPicture(u"tick"_s, u"tick"_s, m_ui->imgPCTick);
}

void TfrmPush::imgNetscapeTickPaint()
{
  DrawCorrectPicture(u"Tick"_s, u"Tick"_s, m_ui->imgNetscapeTick);
}

void TfrmPush::imgIECrossPaint()
{
  DrawCorrectPicture(u"Cross"_s, u"Cross"_s, m_ui->imgIECross);
}

void TfrmPush::imgPCCrossPaint()
{
  DrawCorrectPicture(u"Cross"_s, u"Cross"_s, m_ui->imgPCCross);
}

void TfrmPush::imgNetscapeCrossPaint()
{
  DrawCorrectPicture(u"Cross"_s, u"Cross"_s, m_ui->imgNetscapeCross);
}

void TfrmPush::imgWizIntroPaint()
{
  DrawCorrectPicture(u"STDWIZ"_s, u"FULLWIZ"_s, m_ui->imgWizIntro);
}

void TfrmPush::imgWizardPaint()
{
  DrawCorrectPicture(u"STDWIZ"_s, u"FULLWIZ"_s, m_ui->imgWizard);
}

void TfrmPush::imgWizFinishPaint()
{
  DrawCorrectPicture(u"STDWIZ"_s, u"FULLWIZ"_s, m_ui->imgWizFinish);
}

// ---------------------------------------------------------------- fields

QString TfrmPush::hostAppPath() const
{
  try {
    return hostCall(u"GetAppPath"_s);
  } catch (const std::exception&) {
    return QString();
  }
}

void TfrmPush::browseChannelFile(QLineEdit* field)
{
  // The dialog takes the focus from a list without another control taking
  // it, so the list's exit runs now, as a click elsewhere would run it.
  const auto& u = *m_ui;
  for (TVelmCombo* combo :
       {u.cmbCommonUrl, u.cmbPCSelf, u.cmbIEIcon, u.cmbIEPicture, u.cmbNetscapePicture})
    if (combo->isAncestorOf(QApplication::focusWidget()) || combo->hasFocus())
      combo->DoExit();
  // The filter's text is the system's; both spellings of the extension are
  // listed because file names here are case-sensitive. The file is only
  // named here and written on Finish, so choosing one that exists asks
  // nothing.
  const QString chosen = platform::Dialogs::instance().saveFileName(
      this, QString(), hostAppPath(), u"Channel Files(*.CDF)|*.CDF;*.cdf"_s, u"cdf"_s,
      platform::SaveOptions{.overwritePrompt = false});
  if (!chosen.isEmpty())
    field->setText(FileNameToUrl(chosen));
}

void TfrmPush::btnIEChannelClick()
{
  browseChannelFile(m_ui->editIEFile);
}

void TfrmPush::btnPCFileClick()
{
  browseChannelFile(m_ui->editPCFile);
}

void TfrmPush::keepTypedEntry(TVelmCombo* combo)
{
  const QString text = combo->currentText();
  if (combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive) >= 0)
    return;
  if (text.trimmed().isEmpty())
    return;
  combo->insertItem(0, text);
  combo->setCurrentIndex(0);
}

void TfrmPush::cmbCommonUrlExit()
{
  keepTypedEntry(m_ui->cmbCommonUrl);
}

void TfrmPush::cmbPCSelfExit()
{
  keepTypedEntry(m_ui->cmbPCSelf);
}

void TfrmPush::cmbIEIconExit()
{
  keepTypedEntry(m_ui->cmbIEIcon);
}

void TfrmPush::cmbIEPictureExit()
{
  keepTypedEntry(m_ui->cmbIEPicture);
}

void TfrmPush::cmbNetscapePictureExit()
{
  keepTypedEntry(m_ui->cmbNetscapePicture);
}

void TfrmPush::AppMessage(quint32 message, bool& handled)
{
  hostlink::AppMessage(message, handled);
}

push::ChannelValues TfrmPush::Values() const
{
  const auto& u = *m_ui;
  push::ChannelValues v;
  v.viewers = {ieChosen(), pcChosen(), netscapeChosen()};
  v.ieFile = u.editIEFile->text();
  v.ieIcon = u.cmbIEIcon->currentText();
  v.iePicture = u.cmbIEPicture->currentText();
  v.pcFile = u.editPCFile->text();
  v.pcSelf = u.cmbPCSelf->currentText();
  v.pcSchedule = u.editPCSchedule->text();
  v.netscapeUpdateIndex = u.cmbNetscapeUpdate->currentIndex();
  v.netscapeDownload = u.editNetscapeDownload->text();
  v.netscapeDisplay = u.cmbNetscapeDisplay->currentText();
  v.netscapePicture = u.cmbNetscapePicture->currentText();
  v.commonTitle = u.editCommonTitle->text();
  v.commonUrl = u.cmbCommonUrl->currentText();
  v.description = u.editDescription->text();
  return v;
}

QLineEdit* TfrmPush::fieldControl(push::Field field) const
{
  QWidget* control = focusControl(field);
  if (auto* combo = qobject_cast<QComboBox*>(control))
    return combo->lineEdit();
  return qobject_cast<QLineEdit*>(control);
}

QWidget* TfrmPush::focusControl(push::Field field) const
{
  auto& u = *m_ui;
  switch (field) {
  case push::Field::IEFile:
    return u.editIEFile;
  case push::Field::CommonUrl:
    return u.cmbCommonUrl;
  case push::Field::IEIcon:
    return u.cmbIEIcon;
  case push::Field::IEPicture:
    return u.cmbIEPicture;
  case push::Field::PCFile:
    return u.editPCFile;
  case push::Field::PCSelf:
    return u.cmbPCSelf;
  }
  return nullptr;
}

// ---------------------------------------------------------------- finish

bool TfrmPush::reportMissing(push::Generator generator)
{
  const auto missing = push::FindMissingValue(generator, Values());
  if (!missing)
    return false;
  platform::Dialogs::instance().messageDlg(missing->message, platform::MsgDlgType::Error,
                                           platform::mbOK);
  m_ui->btnNext->setText(nextCaption);
  showPage(missing->page);
  focusControl(missing->field)->setFocus();
  return true;
}

bool TfrmPush::writeChannelFile(const QString& fileField, const QString& text)
{
  const QString path = push::ChannelFilePath(fileField);
  QString said;
  if (QDir::isRelativePath(path)) {
    // A name without its folder would land wherever the program was started.
    said = u"The channel file could not be written:"_s + crlf + path + crlf + crlf +
           u"It is not a full path."_s;
  } else {
    try {
      // Run as root, written with the rights of the folder's owner.
      platform::asFolderOwner(QFileInfo(path).absolutePath(),
                              [&] { SaveStringToFile(path, text); });
      return true;
    } catch (const std::exception& e) {
      // The writer's sentence names the file and the cause: shown as it is.
      said = QString::fromUtf8(e.what());
    }
  }
  platform::Dialogs::instance().messageDlg(said, platform::MsgDlgType::Error, platform::mbOK);
  return false;
}

bool TfrmPush::GenerateIECode()
{
  if (reportMissing(push::Generator::IE))
    return false;
  const push::ChannelValues v = Values();
  return writeChannelFile(v.ieFile, push::BuildIEChannelFile(v));
}

bool TfrmPush::GeneratePCCode()
{
  if (reportMissing(push::Generator::PointCast))
    return false;
  const push::ChannelValues v = Values();
  return writeChannelFile(v.pcFile, push::BuildPCChannelFile(v));
}

void TfrmPush::GenerateNetscapeCode(QString& script)
{
  if (reportMissing(push::Generator::Netscape)) {
    script = u"error"_s;
    return;
  }
  const push::ChannelValues v = Values();
  QString card;
  if (!v.netscapePicture.trimmed().isEmpty())
    card = push::NetcasterCardAddress(v, hostCall(u"CurrentDocName"_s));
  script = push::BuildNetcasterScript(v, card);
}

bool TfrmPush::GenerateChannels()
{
  HourglassCursor hourglass;
  QString headText = u"error"_s;
  QString insertion;
  bool netcasterLinked = false;
  try {
    // The document: it must have a name, so the links can be relative.
    if (hostCall(u"IsOpenDoc"_s) == u"false"_s)
      hostCall(u"OpenNewFile"_s);
    const QString documentPath = hostCall(u"CurrentDocName"_s);
    const QString trimmed = documentPath.trimmed();
    if (trimmed.isEmpty() || trimmed == u"error"_s) {
      platform::Dialogs::instance().messageDlg(
          u"Before compiling, you need to save your current HTML document within Tandril, so "
          u"that relative references can be created."_s,
          platform::MsgDlgType::Information, platform::mbOK);
      showMinimized();
      try {
        hostCall(u"ForceSave"_s, platform::AutomationObject::noTimeout);
      } catch (...) {
        showNormal();
        throw;
      }
      showNormal();
      return false;
    }
    if (ieChosen()) {
      if (!GenerateIECode())
        return false;
      insertion += push::BuildIELink(push::LinkTarget(documentPath, m_ui->editIEFile->text()));
    }
    if (pcChosen()) {
      if (!GeneratePCCode())
        return false;
      insertion += push::BuildPCLink(push::LinkTarget(documentPath, m_ui->editPCFile->text()));
    }
    if (netscapeChosen()) {
      GenerateNetscapeCode(headText);
      if (headText == u"error"_s)
        return false;
      insertion += push::BuildNetcasterLink();
      netcasterLinked = true;
    }
    hostCallWithText(u"puttextatCursor"_s, insertion);
    if (netcasterLinked)
      hostCallWithText(u"puttextHead"_s, headText);
  } catch (const std::exception& e) {
    // A step that fails ends the run: nothing more goes to the host and the
    // wizard stays where it is.
    platform::Dialogs::instance().messageDlg(QString::fromUtf8(e.what()),
                                             platform::MsgDlgType::Error, platform::mbOK);
    return false;
  }
  return true;
}
