#include "../shellns/ShellTestMain.h"

#include <shell/DragDrop.h>
#include <shell/ShellList.h>
#include <shell/ShellMenu.h>
#include <shell/ShellTree.h>
#include <shell/core/FakeShellFolder.h>
#include <shell/core/ShellData.h>

#include <platform/Dialogs.h>
#include <platform/WindowMessages.h>

#include <QDragEnterEvent>
#include <QMimeData>
#include <QCursor>
#include <QScopeGuard>
#include <QScrollBar>

#include <sys/stat.h>
#include <unistd.h>

using namespace shell;

namespace {
QString area()
{
  return shellTestHome() + QStringLiteral("/dnd");
}

void touch(const QString& path)
{
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write("x");
}

IdList name(const QByteArray& n)
{
  return IdList::item(ItemKind::Name, n);
}

// The drop target of the folder area()/dest itself.
std::unique_ptr<ShellDropTarget> destTarget()
{
  IdList destList;
  ShellFolderPtr destFolder;
  if (PTPathToIdList(area() + "/dest", destList) != S_OK ||
      Failed(PTBindToFolder(destList, destFolder)))
    return nullptr;
  return ShellDropTarget::forFolder(destFolder);
}

// The dragged data of some files of area()/src.
std::unique_ptr<QMimeData> dragged(const QList<QByteArray>& names)
{
  IdList src;
  PTPathToIdList(area() + "/src", src);
  ShellFolderPtr folder;
  PTBindToFolder(src, folder);
  std::vector<IdList> items;
  for (const QByteArray& n : names)
    items.push_back(name(n));
  return std::unique_ptr<QMimeData>(
      TPTDataObject::TDataObject_shlv(src, folder, items)->toMimeData());
}

// A list of a folder, without change watching, shown at 400 by 300.
void showList(TPTShellList& list, const QString& path)
{
  list.Options &= ~ptsloDynamicRefresh;
  TPTShellLocator loc;
  loc.SetPath(path);
  list.SetFolder(&loc);
  list.resize(400, 300);
  list.show();
}

// Sends a whole synthetic drag (enter, move, drop) to a view's viewport.
bool dropOn(QAbstractItemView& view, QPoint at, const QMimeData* data, Qt::MouseButtons buttons,
            Qt::KeyboardModifiers mods, Qt::DropActions offered,
            Qt::DropAction* performed = nullptr)
{
  QWidget* vp = view.viewport();
  QDragEnterEvent enter(at, offered, data, buttons, mods);
  QApplication::sendEvent(vp, &enter);
  QDragMoveEvent move(at, offered, data, buttons, mods);
  QApplication::sendEvent(vp, &move);
  QDropEvent drop(QPointF(at), offered, data, Qt::NoButton, mods);
  QApplication::sendEvent(vp, &drop);
  if (performed)
    *performed = drop.dropAction();
  return drop.isAccepted();
}
} // namespace

class DragDropTest : public QObject {
  Q_OBJECT
private slots:
  void init()
  {
    m_dialogs = std::make_shared<platform::RecordingDialogs>();
    platform::Dialogs::setInstance(m_dialogs);
    m_runner = std::make_shared<FakeMenuRunner>();
    MenuRunner::setInstance(m_runner);
    QDir(area()).removeRecursively();
    QDir().mkpath(area() + "/src");
    QDir().mkpath(area() + "/dest");
    touch(area() + "/src/one.txt");
    touch(area() + "/src/two.txt");
  }
  void cleanup()
  {
    DragRunner::setInstance(nullptr);
    MenuRunner::setInstance(nullptr);
    platform::Dialogs::setInstance(nullptr);
  }

