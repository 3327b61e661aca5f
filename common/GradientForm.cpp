/*
 * Implements a frameless top-level form that paints its own sizing frame and its own caption bar,
 * either with a stepped colour gradient or in the plain caption colour. The geometry comes from
 * pure functions that paint and mouse handlers call again each time: BuildColourTable, FrameWidth,
 * CaptionRectFor, LayoutCaption and FrameHitTest. Between a press and its release, a caption
 * button is remembered only by its index in LayoutCaption's list. The client area is the child
 * m_contents, placed below the bar by layoutContents. A form can also act as an MDI frame:
 * AddMDIChild wraps each child in a frameless QMdiSubWindow. From then on, the child's state,
 * moves and sizing apply to that subwindow through outerWidget.
 */
#include "common/GradientForm.h"

#include "common/Fonts.h"
#include "common/WhatsThis.h"

#include <QApplication>
#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWhatsThis>
#include <QWindow>

#include <cmath>

namespace {

bool isToolStyle(TFormBorderStyle style)
{
  return style == bsToolWindow || style == bsSizeToolWin;
}

bool isSizeable(TFormBorderStyle style)
{
  return style == bsSizeable || style == bsSizeToolWin;
}

int captionHeight(TFormBorderStyle style, const CaptionMetrics& m)
{
  if (style == bsNone)
    return 0;
  // Tool-window styles get the small caption height; every other framed style gets the full
  // height.
  return isToolStyle(style) ? m.smallCaption : m.caption;
}

// Halves go to the even neighbour, whatever the floating-point mode is.
int roundHalfEven(double x)
{
  const double f = std::floor(x);
  const double d = x - f;
  if (d > 0.5)
    return static_cast<int>(f) + 1;
  if (d < 0.5)
    return static_cast<int>(f);
  // An exact half rounds to the even integer: 2.5 gives 2 and 3.5 gives 4.
  return std::fmod(f, 2.0) == 0.0 ? static_cast<int>(f) : static_cast<int>(f) + 1;
}

// A Windows-style rectangle (right and bottom exclusive), so the layout
// reads like the arithmetic it follows.
struct Box {
  int left, top, right, bottom;
  QRect rect() const { return QRect(left, top, right - left, bottom - top); }
};

QColor sysColour(TColor c)
{
  return toQColor(c);
}

// The generic application icon, for a form and an application without one.
QPixmap defaultIcon(int size)
{
  // At a size of 16, this draws a white 14x12 page at (1,2) with a 3-pixel navy strip along its
  // top.
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  const QRect r(1, 2, size - 2, size - 4);
  p.fillRect(r, Qt::white);
  p.fillRect(QRect(r.left(), r.top(), r.width(), 3), QColor(0, 0, 128));
  p.setPen(Qt::black);
  p.drawRect(r.adjusted(0, 0, -1, -1));
  return pm;
}

} // namespace

// ---------------------------------------------------------------------------
// Pure layout and colour logic

GradientTable BuildColourTable(TColor colour, int colours)
{
  GradientTable table{};
  const TColor c = ColorToRGB(colour);
  // The count is clamped to 2..256. Entries from n onward keep the zero that `table{}` gave them.
  const int n = qBound(2, colours, 256);
  const double stepR = TColorRed(c) / double(n - 1);
  const double stepG = TColorGreen(c) / double(n - 1);
  const double stepB = TColorBlue(c) / double(n - 1);
  // Entries run from black at k = 0 to the full colour at k = n-1. For pure red with n = 8, the
  // step is 255/7 ≈ 36.43, so k = 1 gives 36 and k = 7 gives 255.
  for (int k = 0; k < n; ++k)
    table[k] =
        RGBToTColor(roundHalfEven(stepR * k), roundHalfEven(stepG * k), roundHalfEven(stepB * k));
  return table;
}

int FrameWidth(TFormBorderStyle style, const CaptionMetrics& m)
{
  // Only the two sizeable styles get the sizing frame. bsSingle, bsDialog and bsToolWindow all get
  // the thinner dialog frame.
  switch (style) {
  case bsNone:
    return 0;
  case bsSizeable:
  case bsSizeToolWin:
    return m.frame;
  default:
    return m.dialogFrame;
  }
}

QRect CaptionRectFor(QSize windowSize, TFormBorderStyle style, const CaptionMetrics& m)
{
  if (style == bsNone)
    return QRect();
  const int f = FrameWidth(style, m);
  // The bar sits just inside the frame, at the top. For a 300-pixel-wide window with f = 3, it
  // starts at (3,3) and is 294 wide.
  return QRect(f, f, windowSize.width() - 2 * f, captionHeight(style, m));
}

