/*
 * Builds and runs the Animator form: it lays out its own controls in fixed pixels, keeps the
 * frames of an animation on a scrolling strip, and reads and writes their settings as an applet
 * tag. FrameList holds the frames in the order they are shown and saved. Each TFrame reports
 * presses, clicks, drags and drops back to the form through the callbacks set in AddFrame. Every
 * tag, preview and save starts from CurrentSettings, which gathers the controls and frames into
 * one AnimationSettings. A tag that has been read goes back onto the form through ResetAnimation,
 * then ApplySettings, then AddFrame for each frame, then ArrangeFrames, in that order.
 */
#include "animator/TfrmAnimator.h"

#include "animator/AnimFiles.h"
#include "animator/Frame.h"
#include "animator/TfrmCompile.h"
#include "colourpicker/VelmColourPicker.h"
#include "common/ColourText.h"
#include "common/HostLink.h"
#include "common/PathUtils.h"
#include "common/RecentFiles.h"
#include "common/TextUtils.h"
#include "common/VelmEdit.h"
#include "common/WhatsThis.h"
#include "imagelib/PMultiImage.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"
#include "platform/Help.h"
#include "platform/Registry.h"
#include "platform/UserFiles.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextCursor>
#include <QToolButton>

using animator::AnimationSettings;

// The glyphs live in this static library; a reference keeps them linked in.
static void initAnimatorResources()
{
  Q_INIT_RESOURCE(animator);
}

namespace {

// Every vertical position below the menu is offset by this height, so the client height is 327
// plus this.
const int menuHeight = 22;
// AnimClick keeps the file name label no wider than this, so its width returns here when the size
// text is short again.
const int filenameLabelWidth = 231;
// Also the least width AnimClick gives the size label.
const int sizeLabelWidth = 124;

// A memo that takes no line breaks: Enter types nothing.
class CaptionMemo : public QPlainTextEdit {
public:
  using QPlainTextEdit::QPlainTextEdit;

protected:
  // Line breaks that arrive by paste are turned into spaces in txtCaptionChange instead.
  void keyPressEvent(QKeyEvent* e) override
  {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
      return;
    QPlainTextEdit::keyPressEvent(e);
  }
};

// Labels are always 20 pixels high; only the width can be chosen.
QLabel* label(QWidget* parent, const QString& text, int x, int y, int w = 120)
{
  auto* l = new QLabel(text, parent);
  l->setGeometry(x, y, w, 20);
  return l;
}

TVelmEdit* numberEdit(QWidget* parent, const QString& text, int x, int y, int w)
{
  // Limited to numbers; the range is set by the caller where it matters (txtRepeat, txtFontSize).
  auto* e = new TVelmEdit(parent, TVelmEditRevision::Rev14);
  e->setNumericOnly(true);
  e->setText(text);
  e->setGeometry(x, y, w, 21);
  return e;
}

QComboBox* dropDown(QWidget* parent, const QStringList& items, int x, int y, int w)
{
  auto* c = new QComboBox(parent);
  c->addItems(items);
  c->setGeometry(x, y, w, 22);
  return c;
}

QString folderOf(const QString& file)
{
  // The trailing slash lets the stored folder be used as the start folder of the next file dialog.
  return QFileInfo(file).absolutePath() + QLatin1Char('/');
}

// Creating and destroying the form run outside the event loop, whose handler
// would otherwise show an exception: a settings file that cannot be read or
// written is shown as that handler shows it, and the program goes on.
void showOutsideTheLoop(const std::exception& e)
{
  // Before the application object exists, a plain error box built from the exception's text takes
  // the handler's place.
  if (auto* app = platform::Application::instance())
    app->showException(e);
  else
    platform::Dialogs::instance().messageBox(platform::Application::exceptionText(e),
                                             QStringLiteral("Animator"),
                                             platform::MB_OK | platform::MB_ICONERROR);
}

} // namespace

// The order below is needed: buildForm creates every control that the startup code then sets up.
TfrmAnimator::TfrmAnimator(QWidget* parent) : TGradientForm(parent)
{
  initAnimatorResources();
  // A new form has no frames, so none is selected.
  SelectedFrameCount = 0;
  setCaption(QStringLiteral("Animator"));
  setBorderStyle(bsSingle);
  setBorderIcons(biSystemMenu | biMinimize | biHelp);
  buildForm();

  // FormCreate
  m_startupDone = false;
  // A failed host editor start leaves m_startupDone false, so the destructor then skips cleanup
  // and saving the recent files.
  if (hostlink::CheckHostAtStartup(hostlink::Program::Animcraft, QStringLiteral("Animator"))) {
    try {
      hostlink::CreateHostEditor();
    } catch (const std::exception& e) {
      if (auto* app = platform::Application::instance())
        app->showException(e);
      return;
    }
  }
  // From here on the destructor does its cleanup, even if the registry step below fails.
  m_startupDone = true;
  platform::HelpEngine::instance().setHelpFile(
      JoinPath(GetAppFolder(), QStringLiteral("help/animcraft.hlp>concepac")));
  platform::HelpEngine::instance().installF1Handler();
  animator::ExtractClassFiles();
  InitializeRecentFiles(mnuFile, [this](const QString& f) { RecentFileClick(f); });
  // All three drop-downs start on their first entry, so CurrentSettings never reads -1 from them.
  cmbEdge->setCurrentIndex(0);
  cmbHorizDirection->setCurrentIndex(0);
  cmbVertDirection->setCurrentIndex(0);
  LoadGlyphs();
  // The registry object exists from here on; methods that read it still check it for null.
  m_registry = std::make_unique<platform::RegIniFile>(registryKey);
  try {
    m_registry->WriteString(QString(), QStringLiteral("Picture Extension"),
                            QStringLiteral("*.gif;*.jpg"));
    LoadRecentFiles(*m_registry);
  } catch (const std::exception& e) {
    // What a failed create handler skips is skipped; the form still opens.
    showOutsideTheLoop(e);
    // On this path the caption keeps no version suffix.
    return;
  }
  // Reached only when every step above succeeded.
  setCaption(Caption() + QLatin1Char(' ') + version);
}

TfrmAnimator::~TfrmAnimator()
{
  // Nothing was set up, and m_registry may not exist.
  if (!m_startupDone)
    return;
  // The second argument is passed as false; the pattern names the temporary pages in the temp
  // folder.
  DeleteFiles(JoinPath(GetTempFolder(), QStringLiteral("~sj*.htm")), false);
  try {
    SaveRecentFiles(*m_registry);
  } catch (const std::exception& e) {
    showOutsideTheLoop(e); // a destructor that throws ends the program
  }
}

