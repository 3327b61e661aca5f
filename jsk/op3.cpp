/*
 * Drives the page where the popup window's body is typed as HTML, kept on top of other windows:
 * Next goes to the options page, Back to the tool list, and Cancel ends the program. Showing it
 * records 3 as ReturnPage, so Back on the options page returns here.
 */
#include "jsk/op3.h"

#include "jsk/Forms.h"
#include "jsk/Insertion.h"
#include "jsk/jskool.h"
#include "jsk/op1.h"

#include "ui_jskop3.h"

#include "common/SidePicture.h"

namespace jsk {

Top3fm::Top3fm(QWidget* parent) : JskForm(parent), ui(new Ui::Top3fm)
{
  ui->setupUi(contentsWidget());
  SetUpForm(this, QStringLiteral("Enter HTML text here"));
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  ui->BitBtn1->setDefault(true);
  connect(ui->BitBtn1, &QPushButton::clicked, this, &Top3fm::BitBtn1Click);
  connect(ui->BitBtn2, &QPushButton::clicked, this, &Top3fm::BitBtn2Click);
  connect(ui->bb3, &QPushButton::clicked, this, &Top3fm::bb3Click);
  connect(ui->pb2, &TPaintBox::paint, this, &Top3fm::pb2Paint);
}

Top3fm::~Top3fm()
{
  delete ui;
}

QPlainTextEdit* Top3fm::m1() const
{
  return ui->m1;
}

void Top3fm::BitBtn1Click()
{
  ShowPage(this, op1fm);
}

void Top3fm::BitBtn2Click()
{
  ShowPage(this, jskfm);
}

void Top3fm::bb3Click()
{
  TerminateApplication();
}

void Top3fm::FormShow()
{
  shared().ReturnPage = 3;
}

void Top3fm::pb2Paint()
{
  PaintSidePicture(ui->pb2);
}

} // namespace jsk
