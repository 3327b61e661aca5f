/*
 * Exercises the shell namespace core: item id lists (byte layout, concatenation, walking, refusal
 * of broken bytes), path and list conversion, links, the desktop, Computer and Home tree, mount
 * parsing, attributes, column compares and sort keys, type names, the escaping of shown names,
 * renaming, special folders, the locator's change rules and stream format, and a fake folder's
 * failure paths. Every test runs under the temporary HOME that the shared main installs, and init
 * empties HOME/ns before each test so files made there never leak between tests. The helpers in
 * the anonymous namespace build one-item lists and turn a folder's enumeration into a sorted list
 * of names, with markers for failure.
 */
#include "ShellCoreTestMain.h"

#include <shell/core/FakeShellFolder.h>
#include <shell/core/ShellLocator.h>
#include <shell/core/ShellNamespace.h>

#include <QMimeDatabase>
#include <QScopeGuard>
#include <QSet>

#include <platform/ShownText.h>

#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace shell;

namespace {
// Encoded with QFile::encodeName so the tests can build paths as bytes, including names that are
// not UTF-8 and could not pass through a QString unchanged.
QByteArray home()
{
  return QFile::encodeName(shellTestHome());
}

// A one-item list whose payload is the raw bytes of n; as listArithmetic shows, such an item takes
// two size bytes, one kind byte and the payload, and the list ends in a two-byte zero terminator.
IdList name(const QByteArray& n)
{
  return IdList::item(ItemKind::Name, n);
}

// The one-item virtual list by which the desktop names Home.
IdList homeList()
{
  return IdList::item(ItemKind::Virtual, kHomeId);
}

// A failed QVERIFY here returns only from this helper: the test is marked failed, but the caller
// goes on with its next statement.
void touch(const QByteArray& path, const QByteArray& data = "x")
{
  QFile f(QFile::decodeName(path));
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(data);
}

// Returns {"<failed>"} when EnumObjects itself fails, and appends "<step failed>" when Next stops
// with anything but S_FALSE; the names are sorted so that tests do not depend on the order the
// folder yields them in.
QStringList enumerate(ShellFolderPtr folder, unsigned flags)
{
  std::unique_ptr<EnumIdList> e;
  if (Failed(folder->EnumObjects(flags, e)))
    return {QStringLiteral("<failed>")};
  QStringList out;
  IdList item;
  HRESULT hr;
  // Next answers S_OK for each item and S_FALSE at the normal end; any other result ends the loop
  // as a failure.
  while ((hr = e->Next(item)) == S_OK)
    out.append(PTDisplayName(folder, item, ptdnInFolder));
  if (hr != S_FALSE)
    out.append(QStringLiteral("<step failed>"));
  out.sort();
  return out;
}
} // namespace

// QtTest runs each private slot as one test function, and runs a *_data slot first to feed rows to
// the slot of the same name.
class ShellNamespaceTest : public QObject {
  Q_OBJECT
private slots:
  // QtTest calls init before each test, so HOME/ns is removed and made again empty every time.
  void init()
  {
    QDir(shellTestHome() + "/ns").removeRecursively();
    QDir(shellTestHome()).mkpath("ns");
  }

  // ---- lists ----

  void listArithmetic()
  {
    // A nil list has no bytes at all, while the empty list is the two-byte terminator alone;
    // copying or concatenating nil yields the empty list, not nil.
    QCOMPARE(PTIdListSize(IdList()), 0);
    QCOMPARE(PTIdListSize(IdList::empty()), 2);
    QCOMPARE(PTCopyIdList(IdList()), IdList::empty());
    QCOMPARE(PTConcatIdLists(IdList(), IdList()), IdList::empty());
    QVERIFY(IdList() != IdList::empty()); // nil is not the empty list
    const IdList a = name("abc"), b = name("de");
    const IdList ab = PTConcatIdLists(a, b);
    // Worked size: "abc" costs 2+1+3 = 6, "de" costs 2+1+2 = 5, and the terminator 2, giving 13.
    QCOMPARE(PTIdListSize(ab), (2 + 1 + 3) + (2 + 1 + 2) + 2);
    // Each item starts with its own size as two little-endian bytes (06 00 and 05 00 here), then
    // its kind byte and payload, and two zero bytes end the list.
    QCOMPARE(ab.bytes(), QByteArray("\x06\x00\x03"
                                    "abc"
                                    "\x05\x00\x03"
                                    "de"
                                    "\x00\x00",
                                    13));
    // rest(n) skips the first n items, and skipping both leaves just the terminator; first(n)
    // keeps n items and adds a terminator.
    QCOMPARE(ab.rest(1), b);
    QCOMPARE(ab.rest(2), IdList::empty());
    QCOMPARE(ab.first(1), a);
    // Concatenating with nil on either side returns the other list unchanged.
    QCOMPARE(PTConcatIdLists(ab, IdList()), ab);
    QCOMPARE(PTConcatIdLists(IdList(), ab), ab);
  }

  // TPTIdListArray indexes the items of a list: Count counts them and WithoutLast(n) drops the
  // last n.
  void walker()
  {
    const IdList three = name("a") + name("bb") + name("ccc");
    TPTIdListArray w(three);
    QCOMPARE(w.Count(), 3);
    QCOMPARE(w.WithoutLast(1), name("a") + name("bb"));
    QCOMPARE(w.WithoutLast(0), three);
    // Dropping exactly all three leaves the empty list; dropping more than there are (line below)
    // gives nil instead.
    QCOMPARE(w.WithoutLast(3), IdList::empty());
    QVERIFY(w.WithoutLast(4).isNil());
    QCOMPARE(w.Item(1), name("bb"));
    // Both an index equal to Count and a negative one throw ShellError, and the message names the
    // index that was asked for.
    for (int bad : {3, -1}) {
      try {
        w.Item(bad);
        QFAIL("no exception");
      } catch (const ShellError& e) {
        QCOMPARE(QString::fromStdString(e.what()),
                 QStringLiteral("TPTIdListArray - index %1 out of range").arg(bad));
      }
    }
    // On the empty list Item(0) does not throw and gives the empty list, while on nil it throws
    // and WithoutLast(0) stays nil.
    TPTIdListArray empty(IdList::empty());
    QCOMPARE(empty.Count(), 0);
    QCOMPARE(empty.Item(0), IdList::empty());
    QVERIFY_THROWS_EXCEPTION(ShellError, TPTIdListArray(IdList()).Item(0));
    QVERIFY(TPTIdListArray(IdList()).WithoutLast(0).isNil());
  }

