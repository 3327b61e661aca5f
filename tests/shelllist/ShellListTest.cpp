#include "../shellns/ShellTestMain.h"

#include <shell/ShellList.h>
#include <shell/ShellMenu.h>
#include <shell/core/FakeShellFolder.h>

#include <platform/Application.h>
#include <platform/Dialogs.h>
#include <platform/filecore/FileCore.h>

#include <QClipboard>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScopeGuard>
#include <QHeaderView>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QWheelEvent>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace shell;

namespace {
QString area()
{
  return shellTestHome() + QStringLiteral("/list");
}

void touch(const QString& path, qint64 size = 0)
{
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(QByteArray(size, 'x'));
}

QStringList names(TPTCustomShellList& list)
{
  QStringList out;
  for (int r = 0; r < list.count(); ++r)
    out.append(list.ItemData(r)->DisplayName());
  return out;
}

void showPath(TPTCustomShellList& list, const QString& path)
{
  TPTShellLocator loc;
  loc.SetPath(path);
  list.SetFolder(&loc);
}

// A tree and a list side by side in one window, as a program shows them,
// over a folder on disk. Clicks go through the window system (so its
// button state holds them) and keys to whatever has the focus.
struct Browser {
  QWidget window;
  TPTShellTree* tree = new TPTShellTree;
  TPTShellList* list = new TPTShellList;

  explicit Browser(const QString& path)
  {
    auto* layout = new QHBoxLayout(&window);
    layout->addWidget(tree);
    layout->addWidget(list);
    tree->SetOptions(kDefaultShellTreeOptions & ~ptstoDynamicRefresh);
    list->Options &= ~ptsloDynamicRefresh;
    list->SetShellTree(tree);
    TPTShellLocator base;
    base.SetPath(path);
    tree->SetBaseFolder(&base);
    window.resize(640, 360);
    window.show();
    window.activateWindow();
  }
  QTreeWidgetItem* node(const QString& name) const { return childNamed(tree->RootNode(), name); }
  int row(const QString& name) const { return names(*list).indexOf(name); }
  QPoint at(QTreeWidgetItem* n) const
  {
    return tree->viewport()->mapTo(&window, tree->visualItemRect(n).center());
  }
  QPoint atRow(int r) const
  {
    return list->viewport()->mapTo(&window,
                                   list->visualRect(list->listModel()->index(r, 0)).center());
  }
  void click(QPoint p) { QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, p); }
  QString shownFolder() const { return PTIdListToPath(list->folderList()); }
};

// What the queue holds is handled (an edit committed, its message box shown
// and closed), then, in a second round, what that asked of the window
// system (the focus handed back), as the event loop would: nothing is
// waited for.
void settle()
{
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The focused widget, where the user's keys go.
QWidget* keys()
{
  return QApplication::focusWidget();
}

// F2 on the focused view and a new name typed into the label editor it
// opens (its text replaced), through the keys; the editor, or null when
// none opened.
QLineEdit* typeNewLabel(const QString& name)
{
  if (!keys())
    return nullptr;
  QTest::keyClick(keys(), Qt::Key_F2);
  auto* editor = qobject_cast<QLineEdit*>(keys());
  if (editor) {
    editor->selectAll();
    QTest::keyClicks(editor, name);
  }
  return editor;
}

// The folders churn, pics and taken, a file in each of the first two.
QString threeFolders()
{
  const QString root = area() + "/browse";
  for (const char* f : {"churn", "pics", "taken"})
    QDir().mkpath(root + "/" + f);
  touch(root + "/churn/in-churn.txt");
  touch(root + "/pics/in-pics.txt");
  return root;
}

// A rename of `from` to the taken name `to`, refused.
QString takenMessage(const QString& from, const QString& to)
{
  return QStringLiteral("'%1' cannot be renamed to '%2'.\n%3")
      .arg(from, to, sysErrorMessage(hresultFromWin32(ERROR_ALREADY_EXISTS)));
}
} // namespace

class ShellListTest : public QObject {
  Q_OBJECT
private slots:
  void init()
  {
    m_dialogs = std::make_shared<platform::RecordingDialogs>();
    platform::Dialogs::setInstance(m_dialogs);
    QDir(area()).removeRecursively();
    QDir().mkpath(area() + "/x");
    touch(area() + "/b.jpg", 3000);
    touch(area() + "/a.gif", 10);
    touch(area() + "/C.txt", 2000);
  }
  void cleanup() { platform::Dialogs::setInstance(nullptr); }

  void fillsInOnePassSorted()
  {
    for (int i = 0; i < 1200; ++i)
      touch(area() + QStringLiteral("/f%1.dat").arg(1199 - i, 4, 10, QLatin1Char('0')));
    TPTShellList list;
    list.Options &= ~ptsloDynamicRefresh;
    int fills = 0;
    list.OnFillComplete = [&] { ++fills; };
    showPath(list, area());
    QCOMPARE(fills, 1);
    QCOMPARE(list.count(), 1204);
    const QStringList got = names(list);
    QCOMPARE(got.first(), QStringLiteral("x")); // folders first
    QCOMPARE(got.mid(1, 4), (QStringList{"a.gif", "b.jpg", "C.txt", "f0000.dat"}));
    QCOMPARE(got.last(), QStringLiteral("f1199.dat"));
    QCOMPARE(list.currentIndex().row(), 0); // item 0 has the focus
  }

  void sortByColumns()
  {
    TPTShellList list;
    list.Options &= ~ptsloDynamicRefresh;
    showPath(list, area());
    list.SetSortColumn(2); // size
    QCOMPARE(names(list), (QStringList{"x", "a.gif", "C.txt", "b.jpg"}));
    list.ColClick(1); // the size header again: reversed
    QCOMPARE(list.SortColumn(), -2);
    QCOMPARE(names(list), (QStringList{"b.jpg", "C.txt", "a.gif", "x"}));
    list.ColClick(0);
    QCOMPARE(list.SortColumn(), 1);
    QCOMPARE(names(list), (QStringList{"x", "a.gif", "b.jpg", "C.txt"}));
    // The current item stays with its item across a sort.
    list.setCurrentIndex(list.listModel()->index(3, 0));
    list.SetSortColumn(-1);
    QCOMPARE(list.ItemData(list.currentIndex().row())->DisplayName(), QStringLiteral("C.txt"));
    // Columns and their texts.
    const auto& cols = list.listModel()->columns();
    QCOMPARE(cols[0].caption, QStringLiteral("Name"));
    QCOMPARE(list.columnWidth(0), 200);
    QCOMPARE(list.columnWidth(1), 60);
    const int row = names(list).indexOf("b.jpg");
    QCOMPARE(list.listModel()->index(row, 1).data().toString(), QStringLiteral("3KB"));
    QCOMPARE(list.listModel()->index(row, 1).data(Qt::TextAlignmentRole).value<Qt::Alignment>() &
                 Qt::AlignRight,
             Qt::AlignRight);
  }

