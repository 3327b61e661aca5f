/*
 * Shows a shell namespace as a folder tree and keeps it in step with a folder locator, an optional
 * linked shell list and the disk. Each ShellTreeItem owns a TPTShTreeData that caches its absolute
 * id list and its bound folder, and TPTCustomShellTree fills a node's children from a folder
 * enumeration only when the node is expanded. A change of node flows out through Change and Report
 * into m_folder and the list, while SelectIdList walks inward from the base folder to show a given
 * id list. SyncDepth, raised by DepthGuard around the tree's own changes, stops those changes from
 * coming back as user selections. Watcher notifications, label edits and drags share one timer and
 * a RefreshDeferred flag, so a refresh runs only once the edit or the drag is over.
 */
#include "ShellTree.h"

#include "ShellMenu.h"
#include "SystemImageList.h"
#include "core/ShellData.h"

#include <platform/Application.h>
#include <platform/Dialogs.h>

#include <QApplication>
#include <QDateTime>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QSet>
#include <QStyledItemDelegate>

#include <algorithm>

namespace shell {

namespace {

// Tags that tell TimerFired which job the one shared m_timer was started for; 0 means no job is
// waiting.
constexpr int kTagReport = 1;
constexpr int kTagRefresh = 2;

// Shows the wait cursor for the guard's lifetime, so the cursor is restored even when filling
// throws.
struct CursorGuard {
  CursorGuard() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~CursorGuard() { QGuiApplication::restoreOverrideCursor(); }
};

// Counts nesting. While SyncDepth is above zero, Change, SetFolder and SelectIdList return at
// once, so the tree's own changes are not taken for the user's.
struct DepthGuard {
  explicit DepthGuard(int& d) : depth(d) { ++depth; }
  ~DepthGuard() { --depth; }
  int& depth;
};

} // namespace

// A node: its data lives exactly as long as the node; icons are asked for
// when the view first draws it (index 0 means not yet known).
class ShellTreeItem : public QTreeWidgetItem {
public:
  explicit ShellTreeItem(std::unique_ptr<TPTShTreeData> data) : m_data(std::move(data)) {}

  TPTShTreeData* data() const { return m_data.get(); }
  // The system image index for the normal look and for the selected look, each looked up on first
  // draw by data() and kept afterwards.
  int ImageIndex = 0;
  int SelectedIndex = 0;
  // -1 means no overlay; AddFolderItem sets the share or link overlay.
  int OverlayIndex = -1;

  // The view hands an edit's text over while it commits that editor, with
  // the editor's focus handling held off: a message about a refused name
  // cannot make the view close the editor under the commit. The text goes
  // to this node, the one the editor belongs to.
  void setData(int column, int role, const QVariant& value) override
  {
    if (role == Qt::EditRole && column == 0 && m_data) {
      m_data->Tree->CommitLabelEdit(this, value.toString());
      return;
    }
    // Other columns and roles, and nodes without data, are stored the usual way.
    QTreeWidgetItem::setData(column, role, value);
  }

  QVariant data(int column, int role) const override
  {
    if (role == Qt::DecorationRole && column == 0) {
      // data() is const but stores the looked-up index in the node, so it writes through a cast.
      auto* self = const_cast<ShellTreeItem*>(this);
      const bool selectedLook = isSelected();
      // A selected node asks for the open-folder icon, so each look has its own cached slot.
      int& index = selectedLook ? self->SelectedIndex : self->ImageIndex;
      if (index == 0 && m_data)
        index =
            PTIdListIconIndex(m_data->AbsIdList(), selectedLook ? (SHGFI_SMALLICON | SHGFI_OPENICON)
                                                                : unsigned(SHGFI_SMALLICON));
      return SystemImageList::instance().iconWithOverlay(index, OverlayIndex);
    }
    // Lets the drawing code ask whether this node is the drop highlight; true for the one node
    // DropHighlighted returns and for no other.
    if (role == kDropHighlightRole && m_data)
      return m_data->Tree->DropHighlighted() == this;
    return QTreeWidgetItem::data(column, role);
  }