CaptionLayout LayoutCaption(QSize barSize, TFormBorderStyle style, TBorderIcons icons,
                            TWindowState state, const CaptionMetrics& m)
{
  CaptionLayout out;
  Box b{0, 0, barSize.width(), barSize.height()};
  // All positions are relative to the bar's top-left corner. One pixel is kept free at the left
  // edge.
  b.left += 1;

  // Only bsSingle and bsSizeable show the icon, and only when a system menu is requested. The text
  // then starts after the icon.
  if ((icons & biSystemMenu) && (style == bsSingle || style == bsSizeable)) {
    out.hasIcon = true;
    out.iconRect = QRect(b.left + 1, b.top + 1, m.smallIcon, m.smallIcon);
    b.left += m.smallIcon + 1;
  }

  // q is the box for the current button, inset 2 pixels from the bar. Buttons are placed from the
  // right edge toward the left.
  Box q{b.left + 2, b.top + 2, b.right - 2, b.bottom - 2};
  if (isToolStyle(style)) {
    // A tool window gets a single Close button, smallSize - 2 wide, whatever its border icons are.
    // The text stops 5 pixels before that button.
    q.left = q.right - m.smallSize + 2;
    out.buttons << CaptionButton{CaptionButtonKind::Close, q.rect(), false};
    b.right = q.left - 5;
  } else {
    const int s = m.smallIcon;
    // For example, with a 200x18 bar and smallIcon = 16: Close spans 182..198. The 2-pixel gap
    // moves Maximize to 164..180, and Minimize follows at 148..164. The text ends at 200 - 18 - 32
    // - 3 = 147.
    q.left = q.right - s;
    auto shift = [&q](int by) {
      q.left -= by;
      q.right -= by;
    };
    if (icons & biSystemMenu) {
      out.buttons << CaptionButton{CaptionButtonKind::Close, q.rect(), false};
      shift(s + 2);
      b.right -= s + 2;
    }
    if (style != bsDialog) {
      // A button whose border icon is missing is still laid out, but marked inactive, so the
      // neighbouring buttons keep their places. A maximized window shows Restore in Maximize's
      // slot.
      out.buttons << CaptionButton{state == wsMaximized ? CaptionButtonKind::Restore
                                                        : CaptionButtonKind::Maximize,
                                   q.rect(), !(icons & biMaximize)};
      shift(s);
      out.buttons << CaptionButton{CaptionButtonKind::Minimize, q.rect(), !(icons & biMinimize)};
      shift(s);
      b.right -= 2 * s;
    }
    // Help appears only on dialogs. It takes the slot next to Close, or the far-right slot when
    // there is no Close.
    if (style == bsDialog && (icons & biHelp)) {
      out.buttons << CaptionButton{CaptionButtonKind::Help, q.rect(), false};
      b.right -= s;
    }
    b.right -= 3;
  }
  // The text gets whatever width the icon and buttons leave.
  out.textRect = b.rect();
  return out;
}

int FrameHitTest(QSize windowSize, QPoint pos, TFormBorderStyle style, const CaptionMetrics& m)
{
  // The function returns 0 for any style without a sizing frame, for points outside the window and
  // for points off the frame ring. Otherwise it returns one of the codes 10 to 17.
  if (!isSizeable(style))
    return 0;
  const int f = FrameWidth(style, m);
  const int w = windowSize.width();
  const int h = windowSize.height();
  if (pos.x() < 0 || pos.y() < 0 || pos.x() >= w || pos.y() >= h)
    return 0;
  const bool onLeft = pos.x() < f;
  const bool onRight = pos.x() >= w - f;
  const bool onTop = pos.y() < f;
  const bool onBottom = pos.y() >= h - f;
  if (!onLeft && !onRight && !onTop && !onBottom)
    return 0;
  // Corners reach a caption button's width along each edge, as the
  // system's sizing border does.
  const int corner = f + m.smallIcon;
  const bool nearLeft = pos.x() < corner;
  const bool nearRight = pos.x() >= w - corner;
  const bool nearTop = pos.y() < corner;
  const bool nearBottom = pos.y() >= h - corner;
  if ((onTop && nearLeft) || (onLeft && nearTop))
    return 13; // HTTOPLEFT
  if ((onTop && nearRight) || (onRight && nearTop))
    return 14; // HTTOPRIGHT
  if ((onBottom && nearLeft) || (onLeft && nearBottom))
    return 16; // HTBOTTOMLEFT
  if ((onBottom && nearRight) || (onRight && nearBottom))
    return 17; // HTBOTTOMRIGHT
  if (onLeft)
    return 10;
  if (onRight)
    return 11;
  if (onTop)
    return 12;
  // Only the plain bottom edge is left at this point.
  return 15;
}

Qt::CursorShape CursorForHitTest(int code)
{
  // Opposite edges share a cursor. The 13/17 corners pair up, and so do the 14/16 corners.
  switch (code) {
  case 10:
  case 11:
    return Qt::SizeHorCursor;
  case 12:
  case 15:
    return Qt::SizeVerCursor;
  case 13:
  case 17:
    return Qt::SizeFDiagCursor;
  case 14:
  case 16:
    return Qt::SizeBDiagCursor;
  default:
    return Qt::ArrowCursor;
  }
}

