#pragma once

#include "IdList.h"
#include "ShellResult.h"
#include "platform/filecore/FileCore.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace shell {

// Attribute bits, with the shell's values.
enum : std::uint32_t {
  SFGAO_CANCOPY = 0x1,
  SFGAO_CANMOVE = 0x2,
  SFGAO_CANLINK = 0x4,
  SFGAO_CANRENAME = 0x10,
  SFGAO_CANDELETE = 0x20,
  SFGAO_LINK = 0x10000,
  SFGAO_SHARE = 0x20000,
  SFGAO_READONLY = 0x40000,
  SFGAO_HIDDEN = 0x80000,
  SFGAO_GHOSTED = 0x80000,
  SFGAO_VALIDATE = 0x1000000,
  SFGAO_REMOVABLE = 0x2000000,
  SFGAO_FILESYSANCESTOR = 0x10000000,
  SFGAO_FOLDER = 0x20000000,
  SFGAO_FILESYSTEM = 0x40000000,
  SFGAO_HASSUBFOLDER = 0x80000000,
};

// Enumeration flags.
enum : unsigned {
  SHCONTF_FOLDERS = 0x20,
  SHCONTF_NONFOLDERS = 0x40,
  SHCONTF_INCLUDEHIDDEN = 0x80,
};

enum TPTDisplayNameKind { ptdnNormal = 0, ptdnInFolder = 1, ptdnForParsing = 2 };

// Columns the list compares by (column 0 is the name).
enum CompareColumn { ccName = 0, ccSize = 1, ccType = 2, ccModified = 3 };

// Virtual ids of the namespace's own items.
inline const QByteArray kComputerId = QByteArrayLiteral("computer");
inline const QByteArray kHomeId = QByteArrayLiteral("home");

struct ItemDetails {
  bool folder = false;
  qint64 size = 0;
  QString typeName;
  qint64 modifiedSecs = 0; // seconds since the epoch; a date is made only to be shown
};

// What a compare by one column reads of an item, read once so that a sort
// of many items compares these instead of asking the folder per pair.
// compareSortKeys of two keys answers as the folder's CompareIDs would.
struct SortKey {
  int group = 0;       // compared first: a lower group comes first
  bool plain = false;  // within its group, ordered by `name` bytes alone
  bool known = false;  // details read; else only the names compare
  bool folder = false; // folders come before files
  qint64 value = 0;    // size, modified seconds, or the rank of the type name
  QString folded;      // the name, case-folded
  QByteArray name;     // the name's bytes, the last tie-break
  // The place of the name in the order of names (folded, then bytes) among
  // a set of names ranked together: two ranked keys compare their ranks
  // instead of their names, which answers the same.
  bool ranked = false;
  quint32 rank = 0;
};
int compareSortKeys(const SortKey& a, const SortKey& b);

// The enumerator of a folder: Next answers S_OK with an item, S_FALSE at the
// end, or a failure.
class EnumIdList {
public:
  virtual ~EnumIdList() = default;
  virtual HRESULT Next(IdList& item) = 0;
};

// An enumerator over a fixed list; it can be told to fail after some items.
class ListEnum : public EnumIdList {
public:
  explicit ListEnum(std::vector<IdList> items, int failAfter = -1, HRESULT failure = E_FAIL)
      : m_items(std::move(items)), m_failAfter(failAfter), m_failure(failure)
  {
  }
  HRESULT Next(IdList& item) override;

private:
  std::vector<IdList> m_items;
  size_t m_pos = 0;
  int m_failAfter;
  HRESULT m_failure;
};

// The attributes several items share: `attributes` comes in as the mask and
// goes out as the AND of every item's bits within it, or 0 when any item
// fails (the failure is returned).
HRESULT combineAttributes(
    const std::vector<IdList>& items, std::uint32_t& attributes,
    const std::function<HRESULT(const IdList& item, std::uint32_t mask, std::uint32_t& out)>& one);

class ShellFolder;
using ShellFolderPtr = std::shared_ptr<ShellFolder>;

// Whether a failure only says the entry is no longer there (deleted or
// moved since its folder was listed), which is skipped rather than reported.
bool entryGone(HRESULT hr);

