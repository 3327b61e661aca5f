#pragma once

#include "IdList.h"
#include "ShellResult.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

namespace shell {

// Names a place in the namespace: an absolute list (kind 0) or a special
// folder by its Windows number (kind 1). Stored as the binary property "Pidl".
class TPTShellLocator {
public:
  enum Kind : std::uint8_t { KindIdList = 0, KindSpecialFolder = 1 };

  TPTShellLocator() = default;
  TPTShellLocator(const TPTShellLocator&) = delete;
  TPTShellLocator& operator=(const TPTShellLocator&) = delete;

  std::function<void(TPTShellLocator*)> OnChange;

  Kind kind() const { return m_kind; }
  std::uint8_t specialFolder() const { return m_specialFolder; }

  // Kind 1 fetches its list on first use; a failing fetch leaves nil.
  IdList GetIdList();
  void SetIdList(const IdList& list);
  void Clear() { SetIdList(IdList()); }
  QString GetPath();
  void SetPath(const QString& path);
  // The same with the path's bytes, so names that are not UTF-8 survive.
  QByteArray GetPathBytes();
  void SetPathBytes(const QByteArray& path);
  bool IsSameAs(TPTShellLocator& other);
  // Source null: the locator then equals the desktop's (kind 0, nil), with
  // Changed when that is a change.
  void Assign(TPTShellLocator* source);
  void Changed();

  // Streaming of the "Pidl" property.
  bool hasData() const { return m_kind == KindSpecialFolder || !m_idList.isNil(); }
  QByteArray writePidl() const;
  // Reads the property's bytes; checks the list's structure and length and
  // changes nothing when they are broken (the error text in `error`).
  bool readPidl(const QByteArray& data, QString* error = nullptr);

private:
  Kind m_kind = KindIdList;
  IdList m_idList;
  std::uint8_t m_specialFolder = 28;
};

// The stream parse itself, for the locator and the fuzz target: kind, the
// special folder number or the list.
struct PidlStream {
  std::uint8_t kind = 0;
  std::uint8_t specialFolder = 0;
  IdList list;
};
bool parsePidlStream(const QByteArray& data, PidlStream& out, QString* error);

} // namespace shell
