#include "MouseTrackBar.h"

#include <QKeyEvent>
#include <QMouseEvent>

TMouseTrackBar::TMouseTrackBar(QWidget* parent) : TMouseTrackBar(Qt::Horizontal, parent) {}

TMouseTrackBar::TMouseTrackBar(Qt::Orientation orientation, QWidget* parent) : QSlider(parent)
{
  setRange(0, 10);
  setPageStep(2);
  setSingleStep(1);
  setTickInterval(1);
  setFocusPolicy(Qt::StrongFocus);
  setOrientation(orientation);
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

void TMouseTrackBar::keyReleaseEvent(QKeyEvent* event)
{
  QSlider::keyReleaseEvent(event);
  if (!event->isAutoRepeat())
    emit keyUp(event->key(), event->modifiers());
}