  // The shell's own order, asked of the parent's folder (a failed compare
  // keeps the order).
  bool operator<(const QTreeWidgetItem& other) const override
  {
    auto* o = dynamic_cast<const ShellTreeItem*>(&other);
    // Items of another type, nodes without data and the root never compare less, so sorting leaves
    // their place as it is.
    if (!o || !m_data || !o->m_data || !m_data->Parent)
      return false;
    ShellFolderPtr folder = m_data->Parent->ShellFolder();
    if (!folder)
      return false;
    // CompareIDs with column 0 gives the order inside its HRESULT, and compareOrder takes its
    // sign; equal items are not less.
    const HRESULT hr = folder->CompareIDs(0, m_data->RelIdList, o->m_data->RelIdList);
    return Succeeded(hr) && compareOrder(hr) < 0;
  }

private:
  std::unique_ptr<TPTShTreeData> m_data;
};

// ---- node data ----

TPTShTreeData::TPTShTreeData(TPTCustomShellTree* tree, TPTShTreeData* parent, const IdList& item)
    : Tree(tree), Parent(parent), RelIdList(PTCopyIdList(item))
{
}

// Built on first use by joining the parent's absolute list with this node's relative one, which
// recurses up to the root, and kept until ResetCache. The root's absolute list is a copy of its
// relative list.
IdList TPTShTreeData::AbsIdList()
{
  if (!m_absCached) {
    m_absCache = Parent ? PTConcatIdLists(Parent->AbsIdList(), RelIdList) : PTCopyIdList(RelIdList);
    m_absCached = true;
  }
  return m_absCache;
}

ShellFolderPtr TPTShTreeData::ParentFolder()
{
  return Parent ? Parent->ShellFolder() : nullptr;
}

// The root cannot bind, so its folder is only what setFolderCache stored. Any other node binds its
// relative id through its parent's folder on first use; a failed bind is not stored and is tried
// again on the next call.
ShellFolderPtr TPTShTreeData::ShellFolder()
{
  if (m_folderCache || !Parent)
    return m_folderCache;
  ShellFolderPtr parent = Parent->ShellFolder();
  if (parent) {
    ShellFolderPtr f;
    if (Succeeded(parent->BindToObject(RelIdList, f)))
      m_folderCache = f;
  }
  return m_folderCache;
}

QByteArray TPTShTreeData::PathBytes()
{
  // The root's path comes from its own folder, or from its id list when it has no folder. Other
  // nodes ask their parent's folder and get empty bytes when that folder cannot be bound.
  if (!Parent) {
    ShellFolderPtr f = ShellFolder();
    return f ? f->fsPath() : PTIdListToPathBytes(AbsIdList());
  }
  ShellFolderPtr parent = ParentFolder();
  return parent ? parent->itemPath(RelIdList) : QByteArray();
}

QString TPTShTreeData::Path()
{
  // Decoded with the local file-name encoding, as QFile does.
  return QFile::decodeName(PathBytes());
}

bool TPTShTreeData::CanRename()
{
  // The root and an item with an empty relative id are never renamed.
  if (!Parent || RelIdList.count() == 0)
    return false;
  ShellFolderPtr parent = ParentFolder();
  if (!parent)
    return false;
  // a goes in as the set of attributes asked for and holds the answer afterwards.
  std::uint32_t a = 0x40000177;
  if (Failed(parent->GetAttributesOf({RelIdList}, a)))
    return false;
  // Both flags must be set: a renameable item outside the file system is refused.
  return (a & (SFGAO_FILESYSTEM | SFGAO_CANRENAME)) == (SFGAO_FILESYSTEM | SFGAO_CANRENAME);
}

// Used after a rename changed the node's id; the absolute list is rebuilt at once from the
// parent's list, so readers see the new path.
void TPTShTreeData::SetRelIdList(const IdList& list)
{
  RelIdList = PTCopyIdList(list);
  ResetCache();
  AbsIdList();
}

// The caller must reset descendants as well, since their cached lists contain this node's id. The
// root keeps its folder, which it could not bind again without a parent; other nodes bind again on
// the next ShellFolder call.
void TPTShTreeData::ResetCache()
{
  m_absCached = false;
  m_absCache = IdList();
  if (Parent)
    m_folderCache.reset();
}

// A null folder means the desktop folder. Any result other than S_OK, success codes such as
// S_FALSE included, shows the system's error message and gives an empty name. Names other than
// parsing names are put on one line by oneLineName.
QString PTDisplayNameOrMessage(ShellFolderPtr folder, const IdList& relIdList,
                               TPTDisplayNameKind kind)
{
  if (!folder)
    folder = desktopFolder();
  QString name;
  const HRESULT hr = folder->GetDisplayNameOf(relIdList, kind, name);
  if (hr != S_OK) {
    platform::Dialogs::instance().showMessage(sysErrorMessage(hr));
    return QString();
  }
  return kind == ptdnForParsing ? name : oneLineName(name);
}

// ---- tree ----

TPTCustomShellTree::TPTCustomShellTree(QWidget* parent) : TPTCustomTreeView(parent)
{
  // Single-shot, so each startTimer call runs its job only once.
  m_timer.setSingleShot(true);
  connect(&m_timer, &QTimer::timeout, this, [this] { TimerFired(); });
  // Qt sends no move events while the mouse rests, so a drag scrolls from
  // its own 200 ms timer; the view's own auto-scroll is off.
  m_scrollTimer.setInterval(200);
  connect(&m_scrollTimer, &QTimer::timeout, this, [this] { DragScrollTick(); });
  setAutoScroll(false);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(false);
  setDragDropMode(QAbstractItemView::DragDrop);
  // A new base folder refills the tree; a new folder selects it in the tree.
  m_baseFolder.OnChange = [this](TPTShellLocator*) { BaseFolderChanged(); };
  m_folder.OnChange = [this](TPTShellLocator*) { FolderChanged(); };
  setRootIsDecorated(false);
  // No edit triggers: renaming starts only through EditLabel, which F2, the shell menu's rename
  // and CreateNewFolder call.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setIconSize(QSize(16, 16));
  // Expanding fills a node the first time only; FillNode does nothing once the node has children.
  connect(this, &QTreeWidget::itemExpanded, this,
          [this](QTreeWidgetItem* node) { FillNode(node); });
  connect(this, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current, QTreeWidgetItem*) { Change(current); });
  // The view has left its editing state when this runs (connected after the
  // view's own handler): a refresh asked for during the edit runs now.
  connect(itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] {
    if (RefreshDeferred && !isEditingLabel()) {
      RefreshDeferred = false;
      RefreshTree();
    }
  });
}

TPTCustomShellTree::~TPTCustomShellTree()
{
  // Stopped first so no report or refresh fires during teardown. m_deleting keeps OnDeleteItem
  // quiet while ClearNodes frees every node, and the watcher thread goes last, after each node's
  // watch has been removed from it.
  m_timer.stop();
  if (m_shellList)
    m_shellList->TreeDetached();
  m_deleting = true;
  ClearNodes();
  m_changeThread.reset();
}

TPTShTreeData* TPTCustomShellTree::DataOf(QTreeWidgetItem* node)
{
  // Gives null for a null node or one of another type, so callers can pass currentItem() directly.
  auto* item = dynamic_cast<ShellTreeItem*>(node);
  return item ? item->data() : nullptr;
}

QTreeWidgetItem* TPTCustomShellTree::Selected() const
{
  QTreeWidgetItem* node = currentItem();
  return node && node->isSelected() ? node : node;
}

void TPTCustomShellTree::SetBaseFolder(TPTShellLocator* value)
{
  m_baseFolder.Assign(value);
}

void TPTCustomShellTree::SetFolder(TPTShellLocator* locator)
{
  // The tree's own Report sets m_folder under SyncDepth; ignoring it here ends the loop from
  // Report through the locator back to SelectIdList.
  if (SyncDepth > 0)
    return;
  m_folder.Assign(locator);
}

void TPTCustomShellTree::SetShellList(TPTShellListLink* list)
{
  // A previous, different list is told it is detached; setting the same list again tells it
  // nothing.
  if (m_shellList && m_shellList != list)
    m_shellList->TreeDetached();
  m_shellList = list;
}

unsigned TPTCustomShellTree::FillFlags() const
{
  // Folders and hidden items are listed always; non-folders only with ptstoIncludeNonFolders.
  unsigned flags = SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN;
  if (m_options & ptstoIncludeNonFolders)
    flags |= SHCONTF_NONFOLDERS;
  return flags;
}

void TPTCustomShellTree::DeleteNode(QTreeWidgetItem* node)
{
  // Children first, so every node's deletion is reported and its watch freed.
  while (node->childCount() > 0)
    DeleteNode(node->child(node->childCount() - 1));
  TPTShTreeData* data = DataOf(node);
  if (data) {
    // OnDeleteItem is not called during destruction, and a watch (WatchId 0 or above) is removed
    // only while the thread exists.
    if (OnDeleteItem && !m_deleting)
      OnDeleteItem(node, data);
    if (data->WatchId >= 0 && m_changeThread)
      m_changeThread->RemoveWatch(data->WatchId);
  }
  delete node;
}

void TPTCustomShellTree::ClearNodes()
{
  // Deletes from the last top-level item backwards; SyncDepth keeps the current item's moves
  // during deletion from being reported.
  DepthGuard guard(SyncDepth);
  while (topLevelItemCount() > 0)
    DeleteNode(topLevelItem(topLevelItemCount() - 1));
}

