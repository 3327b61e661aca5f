/*
 * Drives the animated button list builder. Each Add checks the four edits and both image names,
 * then appends one entry to Buttons and its text to ListBox1 together, and Delete (or the Delete
 * key on the list) removes the selected one. Next checks the size edits and that the list is not
 * empty before moving to the options page. Showing the page records 2 as ReturnPage, so Back on
 * the options page comes here.
 */
#include "jsk/op2.h"

#include "jsk/Forms.h"
#include "jsk/Glyphs.h"
#include "jsk/Insertion.h"
#include "jsk/jskool.h"
#include "jsk/op1.h"

#include "ui_jskop2.h"

#include "common/SidePicture.h"
#include "platform/Dialogs.h"

namespace jsk {

Top2fm::Top2fm(QWidget* parent) : JskForm(parent), ui(new Ui::Top2fm)
{
  ui->setupUi(contentsWidget());
  SetUpForm(this, QStringLiteral("Animated Button List Builder"));
  ui->SpeedButton2->setIcon(AddGlyph());
  ui->bb1->setDefault(true);
  connect(ui->SpeedButton1, &QToolButton::clicked, this, &Top2fm::SpeedButton1Click);
  connect(ui->SpeedButton3, &QToolButton::clicked, this, &Top2fm::SpeedButton3Click);
  // SpeedButton2, shown with the add glyph, is the Add button.
  connect(ui->SpeedButton2, &QToolButton::clicked, this, &Top2fm::bb4Click);
  connect(ui->bb1, &QPushButton::clicked, this, &Top2fm::bb1Click);
  connect(ui->bb2, &QPushButton::clicked, this, &Top2fm::bb2Click);
  connect(ui->bb3, &QPushButton::clicked, this, &Top2fm::bb3Click);
  connect(ui->pb2, &TPaintBox::paint, this, &Top2fm::pb2Paint);
  OnDeleteKey(ui->ListBox1, [this] { bb7Click(); });
}

Top2fm::~Top2fm()
{
  delete ui;
}

QLineEdit* Top2fm::Edit(int number) const
{
  switch (number) {
  case 1:
    return ui->Edit1;
  case 2:
    return ui->Edit2;
  case 3:
    return ui->Edit3;
  case 4:
    return ui->Edit4;
  default:
    return nullptr;
  }
}

QLineEdit* Top2fm::e1() const
{
  return ui->e1;
}

QLineEdit* Top2fm::e2() const
{
  return ui->e2;
}

QCheckBox* Top2fm::cb1() const
{
  return ui->cb1;
}

QListWidget* Top2fm::ListBox1() const
{
  return ui->ListBox1;
}

void Top2fm::SpeedButton1Click()
{
  BrowseInto(ui->Edit1, QString());
}

void Top2fm::SpeedButton3Click()
{
  BrowseInto(ui->Edit2, QString());
}

void Top2fm::bb4Click()
{
  auto& dialogs = platform::Dialogs::instance();
  bool ok = true;
  const struct {
    QLineEdit* edit;
    const char* message;
  } checks[] = {
      {ui->Edit1, "You need to have text in the Default Image box."},
      {ui->Edit2, "You need to have text in the MouseOver Image box."},
      {ui->Edit3, "You need to have text in the Image Text box."},
      {ui->Edit4, "You need to have text in the URL Target box."},
  };
  // Every empty edit gets its own message rather than stopping at the first, so one click reports
  // all the problems.
  for (const auto& check : checks)
    if (check.edit->text().isEmpty()) {
      dialogs.showMessage(QString::fromLatin1(check.message));
      ok = false;
    }
  for (const QLineEdit* picture : {ui->Edit1, ui->Edit2})
    if (const QString problem = checkPictureName(picture->text()); !problem.isEmpty()) {
      dialogs.showMessage(problem);
      ok = false;
    }
  if (!ok)
    return;
  // Buttons and ListBox1 grow in the same step, so index i of one stays entry i of the other.
  Buttons.append({ui->Edit1->text(), ui->Edit2->text(), ui->Edit3->text(), ui->Edit4->text()});
  ui->ListBox1->addItem(ui->Edit3->text());
}

void Top2fm::bb7Click()
{
  // Given both the list and Buttons, so the selected row and its entry are handled together.
  RemoveSelectedEntry(ui->ListBox1, Buttons);
}

void Top2fm::bb1Click()
{
  auto& dialogs = platform::Dialogs::instance();
  bool ok = true;
  // Both checks run before deciding, so both messages can show for one click.
  if (ui->e1->text().isEmpty() || ui->e2->text().isEmpty()) {
    dialogs.showMessage(QStringLiteral("You need to specify an Image Height and an Image Width."));
    ok = false;
  }
  if (ui->ListBox1->count() == 0) {
    dialogs.showMessage(QStringLiteral("There is nothing to insert into your HTML document."));
    ok = false;
  }
  if (ok)
    ShowPage(this, op1fm);
}

void Top2fm::bb2Click()
{
  ShowPage(this, jskfm);
}

void Top2fm::bb3Click()
{
  TerminateApplication();
}

void Top2fm::FormShow()
{
  shared().ReturnPage = 2;
}

void Top2fm::pb2Paint()
{
  PaintSidePicture(ui->pb2);
}

} // namespace jsk
