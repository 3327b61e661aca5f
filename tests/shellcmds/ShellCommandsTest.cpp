/*
 * Tests the shell list's keyboard and menu commands: opening items, moving between folders, copy,
 * paste, delete, the context menu with Send To, and renaming in place. init installs recording
 * fakes for dialogs, process starts and menus, then rebuilds a folder holding "folder/inner" and
 * three empty text files and shows it in a fresh list. cleanup destroys the list before it clears
 * those fakes. Each test drives the list through sent key events or direct calls, then checks what
 * the fakes recorded and what is now on disk.
 */
#include "../shellns/ShellTestMain.h"

#include <shell/ShellList.h>
#include <shell/ShellMenu.h>
#include <shell/core/FakeShellFolder.h>

#include <platform/Dialogs.h>

#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>

#include <unistd.h>

using namespace shell;

namespace {
QString area()
{
  // Every test works here; init removes the folder and makes it again before each test.
  return shellTestHome() + QStringLiteral("/cmds");
}

void touch(const QString& path)
{
  QFile f(path);
  // Opening for writing creates the file empty, or truncates it. A QVERIFY failure returns only
  // from this helper, so the calling test goes on.
  QVERIFY(f.open(QIODevice::WriteOnly));
}

void key(QWidget* w, int k, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
  QKeyEvent press(QEvent::KeyPress, k, mods);
  // Sent synchronously and as a press only, with no release; the list's key handling runs before
  // this returns.
  QApplication::sendEvent(w, &press);
}

int rowOf(TPTCustomShellList& list, const QString& name)
{
  // Linear search by shown name. Returns -1 when no item has that name.
  for (int r = 0; r < list.count(); ++r)
    if (list.ItemData(r)->DisplayName() == name)
      return r;
  return -1;
}

void select(TPTCustomShellList& list, const QStringList& names)
{
  // Replaces the selection with whole rows. The current index moves without changing the
  // selection, so the last name given ends up current.
  list.clearSelection();
  for (const QString& n : names) {
    const QModelIndex i = list.listModel()->index(rowOf(list, n), 0);
    list.selectionModel()->select(i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    list.selectionModel()->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
  }
}
} // namespace

class ShellCommandsTest : public QObject {
  Q_OBJECT
private slots:
  void init()
  {
    // The fakes go in before the list is built, so opens, questions and menus reach recorders that
    // each test can inspect.
    m_dialogs = std::make_shared<platform::RecordingDialogs>();
    platform::Dialogs::setInstance(m_dialogs);
    m_starter = std::make_shared<FakeStarter>();
    ProcessStarter::setInstance(m_starter);
    m_runner = std::make_shared<FakeMenuRunner>();
    MenuRunner::setInstance(m_runner);
    QDir(area()).removeRecursively();
    QDir().mkpath(area() + "/folder/inner");
    for (const char* n : {"a.txt", "b.txt", "c.txt"})
      touch(area() + "/" + n);
    m_list = std::make_unique<TPTShellList>();
    // With dynamic refresh off, the list changes only through the test's own calls and never from
    // change notices.
    m_list->Options &= ~ptsloDynamicRefresh;
    TPTShellLocator loc;
    loc.SetPath(area());
    m_list->SetFolder(&loc);
  }
  void cleanup()
  {
    // The list is destroyed first, while the fakes it may still call are installed.
    m_list.reset();
    MenuRunner::setInstance(nullptr);
    ProcessStarter::setInstance(nullptr);
    platform::Dialogs::setInstance(nullptr);
  }

  void enterOpens()
  {
    TPTShellList& list = *m_list;
    select(list, {"a.txt"});
    key(&list, Qt::Key_Return);
    QCOMPARE(m_starter->started.size(), 1);
    // Opening a document starts "xdg-open" with the file's URL.
    QCOMPARE(m_starter->started.last(), (QStringList{"xdg-open", fileUrl(area() + "/a.txt")}));
    // Three documents: the three-item menu's default command, once.
    select(list, {"a.txt", "b.txt", "c.txt"});
    key(&list, Qt::Key_Enter);
    // The count goes from 1 to 4, so the one default command started one process for each of the
    // three documents.
    QCOMPARE(m_starter->started.size(), 4);
    // A folder opens in the list.
    select(list, {"folder"});
    key(&list, Qt::Key_Return);
    QCOMPARE(list.Folder().GetPath(), area() + "/folder");
    // The only entry in "folder" is "inner".
    QCOMPARE(list.count(), 1);
    // Backspace goes up.
    key(&list, Qt::Key_Backspace);
    QCOMPARE(list.Folder().GetPath(), area());
  }

