// Writes the tool list's example pages (and their images) into a folder.
#include "jsk/ExamplePages.h"

#include <QDir>
#include <QGuiApplication>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char* argv[])
{
  // Set before the QGuiApplication is made, so the images can be drawn with no display attached.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // Exit code 2 means wrong usage; 1 means the folder could not be created or a file could not be
  // written.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const QDir folder(QString::fromLocal8Bit(argv[1]));
  if (!folder.exists() && !QDir().mkpath(folder.path())) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  try {
    for (const jsk::ExampleFile& f : jsk::BuildExamplePages()) {
      const QString path = folder.filePath(f.name);
      // An entry with an image is saved as PNG under its name; any other entry writes its bytes
      // unchanged.
      if (!f.image.isNull()) {
        if (!f.image.save(path, "PNG")) {
          std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
          return 1;
        }
        continue;
      }
      // QSaveFile writes to a temporary file and puts it in place only on commit, so a short write
      // leaves no partial page; the first failure ends the run.
      QSaveFile out(path);
      if (!out.open(QIODevice::WriteOnly) || out.write(f.bytes) != f.bytes.size() ||
          !out.commit()) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path),
                     qPrintable(out.errorString()));
        return 1;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