void TPTCustomShellTree::Refill()
{
  // Rebuilds the whole tree from the base folder, then selects m_folder, or the root when m_folder
  // is nil. Deferred, as a refresh is, while a drag or a label edit is running.
  if (Dragging || isEditingLabel()) {
    RefreshDeferred = true;
    return;
  }
  CursorGuard cursor;
  {
    DepthGuard guard(SyncDepth);
    // Cleared before deleting, so no node being deleted is current; the guard keeps this from
    // being reported.
    setCurrentItem(nullptr);
    ClearNodes();
  }
  // Every node that held a watch is gone, so every watch is closed.
  if (m_changeThread)
    m_changeThread->CloseAllWatches();
  ShellFolderPtr folder;
  const HRESULT hr = PTBindToFolder(m_baseFolder.GetIdList(), folder);
  // A base folder that cannot be bound raises and leaves the tree empty.
  if (Failed(hr))
    PTRaiseSysError(hr);
  try {
    // FillFolder throws SilentAbort for a folder it cannot list; the root stays, without children.
    FillFolder(folder, nullptr);
  } catch (const platform::SilentAbort&) {
  }
  const IdList selected = m_folder.GetIdList();
  if (!selected.isNil())
    SelectIdList(selected);
  else if (RootNode()) {
    // -1 makes Change report at once instead of through the report timer.
    ChangeSource = -1;
    setCurrentItem(RootNode());
  }
}

void TPTCustomShellTree::WatchNode(QTreeWidgetItem* node)
{
  // Only with ptstoDynamicRefresh, once per node, and only for a folder with a file-system path;
  // the watcher thread is made on first need.
  if (!(m_options & ptstoDynamicRefresh))
    return;
  TPTShTreeData* data = DataOf(node);
  if (!data || data->WatchId >= 0)
    return;
  ShellFolderPtr folder = data->ShellFolder();
  const QByteArray path = folder ? folder->fsPath() : QByteArray();
  if (path.isEmpty())
    return;
  if (!m_changeThread)
    m_changeThread = std::make_unique<TChangeHandlerThread>(this);
  int error = 0;
  data->WatchId = m_changeThread->AddWatch(path, &error);
  // Only the limit errors are told to the user, and once; any other failure leaves the node
  // unwatched without a message.
  if (data->WatchId < 0 && (error == ENOSPC || error == EMFILE) && !m_watchLimitSaid) {
    // Said once; such folders are refreshed on demand (F5) only.
    m_watchLimitSaid = true;
    platform::Dialogs::instance().showMessage(
        QStringLiteral("The system's limit of folder watches is reached, so some folders are not "
                       "updated by themselves. Press F5 to refresh them."));
  }
}

void TPTCustomShellTree::FillFolder(ShellFolderPtr folder, QTreeWidgetItem* node)
{
  // With node null, the root for the base folder is made first and filled. In either case the
  // folder's items become the target's children, which are then sorted, the folder is watched and
  // OnFillComplete runs. A folder that cannot be listed loses its expand mark and throws
  // SilentAbort.
  IdList parentAbs;
  QTreeWidgetItem* target = node;
  if (node) {
    parentAbs = DataOf(node)->AbsIdList();
  } else {
    const IdList base = m_baseFolder.GetIdList();
    parentAbs = base.isNil() ? IdList() : base;
    QString caption;
    const int n = base.count();
    // For a base of three ids, the folder of the first two is bound and the caption is the third
    // id's in-folder name; a base of one id or none is named by the desktop folder.
    if (n > 1) {
      ShellFolderPtr parentFolder;
      PTCheck(PTBindToFolder(base.first(n - 1), parentFolder));
      caption = PTDisplayNameOrMessage(parentFolder, base.last(), ptdnInFolder);
    } else {
      caption = PTDisplayNameOrMessage(nullptr, PTCopyIdList(base), ptdnNormal);
    }
    auto data =
        std::make_unique<TPTShTreeData>(this, nullptr, base.isNil() ? IdList::empty() : base);
    // The bound folder is given to the root, which cannot bind one itself.
    data->setFolderCache(folder);
    auto* root = new ShellTreeItem(std::move(data));
    root->setText(0, caption);
    // The root is never renamed.
    root->setFlags(root->flags() & ~Qt::ItemIsEditable);
    addTopLevelItem(root);
    target = root;
  }
  FolderBatch batch(folder);
  std::unique_ptr<EnumIdList> items;
  HRESULT hr = folder->EnumObjects(FillFlags(), items);
  if (Failed(hr)) {
    target->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
    throw platform::SilentAbort();
  }
  IdList item;
  // Next gives S_OK for each item and S_FALSE at the end; any other code ends the loop and is
  // raised after the children read so far are sorted and watched.
  while ((hr = items->Next(item)) == S_OK) {
    const HRESULT added = AddFolderItem(folder, item, target, parentAbs);
    // An entry deleted between the listing and the question about it is
    // simply no longer there; any other failure is reported.
    if (!entryGone(added))
      PTCheck(added);
  }
  // An empty folder shows no expand mark.
  if (target->childCount() == 0)
    target->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
  SortChildren(target);
  // Only the root expands by itself after filling.
  if (!node)
    target->setExpanded(true);
  WatchNode(target);
  if (hr != S_FALSE)
    PTRaiseSysError(hr);
  if (OnFillComplete)
    OnFillComplete();
}

bool TPTCustomShellTree::DoAddItem(ShellFolderPtr parentFolder, const IdList& parentAbs,
                                   const IdList& item, std::uint32_t attributes)
{
  // OnAddItem may turn an item down by clearing allow; with no handler every item is added.
  bool allow = true;
  if (OnAddItem)
    OnAddItem(parentFolder, parentAbs, item, attributes, allow);
  return allow;
}

