/*
 * Drives the jump list builder. Add checks the label and target edits, then appends an entry to
 * Jumps and its label to ListBox1 together; Delete or the Delete key removes the selected one.
 * Next requires an image in e2 that passes checkPictureName and a non-empty list before moving to
 * the options page. Showing the page records 4 as ReturnPage, and sb1 browses for the image with
 * imageFilter.
 */
#include "jsk/op4.h"

#include "jsk/Forms.h"
#include "jsk/Glyphs.h"
#include "jsk/Insertion.h"
#include "jsk/jskool.h"
#include "jsk/op1.h"

#include "ui_jskop4.h"

#include "common/SidePicture.h"
#include "platform/Dialogs.h"

namespace jsk {

const QString Top4fm::imageFilter =
    QStringLiteral("Images (*.jpg; *.jpeg; *.gif)|*.jpg;*.jpeg;*.gif|All files (*.*)|*.*");

Top4fm::Top4fm(QWidget* parent) : JskForm(parent), ui(new Ui::Top4fm)
{
  ui->setupUi(contentsWidget());
  SetUpForm(this, QStringLiteral("Jump List Builder"));
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  ui->SpeedButton1->setIcon(AddGlyph());
  ui->bb1->setDefault(true);
  connect(ui->sb1, &QToolButton::clicked, this, &Top4fm::sb1Click);
  connect(ui->SpeedButton1, &QToolButton::clicked, this, &Top4fm::bb4Click);
  connect(ui->bb1, &QPushButton::clicked, this, &Top4fm::bb1Click);
  connect(ui->bb3, &QPushButton::clicked, this, &Top4fm::bb3Click);
  connect(ui->BitBtn1, &QPushButton::clicked, this, &Top4fm::BitBtn1Click);
  connect(ui->pb2, &TPaintBox::paint, this, &Top4fm::pb2Paint);
  OnDeleteKey(ui->ListBox1, [this] { bb7Click(); });
}

Top4fm::~Top4fm()
{
  delete ui;
}

QLineEdit* Top4fm::e2() const
{
  return ui->e2;
}

QLineEdit* Top4fm::e3() const
{
  return ui->e3;
}

QLineEdit* Top4fm::Edit1() const
{
  return ui->Edit1;
}

QLineEdit* Top4fm::Edit2() const
{
  return ui->Edit2;
}

QListWidget* Top4fm::ListBox1() const
{
  return ui->ListBox1;
}

void Top4fm::sb1Click()
{
  // The file dialog must not sit behind the page: the page stops staying
  // on top, for good.
  if (windowFlags() & Qt::WindowStaysOnTopHint) {
    const bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    // In Qt, changing a widget's window flags hides it, so the page is shown again only if it was
    // visible before.
    if (visible)
      show();
  }
  BrowseInto(ui->e2, imageFilter);
}

void Top4fm::bb4Click()
{
  auto& dialogs = platform::Dialogs::instance();
  bool ok = true;
  if (ui->Edit1->text().isEmpty()) {
    dialogs.showMessage(QStringLiteral("You must have something in the Label box."));
    ok = false;
  }
  if (ui->Edit2->text().isEmpty()) {
    dialogs.showMessage(QStringLiteral("You must have something in the URL Target box."));
    ok = false;
  }
  if (!ok)
    return;
  // Appended in the same step as the list row, so the two stay index for index.
  Jumps.append({ui->Edit1->text(), ui->Edit2->text()});
  ui->ListBox1->addItem(ui->Edit1->text());
}

void Top4fm::bb7Click()
{
  RemoveSelectedEntry(ui->ListBox1, Jumps);
}

void Top4fm::bb1Click()
{
  auto& dialogs = platform::Dialogs::instance();
  bool ok = true;
  // Each failed check adds its own message; the page changes only when none failed.
  if (ui->e2->text().isEmpty()) {
    dialogs.showMessage(QStringLiteral("You must choose an image to click"));
    ok = false;
  }
  if (const QString problem = checkPictureName(ui->e2->text()); !problem.isEmpty()) {
    dialogs.showMessage(problem);
    ok = false;
  }
  if (ui->ListBox1->count() == 0) {
    dialogs.showMessage(QStringLiteral("You have no items in your list"));
    ok = false;
  }
  if (ok)
    ShowPage(this, op1fm);
}

void Top4fm::bb3Click()
{
  // Back here goes straight to the tool list; the entries stay in Jumps.
  ShowPage(this, jskfm);
}

void Top4fm::BitBtn1Click()
{
  TerminateApplication();
}

void Top4fm::FormShow()
{
  shared().ReturnPage = 4;
}

void Top4fm::pb2Paint()
{
  PaintSidePicture(ui->pb2);
}

} // namespace jsk
