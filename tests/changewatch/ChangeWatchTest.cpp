#include "../shellns/ShellTestMain.h"

#include <shell/ShellMenu.h>
#include <shell/ShellTree.h>
#include <shell/core/ChangeHandlerThread.h>

#include <platform/Dialogs.h>

#include <QLineEdit>

#include <stdio.h>

using namespace shell;

namespace {
QString cw()
{
  return shellTestHome() + QStringLiteral("/cw");
}

// Counts the change messages posted to it.
class Receiver : public QObject {
public:
  int messages = 0;
  TChangeHandlerThread* thread = nullptr;
  bool event(QEvent* e) override
  {
    if (e->type() == changeEventType()) {
      ++messages;
      thread->MessageReceived();
      return true;
    }
    return QObject::event(e);
  }
};
} // namespace

class ChangeWatchTest : public QObject {
  Q_OBJECT
private slots:
  void init()
  {
    m_dialogs = std::make_shared<platform::RecordingDialogs>();
    platform::Dialogs::setInstance(m_dialogs);
    QDir(cw()).removeRecursively();
    QDir().mkpath(cw() + "/a/a1");
    QDir().mkpath(cw() + "/a/a2");
    QDir().mkpath(cw() + "/b/only");
    QDir().mkpath(cw() + "/c");
  }
  void cleanup() { platform::Dialogs::setInstance(nullptr); }

  void threadProtocol()
  {
    Receiver receiver;
    TChangeHandlerThread thread(&receiver);
    receiver.thread = &thread;
    QVERIFY(thread.running());
    const QByteArray a = QFile::encodeName(cw() + "/a");
    const int first = thread.AddWatch(a);
    QVERIFY(first >= 0);
    // The same folder again, even by another name: one descriptor, two references.
    QVERIFY(symlink(a.constData(), QFile::encodeName(cw() + "/alias").constData()) == 0);
    QCOMPARE(thread.AddWatch(QFile::encodeName(cw() + "/alias")), first);
    QCOMPARE(thread.watchCount(), 1);
    QCOMPARE(thread.references(first), 2);
    int error = 0;
    QCOMPARE(thread.AddWatch(QFile::encodeName(cw() + "/missing"), &error), -1);
    QCOMPARE(error, ENOENT);
    QCOMPARE(thread.AddWatch(QByteArray()), -1);

    // A burst of name changes is one message.
    QDir(cw() + "/a").mkdir("n1");
    QDir(cw() + "/a").mkdir("n2");
    QVERIFY(QDir(cw() + "/a").rename("n1", "n3"));
    QDir(cw() + "/a").rmdir("n2");
    thread.Sync();
    QCoreApplication::sendPostedEvents(&receiver);
    QCOMPARE(receiver.messages, 1);
    // A change inside a file is no name event.
    QFile f(cw() + "/a/file");
    QVERIFY(f.open(QIODevice::WriteOnly));
    thread.Sync();
    QCoreApplication::sendPostedEvents(&receiver);
    QCOMPARE(receiver.messages, 2); // the create
    f.write("data");
    f.close();
    thread.Sync();
    QCoreApplication::sendPostedEvents(&receiver);
    QCOMPARE(receiver.messages, 2);

    thread.RemoveWatch(first);
    QCOMPARE(thread.references(first), 1);
    thread.RemoveWatch(first);
    QCOMPARE(thread.watchCount(), 0);
    QDir(cw() + "/a").mkdir("n4");
    thread.Sync();
    QCoreApplication::sendPostedEvents(&receiver);
    QCOMPARE(receiver.messages, 2);

    // A watched folder that goes frees its watch.
    const int c = thread.AddWatch(QFile::encodeName(cw() + "/c"));
    QVERIFY(c >= 0);
    QVERIFY(QDir(cw()).rmdir("c"));
    thread.Sync();
    QCOMPARE(thread.references(c), 0);
    thread.CloseAllWatches();
    QCOMPARE(thread.watchCount(), 0);
  }

