#pragma once

// The shell tests' private world: besides the suite's own folders (settings,
// runtime, XDG config and data, so the trash is in a temporary folder too),
// HOME is a temporary folder with a Desktop, so nothing of the real user's is
// seen or changed. The core's tests run with this alone (no widgets).
#include <TestEnvironment.h>

#include <QCoreApplication>
#include <QDir>
#include <QtTest>

inline QString shellTestHome()
{
  return TestEnvironment::root() + QStringLiteral("/home");
}

inline void installShellTestEnvironment()
{
  TestEnvironment::install();
  QDir().mkpath(shellTestHome() + QStringLiteral("/Desktop"));
  qputenv("HOME", shellTestHome().toLocal8Bit());
  qputenv("XDG_RUNTIME_DIR", (TestEnvironment::root() + "/runtime").toLocal8Bit());
}

#define VELMISH_SHELL_CORE_TEST_MAIN(TestObject)                                                   \
  int main(int argc, char* argv[])                                                                 \
  {                                                                                                \
    installShellTestEnvironment();                                                                 \
    QCoreApplication app(argc, argv);                                                              \
    TestObject tc;                                                                                 \
    QTEST_SET_MAIN_SOURCE_PATH                                                                     \
    return QTest::qExec(&tc, argc, argv);                                                          \
  }
