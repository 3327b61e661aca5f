#pragma once

#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <functional>

// One frame of the animation on the strip: an image shown stretched into
// 65 x 65 pixels. The main form owns the frames; FrameList only orders them.
class TFrame : public QWidget {
  Q_OBJECT

public:
  static constexpr int FrameSize = 65;
  static constexpr int FrameStep = 66; // from one frame's Left to the next

  explicit TFrame(QWidget* parent = nullptr);

  // The picture as loaded (indexed pictures become an RGB copy); selecting
  // the frame leaves it as it is.
  void setPicture(const QImage& picture);
  const QImage& FramePicture() const { return m_picture; }
  QSize pictureSize() const { return m_picture.size(); }

  bool IsSelected() const { return m_selected; }
  QString ImageFile;
  QString CaptionText;

  // Given by the form: mouse-down (with its modifiers), click, drag over and drop.
  std::function<void(TFrame* sender, Qt::KeyboardModifiers shift)> OnMouseDown;
  std::function<void(TFrame* sender)> OnClick;
  std::function<bool(TFrame* sender, TFrame* source, QPoint pos)> OnDragOver;
  std::function<void(TFrame* sender, TFrame* source)> OnDragDrop;

  // The frame being dragged (none outside a drag).
  static TFrame* dragSource();

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

private:
  friend void SetSelected(TFrame* frame, bool value);
  QImage m_picture;
  bool m_selected = false;
  QPoint m_pressPos;
  bool m_pressed = false;
};

// The number of selected frames, program-wide.
extern int SelectedFrameCount;

// Selects or deselects a frame: the frame line (pen 5 wide) is inverted on
// the frame's cell as the strip shows it.
void SetSelected(TFrame* frame, bool value);

// The selection frame drawn onto a picture: one closed line through (1,1),
// (W,1), (W,H), (1,H), every pixel under it inverted once.
void InvertSelectionFrame(QImage& picture);

// The strip's height: 72 pixels for fewer than 7 frames, 86 from 7 on (the
// scroll bar then shows).
int StripHeight(int frames);

// Moves the item at from onto the place of the item at to: with exchange the
// two swap places; otherwise the item moves and those between shift by one.
// Nothing happens when from equals to or either is out of range.
template <typename T> void DropOnto(QList<T>& list, qsizetype from, qsizetype to, bool exchange)
{
  if (from == to || from < 0 || to < 0 || from >= list.size() || to >= list.size())
    return;
  if (exchange)
    list.swapItemsAt(from, to);
  else
    list.move(from, to);
}