  void dropSourceRules_data()
  {
    QTest::addColumn<bool>("escape");
    QTest::addColumn<unsigned>("keys");
    QTest::addColumn<unsigned>("mask");
    QTest::addColumn<int>("result");
    QTest::newRow("held") << false << unsigned(MK_LBUTTON) << unsigned(MK_LBUTTON) << int(S_OK);
    QTest::newRow("released") << false << 0u << unsigned(MK_LBUTTON) << int(DRAGDROP_S_DROP);
    QTest::newRow("escape") << true << unsigned(MK_LBUTTON) << unsigned(MK_LBUTTON)
                            << int(DRAGDROP_S_CANCEL);
    QTest::newRow("other button") << false << unsigned(MK_LBUTTON | MK_RBUTTON)
                                  << unsigned(MK_LBUTTON) << int(DRAGDROP_S_CANCEL);
    QTest::newRow("right drag, ctrl")
        << false << unsigned(MK_RBUTTON | MK_CONTROL) << unsigned(MK_RBUTTON) << int(S_OK);
  }
  void dropSourceRules()
  {
    QFETCH(bool, escape);
    QFETCH(unsigned, keys);
    QFETCH(unsigned, mask);
    QFETCH(int, result);
    QCOMPARE(QueryContinueDrag(escape, keys, mask), HRESULT(result));
    QCOMPARE(DragButtonMask(Qt::RightButton), unsigned(MK_RBUTTON));
    QCOMPARE(DragButtonMask(Qt::MiddleButton), unsigned(MK_MBUTTON));
    QCOMPARE(GiveFeedback(), DRAGDROP_S_USEDEFAULTCURSORS);
  }

  // The core names the item list's clipboard format by its number; it is
  // the one the platform registers for "Shell IDList Array".
  void theItemListFormatIsTheRegisteredOne()
  {
    QCOMPARE(CF_SHELLIDLIST(),
             quint16(platform::registerWindowMessage(QStringLiteral("Shell IDList Array"))));
  }

  void allowedEffects()
  {
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    QCOMPARE(AllowedDropEffects(&text), 7u); // no item list: every effect
    QMimeData hostile;
    hostile.setData(kMimeShellIdList, QByteArray("\x05\x00\x00\x00\x08\x00\x00\x00", 8));
    QCOMPARE(AllowedDropEffects(&hostile), 0u);
    auto fake = FakeShellFolder::install("fake", QStringLiteral("Fake"));
    fake->node().add("copyonly", false)->deniedAttributes = SFGAO_CANMOVE | SFGAO_CANLINK;
    fake->node().add("any", false);
    std::unique_ptr<QMimeData> data(
        TPTDataObject::TDataObject_shlv(fake->absIdList(), fake, {name("copyonly"), name("any")})
            ->toMimeData());
    QCOMPARE(AllowedDropEffects(data.get()), unsigned(DROPEFFECT_COPY));
    // An item deleted during the drag is left out; with none left, nothing
    // is allowed.
    fake->node().find("copyonly")->vanished = true;
    QCOMPARE(AllowedDropEffects(data.get()), 7u);
    fake->node().find("any")->vanished = true;
    QCOMPARE(AllowedDropEffects(data.get()), 0u);
    fake->node().find("copyonly")->vanished = false;
    QCOMPARE(AllowedDropEffects(data.get()), unsigned(DROPEFFECT_COPY));
    fake->node().find("any")->vanished = false;
    fake->node().find("any")->failAttributes = true;
    QVERIFY_THROWS_EXCEPTION(ShellError, AllowedDropEffects(data.get()));
    registerVirtualRoot("fake", nullptr, QString(), 0);
  }

  void folderTargetEffects()
  {
    IdList dnd;
    ShellFolderPtr folder;
    QCOMPARE(PTPathToIdList(area(), dnd), S_OK);
    QCOMPARE(PTBindToFolder(dnd, folder), S_OK);
    auto target = ShellDropTarget::forItem(folder, name("dest"));
    QVERIFY(target);
    QVERIFY(!ShellDropTarget::forItem(folder, name("nothing")));
    auto data = dragged({"one.txt"});
    const unsigned all = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
    struct {
      unsigned keys, offered, expected;
    } cases[] = {{MK_LBUTTON, all, DROPEFFECT_MOVE}, // same file system: move
                 {MK_LBUTTON | MK_CONTROL, all, DROPEFFECT_COPY},
                 {MK_LBUTTON | MK_SHIFT, all, DROPEFFECT_MOVE},
                 {MK_LBUTTON | MK_CONTROL | MK_SHIFT, all, DROPEFFECT_LINK},
                 {MK_LBUTTON, DROPEFFECT_COPY, DROPEFFECT_COPY}, // the source offers copy only
                 {MK_LBUTTON, 0, DROPEFFECT_NONE}};
    for (const auto& c : cases) {
      unsigned effect = c.offered;
      QCOMPARE(target->DragEnter(data.get(), c.keys, QPoint(), effect), S_OK);
      QCOMPARE(effect, c.expected);
    }
    target->DragLeave();
    // A folder is never dropped into itself.
    auto self = ShellDropTarget::forItem(folder, name("src"));
    auto srcData = std::unique_ptr<QMimeData>(
        TPTDataObject::TDataObject_shlv(dnd, folder, {name("src")})->toMimeData());
    unsigned effect = all;
    self->DragEnter(srcData.get(), MK_LBUTTON, QPoint(), effect);
    QCOMPARE(effect, unsigned(DROPEFFECT_NONE));
  }

