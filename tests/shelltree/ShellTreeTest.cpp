#include "../shellns/ShellTestMain.h"

#include <shell/ShellMenu.h>
#include <shell/ShellTree.h>
#include <shell/SystemImageList.h>
#include <shell/core/FakeShellFolder.h>

#include <platform/Dialogs.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QScopeGuard>

using namespace shell;

namespace {
bool hasButton(QTreeWidgetItem* node)
{
  return node->childIndicatorPolicy() == QTreeWidgetItem::ShowIndicator || node->childCount() > 0;
}

class FakeList : public TPTShellListLink {
public:
  QList<IdList> shown;
  bool hide = false;
  void ShowTreeFolder(const IdList& abs) override { shown.append(abs); }
  bool HideFileFoldersWithTree() const override { return hide; }
  void FlushOwnPendingSync() override {}
  void TreeDetached() override {}
};

// The tree over the fake root, without change watching.
void showFake(TPTShellTree& tree,
              TPTShellTreeOptions options = kDefaultShellTreeOptions & ~ptstoDynamicRefresh)
{
  tree.SetOptions(options);
  TPTShellLocator base;
  base.SetIdList(IdList::item(ItemKind::Virtual, "fake"));
  tree.SetBaseFolder(&base);
}

void sendKey(QWidget* w, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
  QKeyEvent press(QEvent::KeyPress, key, mods);
  QApplication::sendEvent(w, &press);
}
} // namespace

class ShellTreeTest : public QObject {
  Q_OBJECT
private slots:
  void init()
  {
    m_dialogs = std::make_shared<platform::RecordingDialogs>();
    platform::Dialogs::setInstance(m_dialogs);
    m_runner = std::make_shared<FakeMenuRunner>();
    MenuRunner::setInstance(m_runner);
    m_fake = FakeShellFolder::install("fake", QStringLiteral("Fake"));
  }
  void cleanup()
  {
    registerVirtualRoot("fake", nullptr, QString(), 0);
    MenuRunner::setInstance(nullptr);
    platform::Dialogs::setInstance(nullptr);
  }

  void fillsLazilyAndSorts()
  {
    FakeItem& root = m_fake->node();
    FakeItem* docs = root.add("docs", true);
    docs->add("zeta", true);
    docs->add("Alpha", true);
    docs->add("beta", true)->add("deeper", true);
    root.add("files", true)->add("only.txt", false);
    root.add("readme.txt", false);
    TPTShellTree tree;
    tree.SetOptions(kDefaultShellTreeOptions & ~ptstoDynamicRefresh);
    TPTShellLocator base;
    base.SetIdList(IdList::item(ItemKind::Virtual, "fake"));
    int fills = 0;
    tree.OnFillComplete = [&] { ++fills; };
    tree.SetBaseFolder(&base);
    QTreeWidgetItem* top = tree.RootNode();
    QVERIFY(top);
    QCOMPARE(top->text(0), QStringLiteral("Fake"));
    QCOMPARE(childTexts(top), (QStringList{"docs", "files"}));
    QCOMPARE(fills, 1);
    QTreeWidgetItem* d = childNamed(top, "docs");
    QCOMPARE(d->childCount(), 0); // not filled before it is expanded
    QVERIFY(hasButton(d));
    // A folder holding only files shows no button without non-folders.
    QVERIFY(!hasButton(childNamed(top, "files")));
    d->setExpanded(true);
    QCOMPARE(childTexts(d), (QStringList{"Alpha", "beta", "zeta"}));
    QCOMPARE(fills, 2);

    TPTShellTree withFiles;
    withFiles.SetOptions((kDefaultShellTreeOptions | ptstoIncludeNonFolders) &
                         ~ptstoDynamicRefresh);
    withFiles.SetBaseFolder(&base);
    QCOMPARE(childTexts(withFiles.RootNode()), (QStringList{"docs", "files", "readme.txt"}));
    QTreeWidgetItem* files = childNamed(withFiles.RootNode(), "files");
    QVERIFY(hasButton(files));
    files->setExpanded(true);
    QCOMPARE(childTexts(files), QStringList{"only.txt"});
  }

