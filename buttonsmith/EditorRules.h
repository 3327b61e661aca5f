#pragma once

#include <QString>
#include <QStringList>
#include <Qt>

// The editor's rules that need no window: load limits, save names, size
// texts, proportional sizes and the crop frame's handle zones.
namespace buttonsmith {

constexpr int kMaxLoadWidth = 800;
constexpr int kMaxLoadHeight = 600;
// The view's bitmap: everything shown or copied lies in its top-left corner.
constexpr int kViewSize = 800;

// An image of this size may be loaded (a picture of no size never is).
bool LoadSizeAllowed(int width, int height);

// The name without its folder ("/" and "\" both end a folder).
QString NamePart(const QString& path);
// The text from the last "." of the name part on is replaced by extension
// (".jpg"); a name part without "." gets extension appended.
QString ReplaceExtension(const QString& path, const QString& extension);

// The file a save writes: the typed name with the format's extension; a
// name without a folder lies in the folder of the picture loaded (the home
// folder when there is none), never in the program's working folder.
QString SaveTarget(const QString& typed, const QString& extension, const QString& loaded);

// "S bytes" up to 9999 bytes, else S div 1024 followed by " Kb".
QString CompressedSizeText(qint64 bytes);

// Proportional sizes, truncated toward zero; ratio is height / width.
int WidthForHeight(int height, double ratio);
int HeightForWidth(int width, double ratio);

// The zone of a point (x, y) in a frame of width fw and height fh, and the
// cursor shown there: corners and edges reach 5 pixels in from the top and
// left, 11 from the bottom and right.
struct HandleZone {
  QString zone; // "NW", "N", "NE", "W", "E", "SW", "S", "SE" or "NONE"
  Qt::CursorShape cursor = Qt::ArrowCursor;
};
HandleZone HandleZoneAt(int x, int y, int fw, int fh);

// The smallest frame the handles leave.
constexpr int kMinFrame = 10;

// One axis of a handle drag on the crop frame: start and length are the
// frame's on that axis, p the mouse's position within the frame, limit the
// picture's size. Dragging the near edge moves it to p, dragging the far
// edge makes the length p; the frame keeps at least kMinFrame and stays on
// the picture. True when the frame changed.
bool DragSpan(int& start, int& length, int p, int limit, bool nearEdge, bool farEdge);

// The font families to offer: each name once, without the "[foundry]" the
// font list adds to a family several foundries have, sorted without regard
// to case.
QStringList FontFamilies(const QStringList& families);

} // namespace buttonsmith