  void linksAndTheOpenEvent()
  {
    // Relative link targets, resolved inside the area.
    QVERIFY(symlink("folder", QFile::encodeName(area() + "/to-folder").constData()) == 0);
    QVERIFY(symlink("a.txt", QFile::encodeName(area() + "/to-file").constData()) == 0);
    TPTShellList& list = *m_list;
    list.ShowLinks = true;
    list.RefreshList();
    list.OpenItem(rowOf(list, "to-folder"));
    // The list enters a folder link under the link's own path, not its target's path.
    QCOMPARE(list.Folder().GetPath(), area() + "/to-folder");
    list.GoUp(1);
    bool asked = false;
    // A handler that sets handled stops the default open, so nothing is started. Once the handler
    // is cleared, the link itself is opened by its path.
    list.OnOpenItem = [&](bool& handled) {
      asked = true;
      handled = true;
    };
    list.OpenItem(rowOf(list, "to-file"));
    QVERIFY(asked);
    QVERIFY(m_starter->started.isEmpty());
    list.OnOpenItem = nullptr;
    list.OpenItem(rowOf(list, "to-file"));
    QCOMPARE(m_starter->started.last(), (QStringList{"xdg-open", fileUrl(area() + "/to-file")}));
  }

  void noNavigation()
  {
    TPTShellList& list = *m_list;
    // With ptsloNoNavigation set, folders are not entered and Backspace does not go up, but
    // documents still open.
    list.Options |= ptsloNoNavigation;
    const int before = list.count();
    select(list, {"folder"});
    list.OpenSelection();
    QCOMPARE(list.count(), before);
    QCOMPARE(list.Folder().GetPath(), area());
    select(list, {"a.txt"});
    list.OpenSelection();
    QCOMPARE(m_starter->started.size(), 1); // a document still opens
    key(&list, Qt::Key_Backspace);
    QCOMPARE(list.Folder().GetPath(), area());
  }

  void upFromTheTopOfTheNamespace()
  {
    TPTShellList& list = *m_list;
    TPTShellLocator desktop;
    // An empty id list is the top of the namespace. GoUp there leaves the list where it is.
    desktop.SetIdList(IdList());
    list.SetFolder(&desktop);
    list.GoUp(1); // the desktop: nothing
    QVERIFY(list.Folder().GetIdList().isNil());
    TPTShellLocator root;
    root.SetPath(QStringLiteral("/"));
    list.SetFolder(&root);
    list.GoUp(1); // "/" goes to Computer
    // Going up from "/" leads to the Computer virtual folder, which lists "/" as one of its items.
    QCOMPARE(list.Folder().GetIdList(), IdList::item(ItemKind::Virtual, kComputerId));
    QVERIFY(rowOf(list, "/") >= 0);
  }

