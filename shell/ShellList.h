#pragma once

#include "DragDrop.h"
#include "ShellColumns.h"
#include "ShellTree.h"
#include "TreeList.h"
#include "core/ChangeHandlerThread.h"
#include "core/ShellLocator.h"

#include <QAbstractTableModel>
#include <QSet>
#include <QTimer>

#include <memory>
#include <vector>

namespace shell {

class TPTCustomShellList;
class TPTShellCombo;

// Message WM_USER + 0x66: edit the label of the item named PendingEditName.
inline QEvent::Type editByNameEventType()
{
  return static_cast<QEvent::Type>(QEvent::User + 0x466);
}

// Decides when a refresh runs after change notices: each notice (re)starts
// the wait, 400 ms while the list has the focus, 2000 ms otherwise, so a
// burst gives one refresh after its last notice. Pure: times come from the
// caller.
class ChangeCoalescer {
public:
  static int delayFor(bool focused) { return focused ? 400 : 2000; }
  void notice(qint64 nowMs, bool focused) { m_due = nowMs + delayFor(focused); }
  bool pending() const { return m_due >= 0; }
  // True once when the refresh is due; the wait is then over.
  bool take(qint64 nowMs)
  {
    if (m_due < 0 || nowMs < m_due)
      return false;
    m_due = -1;
    return true;
  }
  void clear() { m_due = -1; }
  qint64 due() const { return m_due; }

private:
  qint64 m_due = -1;
};

// The data of one list item.
class TPTShListData {
public:
  TPTShListData(TPTCustomShellList* owner, const IdList& relative, std::uint32_t fillAttributes);

  TPTCustomShellList* Owner;
  IdList RelIdList;
  std::uint32_t FillAttributes; // as asked when the item was added
  int ImageIndex = 0;
  // The item's sort key per column, as the list last made it (valid while
  // SortKeyMade holds the list's current key generation).
  std::array<SortKey, 4> SortKeys;
  std::array<quint64, 4> SortKeyMade{};

  IdList AbsoluteList();
  std::uint32_t Attributes();
  bool IsFolder() { return Attributes() & SFGAO_FOLDER; }
  // A symbolic link that does not lead to a folder (see the list's ShowLinks).
  bool IsLink();
  bool IsValid();
  bool CanRename();
  QString DisplayName();
  QString Path();
  void SetRelativeList(const IdList& list);
  QString ColumnText(int column);

private:
  IdList m_abs;
  bool m_absMade = false;
  bool m_detailsComputed = false;
  QString m_displayName;
  ItemTexts m_texts;
};

// The list's model: one row per item, the four default columns.
class ShellListModel : public QAbstractTableModel {
  Q_OBJECT
public:
  explicit ShellListModel(TPTCustomShellList* list);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  TPTShListData* row(int r) const;
  void setRows(std::vector<std::unique_ptr<TPTShListData>> rows);
  void append(std::unique_ptr<TPTShListData> data);
  std::unique_ptr<TPTShListData> take(int r);
  void clear();
  void sortBy(const std::function<bool(TPTShListData*, TPTShListData*)>& less);
  // Puts row order[i] at row i (order is a permutation of the rows).
  void reorder(const std::vector<int>& order);
  void setColumns(const std::array<ColumnSpec, 4>& columns);
  const std::array<ColumnSpec, 4>& columns() const { return m_columns; }
  void rowChanged(int r);

private:
  TPTCustomShellList* m_list;
  std::vector<std::unique_ptr<TPTShListData>> m_rows;
  std::array<ColumnSpec, 4> m_columns;
};

enum TPTShellListOption : unsigned {
  ptsloAutoFill = 1u << 0,
  ptsloVirtualFolders = 1u << 1,
  ptsloDesignInteractive = 1u << 2,
  ptsloDefaultKeyHandling = 1u << 3,
  ptsloContextMenus = 1u << 4,
  ptsloNoNavigation = 1u << 5,
  ptsloDynamicRefresh = 1u << 6,
  ptsloHideFileFoldersWithTree = 1u << 7,
  ptsloOleDrag = 1u << 8,
  ptsloOleDrop = 1u << 9,
};
using TPTShellListOptions = unsigned;
constexpr TPTShellListOptions kDefaultShellListOptions =
    ptsloAutoFill | ptsloVirtualFolders | ptsloDefaultKeyHandling | ptsloContextMenus |
    ptsloDynamicRefresh | ptsloOleDrag | ptsloOleDrop;

// A list of the items of one folder, with its own or a linked tree's
// navigation.
class TPTCustomShellList : public TPTCustomListView, public TPTShellListLink {
  Q_OBJECT
public:
  explicit TPTCustomShellList(QWidget* parent = nullptr);
  ~TPTCustomShellList() override;