  void watchedFolderGoes_data()
  {
    QTest::addColumn<bool>("moved");
    QTest::newRow("deleted") << false;
    QTest::newRow("moved away") << true;
  }
  void watchedFolderGoes()
  {
    // An empty folder deleted or renamed tells nothing to a watch on its
    // parent's neighbours: only its own watch can say it is gone.
    QFETCH(bool, moved);
    Receiver receiver;
    TChangeHandlerThread thread(&receiver);
    receiver.thread = &thread;
    QVERIFY(thread.AddWatch(QFile::encodeName(cw() + "/c")) >= 0);
    if (moved)
      QVERIFY(QDir(cw()).rename("c", "c2"));
    else
      QVERIFY(QDir(cw()).rmdir("c"));
    thread.Sync();
    QCoreApplication::sendPostedEvents(&receiver);
    QCOMPARE(receiver.messages, 1);
    // Ending a watch is no change.
    thread.CloseAllWatches();
    thread.Sync();
    QCoreApplication::sendPostedEvents(&receiver);
    QCOMPARE(receiver.messages, 1);
  }

  void aFolderMadeAgainIsWatched()
  {
    TPTShellTree tree;
    TPTShellLocator base;
    base.SetPath(cw());
    tree.SetBaseFolder(&base);
    QTreeWidgetItem* root = tree.RootNode();
    QTreeWidgetItem* b = childNamed(root, "b");
    b->setExpanded(true);
    TChangeHandlerThread* thread = tree.ChangeThread();
    QCOMPARE(thread->watchCount(), 2);
    // b deleted and made again at once: one refresh finds the same name.
    QVERIFY(QDir(cw() + "/b").removeRecursively());
    QVERIFY(QDir(cw()).mkpath("b/again"));
    thread->Sync();
    QCoreApplication::sendPostedEvents(&tree);
    tree.FlushPendingSync(false);
    QCOMPARE(childTexts(b), QStringList{"again"});
    // What happens in the new b is seen.
    QVERIFY(QDir(cw() + "/b").mkdir("later"));
    thread->Sync();
    QCoreApplication::sendPostedEvents(&tree);
    QVERIFY(tree.timerActive());
    tree.FlushPendingSync(false);
    QCOMPARE(childTexts(b), (QStringList{"again", "later"}));
  }

  void refreshAfterBursts()
  {
    TPTShellTree tree;
    TPTShellLocator base;
    base.SetPath(cw());
    tree.SetBaseFolder(&base);
    QTreeWidgetItem* root = tree.RootNode();
    QCOMPARE(childTexts(root), (QStringList{"a", "b", "c"}));
    QTreeWidgetItem* a = childNamed(root, "a");
    a->setExpanded(true);  // loaded...
    a->setExpanded(false); // ...and collapsed again: still watched
    QTreeWidgetItem* b = childNamed(root, "b");
    b->setExpanded(true);
    tree.setCurrentItem(childNamed(b, "only"));
    TChangeHandlerThread* thread = tree.ChangeThread();
    QVERIFY(thread);
    QCOMPARE(thread->watchCount(), 3); // root, a (collapsed) and b

    QDir(cw() + "/a").mkdir("new");
    QVERIFY(QDir(cw() + "/a").rmdir("a2"));
    QDir(cw()).mkdir("d");
    QVERIFY(QDir(cw()).rename("c", "C2"));
    thread->Sync();
    QCoreApplication::sendPostedEvents(&tree);
    QVERIFY(tree.changeMessages() >= 1);
    // One refresh, after the delay (the tree has no focus: 2000 ms).
    QVERIFY(tree.timerActive());
    QCOMPARE(tree.timerTag(), 2);
    QCOMPARE(tree.timerInterval(), 2000);
    QCOMPARE(childTexts(root), (QStringList{"a", "b", "c"})); // not yet
    tree.FlushPendingSync(false);
    QVERIFY(!tree.timerActive());
    QCOMPARE(childTexts(root), (QStringList{"a", "b", "C2", "d"}));
    QCOMPARE(childTexts(a), (QStringList{"a1", "new"}));
    QVERIFY(!a->isExpanded());
    // Expansion and selection are kept.
    QVERIFY(b->isExpanded());
    QCOMPARE(tree.currentItem()->text(0), QStringLiteral("only"));
  }

