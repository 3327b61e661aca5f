#pragma once

#include <QImage>
#include <QWidget>

class TForm1;

namespace buttonsmith {

// The one widget that shows the image: the view's W by H rectangle with the
// text box and the crop frame drawn over it, and the mouse routed to the
// image, the text box or the crop frame as if each were its own control
// (the front one under the mouse takes the press and keeps the mouse until
// the release).
class ViewCanvas : public QWidget {
  Q_OBJECT
public:
  explicit ViewCanvas(TForm1* form, QWidget* parent = nullptr);

  // What is shown: the view with the overlays.
  QImage composed() const;
  void refresh();

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  enum class Target { None, Image, Shape1, Shape2 };
  Target targetAt(QPoint pos) const;
  void updateCursor(Target target);

  TForm1* m_form;
  Target m_captured = Target::None;
};

} // namespace buttonsmith
