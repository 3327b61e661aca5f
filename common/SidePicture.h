#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

// A box that its owner paints: `paint` is emitted from the paint event (the
// handler may open a QPainter on the box), `click` on a left click.
class TPaintBox : public QWidget {
  Q_OBJECT
public:
  explicit TPaintBox(QWidget* parent = nullptr);

signals:
  void paint();
  void click();

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  bool m_pressed = false;
};

// Bits per pixel of the screen, read again at every call: the primary
// screen's depth, or the value set for tests (0 = the real screen).
int ScreenBitsPerPixel();
void SetScreenBitsPerPixelOverride(int bitsPerPixel);

// The resource name for a screen of that depth: the 256-colour picture on
// screens of 8 bits per pixel or fewer, the true-colour one above.
QString ChooseSidePicture(const QString& LowColourRes, const QString& FullColourRes,
                          int bitsPerPixel);

// The picture as it lands on the page: every pixel of the bottom-left
// pixel's colour takes `brush`, all others are copied (result in RGB32).
QImage BrushCopyPicture(const QImage& picture, const QColor& brush);

// Paints the side picture (or tick, or cross) into `PaintBox`: picks the
// picture by the screen's depth, gives the box the picture's size and draws
// it with its background in the box's own colour. Call it from the box's
// paint handler. Nothing is cached, so a change of depth shows at the next
// paint. Throws resources::ResourceNotFound for a name not held.
void DrawCorrectPicture(const QString& LowColourRes, const QString& FullColourRes,
                        QWidget* PaintBox);