  void brokenLayoutsAreRefused_data()
  {
    QTest::addColumn<QByteArray>("bytes");
    // The item says it is 4 bytes long, and nothing follows it where a terminator should be.
    QTest::newRow("no terminator") << QByteArray("\x04\x00\x03"
                                                 "a",
                                                 4);
    // The item claims 9 bytes, but only 6 bytes are there.
    QTest::newRow("item past the end") << QByteArray("\x09\x00\x03"
                                                     "a\x00\x00",
                                                     6);
    // An item size of 1 cannot even cover its own two-byte size field.
    QTest::newRow("size one") << QByteArray("\x01\x00\x00\x00", 4);
    // One byte is shorter than the two-byte terminator.
    QTest::newRow("one byte") << QByteArray("\x00", 1);
  }
  void brokenLayoutsAreRefused()
  {
    QFETCH(QByteArray, bytes);
    // fromBytes must refuse each of these layouts instead of yielding a list.
    QVERIFY(!IdList::fromBytes(bytes));
  }

  // ---- paths ----

  void pathRoundTrips()
  {
    // The byte E9 alone is not UTF-8, so the folder is made by its bytes with mkdir and compared
    // as bytes throughout.
    const QByteArray latin1 = home() + "/ns/caf\xe9"; // not UTF-8
    QVERIFY(mkdir(latin1.constData(), 0755) == 0);
    // deep is never created on disk; its single 300-byte component is used below only to check
    // that a failed conversion leaves nil.
    const QByteArray deep = latin1 + "/" + QByteArray(300, 'n'); // beyond 260, but a name
    QVERIFY(mkdir((latin1 + "/sub").constData(), 0755) == 0);
    // Each path must come back byte for byte after going to a list and back.
    for (const QByteArray& path : {home(), home() + "/ns", latin1, latin1 + "/sub"}) {
      IdList list;
      QCOMPARE(PTPathBytesToIdList(path, list), S_OK);
      QCOMPARE(PTIdListToPathBytes(list), path);
    }
    IdList list;
    QCOMPARE(PTPathBytesToIdList(latin1, list), S_OK);
    // The last item's payload holds the name's raw bytes, not a re-encoded form.
    QCOMPARE(list.payload(list.count() - 1), QByteArray("caf\xe9"));
    // A failed conversion leaves the out list nil rather than holding some partial list.
    QVERIFY(Failed(PTPathBytesToIdList(deep, list)));
    QVERIFY(list.isNil());
    QVERIFY(Failed(PTPathToIdList(QStringLiteral("relative/path"), list)));
    // "." and ".." are resolved before the list is built, so this gives the same list as HOME/ns.
    QCOMPARE(PTPathBytesToIdList(home() + "/./ns/../ns", list), S_OK);
    QCOMPARE(PTIdListToPathBytes(list), home() + "/ns");
    // A path outside home goes through Computer and a mount root.
    QCOMPARE(PTPathToIdList(QStringLiteral("/usr"), list), S_OK);
    // The first item is the Computer virtual item, the second a mount root holding the rest of the
    // path.
    QCOMPARE(list.kind(0), ItemKind::Virtual);
    QCOMPARE(list.payload(0), kComputerId);
    QCOMPARE(list.kind(1), ItemKind::MountRoot);
    QCOMPARE(PTIdListToPath(list), QStringLiteral("/usr"));
    // A nil list stands for the desktop, whose path is HOME/Desktop in this test world.
    QCOMPARE(PTIdListToPath(IdList()), shellTestHome() + "/Desktop");
  }

  void longNamesAreHandledWhole()
  {
    // Two components of 200 bytes each: every name fits, but the whole path is longer than 260
    // bytes.
    const QByteArray dir = home() + "/ns/" + QByteArray(200, 'a') + "/" + QByteArray(200, 'b');
    QVERIFY(QDir().mkpath(QFile::decodeName(dir)));
    IdList list;
    QCOMPARE(PTPathBytesToIdList(dir, list), S_OK);
    QCOMPARE(PTIdListToPathBytes(list), dir);
    // Checked after the round trip so that the test really covers a path beyond 260 bytes.
    QVERIFY(dir.size() > 260);
  }

  void links()
  {
    const QByteArray target = home() + "/ns/target";
    QVERIFY(mkdir(target.constData(), 0755) == 0);
    QVERIFY(mkdir((target + "/inner").constData(), 0755) == 0);
    // A relative link target, resolved against HOME/ns where the link lives.
    QVERIFY(symlink("target", (home() + "/ns/tolink").constData()) == 0);
    // A plain file whose name merely ends in ".lnk", checked at the end of the test.
    touch(home() + "/ns/shortcut.lnk");
    IdList link;
    QCOMPARE(PTPathBytesToIdList(home() + "/ns/tolink", link), S_OK);
    // Links are not resolved: the list names the link itself.
    QCOMPARE(PTIdListToPathBytes(link), home() + "/ns/tolink");
    // One query answers both bits: a link to a folder is reported as a link and as a folder at the
    // same time.
    const std::uint32_t a = attributesOf(link, 0xF00F0037u);
    QVERIFY(a & SFGAO_LINK);
    QVERIFY(a & SFGAO_FOLDER);
    QVERIFY(IsLink(link));
    ShellFolderPtr folder; // a link to a folder opens as the folder
    // Binding follows the link, so the enumeration lists the target's contents.
    QCOMPARE(PTBindToFolder(link, folder), S_OK);
    QCOMPARE(enumerate(folder, SHCONTF_FOLDERS), QStringList{"inner"});
    TPTShellLinkInfo info;
    QCOMPARE(PTReadShellLink(QFile::decodeName(home() + "/ns/tolink"), info, true), S_OK);
    // The link's target comes back as an absolute path, and as a list that converts to the same
    // bytes.
    QCOMPARE(info.Path, QFile::decodeName(home() + "/ns/target"));
    QCOMPARE(PTIdListToPathBytes(info.IdList_), target);
    // A ".lnk" name means nothing.
    IdList lnk;
    // The file is named like a shortcut, but it is an ordinary file: it is no link, and reading it
    // as one fails.
    QCOMPARE(PTPathBytesToIdList(home() + "/ns/shortcut.lnk", lnk), S_OK);
    QVERIFY(!IsLink(lnk));
    QVERIFY(Failed(PTReadShellLink(QFile::decodeName(home() + "/ns/shortcut.lnk"), info, false)));
  }

  // ---- the tree of the namespace ----

