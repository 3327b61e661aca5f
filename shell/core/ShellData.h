#pragma once

#include "ShellBlocks.h"
#include "ShellNamespace.h"

#include <QByteArray>
#include <QList>

#include <memory>
#include <optional>
#include <vector>

class QMimeData;

namespace shell {

// Clipboard formats: CF_TEXT, CF_HDROP and the registered "Shell IDList Array".
constexpr quint16 CF_TEXT = 1;
constexpr quint16 CF_HDROP = 15;
quint16 CF_SHELLIDLIST();
constexpr quint32 DVASPECT_CONTENT = 1;
constexpr quint32 DVASPECT_THUMBNAIL = 2;
constexpr quint32 TYMED_HGLOBAL = 1;
constexpr quint32 TYMED_ISTREAM = 4;
constexpr int DATADIR_GET = 1;

// The MIME types of the bridge: the shell's own block under a custom type,
// plus what other programs read.
inline const QString kMimeShellIdList =
    QStringLiteral("application/x-qt-windows-mime;value=\"Shell IDList Array\"");
inline const QString kMimeUriList = QStringLiteral("text/uri-list");
inline const QString kMimeCutMarker = QStringLiteral("application/x-kde-cutselection");

struct FORMATETC {
  quint16 cfFormat = 0;
  QByteArray ptd; // the target device block; empty for none
  quint32 dwAspect = DVASPECT_CONTENT;
  qint32 lindex = -1;
  quint32 tymed = TYMED_HGLOBAL;
};

struct STGMEDIUM {
  quint32 tymed = 0;
  QByteArray hGlobal; // a copy the caller owns
};

class TPTFormatEtcList {
public:
  TPTFormatEtcList() = default;
  explicit TPTFormatEtcList(const QList<quint16>& codes) { AddFormats(codes); }
  void AddFormats(const QList<quint16>& codes);
  void Add(const FORMATETC& f) { m_items.append(f); }
  int Count() const { return static_cast<int>(m_items.size()); }
  const FORMATETC& Items(int i) const { return m_items[i]; }
  void Clear() { m_items.clear(); }
  HRESULT QueryFormat(const FORMATETC& f) const;

private:
  QList<FORMATETC> m_items;
};

class TPTDataObject;

// Walks a data object's formats. It keeps the data object alive, so the
// table it walks outlives every enumerator.
class TPTFormatEtcList_IEnumFormatEtc {
public:
  TPTFormatEtcList_IEnumFormatEtc(std::shared_ptr<const TPTDataObject> owner, int position);
  HRESULT Next(int count, QList<FORMATETC>& out, int* fetched);
  HRESULT Skip(int count);
  HRESULT Reset();
  HRESULT Clone(std::unique_ptr<TPTFormatEtcList_IEnumFormatEtc>& out) const;
  int position() const { return m_pos; }

private:
  std::shared_ptr<const TPTDataObject> m_owner;
  int m_pos;
};

// The shell's data object: a read-only snapshot of items (the parent's
// absolute list, the items' relative lists and their parsing names) in three
// blocks. Shared ownership stands in for the reference count.
class TPTDataObject : public std::enable_shared_from_this<TPTDataObject> {
public:
  // One node of a tree: its parent's list and folder and its own item.
  static std::shared_ptr<TPTDataObject>
  TDataObject_shtv(const IdList& parentAbs, ShellFolderPtr parentFolder, const IdList& item);
  // The selection of a list: the folder's list and folder, the items.
  static std::shared_ptr<TPTDataObject> TDataObject_shlv(const IdList& folderAbs,
                                                         ShellFolderPtr folder,
                                                         const std::vector<IdList>& items);

  HRESULT GetData(const FORMATETC& format, STGMEDIUM& medium) const;
  HRESULT GetDataHere() const { return E_NOTIMPL; }
  HRESULT QueryGetData(const FORMATETC& format) const { return m_formats.QueryFormat(format); }
  HRESULT GetCanonicalFormatEtc(const FORMATETC&, FORMATETC& out) const
  {
    out.ptd.clear();
    return E_NOTIMPL;
  }
  HRESULT SetData() { return E_NOTIMPL; }
  HRESULT EnumFormatEtc(int direction, std::unique_ptr<TPTFormatEtcList_IEnumFormatEtc>& out) const;
  HRESULT DAdvise() const { return OLE_E_ADVISENOTSUPPORTED; }

  const TPTFormatEtcList& formats() const { return m_formats; }
  const IdList& parent() const { return m_parent; }
  const std::vector<IdList>& items() const { return m_items; }
  const QList<QByteArray>& names() const { return m_names; }
  QByteArray idListArrayBlock() const { return m_cida; }
  QByteArray dropFilesBlock() const { return m_hdrop; }
  QByteArray textBlock() const { return m_text; }

  // The bridge to Qt: CIDA under its custom type, the names as a
  // percent-encoded uri list, the text.
  QMimeData* toMimeData() const;

private:
  TPTDataObject(const IdList& parent, ShellFolderPtr folder, const std::vector<IdList>& items);

  TPTFormatEtcList m_formats;
  IdList m_parent;
  std::vector<IdList> m_items;
  QList<QByteArray> m_names;
  QByteArray m_cida, m_hdrop, m_text;
};

// The entries of a plain list of URLs that name no file here (a relative
// path, another host, another scheme), each said as left out.
QStringList leftOutEntries(const QMimeData* data);
// Reads shell items from another program's data: the CIDA block when there
// is one (checked), else the local files of a uri list as absolute lists
// under the desktop. Nothing when neither is usable.
std::optional<IdListArray> readShellItems(const QMimeData* data);
// file:// URL of a path, every byte outside the unreserved set encoded.
QByteArray fileUrlFromPath(const QByteArray& path);
std::optional<QByteArray> pathFromFileUrl(const QByteArray& url);

} // namespace shell
