/*
 * Drives the separate window's page, reached by Next on the options page. Finished runs the
 * insertion through the tool list and goes back to it unless the insertion stopped, Back returns
 * to the options page, and Cancel ends the program. Right-clicks on the group box and on its
 * direct children open a help menu keyed by the clicked control's tag.
 */
#include "jsk/op1a.h"

#include "jsk/Forms.h"
#include "jsk/jskool.h"
#include "jsk/op1.h"

#include "ui_jskop1a.h"

#include "common/SidePicture.h"

#include <QCursor>

namespace jsk {

Top1afm::Top1afm(QWidget* parent) : JskForm(parent), ui(new Ui::Top1afm)
{
  ui->setupUi(contentsWidget());
  SetUpForm(this, QStringLiteral("Options"));
  ui->bb1->setDefault(true);
  connect(ui->bb1, &QPushButton::clicked, this, &Top1afm::bb1Click);
  connect(ui->bb2, &QPushButton::clicked, this, &Top1afm::bb2Click);
  connect(ui->bb3, &QPushButton::clicked, this, &Top1afm::bb3Click);
  connect(ui->pb2, &TPaintBox::paint, this, &Top1afm::pb2Paint);
  QList<QWidget*> tagged{ui->gb1};
  // Direct children only: the box's own controls are routed, not widgets nested deeper.
  for (QWidget* child : ui->gb1->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    tagged << child;
  RouteRightClicks(tagged, [this](QWidget* control) { FormMouseDown(control); });
}

Top1afm::~Top1afm()
{
  delete ui;
}

QCheckBox* Top1afm::cb(int number) const
{
  switch (number) {
  case 1:
    return ui->cb1;
  case 2:
    return ui->cb2;
  case 3:
    return ui->cb3;
  case 4:
    return ui->cb4;
  case 5:
    return ui->cb5;
  case 6:
    return ui->cb6;
  default:
    // Numbers outside 1 to 6 give null.
    return nullptr;
  }
}

QLineEdit* Top1afm::e4() const
{
  return ui->e4;
}

QLineEdit* Top1afm::e5() const
{
  return ui->e5;
}

void Top1afm::bb1Click()
{
  if (jskfm->InsertJavaScript(this) != InsertOutcome::Stopped)
    ShowPage(this, jskfm);
}

void Top1afm::bb2Click()
{
  ShowPage(this, op1fm);
}

void Top1afm::bb3Click()
{
  TerminateApplication();
}

void Top1afm::FormMouseDown(QWidget* control)
{
  m_WhatsThisContext = TagOf(control);
  if (WhatsThisMenu(QCursor::pos() + QPoint(2, 2)))
    WhatsThis1Click();
}

void Top1afm::WhatsThis1Click()
{
  ShowWhatsThis(m_WhatsThisContext);
}

void Top1afm::pb2Paint()
{
  PaintSidePicture(ui->pb2);
}

} // namespace jsk
