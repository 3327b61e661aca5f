/*
 * Runs the first page of the program: the tool list, a preview-mode group and the side picture. At
 * start, FormCreate checks that the host is present, makes one automation call to it, then selects
 * the first tool. Next (the default button or a double click on the list) clears the shared texts
 * and shows the chosen tool's options page, and the preview button has the host show the tool's
 * example page. CollectValues reads every options page into one ScriptValues for the insertion.
 */
#include "jsk/jskool.h"

#include "jsk/ExamplePages.h"
#include "jsk/Forms.h"
#include "jsk/Glyphs.h"
#include "jsk/RadioGroup.h"
#include "jsk/op1.h"
#include "jsk/op1a.h"
#include "jsk/op2.h"
#include "jsk/op3.h"
#include "jsk/op4.h"

#include "ui_jskfm.h"

#include "common/HostLink.h"
#include "common/SidePicture.h"
#include "platform/Dialogs.h"
#include "platform/Folders.h"
#include "platform/Help.h"

#include <QCheckBox>
#include <QCursor>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace jsk {

Tjskfm::Tjskfm(QWidget* parent) : JskForm(parent), ui(new Ui::Tjskfm)
{
  ui->setupUi(contentsWidget());
  SetUpForm(this, QStringLiteral("Scriptery - 1.02"));
  // rg1's index is the preview mode passed to ExampleFileName; the first button starts checked.
  rg1 = new RadioGroup(ui->rg1, {ui->rg1_0, ui->rg1_1, ui->rg1_2});
  rg1->setItemIndex(0);
  ui->bb1->setIcon(PreviewGlyph());
  ui->bb1->setIconSize(QSize(24, 24));
  ui->BitBtn1->setDefault(true);

  connect(ui->BitBtn1, &QPushButton::clicked, this, &Tjskfm::bb1Click);
  connect(ui->lb1, &QListWidget::itemDoubleClicked, this, [this] { bb1Click(); });
  connect(ui->bb1, &QToolButton::clicked, this, &Tjskfm::bb2Click);
  connect(ui->bb3, &QPushButton::clicked, this, &Tjskfm::lb1dblclick);
  connect(ui->BitBtn2, &QPushButton::clicked, this, &Tjskfm::WhatsThis1Click);
  connect(ui->pb2, &TPaintBox::paint, this, &Tjskfm::pb2Paint);
  // pm1: the list's "What's This?" menu.
  RouteRightClicks({ui->lb1->viewport()}, [this](QWidget*) {
    if (WhatsThisMenu(QCursor::pos()))
      WhatsThis1Click();
  });

  // Runs after the widgets and connections exist, since it selects a row and may show an error on
  // this page.
  FormCreate();
}

Tjskfm::~Tjskfm()
{
  delete ui;
}

QListWidget* Tjskfm::lb1() const
{
  return ui->lb1;
}

int Tjskfm::ItemIndex() const
{
  const QListWidgetItem* item = ui->lb1->currentItem();
  // A current row that is not selected, as after clearSelection, counts as no tool (-1).
  return item && item->isSelected() ? ui->lb1->row(item) : -1;
}

void Tjskfm::setItemIndex(int index)
{
  // Out of range clears both the selection and the current row, so ItemIndex then returns -1.
  if (index < 0 || index >= ui->lb1->count()) {
    ui->lb1->clearSelection();
    ui->lb1->setCurrentRow(-1);
    return;
  }
  ui->lb1->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
}

void Tjskfm::FormCreate()
{
  m_hostFound = hostlink::CheckHostAtStartup(hostlink::Program::Jsk, QStringLiteral("Scriptery"));
  // Without the host, no row is selected and no help file is set.
  if (!m_hostFound)
    return;
  try {
    // Made once and let go at once: the host learns of the program.
    auto host = platform::AutomationObject::create(hostlink::hostProgId);
    host->call(QStringLiteral("getapppath"));
  } catch (const std::exception& e) {
    // After a host error, the list also stays without a selection.
    ShowError(e);
    return;
  }
  setItemIndex(0);
  platform::HelpEngine::instance().setHelpFile(platform::programFolder() +
                                               QStringLiteral("/jskools.hlp>concepjs"));
}

