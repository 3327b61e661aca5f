#include "animator/Frame.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

int SelectedFrameCount = 0;

namespace {
const QString frameMime = QStringLiteral("application/x-velmish-animator-frame");
QPointer<TFrame> g_dragSource;
} // namespace

TFrame::TFrame(QWidget* parent) : QWidget(parent)
{
  setFixedSize(FrameSize, FrameSize);
  setAcceptDrops(true);
}

TFrame* TFrame::dragSource()
{
  return g_dragSource.data();
}

void TFrame::setPicture(const QImage& picture)
{
  const bool rgb = picture.format() == QImage::Format_RGB32 ||
                   picture.format() == QImage::Format_ARGB32 ||
                   picture.format() == QImage::Format_ARGB32_Premultiplied;
  m_picture = rgb ? picture : picture.convertToFormat(QImage::Format_RGB32);
  update();
}

void InvertSelectionFrame(QImage& picture)
{
  if (picture.isNull())
    return;
  if (picture.format() != QImage::Format_RGB32 &&
      picture.format() != QImage::Format_ARGB32_Premultiplied)
    picture = picture.convertToFormat(QImage::Format_RGB32);
  const int w = picture.width();
  const int h = picture.height();
  QPainter p(&picture);
  p.setCompositionMode(QPainter::RasterOp_NotDestination);
  QPen pen(Qt::black, 5);
  pen.setJoinStyle(Qt::MiterJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  // One closed outline: a pixel under two sides is inverted once, not twice.
  const QPoint corners[] = {{1, 1}, {w, 1}, {w, h}, {1, h}};
  p.drawPolygon(corners, 4);
}

void SetSelected(TFrame* frame, bool value)
{
  if (!frame || frame->m_selected == value)
    return;
  SelectedFrameCount += value ? 1 : -1;
  frame->m_selected = value;
  frame->update();
}

int StripHeight(int frames)
{
  return frames < 7 ? 72 : 86;
}

void TFrame::paintEvent(QPaintEvent*)
{
  if (m_picture.isNull())
    return;
  // The selection is drawn on the cell as shown, not on the picture: on a
  // large picture a line drawn there would be scaled away.
  QImage cell(size(), QImage::Format_RGB32);
  // Transparent parts of a picture show the cell's background, as they did
  // when the picture was drawn straight on the widget.
  cell.fill(palette().color(backgroundRole()));
  {
    QPainter c(&cell);
    c.setRenderHint(QPainter::SmoothPixmapTransform, false);
    c.drawImage(cell.rect(), m_picture);
  }
  if (m_selected)
    InvertSelectionFrame(cell);
  QPainter p(this);
  p.drawImage(0, 0, cell);
}

void TFrame::mousePressEvent(QMouseEvent* event)
{
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  m_pressed = true;
  m_pressPos = event->position().toPoint();
  if (OnMouseDown)
    OnMouseDown(this, event->modifiers());
}

void TFrame::mouseMoveEvent(QMouseEvent* event)
{
  if (!m_pressed || (event->position().toPoint() - m_pressPos).manhattanLength() <
                        QApplication::startDragDistance())
    return;
  m_pressed = false;
  // The drag takes effect once the mouse moves, not at the press.
  auto* drag = new QDrag(this);
  auto* data = new QMimeData;
  data->setData(frameMime, QByteArray());
  drag->setMimeData(data);
  drag->setPixmap(QPixmap::fromImage(m_picture.scaled(32, 32)));
  g_dragSource = this;
  drag->exec(Qt::MoveAction);
  g_dragSource = nullptr;
}

void TFrame::mouseReleaseEvent(QMouseEvent* event)
{
  const bool click = m_pressed && rect().contains(event->position().toPoint());
  m_pressed = false;
  if (click && OnClick)
    OnClick(this);
}

void TFrame::dragEnterEvent(QDragEnterEvent* event)
{
  if (event->mimeData()->hasFormat(frameMime))
    event->acceptProposedAction();
}

void TFrame::dragMoveEvent(QDragMoveEvent* event)
{
  const bool accept = OnDragOver && OnDragOver(this, g_dragSource, event->position().toPoint());
  if (accept)
    event->acceptProposedAction();
  else
    event->ignore();
}

void TFrame::dropEvent(QDropEvent* event)
{
  if (OnDragDrop && g_dragSource) {
    event->acceptProposedAction();
    OnDragDrop(this, g_dragSource);
  }
}