HRESULT TPTCustomShellTree::AddFolderItem(ShellFolderPtr parentFolder, const IdList& item,
                                          QTreeWidgetItem* parentNode, const IdList& parentAbs)
{
  // a goes in as the set of attributes asked for and holds the answer afterwards.
  std::uint32_t a = 0xF20B0000u;
  const HRESULT hr = parentFolder->GetAttributesOf({item}, a);
  if (Failed(hr))
    return hr;
  // Without ptstoVirtualFolders only file-system items and their ancestors are listed. Items left
  // out, like those OnAddItem turns down, return S_OK so FillFolder reports nothing for them.
  if (!(m_options & ptstoVirtualFolders) && !(a & (SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR)))
    return S_OK;
  if (!DoAddItem(parentFolder, parentAbs, item, a))
    return S_OK;
  const QString caption = PTDisplayNameOrMessage(parentFolder, item, ptdnInFolder);
  // DataOf gives null for a null parentNode, so a top-level node made here has no Parent.
  auto* node = new ShellTreeItem(std::make_unique<TPTShTreeData>(this, DataOf(parentNode), item));
  node->setText(0, caption);
  if (parentNode)
    parentNode->addChild(node);
  else
    addTopLevelItem(node);
  // With non-folders listed, an item that is a folder or reports subfolders gets an expand mark.
  // With folders only, it must be a folder that reports subfolders: a folder without subfolders
  // shows no mark.
  const bool hasChildren = (m_options & ptstoIncludeNonFolders)
                               ? (a & (SFGAO_FOLDER | SFGAO_HASSUBFOLDER)) != 0
                               : (a & SFGAO_FOLDER) && (a & SFGAO_HASSUBFOLDER);
  node->setChildIndicatorPolicy(hasChildren ? QTreeWidgetItem::ShowIndicator
                                            : QTreeWidgetItem::DontShowIndicator);
  // A shared item that is also a link shows only the share overlay.
  if (a & SFGAO_SHARE)
    node->OverlayIndex = OverlayShare;
  else if (a & SFGAO_LINK)
    node->OverlayIndex = OverlayLink;
  // Hidden items are marked for drawing in the ghosted look.
  if (a & SFGAO_HIDDEN)
    node->setData(0, kGhostRole, true);
  // Every listed node may be edited; EditLabel still asks CanRename first.
  node->setFlags(node->flags() | Qt::ItemIsEditable);
  return S_OK;
}

void TPTCustomShellTree::SortChildren(QTreeWidgetItem* node)
{
  // sortChildren keeps expansion and the current node, unlike taking the
  // children out and putting them back.
  if (node && node->childCount() > 1) {
    FolderBatch batch(DataOf(node)->ShellFolder());
    node->sortChildren(0, Qt::AscendingOrder);
  }
}

void TPTCustomShellTree::FillNode(QTreeWidgetItem* node)
{
  // Fills only an empty node that shows an expand mark, so a second expansion does nothing. A node
  // whose folder cannot be bound loses its mark, and a failed listing ends quietly through
  // SilentAbort.
  if (!node || node->childCount() > 0 ||
      node->childIndicatorPolicy() == QTreeWidgetItem::DontShowIndicator)
    return;
  TPTShTreeData* data = DataOf(node);
  if (!data)
    return;
  CursorGuard cursor;
  ShellFolderPtr folder = data->ShellFolder();
  if (!folder) {
    node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
    return;
  }
  try {
    FillFolder(folder, node);
  } catch (const platform::SilentAbort&) {
  }
}

void TPTCustomShellTree::SelectIdList(const IdList& list)
{
  // Walks the list from the base's depth down: each id is looked for among the current node's
  // children with CompareIDs, filling each level on the way. It stops at the first id with no
  // matching child and selects the deepest node it reached. For a base of 2 ids and a list of 5,
  // ids 3, 4 and 5 are matched under the root, its child and its grandchild.
  if (SyncDepth > 0)
    return;
  ChangeSource = -1;
  setUpdatesEnabled(false);
  QTreeWidgetItem* root = RootNode();
  QTreeWidgetItem* found = root;
  const int baseCount = m_baseFolder.GetIdList().count();
  if (root && list.count() > baseCount) {
    root->setExpanded(true);
    FillNode(root);
    QTreeWidgetItem* current = root;
    const int n = list.count();
    QList<QTreeWidgetItem*> path;
    for (int i = baseCount; i < n; ++i) {
      // The id at level i alone, relative to the current node's folder.
      const IdList item = list.first(i + 1).last();
      ShellFolderPtr folder = DataOf(current)->ShellFolder();
      FillNode(current);
      QTreeWidgetItem* next = nullptr;
      for (int c = 0; folder && c < current->childCount(); ++c) {
        const HRESULT hr = folder->CompareIDs(0, DataOf(current->child(c))->RelIdList, item);
        if (Succeeded(hr) && compareOrder(hr) == 0) {
          next = current->child(c);
          break;
        }
      }
      if (!next)
        break;
      current = next;
      path.append(next);
    }
    // The path's ancestors are expanded; the node found itself only when the linked list hides
    // file folders with the tree.
    for (int i = 0; i + 1 < path.size(); ++i)
      path[i]->setExpanded(true);
    if (!path.isEmpty() && m_shellList && m_shellList->HideFileFoldersWithTree())
      path.last()->setExpanded(true);
    found = current;
  } else if (root && list.count() > 0) {
    root->setExpanded(true);
  }
  if (found) {
    ChangeSource = -1;
    setCurrentItem(found);
    scrollToItem(found);
  }
  setUpdatesEnabled(true);
}

void TPTCustomShellTree::Change(QTreeWidgetItem* node)
{
  // The order of checks matters: the tree's own changes are ignored, a change made by a mouse
  // press waits for the release, OnChange hears every other change, and only then is the folder
  // reported.
  if (SyncDepth > 0)
    return;
  if (m_press.pressing) {
    m_press.changed = true; // reported on the release, unless a drag starts
    return;
  }
  if (OnChange)
    OnChange(node);
  if (!node || !DataOf(node))
    return;
  // With ChangeSource 0, as key presses leave it, the report waits 500 ms; each further change
  // restarts the timer, so a run of quick moves reports only the last node.
  if (ChangeSource == 0 && m_shellList) {
    startTimer(kTagReport, 500);
    return;
  }
  Report(node);
}

void TPTCustomShellTree::Report(QTreeWidgetItem* node)
{
  if (!node || !DataOf(node))
    return;
  {
    // Under SyncDepth, so setting m_folder does not come back through SelectIdList.
    DepthGuard guard(SyncDepth);
    const IdList abs = DataOf(node)->AbsIdList();
    m_folder.SetIdList(abs);
    if (m_shellList)
      m_shellList->ShowTreeFolder(abs);
  }
  // Later changes are taken as the user's own until a caller sets -1 again.
  ChangeSource = 0;
}

void TPTCustomShellTree::startTimer(int tag, int interval)
{
  // One timer serves both jobs: starting one drops a job of the other kind that is still waiting.
  m_timer.stop();
  m_timerTag = tag;
  m_timer.setInterval(interval);
  m_timer.start();
}

void TPTCustomShellTree::TimerFired()
{
  // The tag is taken and cleared before the job runs, so the job may start the timer again.
  m_timer.stop();
  const int tag = m_timerTag;
  m_timerTag = 0;
  if (tag == kTagReport)
    Report(currentItem());
  else if (tag == kTagRefresh)
    RefreshTree();
}

void TPTCustomShellTree::FlushPendingSync(bool propagate)
{
  // Runs a waiting report or refresh now instead of when the timer fires, and first, if asked, the
  // linked list's own waiting sync.
  if (propagate && m_shellList)
    m_shellList->FlushOwnPendingSync();
  if (m_timer.isActive())
    TimerFired();
}