void Tjskfm::FormShow()
{
  shared().ReturnPage = 1;
}

void Tjskfm::bb1Click()
{
  // Texts of an earlier tool are dropped first, even when no tool is chosen.
  shared().clearTexts();
  const int tool = ItemIndex();
  if (tool < 0) {
    platform::Dialogs::instance().showMessage(
        QStringLiteral("No Javascript tool has been selected."));
    return;
  }
  // Clock, timer, search pad and cost calculator share the first options page.
  QWidget* next = op1fm;
  if (tool == ToolAnimatedButtons)
    next = op2fm;
  else if (tool == ToolPopupWindow)
    next = op3fm;
  else if (tool == ToolJumpList)
    next = op4fm;
  ShowPage(this, next);
}

QString Tjskfm::ExampleFileName(int tool, int mode)
{
  return jsk::ExampleFileName(tool, mode);
}

void Tjskfm::bb2Click()
{
  const QString file = ExampleFileName(ItemIndex(), rg1->ItemIndex());
  if (file.isEmpty()) {
    // Without a tool there is no page: the bare folder is no preview.
    platform::Dialogs::instance().showMessage(
        QStringLiteral("No Javascript tool has been selected."));
    return;
  }
  auto host = platform::AutomationObject::create(hostlink::hostProgId);
  // The example page is given by its full path under the program folder.
  QVariantList args{platform::programFolder() + QChar('/') + file};
  host->call(QStringLiteral("browserpreview"), args);
}

void Tjskfm::lb1dblclick()
{
  TerminateApplication();
}

void Tjskfm::WhatsThis1Click()
{
  platform::HelpEngine::instance().showContext(1);
}

void Tjskfm::DrawCorrectPicture(const QString& LowColourRes, const QString& FullColourRes,
                                QWidget* PaintBox)
{
  ::DrawCorrectPicture(LowColourRes, FullColourRes, PaintBox);
}

void Tjskfm::pb2Paint()
{
  PaintSidePicture(ui->pb2);
}

ScriptValues Tjskfm::CollectValues() const
{
  ScriptValues v;
  // Values are read from every options page whatever the tool; the builders use only those of the
  // chosen tool and display method.
  v.tool = ItemIndex();
  v.method = op1fm->rg1->ItemIndex();
  v.caption = op1fm->e1()->text();
  v.fileName = op1fm->e2()->text();
  v.buttonCaption = op1fm->e3()->text();
  v.width = op1afm->e4()->text();
  v.height = op1afm->e5()->text();
  // cb(1) to cb(6) are, in order, toolbar, status, menubar, resizable, scrollbars and copy
  // history.
  v.toolbar = op1afm->cb(1)->isChecked();
  v.status = op1afm->cb(2)->isChecked();
  v.menubar = op1afm->cb(3)->isChecked();
  v.resizable = op1afm->cb(4)->isChecked();
  v.scrollbars = op1afm->cb(5)->isChecked();
  v.copyHistory = op1afm->cb(6)->isChecked();
  v.buttons = op2fm->Buttons;
  v.imgWidth = op2fm->e1()->text();
  v.imgHeight = op2fm->e2()->text();
  v.notice = op2fm->cb1()->isChecked();
  v.jumps = op4fm->Jumps;
  v.jumpImage = op4fm->e2()->text();
  v.jumpImageText = op4fm->e3()->text();
  // The popup memo's text is split as the memo shows it, without a final empty line.
  v.popupLines = memoLines(op3fm->m1()->toPlainText());
  return v;
}

InsertOutcome Tjskfm::InsertJavaScript(QWidget* caller)
{
  // Values are collected at call time, so this call includes every change made on the options
  // pages before it.
  return jsk::InsertJavaScript(CollectValues(), caller);
}

} // namespace jsk
