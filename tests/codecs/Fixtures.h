#pragma once

#include <QByteArray>
#include <QImage>
#include <QMap>
#include <QString>

// Small pictures in every format the outside libraries read, written by the
// test itself with the codec libraries or byte by byte, each with the
// picture a reader must produce.
struct Fixture {
  QString path;
  QImage expected;   // RGB32; null when the pixels are checked another way
  int tolerance = 0; // largest channel difference allowed (0: exact)
};

namespace fixtures {

// A picture with many colours.
QImage pattern(int width, int height);
// A smooth picture, as photographs are.
QImage smooth(int width, int height);
// A picture with exactly `colours` distinct colours.
QImage withColours(int width, int height, int colours);

// Writes every fixture into folder; the keys name them ("bmp24", "gif_interlaced", ...).
QMap<QString, Fixture> writeAll(const QString& folder);

// The TIFF pages fixture: three pages of different sizes and compressions.
QByteArray tiffPages();

bool writeFile(const QString& path, const QByteArray& data);
QByteArray readFile(const QString& path);

} // namespace fixtures
