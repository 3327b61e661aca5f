/*
 * Implements the picker's zoom window. While the left button is held on the window and dragged,
 * the screen area around the pointer is grabbed, scaled into an off-screen canvas and shown.
 * Moving over the canvas afterwards reports the colour under the pointer to the picker, and a
 * click takes it. MagnifySource chooses the screen rectangle to copy, and ScreenFrame draws a
 * dotted ring around it on the screen. UnderRing keeps the pixels under earlier rings so they can
 * be written back into later grabs. tmrRefresh re-grabs the same area every 200 ms while not
 * dragging. tmrDelayed animates the intro picture until something is magnified, then hides the
 * ring a second after a change.
 */
#include "colourpicker/Zoom.h"

#include "colourpicker/ColorPicker.h"
#include "colourpicker/PickerArt.h"
#include "colourpicker/PickerUtils.h"
#include "colourpicker/VelmColourPicker.h"
#include "common/RecentFiles.h"
#include "common/TextUtils.h"
#include "platform/ScreenCursor.h"
#include "platform/ScreenSource.h"
#include "platform/SettingsStore.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSlider>

const QString TfrmZoom::PositionName = QStringLiteral("Color Picker Zoom");
const QString TfrmZoom::HelpText =
    QStringLiteral("The Color Picker's Zoom Window allows you to magnify an area of the screen "
                   "and easily select a pixel who's color you wish to use.") +
    QStringLiteral("\r\n\r\n") +
    QStringLiteral("To magnify an area of the screen simply put the cursor over the zoom window "
                   "and hold down the left mouse button and drag the cursor to the area of "
                   "interest.  Make sure you keep the button held down while moving or the zoom "
                   "window will not magnify the area you want.") +
    QStringLiteral("\r\n\r\n") +
    QStringLiteral("Once you have the appropriate area visible in the zoom window let go of the "
                   "mouse button and point the mouse back at the zoom window.  Find your color "
                   "and click on it - that's all it takes !") +
    QStringLiteral("\r\n\r\n") +
    QStringLiteral("The slider bar on the side of the zoom window controls the level of "
                   "magnification.");

namespace {
constexpr int kBevel = 2; // the frame lines' thickness
} // namespace

namespace {

// Visits the outermost pixels of a w by h area, always in the same order, so
// that what is recorded in one walk is put back in place by another.
template <typename Visit> void forEachRingPixel(int w, int h, Visit visit)
{
  // Corners are visited once: the row loop takes them, so the column loop runs from 1 to h - 2. A
  // 4 by 3 area gives 8 + 2 = 10 pixels.
  for (int x = 0; x < w; ++x) {
    visit(x, 0);
    visit(x, h - 1);
  }
  for (int y = 1; y < h - 1; ++y) {
    visit(0, y);
    visit(w - 1, y);
  }
}

} // namespace

// Reads the shot at coordinates relative to area, so the shot must be the grab of exactly that
// area.
UnderRing UnderRing::record(const QRect& area, const QImage& shot)
{
  UnderRing ring;
  ring.area = area;
  forEachRingPixel(area.width(), area.height(),
                   [&](int x, int y) { ring.pixels.push_back(shot.pixel(x, y)); });
  return ring;
}

// Each ring is walked in the same order record used, so the counter i lines every stored pixel up
// with its position. Positions move from screen coordinates into the shot's coordinates, and those
// outside the shot are skipped. Rings are applied oldest first, so where rings overlap the later
// one is written last.
void UnderRing::restore(const std::deque<UnderRing>& rings, const QRect& area, QImage& shot)
{
  for (const UnderRing& ring : rings) {
    if (!ring.area.intersects(area))
      continue;
    std::size_t i = 0;
    forEachRingPixel(ring.area.width(), ring.area.height(), [&](int x, int y) {
      const QPoint p = ring.area.topLeft() + QPoint(x, y) - area.topLeft();
      const QRgb c = ring.pixels[i++];
      if (shot.valid(p))
        shot.setPixel(p, c);
    });
  }
}