  void treeDrops()
  {
    TPTShellTree tree;
    tree.SetOptions(kDefaultShellTreeOptions | ptstoOleDrop);
    TPTShellLocator base;
    base.SetPath(area());
    tree.SetBaseFolder(&base);
    tree.resize(300, 300);
    tree.show();
    QTreeWidgetItem* dest = childNamed(tree.RootNode(), "dest");
    const QPoint at = tree.visualItemRect(dest).center();
    const Qt::DropActions all = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;

    // Ctrl: a copy, and the action performed is reported.
    auto data = dragged({"one.txt"});
    Qt::DropAction done = Qt::IgnoreAction;
    QVERIFY(dropOn(tree, at, data.get(), Qt::LeftButton, Qt::ControlModifier, all, &done));
    QCOMPARE(done, Qt::CopyAction);
    QVERIFY(QFile::exists(area() + "/dest/one.txt"));
    QVERIFY(QFile::exists(area() + "/src/one.txt"));
    QVERIFY(!tree.DropHighlighted());

    // The right button: the choice menu; its answer is done.
    data = dragged({"two.txt"});
    m_runner->answer = kShellFirstId; // "Move Here", the first entry
    QVERIFY(dropOn(tree, at, data.get(), Qt::RightButton, Qt::NoModifier, all, &done));
    QCOMPARE(m_runner->lastCaptions(),
             (QStringList{"&Move Here", "&Copy Here", "Create &Link Here", "Cancel"}));
    QCOMPARE(done, Qt::MoveAction);
    QVERIFY(QFile::exists(area() + "/dest/two.txt"));
    QVERIFY(!QFile::exists(area() + "/src/two.txt"));

    // Cancel in the menu: nothing done, no action reported.
    touch(area() + "/src/three.txt");
    data = dragged({"three.txt"});
    m_runner->answer = 0;
    QVERIFY(!dropOn(tree, at, data.get(), Qt::RightButton, Qt::NoModifier, all, &done));
    QVERIFY(QFile::exists(area() + "/src/three.txt"));

    // A drop on no node reports no action.
    QVERIFY(!dropOn(tree, QPoint(150, 290), data.get(), Qt::LeftButton, Qt::NoModifier, all));
    QVERIFY(QFile::exists(area() + "/src/three.txt"));

    // A hostile item list from another program: nothing dropped, nothing thrown.
    QMimeData hostile;
    hostile.setData(kMimeShellIdList, QByteArray("\x02\x00\x00\x00\x00\x01\x00\x00", 8));
    QVERIFY(!dropOn(tree, at, &hostile, Qt::LeftButton, Qt::NoModifier, all));

    // A failing attribute query inside the drop is shown, not thrown through Qt.
    auto fake = FakeShellFolder::install("fake", QStringLiteral("Fake"));
    fake->node().add("f", false)->failAttributes = true;
    std::unique_ptr<QMimeData> bad(
        TPTDataObject::TDataObject_shlv(fake->absIdList(), fake, {name("f")})->toMimeData());
    bad->setData(kMimeUriList, "file://" + QFile::encodeName(area()).toPercentEncoding("/") +
                                   "/src/three.txt\r\n");
    const int calls = m_dialogs->calls.size();
    QVERIFY(!dropOn(tree, at, bad.get(), Qt::LeftButton, Qt::NoModifier, all));
    QCOMPARE(m_dialogs->calls.size(), calls + 1);
    registerVirtualRoot("fake", nullptr, QString(), 0);
  }

