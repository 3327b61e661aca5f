/*
 * Fake folders are built over a tree of FakeItem nodes held by shared pointers. Each
 * FakeShellFolder views one node and carries its absolute IdList. It also holds a FakeFailures
 * record shared with every folder bound from it, so a test sets a failure once on the root and it
 * applies throughout the tree. A child item is a one-element IdList of kind Name holding the raw
 * name bytes, found by a linear search of the node's children. Most calls check their failure
 * field first and return it before doing any work.
 */
#include "FakeShellFolder.h"

#include <platform/ShownText.h>

#include <QFile>

namespace shell {

FakeItem* FakeItem::add(const QByteArray& childName, bool isFolder, std::uint32_t extra)
{
  // The returned pointer stays valid while the item is listed, because growing the vector moves
  // only the shared pointers.
  auto item = std::make_shared<FakeItem>();
  item->name = childName;
  item->folder = isFolder;
  item->extraAttributes = extra;
  children.push_back(item);
  return item.get();
}

FakeItem* FakeItem::find(const QByteArray& childName) const
{
  // add does not reject duplicates, so with two equal names the first one added wins.
  for (const auto& c : children)
    if (c->name == childName)
      return c.get();
  return nullptr;
}

FakeShellFolder::FakeShellFolder(std::shared_ptr<FakeItem> node, IdList abs,
                                 std::shared_ptr<FakeFailures> failures)
    : m_node(std::move(node)), m_abs(std::move(abs)), m_failures(std::move(failures))
{
}

std::shared_ptr<FakeShellFolder> FakeShellFolder::install(const QByteArray& id,
                                                          const QString& displayName)
{
  auto root = std::make_shared<FakeItem>();
  root->name = id;
  root->folder = true;
  // The root gets a fresh failures record, which every folder bound beneath it shares.
  auto folder = std::make_shared<FakeShellFolder>(root, IdList::item(ItemKind::Virtual, id),
                                                  std::make_shared<FakeFailures>());
  registerVirtualRoot(id, folder, displayName, SFGAO_FOLDER | SFGAO_HASSUBFOLDER);
  return folder;
}

FakeItem* FakeShellFolder::child(const IdList& item) const
{
  // Deeper lists or other kinds are not children; callers report them as not found.
  if (item.count() != 1 || item.kind(0) != ItemKind::Name)
    return nullptr;
  return m_node->find(item.payload(0));
}

HRESULT FakeShellFolder::EnumObjects(unsigned flags, std::unique_ptr<EnumIdList>& out)
{
  out.reset();
  if (Failed(m_failures->enumObjects))
    return m_failures->enumObjects;
  std::vector<IdList> items;
  for (const auto& c : m_node->children) {
    // A child is listed only when the flags ask for its kind: SHCONTF_FOLDERS alone lists folders
    // and skips files.
    if (c->folder ? !(flags & SHCONTF_FOLDERS) : !(flags & SHCONTF_NONFOLDERS))
      continue;
    if ((c->extraAttributes & SFGAO_HIDDEN) && !(flags & SHCONTF_INCLUDEHIDDEN))
      continue;
    items.push_back(IdList::item(ItemKind::Name, c->name));
  }
  // ListEnum gets the failure settings, so a test can make Next fail after a given number of
  // items.
  out =
      std::make_unique<ListEnum>(std::move(items), m_failures->enumFailAfter, m_failures->enumStep);
  return S_OK;
}

HRESULT FakeShellFolder::GetAttributesOf(const std::vector<IdList>& items,
                                         std::uint32_t& attributes)
{
  return combineAttributes(items, attributes,
                           [this](const IdList& item, std::uint32_t, std::uint32_t& a) {
                             FakeItem* c = child(item);
                             // EnumObjects still lists vanished items, so they fail only here and
                             // in GetDetails.
                             if (!c || c->vanished)
                               return hresultFromWin32(ERROR_FILE_NOT_FOUND);
                             if (c->failAttributes)
                               return E_FAIL;
                             a = c->extraAttributes | SFGAO_CANCOPY | SFGAO_CANMOVE |
                                 SFGAO_CANLINK | SFGAO_CANRENAME | SFGAO_CANDELETE;
                             if (c->folder) {
                               a |= SFGAO_FOLDER;
                               // A folder holding only files lacks SFGAO_HASSUBFOLDER, since only
                               // direct children that are folders set it.
                               for (const auto& g : c->children)
                                 if (g->folder)
                                   a |= SFGAO_HASSUBFOLDER;
                             }
                             // The denied bits are removed last, so they can take away the granted
                             // CAN bits as well as extras.
                             a &= ~c->deniedAttributes;
                             return S_OK;
                           });
}

HRESULT FakeShellFolder::GetDisplayNameOf(const IdList& item, TPTDisplayNameKind, QString& name)
{
  if (Failed(m_failures->displayName))
    return m_failures->displayName;
  // The empty list names the folder itself.
  if (item.isDesktop()) {
    name = QFile::decodeName(m_node->name);
    return S_OK;
  }
  FakeItem* c = child(item);
  if (!c)
    return hresultFromWin32(ERROR_FILE_NOT_FOUND);
  name = QFile::decodeName(c->name);
  return S_OK;
}

HRESULT FakeShellFolder::BindToObject(const IdList& relative, ShellFolderPtr& out)
{
  out.reset();
  if (Failed(m_failures->bind))
    return m_failures->bind;
  // A match must also be a folder, so a file of that name gives path not found. The new folder
  // shares m_failures and appends the item to m_abs.
  return bindThrough(relative, out, [this](const IdList& item, ShellFolderPtr& sub) {
    for (const auto& c : m_node->children)
      if (item.count() == 1 && item.kind(0) == ItemKind::Name && c->name == item.payload(0) &&
          c->folder) {
        sub = std::make_shared<FakeShellFolder>(c, m_abs + item, m_failures);
        return S_OK;
      }
    return hresultFromWin32(ERROR_PATH_NOT_FOUND);
  });
}

HRESULT FakeShellFolder::ParseDisplayName(const QByteArray& name, IdList& item)
{
  item = IdList();
  // Only a direct child's exact name parses; there is no splitting into path parts.
  if (!m_node->find(name))
    return hresultFromWin32(ERROR_FILE_NOT_FOUND);
  item = IdList::item(ItemKind::Name, name);
  return S_OK;
}

HRESULT FakeShellFolder::SetNameOf(const IdList& item, const QString& name, IdList& newItem)
{
  newItem = IdList();
  if (Failed(m_failures->setName))
    return m_failures->setName;
  if (!isValidItemName(name))
    return hresultFromWin32(123);
  FakeItem* c = child(item);
  if (!c)
    return hresultFromWin32(ERROR_FILE_NOT_FOUND);
  // The clash check compares stored bytes, so renaming an item to its own current name also fails
  // as already existing, because find returns the item itself.
  const QByteArray bytes = platform::nameFromShown(name);
  if (m_node->find(bytes))
    return hresultFromWin32(ERROR_ALREADY_EXISTS);
  c->name = bytes;
  newItem = IdList::item(ItemKind::Name, bytes);
  return S_OK;
}

HRESULT FakeShellFolder::CreateFolder(const QByteArray& name)
{
  if (Failed(m_failures->createFolder))
    return m_failures->createFolder;
  if (m_node->find(name))
    return hresultFromWin32(ERROR_ALREADY_EXISTS);
  // The new folder has no extra attributes and no children.
  m_node->add(name, true);
  return S_OK;
}

HRESULT FakeShellFolder::GetDetails(const IdList& item, ItemDetails& details)
{
  FakeItem* c = child(item);
  if (!c || c->vanished)
    return hresultFromWin32(ERROR_FILE_NOT_FOUND);
  details = ItemDetails();
  details.folder = c->folder;
  return S_OK;
}

HRESULT FakeShellFolder::compareItems(int, const IdList& a, const IdList& b)
{
  // The count rises before the lookups, so failed comparisons are counted too.
  ++m_failures->compares;
  FakeItem* ca = child(a);
  FakeItem* cb = child(b);
  if (!ca || !cb)
    return E_FAIL;
  // Folders come before files whatever their names.
  if (ca->folder != cb->folder)
    return compareResult(ca->folder ? -1 : 1);
  // Case is ignored, so "b" against "B" gives 0 and "Apple" against "banana" gives -1.
  const int order =
      QFile::decodeName(ca->name).compare(QFile::decodeName(cb->name), Qt::CaseInsensitive);
  return compareResult(order < 0 ? -1 : (order > 0 ? 1 : 0));
}

} // namespace shell
