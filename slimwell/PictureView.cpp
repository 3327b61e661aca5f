/*
 * Makes the image control, shows a QImage in it as a 24-bit bitmap, and reads the shown picture
 * back; the control itself serves as the widget.
 */
#include "PictureView.h"

#include "imagelib/PMultiImage.h"

namespace slimwell {

TPMultiImage* createPictureView(QWidget* parent)
{
  auto* view = new TPMultiImage(parent);
  view->setObjectName(QStringLiteral("pmImg"));
  view->setAutoSize(true);
  return view;
}

QWidget* pictureViewWidget(TPMultiImage* view)
{
  return view;
}

void showPicture(TPMultiImage* view, const QImage& image)
{
  // Made at 24 bits per pixel, the depth at which the codec reads pictures too.
  view->setPicture(TBitmap::fromImage(image, 24));
}

QImage shownPicture(const TPMultiImage* view)
{
  return view->PictureBitmap().image;
}

} // namespace slimwell