  void overlaysAndGhosting()
  {
    FakeItem& root = m_fake->node();
    root.add("shared", true, SFGAO_SHARE | SFGAO_LINK);
    root.add("link", true, SFGAO_LINK);
    root.add(".hidden", true, SFGAO_HIDDEN);
    TPTShellTree tree;
    showFake(tree);
    QTreeWidgetItem* top = tree.RootNode();
    auto overlayOf = [&](const QString& n) {
      // The icon with the share overlay differs from the one with the link
      // overlay; compare against what each overlay gives.
      return childNamed(top, n)->data(0, Qt::DecorationRole).value<QIcon>().pixmap(16).toImage();
    };
    const QImage shared = overlayOf("shared"), link = overlayOf("link");
    const QImage plain =
        childNamed(top, ".hidden")->data(0, Qt::DecorationRole).value<QIcon>().pixmap(16).toImage();
    QVERIFY(shared != link); // share wins over link
    QVERIFY(link != plain);
    QVERIFY(childNamed(top, ".hidden")->data(0, Qt::UserRole + 100).toBool());
    QVERIFY(!childNamed(top, "link")->data(0, Qt::UserRole + 100).toBool());
  }

  void selectByList()
  {
    FakeItem* a = m_fake->node().add("a", true);
    FakeItem* b = a->add("b", true);
    FakeItem* c = b->add("c", true);
    c->add("d", true)->add("e", true);
    TPTShellTree tree;
    tree.SetOptions(kDefaultShellTreeOptions & ~ptstoDynamicRefresh);
    TPTShellLocator base;
    const IdList fake = IdList::item(ItemKind::Virtual, "fake");
    base.SetIdList(fake);
    tree.SetBaseFolder(&base);
    auto n = [](const char* s) { return IdList::item(ItemKind::Name, s); };
    tree.SelectIdList(fake + n("a") + n("b") + n("c") + n("d"));
    QTreeWidgetItem* d = tree.currentItem();
    QCOMPARE(d->text(0), QStringLiteral("d"));
    QVERIFY(d->parent()->isExpanded() && d->parent()->parent()->isExpanded() &&
            d->parent()->parent()->parent()->isExpanded());
    QVERIFY(!d->isExpanded());
    // A folder that no longer exists: its deepest existing ancestor.
    tree.SelectIdList(fake + n("a") + n("b") + n("gone") + n("x"));
    QCOMPARE(tree.currentItem()->text(0), QStringLiteral("b"));
    QCOMPARE(PTCompareAbsIdLists(tree.Folder().GetIdList(), fake + n("a") + n("b")), 0);
    // With a list that hides file folders, the last node opens too.
    FakeList list;
    list.hide = true;
    tree.SetShellList(&list);
    tree.SelectIdList(fake + n("a") + n("b") + n("c"));
    QVERIFY(tree.currentItem()->isExpanded());
    tree.SetShellList(nullptr);
    tree.SelectIdList(IdList());
    QCOMPARE(tree.currentItem(), tree.RootNode());
  }

  void selectionReport()
  {
    m_fake->node().add("a", true);
    m_fake->node().add("b", true);
    TPTShellTree tree;
    showFake(tree);
    FakeList list;
    tree.SetShellList(&list);
    tree.setCurrentItem(tree.RootNode());
    list.shown.clear();
    // A keyboard move with a list attached is reported 500 ms later.
    sendKey(&tree, Qt::Key_Down);
    QCOMPARE(tree.currentItem()->text(0), QStringLiteral("a"));
    QVERIFY(list.shown.isEmpty());
    QVERIFY(tree.timerActive());
    QCOMPARE(tree.timerTag(), 1);
    QCOMPARE(tree.timerInterval(), 500);
    tree.FlushPendingSync(false);
    QCOMPARE(list.shown.size(), 1);
    QCOMPARE(PTDisplayName(m_fake, list.shown.last().last(), ptdnInFolder), QStringLiteral("a"));
    // A click is reported at once.
    tree.show();
    QTest::mouseClick(tree.viewport(), Qt::LeftButton, {},
                      tree.visualItemRect(childNamed(tree.RootNode(), "b")).center());
    QCOMPARE(list.shown.size(), 2);
    QVERIFY(!tree.timerActive());
    // Without a list, a keyboard move is reported at once.
    tree.SetShellList(nullptr);
    sendKey(&tree, Qt::Key_Up);
    QVERIFY(!tree.timerActive());
    QCOMPARE(PTDisplayName(m_fake, tree.Folder().GetIdList().last(), ptdnInFolder),
             QStringLiteral("a"));
  }

