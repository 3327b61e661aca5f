/*
 * Notes a key or wheel turn only when the base slider's handling actually changed the value.
 */
#include "buttonsmith/CompressionSlider.h"

#include <QKeyEvent>
#include <QWheelEvent>

namespace buttonsmith {

void CompressionSlider::keyPressEvent(QKeyEvent* event)
{
  const int before = value();
  TMouseTrackBar::keyPressEvent(event);
  // Kept until takeMovingKey removes it on release.
  if (value() != before)
    m_moving.insert(event->key());
}

void CompressionSlider::wheelEvent(QWheelEvent* event)
{
  const int before = value();
  TMouseTrackBar::wheelEvent(event);
  if (value() != before && wheelMoved)
    wheelMoved();
}

} // namespace buttonsmith
