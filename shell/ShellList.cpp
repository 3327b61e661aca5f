/*
 * Shows the entries of one shell folder as a four-column table and acts on them. ShellListModel
 * owns one TPTShListData per row, and each row computes its name, icon and column texts on first
 * use from the list's current folder interface. TPTCustomShellList decides which folder is shown;
 * it fills, updates and sorts the rows and runs opens, renames, verbs, context menus and drag and
 * drop. Navigation goes through the locator m_folder, whose change callback syncs a linked tree or
 * combo and then calls RefreshList, with SyncDepth stopping that sync from echoing back. Watcher
 * events restart a single-shot timer whose expiry runs UpdateItems, and a refresh asked for during
 * a drag or an in-place edit is only flagged until that ends.
 */
#include "ShellList.h"

#include "FramedPanel.h"
#include "ShellMenu.h"
#include "SystemImageList.h"
#include "core/ShellData.h"

#include <platform/Application.h>
#include <platform/Dialogs.h>

#include <QApplication>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QRegularExpression>
#include <QScrollBar>

#include <algorithm>

#include <dirent.h>
#include <sys/stat.h>

namespace shell {

namespace {

// Shows the wait cursor for the lifetime of a scope; the destructor restores it even when the
// scope is left by an exception, so a throwing fill never leaves the busy cursor up.
struct CursorGuard {
  CursorGuard() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~CursorGuard() { QGuiApplication::restoreOverrideCursor(); }
};

// Raises a re-entry counter for one scope and lowers it on exit, exceptions included;
// FolderChanged returns early while SyncDepth is above zero.
struct DepthGuard {
  explicit DepthGuard(int& d) : depth(d) { ++depth; }
  ~DepthGuard() { --depth; }
  int& depth;
};

// A desktop launcher: a file (or a link to one) named "*.desktop".
bool isLauncher(const QByteArray& path)
{
  struct stat st;
  // The suffix test is case-sensitive and runs first, so stat is called only for names ending
  // exactly in ".desktop"; stat follows links, so a dangling link or a directory with that name
  // does not count.
  return path.endsWith(".desktop") && stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// A fill asked for by another control (the tree, the end of an edit) shows
// its error here instead of throwing it back into that control's handler.
void reportingErrors(const std::function<void()>& work)
{
  // SilentAbort is swallowed without any message; any other std::exception goes to the
  // application's handler, or to a plain error box when no application object exists; anything not
  // derived from std::exception still propagates.
  try {
    work();
  } catch (const platform::SilentAbort&) {
  } catch (const std::exception& e) {
    if (auto* app = platform::Application::instance())
      app->showException(e);
    else
      platform::Dialogs::instance().messageBox(platform::Application::exceptionText(e), QString(),
                                               platform::MB_OK | platform::MB_ICONERROR);
  }
}

bool maskInForce(const QString& mask)
{
  // A mask filters only when it narrows the list: empty, "*" and "*.*" all admit every file, so
  // BuildMaskSet skips the directory scan for them, while "*.txt" is in force.
  return !mask.isEmpty() && mask != QLatin1String("*") && mask != QLatin1String("*.*");
}
} // namespace

// ---- item data ----

TPTShListData::TPTShListData(TPTCustomShellList* owner, const IdList& relative,
                             std::uint32_t fillAttributes)
    : Owner(owner), RelIdList(PTCopyIdList(relative)), FillAttributes(fillAttributes)
{
}

// Joins the owner's folder list with the relative list once and caches the result; SetRelativeList
// clears m_absMade so a renamed item is joined afresh.
IdList TPTShListData::AbsoluteList()
{
  if (!m_absMade) {
    m_abs = PTConcatIdLists(Owner->folderList(), RelIdList);
    m_absMade = true;
  }
  return m_abs;
}

std::uint32_t TPTShListData::Attributes()
{
  // The mask goes in as the bits asked about and comes back holding the answer; ColumnText reads a
  // zero answer as an entry that is gone and falls back to FillAttributes.
  std::uint32_t a = 0xF00F0037u;
  ShellFolderPtr folder = Owner->shellFolder();
  if (!folder || Failed(folder->GetAttributesOf({RelIdList}, a)))
    return 0; // a failed query answers no bits
  return a;
}

bool TPTShListData::IsLink()
{
  const std::uint32_t a = Attributes();
  // An item that has the link bit but is also a folder counts as a folder, so OpenItem binds into
  // it instead of following it as a link.
  return (a & SFGAO_LINK) && !(a & SFGAO_FOLDER);
}

bool TPTShListData::IsValid()
{
  // Only the success of the query is used; the bits it hands back are discarded.
  std::uint32_t a = SFGAO_VALIDATE;
  ShellFolderPtr folder = Owner->shellFolder();
  return folder && Succeeded(folder->GetAttributesOf({RelIdList}, a));
}

bool TPTShListData::CanRename()
{
  const std::uint32_t a = Attributes();
  // Both bits must be set: an item outside the file system, or a file-system item that refuses
  // renames, is never edited in place (EditLabel and F2 both check this).
  return (a & (SFGAO_FILESYSTEM | SFGAO_CANRENAME)) == (SFGAO_FILESYSTEM | SFGAO_CANRENAME);
}

QString TPTShListData::DisplayName()
{
  // An empty result marks the cache as unset, so an item whose display name is empty is asked
  // again on every call.
  if (m_displayName.isEmpty())
    m_displayName = PTDisplayName(Owner->shellFolder(), RelIdList, ptdnInFolder);
  return m_displayName;
}

QString TPTShListData::Path()
{
  return PTIdListToPath(AbsoluteList());
}

void TPTShListData::SetRelativeList(const IdList& list)
{
  // Called after a successful rename: every value derived from the old relative list (absolute
  // list, name, detail texts) is invalidated and recomputed on its next read, while stale sort
  // keys are handled by EndLabelEdit raising the key generation.
  RelIdList = PTCopyIdList(list);
  m_absMade = false;
  m_displayName.clear();
  m_detailsComputed = false;
}

QString TPTShListData::ColumnText(int column)
{
  // Column 0 is served by DisplayName in data(); only columns 1 to 3 (size, type, modified) have
  // texts here, and anything else is empty.
  if (column <= 0 || column > 3)
    return QString();
  if (!m_detailsComputed) {
    ShellFolderPtr folder = Owner->shellFolder();
    // An entry gone since the fill keeps the kind it was listed as (its row
    // goes at the next refresh), rather than reading as a system folder.
    const std::uint32_t a = Attributes();
    // All three texts are computed together on the first request and kept; the flag is set even
    // without a folder, so the columns stay empty instead of retrying on every paint.
    if (folder)
      m_texts = ComputeItemTexts(folder, RelIdList, a ? a : FillAttributes);
    m_detailsComputed = true;
  }
  return column == 1 ? m_texts.size : (column == 2 ? m_texts.type : m_texts.modified);
}

// ---- model ----

ShellListModel::ShellListModel(TPTCustomShellList* list)
    : QAbstractTableModel(list), m_list(list), m_columns(DefaultColumnsFrom(std::nullopt))
{
}

// A flat table: only the invisible root has rows, so views never find children.
int ShellListModel::rowCount(const QModelIndex& parent) const
{
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int ShellListModel::columnCount(const QModelIndex& parent) const
{
  return parent.isValid() ? 0 : 4;
}

// Bounds-checked: any out-of-range row, including -1 from an invalid index, gives null, which data
// and setData rely on.
TPTShListData* ShellListModel::row(int r) const
{
  return r >= 0 && r < static_cast<int>(m_rows.size()) ? m_rows[static_cast<size_t>(r)].get()
                                                       : nullptr;
}

QVariant ShellListModel::data(const QModelIndex& index, int role) const
{
  TPTShListData* d = row(index.row());
  if (!d)
    return {};
  switch (role) {
  case Qt::DisplayRole:
  case Qt::EditRole:
    return index.column() == 0 ? d->DisplayName() : d->ColumnText(index.column());
  case Qt::DecorationRole: {
    if (index.column() != 0)
      return {};
    // ImageIndex 0 means not looked up yet; the icon index is fetched from the absolute list on
    // the first paint and kept in the row.
    if (d->ImageIndex == 0)
      d->ImageIndex = PTIdListIconIndex(d->AbsoluteList(), SHGFI_SMALLICON);
    // The overlay comes from the attributes captured at fill time; share wins over link when both
    // are set, and -1 asks for no overlay.
    const int overlay = (d->FillAttributes & SFGAO_SHARE)  ? OverlayShare
                        : (d->FillAttributes & SFGAO_LINK) ? OverlayLink
                                                           : -1;
    return SystemImageList::instance().iconWithOverlay(d->ImageIndex, overlay);
  }
  case Qt::TextAlignmentRole:
    return QVariant::fromValue(m_columns[static_cast<size_t>(index.column())].alignment |
                               Qt::AlignVCenter);
  // Custom roles for the view's painting: the ghosted bit from fill time, and whether this row is
  // the list's current drop-target row.
  case kGhostRole:
    return bool(d->FillAttributes & SFGAO_GHOSTED);
  case kDropHighlightRole:
    return m_list->dropHighlightRow() == index.row();
  }
  return {};
}

QVariant ShellListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
  // Only the four horizontal sections have captions; vertical headers and other sections return an
  // empty value.
  if (orientation != Qt::Horizontal || section < 0 || section > 3)
    return {};
  if (role == Qt::DisplayRole)
    return m_columns[static_cast<size_t>(section)].caption;
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(m_columns[static_cast<size_t>(section)].alignment |
                               Qt::AlignVCenter);
  return {};
}

Qt::ItemFlags ShellListModel::flags(const QModelIndex& index) const
{
  // Every row can be dragged: the view starts the drag from a press and
  // move on a selected row.
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (index.isValid())
    f |= Qt::ItemIsDragEnabled;
  // Only the name column is editable; since the constructor turns edit triggers off, editing
  // starts only through EditLabel.
  if (index.column() == 0)
    f |= Qt::ItemIsEditable;
  return f;
}

bool ShellListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
  // Unchanged text is rejected here, so the folder is never asked to rename an item to its own
  // name; a real change goes to EndLabelEdit.
  if (role != Qt::EditRole || index.column() != 0 || !row(index.row()))
    return false;
  if (value.toString() == row(index.row())->DisplayName())
    return false; // nothing changed
  return m_list->EndLabelEdit(index.row(), value.toString());
}

void ShellListModel::setRows(std::vector<std::unique_ptr<TPTShListData>> rows)
{
  // A full reset drops all persistent indexes and the selection, which is why FillList sets the
  // current index again afterwards.
  beginResetModel();
  m_rows = std::move(rows);
  endResetModel();
}

void ShellListModel::append(std::unique_ptr<TPTShListData> data)
{
  const int r = static_cast<int>(m_rows.size());
  beginInsertRows(QModelIndex(), r, r);
  m_rows.push_back(std::move(data));
  endInsertRows();
}

std::unique_ptr<TPTShListData> ShellListModel::take(int r)
{
  // r must be a valid row; there is no bounds check, and deleteRow only passes rows counted down
  // from rowCount.
  beginRemoveRows(QModelIndex(), r, r);
  auto out = std::move(m_rows[static_cast<size_t>(r)]);
  m_rows.erase(m_rows.begin() + r);
  endRemoveRows();
  return out;
}

void ShellListModel::clear()
{
  setRows({});
}

// Sorts a permutation of row numbers instead of the rows themselves so that reorder can move
// persistent indexes; stable_sort keeps rows the comparator calls equal in their present order.
void ShellListModel::sortBy(const std::function<bool(TPTShListData*, TPTShListData*)>& less)
{
  std::vector<int> order(m_rows.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return less(m_rows[static_cast<size_t>(a)].get(), m_rows[static_cast<size_t>(b)].get());
  });
  reorder(order);
}