  void verbKeys()
  {
    TPTShellList& list = *m_list;
    list.clearSelection();
    key(&list, Qt::Key_Delete); // nothing selected: nothing
    // Delete with nothing selected asks no question.
    QVERIFY(m_dialogs->calls.isEmpty());
    select(list, {"a.txt"});
    key(&list, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(
        QGuiApplication::clipboard()->mimeData()->data(kMimeUriList).endsWith("/cmds/a.txt\r\n"));
    // Ctrl+V pastes into the list's folder, whatever is selected.
    select(list, {"folder"});
    key(&list, Qt::Key_V, Qt::ControlModifier);
    // a.txt already exists in the target, so the copy gets the name "a (2).txt".
    QVERIFY(QFile::exists(area() + "/a (2).txt"));
    QVERIFY(!QFile::exists(area() + "/folder/a.txt"));
    // Ctrl+A selects every item; Shift+Ctrl+A is not in the table.
    list.clearSelection();
    key(&list, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(list.selectedRows().size(), 0);
    key(&list, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(list.selectedRows().size(), list.count());
    // Delete asks, then moves to the trash.
    select(list, {"b.txt"});
    // A queued Yes answers the delete confirmation.
    m_dialogs->answers.push_back(int(platform::mrYes));
    key(&list, Qt::Key_Delete);
    QVERIFY(!QFile::exists(area() + "/b.txt"));
    // The drop effects of a selection; an item deleted since the fill is
    // left out, with none left nothing is allowed.
    QCOMPARE(list.SelectionEffects(), 0u);
    select(list, {"a.txt", "folder"});
    QCOMPARE(list.SelectionEffects(), 7u);
    QVERIFY(QFile::remove(area() + "/a.txt"));
    // Still 7 after a.txt is gone, so the folder alone allows the same effects.
    QCOMPARE(list.SelectionEffects(), 7u);
    list.clearSelection();
    QCOMPARE(list.SelectionEffects(), 0u);
  }

  void contextMenuAndSendTo()
  {
    TPTShellList& list = *m_list;
    QDir(sendToFolderPath()).removeRecursively();
    QDir().mkpath(sendToFolderPath());
    // An absolute link in the Send To folder becomes an entry whose target is the test's "folder".
    // The cached list is emptied before the menu is shown.
    QVERIFY(symlink(QFile::encodeName(area() + "/folder").constData(),
                    QFile::encodeName(sendToFolderPath() + "/Into folder").constData()) == 0);
    sendToList().clear();
    select(list, {"a.txt", "c.txt"});
    m_runner->answer = kSendToFirstId; // the first Send To entry
    list.show();
    // Shift+F10 opens the context menu through the fake runner, which picks the preset id. Send To
    // then copies both selected files into the folder.
    key(&list, Qt::Key_F10, Qt::ShiftModifier);
    QCOMPARE(m_runner->menus.size(), 1);
    QVERIFY(QFile::exists(area() + "/folder/a.txt"));
    QVERIFY(QFile::exists(area() + "/folder/c.txt"));
    // The shell's own command: ids from 50.
    m_runner->answer = kShellFirstId; // "open", the default
    list.ShowContextMenu(QPoint(1, 1));
    // The default command runs once for each of the two selected files.
    QCOMPARE(m_starter->started.size(), 2);
  }

  void renameInPlace()
  {
    TPTShellList& list = *m_list;
    list.show();
    select(list, {"a.txt"});
    // The list must be shown for F2 to open a QLineEdit editor as its child.
    key(&list, Qt::Key_F2);
    auto* editor = list.findChild<QLineEdit*>();
    QVERIFY(editor);
    editor->setText(QStringLiteral("renamed.txt"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the delegate commits through a queued call
    QVERIFY(QFile::exists(area() + "/renamed.txt"));
    QVERIFY(rowOf(list, "renamed.txt") >= 0);
    // A rename the file system refuses leaves the old caption.
    const int row = rowOf(list, "renamed.txt");
    // Renaming onto an existing name fails and returns false, and the item keeps its caption.
    QVERIFY(!list.EndLabelEdit(row, QStringLiteral("c.txt")));
    QCOMPARE(list.ItemData(row)->DisplayName(), QStringLiteral("renamed.txt"));
    // Edit by name.
    list.PendingEditName = QStringLiteral("c.txt");
    // This event starts a label edit on the item named by PendingEditName and makes that item
    // current.
    QEvent byName(editByNameEventType());
    QApplication::sendEvent(&list, &byName);
    QVERIFY(list.isEditingLabel());
    QCOMPARE(list.currentIndex().row(), rowOf(list, "c.txt"));
  }

  void virtualItemsAreNotRenamed()
  {
    TPTShellList& list = *m_list;
    TPTShellLocator desktop;
    desktop.SetIdList(IdList());
    list.SetFolder(&desktop);
    list.show();
    // A virtual item such as Computer refuses a label edit, and no editor opens.
    QVERIFY(!list.EditLabel(rowOf(list, "Computer")));
    QVERIFY(!list.isEditingLabel());
  }

private:
  std::shared_ptr<platform::RecordingDialogs> m_dialogs;
  std::shared_ptr<FakeStarter> m_starter;
  std::shared_ptr<FakeMenuRunner> m_runner;
  std::unique_ptr<TPTShellList> m_list;
};

VELMISH_SHELL_TEST_MAIN(ShellCommandsTest)
#include "ShellCommandsTest.moc"
