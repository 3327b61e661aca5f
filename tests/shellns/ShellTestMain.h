#pragma once

// The shell tests' private world: besides the suite's own folders (settings,
// runtime, XDG config and data, so the trash is in a temporary folder too),
// HOME is a temporary folder with a Desktop, so nothing of the real user's is
// seen or changed.
#include <TestEnvironment.h>

#include <shell/ShellMenu.h>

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

// Records the programs the shell would start.
class FakeStarter : public shell::ProcessStarter {
public:
  QList<QStringList> started;
  bool answer = true;
  bool startDetached(const QString& program, const QStringList& arguments) override
  {
    started.append(QStringList{program} + arguments);
    return answer;
  }
};

// Records the menus the shell would show and answers with a command id.
class FakeMenuRunner : public shell::MenuRunner {
public:
  int answer = 0;
  QList<QList<shell::ShellMenuItem>> menus;
  int run(const QList<shell::ShellMenuItem>& items, const QList<shell::SendToEntry>&, QPoint,
          const std::function<void(const QString&)>&, QWidget*) override
  {
    menus.append(items);
    return answer;
  }
  QStringList lastCaptions() const
  {
    QStringList out;
    for (const shell::ShellMenuItem& i : menus.last())
      if (!i.separator)
        out.append(i.caption);
    return out;
  }
};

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