  // Ties on every column but the name, names that are not UTF-8, folders
  // among files: each sort and its reverse, with the selection following
  // its items. The same items in a folder that has no sort keys (compared
  // pair by pair) sort the same way by name.
  void sortsWithTiesAndRawNames()
  {
    const QByteArray dir = QFile::encodeName(area());
    const QList<QByteArray> raw{"\xff.dat", "\xfe.dat", "B.dat", "b.dat"};
    for (const QByteArray& n : raw) {
      const int fd = open((dir + "/" + n).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
      QVERIFY(fd >= 0);
      close(fd);
    }
    // Removed by their bytes, which QDir (in init) cannot do.
    const auto removeRaw = qScopeGuard([&] {
      for (const QByteArray& n : raw)
        unlink((dir + "/" + n).constData());
    });
    QVERIFY(mkdir((dir + "/Y").constData(), 0755) == 0);
    const auto bytesOf = [](TPTShellList& l) {
      QList<QByteArray> out;
      for (int r = 0; r < l.count(); ++r)
        out.append(l.ItemData(r)->RelIdList.payload(0));
      return out;
    };
    TPTShellList list;
    list.Options &= ~ptsloDynamicRefresh;
    showPath(list, area());
    const QList<QByteArray> byName{"x",     "Y",     "a.gif",    "B.dat",   "b.dat",
                                   "b.jpg", "C.txt", "\xfe.dat", "\xff.dat"};
    QCOMPARE(bytesOf(list), byName);
    // Size: the empty files tie and keep the name order among themselves.
    list.SetSortColumn(2);
    const QList<QByteArray> bySize{"x",        "Y",     "B.dat", "b.dat", "\xfe.dat",
                                   "\xff.dat", "a.gif", "C.txt", "b.jpg"};
    QCOMPARE(bytesOf(list), bySize);
    list.selectionModel()->select(list.listModel()->index(bySize.indexOf("\xfe.dat"), 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    list.selectionModel()->select(list.listModel()->index(bySize.indexOf("x"), 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    for (int column : {-2, 3, -3, 4, -4, -1}) {
      list.SetSortColumn(column);
      QList<QByteArray> selected;
      for (int r : list.selectedRows())
        selected.append(list.ItemData(r)->RelIdList.payload(0));
      std::sort(selected.begin(), selected.end());
      QCOMPARE(selected, (QList<QByteArray>{"x", "\xfe.dat"}));
    }
    // Every item has its own place: descending is the exact reverse.
    QList<QByteArray> reversed(byName.rbegin(), byName.rend());
    QCOMPARE(bytesOf(list), reversed);
    list.SetSortColumn(-2);
    QCOMPARE(bytesOf(list), QList<QByteArray>(bySize.rbegin(), bySize.rend()));

    auto fake = FakeShellFolder::install("fake", QStringLiteral("Fake"));
    for (const char* n : {"b", "Dir", "a", "C"})
      fake->node().add(n, QByteArray(n) == "Dir");
    TPTShellLocator loc;
    loc.SetIdList(IdList::item(ItemKind::Virtual, "fake"));
    list.SetSortColumn(1);
    list.SetFolder(&loc);
    QCOMPARE(names(list), (QStringList{"Dir", "a", "b", "C"}));
    list.SetSortColumn(-1);
    QCOMPARE(names(list), (QStringList{"C", "b", "a", "Dir"}));
    registerVirtualRoot("fake", nullptr, QString(), 0);
  }

  void masks_data()
  {
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QStringList>("patterns");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("gif") << "*.gif" << QStringList{"*.gif"} << QStringList{"x", "a.gif"};
    QTest::newRow("two") << "*.gif;*.JPG" << QStringList{"*.gif", "*.JPG"}
                         << QStringList{"x", "a.gif", "b.jpg"};
    QTest::newRow("all") << "*.*" << QStringList{"*.gif"}
                         << QStringList{"x", "a.gif", "b.jpg", "C.txt"};
  }
  void masks()
  {
    QFETCH(QString, mask);
    QFETCH(QStringList, patterns);
    QFETCH(QStringList, listed);
    TPTShellList list;
    list.Options &= ~ptsloDynamicRefresh;
    list.FileMask = mask;
    list.FileMasks = patterns;
    showPath(list, area());
    QCOMPARE(names(list), listed);
  }

  void linksAndHiddenFolders()
  {
    QVERIFY(symlink("x", QFile::encodeName(area() + "/tofolder").constData()) == 0);
    QVERIFY(symlink("a.gif", QFile::encodeName(area() + "/tofile").constData()) == 0);
    QVERIFY(symlink("gone", QFile::encodeName(area() + "/dangling").constData()) == 0);
    touch(area() + "/app.desktop");
    QVERIFY(symlink("app.desktop", QFile::encodeName(area() + "/linked.desktop").constData()) == 0);
    QVERIFY(symlink("app.desktop", QFile::encodeName(area() + "/tolauncher.txt").constData()) == 0);
    TPTShellList list;
    list.Options &= ~ptsloDynamicRefresh;
    showPath(list, area());
    // Links are listed as what they lead to, dangling ones too; launchers
    // only with ShowLinks.
    QVERIFY(names(list).contains("tofolder"));
    QVERIFY(names(list).contains("tofile"));
    QVERIFY(names(list).contains("dangling"));
    QVERIFY(names(list).contains("tolauncher.txt"));
    QVERIFY(!names(list).contains("app.desktop"));
    QVERIFY(!names(list).contains("linked.desktop"));
    const int link = names(list).indexOf("tofile");
    QVERIFY(list.ItemData(link)->FillAttributes & SFGAO_LINK); // drawn with the overlay
    QVERIFY(!(list.ItemData(names(list).indexOf("dangling"))->FillAttributes & SFGAO_FOLDER));
    list.ShowLinks = true;
    list.RefreshList();
    QVERIFY(names(list).contains("app.desktop"));
    QVERIFY(names(list).contains("linked.desktop"));
    list.HideFileFolders = true;
    list.RefreshList();
    QVERIFY(!names(list).contains("x"));
    QVERIFY(!names(list).contains("tofolder"));
    // OnAddItem gets the folder's list and may refuse.
    list.HideFileFolders = false;
    IdList seen;
    list.OnAddItem = [&](ShellFolderPtr, const IdList& folderAbs, const IdList& item, std::uint32_t,
                         bool& allow) {
      seen = folderAbs;
      allow = PTDisplayName(list.shellFolder() ? list.shellFolder() : nullptr, item,
                            ptdnInFolder) != "C.txt";
    };
    list.RefreshList();
    QCOMPARE(PTIdListToPath(seen), area());
  }

  void coalescing()
  {
    ChangeCoalescer c;
    QVERIFY(!c.pending());
    c.notice(1000, true);
    c.notice(1300, true); // within 400 ms: the wait starts again
    QVERIFY(!c.take(1500));
    QVERIFY(!c.take(1699));
    QVERIFY(c.take(1700)); // once, 400 ms after the second
    QVERIFY(!c.take(1800));
    c.notice(0, false);
    QVERIFY(!c.take(1999));
    QVERIFY(c.take(2000));
  }

  void changesAndUpdates()
  {
    TPTShellList list;
    showPath(list, area());
    QVERIFY(list.ChangeThread());
    touch(area() + "/new.png");
    QVERIFY(QFile::remove(area() + "/a.gif"));
    list.ChangeThread()->Sync();
    QCoreApplication::sendPostedEvents(&list);
    QVERIFY(list.refreshPending());
    QCOMPARE(list.refreshInterval(), 2000); // no focus
    list.FlushPendingRefresh(false);
    QVERIFY(!list.refreshPending());
    // Vanished items go, new ones join at the end.
    QCOMPARE(names(list), (QStringList{"x", "b.jpg", "C.txt", "new.png"}));

    // The list's own rename starts no refresh.
    const int row = names(list).indexOf("new.png");
    QVERIFY(list.EndLabelEdit(row, QStringLiteral("renamed.png")));
    QCOMPARE(list.ItemData(row)->DisplayName(), QStringLiteral("renamed.png"));
    list.ChangeThread()->Sync();
    QCoreApplication::sendPostedEvents(&list);
    QVERIFY(!list.refreshPending());
    // A refused rename keeps the name and leaves nothing to ignore.
    QVERIFY(!list.EndLabelEdit(row, QStringLiteral("b.jpg")));
    QVERIFY(!list.IgnoreNextChange);
    QCOMPARE(list.ItemData(row)->DisplayName(), QStringLiteral("renamed.png"));
    QVERIFY(!list.EndLabelEdit(row, QStringLiteral("a/b")));
    QVERIFY(QFile::exists(area() + "/renamed.png"));
  }

  // A refresh after an entry was replaced under its name by another kind
  // shows the new one: a file by a link, a link by a file, a file by a
  // folder.
  void aRefreshShowsAnEntryReplacedUnderItsName_data()
  {
    QTest::addColumn<QString>("replacement");
    QTest::addColumn<std::uint32_t>("attribute");
    QTest::newRow("file by a link") << "link" << std::uint32_t(SFGAO_LINK);
    QTest::newRow("link by a file") << "file" << std::uint32_t(0);
    QTest::newRow("file by a folder") << "folder" << std::uint32_t(SFGAO_FOLDER);
  }
  void aRefreshShowsAnEntryReplacedUnderItsName()
  {
    QFETCH(QString, replacement);
    QFETCH(std::uint32_t, attribute);
    const QByteArray entry = QFile::encodeName(area() + "/C.txt");
    if (replacement == "file") {
      QVERIFY(QFile::remove(area() + "/C.txt"));
      QVERIFY(symlink("a.gif", entry.constData()) == 0);
    }
    TPTShellList list;
    list.Options &= ~ptsloDynamicRefresh;
    showPath(list, area());
    QVERIFY(names(list).contains("C.txt"));
    QVERIFY(unlink(entry.constData()) == 0);
    if (replacement == "link")
      QVERIFY(symlink("b.jpg", entry.constData()) == 0);
    else if (replacement == "file")
      touch(area() + "/C.txt");
    else
      QVERIFY(mkdir(entry.constData(), 0755) == 0);
    list.UpdateItems();
    const int row = names(list).indexOf("C.txt");
    QVERIFY(row >= 0);
    QCOMPARE(names(list).count("C.txt"), 1);
    QCOMPARE(list.ItemData(row)->FillAttributes & (SFGAO_LINK | SFGAO_FOLDER), attribute);
  }

  // A name holding control characters shows on one line, in characters the
  // list's font can draw (no empty box), and a message quoting the name says
  // it the same way; the item is still the file of that name.
  void aNameWithANewlineShowsOnOneLine()
  {
    const QByteArray raw = "new\nline\t.txt";
    QDir().mkpath(area() + "/dest");
    touch(area() + "/" + QFile::decodeName(raw));
    touch(area() + "/dest/" + QFile::decodeName(raw));
    TPTShellList list;
    list.Options &= ~ptsloDynamicRefresh;
    showPath(list, area());
    int row = -1;
    for (int r = 0; r < list.count(); ++r)
      if (list.ItemData(r)->Path() == area() + "/" + QFile::decodeName(raw))
        row = r;
    QVERIFY(row >= 0);
    const QString text = list.listModel()->index(row, 0).data().toString();
    QVERIFY(text.startsWith(QLatin1String("new")) && text.endsWith(QLatin1String(".txt")));
    QVERIFY(text.size() > raw.size() - 2); // each control character is shown
    const QFontMetrics metrics(list.font());
    for (const QChar c : text) {
      QVERIFY2(c.unicode() >= 0x20 && c.unicode() != 0x7F, qPrintable(text));
      QVERIFY2(metrics.inFont(c),
               qPrintable(QStringLiteral("U+%1 in %2").arg(c.unicode(), 4, 16).arg(text)));
    }
    QStringList errors;
    QCOMPARE(copyItemsInto({QFile::encodeName(area()) + "/" + raw},
                           QFile::encodeName(area()) + "/dest", true, &errors),
             S_OK);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith("'" + text + "' was moved as '"),
             qPrintable(errors.first()));
    QVERIFY(!errors.first().contains(QLatin1Char('\n')));
  }

  void aFolderMadeAgainIsWatched()
  {
    TPTShellList list;
    showPath(list, area() + "/x");
    QCOMPARE(list.count(), 0);
    // The folder deleted and made again under its name.
    QVERIFY(QDir(area()).rmdir("x"));
    QVERIFY(QDir(area()).mkpath("x"));
    touch(area() + "/x/first");
    list.ChangeThread()->Sync();
    QCoreApplication::sendPostedEvents(&list);
    QVERIFY(list.refreshPending());
    list.FlushPendingRefresh(false);
    QCOMPARE(names(list), QStringList{"first"});
    // Changes in the new folder are still seen.
    touch(area() + "/x/second");
    list.ChangeThread()->Sync();
    QCoreApplication::sendPostedEvents(&list);
    QVERIFY(list.refreshPending());
    list.FlushPendingRefresh(false);
    QCOMPARE(names(list), (QStringList{"first", "second"}));
  }

  // A folder that cannot be listed, shown after a good one: the list is
  // empty, says why, and everything (its folder, the paste target, the
  // watch) follows the new folder. A paste and a change in the old folder
  // neither write into it nor list it again.
  void aFailedFillLeavesNothingOnTheOldFolder_data()
  {
    QTest::addColumn<QString>("kind");
    QTest::newRow("unreadable on disk") << "disk";
    QTest::newRow("listing fails") << "enum";
    QTest::newRow("listing fails midway") << "step";
  }
  void aFailedFillLeavesNothingOnTheOldFolder()
  {
    QFETCH(QString, kind);
    if (kind == "disk" && geteuid() == 0)
      QSKIP("root reads any folder; the fake rows stand in for it");
    auto fake = FakeShellFolder::install("fake", QStringLiteral("Fake"));
    const auto unregister = qScopeGuard([] { registerVirtualRoot("fake", nullptr, QString(), 0); });
    fake->node().add("one", false);
    fake->failures().enumObjects = kind == "enum" ? E_FAIL : S_OK;
    fake->failures().enumFailAfter = kind == "step" ? 0 : -1;
    const QString old = area() + "/x";
    touch(old + "/old.txt");
    QVERIFY(QDir().mkpath(area() + "/closed"));
    const QByteArray closed = QFile::encodeName(area() + "/closed");
    QVERIFY(chmod(closed.constData(), 0300) == 0); // no read, so no listing
    const auto reopen = qScopeGuard([&] { chmod(closed.constData(), 0755); });

    TPTShellList list;
    showPath(list, old);
    QCOMPARE(names(list), QStringList{"old.txt"});
    list.selectAll();
    QCOMPARE(list.InvokeSelectionVerb(QStringLiteral("copy")), S_OK);

    TPTShellLocator next;
    if (kind == "disk")
      next.SetPath(area() + "/closed");
    else
      next.SetIdList(IdList::item(ItemKind::Virtual, "fake"));
    // The message names the folder that cannot be opened.
    QString said;
    try {
      list.SetFolder(&next);
    } catch (const ShellError& e) {
      said = QString::fromStdString(e.what());
    }
    const QString folder = kind == "disk" ? area() + "/closed" : QStringLiteral("Fake");
    QVERIFY2(said.startsWith(QStringLiteral("The folder '%1' cannot be opened.\n").arg(folder)),
             qPrintable(said));
    QCOMPARE(list.count(), 0);
    QCOMPARE(list.folderList(), next.GetIdList());
    QVERIFY(list.shellFolder());
    QCOMPARE(list.shellFolder()->absIdList(), next.GetIdList());

    // The paste goes where the list is (into the closed folder, which takes
    // it; the fake folder takes nothing), never into the old folder.
    list.InvokeFolderVerb(QStringLiteral("paste"));
    QCOMPARE(QDir(old).entryList(QDir::Files), QStringList{"old.txt"});
    if (kind == "disk") {
      QVERIFY(chmod(closed.constData(), 0755) == 0);
      QVERIFY(QFile::exists(area() + "/closed/old.txt"));
      QVERIFY(chmod(closed.constData(), 0300) == 0);
    }
    // A change in the old folder lists nothing of it.
    touch(old + "/later.txt");
    QCoreApplication::postEvent(&list, new QEvent(changeEventType()));
    QCoreApplication::sendPostedEvents(&list);
    list.FlushPendingRefresh(false);
    QCOMPARE(names(list), QStringList());
  }

  void entriesGoneWhileRead()
  {
    auto fake = FakeShellFolder::install("fake", QStringLiteral("Fake"));
    auto cleanup = qScopeGuard([] { registerVirtualRoot("fake", nullptr, QString(), 0); });
    fake->node().add("stays", false);
    fake->node().add("gone", false)->vanished = true;
    TPTShellList list;
    list.Options &= ~ptsloDynamicRefresh;
    TPTShellLocator loc;
    loc.SetIdList(IdList::item(ItemKind::Virtual, "fake"));
    list.SetFolder(&loc);
    QCOMPARE(names(list), QStringList{"stays"});
    // Gone after the fill: its texts are empty, not those of a system folder.
    fake->node().add("filesys", false, SFGAO_FILESYSTEM);
    list.RefreshList();
    const int row = names(list).indexOf("filesys");
    fake->node().find("filesys")->vanished = true;
    QCOMPARE(list.ItemData(row)->ColumnText(2), QString());
    fake->node().children.pop_back();
    // The same when a refresh finds it.
    fake->node().add("late", false)->vanished = true;
    fake->node().add("new", false);
    list.UpdateItems();
    QCOMPARE(names(list), (QStringList{"stays", "new"}));
    // An entry replaced by a folder of the same name is shown as the folder.
    fake->node().find("stays")->folder = true;
    list.UpdateItems();
    QCOMPARE(names(list), (QStringList{"new", "stays"}));
    QVERIFY(list.ItemData(1)->FillAttributes & SFGAO_FOLDER);
    QVERIFY(!(list.ItemData(0)->FillAttributes & SFGAO_FOLDER));
  }

  void followsTheTree()
  {
    TPTShellTree tree;
    tree.SetOptions(kDefaultShellTreeOptions & ~ptstoDynamicRefresh);
    TPTShellList list;
    list.Options &= ~ptsloDynamicRefresh;
    list.SetShellTree(&tree);
    QCOMPARE(tree.ShellList(), &list);
    TPTShellLocator base;
    base.SetPath(area());
    tree.SetBaseFolder(&base);
    QCOMPARE(PTIdListToPath(list.folderList()), area());
    tree.setCurrentItem(childNamed(tree.RootNode(), "x")); // as a keyboard move: delayed
    QCOMPARE(PTIdListToPath(list.folderList()), area());
    tree.FlushPendingSync(false);
    QCOMPARE(PTIdListToPath(list.folderList()), area() + "/x");
    // Going up in the list moves the tree.
    list.GoUp(1);
    QCOMPARE(tree.currentItem(), tree.RootNode());
    QCOMPARE(PTIdListToPath(list.folderList()), area());
    // With file folders hidden while a tree is linked.
    list.Options |= ptsloHideFileFoldersWithTree;
    list.RefreshList();
    QVERIFY(!names(list).contains("x"));
  }

  // The list keeps its sort keys between sorts only while its items stay
  // the same: a renamed item, a new one and a changed size each sort where
  // they now belong.
  void sortsFollowChangesToTheItems()
  {
    TPTShellList list;
    list.Options &= ~ptsloDynamicRefresh;
    showPath(list, area());
    list.SetSortColumn(2);
    QCOMPARE(names(list), (QStringList{"x", "a.gif", "C.txt", "b.jpg"}));
    QVERIFY(list.EndLabelEdit(names(list).indexOf("a.gif"), QStringLiteral("zz.gif")));
    list.SetSortColumn(1);
    QCOMPARE(names(list), (QStringList{"x", "b.jpg", "C.txt", "zz.gif"}));
    touch(area() + "/b.jpg", 1);
    list.UpdateItems();
    list.SetSortColumn(2);
    QCOMPARE(names(list), (QStringList{"x", "b.jpg", "zz.gif", "C.txt"}));
    touch(area() + "/aa.txt", 5000);
    list.UpdateItems();
    list.SetSortColumn(2);
    QCOMPARE(names(list), (QStringList{"x", "b.jpg", "zz.gif", "C.txt", "aa.txt"}));
    list.SetSortColumn(-1);
    QCOMPARE(names(list), (QStringList{"zz.gif", "C.txt", "b.jpg", "aa.txt", "x"}));
  }

  // After a refused rename in the list, closed by Enter, by OK with the
  // mouse or by Escape, the keys go to the list and its selected item:
  // Delete asks about that file (not the folder the tree shows), Down moves
  // in the list.
  void keysAfterARefusedListRename_data()
  {
    QTest::addColumn<int>("commitKey");
    QTest::addColumn<int>("how");
    QTest::newRow("Enter, box by Enter") << int(Qt::Key_Return) << int(MessageBoxCloser::Enter);
    QTest::newRow("Enter, box by mouse") << int(Qt::Key_Return) << int(MessageBoxCloser::Mouse);
    QTest::newRow("Enter, box by Escape") << int(Qt::Key_Return) << int(MessageBoxCloser::Escape);
    QTest::newRow("Tab, box by mouse") << int(Qt::Key_Tab) << int(MessageBoxCloser::Mouse);
  }
  void keysAfterARefusedListRename()
  {
    QFETCH(int, commitKey);
    QFETCH(int, how);
    const QString root = area() + "/browse";
    QVERIFY(QDir().mkpath(root + "/docs3"));
    QVERIFY(QDir().mkpath(root + "/churn"));
    for (const char* f : {"other.txt", "readme.txt", "zeta.txt"})
      touch(root + "/docs3/" + f);
    platform::Dialogs::setInstance(nullptr); // real message boxes
    MessageBoxCloser boxes{MessageBoxCloser::How(how)};
    Browser b(root);
    QVERIFY(QTest::qWaitForWindowActive(&b.window));
    b.click(b.at(b.node("docs3")));
    QCOMPARE(b.shownFolder(), root + "/docs3");
    const int readme = b.row("readme.txt");
    b.click(b.atRow(readme));
    QLineEdit* editor = typeNewLabel(QStringLiteral("other.txt"));
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key(commitKey));
    settle();
    QCOMPARE(boxes.texts, QStringList{takenMessage("readme.txt", "other.txt")});
    QVERIFY(!b.list->isEditingLabel());

    boxes.how = MessageBoxCloser::Escape; // No to the question
    QVERIFY(keys());
    QTest::keyClick(keys(), Qt::Key_Delete);
    QCOMPARE(boxes.texts.size(), 2);
    QCOMPARE(boxes.texts.last(),
             QStringLiteral("Are you sure you want to move 'readme.txt' to the Trash?"));
    QVERIFY(QFile::exists(root + "/docs3/readme.txt"));
    // The window manager gives the window back its activation once the
    // question is answered (offscreen, nothing else does).
    b.window.activateWindow();
    settle();
    QVERIFY(keys());
    QTest::keyClick(keys(), Qt::Key_Down);
    QCOMPARE(b.list->currentIndex().row(), readme + 1);
    QCOMPARE(b.tree->currentItem(), b.node("docs3"));
    QCOMPARE(b.shownFolder(), root + "/docs3");
  }

  // The same for a refused rename in the tree: its keys go back to the tree
  // (Down moves the tree's selection), not to the list beside it.
  void keysAfterARefusedTreeRename_data()
  {
    QTest::addColumn<int>("how");
    QTest::newRow("box by Enter") << int(MessageBoxCloser::Enter);
    QTest::newRow("box by mouse") << int(MessageBoxCloser::Mouse);
    QTest::newRow("box by Escape") << int(MessageBoxCloser::Escape);
  }
  void keysAfterARefusedTreeRename()
  {
    QFETCH(int, how);
    const QString root = threeFolders();
    platform::Dialogs::setInstance(nullptr);
    MessageBoxCloser boxes{MessageBoxCloser::How(how)};
    Browser b(root);
    QVERIFY(QTest::qWaitForWindowActive(&b.window));
    b.click(b.at(b.node("pics")));
    QVERIFY(keys());
    QLineEdit* editor = typeNewLabel(QStringLiteral("taken"));
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    QCOMPARE(boxes.texts, QStringList{takenMessage("pics", "taken")});
    const int listRow = b.list->currentIndex().row();
    QVERIFY(keys());
    QTest::keyClick(keys(), Qt::Key_Down);
    QCOMPARE(b.tree->currentItem(), b.node("taken"));
    QCOMPARE(b.list->currentIndex().row(), listRow);
  }

  // A refused tree rename ended by a click on another node: the message
  // comes up while the click is under way (the release may reach the
  // message's window, or the tree after the message). Either way the tree
  // selects the clicked node and the list shows that folder.
  void aRefusedTreeRenameEndedByAClickElsewhere_data()
  {
    QTest::addColumn<bool>("releaseDuringBox");
    QTest::addColumn<int>("how");
    QTest::newRow("release in the box, box by Enter") << true << int(MessageBoxCloser::Enter);
    QTest::newRow("release in the box, box by mouse") << true << int(MessageBoxCloser::Mouse);
    QTest::newRow("release in the box, box by Escape") << true << int(MessageBoxCloser::Escape);
    QTest::newRow("release after the box") << false << int(MessageBoxCloser::Enter);
  }
  void aRefusedTreeRenameEndedByAClickElsewhere()
  {
    QFETCH(bool, releaseDuringBox);
    QFETCH(int, how);
    const QString root = threeFolders();
    platform::Dialogs::setInstance(nullptr);
    MessageBoxCloser boxes{MessageBoxCloser::How(how)};
    Browser b(root);
    QVERIFY(QTest::qWaitForWindowActive(&b.window));
    b.click(b.at(b.node("pics")));
    QCOMPARE(names(*b.list), QStringList{"in-pics.txt"});
    QVERIFY(typeNewLabel(QStringLiteral("taken")));
    const QPoint churn = b.at(b.node("churn"));
    if (releaseDuringBox)
      boxes.onShown = [&] {
        QTest::mouseRelease(b.window.windowHandle(), Qt::LeftButton, {}, churn);
      };
    QTest::mousePress(b.window.windowHandle(), Qt::LeftButton, {}, churn);
    if (!releaseDuringBox)
      QTest::mouseRelease(b.window.windowHandle(), Qt::LeftButton, {}, churn);
    settle();
    QCOMPARE(boxes.texts, QStringList{takenMessage("pics", "taken")});
    QVERIFY(QDir(root + "/pics").exists());
    QCOMPARE(b.tree->currentItem(), b.node("churn"));
    QCOMPARE(PTIdListToPath(b.tree->Folder().GetIdList()), root + "/churn");
    QCOMPARE(b.shownFolder(), root + "/churn");
    QCOMPARE(names(*b.list), QStringList{"in-churn.txt"});
  }

  // A refused list rename ended by a click elsewhere: on a tree node (the
  // press opens the message, its release reaches the message or the tree),
  // on another item of the list, or on the list's scroll bar. Afterwards the
  // list shows the folder the tree shows, and Delete and Ctrl+V act on what
  // the list shows: no question about an item of the folder left, no paste
  // into it.
  void aRefusedListRenameEndedByAClick_data()
  {
    QTest::addColumn<QString>("where");
    QTest::addColumn<bool>("releaseDuringBox");
    QTest::addColumn<int>("how");
    QTest::newRow("tree node, release in the box, box by Enter")
        << "tree" << true << int(MessageBoxCloser::Enter);
    QTest::newRow("tree node, release in the box, box by Escape")
        << "tree" << true << int(MessageBoxCloser::Escape);
    QTest::newRow("tree node, release after the box, box by mouse")
        << "tree" << false << int(MessageBoxCloser::Mouse);
    QTest::newRow("another item") << "item" << false << int(MessageBoxCloser::Enter);
    QTest::newRow("scroll bar") << "scroll bar" << false << int(MessageBoxCloser::Enter);
    QTest::newRow("scroll bar, release in the box, box by Enter")
        << "scroll bar" << true << int(MessageBoxCloser::Enter);
  }
  void aRefusedListRenameEndedByAClick()
  {
    QFETCH(QString, where);
    QFETCH(bool, releaseDuringBox);
    QFETCH(int, how);
    const QString root = area() + "/refused";
    QDir(root).removeRecursively();
    const auto removeAtEnd = qScopeGuard([&] { QDir(root).removeRecursively(); });
    QVERIFY(QDir().mkpath(root + "/docs"));
    QVERIFY(QDir().mkpath(root + "/work"));
    QVERIFY(QDir().mkpath(area() + "/outside"));
    touch(root + "/docs/in-docs.txt");
    for (int i = 0; i < 60; ++i)
      touch(root + QStringLiteral("/work/f%1.txt").arg(i, 3, 10, QLatin1Char('0')));
    touch(area() + "/outside/pasted.txt");
    platform::Dialogs::setInstance(nullptr);
    MessageBoxCloser boxes{MessageBoxCloser::How(how)};
    Browser b(root);
    QVERIFY(QTest::qWaitForWindowActive(&b.window));
    b.click(b.at(b.node("work")));
    QCOMPARE(b.shownFolder(), root + "/work");
    b.click(b.atRow(b.row("f003.txt")));
    QVERIFY(typeNewLabel(QStringLiteral("f002.txt")));

    QPoint at;
    if (where == "tree") {
      at = b.at(b.node("docs"));
    } else if (where == "item") {
      at = b.atRow(b.row("f005.txt"));
    } else {
      QScrollBar* bar = b.list->verticalScrollBar();
      QVERIFY(bar->isVisible());
      at = bar->mapTo(&b.window, QPoint(bar->width() / 2, bar->height() - bar->width() * 2));
    }
    const int scrolledBefore = b.list->verticalScrollBar()->value();
    if (releaseDuringBox)
      boxes.onShown = [&] { QTest::mouseRelease(b.window.windowHandle(), Qt::LeftButton, {}, at); };
    QTest::mousePress(b.window.windowHandle(), Qt::LeftButton, {}, at);
    if (!releaseDuringBox)
      QTest::mouseRelease(b.window.windowHandle(), Qt::LeftButton, {}, at);
    settle();
    // The press that ended the edit scrolls nothing: the item chosen stays
    // in sight for the keys that follow.
    if (where == "scroll bar")
      QCOMPARE(b.list->verticalScrollBar()->value(), scrolledBefore);
    QCOMPARE(boxes.texts, QStringList{takenMessage("f003.txt", "f002.txt")});
    QVERIFY(!b.list->isEditingLabel());
    QVERIFY(QFile::exists(root + "/work/f003.txt"));
    b.window.activateWindow();
    settle();

    const QString shown = where == "tree" ? root + "/docs" : root + "/work";
    QCOMPARE(b.shownFolder(), shown);
    QCOMPARE(PTIdListToPath(b.tree->Folder().GetIdList()), shown);
    if (where == "tree")
      QCOMPARE(names(*b.list), QStringList{"in-docs.txt"});

    boxes.how = MessageBoxCloser::Escape; // No to the question
    b.list->setFocus();
    QTest::keyClick(keys(), Qt::Key_Delete);
    const QString selected = where == "item" ? "f005.txt" : "f003.txt";
    if (where == "tree") {
      QCOMPARE(boxes.texts.size(), 1); // nothing chosen in docs
    } else {
      QCOMPARE(boxes.texts.size(), 2);
      QCOMPARE(boxes.texts.last(),
               QStringLiteral("Are you sure you want to move '%1' to the Trash?").arg(selected));
    }
    QCOMPARE(QDir(root + "/work").entryList(QDir::Files).size(), 60);

    auto* data = new QMimeData;
    data->setData(QStringLiteral("text/uri-list"),
                  QUrl::fromLocalFile(area() + "/outside/pasted.txt").toEncoded() + "\r\n");
    QGuiApplication::clipboard()->setMimeData(data);
    b.window.activateWindow();
    settle();
    b.list->setFocus();
    QVERIFY(keys());
    QTest::keyClick(keys(), Qt::Key_V, Qt::ControlModifier);
    QVERIFY(QFile::exists(shown + "/pasted.txt"));
    QCOMPARE(QFile::exists(root + "/docs/pasted.txt"), where == "tree");
    QCOMPARE(QFile::exists(root + "/work/pasted.txt"), where != "tree");
    QVERIFY(names(*b.list).contains("pasted.txt"));
  }

  // The wheel during a label edit in the list or the tree ends the edit as
  // a click elsewhere does (its name committed) and scrolls nothing: no
  // editor is left out of sight for the keys that follow.
  void theWheelDuringAnEditEndsIt_data()
  {
    QTest::addColumn<bool>("inTree");
    QTest::addColumn<bool>("overEditor");
    QTest::newRow("list, over the rows") << false << false;
    QTest::newRow("list, over the editor") << false << true;
    QTest::newRow("tree, over the rows") << true << false;
    QTest::newRow("tree, over the editor") << true << true;
  }
  void theWheelDuringAnEditEndsIt()
  {
    QFETCH(bool, inTree);
    QFETCH(bool, overEditor);
    const QString root = area() + "/wheel";
    QDir(root).removeRecursively();
    const auto removeAtEnd = qScopeGuard([&] { QDir(root).removeRecursively(); });
    for (int i = 0; i < 40; ++i) {
      const QString n = QStringLiteral("/d%1").arg(i, 2, 10, QLatin1Char('0'));
      QVERIFY(QDir().mkpath(root + n));
      touch(root + "/d00" + n + ".txt");
    }
    platform::Dialogs::setInstance(nullptr);
    MessageBoxCloser boxes(MessageBoxCloser::Enter);
    Browser b(root);
    QVERIFY(QTest::qWaitForWindowActive(&b.window));
    b.click(b.at(b.node("d00")));
    QAbstractItemView* view = inTree ? static_cast<QAbstractItemView*>(b.tree) : b.list;
    const QString old = inTree ? "d01" : "d01.txt";
    b.click(inTree ? b.at(b.node(old)) : b.atRow(b.row(old)));
    QLineEdit* editor = typeNewLabel(QStringLiteral("wheeled"));
    QVERIFY(editor);
    QWidget* target = overEditor ? static_cast<QWidget*>(editor) : view->viewport();
    const QPoint local = overEditor ? editor->rect().center() : view->viewport()->rect().center();
    QWheelEvent wheel(QPointF(local), QPointF(target->mapToGlobal(local)), QPoint(),
                      QPoint(0, -120 * 5), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
    settle();
    QVERIFY(!b.list->isEditingLabel());
    QVERIFY(!b.tree->isEditingLabel());
    QVERIFY(!view->findChild<QLineEdit*>());
    QCOMPARE(view->verticalScrollBar()->value(), 0);
    const QString dir = inTree ? root : root + "/d00";
    QVERIFY(QFileInfo::exists(dir + "/wheeled"));
    QVERIFY(!QFileInfo::exists(dir + "/" + old));
    QVERIFY(keys());
    QTest::keyClicks(keys(), QStringLiteral("Q"));
    QTest::keyClick(keys(), Qt::Key_Return);
    settle();
    QVERIFY(!QFileInfo::exists(dir + "/wheeledQ"));
  }

  // The current item is where the keys act, so it is kept in view: End,
  // Down past the last row in sight and type-ahead scroll to it, in the
  // list and in the tree.
  void keyboardMovesShowTheCurrentItem_data()
  {
    QTest::addColumn<bool>("inTree");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("column"); // of the row clicked in the list
    QTest::newRow("list, End") << false << "End" << 0;
    QTest::newRow("list, Down") << false << "Down" << 0;
    QTest::newRow("list, type-ahead") << false << "f035" << 0;
    // The name is looked for, not the type or date the click was on.
    QTest::newRow("list, type-ahead after a click on the type")
        << false << "f035" << 2; // Name, Size, Type, Modified
    QTest::newRow("list, type-ahead after a click on the date")
        << false << "f035" << 3;
    QTest::newRow("tree, End") << true << "End" << 0;
    QTest::newRow("tree, Down") << true << "Down" << 0;
    QTest::newRow("tree, type-ahead") << true << "f035" << 0;
  }
  void keyboardMovesShowTheCurrentItem()
  {
    QFETCH(bool, inTree);
    QFETCH(QString, keys);
    QFETCH(int, column);
    const QString root = area() + "/moves";
    QDir(root).removeRecursively();
    const auto removeAtEnd = qScopeGuard([&] { QDir(root).removeRecursively(); });
    for (int i = 0; i < 40; ++i) {
      const QString n = QStringLiteral("/f%1").arg(i, 3, 10, QLatin1Char('0'));
      QVERIFY(QDir().mkpath(root + n));
      touch(root + "/f000" + n + ".txt");
    }
    Browser b(root);
    QVERIFY(QTest::qWaitForWindowActive(&b.window));
    b.click(b.at(b.node("f000")));
    QAbstractItemView* view = inTree ? static_cast<QAbstractItemView*>(b.tree) : b.list;
    if (!inTree) {
      QHeaderView* header = b.list->header();
      QVERIFY(!header->isSectionHidden(column));
      for (int c = 0; c < column; ++c)
        header->resizeSection(c, 30); // the clicked column within the view's width
      header->resizeSection(column, 100);
      const QPoint inRow(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                         b.list->viewport()->mapFrom(&b.window, b.atRow(0)).y());
      QVERIFY(b.list->viewport()->rect().contains(inRow));
      b.click(b.list->viewport()->mapTo(&b.window, inRow));
    }
    view->setFocus();
    if (!inTree)
      QCOMPARE(view->currentIndex().column(), column);
    if (keys == "End") {
      QTest::keyClick(view, Qt::Key_End);
    } else if (keys == "Down") {
      const QRect seen = view->viewport()->rect();
      for (int i = 0; i < 60 && seen.contains(view->visualRect(view->currentIndex())); ++i)
        QTest::keyClick(view, Qt::Key_Down);
    } else {
      QTest::keyClicks(view, keys);
      QVERIFY(view->currentIndex().siblingAtColumn(0).data().toString().startsWith(keys));
    }
    QVERIFY(view->verticalScrollBar()->value() > 0);
    QVERIFY(view->viewport()->rect().contains(view->visualRect(view->currentIndex())));
  }

  // F2 with nothing selected renames nothing: a click on empty space
  // leaves only the focus frame on an item.
  void f2WithNothingSelectedEditsNothing_data()
  {
    QTest::addColumn<bool>("inTree");
    QTest::newRow("list") << false;
    QTest::newRow("tree") << true;
  }
  void f2WithNothingSelectedEditsNothing()
  {
    QFETCH(bool, inTree);
    const QString root = threeFolders();
    Browser b(root);
    QVERIFY(QTest::qWaitForWindowActive(&b.window));
    b.click(b.at(b.node("churn")));
    QAbstractItemView* view = inTree ? static_cast<QAbstractItemView*>(b.tree) : b.list;
    const QPoint empty =
        view->viewport()->mapTo(&b.window, view->viewport()->rect().bottomRight() - QPoint(4, 4));
    QVERIFY(!view->indexAt(view->viewport()->mapFrom(&b.window, empty)).isValid());
    b.click(empty);
    view->clearSelection();
    QVERIFY(view->currentIndex().isValid());
    QVERIFY(view->selectionModel()->selectedIndexes().isEmpty());
    QTest::keyClick(view, Qt::Key_F2);
    QVERIFY(!b.list->isEditingLabel());
    QVERIFY(!b.tree->isEditingLabel());
    QVERIFY(!view->findChild<QLineEdit*>());
  }

  // Another user's link to a folder, in a folder everyone may write: the
  // list opens it (reading follows it), but a paste, a drop or a new folder
  // there is refused with the writer's sentence, naming the link, where it
  // leads and whose it is, and nothing lands in the folder it leads to.
  void writesThroughAnotherUsersFolderLinkAreRefused_data()
  {
    QTest::addColumn<QString>("how");
    QTest::newRow("Ctrl+V") << "paste";
    QTest::newRow("a drop that moves") << "drop";
    QTest::newRow("new folder") << "new folder";
  }
  void writesThroughAnotherUsersFolderLinkAreRefused()
  {
    QFETCH(QString, how);
    if (geteuid() != 0)
      QSKIP("another user's link needs root to be made");
    QTemporaryDir fixture(QStringLiteral("/tmp/velmish-shelllink-XXXXXX"));
    QVERIFY(fixture.isValid());
    const QString base = fixture.path();
    QVERIFY(chmod(QFile::encodeName(base).constData(), 0755) == 0);
    const QString pub = base + "/pub", vdir = base + "/vdir", src = base + "/src";
    for (const QString& d : {pub, vdir, src})
      QVERIFY(QDir().mkpath(d));
    QVERIFY(chmod(QFile::encodeName(pub).constData(), 01777) == 0);
    const QByteArray link = QFile::encodeName(pub + "/od");
    QVERIFY(symlink(QFile::encodeName(vdir).constData(), link.constData()) == 0);
    QVERIFY(lchown(link.constData(), 65534, 65534) == 0);
    QList<QUrl> urls;
    for (const char* f : {"a.txt", "b.txt", "c.txt"}) {
      touch(src + "/" + f);
      urls.append(QUrl::fromLocalFile(src + "/" + f));
    }
    TPTShellList list;
    list.Options &= ~ptsloDynamicRefresh;
    showPath(list, pub);
    list.resize(400, 300);
    list.show();
    list.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&list));
    QCOMPARE(names(list), QStringList{"od"});
    auto* data = new QMimeData;
    data->setUrls(urls);
    if (how == "drop") {
      const QPoint od =
          list.viewport()->mapToGlobal(list.visualRect(list.listModel()->index(0, 0)).center());
      unsigned effect = DROPEFFECT_MOVE;
      list.ListDragEnter(data, MK_LBUTTON, od, effect);
      effect = DROPEFFECT_MOVE;
      list.ListDrop(data, MK_LBUTTON, od, effect);
      QCOMPARE(effect, unsigned(DROPEFFECT_NONE));
      delete data;
    } else {
      const QPoint od = list.visualRect(list.listModel()->index(0, 0)).center();
      QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, od);
      QCOMPARE(PTIdListToPath(list.folderList()), pub + "/od");
      if (how == "paste") {
        QGuiApplication::clipboard()->setMimeData(data);
        QTest::keyClick(keys(), Qt::Key_V, Qt::ControlModifier);
      } else {
        delete data;
        QString made;
        QVERIFY(!PTCreateNewFolder(list.shellFolder(), made));
      }
    }
    QVERIFY(!m_dialogs->calls.isEmpty());
    const QString said = m_dialogs->calls.last().text;
    QVERIFY2(said.contains(pub + "/od") && said.contains(vdir) &&
                 said.contains(QString::fromStdString(filecore::userName(65534))),
             qPrintable(said));
    QVERIFY2(QDir(vdir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty(),
             qPrintable(QDir(vdir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).join(' ')));
    QCOMPARE(QDir(src).entryList(QDir::Files).size(), 3);
  }

  // A name shown with escapes (a byte that is not UTF-8, a backslash of
  // its own) and edited by the user keeps what the escapes stand for: F2,
  // End, "2", Enter gives the old bytes and a 2, never the escape's letters.
  void editingAnEscapedNameKeepsItsBytes_data()
  {
    QTest::addColumn<bool>("inTree");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<QString>("shown");
    QTest::newRow("list, byte E9") << false << QByteArray("f\xE9") << QStringLiteral("f\\xE9");
    QTest::newRow("list, a backslash and xE9")
        << false << QByteArray("f\\xE9") << QStringLiteral("f\\\\xE9");
    QTest::newRow("tree, byte FF") << true << QByteArray("dir\xFF") << QStringLiteral("dir\\xFF");
  }
  void editingAnEscapedNameKeepsItsBytes()
  {
    QFETCH(bool, inTree);
    QFETCH(QByteArray, raw);
    QFETCH(QString, shown);
    const QByteArray root = QFile::encodeName(area()) + "/escaped";
    // By bytes: QDir leaves out names that are not UTF-8.
    const auto removeAll = [&] { filecore::removeTree(AT_FDCWD, root.constData()); };
    removeAll();
    const auto removeAtEnd = qScopeGuard(removeAll);
    QVERIFY(mkdir(root.constData(), 0755) == 0);
    QVERIFY(mkdir((root + "/folder").constData(), 0755) == 0);
    const QByteArray entry = (inTree ? root : root + "/folder") + "/" + raw;
    QVERIFY(inTree ? mkdir(entry.constData(), 0755) == 0
                   : close(open(entry.constData(), O_WRONLY | O_CREAT, 0644)) == 0);
    Browser b(QFile::decodeName(root));
    QVERIFY(QTest::qWaitForWindowActive(&b.window));
    if (inTree) {
      QVERIFY(b.node(shown));
      b.click(b.at(b.node(shown)));
    } else {
      b.click(b.at(b.node("folder")));
      QVERIFY(b.row(shown) >= 0);
      b.click(b.atRow(b.row(shown)));
    }
    QTest::keyClick(keys(), Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(keys());
    QVERIFY(editor);
    QCOMPARE(editor->text(), shown);
    QTest::keyClick(editor, Qt::Key_End);
    QTest::keyClicks(editor, QStringLiteral("2"));
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    struct stat st;
    QVERIFY2(lstat((entry + "2").constData(), &st) == 0,
             qPrintable(m_dialogs->calls.isEmpty() ? QString() : m_dialogs->calls.last().text));
    QVERIFY(lstat(entry.constData(), &st) != 0);
  }

  // Tab (or Shift+Tab) in a list rename at the last visible row commits
  // the name and ends the edit: no editor opens on a row out of sight, and
  // typing on renames nothing.
  void tabInAListRenameOpensNoEditorOutOfSight_data()
  {
    QTest::addColumn<int>("key");
    QTest::newRow("Tab") << int(Qt::Key_Tab);
    QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab);
  }
  void tabInAListRenameOpensNoEditorOutOfSight()
  {
    QFETCH(int, key);
    const QString dir = area() + "/many";
    QVERIFY(QDir().mkpath(dir));
    for (int i = 0; i < 200; ++i)
      touch(dir + QStringLiteral("/f%1.txt").arg(i, 4, 10, QLatin1Char('0')));
    auto starter = std::make_shared<FakeStarter>();
    ProcessStarter::setInstance(starter);
    const auto restore = qScopeGuard([] { ProcessStarter::setInstance(nullptr); });
    TPTShellList list;
    list.Options &= ~ptsloDynamicRefresh;
    showPath(list, dir);
    list.resize(320, 200);
    list.show();
    list.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&list));
    const QRect seen = list.viewport()->rect();
    int last = -1;
    for (int r = 0; r < list.count(); ++r)
      if (seen.contains(list.visualRect(list.listModel()->index(r, 0))))
        last = r;
    QVERIFY(last > 0 && last + 1 < list.count());
    const QString lastName = list.ItemData(last)->DisplayName();
    QTest::mouseClick(
        list.windowHandle(), Qt::LeftButton, {},
        list.viewport()->mapTo(&list, list.visualRect(list.listModel()->index(last, 0)).center()));
    QLineEdit* editor = typeNewLabel(QStringLiteral("renamed.txt"));
    QVERIFY(editor);
    QTest::keyClick(editor, Qt::Key(key),
                    key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
    settle();
    QVERIFY(!list.isEditingLabel());
    QVERIFY(!list.findChild<QLineEdit*>());
    QVERIFY(QFile::exists(dir + "/renamed.txt"));
    QVERIFY(!QFile::exists(dir + "/" + lastName));
    QVERIFY(keys());
    QTest::keyClicks(keys(), QStringLiteral("hidden_edit.txt"));
    QTest::keyClick(keys(), Qt::Key_Return);
    QCoreApplication::sendPostedEvents();
    QVERIFY(!QFile::exists(dir + "/hidden_edit.txt"));
    QCOMPARE(QDir(dir).entryList(QDir::Files).size(), 200);
  }

  // What the list does itself shows at once, with no change notice to wait
  // for: a paste onto a taken name shows the new name, and a move of its own
  // item by a drag onto its subfolder takes the item away (a change notice
  // that arrives during the drag is kept for its end, not dropped).
  void theListShowsWhatItDidAtOnce()
  {
    const QString own = area() + "/own", elsewhere = area() + "/elsewhere";
    QVERIFY(QDir().mkpath(own + "/sub"));
    QVERIFY(QDir().mkpath(elsewhere));
    touch(own + "/dup.txt");
    touch(own + "/sub/dup.txt");
    touch(elsewhere + "/dup.txt");
    platform::Dialogs::setInstance(nullptr);
    MessageBoxCloser boxes(MessageBoxCloser::Enter);
    TPTShellList list;
    list.Options &= ~ptsloDynamicRefresh; // the notice is posted by hand below
    showPath(list, own);
    list.show();
    list.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&list));
    QCOMPARE(names(list), (QStringList{"sub", "dup.txt"}));