// The attributes the items still there share, as GetAttributesOf answers
// them; items that are gone are left out (0 when none is left). Any other
// failure is returned.
HRESULT presentAttributes(ShellFolder& folder, const std::vector<IdList>& items,
                          std::uint32_t& attributes);

// One folder of the namespace behind one narrow interface. Items are
// relative one-item lists; BindToObject and CompareIDs also take deeper
// relative lists.
class ShellFolder : public std::enable_shared_from_this<ShellFolder> {
public:
  virtual ~ShellFolder() = default;

  virtual IdList absIdList() const = 0;
  // The folder's own path on disk; empty for a virtual folder.
  virtual QByteArray fsPath() const = 0;

  virtual HRESULT EnumObjects(unsigned flags, std::unique_ptr<EnumIdList>& out) = 0;
  // `attributes` comes in as the bits asked for and goes out as the bits the
  // items share (ANDed); a failure answers 0.
  virtual HRESULT GetAttributesOf(const std::vector<IdList>& items, std::uint32_t& attributes) = 0;
  virtual HRESULT GetDisplayNameOf(const IdList& item, TPTDisplayNameKind kind, QString& name) = 0;
  // The result's low 16 bits, read as a signed number: negative when a
  // comes first, 0 for the same item.
  virtual HRESULT CompareIDs(int column, const IdList& a, const IdList& b);
  // Sort keys of single items for a column, in the items' order: comparing
  // two keys with compareSortKeys answers as CompareIDs does. A folder that
  // cannot make them answers E_NOTIMPL (its caller compares pairs then).
  virtual HRESULT SortKeys(int column, const std::vector<IdList>& items,
                           std::vector<SortKey>& keys);
  // The keys of every column (name, size, type, modified) at once, each as
  // SortKeys gives it: a folder that reads each item once for all of them
  // answers sooner than four calls.
  virtual HRESULT AllSortKeys(const std::vector<IdList>& items,
                              std::array<std::vector<SortKey>, 4>& keys);
  virtual HRESULT BindToObject(const IdList& relative, ShellFolderPtr& out) = 0;
  // One name component (raw bytes) to an item of this folder.
  virtual HRESULT ParseDisplayName(const QByteArray& name, IdList& item) = 0;
  // Renames an item; never replaces an existing one.
  virtual HRESULT SetNameOf(const IdList& item, const QString& name, IdList& newItem) = 0;
  // Why the last SetNameOf failed where the walk to the folder refused (a
  // link not followed, or one followed to where its owner may not write);
  // empty (Cause::None) for any other outcome.
  const filecore::Result& renameRefusal() const { return m_refusal; }
  virtual HRESULT CreateFolder(const QByteArray& name) = 0;
  virtual HRESULT GetDetails(const IdList& item, ItemDetails& details) = 0;
  // The item's path on disk as bytes; empty for a virtual item.
  virtual QByteArray itemPath(const IdList& item) const = 0;
  // Whether new folders can be made here (a folder with a path on disk).
  virtual bool canCreateFolders() const { return !fsPath().isEmpty(); }

  // Between these, the folder may answer from what it read before in the
  // batch, so a fill or a sort reads each item from disk once.
  virtual void beginBatch() {}
  virtual void endBatch() {}

protected:
  filecore::Result m_refusal;
  // Compares two single items of this folder by a column.
  virtual HRESULT compareItems(int column, const IdList& a, const IdList& b) = 0;
  // Binds a relative list one item at a time; `bindChild` makes the folder
  // of one item of this folder.
  HRESULT
  bindThrough(const IdList& relative, ShellFolderPtr& out,
              const std::function<HRESULT(const IdList& item, ShellFolderPtr& child)>& bindChild);
  // The name of an item more than one level down, asked of its own folder.
  HRESULT nestedName(const IdList& item, TPTDisplayNameKind kind, QString& name);
};

// A batch of questions to one folder (see beginBatch).
class FolderBatch {
public:
  explicit FolderBatch(ShellFolderPtr folder) : m_folder(std::move(folder))
  {
    if (m_folder)
      m_folder->beginBatch();
  }
  ~FolderBatch()
  {
    if (m_folder)
      m_folder->endBatch();
  }
  FolderBatch(const FolderBatch&) = delete;
  FolderBatch& operator=(const FolderBatch&) = delete;

private:
  ShellFolderPtr m_folder;
};

