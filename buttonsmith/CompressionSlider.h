#pragma once

#include "common/MouseTrackBar.h"

#include <QSet>

#include <functional>

class QKeyEvent;
class QWheelEvent;

namespace buttonsmith {

// Whether the key of a release the window system sent is still held down:
// X sends a held key's repeats as release and press pairs, and Qt does not
// mark every such release as a repeat. False where the system cannot say.
bool KeyStillHeld(const QKeyEvent& release);

// The compression slider. A key released on it runs a preview only when
// that key moved it while it had the focus: the release of a shortcut
// pressed in another field (whose page change put the focus here), of Tab
// arriving, or of an arrow that could not move it any further is no
// compression the user asked for; nor is a repeat of a key held down, which
// moves the slider on and previews once, when the key is let go. A turn of
// the wheel that moves it is a finished move too: without a preview the
// slider would show a compression that neither the picture nor a save has.
class CompressionSlider : public TMouseTrackBar {
public:
  using TMouseTrackBar::TMouseTrackBar;
  // Whether key, now released, had moved the slider; forgets it.
  bool takeMovingKey(int key) { return m_moving.remove(key); }
  std::function<void()> wheelMoved;
  // Asked of a release not marked as a repeat (tests answer it).
  std::function<bool(const QKeyEvent&)> keyHeld = KeyStillHeld;

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

private:
  QSet<int> m_moving;
};

} // namespace buttonsmith
