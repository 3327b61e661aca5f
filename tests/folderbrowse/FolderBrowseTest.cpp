/*
 * Runs TPTFolderBrowseDlg through its form without a real modal loop. Each test installs a modal
 * runner with TPTDialog::setModalRunner; Execute hands that lambda the built
 * TPTFrmFolderBrowseDlg, the lambda reads or drives the tree and buttons, and the int it returns
 * becomes Execute's true or false. init installs a recording dialog service and makes a small
 * folder tree under the test home, and cleanup removes the runner and the service so no test
 * inherits them. Tests that send real keys or clicks must first show and activate the form, which
 * showAndCreate does.
 */
#include "../shellns/ShellTestMain.h"

#include <shell/FolderBrowseDlg.h>
#include <shell/core/ShellNamespace.h>

#include <platform/Dialogs.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>

#include <sys/stat.h>
#include <unistd.h>

using namespace shell;

namespace {
// Makes the protected DoExecute public so a runner can call it while Execute is already running
// and reach the inner guard.
class ExposedDialog : public TPTFolderBrowseDlg {
public:
  using TPTFolderBrowseDlg::DoExecute;
};

// Shows the form as the active window and clicks Create...: the new
// folder's edit box, which has the focus, or null.
QLineEdit* showAndCreate(TPTFrmFolderBrowseDlg& f)
{
  f.show();
  f.activateWindow();
  // Without an active window the key focus that the callers test is meaningless, so null is
  // returned and each caller then rejects.
  if (!QTest::qWaitForWindowActive(&f))
    return nullptr;
  QTest::mouseClick(f.CreateBtn, Qt::LeftButton);
  // Null if the focus landed on anything other than a line edit.
  return qobject_cast<QLineEdit*>(QApplication::focusWidget());
}
} // namespace

class FolderBrowseTest : public QObject {
  Q_OBJECT
private slots:
  void init()
  {
    // A fresh recorder for each test, so messages from one test never show up in the next; the
    // member keeps it alive while it is installed.
    m_dialogs = std::make_shared<platform::RecordingDialogs>();
    platform::Dialogs::setInstance(m_dialogs);
    // mkpath makes every missing level, here web, web/site and web/site/images, and it succeeds
    // when they already exist from an earlier test.
    QDir(shellTestHome()).mkpath(QStringLiteral("web/site/images"));
    QDir(shellTestHome()).mkpath(QStringLiteral("web/other"));
  }
  void cleanup()
  {
    // A runner left installed would answer for a later test that sets none.
    TPTDialog::setModalRunner(nullptr);
    platform::Dialogs::setInstance(nullptr);
  }

  void okReturnsTheSelectedFolderAndCancelKeepsTheOld()
  {
    TPTFolderBrowseDlg dialog;
    const QString start = shellTestHome() + QStringLiteral("/web/site");
    dialog.SetFolderPath(start);
    QString selectedAtStart;
    TPTDialog::setModalRunner([&](QDialog& form) {
      auto& f = static_cast<TPTFrmFolderBrowseDlg&>(form);
      selectedAtStart = f.PTShellTree1->GetSelectedPath();
      // The user moves up to "web" and picks "other".
      QTreeWidgetItem* site = f.PTShellTree1->currentItem();
      // The parent of site is web, so this picks web's sibling folder other.
      QTreeWidgetItem* other = childNamed(site->parent(), QStringLiteral("other"));
      f.PTShellTree1->setCurrentItem(other);
      return int(QDialog::Accepted);
    });
    QVERIFY(dialog.Execute());
    QCOMPARE(selectedAtStart, start);
    QCOMPARE(dialog.GetFolderPath(), shellTestHome() + QStringLiteral("/web/other"));

    // A rejected run must keep the path that the accepted run above chose, even though the runner
    // moves the selection to the root.
    TPTDialog::setModalRunner([&](QDialog& form) {
      auto& f = static_cast<TPTFrmFolderBrowseDlg&>(form);
      f.PTShellTree1->setCurrentItem(f.PTShellTree1->RootNode());
      return int(QDialog::Rejected);
    });
    QVERIFY(!dialog.Execute());
    QCOMPARE(dialog.GetFolderPath(), shellTestHome() + QStringLiteral("/web/other"));
  }