  void treeDragsOut()
  {
    auto drag = std::make_shared<RecordingDrag>();
    DragRunner::setInstance(drag);
    TPTShellTree tree;
    TPTShellLocator base;
    base.SetPath(area());
    tree.SetBaseFolder(&base);
    QTreeWidgetItem* src = childNamed(tree.RootNode(), "src");
    bool draggingDuring = false;
    drag->during = [&] {
      draggingDuring = tree.Dragging;
      tree.RefreshTree(); // asked for during the drag: deferred
      QDir(area()).mkdir("made-during");
    };
    tree.StartTreeDrag(src, Qt::RightButton);
    QVERIFY(draggingDuring);
    QVERIFY(!tree.Dragging);
    QCOMPARE(drag->buttons.last(), Qt::RightButton);
    QCOMPARE(drag->allowed.last(), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
    QVERIFY(drag->uris.last().endsWith("/dnd/src\r\n"));
    QVERIFY(childNamed(tree.RootNode(), "made-during")); // the deferred refresh ran
    QCOMPARE(tree.OriginNode(), src);
    // The origin is never used once its node is gone.
    QVERIFY(QDir(area() + "/src").removeRecursively());
    tree.RefreshTree();
    QVERIFY(!tree.OriginNode());
    tree.StartTreeDrag(tree.RootNode(), Qt::LeftButton); // the root is never dragged
    QCOMPARE(drag->allowed.size(), 1);
  }

  void listOwnBackground()
  {
    auto drag = std::make_shared<RecordingDrag>();
    DragRunner::setInstance(drag);
    TPTShellList list;
    showList(list, area() + "/src");
    list.selectAll();
    auto data = dragged({"one.txt"});
    const QPoint background(200, 250);
    const QPoint screen = list.viewport()->mapToGlobal(background);
    drag->during = [&] {
      // Left over the own background: refused.
      unsigned effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
      list.ListDragEnter(data.get(), MK_LBUTTON, screen, effect);
      QCOMPARE(effect, unsigned(DROPEFFECT_NONE));
      effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
      list.ListDrop(data.get(), 0, screen, effect);
      QCOMPARE(effect, unsigned(DROPEFFECT_NONE));
      // Right: the copy cursor, and a drop into the folder without moving.
      effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
      list.ListDragEnter(data.get(), MK_RBUTTON, screen, effect);
      QCOMPARE(effect, unsigned(DROPEFFECT_COPY));
      effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
      list.ListDragOver(MK_RBUTTON, screen, effect);
      QCOMPARE(effect, unsigned(DROPEFFECT_COPY)); // no scroll bit here
      m_runner->answer = kShellFirstId; // the first choice: "Copy Here" (move is not offered)
      effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
      list.ListDrop(data.get(), 0, screen, effect);
      QCOMPARE(effect, unsigned(DROPEFFECT_COPY));
    };
    list.StartListDrag(Qt::RightButton);
    QCOMPARE(m_runner->lastCaptions().first(), QStringLiteral("&Copy Here"));
    QVERIFY(QFile::exists(area() + "/src/one (2).txt"));
    QVERIFY(QFile::exists(area() + "/src/one.txt"));
    // Dragging over an item of another folder's list with the move effect.
    unsigned effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
    TPTShellLocator up;
    up.SetPath(area());
    list.SetFolder(&up);
    const int destRow = [&] {
      for (int r = 0; r < list.count(); ++r)
        if (list.ItemData(r)->DisplayName() == "dest")
          return r;
      return -1;
    }();
    const QPoint onDest =
        list.viewport()->mapToGlobal(list.visualRect(list.listModel()->index(destRow, 0)).center());
    list.ListDragEnter(data.get(), MK_LBUTTON, onDest, effect);
    QCOMPARE(effect, unsigned(DROPEFFECT_MOVE));
    QCOMPARE(list.dropHighlightRow(), destRow);
    list.ListDragLeave();
    QCOMPARE(list.dropHighlightRow(), -1);
  }

  // A left-button press and moves on a selected row start one drag of the
  // selection; a right-button press and move one right-button drag; a right
  // click without a move opens the menu at the pointer instead.
  void listRowsDragWithTheMouse()
  {
    auto drag = std::make_shared<RecordingDrag>();
    DragRunner::setInstance(drag);
    TPTShellList list;
    showList(list, area() + "/src");
    QWidget* vp = list.viewport();
    const QModelIndex one = list.listModel()->index(0, 0);
    QCOMPARE(list.ItemData(0)->DisplayName(), QStringLiteral("one.txt"));
    const QPoint at = list.visualRect(one).center();
    sendMouse(vp, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
    sendMouse(vp, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
    QVERIFY(list.selectionModel()->isSelected(one));
    pressMoveRelease(vp, Qt::LeftButton, at, at + QPoint(60, 80));
    QCOMPARE(drag->buttons, QList<Qt::MouseButton>{Qt::LeftButton});
    QVERIFY(drag->uris.last().endsWith("/dnd/src/one.txt\r\n"));

    pressMoveRelease(vp, Qt::RightButton, at, at + QPoint(60, 80));
    QCOMPARE(drag->buttons, (QList<Qt::MouseButton>{Qt::LeftButton, Qt::RightButton}));
    QCOMPARE(m_runner->menus.size(), 0);

    const QPoint background(200, 250);
    pressMoveRelease(vp, Qt::RightButton, at, at);
    QCOMPARE(drag->buttons.size(), 2);
    QCOMPARE(m_runner->menus.size(), 1);
    QCOMPARE(m_runner->places.last(), vp->mapToGlobal(at)); // at the pointer
    QVERIFY(m_runner->lastCaptions().contains(QStringLiteral("&Open")));
    QVERIFY(background.y() > list.visualRect(list.listModel()->index(1, 0)).bottom());
  }

  // A tree node pressed and dragged onto the list's background drops into
  // the folder the list shows: the press does not move the list to the
  // dragged folder first. A click (press and release) does navigate.
  void treeNodeOntoTheListBackground()
  {
    auto drag = std::make_shared<RecordingDrag>();
    DragRunner::setInstance(drag);
    TPTShellTree tree;
    tree.SetOptions((kDefaultShellTreeOptions | ptstoOleDrop) & ~ptstoDynamicRefresh);
    TPTShellList list;
    list.Options &= ~ptsloDynamicRefresh;
    list.SetShellTree(&tree);
    TPTShellLocator base;
    base.SetPath(area());
    tree.SetBaseFolder(&base);
    tree.resize(250, 300);
    list.resize(400, 300);
    tree.show();
    list.show();
    QWidget* tv = tree.viewport();
    const QPoint onDest = tree.visualItemRect(childNamed(tree.RootNode(), "dest")).center();
    pressMoveRelease(tv, Qt::LeftButton, onDest, onDest); // a click navigates at once
    QCOMPARE(PTIdListToPath(list.folderList()), area() + "/dest");

    const QPoint onSrc = tree.visualItemRect(childNamed(tree.RootNode(), "src")).center();
    QString listDuring;
    bool dropped = false;
    drag->during = [&] {
      listDuring = PTIdListToPath(list.folderList());
      dropped = dropOn(list, QPoint(200, 250), drag->data, Qt::LeftButton, Qt::NoModifier,
                       Qt::CopyAction | Qt::MoveAction | Qt::LinkAction);
    };
    pressMoveRelease(tv, Qt::LeftButton, onSrc, onSrc + QPoint(30, 60), false);
    QCOMPARE(drag->buttons, QList<Qt::MouseButton>{Qt::LeftButton});
    QCOMPARE(listDuring, area() + "/dest");
    QVERIFY(dropped);
    QVERIFY(QFileInfo(area() + "/dest/src/one.txt").isFile());
    QVERIFY(!QFileInfo::exists(area() + "/src"));
    // After the drag the tree still shows the folder the list shows.
    QCOMPARE(tree.GetSelectedPath(), area() + "/dest");
  }

  // A drag of a folder released over that folder itself (Qt cancels it,
  // no drop arrives) says why; one released elsewhere says nothing.
  void aDragReleasedWhereItIsRefusedSaysWhy_data()
  {
    QTest::addColumn<bool>("overTheView");
    QTest::newRow("released over the view") << true;
    QTest::newRow("released outside") << false;
  }
  void aDragReleasedWhereItIsRefusedSaysWhy()
  {
    QFETCH(bool, overTheView);
    TPTShellList list;
    showList(list, area() + "/src");
    IdList areaList;
    QCOMPARE(PTPathToIdList(area(), areaList), S_OK);
    ShellFolderPtr areaFolder;
    QCOMPARE(PTBindToFolder(areaList, areaFolder), S_OK);
    std::unique_ptr<QMimeData> data(
        TPTDataObject::TDataObject_shlv(areaList, areaFolder, {name("src")})->toMimeData());
    QWidget* vp = list.viewport();
    const QPoint background(200, 250);
    QDragEnterEvent enter(background, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(vp, &enter);
    QDragMoveEvent move(background, Qt::CopyAction | Qt::MoveAction, data.get(), Qt::LeftButton,
                        Qt::NoModifier);
    QApplication::sendEvent(vp, &move);
    QVERIFY(!move.isAccepted());
    QCursor::setPos(overTheView ? vp->mapToGlobal(background) : vp->mapToGlobal(QPoint(-80, -80)));
    const int said = m_dialogs->texts().size();
    QDragLeaveEvent leave;
    QApplication::sendEvent(vp, &leave);
    QCoreApplication::sendPostedEvents();
    QCOMPARE(m_dialogs->texts().size(), said + (overTheView ? 1 : 0));
    if (overTheView)
      QCOMPARE(m_dialogs->texts().last(),
               QStringLiteral("Cannot move '%1/src': the destination folder is inside the source "
                              "folder.")
                   .arg(area()));
  }

  // A link onto a taken name is numbered as a copy is: a file's number goes
  // before its extension, a folder's after its whole name.
  void aLinkOntoATakenNameIsNumberedAsACopyIs()
  {
    touch(area() + "/src/page.htm");
    touch(area() + "/dest/page.htm");
    QDir().mkpath(area() + "/src/pics.d");
    QDir().mkpath(area() + "/dest/pics.d");
    auto target = destTarget();
    QVERIFY(target);
    auto data = dragged({"page.htm", "pics.d"});
    unsigned effect = DROPEFFECT_LINK;
    QCOMPARE(target->Drop(data.get(), MK_LBUTTON | MK_CONTROL | MK_SHIFT, QPoint(), effect), S_OK);
    QCOMPARE(effect, unsigned(DROPEFFECT_LINK));
    QCOMPARE(QFileInfo(area() + "/dest/page (2).htm").symLinkTarget(), area() + "/src/page.htm");
    QCOMPARE(QFileInfo(area() + "/dest/pics.d (2)").symLinkTarget(), area() + "/src/pics.d");
  }

  // A link whose numbered name would pass a name's 255 bytes, into a
  // folder without search permission, or onto a name whose every number is
  // taken: the drop ends with the error shown and creates nothing. (A
  // watchdog ends the process if the search for a free name never ends.)
  void linkDropsEndOnAnyError_data()
  {
    QTest::addColumn<QString>("kind");
    QTest::newRow("numbered name too long") << "long";
    QTest::newRow("no search permission") << "closed";
    QTest::newRow("every number taken") << "taken";
  }
  void linkDropsEndOnAnyError()
  {
    QFETCH(QString, kind);
    if (kind == "closed" && geteuid() == 0)
      QSKIP("root searches any folder; run as a user to see this row");
    const QByteArray longName(252, 'L');
    QByteArray source = "one.txt";
    if (kind == "long") {
      source = longName;
      touch(area() + "/src/" + QString::fromLatin1(longName));
      touch(area() + "/dest/" + QString::fromLatin1(longName)); // taken: " (2)" is needed
    }
    QStringList taken;
    if (kind == "taken") {
      taken.append(QStringLiteral("one.txt"));
      for (int n = 2; n < 10000; ++n)
        taken.append(QStringLiteral("one (%1).txt").arg(n));
      for (const QString& name : taken)
        touch(area() + "/dest/" + name);
    }
    const QByteArray dest = QFile::encodeName(area() + "/dest");
    auto target = destTarget();
    QVERIFY(target);
    if (kind == "closed")
      QVERIFY(chmod(dest.constData(), 0600) == 0);
    const auto reopen = qScopeGuard([&] { chmod(dest.constData(), 0755); });
    auto data = dragged({source});
    const int calls = m_dialogs->calls.size();
    alarm(60); // the watchdog
    unsigned effect = DROPEFFECT_LINK;
    const HRESULT hr =
        target->Drop(data.get(), MK_LBUTTON | MK_CONTROL | MK_SHIFT, QPoint(), effect);
    alarm(0);
    QVERIFY(Failed(hr));
    QCOMPARE(effect, unsigned(DROPEFFECT_NONE));
    QCOMPARE(m_dialogs->calls.size(), calls + 1);
    // The name the message gives is the first free number tried.
    if (kind == "long")
      QCOMPARE(m_dialogs->texts().last(),
               QStringLiteral("'%1/dest/%2 (2)': The filename or extension is too long.")
                   .arg(area(), QString::fromLatin1(longName)));
    chmod(dest.constData(), 0755);
    QStringList left =
        QDir(area() + "/dest").entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    left.sort();
    taken.sort();
    QCOMPARE(left, kind == "long" ? QStringList{QString::fromLatin1(longName)} : taken);
  }

  void scrolling()
  {
    QCOMPARE(dragScrollDirection(QPoint(10, 100), QRect(0, 0, 200, 200)), QPoint(-1, 0));
    QCOMPARE(dragScrollDirection(QPoint(100, 10), QRect(0, 0, 200, 200)), QPoint(0, -1));
    QCOMPARE(dragScrollDirection(QPoint(190, 190), QRect(0, 0, 200, 200)), QPoint(1, 1));
    QCOMPARE(dragScrollDirection(QPoint(100, 100), QRect(0, 0, 200, 200)), QPoint(0, 0));
    DragScrollClock clock;
    clock.enter(1000);
    QVERIFY(!clock.due(1100));
    QVERIFY(!clock.due(1200));
    QVERIFY(clock.due(1201));
    QVERIFY(!clock.due(1300));

    for (int i = 0; i < 60; ++i)
      QDir().mkpath(area() + QStringLiteral("/dest/d%1").arg(i, 2, 10, QLatin1Char('0')));
    TPTShellTree tree;
    tree.SetOptions(kDefaultShellTreeOptions | ptstoOleDrop);
    TPTShellLocator base;
    base.SetPath(area() + "/dest");
    tree.SetBaseFolder(&base);
    tree.resize(200, 200);
    tree.show();
    QScrollBar* bar = tree.verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    bar->setValue(10);
    auto data = dragged({"one.txt"});
    unsigned effect = DROPEFFECT_COPY;
    tree.TreeDragEnter(data.get(), MK_LBUTTON, tree.viewport()->mapToGlobal(QPoint(50, 10)),
                       effect);
    QVERIFY(tree.dragScrollActive());
    tree.DragScrollTick(); // the timer's step, driven by hand
    QCOMPARE(bar->value(), 9);
    effect = DROPEFFECT_COPY;
    tree.TreeDragOver(MK_LBUTTON, tree.viewport()->mapToGlobal(QPoint(50, 100)), effect);
    QVERIFY(effect & DROPEFFECT_SCROLL); // every answer carries the scroll bit
    tree.DragScrollTick();
    QCOMPARE(bar->value(), 9);
    tree.TreeDragLeave();
    QVERIFY(!tree.dragScrollActive());
  }

private:
  std::shared_ptr<platform::RecordingDialogs> m_dialogs;
  std::shared_ptr<FakeMenuRunner> m_runner;
};

VELMISH_SHELL_TEST_MAIN(DragDropTest)
#include "DragDropTest.moc"