QString TPTCustomShellTree::GetSelectedPath()
{
  TPTShTreeData* data = DataOf(currentItem());
  return data ? data->Path() : QString();
}

void TPTCustomShellTree::SelectParentFolder()
{
  QTreeWidgetItem* node = currentItem();
  if (node && node->parent()) {
    ChangeSource = -1;
    setCurrentItem(node->parent());
  }
}

std::uint32_t TPTCustomShellTree::NodeDragEffects(QTreeWidgetItem* node)
{
  // For the root, the parent folder and item are found by binding the empty id list to its parent;
  // for other nodes they come from the parent node. Any failure gives 7.
  TPTShTreeData* data = DataOf(node);
  if (!data)
    return 7;
  ShellFolderPtr parent;
  IdList item;
  if (data->Parent) {
    parent = data->ParentFolder();
    item = data->RelIdList;
  } else {
    IdList parentList;
    if (Failed(PTBindToParent(IdList::empty(), parent, parentList, item)))
      return 7;
  }
  std::uint32_t a = 7;
  if (!parent || Failed(parent->GetAttributesOf({item}, a)))
    return 7;
  return a & 7;
}

void TPTCustomShellTree::BaseFolderChanged()
{
  // The old selection does not belong to the new base, so it is cleared before refilling.
  m_folder.Clear();
  if (m_options & ptstoAutoFill)
    Refill();
}

void TPTCustomShellTree::FolderChanged()
{
  // An empty tree takes up m_folder when Refill runs.
  if (topLevelItemCount() > 0)
    SelectIdList(m_folder.GetIdList());
}

// ---- label editing ----

bool TPTCustomShellTree::EditLabel(QTreeWidgetItem* node)
{
  TPTShTreeData* data = DataOf(node);
  // Refused for a read-only tree and for nodes CanRename turns down, the root among them.
  if (!node || !data || m_readOnly || !data->CanRename())
    return false;
  scrollToItem(node); // the edit box is where the user sees it
  editItem(node, 0);
  return true;
}

void TPTCustomShellTree::CommitLabelEdit(QTreeWidgetItem* node, const QString& text)
{
  TPTShTreeData* data = DataOf(node);
  // A commit that leaves the name as it is renames nothing.
  if (data && data->Parent &&
      text != PTDisplayName(data->ParentFolder(), data->RelIdList, ptdnInFolder))
    EndLabelEdit(node, text);
}

void TPTCustomShellTree::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
  TPTCustomTreeView::closeEditor(editor, withoutNextEditor(hint));
}

bool TPTCustomShellTree::EndLabelEdit(QTreeWidgetItem* node, const QString& newText)
{
  TPTShTreeData* data = DataOf(node);
  // OnEdited may change the text before the rename is tried.
  if (!data || !data->Parent)
    return false;
  QString text = newText;
  if (OnEdited)
    OnEdited(node, text);
  bool ok = false;
  {
    CursorGuard cursor;
    // Swallows the watcher notification the rename itself causes.
    IgnoreNextChange = true;
    DepthGuard guard(SyncDepth);
    ShellFolderPtr parent = data->ParentFolder();
    IdList newItem;
    const HRESULT hr = parent ? parent->SetNameOf(data->RelIdList, text, newItem) : E_FAIL;
    if (Succeeded(hr)) {
      // Descendants' caches hold absolute lists built on the old name, so each is reset before the
      // node takes its new id.
      std::function<void(QTreeWidgetItem*)> reset = [&](QTreeWidgetItem* n) {
        for (int i = 0; i < n->childCount(); ++i) {
          DataOf(n->child(i))->ResetCache();
          reset(n->child(i));
        }
      };
      reset(node);
      data->SetRelIdList(newItem);
      // Signals are blocked, so setting the caption sends no itemChanged.
      QSignalBlocker block(this);
      node->setText(0, PTDisplayName(parent, newItem, ptdnInFolder));
      // m_folder and the list move to the new path under SyncDepth, so no SelectIdList runs.
      m_folder.SetIdList(data->AbsIdList());
      if (m_shellList)
        m_shellList->ShowTreeFolder(data->AbsIdList());
      ok = true;
    } else {
      // No change will come from a rename that did not happen.
      IgnoreNextChange = false;
      QSignalBlocker block(this);
      // The old name is shown again.
      node->setText(0, PTDisplayName(parent, data->RelIdList, ptdnInFolder));
      platform::Dialogs::instance().showMessage(
          parent ? renameRefusalMessage(*parent, node->text(0), text, hr)
                 : refusedNameMessage(node->text(0), text, hr));
      takeKeysBack(this);
      // Noted so that a mouse press the message interrupted counts as a click in mousePressEvent.
      noteMessageDuringInput();
    }
  }
  // The renamed folder is the one chosen now (Folder names it): a node
  // other than the selected one, such as a new folder, becomes selected.
  if (ok && node != currentItem()) {
    ChangeSource = -1;
    setCurrentItem(node);
  }
  // A refresh deferred during the edit runs now; the closeEditor handler checks too, and whichever
  // runs second finds the flag cleared.
  if (RefreshDeferred && !isEditingLabel()) {
    RefreshDeferred = false;
    RefreshTree();
  }
  return ok;
}

// ---- refresh ----

bool TPTCustomShellTree::event(QEvent* e)
{
  // The watcher's notifications come as an event of their own type and are handled here, not
  // passed on to the view.
  if (e->type() == changeEventType()) {
    ChangeMessage();
    return true;
  }
  return TPTCustomTreeView::event(e);
}

void TPTCustomShellTree::ChangeMessage()
{
  ++m_changeMessages;
  if (m_changeThread)
    m_changeThread->MessageReceived();
  // A change during the tree's own drag is shown when the drag ends, not
  // dropped.
  if (Dragging) {
    RefreshDeferred = true;
    return;
  }
  if (IgnoreNextChange) {
    IgnoreNextChange = false;
    return;
  }
  // Each notification starts the refresh timer again, so a burst gives one refresh: 400 ms after
  // the last one while the tree has focus, 2 s otherwise.
  startTimer(kTagRefresh, hasFocus() ? 400 : 2000);
}

void TPTCustomShellTree::RefreshTree()
{
  // Brings filled nodes in line with the disk, keeping the current node or its nearest surviving
  // ancestor, then reports it. A node still current sends no currentItemChanged, so Report is
  // called directly; otherwise setCurrentItem reports it. Updates are turned back on even when it
  // throws.
  if (Dragging || isEditingLabel()) {
    RefreshDeferred = true;
    return;
  }
  if (topLevelItemCount() == 0) {
    // An empty tree is filled from the start instead.
    Refill();
    return;
  }
  CursorGuard cursor;
  setUpdatesEnabled(false);
  QTreeWidgetItem* remembered = currentItem();
  try {
    {
      DepthGuard guard(SyncDepth);
      RefreshNode(RootNode(), remembered);
    }
    ChangeSource = -1;
    if (remembered) {
      if (remembered == currentItem())
        Report(remembered);
      else
        setCurrentItem(remembered);
    }
  } catch (...) {
    setUpdatesEnabled(true);
    throw;
  }
  setUpdatesEnabled(true);
}

