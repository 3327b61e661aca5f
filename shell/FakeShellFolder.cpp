/*
 * An in-memory shell folder for tests. A tree of FakeItem nodes stands behind folders that answer
 * the shell-folder calls. Each folder holds its node, its absolute id list and a FakeFailures
 * record that every subfolder bound from it shares, so a failure code set there makes the matching
 * call fail anywhere in the tree. install makes the root and registers it as a virtual root.
 * Children are addressed by one-element Name id lists, matched against node names.
 */
#include "FakeShellFolder.h"

#include <QFile>

namespace shell {

namespace {
// Hands out its items in order. With a non-negative failAfter, every Next after that many items
// returns the failure; a failAfter of 0 fails at once, even on an empty list.
class FakeEnum : public EnumIdList {
public:
  FakeEnum(std::vector<IdList> items, int failAfter, HRESULT failure)
      : m_items(std::move(items)), m_failAfter(failAfter), m_failure(failure)
  {
  }
  HRESULT Next(IdList& item) override
  {
    if (m_failAfter >= 0 && static_cast<int>(m_pos) >= m_failAfter)
      return m_failure;
    if (m_pos >= m_items.size())
      return S_FALSE;
    item = m_items[m_pos++];
    return S_OK;
  }

private:
  std::vector<IdList> m_items;
  size_t m_pos = 0;
  int m_failAfter;
  HRESULT m_failure;
};
} // namespace

// The returned pointer stays valid while the parent's children vector holds the node. No duplicate
// check is made here; CreateFolder calls find first.
FakeItem* FakeItem::add(const QByteArray& childName, bool isFolder, std::uint32_t extra)
{
  auto item = std::make_shared<FakeItem>();
  item->name = childName;
  item->folder = isFolder;
  item->extraAttributes = extra;
  children.push_back(item);
  return item.get();
}

FakeItem* FakeItem::find(const QByteArray& childName) const
{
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
  auto folder = std::make_shared<FakeShellFolder>(root, IdList::item(ItemKind::Virtual, id),
                                                  std::make_shared<FakeFailures>());
  registerVirtualRoot(id, folder, displayName, SFGAO_FOLDER | SFGAO_HASSUBFOLDER);
  return folder;
}

// Resolves only a single Name element; deeper or other-kind ids give null.
FakeItem* FakeShellFolder::child(const IdList& item) const
{
  if (item.count() != 1 || item.kind(0) != ItemKind::Name)
    return nullptr;
  return m_node->find(item.payload(0));
}

HRESULT FakeShellFolder::EnumObjects(unsigned flags, std::unique_ptr<EnumIdList>& out)
{
  // Cleared first, so a failure leaves no enumerator behind.
  out.reset();
  if (Failed(m_failures->enumObjects))
    return m_failures->enumObjects;
  std::vector<IdList> items;
  for (const auto& c : m_node->children) {
    // Folders need SHCONTF_FOLDERS and other items SHCONTF_NONFOLDERS; hidden items also need
    // SHCONTF_INCLUDEHIDDEN.
    if (c->folder ? !(flags & SHCONTF_FOLDERS) : !(flags & SHCONTF_NONFOLDERS))
      continue;
    if ((c->extraAttributes & SFGAO_HIDDEN) && !(flags & SHCONTF_INCLUDEHIDDEN))
      continue;
    items.push_back(IdList::item(ItemKind::Name, c->name));
  }
  out =
      std::make_unique<FakeEnum>(std::move(items), m_failures->enumFailAfter, m_failures->enumStep);
  return S_OK;
}

HRESULT FakeShellFolder::GetAttributesOf(const std::vector<IdList>& items,
                                         std::uint32_t& attributes)
{
  // The attributes passed in are the bits asked for. The answer is the bits every item has, within
  // that mask. Asking FOLDER|CANCOPY of a folder and a file gives CANCOPY; an empty list gives 0.
  const std::uint32_t mask = attributes;
  std::uint32_t all = 0xFFFFFFFFu;
  for (const IdList& item : items) {
    FakeItem* c = child(item);
    // A missing item answers file-not-found and a marked one E_FAIL; in both cases attributes are
    // zeroed.
    if (!c || c->failAttributes) {
      attributes = 0;
      return c ? E_FAIL : hresultFromWin32(ERROR_FILE_NOT_FOUND);
    }
    std::uint32_t a = c->extraAttributes | SFGAO_CANCOPY | SFGAO_CANMOVE | SFGAO_CANLINK |
                      SFGAO_CANRENAME | SFGAO_CANDELETE;
    if (c->folder) {
      a |= SFGAO_FOLDER;
      for (const auto& g : c->children)
        if (g->folder)
          a |= SFGAO_HASSUBFOLDER;
    }
    all &= a;
  }
  attributes = items.empty() ? 0 : (all & mask);
  return S_OK;
}

HRESULT FakeShellFolder::GetDisplayNameOf(const IdList& item, TPTDisplayNameKind, QString& name)
{
  if (Failed(m_failures->displayName))
    return m_failures->displayName;
  // The empty id names this folder itself.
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
  if (relative.isDesktop()) {
    out = shared_from_this();
    return S_OK;
  }
  // Binding goes one level at a time. It finds the first element's node and recovers the shared
  // pointer that owns it. It then makes a subfolder with the absolute id extended and the same
  // failures, and repeats on the rest.
  const IdList head = relative.first(1);
  FakeItem* c = child(head);
  if (!c || !c->folder)
    return hresultFromWin32(ERROR_PATH_NOT_FOUND);
  std::shared_ptr<FakeItem> shared;
  for (const auto& s : m_node->children)
    if (s.get() == c)
      shared = s;
  auto sub = std::make_shared<FakeShellFolder>(shared, m_abs + head, m_failures);
  if (relative.count() == 1) {
    out = sub;
    return S_OK;
  }
  return sub->BindToObject(*IdList::fromBytes(relative.bytes().mid(head.size() - 2)), out);
}

HRESULT FakeShellFolder::ParseDisplayName(const QByteArray& name, IdList& item)
{
  item = IdList();
  // Only direct children are found, and no failure hook applies here.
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
  const QByteArray bytes = QFile::encodeName(name);
  // Any child with the new name counts, the item itself included, so a rename to the same name
  // answers already-exists. On success the node is renamed in place.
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
  m_node->add(name, true);
  return S_OK;
}

HRESULT FakeShellFolder::GetDetails(const IdList& item, ItemDetails& details)
{
  FakeItem* c = child(item);
  if (!c)
    return hresultFromWin32(ERROR_FILE_NOT_FOUND);
  // Reset, so only the folder flag carries information.
  details = ItemDetails();
  details.folder = c->folder;
  return S_OK;
}

HRESULT FakeShellFolder::compareItems(int, const IdList& a, const IdList& b)
{
  FakeItem* ca = child(a);
  FakeItem* cb = child(b);
  if (!ca || !cb)
    return E_FAIL;
  // Folders sort before other items, then names compare without case, and the column is ignored: a
  // folder "b" comes before a file "A".
  if (ca->folder != cb->folder)
    return compareResult(ca->folder ? -1 : 1);
  const int order =
      QFile::decodeName(ca->name).compare(QFile::decodeName(cb->name), Qt::CaseInsensitive);
  return compareResult(order < 0 ? -1 : (order > 0 ? 1 : 0));
}

} // namespace shell
