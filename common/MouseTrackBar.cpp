#include "MouseTrackBar.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>
#include <QtGui/qguiapplication_platform.h>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

#include <cstdlib>

TMouseTrackBar::TMouseTrackBar(QWidget* parent) : TMouseTrackBar(Qt::Horizontal, parent) {}

TMouseTrackBar::TMouseTrackBar(Qt::Orientation orientation, QWidget* parent) : QSlider(parent)
{
  setRange(0, 10);
  setPageStep(2);
  setSingleStep(1);
  setTickInterval(1);
  setFocusPolicy(Qt::StrongFocus);
  setOrientation(orientation);
  m_wheelRun = new QTimer(this);
  m_wheelRun->setSingleShot(true);
  m_wheelRun->setInterval(WheelRunEnd);
  connect(m_wheelRun, &QTimer::timeout, this, &TMouseTrackBar::Settle);
}

void TMouseTrackBar::setOrientation(Qt::Orientation orientation)
{
  QSlider::setOrientation(orientation);
  const bool vertical = orientation == Qt::Vertical;
  setInvertedAppearance(vertical);
  setInvertedControls(vertical);
}

void TMouseTrackBar::mousePressEvent(QMouseEvent* event)
{
  QSlider::mousePressEvent(event);
  const QPoint p = event->position().toPoint();
  emit mouseDown(event->button(), event->modifiers(), p.x(), p.y());
}

void TMouseTrackBar::mouseMoveEvent(QMouseEvent* event)
{
  QSlider::mouseMoveEvent(event);
  const QPoint p = event->position().toPoint();
  emit mouseMove(event->modifiers(), p.x(), p.y());
}

void TMouseTrackBar::mouseReleaseEvent(QMouseEvent* event)
{
  // A press on the track pages the bar and keeps paging while held; the
  // release ends that first, so the position reported is final.
  QSlider::mouseReleaseEvent(event);
  setRepeatAction(SliderNoAction);
  const QPoint p = event->position().toPoint();
  emit mouseUp(event->button(), event->modifiers(), p.x(), p.y());
}

void TMouseTrackBar::keyPressEvent(QKeyEvent* event)
{
  // The plain slider turns some keys round with the orientation; the track
  // bar does not.
  SliderAction action = SliderNoAction;
  switch (event->key()) {
  case Qt::Key_Left:
  case Qt::Key_Up:
    action = SliderSingleStepSub;
    break;
  case Qt::Key_Right:
  case Qt::Key_Down:
    action = SliderSingleStepAdd;
    break;
  case Qt::Key_PageUp:
    action = SliderPageStepSub;
    break;
  case Qt::Key_PageDown:
    action = SliderPageStepAdd;
    break;
  case Qt::Key_Home:
    action = SliderToMinimum;
    break;
  case Qt::Key_End:
    action = SliderToMaximum;
    break;
  default:
    QSlider::keyPressEvent(event);
    return;
  }
  const int before = value();
  triggerAction(action);
  if (value() != before)
    m_movingKeys.insert(event->key());
  event->accept();
}

bool TMouseTrackBar::KeyStillHeld(const QKeyEvent& release)
{
#if QT_CONFIG(xcb)
  // The server has sent the press of a repeat before it answers, so the
  // keyboard's state says what the events still on their way will.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  const quint32 code = release.nativeScanCode();
  if (!x11 || !x11->connection() || code == 0 || code > 255)
    return false;
  xcb_connection_t* c = x11->connection();
  xcb_query_keymap_reply_t* reply = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
  if (!reply)
    return false;
  const bool down = (reply->keys[code / 8] >> (code % 8)) & 1;
  std::free(reply);
  return down;
#else
  Q_UNUSED(release);
  return false;
#endif
}

void TMouseTrackBar::keyReleaseEvent(QKeyEvent* event)
{
  QSlider::keyReleaseEvent(event);
  // A repeat, marked or not, is no release: the key is let go once.
  if (event->isAutoRepeat() || (keyHeld && keyHeld(*event)))
    return;
  emit keyUp(event->key(), event->modifiers());
  if (m_movingKeys.contains(event->key()))
    Settle();
}

void TMouseTrackBar::wheelEvent(QWheelEvent* event)
{
  const int before = value();
  QSlider::wheelEvent(event);
  if (value() != before) {
    m_wheelMoved = true;
    m_wheelRun->start();
  }
  if (event->phase() == Qt::ScrollEnd && m_wheelMoved)
    Settle();
}

void TMouseTrackBar::focusOutEvent(QFocusEvent* event)
{
  QSlider::focusOutEvent(event);
  // The rest of a held key goes elsewhere; the move ends here.
  Settle();
}

void TMouseTrackBar::Settle()
{
  m_wheelRun->stop();
  if (!MovePending())
    return;
  m_movingKeys.clear();
  m_wheelMoved = false;
  emit moveEnded();
}
