#pragma once

#include "ShellTree.h"
#include "core/ShellLocator.h"

#include <QDialog>
#include <QObject>

#include <functional>

class QLabel;
class QPushButton;

namespace shell {

// Runs a dialog once at a time and remembers its form's size and state
// between runs.
class TPTDialog : public QObject {
  Q_OBJECT
public:
  explicit TPTDialog(QObject* owner = nullptr);

  int FormWidth = -1;  // the client width at the end of the last run; <= 0: the form's own
  int FormHeight = -1; // likewise the client height
  Qt::WindowState FormWindowState = Qt::WindowNoState;
  QString Title;
  std::function<void(QWidget* form)> OnInitialized;

  // Raises "<class name> already executing" when called while it runs.
  bool Execute();

  // How a modal form is run: exec() unless a test puts its own runner here
  // (which acts on the form and answers a result). Null restores exec().
  using ModalRunner = std::function<int(QDialog& form)>;
  static void setModalRunner(ModalRunner runner);
  static int runModal(QDialog& form);

protected:
  virtual bool DoExecute() = 0;
  virtual QString className() const = 0;

private:
  bool m_executing = false;
};

enum TPTFolderBrowseDlgOption : unsigned {
  ptfbCreateDeleteButtons = 1u << 0,
  ptfbContextMenus = 1u << 1,
  ptfbReadOnly = 1u << 2,
  ptfbIncludeNonFolders = 1u << 3,
  ptfbOleDrag = 1u << 4,
  ptfbOleDrop = 1u << 5,
};
using TPTFolderBrowseDlgOptions = unsigned;

class TPTFolderBrowseDlg;

// The form of the folder-browse dialog.
class TPTFrmFolderBrowseDlg : public QDialog {
  Q_OBJECT
public:
  TPTFrmFolderBrowseDlg(TPTFolderBrowseDlg& dialog, QWidget* parent = nullptr);

  QLabel* StatusTxt;
  TPTShellTree* PTShellTree1;
  QWidget* ButtonPanel;
  QPushButton* OkBtn;
  QPushButton* CancelBtn;
  QPushButton* CreateBtn;
  QPushButton* DeleteBtn;

  void FormResize();
  // The form's outer width (its frame included, the usual frame until the
  // window system reports it).
  int FormWidth() const;
  void PTShellTree1Change(QTreeWidgetItem* node);
  void CreateBtnClick();
  void DeleteBtnClick();
  // The restored client size (for a maximized form its normal size).
  QSize restoredSize() const;

protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  void applyMinimumSize();
  TPTFolderBrowseDlg& m_dialog;
};

// Lets the user pick a folder of the namespace. Set the start with
// SetFolderPath, call Execute, read GetFolderPath.
class TPTFolderBrowseDlg : public TPTDialog {
  Q_OBJECT
public:
  explicit TPTFolderBrowseDlg(QObject* owner = nullptr);
  ~TPTFolderBrowseDlg() override;

  TPTShellLocator& BaseFolder() { return m_baseFolder; }
  void SetBaseFolder(TPTShellLocator* value) { m_baseFolder.Assign(value); }
  TPTShellLocator& Folder() { return m_folder; }
  TPTFolderBrowseDlgOptions Options = ptfbCreateDeleteButtons | ptfbContextMenus;
  QString StatusText;

  std::function<void(ShellFolderPtr parentFolder, const IdList& parentAbs, const IdList& itemRel,
                     std::uint32_t attributes, bool& allowAdd)>
      OnAddItem;
  std::function<void(const IdList& newSelection)> OnSelChange;
  std::function<void(TPTCustomDraw& cd, QTreeWidgetItem* node, TPTShTreeData* data)>
      OnTvCustomDrawSh;
  std::function<void(TPTCustomDraw& cd, QTreeWidgetItem* node, TPTShTreeData* data)>
      OnTvCustomDrawShEx;

  void SetFolderPath(const QString& path) { m_folder.SetPath(path); }
  QString GetFolderPath() { return m_folder.GetPath(); }
  // The chosen path's bytes as they are on disk: a name that is not UTF-8
  // does not survive the text form above.
  void SetFolderPathBytes(const QByteArray& path) { m_folder.SetPathBytes(path); }
  QByteArray GetFolderPathBytes() { return m_folder.GetPathBytes(); }

  // The form while it is shown (for the owner's handlers and tests).
  TPTFrmFolderBrowseDlg* form() const { return m_form; }

protected:
  bool DoExecute() override;
  QString className() const override { return QStringLiteral("TPTFolderBrowseDlg"); }

private:
  TPTShellLocator m_baseFolder;
  TPTShellLocator m_folder;
  TPTFrmFolderBrowseDlg* m_form = nullptr;
};

} // namespace shell