// Positions are absolute pixels relative to their parent, and the menu bar is a child of the
// client area, so nothing is laid out by a layout manager.
void TfrmAnimator::buildForm()
{
  QWidget* client = contentsWidget();
  // The form is laid out in pixels for a small dialog font.
  QFont font = client->font();
  font.setPixelSize(11);
  client->setFont(font);
  // 417 x 327 is the client area without the menu bar.
  setClientSize(417, 327 + menuHeight);
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
  setWindowTitle(QStringLiteral("Animator"));
  SetControlTag(this, -21);
  SetControlTag(client, -21);
  ct = new TWhatsThis(this);

  menuBar = new QMenuBar(client);
  menuBar->setGeometry(0, 0, 417, menuHeight);
  mnuFile = menuBar->addMenu(QStringLiteral("&File"));
  mnuFile->addAction(QStringLiteral("&Open"), QKeySequence(QStringLiteral("Ctrl+O")), this,
                     [this] { mnuFileOpenClick(); });
  mnuFile->addAction(QStringLiteral("&Save"), QKeySequence(QStringLiteral("Ctrl+S")), this,
                     [this] { mnuFileSaveClick(); });
  mnuFile->addAction(QStringLiteral("Save &As"), this, [this] { mnuFileSaveAsClick(); });
  // Hidden separators found by object name; they stay hidden until code outside this method shows
  // them.
  QAction* n4 = mnuFile->addSeparator();
  n4->setObjectName(QStringLiteral("N4"));
  n4->setVisible(false);
  QAction* n5 = mnuFile->addSeparator();
  n5->setObjectName(QStringLiteral("N5"));
  n5->setVisible(false);
  // One Exit action in both menus: two actions with the same shortcut
  // would make it ambiguous, and it would fire neither.
  auto* exitAction = new QAction(QStringLiteral("E&xit"), this);
  exitAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
  connect(exitAction, &QAction::triggered, this, [this] { close(); });
  mnuFile->addAction(exitAction);
  QMenu* mnuCommand = menuBar->addMenu(QStringLiteral("&Command"));
  mnuCommand->addAction(QStringLiteral("&Add"), QKeySequence(QStringLiteral("Ctrl+A")), this,
                        [this] { btnAddClick(); });
  mnuCommand->addAction(QStringLiteral("&Delete"), QKeySequence(QStringLiteral("Ctrl+D")), this,
                        [this] { btnDeleteClick(); });
  mnuCommand->addAction(QStringLiteral("D&elete All"), this, [this] { btnDeleteAllClick(); });
  mnuCommand->addSeparator();
  mnuCommand->addAction(QStringLiteral("&Preview"), QKeySequence(Qt::Key_F9), this,
                        [this] { btnPreviewClick(); });
  mnuCommand->addAction(QStringLiteral("&Compile"), QKeySequence(Qt::Key_F5), this,
                        [this] { btnCompileClick(); });
  mnuCommand->addSeparator();
  mnuCommand->addAction(exitAction);
  QMenu* mnuHelp = menuBar->addMenu(QStringLiteral("&Help"));
  mnuHelp->addAction(QStringLiteral("&Contents"), this, [this] { mnuHelpContentsClick(); });
  mnuHelp->addSeparator();
  mnuHelp->addAction(QStringLiteral("&About"), this, [this] { mnuHelpAboutClick(); });

  // The toolbar row starts just below the menu bar.
  const int top = menuHeight;
  auto speedButton = [&](int x, const QString& hint) {
    auto* b = new QToolButton(client);
    b->setGeometry(x, top + 4, 30, 30);
    b->setIconSize(QSize(22, 22));
    b->setToolTip(hint);
    b->setAutoRaise(true);
    return b;
  };
  btnAdd = speedButton(4, QStringLiteral("Add one or more frames to your animation"));
  btnDelete = speedButton(36, QStringLiteral("Delete the highlighted frame(s) from the animation"));
  btnDeleteAll = speedButton(68, QStringLiteral("Remove all frames from the animation"));
  btnPreview =
      speedButton(108, QStringLiteral("Choose a browser in which to preview the animation."));
  btnCompile = speedButton(140, QStringLiteral("Write the animation out to your current document"));
  btnExit = speedButton(172, QStringLiteral("Exit from the Animator"));
  SetControlTag(btnAdd, 6);
  SetControlTag(btnPreview, 1);
  SetControlTag(btnCompile, 3);
  connect(btnAdd, &QToolButton::clicked, this, [this] { btnAddClick(); });
  connect(btnDelete, &QToolButton::clicked, this, [this] { btnDeleteClick(); });
  connect(btnDeleteAll, &QToolButton::clicked, this, [this] { btnDeleteAllClick(); });
  connect(btnPreview, &QToolButton::clicked, this, [this] { btnPreviewClick(); });
  connect(btnCompile, &QToolButton::clicked, this, [this] { btnCompileClick(); });
  connect(btnExit, &QToolButton::clicked, this, [this] { close(); });

  chkExchange = new QCheckBox(QStringLiteral("Exchange frames when dragging"), client);
  chkExchange->setGeometry(206, top + 10, 208, 20);
  chkExchange->setToolTip(QStringLiteral("Swap the frames when you drag one frame onto another."));

  scrFrames = new QScrollArea(client);
  // 86 is the tall strip height; SetStripHeight at the end of buildForm sets the real height for
  // the frame count.
  scrFrames->setGeometry(0, top + 38, 417, 86);
  scrFrames->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scrFrames->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Left fixed so that ArrangeFrames can size the strip contents to the frames: a wider strip
  // scrolls.
  scrFrames->setWidgetResizable(false);
  scrFrames->setAcceptDrops(true);
  stripContents = new QWidget;
  // 413 is the least width ArrangeFrames ever gives the strip contents.
  stripContents->resize(413, 67);
  scrFrames->setWidget(stripContents);
  // Dragging over the strip outside a frame scrolls it too.
  stripContents->setAcceptDrops(true);
  // eventFilter scrolls the strip while a frame is dragged over its empty parts.
  stripContents->installEventFilter(this);
  SetControlTag(scrFrames, 18);
  SetControlTag(scrFrames->viewport(), 18);

  // The name starts a little after the label's text, its trailing blank included.
  QLabel* filenameCaption = label(client, QStringLiteral("Filename : "), 2, top + 128);
  // The file name label is placed 4 pixels past the caption's measured width, so a wider font
  // moves it along.
  const int filenameCaptionWidth = filenameCaption->sizeHint().width();
  filenameCaption->resize(filenameCaptionWidth, filenameCaption->height());
  lblFilename =
      label(client, QString(), 2 + filenameCaptionWidth + 4, top + 128, filenameLabelWidth);
  lblSize = label(client, QStringLiteral("Image Size : "), 292, top + 128, sizeLabelWidth);
  lblSize->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  pgAnimator = new QTabWidget(client);
  pgAnimator->setGeometry(2, top + 150, 413, 175);
  auto* tbGeneral = new QWidget;
  auto* tbBehaviour = new QWidget;
  auto* tbCaptions = new QWidget;
  pgAnimator->addTab(tbGeneral, QStringLiteral("Options"));
  pgAnimator->addTab(tbBehaviour, QStringLiteral("Behaviour"));
  pgAnimator->addTab(tbCaptions, QStringLiteral("Captions"));

  // Options
  QList<QLabel*> taggedLabels;
  taggedLabels << label(tbGeneral, QStringLiteral("Time Between Frames"), 2, 6, 132);
  txtBetweenFrames = numberEdit(tbGeneral, QStringLiteral("500"), 140, 6, 42);
  label(tbGeneral, QStringLiteral("millisec"), 185, 6, 44);
  taggedLabels << label(tbGeneral, QStringLiteral("Delay Before Restarting"), 2, 30, 132);
  txtDelay = numberEdit(tbGeneral, QStringLiteral("0"), 140, 30, 42);
  label(tbGeneral, QStringLiteral("millisec"), 185, 30, 44);
  label(tbGeneral, QStringLiteral("# of Times to Repeat"), 2, 54, 132);
  // Starts empty, which the tooltip describes as an infinite loop.
  txtRepeat = numberEdit(tbGeneral, QString(), 140, 54, 60);
  // A range is set only here and on txtFontSize; the other number edits have none.
  txtRepeat->setMin(0);
  txtRepeat->setMax(9999999);
  txtRepeat->setToolTip(QStringLiteral("Leave blank for infinite loop"));
  label(tbGeneral, QStringLiteral("Applet Width"), 2, 78, 132);
  txtJavaWidth = numberEdit(tbGeneral, QStringLiteral("600"), 140, 78, 42);
  label(tbGeneral, QStringLiteral("Applet Height"), 2, 102, 132);
  txtJavaHeight = numberEdit(tbGeneral, QStringLiteral("200"), 140, 102, 42);
  btnFit = new QToolButton(tbGeneral);
  btnFit->setGeometry(186, 88, 26, 26);
  btnFit->setToolTip(QStringLiteral("Fit the applet to the largest frame"));
  connect(btnFit, &QToolButton::clicked, this, [this] { btnFitClick(); });
  label(tbGeneral, QStringLiteral("Background Color"), 232, 6, 170);
  vlcpBGColour = new TVelmColourPicker(tbGeneral);
  vlcpBGColour->setGeometry(232, 26, 150, 24);
  vlcpBGColour->setWarnings(false);
  label(tbGeneral, QStringLiteral("Background Image"), 232, 54, 170);
  txtBackImage = new TVelmEdit(tbGeneral, TVelmEditRevision::Rev14);
  txtBackImage->setGeometry(232, 74, 150, 21);
  txtBackImage->setFileFilter(QStringLiteral("*.GIF,*.JPG|*.gif;*.jpg"));
  txtBackImage->setFileBrowser(true);
  label(tbGeneral, QStringLiteral("Soundtrack"), 232, 100, 170);
  txtSoundtrack = new TVelmEdit(tbGeneral, TVelmEditRevision::Rev14);
  txtSoundtrack->setGeometry(232, 120, 150, 21);
  txtSoundtrack->setFileFilter(QStringLiteral("AU Files|*.au"));
  txtSoundtrack->setFileBrowser(true);

  // Behaviour: the drop-downs start soon after their labels, wide enough
  // for "No Sideways Movement" and clear of the speed labels.
  taggedLabels << label(tbBehaviour, QStringLiteral("Behaviour At Edge"), 6, 6);
  cmbEdge = dropDown(tbBehaviour,
                     {QStringLiteral("Bounce Off Edge"), QStringLiteral("Disappear Off Edge")}, 124,
                     6, 162);
  taggedLabels << label(tbBehaviour, QStringLiteral("Horizontal Direction"), 6, 38);
  cmbHorizDirection = dropDown(tbBehaviour,
                               {QStringLiteral("No Sideways Movement"),
                                QStringLiteral("Left To Right"), QStringLiteral("Right To Left")},
                               124, 38, 162);
  taggedLabels << label(tbBehaviour, QStringLiteral("Horiz. Speed"), 290, 38, 80);
  txtHorizSpeed = numberEdit(tbBehaviour, QStringLiteral("0"), 374, 38, 34);
  taggedLabels << label(tbBehaviour, QStringLiteral("Vertical Direction"), 6, 70);
  cmbVertDirection = dropDown(tbBehaviour,
                              {QStringLiteral("No Vertical Movement"),
                               QStringLiteral("Top To Bottom"), QStringLiteral("Bottom To Top")},
                              124, 70, 162);
  taggedLabels << label(tbBehaviour, QStringLiteral("Vertical Speed"), 290, 70, 80);
  txtVerticalSpeed = numberEdit(tbBehaviour, QStringLiteral("0"), 374, 70, 34);

  // Captions
  auto* fontGroup = new QGroupBox(QStringLiteral("Font For All Captions"), tbCaptions);
  fontGroup->setGeometry(4, 2, 400, 52);
  cmbFontName = dropDown(fontGroup, animator::fontNames(), 8, 20, 130);
  txtFontSize = numberEdit(fontGroup, QStringLiteral("16"), 146, 20, 36);
  txtFontSize->setMin(0);
  txtFontSize->setMax(127);
  // Two small arrow buttons stand in for a spin button; the handlers below clamp the value.
  spnFontSizeUp = new QToolButton(fontGroup);
  spnFontSizeUp->setArrowType(Qt::UpArrow);
  spnFontSizeUp->setGeometry(183, 20, 16, 11);
  spnFontSizeDown = new QToolButton(fontGroup);
  spnFontSizeDown->setArrowType(Qt::DownArrow);
  spnFontSizeDown->setGeometry(183, 31, 16, 11);
  connect(spnFontSizeUp, &QToolButton::clicked, this, [this] { spnFontSizeUpClick(); });
  connect(spnFontSizeDown, &QToolButton::clicked, this, [this] { spnFontSizeDownClick(); });
  cmbFontStyle = dropDown(fontGroup,
                          {QStringLiteral("[None]"), QStringLiteral("Bold"),
                           QStringLiteral("Italic"), QStringLiteral("Bold + Italic")},
                          210, 20, 130);
  auto* captionGroup = new QGroupBox(QStringLiteral("Caption For Selected Frame"), tbCaptions);
  captionGroup->setGeometry(4, 58, 400, 86);
  txtCaption = new CaptionMemo(captionGroup);
  txtCaption->setGeometry(8, 20, 384, 58);
  connect(txtCaption, &QPlainTextEdit::textChanged, this, [this] { txtCaptionChange(); });

  // Hidden picture control that AddFrame uses only to load image files into pictures.
  ilPreview = new TPMultiImage(client);
  ilPreview->setVisible(false);

  // What's This: contexts of the labels, F1 contexts of the edits.
  const int labelTags[] = {19, 9, 13, 14, 15, 14, 15};
  for (int i = 0; i < taggedLabels.size(); ++i)
    SetControlTag(taggedLabels.at(i), labelTags[i]);
  for (QObject* o : std::initializer_list<QObject*>{this, client, btnAdd, btnCompile, btnPreview,
                                                    scrFrames->viewport()})
    ct->Watch(o);
  for (QLabel* l : taggedLabels)
    ct->Watch(l);
  // The two applet size edits share a context.
  const std::pair<QWidget*, int> f1[] = {
      {txtBetweenFrames, 18}, {txtDelay, 19},          {vlcpBGColour, 20},  {txtSoundtrack, 21},
      {cmbEdge, 22},          {cmbHorizDirection, 23}, {txtHorizSpeed, 24}, {txtJavaWidth, 25},
      {txtJavaHeight, 25},    {txtRepeat, 26}};
  for (const auto& [w, context] : f1)
    w->setProperty("helpContext", context);

  // Loaded is called after the edits have received their starting text.
  for (TVelmEdit* e : {txtBetweenFrames, txtDelay, txtJavaWidth, txtJavaHeight, txtBackImage,
                       txtSoundtrack, txtRepeat, txtHorizSpeed, txtVerticalSpeed, txtFontSize})
    e->Loaded();
  // The menu's shortcuts (Ctrl+A for Add) win over the edits' own keys.
  for (QWidget* w : findChildren<QWidget*>())
    if (auto* combo = qobject_cast<QComboBox*>(w);
        combo ? combo->isEditable()
              : qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w))
      w->installEventFilter(this);
  // The strip starts empty, so this gives the short height with no scroll bar.
  SetStripHeight();
}