  void desktopComputerAndHome()
  {
    // Files in HOME/Desktop appear on the desktop next to its virtual items.
    touch(home() + "/Desktop/note.txt");
    ShellFolderPtr desktop;
    // Both nil and the empty list bind to the desktop.
    QCOMPARE(PTBindToFolder(IdList(), desktop), S_OK);
    QCOMPARE(PTBindToFolder(IdList::empty(), desktop), S_OK);
    QCOMPARE(PTDisplayName(nullptr, IdList::empty(), ptdnNormal), QStringLiteral("Desktop"));
    // The desktop lists Computer and Home plus whatever is in HOME/Desktop.
    QCOMPARE(enumerate(desktop, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS),
             (QStringList{"Computer", "Home", "note.txt"}));
    ShellFolderPtr computer;
    QCOMPARE(PTBindToFolder(IdList::item(ItemKind::Virtual, kComputerId), computer), S_OK);
    // Computer enumerates the mount roots, "/" among them.
    QVERIFY(enumerate(computer, SHCONTF_FOLDERS).contains("/"));
    // Computer is a file-system ancestor, so "/" can be reached.
    QVERIFY(attributesOf(IdList::item(ItemKind::Virtual, kComputerId), 0xF0000000u) &
            SFGAO_FILESYSANCESTOR);
    ShellFolderPtr parent;
    IdList parentList, item;
    // Splitting a one-item list gives the desktop as parent, with a nil parent list and the whole
    // list as the item.
    QCOMPARE(PTBindToParent(homeList(), parent, parentList, item), S_OK);
    QVERIFY(parentList.isNil()); // a top-level item has the desktop as parent
    QCOMPARE(item, homeList());
  }

  void mountInfo()
  {
    // Lines in the mountinfo layout: the fifth field is the mount point, and after "-" come the
    // file-system type and source; the test home is written with its spaces escaped as \040, the
    // way the kernel writes them.
    const QByteArray text =
        "22 1 0:21 / / rw - ext4 /dev/sda1 rw\n"
        "23 22 0:5 / /proc rw - proc proc rw\n"
        "24 22 0:6 / /sys rw - sysfs sysfs rw\n"
        "25 22 0:7 / /run/user/0 rw - tmpfs tmpfs rw\n"
        "26 22 0:8 / " +
        QFile::encodeName(shellTestHome()).replace(" ", "\\040") +
        " rw - ext4 /dev/sdb1 rw\n"
        "27 22 0:9 / /var/lib/docker/overlay2/x/merged rw - overlay overlay rw\n"
        "28 22 0:10 / /sys/fs/cgroup rw - cgroup2 cgroup rw\n"
        "29 22 0:11 / /no/such/mount rw - ext4 /dev/sdc1 rw\n";
    const QList<QByteArray> roots = parseMountInfo(text);
    // Only "/" and the test home are kept; the proc, sysfs, runtime tmpfs, container overlay,
    // cgroup and /no/such/mount lines are left out.
    QCOMPARE(roots, (QList<QByteArray>{"/", home()}));
    // The escape is decoded.
    QVERIFY(parseMountInfo("1 1 0:1 / /tmp/a\\040b rw - ext4 x rw\n").size() == 1);
    // Whole path components decide.
    const QList<QByteArray> some{"/", "/mnt/data"};
    // A root is chosen when it matches whole path components, and "/mnt/data" wins over "/" for
    // paths inside it.
    QCOMPARE(mountRootFor("/mnt/data/x", some), QByteArray("/mnt/data"));
    QCOMPARE(mountRootFor("/mnt/data", some), QByteArray("/mnt/data"));
    // "/mnt/database" only shares characters with "/mnt/data", so it falls back to "/".
    QCOMPARE(mountRootFor("/mnt/database", some), QByteArray("/"));
  }

  void attributes()
  {
    const QByteArray ns = home() + "/ns";
    QVERIFY(mkdir((ns + "/dir").constData(), 0755) == 0);
    QVERIFY(mkdir((ns + "/dir/sub").constData(), 0755) == 0);
    QVERIFY(mkdir((ns + "/.hidden").constData(), 0755) == 0);
    touch(ns + "/file.txt");
    ShellFolderPtr folder;
    IdList nsList;
    QCOMPARE(PTPathBytesToIdList(ns, nsList), S_OK);
    QCOMPARE(PTBindToFolder(nsList, folder), S_OK);
    // The value is in and out: on entry the bits asked about, on return those that hold for the
    // items.
    std::uint32_t a = 0xF00F0037u;
    QCOMPARE(folder->GetAttributesOf({name("dir")}, a), S_OK);
    // A plain folder holding a subfolder has these five bits and is neither hidden nor a link.
    QCOMPARE(a & (SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_FILESYSTEM | SFGAO_CANRENAME |
                  SFGAO_CANDELETE | SFGAO_HIDDEN | SFGAO_LINK),
             SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_FILESYSTEM | SFGAO_CANRENAME |
                 SFGAO_CANDELETE);
    a = 0xF00F0037u;
    QCOMPARE(folder->GetAttributesOf({name(".hidden")}, a), S_OK);
    // A leading dot makes an item hidden; this one is empty, so it has no subfolder bit.
    QVERIFY(a & SFGAO_HIDDEN);
    QVERIFY(!(a & SFGAO_HASSUBFOLDER));
    // Several items: the bits they share.
    a = 0xF00F0037u;
    QCOMPARE(folder->GetAttributesOf({name("dir"), name("file.txt")}, a), S_OK);
    // Only bits set for every item stay, so the file's lack of FOLDER clears it for the pair,
    // while CANDELETE holds for both.
    QVERIFY(!(a & SFGAO_FOLDER));
    QVERIFY(a & SFGAO_CANDELETE);
    // An item that vanished fails, and answers no bits.
    a = 0xF00F0037u | SFGAO_VALIDATE;
    QVERIFY(Failed(folder->GetAttributesOf({name("gone")}, a)));
    QCOMPARE(a, 0u);
    // Home, mount roots and virtual items are never renamed or deleted.
    for (const IdList& fixed : {homeList(), IdList::item(ItemKind::Virtual, kComputerId)})
      QCOMPARE(attributesOf(fixed, SFGAO_CANRENAME | SFGAO_CANDELETE), 0u);
    IdList root;
    // The root "/" is a mount root: it is a folder but cannot be renamed or deleted.
    QCOMPARE(PTPathToIdList(QStringLiteral("/"), root), S_OK);
    QCOMPARE(attributesOf(root, 0xF00F0037u) & (SFGAO_CANRENAME | SFGAO_CANDELETE), 0u);
    QVERIFY(attributesOf(root, 0xF00F0037u) & SFGAO_FOLDER);
  }

