/*
 * Builds a shell-style namespace over the local file system: a desktop folder at the root that
 * holds virtual Computer and Home items next to the desktop directory's entries, a Computer folder
 * listing mount roots, and directory folders for everything below. An item is an IdList whose
 * elements each carry a kind (Name, Virtual or MountRoot) and a byte payload, and BindToObject
 * walks such a list one element at a time through bindThrough, each folder making the child for
 * its first element. The path-based functions (PTPathBytesToIdList, PTIdListToPathBytes,
 * PTBindToParent) all start from a new desktop folder. Ordering rests on SortKey:
 * DirFolder::makeKeys builds the keys that compareSortKeys orders. Between beginBatch and
 * endBatch, stat results, type names and name ranks are kept so that repeated columns and sorts do
 * not read entries again.
 */
#include "ShellNamespace.h"

#include "TypeNames.h"

#include <platform/FolderEntries.h>
#include <platform/ShownText.h>

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMap>
#include <QStandardPaths>

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shell {

namespace {

// Avoids a doubled slash when the folder already ends in one: "/" and "etc" give "/etc", while
// "/home" and "a" give "/home/a".
QByteArray joinPath(const QByteArray& dir, const QByteArray& name)
{
  if (dir.endsWith('/'))
    return dir + name;
  return dir + '/' + name;
}

// Turns path bytes into text with Qt's local file-name decoding.
QString decode(const QByteArray& bytes)
{
  return QFile::decodeName(bytes);
}

// Whether a folder holds at least one folder (hidden ones count, the tree
// lists them). Bounded, so a huge folder is answered quickly.
bool hasSubfolder(const QByteArray& path)
{
  DIR* d = opendir(path.constData());
  // An unreadable folder reports no subfolder.
  if (!d)
    return false;
  bool found = false;
  int seen = 0;
  while (dirent* e = readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, ".."))
      continue;
    if (++seen > 4096) {
      found = true; // too many to look at: offer the button, a fill tells
      break;
    }
    unsigned char type = e->d_type;
    if (type == DT_DIR) {
      found = true;
      break;
    }
    // For links, and for file systems that give no type, stat follows the link, so a link to a
    // directory counts as a subfolder.
    if (type == DT_LNK || type == DT_UNKNOWN) {
      struct stat st;
      if (stat(joinPath(path, e->d_name).constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        found = true;
        break;
      }
    }
  }
  closedir(d);
  return found;
}

bool isDirectory(const QByteArray& path)
{
  struct stat st;
  return stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Attributes of an entry on disk.
// `details`, when given, takes what the same look at the entry tells of its
// size, time and kind (no type name), as fsDetails would read them.
HRESULT fsAttributes(const QByteArray& parent, const QByteArray& name, std::uint32_t mask,
                     std::uint32_t& out, int parentWritable = -1, ItemDetails* details = nullptr)
{
  const QByteArray path = joinPath(parent, name);
  struct stat lst;
  // lstat comes first so that the link itself is seen; a failure here is reported as an error
  // mapped from errno.
  if (lstat(path.constData(), &lst) != 0)
    return hresultFromErrno(errno);
  // Every entry on disk starts with these flags.
  std::uint32_t a = SFGAO_FILESYSTEM | SFGAO_CANCOPY | SFGAO_CANLINK;
  // Holds the link's own data until the target resolves; for anything that is not a link it is the
  // entry's data.
  struct stat st = lst;
  if (S_ISLNK(lst.st_mode)) {
    a |= SFGAO_LINK;
    if (stat(path.constData(), &st) != 0)
      st = lst; // a dangling link is a plain item
  }
  if (details) {
    details->folder = S_ISDIR(st.st_mode);
    details->size = details->folder ? 0 : static_cast<qint64>(st.st_size);
    details->modifiedSecs = st.st_mtim.tv_sec;
  }
  if (S_ISDIR(st.st_mode)) {
    a |= SFGAO_FOLDER | SFGAO_FILESYSANCESTOR;
    // The subfolder scan opens the directory, so it runs only when the mask asks for it.
    if ((mask & SFGAO_HASSUBFOLDER) && hasSubfolder(path))
      a |= SFGAO_HASSUBFOLDER;
  }
  if (name.startsWith('.'))
    a |= SFGAO_HIDDEN;
  // The read-only test costs a system call, so it is made only when asked for.
  if ((mask & SFGAO_READONLY) && access(path.constData(), W_OK) != 0)
    a |= SFGAO_READONLY;
  // A value of -1 means unknown, so the parent is checked here; a batch passes its cached answer
  // instead. Changing an entry needs both write and search permission on the folder that holds it.
  if (parentWritable < 0)
    parentWritable = access(parent.constData(), W_OK | X_OK) == 0;
  // Rename, delete and move depend on the parent folder, not on the entry's own permissions.
  if (parentWritable)
    a |= SFGAO_CANRENAME | SFGAO_CANDELETE | SFGAO_CANMOVE;
  out = a;
  return S_OK;
}

// The details of `path`, or of the entry `path` in the folder open as
// `dirFd` (a batch reads many entries without walking the whole path each
// time).
HRESULT fsDetails(const QByteArray& path, ItemDetails& d, bool withType = true,
                  int dirFd = AT_FDCWD)
{
  struct stat st;
  // Follows links first; if that fails, as it does for a dangling link, the link itself is
  // described, so the item still gets details.
  if (fstatat(dirFd, path.constData(), &st, 0) != 0 &&
      fstatat(dirFd, path.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return hresultFromErrno(errno);
  d.folder = S_ISDIR(st.st_mode);
  d.size = d.folder ? 0 : static_cast<qint64>(st.st_size);
  d.modifiedSecs = st.st_mtim.tv_sec;
  if (withType) // the type lookup is the costly part of a compare
    d.typeName = typeNameOf(path.mid(path.lastIndexOf('/') + 1), d.folder);
  return S_OK;
}

// The entries of a folder; `folders`, when given, learns which are folders.
HRESULT listDirectory(const QByteArray& path, unsigned flags, std::vector<IdList>& out,
                      std::unordered_map<QByteArray, bool, BytesHash>* folders = nullptr)
{
  DIR* d = opendir(path.constData());
  if (!d)
    return hresultFromErrno(errno);
  while (dirent* e = readdir(d)) {
    const QByteArray name(e->d_name);
    if (name == "." || name == "..")
      continue;
    // Entries whose names start with a dot are hidden and are listed only with
    // SHCONTF_INCLUDEHIDDEN.
    if (name.startsWith('.') && !(flags & SHCONTF_INCLUDEHIDDEN))
      continue;
    bool folder = e->d_type == DT_DIR;
    // d_type cannot be trusted for links or unknown types, so stat settles whether the entry is a
    // folder; a link to a folder counts as one.
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN)
      folder = isDirectory(joinPath(path, name));
    // Keeps only the kinds the flags ask for: folders, non-folders, or both.
    if (folder ? !(flags & SHCONTF_FOLDERS) : !(flags & SHCONTF_NONFOLDERS))
      continue;
    if (folders)
      folders->emplace(name, folder);
    out.push_back(IdList::item(ItemKind::Name, name));
  }
  closedir(d);
  return S_OK;
}

// A root registered under an id: the folder bound for it, its shown name, and the attributes it
// reports as given.
struct VirtualRoot {
  ShellFolderPtr root;
  QString displayName;
  std::uint32_t attributes = 0;
};
// A function-local static, created on first use and shared by every folder in the process.
QMap<QByteArray, VirtualRoot>& virtualRoots()
{
  static QMap<QByteArray, VirtualRoot> roots;
  return roots;
}

// Computer sorts as group 0, Home as 1 and any other virtual id as 2, all before kEntryGroup.
int virtualOrder(const QByteArray& id)
{
  if (id == kComputerId)
    return 0;
  if (id == kHomeId)
    return 1;
  return 2;
}

int sign(qint64 v)
{
  return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// The order of two names: case-folded first, then by their bytes.
int compareNames(const QString& foldedA, const QByteArray& a, const QString& foldedB,
                 const QByteArray& b)
{
  // Compares the folded strings code unit by code unit. When they match, the raw bytes decide:
  // "ABC" and "abc" fold alike, and memcmp puts "ABC" first because 'A' is 0x41 and 'a' is 0x61.
  int order = foldedA.compare(foldedB);
  if (order == 0)
    order = std::memcmp(a.constData(), b.constData(),
                        static_cast<size_t>(std::min(a.size(), b.size())));
  // When one name is a byte prefix of the other, the shorter one comes first.
  if (order == 0)
    order = sign(a.size() - b.size());
  // memcmp may return any magnitude, so the result is brought down to -1, 0 or 1.
  return sign(order);
}

// A folder whose items are the entries of a directory.
class DirFolder : public ShellFolder {
public:
  // m_abs is the folder's absolute IdList from the desktop; m_path holds its path as raw bytes.
  DirFolder(IdList abs, QByteArray path) : m_abs(std::move(abs)), m_path(std::move(path)) {}

  IdList absIdList() const override { return m_abs; }
  QByteArray fsPath() const override { return m_path; }

  HRESULT EnumObjects(unsigned flags, std::unique_ptr<EnumIdList>& out) override
  {
    // Cleared first, so a failed listing leaves no enumerator behind.
    out.reset();
    std::vector<IdList> items;
    std::unordered_map<QByteArray, bool, BytesHash> folders;
    const HRESULT hr = listDirectory(m_path, flags, items, &folders);
    if (Failed(hr))
      return hr;
    // What the listing told, kept with each name's collation key: a sort by
    // name then finds both with one look-up.
    ++m_listing;
    for (const auto& [name, folder] : folders) {
      NameInfo& info = m_names[name];
      info.folder = folder;
      info.listing = m_listing;
    }
    out = std::make_unique<ListEnum>(std::move(items));
    return S_OK;
  }

  HRESULT GetAttributesOf(const std::vector<IdList>& items, std::uint32_t& attributes) override
  {
    // combineAttributes ANDs the per-item answers. itemAttributes is virtual, so the desktop's
    // virtual items get their own answers here.
    return combineAttributes(items, attributes,
                             [this](const IdList& item, std::uint32_t mask, std::uint32_t& out) {
                               return itemAttributes(item, mask, out);
                             });
  }

  HRESULT GetDisplayNameOf(const IdList& item, TPTDisplayNameKind kind, QString& name) override
  {
    // The empty list names the folder itself: its full path when parsing, otherwise its shown
    // name.
    if (item.isDesktop()) {
      name = kind == ptdnForParsing ? decode(m_path) : folderName();
      return S_OK;
    }
    // A deeper list binds to the parent of its last element and asks that folder.
    if (item.count() > 1)
      return nestedName(item, kind, name);
    if (item.kind(0) != ItemKind::Name)
      return E_INVALIDARG;
    name = kind == ptdnForParsing ? decode(itemPath(item)) : shownName(item.payload(0));
    return S_OK;
  }

  HRESULT BindToObject(const IdList& relative, ShellFolderPtr& out) override
  {
    return bindThrough(relative, out, [this](const IdList& item, ShellFolderPtr& child) {
      return bindChild(item, child);
    });
  }

  HRESULT ParseDisplayName(const QByteArray& name, IdList& item) override
  {
    item = IdList();
    // Only a single entry name is accepted; a path, an empty name, "." and ".." are refused.
    if (name.isEmpty() || name.contains('/') || name == "." || name == "..")
      return hresultFromWin32(123);
    struct stat st;
    // lstat, so a dangling link still parses as an item.
    if (lstat(joinPath(m_path, name).constData(), &st) != 0)
      return hresultFromErrno(errno);
    item = IdList::item(ItemKind::Name, name);
    return S_OK;
  }

  HRESULT SetNameOf(const IdList& item, const QString& name, IdList& newItem) override
  {
    newItem = IdList();
    if (item.count() != 1 || item.kind(0) != ItemKind::Name)
      return E_INVALIDARG;
    // Checked on the bytes the shown name stands for, not on its text.
    if (!isValidItemName(name))
      return hresultFromWin32(123);
    // The name as edited from its shown form: an escaped byte stays that byte.
    const QByteArray newName = platform::nameFromShown(name);
    // A nonzero result is an errno value and leaves newItem empty.
    if (const int error = platform::renameInFolder(m_path, item.payload(0), newName, &m_refusal))
      return hresultFromErrno(error);
    newItem = IdList::item(ItemKind::Name, newName);
    return S_OK;
  }

  HRESULT CreateFolder(const QByteArray& name) override
  {
    // Refused here: an empty name, or one that would reach beyond this folder.
    if (name.isEmpty() || name.contains('/'))
      return hresultFromWin32(123);
    if (const int error = platform::makeFolderIn(m_path, name, 0777))
      return hresultFromErrno(error);
    return S_OK;
  }

  HRESULT GetDetails(const IdList& item, ItemDetails& details) override
  {
    // Only a single Name item has details here, and they always include the type name.
    if (item.count() != 1 || item.kind(0) != ItemKind::Name)
      return E_INVALIDARG;
    return fsDetails(itemPath(item), details);
  }

  QByteArray itemPath(const IdList& item) const override
  {
    // The empty list gives the folder's own path; anything other than a single Name gives empty
    // bytes.
    if (item.isDesktop())
      return m_path;
    if (item.count() != 1 || item.kind(0) != ItemKind::Name)
      return QByteArray();
    return joinPath(m_path, item.payload(0));
  }

protected:
  virtual QString folderName() const { return shownName(m_path.mid(m_path.lastIndexOf('/') + 1)); }

  virtual HRESULT itemAttributes(const IdList& item, std::uint32_t mask, std::uint32_t& out)
  {
    if (item.count() != 1 || item.kind(0) != ItemKind::Name)
      return E_INVALIDARG;
    // Outside a batch every call reads the entry again and keeps nothing.
    if (m_batch == 0)
      return fsAttributes(m_path, item.payload(0), mask, out);
    // In a batch (a fill, a refresh), what the look at the entry tells is
    // kept for the columns and sorts that follow, with the type they show,
    // so they read no entry and look no type up again.
    const QByteArray name = item.payload(0);
    Cached c;
    // Passes the batch's cached answer on parent writability, so the folder is checked once per
    // batch, not once per item.
    const HRESULT hr = fsAttributes(m_path, name, mask, out, parentWritable(), &c.details);
    // Names with a slash are not cached: later batch reads of such a name go through the full path
    // instead of the folder descriptor.
    if (Succeeded(hr) && !name.contains('/')) {
      c.details.typeName = typeNameOf(name, c.details.folder);
      c.typed = true;
      // try_emplace leaves an existing entry untouched, so the first read of a name stands for the
      // rest of the batch.
      m_cache.try_emplace(name, std::move(c));
    }
    return hr;
  }

  virtual HRESULT bindChild(const IdList& item, ShellFolderPtr& out)
  {
    if (item.kind(0) != ItemKind::Name)
      return E_INVALIDARG;
    const QByteArray path = itemPath(item);
    struct stat st;
    // stat follows links, so a link to a folder binds as a folder under the link's own path.
    if (stat(path.constData(), &st) != 0)
      return hresultFromErrno(errno);
    if (!S_ISDIR(st.st_mode))
      return hresultFromWin32(267);
    // The child's absolute list is this folder's list with the item appended.
    out = std::make_shared<DirFolder>(m_abs + item, path);
    return S_OK;
  }

  HRESULT compareItems(int column, const IdList& a, const IdList& b) override
  {
    std::vector<SortKey> keys;
    // With only two items makeKeys ranks no names, so the pair is compared by name directly.
    // Outside a batch each read lands in one of two alternating slots, and its fields are copied
    // into the key at once.
    makeKeys(column, {a, b}, keys);
    return compareResult(compareSortKeys(keys[0], keys[1]));
  }

public:
  HRESULT SortKeys(int column, const std::vector<IdList>& items,
                   std::vector<SortKey>& keys) override
  {
    // Any item deeper than one level leaves the keys empty and returns E_NOTIMPL.
    keys.clear();
    for (const IdList& item : items)
      if (item.count() != 1)
        return E_NOTIMPL;                  // deeper lists compare level by level
    FolderBatch batch(shared_from_this()); // each item read once
    makeKeys(column, items, keys);
    return S_OK;
  }

  HRESULT AllSortKeys(const std::vector<IdList>& items,
                      std::array<std::vector<SortKey>, 4>& keys) override
  {
    // Clears all four key vectors first, so a refused call leaves none half filled.
    for (std::vector<SortKey>& k : keys)
      k.clear();
    for (const IdList& item : items)
      if (item.count() != 1)
        return E_NOTIMPL;
    FolderBatch batch(shared_from_this());
    // The type's pass reads every entry (size, time and type together); the
    // size and time keys are the same keys with their own values.
    std::vector<const Cached*> read;
    // The type pass runs first: it reads and types every entry into the batch cache. The name pass
    // after it then uses the listing data or that cache.
    makeKeys(ccType, items, keys[ccType], &read);
    makeKeys(ccName, items, keys[ccName]);
    // A null entry marks an item with its own key, such as a virtual item. Its size and time keys
    // cannot be copied from a read, so those two columns are built in full.
    if (std::find(read.begin(), read.end(), nullptr) != read.end()) {
      makeKeys(ccSize, items, keys[ccSize]);
      makeKeys(ccModified, items, keys[ccModified]);
      return S_OK;
    }
    // Group, folder flag, names and ranks are the same for every column; only value differs, so
    // the type keys are copied and their values replaced.
    keys[ccSize] = keys[ccType];
    keys[ccModified] = keys[ccType];
    for (size_t i = 0; i < items.size(); ++i) {
      keys[ccSize][i].value = read[i]->details.size;
      keys[ccModified][i].value = read[i]->details.modifiedSecs;
    }
    return S_OK;
  }

protected:
  // hr is the result of reading the entry, typed says whether details.typeName has been filled in,
  // and folded is set lazily.
  struct Cached {
    HRESULT hr = S_OK;
    ItemDetails details;
    bool typed = false;
    QString folded; // the name, case-folded, for the name order
  };

  // An item that is not an entry on disk gets its key here (answering true).
  virtual bool ownKey(const IdList&, SortKey&) { return false; }

  // The one place the order of this folder's items is defined: compareItems
  // and SortKeys both compare these keys.
  // `read`, when given, takes what was read of each item (null for an item
  // that was not read: the folder's own items, names the listing told).
  void makeKeys(int column, const std::vector<IdList>& items, std::vector<SortKey>& keys,
                std::vector<const Cached*>* read = nullptr)
  {
    // Only the type column needs type names looked up.
    const bool typed = column == ccType;
    // Every key starts at its defaults, so a skipped item still has a complete key.
    keys.assign(items.size(), SortKey());
    if (read)
      read->assign(items.size(), nullptr);
    // Room for every item at once; items the batch read before (as a fill
    // does) are there already, and the table is not grown again for them.
    if (m_batch > 0)
      m_cache.reserve(std::max(m_cache.size(), items.size()));
    // Type names are held apart from the keys until they are turned into ranks at the end.
    std::vector<QString> types(typed ? items.size() : 0);
    for (size_t i = 0; i < items.size(); ++i) {
      SortKey& k = keys[i];
      // Entries sort after every virtual group unless ownKey sets something else.
      k.group = kEntryGroup;
      if (ownKey(items[i], k))
        continue;
      if (column == ccName) {
        // The name order needs only whether an item is a folder, which the
        // last listing told: no entry is read again for it.
        const auto listed = m_names.find(items[i].firstPayloadView());
        // The folder flag is trusted only if the most recent listing found the name.
        if (listed != m_names.end() && listed->second.listing == m_listing) {
          k.name = listed->first;
          k.known = true;
          k.folder = listed->second.folder;
          k.folded = foldedName(listed);
          continue;
        }
      }
      // Otherwise the entry is read, from the batch cache when there is one.
      k.name = items[i].payload(0);
      const Cached& c = entry(k.name, typed);
      // Pointers are handed out only in a batch: outside one, the two alternating slots are
      // overwritten by later reads.
      if (read && m_batch > 0)
        (*read)[i] = &c;
      // A failed read makes the key unknown, and compareSortKeys then ignores its folder flag and
      // value.
      k.known = Succeeded(c.hr);
      k.folder = c.details.folder;
      k.folded = c.folded;
      if (column == ccSize)
        k.value = c.details.size;
      else if (column == ccModified)
        k.value = c.details.modifiedSecs;
      else if (typed)
        types[i] = c.details.typeName;
    }
    // Ranking pays off only for sets larger than a pair.
    if (items.size() > 2)
      rankNames(keys);
    if (!typed)
      return;
    // Type names compare case-insensitively; their ranks compare the same
    // and cost one compare of each distinct name instead of one per pair.
    struct TextHash {
      size_t operator()(const QString& t) const
      {
        return std::hash<std::u16string_view>{}(std::u16string_view(
            reinterpret_cast<const char16_t*>(t.constData()), static_cast<size_t>(t.size())));
      }
    };
    std::unordered_map<QString, qint64, TextHash> rank;
    std::vector<QString> distinct;
    for (const QString& t : types)
      if (rank.emplace(t, 0).second)
        distinct.push_back(t);
    const auto ci = [](const QString& x, const QString& y) {
      return x.compare(y, Qt::CaseInsensitive);
    };
    std::sort(distinct.begin(), distinct.end(),
              [&](const QString& x, const QString& y) { return ci(x, y) < 0; });
    qint64 r = 0;
    for (size_t i = 0; i < distinct.size(); ++i) {
      // Neighbours that compare equal ignoring case share a rank. For "PNG image", "png Image" and
      // "Text", the first two get rank 0 and "Text" gets 1.
      if (i > 0 && ci(distinct[i - 1], distinct[i]) != 0)
        ++r;
      rank[distinct[i]] = r;
    }
    // Plain keys keep the value 0 that their defaults gave them.
    for (size_t i = 0; i < keys.size(); ++i)
      if (!keys[i].plain)
        keys[i].value = rank[types[i]];
  }

  // Ranks the entries' names (see SortKey::rank). The ranks of one set of
  // names are kept with the names and serve every sort of the same set, so
  // a sort by any column compares numbers, not names, after the first.
  void rankNames(std::vector<SortKey>& keys)
  {
    // Pointers, not iterators: adding names may rehash the map.
    std::vector<Names::value_type*> at;
    at.reserve(keys.size());
    // Stays true only while every name already carries a rank from the most recent rank set.
    bool current = true;
    for (const SortKey& k : keys) {
      // A single virtual or plain key stops ranking altogether, and every key is left unranked.
      if (k.group != kEntryGroup || k.plain)
        return; // the folder's own items: compared by name as ever
      // A name not seen before gets an entry here, with rank set 0, which is never current.
      auto it = m_names.find(k.name);
      if (it == m_names.end())
        it = m_names.emplace(k.name, NameInfo()).first;
      // Names ranked in one set keep their order in any part of it.
      current = current && it->second.rankSet == m_rankSet;
      at.push_back(&*it);
    }
    // If any name is stale, the whole set is ranked again together, so all of its ranks come from
    // one sort.
    if (!current) {
      for (Names::value_type* n : at)
        if (n->second.folded.isNull())
          n->second.folded = decode(n->first).toCaseFolded();
      std::vector<size_t> order(at.size());
      for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
      // Sorts indices rather than the entries, so each rank goes back to the entry it came from.
      std::sort(order.begin(), order.end(), [&](size_t x, size_t y) {
        return compareNames(at[x]->second.folded, at[x]->first, at[y]->second.folded,
                            at[y]->first) < 0;
      });
      // A new set number marks these ranks as current. For {b, a, c}, a gets 0, b gets 1 and c
      // gets 2; a later sort of {a, c} finds both current and compares 0 with 2, which is the same
      // order.
      ++m_rankSet;
      for (size_t r = 0; r < order.size(); ++r) {
        at[order[r]]->second.rank = static_cast<quint32>(r);
        at[order[r]]->second.rankSet = m_rankSet;
      }
    }
    for (size_t i = 0; i < keys.size(); ++i) {
      keys[i].ranked = true;
      keys[i].rank = at[i]->second.rank;
    }
  }

  // The groups 0, 1 and 2 are taken by virtualOrder.
  static constexpr int kEntryGroup = 3; // after the desktop's virtual items

  // Batches nest, so a counter tracks them.
  void beginBatch() override { ++m_batch; }
  void endBatch() override
  {
    // Only the end of the outermost batch drops the cache and the writability answer, and closes
    // the folder descriptor.
    if (--m_batch == 0) {
      m_cache.clear();
      m_parentWritable = -1;
      if (m_batchFd >= 0)
        ::close(m_batchFd);
      m_batchFd = -1;
    }
  }

  // An item's details, from the batch's cache when there is one. The entry
  // stays valid until the batch ends (or, outside a batch, the next call).
  const Cached& entry(const QByteArray& name, bool withType)
  {
    if (m_batch > 0) {
      auto it = m_cache.find(name);
      if (it != m_cache.end()) {
        Cached& c = it->second;
        // itemAttributes caches entries without a folded name, so it is filled in on first use
        // here.
        if (c.folded.isNull())
          c.folded = foldedName(name);
        // The type is added only to a read that succeeded.
        if (withType && !c.typed && Succeeded(c.hr)) {
          // What was read stands for the batch: only the type is added.
          c.details.typeName = typeNameOf(name, c.details.folder);
          c.typed = true;
        }
        return c;
      }
    }
    Cached c;
    // The folder is opened on the first uncached read of a batch. If that fails the descriptor
    // stays negative, full paths are used, and every later uncached read tries to open it again.
    if (m_batch > 0 && m_batchFd < 0)
      m_batchFd = platform::openFolderToList(m_path);
    c.hr = m_batch > 0 && m_batchFd >= 0 && !name.contains('/')
               ? fsDetails(name, c.details, withType, m_batchFd)
               : fsDetails(joinPath(m_path, name), c.details, withType);
    c.typed = withType;
    c.folded = foldedName(name);
    if (m_batch == 0) {
      // m_next ^= 1 switches between slots 0 and 1, so the result of the previous call is not yet
      // overwritten.
      m_single[m_next ^= 1] = c;
      return m_single[m_next];
    }
    // Nodes of an unordered_map do not move on rehash, so the returned reference lasts until the
    // cache is cleared.
    return m_cache[name] = std::move(c);
  }

  // A name's collation key never changes, so it is made once per name and
  // kept for the folder's life (a sort then costs no folding).
  const QString& foldedName(const QByteArray& name)
  {
    // Creates the name's entry if it is new, so the folded key is made at most once for that name.
    auto it = m_names.find(name);
    if (it == m_names.end())
      it = m_names.emplace(name, NameInfo()).first;
    return foldedName(it);
  }
  // Per-name record kept for the folder's life: the collation key, the folder flag from a listing,
  // and the rank with the set it belongs to.
  struct NameInfo {
    QString folded; // made on first use
    bool folder = false;
    quint64 listing = 0; // the listing that last found the name (folder holds then)
    quint64 rankSet = 0; // the set of names its rank was made in
    quint32 rank = 0;
  };
  using Names = std::unordered_map<QByteArray, NameInfo, BytesHash, std::equal_to<>>;
  // Folding is done lazily: only on the first request for the name.
  const QString& foldedName(Names::iterator it)
  {
    if (it->second.folded.isNull())
      it->second.folded = decode(it->first).toCaseFolded();
    return it->second.folded;
  }

  // Outside a batch it returns -1, so fsAttributes checks the parent itself each time.
  int parentWritable()
  {
    if (m_batch == 0)
      return -1;
    if (m_parentWritable < 0)
      m_parentWritable = access(m_path.constData(), W_OK | X_OK) == 0;
    return m_parentWritable;
  }

  IdList m_abs;
  QByteArray m_path;
  // Nesting depth of beginBatch calls; caching is on while it is above zero.
  int m_batch = 0;
  int m_batchFd = -1; // the folder, open while a batch runs
  // Every name seen: its collation key, and whether the last listing found
  // it a folder.
  Names m_names;
  quint64 m_listing = 1; // above every name's own 0: no name counts as listed before a listing
  quint64 m_rankSet = 1; // the last set of names ranked together (names start in none)
  std::unordered_map<QByteArray, Cached, BytesHash> m_cache; // nodes stay put while it grows
  // Holds results read outside a batch, used alternately through m_next.
  Cached m_single[2];
  int m_next = 0;
  // -1 until a batch first asks, then 0 or 1 until the batch ends.
  int m_parentWritable = -1;
};

// Home: a file-system folder that cannot be renamed or deleted itself.
class HomeFolder : public DirFolder {
public:
  // Its list is the single virtual Home item, and its path comes from homeDirectory.
  HomeFolder() : DirFolder(IdList::item(ItemKind::Virtual, kHomeId), homeDirectory()) {}

protected:
  // Shown as a fixed name rather than the last part of its path.
  QString folderName() const override { return QStringLiteral("Home"); }
};

// The virtual folder whose items are the mount roots; its items carry absolute paths as payloads.
class ComputerFolder : public ShellFolder {
public:
  IdList absIdList() const override { return IdList::item(ItemKind::Virtual, kComputerId); }
  QByteArray fsPath() const override { return QByteArray(); }

  HRESULT EnumObjects(unsigned flags, std::unique_ptr<EnumIdList>& out) override
  {
    std::vector<IdList> items;
    // Mount roots are read afresh on every enumeration, and only when folders are asked for.
    if (flags & SHCONTF_FOLDERS)
      for (const QByteArray& root : mountRoots())
        items.push_back(IdList::item(ItemKind::MountRoot, root));
    out = std::make_unique<ListEnum>(std::move(items));
    return S_OK;
  }

  HRESULT GetAttributesOf(const std::vector<IdList>& items, std::uint32_t& attributes) override
  {
    return combineAttributes(items, attributes,
                             [](const IdList& item, std::uint32_t mask, std::uint32_t& out) {
                               // A non-root item, or a root no longer a folder, fails the whole
                               // request with path-not-found; roots never get rename, delete or
                               // move flags.
                               if (item.count() != 1 || item.kind(0) != ItemKind::MountRoot ||
                                   !isDirectory(item.payload(0)))
                                 return hresultFromWin32(ERROR_PATH_NOT_FOUND);
                               out = SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR |
                                     SFGAO_CANCOPY | SFGAO_CANLINK;
                               if ((mask & SFGAO_HASSUBFOLDER) && hasSubfolder(item.payload(0)))
                                 out |= SFGAO_HASSUBFOLDER;
                               return S_OK;
                             });
  }

  HRESULT GetDisplayNameOf(const IdList& item, TPTDisplayNameKind kind, QString& name) override
  {
    if (item.isDesktop()) {
      // Computer has no file-system path, so its parsing name is empty.
      name = kind == ptdnForParsing ? QString() : QStringLiteral("Computer");
      return S_OK;
    }
    if (item.count() > 1)
      return nestedName(item, kind, name);
    if (item.kind(0) != ItemKind::MountRoot)
      return E_INVALIDARG;
    name = kind == ptdnForParsing ? decode(item.payload(0)) : shownName(item.payload(0));
    return S_OK;
  }

  HRESULT BindToObject(const IdList& relative, ShellFolderPtr& out) override
  {
    return bindThrough(relative, out, [this](const IdList& item, ShellFolderPtr& child) {
      if (item.kind(0) != ItemKind::MountRoot)
        return E_INVALIDARG;
      if (!isDirectory(item.payload(0)))
        return hresultFromWin32(ERROR_PATH_NOT_FOUND);
      // Each mount root binds as a plain directory folder at its path.
      child = std::make_shared<DirFolder>(absIdList() + item, item.payload(0));
      return S_OK;
    });
  }

  HRESULT ParseDisplayName(const QByteArray& name, IdList& item) override
  {
    item = IdList();
    // Only an exact mount-root path parses here.
    if (!mountRoots().contains(name))
      return hresultFromWin32(ERROR_PATH_NOT_FOUND);
    item = IdList::item(ItemKind::MountRoot, name);
    return S_OK;
  }

  // Mount roots cannot be renamed, and no folder can be made in Computer.
  HRESULT SetNameOf(const IdList&, const QString&, IdList& newItem) override
  {
    newItem = IdList();
    return hresultFromWin32(ERROR_ACCESS_DENIED);
  }
  HRESULT CreateFolder(const QByteArray&) override { return hresultFromWin32(ERROR_ACCESS_DENIED); }

  HRESULT GetDetails(const IdList& item, ItemDetails& details) override
  {
    if (item.count() != 1 || item.kind(0) != ItemKind::MountRoot)
      return E_INVALIDARG;
    // The payload is already an absolute path, so it is read directly.
    return fsDetails(item.payload(0), details);
  }

  QByteArray itemPath(const IdList& item) const override
  {
    // Any item other than a single mount root has no path.
    if (item.count() == 1 && item.kind(0) == ItemKind::MountRoot)
      return item.payload(0);
    return QByteArray();
  }

protected:
  // Mount roots order by their path bytes whatever column is asked for.
  HRESULT compareItems(int, const IdList& a, const IdList& b) override
  {
    const QByteArray pa = a.payload(0), pb = b.payload(0);
    return compareResult(pa < pb ? -1 : (pa == pb ? 0 : 1));
  }
};

class DesktopFolder : public DirFolder {
public:
  // The root folder: the empty list, at the desktop directory.
  DesktopFolder() : DirFolder(IdList::empty(), desktopDirectory()) {}

  HRESULT EnumObjects(unsigned flags, std::unique_ptr<EnumIdList>& out) override
  {
    out.reset();
    std::vector<IdList> items;
    // Computer and Home come first, and only when folders are asked for; registered roots are not
    // listed here.
    if (flags & SHCONTF_FOLDERS) {
      items.push_back(IdList::item(ItemKind::Virtual, kComputerId));
      items.push_back(IdList::item(ItemKind::Virtual, kHomeId));
    }
    // No folder map is passed, so a listing here does not mark names as listed, and a name sort of
    // desktop entries reads each entry.
    const HRESULT hr = listDirectory(m_path, flags, items);
    if (Failed(hr))
      return hr;
    out = std::make_unique<ListEnum>(std::move(items));
    return S_OK;
  }

  HRESULT GetDisplayNameOf(const IdList& item, TPTDisplayNameKind kind, QString& name) override
  {
    if (item.isDesktop()) {
      name = kind == ptdnForParsing ? decode(m_path) : QStringLiteral("Desktop");
      return S_OK;
    }
    if (item.count() > 1)
      return nestedName(item, kind, name);
    // Virtual items get fixed names. Registered roots give their folder's path as the parsing name
    // and their registered name otherwise.
    if (item.kind(0) == ItemKind::Virtual) {
      const QByteArray id = item.payload(0);
      if (id == kComputerId) {
        name = kind == ptdnForParsing ? QString() : QStringLiteral("Computer");
        return S_OK;
      }
      if (id == kHomeId) {
        name = kind == ptdnForParsing ? decode(homeDirectory()) : QStringLiteral("Home");
        return S_OK;
      }
      const auto it = virtualRoots().constFind(id);
      if (it == virtualRoots().constEnd())
        return hresultFromWin32(ERROR_FILE_NOT_FOUND);
      name = kind == ptdnForParsing ? decode(it->root->fsPath()) : it->displayName;
      return S_OK;
    }
    return DirFolder::GetDisplayNameOf(item, kind, name);
  }

  HRESULT ParseDisplayName(const QByteArray& path, IdList& item) override
  {
    item = IdList();
    // Only absolute paths are accepted.
    if (!path.startsWith('/'))
      return hresultFromWin32(123);
    // Lexical clean-up only: links are not resolved.
    QList<QByteArray> parts;
    // Resolves "." and ".." by text alone: "/home/a/../b/./c" becomes "/home/b/c", and ".." at the
    // top stays at "/".
    for (const QByteArray& part : path.split('/')) {
      if (part.isEmpty() || part == ".")
        continue;
      if (part == "..") {
        if (!parts.isEmpty())
          parts.removeLast();
        continue;
      }
      parts.append(part);
    }
    const QByteArray clean = '/' + parts.join('/');
    struct stat st;
    // The cleaned path must exist, though a dangling link is enough.
    if (lstat(clean.constData(), &st) != 0)
      return hresultFromErrno(errno);
    const QByteArray home = homeDirectory();
    QByteArray base;
    IdList list;
    // Paths in or below home go under Home; a home of "/" never matches. With HOME=/home/u,
    // "/home/u/docs" becomes Home followed by the Name "docs".
    if (home.size() > 1 && (clean == home || clean.startsWith(home + '/'))) {
      base = home;
      list = IdList::item(ItemKind::Virtual, kHomeId);
    } else {
      // Everything else goes under Computer and the longest mount root that holds it.
      base = mountRootFor(clean, mountRoots());
      list = IdList::item(ItemKind::Virtual, kComputerId) + IdList::item(ItemKind::MountRoot, base);
    }
    // For base "/" and "/etc/x", the rest "etc/x" adds the Names "etc" and "x"; a path equal to
    // its base ends at the base's own item.
    const QByteArray rest = clean.mid(base.size());
    for (const QByteArray& part : rest.split('/'))
      if (!part.isEmpty())
        list = list + IdList::item(ItemKind::Name, part);
    item = list;
    return S_OK;
  }

  HRESULT GetDetails(const IdList& item, ItemDetails& details) override
  {
    // Virtual items are described as folders with zero size and time.
    if (item.count() == 1 && item.kind(0) == ItemKind::Virtual) {
      details = ItemDetails();
      details.folder = true;
      return S_OK;
    }
    return DirFolder::GetDetails(item, details);
  }

  QByteArray itemPath(const IdList& item) const override
  {
    // Home maps to the home directory and a registered root to its folder's path; Computer is not
    // registered, so it gets empty bytes.
    if (item.count() == 1 && item.kind(0) == ItemKind::Virtual) {
      const QByteArray id = item.payload(0);
      if (id == kHomeId)
        return homeDirectory();
      const auto it = virtualRoots().constFind(id);
      return it == virtualRoots().constEnd() ? QByteArray() : it->root->fsPath();
    }
    return DirFolder::itemPath(item);
  }

protected:
  HRESULT itemAttributes(const IdList& item, std::uint32_t mask, std::uint32_t& out) override
  {
    if (item.count() != 1 || item.kind(0) != ItemKind::Virtual)
      return DirFolder::itemAttributes(item, mask, out);
    const QByteArray id = item.payload(0);
    if (id == kComputerId) {
      // Computer claims subfolders without looking, and none of the file-system or copy flags.
      out = SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_FILESYSANCESTOR;
      return S_OK;
    }
    if (id == kHomeId) {
      // Home gets no rename, delete or move flags, so it cannot be changed from the desktop.
      out = SFGAO_FOLDER | SFGAO_FILESYSTEM | SFGAO_FILESYSANCESTOR | SFGAO_CANCOPY | SFGAO_CANLINK;
      if ((mask & SFGAO_HASSUBFOLDER) && hasSubfolder(homeDirectory()))
        out |= SFGAO_HASSUBFOLDER;
      return S_OK;
    }
    const auto it = virtualRoots().constFind(id);
    if (it == virtualRoots().constEnd())
      return hresultFromWin32(ERROR_FILE_NOT_FOUND);
    // Registered attributes are given unmasked; combineAttributes applies the mask.
    out = it->attributes;
    return S_OK;
  }

  HRESULT bindChild(const IdList& item, ShellFolderPtr& out) override
  {
    if (item.kind(0) != ItemKind::Virtual)
      return DirFolder::bindChild(item, out);
    const QByteArray id = item.payload(0);
    // Computer and Home are made anew on each bind, while a registered root is handed back as its
    // shared folder.
    if (id == kComputerId)
      out = std::make_shared<ComputerFolder>();
    else if (id == kHomeId)
      out = std::make_shared<HomeFolder>();
    else {
      const auto it = virtualRoots().constFind(id);
      if (it == virtualRoots().constEnd())
        return hresultFromWin32(ERROR_FILE_NOT_FOUND);
      out = it->root;
    }
    return S_OK;
  }

  // Virtual items come first, in their fixed order, then by their ids.
  bool ownKey(const IdList& item, SortKey& key) override
  {
    // Marking the key plain makes compareSortKeys order these by id bytes within their group, and
    // makes rankNames leave the set unranked.
    if (item.kind(0) != ItemKind::Virtual)
      return false;
    key.name = item.payload(0);
    key.group = virtualOrder(key.name);
    key.plain = true;
    return true;
  }
};

// Strips trailing slashes but keeps a lone "/": "/home/u//" becomes "/home/u".
QByteArray envPath(const char* name)
{
  QByteArray v = qgetenv(name);
  while (v.size() > 1 && v.endsWith('/'))
    v.chop(1);
  return v;
}

} // namespace

HRESULT ListEnum::Next(IdList& item)
{
  // From position m_failAfter on, when it is not negative, every call returns m_failure instead of
  // an item.
  if (m_failAfter >= 0 && static_cast<int>(m_pos) >= m_failAfter)
    return m_failure;
  // S_FALSE marks the end of the items.
  if (m_pos >= m_items.size())
    return S_FALSE;
  item = m_items[m_pos++];
  return S_OK;
}

HRESULT combineAttributes(
    const std::vector<IdList>& items, std::uint32_t& attributes,
    const std::function<HRESULT(const IdList& item, std::uint32_t mask, std::uint32_t& out)>& one)
{
  // On entry attributes holds the mask of flags asked for; on return it holds the flags true of
  // every item.
  const std::uint32_t mask = attributes;
  std::uint32_t all = 0xFFFFFFFFu;
  for (const IdList& item : items) {
    std::uint32_t a = 0;
    const HRESULT hr = one(item, mask, a);
    // One failing item fails the whole request and clears the answer.
    if (Failed(hr)) {
      attributes = 0;
      return hr;
    }
    all &= a;
  }
  // An empty list reports no flags. Otherwise the result is the AND masked: FOLDER|HIDDEN and
  // FOLDER, asked with FOLDER|HIDDEN, give FOLDER.
  attributes = items.empty() ? 0 : (all & mask);
  return S_OK;
}

bool entryGone(HRESULT hr)
{
  return hr == hresultFromWin32(ERROR_FILE_NOT_FOUND) ||
         hr == hresultFromWin32(ERROR_PATH_NOT_FOUND);
}

HRESULT presentAttributes(ShellFolder& folder, const std::vector<IdList>& items,
                          std::uint32_t& attributes)
{
  // The mask is saved because GetAttributesOf overwrites attributes.
  const std::uint32_t mask = attributes;
  const HRESULT hr = folder.GetAttributesOf(items, attributes);
  // Only a failure that says an entry is gone leads to asking item by item; success and any other
  // failure are returned as they are.
  if (!entryGone(hr))
    return hr;
  // Asked again item by item, to find the ones still there.
  std::uint32_t all = 0xFFFFFFFFu;
  bool any = false;
  for (const IdList& item : items) {
    // Each item is asked with the original mask.
    std::uint32_t a = mask;
    const HRESULT one = folder.GetAttributesOf({item}, a);
    if (entryGone(one))
      continue;
    if (Failed(one)) {
      attributes = 0;
      return one;
    }
    all &= a;
    any = true;
  }
  // When every item is gone the answer is no flags, and the call still succeeds.
  attributes = any ? (all & mask) : 0;
  return S_OK;
}

int compareSortKeys(const SortKey& a, const SortKey& b)
{
  // Groups order first, so virtual items come before entries.
  if (a.group != b.group)
    return a.group < b.group ? -1 : 1;
  // If either key is plain, only the name bytes decide.
  if (a.plain || b.plain)
    return a.name < b.name ? -1 : (a.name == b.name ? 0 : 1);
  const bool known = a.known && b.known;
  // Folders come before other items, but only when both reads succeeded.
  if (known && a.folder != b.folder)
    return a.folder ? -1 : 1;
  // value is the size, the time or the type rank, depending on the column; it is 0 for the name
  // column, so names decide there.
  int order = known ? sign(a.value - b.value) : 0;
  if (order != 0)
    return order;
  // Ranks give the name order without comparing names when both keys have one.
  if (a.ranked && b.ranked)
    return a.rank < b.rank ? -1 : (a.rank == b.rank ? 0 : 1);
  return compareNames(a.folded, a.name, b.folded, b.name);
}

// The default has no keys to give; a folder that orders its items by key overrides it.
HRESULT ShellFolder::SortKeys(int, const std::vector<IdList>&, std::vector<SortKey>& keys)
{
  keys.clear();
  return E_NOTIMPL;
}

HRESULT ShellFolder::AllSortKeys(const std::vector<IdList>& items,
                                 std::array<std::vector<SortKey>, 4>& keys)
{
  // Fills columns 0 to 3 in turn through SortKeys and stops at the first failure.
  for (int column = 0; column < 4; ++column) {
    const HRESULT hr = SortKeys(column, items, keys[static_cast<size_t>(column)]);
    if (Failed(hr))
      return hr;
  }
  return S_OK;
}

HRESULT ShellFolder::CompareIDs(int column, const IdList& a, const IdList& b)
{
  const int ca = a.count(), cb = b.count();
  // An empty list sorts before any non-empty one.
  if (ca == 0 || cb == 0)
    return compareResult(ca == cb ? 0 : (ca == 0 ? -1 : 1));
  // Identical single items are equal without asking compareItems.
  if (ca == 1 && cb == 1)
    return a == b ? compareResult(0) : compareItems(column, a, b);
  const IdList ha = a.first(1), hb = b.first(1);
  const HRESULT hr = ha == hb ? compareResult(0) : compareItems(column, ha, hb);
  if (Failed(hr) || compareOrder(hr) != 0)
    return hr;
  // When the first elements match, the shorter list, the parent, comes first.
  if (ca == 1 || cb == 1)
    return compareResult(ca == cb ? 0 : (ca == 1 ? -1 : 1));
  ShellFolderPtr child;
  // Otherwise the common first element is bound and the rest is compared there. X/Y and X/Z bind X
  // and compare Y with Z in it.
  const HRESULT bound = BindToObject(ha, child);
  if (Failed(bound))
    return bound;
  return child->CompareIDs(column, a.rest(1), b.rest(1));
}

HRESULT ShellFolder::bindThrough(
    const IdList& relative, ShellFolderPtr& out,
    const std::function<HRESULT(const IdList& item, ShellFolderPtr& child)>& bindChild)
{
  out.reset();
  // The empty list is this folder itself.
  if (relative.isDesktop()) {
    out = shared_from_this();
    return S_OK;
  }
  ShellFolderPtr child;
  const HRESULT hr = bindChild(relative.first(1), child);
  if (Failed(hr))
    return hr;
  if (relative.count() == 1) {
    out = child;
    return S_OK;
  }
  // The rest of the list is bound from the child, one element per level.
  return child->BindToObject(relative.rest(1), out);
}

HRESULT ShellFolder::nestedName(const IdList& item, TPTDisplayNameKind kind, QString& name)
{
  ShellFolderPtr parent;
  // Binds to the parent of the last element so that folder names it.
  const HRESULT hr = BindToObject(item.first(item.count() - 1), parent);
  if (Failed(hr))
    return hr;
  return parent->GetDisplayNameOf(item.last(), kind, name);
}

HRESULT compareResult(int order)
{
  // The order is clamped to 16 bits and kept in the low word of a success code, so -1 becomes
  // 0xFFFF.
  const int clamped = std::clamp(order, -32768, 32767);
  return static_cast<HRESULT>(static_cast<quint16>(static_cast<qint16>(clamped)));
}

short compareOrder(HRESULT hr)
{
  // Reads the low word back as signed, so 0xFFFF gives -1.
  return static_cast<short>(static_cast<quint16>(hr & 0xFFFF));
}

bool isValidItemName(const QString& name)
{
  // Judged as the bytes it gives: an escape may stand for a slash.
  const QByteArray bytes = platform::nameFromShown(name);
  // Refused: the empty name, "." and "..", and names holding a slash or a NUL byte.
  return !bytes.isEmpty() && bytes != "." && bytes != ".." && !bytes.contains('/') &&
         !bytes.contains('\0');
}

QString refusedNameMessage(const QString& shown, const QString& name, HRESULT hr,
                           const QString& linkRefusal)
{
  // A link refusal, when given, takes precedence over any other reason.
  if (!linkRefusal.isEmpty())
    return QStringLiteral("'%1' cannot be renamed to '%2': %3.")
        .arg(shown, platform::shownText(name), linkRefusal);
  // A valid name means the system refused it, so the error text is given; otherwise the naming
  // rule is.
  const QString why =
      isValidItemName(name)
          ? sysErrorMessage(hr)
          : QStringLiteral("A name cannot be empty, \".\" or \"..\", or contain \"/\".");
  return QStringLiteral("'%1' cannot be renamed to '%2'.\n%3")
      .arg(shown, platform::shownText(name), why);
}

QByteArray homeDirectory()
{
  QByteArray home = envPath("HOME");
  // An unset or empty HOME gives "/".
  return home.isEmpty() ? QByteArray("/") : home;
}

QByteArray desktopDirectory()
{
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  const QByteArray bytes = QFile::encodeName(desktop);
  // Falls back to home when there is no desktop location or it is not a folder.
  if (!desktop.isEmpty() && isDirectory(bytes))
    return bytes;
  return homeDirectory();
}

ShellFolderPtr desktopFolder()
{
  // A new folder on each call, so batch caches and name ranks are not shared between callers.
  return std::make_shared<DesktopFolder>();
}

void registerVirtualRoot(const QByteArray& id, ShellFolderPtr root, const QString& displayName,
                         std::uint32_t attributes)
{
  // A null root removes the id; otherwise insert replaces any root already registered under it.
  if (!root)
    virtualRoots().remove(id);
  else
    virtualRoots().insert(id, VirtualRoot{std::move(root), displayName, attributes});
}

QList<QByteArray> parseMountInfo(const QByteArray& text)
{
  // Mount types that never hold user files, all skipped below.
  static const QList<QByteArray> pseudo = {
      "proc",       "sysfs",     "cgroup",          "cgroup2",     "devpts",   "mqueue",
      "debugfs",    "tracefs",   "securityfs",      "pstore",      "bpf",      "configfs",
      "fusectl",    "hugetlbfs", "autofs",          "binfmt_misc", "efivarfs", "nsfs",
      "rpc_pipefs", "devtmpfs",  "fuse.gvfsd-fuse", "fuse.portal", "ramfs",    "selinuxfs"};
  // Turns octal escapes in a field, such as \040 for a space, into their byte.
  auto unescape = [](const QByteArray& s) {
    QByteArray out;
    for (qsizetype i = 0; i < s.size(); ++i) {
      if (s[i] == '\\' && i + 3 < s.size()) {
        const QByteArray oct = s.mid(i + 1, 3);
        bool ok = oct.size() == 3;
        for (char c : oct)
          ok = ok && c >= '0' && c <= '7';
        if (ok) {
          out.append(static_cast<char>(oct.toInt(nullptr, 8)));
          i += 3;
          continue;
        }
      }
      out.append(s[i]);
    }
    return out;
  };
  // "/" is always a root, even if no line lists it.
  QList<QByteArray> roots{"/"};
  for (const QByteArray& line : text.split('\n')) {
    // Fields are split on spaces: field 4 is the mount point, and the field after the "-"
    // separator is the file-system type.
    const QList<QByteArray> f = line.split(' ');
    const qsizetype dash = f.indexOf("-");
    // Lines with too few fields, or with no separator at index 6 or later, are skipped.
    if (f.size() < 7 || dash < 6 || dash + 1 >= f.size())
      continue;
    const QByteArray point = unescape(f[4]);
    const QByteArray type = f[dash + 1];
    if (pseudo.contains(type) || type.startsWith("cgroup"))
      continue;
    auto under = [&](const char* top) {
      const QByteArray t(top);
      return point == t || point.startsWith(t + '/');
    };
    // Mounts in and below the system trees are skipped.
    if (under("/proc") || under("/sys") || under("/dev") || under("/run"))
      continue;
    // An overlay counts only when it is mounted at the root.
    if (type == "overlay" && point != "/")
      continue;
    // Skipped: relative points, points already added, and points that are not folders.
    if (!point.startsWith('/') || roots.contains(point) || !isDirectory(point))
      continue;
    roots.append(point);
  }
  // Byte order puts "/" first.
  std::sort(roots.begin(), roots.end());
  return roots;
}

QList<QByteArray> mountRoots()
{
  // If the mount table cannot be read, "/" is the only root.
  QFile f(QStringLiteral("/proc/self/mountinfo"));
  if (!f.open(QIODevice::ReadOnly))
    return {"/"};
  return parseMountInfo(f.readAll());
}

QByteArray mountRootFor(const QByteArray& path, const QList<QByteArray>& roots)
{
  // Picks the longest root that holds the path. With roots "/", "/mnt" and "/mnt/d", "/mnt/d/x"
  // gives "/mnt/d"; the slash test keeps "/mntx" from matching "/mnt".
  QByteArray best = "/";
  for (const QByteArray& root : roots) {
    if (root == "/" || root.size() <= best.size())
      continue;
    if (path == root || path.startsWith(root + '/'))
      best = root;
  }
  return best;
}

HRESULT PTBindToFolder(const IdList& absIdList, ShellFolderPtr& folder)
{
  folder.reset();
  ShellFolderPtr desktop = desktopFolder();
  // The empty list is the desktop itself; every other list is bound from it.
  if (absIdList.isDesktop()) {
    folder = desktop;
    return S_OK;
  }
  return desktop->BindToObject(absIdList, folder);
}

HRESULT PTPathBytesToIdList(const QByteArray& path, IdList& idList)
{
  return desktopFolder()->ParseDisplayName(path, idList);
}

HRESULT PTPathToIdList(const QString& path, IdList& idList)
{
  // Encodes the text with Qt's local file-name encoding before parsing.
  return PTPathBytesToIdList(QFile::encodeName(path), idList);
}

QByteArray PTIdListToPathBytes(const IdList& idList)
{
  // The desktop stands for the desktop directory.
  if (idList.isDesktop())
    return desktopDirectory();
  ShellFolderPtr parent;
  // Binds the parent of the last element and asks it for the item's path; an item with no path,
  // such as Computer, gives empty bytes.
  if (Failed(PTBindToFolder(idList.first(idList.count() - 1), parent)))
    return QByteArray();
  return parent->itemPath(idList.last());
}

QString PTIdListToPath(const IdList& idList)
{
  // Decodes the bytes back with Qt's local file-name decoding.
  return QFile::decodeName(PTIdListToPathBytes(idList));
}

QString sendToFolderPath()
{
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  const QString path = data + QStringLiteral("/Velmish/SendTo");
  // Creates the folder and any missing parents on every call.
  platform::makeFolderPath(QFile::encodeName(path), 0777);
  return path;
}

HRESULT specialFolderLocation(int csidl, IdList& idList)
{
  // The ids 0, 17 and 40 map straight to lists; the others resolve a standard location's path
  // through the desktop.
  idList = IdList();
  QString path;
  switch (csidl) {
  case 0:
    idList = IdList::empty();
    return S_OK;
  case 17:
    idList = IdList::item(ItemKind::Virtual, kComputerId);
    return S_OK;
  case 40:
    idList = IdList::item(ItemKind::Virtual, kHomeId);
    return S_OK;
  case 5:
    path = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    break;
  case 9:
    path = sendToFolderPath();
    break;
  case 13:
    path = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    break;
  case 14:
    path = QStandardPaths::writableLocation(QStandardPaths::MoviesLocation);
    break;
  case 28:
    path = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    break;
  case 39:
    path = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    break;
  default:
    return E_INVALIDARG;
  }
  // A location the platform does not define gives path-not-found.
  if (path.isEmpty())
    return hresultFromWin32(ERROR_PATH_NOT_FOUND);
  return PTPathToIdList(path, idList);
}

HRESULT PTSpecialFolderLocation(int csidl, IdList& idList)
{
  // Only the low 7 bits select the folder: 0x85 is treated as 5.
  return specialFolderLocation(csidl & 0x7F, idList);
}

QString PTSpecialFolderPath(int csidl)
{
  IdList list;
  if (Failed(specialFolderLocation(csidl, list)))
    return QString();
  return PTIdListToPath(list);
}

QString oneLineName(const QString& name)
{
  return platform::shownText(name);
}

QString shownName(const QByteArray& name)
{
  return platform::shownName(name);
}

QString PTDisplayName(ShellFolderPtr folder, const IdList& relIdList, TPTDisplayNameKind kind)
{
  // With no folder given, the list is read from the desktop.
  if (!folder)
    folder = desktopFolder();
  QString name;
  if (Failed(folder->GetDisplayNameOf(relIdList, kind, name)))
    return QString();
  // Shown names are put on one line; parsing names are returned as they are.
  return kind == ptdnForParsing ? name : oneLineName(name);
}

int PTCompareAbsIdLists(const IdList& a, const IdList& b)
{
  if (a.isNil() && b.isNil())
    return 0;
  // A nil list against any other list gives -1 either way round.
  if (a.isNil() || b.isNil())
    return -1;
  const bool ea = a.count() == 0, eb = b.count() == 0;
  if (ea && eb)
    return 0;
  if (ea || eb)
    return -1;
  // Compared from the desktop on column 0; a failure gives INT_MAX, which no success code can
  // produce.
  const HRESULT hr = desktopFolder()->CompareIDs(0, a, b);
  if (Failed(hr))
    return INT_MAX;
  return compareOrder(hr);
}

HRESULT PTBindToParent(const IdList& absIdList, ShellFolderPtr& parentFolder, IdList& parentIdList,
                       IdList& itemIdList)
{
  parentFolder.reset();
  parentIdList = IdList();
  itemIdList = IdList();
  IdList list = absIdList;
  // The empty list is turned into the desktop directory's own list, so the desktop gets a parent
  // like any folder.
  if (list.count() == 0) {
    // The desktop is handled as its file-system folder.
    const HRESULT hr = PTPathBytesToIdList(desktopDirectory(), list);
    if (Failed(hr))
      return hr;
  }
  TPTIdListArray walker(list);
  const int n = walker.Count();
  // A single element has the desktop as its parent.
  if (n == 1) {
    parentFolder = desktopFolder();
    itemIdList = list;
    return S_OK;
  }
  // The parent list is everything but the last element, and that element becomes the item.
  parentIdList = walker.WithoutLast(1);
  itemIdList = walker.Item(n - 1);
  return PTBindToFolder(parentIdList, parentFolder);
}

std::uint32_t attributesOf(const IdList& absIdList, std::uint32_t mask)
{
  ShellFolderPtr parent;
  IdList parentList, item;
  // Any failure to bind or to read attributes gives no flags.
  if (Failed(PTBindToParent(absIdList, parent, parentList, item)))
    return 0;
  // The mask is passed in attributes, as GetAttributesOf expects.
  std::uint32_t a = mask;
  if (Failed(parent->GetAttributesOf({item}, a)))
    return 0;
  return a;
}

HRESULT PTReadShellLink(const QString& fileName, TPTShellLinkInfo& info, bool withIdList)
{
  const QByteArray path = QFile::encodeName(fileName);
  // Grown until the target fits: a long target is read whole, never cut.
  QByteArray target(256, '\0');
  for (;;) {
    const ssize_t n = readlink(path.constData(), target.data(), static_cast<size_t>(target.size()));
    if (n < 0)
      return hresultFromErrno(errno);
    if (n < target.size()) {
      target.truncate(n);
      break;
    }
    target.resize(target.size() * 2);
  }
  // A relative target is joined to the link's folder by text alone: link "/a/l" with target "x"
  // gives "/a/x".
  if (!target.startsWith('/'))
    target = path.left(path.lastIndexOf('/') + 1) + target;
  info.Path = QFile::decodeName(target);
  // The IdList is parsed only when asked for; otherwise it is left empty.
  if (withIdList) {
    IdList list;
    const HRESULT hr = PTPathBytesToIdList(target, list);
    if (Failed(hr))
      return hr;
    info.IdList_ = list;
  } else {
    info.IdList_ = IdList();
  }
  return S_OK;
}

bool IsLink(const IdList& absIdList)
{
  // Asks only for the link flag, so no other attribute is computed.
  return attributesOf(absIdList, SFGAO_LINK) & SFGAO_LINK;
}

} // namespace shell