std::optional<QRect> MagnifySource(const QPoint& p, int vw, int vh, int zoom, const QRect& screen,
                                   const QRect& window)
{
  // Returns nothing for a zoom of zero or less, a view one pixel wide or high or smaller, a source
  // of two pixels or less per side, or a source that overlaps the zoom window, which would
  // otherwise copy its own picture.
  if (zoom <= 0 || vw <= 1 || vh <= 1)
    return std::nullopt;
  const int sw = vw / zoom;
  const int sh = vh / zoom;
  if (sw <= 2 || sh <= 2)
    return std::nullopt;
  // The source is centred on p, then kept inside the screen: left and top are clamped first, then
  // right and bottom. A 160 by 150 view at zoom 2 gives an 80 by 75 source. At p = (10, 500) its
  // left edge clamps to 0 and its top is 500 - 37 = 463.
  int left = qMax(p.x() - sw / 2, screen.left());
  int top = qMax(p.y() - sh / 2, screen.top());
  if (left + sw > screen.left() + screen.width())
    left = screen.left() + screen.width() - sw;
  if (top + sh > screen.top() + screen.height())
    top = screen.top() + screen.height() - sh;
  const QRect source(left, top, sw, sh);
  if (source.intersects(window))
    return std::nullopt;
  return source;
}

// ---------------------------------------------------------------------------

ScreenFrame::ScreenFrame()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::WindowTransparentForInput)
{
  // The ring never takes the focus, the keyboard or the mouse from the windows under it.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
}

void ScreenFrame::showAround(const QRect& area)
{
  setGeometry(area);
  // Without a compositor only the mask makes the inside see-through.
  const QRegion outer(QRect(QPoint(0, 0), area.size()));
  // The mask leaves only the outermost one-pixel line, exactly the pixels UnderRing records for
  // the area.
  setMask(outer.subtracted(QRegion(QRect(1, 1, area.width() - 2, area.height() - 2))));
  show();
  raise();
  update();
}

