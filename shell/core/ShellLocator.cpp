/*
 * Keeps a locator's place as either an absolute id list or a special-folder number, and converts
 * between that state, paths and the bytes of the "Pidl" property. A special-folder locator fetches
 * its list lazily in GetIdList and caches it in m_idList until a different number is read. The
 * setters and Assign call Changed, which runs OnChange, only when the place differs. In the list
 * kind, the desktop is stored as nil rather than the empty list.
 */
#include "ShellLocator.h"

#include <QFile>

#include "ShellNamespace.h"

#include <climits>

namespace shell {

IdList TPTShellLocator::GetIdList()
{
  if (m_kind == KindIdList)
    return m_idList;
  // The fetch runs only while nothing is cached, so a failed fetch is tried again on the next
  // call.
  if (m_kind == KindSpecialFolder && m_idList.isNil()) {
    IdList list;
    if (Succeeded(specialFolderLocation(m_specialFolder, list)))
      m_idList = list.count() > 0 ? list : IdList::empty();
  }
  return m_kind == KindSpecialFolder ? m_idList : IdList();
}

void TPTShellLocator::SetIdList(const IdList& list)
{
  const Kind oldKind = m_kind;
  m_kind = KindIdList;
  bool change;
  if (!m_idList.isNil()) {
    const int order = PTCompareAbsIdLists(m_idList, list);
    // Leaving the special-folder kind always counts as a change. A comparison result of 0 or
    // INT_MAX does not.
    change = oldKind == KindSpecialFolder || (order != INT_MAX && order != 0);
  } else {
    change = oldKind == KindSpecialFolder || !list.isNil();
  }
  // A list of 2 bytes or fewer, the desktop, is stored as nil.
  m_idList = (!list.isNil() && PTIdListSize(list) > 2) ? list : IdList();
  m_specialFolder = 28;
  if (change)
    Changed();
}

QString TPTShellLocator::GetPath()
{
  return PTIdListToPath(GetIdList());
}

void TPTShellLocator::SetPath(const QString& path)
{
  SetPathBytes(QFile::encodeName(path));
}

QByteArray TPTShellLocator::GetPathBytes()
{
  return PTIdListToPathBytes(GetIdList());
}

void TPTShellLocator::SetPathBytes(const QByteArray& path)
{
  IdList list;
  // Any result other than S_OK, including other success codes, clears the locator.
  if (PTPathBytesToIdList(path, list) != S_OK)
    SetIdList(IdList());
  else
    SetIdList(list);
}

bool TPTShellLocator::IsSameAs(TPTShellLocator& other)
{
  if (m_kind != other.m_kind)
    return false;
  if (&other == this)
    return true;
  if (m_kind == KindIdList)
    return PTCompareAbsIdLists(m_idList, other.m_idList) == 0;
  if (m_kind == KindSpecialFolder)
    return m_specialFolder == other.m_specialFolder;
  return false;
}

void TPTShellLocator::Assign(TPTShellLocator* source)
{
  if (!source) {
    if (m_kind == KindIdList && m_idList.isNil())
      return;
    m_idList = IdList();
    m_kind = KindIdList;
    m_specialFolder = 28;
    Changed();
    return;
  }
  // Assigning an equal place leaves the state alone and does not call Changed.
  if (IsSameAs(*source))
    return;
  // Clearing first keeps a source's cached special-folder list from being carried over, so this
  // locator fetches its own.
  m_idList = IdList();
  m_kind = source->m_kind;
  if (m_kind == KindSpecialFolder) {
    m_specialFolder = source->m_specialFolder;
  } else {
    m_idList = PTCopyIdList(source->m_idList);
    if (m_idList.count() == 0)
      m_idList = IdList(); // a kind-0 locator never holds the empty list
  }
  Changed();
}

void TPTShellLocator::Changed()
{
  if (OnChange)
    OnChange(this);
}

QByteArray TPTShellLocator::writePidl() const
{
  QByteArray out;
  // Kind 1 is two bytes: 01 and the number.
  if (m_kind == KindSpecialFolder) {
    out.append(char(1));
    out.append(static_cast<char>(m_specialFolder));
    return out;
  }
  // A nil list is written as the empty list, 00 02 00 00 00 00 00, and readPidl turns that back
  // into nil.
  const IdList list = PTCopyIdList(m_idList);
  const quint32 n = static_cast<quint32>(list.size());
  out.append(char(0));
  for (int i = 0; i < 4; ++i)
    out.append(static_cast<char>((n >> (8 * i)) & 0xFF));
  out.append(list.bytes());
  return out;
}

bool TPTShellLocator::readPidl(const QByteArray& data, QString* error)
{
  PidlStream s;
  if (!parsePidlStream(data, s, error))
    return false;
  // Reading does not call Changed. The checks in parsePidlStream run before any member is set.
  if (s.kind == 1) {
    // A new number names a new place: the list fetched for the old one goes.
    if (m_kind != KindSpecialFolder || m_specialFolder != s.specialFolder)
      m_idList = IdList();
    m_kind = KindSpecialFolder;
    m_specialFolder = s.specialFolder;
    return true;
  }
  m_kind = KindIdList;
  m_idList = s.list.count() > 0 ? s.list : IdList();
  return true;
}

} // namespace shell
