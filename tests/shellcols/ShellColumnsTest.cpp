/*
 * Tests the list's default column widths, its size text and the per-item column texts. widths is
 * data-driven: each row deletes the stored setting, then writes a binary value, a string or
 * nothing, and checks the widths DefaultColumns reads back. The item text tests build real files
 * with set timestamps, bind a folder through PTPathToIdList and PTBindToFolder, and compare
 * ComputeItemTexts against SizeText and DateTimeText. A fixed US English locale keeps every
 * expected string stable.
 */
#include "../shellns/ShellTestMain.h"

#include <shell/ShellColumns.h>

#include <platform/SettingsStore.h>

#include <fcntl.h>
#include <sys/stat.h>

using namespace shell;

class ShellColumnsTest : public QObject {
  Q_OBJECT
private slots:
  void widths_data()
  {
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QList<int>>("widths");
    // With no value, the widths are the defaults 200, 60, 100 and 120. A six-byte value changes
    // only the first three, and a 22-byte value changes all four. A 24-byte value and a string
    // value leave the defaults.
    QTest::newRow("none") << QVariant() << QList<int>{200, 60, 100, 120};
    QTest::newRow("six bytes") << QVariant(QByteArray("\x96\x00\x32\x00\x50\x00", 6))
                               << QList<int>{150, 50, 80, 120};
    QTest::newRow("22 bytes") << QVariant(QByteArray("\x10\x00\x20\x00\x30\x00\x40\x00", 8) +
                                          QByteArray(14, '\x01'))
                              << QList<int>{16, 32, 48, 64};
    QTest::newRow("24 bytes") << QVariant(QByteArray(24, '\x05')) << QList<int>{200, 60, 100, 120};
    QTest::newRow("a string") << QVariant(QStringLiteral("150,50"))
                              << QList<int>{200, 60, 100, 120};
  }
  void widths()
  {
    QFETCH(QVariant, value);
    QFETCH(QList<int>, widths);
    auto& store = platform::SettingsStore::user();
    const QString key = QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer");
    // Deleted first so that a value written by an earlier row cannot carry over into the "none"
    // row.
    store.deleteValue(key, QStringLiteral("DirectoryCols"));
    if (value.typeId() == QMetaType::QByteArray)
      QVERIFY(store.writeBinary(key, QStringLiteral("DirectoryCols"), value.toByteArray()));
    else if (value.typeId() == QMetaType::QString)
      QVERIFY(store.writeString(key, QStringLiteral("DirectoryCols"), value.toString()));
    const auto cols = DefaultColumns();
    QList<int> got;
    for (const ColumnSpec& c : cols)
      got.append(c.width);
    QCOMPARE(got, widths);
    // Captions and alignment stay the same whatever widths are stored.
    QCOMPARE(cols[1].caption, QStringLiteral("Size"));
    QCOMPARE(cols[1].alignment, Qt::AlignRight);
    QCOMPARE(cols[3].caption, QStringLiteral("Modified"));
  }

  void sizeText_data()
  {
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("text");
    // Sizes round up to whole KB: 1 gives 1KB and 1025 gives 2KB. 1,500,000 / 1024 ≈ 1464.8 gives
    // 1,465KB, and 5 GiB is 5 × 1024 × 1024 = 5,242,880KB, a byte count above 2^32.
    QTest::newRow("0") << qint64(0) << "0KB";
    QTest::newRow("1") << qint64(1) << "1KB";
    QTest::newRow("1024") << qint64(1024) << "1KB";
    QTest::newRow("1025") << qint64(1025) << "2KB";
    QTest::newRow("1,500,000") << qint64(1500000) << "1,465KB";
    QTest::newRow("over 4 GB") << qint64(5) * 1024 * 1024 * 1024 << "5,242,880KB";
  }
  void sizeText()
  {
    QFETCH(qint64, size);
    QFETCH(QString, text);
    // The US English locale makes the thousands separator a comma.
    QCOMPARE(SizeText(size, QLocale(QLocale::English, QLocale::UnitedStates)), text);
  }