  void compareByColumns_data()
  {
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("order");
    // Folders come before files in every column; by name, case is ignored first, so b < C/c, and
    // "C.txt" comes before "c.txt" when only case differs.
    QTest::newRow("name") << int(ccName) << QStringList{"Zed", "b.txt", "C.txt", "c.txt"};
    // By size the files go up from 100 bytes (c.txt) through 200 (C.txt) to 300 (b.txt).
    QTest::newRow("size") << int(ccSize) << QStringList{"Zed", "c.txt", "C.txt", "b.txt"};
    // All three files share one type, so the order falls back to the name order.
    QTest::newRow("type") << int(ccType) << QStringList{"Zed", "b.txt", "C.txt", "c.txt"};
    // Times set below: C.txt 1000, b.txt 2000, c.txt 3000, oldest first.
    QTest::newRow("modified") << int(ccModified) << QStringList{"Zed", "C.txt", "b.txt", "c.txt"};
  }
  void compareByColumns()
  {
    QFETCH(int, column);
    QFETCH(QStringList, order);
    const QByteArray ns = home() + "/ns";
    QVERIFY(mkdir((ns + "/Zed").constData(), 0755) == 0);
    touch(ns + "/b.txt", QByteArray(300, 'x'));
    touch(ns + "/C.txt", QByteArray(200, 'x'));
    touch(ns + "/c.txt", QByteArray(100, 'x'));
    auto setTime = [&](const char* n, qint64 t) {
      // Both access and modification times are set, to whole seconds since the epoch.
      const struct timespec times[2] = {{t, 0}, {t, 0}};
      QVERIFY(utimensat(AT_FDCWD, (ns + "/" + n).constData(), times, 0) == 0);
    };
    setTime("C.txt", 1000);
    setTime("b.txt", 2000);
    setTime("c.txt", 3000);
    ShellFolderPtr folder;
    IdList list;
    QCOMPARE(PTPathBytesToIdList(ns, list), S_OK);
    QCOMPARE(PTBindToFolder(list, folder), S_OK);
    // Listed out of every expected order, so the sort has to do all the work.
    QList<QByteArray> names{"c.txt", "b.txt", "Zed", "C.txt"};
    std::sort(names.begin(), names.end(), [&](const QByteArray& x, const QByteArray& y) {
      // compareOrder turns CompareIDs' result into a short whose sign gives the order, used here
      // as less-than.
      return compareOrder(folder->CompareIDs(column, name(x), name(y))) < 0;
    });
    QStringList got;
    for (const QByteArray& n : names)
      got.append(QString::fromLatin1(n));
    QCOMPARE(got, order);
    // An item compared with itself must give 0.
    QCOMPARE(compareOrder(folder->CompareIDs(column, name("b.txt"), name("b.txt"))), short(0));
  }