// order[i] is the old row that becomes row i; for example order {2,0,1} gives newRow {1,2,0}, so a
// selection on old row 0 follows its item to row 1. An order of the wrong size is ignored.
void ShellListModel::reorder(const std::vector<int>& order)
{
  if (order.size() != m_rows.size())
    return;
  // The layout signals bracket the move so views keep their state and remap the changed persistent
  // indexes instead of resetting.
  emit layoutAboutToBeChanged();
  std::vector<int> newRow(order.size());
  std::vector<std::unique_ptr<TPTShListData>> rows(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    const auto from = static_cast<size_t>(order[i]);
    newRow[from] = static_cast<int>(i);
    rows[i] = std::move(m_rows[from]);
  }
  m_rows = std::move(rows);
  // Persistent indexes (selection, current item) follow their items.
  const QModelIndexList old = persistentIndexList();
  QModelIndexList moved;
  moved.reserve(old.size());
  for (const QModelIndex& i : old)
    moved.append(index(newRow[static_cast<size_t>(i.row())], i.column()));
  changePersistentIndexList(old, moved);
  emit layoutChanged();
}

void ShellListModel::setColumns(const std::array<ColumnSpec, 4>& columns)
{
  m_columns = columns;
  emit headerDataChanged(Qt::Horizontal, 0, 3);
}

void ShellListModel::rowChanged(int r)
{
  emit dataChanged(index(r, 0), index(r, 3));
}

// ---- the list ----

TPTCustomShellList::TPTCustomShellList(QWidget* parent)
    : TPTCustomListView(parent), m_model(new ShellListModel(this))
{
  // Clicks never start editing (renames come only from EditLabel), and sorting is done by ColClick
  // and SortItems, not by the view.
  setModel(m_model);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setAutoScroll(false);
  setSortingEnabled(false);
  header()->setSectionsClickable(true);
  connect(header(), &QHeaderView::sectionClicked, this, [this](int i) { ColClick(i); });
  // Single-shot: each change notice restarts it, so a burst of changes ends in one update after
  // the last delay.
  m_refreshTimer.setSingleShot(true);
  connect(&m_refreshTimer, &QTimer::timeout, this, [this] { RefreshTimer(); });
  // While a drag hovers, this ticks every 200 ms to scroll toward the pointer; ListDragEnter
  // starts it and ListDragLeave stops it.
  m_scrollTimer.setInterval(200);
  connect(&m_scrollTimer, &QTimer::timeout, this, [this] { DragScrollTick(); });
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(false);
  setDragDropMode(QAbstractItemView::DragDrop);
  // Every change of the locator's id list reaches FolderChanged, the only path from navigation to
  // a refill.
  m_folder.OnChange = [this](TPTShellLocator*) { FolderChanged(); };
  // Closing the editor, by commit or by cancel, runs any refresh that was held back while editing.
  connect(itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
          [this] { RunDeferredRefresh(); });
}