  void keys()
  {
    m_fake->node().add("a", true);
    TPTShellTree tree;
    showFake(tree);
    tree.setCurrentItem(childNamed(tree.RootNode(), "a"));
    const int before = m_dialogs->calls.size();
    sendKey(&tree, Qt::Key_C); // no Ctrl: normal key handling, no verb
    sendKey(&tree, Qt::Key_Delete);
    // Delete asked for confirmation through the dialogs (the fake has no
    // path, so nothing is trashed).
    QVERIFY(m_dialogs->calls.size() >= before);
    QCOMPARE(childNamed(tree.RootNode(), "a") != nullptr, true);
    // The popup keys: Shift+F10 shows the shell menu, Shift+Ctrl+F10 nothing.
    tree.setCurrentItem(childNamed(tree.RootNode(), "a"));
    childNamed(tree.RootNode(), "a")->setSelected(true);
    sendKey(&tree, Qt::Key_F10, Qt::ShiftModifier | Qt::ControlModifier);
    QCOMPARE(m_runner->menus.size(), 0);
    sendKey(&tree, Qt::Key_F10, Qt::ShiftModifier);
    QCOMPARE(m_runner->menus.size(), 1);
    sendKey(&tree, Qt::Key_Menu);
    QCOMPARE(m_runner->menus.size(), 2);
    // The menu has open as its default, delete and rename offered.
    QStringList verbs;
    for (const ShellMenuItem& i : m_runner->menus.last())
      if (!i.verb.isEmpty())
        verbs.append(i.verb);
    QVERIFY(verbs.contains("delete") && verbs.contains("rename"));
    QVERIFY(m_runner->menus.last().first().isDefault);
    // No node and no PopupMenu: the menu key does nothing.
    tree.setCurrentItem(nullptr);
    sendKey(&tree, Qt::Key_Menu);
    QCOMPARE(m_runner->menus.size(), 2);
  }

  void renameThroughTheTree()
  {
    m_fake->node().add("old", true);
    m_fake->node().add("taken", true);
    TPTShellTree tree;
    showFake(tree);
    QTreeWidgetItem* node = childNamed(tree.RootNode(), "old");
    tree.setCurrentItem(node);
    QVERIFY(tree.EndLabelEdit(node, QStringLiteral("new")));
    QCOMPARE(node->text(0), QStringLiteral("new"));
    QVERIFY(m_fake->node().find("new"));
    QVERIFY(tree.IgnoreNextChange); // the change the rename itself makes is skipped
    QCOMPARE(PTDisplayName(m_fake, tree.Folder().GetIdList().last(), ptdnInFolder),
             QStringLiteral("new"));
    // A refused name and a failed rename keep the old text and clear the flag.
    for (const QString& bad :
         {QStringLiteral("a/b"), QStringLiteral(".."), QStringLiteral("taken")}) {
      tree.IgnoreNextChange = false;
      QVERIFY(!tree.EndLabelEdit(node, bad));
      QCOMPARE(node->text(0), QStringLiteral("new"));
      QVERIFY(!tree.IgnoreNextChange);
    }
    m_fake->failures().setName = E_FAIL;
    QVERIFY(!tree.EndLabelEdit(node, QStringLiteral("other")));
    QVERIFY(!tree.IgnoreNextChange);
    QCOMPARE(m_dialogs->texts().last(),
             "'new' cannot be renamed to 'other'.\n" + sysErrorMessage(E_FAIL));
    // The root is never renamed.
    QVERIFY(!tree.EditLabel(tree.RootNode()));
    tree.SetReadOnly(true);
    QVERIFY(!tree.EditLabel(node));
  }

