#pragma once

#include "ShellNamespace.h"

#include <memory>
#include <vector>

namespace shell {

// An in-memory folder tree behind the folder interface, for tests: it can be
// told to fail any call, which a real folder cannot be made to do when the
// tests run as root.
struct FakeItem {
  QByteArray name;
  bool folder = false;
  std::uint32_t extraAttributes = 0;  // SFGAO_SHARE, SFGAO_LINK, ...
  std::uint32_t deniedAttributes = 0; // bits taken away (SFGAO_CANMOVE, ...)
  bool failAttributes = false;
  // Listed, then gone before it is asked about, as in a folder that changes
  // while it is read.
  bool vanished = false;
  std::vector<std::shared_ptr<FakeItem>> children;

  FakeItem* add(const QByteArray& childName, bool isFolder, std::uint32_t extra = 0);
  FakeItem* find(const QByteArray& childName) const;
};

struct FakeFailures {
  HRESULT enumObjects = S_OK;
  int enumFailAfter = -1; // Next fails after this many items (-1: never)
  HRESULT enumStep = E_FAIL;
  HRESULT displayName = S_OK;
  HRESULT setName = S_OK;
  HRESULT createFolder = S_OK;
  HRESULT bind = S_OK;
  int compares = 0; // pairs compared so far, to show what a step costs
};

class FakeShellFolder : public ShellFolder {
public:
  FakeShellFolder(std::shared_ptr<FakeItem> node, IdList abs,
                  std::shared_ptr<FakeFailures> failures);

  // Registers a fake root as the desktop's virtual item `id`; its list is
  // the one-item list [Virtual id].
  static std::shared_ptr<FakeShellFolder> install(const QByteArray& id, const QString& displayName);

  FakeItem& node() { return *m_node; }
  FakeFailures& failures() { return *m_failures; }

  IdList absIdList() const override { return m_abs; }
  QByteArray fsPath() const override { return QByteArray(); }
  HRESULT EnumObjects(unsigned flags, std::unique_ptr<EnumIdList>& out) override;
  HRESULT GetAttributesOf(const std::vector<IdList>& items, std::uint32_t& attributes) override;
  HRESULT GetDisplayNameOf(const IdList& item, TPTDisplayNameKind kind, QString& name) override;
  HRESULT BindToObject(const IdList& relative, ShellFolderPtr& out) override;
  HRESULT ParseDisplayName(const QByteArray& name, IdList& item) override;
  HRESULT SetNameOf(const IdList& item, const QString& name, IdList& newItem) override;
  HRESULT CreateFolder(const QByteArray& name) override;
  HRESULT GetDetails(const IdList& item, ItemDetails& details) override;
  QByteArray itemPath(const IdList&) const override { return QByteArray(); }
  bool canCreateFolders() const override { return true; }

protected:
  HRESULT compareItems(int column, const IdList& a, const IdList& b) override;

private:
  FakeItem* child(const IdList& item) const;

  std::shared_ptr<FakeItem> m_node;
  IdList m_abs;
  std::shared_ptr<FakeFailures> m_failures;
};

} // namespace shell