TPTCustomShellList::~TPTCustomShellList()
{
  m_refreshTimer.stop();
  // The tree is unlinked only if it still points at this list, so a tree already linked to another
  // list is left alone.
  if (m_tree && m_tree->ShellList() == this)
    m_tree->SetShellList(nullptr);
  m_changeThread.reset();
}

void TPTCustomShellList::SetShellTree(TPTCustomShellTree* tree)
{
  // The link is two-way: each side calls the other's setter, and the equality checks at both ends
  // end the mutual calls.
  if (m_tree == tree)
    return;
  TPTCustomShellTree* old = m_tree;
  m_tree = tree;
  if (old && old->ShellList() == this)
    old->SetShellList(nullptr);
  if (tree && tree->ShellList() != this)
    tree->SetShellList(this);
}

void TPTCustomShellList::FolderChanged()
{
  // A locator change that arrives while the list itself is updating the tree or combo, or during
  // RefreshTimer's flush, is ignored; the outer call does the refresh.
  if (SyncDepth > 0)
    return;
  {
    DepthGuard guard(SyncDepth);
    if (m_tree)
      m_tree->SelectIdList(m_folder.GetIdList());
    else if (m_combo)
      m_combo->Folder.SetIdList(m_folder.GetIdList());
  }
  // RefreshList runs after the guard is released and may throw a folder error, which goes back to
  // whoever changed the locator.
  RefreshList();
}

void TPTCustomShellList::ShowTreeFolder(const IdList& absIdList)
{
  // The tree's selection stands whatever the fill does: a folder that
  // cannot be listed is shown empty with its error, not thrown back into
  // the tree's selection change.
  reportingErrors([&] { m_folder.SetIdList(absIdList); });
}

void TPTCustomShellList::RunDeferredRefresh()
{
  // Does nothing until both the drag and the edit are over; it runs when the editor closes and at
  // the end of EndLabelEdit.
  if (!RefreshDeferred || Dragging || state() == QAbstractItemView::EditingState)
    return;
  RefreshDeferred = false;
  // A folder chosen meanwhile (a click in the tree that ended the edit) is
  // listed now: the keys act on what the tree shows, never on the items of
  // the folder left.
  if (std::exchange(m_folderDeferred, false))
    reportingErrors([this] { RefreshList(); });
  else
    UpdateItems();
}

// Only a selected node that carries data moves the list; unlike ShowTreeFolder, errors from the
// refill reach the caller.
void TPTCustomShellList::TreeSelectionChanged(QTreeWidgetItem* node)
{
  TPTShTreeData* data = TPTCustomShellTree::DataOf(node);
  if (node && node->isSelected() && data)
    m_folder.SetIdList(data->AbsIdList());
}

void TPTCustomShellList::RefreshList()
{
  // A refill now would destroy the rows being dragged or edited; both flags are set so that
  // RunDeferredRefresh later does a full RefreshList and not just an update.
  if (Dragging || state() == QAbstractItemView::EditingState) {
    RefreshDeferred = true;
    m_folderDeferred = true;
    return;
  }
  m_folderDeferred = false;
  CursorGuard cursor;
  // Old rows and cached folder reads are dropped before binding, and raising the key generation
  // makes every SortKeyMade stamp written before it stale.
  m_model->clear();
  m_snapshot.reset();
  ++m_keyGeneration;
  const IdList list = m_folder.GetIdList();
  // A nil id list is shown and reported as the empty list.
  const IdList abs = list.isNil() ? IdList::empty() : list;
  ShellFolderPtr folder;
  const HRESULT hr = PTBindToFolder(list, folder);
  // On a bind failure the list moves to the new folder with no folder interface and the error is
  // thrown, so BuildMaskSet and FillList are not reached.
  if (Failed(hr)) {
    ShowUnlistedFolder(nullptr, abs);
    RaiseFolderError(abs, hr);
  }
  BuildMaskSet();
  // A failed fill still moves the list to the new folder before the error leaves, so a later paste
  // or watch does not act on the folder shown before; shell errors are rethrown with the folder's
  // name.
  try {
    FillList(folder, abs);
  } catch (const ShellError& e) {
    m_nameSet.reset();
    ShowUnlistedFolder(folder, abs);
    RaiseFolderError(abs, e.code());
  } catch (...) {
    m_nameSet.reset();
    ShowUnlistedFolder(folder, abs);
    throw;
  }
  m_nameSet.reset();
  if (Options & ptsloDynamicRefresh)
    StartWatching();
}

// Never returns; the folder is named by its file-system path, or by its normal shell display name
// when that gives an empty name.
void TPTCustomShellList::RaiseFolderError(const IdList& folderAbs, HRESULT hr)
{
  // The message names the folder: the user may not know which one was
  // opened (a click in the tree, a link followed).
  QString name = shownName(PTIdListToPathBytes(folderAbs));
  if (name.isEmpty())
    name = PTDisplayName(nullptr, folderAbs, ptdnNormal);
  throw ShellError(
      QStringLiteral("The folder '%1' cannot be opened.\n%2").arg(name, sysErrorMessage(hr)), hr);
}

// The rows stay empty because RefreshList has already cleared them; the old watch is closed first,
// and a new one starts only when there is a folder interface.
void TPTCustomShellList::ShowUnlistedFolder(ShellFolderPtr folder, const IdList& folderAbs)
{
  // The locator (and a linked tree) already name the new folder: the
  // folder interface, the paste target and the watch follow it, so nothing
  // lands in, or is listed from, the folder shown before.
  m_shellFolder = std::move(folder);
  m_folderList = folderAbs;
  m_refreshTimer.stop();
  if (m_changeThread)
    m_changeThread->CloseAllWatches();
  if ((Options & ptsloDynamicRefresh) && m_shellFolder)
    StartWatching();
}

