// A shell tree and a shell list side by side, to look at under a real X
// server:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/tests/shelllist_demo [folder]
#include <shell/FramedPanel.h>
#include <shell/ShellList.h>
#include <shell/ShellTree.h>

#include <platform/Application.h>

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QSplitter>

int main(int argc, char* argv[])
{
  platform::Application app(argc, argv);
  app.setTitle(QStringLiteral("Animator"));
  QSplitter window;
  window.setWindowTitle(QStringLiteral("Shell tree and list"));
  auto* left = new shell::TPTPane;
  auto* right = new shell::TPTPane;
  auto* tree = new shell::TPTShellTree;
  auto* list = new shell::TPTShellList;
  for (auto [pane, view] : {std::pair<QWidget*, QWidget*>{left, tree}, {right, list}}) {
    auto* layout = new QHBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    window.addWidget(pane);
  }
  list->SetShellTree(tree);
  shell::TPTShellLocator base;
  tree->SetBaseFolder(&base);
  shell::TPTShellLocator start;
  // The folder's bytes as given: a name that is not UTF-8 opens too.
  start.SetPathBytes(argc > 1 ? QByteArray(argv[1]) : QFile::encodeName(QDir::homePath()));
  tree->SetFolder(&start);
  window.setSizes({280, 560});
  window.resize(860, 520);
  window.show();
  return app.run();
}
