/*
 * Draws a photo-like RGB32 test picture using one generator seeded with `seed`, so a given seed
 * always gives the same random draws: a diagonal gradient between two random hues, 25 translucent
 * ellipses, then grain over every pixel.
 */
#pragma once

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <algorithm>

// A photo-like picture: gradients, soft shapes and grain.
inline QImage photo(int w, int h, quint32 seed)
{
  QImage image(w, h, QImage::Format_RGB32);
  QRandomGenerator rnd(seed);
  QPainter p(&image);
  QLinearGradient sky(0, 0, w, h);
  sky.setColorAt(0, QColor::fromHsv(int(rnd.bounded(360)), 120, 230));
  sky.setColorAt(1, QColor::fromHsv(int(rnd.bounded(360)), 200, 90));
  p.fillRect(image.rect(), sky);
  p.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < 25; ++i) {
    p.setBrush(QColor::fromHsv(int(rnd.bounded(360)), 150, 200, 120));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(rnd.bounded(w), rnd.bounded(h)), rnd.bounded(w / 4) + 4,
                  rnd.bounded(h / 4) + 4);
  }
  // The painter is ended before the pixels are edited directly through scanLine below.
  p.end();
  for (int y = 0; y < h; ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < w; ++x) {
      // bounded(41) gives 0..40, so n runs from -20 to +20 and is added to all three channels
      // alike; for example, (250,100,3) with n=+10 becomes (255,110,13) after clamping.
      const int n = int(rnd.bounded(41)) - 20;
      const QRgb c = line[x];
      line[x] = qRgb(std::clamp(qRed(c) + n, 0, 255), std::clamp(qGreen(c) + n, 0, 255),
                     std::clamp(qBlue(c) + n, 0, 255));
    }
  }
  return image;
}