void ScreenFrame::paintEvent(QPaintEvent*)
{
  // Dotted black and white, like a focus rectangle, so it shows on any colour.
  QPainter p(this);
  // White underneath with black dots on top. Only the border pixels show through the mask.
  p.fillRect(rect(), Qt::white);
  QPen pen(Qt::black, 1, Qt::DotLine);
  p.setPen(pen);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

ZoomView::ZoomView(QWidget* parent) : QWidget(parent)
{
  // Tracking lets moves without a button reach FormMouseMove, which reads the colour under the
  // pointer.
  setMouseTracking(true);
}

void ZoomView::paintEvent(QPaintEvent*)
{
  QPainter p(this);
  p.drawImage(0, 0, Canvas);
}

void ZoomView::resizeEvent(QResizeEvent* event)
{
  // The old picture is kept at the top left and new space is filled with the button face;
  // shrinking crops the picture.
  if (Canvas.size() != size()) {
    QImage grown(size(), QImage::Format_RGB32);
    grown.fill(toQColor(clBtnFace));
    QPainter p(&grown);
    p.drawImage(0, 0, Canvas);
    p.end();
    Canvas = grown;
  }
  QWidget::resizeEvent(event);
}

void ZoomView::mousePressEvent(QMouseEvent* event)
{
  if (OnMouseDown)
    OnMouseDown(event);
}

void ZoomView::mouseMoveEvent(QMouseEvent* event)
{
  if (OnMouseMove)
    OnMouseMove(event);
}

void ZoomView::mouseReleaseEvent(QMouseEvent* event)
{
  if (OnMouseUp)
    OnMouseUp(event);
}

// ---------------------------------------------------------------------------

TfrmZoom::TfrmZoom(TfrmColorPicker* picker) : QDialog(picker), m_picker(picker)
{
  setWindowTitle(QStringLiteral("Zoom"));
  setWindowFlags(Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowCloseButtonHint |
                 Qt::WindowTitleHint);
  MainMenu1 = new QMenuBar(this);
  QMenu* help = MainMenu1->addMenu(QStringLiteral("&Help"));
  help->addAction(QStringLiteral("&How To Use"), this, [this] { mnuHowToUseClick(); });

  view = new ZoomView(this);
  view->setCursor(Qt::CrossCursor);
  trZoom = new QSlider(Qt::Vertical, view);
  // Zoom factors 1 to 16, starting at 2; each step changes the factor by one.
  trZoom->setRange(1, 16);
  trZoom->setSingleStep(1);
  trZoom->setPageStep(1);
  trZoom->setValue(2);
  trZoom->setTickPosition(QSlider::TicksLeft);
  trZoom->setInvertedAppearance(true); // 1 at the top, as the track bar runs
  trZoom->setInvertedControls(true);   // so Up moves the handle up, toward 1
  trZoom->setFixedWidth(28);
  trZoom->setCursor(Qt::ArrowCursor);
  auto line = [this](QFrame::Shape shape) {
    auto* f = new QFrame(view);
    f->setFrameStyle(shape | QFrame::Sunken);
    f->setLineWidth(1);
    return f;
  };
  bvlTop = line(QFrame::HLine);
  bvlBottom = line(QFrame::HLine);
  bvlLeft = line(QFrame::VLine);
  bvlRight = line(QFrame::VLine);
  lblHowTo = new QLabel(
      QStringLiteral("Hold the left mouse button down on this window then drag to the area you "
                     "want to magnify"),
      view);
  lblHowTo->setAlignment(Qt::AlignCenter);
  lblHowTo->setWordWrap(true);
  // Tall enough for the whole text in this font.
  lblHowTo->resize(150, std::max(65, lblHowTo->heightForWidth(150)));
  // The label's mouse goes to the form, at the form's coordinates.
  lblHowTo->setAttribute(Qt::WA_TransparentForMouseEvents);
  imgMouseUp = PickerArt::mouseUpPicture();
  imgMouseDown = PickerArt::mouseDownPicture();

  // Press and move are given in view coordinates. Moves and clicks run through guarded, so an
  // exception shows in the error box and the event loop goes on.
  view->OnMouseDown = [this](QMouseEvent* e) { FormMouseDown(e->position().toPoint()); };
  view->OnMouseMove = [this](QMouseEvent* e) {
    guarded([&] { FormMouseMove(e->position().toPoint(), e->buttons() & Qt::LeftButton); });
  };
  view->OnMouseUp = [this](QMouseEvent* e) {
    // A click is a release over the window; it comes before the mouse-up.
    if (view->rect().contains(e->position().toPoint()))
      guarded([&] { FormClick(); });
    FormMouseUp();
  };
  connect(trZoom, &QSlider::valueChanged, this, [this] { trZoomChange(); });
  // Refresh every 200 ms; the delayed timer ticks once a second.
  tmrRefresh.setInterval(200);
  tmrDelayed.setInterval(1000);
  connect(&tmrRefresh, &QTimer::timeout, this, [this] { guarded([&] { tmrRefreshTimer(); }); });
  connect(&tmrDelayed, &QTimer::timeout, this, [this] { guarded([&] { tmrDelayedTimer(); }); });

  ShowHelp = [this](const QString& text) {
    // Captioned as the picker it belongs to, not as the program.
    QMessageBox box(QMessageBox::NoIcon,
                    m_picker ? m_picker->windowTitle() : QCoreApplication::applicationName(), text,
                    QMessageBox::Ok, this);
    box.exec();
  };

  // FormCreate
  m_lastColour = 0;
  m_shown = m_dragging = m_magnified = m_frameVisible = false;
  m_frameRect = QRect();
  // Cursor id 0 is the default everywhere; setWindowCursor shows the cross cursor for it.
  platform::ScreenCursor::set(0);
  // The ring has no parent, so it is a separate top-level window and the destructor deletes it.
  m_frame = new ScreenFrame();
  resize(203, 196);
}

TfrmZoom::~TfrmZoom()
{
  delete m_frame;
}

QSize TfrmZoom::viewSize() const
{
  // The area inside the bevel lines. With a 203-wide view and a 28-wide slider, the right line is
  // at 172, giving 172 - 2 = 170 pixels.
  return QSize(bvlRight->x() - bvlLeft->width(), bvlBottom->y() - bvlTop->height());
}

void TfrmZoom::resizeEvent(QResizeEvent* event)
{
  QDialog::resizeEvent(event);
  const int menu = MainMenu1->sizeHint().height();
  MainMenu1->setGeometry(0, 0, width(), menu);
  // The menu bar sits on top and the view takes the rest, so view coordinates start below the
  // menu.
  view->setGeometry(0, menu, width(), height() - menu);
  FormResize();
}

void TfrmZoom::FormResize()
{
  try {
    const int w = view->width();
    const int h = view->height();
    // The slider fills the right edge from top to bottom, and the bevel lines end 3 pixels before
    // it.
    trZoom->setGeometry(w - trZoom->width(), 0, trZoom->width(), h);
    bvlTop->setGeometry(0, 0, trZoom->x() - 3, kBevel);
    bvlBottom->setGeometry(0, h - 2, trZoom->x() - 3, kBevel);
    bvlLeft->setGeometry(0, 0, kBevel, h - 3);
    bvlRight->setGeometry(trZoom->x() - 3, 0, kBevel, h - 3);
    // Before anything is magnified, the canvas is cleared for the intro picture. Afterwards the
    // old picture stays until Magnify redraws it.
    if (!m_magnified)
      view->Canvas.fill(toQColor(clBtnFace));
    Magnify(-1, -1, true);
    // Restarted so the ring, or the intro picture, gets a full second before the next delayed
    // tick.
    tmrDelayed.start();
  } catch (...) {
    // A failed layout step is of no consequence.
  }
}

void TfrmZoom::showEvent(QShowEvent* event)
{
  QDialog::showEvent(event);
  // Magnify does nothing until this is set, so layout during construction grabs no screen.
  m_shown = true;
  tmrRefresh.start();
  tmrDelayed.start();
}

void TfrmZoom::hideEvent(QHideEvent* event)
{
  // FormHide
  platform::ScreenCursor::set(0);
  // The position is saved only when a settings store is set.
  if (Reg)
    SaveFormPosition(*Reg, this, PositionName);
  // Released here so hiding the window in the middle of a drag does not leave the mouse grabbed.
  if (QWidget::mouseGrabber() == view)
    view->releaseMouse();
  tmrRefresh.stop();
  tmrDelayed.stop();
  DrawSourceFrame(false);
  QDialog::hideEvent(event);
}

void TfrmZoom::closeEvent(QCloseEvent* event)
{
  // FormClose
  platform::ScreenCursor::set(0);
  DrawSourceFrame(false);
  QDialog::closeEvent(event);
}

void TfrmZoom::keyReleaseEvent(QKeyEvent* event)
{
  if (event->key() == Qt::Key_Escape)
    close();
  QDialog::keyReleaseEvent(event);
}

void TfrmZoom::setWindowCursor(int id)
{
  // FormClick reads the stored id to tell a drag's release from a pick.
  m_cursorId = id;
  view->setCursor(id == 0 ? QCursor(Qt::CrossCursor) : platform::ScreenCursor::cursor(id));
}

void TfrmZoom::Magnify(int x, int y, bool showFrame)
{
  if (!isVisible() || !m_shown)
    return;
  // -1 reuses the last point, so the slider and the timers re-magnify around where the drag ended.
  if (x == -1)
    x = m_last.x();
  if (y == -1)
    y = m_last.y();
  m_last = QPoint(x, y);
  const QSize v = viewSize();
  const QPoint p = view->mapToGlobal(QPoint(x, y));
  platform::ScreenSource& screen = platform::ScreenSource::instance();
  // The dialog's frame rectangle is passed so the source never covers the zoom window.
  const std::optional<QRect> source =
      MagnifySource(p, v.width(), v.height(), trZoom->value(), screen.geometry(), frameGeometry());
  if (!source)
    return;
  // The ring of an earlier step may lie inside the new area, and a ring
  // window taken away leaves its pixels on the screen until the windows
  // under it paint again. So what lay under each ring is kept, and put back
  // into every copy, as the frame the original hid before copying.
  QImage shot = screen.grab(*source);
  if (shot.isNull())
    return;
  // Older rings are written back first, then this grab's own ring is recorded. At most
  // kUnderRingsKept rings are kept, and the oldest is dropped.
  UnderRing::restore(m_underRings, *source, shot);
  m_underRings.push_back(UnderRing::record(*source, shot));
  if (m_underRings.size() > kUnderRingsKept)
    m_underRings.pop_front();
  {
    QPainter painter(&view->Canvas);
    // The copy starts one pixel in, inside this step's own ring.
    painter.drawImage(QPoint(2, 2), shot.copy(1, 1, shot.width() - 2, shot.height() - 2)
                                        .scaled(v.width() - 1, v.height() - 1,
                                                Qt::IgnoreAspectRatio, Qt::FastTransformation));
  }
  view->update();
  m_frameRect = *source;
  lblHowTo->hide(); // the picture takes its place
  // The ring lies outside what is shown; a ring already shown follows the
  // area.
  if (m_frameVisible)
    m_frame->showAround(m_frameRect);
  else if (showFrame)
    DrawSourceFrame(true);
  m_magnified = true;
}

void TfrmZoom::DrawSourceFrame(bool visible)
{
  // Does nothing when the ring is already in the requested state, or when nothing has been
  // magnified yet.
  if (visible == m_frameVisible || (visible && m_frameRect.isEmpty()))
    return;
  if (visible)
    m_frame->showAround(m_frameRect);
  else
    m_frame->hide();
  m_frameVisible = visible;
}

void TfrmZoom::ShowIntroFrame()
{
  // imgMouseDownTag flips on each call, so the two mouse pictures alternate once a second until
  // something is magnified. Both pictures are the same size, so either width centres them.
  const QImage& picture = imgMouseDownTag != 0 ? imgMouseUp : imgMouseDown;
  {
    QPainter p(&view->Canvas);
    p.drawImage(bvlRight->x() / 2 - imgMouseDown.width() / 2, 10, picture);
  }
  imgMouseDownTag = imgMouseDownTag != 0 ? 0 : 1;
  // The label goes under the picture: y = 87 + 15 = 102.
  lblHowTo->move(bvlRight->x() / 2 - lblHowTo->width() / 2, imgMouseUp.height() + 15);
  view->update();
}

void TfrmZoom::FormMouseDown(const QPoint&)
{
  // The grab keeps move events coming while the pointer is outside the window. Refresh stops so
  // the timer does not grab the old point during the drag.
  view->grabMouse();
  tmrRefresh.stop();
  m_dragging = true;
}

void TfrmZoom::FormMouseMove(const QPoint& at, bool leftDown)
{
  if (m_dragging && leftDown) {
    // The cursor is switched only once per drag.
    if (platform::ScreenCursor::current() != PickerArt::MagnifyCursorId) {
      platform::ScreenCursor::set(PickerArt::MagnifyCursorId);
      setWindowCursor(PickerArt::MagnifyCursorId);
      // The cursor shows over other programs only through the grab.
      view->grabMouse(platform::ScreenCursor::cursor(PickerArt::MagnifyCursorId));
    }
    Magnify(at.x(), at.y(), true);
    return;
  }
  // After a drag, the first move with the button up swaps the magnifier for the dropper.
  if (m_magnified && platform::ScreenCursor::current() == PickerArt::MagnifyCursorId) {
    platform::ScreenCursor::set(0);
    setWindowCursor(PickerArt::SampleCursorId);
  }
  // The colour under the pointer in the picture the window shows.
  const QImage& c = view->Canvas;
  // The point is clamped to the canvas, so a grabbed pointer outside the window reads the nearest
  // edge pixel.
  const QPoint p(qBound(0, at.x(), qMax(0, c.width() - 1)),
                 qBound(0, at.y(), qMax(0, c.height() - 1)));
  if (c.isNull() || !c.valid(p))
    return;
  m_lastColour = fromQColor(c.pixelColor(p));
  if (m_picker)
    m_picker->SetCurrentColour(m_lastColour);
}

void TfrmZoom::FormMouseUp()
{
  if (QWidget::mouseGrabber() == view)
    view->releaseMouse();
  m_dragging = false;
  // On a click, FormClick runs first and may already have hidden the window, so the timer is
  // restarted only while it is visible.
  if (isVisible())
    tmrRefresh.start();
  DrawSourceFrame(false);
}

void TfrmZoom::FormClick()
{
  if (QWidget::mouseGrabber() == view)
    view->releaseMouse();
  if (m_picker)
    m_picker->SetCurrentColour(m_lastColour);
  // Releasing a drag over the window arrives here while the magnify cursor is still set, so it
  // only switches to the dropper. A later click with the dropper closes the dialog with the
  // colour.
  if (m_cursorId == PickerArt::SampleCursorId) {
    accept(); // hiding ends the modal run
  } else {
    setWindowCursor(PickerArt::SampleCursorId);
  }
}

void TfrmZoom::trZoomChange()
{
  Magnify(-1, -1, true);
  tmrDelayed.start();
}

void TfrmZoom::tmrRefreshTimer()
{
  // A ring gone a refresh ago has been painted over on the screen: what lay
  // under it need not be kept.
  if (!m_frameVisible && !m_dragging)
    m_underRings.clear();
  // showFrame is false so a refresh never brings a hidden ring back.
  Magnify(-1, -1, false);
}

void TfrmZoom::tmrDelayedTimer()
{
  if (!m_magnified) {
    ShowIntroFrame();
    return;
  }
  DrawSourceFrame(false);
  // Once something is magnified, one tick hides the ring and the timer stops until the next change
  // starts it again.
  tmrDelayed.stop();
}

void TfrmZoom::mnuHowToUseClick()
{
  if (ShowHelp)
    ShowHelp(HelpText);
}

void TfrmZoom::RestorePosition()
{
  // Centres on the screen ScreenSource reports; an invalid geometry leaves the window where it is.
  auto centre = [this] {
    const QRect screen = platform::ScreenSource::instance().geometry();
    if (screen.isValid())
      move(screen.center() - QPoint(width() / 2, height() / 2));
  };
  if (!Reg) {
    centre();
    return;
  }
  const QString section = QStringLiteral("Form Positions\\") + PositionName;
  // -999 is the default the store returns for a missing value.
  int v[4] = {0, 0, 0, 0};
  const char* names[4] = {"Top", "Left", "Width", "Height"};
  for (int i = 0; i < 4; ++i) {
    const QString text = Reg->ReadString(section, QLatin1String(names[i]), QStringLiteral("-999"));
    if (!TryStrToInt(text, v[i])) {
      centre(); // a stored value that is no number is ignored
      return;
    }
  }
  if (v[0] == -999) {
    centre();
    return;
  }
  // QRect takes left then top, so v[1] (Left) comes before v[0] (Top). A missing width or height
  // keeps the current size.
  const QRect stored(v[1], v[0], v[2] == -999 ? width() : v[2], v[3] == -999 ? height() : v[3]);
  bool onScreen = false;
  // The stored rectangle is accepted when it touches any screen.
  for (QScreen* s : QGuiApplication::screens())
    onScreen = onScreen || s->geometry().intersects(stored);
  if (!onScreen || stored.width() <= 0 || stored.height() <= 0) {
    centre(); // from a monitor no longer there
    return;
  }
  // Only after these checks does LoadFormPosition apply the stored position.
  LoadFormPosition(*Reg, this, PositionName);
}
