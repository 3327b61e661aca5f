#include "buttonsmith/CompressionSlider.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QtGui/qguiapplication_platform.h>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

#include <cstdlib>

namespace buttonsmith {

bool KeyStillHeld(const QKeyEvent& release)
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

void CompressionSlider::keyPressEvent(QKeyEvent* event)
{
  const int before = value();
  TMouseTrackBar::keyPressEvent(event);
  if (value() != before)
    m_moving.insert(event->key());
}

void CompressionSlider::keyReleaseEvent(QKeyEvent* event)
{
  if (!event->isAutoRepeat() && keyHeld && keyHeld(*event)) {
    // A repeat all the same: the bar hears of no release.
    QSlider::keyReleaseEvent(event);
    return;
  }
  TMouseTrackBar::keyReleaseEvent(event);
}

void CompressionSlider::wheelEvent(QWheelEvent* event)
{
  const int before = value();
  TMouseTrackBar::wheelEvent(event);
  if (value() != before && wheelMoved)
    wheelMoved();
}

} // namespace buttonsmith
