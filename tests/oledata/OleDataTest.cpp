/*
 * Drives the shell data object made from a tree node or a list selection and checks the byte
 * blocks it hands out: the id-list array, the drop-files list and the text list, each read back
 * where a reader exists. Malformed id-list arrays go to the reader directly and through the MIME
 * path, and both must refuse them. The query, get and enumerate calls are checked for their result
 * codes and for copies that share no storage with the object. The MIME bridge is checked in both
 * directions, and a uri list alone is the way in from outside. initTestCase makes the fixture
 * files once, and the folder-based tests rely on them.
 */
#include "../shellns/ShellCoreTestMain.h"

#include <shell/core/ShellBlocks.h>
#include <shell/core/ShellData.h>
#include <shell/core/ShellNamespace.h>

#include <QMimeData>

using namespace shell;

namespace {
// Reads a 32-bit little-endian field at byte offset at; the blocks below keep their counts and
// offsets in this form.
quint32 u32(const QByteArray& b, int at)
{
  return qFromLittleEndian<quint32>(b.constData() + at);
}

// Builds the four little-endian bytes of v, used to assemble malformed id-list arrays by hand.
QByteArray le32(quint32 v)
{
  QByteArray b(4, '\0');
  qToLittleEndian(v, b.data());
  return b;
}

// A one-item id list naming n; the tests give items in this form, relative to their folder.
IdList name(const QByteArray& n)
{
  return IdList::item(ItemKind::Name, n);
}

// Resolves path to an id list and binds a folder for it. If the path does not resolve, no bind is
// tried and the folder is returned unbound. The list-selection tests need the parent list as well
// as the folder, so the id list is handed back through list when asked for.
ShellFolderPtr folderOf(const QString& path, IdList* list = nullptr)
{
  IdList l;
  ShellFolderPtr f;
  if (Succeeded(PTPathToIdList(path, l)))
    PTBindToFolder(l, f);
  if (list)
    *list = l;
  return f;
}

// A format request with only the clipboard format, the medium and the aspect set. The medium
// defaults to an in-memory handle and the aspect to content, which is what most queries below use.
FORMATETC format(quint16 cf, quint32 tymed = TYMED_HGLOBAL, quint32 aspect = DVASPECT_CONTENT)
{
  FORMATETC f;
  f.cfFormat = cf;
  f.tymed = tymed;
  f.dwAspect = aspect;
  return f;
}
} // namespace