  TPTShellLocator& Folder() { return m_folder; }
  void SetFolder(TPTShellLocator* locator) { m_folder.Assign(locator); }
  TPTShellListOptions Options = kDefaultShellListOptions;
  QString FileMask;
  QStringList FileMasks;
  // Symbolic links are always listed, as what they lead to; ShowLinks lets
  // in desktop launchers ("*.desktop"), the counterpart of shell link files.
  bool ShowLinks = false;
  bool HideFileFolders = false;
  QString PendingEditName;
  bool IgnoreNextChange = false;
  bool Dragging = false;
  bool RefreshDeferred = false;
  int SyncDepth = 0;

  std::function<void(ShellFolderPtr folder, const IdList& folderAbs, const IdList& itemRel,
                     std::uint32_t attributes, bool& allowAdd)>
      OnAddItem;
  std::function<void(int row, TPTShListData* data)> OnDeleteItem;
  std::function<void(bool& handled)> OnOpenItem;
  std::function<void(TPTCustomDraw& cd, const QModelIndex& item, TPTShListData* data)>
      OnCustomDrawSh;
  std::function<void(TPTCustomDraw& cd, const QModelIndex& item, TPTShListData* data)>
      OnCustomDrawShEx;
  std::function<void()> OnFillComplete;
  std::function<void(const QString& hint)> OnPopupHint;
  std::function<void(int row, QString& text)> OnEdited;

  ShellListModel* listModel() const { return m_model; }
  bool isEditingLabel() const { return state() == QAbstractItemView::EditingState; }
  int count() const { return m_model->rowCount(); }
  ShellFolderPtr shellFolder() const { return m_shellFolder; }
  IdList folderList() const { return m_folderList; }

  void SetShellTree(TPTCustomShellTree* tree);
  TPTCustomShellTree* ShellTree() const { return m_tree; }
  void SetShellCombo(TPTShellCombo* combo) { m_combo = combo; }
  TPTShellCombo* ShellCombo() const { return m_combo; }

  void RefreshList();
  void UpdateItems();
  int SortColumn() const { return m_sortColumn; }
  void SetSortColumn(int value);
  void ColClick(int index);

  TPTShListData* ItemData(int row) const { return m_model->row(row); }
  TPTShListData* SelectedData() const;
  QList<int> selectedRows() const;
  std::uint32_t SelectionEffects();
  void SelectAll();
  void FlushPendingRefresh(bool linked);
  void TreeSelectionChanged(QTreeWidgetItem* node);

  // Refresh timing.
  bool refreshPending() const { return m_refreshTimer.isActive(); }
  int refreshInterval() const { return m_refreshTimer.interval(); }
  TChangeHandlerThread* ChangeThread() const { return m_changeThread.get(); }

  // Commands.
  void GoUp(int levels);
  void OpenFolder(const IdList& absIdList);
  void OpenItem(int row);
  void OpenSelection();
  bool FollowLinkToFolder(TPTShListData* data);
  HRESULT InvokeDefaultVerb(TPTShListData* data);
  HRESULT InvokeSelectionVerb(const QString& verb);
  HRESULT InvokeFolderVerb(const QString& verb);
  void ShowContextMenu(QPoint point);
  void SendSelectionTo(int index);
  // After an operation of the list's own: the list shows its result at once.
  void ShowOwnChanges();
  bool EditLabel(int row);
  bool EndLabelEdit(int row, const QString& text);
  void EditPendingName();

