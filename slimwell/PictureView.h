#pragma once

#include <QImage>

class QWidget;
class TPMultiImage;

// The manual page's image control, kept in a unit of its own: the image
// control's header and the gradient form's header both name a border style
// bsNone/bsSingle, so they cannot meet in one unit.
namespace slimwell {

TPMultiImage* createPictureView(QWidget* parent = nullptr);
QWidget* pictureViewWidget(TPMultiImage* view);
// Shows the picture at its own size (the control sizes itself to it).
void showPicture(TPMultiImage* view, const QImage& image);
QImage shownPicture(const TPMultiImage* view);

} // namespace slimwell
