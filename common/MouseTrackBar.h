#pragma once

#include <QSet>
#include <QSlider>

#include <functional>

class QKeyEvent;
class QTimer;
class QWheelEvent;

// A track bar that also tells about its mouse presses, moves and releases
// and about released keys, so that a form can act when the slider is let go
// rather than at every change of its position. Vertical bars keep their
// minimum at the top, as the classic track bar does, and the keys act alike
// in both orientations: Left, Up and Page Up towards the minimum, Right,
// Down and Page Down towards the maximum. A key held down moves the bar on
// with every repeat and tells of its release once, when it is let go.
//
// A move by key or wheel is finished (moveEnded) once: when the key that
// moved the bar is let go, at the end of a run of wheel notches, when the
// bar loses the focus, or when a form about to act on the position calls
// Settle. So what a form shows for the position is what it writes, however
// the move ended; a key that moved nothing (a shortcut's release after its
// page change put the focus here, an arrow at the end) finishes no move.
class TMouseTrackBar : public QSlider {
  Q_OBJECT
public:
  explicit TMouseTrackBar(QWidget* parent = nullptr);
  explicit TMouseTrackBar(Qt::Orientation orientation, QWidget* parent = nullptr);

  // The track bar's own names for its settings.
  int Min() const { return minimum(); }
  void setMin(int value) { setMinimum(value); }
  int Max() const { return maximum(); }
  void setMax(int value) { setMaximum(value); }
  int Position() const { return value(); }
  void setPosition(int position) { setValue(position); }
  int PageSize() const { return pageStep(); }
  void setPageSize(int size) { setPageStep(size); }
  int LineSize() const { return singleStep(); }
  void setLineSize(int size) { setSingleStep(size); }
  int Frequency() const { return tickInterval(); }
  void setFrequency(int frequency) { setTickInterval(frequency); }

  void setOrientation(Qt::Orientation orientation);

  // Whether the key of a release the window system sent is still held down:
  // X sends a held key's repeats as release and press pairs, and Qt does not
  // mark every such release as a repeat. False where the system cannot say.
  static bool KeyStillHeld(const QKeyEvent& release);
  // Asked of a release not marked as a repeat (tests answer it).
  std::function<bool(const QKeyEvent&)> keyHeld = KeyStillHeld;

  // Whether a move by key or wheel has not yet been told as ended.
  bool MovePending() const { return !m_movingKeys.isEmpty() || m_wheelMoved; }
  // Tells a move not yet ended as ended; nothing when there is none.
  void Settle();
  // A wheel run ends after this long without a notch (or when the system
  // says the scroll ended).
  static constexpr int WheelRunEnd = 300;

signals:
  // Positions are in the bar's own coordinates. mouseUp and keyUp come after
  // the bar has moved, so Position() is the value the user let go at.
  void mouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void mouseMove(Qt::KeyboardModifiers shift, int x, int y);
  void mouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void keyUp(int key, Qt::KeyboardModifiers shift);
  // A move by key or wheel is over; Position() is where it ended.
  void moveEnded();

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

private:
  QSet<int> m_movingKeys; // keys down that moved the bar
  bool m_wheelMoved = false;
  QTimer* m_wheelRun; // a child: the end of a wheel run
};