void TPTCustomShellList::FillList(ShellFolderPtr folder, const IdList& folderAbs)
{
  // Everything is gathered first and committed only when the fill
  // completes: a failed fill leaves the list's folder as it was.
  // Held from here: what the fill reads of each entry serves the sorts and
  // columns until the next refresh.
  auto batch = std::make_unique<FolderBatch>(folder);
  std::unique_ptr<EnumIdList> items;
  // A folder that cannot be listed says why (the list stays empty).
  const HRESULT enumerated =
      folder->EnumObjects(SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN, items);
  if (Failed(enumerated))
    PTRaiseSysError(enumerated);
  std::vector<std::pair<IdList, std::uint32_t>> accepted;
  accepted.reserve(500);
  IdList item;
  HRESULT hr;
  // Next gives S_OK for each item and S_FALSE at the end; any other code is an enumeration error
  // and aborts the fill before anything is committed.
  while ((hr = items->Next(item)) == S_OK) {
    std::uint32_t a = 0;
    if (AcceptItem(folder, folderAbs, item, a))
      accepted.emplace_back(item, a);
  }
  if (hr != S_FALSE)
    PTRaiseSysError(hr);
  m_snapshot = std::move(batch);
  m_shellFolder = folder;
  m_folderList = folderAbs;
  m_model->setColumns(DefaultColumns());
  // Widths are reset from the column specs on every fill, so widths the user dragged do not carry
  // over to the next folder.
  for (int i = 0; i < 4; ++i)
    setColumnWidth(i, m_model->columns()[static_cast<size_t>(i)].width);
  std::vector<std::unique_ptr<TPTShListData>> rows;
  rows.reserve(accepted.size());
  for (const auto& [rel, a] : accepted)
    rows.push_back(std::make_unique<TPTShListData>(this, rel, a));
  m_model->setRows(std::move(rows));
  SortItems();
  if (m_model->rowCount() > 0) // item 0 has the focus, not the selection
    selectionModel()->setCurrentIndex(m_model->index(0, 0), QItemSelectionModel::NoUpdate);
  // Fires only after the rows are set, sorted and given a focus row.
  if (OnFillComplete)
    OnFillComplete();
}

bool TPTCustomShellList::AcceptItem(ShellFolderPtr folder, const IdList& folderAbs,
                                    const IdList& item, std::uint32_t& attributes)
{
  // The mask sets which bits are asked about; the answer comes back in place and is kept by the
  // caller as the row's FillAttributes.
  attributes = 0xF20B0000u;
  const HRESULT hr = folder->GetAttributesOf({item}, attributes);
  // An entry deleted between the listing and the question about it is no
  // longer there: it is not listed as an item without attributes.
  if (entryGone(hr))
    return false;
  // Without the virtual-folders option, only file-system items and folders that lead to them are
  // listed.
  bool accept =
      (Options & ptsloVirtualFolders) || (attributes & (SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR));
  // Folders on disk are file-system ancestors here as well, so a file folder
  // is any folder on disk.
  const bool fileFolder = (attributes & SFGAO_FOLDER) && (attributes & SFGAO_FILESYSTEM);
  // A file folder is hidden when that option is set and a tree is linked, or whenever
  // HideFileFolders is set.
  if (fileFolder && (((Options & ptsloHideFileFoldersWithTree) && m_tree) || HideFileFolders))
    accept = false;
  // A symbolic link is the file it leads to for every program, so it is
  // always listed (with the link overlay); the items a user rarely wants to
  // see are launchers, which ShowLinks lets in.
  if (accept && !ShowLinks && !(attributes & SFGAO_FOLDER) && isLauncher(folder->itemPath(item)))
    accept = false;
  return accept && DoAddItem(folder, folderAbs, attributes, item);
}

bool TPTCustomShellList::DoAddItem(ShellFolderPtr folder, const IdList& folderAbs,
                                   std::uint32_t attributes, const IdList& item)
{
  bool answer = true;
  // Folders are never filtered, and m_nameSet exists only during a fill or update with a mask in
  // force; the name matched is the last path segment, decoded with the file-system encoding.
  if (m_nameSet && !(attributes & SFGAO_FOLDER)) {
    const QByteArray path = folder->itemPath(item);
    answer = MatchesMask(QFile::decodeName(path.mid(path.lastIndexOf('/') + 1)), attributes);
  }
  // The hook sees only items still accepted and can set answer to false to drop one.
  if (OnAddItem && answer)
    OnAddItem(folder, folderAbs, item, attributes, answer);
  return answer;
}

void TPTCustomShellList::BuildMaskSet()
{
  // Builds the set of uppercased file names in the folder that match any pattern in FileMasks,
  // reading the directory directly; FileMask decides whether filtering applies, and FileMasks
  // supplies the patterns. For example, "*.txt" over a.TXT and b.png gives {"A.TXT"}.
  m_nameSet.reset();
  const QByteArray path = PTIdListToPathBytes(m_folder.GetIdList());
  if (path.isEmpty() || !maskInForce(FileMask))
    return;
  QSet<QString> names;
  for (const QString& pattern : std::as_const(FileMasks)) {
    const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern),
                                QRegularExpression::CaseInsensitiveOption);
    // The directory is read once per pattern; a pattern whose open fails adds no names, and if
    // every open fails the set is empty, so no file passes.
    DIR* d = opendir(path.constData());
    if (!d)
      continue;
    while (dirent* e = readdir(d)) {
      const QByteArray raw(e->d_name);
      struct stat st;
      if (raw == "." || raw == ".." || stat((path + '/' + raw).constData(), &st) != 0 ||
          S_ISDIR(st.st_mode))
        continue;
      const QString name = QFile::decodeName(raw);
      if (re.match(name).hasMatch())
        names.insert(name.toUpper());
    }
    closedir(d);
  }
  m_nameSet = names;
}

bool TPTCustomShellList::MatchesMask(const QString& name, std::uint32_t attributes) const
{
  // Folders always match; uppercasing both sides makes the name test case-insensitive, so "a.txt"
  // finds "A.TXT".
  return (attributes & SFGAO_FOLDER) || (m_nameSet && m_nameSet->contains(name.toUpper()));
}

void TPTCustomShellList::SortItems()
{
  ShellFolderPtr folder = m_shellFolder;
  if (!folder)
    return;
  // m_sortColumn is 1-based and signed: 2 sorts column index 1 ascending and -2 sorts it
  // descending.
  const int column = std::abs(m_sortColumn) - 1;
  const auto c = static_cast<size_t>(column);
  const bool descending = m_sortColumn < 0;
  const int n = m_model->rowCount();
  // Keys are read once per item and column and kept until the items
  // change; folders that cannot make them are asked pair by pair.
  bool made = true;
  // Keys count as ready only when every row's stamp for this column equals the current generation;
  // a single stale row makes all keys be read again.
  for (int r = 0; r < n && made; ++r)
    made = m_model->row(r)->SortKeyMade[c] == m_keyGeneration;
  if (!made) {
    FolderBatch batch(folder);
    std::vector<IdList> items;
    items.reserve(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r)
      items.push_back(m_model->row(r)->RelIdList);
    // Every column's keys at once: the items are read once, and a sort by
    // another column then only compares.
    std::array<std::vector<SortKey>, 4> keys;
    // Falls back to one CompareIDs call per comparison when the folder gives no bulk keys or gives
    // a key vector of the wrong length; a failed comparison counts as equal.
    if (Failed(folder->AllSortKeys(items, keys)) ||
        std::any_of(keys.begin(), keys.end(),
                    [&](const std::vector<SortKey>& k) { return k.size() != items.size(); })) {
      m_model->sortBy([&](TPTShListData* a, TPTShListData* b) {
        const HRESULT hr = folder->CompareIDs(column, a->RelIdList, b->RelIdList);
        const int order = Failed(hr) ? 0 : compareOrder(hr);
        return descending ? order > 0 : order < 0;
      });
      return;
    }
    for (int r = 0; r < n; ++r) {
      TPTShListData* d = m_model->row(r);
      for (size_t k = 0; k < 4; ++k) {
        d->SortKeys[k] = std::move(keys[k][static_cast<size_t>(r)]);
        d->SortKeyMade[k] = m_keyGeneration;
      }
    }
  }
  // Pointers to the keys are taken once so the comparator does not look rows up on each
  // comparison; the rows do not move until reorder.
  std::vector<const SortKey*> keys(static_cast<size_t>(n));
  std::vector<int> order(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    keys[static_cast<size_t>(i)] = &m_model->row(i)->SortKeys[c];
    order[static_cast<size_t>(i)] = i;
  }
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    const int o = compareSortKeys(*keys[static_cast<size_t>(a)], *keys[static_cast<size_t>(b)]);
    return descending ? o > 0 : o < 0;
  });
  m_model->reorder(order);
}