  void aVirtualFolderIsChosenWithoutAPath()
  {
    TPTFolderBrowseDlg dialog;
    // Each flag starts at the opposite of the value the test expects, so a runner that never runs
    // fails the checks.
    bool deleteOnComputer = true, createOnComputer = true, deleteOnRoot = true,
         deleteOnFolder = false;
    TPTDialog::setModalRunner([&](QDialog& form) {
      auto& f = static_cast<TPTFrmFolderBrowseDlg&>(form);
      QTreeWidgetItem* root = f.PTShellTree1->RootNode();
      f.PTShellTree1->setCurrentItem(root);
      deleteOnRoot = f.DeleteBtn->isEnabled();
      f.PTShellTree1->setCurrentItem(childNamed(root, QStringLiteral("Home")));
      // Home is filled first so that its web child exists to be selected.
      f.PTShellTree1->FillNode(f.PTShellTree1->currentItem());
      f.PTShellTree1->setCurrentItem(
          childNamed(f.PTShellTree1->currentItem(), QStringLiteral("web")));
      deleteOnFolder = f.DeleteBtn->isEnabled();
      f.PTShellTree1->setCurrentItem(childNamed(root, QStringLiteral("Computer")));
      deleteOnComputer = f.DeleteBtn->isEnabled();
      createOnComputer = f.CreateBtn->isEnabled();
      return int(QDialog::Accepted);
    });
    QVERIFY(dialog.Execute());
    QCOMPARE(dialog.GetFolderPath(), QString());
    // Computer has no path on disk, yet an id list still names it.
    QVERIFY(!dialog.Folder().GetIdList().isNil());
    QVERIFY(!deleteOnRoot);
    QVERIFY(deleteOnFolder);
    QVERIFY(!deleteOnComputer);
    QVERIFY(!createOnComputer);
  }

  void buttonsFollowTheOptions()
  {
    TPTFolderBrowseDlg dialog;
    bool fourShown = false;
    TPTDialog::setModalRunner([&](QDialog& form) {
      auto& f = static_cast<TPTFrmFolderBrowseDlg&>(form);
      // With the default Options all four buttons are shown.
      fourShown = !f.OkBtn->isHidden() && !f.CancelBtn->isHidden() && !f.CreateBtn->isHidden() &&
                  !f.DeleteBtn->isHidden();
      return int(QDialog::Rejected);
    });
    dialog.Execute();
    QVERIFY(fourShown);

    // With no options, Create and Delete are hidden, the tree is editable and its context menus
    // are off.
    dialog.Options = 0;
    QList<QRect> cancelAt, okAt;
    int panelWidth = 0;
    bool readOnly = false, menus = true, twoHidden = false;
    int statusWidth = 0, treeWidth = 0, outerWidth = 0;
    TPTDialog::setModalRunner([&](QDialog& form) {
      auto& f = static_cast<TPTFrmFolderBrowseDlg&>(form);
      readOnly = f.PTShellTree1->ReadOnly();
      menus = f.PTShellTree1->Options() & ptstoContextMenus;
      f.show(); // a hidden form gets no resize events
      // Geometry is sampled at two widths to show the buttons staying anchored to the right edge:
      // at 500 Cancel ends at 496, at 420 it ends at 416.
      for (int w : {500, 420}) {
        f.resize(w, 400);
        cancelAt.append(f.CancelBtn->geometry());
        okAt.append(f.OkBtn->geometry());
      }
      panelWidth = f.ButtonPanel->width();
      statusWidth = f.StatusTxt->width();
      treeWidth = f.PTShellTree1->width();
      // With no window manager frame the frame width equals the client width, and 8 pixels of
      // frame are assumed, giving 428 and so 404 for the label and the tree.
      outerWidth = f.frameGeometry().width() > f.width() ? f.frameGeometry().width() : 420 + 8;
      twoHidden = f.CreateBtn->isHidden() && f.DeleteBtn->isHidden();
      return int(QDialog::Rejected);
    });
    dialog.Execute();
    QVERIFY(twoHidden);
    QVERIFY(!readOnly);
    QVERIFY(!menus);
    QCOMPARE(panelWidth, 420);
    // The label and the tree are the form's outer width less 24.
    QCOMPARE(statusWidth, outerWidth - 24);
    QCOMPARE(treeWidth, outerWidth - 24);
    // right() is left plus width minus 1, so adding 1 gives the exclusive edge, here 4 pixels in
    // from 420.
    QCOMPARE(cancelAt.last().right() + 1, 420 - 4);
    QCOMPARE(okAt.last().right() + 1, cancelAt.last().left() - 4);
    QCOMPARE(cancelAt.first().right() + 1, 500 - 4);
  }

