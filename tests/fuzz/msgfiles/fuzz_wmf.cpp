// libFuzzer target: the metafile player on arbitrary bytes, drawing what it
// recorded so the replay is exercised too.

#include "imagelib/WmfPlayer.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QGuiApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
  QPicture drawing;
  QSize pictureSize;
  QString error;
  if (PlayWmf(bytes, drawing, pictureSize, error)) {
    QImage target(32, 32, QImage::Format_RGB32);
    QPainter p(&target);
    p.scale(32.0 / pictureSize.width(), 32.0 / pictureSize.height());
    p.drawPicture(0, 0, drawing);
  }
  return 0;
}