void TPTCustomShellList::SetSortColumn(int value)
{
  m_sortColumn = value;
  SortItems();
}

void TPTCustomShellList::ColClick(int index)
{
  // Clicking the sorted column flips its sign, and another column starts ascending: sorted by
  // section 1 (value 2), a second click gives -2, and a click on section 0 gives 1.
  m_sortColumn = (index + 1 == m_sortColumn) ? -m_sortColumn : index + 1;
  SortItems();
}

void TPTCustomShellList::UpdateItems()
{
  // Unlike RefreshList, this leaves m_folderDeferred alone, so RunDeferredRefresh later only
  // updates unless a refill was also asked for.
  if (Dragging || state() == QAbstractItemView::EditingState) {
    RefreshDeferred = true;
    return;
  }
  if (!m_shellFolder)
    return;
  m_snapshot.reset(); // what changed on disk is read afresh
  ++m_keyGeneration;
  m_snapshot = std::make_unique<FolderBatch>(m_shellFolder);
  BuildMaskSet();
  // Rows are scanned from the end so that deleting row r does not shift rows not yet visited.
  for (int r = m_model->rowCount() - 1; r >= 0; --r) {
    TPTShListData* data = m_model->row(r);
    // An entry replaced under the same name by one of another kind (a folder
    // by a file, a link by what it pointed to) is listed afresh below, with
    // its new attributes, icon and texts.
    constexpr std::uint32_t kind = SFGAO_FOLDER | SFGAO_LINK;
    std::uint32_t a = kind;
    // Only the folder and link bits are asked for; a failed query or a change in either bit drops
    // the row. For example, a file replaced by a folder of the same name gains the folder bit, the
    // XOR sets it, and the row is dropped and added again below.
    if (Failed(m_shellFolder->GetAttributesOf({data->RelIdList}, a)) ||
        ((a ^ data->FillAttributes) & kind))
      deleteRow(r);
  }
  // The items listed, by their bytes: a name is equal only to itself, so a
  // set finds them without comparing every pair.
  QSet<QByteArray> listed;
  for (int r = 0; r < m_model->rowCount(); ++r)
    listed.insert(m_model->row(r)->RelIdList.bytes());
  std::unique_ptr<EnumIdList> items;
  // If enumeration fails only the pruning stands; new items are appended after the existing rows,
  // and no sort is run here.
  if (Succeeded(m_shellFolder->EnumObjects(
          SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN, items))) {
    IdList item;
    while (items->Next(item) == S_OK) {
      if (listed.contains(item.bytes()))
        continue;
      std::uint32_t a = 0;
      if (AcceptItem(m_shellFolder, m_folderList, item, a)) {
        m_model->append(std::make_unique<TPTShListData>(this, item, a));
        listed.insert(item.bytes());
      }
    }
  }
  m_nameSet.reset();
}

void TPTCustomShellList::deleteRow(int row)
{
  // The hook runs before removal, while the row's data still exists.
  if (OnDeleteItem)
    OnDeleteItem(row, m_model->row(row));
  m_model->take(row);
}

void TPTCustomShellList::StartWatching()
{
  // One watcher thread is created on first use and reused; later calls close its old watches and
  // add the current folder's path, and a folder without a file-system path is not watched.
  m_refreshTimer.stop();
  if (m_changeThread)
    m_changeThread->CloseAllWatches();
  else
    m_changeThread = std::make_unique<TChangeHandlerThread>(this);
  const QByteArray path = m_shellFolder ? m_shellFolder->fsPath() : QByteArray();
  if (!path.isEmpty())
    m_changeThread->AddWatch(path);
}

bool TPTCustomShellList::event(QEvent* e)
{
  // Notices from the watcher thread arrive as custom events, and MessageReceived is called for
  // each before any of them is filtered.
  if (e->type() == changeEventType()) {
    if (m_changeThread)
      m_changeThread->MessageReceived();
    // A change during the list's own drag is its own doing too (a move out
    // of the folder, say): it is shown when the drag ends, not dropped.
    if (Dragging) {
      RefreshDeferred = true;
      return true;
    }
    // A rename by this list sets this flag so that the one notice it causes is swallowed;
    // EndLabelEdit has already updated the row.
    if (IgnoreNextChange) {
      IgnoreNextChange = false;
      return true;
    }
    m_refreshTimer.stop();
    // Restarting the timer folds a burst of notices into one update; the delay depends on whether
    // the list has focus.
    m_refreshTimer.setInterval(ChangeCoalescer::delayFor(hasFocus()));
    m_refreshTimer.start();
    return true;
  }
  if (e->type() == editByNameEventType()) {
    EditPendingName();
    return true;
  }
  return TPTCustomListView::event(e);
}

void TPTCustomShellList::RefreshTimer()
{
  // Stopping the timer first keeps FlushPendingRefresh from calling back into RefreshTimer, and
  // the flush runs under SyncDepth, so a locator change it causes only leads to the update below
  // and not to a full refill.
  m_refreshTimer.stop();
  {
    DepthGuard guard(SyncDepth);
    FlushPendingRefresh(true);
  }
  UpdateItems();
  // The folder deleted (and perhaps made again under its name) took its
  // watch along: the folder now at the path is watched.
  if ((Options & ptsloDynamicRefresh) && m_changeThread && m_changeThread->watchCount() == 0)
    StartWatching();
}

void TPTCustomShellList::FlushPendingRefresh(bool linked)
{
  // Runs a pending timed update at once instead of waiting; when linked, the tree's pending sync
  // goes first.
  if (linked && m_tree)
    m_tree->FlushPendingSync(false);
  if (m_refreshTimer.isActive())
    RefreshTimer();
}

QList<int> TPTCustomShellList::selectedRows() const
{
  QList<int> rows;
  if (!selectionModel())
    return rows;
  for (const QModelIndex& i : selectionModel()->selectedRows())
    rows.append(i.row());
  // Ascending order, so rows.first() is the topmost selected row.
  std::sort(rows.begin(), rows.end());
  return rows;
}

// Prefers the current row when it is among the selected rows, otherwise the lowest selected row;
// null when nothing is selected.
TPTShListData* TPTCustomShellList::SelectedData() const
{
  const QList<int> rows = selectedRows();
  if (rows.isEmpty())
    return nullptr;
  const QModelIndex current = currentIndex();
  if (current.isValid() && rows.contains(current.row()))
    return m_model->row(current.row());
  return m_model->row(rows.first());
}

std::vector<IdList> TPTCustomShellList::selectionLists() const
{
  std::vector<IdList> out;
  for (int r : selectedRows())
    out.push_back(m_model->row(r)->RelIdList);
  return out;
}

