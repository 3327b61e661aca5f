#pragma once

#include "core/ShellNamespace.h"

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QRect>

#include <functional>
#include <memory>

class QAbstractScrollArea;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;
class QMouseEvent;
class QWidget;

namespace shell {

// Key-state bits and drop effects with the platform's values.
enum : unsigned {
  MK_LBUTTON = 0x1,
  MK_RBUTTON = 0x2,
  MK_SHIFT = 0x4,
  MK_CONTROL = 0x8,
  MK_MBUTTON = 0x10,
  MK_ALT = 0x20
};
enum : unsigned {
  DROPEFFECT_NONE = 0,
  DROPEFFECT_COPY = 1,
  DROPEFFECT_MOVE = 2,
  DROPEFFECT_LINK = 4,
  DROPEFFECT_SCROLL = 0x80000000u
};
constexpr HRESULT DRAGDROP_S_DROP = 0x00040100;
constexpr HRESULT DRAGDROP_S_CANCEL = 0x00040101;
constexpr HRESULT DRAGDROP_S_USEDEFAULTCURSORS = 0x00040102;

unsigned keyStateFrom(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers);
unsigned effectsFrom(Qt::DropActions actions);
Qt::DropAction dropActionFrom(unsigned effect);
Qt::DropActions dropActionsFrom(unsigned effects);

// The drop source's rules: the mask of the button that started the drag;
// Escape or another mouse button cancels, releasing the drag button drops.
unsigned DragButtonMask(Qt::MouseButton button);
HRESULT QueryContinueDrag(bool escapePressed, unsigned keyState, unsigned buttonMask);
inline HRESULT GiveFeedback()
{
  return DRAGDROP_S_USEDEFAULTCURSORS;
}

// The effects every item of dragged data allows: the items' copy, move and
// link attributes in their folder, or all three for data without the shell's
// item list. A broken item list allows nothing. Raises the shell-error
// exception when the folder or its items cannot be asked.
unsigned AllowedDropEffects(const QMimeData* data);

// The scroll step of a drag at a client point: -1, 0 or 1 per axis (26
// pixels from the left and right edges, 20 from the top and bottom).
QPoint dragScrollDirection(QPoint clientPoint, QRect clientRect);
// At most one step every 200 ms, the first 200 ms after entering.
class DragScrollClock {
public:
  void enter(qint64 nowMs) { m_last = nowMs; }
  bool due(qint64 nowMs)
  {
    if (nowMs - m_last <= 200)
      return false;
    m_last = nowMs;
    return true;
  }

private:
  qint64 m_last = 0;
};

// The shell's drop target of a folder (or of an item that is a folder, or a
// link to one, or a program entry): it decides the effect from the held keys
// and the source's offer, and on a drop copies, moves, links or runs, and
// answers only the action it performed. A right-button drop asks which.
class ShellDropTarget {
public:
  // Nothing when the item cannot take a drop.
  static std::unique_ptr<ShellDropTarget> forItem(ShellFolderPtr parent, const IdList& item);
  static std::unique_ptr<ShellDropTarget> forFolder(ShellFolderPtr folder);

  HRESULT DragEnter(const QMimeData* data, unsigned keyState, QPoint screenPoint, unsigned& effect);
  HRESULT DragOver(unsigned keyState, QPoint screenPoint, unsigned& effect);
  void DragLeave();
  HRESULT Drop(const QMimeData* data, unsigned keyState, QPoint screenPoint, unsigned& effect);

  const QByteArray& path() const { return m_path; }
  // Why a drag of the current data is refused here, or nothing.
  QString refusal(unsigned keyState) const;

private:
  ShellDropTarget(QByteArray path, bool program) : m_path(std::move(path)), m_program(program) {}
  unsigned chooseEffect(unsigned keyState, unsigned offered) const;
  QList<QByteArray> sources(const QMimeData* data) const;

  QByteArray m_path;
  bool m_program;
  const QMimeData* m_data = nullptr;
};

// The desktop's drop target: its folder on disk.
std::unique_ptr<ShellDropTarget> PTDesktopDropTarget();

// Runs a drop handler so that no exception crosses Qt's drag loop: its text
// is shown and nothing is dropped.
void showDropError(const std::exception& e);
template <typename F> HRESULT guardedDropCall(unsigned& effect, F f)
{
  try {
    return f();
  } catch (const std::exception& e) {
    effect = DROPEFFECT_NONE;
    showDropError(e);
    return E_FAIL;
  }
}

// The Qt side of a view's drop handling: the events' buttons, keys and
// points become the handlers' key state and screen points, the answer
// becomes the event's drop action; no exception crosses Qt's drag loop.
using DropEnterHandler = std::function<HRESULT(const QMimeData* data, unsigned keyState,
                                               QPoint screen, unsigned& effect)>;
using DropOverHandler = std::function<HRESULT(unsigned keyState, QPoint screen, unsigned& effect)>;
void handleDragEnter(QAbstractScrollArea* view, QDragEnterEvent* event, bool acceptsDrops,
                     const DropEnterHandler& enter);
void handleDragMove(QAbstractScrollArea* view, QDragMoveEvent* event, const DropOverHandler& over);
void handleDrop(QAbstractScrollArea* view, QDropEvent* event, const DropEnterHandler& drop);
// A drag left the view (or was released where it was refused).
void handleDragLeave(QWidget* view);
// One line of drag scrolling towards the edge the client point is near.
void dragScrollStep(QAbstractScrollArea* view, QPoint clientPoint);

// How a drag is run: QDrag unless a test puts its own runner here.
class DragRunner {
public:
  virtual ~DragRunner() = default;
  virtual Qt::DropAction run(QWidget* source, QMimeData* data, Qt::DropActions allowed,
                             Qt::MouseButton button) = 0;
  static DragRunner& instance();
  static void setInstance(std::shared_ptr<DragRunner> runner);
};

} // namespace shell