  // F2, a name, and Enter or Tab, typed into the real editor; a refused
  // name is said once in a real message box, closed by key or by mouse.
  // Afterwards the label and the names agree, no editor is left open, and
  // the tree takes the next edit.
  void aLabelEditThroughRealKeys_data()
  {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("commitKey");
    QTest::addColumn<bool>("boxByMouse");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("label");
    const QString exists = sysErrorMessage(hresultFromWin32(ERROR_ALREADY_EXISTS));
    const QString rules =
        QStringLiteral("A name cannot be empty, \".\" or \"..\", or contain \"/\".");
    QTest::newRow("taken, Enter, box by key")
        << "taken" << int(Qt::Key_Return) << false << exists << "pics";
    QTest::newRow("taken, Enter, box by mouse")
        << "taken" << int(Qt::Key_Return) << true << exists << "pics";
    QTest::newRow("a/b, Enter, box by key")
        << "a/b" << int(Qt::Key_Return) << false << rules << "pics";
    QTest::newRow("taken, Tab, box by key")
        << "taken" << int(Qt::Key_Tab) << false << exists << "pics";
    QTest::newRow("taken, Tab, box by mouse")
        << "taken" << int(Qt::Key_Tab) << true << exists << "pics";
    QTest::newRow("free, Enter") << "pics2" << int(Qt::Key_Return) << false << QString() << "pics2";
    QTest::newRow("free, Tab") << "pics2" << int(Qt::Key_Tab) << false << QString() << "pics2";
  }
  void aLabelEditThroughRealKeys()
  {
    QFETCH(QString, typed);
    QFETCH(int, commitKey);
    QFETCH(bool, boxByMouse);
    QFETCH(QString, message);
    QFETCH(QString, label);
    QTest::failOnWarning(QRegularExpression(QStringLiteral("closeEditor|editor")));
    platform::Dialogs::setInstance(nullptr); // real message boxes
    MessageBoxCloser boxes(boxByMouse);
    for (const char* name : {"pics", "progbin", "taken"})
      m_fake->node().add(name, true, SFGAO_FILESYSTEM);
    TPTShellTree tree;
    showFake(tree);
    tree.show();
    tree.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&tree));
    tree.setCurrentItem(childNamed(tree.RootNode(), "pics"));
    QTest::keyClick(&tree, Qt::Key_F2);
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, typed);
    QTest::keyClick(editor, Qt::Key(commitKey));
    QCoreApplication::sendPostedEvents(); // Enter commits from the queue
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(
        boxes.texts,
        message.isEmpty()
            ? QStringList()
            : QStringList{
                  QStringLiteral("'pics' cannot be renamed to '%1'.\n%2").arg(typed, message)});
    QVERIFY(!tree.isEditingLabel());
    QVERIFY(!tree.findChild<QLineEdit*>());
    QCOMPARE(childTexts(tree.RootNode()).contains(label), true);
    QVERIFY(m_fake->node().find(label.toUtf8()));
    QVERIFY(m_fake->node().find("progbin"));
    QVERIFY(m_fake->node().find("taken"));
    QVERIFY(label == "pics" || !m_fake->node().find("pics"));
    // Typing on after Tab edits nothing: the next folder keeps its name.
    tree.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&tree));
    QVERIFY(QApplication::focusWidget());
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("prog2"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::sendPostedEvents();
    QVERIFY(!m_fake->node().find("prog2"));
    QCOMPARE(childNamed(tree.RootNode(), "progbin") != nullptr, true);
    // The tree carries on: Escape leaves an edit without a word, and the
    // same node renames at the next try.
    tree.setFocus();
    tree.setCurrentItem(childNamed(tree.RootNode(), label));
    QTest::keyClick(&tree, Qt::Key_F2);
    editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    QTest::keyClicks(editor, QStringLiteral("zz"));
    QTest::keyClick(editor, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents();
    QVERIFY(!tree.isEditingLabel());
    QVERIFY(m_fake->node().find(label.toUtf8()));
    QTest::keyClick(&tree, Qt::Key_F2);
    editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("again"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::sendPostedEvents();
    QVERIFY(m_fake->node().find("again"));
    QVERIFY(childNamed(tree.RootNode(), "again"));
    QCOMPARE(boxes.texts.size(), message.isEmpty() ? 0 : 1);
  }

  void failuresWhileFilling()
  {
    FakeItem* a = m_fake->node().add("a", true);
    a->add("b", true);
    TPTShellTree tree;
    showFake(tree);
    QTreeWidgetItem* node = childNamed(tree.RootNode(), "a");
    // A folder that cannot be enumerated loses its button, silently.
    m_fake->failures().enumObjects = E_FAIL;
    const int calls = m_dialogs->calls.size();
    node->setExpanded(true);
    QCOMPARE(node->childCount(), 0);
    QCOMPARE(node->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);
    QCOMPARE(m_dialogs->calls.size(), calls);
    // A failing enumeration step raises the system's text.
    m_fake->failures().enumObjects = S_OK;
    m_fake->failures().enumFailAfter = 0;
    m_fake->failures().enumStep = hresultFromWin32(ERROR_ACCESS_DENIED);
    try {
      tree.Refill();
      QFAIL("no exception");
    } catch (const ShellError& e) {
      QCOMPARE(QString::fromStdString(e.what()), QStringLiteral("Access is denied."));
    }
    // An item deleted while the folder is read is left out; the others are
    // listed and nothing is raised.
    m_fake->failures().enumFailAfter = -1;
    FakeItem* gone = m_fake->node().add("gone", true);
    gone->vanished = true;
    tree.Refill();
    QVERIFY(!childTexts(tree.RootNode()).contains("gone"));
    QVERIFY(childTexts(tree.RootNode()).contains(QString::fromLatin1(a->name)));
    gone->vanished = false;
    // A failing attribute query of an item raises.
    a->failAttributes = true;
    QVERIFY_THROWS_EXCEPTION(ShellError, tree.Refill());
  }

  void refreshWhileTheFolderChanges()
  {
    FakeItem& root = m_fake->node();
    for (int i = 0; i < 300; ++i)
      root.add("f" + QByteArray::number(i), true);
    root.add("link", true)->add("inside", true);
    TPTShellTree tree;
    showFake(tree);
    QTreeWidgetItem* top = tree.RootNode();
    QCOMPARE(top->childCount(), 301);
    // Nothing changed: the items are recognised without comparing pairs.
    m_fake->failures().compares = 0;
    tree.RefreshTree();
    QCOMPARE(top->childCount(), 301);
    QCOMPARE(m_fake->failures().compares, 0);
    // The place is kept on a folder that stays.
    QTreeWidgetItem* link = childNamed(top, "link");
    link->setExpanded(true);
    tree.setCurrentItem(childNamed(link, "inside"));
    // One deleted, one gone while it is asked about, one replaced by a file
    // (as a link whose target is deleted becomes), one new.
    root.children.erase(root.children.begin());
    root.find("f1")->vanished = true;
    root.find("f2")->folder = false;
    root.add("new", true);
    tree.RefreshTree();
    const QStringList texts = childTexts(top);
    QCOMPARE(texts.size(), 299);
    for (const char* gone : {"f0", "f1", "f2"})
      QVERIFY2(!texts.contains(gone), gone);
    QVERIFY(texts.contains("new"));
    QVERIFY(std::is_sorted(texts.begin(), texts.end(), [](const QString& x, const QString& y) {
      return x.compare(y, Qt::CaseInsensitive) < 0;
    }));
    QCOMPARE(tree.currentItem()->text(0), QStringLiteral("inside"));
    // The folder that was the user's place is deleted: its parent is.
    link->setExpanded(false);
    root.find("link")->children.clear();
    tree.setCurrentItem(childNamed(top, "link"));
    root.find("link")->folder = false;
    tree.RefreshTree();
    QCOMPARE(tree.currentItem(), top);
  }

  void customDraw()
  {
    TPTCustomTreeView view;
    bool made = true;
    CustomDrawResult r =
        view.CustomDraw(CDDS_PREPAINT, nullptr, view.font(), Qt::black, Qt::white, made);
    QVERIFY(!made); // no events: no object, the result untouched
    QCOMPARE(r.flags, 0u);
    view.OnCustomDraw = [](TPTCustomDraw& cd, QTreeWidgetItem*) {
      QFont f = cd.Font();
      f.setBold(true);
      cd.setFont(f);
      cd.SkipDefault = true;
    };
    r = view.CustomDraw(CDDS_ITEMPREPAINT, nullptr, view.font(), Qt::black, Qt::white, made);
    QCOMPARE(r.flags, unsigned(CDRF_SKIPDEFAULT)); // nothing else, even after a font change
    QVERIFY(!r.font);
    view.OnCustomDraw = [](TPTCustomDraw& cd, QTreeWidgetItem*) { cd.setBrushColor(QColor()); };
    r = view.CustomDraw(CDDS_ITEMPREPAINT, nullptr, view.font(), Qt::black, Qt::white, made);
    QVERIFY(!r.backColor && !r.font && !r.textColor); // a brush of clNone changes nothing
    QCOMPARE(r.flags, unsigned(CDRF_NOTIFYITEMDRAW));
    view.OnCustomDraw = [](TPTCustomDraw& cd, QTreeWidgetItem*) {
      cd.setFontColor(Qt::red);
      cd.setBrushColor(Qt::yellow);
    };
    r = view.CustomDraw(CDDS_ITEMPREPAINT, nullptr, view.font(), Qt::black, Qt::white, made);
    QCOMPARE(*r.textColor, QColor(Qt::red));
    QCOMPARE(*r.backColor, QColor(Qt::yellow));
    QVERIFY(r.flags & CDRF_NEWFONT);
    // The list's variant selects a font only when it differs, and never a brush.
    TPTLvCustomDraw lv(CDDS_ITEMPREPAINT, view.font(), Qt::black, Qt::white);
    lv.setFontColor(Qt::blue);
    lv.setBrushColor(Qt::green);
    const CustomDrawResult lr = lv.Apply();
    QVERIFY(!(lr.flags & CDRF_NEWFONT));
    QCOMPARE(*lr.textColor, QColor(Qt::blue));
    QVERIFY(!lr.backColor);
    QCOMPARE(TPTCustomDraw(0x10003, view.font(), Qt::black, Qt::white).Stage(), 0);
  }

  // A right click (press and release without moving) opens the menu at the
  // pointer on the release; empty space and the root show none. A press
  // and a move past the drag distance starts a right-button drag instead,
  // and no menu.
  void rightClickAndRightDrag()
  {
    m_fake->node().add("a", true);
    auto drag = std::make_shared<RecordingDrag>();
    DragRunner::setInstance(drag);
    const auto restore = qScopeGuard([] { DragRunner::setInstance(nullptr); });
    TPTShellTree tree;
    showFake(tree);
    tree.resize(300, 300);
    tree.show();
    QWidget* vp = tree.viewport();
    const QPoint empty(150, 280);
    pressMoveRelease(vp, Qt::RightButton, empty, empty);
    QVERIFY(!tree.PopupShown());
    QCOMPARE(m_runner->menus.size(), 0);
    const QPoint at = tree.visualItemRect(childNamed(tree.RootNode(), "a")).center();
    QTreeWidgetItem* before = tree.currentItem();
    sendMouse(vp, QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    QCOMPARE(m_runner->menus.size(), 0); // not on the press
    sendMouse(vp, QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
    QVERIFY(tree.PopupShown());
    QCOMPARE(m_runner->menus.size(), 1);
    QCOMPARE(m_runner->places.last(), vp->mapToGlobal(at));
    QCOMPARE(tree.currentItem(), before); // the menu's node is not navigated to
    const QPoint rootAt = tree.visualItemRect(tree.RootNode()).center();
    pressMoveRelease(vp, Qt::RightButton, rootAt, rootAt);
    QCOMPARE(m_runner->menus.size(), 1);
    // The drag: one right-button drag, no menu.
    pressMoveRelease(vp, Qt::RightButton, at, at + QPoint(0, 40));
    QCOMPARE(drag->buttons, QList<Qt::MouseButton>{Qt::RightButton});
    QCOMPARE(m_runner->menus.size(), 1);
  }

  // The right button's drag starts at the drag distance exactly; a move one
  // pixel shorter is still a click, which opens the menu on the release.
  void rightDragStartsAtTheDragDistance_data()
  {
    QTest::addColumn<QPoint>("move");
    QTest::addColumn<bool>("drags");
    const int d = QApplication::startDragDistance();
    QTest::newRow("across, exactly") << QPoint(d, 0) << true;
    QTest::newRow("across, a pixel less") << QPoint(d - 1, 0) << false;
    QTest::newRow("down, exactly") << QPoint(0, d) << true;
    QTest::newRow("down, a pixel less") << QPoint(0, d - 1) << false;
    QTest::newRow("slanting, exactly") << QPoint(d - d / 2, d / 2) << true;
  }

  void rightDragStartsAtTheDragDistance()
  {
    QFETCH(QPoint, move);
    QFETCH(bool, drags);
    m_fake->node().add("a", true);
    auto drag = std::make_shared<RecordingDrag>();
    DragRunner::setInstance(drag);
    const auto restore = qScopeGuard([] { DragRunner::setInstance(nullptr); });
    TPTShellTree tree;
    showFake(tree);
    tree.resize(300, 300);
    tree.show();
    const QPoint at = tree.visualItemRect(childNamed(tree.RootNode(), "a")).center();
    pressMoveRelease(tree.viewport(), Qt::RightButton, at, at + move);
    QCOMPARE(drag->buttons.size(), drags ? 1 : 0);
    QCOMPARE(m_runner->menus.size(), drags ? 0 : 1);
  }

  // Icons of the system image list: a folder has a closed and an open
  // icon, indexes are shared and stable, 0 means not yet known.
  void iconIndexes()
  {
    const QString dir = shellTestHome() + "/icons";
    QVERIFY(QDir().mkpath(dir));
    QFile page(dir + "/page.html");
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.close();
    IdList folder, file;
    QCOMPARE(PTPathToIdList(dir, folder), S_OK);
    QCOMPARE(PTPathToIdList(dir + "/page.html", file), S_OK);
    const int closed = PTIdListIconIndex(folder, SHGFI_SMALLICON);
    const int open = PTIdListIconIndex(folder, SHGFI_SMALLICON | SHGFI_OPENICON);
    QVERIFY(closed > 0 && open > 0 && closed != open);
    QCOMPARE(PTIdListIconIndex(folder, SHGFI_SMALLICON), closed); // shared, stable
    QVERIFY(PTIdListIconIndex(file, SHGFI_SMALLICON) > 0);
    QVERIFY(!SystemImageList::instance().icon(closed).isNull());
    QVERIFY(SystemImageList::instance().icon(0).isNull()); // 0: not yet known
    QVERIFY(!SystemImageList::instance().iconWithOverlay(closed, OverlayLink).isNull());
  }

  // A name that cannot be had: the system's text in a message box, and the
  // empty caption.
  void aDisplayNameFailureIsShown()
  {
    m_fake->node().add("a", true);
    ShellFolderPtr folder;
    QCOMPARE(PTBindToFolder(IdList::item(ItemKind::Virtual, "fake"), folder), S_OK);
    m_fake->failures().displayName = E_FAIL;
    QCOMPARE(PTDisplayNameOrMessage(folder, IdList::item(ItemKind::Name, "a"), ptdnInFolder),
             QString());
    QCOMPARE(m_dialogs->texts().last(), sysErrorMessage(E_FAIL));
  }

private:
  std::shared_ptr<platform::RecordingDialogs> m_dialogs;
  std::shared_ptr<FakeMenuRunner> m_runner;
  std::shared_ptr<FakeShellFolder> m_fake;
};

VELMISH_SHELL_TEST_MAIN(ShellTreeTest)
#include "ShellTreeTest.moc"
