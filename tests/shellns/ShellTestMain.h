#pragma once

// The shell's view tests: the core's private world (ShellCoreTestMain.h)
// with a QApplication, and helpers for menus, drags and mouse input.
#include "ShellCoreTestMain.h"

#include <shell/DragDrop.h>
#include <shell/ShellMenu.h>
#include <shell/core/ShellData.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QMimeData>
#include <QMouseEvent>
#include <QTreeWidgetItem>

#include <functional>
#include <utility>

// A path as the absolute, percent-encoded file URL programs are handed.
inline QString fileUrl(const QString& path)
{
  return QStringLiteral("file://") +
         QString::fromLatin1(QFile::encodeName(path).toPercentEncoding("/"));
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

// Records the drags the views start, instead of running them; `during`
// runs in the drag's place, with the dragged data in `data`.
class RecordingDrag : public shell::DragRunner {
public:
  QList<Qt::DropActions> allowed;
  QList<QByteArray> uris;
  QList<Qt::MouseButton> buttons;
  std::function<void()> during;
  QMimeData* data = nullptr;
  Qt::DropAction run(QWidget*, QMimeData* dragged, Qt::DropActions a, Qt::MouseButton b) override
  {
    allowed.append(a);
    uris.append(dragged->data(shell::kMimeUriList));
    buttons.append(b);
    data = dragged;
    if (during)
      during();
    data = nullptr;
    delete dragged;
    return Qt::IgnoreAction;
  }
};

// Records the menus the shell would show and answers with a command id.
class FakeMenuRunner : public shell::MenuRunner {
public:
  int answer = 0;
  QList<QList<shell::ShellMenuItem>> menus;
  QList<QPoint> places; // where each menu was asked to open (screen)
  int run(const QList<shell::ShellMenuItem>& items, const QList<shell::SendToEntry>&, QPoint at,
          const std::function<void(const QString&)>&, QWidget*) override
  {
    menus.append(items);
    places.append(at);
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

// Mouse input as the window system delivers it to a view's viewport: the
// buttons held travel with every move, so a press and moves start drags.
inline void sendMouse(QWidget* target, QEvent::Type type, QPoint at, Qt::MouseButton button,
                      Qt::MouseButtons held, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
  QMouseEvent e(type, QPointF(at), QPointF(target->mapToGlobal(at)), button, held, mods);
  QApplication::sendEvent(target, &e);
}

// A press at `from`, moves in steps to `to` with the button held, and (when
// `release`) the release there.
inline void pressMoveRelease(QWidget* target, Qt::MouseButton button, QPoint from, QPoint to,
                             bool release = true)
{
  sendMouse(target, QEvent::MouseButtonPress, from, button, button);
  for (int i = 1; i <= 4; ++i)
    sendMouse(target, QEvent::MouseMove, from + (to - from) * i / 4, Qt::NoButton, button);
  if (release)
    sendMouse(target, QEvent::MouseButtonRelease, to, button, Qt::NoButton);
}


// Closes every real message box as the user would, by Enter, by a click on
// its OK button (or, without one, on the button Escape stands for) or by
// Escape, once the box has been shown (the close is queued, so it runs inside
// the box's own loop). Keeps the texts shown; `onShown` runs first, in the
// box's loop, for input that arrives while the box is up.
class MessageBoxCloser : public QObject {
public:
  enum How { Enter, Mouse, Escape };
  explicit MessageBoxCloser(How how) : how(how) { qApp->installEventFilter(this); }
  explicit MessageBoxCloser(bool byMouse) : MessageBoxCloser(byMouse ? Mouse : Enter) {}
  How how;
  QStringList texts;
  std::function<void()> onShown;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    auto* box = qobject_cast<QMessageBox*>(watched);
    if (box && event->type() == QEvent::Show && !m_pending.contains(box)) {
      texts.append(box->text());
      m_pending.append(box);
      QPointer<QMessageBox> guarded(box);
      QMetaObject::invokeMethod(
          this,
          [this, guarded] {
            m_pending.removeAll(guarded.data());
            if (!guarded)
              return;
            if (onShown)
              std::exchange(onShown, nullptr)();
            if (how == Mouse) {
              QAbstractButton* button = guarded->button(QMessageBox::Ok);
              QTest::mouseClick(button ? button : guarded->escapeButton(), Qt::LeftButton);
            } else {
              QTest::keyClick(guarded, how == Enter ? Qt::Key_Return : Qt::Key_Escape);
            }
          },
          Qt::QueuedConnection);
    }
    return false;
  }

private:
  QList<QObject*> m_pending;
};

#define VELMISH_SHELL_TEST_MAIN(TestObject)                                                        \
  int main(int argc, char* argv[])                                                                 \
  {                                                                                                \
    installShellTestEnvironment();                                                                 \
    QApplication app(argc, argv);                                                                  \
    app.setAttribute(Qt::AA_Use96Dpi, true);                                                       \
    TestObject tc;                                                                                 \
    QTEST_SET_MAIN_SOURCE_PATH                                                                     \
    return QTest::qExec(&tc, argc, argv);                                                          \
  }