void TfrmAnimator::LoadGlyphs()
{
  // Each button's icon is loaded by name; a name that LoadGlyph cannot find leaves that button
  // without a usable picture.
  const std::pair<QToolButton*, const char*> glyphs[] = {
      {btnPreview, "preview"}, {btnCompile, "compile"},     {btnAdd, "add"},
      {btnDelete, "delete"},   {btnDeleteAll, "deleteall"}, {btnExit, "exit"},
      {btnFit, "stretch"}};
  for (const auto& [button, name] : glyphs) {
    QPixmap pixmap;
    LoadGlyph(pixmap, QString::fromLatin1(name));
    button->setIcon(QIcon(pixmap));
  }
}

// ---------------------------------------------------------------------------
// Settings in and out

AnimationSettings TfrmAnimator::CurrentSettings() const
{
  // Built afresh on each call, so a tag or save always reflects the controls as they are now.
  AnimationSettings s;
  s.width = txtJavaWidth->text();
  s.height = txtJavaHeight->text();
  // Frames go in strip order, which is also the order of the applet's images and captions.
  for (const TFrame* f : FrameList)
    s.frames.append({f->ImageFile, f->CaptionText});
  s.horizDirection = cmbHorizDirection->currentIndex();
  s.horizSpeed = txtHorizSpeed->text();
  s.vertDirection = cmbVertDirection->currentIndex();
  s.vertSpeed = txtVerticalSpeed->text();
  s.fontNameIndex = cmbFontName->currentIndex();
  s.fontSize = txtFontSize->text();
  s.fontStyle = cmbFontStyle->currentIndex();
  s.betweenFrames = txtBetweenFrames->text();
  s.delay = txtDelay->text();
  s.edge = cmbEdge->currentIndex();
  s.repeat = txtRepeat->text();
  // A valid colour in either mode: the hexadecimal text converts back.
  const QString hex = vlcpBGColour->GetHexColour();
  if (!hex.isEmpty()) {
    try {
      HexToColor(hex);
      s.bgHex = hex;
    } catch (const std::exception&) {
    }
  }
  s.backImage = txtBackImage->text();
  s.soundtrack = txtSoundtrack->text();
  return s;
}

