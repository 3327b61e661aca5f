#pragma once

#include "platform/AltKeys.h"

#include <QString>
#include <QTemporaryDir>

class QCoreApplication;
namespace platform {
void scaleFormsWhenShown(QCoreApplication* app);
}

// Points every per-user location (settings, runtime sockets, config and data
// folders, temporary folder) at a private temporary folder, so tests never
// touch the user's real files and ctest can run areas in parallel.
// Call before the QApplication exists; VELMISH_TEST_MAIN does.
class TestEnvironment {
public:
  static void install();
  static QString root();   // the private folder itself
  static QString binDir(); // where the built programs and their data are
  static QString libDir(); // where the image libraries are
  static QString sourceDir();
};

// Forms are checked against the pixels they are laid out in: tests use the
// face the layouts are measured with (installed by scripts/install-deps, and
// at scale 1 for it) whatever the desktop's default face is, and scale forms
// as the programs do. A template, so tests without widgets need no GUI.
template <class App> void useLayoutFace(App& app)
{
  auto font = App::font();
  font.setFamilies({QStringLiteral("DejaVu Sans")});
  app.setFont(font);
  platform::scaleFormsWhenShown(&app);
}

// Like QTEST_MAIN, with the private environment set up first and the key
// handling every program of the suite installs on its application.
#define VELMISH_TEST_MAIN(TestObject)                                                              \
  int main(int argc, char* argv[])                                                                 \
  {                                                                                                \
    TestEnvironment::install();                                                                    \
    QApplication app(argc, argv);                                                                  \
    platform::refuseUnclaimedAltKeys(&app);                                                        \
    app.setAttribute(Qt::AA_Use96Dpi, true);                                                       \
    useLayoutFace(app);                                                                            \
    TestObject tc;                                                                                 \
    QTEST_SET_MAIN_SOURCE_PATH                                                                     \
    return QTest::qExec(&tc, argc, argv);                                                          \
  }
