#pragma once

#include "common/BorderStyle.h"
#include "common/TColor.h"

#include <QFont>
#include <QIcon>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>

class QMdiArea;
class QMdiSubWindow;
class QPainter;

enum TGFPaintWhen { gfpAlways, gfpActive, gfpNever };
enum TBorderIcon : unsigned {
  biSystemMenu = 0x1,
  biMinimize = 0x2,
  biMaximize = 0x4,
  biHelp = 0x8
};
using TBorderIcons = unsigned;
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm };

// The sizes the caption bar is laid out with, in pixels (the classic
// desktop's non-client metrics).
struct CaptionMetrics {
  int frame = 4;         // sizeable border
  int dialogFrame = 3;   // fixed border
  int caption = 19;      // caption bar height
  int smallCaption = 15; // tool-window caption bar height
  int smallIcon = 16;    // small icon, and the width of a caption button
  int smallSize = 15;    // tool-window close button width
};

// Colour steps from black (entry 0) to colour (entry colours - 1), each
// channel rounded half to even; entries from `colours` on are 0.
using GradientTable = std::array<TColor, 256>;
GradientTable BuildColourTable(TColor colour, int colours);

// The caption bar in window coordinates for a window of the given size;
// empty for bsNone.
QRect CaptionRectFor(QSize windowSize, TFormBorderStyle style, const CaptionMetrics& m);
// The width of the border on each side (0 for bsNone).
int FrameWidth(TFormBorderStyle style, const CaptionMetrics& m);

enum class CaptionButtonKind { Close, Maximize, Restore, Minimize, Help };
struct CaptionButton {
  CaptionButtonKind kind;
  QRect rect; // in the bar's coordinates
  bool inactive = false;
};
// Where the icon, the buttons and the text go in a bar of the given size
// (origin at the bar's top-left corner).
struct CaptionLayout {
  bool hasIcon = false;
  QRect iconRect;
  QList<CaptionButton> buttons; // right to left
  QRect textRect;               // before the caption paint hook and the 2-pixel indent
};
CaptionLayout LayoutCaption(QSize barSize, TFormBorderStyle style, TBorderIcons icons,
                            TWindowState state, const CaptionMetrics& m);

// Hit-test codes of the sizing border (HTLEFT 10 .. HTBOTTOMRIGHT 17), 0 elsewhere.
int FrameHitTest(QSize windowSize, QPoint pos, TFormBorderStyle style, const CaptionMetrics& m);
// The sizing cursor for a hit-test code; Qt::ArrowCursor for any other code.
Qt::CursorShape CursorForHitTest(int code);

// A top-level form with its own caption bar: a gradient from black to the
// caption colour, the small icon, the caption buttons and the caption text in
// white, elided at the end. The window is frameless; the form paints its
// border and bar and moves and sizes itself through the window system.
//
// Controls go on contentsWidget(), the client area below the bar (a .ui
// form's setupUi(contentsWidget()) works; its size becomes the client size).
//
// An MDI frame (fsMDIForm) holds its children in an MDI client (a QMdiArea
// filling the client area). A child added with AddMDIChild paints its own
// bar inside the client; while it is maximized it has no bar of its own and
// the frame's bar reads "Caption - [child's caption]".
class TGradientForm : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
  Q_PROPERTY(int GradientColors READ GradientColors WRITE setGradientColors)

public:
  explicit TGradientForm(QWidget* parent = nullptr);
  ~TGradientForm() override;

  QString Caption() const { return m_caption; }
  void setCaption(const QString& caption);
  int GradientColors() const { return m_gradientColors; }
  void setGradientColors(int colours); // 8..256; anything else is ignored
  TGFPaintWhen PaintGradient() const { return m_paintGradient; }
  void setPaintGradient(TGFPaintWhen when);

  TFormBorderStyle BorderStyle() const { return m_borderStyle; }
  void setBorderStyle(TFormBorderStyle style);
  TBorderIcons BorderIcons() const { return m_borderIcons; }
  void setBorderIcons(TBorderIcons icons);
  TWindowState WindowState() const;
  using QWidget::setWindowState;
  void setWindowState(TWindowState state);
  QIcon Icon() const { return windowIcon(); }

  // MDI. Setting fsMDIForm gives the form its MDI client; fsMDIChild is set
  // by AddMDIChild, which puts a form into this frame's client.
  TFormStyle FormStyle() const { return m_formStyle; }
  void setFormStyle(TFormStyle style);
  QMdiArea* MDIClient() const { return m_mdiClient; }
  QMdiSubWindow* AddMDIChild(TGradientForm* child);
  // The frame's active child (also while the frame itself is inactive).
  QWidget* ActiveMDIChild() const;
  // The text the bar shows: the caption, on an MDI frame with a maximized
  // active child followed by " - [" + the child's caption + "]".
  QString CaptionText() const;
  void setIcon(const QIcon& icon) { setWindowIcon(icon); }

  // Called while the bar is composed, before the text is drawn: the painter
  // draws on the bar's off-screen image with the caption font; r is where the
  // text will go (bar coordinates) and may be changed.
  std::function<void(TGradientForm* sender, QPainter& canvas, QRect& r)> OnCaptionPaint;

  // The client area and its size.
  QWidget* contentsWidget() const { return m_contents; }
  void setClientSize(int width, int height);
  QSize clientSize() const;
  int ClientWidth() const { return clientSize().width(); }
  int ClientHeight() const { return clientSize().height(); }

  bool IsFormActive() const;
  QRect GetCaptionRect() const; // window coordinates
  const GradientTable& colourTable(bool active) const { return m_tables[active ? 1 : 0]; }
  QFont captionFont() const { return m_captionFont; }
  static const CaptionMetrics& metrics();

  // Composes the bar for the given state into an image of the bar's size.
  QImage composeCaption(bool active);

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void BuildColourTables();
  // bsNone for a maximized MDI child, whose bar is the frame's.
  TFormBorderStyle shownBorderStyle() const;
  // What moves and sizes: the MDI child's sub-window, or the form itself.
  QWidget* outerWidget() const;
  TGradientForm* mdiFrame() const;
  void mdiChildStateChanged();
  void MakeCaptionFont();
  void RepaintCaption();
  void layoutContents();
  void drawFrame(QPainter& p);
  void drawButton(QPainter& p, const CaptionButton& button, bool pressed);
  void buttonClicked(CaptionButtonKind kind);
  int buttonAt(QPoint windowPos) const;

  std::array<GradientTable, 2> m_tables{};
  QFont m_captionFont;
  int m_gradientColors = 64;
  TGFPaintWhen m_paintGradient = gfpAlways;
  QString m_caption;
  TFormBorderStyle m_borderStyle = bsSizeable;
  TBorderIcons m_borderIcons = biSystemMenu | biMinimize | biMaximize;
  QWidget* m_contents = nullptr;
  TFormStyle m_formStyle = fsNormal;
  QMdiArea* m_mdiClient = nullptr;
  QMdiSubWindow* m_subWindow = nullptr;
  bool m_layingOut = false;
  int m_pressedButton = -1;
  bool m_pressedInside = false;
  bool m_dragging = false;
  QPoint m_dragOffset;
  int m_resizeCode = 0;
  QRect m_resizeStart;
  QPoint m_resizeOrigin;
};
