/*
 * Implements the shell's data object and its bridge to Qt MIME data. A TPTDataObject builds its
 * three blocks once, in the constructor, from the parent list, the item lists and each item's
 * name. It then hands out copies through GetData after checking each request against its format
 * table. Enumerators hold a shared pointer to the data object and step an index through that
 * table. The free functions convert between file URLs and path bytes and read items back from
 * another program's data, preferring uri paths over a CIDA block when both name the same number of
 * items.
 */
#include "ShellData.h"

#include <QMimeData>
#include <QUrl>

namespace shell {

quint16 CF_SHELLIDLIST()
{
  // The number the platform's registration gives "Shell IDList Array"
  // (names are registered by a stable hash, so no registry is asked; a
  // test of the views holds the two equal).
  return 0xE227;
}

void TPTFormatEtcList::AddFormats(const QList<quint16>& codes)
{
  for (quint16 code : codes) {
    // Each entry keeps the FORMATETC defaults: content aspect, lindex -1, HGLOBAL.
    FORMATETC f;
    f.cfFormat = code;
    m_items.append(f);
  }
}

HRESULT TPTFormatEtcList::QueryFormat(const FORMATETC& f) const
{
  // Only the content aspect is served, whatever the format.
  if (f.dwAspect != DVASPECT_CONTENT)
    return DV_E_FORMATETC;
  bool seen = false;
  for (const FORMATETC& item : m_items) {
    if (item.cfFormat != f.cfFormat)
      continue;
    seen = true;
    if (item.tymed & f.tymed)
      return S_OK;
  }
  // A code that is present but shares no medium bit gives DV_E_TYMED. CF_HDROP asked for with
  // TYMED_ISTREAM alone fails this way, since every entry offers HGLOBAL only.
  return seen ? DV_E_TYMED : DV_E_FORMATETC;
}

TPTFormatEtcList_IEnumFormatEtc::TPTFormatEtcList_IEnumFormatEtc(
    std::shared_ptr<const TPTDataObject> owner, int position)
    : m_owner(std::move(owner)), m_pos(position)
{
}

HRESULT TPTFormatEtcList_IEnumFormatEtc::Next(int count, QList<FORMATETC>& out, int* fetched)
{
  const TPTFormatEtcList& table = m_owner->formats();
  int copied = 0;
  // Copies up to count entries, advancing the shared position. With three formats, position 2 and
  // count 2, one entry is copied, fetched is 1 and the result is S_FALSE.
  while (copied < count && m_pos < table.Count()) {
    out.append(table.Items(m_pos++));
    ++copied;
  }
  if (fetched)
    *fetched = copied;
  return copied == count ? S_OK : S_FALSE;
}

HRESULT TPTFormatEtcList_IEnumFormatEtc::Skip(int count)
{
  const int left = m_owner->formats().Count() - m_pos;
  // Skipping past the end leaves the position at the end and reports S_FALSE.
  if (count > left) {
    m_pos = m_owner->formats().Count();
    return S_FALSE;
  }
  m_pos += count;
  return S_OK;
}

HRESULT TPTFormatEtcList_IEnumFormatEtc::Reset()
{
  m_pos = 0;
  return S_OK;
}

HRESULT
TPTFormatEtcList_IEnumFormatEtc::Clone(std::unique_ptr<TPTFormatEtcList_IEnumFormatEtc>& out) const
{
  // The clone shares the owner and starts at the same position, and from then on the two advance
  // on their own.
  out = std::make_unique<TPTFormatEtcList_IEnumFormatEtc>(m_owner, m_pos);
  return S_OK;
}

TPTDataObject::TPTDataObject(const IdList& parent, ShellFolderPtr folder,
                             const std::vector<IdList>& items)
    : m_formats({CF_SHELLIDLIST(), CF_HDROP, CF_TEXT}), m_parent(parent), m_items(items)
{
  for (const IdList& item : items) {
    // The folder's item path comes first, then its parsing display name as UTF-8. An item with
    // neither still gets an empty name, so names and items stay aligned by index.
    QByteArray name = folder ? folder->itemPath(item) : QByteArray();
    if (name.isEmpty() && folder) {
      QString display;
      if (Succeeded(folder->GetDisplayNameOf(item, ptdnForParsing, display)))
        name = display.toUtf8();
    }
    m_names.append(name);
  }
  // The blocks are built here only, from the constructor's arguments, and GetData serves copies of
  // them.
  m_cida = BuildIdListArrayBlock(parent, items);
  m_hdrop = BuildDropFilesBlock(m_names);
  m_text = BuildTextBlock(m_names);
}

std::shared_ptr<TPTDataObject> TPTDataObject::TDataObject_shtv(const IdList& parentAbs,
                                                               ShellFolderPtr parentFolder,
                                                               const IdList& item)
{
  // The constructor is private, so make_shared cannot reach it. Ownership by shared_ptr is also
  // what lets EnumFormatEtc call shared_from_this.
  return std::shared_ptr<TPTDataObject>(
      new TPTDataObject(parentAbs, std::move(parentFolder), {item}));
}

std::shared_ptr<TPTDataObject> TPTDataObject::TDataObject_shlv(const IdList& folderAbs,
                                                               ShellFolderPtr folder,
                                                               const std::vector<IdList>& items)
{
  return std::shared_ptr<TPTDataObject>(new TPTDataObject(folderAbs, std::move(folder), items));
}

HRESULT TPTDataObject::GetData(const FORMATETC& format, STGMEDIUM& medium) const
{
  const HRESULT hr = QueryGetData(format);
  if (Failed(hr))
    return hr;
  // Every served medium is HGLOBAL, since no other medium passes QueryGetData's table.
  medium.tymed = TYMED_HGLOBAL;
  if (format.cfFormat == CF_SHELLIDLIST())
    medium.hGlobal = QByteArray(m_cida.constData(), m_cida.size()); // an independent copy
  else if (format.cfFormat == CF_HDROP)
    medium.hGlobal = QByteArray(m_hdrop.constData(), m_hdrop.size());
  else if (format.cfFormat == CF_TEXT)
    medium.hGlobal = QByteArray(m_text.constData(), m_text.size());
  else
    return DV_E_FORMATETC;
  return S_OK;
}

HRESULT TPTDataObject::EnumFormatEtc(int direction,
                                     std::unique_ptr<TPTFormatEtcList_IEnumFormatEtc>& out) const
{
  // out is cleared first, so a failing call leaves it null.
  out.reset();
  if (direction != DATADIR_GET)
    return E_NOTIMPL;
  out = std::make_unique<TPTFormatEtcList_IEnumFormatEtc>(shared_from_this(), 0);
  return S_OK;
}

QByteArray fileUrlFromPath(const QByteArray& path)
{
  return "file://" + path.toPercentEncoding("/");
}

std::optional<QByteArray> pathFromFileUrl(const QByteArray& url)
{
  QByteArray u = url.trimmed();
  if (!u.startsWith("file://"))
    return std::nullopt;
  u = u.mid(7);
  if (!u.startsWith('/')) {
    // file://host/path: only the local host is ours.
    const qsizetype slash = u.indexOf('/');
    if (slash < 0 || u.left(slash) != "localhost")
      return std::nullopt;
    u = u.mid(slash);
  }
  const QByteArray path = QByteArray::fromPercentEncoding(u);
  // An encoded zero byte (%00) cannot be part of a path, so the URL is rejected.
  if (path.contains('\0'))
    return std::nullopt;
  return path;
}

QMimeData* TPTDataObject::toMimeData() const
{
  auto* data = new QMimeData;
  data->setData(kMimeShellIdList, m_cida);
  QByteArray uris;
  // Only absolute paths become URLs. A name that is empty or relative appears in the text alone.
  for (const QByteArray& name : m_names)
    if (name.startsWith('/'))
      uris += fileUrlFromPath(name) + "\r\n";
  if (!uris.isEmpty())
    data->setData(kMimeUriList, uris);
  // Drops the zero byte that ends the CF_TEXT block.
  data->setData(QStringLiteral("text/plain"), m_text.left(m_text.size() - 1));
  return data;
}

namespace {

std::optional<IdListArray> itemsOfUris(const QMimeData* data)
{
  if (!data->hasFormat(kMimeUriList))
    return std::nullopt;
  IdListArray out;
  out.parent = IdList::empty();
  // Blank lines and "#" lines are skipped. A URL that is not a local file, or a path that gives no
  // list, is dropped silently. The lists are absolute, so the parent is the desktop's empty list.
  for (const QByteArray& line : data->data(kMimeUriList).split('\n')) {
    if (line.trimmed().isEmpty() || line.startsWith('#'))
      continue;
    const auto path = pathFromFileUrl(line);
    if (!path)
      continue;
    IdList list;
    if (Succeeded(PTPathBytesToIdList(*path, list)))
      out.items.push_back(list);
  }
  if (out.items.empty())
    return std::nullopt;
  return out;
}

} // namespace

QStringList leftOutEntries(const QMimeData* data)
{
  QStringList out;
  // When a CIDA block is present, nothing is reported, because readShellItems has that block to
  // use.
  if (!data || !data->hasFormat(kMimeUriList) || data->hasFormat(kMimeShellIdList))
    return out;
  for (const QByteArray& line : data->data(kMimeUriList).split('\n')) {
    const QByteArray entry = line.trimmed();
    if (!entry.isEmpty() && !entry.startsWith('#') && !pathFromFileUrl(entry))
      out.append(QStringLiteral("'%1' is not the full path of a file on this computer, so it "
                                "was left out.")
                     .arg(shownName(entry)));
  }
  return out;
}

std::optional<IdListArray> readShellItems(const QMimeData* data)
{
  if (!data)
    return std::nullopt;
  // The uri items are read first so their count can be compared with the CIDA block's. If the
  // block fails to parse, the uri items are used instead.
  auto uris = itemsOfUris(data);
  if (data->hasFormat(kMimeShellIdList)) {
    if (auto cida = ReadIdListArrayBlock(data->data(kMimeShellIdList))) {
      // The id lists are relative to folders such as Home, which another
      // program (another user, root) finds elsewhere: the paths, where
      // they name every item, are the files that were copied.
      if (uris && uris->items.size() == cida->items.size())
        return uris;
      return cida;
    }
  }
  return uris;
}

} // namespace shell
