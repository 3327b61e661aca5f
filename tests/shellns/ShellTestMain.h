#pragma once

// The shell tests' private world: besides the suite's own folders (settings,
// runtime, XDG config and data, so the trash is in a temporary folder too),
// HOME is a temporary folder with a Desktop, so nothing of the real user's is
// seen or changed.
#include <TestEnvironment.h>

#include <QApplication>
#include <QDir>
#include <QTreeWidgetItem>
#include <QtTest>

inline QString shellTestHome()
{
  return TestEnvironment::root() + QStringLiteral("/home");
}

// The child of a tree node with this caption, and the captions of its children.
inline QTreeWidgetItem* childNamed(QTreeWidgetItem* parent, const QString& text)
{
  for (int i = 0; parent && i < parent->childCount(); ++i)
    if (parent->child(i)->text(0) == text)
      return parent->child(i);
  return nullptr;
}

inline QStringList childTexts(QTreeWidgetItem* parent)
{
  QStringList out;
  for (int i = 0; parent && i < parent->childCount(); ++i)
    out.append(parent->child(i)->text(0));
  return out;
}

#define VELMISH_SHELL_TEST_MAIN(TestObject)                                                        \
  int main(int argc, char* argv[])                                                                 \
  {                                                                                                \
    TestEnvironment::install();                                                                    \
    QDir().mkpath(shellTestHome() + QStringLiteral("/Desktop"));                                   \
    qputenv("HOME", shellTestHome().toLocal8Bit());                                                \
    qputenv("XDG_RUNTIME_DIR", (TestEnvironment::root() + "/runtime").toLocal8Bit());              \
    QApplication app(argc, argv);                                                                  \
    app.setAttribute(Qt::AA_Use96Dpi, true);                                                       \
    TestObject tc;                                                                                 \
    QTEST_SET_MAIN_SOURCE_PATH                                                                     \
    return QTest::qExec(&tc, argc, argv);                                                          \
  }
