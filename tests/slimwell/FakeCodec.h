#pragma once

#include "slimwell/Codec.h"

#include <QFile>

// A codec whose pictures are texts: a source file "FAKE base=N" loads as the
// text "base=N"; encoding at quality q gives "<text>|q" padded to N*q/100
// bytes, and decoding gives the text back. So a file's first line tells the
// whole chain of qualities that made it.
class FakeCodec : public slimwell::ImageCodec {
public:
  // With `gif`, the file begins as a GIF does, so the wizard counts it a
  // picture by its bytes (which it asks of files outside the pages' folder).
  // A GIF's first bytes, with a header of 16 by 16 pixels.
  static QByteArray gifHead() { return QByteArray("GIF89a\x10\x00\x10\x00 ", 11); }

  static QByteArray source(qint64 base, qint64 fileSize, bool gif = false)
  {
    QByteArray b =
        (gif ? gifHead() : QByteArray()) + "FAKE base=" + QByteArray::number(base) + "\n";
    if (b.size() < fileSize)
      b.append(QByteArray(fileSize - b.size(), 'x'));
    return b;
  }

  bool load(const QString& path, slimwell::Picture& picture, QString& error) const override
  {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
      error = "cannot open";
      return false;
    }
    QByteArray first = f.readLine().trimmed();
    if (first.startsWith(gifHead()))
      first = first.mid(gifHead().size());
    if (!first.startsWith("FAKE ")) {
      error = "not a picture";
      return false;
    }
    set(picture, first.mid(5));
    return true;
  }

  bool encodeJpeg(const slimwell::Picture& picture, int quality, QByteArray& jpeg,
                  QString&) const override
  {
    const QByteArray text = QByteArray(reinterpret_cast<const char*>(picture.pixels.data()),
                                       qsizetype(picture.pixels.size()));
    const qint64 base =
        text.mid(5, text.indexOf('|') < 0 ? -1 : text.indexOf('|') - 5).toLongLong();
    jpeg = text + '|' + QByteArray::number(quality) + '\n';
    const qint64 size = base * quality / 100;
    if (jpeg.size() < size)
      jpeg.append(QByteArray(size - jpeg.size(), '.'));
    return true;
  }

  bool decodeJpeg(const QByteArray& jpeg, slimwell::Picture& picture, QString&) const override
  {
    set(picture, jpeg.left(jpeg.indexOf('\n')));
    return true;
  }

private:
  static void set(slimwell::Picture& picture, const QByteArray& text)
  {
    picture.width = int(text.size());
    picture.height = 1;
    picture.components = 1;
    picture.pixels.assign(text.begin(), text.end());
  }
};