void TPTCustomShellTree::RefreshNode(QTreeWidgetItem* node, QTreeWidgetItem*& remembered)
{
  // Only filled nodes are checked, recursively; unfilled ones are read fresh when they expand.
  if (!node || node->childCount() == 0)
    return;
  ShellFolderPtr folder = DataOf(node)->ShellFolder();
  if (!folder)
    return;
  // A folder deleted and made again under its name lost its watch with the
  // old folder: the new one is watched.
  TPTShTreeData* own = DataOf(node);
  if (own->WatchId >= 0 && m_changeThread && m_changeThread->references(own->WatchId) == 0) {
    own->WatchId = -1;
    WatchNode(node);
  }
  // The items kept, by their bytes: an item of this folder is equal only to
  // itself, so a set finds them without comparing every pair (each compare
  // reads both entries from disk, far too slow for a large folder).
  QSet<QByteArray> kept;
  for (int i = 0; i < node->childCount();) {
    QTreeWidgetItem* child = node->child(i);
    TPTShTreeData* data = DataOf(child);
    std::uint32_t a = 0xF3000000u;
    // A folder replaced by a file, or a link whose target is gone, no longer
    // belongs to a tree of folders.
    const bool belongs = Succeeded(folder->GetAttributesOf({data->RelIdList}, a)) &&
                         ((m_options & ptstoIncludeNonFolders) || (a & SFGAO_FOLDER));
    if (belongs) {
      kept.insert(data->RelIdList.bytes());
      // A kept empty child that now has subfolders gets its expand mark back.
      if (child->childCount() == 0 && (a & SFGAO_FOLDER) && (a & SFGAO_HASSUBFOLDER))
        child->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
      ++i;
      continue;
    }
    // If the removed child is the remembered node or one of its ancestors, the remembered node
    // moves up to this folder, so RefreshTree selects a node that still exists.
    for (QTreeWidgetItem* r = remembered; r; r = r->parent())
      if (r == child) {
        remembered = node;
        break;
      }
    // Removing the last child collapses the folder and hides its mark.
    if (node->childCount() == 1) {
      node->setExpanded(false);
      DeleteNode(child);
      node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
    } else {
      DeleteNode(child);
    }
  }
  std::unique_ptr<EnumIdList> items;
  if (Succeeded(folder->EnumObjects(FillFlags(), items))) {
    bool added = false;
    IdList item;
    const IdList parentAbs = DataOf(node)->AbsIdList();
    // Only items not kept are added; an item the filters turn down adds no child and does not
    // count as added.
    while (items->Next(item) == S_OK) {
      if (kept.contains(item.bytes()))
        continue;
      const int before = node->childCount();
      if (Succeeded(AddFolderItem(folder, item, node, parentAbs)) && node->childCount() > before) {
        added = true;
        kept.insert(item.bytes());
      }
    }
    if (added) {
      if (!node->isExpanded() && node->childCount() > 0)
        node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
      SortChildren(node);
    }
  }
  // Recursing after the additions reaches new children too; they are empty and return at once.
  for (int i = 0; i < node->childCount(); ++i)
    RefreshNode(node->child(i), remembered);
}

// ---- keys, mouse, menus ----

void TPTCustomShellTree::showEvent(QShowEvent* event)
{
  TPTCustomTreeView::showEvent(event);
  // A tree that fills itself does so when it first shows, if nothing filled
  // it before.
  if ((m_options & ptstoAutoFill) && topLevelItemCount() == 0)
    Refill();
}

// A press may start a drag, so it does not navigate: the node it makes
// current is reported when the button comes up without a drag (a left
// click). A drag, and a right click, which opens the node's menu, put the
// node current before the press back.
void TPTCustomShellTree::mousePressEvent(QMouseEvent* event)
{
  // A change made by the mouse is reported at once on release.
  ChangeSource = -1;
  m_press.pressing = true;
  m_press.changed = false;
  // A persistent index survives node removal and becomes invalid if the node goes, and is put back
  // when the press turns into a drag or a right click.
  m_press.before = QPersistentModelIndex(currentIndex());
  TPTCustomTreeView::mousePressEvent(event);
  // A press can end a label edit whose refused name puts up a message before
  // the press reaches the tree; its release then goes to the message's
  // window, or is lost with the grab the message broke, and does not come
  // here. Such a press is a click already, so the list shows the folder the
  // tree now has selected.
  if (messageDuringInput() && event->button() == Qt::LeftButton)
    EndPress();
}

void TPTCustomShellTree::mouseReleaseEvent(QMouseEvent* event)
{
  // A left release reports the change; any other button puts back the node current before the
  // press.
  if (event->button() == Qt::LeftButton)
    EndPress();
  else
    RestoreBeforePress();
  TPTCustomTreeView::mouseReleaseEvent(event);
}

void TPTCustomShellTree::focusOutEvent(QFocusEvent* event)
{
  // A release that never reached the tree (a window came up meanwhile)
  // leaves no report waiting.
  EndPress();
  TPTCustomTreeView::focusOutEvent(event);
}

bool TPTCustomShellTree::TakePressChange()
{
  // Ends the press and tells whether it moved the current node; a second call gives false.
  const bool changed = m_press.pressing && m_press.changed;
  m_press.pressing = false;
  m_press.changed = false;
  return changed;
}

void TPTCustomShellTree::EndPress()
{
  if (TakePressChange()) {
    // -1 so the change is reported without the timer's delay.
    ChangeSource = -1;
    Change(currentItem());
  }
}

void TPTCustomShellTree::RestoreBeforePress()
{
  // Puts back the node current before the press without reporting it; if that node is gone the
  // current item is cleared.
  if (!TakePressChange())
    return;
  QTreeWidgetItem* before = m_press.before.isValid() ? itemFromIndex(m_press.before) : nullptr;
  DepthGuard guard(SyncDepth);
  setCurrentItem(before);
}

void TPTCustomShellTree::keyPressEvent(QKeyEvent* event)
{
  // While a label is edited every key goes to the editor.
  if (isEditingLabel()) {
    TPTCustomTreeView::keyPressEvent(event);
    return;
  }
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  QTreeWidgetItem* node = currentItem();
  switch (event->key()) {
  case Qt::Key_Delete:
    if (node)
      InvokeVerb(node, QStringLiteral("delete"));
    return;
  case Qt::Key_C:
  case Qt::Key_X:
  case Qt::Key_V:
    if (ctrl) {
      if (node)
        InvokeVerb(node, event->key() == Qt::Key_C   ? QStringLiteral("copy")
                         : event->key() == Qt::Key_X ? QStringLiteral("cut")
                                                     : QStringLiteral("paste"));
      return;
    }
    break;
  case Qt::Key_F2:
    // Only a node the user sees chosen: the focus frame alone is easy to miss.
    if (node && node->isSelected())
      EditLabel(node);
    return;
  case Qt::Key_F5:
    RefreshTree();
    return;
  default:
    break;
  }
  // Any other key ends a pending press and moves with ChangeSource 0, so its change goes through
  // the report timer.
  EndPress();
  ChangeSource = 0;
  TPTCustomTreeView::keyPressEvent(event);
}

