#pragma once

#include <QByteArray>
#include <QPicture>
#include <QSize>
#include <QString>

// A small player of Windows metafiles (".WMF", with or without the
// placeable header): lines, rectangles, ellipses, polygons, text and
// device-independent bitmaps, with pens, brushes and fonts. The drawing is
// recorded into a QPicture of the metafile's natural size in pixels.
// Records it does not know are passed over. False with a reason when the
// data is not a metafile or is damaged.
bool PlayWmf(const QByteArray& data, QPicture& drawing, QSize& size, QString& error);
bool ReadWmfFile(const QString& fileName, QPicture& drawing, QSize& size, QString& error);

// The largest metafile read, and the largest side of its picture.
constexpr qint64 WmfMaxBytes = 64 * 1024 * 1024;
constexpr int WmfMaxSide = 8192;
