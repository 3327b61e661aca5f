#pragma once

#include "common/MouseTrackBar.h"

#include <QSet>

#include <functional>

class QWheelEvent;

namespace buttonsmith {

// The compression slider. A key released on it runs a preview only when
// that key moved it while it had the focus: the release of a shortcut
// pressed in another field (whose page change put the focus here), of Tab
// arriving, or of an arrow that could not move it any further is no
// compression the user asked for. A key held down moves it on with every
// repeat and previews once, when it is let go (the bar tells of no release
// before then). A turn of the wheel that moves it is a finished move too:
// without a preview the slider would show a compression that neither the
// picture nor a save has.
class CompressionSlider : public TMouseTrackBar {
public:
  using TMouseTrackBar::TMouseTrackBar;
  // Whether key, now released, had moved the slider; forgets it.
  bool takeMovingKey(int key) { return m_moving.remove(key); }
  std::function<void()> wheelMoved;

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

private:
  QSet<int> m_moving;
};

} // namespace buttonsmith