  void sizeAndStateCarryOver()
  {
    TPTFolderBrowseDlg dialog;
    QSize minimum;
    TPTDialog::setModalRunner([&](QDialog& form) {
      minimum = form.minimumSize();
      form.resize(480, 420);
      return int(QDialog::Rejected);
    });
    dialog.Execute();
    // The minimum tracking size of 366 by 340 is the window with its frame.
    QCOMPARE(minimum, QSize(358, 313));
    // The size is stored back into the component even though the run was rejected.
    QCOMPARE(dialog.FormWidth, 480);
    QCOMPARE(dialog.FormHeight, 420);

    QSize started;
    TPTDialog::setModalRunner([&](QDialog& form) {
      started = form.size();
      form.setWindowState(Qt::WindowMaximized);
      return int(QDialog::Rejected);
    });
    dialog.Execute();
    // The second run opens at the size the first one stored.
    QCOMPARE(started, QSize(480, 420));
    QCOMPARE(dialog.FormWindowState, Qt::WindowMaximized);
    // Maximizing records the state but leaves the stored normal size at 480 by 420.
    QCOMPARE(QSize(dialog.FormWidth, dialog.FormHeight), QSize(480, 420));
  }

  void reentryIsRefused()
  {
    TPTFolderBrowseDlg dialog;
    QString text;
    // OnInitialized runs during Execute, so calling Execute from it tests the outer guard; the
    // exception text is caught and kept.
    dialog.OnInitialized = [&](QWidget*) {
      try {
        dialog.Execute();
      } catch (const std::exception& e) {
        text = QString::fromStdString(e.what());
      }
    };
    TPTDialog::setModalRunner([](QDialog&) { return int(QDialog::Rejected); });
    dialog.Execute();
    QCOMPARE(text, QStringLiteral("TPTFolderBrowseDlg already executing"));

    ExposedDialog exposed;
    QString second;
    TPTDialog::setModalRunner([&](QDialog&) {
      try {
        // Called while the form exists, DoExecute throws a different message from the one Execute
        // gives.
        exposed.DoExecute();
      } catch (const std::exception& e) {
        second = QString::fromStdString(e.what());
      }
      return int(QDialog::Rejected);
    });
    exposed.Execute();
    QCOMPARE(second, QStringLiteral("TPTFolderBrowseDlg form already active"));
    // The flag is cleared afterwards: a later run works.
    TPTDialog::setModalRunner([](QDialog&) { return int(QDialog::Accepted); });
    // Passing shows that the form-active flag was cleared after the throw.
    QVERIFY(exposed.Execute());
  }

  void titleStatusAndSelectionEvents()
  {
    TPTFolderBrowseDlg dialog;
    dialog.Title = QStringLiteral("Copy to");
    dialog.StatusText = QStringLiteral("Choose a folder");
    dialog.SetFolderPath(shellTestHome() + QStringLiteral("/web"));
    QList<QString> selections;
    // Selecting the start folder fires OnSelChange, so web must be among the reported paths.
    dialog.OnSelChange = [&](const IdList& list) { selections.append(PTIdListToPath(list)); };
    QString caption, status;
    TPTDialog::setModalRunner([&](QDialog& form) {
      auto& f = static_cast<TPTFrmFolderBrowseDlg&>(form);
      caption = f.windowTitle();
      status = f.StatusTxt->text();
      return int(QDialog::Rejected);
    });
    dialog.Execute();
    QCOMPARE(caption, QStringLiteral("Copy to"));
    QCOMPARE(status, QStringLiteral("Choose a folder"));
    QVERIFY(selections.contains(shellTestHome() + QStringLiteral("/web")));
  }