  void itemTexts()
  {
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const QString dir = shellTestHome() + "/cols";
    QDir().mkpath(dir + "/sub");
    QFile f(dir + "/page.html");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(1500, 'x'));
    f.close();
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 7));
    // The access time and the modification time are both set to the same fixed moment.
    const struct timespec times[2] = {{when.toSecsSinceEpoch(), 0}, {when.toSecsSinceEpoch(), 0}};
    QVERIFY(utimensat(AT_FDCWD, QFile::encodeName(dir + "/page.html").constData(), times, 0) == 0);
    IdList list;
    ShellFolderPtr folder;
    QCOMPARE(PTPathToIdList(dir, list), S_OK);
    QCOMPARE(PTBindToFolder(list, folder), S_OK);
    const IdList page = IdList::item(ItemKind::Name, "page.html");
    // 1500 bytes round up to 2KB. The type text follows the .html extension.
    ItemTexts t = ComputeItemTexts(folder, page, SFGAO_FILESYSTEM, us);
    QCOMPARE(t.size, QStringLiteral("2KB"));
    QCOMPARE(t.type, QStringLiteral("HTML document"));
    QCOMPARE(t.modified, DateTimeText(when, us));
    // DateTimeText is the short date, a space, then the short time.
    QCOMPARE(DateTimeText(when, us), us.toString(when.date(), QLocale::ShortFormat) + " " +
                                         us.toString(when.time(), QLocale::ShortFormat));
    t = ComputeItemTexts(folder, IdList::item(ItemKind::Name, "sub"),
                         SFGAO_FILESYSTEM | SFGAO_FOLDER, us);
    QCOMPARE(t.size, QString()); // a folder has no size
    QVERIFY(!t.modified.isEmpty());
    // A mount root and a virtual item: no size or time; outside the file
    // system: "System Folder". A short path like "/ab" is not a root.
    ShellFolderPtr computer, desktop;
    QCOMPARE(PTBindToFolder(IdList::item(ItemKind::Virtual, kComputerId), computer), S_OK);
    // A mount root listed under Computer gets no size and no time.
    t = ComputeItemTexts(computer, IdList::item(ItemKind::MountRoot, "/"), SFGAO_FILESYSTEM, us);
    QVERIFY(t.size.isEmpty() && t.modified.isEmpty());
    QCOMPARE(PTBindToFolder(IdList::empty(), desktop), S_OK);
    t = ComputeItemTexts(desktop, IdList::item(ItemKind::Virtual, kComputerId), SFGAO_FOLDER, us);
    QCOMPARE(t.type, QStringLiteral("System Folder"));
    QVERIFY(t.modified.isEmpty());
    // A missing file: empty size and time, the type still given.
    t = ComputeItemTexts(folder, IdList::item(ItemKind::Name, "gone.html"), SFGAO_FILESYSTEM, us);
    QVERIFY(t.size.isEmpty() && t.modified.isEmpty());
  }

  void zeroWriteTimeShowsCreation()
  {
    const QString path = shellTestHome() + "/cols-zero.txt";
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    const struct timespec zero[2] = {{0, 0}, {0, 0}};
    // Zero timestamps set the write time to the epoch. statx then asks for the birth time, and the
    // test is skipped when the file system does not report one.
    QVERIFY(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), zero, 0) == 0);
    struct statx sx;
    QVERIFY(statx(AT_FDCWD, QFile::encodeName(path).constData(), 0, STATX_BTIME, &sx) == 0);
    if (!(sx.stx_mask & STATX_BTIME))
      QSKIP("this file system keeps no creation time");
    IdList list;
    ShellFolderPtr folder;
    QCOMPARE(PTPathToIdList(shellTestHome(), list), S_OK);
    QCOMPARE(PTBindToFolder(list, folder), S_OK);
    const QLocale us(QLocale::English, QLocale::UnitedStates);
    const ItemTexts t = ComputeItemTexts(folder, IdList::item(ItemKind::Name, "cols-zero.txt"),
                                         SFGAO_FILESYSTEM, us);
    // With a zero write time, the Modified text shows the creation time instead.
    QCOMPARE(t.modified, DateTimeText(QDateTime::fromSecsSinceEpoch(sx.stx_btime.tv_sec), us));
  }
};

VELMISH_SHELL_TEST_MAIN(ShellColumnsTest)
#include "ShellColumnsTest.moc"