  // The order a sort of many items gets from the folder's keys is the order
  // its pairwise compare gives, and both are pinned here where keys tie:
  // equal sizes, types and times, folders among files, names that differ
  // only in case, and names that are not UTF-8 (compared by their bytes).
  void sortKeysOrderAsCompare_data()
  {
    QTest::addColumn<int>("column");
    QTest::addColumn<QList<QByteArray>>("order");
    // Not UTF-8: both decode to the same text and tie until their bytes.
    const QByteArray latin1 = "caf\xe9.txt", fe = "\xfe.txt", ff = "\xff.txt";
    // Folders first; then case is ignored and upper case goes first on a tie; the three names that
    // are not UTF-8 end in byte order, E9 < FE < FF.
    QTest::newRow("name") << int(ccName)
                          << QList<QByteArray>{"Dir",   "dir2",  "A.txt", "a.txt", "b.GIF",
                                               "B.txt", "c.txt", latin1,  fe,      ff};
    // Same size for most: ties fall back to the name order.
    QTest::newRow("size") << int(ccSize)
                          << QList<QByteArray>{"Dir",   "dir2", "A.txt", "a.txt", "B.txt",
                                               "c.txt", latin1, fe,      ff,      "b.GIF"};
    // Same type for all but the picture ("GIF image" before "plain text").
    QTest::newRow("type") << int(ccType)
                          << QList<QByteArray>{"Dir",   "dir2",  "b.GIF", "A.txt", "a.txt",
                                               "B.txt", "c.txt", latin1,  fe,      ff};
    // The folders and c.txt are dated 1000 and everything else 5000, so c.txt leads the files and
    // the others tie, in name order.
    QTest::newRow("modified") << int(ccModified)
                              << QList<QByteArray>{"Dir",   "dir2",  "c.txt", "A.txt", "a.txt",
                                                   "b.GIF", "B.txt", latin1,  fe,      ff};
  }
  void sortKeysOrderAsCompare()
  {
    QFETCH(int, column);
    QFETCH(QList<QByteArray>, order);
    // A folder per row: QDir cannot remove names that are not UTF-8.
    const QByteArray ns = home() + "/keys-" + QTest::currentDataTag();
    QVERIFY(mkdir(ns.constData(), 0755) == 0);
    QVERIFY(mkdir((ns + "/Dir").constData(), 0755) == 0);
    QVERIFY(mkdir((ns + "/dir2").constData(), 0755) == 0);
    for (const QByteArray& n : order)
      if (!n.startsWith("Dir") && !n.startsWith("dir")) {
        // By the bytes: a name that is not UTF-8 does not survive a QString.
        const int fd = open((ns + "/" + n).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        QVERIFY(fd >= 0);
        // Only b.GIF differs in size, which is what sets it apart in the size row.
        const QByteArray data = n == "b.GIF" ? QByteArray(500, 'x') : QByteArray("xy");
        QCOMPARE(write(fd, data.constData(), static_cast<size_t>(data.size())),
                 static_cast<ssize_t>(data.size()));
        close(fd);
      }
    for (const QByteArray& n : order) {
      // Two times only: most items tie; the folders and c.txt are older.
      const qint64 t = (n == "dir2" || n == "Dir" || n == "c.txt") ? 1000 : 5000;
      const struct timespec times[2] = {{t, 0}, {t, 0}};
      QVERIFY(utimensat(AT_FDCWD, (ns + "/" + n).constData(), times, 0) == 0);
    }
    ShellFolderPtr folder;
    IdList list;
    QCOMPARE(PTPathBytesToIdList(ns, list), S_OK);
    QCOMPARE(PTBindToFolder(list, folder), S_OK);
    std::vector<IdList> items;
    // Items are added in reverse of the expected order, so equal results cannot come from order
    // kept by chance.
    for (auto it = order.crbegin(); it != order.crend(); ++it)
      items.push_back(name(*it));
    std::vector<SortKey> keys;
    // SortKeys must answer one key per item, in the order of the items.
    QCOMPARE(folder->SortKeys(column, items, keys), S_OK);
    QCOMPARE(keys.size(), items.size());
    // Every pair, each item against itself included, must compare by keys just as CompareIDs
    // compares it.
    for (size_t i = 0; i < items.size(); ++i)
      for (size_t j = 0; j < items.size(); ++j)
        QCOMPARE(short(compareSortKeys(keys[i], keys[j])),
                 compareOrder(folder->CompareIDs(column, items[i], items[j])));
    std::vector<size_t> idx(items.size());
    for (size_t i = 0; i < idx.size(); ++i)
      idx[i] = i;
    // Sorting indexes by key alone must reproduce the expected order.
    std::sort(idx.begin(), idx.end(),
              [&](size_t a, size_t b) { return compareSortKeys(keys[a], keys[b]) < 0; });
    QList<QByteArray> got;
    for (size_t i : idx)
      got.append(items[i].payload(0));
    QCOMPARE(got, order);
  }

  // Type names are kept per extension where only the extension can decide;
  // names that other globs match (whole names, longer endings, patterns,
  // case-telling extensions) must still get their own type. Plain names of
  // each extension come first so that a kept answer would be reused wrongly.
  void typeNamesAsTheDatabaseAnswers()
  {
    const QByteArray ns = home() + "/types";
    QVERIFY(mkdir(ns.constData(), 0755) == 0);
    const QList<QByteArray> names{"plain.txt",
                                  "plain.gz",
                                  "plain.c",
                                  "plain.1",
                                  "plain.so",
                                  "CMakeLists.txt",
                                  "README.txt",
                                  "x.tar.gz",
                                  "a.C",
                                  "x.TXT",
                                  "libfoo.so.1",
                                  "page.1",
                                  "backup.txt~",
                                  "Makefile",
                                  "makefile.am",
                                  "z.anim1",
                                  "123.vdr",
                                  "noext",
                                  "trailing.",
                                  ".hidden.txt",
                                  "\xc3\xbc"
                                  "ber.txt",
                                  "\xff.txt",
                                  "core"};
    ShellFolderPtr folder;
    IdList list;
    QCOMPARE(PTPathBytesToIdList(ns, list), S_OK);
    QCOMPARE(PTBindToFolder(list, folder), S_OK);
    QMimeDatabase db;
    for (const QByteArray& n : names) {
      // Files are made empty and by their bytes, so "\xff.txt" keeps its name.
      const int fd = open((ns + "/" + n).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
      QVERIFY(fd >= 0);
      close(fd);
      ItemDetails d;
      QCOMPARE(folder->GetDetails(name(n), d), S_OK);
      // The expected type is the one QMimeDatabase gives from the name alone (MatchExtension), and
      // the folder's type name must be its comment.
      const QMimeType type =
          db.mimeTypeForFile(QFile::decodeName(n), QMimeDatabase::MatchExtension);
      QVERIFY2(d.typeName == type.comment(), n.constData());
    }
    ItemDetails d;
    // A directory named like a text file must still get the directory type, not that of its
    // extension.
    QVERIFY(mkdir((ns + "/sub.txt").constData(), 0755) == 0);
    QCOMPARE(folder->GetDetails(name("sub.txt"), d), S_OK);
    QCOMPARE(d.typeName, db.mimeTypeForName(QStringLiteral("inode/directory")).comment());
  }

  void sortKeysOnTheDesktopAndDeeper()
  {
    ShellFolderPtr desktop = desktopFolder();
    const IdList computer = IdList::item(ItemKind::Virtual, kComputerId);
    // A name that is not on the desktop, Home and Computer, given in the reverse of the expected
    // order.
    const std::vector<IdList> items{name("zz-not-there"), homeList(), computer};
    std::vector<SortKey> keys;
    // Keys are asked for by size, where none of the three has a size to compare.
    QCOMPARE(desktop->SortKeys(ccSize, items, keys), S_OK);
    // Virtual items first, in their fixed order; an entry that cannot be
    // read still sorts, by its name.
    QVERIFY(compareSortKeys(keys[2], keys[1]) < 0);
    QVERIFY(compareSortKeys(keys[1], keys[0]) < 0);
    for (size_t i = 0; i < items.size(); ++i)
      for (size_t j = 0; j < items.size(); ++j)
        QCOMPARE(short(compareSortKeys(keys[i], keys[j])),
                 compareOrder(desktop->CompareIDs(ccSize, items[i], items[j])));
    // Deeper lists have no keys: the caller compares them pair by pair.
    QCOMPARE(desktop->SortKeys(ccName, {homeList() + name("a")}, keys), E_NOTIMPL);
    QVERIFY(keys.empty());
  }

  void compareAbsoluteLists()
  {
    // Nil and the empty list both stand for the desktop; against Home, either order answers -1.
    QCOMPARE(PTCompareAbsIdLists(IdList(), IdList()), 0);
    QCOMPARE(PTCompareAbsIdLists(IdList(), homeList()), -1);
    QCOMPARE(PTCompareAbsIdLists(homeList(), IdList()), -1);
    QCOMPARE(PTCompareAbsIdLists(IdList::empty(), IdList::empty()), 0);
    QCOMPARE(PTCompareAbsIdLists(IdList::empty(), homeList()), -1);
    QCOMPARE(PTCompareAbsIdLists(homeList(), IdList::empty()), -1);
    QCOMPARE(PTCompareAbsIdLists(homeList(), homeList()), 0);
    // Virtual items come first on the desktop.
    QVERIFY(PTCompareAbsIdLists(IdList::item(ItemKind::Virtual, kComputerId), homeList()) < 0);
    // Home, a virtual item, comes before a file-system name on the desktop.
    QVERIFY(PTCompareAbsIdLists(homeList(), name("x")) < 0);
    // Deep lists: the first differing level decides; a folder that cannot be
    // bound makes them not comparable.
    QVERIFY(PTCompareAbsIdLists(homeList() + name("ns") + name("a"),
                                homeList() + name("ns") + name("b")) < 0);
    // HOME/nope does not exist, so the two lists cannot be compared and the answer is INT_MAX.
    QCOMPARE(PTCompareAbsIdLists(homeList() + name("nope") + name("a"),
                                 homeList() + name("nope") + name("b")),
             INT_MAX);
  }

  // A shown name is on one line and tells names apart: a control character
  // and a byte that is not UTF-8 are shown as escapes, the same in a view's
  // display name and in a message quoting the name.
  void shownNamesEscapeControlsAndBytesThatAreNotUtf8_data()
  {
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("shown");
    // Newline, tab and carriage return get C-style escapes, other controls \xHH, while the valid é
    // at the end is shown as itself.
    QTest::newRow("controls") << QByteArray("a\nb\tc\rd\x1B\x7F\xC3\xA9")
                              << QStringLiteral("a\\nb\\tc\\rd\\x1B\\x7F\u00E9");
    QTest::newRow("Latin-1 e acute") << QByteArray("dir\xE9") << QStringLiteral("dir\\xE9");
    QTest::newRow("byte FF") << QByteArray("dir\xFF") << QStringLiteral("dir\\xFF");
    // A literal backslash is doubled so that it cannot be read back as the start of an escape.
    QTest::newRow("a backslash of its own")
        << QByteArray("dir\\xFF") << QStringLiteral("dir\\\\xFF");
    // Overlong, cut-short, surrogate and out-of-range sequences are not valid UTF-8, so each of
    // their bytes is escaped on its own.
    QTest::newRow("overlong slash") << QByteArray("a\xC0\xAF") << QStringLiteral("a\\xC0\\xAF");
    QTest::newRow("cut short") << QByteArray("ab\xE2\x82") << QStringLiteral("ab\\xE2\\x82");
    QTest::newRow("surrogate") << QByteArray("s\xED\xA0\x80") << QStringLiteral("s\\xED\\xA0\\x80");
    QTest::newRow("beyond U+10FFFF")
        << QByteArray("\xF4\x90\x80\x80") << QStringLiteral("\\xF4\\x90\\x80\\x80");
    // A real U+FFFD in the name is valid UTF-8 and is shown as itself.
    QTest::newRow("replacement character itself")
        << QByteArray("r\xEF\xBF\xBD") << QStringLiteral("r\uFFFD");
    QTest::newRow("four-byte character")
        << QByteArray("g\xF0\x9F\x98\x80") << QStringLiteral("g\U0001F600");
    QTest::newRow("C1 next line") << QByteArray("n\xC2\x85l") << QStringLiteral("n\\u0085l");
    QTest::newRow("zero-width space")
        << QByteArray("zw\xE2\x80\x8Bx.txt") << QStringLiteral("zw\\u200Bx.txt");
    QTest::newRow("right-to-left override")
        << QByteArray("rlo\xE2\x80\xAEtxt.exe") << QStringLiteral("rlo\\u202Etxt.exe");
    QTest::newRow("bidirectional isolate")
        << QByteArray("i\xE2\x81\xA7x") << QStringLiteral("i\\u2067x");
    QTest::newRow("soft hyphen") << QByteArray("s\xC2\xADh") << QStringLiteral("s\\u00ADh");
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF"
                                                   "b")
                                     << QStringLiteral("\\uFEFFb");
    QTest::newRow("line separator") << QByteArray("l\xE2\x80\xA8s") << QStringLiteral("l\\u2028s");
    QTest::newRow("variation selector")
        << QByteArray("v\xEF\xB8\x8Fs") << QStringLiteral("v\\uFE0Fs");
    QTest::newRow("tag character")
        << QByteArray("t\xF3\xA0\x81\x81g") << QStringLiteral("t\\U000E0041g");
    QTest::newRow("Hangul filler") << QByteArray("h\xE3\x85\xA4"
                                                 "f")
                                   << QStringLiteral("h\\u3164f");
    // The rows from here on pin how composition is handled: a composed letter stays, while marks
    // and signs that composition would change are escaped.
    QTest::newRow("composed e acute stays")
        << QByteArray("caf\xC3\xA9") << QStringLiteral("caf\u00E9");
    QTest::newRow("decomposed e acute")
        << QByteArray("cafe\xCC\x81") << QStringLiteral("cafe\\u0301");
    QTest::newRow("marks out of canonical order")
        << QByteArray("a\xCC\x81\xCC\xA3") << QStringLiteral("a\\u0301\\u0323");
    // The marks are already in canonical order and nothing composes them, so they are shown as
    // they are.
    QTest::newRow("marks in canonical order, none to fold")
        << QByteArray("q\xCC\xA3\xCC\x81") << QStringLiteral("q\u0323\u0301");
    QTest::newRow("Angstrom sign") << QByteArray("\xE2\x84\xAB") << QStringLiteral("\\u212B");
    QTest::newRow("Hangul in jamo")
        << QByteArray("\xE1\x84\x80\xE1\x85\xA1") << QStringLiteral("\u1100\\u1161");
    // A byte that is not UTF-8 is escaped, and the mark after the e is still escaped.
    QTest::newRow("a decomposed letter after a byte that is not UTF-8")
        << QByteArray("\xFF"
                      "e\xCC\x81")
        << QStringLiteral("\\xFFe\\u0301");
    QTest::newRow("an acute after a byte that is not UTF-8")
        << QByteArray("x\xE9\xCC\x81") << QStringLiteral("x\\xE9\\u0301");
    // A mark with nothing before it is escaped.
    QTest::newRow("a mark that begins the name")
        << QByteArray("\xCC\x81"
                      "a")
        << QStringLiteral("\\u0301a");
    QTest::newRow("a mark after a zero-width space")
        << QByteArray("a\xE2\x80\x8B\xCC\x81") << QStringLiteral("a\\u200B\\u0301");
    // Spaces other than the plain space are escaped too, so they cannot pass for it.
    QTest::newRow("no-break space") << QByteArray("ab\xC2\xA0"
                                                  "c")
                                    << QStringLiteral("ab\\u00A0c");
    QTest::newRow("hair space") << QByteArray("ab\xE2\x80\x8A"
                                              "c")
                                << QStringLiteral("ab\\u200Ac");
    // Letters of other scripts are shown as themselves.
    QTest::newRow("letters of other scripts stay")
        << QByteArray("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xE6\x97\xA5")
        << QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u65E5");
  }
  void shownNamesEscapeControlsAndBytesThatAreNotUtf8()
  {
    QFETCH(QByteArray, raw);
    QFETCH(QString, shown);
    // The file must exist on disk, because display names are asked of the real folder.
    touch(home() + "/ns/" + raw);
    ShellFolderPtr folder;
    IdList list;
    QCOMPARE(PTPathBytesToIdList(home() + "/ns", list), S_OK);
    QCOMPARE(PTBindToFolder(list, folder), S_OK);
    // The view's display name and the shownName helper must agree on every row.
    QCOMPARE(PTDisplayName(folder, name(raw), ptdnInFolder), shown);
    QCOMPARE(shownName(raw), shown);
    // The parsing name is the name itself.
    QCOMPARE(PTDisplayName(folder, name(raw), ptdnForParsing),
             QFile::decodeName(home() + "/ns/" + raw));
  }

  // Names that differ show differently, one never as another: a character
  // that shows nothing, a C1 control and the byte of the same value, a
  // literal escape's text. Each shown name edited back gives its bytes, and
  // the shown text of a message follows the same rule.
  void distinctNamesShowDistinct()
  {
    // Each group puts a plain name next to names that differ only by an invisible or look-alike
    // character, and the literal text of the escape that the name would get.
    const QList<QByteArray> names = {
        "zwx.txt",
        "zw\xE2\x80\x8Bx.txt", // zero-width space
        "zw\xE2\x80\x8Cx.txt", // zero-width non-joiner
        "zw\xE2\x81\xA0x.txt", // word joiner
        "zw\xCD\x8Fx.txt",     // combining grapheme joiner
        "zw\\u200Bx.txt",      // the escape's own text
        "rloexe.txt",
        "rlo\xE2\x80\xAEtxt.exe",   // right-to-left override
        "rlo\xE2\x80\x8Ftxt.exe",   // right-to-left mark
        "rlo\xE2\x81\xA6txt.exe",   // left-to-right isolate
        "x\xC2\x85",                // U+0085
        "x\x85",                    // the byte 0x85
        "x\\x85",                   // its escape's text
        "caf\xC3\xA9",              // e acute composed
        "cafe\xCC\x81",             // and decomposed
        "cafe\\u0301",              // the escape's own text
        "\xC3\x85",                 // A with ring above
        "\xE2\x84\xAB",             // the Angstrom sign
        "A\xCC\x8A",                // A and a combining ring
        "\xEA\xB0\x80",             // a Hangul syllable
        "\xE1\x84\x80\xE1\x85\xA1", // and its jamo
    };
    QSet<QString> shown;
    for (const QByteArray& raw : names) {
      // No two names may show alike, each shown name must convert back to its exact bytes, and no
      // format or control character may remain in it.
      const QString text = shownName(raw);
      QVERIFY2(!shown.contains(text), qPrintable(text));
      shown.insert(text);
      QCOMPARE(platform::nameFromShown(text), raw);
      for (const QChar c : text)
        QVERIFY2(c.category() != QChar::Other_Format && c.category() != QChar::Other_Control,
                 qPrintable(text));
    }
    // shownText applies the same rule to text that is already a QString, as a message quoting a
    // name would be.
    QCOMPARE(platform::shownText(QString::fromUtf8("zw\xE2\x80\x8Bx \xF3\xA0\x81\x81")),
             QStringLiteral("zw\\u200Bx \\U000E0041"));
    QCOMPARE(platform::shownText(QString::fromUtf8("caf\xC3\xA9 cafe\xCC\x81\n")),
             QStringLiteral("caf\u00E9 cafe\\u0301\\n"));
    // A typed escape that names no character stays as typed.
    QCOMPARE(platform::nameFromShown(QStringLiteral("a\\uD800b\\U00110000")),
             QByteArray("a\\uD800b\\U00110000"));
  }

  void displayNamesAndRename()
  {
    const QByteArray ns = home() + "/ns";
    touch(ns + "/old.txt");
    touch(ns + "/taken.txt");
    ShellFolderPtr folder;
    IdList list;
    QCOMPARE(PTPathBytesToIdList(ns, list), S_OK);
    QCOMPARE(PTBindToFolder(list, folder), S_OK);
    QCOMPARE(PTDisplayName(folder, name("old.txt"), ptdnInFolder), QStringLiteral("old.txt"));
    QCOMPARE(PTDisplayName(folder, name("old.txt"), ptdnForParsing),
             QFile::decodeName(ns + "/old.txt"));
    IdList renamed;
    // On success SetNameOf hands back the one-item list of the new name.
    QCOMPARE(folder->SetNameOf(name("old.txt"), QStringLiteral("new.txt"), renamed), S_OK);
    QCOMPARE(renamed, name("new.txt"));
    // Never replaces an existing item.
    QVERIFY(Failed(folder->SetNameOf(name("new.txt"), QStringLiteral("taken.txt"), renamed)));
    QVERIFY(QFile::exists(QFile::decodeName(ns + "/new.txt")));
    // Empty, ".", "..", a slash, a NUL, and the escaped forms of a slash and of ".." all fail just
    // as the plain ones do.
    for (const QString& bad :
         {QString(), QStringLiteral("."), QStringLiteral(".."), QStringLiteral("a/b"),
          QStringLiteral("a") + QChar(0), QStringLiteral("a\\x2Fb"), QStringLiteral("\\x2E\\x2E")})
      QVERIFY(Failed(folder->SetNameOf(name("new.txt"), bad, renamed)));
    QVERIFY(!isValidItemName(QStringLiteral("..")));
    // A folder that exists: "already exists".
    QCOMPARE(folder->CreateFolder("made"), S_OK);
    // The second CreateFolder answers the Win32 "already exists" code wrapped as an HRESULT, and
    // sysErrorMessage gives its text.
    QCOMPARE(folder->CreateFolder("made"), hresultFromWin32(ERROR_ALREADY_EXISTS));
    QCOMPARE(sysErrorMessage(hresultFromWin32(ERROR_ALREADY_EXISTS)),
             QStringLiteral("Cannot create a file when that file already exists."));
  }

  void specialFolders_data()
  {
    QTest::addColumn<int>("csidl");
    QTest::addColumn<QString>("path");
    // The row labels name each number; every row must give a list whose path is the one shown.
    QTest::newRow("desktop") << 0 << shellTestHome() + "/Desktop";
    QTest::newRow("home") << 40 << shellTestHome();
    QTest::newRow("documents") << 5 << shellTestHome() + "/Documents";
    QTest::newRow("local data") << 28 << qEnvironmentVariable("XDG_DATA_HOME");
    QTest::newRow("send to") << 9 << qEnvironmentVariable("XDG_DATA_HOME") + "/Velmish/SendTo";
    // With the 0x80 bit added, 40 still gives HOME.
    QTest::newRow("masked") << (0x80 | 40) << shellTestHome();
  }
  void specialFolders()
  {
    QFETCH(int, csidl);
    QFETCH(QString, path);
    // Made before the lookup so that the documents row finds an existing folder.
    QDir().mkpath(shellTestHome() + "/Documents");
    IdList list;
    QCOMPARE(PTSpecialFolderLocation(csidl, list), S_OK);
    QCOMPARE(PTIdListToPath(list), path);
  }

  void specialFolderFailures()
  {
    IdList list;
    // Location 3 fails outright.
    QVERIFY(Failed(PTSpecialFolderLocation(3, list)));
    // With HOME/Music removed, location 13 fails, and its path is the empty string.
    QDir(shellTestHome() + "/Music").removeRecursively();
    QVERIFY(Failed(PTSpecialFolderLocation(13, list)));
    QCOMPARE(PTSpecialFolderPath(13), QString());
    // Location 17 succeeds, but its list has no file-system path.
    QCOMPARE(PTSpecialFolderLocation(17, list), S_OK);
    QCOMPARE(PTIdListToPath(list), QString()); // the computer is virtual
  }

  // ---- the locator ----

  void locatorChangeRules()
  {
    // OnChange counts changes; each case below checks whether that change fires.
    TPTShellLocator loc;
    int changes = 0;
    loc.OnChange = [&](TPTShellLocator*) { ++changes; };
    loc.SetIdList(IdList::empty()); // non-nil counts as a change, stored as nil
    QCOMPARE(changes, 1);
    QVERIFY(loc.GetIdList().isNil());
    loc.SetIdList(homeList());
    QCOMPARE(changes, 2);
    loc.SetIdList(homeList()); // equal: nothing
    QCOMPARE(changes, 2);
    // Clear from Home back to nil is a change.
    loc.Clear();
    QCOMPARE(changes, 3);

    TPTShellLocator special;
    // A kind byte of 1 then the number 0x28 (40, the home number in specialFolders) reads a
    // special-folder locator.
    QVERIFY(special.readPidl(QByteArray("\x01\x28", 2)));
    // Assigning from another locator copies its special folder and fires one change.
    loc.Assign(&special);
    QCOMPARE(changes, 4);
    QCOMPARE(loc.kind(), TPTShellLocator::KindSpecialFolder);
    loc.Assign(&special); // the same special folder: nothing
    QCOMPARE(changes, 4);
    QCOMPARE(loc.GetPath(), shellTestHome());
    // A new number names a new place: the list fetched for the old goes.
    QVERIFY(loc.readPidl(QByteArray("\x01\x00", 2)));
    QCOMPARE(loc.GetPath(), shellTestHome() + "/Desktop");
    // Assign(nil): equal to the desktop's locator, and that is a change.
    loc.Assign(nullptr);
    QCOMPARE(changes, 5);
    TPTShellLocator desktop;
    QVERIFY(loc.IsSameAs(desktop));
    loc.Assign(nullptr);
    QCOMPARE(changes, 5);

    // A path that does not exist leaves the list nil.
    loc.SetPath(QStringLiteral("/no/such/place"));
    QVERIFY(loc.GetIdList().isNil());
  }

  void locatorStream()
  {
    TPTShellLocator loc;
    // Worked size: the items cost 17+3 = 20 and 11+3 = 14 bytes, plus the 2-byte terminator, 36 in
    // all.
    const IdList two = IdList::item(ItemKind::Name, QByteArray(17, 'a')) +
                       IdList::item(ItemKind::Name, QByteArray(11, 'b'));
    QCOMPARE(two.size(), 20 + 14 + 2);
    loc.SetIdList(two);
    const QByteArray bytes = loc.writePidl();
    // The stream is a kind byte of 0, a four-byte little-endian length (0x24 = 36), then the 36
    // bytes of the list.
    QCOMPARE(bytes.size(), 1 + 4 + 36);
    QCOMPARE(bytes.left(5), QByteArray("\x00\x24\x00\x00\x00", 5));
    TPTShellLocator back;
    int changes = 0;
    back.OnChange = [&](TPTShellLocator*) { ++changes; };
    QVERIFY(back.readPidl(bytes));
    QCOMPARE(back.GetIdList(), two);
    QCOMPARE(changes, 0); // streaming never fires Changed

    TPTShellLocator special;
    QVERIFY(special.readPidl(QByteArray("\x07\x05", 2))); // any nonzero kind is kind 1
    QCOMPARE(special.writePidl(), QByteArray("\x01\x05", 2));
    // A new locator has nothing to write.
    QVERIFY(!TPTShellLocator().hasData());
  }

  void damagedStreams_data()
  {
    QTest::addColumn<QByteArray>("bytes");
    // Each row must fail with an error starting "Stream read error" and leave the locator's list
    // as it was.
    QTest::newRow("empty") << QByteArray();
    // Kind 1 with no folder number after it.
    QTest::newRow("special cut short") << QByteArray("\x01", 1);
    // Kind 0 with only two of the four length bytes.
    QTest::newRow("length missing") << QByteArray("\x00\x05\x00", 3);
    // The length says 9, but only 2 bytes follow.
    QTest::newRow("length too long") << QByteArray("\x00\x09\x00\x00\x00\x00\x00", 7);
    // All four length bytes are FF, read as a negative length.
    QTest::newRow("negative length") << QByteArray("\x00\xff\xff\xff\xff\x00\x00", 7);
    // The list is 6 bytes long, but its item claims 9.
    QTest::newRow("item past the end") << QByteArray("\x00\x06\x00\x00\x00\x09\x00\x03"
                                                     "a\x00\x00",
                                                     11);
    // A 4-byte list that holds one item and no terminator.
    QTest::newRow("no terminator") << QByteArray("\x00\x04\x00\x00\x00\x04\x00\x03"
                                                 "a",
                                                 9);
    // The length of 4 covers the terminator and two more bytes after it.
    QTest::newRow("data after terminator") << QByteArray("\x00\x04\x00\x00\x00\x00\x00\x00\x00", 9);
  }
  void damagedStreams()
  {
    QFETCH(QByteArray, bytes);
    TPTShellLocator loc;
    loc.SetIdList(homeList());
    QString error;
    QVERIFY(!loc.readPidl(bytes, &error));
    QVERIFY(error.startsWith(QStringLiteral("Stream read error")));
    // A refused stream leaves the list as SetIdList left it.
    QCOMPARE(loc.GetIdList(), homeList()); // nothing changed
  }

  // ---- the fake folder's failure paths ----

  void fakeFolderFailures()
  {
    // Registers a virtual root named "fake", shown as "Fake", whose items come from a tree of
    // FakeItem nodes.
    auto fake = FakeShellFolder::install("fake", QStringLiteral("Fake"));
    FakeItem* a = fake->node().add("a", true);
    a->add("inner", true);
    // b is a file whose attribute query is set to fail.
    fake->node().add("b", false)->failAttributes = true;
    const IdList root = IdList::item(ItemKind::Virtual, "fake");
    ShellFolderPtr folder;
    QCOMPARE(PTBindToFolder(root, folder), S_OK);
    QCOMPARE(PTDisplayName(nullptr, root, ptdnNormal), QStringLiteral("Fake"));
    std::uint32_t attrs = 0xFFFFFFFFu;
    QVERIFY(Failed(folder->GetAttributesOf({name("b")}, attrs)));
    QCOMPARE(attrs, 0u); // a failed query answers no bits
    attrs = 0xFFFFFFFFu;
    // One failing item in the request is enough to fail the whole call and clear every bit, though
    // a alone would succeed.
    QVERIFY(Failed(folder->GetAttributesOf({name("a"), name("b")}, attrs)));
    QCOMPARE(attrs, 0u);
    fake->failures().enumObjects = E_FAIL;
    QCOMPARE(enumerate(folder, SHCONTF_FOLDERS), QStringList{"<failed>"});
    // Enumeration is put back to work first, so the next check sees a failed step, not a failed
    // start.
    fake->failures().enumObjects = S_OK;
    // Next fails after one item, so enumerate adds "<step failed>" to what it got.
    fake->failures().enumFailAfter = 1;
    QVERIFY(enumerate(folder, SHCONTF_FOLDERS).contains("<step failed>"));
    // -1 turns the failing step off again.
    fake->failures().enumFailAfter = -1;
    fake->failures().displayName = E_FAIL;
    // A failed display name comes back as an empty string.
    QCOMPARE(PTDisplayName(folder, name("a"), ptdnInFolder), QString());
    registerVirtualRoot("fake", nullptr, QString(), 0);
  }
};

// The shared main installs the temporary environment before the application object exists, then
// runs every slot of the test object.
VELMISH_SHELL_CORE_TEST_MAIN(ShellNamespaceTest)
#include "ShellNamespaceTest.moc"
