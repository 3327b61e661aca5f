/*
 * Small Qt widgets the picker forms use as controls: a colour rectangle, a picture box, a triangle
 * marker, a custom-colour swatch and an application-wide key preview. Most mouse overrides only
 * forward the event to a std::function the form sets, and do nothing while it is unset. KeyPreview
 * filters every key press in the application and passes those aimed at its form to a handler
 * before the focused control gets them.
 */
#include "colourpicker/PickerWidgets.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

TShape::TShape(QWidget* parent) : QWidget(parent) {}

void TShape::setBrushColor(TColor colour)
{
  m_colour = colour;
  update();
}

void TShape::paintEvent(QPaintEvent*)
{
  QPainter p(this);
  p.setPen(Qt::black);
  p.setBrush(toQColor(m_colour));
  // The rectangle is shrunk by one pixel on the right and bottom so that its one-pixel outline
  // lies inside the widget.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void TShape::mousePressEvent(QMouseEvent* event)
{
  if (OnMouseDown)
    OnMouseDown(event);
}

TPictureBox::TPictureBox(QWidget* parent) : QWidget(parent) {}

void TPictureBox::paintEvent(QPaintEvent*)
{
  QPainter p(this);
  p.drawImage(0, 0, Picture);
}

void TPictureBox::mousePressEvent(QMouseEvent* event)
{
  if (OnMouseDown)
    OnMouseDown(event);
}

void TPictureBox::mouseMoveEvent(QMouseEvent* event)
{
  if (OnMouseMove)
    OnMouseMove(event);
}

void TPictureBox::mouseReleaseEvent(QMouseEvent* event)
{
  if (OnMouseUp)
    OnMouseUp(event);
}

TTriangle::TTriangle(QWidget* parent, bool horizontal) : QWidget(parent), m_horizontal(horizontal)
{
  // The default 14 by 8 size suits a down-pointing marker.
  resize(14, 8);
}

void TTriangle::setHorizontal(bool on)
{
  m_horizontal = on;
  update();
}

// h is half the pen width, so the stroke's centre line sits inside the widget. wd and ht shrink by
// the pen width, so the far stroke also fits. With pen width 1 and size 14 by 8, h = 0, wd = 14
// and ht = 8, giving (0,0), (13,0) and (6,7). A zero pen width gives the same sizes as a one-pixel
// pen.
QPolygon TTriangle::Points() const
{
  const int w = PenWidth;
  const int h = w / 2;
  const int wd = width() - w + 1 - (w == 0 ? 1 : 0);
  const int ht = height() - w + 1 - (w == 0 ? 1 : 0);
  if (m_horizontal)
    return QPolygon({QPoint(h, h), QPoint(h + wd - 1, h), QPoint((h + wd - 1) / 2, h + ht - 1)});
  return QPolygon({QPoint(h, h), QPoint(h, h + ht - 1), QPoint(h + wd - 1, (h + ht - 1) / 2)});
}

void TTriangle::paintEvent(QPaintEvent*)
{
  QPainter p(this);
  p.setPen(PenWidth > 0 ? QPen(PenColor, PenWidth) : QPen(Qt::NoPen));
  p.setBrush(BrushColor);
  p.drawPolygon(Points());
}

void TTriangle::mouseMoveEvent(QMouseEvent* event)
{
  if (OnMouseMove)
    OnMouseMove(event);
}

TCustomColourPanel::TCustomColourPanel(QWidget* parent, int tag) : QFrame(parent), m_tag(tag)
{
  setFrameStyle(QFrame::NoFrame);
  setAutoFillBackground(true);
  // Panels sit in one row, 13 pixels apart, starting at x = 1: tag 1 at x = 1, tag 2 at x = 14.
  // Tags therefore count from 1.
  setGeometry(1 + 13 * (tag - 1), 2, 11, 11);
  setColour(clWhite);
}

void TCustomColourPanel::setColour(TColor colour)
{
  m_colour = colour;
  QPalette pal = palette();
  // With autoFillBackground on, the Window role is what the panel shows as its colour.
  pal.setColor(QPalette::Window, toQColor(colour));
  setPalette(pal);
}

void TCustomColourPanel::mouseReleaseEvent(QMouseEvent* event)
{
  // A click counts only when the left button is released inside the panel, so pressing and then
  // dragging off cancels it.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick)
    OnClick(this);
}

void TCustomColourPanel::contextMenuEvent(QContextMenuEvent* event)
{
  if (OnPopup)
    OnPopup(this, event->globalPos());
}

KeyPreview::KeyPreview(QWidget* form, std::function<bool(QKeyEvent*, QWidget*)> handler)
    : QObject(form), m_form(form), m_handler(std::move(handler))
{
  // The filter is installed on the application, because only there is a key seen before the
  // focused widget handles it. The form is this object's parent, so the filter is removed when the
  // form is destroyed.
  qApp->installEventFilter(this);
}

KeyPreview::~KeyPreview()
{
  qApp->removeEventFilter(this);
}

bool KeyPreview::eventFilter(QObject* watched, QEvent* event)
{
  // m_form is a QPointer, so it reads null once the form has been destroyed, and keys then pass
  // untouched.
  if (event->type() != QEvent::KeyPress || !m_form)
    return false;
  auto* target = qobject_cast<QWidget*>(watched);
  // Only the first delivery, to the focused control (or the form itself when
  // nothing inside has the focus); a key passed on to parents is not seen
  // twice.
  if (!target || (target != m_form && !m_form->isAncestorOf(target)))
    return false;
  // When no widget has the focus, focus is null and a press delivered to the form itself is
  // handled.
  QWidget* focus = QApplication::focusWidget();
  if (focus && target != focus)
    return false;
  return m_handler(static_cast<QKeyEvent*>(event), target);
}