// ---------------------------------------------------------------------------
// The form

TGradientForm::TGradientForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
  // Tracking lets mouseMoveEvent see moves with no button held, so the sizing cursor follows the
  // pointer over the frame.
  setMouseTracking(true);
  BuildColourTables();
  MakeCaptionFont();
  // The client widget must exist before setClientSize, because layoutContents places it. The
  // filter set up next also watches for sizes set from outside.
  m_contents = new QWidget(this);
  m_contents->setObjectName(QStringLiteral("contents"));
  m_contents->setProperty(ClientAreaProperty, true);
  m_contents->installEventFilter(this);
  // Scaling for the desktop's font grows the client, not the bar.
  setProperty("formClient", QVariant::fromValue<QWidget*>(m_contents));
  setClientSize(320, 200);
}

TGradientForm::~TGradientForm() = default;

const CaptionMetrics& TGradientForm::metrics()
{
  // One set of metrics is built on first use and shared by every form.
  static const CaptionMetrics m;
  return m;
}

void TGradientForm::BuildColourTables()
{
  // Slot 0 holds the inactive caption's colours and slot 1 the active caption's. Both are rebuilt
  // together whenever the count or the palette changes.
  m_tables[0] = BuildColourTable(clInactiveCaption, m_gradientColors);
  m_tables[1] = BuildColourTable(clActiveCaption, m_gradientColors);
}

void TGradientForm::MakeCaptionFont()
{
  // Bold, in the application font's family, at 8 pt, which is 11 pixels (8 × 96 / 72 = 10.67,
  // rounded).
  m_captionFont = FontFromDescription(QString(), 8, 0, fsBold);
}

void TGradientForm::setCaption(const QString& caption)
{
  // The equality test ends the round trip through changeEvent: setWindowTitle raises
  // WindowTitleChange, which calls back here with the same text.
  if (caption == m_caption)
    return;
  m_caption = caption;
  // The window system still gets the title for task bars and switchers; the
  // window has no frame of its own to draw it in.
  if (windowTitle() != caption)
    setWindowTitle(caption);
  // A maximized MDI child's caption is shown in its frame's bar.
  TGradientForm* frame = mdiFrame();
  if (frame && WindowState() == wsMaximized)
    frame->RepaintCaption();
  else
    RepaintCaption();
}

void TGradientForm::setGradientColors(int colours)
{
  // Counts outside 8..256 are ignored, not clamped. This keeps a table for the gradient strip to
  // draw.
  if (colours == m_gradientColors || colours < 8 || colours > 256)
    return;
  m_gradientColors = colours;
  BuildColourTables();
  update();
}

void TGradientForm::setPaintGradient(TGFPaintWhen when)
{
  if (when == m_paintGradient)
    return;
  m_paintGradient = when;
  update();
}

void TGradientForm::setBorderStyle(TFormBorderStyle style)
{
  if (style == m_borderStyle)
    return;
  // The client size is read while the old style is still in force. Then setClientSize adds the new
  // style's frame and caption around the same client, so only the outer size changes.
  const QSize client = clientSize();
  m_borderStyle = style;
  setClientSize(client.width(), client.height());
  update();
}

void TGradientForm::setBorderIcons(TBorderIcons icons)
{
  // No equality test here, so every call repaints the bar.
  m_borderIcons = icons;
  RepaintCaption();
}

TWindowState TGradientForm::WindowState() const
{
  // For an MDI child this reads the subwindow's state. Full screen counts as maximized.
  const Qt::WindowStates s = outerWidget()->windowState();
  if (s & Qt::WindowMinimized)
    return wsMinimized;
  if (s & (Qt::WindowMaximized | Qt::WindowFullScreen))
    return wsMaximized;
  return wsNormal;
}

void TGradientForm::setWindowState(TWindowState state)
{
  QWidget* outer = outerWidget();
  switch (state) {
  case wsMinimized:
    outer->showMinimized();
    break;
  case wsMaximized:
    outer->showMaximized();
    break;
  case wsNormal:
    outer->showNormal();
    break;
  }
}

void TGradientForm::setClientSize(int width, int height)
{
  // The outer size is the client plus the frame on both sides and the caption. With f = 4 and c =
  // 18, a 320x200 client gives a 328x226 window.
  const int f = FrameWidth(shownBorderStyle(), metrics());
  const int c = captionHeight(shownBorderStyle(), metrics());
  resize(width + 2 * f, height + 2 * f + c);
  layoutContents();
}

QSize TGradientForm::clientSize() const
{
  return m_contents->size();
}

bool TGradientForm::IsFormActive() const
{
  // An MDI child counts as active only when its frame window is active and the frame's current
  // subwindow holds this form.
  if (m_formStyle == fsMDIChild) {
    const TGradientForm* frame = mdiFrame();
    return frame && frame->isActiveWindow() && frame->ActiveMDIChild() == this;
  }
  return isActiveWindow();
}