void TPTCustomShellTree::QueryPopup(QTreeWidgetItem* node, QPoint point, QMenu*& menu)
{
  // The shell menu is shown here and menu is cleared so the view shows no menu of its own;
  // otherwise menu is left as it is.
  if ((m_options & ptstoContextMenus) && node) {
    ShowShellMenu(node, point);
    menu = nullptr;
  }
}

CustomDrawResult TPTCustomShellTree::CustomDraw(unsigned stage, QTreeWidgetItem* node,
                                                const QFont& font, const QColor& text,
                                                const QColor& back, bool& made)
{
  // made is set for every stage.
  made = true;
  auto cd = CreateCustomDraw(stage, font, text, back);
  QTreeWidgetItem* item = (stage & 0x10000) ? node : nullptr;
  TPTShTreeData* data = DataOf(item);
  if (OnCustomDrawShEx)
    OnCustomDrawShEx(*cd, item, data);
  if (OnCustomDrawSh && cd->Stage() == 4)
    OnCustomDrawSh(*cd, item, data);
  CustomDrawResult r = cd->Apply();
  // A prepaint not told to skip the default asks to be called for each item too, so item-stage
  // handlers run.
  if ((stage & CDDS_PREPAINT) && !(r.flags & CDRF_SKIPDEFAULT))
    r.flags |= CDRF_NOTIFYITEMDRAW;
  return r;
}

void TPTCustomShellTree::ShowShellMenu(QTreeWidgetItem* node, QPoint point)
{
  TPTShTreeData* data = DataOf(node);
  // The root has no parent folder to ask, so it gets no menu.
  if (!node || !data || node == RootNode())
    return;
  std::shared_ptr<TPTContextMenu> menu;
  if (Failed(PTQueryContextMenu(data->ParentFolder(), {data->RelIdList}, window(), menu)))
    return;
  menu->OnRename = [this, node] { EditLabel(node); };
  const QList<ShellMenuItem> items = menu->QueryContextMenu(kShellFirstId, CMF_EXPLORE);
  // The send-to entries are listed again before each menu is built.
  PTListSendTo(sendToFolderPath(), {QStringLiteral("*")}, sendToList());
  const int id = MenuRunner::instance().run(
      items, sendToMenuEntries(), viewport()->mapToGlobal(point),
      [this](const QString& hint) {
        if (OnPopupHint)
          OnPopupHint(hint);
      },
      this);
  // Command ids are mapped back by taking off their range's first id; the shell range is tested
  // first, so it must lie above the send-to range.
  if (id >= kShellFirstId) {
    // A command may change the disk, so no notification is ignored after it.
    IgnoreNextChange = false;
    menu->InvokeCommand(id - kShellFirstId);
  } else if (id >= kSendToFirstId) {
    SendToChosen(node, id - kSendToFirstId);
  }
}

HRESULT TPTCustomShellTree::InvokeVerb(QTreeWidgetItem* node, const QString& verb)
{
  TPTShTreeData* data = DataOf(node);
  // S_FALSE for the root or a node without data; a menu that cannot be built raises.
  if (!node || !data || node == RootNode())
    return S_FALSE;
  std::shared_ptr<TPTContextMenu> menu;
  PTCheck(PTQueryContextMenu(data->ParentFolder(), {data->RelIdList}, window(), menu));
  menu->OnRename = [this, node] { EditLabel(node); };
  return menu->InvokeVerb(verb);
}

void TPTCustomShellTree::SendToChosen(QTreeWidgetItem* node, int index)
{
  TPTShTreeData* data = DataOf(node);
  const QList<SendToEntry> entries = sendToMenuEntries();
  // An index outside the entries or a root node does nothing.
  if (!data || !data->Parent || index < 0 || index >= entries.size())
    return;
  auto object = TPTDataObject::TDataObject_shtv(data->Parent->AbsIdList(), data->ParentFolder(),
                                                data->RelIdList);
  PTDropOnSendTo(entries[index].name, *object);
}

bool TPTCustomShellTree::CreateNewFolder()
{
  QTreeWidgetItem* node = currentItem();
  TPTShTreeData* data = DataOf(node);
  if (!data)
    return false;
  // Set before the folder is made, so its watcher notification starts no second refresh;
  // RefreshTree below reads the new folder already.
  IgnoreNextChange = true;
  QString name;
  if (!PTCreateNewFolder(data->ShellFolder(), name)) {
    // No change will come from a folder that was not made.
    IgnoreNextChange = false;
    return false;
  }
  RefreshTree();
  node = currentItem();
  if (node) {
    // RefreshNode skips nodes with no children, so an empty node is given an expand mark for
    // FillNode to read it.
    if (node->childCount() == 0)
      node->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    FillNode(node);
    node->setExpanded(true);
    // The new child is found by its caption equal to the name given back, and renaming starts on
    // it.
    for (int i = 0; i < node->childCount(); ++i)
      if (node->child(i)->text(0) == name) {
        EditLabel(node->child(i));
        break;
      }
  }
  return true;
}

// ---- drag and drop ----

QTreeWidgetItem* TPTCustomShellTree::DropHighlighted() const
{
  // Persistent indexes become invalid rather than dangling when their node is deleted during a
  // drag.
  return m_dropHighlight.isValid() ? itemFromIndex(m_dropHighlight) : nullptr;
}

QTreeWidgetItem* TPTCustomShellTree::OriginNode() const
{
  return m_origin.isValid() ? itemFromIndex(m_origin) : nullptr;
}

void TPTCustomShellTree::SetDropHighlight(QTreeWidgetItem* node)
{
  const QPersistentModelIndex before = m_dropHighlight;
  m_dropHighlight = node ? QPersistentModelIndex(indexFromItem(node)) : QPersistentModelIndex();
  // Repaints only when the highlighted node changed.
  if (before != m_dropHighlight)
    viewport()->update(); // repainted at once when it moved
}

