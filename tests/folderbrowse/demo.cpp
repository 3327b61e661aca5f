// The folder-browse dialog as a program, to look at under a real X server:
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/tests/folderbrowse_demo [folder]
// Prints the chosen folder's bytes as they are on disk, or nothing when
// cancelled; the starting folder is taken byte for byte too.
#include <shell/FolderBrowseDlg.h>

#include <platform/Application.h>

#include <QDir>
#include <QFile>

#include <cstdio>

int main(int argc, char* argv[])
{
  platform::Application app(argc, argv);
  app.setTitle(QStringLiteral("Animator"));
  shell::TPTFolderBrowseDlg dialog;
  dialog.SetFolderPathBytes(argc > 1 ? QByteArray(argv[1]) : QFile::encodeName(QDir::homePath()));
  if (dialog.Execute()) {
    const QByteArray chosen = dialog.GetFolderPathBytes() + '\n';
    std::fwrite(chosen.constData(), 1, size_t(chosen.size()), stdout);
  }
  return 0;
}