// ---------------------------------------------------------------------------
// MDI

TFormBorderStyle TGradientForm::shownBorderStyle() const
{
  // A maximized MDI child drops its frame and bar entirely. Its caption then appears in the
  // frame's bar through CaptionText.
  if (m_formStyle == fsMDIChild && m_subWindow && m_subWindow->isMaximized())
    return bsNone;
  return m_borderStyle;
}

QWidget* TGradientForm::outerWidget() const
{
  if (m_formStyle == fsMDIChild && m_subWindow)
    return m_subWindow;
  return const_cast<TGradientForm*>(this);
}

TGradientForm* TGradientForm::mdiFrame() const
{
  if (m_formStyle != fsMDIChild || !m_subWindow || !m_subWindow->mdiArea())
    return nullptr;
  return qobject_cast<TGradientForm*>(m_subWindow->mdiArea()->window());
}

void TGradientForm::setFormStyle(TFormStyle style)
{
  // Once a form is an MDI child, its style is fixed. Any other form becomes a child only through a
  // frame's AddMDIChild.
  if (style == m_formStyle || m_formStyle == fsMDIChild)
    return;
  if (style == fsMDIChild)
    return; // a child is made by its frame's AddMDIChild
  m_formStyle = style;
  // The MDI client is created once. A later change away from fsMDIForm leaves it in place.
  if (style != fsMDIForm || m_mdiClient)
    return;
  // The MDI client fills the client area. Every change of its children
  // (one activated, added, closed, maximized or restored) may change what
  // the bar reads.
  m_mdiClient = new QMdiArea(m_contents);
  m_mdiClient->setObjectName(QStringLiteral("MDIClient"));
  auto* layout = new QVBoxLayout(m_contents);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_mdiClient);
  connect(m_mdiClient, &QMdiArea::subWindowActivated, this, [this] { RepaintCaption(); });
  m_mdiClient->installEventFilter(this);
  m_mdiClient->viewport()->installEventFilter(this);
}

QMdiSubWindow* TGradientForm::AddMDIChild(TGradientForm* child)
{
  // Only an fsNormal form other than this one is accepted. In every other case the function
  // returns nullptr and changes nothing.
  if (!child || child == this || child->m_formStyle != fsNormal)
    return nullptr;
  setFormStyle(fsMDIForm);
  if (!m_mdiClient)
    return nullptr;
  // The child's size is read before wrapping and given to the subwindow, so the child keeps its
  // size as an MDI child.
  const QSize size = child->size();
  child->m_formStyle = fsMDIChild;
  // The child draws its own bar and frame.
  QMdiSubWindow* sub = m_mdiClient->addSubWindow(child, Qt::FramelessWindowHint);
  child->m_subWindow = sub;
  // Closing the subwindow hides it rather than deleting it. The filter's Hide case then passes
  // activation to another child.
  sub->setAttribute(Qt::WA_DeleteOnClose, false);
  sub->resize(size);
  connect(sub, &QMdiSubWindow::windowStateChanged, child,
          [child](Qt::WindowStates, Qt::WindowStates) { child->mdiChildStateChanged(); });
  // The subwindow is a child of the MDI viewport, so the filter's viewport-children test covers
  // it.
  sub->installEventFilter(this);
  return sub;
}

void TGradientForm::mdiChildStateChanged()
{
  layoutContents();
  update();
  if (TGradientForm* frame = mdiFrame())
    frame->RepaintCaption();
}

QWidget* TGradientForm::ActiveMDIChild() const
{
  if (!m_mdiClient)
    return nullptr;
  const QMdiSubWindow* sub = m_mdiClient->currentSubWindow();
  return sub ? sub->widget() : nullptr;
}

QString TGradientForm::CaptionText() const
{
  // For a frame captioned "Editor" whose maximized child is "Doc1", this gives "Editor - [Doc1]".
  // Without a maximized child it gives just the form's own caption.
  if (m_formStyle != fsMDIForm || !m_mdiClient)
    return m_caption;
  const QMdiSubWindow* sub = m_mdiClient->currentSubWindow();
  if (!sub || !sub->isMaximized() || !sub->widget())
    return m_caption;
  const auto* form = qobject_cast<const TGradientForm*>(sub->widget());
  const QString text = form ? form->Caption() : sub->widget()->windowTitle();
  return m_caption + QStringLiteral(" - [") + text + QStringLiteral("]");
}

QRect TGradientForm::GetCaptionRect() const
{
  return CaptionRectFor(size(), shownBorderStyle(), metrics());
}

void TGradientForm::RepaintCaption()
{
  const QRect r = GetCaptionRect();
  if (!r.isEmpty())
    update(r);
}