class OleDataTest : public QObject {
  Q_OBJECT
private slots:
  // Creates three empty files in ole and one on the desktop; QFile closes each one at the end of
  // its scope, so every file stays empty.
  void initTestCase()
  {
    QDir().mkpath(shellTestHome() + "/ole");
    for (const char* n : {"a.gif", "bb.gif", "ccc.gif"}) {
      QFile f(shellTestHome() + "/ole/" + n);
      QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QFile f(shellTestHome() + "/Desktop/top.txt");
    QVERIFY(f.open(QIODevice::WriteOnly));
  }

  void treeNodeUnderTheDesktop()
  {
    ShellFolderPtr desktop;
    QCOMPARE(PTBindToFolder(IdList::empty(), desktop), S_OK);
    auto object = TPTDataObject::TDataObject_shtv(IdList::empty(), desktop, name("top.txt"));
    const QByteArray cida = object->idListArrayBlock();
    // Layout as checked: count 1, then count + 1 offsets (parent at 12, item at 14), then the
    // parent list, which for the desktop is only its two-byte zero terminator, then the item.
    QCOMPARE(u32(cida, 0), 1u);
    QCOMPARE(u32(cida, 4), 12u);
    QCOMPARE(u32(cida, 8), 14u);
    QCOMPARE(cida.mid(12, 2), QByteArray(2, '\0'));
    QCOMPARE(cida.size(), 14 + name("top.txt").size());
    const QByteArray path = QFile::encodeName(shellTestHome()) + "/Desktop/top.txt";
    // The text block holds each full path followed by CR LF, with one closing zero byte.
    QCOMPARE(object->textBlock(), path + "\r\n" + QByteArray(1, '\0'));
  }

  void listSelectionOfThree()
  {
    IdList folderList;
    ShellFolderPtr folder = folderOf(shellTestHome() + "/ole", &folderList);
    const std::vector<IdList> items{name("a.gif"), name("bb.gif"), name("ccc.gif")};
    auto object = TPTDataObject::TDataObject_shlv(folderList, folder, items);
    const QByteArray cida = object->idListArrayBlock();
    // With three items the header is 4 bytes plus four offsets, so the parent starts at 8 + 4 * 3
    // = 20, and each item starts where the one before it ends.
    QCOMPARE(u32(cida, 0), 3u);
    const quint32 parentAt = 8 + 4 * 3;
    QCOMPARE(u32(cida, 4), parentAt);
    QCOMPARE(u32(cida, 8), parentAt + quint32(folderList.size()));
    QCOMPARE(u32(cida, 12), u32(cida, 8) + quint32(items[0].size()));
    QCOMPARE(u32(cida, 16), u32(cida, 12) + quint32(items[1].size()));
    QCOMPARE(cida.size(), int(u32(cida, 16)) + items[2].size());
    const auto back = ReadIdListArrayBlock(cida);
    QVERIFY(back);
    QCOMPARE(back->parent, folderList);
    QCOMPARE(back->items.size(), size_t(3));
    QCOMPARE(back->items[2], items[2]);

    const QByteArray base = QFile::encodeName(shellTestHome()) + "/ole/";
    const QByteArray drop = object->dropFilesBlock();
    // 801 = 20 + 3 * 260 + 1: the header, 260 bytes of room per name and the closing zero, the
    // same sizing longNamesAreNotCut states for two names.
    QCOMPARE(drop.size(), 801);
    // The first field, 20, is where the names start; the 16 bytes after it are zero.
    QCOMPARE(u32(drop, 0), 20u);
    QCOMPARE(drop.mid(4, 16), QByteArray(16, '\0'));
    // The names follow one another, each ending in a zero, and one more zero closes the list.
    const QByteArray names =
        base + "a.gif" + '\0' + base + "bb.gif" + '\0' + base + "ccc.gif" + '\0' + '\0';
    QCOMPARE(drop.mid(20, names.size()), names);
    QCOMPARE(*ReadDropFilesBlock(drop),
             (QList<QByteArray>{base + "a.gif", base + "bb.gif", base + "ccc.gif"}));
    QCOMPARE(object->textBlock(),
             base + "a.gif\r\n" + base + "bb.gif\r\n" + base + "ccc.gif\r\n" + QByteArray(1, '\0'));
  }

  void longNamesAreNotCut()
  {
    // A 600-byte name makes the block grow to hold it whole, 20 + 601 + 6 + 1 bytes, so it is not
    // held to 260 bytes per name.
    const QList<QByteArray> names{QByteArray(600, 'x'), "short"};
    const QByteArray drop = BuildDropFilesBlock(names);
    QCOMPARE(drop.size(), 20 + 601 + 6 + 1); // larger than 260 * 2 + 21
    QCOMPARE(*ReadDropFilesBlock(drop), names);
    // With no names the block is the 20-byte header plus the closing zero.
    QCOMPARE(BuildDropFilesBlock({}).size(), 21);
  }

  // Each row is an id-list array the reader must refuse. Its first three fields are the count, the
  // parent's offset and the first item's offset, laid out as in treeNodeUnderTheDesktop.
  void hostileIdListArrays_data()
  {
    QTest::addColumn<QByteArray>("block");
    const QByteArray empty(2, '\0');
    const QByteArray item = name("x").bytes();
    QTest::newRow("too short") << QByteArray(7, '\0');
    QTest::newRow("huge count") << le32(0x7FFFFFFF) + le32(8) + empty;
    // A count of 2 needs three offsets, so the table runs to byte 16, yet the parent offset 12
    // points inside it.
    QTest::newRow("count past the table") << le32(2) + le32(12) + le32(14) + empty + item;
    // The item offset 500 lies past the end of the 14-byte block.
    QTest::newRow("offset past the end") << le32(1) + le32(12) + le32(500) + empty;
    // The parent offset 4 lands on the offset table itself, which for one item ends at byte 12.
    QTest::newRow("offset into the table") << le32(1) + le32(4) + le32(12) + empty + item;
    QTest::newRow("list without terminator") << le32(1) + le32(12) + le32(14) + empty +
                                                    QByteArray("\x05\x00\x03"
                                                               "ab",
                                                               5);
    QTest::newRow("item size past the end") << le32(1) + le32(12) + le32(14) + empty +
                                                   QByteArray("\x40\x00\x03"
                                                              "ab\x00\x00",
                                                              7);
    QTest::newRow("item size one")
        << le32(1) + le32(12) + le32(14) + empty + QByteArray("\x01\x00\x00\x00", 4);
  }
  void hostileIdListArrays()
  {
    QFETCH(QByteArray, block);
    QVERIFY(!ReadIdListArrayBlock(block));
    QMimeData data;
    data.setData(kMimeShellIdList, block);
    QVERIFY(!readShellItems(&data)); // and nothing else to fall back on
  }

  void queryAndGetData()
  {
    ShellFolderPtr desktop;
    QCOMPARE(PTBindToFolder(IdList::empty(), desktop), S_OK);
    auto object = TPTDataObject::TDataObject_shtv(IdList::empty(), desktop, name("top.txt"));
    // Only CF_TEXT in an in-memory handle passes. A stream medium is refused as the wrong medium,
    // and format 2 or the thumbnail aspect as the wrong format.
    QCOMPARE(object->QueryGetData(format(CF_TEXT)), S_OK);
    QCOMPARE(object->QueryGetData(format(CF_TEXT, TYMED_ISTREAM)), DV_E_TYMED);
    QCOMPARE(object->QueryGetData(format(2)), DV_E_FORMATETC);
    QCOMPARE(object->QueryGetData(format(CF_TEXT, TYMED_HGLOBAL, DVASPECT_THUMBNAIL)),
             DV_E_FORMATETC);
    STGMEDIUM one, two;
    // Two gets of the same format return equal bytes in separate buffers. Writing into one leaves
    // the object's own block unchanged, and its first byte is still the count 1.
    QCOMPARE(object->GetData(format(CF_SHELLIDLIST()), one), S_OK);
    QCOMPARE(object->GetData(format(CF_SHELLIDLIST()), two), S_OK);
    QCOMPARE(one.tymed, TYMED_HGLOBAL);
    QCOMPARE(one.hGlobal, two.hGlobal);
    QVERIFY(one.hGlobal.constData() != two.hGlobal.constData()); // independent blocks
    one.hGlobal[0] = 'z';
    QCOMPARE(object->idListArrayBlock()[0], '\x01');
    STGMEDIUM none;
    QCOMPARE(object->GetData(format(CF_HDROP, TYMED_ISTREAM), none), DV_E_TYMED);
    // The calls this object does not take report not implemented, or not supported in the case of
    // advise.
    QCOMPARE(object->GetDataHere(), E_NOTIMPL);
    QCOMPARE(object->SetData(), E_NOTIMPL);
    QCOMPARE(object->DAdvise(), OLE_E_ADVISENOTSUPPORTED);
    FORMATETC canonical = format(CF_TEXT);
    canonical.ptd = "device";
    // GetCanonicalFormatEtc is refused and clears the device field it was handed.
    QCOMPARE(object->GetCanonicalFormatEtc(format(CF_TEXT), canonical), E_NOTIMPL);
    QVERIFY(canonical.ptd.isEmpty());
  }

  void enumerator()
  {
    ShellFolderPtr desktop;
    QCOMPARE(PTBindToFolder(IdList::empty(), desktop), S_OK);
    // Declared outside the block so that the enumerator outlives the scope of the data object.
    std::unique_ptr<TPTFormatEtcList_IEnumFormatEtc> e;
    {
      auto object = TPTDataObject::TDataObject_shtv(IdList::empty(), desktop, name("top.txt"));
      // Direction 2 is refused and leaves the enumerator unset.
      QCOMPARE(object->EnumFormatEtc(2, e), E_NOTIMPL);
      QVERIFY(!e);
      QCOMPARE(object->EnumFormatEtc(DATADIR_GET, e), S_OK);
    }
    // The data object is gone for its maker; the enumerator keeps it alive.
    QList<FORMATETC> got;
    int fetched = -1;
    // Asking for 5 of the 3 formats gives all 3 with S_FALSE, in the order id-list array, drop
    // files, text; a further Next gives none.
    QCOMPARE(e->Next(5, got, &fetched), S_FALSE);
    QCOMPARE(fetched, 3);
    QCOMPARE(got[0].cfFormat, CF_SHELLIDLIST());
    QCOMPARE(got[1].cfFormat, CF_HDROP);
    QCOMPARE(got[2].cfFormat, CF_TEXT);
    QCOMPARE(e->Next(1, got, &fetched), S_FALSE);
    QCOMPARE(fetched, 0);
    QCOMPARE(e->Reset(), S_OK);
    // Skipping 4 of 3 reports S_FALSE and stops at the end, position 3.
    QCOMPARE(e->Skip(4), S_FALSE);
    QCOMPARE(e->position(), 3);
    QCOMPARE(e->Reset(), S_OK);
    QCOMPARE(e->Skip(1), S_OK);
    std::unique_ptr<TPTFormatEtcList_IEnumFormatEtc> clone;
    // The clone starts at the original's position 1, so its first format is drop files. Two
    // formats remain, so Next(2) gives S_OK, and the original stays at 1.
    QCOMPARE(e->Clone(clone), S_OK);
    got.clear();
    QCOMPARE(clone->Next(2, got, nullptr), S_OK);
    QCOMPARE(got[0].cfFormat, CF_HDROP);
    QCOMPARE(e->position(), 1);
  }

  void mimeBridge()
  {
    const QByteArray dir = QFile::encodeName(shellTestHome()) + "/ole";
    // A name with a percent sign, a space and a byte above 0x7F, created with fopen from the raw
    // bytes so that the name on disk is exactly odd.
    const QByteArray odd = dir + "/50% caf\xe9.gif";
    QFile::remove(QFile::decodeName(odd));
    FILE* f = fopen(odd.constData(), "w");
    QVERIFY(f);
    fclose(f);
    IdList folderList;
    ShellFolderPtr folder = folderOf(shellTestHome() + "/ole", &folderList);
    auto object = TPTDataObject::TDataObject_shlv(folderList, folder,
                                                  {name("a.gif"), name("50% caf\xe9.gif")});
    std::unique_ptr<QMimeData> data(object->toMimeData());
    // In the uri list, % becomes %25, the space %20 and the high byte %E9, and each URL ends in CR
    // LF.
    QCOMPARE(data->data(kMimeUriList),
             "file://" + QFile::encodeName(shellTestHome()).toPercentEncoding("/") +
                 "/ole/a.gif\r\nfile://" +
                 QFile::encodeName(shellTestHome()).toPercentEncoding("/") +
                 "/ole/50%25%20caf%E9.gif\r\n");
    const auto items = readShellItems(data.get());
    QVERIFY(items);
    QCOMPARE(items->items.size(), size_t(2));
    // Read back from the MIME data, the second item joined to the parent gives the bytes of the
    // odd path again.
    QCOMPARE(PTIdListToPathBytes(PTConcatIdLists(items->parent, items->items[1])), odd);

    // Another program's uri list alone.
    QMimeData outside;
    // Comment lines and URLs that are not file URLs are skipped, which leaves one item.
    outside.setData(kMimeUriList,
                    "# comment\r\n" + fileUrlFromPath(odd) + "\r\nhttp://example.com/x\r\n");
    const auto fromUris = readShellItems(&outside);
    QVERIFY(fromUris);
    QCOMPARE(fromUris->items.size(), size_t(1));
    QCOMPARE(PTIdListToPathBytes(fromUris->items[0]), odd);
    // File URLs for another host, and those that decode to a zero byte, are refused; localhost
    // counts as local and %20 is decoded.
    QVERIFY(!pathFromFileUrl("file://otherhost/etc/passwd"));
    QCOMPARE(*pathFromFileUrl("file://localhost/tmp/a%20b"), QByteArray("/tmp/a b"));
    QVERIFY(!pathFromFileUrl("file:///tmp/a%00b"));
  }

  void formatTable()
  {
    // Each entry built from the two formats gets lindex -1, the content aspect and no device;
    // after Clear, no format is found.
    TPTFormatEtcList table({CF_TEXT, CF_HDROP});
    QCOMPARE(table.Count(), 2);
    QCOMPARE(table.Items(1).cfFormat, CF_HDROP);
    QCOMPARE(table.Items(0).lindex, -1);
    QCOMPARE(table.Items(0).dwAspect, DVASPECT_CONTENT);
    QVERIFY(table.Items(0).ptd.isEmpty());
    table.Clear();
    QCOMPARE(table.Count(), 0);
    QCOMPARE(table.QueryFormat(format(CF_TEXT)), DV_E_FORMATETC);
  }
};

VELMISH_SHELL_CORE_TEST_MAIN(OleDataTest)
#include "OleDataTest.moc"