// Frames are not touched here; LoadAppletTag adds them after this.
void TfrmAnimator::ApplySettings(const AnimationSettings& s)
{
  txtJavaWidth->setText(s.width);
  txtJavaHeight->setText(s.height);
  cmbHorizDirection->setCurrentIndex(s.horizDirection);
  txtHorizSpeed->setText(s.horizSpeed);
  cmbVertDirection->setCurrentIndex(s.vertDirection);
  txtVerticalSpeed->setText(s.vertSpeed);
  cmbFontName->setCurrentIndex(s.fontNameIndex);
  txtFontSize->setText(s.fontSize);
  cmbFontStyle->setCurrentIndex(s.fontStyle);
  txtBetweenFrames->setText(s.betweenFrames);
  txtDelay->setText(s.delay);
  cmbEdge->setCurrentIndex(s.edge);
  txtRepeat->setText(s.repeat);
  // A colour read from a tag goes into the picker as text with RGB mode off; with none read, the
  // picker is cleared.
  if (s.bgRead) {
    vlcpBGColour->SetRGBMode(false);
    vlcpBGColour->setText(s.bgText);
  } else {
    vlcpBGColour->setText(QString());
  }
  txtBackImage->setText(s.backImage);
  txtSoundtrack->setText(s.soundtrack);
}

// ---------------------------------------------------------------------------
// Frames

