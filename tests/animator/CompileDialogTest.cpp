// The compile dialog's copy folder taken from the folder-browse dialog: a
// folder whose name is not UTF-8 is started at, chosen and copied into by
// its bytes.
#include "HostProcess.h"
#include "TestEnvironment.h"

#include "animator/TfrmAnimator.h"
#include "animator/TfrmCompile.h"
#include "platform/Dialogs.h"
#include "shell/FolderBrowseDlg.h"

#include <cstring>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isDir(const QByteArray& path)
{
  struct stat st {};
  return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isFile(const QByteArray& path)
{
  struct stat st {};
  return ::stat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// The child of a node whose folder has these bytes, its children filled.
QTreeWidgetItem* childWithBytes(shell::TPTCustomShellTree& tree, QTreeWidgetItem* parent,
                                const QByteArray& bytes)
{
  tree.FillNode(parent);
  for (int i = 0; parent && i < parent->childCount(); ++i)
    if (shell::TPTCustomShellTree::DataOf(parent->child(i))->PathBytes() == bytes)
      return parent->child(i);
  return nullptr;
}

} // namespace

class TestCompileDialog : public QObject {
  Q_OBJECT

private slots:
  void aFolderThatIsNotUtf8IsKeptByteExact();
};

void TestCompileDialog::aFolderThatIsNotUtf8IsKeptByteExact()
{
  QTemporaryDir dir;
  const QString page = dir.filePath("site/index.htm");
  QDir().mkpath(dir.filePath("site"));
  QFile pageFile(page);
  QVERIFY(pageFile.open(QIODevice::WriteOnly));
  pageFile.write("<html><body></body></html>");
  pageFile.close();
  HostProcess host;
  host.detachOutput();
  QVERIFY(host.start({"--document", page, "--log", dir.filePath("host.log")}));
  auto dialogs = std::make_shared<platform::RecordingDialogs>();
  platform::Dialogs::setInstance(dialogs);
  const auto restore = qScopeGuard([] {
    platform::Dialogs::setInstance(nullptr);
    shell::TPTDialog::setModalRunner(nullptr);
  });

  const QByteArray base = QFile::encodeName(dir.path());
  const QByteArray odd = base + "/dir\xC3(x";
  const QByteArray inner = odd + "/inner";
  QVERIFY(::mkdir(odd.constData(), 0755) == 0);
  QVERIFY(::mkdir(inner.constData(), 0755) == 0);
  // QTemporaryDir cannot remove a name that is not UTF-8.
  const auto removeOdd = qScopeGuard([&] {
    for (const QByteArray& folder : {inner, odd})
      if (DIR* d = ::opendir(folder.constData())) {
        while (dirent* e = ::readdir(d))
          if (e->d_name[0] != '.' && std::strcmp(e->d_name, "inner") != 0)
            ::unlink((folder + '/' + e->d_name).constData());
        ::closedir(d);
      }
    ::rmdir(inner.constData());
    ::rmdir(odd.constData());
  });

  TfrmAnimator animator;
  TfrmCompile compile(&animator);
  compile.txtCopyDir->setText(dir.path() + "/");

  // The user opens the folder without a UTF-8 name, picks the one inside
  // and presses OK.
  QByteArray started;
  shell::TPTDialog::setModalRunner([&](QDialog& form) {
    auto& f = static_cast<shell::TPTFrmFolderBrowseDlg&>(form);
    started = compile.pFolder->GetFolderPathBytes();
    f.show();
    QTreeWidgetItem* at = f.PTShellTree1->currentItem();
    QTreeWidgetItem* node = childWithBytes(*f.PTShellTree1, at, odd);
    node = childWithBytes(*f.PTShellTree1, node, inner);
    if (node)
      f.PTShellTree1->setCurrentItem(node);
    QTest::mouseClick(f.OkBtn, Qt::LeftButton);
    return f.result();
  });
  compile.btnBrowseDirClick();
  QCOMPARE(started, base);
  QCOMPARE(compile.pFolder->GetFolderPathBytes(), inner);

  // Browsing again starts in the folder above the chosen one, by its bytes.
  shell::TPTDialog::setModalRunner([&](QDialog&) {
    started = compile.pFolder->GetFolderPathBytes();
    return int(QDialog::Rejected);
  });
  compile.btnBrowseDirClick();
  QCOMPARE(started, odd);

  // The class files land in that very folder.
  dialogs->answers = {int(platform::mrYes)};
  compile.btnCopyFilesClick();
  QVERIFY2(isFile(inner + "/WrappingLabel.class"), qPrintable(dialogs->texts().join('\n')));
  QVERIFY(dialogs->texts().last().startsWith("2 files copied to "));
  QVERIFY(isDir(odd));
  QVERIFY(!isDir(base + "/dir\xEF\xBF\xBD(x")); // nothing made under a mangled name

  // The user edits the shown name (takes the last folder off): its escapes
  // still stand for the folder's bytes, never for a name taken literally.
  QTest::keyClick(compile.txtCopyDir, Qt::Key_End);
  for (int i = 0; i < int(strlen("/inner")); ++i)
    QTest::keyClick(compile.txtCopyDir, Qt::Key_Backspace);
  QVERIFY(compile.txtCopyDir->text().endsWith("(x"));
  dialogs->answers = {int(platform::mrYes)};
  compile.btnCopyFilesClick();
  QVERIFY2(isFile(odd + "/WrappingLabel.class"), qPrintable(dialogs->texts().join('\n')));
  QVERIFY(!isDir(base + "/dir\\xC3(x"));
}

VELMISH_TEST_MAIN(TestCompileDialog)
#include "CompileDialogTest.moc"