std::uint32_t TPTCustomShellList::SelectionEffects()
{
  const std::vector<IdList> items = selectionLists();
  if (items.empty() || !m_shellFolder)
    return 0;
  // Items deleted since the list was filled are left out of the drag.
  std::uint32_t a = 7;
  PTCheck(presentAttributes(*m_shellFolder, items, a));
  // Only the low three bits of the answer are returned, and StartListDrag turns them into drop
  // actions; PTCheck throws if the query fails.
  return a & 7;
}

void TPTCustomShellList::SelectAll()
{
  selectAll();
}

// ---- commands ----

void TPTCustomShellList::GoUp(int levels)
{
  // A linked tree moves itself, a combo is stepped up and its folder copied into the locator, and
  // a bare list drops the last levels of its own id list; with an empty folder list nothing
  // happens.
  if (Options & ptsloNoNavigation)
    return;
  if (m_tree) {
    m_tree->SelectParentFolder();
  } else if (m_combo) {
    ComboGoUp(*m_combo);
    m_folder.SetIdList(m_combo->Folder.GetIdList());
  } else if (m_folderList.count() >= 1) {
    m_folder.SetIdList(TPTIdListArray(m_folderList).WithoutLast(levels));
  }
}

void TPTCustomShellList::OpenFolder(const IdList& absIdList)
{
  if (Options & ptsloNoNavigation)
    return;
  // The rows are cleared at once, so the old folder's items are gone before the new folder is set.
  m_model->clear();
  if (m_tree)
    m_tree->Folder().SetIdList(absIdList);
  else if (m_combo)
    ComboLocator(*m_combo).SetIdList(absIdList);
  if (!m_tree)
    m_folder.SetIdList(absIdList); // the stand-in combo tells the list nothing
}

void TPTCustomShellList::OpenItem(int row)
{
  // Tries in order: an item that binds as a folder opens in place, then a link whose target is a
  // directory, then the OnOpenItem hook, and last the item's default menu verb.
  FlushPendingRefresh(true);
  TPTShListData* data = m_model->row(row);
  if (!data || !m_shellFolder)
    return;
  CursorGuard cursor;
  const IdList abs = data->AbsoluteList();
  ShellFolderPtr sub;
  if (Succeeded(m_shellFolder->BindToObject(data->RelIdList, sub))) {
    OpenFolder(abs);
    return;
  }
  if (data->IsLink() && FollowLinkToFolder(data))
    return;
  bool handled = false;
  if (OnOpenItem)
    OnOpenItem(handled);
  if (!handled)
    InvokeDefaultVerb(data);
}

