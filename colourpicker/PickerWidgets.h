#pragma once

#include "common/TColor.h"

#include <QFrame>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QKeyEvent;
class QMouseEvent;

// Mouse handlers as the forms hook them: the event in the control's own
// coordinates.
using MouseHandler = std::function<void(QMouseEvent* event)>;

// A filled rectangle with a black outline (the class library's shape).
class TShape : public QWidget {
  Q_OBJECT
public:
  explicit TShape(QWidget* parent = nullptr);
  TColor BrushColor() const { return m_colour; }
  void setBrushColor(TColor colour);
  MouseHandler OnMouseDown;

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

private:
  TColor m_colour = clWhite;
};

// A picture drawn at its top-left corner; the control may be larger than
// the picture.
class TPictureBox : public QWidget {
  Q_OBJECT
public:
  explicit TPictureBox(QWidget* parent = nullptr);
  QImage Picture;
  MouseHandler OnMouseDown, OnMouseMove, OnMouseUp;

protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
};

// A triangle marker pointing down (Horizontal) or right, with its position
// limits.
class TTriangle : public QWidget {
  Q_OBJECT
public:
  TTriangle(QWidget* parent, bool horizontal);
  bool Horizontal() const { return m_horizontal; }
  void setHorizontal(bool on);
  int PenWidth = 1;
  QColor PenColor = Qt::black;
  QColor BrushColor = Qt::white;
  int LowLimit = 0;
  int HighLimit = 0;
  MouseHandler OnMouseMove;
  // The three corners Paint draws.
  QPolygon Points() const;

protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

private:
  bool m_horizontal;
};

// A custom colour: a small borderless panel with a tag, a colour and a hint.
class TCustomColourPanel : public QFrame {
  Q_OBJECT
public:
  TCustomColourPanel(QWidget* parent, int tag);
  int Tag() const { return m_tag; }
  TColor Colour() const { return m_colour; }
  void setColour(TColor colour);
  std::function<void(TCustomColourPanel*)> OnClick;
  std::function<void(TCustomColourPanel*, const QPoint& globalPos)> OnPopup;

protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

private:
  int m_tag;
  TColor m_colour = clWhite;
};

// Key preview: the form sees each key before the focused control inside it.
// The handler returns true to consume the key.
class KeyPreview : public QObject {
  Q_OBJECT
public:
  KeyPreview(QWidget* form, std::function<bool(QKeyEvent*, QWidget* target)> handler);
  ~KeyPreview() override;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QPointer<QWidget> m_form;
  std::function<bool(QKeyEvent*, QWidget*)> m_handler;
};
