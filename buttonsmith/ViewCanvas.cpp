/*
 * Shows the form's view at the image's size and passes the mouse to the form's handlers.
 * composed() takes the view's W by H picture and XORs on the crop frame's outline, and the text
 * box's outline only while it is being dragged. A press picks a target (text box, crop frame,
 * picture or nothing) and keeps it until every button is up, so a drag stays with one handler even
 * off its shape. Shape positions are passed relative to the shape's top-left corner. Each mouse
 * event ends with a cursor update and refresh(), which resizes the widget to the form's W and H.
 */
#include "buttonsmith/ViewCanvas.h"

#include "buttonsmith/TForm1.h"

#include <QMouseEvent>
#include <QPainter>

namespace buttonsmith {

ViewCanvas::ViewCanvas(TForm1* form, QWidget* parent) : QWidget(parent), m_form(form)
{
  // Tracking sends moves with no button held, so the cursor changes as the pointer hovers over the
  // shapes.
  setMouseTracking(true);
  // paintEvent fills every pixel itself, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QImage ViewCanvas::composed() const
{
  QImage image = m_form->viewImage();
  if (image.isNull())
    return image;
  QPainter p(&image);
  // The outlines invert what lies under them, so they show on any picture.
  p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
  p.setBrush(Qt::NoBrush);
  if (m_form->m_shape1Visible && m_form->m_shape1Dragging) {
    p.setPen(QPen(Qt::white, 1, Qt::DashLine));
    // A one-pixel drawRect reaches one pixel past the right and bottom, so a 10 by 10 box shrunk
    // to 9 by 9 outlines pixels 0 to 9.
    p.drawRect(m_form->m_shape1.adjusted(0, 0, -1, -1));
  }
  if (m_form->m_shape2Visible) {
    p.setPen(QPen(Qt::white, 1, Qt::DotLine));
    p.drawRect(m_form->m_shape2.adjusted(0, 0, -1, -1));
  }
  return image;
}

void ViewCanvas::refresh()
{
  const QSize size(m_form->m_w, m_form->m_h);
  if (this->size() != size)
    resize(size);
  update();
}

void ViewCanvas::paintEvent(QPaintEvent*)
{
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  p.drawImage(0, 0, composed());
}

ViewCanvas::Target ViewCanvas::targetAt(QPoint pos) const
{
  const bool inShape1 = m_form->m_shape1Visible && m_form->m_shape1.contains(pos);
  const bool inShape2 = m_form->m_shape2Visible && m_form->m_shape2.contains(pos);
  // Where the shapes overlap, m_shape2Front decides which one gets the mouse.
  if (inShape1 && inShape2)
    return m_form->m_shape2Front ? Target::Shape2 : Target::Shape1;
  if (inShape2)
    return Target::Shape2;
  if (inShape1)
    return Target::Shape1;
  if (pos.x() >= 0 && pos.y() >= 0 && pos.x() < m_form->m_w && pos.y() < m_form->m_h)
    return Target::Image;
  return Target::None;
}

void ViewCanvas::updateCursor(Target target)
{
  switch (target) {
  case Target::Shape1:
    setCursor(m_form->m_shape1Cursor);
    break;
  case Target::Shape2:
    setCursor(m_form->m_shape2Cursor);
    break;
  case Target::Image:
    setCursor(m_form->m_imageCursor);
    break;
  case Target::None:
    unsetCursor();
    break;
  }
}

void ViewCanvas::mousePressEvent(QMouseEvent* event)
{
  const QPoint pos = event->position().toPoint();
  // A press while another button is still held goes to the target already captured.
  if (m_captured == Target::None)
    m_captured = targetAt(pos);
  switch (m_captured) {
  case Target::Shape1:
    if (event->button() == Qt::LeftButton)
      m_form->Shape1MouseDown(pos.x() - m_form->m_shape1.left(), pos.y() - m_form->m_shape1.top());
    break;
  case Target::Shape2:
    m_form->Shape2MouseDown(pos.x() - m_form->m_shape2.left(), pos.y() - m_form->m_shape2.top());
    break;
  case Target::Image:
    m_form->Image1MouseDown(pos.x(), pos.y());
    break;
  case Target::None:
    break;
  }
  updateCursor(m_captured);
  refresh();
}

void ViewCanvas::mouseMoveEvent(QMouseEvent* event)
{
  const QPoint pos = event->position().toPoint();
  // While a button is held the captured target keeps the moves, even outside it; otherwise the
  // target under the pointer gets them.
  const Target target =
      event->buttons() != Qt::NoButton && m_captured != Target::None ? m_captured : targetAt(pos);
  switch (target) {
  case Target::Shape1:
    m_form->Shape1MouseMove(pos.x() - m_form->m_shape1.left(), pos.y() - m_form->m_shape1.top());
    break;
  case Target::Shape2:
    m_form->shape2MouseMove(pos.x() - m_form->m_shape2.left(), pos.y() - m_form->m_shape2.top());
    break;
  case Target::Image:
    m_form->Image1MouseMove(event->buttons(), pos.x(), pos.y());
    break;
  case Target::None:
    break;
  }
  updateCursor(target);
  refresh();
}

void ViewCanvas::mouseReleaseEvent(QMouseEvent* event)
{
  const Target target = m_captured;
  // The capture ends only when the last button comes up; this release still goes to the captured
  // target.
  if (event->buttons() == Qt::NoButton)
    m_captured = Target::None;
  switch (target) {
  case Target::Shape1:
    if (event->button() == Qt::LeftButton)
      m_form->Shape1MouseUp();
    break;
  case Target::Shape2:
    m_form->shape2MouseUp();
    break;
  case Target::Image:
    m_form->Image1MouseUp();
    break;
  case Target::None:
    break;
  }
  // After a release the cursor follows what lies under the pointer, not the capture.
  updateCursor(targetAt(event->position().toPoint()));
  refresh();
}

} // namespace buttonsmith
