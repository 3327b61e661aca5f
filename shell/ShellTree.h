#pragma once

#include "DragDrop.h"
#include "TreeList.h"
#include "core/ChangeHandlerThread.h"
#include "core/ShellLocator.h"
#include "core/ShellNamespace.h"

#include <QTimer>

#include <memory>

namespace shell {

class TPTCustomShellTree;
class TPTContextMenu;

// A display name, or the system's text for the failure in a message box and
// the empty name.
QString PTDisplayNameOrMessage(ShellFolderPtr folder, const IdList& relIdList,
                               TPTDisplayNameKind kind);

// What the tree asks of an attached shell list (the list implements it).
class TPTShellListLink {
public:
  virtual ~TPTShellListLink() = default;
  virtual void ShowTreeFolder(const IdList& absIdList) = 0; // the list shows this folder
  virtual bool HideFileFoldersWithTree() const = 0;
  virtual void FlushOwnPendingSync() = 0;
  virtual void TreeDetached() = 0;
};

// The data of every node.
class TPTShTreeData {
public:
  TPTShTreeData(TPTCustomShellTree* tree, TPTShTreeData* parent, const IdList& item);

  TPTCustomShellTree* Tree;
  TPTShTreeData* Parent;
  IdList RelIdList; // for the root: the base folder's absolute list
  int WatchId = -1;

  IdList AbsIdList();
  ShellFolderPtr ParentFolder();
  ShellFolderPtr ShellFolder();
  QString Path();
  QByteArray PathBytes();
  bool CanRename();
  void SetRelIdList(const IdList& list);
  void ResetCache();
  void setFolderCache(ShellFolderPtr f) { m_folderCache = std::move(f); }

private:
  IdList m_absCache;
  bool m_absCached = false;
  ShellFolderPtr m_folderCache;
};

enum TPTShellTreeOption : unsigned {
  ptstoAutoFill = 1u << 0,
  ptstoVirtualFolders = 1u << 1,
  ptstoDesignInteractive = 1u << 2,
  ptstoDefaultKeyHandling = 1u << 3,
  ptstoContextMenus = 1u << 4,
  ptstoDynamicRefresh = 1u << 5,
  ptstoIncludeNonFolders = 1u << 6,
  ptstoOleDrag = 1u << 7,
  ptstoOleDrop = 1u << 8,
};
using TPTShellTreeOptions = unsigned;
constexpr TPTShellTreeOptions kDefaultShellTreeOptions = 443;

class TPTCustomShellTree : public TPTCustomTreeView {
  Q_OBJECT
public:
  explicit TPTCustomShellTree(QWidget* parent = nullptr);
  ~TPTCustomShellTree() override;

  TPTShellLocator& BaseFolder() { return m_baseFolder; }
  TPTShellLocator& Folder() { return m_folder; }
  void SetBaseFolder(TPTShellLocator* value);
  void SetFolder(TPTShellLocator* locator);

  TPTShellListLink* ShellList() const { return m_shellList; }
  void SetShellList(TPTShellListLink* list);

  TPTShellTreeOptions Options() const { return m_options; }
  void SetOptions(TPTShellTreeOptions options) { m_options = options; }
  void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
  bool ReadOnly() const { return m_readOnly; }

  // Events.
  std::function<void(ShellFolderPtr parentFolder, const IdList& parentAbs, const IdList& itemRel,
                     std::uint32_t attributes, bool& allowAdd)>
      OnAddItem;
  std::function<void(QTreeWidgetItem* node, TPTShTreeData* data)> OnDeleteItem;
  std::function<void(const QString& hint)> OnPopupHint;
  std::function<void(TPTCustomDraw& cd, QTreeWidgetItem* node, TPTShTreeData* data)> OnCustomDrawSh;
  std::function<void(TPTCustomDraw& cd, QTreeWidgetItem* node, TPTShTreeData* data)>
      OnCustomDrawShEx;
  std::function<void()> OnFillComplete;
  std::function<void(QTreeWidgetItem* node)> OnChange; // the framework's OnChange
  std::function<void(QTreeWidgetItem* node, QString& text)> OnEdited;

  static TPTShTreeData* DataOf(QTreeWidgetItem* node);
  QTreeWidgetItem* RootNode() const { return topLevelItemCount() ? topLevelItem(0) : nullptr; }
  QTreeWidgetItem* Selected() const;

  void Refill();
  void SelectIdList(const IdList& list);
  QString GetSelectedPath();
  void SelectParentFolder();
  void FlushPendingSync(bool propagate);
  std::uint32_t NodeDragEffects(QTreeWidgetItem* node);
  void FillNode(QTreeWidgetItem* node);

  // Change watching and refresh.
  void RefreshTree();
  bool IgnoreNextChange = false;
  bool Dragging = false;
  bool RefreshDeferred = false;
  TChangeHandlerThread* ChangeThread() const { return m_changeThread.get(); }
  int changeMessages() const { return m_changeMessages; }
  int timerTag() const { return m_timerTag; }
  int timerInterval() const { return m_timer.interval(); }
  bool timerActive() const { return m_timer.isActive(); }

