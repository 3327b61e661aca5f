/*
 * Drives the options page that every tool shares. On show it fills the caption and file name from
 * the tool highlighted in the tool list, and the display method chosen in rg1 decides which edits
 * are enabled and whether the main button reads Finished or Next. Finished runs the insertion
 * through the tool list and returns there, Next leads to the separate window's page, and Back goes
 * to the page recorded in shared().ReturnPage. Right-clicks on the labels and edits open a help
 * menu keyed by the clicked control's tag.
 */
#include "jsk/op1.h"

#include "jsk/Forms.h"
#include "jsk/RadioGroup.h"
#include "jsk/jskool.h"
#include "jsk/op1a.h"

#include "ui_jskop1.h"

#include "common/SidePicture.h"

#include <QCursor>

namespace jsk {

Top1fm::Top1fm(QWidget* parent) : JskForm(parent), ui(new Ui::Top1fm)
{
  ui->setupUi(contentsWidget());
  SetUpForm(this, QStringLiteral("Options"));
  rg1 = new RadioGroup(ui->rg1, {ui->rg1_0, ui->rg1_1, ui->rg1_2});
  rg1->setItemIndex(0);
  ui->bb1->setDefault(true);

  connect(rg1, &RadioGroup::clicked, this, &Top1fm::rg1Click);
  connect(ui->bb1, &QPushButton::clicked, this, &Top1fm::bb1Click);
  connect(ui->bb2, &QPushButton::clicked, this, &Top1fm::bb2Click);
  connect(ui->bb3, &QPushButton::clicked, this, &Top1fm::bb3Click);
  connect(ui->pb2, &TPaintBox::paint, this, &Top1fm::pb2Paint);
  RouteRightClicks({ui->Label1, ui->Label2, ui->Label3, ui->e1, ui->e2, ui->e3},
                   [this](QWidget* control) { FormMouseDown(control); });
  // pm2: the radio group's own menu.
  RouteRightClicks({ui->rg1}, [this](QWidget*) {
    if (WhatsThisMenu(QCursor::pos()))
      WhatsThis2Click();
  });
}

Top1fm::~Top1fm()
{
  delete ui;
}

QLineEdit* Top1fm::e1() const
{
  return ui->e1;
}

QLineEdit* Top1fm::e2() const
{
  return ui->e2;
}

QLineEdit* Top1fm::e3() const
{
  return ui->e3;
}

QPushButton* Top1fm::bb1() const
{
  return ui->bb1;
}

void Top1fm::FormShow()
{
  ui->e1->setText(toolName(jskfm->ItemIndex()));
  ui->e3->setText(ui->e1->text());
  // The file name is the caption's first three characters plus .htm: a caption of Clock gives
  // Clo.htm.
  ui->e2->setText(ui->e1->text().left(3) + QStringLiteral(".htm"));
  // Run again so the enabled edits and the button text match the method kept from the last visit.
  rg1Click();
}

void Top1fm::rg1Click()
{
  // The radio group's own context, the same one WhatsThis2Click shows.
  m_WhatsThisContext = 9;
  // The popup window only exists as a window of its own.
  if (rg1->ItemIndex() == MethodInPage && jskfm->ItemIndex() == ToolPopupWindow)
    rg1->setItemIndex(MethodAutoWindow);
  const int method = rg1->ItemIndex();
  ui->bb1->setText(method == MethodInPage ? QStringLiteral("Finished") : QStringLiteral("Next >>"));
  const bool fileName = method == MethodButtonWindow || method == MethodAutoWindow;
  const bool buttonCaption = method == MethodButtonWindow;
  ui->Label2->setEnabled(fileName);
  ui->e2->setEnabled(fileName);
  ui->Label3->setEnabled(buttonCaption);
  ui->e3->setEnabled(buttonCaption);
}

void Top1fm::bb1Click()
{
  // The caption set in rg1Click is the only record here of which method was chosen.
  if (ui->bb1->text() == QLatin1String("Finished")) {
    if (jskfm->InsertJavaScript(this) != InsertOutcome::Stopped)
      ShowPage(this, jskfm);
    return;
  }
  ShowPage(this, op1afm);
}

void Top1fm::bb2Click()
{
  // ReturnPage was last set by a builder page's FormShow (2, 3 or 4), so Back returns to the
  // builder that led here.
  ShowPage(this, ReturnPageForm(shared().ReturnPage));
}

void Top1fm::bb3Click()
{
  TerminateApplication();
}

void Top1fm::FormMouseDown(QWidget* control)
{
  m_WhatsThisContext = TagOf(control);
  if (WhatsThisMenu(QCursor::pos() + QPoint(2, 2)))
    WhatsThis1Click();
}

void Top1fm::WhatsThis1Click()
{
  ShowWhatsThis(m_WhatsThisContext);
}

void Top1fm::WhatsThis2Click()
{
  ShowWhatsThis(9);
}

void Top1fm::pb2Paint()
{
  PaintSidePicture(ui->pb2);
}

} // namespace jsk