// The result code of a comparison: the signed low 16 bits.
HRESULT compareResult(int order);
short compareOrder(HRESULT hr);

// A rename text is refused when it holds "/" or NUL or is "", "." or "..".
bool isValidItemName(const QString& name);
// What a refused rename of the item shown as `shown` to `name` says: both
// names, then the naming rule it breaks, else the link the walk refused
// (linkRefusal, the writer's words), else the system's text for the
// failure.
QString refusedNameMessage(const QString& shown, const QString& name, HRESULT hr,
                           const QString& linkRefusal = QString());

// The desktop folder: its virtual children Computer and Home, then the
// entries of the XDG desktop folder (home when there is none).
ShellFolderPtr desktopFolder();
QByteArray desktopDirectory();
QByteArray homeDirectory();

// Tests (and nothing else) register in-memory folders as virtual items of
// the desktop; they are bound, named and queried like the real ones but are
// not listed. A null root unregisters.
void registerVirtualRoot(const QByteArray& id, ShellFolderPtr root, const QString& displayName,
                         std::uint32_t attributes);

// Mount roots from /proc/self/mountinfo text: escapes decoded; pseudo file
// systems, tmpfs under /run, overlay layers and non-folders left out; "/"
// always present; sorted.
QList<QByteArray> parseMountInfo(const QByteArray& text);
QList<QByteArray> mountRoots();
// The mount root that holds a path (whole path components compared).
QByteArray mountRootFor(const QByteArray& path, const QList<QByteArray>& roots);

// The routines of the helper layer.
HRESULT PTBindToFolder(const IdList& absIdList, ShellFolderPtr& folder);
HRESULT PTPathToIdList(const QString& path, IdList& idList);
HRESULT PTPathBytesToIdList(const QByteArray& path, IdList& idList);
QString PTIdListToPath(const IdList& idList);
QByteArray PTIdListToPathBytes(const IdList& idList);
// Special folders by their Windows numbers; PTSpecialFolderLocation masks
// the number to its low 7 bits, specialFolderLocation takes it as it is.
HRESULT specialFolderLocation(int csidl, IdList& idList);
HRESULT PTSpecialFolderLocation(int csidl, IdList& idList);
QString PTSpecialFolderPath(int csidl);
QString sendToFolderPath(); // the suite's data folder + "SendTo", created
// Display names (not parsing names) and the names messages quote follow the
// one rule of platform/ShownText.h: on one line, control characters and
// bytes that are not UTF-8 as escapes (\n, \xE9).
QString oneLineName(const QString& name);
QString shownName(const QByteArray& name); // a name or path by its bytes
QString PTDisplayName(ShellFolderPtr folder, const IdList& relIdList, TPTDisplayNameKind kind);
// Not comparable answers INT_MAX.
int PTCompareAbsIdLists(const IdList& a, const IdList& b);
HRESULT PTBindToParent(const IdList& absIdList, ShellFolderPtr& parentFolder, IdList& parentIdList,
                       IdList& itemIdList);
// Attributes of one absolute item; 0 when the query fails.
std::uint32_t attributesOf(const IdList& absIdList, std::uint32_t mask);

// A shell link here is a symbolic link: IsLink answers whether the item
// itself is one (SFGAO_LINK), and PTReadShellLink reads its target into Path
// (made absolute, not resolved further) and, when asked, its list into
// IdList. The other fields have no Linux source and stay empty; a file that
// is not a symbolic link fails, whatever its name (".lnk" means nothing).
struct TPTShellLinkInfo {
  QString Path;
  QString Reserved;
  QString Description;
  QString Arguments;
  QString IconLocation;
  int IconIndex = 0;
  QString WorkingDirectory;
  int ShowCmd = 0;
  int Hotkey = 0;
  IdList IdList_;
};
HRESULT PTReadShellLink(const QString& fileName, TPTShellLinkInfo& info, bool withIdList);
bool IsLink(const IdList& absIdList);

} // namespace shell