  void deletionsMoveTheSelection()
  {
    QDir().mkpath(cw() + "/a/a1/deep");
    TPTShellTree tree;
    TPTShellLocator base;
    base.SetPath(cw());
    tree.SetBaseFolder(&base);
    TPTShellLocator target;
    target.SetPath(cw() + "/a/a1/deep");
    tree.SetFolder(&target);
    QCOMPARE(tree.currentItem()->text(0), QStringLiteral("deep"));
    QTreeWidgetItem* b = childNamed(tree.RootNode(), "b");
    b->setExpanded(true);
    // Deleting an ancestor of the selection: its parent is selected.
    QVERIFY(QDir(cw() + "/a/a1").removeRecursively());
    // Deleting the only subfolder of an expanded node collapses it.
    QVERIFY(QDir(cw() + "/b").rmdir("only"));
    tree.ChangeThread()->Sync();
    QCoreApplication::sendPostedEvents(&tree);
    tree.FlushPendingSync(false);
    QCOMPARE(tree.currentItem()->text(0), QStringLiteral("a"));
    QCOMPARE(tree.Folder().GetPath(), cw() + "/a");
    QVERIFY(!b->isExpanded());
    QCOMPARE(b->childCount(), 0);
    QCOMPARE(b->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicator);
    // A new subfolder of a collapsed node gives it its button back.
    QDir(cw() + "/b").mkdir("again");
    tree.ChangeThread()->Sync();
    QCoreApplication::sendPostedEvents(&tree);
    tree.FlushPendingSync(false);
    QCOMPARE(b->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
  }

  void ownRenameStartsNoRefresh()
  {
    TPTShellTree tree;
    TPTShellLocator base;
    base.SetPath(cw());
    tree.SetBaseFolder(&base);
    QTreeWidgetItem* c = childNamed(tree.RootNode(), "c");
    QVERIFY(tree.EndLabelEdit(c, QStringLiteral("renamed")));
    tree.ChangeThread()->Sync();
    QCoreApplication::sendPostedEvents(&tree);
    QCOMPARE(tree.changeMessages(), 1);
    QVERIFY(!tree.timerActive());
    QVERIFY(!tree.IgnoreNextChange);
    // A later change is not dropped.
    QDir(cw()).mkdir("later");
    tree.ChangeThread()->Sync();
    QCoreApplication::sendPostedEvents(&tree);
    QVERIFY(tree.timerActive());
  }

  void newFolderInTheTree()
  {
    TPTShellTree tree;
    TPTShellLocator base;
    base.SetPath(cw());
    tree.SetBaseFolder(&base);
    tree.setCurrentItem(childNamed(tree.RootNode(), "c"));
    tree.show();
    QVERIFY(tree.CreateNewFolder());
    QTreeWidgetItem* c = childNamed(tree.RootNode(), "c");
    QCOMPARE(childTexts(c), QStringList{"New Folder"});
    QVERIFY(c->isExpanded());
    QVERIFY(tree.isEditingLabel()); // the user can name it at once
    QVERIFY(QDir(cw() + "/c/New Folder").exists());
  }

  void refreshWaitsForALabelEdit()
  {
    TPTShellTree tree;
    TPTShellLocator base;
    base.SetPath(cw());
    tree.SetBaseFolder(&base);
    tree.show();
    tree.activateWindow();
    QTreeWidgetItem* c = childNamed(tree.RootNode(), "c");
    tree.setCurrentItem(c);
    QVERIFY(tree.EditLabel(c));
    QVERIFY(tree.isEditingLabel());
    QDir(cw()).mkdir("during");
    tree.RefreshTree();
    QVERIFY(tree.RefreshDeferred);
    QCOMPARE(childTexts(tree.RootNode()), (QStringList{"a", "b", "c"}));
    // The user types the new name and accepts it: the rename happens, then
    // the refresh that waited.
    auto* editor = tree.findChild<QLineEdit*>();
    QVERIFY(editor);
    editor->setText(QStringLiteral("cc"));
    QTest::keyClick(editor, Qt::Key_Return);
    QCoreApplication::processEvents(); // the delegate commits through a queued call
    QVERIFY(!tree.isEditingLabel());
    QVERIFY(!tree.RefreshDeferred);
    QCOMPARE(childTexts(tree.RootNode()), (QStringList{"a", "b", "cc", "during"}));
    QVERIFY(QDir(cw() + "/cc").exists());
  }

private:
  std::shared_ptr<platform::RecordingDialogs> m_dialogs;
};

VELMISH_SHELL_TEST_MAIN(ChangeWatchTest)
#include "ChangeWatchTest.moc"