  void anUnparsablePathNamesTheDesktop()
  {
    TPTFolderBrowseDlg dialog;
    dialog.SetFolderPath(QStringLiteral("/no/such/folder/here"));
    // A path that cannot be parsed leaves a nil id list, and that reads back as the Desktop folder
    // under the test home.
    QVERIFY(dialog.Folder().GetIdList().isNil());
    QCOMPARE(dialog.GetFolderPath(), shellTestHome() + QStringLiteral("/Desktop"));
  }

  // Create... makes "New Folder" under the selected folder and edits its
  // name; the typed name is committed by Enter, by the focus moving to OK,
  // or not typed at all (OK at once). Only the new folder is ever renamed:
  // the selected one keeps its name on disk. A folder renamed is the one
  // chosen; one left as it was leaves the selected folder chosen.
  // The keys that move the selection keep it in view: End, Down past the
  // last node in sight and type-ahead, so OK takes a folder the user sees.
  void keyboardMovesShowTheChosenFolder_data()
  {
    QTest::addColumn<QString>("keys");
    QTest::newRow("End") << "End";
    QTest::newRow("Down") << "Down";
    // Typing m28 jumps to a folder that lies below the visible part among the 30 created ones.
    QTest::newRow("type-ahead") << "m28";
  }
  void keyboardMovesShowTheChosenFolder()
  {
    QFETCH(QString, keys);
    const QString site = shellTestHome() + QStringLiteral("/web/many");
    // arg pads to two digits with zeros, so i = 5 gives m05 and the names sort in creation order.
    for (int i = 0; i < 30; ++i)
      QVERIFY(QDir(site).mkpath(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0'))));
    // The guard removes the folders even when a QVERIFY returns early.
    const auto clean = qScopeGuard([&] { QDir(site).removeRecursively(); });
    TPTFolderBrowseDlg dialog;
    dialog.SetFolderPath(site);
    bool inView = false;
    QString chosen;
    TPTDialog::setModalRunner([&](QDialog& form) {
      auto& f = static_cast<TPTFrmFolderBrowseDlg&>(form);
      f.show();
      f.activateWindow();
      if (!QTest::qWaitForWindowActive(&f))
        return int(QDialog::Rejected);
      TPTShellTree* tree = f.PTShellTree1;
      tree->setFocus();
      // Filling and expanding the current node gives the keys children to move through.
      tree->FillNode(tree->currentItem());
      tree->expandItem(tree->currentItem());
      if (keys == "End") {
        QTest::keyClick(tree, Qt::Key_End);
      } else if (keys == "Down") {
        const QRect seen = tree->viewport()->rect();
        // Down is pressed until the current node leaves the viewport, capped at 80 presses in case
        // the tree never scrolls; the check after the loop then needs the tree to have scrolled it
        // back into view.
        for (int i = 0; i < 80 && seen.contains(tree->visualItemRect(tree->currentItem())); ++i)
          QTest::keyClick(tree, Qt::Key_Down);
      } else {
        QTest::keyClicks(tree, keys);
        // Type-ahead that landed elsewhere rejects, so Execute fails the row.
        if (tree->currentItem()->text(0) != keys)
          return int(QDialog::Rejected);
      }
      chosen = tree->currentItem()->text(0);
      inView = tree->viewport()->rect().contains(tree->visualItemRect(tree->currentItem()));
      return int(QDialog::Accepted);
    });
    QVERIFY(dialog.Execute());
    QVERIFY(!chosen.isEmpty());
    QVERIFY2(inView, qPrintable(chosen));
  }

  void createThenCommitRenamesOnlyTheNewFolder_data()
  {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byEnter");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("chosen");
    QTest::newRow("Enter") << QStringLiteral("applet") << true << QStringLiteral("applet")
                           << QStringLiteral("/applet");
    QTest::newRow("focus to OK") << QStringLiteral("applet") << false << QStringLiteral("applet")
                                 << QStringLiteral("/applet");
    // With nothing typed the folder keeps New Folder, and the empty chosen suffix means site
    // itself stays chosen.
    QTest::newRow("OK at once") << QString() << false << QStringLiteral("New Folder") << QString();
  }
  void createThenCommitRenamesOnlyTheNewFolder()
  {
    QFETCH(QString, typed);
    QFETCH(bool, byEnter);
    QFETCH(QString, expected);
    QFETCH(QString, chosen);
    const QString site = shellTestHome() + QStringLiteral("/web/site");
    // Enough folders before it that the new one lies below the tree's
    // visible part unless it is scrolled into view.
    QStringList before;
    for (int i = 0; i < 30; ++i)
      before.append(QStringLiteral("m%1").arg(i, 2, 10, QLatin1Char('0')));
    for (const QString& b : std::as_const(before))
      QVERIFY(QDir(site).mkpath(b));
    const auto clean = qScopeGuard([&] {
      QDir(site + "/applet").removeRecursively();
      // Both possible names are removed, since which one exists depends on the row.
      QDir(site + "/New Folder").removeRecursively();
      for (const QString& b : std::as_const(before))
        QDir(site + "/" + b).removeRecursively();
    });
    TPTFolderBrowseDlg dialog;
    dialog.SetFolderPath(site);
    bool editorSeen = false;
    QString nodeText;
    TPTDialog::setModalRunner([&](QDialog& form) {
      auto& f = static_cast<TPTFrmFolderBrowseDlg&>(form);
      QLineEdit* editor = showAndCreate(f);
      if (!editor)
        return int(QDialog::Rejected);
      // The edit box lies inside the tree's visible area at the default size.
      const QRect box(editor->mapTo(f.PTShellTree1->viewport(), QPoint(0, 0)), editor->size());
      editorSeen = editor->isVisible() && f.PTShellTree1->viewport()->rect().contains(box);
      if (!typed.isEmpty()) {
        // Selecting all makes the typed text replace the default name.
        editor->selectAll();
        QTest::keyClicks(editor, typed);
      }
      if (byEnter)
        QTest::keyClick(editor, Qt::Key_Return);
      // The click also moves focus to OK, which commits the name in the focus-to-OK row.
      QTest::mouseClick(f.OkBtn, Qt::LeftButton);
      QTreeWidgetItem* current = f.PTShellTree1->currentItem();
      // After a rename the current node is the new folder, so its parent's children are listed;
      // otherwise the current node is site, whose children hold New Folder.
      nodeText = childTexts(chosen.isEmpty() ? current : current->parent()).join(QLatin1Char(','));
      // The click on OK has already set the form's result, which is passed on to Execute.
      return f.result();
    });
    QVERIFY(dialog.Execute());
    QVERIFY(editorSeen);
    QVERIFY(QFileInfo(site).isDir());
    QVERIFY(QFileInfo(site + "/" + expected).isDir());
    QStringList onDisk = QDir(site).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    onDisk.sort();
    // On disk site must hold the 30 m folders, images and the expected name; both lists are sorted
    // so their order does not matter.
    QStringList wanted = before + QStringList{"images", expected};
    wanted.sort();
    QCOMPARE(onDisk, wanted);
    QVERIFY(nodeText.contains(expected));
    // An empty suffix gives site, and /applet gives site/applet.
    QCOMPARE(dialog.GetFolderPath(), site + chosen);
  }

  // Create..., a name typed into the real editor, Enter or Tab, then OK by
  // a click. A taken name is said once in a real message box (closed by key
  // or by mouse) and the new folder keeps its name; Tab commits the name to
  // the new folder and ends the edit.
  void createThenEnterOrTabThroughRealKeys_data()
  {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("commitKey");
    QTest::addColumn<bool>("boxByMouse");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<int>("messages");
    // f01 already exists, so its row reports one message and leaves New Folder with other still
    // chosen.
    QTest::newRow("taken, Enter, box by key")
        << "f01" << int(Qt::Key_Return) << false << "New Folder"
        << "" << 1;
    QTest::newRow("taken, Enter, box by mouse")
        << "f01" << int(Qt::Key_Return) << true << "New Folder"
        << "" << 1;
    QTest::newRow("taken, Tab, box by mouse") << "f01" << int(Qt::Key_Tab) << true << "New Folder"
                                              << "" << 1;
    QTest::newRow("free, Tab") << "mine" << int(Qt::Key_Tab) << false << "mine"
                               << "/mine" << 0;
  }
  void createThenEnterOrTabThroughRealKeys()
  {
    QFETCH(QString, typed);
    QFETCH(int, commitKey);
    QFETCH(bool, boxByMouse);
    QFETCH(QString, expected);
    QFETCH(QString, chosen);
    QFETCH(int, messages);
    // Any warning naming an editor or closeEditor fails the test, which catches an editor that is
    // closed twice.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("closeEditor|editor")));
    platform::Dialogs::setInstance(nullptr); // real message boxes
    // boxes closes each real message box by key or by mouse, as the row says, and keeps its text
    // in texts.
    MessageBoxCloser boxes(boxByMouse);
    const QString other = shellTestHome() + QStringLiteral("/web/other");
    // f01 supplies the taken name; site is a second existing child.
    QVERIFY(QDir(other).mkpath(QStringLiteral("f01")));
    QVERIFY(QDir(other).mkpath(QStringLiteral("site")));
    // Removing other removes everything made in it, including the new folder.
    const auto clean = qScopeGuard([&] { QDir(other).removeRecursively(); });
    TPTFolderBrowseDlg dialog;
    dialog.SetFolderPath(other);
    bool editorLeft = true;
    TPTDialog::setModalRunner([&](QDialog& form) {
      auto& f = static_cast<TPTFrmFolderBrowseDlg&>(form);
      QLineEdit* editor = showAndCreate(f);
      if (!editor)
        return int(QDialog::Rejected);
      editor->selectAll();
      QTest::keyClicks(editor, typed);
      QTest::keyClick(editor, Qt::Key(commitKey));
      QCoreApplication::sendPostedEvents(); // Enter commits from the queue
      // Deferred deletions are delivered only when asked for by type, so this lets the closed
      // editor be deleted before findChild looks for it.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      // Any line edit still under the tree counts as an editor left behind.
      editorLeft = f.PTShellTree1->isEditingLabel() || f.PTShellTree1->findChild<QLineEdit*>();
      QTest::mouseClick(f.OkBtn, Qt::LeftButton);
      return f.result();
    });
    QVERIFY(dialog.Execute());
    QVERIFY(!editorLeft);
    QCOMPARE(boxes.texts.size(), messages);
    QStringList onDisk = QDir(other).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    onDisk.sort();
    QStringList wanted{"f01", "site", expected};
    wanted.sort();
    QCOMPARE(onDisk, wanted);
    QCOMPARE(dialog.GetFolderPath(), other + chosen);
  }

  // A folder whose name is not UTF-8 comes back with its bytes, chosen in
  // the tree or set as the start.
  void aNameThatIsNotUtf8ComesBackByteExact()
  {
    const QByteArray raw = QFile::encodeName(shellTestHome()) + "/web/dir\xC3(x";
    // mkdir takes the raw bytes, so the name reaches the disk without passing through QString.
    QVERIFY(mkdir(raw.constData(), 0755) == 0);
    const auto clean = qScopeGuard([&] { rmdir(raw.constData()); });
    TPTFolderBrowseDlg dialog;
    dialog.SetFolderPath(shellTestHome() + QStringLiteral("/web"));
    TPTDialog::setModalRunner([&](QDialog& form) {
      auto& f = static_cast<TPTFrmFolderBrowseDlg&>(form);
      QTreeWidgetItem* web = f.PTShellTree1->currentItem();
      f.PTShellTree1->FillNode(web);
      // The child is found by its on-disk bytes, since its text cannot show them exactly.
      for (int i = 0; i < web->childCount(); ++i)
        if (TPTCustomShellTree::DataOf(web->child(i))->PathBytes() == raw)
          f.PTShellTree1->setCurrentItem(web->child(i));
      return int(QDialog::Accepted);
    });
    QVERIFY(dialog.Execute());
    QCOMPARE(dialog.GetFolderPathBytes(), raw);

    // Set as the start and accepted unchanged, the same bytes must come back.
    dialog.SetFolderPathBytes(raw);
    TPTDialog::setModalRunner([](QDialog&) { return int(QDialog::Accepted); });
    QVERIFY(dialog.Execute());
    QCOMPARE(dialog.GetFolderPathBytes(), raw);
  }

private:
  std::shared_ptr<platform::RecordingDialogs> m_dialogs;
};

VELMISH_SHELL_TEST_MAIN(FolderBrowseTest)
#include "FolderBrowseTest.moc"