std::unique_ptr<ShellDropTarget> TPTCustomShellTree::DropTargetAt(QPoint screen,
                                                                  QTreeWidgetItem** node)
{
  // A point over no node gives a null node and a null target.
  QTreeWidgetItem* n = itemAt(viewport()->mapFromGlobal(screen));
  *node = n;
  TPTShTreeData* data = DataOf(n);
  if (!data)
    return nullptr;
  // The root takes drops into its own folder; other nodes take them through their parent's folder
  // and their relative id.
  if (!data->Parent)
    return ShellDropTarget::forFolder(data->ShellFolder());
  return ShellDropTarget::forItem(data->ParentFolder(), data->RelIdList);
}

HRESULT TPTCustomShellTree::TreeDragEnter(const QMimeData* data, unsigned keyState, QPoint screen,
                                          unsigned& effect)
{
  // Data and keys are kept for the later over and drop calls, and drag scrolling starts.
  m_heldData = data;
  m_entryKeys = keyState;
  m_lastDragPoint = viewport()->mapFromGlobal(screen);
  m_scrollTimer.start();
  QTreeWidgetItem* node = nullptr;
  auto target = DropTargetAt(screen, &node);
  // Over empty space or a top-level node the drag's origin stays highlighted and no effect is
  // offered.
  if (!node || !node->parent()) {
    SetDropHighlight(OriginNode());
    effect = DROPEFFECT_NONE;
    return S_OK;
  }
  SetDropHighlight(node);
  if (!target) {
    effect = DROPEFFECT_NONE;
    return S_OK;
  }
  const HRESULT hr = target->DragEnter(data, keyState, screen, effect);
  // A new target is made for each call, so it is entered and left at once.
  target->DragLeave();
  return hr;
}

HRESULT TPTCustomShellTree::TreeDragOver(unsigned keyState, QPoint screen, unsigned& effect)
{
  m_lastDragPoint = viewport()->mapFromGlobal(screen);
  QTreeWidgetItem* node = nullptr;
  auto target = DropTargetAt(screen, &node);
  HRESULT hr = S_OK;
  if (node) {
    SetDropHighlight(node);
    if (target) {
      // Each over call makes a fresh target, so it is entered with the kept data before DragOver
      // and left after it.
      target->DragEnter(m_heldData, keyState, screen, effect);
      hr = target->DragOver(keyState, screen, effect);
      target->DragLeave();
    } else {
      effect = DROPEFFECT_NONE;
    }
  } else {
    effect = DROPEFFECT_NONE;
    SetDropHighlight(OriginNode());
  }
  // The scroll effect is added to every answer, since the tree scrolls under the drag.
  effect |= DROPEFFECT_SCROLL;
  return hr;
}

void TPTCustomShellTree::TreeDragLeave()
{
  m_heldData = nullptr;
  m_scrollTimer.stop();
  SetDropHighlight(nullptr);
}

HRESULT TPTCustomShellTree::TreeDrop(const QMimeData* data, unsigned keyState, QPoint screen,
                                     unsigned& effect)
{
  QTreeWidgetItem* node = nullptr;
  auto target = DropTargetAt(screen, &node);
  HRESULT hr = S_OK;
  const unsigned offered = effect;
  effect = DROPEFFECT_NONE; // no target: no action is reported
  if (node && target) {
    // The button is up when the drop arrives: the one held at entry counts.
    keyState |= m_entryKeys & (MK_LBUTTON | MK_RBUTTON);
    unsigned scratch = offered;
    target->DragEnter(data, keyState, screen, scratch);
    target->DragOver(keyState, screen, scratch);
    // What the drop may do is what the source offered and AllowedDropEffects allows for the data,
    // whatever DragOver wrote into scratch.
    unsigned drop = offered & AllowedDropEffects(data);
    hr = target->Drop(data, keyState, screen, drop);
    effect = drop;
  }
  // The drag state ends whether or not a target took the drop.
  TreeDragLeave();
  return hr;
}

void TPTCustomShellTree::DragScrollTick()
{
  dragScrollStep(this, m_lastDragPoint);
}

void TPTCustomShellTree::StartTreeDrag(QTreeWidgetItem* node, Qt::MouseButton button)
{
  TPTShTreeData* data = DataOf(node);
  if (!data || !data->Parent)
    return; // the root is never dragged
  // Kept so the origin stays highlighted while the drag is over no node.
  m_origin = QPersistentModelIndex(indexFromItem(node));
  SetDropHighlight(node);
  // Dragging stays set for the whole run, deferring refreshes and Refill; it is cleared
  // afterwards, or when run throws, before a deferred refresh runs.
  Dragging = true;
  try {
    auto object = TPTDataObject::TDataObject_shtv(data->Parent->AbsIdList(), data->ParentFolder(),
                                                  data->RelIdList);
    const unsigned allowed = NodeDragEffects(node);
    DragRunner::instance().run(this, object->toMimeData(), dropActionsFrom(allowed), button);
  } catch (...) {
    Dragging = false;
    RefreshDeferred = false;
    SetDropHighlight(nullptr);
    throw;
  }
  const bool deferred = RefreshDeferred;
  Dragging = false;
  RefreshDeferred = false;
  SetDropHighlight(nullptr);
  if (deferred)
    RefreshTree();
}

void TPTCustomShellTree::startDrag(Qt::DropActions)
{
  if (!(m_options & ptstoOleDrag))
    return; // no drag: the press ends as a click
  // The pressed node is taken before the node current before the press is put back without a
  // report, then that pressed node is dragged.
  QTreeWidgetItem* node = currentItem();
  RestoreBeforePress();
  StartTreeDrag(node, Qt::LeftButton);
}

void TPTCustomShellTree::RightDragStart(QPoint pressPos)
{
  // The node under the right-button press is dragged, not the current one.
  QTreeWidgetItem* node = itemAt(pressPos);
  if (!(m_options & ptstoOleDrag) || !node)
    return;
  RestoreBeforePress();
  StartTreeDrag(node, Qt::RightButton);
}

void TPTCustomShellTree::dragEnterEvent(QDragEnterEvent* event)
{
  // Drops are taken only with ptstoOleDrop.
  handleDragEnter(this, event, bool(m_options & ptstoOleDrop),
                  [this](const QMimeData* d, unsigned k, QPoint p, unsigned& e) {
                    return TreeDragEnter(d, k, p, e);
                  });
}

void TPTCustomShellTree::dragMoveEvent(QDragMoveEvent* event)
{
  handleDragMove(this, event,
                 [this](unsigned k, QPoint p, unsigned& e) { return TreeDragOver(k, p, e); });
}

void TPTCustomShellTree::dragLeaveEvent(QDragLeaveEvent* event)
{
  // Drag scrolling stops and the highlight is removed before the view's own leave handling.
  TreeDragLeave();
  handleDragLeave(this);
  event->accept();
}

void TPTCustomShellTree::dropEvent(QDropEvent* event)
{
  handleDrop(this, event, [this](const QMimeData* d, unsigned k, QPoint p, unsigned& e) {
    return TreeDrop(d, k, p, e);
  });
}

} // namespace shell