void TGradientForm::layoutContents()
{
  const int f = FrameWidth(shownBorderStyle(), metrics());
  const int c = captionHeight(shownBorderStyle(), metrics());
  // The flag tells the Resize filter that this resize is the form's own layout, not sizing from
  // outside. qMax stops the client size going negative when the window is smaller than its frame
  // and caption.
  m_layingOut = true;
  m_contents->setGeometry(f, f + c, qMax(0, width() - 2 * f), qMax(0, height() - 2 * f - c));
  m_layingOut = false;
}

QImage TGradientForm::composeCaption(bool active)
{
  const QRect bar = GetCaptionRect();
  // The size is raised to at least 1x1, so the image is never null, even for an empty bar.
  QImage image(bar.size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
  const int w = bar.width();
  const int h = bar.height();
  QPainter p(&image);

  // Background
  if (m_paintGradient == gfpAlways || (m_paintGradient == gfpActive && active)) {
    const int n = m_gradientColors;
    // The table becomes a strip one pixel high, which is stretched across the bar without
    // smoothing. Each colour therefore forms a solid band; with 8 colours on a 200-pixel bar, each
    // band is 25 pixels wide.
    QImage strip(n, 1, QImage::Format_RGB32);
    const GradientTable& table = colourTable(active);
    for (int k = 0; k < n; ++k)
      strip.setPixel(k, 0, toQColor(table[k]).rgb());
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(QRect(0, 0, w, h), strip);
  } else {
    p.fillRect(image.rect(), sysColour(active ? clActiveCaption : clInactiveCaption));
  }

  // The layout uses the form's own style. When the shown style is bsNone, the bar is empty and
  // this function is not reached from paintEvent.
  const CaptionLayout layout =
      LayoutCaption(bar.size(), m_borderStyle, m_borderIcons, WindowState(), metrics());
  if (layout.hasIcon) {
    QIcon icon = windowIcon();
    if (icon.isNull())
      icon = QApplication::windowIcon();
    const int s = metrics().smallIcon;
    const QPixmap pm = icon.isNull() ? defaultIcon(s) : icon.pixmap(QSize(s, s));
    p.drawPixmap(layout.iconRect, pm);
  }
  for (int i = 0; i < layout.buttons.size(); ++i)
    drawButton(p, layout.buttons[i], i == m_pressedButton && m_pressedInside);

  QRect textRect = layout.textRect;
  p.setFont(m_captionFont);
  // The handler runs with the caption font set and before the title is drawn. The font is set
  // again afterward, in case the handler changed the painter's font.
  if (OnCaptionPaint)
    OnCaptionPaint(this, p, textRect);

  textRect.setLeft(textRect.left() + 2);
  p.setFont(m_captionFont);
  p.setPen(Qt::white);
  // A title longer than the text area is cut and ends in an ellipsis. qMax keeps the width at zero
  // or more.
  const QString shown = QFontMetrics(m_captionFont)
                            .elidedText(CaptionText(), Qt::ElideRight, qMax(0, textRect.width()));
  p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  return image;
}

void TGradientForm::drawFrame(QPainter& p)
{
  const int f = FrameWidth(shownBorderStyle(), metrics());
  if (f == 0)
    return;
  const QRect r = rect();
  const QColor face = sysColour(clBtnFace);
  const QColor shadow = sysColour(clBtnShadow);
  // The frame ring only; the bar and the client area are painted over the rest.
  p.fillRect(QRect(0, 0, r.width(), f), face);
  p.fillRect(QRect(0, r.height() - f, r.width(), f), face);
  p.fillRect(QRect(0, 0, f, r.height()), face);
  p.fillRect(QRect(r.width() - f, 0, f, r.height()), face);
  // Raised edge: light outside top-left, dark outside bottom-right.
  p.setPen(face);
  p.drawLine(r.left(), r.top(), r.right(), r.top());
  p.drawLine(r.left(), r.top(), r.left(), r.bottom());
  p.setPen(Qt::white);
  p.drawLine(r.left() + 1, r.top() + 1, r.right() - 1, r.top() + 1);
  p.drawLine(r.left() + 1, r.top() + 1, r.left() + 1, r.bottom() - 1);
  p.setPen(Qt::black);
  p.drawLine(r.left(), r.bottom(), r.right(), r.bottom());
  p.drawLine(r.right(), r.top(), r.right(), r.bottom());
  p.setPen(shadow);
  p.drawLine(r.left() + 1, r.bottom() - 1, r.right() - 1, r.bottom() - 1);
  p.drawLine(r.right() - 1, r.top() + 1, r.right() - 1, r.bottom() - 1);
}

void TGradientForm::drawButton(QPainter& p, const CaptionButton& button, bool pressed)
{
  const QRect r = button.rect;
  if (r.width() <= 0 || r.height() <= 0)
    return;
  const QColor face = sysColour(clBtnFace);
  const QColor shadow = sysColour(clBtnShadow);
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(r, face);
  // Pressing swaps the light and dark edges, so the raised button looks sunken.
  const QColor outerLight = pressed ? QColor(Qt::black) : face;
  const QColor innerLight = pressed ? shadow : QColor(Qt::white);
  const QColor outerDark = pressed ? QColor(Qt::white) : QColor(Qt::black);
  const QColor innerDark = pressed ? face : shadow;
  const int l = r.left(), t = r.top(), rt = r.right(), b = r.bottom();
  p.setPen(outerLight);
  p.drawLine(l, t, rt - 1, t);
  p.drawLine(l, t, l, b - 1);
  p.setPen(innerLight);
  p.drawLine(l + 1, t + 1, rt - 2, t + 1);
  p.drawLine(l + 1, t + 1, l + 1, b - 2);
  p.setPen(outerDark);
  p.drawLine(l, b, rt, b);
  p.drawLine(rt, t, rt, b);
  p.setPen(innerDark);
  p.drawLine(l + 1, b - 1, rt - 1, b - 1);
  p.drawLine(rt - 1, t + 1, rt - 1, b - 1);

  // The glyph, centred in the face; an inactive one is grey with a white
  // shadow, as the system draws disabled buttons.
  const QRect g = r.adjusted(3, 2, -3, -3).translated(pressed ? 1 : 0, pressed ? 1 : 0);
  auto drawGlyph = [&](const QColor& colour, QPoint offset) {
    const QRect a = g.translated(offset);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    switch (button.kind) {
    case CaptionButtonKind::Close: {
      QPen pen(colour, 2);
      pen.setCapStyle(Qt::FlatCap);
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      // A cross made of two 2-pixel lines across a square that is 2 pixels smaller than the glyph
      // area's shorter side.
      const int side = qMin(a.width(), a.height()) - 2;
      const QRect sq(a.center().x() - side / 2, a.center().y() - side / 2, side, side);
      p.drawLine(sq.topLeft(), sq.bottomRight() + QPoint(1, 1));
      p.drawLine(QPoint(sq.right() + 1, sq.top()), QPoint(sq.left(), sq.bottom() + 1));
      break;
    }
    case CaptionButtonKind::Maximize: {
      const QRect box = a.adjusted(0, 0, -1, -1);
      p.setPen(colour);
      p.setBrush(Qt::NoBrush);
      p.drawRect(box);
      p.drawLine(box.left(), box.top() + 1, box.right(), box.top() + 1);
      break;
    }
    case CaptionButtonKind::Restore: {
      // Two overlapping boxes, each two-thirds of the glyph area. The front box is first filled
      // with the face colour to hide the back box's lines behind it.
      const int s = qMin(a.width(), a.height()) * 2 / 3;
      const QRect back(a.right() - s, a.top(), s, s);
      const QRect front(a.left(), a.bottom() - s, s, s);
      p.setPen(colour);
      p.setBrush(Qt::NoBrush);
      p.drawRect(back);
      p.drawLine(back.left(), back.top() + 1, back.right(), back.top() + 1);
      p.fillRect(front.adjusted(0, 0, 1, 1), face);
      p.drawRect(front);
      p.drawLine(front.left(), front.top() + 1, front.right(), front.top() + 1);
      break;
    }
    case CaptionButtonKind::Minimize:
      p.fillRect(QRect(a.left() + 1, a.bottom() - 2, qMax(2, a.width() / 2), 2), colour);
      break;
    case CaptionButtonKind::Help: {
      QFont f = m_captionFont;
      p.setFont(f);
      p.setPen(colour);
      p.drawText(a, Qt::AlignCenter, QStringLiteral("?"));
      break;
    }
    }
  };
  // A white copy goes down one pixel and to the right, then the grey glyph is drawn on top, which
  // gives the embossed look.
  if (button.inactive) {
    drawGlyph(Qt::white, QPoint(1, 1));
    drawGlyph(shadow, QPoint(0, 0));
  } else {
    drawGlyph(Qt::black, QPoint(0, 0));
  }
  p.restore();
}

// The result is an index into LayoutCaption's list, tested in bar coordinates. It stays valid only
// while the style, icons and state are unchanged.
int TGradientForm::buttonAt(QPoint windowPos) const
{
  const QRect bar = GetCaptionRect();
  if (!bar.contains(windowPos))
    return -1;
  const CaptionLayout layout =
      LayoutCaption(bar.size(), m_borderStyle, m_borderIcons, WindowState(), metrics());
  const QPoint local = windowPos - bar.topLeft();
  for (int i = 0; i < layout.buttons.size(); ++i)
    if (layout.buttons[i].rect.contains(local))
      return i;
  return -1;
}

void TGradientForm::buttonClicked(CaptionButtonKind kind)
{
  // Through outerWidget, an MDI child's buttons act on its subwindow rather than on the form
  // inside it.
  QWidget* outer = outerWidget();
  switch (kind) {
  case CaptionButtonKind::Close:
    outer->close();
    break;
  case CaptionButtonKind::Maximize:
    outer->showMaximized();
    break;
  case CaptionButtonKind::Restore:
    outer->showNormal();
    break;
  case CaptionButtonKind::Minimize:
    outer->showMinimized();
    break;
  case CaptionButtonKind::Help:
    QWhatsThis::enterWhatsThisMode();
    break;
  }
}

void TGradientForm::paintEvent(QPaintEvent*)
{
  QPainter p(this);
  // Only the frame and the bar are painted here. The client area is a child widget that paints
  // itself.
  drawFrame(p);
  const QRect bar = GetCaptionRect();
  if (!bar.isEmpty())
    p.drawImage(bar.topLeft(), composeCaption(IsFormActive()));
}

void TGradientForm::resizeEvent(QResizeEvent* event)
{
  QWidget::resizeEvent(event);
  layoutContents();
}

void TGradientForm::changeEvent(QEvent* event)
{
  QWidget::changeEvent(event);
  switch (event->type()) {
  case QEvent::ActivationChange:
    RepaintCaption();
    break;
  case QEvent::WindowStateChange:
    layoutContents();
    update();
    break;
  case QEvent::PaletteChange:
    // The caption colours are resolved when the tables are built, so a palette change needs fresh
    // tables.
    BuildColourTables();
    update();
    break;
  case QEvent::FontChange:
    // The caption font takes its family from the application font, so it is rebuilt when that
    // changes.
    MakeCaptionFont();
    RepaintCaption();
    break;
  case QEvent::WindowTitleChange:
    // A title set from outside (setWindowTitle, a .ui file) is the caption.
    if (windowTitle() != m_caption)
      setCaption(windowTitle());
    break;
  case QEvent::WindowIconChange:
    RepaintCaption();
    break;
  default:
    break;
  }
}

void TGradientForm::mousePressEvent(QMouseEvent* event)
{
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  const QPoint pos = event->position().toPoint();
  // Frame sizing is offered only in the normal state.
  const int code =
      WindowState() == wsNormal ? FrameHitTest(size(), pos, shownBorderStyle(), metrics()) : 0;
  if (code) {
    Qt::Edges edges;
    // Codes map to edges as follows: 10 left, 11 right, 12 top, 15 bottom, and the corners 13
    // top-left, 14 top-right, 16 bottom-left, 17 bottom-right.
    if (code == 10 || code == 13 || code == 16)
      edges |= Qt::LeftEdge;
    if (code == 11 || code == 14 || code == 17)
      edges |= Qt::RightEdge;
    if (code == 12 || code == 13 || code == 14)
      edges |= Qt::TopEdge;
    if (code == 15 || code == 16 || code == 17)
      edges |= Qt::BottomEdge;
    if (!(windowHandle() && windowHandle()->startSystemResize(edges))) {
      // No window manager to do it (or an MDI child): size by hand.
      m_resizeCode = code;
      // Manual sizing works from the geometry and cursor position at the press. Each move applies
      // the total offset since the press.
      m_resizeStart = outerWidget()->geometry();
      m_resizeOrigin = event->globalPosition().toPoint();
    }
    return;
  }
  const int button = buttonAt(pos);
  if (button >= 0) {
    const CaptionLayout layout = LayoutCaption(GetCaptionRect().size(), m_borderStyle,
                                               m_borderIcons, WindowState(), metrics());
    // A press on an inactive button is taken here and ignored, so the press can't start a window
    // move.
    if (!layout.buttons[button].inactive) {
      m_pressedButton = button;
      m_pressedInside = true;
      RepaintCaption();
    }
    return;
  }
  // A maximized window can't be dragged by its bar.
  if (GetCaptionRect().contains(pos) && WindowState() != wsMaximized) {
    if (!(windowHandle() && windowHandle()->startSystemMove())) {
      QWidget* outer = outerWidget();
      m_dragging = true;
      // The offset is measured from the window's frame corner for a top-level window, and from the
      // child's screen position for an MDI child.
      m_dragOffset =
          event->globalPosition().toPoint() -
          (outer->isWindow() ? outer->frameGeometry().topLeft() : outer->mapToGlobal(QPoint(0, 0)));
    }
    return;
  }
  QWidget::mousePressEvent(event);
}

void TGradientForm::mouseMoveEvent(QMouseEvent* event)
{
  const QPoint pos = event->position().toPoint();
  const QPoint global = event->globalPosition().toPoint();
  if (m_dragging) {
    QWidget* outer = outerWidget();
    if (outer->isWindow())
      outer->move(global - m_dragOffset);
    else
      outer->move(outer->parentWidget()->mapFromGlobal(global - m_dragOffset));
    return;
  }
  if (m_resizeCode) {
    const QPoint d = global - m_resizeOrigin;
    QRect g = m_resizeStart;
    // The window stays at least 100 pixels wide and 8 pixels taller than the bar's bottom. For a
    // bar whose bottom row is 20, that is 28 pixels.
    const QSize minimum = minimumSize().expandedTo(QSize(100, GetCaptionRect().bottom() + 8));
    if (m_resizeCode == 10 || m_resizeCode == 13 || m_resizeCode == 16)
      g.setLeft(qMin(g.left() + d.x(), g.right() - minimum.width()));
    if (m_resizeCode == 11 || m_resizeCode == 14 || m_resizeCode == 17)
      g.setRight(qMax(g.right() + d.x(), g.left() + minimum.width()));
    if (m_resizeCode == 12 || m_resizeCode == 13 || m_resizeCode == 14)
      g.setTop(qMin(g.top() + d.y(), g.bottom() - minimum.height()));
    if (m_resizeCode == 15 || m_resizeCode == 16 || m_resizeCode == 17)
      g.setBottom(qMax(g.bottom() + d.y(), g.top() + minimum.height()));
    outerWidget()->setGeometry(g);
    return;
  }
  if (m_pressedButton >= 0) {
    // The caption is repainted only when the pointer crosses the button's edge.
    const bool inside = buttonAt(pos) == m_pressedButton;
    if (inside != m_pressedInside) {
      m_pressedInside = inside;
      RepaintCaption();
    }
    return;
  }
  // When nothing is held, the cursor follows the frame zone under the pointer, and is the arrow
  // everywhere else.
  const int code =
      WindowState() == wsNormal ? FrameHitTest(size(), pos, shownBorderStyle(), metrics()) : 0;
  setCursor(CursorForHitTest(code));
  QWidget::mouseMoveEvent(event);
}

void TGradientForm::mouseReleaseEvent(QMouseEvent* event)
{
  if (m_pressedButton >= 0) {
    const int button = m_pressedButton;
    const bool inside = m_pressedInside;
    // The press state is cleared before the action, because the button may close, maximize or
    // minimize the window.
    m_pressedButton = -1;
    m_pressedInside = false;
    RepaintCaption();
    if (inside) {
      const CaptionLayout layout = LayoutCaption(GetCaptionRect().size(), m_borderStyle,
                                                 m_borderIcons, WindowState(), metrics());
      // The layout is recomputed at release. The bounds check guards against a shorter button list
      // than the one seen at the press.
      if (button < layout.buttons.size())
        buttonClicked(layout.buttons[button].kind);
    }
    return;
  }
  // A release ends both a manual drag and a manual resize.
  m_dragging = false;
  m_resizeCode = 0;
  QWidget::mouseReleaseEvent(event);
}

void TGradientForm::mouseDoubleClickEvent(QMouseEvent* event)
{
  const QPoint pos = event->position().toPoint();
  // A double-click on the bar away from any button toggles maximized and normal. It does so only
  // where a Maximize button would be active; tool windows and dialogs are excluded.
  if (event->button() == Qt::LeftButton && GetCaptionRect().contains(pos) && buttonAt(pos) < 0 &&
      (m_borderIcons & biMaximize) && !isToolStyle(m_borderStyle) && m_borderStyle != bsDialog) {
    setWindowState(WindowState() == wsMaximized ? wsNormal : wsMaximized);
    return;
  }
  QWidget::mouseDoubleClickEvent(event);
}

void TGradientForm::leaveEvent(QEvent* event)
{
  // The cursor set for the frame zone would otherwise persist after the pointer leaves.
  unsetCursor();
  QWidget::leaveEvent(event);
}

bool TGradientForm::eventFilter(QObject* watched, QEvent* event)
{
  // The filter covers the MDI client, its viewport and the viewport's direct children, which are
  // the subwindows.
  if (m_mdiClient && (watched == m_mdiClient || watched == m_mdiClient->viewport() ||
                      watched->parent() == m_mdiClient->viewport())) {
    switch (event->type()) {
    case QEvent::Hide:
      // A closed or hidden child hands the activation on, as the
      // system's MDI client does.
      if (watched->parent() == m_mdiClient->viewport())
        QMetaObject::invokeMethod(
            this,
            [this] {
              if (m_mdiClient && !m_mdiClient->currentSubWindow())
                m_mdiClient->activateNextSubWindow();
              RepaintCaption();
            },
            Qt::QueuedConnection);
      RepaintCaption();
      break;
    case QEvent::ChildAdded:
    case QEvent::ChildRemoved:
    case QEvent::Show:
      RepaintCaption();
      break;
    default:
      break;
    }
  }
  if (watched == m_contents && event->type() == QEvent::Resize && !m_layingOut) {
    // The client area was sized from outside (a .ui form's setupUi): the
    // form follows, so the client keeps that size.
    const QSize wanted = m_contents->size();
    const int f = FrameWidth(shownBorderStyle(), metrics());
    const int c = captionHeight(shownBorderStyle(), metrics());
    // This is the client size the window implies. A mismatch is followed only in the normal state,
    // so a maximized or minimized window keeps its geometry.
    const QSize expected(width() - 2 * f, height() - 2 * f - c);
    if (wanted != expected && WindowState() == wsNormal)
      setClientSize(wanted.width(), wanted.height());
  }
  // Events are passed on and never filtered out.
  return QWidget::eventFilter(watched, event);
}