// Returns false without an error when the link cannot be read, its target is not an existing
// directory, or the target path gives no id list; OpenItem then falls through to the hook.
bool TPTCustomShellList::FollowLinkToFolder(TPTShListData* data)
{
  TPTShellLinkInfo info;
  if (Failed(PTReadShellLink(data->Path(), info, false)))
    return false;
  struct stat st;
  if (stat(QFile::encodeName(info.Path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
    return false;
  IdList list;
  if (Failed(PTPathToIdList(info.Path, list)))
    return false;
  OpenFolder(list);
  return true;
}

// Menu ids are offset by kShellFirstId when queried, so the offset is removed before invoking;
// S_FALSE means no default entry, and PTCheck throws when no menu can be built.
HRESULT TPTCustomShellList::InvokeDefaultVerb(TPTShListData* data)
{
  std::shared_ptr<TPTContextMenu> menu;
  PTCheck(PTQueryContextMenu(m_shellFolder, {data->RelIdList}, window(), menu));
  for (const ShellMenuItem& item : menu->QueryContextMenu(kShellFirstId, CMF_EXPLORE))
    if (item.isDefault && item.id >= kShellFirstId)
      return menu->InvokeCommand(item.id - kShellFirstId);
  return S_FALSE;
}

void TPTCustomShellList::OpenSelection()
{
  FlushPendingRefresh(true);
  const std::vector<IdList> items = selectionLists();
  // Several items run the default command of one multi-item menu as a single shell action; one
  // item goes through OpenItem so folders and links open in place, and with nothing selected
  // nothing happens.
  if (items.size() > 1) {
    std::shared_ptr<TPTContextMenu> menu;
    PTCheck(PTQueryContextMenu(m_shellFolder, items, window(), menu));
    for (const ShellMenuItem& item : menu->QueryContextMenu(kShellFirstId, CMF_EXPLORE))
      if (item.isDefault && item.id >= kShellFirstId) {
        menu->InvokeCommand(item.id - kShellFirstId);
        break;
      }
    return;
  }
  const QList<int> rows = selectedRows();
  if (!rows.isEmpty())
    OpenItem(rows.first());
}

HRESULT TPTCustomShellList::InvokeSelectionVerb(const QString& verb)
{
  // Returns S_FALSE when there is no selection, folder or menu, otherwise the verb's result; a
  // rename from the menu comes back through OnRename and edits the current row in place.
  const std::vector<IdList> items = selectionLists();
  if (items.empty() || !m_shellFolder)
    return S_FALSE;
  std::shared_ptr<TPTContextMenu> menu;
  if (Failed(PTQueryContextMenu(m_shellFolder, items, window(), menu)))
    return S_FALSE;
  menu->OnRename = [this] {
    if (currentIndex().isValid())
      EditLabel(currentIndex().row());
  };
  return menu->InvokeVerb(verb);
}

// Targets the shown folder itself as an item of its parent, so a paste lands in it whatever is
// selected; PTCheck throws when there is no parent or no menu.
HRESULT TPTCustomShellList::InvokeFolderVerb(const QString& verb)
{
  // The folder's own menu, as an item of its parent.
  ShellFolderPtr parent;
  IdList parentList, item;
  PTCheck(PTBindToParent(m_folderList, parent, parentList, item));
  std::shared_ptr<TPTContextMenu> menu;
  PTCheck(PTQueryContextMenu(parent, {item}, window(), menu));
  return menu->InvokeVerb(verb);
}

void TPTCustomShellList::ShowContextMenu(QPoint point)
{
  const std::vector<IdList> items = selectionLists();
  if (items.empty() || !m_shellFolder)
    return;
  std::shared_ptr<TPTContextMenu> menu;
  if (Failed(PTQueryContextMenu(m_shellFolder, items, window(), menu)))
    return;
  menu->OnRename = [this] {
    if (currentIndex().isValid())
      EditLabel(currentIndex().row());
  };
  const QList<ShellMenuItem> entries = menu->QueryContextMenu(kShellFirstId, CMF_EXPLORE);
  // The Send To entries are listed again before each popup, so the menu shows the current ones.
  PTListSendTo(sendToFolderPath(), {QStringLiteral("*")}, sendToList());
  const int id = MenuRunner::instance().run(
      entries, sendToMenuEntries(), viewport()->mapToGlobal(point),
      [this](const QString& hint) {
        if (OnPopupHint)
          OnPopupHint(hint);
      },
      this);
  // Ids from kShellFirstId up go to the shell menu, lower ids from kSendToFirstId up to Send To,
  // and any positive id triggers ShowOwnChanges.
  if (id >= kShellFirstId)
    menu->InvokeCommand(id - kShellFirstId);
  else if (id >= kSendToFirstId)
    SendSelectionTo(id - kSendToFirstId);
  if (id > 0)
    ShowOwnChanges();
}

void TPTCustomShellList::ShowOwnChanges()
{
  // What the list did itself is shown now, not when the change notice (if
  // any comes) has waited out its delay.
  if (m_shellFolder)
    UpdateItems();
}

void TPTCustomShellList::SendSelectionTo(int index)
{
  const QList<SendToEntry> entries = sendToMenuEntries();
  // An index outside the current Send To entries, or no folder, does nothing.
  if (index < 0 || index >= entries.size() || !m_shellFolder)
    return;
  auto object = TPTDataObject::TDataObject_shlv(m_folderList, m_shellFolder, selectionLists());
  PTDropOnSendTo(entries[index].name, *object);
}

void TPTCustomShellList::QueryPopup(const QModelIndex&, QPoint point, QMenu*& menu)
{
  // When the shell menu is shown, menu is cleared so the caller has no menu of its own to show;
  // during a drag the popup is left as it is.
  if ((Options & ptsloContextMenus) && !Dragging) {
    ShowContextMenu(point);
    menu = nullptr;
  }
}

// Returns whether the view really entered editing: a row that cannot be renamed, or whose editor
// did not open, gives false.
bool TPTCustomShellList::EditLabel(int row)
{
  TPTShListData* data = m_model->row(row);
  if (!data || !data->CanRename())
    return false;
  const QModelIndex index = m_model->index(row, 0);
  setCurrentIndex(index);
  edit(index);
  return state() == QAbstractItemView::EditingState;
}

bool TPTCustomShellList::EndLabelEdit(int row, const QString& newText)
{
  TPTShListData* data = m_model->row(row);
  if (!data || !m_shellFolder)
    return false;
  QString text = newText;
  // OnEdited may change the text that is then used as the new name.
  if (OnEdited)
    OnEdited(row, text);
  bool ok = false;
  {
    CursorGuard cursor;
    // Set before the rename so the watcher notice it causes is swallowed in event().
    IgnoreNextChange = true;
    IdList newItem;
    const HRESULT hr = m_shellFolder->SetNameOf(data->RelIdList, text, newItem);
    if (Succeeded(hr)) {
      data->SetRelativeList(newItem);
      // The row keeps its place; only the next sort reads fresh keys.
      ++m_keyGeneration; // a new name has no rank among the others
      ok = true;
    } else {
      // No change will come from a rename that did not happen.
      IgnoreNextChange = false;
      // The refusal is shown instead of thrown, so the edit ends normally and setData returns
      // false.
      platform::Dialogs::instance().showMessage(
          renameRefusalMessage(*m_shellFolder, data->DisplayName(), text, hr));
      takeKeysBack(this);
      noteMessageDuringInput();
    }
    m_model->rowChanged(row);
  }
  // Held-back refreshes run here only if the view has already left the editing state; otherwise
  // the editor's close signal runs them.
  RunDeferredRefresh();
  return ok;
}

// Edits the first row whose display name equals PendingEditName; when no row matches nothing
// happens.
void TPTCustomShellList::EditPendingName()
{
  for (int r = 0; r < m_model->rowCount(); ++r)
    if (m_model->row(r)->DisplayName() == PendingEditName) {
      setFocus();
      EditLabel(r);
      return;
    }
}

void TPTCustomShellList::keyPressEvent(QKeyEvent* event)
{
  // The popup key, keys typed into an open editor, and every key when default handling is off all
  // go straight to the base view.
  if (isPopupKey(event->key(), event->modifiers()) || state() == QAbstractItemView::EditingState ||
      !(Options & ptsloDefaultKeyHandling)) {
    TPTCustomListView::keyPressEvent(event);
    return;
  }
  // The keypad modifier is ignored so the pad's Enter and Delete act like the main keys; shortcuts
  // need exactly no modifier or exactly Control.
  const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
  const bool none = mods == Qt::NoModifier, ctrl = mods == Qt::ControlModifier;
  switch (event->key()) {
  case Qt::Key_A:
    if (ctrl)
      return SelectAll();
    break;
  case Qt::Key_F5:
    if (none)
      return RefreshList();
    break;
  case Qt::Key_Delete:
    if (none) {
      InvokeSelectionVerb(QStringLiteral("delete"));
      // Delete and paste change the folder, so the rows are updated at once; copy and cut do not.
      ShowOwnChanges();
      return;
    }
    break;
  case Qt::Key_C:
    if (ctrl) {
      InvokeSelectionVerb(QStringLiteral("copy"));
      return;
    }
    break;
  case Qt::Key_X:
    if (ctrl) {
      InvokeSelectionVerb(QStringLiteral("cut"));
      return;
    }
    break;
  case Qt::Key_V:
    if (ctrl) {
      InvokeFolderVerb(QStringLiteral("paste"));
      ShowOwnChanges();
      return;
    }
    break;
  case Qt::Key_F2:
    if (none) {
      // Only an item the user sees chosen: the focus frame alone is easy
      // to miss.
      if (currentIndex().isValid() && selectionModel()->isSelected(currentIndex()))
        EditLabel(currentIndex().row());
      return;
    }
    break;
  // Backspace and Enter act whatever modifiers are held.
  case Qt::Key_Backspace:
    GoUp(1);
    return;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    OpenSelection();
    return;
  default:
    break;
  }
  TPTCustomListView::keyPressEvent(event);
}

void TPTCustomShellList::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
  TPTCustomListView::closeEditor(editor, withoutNextEditor(hint));
}

void TPTCustomShellList::mouseDoubleClickEvent(QMouseEvent* event)
{
  TPTCustomListView::mouseDoubleClickEvent(event);
  // The base handling runs first; only a left-button double-click opens the selection.
  if (event->button() == Qt::LeftButton)
    OpenSelection();
}

CustomDrawResult TPTCustomShellList::CustomDraw(unsigned stage, const QModelIndex& item,
                                                const QFont& font, const QColor& text,
                                                const QColor& back, bool& made)
{
  made = true;
  auto cd = CreateCustomDraw(stage, font, text, back);
  const QModelIndex index = (stage & 0x10000) ? item : QModelIndex();
  TPTShListData* data = index.isValid() ? m_model->row(index.row()) : nullptr;
  if (OnCustomDrawShEx)
    OnCustomDrawShEx(*cd, index, data);
  if (OnCustomDrawSh && cd->Stage() == 4)
    OnCustomDrawSh(*cd, index, data);
  CustomDrawResult r = cd->Apply();
  // At prepaint, item-draw notices are requested whatever the handlers set.
  if (stage & CDDS_PREPAINT)
    r.flags |= CDRF_NOTIFYITEMDRAW;
  return r;
}

// ---- drag and drop ----

void TPTCustomShellList::SetDropRow(int row)
{
  // Repaints only when the highlighted row really changes.
  if (row == m_dropRow)
    return;
  m_dropRow = row;
  viewport()->update();
}

std::unique_ptr<ShellDropTarget> TPTCustomShellList::DropTargetAt(QPoint screen, int* row,
                                                                  bool* ownBackground)
{
  // Over a row, that item is the target; over empty space during the list's own drag there is no
  // target and ownBackground is set; otherwise the shown folder is the target.
  const QModelIndex index = indexAt(viewport()->mapFromGlobal(screen));
  *row = index.isValid() ? index.row() : -1;
  *ownBackground = false;
  if (index.isValid())
    return ShellDropTarget::forItem(m_shellFolder, m_model->row(index.row())->RelIdList);
  if (Dragging) {
    *ownBackground = true;
    return nullptr;
  }
  return ShellDropTarget::forFolder(m_shellFolder);
}

HRESULT TPTCustomShellList::ListDragEnter(const QMimeData* data, unsigned keyState, QPoint screen,
                                          unsigned& effect)
{
  // Kept because the later over-events get no data of their own.
  m_heldData = data;
  m_entryKeys = keyState;
  m_lastDragPoint = viewport()->mapFromGlobal(screen);
  m_scrollTimer.start();
  int row = -1;
  bool own = false;
  auto target = DropTargetAt(screen, &row, &own);
  if (own && (keyState & MK_RBUTTON)) {
    effect = DROPEFFECT_COPY; // a right drag onto its own background copies
    SetDropRow(-1);
    return S_OK;
  }
  SetDropRow(-1);
  if (!target) {
    effect = DROPEFFECT_NONE;
    return S_OK;
  }
  // A fresh target is made for each event, so it is entered and left at once and only its effect
  // answer is kept; the row is highlighted only when the target accepts.
  const HRESULT hr = target->DragEnter(data, keyState, screen, effect);
  target->DragLeave();
  if (effect != DROPEFFECT_NONE)
    SetDropRow(row);
  return hr;
}

HRESULT TPTCustomShellList::ListDragOver(unsigned keyState, QPoint screen, unsigned& effect)
{
  m_lastDragPoint = viewport()->mapFromGlobal(screen);
  int row = -1;
  bool own = false;
  auto target = DropTargetAt(screen, &row, &own);
  if (own && (keyState & MK_RBUTTON)) {
    effect = DROPEFFECT_COPY;
    SetDropRow(-1);
    return S_OK;
  }
  HRESULT hr = S_OK;
  if (target) {
    // Each over-event enters a new target with the data held from the enter event before asking
    // for its effect.
    target->DragEnter(m_heldData, keyState, screen, effect);
    hr = target->DragOver(keyState, screen, effect);
    target->DragLeave();
    SetDropRow(effect == DROPEFFECT_NONE ? -1 : row);
  } else {
    effect = DROPEFFECT_NONE;
    SetDropRow(-1);
  }
  // The scroll bit is added in every case, so the pointer keeps scrolling the list even where
  // nothing can be dropped.
  effect |= DROPEFFECT_SCROLL;
  return hr;
}

void TPTCustomShellList::ListDragLeave()
{
  m_heldData = nullptr;
  m_scrollTimer.stop();
  SetDropRow(-1);
}

HRESULT TPTCustomShellList::ListDrop(const QMimeData* data, unsigned keyState, QPoint screen,
                                     unsigned& effect)
{
  int row = -1;
  bool own = false;
  auto target = DropTargetAt(screen, &row, &own);
  unsigned offered = effect;
  // The right-button test uses the keys recorded at entry, and those button bits are added back
  // below so the target sees which button dragged.
  if (own && (m_entryKeys & MK_RBUTTON)) {
    // Own items onto the own background with the right button: into the
    // current folder, but never as a move.
    offered &= ~DROPEFFECT_MOVE;
    target = ShellDropTarget::forFolder(m_shellFolder);
  }
  HRESULT hr = S_OK;
  effect = DROPEFFECT_NONE; // no target: no action is reported
  if (target) {
    keyState |= m_entryKeys & (MK_LBUTTON | MK_RBUTTON);
    // Enter and Over are replayed on the fresh target, with their answers going to a scratch
    // value; the drop offers only the effects both offered and allowed for the data.
    unsigned scratch = offered;
    target->DragEnter(data, keyState, screen, scratch);
    target->DragOver(keyState, screen, scratch);
    unsigned drop = offered & AllowedDropEffects(data);
    hr = target->Drop(data, keyState, screen, drop);
    effect = drop;
  }
  ListDragLeave();
  if (target)
    ShowOwnChanges();
  return hr;
}

void TPTCustomShellList::DragScrollTick()
{
  dragScrollStep(this, m_lastDragPoint);
}

void TPTCustomShellList::StartListDrag(Qt::MouseButton button)
{
  if (selectionLists().empty() || !m_shellFolder)
    return;
  // Dragging holds off every refresh for the whole drag; on an exception both flags are cleared
  // before rethrowing so later refreshes are not left deferred.
  Dragging = true;
  try {
    const unsigned allowed = SelectionEffects();
    auto object = TPTDataObject::TDataObject_shlv(m_folderList, m_shellFolder, selectionLists());
    DragRunner::instance().run(this, object->toMimeData(), dropActionsFrom(allowed), button);
  } catch (...) {
    Dragging = false;
    RefreshDeferred = false;
    throw;
  }
  // A refresh held back during the drag becomes a full RefreshList.
  const bool deferred = RefreshDeferred;
  Dragging = false;
  RefreshDeferred = false;
  m_folderDeferred = false;
  if (deferred)
    RefreshList();
  else
    ShowOwnChanges(); // a drop elsewhere may have moved the items away
}

void TPTCustomShellList::startDrag(Qt::DropActions)
{
  // The actions Qt offers are ignored; a left-button drag starts only with the OLE drag option.
  if (Options & ptsloOleDrag)
    StartListDrag(Qt::LeftButton);
}

void TPTCustomShellList::showEvent(QShowEvent* event)
{
  TPTCustomListView::showEvent(event);
  // A list that fills itself shows its folder (the desktop when none was
  // set) when it first shows, unless something filled it before.
  if ((Options & ptsloAutoFill) && !m_shellFolder && !m_tree)
    RefreshList();
}

void TPTCustomShellList::RightDragStart(QPoint)
{
  if (Options & ptsloOleDrag)
    StartListDrag(Qt::RightButton);
}

void TPTCustomShellList::dragEnterEvent(QDragEnterEvent* event)
{
  // Whether drops are accepted at all is decided by the OLE drop option passed to the helper.
  handleDragEnter(this, event, bool(Options & ptsloOleDrop),
                  [this](const QMimeData* d, unsigned k, QPoint p, unsigned& e) {
                    return ListDragEnter(d, k, p, e);
                  });
}

void TPTCustomShellList::dragMoveEvent(QDragMoveEvent* event)
{
  handleDragMove(this, event,
                 [this](unsigned k, QPoint p, unsigned& e) { return ListDragOver(k, p, e); });
}

void TPTCustomShellList::dragLeaveEvent(QDragLeaveEvent* event)
{
  ListDragLeave();
  handleDragLeave(this);
  event->accept();
}

void TPTCustomShellList::dropEvent(QDropEvent* event)
{
  handleDrop(this, event, [this](const QMimeData* d, unsigned k, QPoint p, unsigned& e) {
    return ListDrop(d, k, p, e);
  });
}

} // namespace shell