    // Cut elsewhere, Ctrl+V in the list.
    TPTShellList from;
    from.Options &= ~ptsloDynamicRefresh;
    showPath(from, elsewhere);
    from.selectAll();
    QCOMPARE(from.InvokeSelectionVerb(QStringLiteral("cut")), S_OK);
    list.setFocus();
    QTest::keyClick(keys(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY2(boxes.texts.first().startsWith("'dup.txt' was moved as 'dup (2).txt'"),
             qPrintable(boxes.texts.first()));
    QCOMPARE(names(list), (QStringList{"sub", "dup.txt", "dup (2).txt"}));

    // Its own dup.txt dragged onto sub, which holds one.
    auto drag = std::make_shared<RecordingDrag>();
    DragRunner::setInstance(drag);
    const auto restore = qScopeGuard([] { DragRunner::setInstance(nullptr); });
    const QModelIndex dup = list.listModel()->index(names(list).indexOf("dup.txt"), 0);
    const QPoint subAt =
        list.viewport()->mapToGlobal(list.visualRect(list.listModel()->index(0, 0)).center());
    drag->during = [&] {
      unsigned effect = DROPEFFECT_MOVE | DROPEFFECT_COPY;
      QCOMPARE(list.ListDragEnter(drag->data, MK_LBUTTON, subAt, effect), S_OK);
      effect = DROPEFFECT_MOVE | DROPEFFECT_COPY;
      list.ListDrop(drag->data, 0, subAt, effect);
      QCOMPARE(effect, unsigned(DROPEFFECT_MOVE));
      QCoreApplication::postEvent(&list, new QEvent(changeEventType()));
      QCoreApplication::sendPostedEvents(&list);
    };
    const QPoint from2 = list.visualRect(dup).center();
    sendMouse(list.viewport(), QEvent::MouseButtonPress, from2, Qt::LeftButton, Qt::LeftButton);
    sendMouse(list.viewport(), QEvent::MouseButtonRelease, from2, Qt::LeftButton, Qt::NoButton);
    pressMoveRelease(list.viewport(), Qt::LeftButton, from2, from2 + QPoint(0, 40));
    QCOMPARE(drag->allowed.size(), 1);
    QVERIFY(QFile::exists(own + "/sub/dup (2).txt"));
    QCOMPARE(names(list), (QStringList{"sub", "dup (2).txt"}));
    QVERIFY(!list.refreshPending());
  }

  // Names that differ only in a byte that is not UTF-8 differ in the tree,
  // the list and the messages that quote them.
  void namesThatAreNotUtf8AreToldApart()
  {
    const QByteArray root = QFile::encodeName(area()) + "/bytes";
    QVERIFY(QDir().mkpath(QFile::decodeName(root)));
    for (const QByteArray& n : {QByteArray("dir\xE9"), QByteArray("dir\xFF")}) {
      QVERIFY(mkdir((root + "/" + n).constData(), 0755) == 0);
      const int fd = ::open((root + "/" + n + "/x\xE9").constData(), O_CREAT | O_WRONLY, 0644);
      QVERIFY(fd >= 0);
      ::close(fd);
    }
    TPTShellTree tree;
    tree.SetOptions(kDefaultShellTreeOptions & ~ptstoDynamicRefresh);
    TPTShellList list;
    list.Options &= ~ptsloDynamicRefresh;
    list.SetShellTree(&tree);
    TPTShellLocator base;
    base.SetPathBytes(root);
    tree.SetBaseFolder(&base);
    QCOMPARE(childTexts(tree.RootNode()), (QStringList{"dir\\xE9", "dir\\xFF"}));
    QCOMPARE(names(list), (QStringList{"dir\\xE9", "dir\\xFF"}));
    tree.setCurrentItem(childNamed(tree.RootNode(), "dir\\xFF"));
    tree.FlushPendingSync(false);
    QCOMPARE(names(list), QStringList{"x\\xE9"});
    QStringList errors;
    QCOMPARE(copyItemsInto({root + "/dir\xE9/x\xE9"}, root + "/dir\xFF", true, &errors), S_OK);
    QCOMPARE(errors, QStringList{QStringLiteral("'x\\xE9' was moved as 'x\\xE9 (2)': the folder "
                                                "already holds a 'x\\xE9'.")});
  }

private:
  std::shared_ptr<platform::RecordingDialogs> m_dialogs;
};

VELMISH_SHELL_TEST_MAIN(ShellListTest)
#include "ShellListTest.moc"