  // Menus and verbs.
  void ShowShellMenu(QTreeWidgetItem* node, QPoint point);
  HRESULT InvokeVerb(QTreeWidgetItem* node, const QString& verb);
  bool CreateNewFolder();
  void SendToChosen(QTreeWidgetItem* node, int index);

  // Drag and drop. The handlers take screen points; the Qt drag events call
  // them, and tests may too.
  HRESULT TreeDragEnter(const QMimeData* data, unsigned keyState, QPoint screen, unsigned& effect);
  HRESULT TreeDragOver(unsigned keyState, QPoint screen, unsigned& effect);
  void TreeDragLeave();
  HRESULT TreeDrop(const QMimeData* data, unsigned keyState, QPoint screen, unsigned& effect);
  void StartTreeDrag(QTreeWidgetItem* node, Qt::MouseButton button);
  QTreeWidgetItem* DropHighlighted() const;
  QTreeWidgetItem* OriginNode() const;
  // One automatic-scroll check (the drag's 200 ms timer calls it).
  void DragScrollTick();
  bool dragScrollActive() const { return m_scrollTimer.isActive(); }

  // Label editing.
  bool isEditingLabel() const { return state() == QAbstractItemView::EditingState; }
  bool EditLabel(QTreeWidgetItem* node);
  // The end of an accepted label edit: renames the item. Used by the
  // delegate and by tests.
  bool EndLabelEdit(QTreeWidgetItem* node, const QString& text);
  // A committed edit of this node's label: renames it when the text differs
  // from its name.
  void CommitLabelEdit(QTreeWidgetItem* node, const QString& text);

  int ChangeSource = -1;
  int SyncDepth = 0;

protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
  void showEvent(QShowEvent* event) override;
  void startDrag(Qt::DropActions supportedActions) override;
  void RightDragStart(QPoint pressPos) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void QueryPopup(QTreeWidgetItem* node, QPoint point, QMenu*& menu) override;
  CustomDrawResult CustomDraw(unsigned stage, QTreeWidgetItem* node, const QFont& font,
                              const QColor& text, const QColor& back, bool& made) override;

  virtual bool DoAddItem(ShellFolderPtr parentFolder, const IdList& parentAbs, const IdList& item,
                         std::uint32_t attributes);
  virtual void FillFolder(ShellFolderPtr folder, QTreeWidgetItem* node);

private:
  friend class ShellTreeItem;
  HRESULT AddFolderItem(ShellFolderPtr parentFolder, const IdList& item,
                        QTreeWidgetItem* parentNode, const IdList& parentAbs);
  void SortChildren(QTreeWidgetItem* node);
  void DeleteNode(QTreeWidgetItem* node);
  void ClearNodes();
  void Change(QTreeWidgetItem* node);
  void Report(QTreeWidgetItem* node);
  void TimerFired();
  void ChangeMessage();
  void RefreshNode(QTreeWidgetItem* node, QTreeWidgetItem*& remembered);
  void WatchNode(QTreeWidgetItem* node);
  void BaseFolderChanged();
  void FolderChanged();
  unsigned FillFlags() const;
  void startTimer(int tag, int interval);
  std::unique_ptr<ShellDropTarget> DropTargetAt(QPoint screen, QTreeWidgetItem** node);
  void SetDropHighlight(QTreeWidgetItem* node);

  TPTShellLocator m_baseFolder;
  TPTShellLocator m_folder;
  TPTShellListLink* m_shellList = nullptr;
  TPTShellTreeOptions m_options = kDefaultShellTreeOptions;
  bool m_readOnly = false;
  QTimer m_timer;
  int m_timerTag = 0;
  std::unique_ptr<TChangeHandlerThread> m_changeThread;
  bool m_watchLimitSaid = false;
  int m_changeMessages = 0;
  bool m_deleting = false;
  // Drag state: the data that entered, the keys held then, the node of the
  // last own drag (a persistent index, so a deleted node is never used).
  const QMimeData* m_heldData = nullptr;
  unsigned m_entryKeys = 0;
  QPersistentModelIndex m_origin;
  QPersistentModelIndex m_dropHighlight;
  QPoint m_lastDragPoint;
  QTimer m_scrollTimer;
  // A mouse press in progress: the current node before it, and whether the
  // press changed it (its report waits for the release).
  struct {
    bool pressing = false;
    bool changed = false;
    QPersistentModelIndex before;
  } m_press;
  // Ends the press: true when it changed the current node.
  bool TakePressChange();
  void EndPress();
  void RestoreBeforePress();
};

// The published class.
class TPTShellTree : public TPTCustomShellTree {
  Q_OBJECT
public:
  using TPTCustomShellTree::TPTCustomShellTree;
};

} // namespace shell
