/*
 * Runs the folder-picking dialog and lays out its form. TPTDialog::Execute guards against re-entry
 * and hands off to DoExecute. runModal runs a form either through one runner shared by all dialogs
 * or through QDialog::exec. TPTFolderBrowseDlg::DoExecute builds TPTFrmFolderBrowseDlg, whose
 * constructor copies the dialog's title, status text, size, window state, options and handlers
 * into its widgets and shell tree. After the modal run, the form's restored size and window state
 * go back into the dialog, and on OK the tree's folder does too. The form re-lays its status line,
 * tree and buttons on every resize.
 */
#include "FolderBrowseDlg.h"

#include <common/Fonts.h>

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>

namespace shell {

namespace {
// The function-local static is built on first use, so setModalRunner works no matter when static
// objects are initialised; every dialog reads this one slot.
TPTDialog::ModalRunner& runnerSlot()
{
  static TPTDialog::ModalRunner runner;
  return runner;
}

// The frame of the original form: its client of 358 by 313 sat in a window
// of 366 by 340. Used until the window system reports the real frame.
const QSize kDefaultFrame(8, 27);
// applyMinimumSize subtracts the frame from this outer size: with the default frame, 366-8 by
// 340-27 gives a client minimum of 358 by 313.
const QSize kMinimumTracking(366, 340);
} // namespace

// ---- TPTDialog ----

TPTDialog::TPTDialog(QObject* owner) : QObject(owner) {}

bool TPTDialog::Execute()
{
  // Blocks a second run, for example a handler calling Execute while the form is up.
  if (m_executing)
    throw ShellError(className() + QStringLiteral(" already executing"));
  m_executing = true;
  // The flag is cleared on both the normal and the throwing path, so the dialog can run again
  // after an exception.
  try {
    const bool result = DoExecute();
    m_executing = false;
    return result;
  } catch (...) {
    m_executing = false;
    throw;
  }
}

void TPTDialog::setModalRunner(ModalRunner runner)
{
  runnerSlot() = std::move(runner);
}

int TPTDialog::runModal(QDialog& form)
{
  if (runnerSlot())
    return runnerSlot()(form);
  return form.exec();
}

// ---- the form ----

TPTFrmFolderBrowseDlg::TPTFrmFolderBrowseDlg(TPTFolderBrowseDlg& dialog, QWidget* parent)
    : QDialog(parent), m_dialog(dialog)
{
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFont(FontFromDescription(QStringLiteral("MS Sans Serif"), 8, -11));
  setWindowTitle(QStringLiteral("Browse for Folder"));
  // Set before the dialog's size is read, so a non-positive FormWidth or FormHeight falls back to
  // 358 or 313.
  resize(358, 313);

  StatusTxt = new QLabel(this);
  StatusTxt->setGeometry(12, 8, 337, 13);
  PTShellTree1 = new TPTShellTree(this);
  PTShellTree1->setGeometry(8, 28, 341, 245);
  // These are the base options; the dialog's Options flags adjust them below.
  PTShellTree1->SetOptions(ptstoAutoFill | ptstoVirtualFolders | ptstoDesignInteractive |
                           ptstoContextMenus | ptstoDynamicRefresh);
  PTShellTree1->setIndentation(19);
  PTShellTree1->setRootIsDecorated(true); // ShowRoot, set when the form is created
  ButtonPanel = new QWidget(this);
  ButtonPanel->setGeometry(0, 313 - 35, 358, 35);
  auto button = [&](const QString& text, int left) {
    auto* b = new QPushButton(text, ButtonPanel);
    b->setGeometry(left, 6, 75, 23);
    return b;
  };
  OkBtn = button(QStringLiteral("OK"), 12);
  CancelBtn = button(QStringLiteral("Cancel"), 92);
  CreateBtn = button(QStringLiteral("&Create..."), 192);
  DeleteBtn = button(QStringLiteral("&Delete..."), 272);
  OkBtn->setDefault(true);
  connect(OkBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  connect(CreateBtn, &QPushButton::clicked, this, [this] { CreateBtnClick(); });
  connect(DeleteBtn, &QPushButton::clicked, this, [this] { DeleteBtnClick(); });
  PTShellTree1->OnChange = [this](QTreeWidgetItem* node) { PTShellTree1Change(node); };

  // Setting up from the dialog's properties.
  setWindowTitle(dialog.Title);
  StatusTxt->setText(dialog.StatusText);
  // Each non-positive dimension keeps the current one: FormWidth 500 with FormHeight -1 gives 500
  // by 313.
  if (dialog.FormWidth > 0 || dialog.FormHeight > 0)
    resize(dialog.FormWidth > 0 ? dialog.FormWidth : width(),
           dialog.FormHeight > 0 ? dialog.FormHeight : height());
  // The frame is usually not known before the form is shown, so the default frame applies here and
  // showEvent recomputes the minimum.
  applyMinimumSize();
  setWindowState(dialog.FormWindowState);

  const bool buttons = dialog.Options & ptfbCreateDeleteButtons;
  CreateBtn->setVisible(buttons);
  DeleteBtn->setVisible(buttons);
  TPTShellTreeOptions o = PTShellTree1->Options();
  // Context menus start out on and are removed unless requested; the other three options can only
  // be added.
  if (!(dialog.Options & ptfbContextMenus))
    o &= ~ptstoContextMenus;
  if (dialog.Options & ptfbIncludeNonFolders)
    o |= ptstoIncludeNonFolders;
  if (dialog.Options & ptfbOleDrag)
    o |= ptstoOleDrag;
  if (dialog.Options & ptfbOleDrop)
    o |= ptstoOleDrop;
  PTShellTree1->SetOptions(o);
  PTShellTree1->SetReadOnly(dialog.Options & ptfbReadOnly);
  // The dialog's OnAddItem reaches the tree, so a program can filter items.
  if (dialog.OnAddItem)
    PTShellTree1->OnAddItem = dialog.OnAddItem;

  // The base folder is set first, and the tree is refilled if it is still empty, so SetFolder
  // selects within a filled tree.
  PTShellTree1->SetBaseFolder(&dialog.BaseFolder());
  if (PTShellTree1->topLevelItemCount() == 0)
    PTShellTree1->Refill();
  PTShellTree1->SetFolder(&dialog.Folder());
  PTShellTree1->OnCustomDrawSh = dialog.OnTvCustomDrawSh;
  PTShellTree1->OnCustomDrawShEx = dialog.OnTvCustomDrawShEx;
  // Lays out the widgets and sets the buttons' enabled state for the first selection before the
  // form is shown.
  FormResize();
  PTShellTree1Change(PTShellTree1->currentItem());
  PTShellTree1->setFocus();
  if (dialog.OnInitialized)
    dialog.OnInitialized(this);
}

void TPTFrmFolderBrowseDlg::applyMinimumSize()
{
  QSize frame = frameGeometry().size() - size();
  // The default frame is used only when neither dimension has been measured.
  if (frame.width() <= 0 && frame.height() <= 0)
    frame = kDefaultFrame;
  setMinimumSize(kMinimumTracking - frame);
}

void TPTFrmFolderBrowseDlg::showEvent(QShowEvent* event)
{
  QDialog::showEvent(event);
  // Once the form is shown the window system reports its frame, so the minimum is recomputed from
  // the real frame.
  applyMinimumSize();
}

void TPTFrmFolderBrowseDlg::resizeEvent(QResizeEvent* event)
{
  QDialog::resizeEvent(event);
  FormResize();
}

int TPTFrmFolderBrowseDlg::FormWidth() const
{
  const int frame = frameGeometry().width() - width();
  return width() + (frame > 0 ? frame : kDefaultFrame.width());
}

void TPTFrmFolderBrowseDlg::FormResize()
{
  const int w = width();
  ButtonPanel->setGeometry(0, height() - 35, w, 35);
  // Both widths follow the form's outer width, frame included.
  StatusTxt->resize(FormWidth() - 24, StatusTxt->height());
  const int top = StatusTxt->geometry().bottom() + 1 + 8;
  PTShellTree1->setGeometry(PTShellTree1->x(), top, FormWidth() - 24, ButtonPanel->y() - 8 - top);
  // With no Create and Delete buttons, Cancel and OK move to the right edge with 4-pixel gaps. At
  // width 358, Cancel goes to x 279 and OK to x 200.
  if (!(m_dialog.Options & ptfbCreateDeleteButtons)) {
    CancelBtn->move(ButtonPanel->width() - 4 - CancelBtn->width(), CancelBtn->y());
    OkBtn->move(CancelBtn->x() - 4 - OkBtn->width(), OkBtn->y());
  }
}

void TPTFrmFolderBrowseDlg::PTShellTree1Change(QTreeWidgetItem* node)
{
  TPTShTreeData* data = TPTCustomShellTree::DataOf(node);
  // A node without shell data allows neither creating nor deleting.
  if (!data) {
    CreateBtn->setEnabled(false);
    DeleteBtn->setEnabled(false);
    return;
  }
  // An item with no path bytes cannot take a new folder or be deleted, and the root node can never
  // be deleted.
  const bool hasPath = !data->PathBytes().isEmpty();
  CreateBtn->setEnabled(hasPath);
  DeleteBtn->setEnabled(hasPath && node != PTShellTree1->RootNode());
  // The current item may not be selected; only a selected node is reported to OnSelChange.
  if (m_dialog.OnSelChange && node->isSelected())
    m_dialog.OnSelChange(data->AbsIdList());
}

void TPTFrmFolderBrowseDlg::CreateBtnClick()
{
  PTShellTree1->CreateNewFolder();
}

void TPTFrmFolderBrowseDlg::DeleteBtnClick()
{
  PTShellTree1->InvokeVerb(PTShellTree1->currentItem(), QStringLiteral("delete"));
  // Refreshes the tree so a deleted folder disappears.
  PTShellTree1->RefreshTree();
}

QSize TPTFrmFolderBrowseDlg::restoredSize() const
{
  // In these states size() is not the size to keep; normalGeometry gives it when it is valid.
  if (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) {
    const QRect normal = normalGeometry();
    if (normal.isValid())
      return normal.size();
  }
  return size();
}

// ---- TPTFolderBrowseDlg ----

TPTFolderBrowseDlg::TPTFolderBrowseDlg(QObject* owner) : TPTDialog(owner)
{
  Title = QStringLiteral("Browse for Folder");
}

TPTFolderBrowseDlg::~TPTFolderBrowseDlg() = default;

bool TPTFolderBrowseDlg::DoExecute()
{
  if (m_form)
    throw ShellError(QStringLiteral("TPTFolderBrowseDlg form already active"));
  // The wait cursor stays up while the form is built and the tree fills; it is restored before the
  // modal loop.
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  bool cursorShown = true;
  // cursorShown makes restore undo the single override exactly once, although restore is called on
  // several paths.
  auto restore = [&] {
    if (cursorShown)
      QGuiApplication::restoreOverrideCursor();
    cursorShown = false;
  };
  std::unique_ptr<TPTFrmFolderBrowseDlg> form;
  bool result = false;
  try {
    form = std::make_unique<TPTFrmFolderBrowseDlg>(*this);
    m_form = form.get();
    restore();
    result = runModal(*form) == QDialog::Accepted;
    // Written back on Cancel too, so the next run reopens at the same size and state. Full-screen
    // is stored as no state.
    const QSize size = form->restoredSize();
    FormWidth = size.width();
    FormHeight = size.height();
    FormWindowState = (form->windowState() & Qt::WindowMaximized)   ? Qt::WindowMaximized
                      : (form->windowState() & Qt::WindowMinimized) ? Qt::WindowMinimized
                                                                    : Qt::WindowNoState;
    // The chosen folder is taken only on OK; Cancel leaves the previous folder in place.
    if (result)
      m_folder.Assign(&form->PTShellTree1->Folder());
  } catch (...) {
    // m_form is cleared before the unique_ptr destroys the form, so form() never points at a
    // destroyed form.
    m_form = nullptr;
    restore();
    throw;
  }
  m_form = nullptr;
  restore();
  return result;
}

} // namespace shell