bool TfrmAnimator::AddFrame(const QString& fileName, const QString& caption)
{
  // Clearing first stops the previous file's picture from being taken for a file that fails to
  // load.
  ilPreview->clearPicture();
  ilPreview->setImageName(fileName);
  const QImage picture = ilPreview->PictureBitmap().image;
  // The image control has reported a file it could not read.
  if (picture.isNull())
    return false;
  auto* frame = new TFrame(stripContents);
  frame->setPicture(picture);
  // Temporary place; the caller must run ArrangeFrames to put the frame at its place on the strip.
  frame->move(0, 1);
  frame->ImageFile = fileName;
  frame->CaptionText = caption;
  frame->OnMouseDown = [this](TFrame* f, Qt::KeyboardModifiers shift) { AnimMouseDown(f, shift); };
  frame->OnClick = [this](TFrame* f) { AnimClick(f); };
  // Only the x coordinate is passed on, since the strip scrolls only sideways.
  frame->OnDragOver = [this](TFrame* f, TFrame* source, QPoint pos) {
    return AnimDragOver(f, source, pos.x());
  };
  frame->OnDragDrop = [this](TFrame* f, TFrame* source) { AnimDragDrop(f, source); };
  frame->show();
  // Appended last, so the new frame goes at the end of the strip.
  FrameList.append(frame);
  return true;
}

// Places every frame in FrameList order and sizes the strip to fit, keeping the scroll position if
// the strip is still wide enough.
void TfrmAnimator::ArrangeFrames()
{
  // Updates are off while frames move, so the strip is repainted once at the end.
  scrFrames->setUpdatesEnabled(false);
  QScrollBar* bar = scrFrames->horizontalScrollBar();
  const int position = bar->value();
  bar->setValue(0);
  int left = 0;
  // Frames sit FrameStep apart from 0 and one pixel down: the fourth frame goes to x = 198.
  for (TFrame* f : FrameList) {
    f->move(left, 1);
    left += TFrame::FrameStep;
  }
  // With 8 frames left is 528, so the strip is 528 wide; with 6 it is 396, which is raised to 413.
  // The height of 67 leaves a pixel above and below each 65-pixel frame.
  stripContents->resize(std::max(413, left), TFrame::FrameSize + 2);
  SetStripHeight();
  // The scroll bar limits this to its new maximum when the strip has become narrower.
  bar->setValue(position);
  scrFrames->setUpdatesEnabled(true);
}

