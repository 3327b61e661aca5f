// The folder-browse dialog as a program, to look at under a real X server:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/tests/folderbrowse_demo [folder]
// Prints the chosen folder, or nothing when cancelled.
#include <shell/FolderBrowseDlg.h>

#include <platform/Application.h>

#include <QDir>

#include <cstdio>

int main(int argc, char* argv[])
{
  platform::Application app(argc, argv);
  app.setTitle(QStringLiteral("Animator"));
  shell::TPTFolderBrowseDlg dialog;
  dialog.SetFolderPath(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::homePath());
  if (dialog.Execute())
    std::printf("%s\n", qPrintable(dialog.GetFolderPath()));
  return 0;
}