  // Drag and drop (screen points, as the tree's).
  HRESULT ListDragEnter(const QMimeData* data, unsigned keyState, QPoint screen, unsigned& effect);
  HRESULT ListDragOver(unsigned keyState, QPoint screen, unsigned& effect);
  void ListDragLeave();
  HRESULT ListDrop(const QMimeData* data, unsigned keyState, QPoint screen, unsigned& effect);
  void StartListDrag(Qt::MouseButton button);
  int dropHighlightRow() const { return m_dropRow; }
  void DragScrollTick();

  // The tree's side of the link.
  void ShowTreeFolder(const IdList& absIdList) override;
  bool HideFileFoldersWithTree() const override { return Options & ptsloHideFileFoldersWithTree; }
  void FlushOwnPendingSync() override { FlushPendingRefresh(false); }
  void TreeDetached() override { m_tree = nullptr; }

protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* event) override;
  void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void RightDragStart(QPoint pressPos) override;
  void showEvent(QShowEvent* event) override;
  void startDrag(Qt::DropActions supportedActions) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void QueryPopup(const QModelIndex& item, QPoint point, QMenu*& menu) override;
  CustomDrawResult CustomDraw(unsigned stage, const QModelIndex& item, const QFont& font,
                              const QColor& text, const QColor& back, bool& made) override;
  virtual bool DoAddItem(ShellFolderPtr folder, const IdList& folderAbs, std::uint32_t attributes,
                         const IdList& item);

private:
  void FillList(ShellFolderPtr folder, const IdList& folderAbs);
  // After a fill that failed: the list is empty and everything follows the
  // folder it was asked to show.
  void ShowUnlistedFolder(ShellFolderPtr folder, const IdList& folderAbs);
  [[noreturn]] static void RaiseFolderError(const IdList& folderAbs, HRESULT hr);
  bool AcceptItem(ShellFolderPtr folder, const IdList& folderAbs, const IdList& item,
                  std::uint32_t& attributes);
  void BuildMaskSet();
  bool MatchesMask(const QString& name, std::uint32_t attributes) const;
  void SortItems();
  void StartWatching();
  void RefreshTimer();
  void FolderChanged();
  std::vector<IdList> selectionLists() const;
  // The drop target at a point: -1 for the background; `own` is set when
  // the list's own items are over its background (no target then).
  std::unique_ptr<ShellDropTarget> DropTargetAt(QPoint screen, int* row, bool* ownBackground);
  void SetDropRow(int row);
  void deleteRow(int row);
  // The refresh put off by an edit or a drag, once neither is under way.
  void RunDeferredRefresh();

  ShellListModel* m_model;
  TPTShellLocator m_folder;
  ShellFolderPtr m_shellFolder;
  // Held from a fill to the next refresh: sorting answers from what the
  // fill read, as the Size and Modified texts do.
  std::unique_ptr<FolderBatch> m_snapshot;
  // Sort keys made under this generation still hold: it moves on whenever
  // the items or what was read of them change, and a sort then makes them
  // afresh (the ranks of names hold only among the same items).
  quint64 m_keyGeneration = 1;
  IdList m_folderList;
  int m_sortColumn = 1;
  TPTCustomShellTree* m_tree = nullptr;
  TPTShellCombo* m_combo = nullptr;
  std::optional<QSet<QString>> m_nameSet;
  QTimer m_refreshTimer;
  std::unique_ptr<TChangeHandlerThread> m_changeThread;
  const QMimeData* m_heldData = nullptr;
  unsigned m_entryKeys = 0;
  int m_dropRow = -1;
  QPoint m_lastDragPoint;
  QTimer m_scrollTimer;
  // The refresh put off is of another folder (RefreshList), not only of
  // the folder's items.
  bool m_folderDeferred = false;
};

class TPTShellList : public TPTCustomShellList {
  Q_OBJECT
public:
  using TPTCustomShellList::TPTCustomShellList;
};

} // namespace shell