void TfrmAnimator::SetStripHeight()
{
  // Example: 6 frames give 72 with no scroll bar, 7 frames give 86 with the bar always shown.
  const int h = StripHeight(int(FrameList.size()));
  scrFrames->resize(scrFrames->width(), h);
  // The scroll bar shows only once the strip is tall enough for it.
  scrFrames->setHorizontalScrollBarPolicy(h == 86 ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void TfrmAnimator::setCaptionText(const QString& text)
{
  // The flag makes txtCaptionChange ignore the text change that setPlainText sends.
  m_captionUpdating = true;
  txtCaption->setPlainText(text);
  m_captionUpdating = false;
}

// Passing -1, as every caller here does, deselects every frame and clears the frame details.
void TfrmAnimator::DeselectAllExcept(int index)
{
  for (int i = 0; i < FrameList.size(); ++i) {
    if (i != index)
      SetSelected(FrameList.at(i), false);
  }
  lblFilename->clear();
  lblSize->setText(QStringLiteral("Size :"));
  setCaptionText(QString());
}

// Any text other than "width", in any letter case, gives the height; with no frames the result is
// 0.
int TfrmAnimator::LargestFrameSize(const QString& which) const
{
  const bool width = which.compare(QLatin1String("width"), Qt::CaseInsensitive) == 0;
  int largest = 0;
  for (const TFrame* f : FrameList)
    largest = std::max(largest, width ? f->pictureSize().width() : f->pictureSize().height());
  return largest;
}

void TfrmAnimator::ResetAnimation()
{
  // The controls go back to their reset values before the frames are dropped.
  ApplySettings(AnimationSettings::resetState());
  // The labels and the caption box describe no frame any more.
  DeselectAllExcept(-1);
  // Set again because qDeleteAll below destroys frames without going through SetSelected.
  SelectedFrameCount = 0;
  qDeleteAll(FrameList);
  FrameList.clear();
  CurrentFrame = nullptr;
  // With no frames this gives the strip back its 413 width and its short height.
  ArrangeFrames();
  setCaption(QStringLiteral("Animator"));
  setFileName(QString());
}

// The dialog starts in the folder stored by the last AddFiles, or in the dialog's own default when
// none is stored.
void TfrmAnimator::btnAddClick()
{
  const QString folder =
      m_registry ? m_registry->ReadString(QString(), QStringLiteral("Open Directory"), QString())
                 : QString();
  const QStringList files = platform::Dialogs::instance().openFileNames(
      this, QString(), folder, QStringLiteral("Gif and JPEG|*.gif;*.jpg|Gif|*.gif|JPEG|*.jpg"));
  if (!files.isEmpty())
    AddFiles(files);
}

// Expects at least one file: the folder of files.first() is stored even if that file was refused
// or failed to load.
void TfrmAnimator::AddFiles(const QStringList& files)
{
  BusyCursor();
  QStringList refused;
  for (const QString& file : files) {
    // A comma would split the applet's image list inside this file name.
    if (animator::FileNamePart(file).contains(QLatin1Char(',')))
      refused << file;
    else
      AddFrame(file, QString());
  }
  NormalCursor();
  // Called once after the loop, so the strip is laid out once however many files were added.
  ArrangeFrames();
  if (m_registry)
    m_registry->WriteString(QString(), QStringLiteral("Open Directory"), folderOf(files.first()));
  if (!refused.isEmpty())
    platform::Dialogs::instance().showMessage(
        QStringLiteral("These files were not added: their names hold \",\", which separates the "
                       "frames in the applet tag.  Please rename them.\n\n") +
        refused.join(QLatin1Char('\n')));
}

void TfrmAnimator::btnDeleteClick()
{
  // Goes from the back so that removeAt never moves a frame that has not been looked at: with 5
  // frames and 1 and 3 selected, 3 goes first, then 1.
  for (qsizetype i = FrameList.size() - 1; i >= 0; --i) {
    TFrame* f = FrameList.at(i);
    if (!f->IsSelected())
      continue;
    // Deselecting before deleting keeps SelectedFrameCount matching the frames still shown.
    SetSelected(f, false);
    FrameList.removeAt(i);
    // CurrentFrame must not point at a deleted frame, or txtCaptionChange would write into it.
    if (CurrentFrame == f)
      CurrentFrame = nullptr;
    delete f;
  }
  ArrangeFrames();
  DeselectAllExcept(-1);
}

void TfrmAnimator::btnDeleteAllClick()
{
  // An empty strip asks nothing.
  if (FrameList.isEmpty())
    return;
  if (ConfirmYesNo(QStringLiteral("Are you sure you want to clear the animation ?"))) {
    // takeAt from the back removes each frame from the list before it is deleted.
    for (qsizetype i = FrameList.size() - 1; i >= 0; --i) {
      TFrame* f = FrameList.takeAt(i);
      SetSelected(f, false);
      delete f;
    }
    CurrentFrame = nullptr;
    setCaption(QStringLiteral("Animator ") + version);
    // The file no longer holds what the form shows.
    setFileName(QString());
  }
  // Only the height is recomputed here (72 with no frames); frame positions and the strip width
  // are left as they are.
  SetStripHeight();
  DeselectAllExcept(-1);
}

void TfrmAnimator::btnFitClick()
{
  txtJavaWidth->setText(QString::number(LargestFrameSize(QStringLiteral("width"))));
  txtJavaHeight->setText(QString::number(LargestFrameSize(QStringLiteral("height"))));
}

// The modifiers are stored at the press because the click itself arrives on release, and AnimClick
// needs them.
void TfrmAnimator::AnimMouseDown(TFrame*, Qt::KeyboardModifiers shift)
{
  m_lastShift = shift;
}

void TfrmAnimator::AnimClick(TFrame* sender)
{
  // Without Ctrl every frame is deselected first, so a plain click always leaves just the clicked
  // frame selected; with Ctrl the click toggles that frame alone.
  if (!(m_lastShift & Qt::ControlModifier))
    DeselectAllExcept(-1);
  SetSelected(sender, !sender->IsSelected());
  lblSize->clear();
  lblFilename->clear();
  // Details are shown only when exactly one frame is selected; with none or several, both labels
  // stay blank.
  if (SelectedFrameCount == 1) {
    const QString size = QStringLiteral("Image Size : %1 by %2")
                             .arg(sender->pictureSize().width())
                             .arg(sender->pictureSize().height());
    // A long size text takes its room from the file name, which is shortened to fit.
    const int sizeWidth =
        std::max(sizeLabelWidth, lblSize->fontMetrics().horizontalAdvance(size) + 4);
    // The label's right edge stays at 416 (292 + 124): a text needing 150 pixels puts it at x =
    // 266, and it goes back to 124 wide when the text is short again.
    lblSize->setGeometry(lblSize->x() + lblSize->width() - sizeWidth, lblSize->y(), sizeWidth,
                         lblSize->height());
    // The file name label ends one pixel before the size label; with it at x = 56 and the size
    // label at 266 it gets 209 pixels, never more than 231.
    lblFilename->resize(std::min(filenameLabelWidth, lblSize->x() - 1 - lblFilename->x()),
                        lblFilename->height());
    // Shortened in the middle to the label's width, so the start and end of the path both stay
    // visible.
    lblFilename->setText(FitTextMiddle(sender->ImageFile, lblFilename->width(), this));
    lblSize->setText(size);
    setCaptionText(sender->CaptionText);
    // Only here does a frame become the one that the caption box edits.
    CurrentFrame = sender;
  }
}

bool TfrmAnimator::AnimDragOver(TFrame* sender, TFrame* source, int x)
{
  // The position is turned into strip coordinates by adding the frame's own x.
  scrFramesDragOver(x + sender->x());
  // A drag that did not start on a frame of this program, or a frame dragged onto itself, is not
  // accepted as a drop.
  return source && sender != source;
}

// Scrolls 10 pixels whenever the mouse is within 20 pixels of either side of the visible strip,
// once per drag event received.
void TfrmAnimator::scrFramesDragOver(int x)
{
  QScrollBar* bar = scrFrames->horizontalScrollBar();
  // Example: scroll value 500 and x = 900 give 400, which is more than 417 - 20, so the strip
  // scrolls on to 510.
  const int inView = x - bar->value();
  if (inView < 20)
    bar->setValue(bar->value() - 10);
  else if (inView > scrFrames->width() - 20)
    bar->setValue(bar->value() + 10);
}

bool TfrmAnimator::eventFilter(QObject* watched, QEvent* event)
{
  // This branch covers every watched edit and combo box, not only the strip.
  if (event->type() == QEvent::ShortcutOverride) {
    // An edit would take the key (Ctrl+A as select-all): ignored here, it
    // goes to the menu command that has it.
    const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
    for (const QMenu* menu : menuBar->findChildren<QMenu*>()) {
      for (const QAction* a : menu->actions()) {
        if (a->isEnabled() && a->shortcut() == pressed) {
          // Ignoring the override leaves the key as a shortcut, so the menu action fires and the
          // edit does not act on it.
          event->ignore();
          return true;
        }
      }
    }
  }
  if (watched == stripContents &&
      (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove)) {
    auto* drag = static_cast<QDropEvent*>(event);
    scrFramesDragOver(drag->position().toPoint().x());
    // A drop outside a frame does nothing, but the drag goes on over the strip.
    if (event->type() == QEvent::DragEnter)
      drag->acceptProposedAction();
    else
      drag->ignore();
    // Drag events on the strip are taken here and never reach the base class.
    return true;
  }
  return TGradientForm::eventFilter(watched, event);
}

void TfrmAnimator::AnimDragDrop(TFrame* sender, TFrame* source)
{
  // Both frames are looked up by pointer, so a frame no longer in the list ends the drop silently.
  const qsizetype from = FrameList.indexOf(source);
  const qsizetype to = FrameList.indexOf(sender);
  if (from < 0 || to < 0)
    return;
  // Example with A B C D, dragging A onto C: a move gives B C A D, an exchange gives C B A D.
  DropOnto(FrameList, from, to, chkExchange->isChecked());
  ArrangeFrames();
}

void TfrmAnimator::txtCaptionChange()
{
  if (m_captionUpdating)
    return;
  // Typing with no frame chosen is undone and explained; the flag stops setCaptionText from
  // bringing this method back.
  if (!CurrentFrame) {
    setCaptionText(QString());
    platform::Dialogs::instance().showMessage(
        QStringLiteral("Please click on a frame before setting the caption."));
    return;
  }
  // Line breaks become spaces because the caption must stay on one line; the box's own text is
  // only rewritten when a "|" is found.
  QString text = ReplaceOccurrences(txtCaption->toPlainText(), QStringLiteral("\r\n"),
                                    QStringLiteral(" "), true);
  text.replace(QLatin1Char('\n'), QLatin1Char(' '));
  if (text.contains(QLatin1Char('|'))) {
    // "|" separates the captions in the applet tag. The cursor stays where
    // it was, less the characters taken out in front of it.
    QTextCursor cursor = txtCaption->textCursor();
    // Example: "ab|c|d" with the cursor at 5 counts two "|" before it, giving 3, just after "c" in
    // "abcd".
    const int position =
        cursor.position() - int(txtCaption->toPlainText().left(cursor.position()).count('|'));
    text.remove(QLatin1Char('|'));
    setCaptionText(text);
    cursor = txtCaption->textCursor();
    // Clamped so that the cursor cannot land past the end of the shortened text.
    cursor.setPosition(std::clamp(position, 0, int(txtCaption->toPlainText().size())));
    txtCaption->setTextCursor(cursor);
    platform::Dialogs::instance().showMessage(
        QStringLiteral("A caption cannot hold \"|\", which separates the captions in the applet "
                       "tag."));
  }
  // The cleaned text is stored even when the box still shows the line breaks.
  CurrentFrame->CaptionText = text;
}

void TfrmAnimator::spnFontSizeDownClick()
{
  // Lowered by one, never below 0.
  txtFontSize->setText(QString::number(std::max(0, txtFontSize->AsInteger() - 1)));
}

void TfrmAnimator::spnFontSizeUpClick()
{
  // Raised by one up to the edit's maximum, which buildForm sets to 127.
  txtFontSize->setText(QString::number(std::min(txtFontSize->Max(), txtFontSize->AsInteger() + 1)));
}

// ---------------------------------------------------------------------------
// Tag

QString TfrmAnimator::BuildImageList(int mode, const QString& folder) const
{
  // Both wrappers rebuild the settings from the controls on every call.
  return animator::BuildImageList(CurrentSettings(), mode, folder);
}

QString TfrmAnimator::BuildAppletTag(const QString& imageList, const QString& savedFile) const
{
  return animator::BuildAppletTag(CurrentSettings(), imageList, savedFile);
}

bool TfrmAnimator::CheckTag() const
{
  const QString problem = animator::TagProblem(CurrentSettings());
  // Returns true with no message when the settings hold no problem.
  if (problem.isEmpty())
    return true;
  platform::Dialogs::instance().showMessage(problem);
  return false;
}

bool TfrmAnimator::LoadAppletTag(const QString& text, const QString& baseFile)
{
  // An empty text or a tag that cannot be read leaves the form as it was.
  if (text.isEmpty())
    return false;
  animator::ReadContext context;
  context.baseFile = baseFile;
  // Lets the reader check the files the tag names against the disk.
  context.fileExists = [](const QString& path) { return QFileInfo(path).isFile(); };
  const std::optional<AnimationSettings> s = animator::ReadAppletTag(text, context);
  if (!s)
    return false;
  // The old frames and settings go only once the new ones have been read; ResetAnimation also
  // unbinds the form from its file.
  ResetAnimation();
  ApplySettings(*s);
  // A frame whose image cannot be loaded is left out by AddFrame; the others still load.
  for (const animator::FrameInfo& f : s->frames)
    AddFrame(f.imageFile, f.caption);
  ArrangeFrames();
  return true;
}

void TfrmAnimator::FormShow()
{
  // The text comes from the host editor; with none, the form stays as it starts.
  const QString text = hostlink::GetHostText(1);
  // Only a selection that holds an applet opens; anything else leaves the
  // form as it starts.
  if (text.isEmpty() || !animator::HoldsAppletTag(text))
    return;
  QString docName;
  if (hostlink::HostEditor()) {
    docName = hostlink::HostEditor()->call(QStringLiteral("currentdocname")).toString();
    // The host's answer "error" is treated as no document, so references then resolve with no base
    // file.
    if (docName == QLatin1String("error"))
      docName.clear();
  }
  LoadAppletTag(text, docName);
}

// ---------------------------------------------------------------------------
// Compile and preview

void TfrmAnimator::btnCompileClick()
{
  // An empty animation is refused before the tag is checked.
  if (FrameList.isEmpty()) {
    platform::Dialogs::instance().showMessage(
        QStringLiteral("You have not added any images to the animation yet !  Please click on the "
                       "\"Add Image\" button and choose one or more image files."));
    return;
  }
  if (!CheckTag())
    return;
  // Modal: the compile dialog finishes before this returns.
  TfrmCompile dialog(this);
  dialog.exec();
}

// Splits each "caption=id" entry, returning the captions and filling popBrowser with the ids at
// the same indices.
QStringList TfrmAnimator::FillBrowserMenu(const QStringList& list)
{
  QStringList captions;
  popBrowser.clear();
  for (const QString& entry : list) {
    // Skipping empty entries in both lists keeps them aligned, so a menu index picks the matching
    // id.
    if (entry.isEmpty())
      continue;
    QStringList pieces;
    SplitString(entry, QStringLiteral("="), pieces);
    // An entry without "=" has no id: the host then takes its first browser.
    captions << pieces.value(0);
    popBrowser << pieces.value(1);
  }
  return captions;
}

void TfrmAnimator::btnPreviewClick()
{
  QStringList entries;
  if (hostlink::HostEditor()) {
    const QString answer = hostlink::HostEditor()->call(QStringLiteral("BrowserList")).toString();
    // With no host editor the list stays empty, which leads to the warning below.
    SplitString(answer, QString(QChar(30)), entries);
  }
  const QStringList captions = FillBrowserMenu(entries);
  if (captions.isEmpty()) {
    platform::Dialogs::instance().messageDlg(
        QStringLiteral("You need to define at least one web browser from within Tandril before "
                       "you can preview here."),
        platform::MsgDlgType::Warning, platform::mbOK);
    return;
  }
  // The menu opens at the button's top right corner, in screen coordinates.
  const QPoint corner = btnPreview->parentWidget()->mapToGlobal(
      QPoint(btnPreview->x() + btnPreview->width(), btnPreview->y()));
  const int chosen = platform::Dialogs::instance().popupMenu(captions, corner);
  // A negative index means the menu was closed with nothing chosen.
  if (chosen >= 0)
    PreviewInBrowser(popBrowser.value(chosen));
}

void TfrmAnimator::PreviewInBrowser(const QString& browserId)
{
  // The page is only built when the settings pass the same check as a compile.
  if (!CheckTag())
    return;
  const QString folder = animator::PreviewFolder();
  const QString page = JoinPath(folder, QStringLiteral("~jvprev.htm"));
  // Made by the writer's walk: run as root with a user's HOME, the folder
  // is the user's, so the page can be written there.
  platform::UserFolder::make(folder);
  // Image list mode 0 and no saved file name are passed for the preview page.
  SaveStringToFile(page, animator::PreviewPageText(BuildAppletTag(BuildImageList(0, QString()))));
  animator::CopyAnimationFiles(CurrentSettings(), folder, true, animator::ClassesFolder());
  // Without a host editor the page and files are written but no browser is opened.
  if (!hostlink::HostEditor())
    return;
  BusyCursor();
  try {
    QVariantList args{page, browserId};
    hostlink::HostEditor()->call(QStringLiteral("PreviewWith"), args);
  } catch (...) {
    NormalCursor();
    throw;
  }
  NormalCursor();
}

// ---------------------------------------------------------------------------
// Files

void TfrmAnimator::setFileName(const QString& fileName)
{
  m_fileName = fileName;
}

// Reads a .jas or HTML file; only a .jas file binds the form to its name, so Save later writes
// there.
bool TfrmAnimator::OpenAnimationFile(const QString& fileName)
{
  BusyCursor();
  QByteArray bytes;
  try {
    // A read failure reaches the caller as the exception, after the cursor has been restored.
    bytes = LoadStringFromFile(fileName);
  } catch (...) {
    NormalCursor();
    throw;
  }
  NormalCursor();
  // Saved files are UTF-8; older ones are Windows-1252.
  const QString text = animator::DecodeSavedText(bytes);
  // Tested by extension alone, whatever the file holds.
  const bool isAnimation = fileName.endsWith(QLatin1String(".jas"), Qt::CaseInsensitive);
  if (!animator::HoldsAppletTag(text)) {
    platform::Dialogs::instance().showMessage(fileName + QStringLiteral(" holds no applet tag."));
    return false;
  }
  BusyCursor();
  // References of an opened file resolve against that file.
  LoadAppletTag(text, QFileInfo(fileName).absoluteFilePath());
  NormalCursor();
  // The file is listed as recent once it holds a tag, whether or not its tag could be read.
  AddRecentFile(fileName);
  if (m_registry)
    m_registry->WriteString(QString(), QStringLiteral("Open File Directory"), folderOf(fileName));
  // Only a saved animation binds the form: Save never writes the bare tag over a page.
  if (isAnimation) {
    setFileName(fileName);
    setCaption(QStringLiteral("Animator - [") + fileName + QLatin1Char(']'));
  }
  return true;
}

void TfrmAnimator::RecentFileClick(const QString& fileName)
{
  OpenAnimationFile(fileName);
}

void TfrmAnimator::mnuFileOpenClick()
{
  const QString folder =
      m_registry
          ? m_registry->ReadString(QString(), QStringLiteral("Open File Directory"), QString())
          : QString();
  const QString file = platform::Dialogs::instance().openFileName(
      this, QString(), folder,
      QStringLiteral("Quorvane File (*.jas)|*.jas|HTML Files (*.htm,*.html)|*.htm;*.html|All Files "
                     "(*.*)|*.*"));
  if (!file.isEmpty())
    OpenAnimationFile(file);
}

void TfrmAnimator::mnuFileSaveClick()
{
  // With no name yet, Save As asks for one and then comes back here.
  if (m_fileName.isEmpty()) {
    mnuFileSaveAsClick();
    return;
  }
  if (!CheckTag())
    return;
  // Checked after CheckTag, and saving stops at the first problem shown.
  if (const QString problem = animator::SavedFileProblem(CurrentSettings()); !problem.isEmpty()) {
    platform::Dialogs::instance().showMessage(problem);
    return;
  }
  // The background and soundtrack are written so that they are found again
  // from the file's own folder.
  const QString tag = BuildAppletTag(BuildImageList(3, QString()), m_fileName);
  BusyCursor();
  try {
    // Run as root, written with the rights of the folder's owner.
    platform::asFolderOwner(QFileInfo(m_fileName).absolutePath(),
                            [&] { SaveStringToFile(m_fileName, tag); });
  } catch (...) {
    NormalCursor();
    throw;
  }
  // Listed as recent only after the write succeeded; a failed write throws past it.
  AddRecentFile(m_fileName);
  NormalCursor();
  platform::Dialogs::instance().showMessage(m_fileName + QStringLiteral(" saved."));
}

void TfrmAnimator::mnuFileSaveAsClick()
{
  QString folder;
  // Starts in the current file's folder if that file still exists, otherwise in the last folder a
  // file was opened or saved in.
  if (!m_fileName.isEmpty() && QFileInfo(m_fileName).isFile())
    folder = folderOf(m_fileName);
  else if (m_registry)
    folder = m_registry->ReadString(QString(), QStringLiteral("Open File Directory"), QString());
  // The question before a file is replaced is asked here: a name the
  // writer refuses is refused before it, and a link is named with where it
  // leads.
  platform::SaveOptions options;
  // The dialog's own overwrite question is turned off because replaceQuestion asks it below.
  options.overwritePrompt = false;
  const QString file = platform::Dialogs::instance().saveFileName(
      this, QString(), folder, QStringLiteral("Quorvane Save Files (*.jas)|*.jas"),
      QStringLiteral("jas"), options);
  if (file.isEmpty())
    return;
  // Shown as a save's failure is: the writer's sentence in an error box.
  if (const QString refused = platform::writeRefusal(file); !refused.isEmpty())
    throw std::runtime_error(refused.toStdString());
  if (const QString question = platform::replaceQuestion(file);
      !question.isEmpty() && !ConfirmYesNo(question))
    return;
  if (m_registry)
    m_registry->WriteString(QString(), QStringLiteral("Open File Directory"), folderOf(file));
  // The new name is set before the save runs, so the form stays bound to it even if a check in
  // mnuFileSaveClick then stops the save.
  setFileName(file);
  setCaption(QStringLiteral("Animator - [") + file + QLatin1Char(']'));
  mnuFileSaveClick();
}

void TfrmAnimator::mnuHelpContentsClick()
{
  platform::HelpEngine::instance().showContext(1);
}

void TfrmAnimator::mnuHelpAboutClick()
{
  platform::Dialogs::instance().showMessage(QStringLiteral("Animator v1.4"));
}
