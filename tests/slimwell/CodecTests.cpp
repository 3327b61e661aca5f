// The real codec against the image control: the automatic run must keep the
// bytes the control writes when the source is loaded and saved at the quality
// the walk 90, 85, ... 5 stops at.
#include "TestPictures.h"
#include "TestSlimwell.h"

#include "imagelib/PMultiImage.h"
#include "slimwell/LibraryCodec.h"
#include "slimwell/Recompress.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace slimwell;

namespace {

QByteArray readAll(const QString& path)
{
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

void TestSlimwell::codecMatchesControl_data()
{
  QTest::addColumn<QString>("file");
  QTest::addColumn<QSize>("size");
  QTest::addColumn<qint64>("limit");
  QTest::newRow("JPEG, a few passes") << "a.jpg" << QSize(160, 120) << qint64(6000);
  QTest::newRow("JPEG, down to quality 5") << "b.jpg" << QSize(160, 120) << qint64(100);
  QTest::newRow("PNG, many passes") << "c.png" << QSize(160, 120) << qint64(3000);
  QTest::newRow("BMP, one pass") << "d.bmp" << QSize(160, 120) << qint64(1000000);
  QTest::newRow("tall JPEG, searched with a strip") << "e.jpg" << QSize(400, 640) << qint64(40000);
}

void TestSlimwell::codecMatchesControl()
{
  QFETCH(QString, file);
  QFETCH(QSize, size);
  QFETCH(qint64, limit);
  QTemporaryDir dir;
  const QString source = dir.filePath(file);
  QVERIFY(photo(size.width(), size.height(), qHash(file)).save(source, nullptr, 95));

  LibraryCodec codec;
  Picture picture;
  QString error;
  QVERIFY2(codec.load(source, picture, error), qPrintable(error));
  const RecompressResult result = recompressToLimit(codec, picture, limit);
  QVERIFY2(result.ok, qPrintable(result.error));

  // The walk through the image control: load the source, save at quality q.
  TPMultiImage control;
  control.setImageName(source);
  const QString out = dir.filePath("out.jpg");
  int quality = 90;
  for (;; quality -= 5) {
    control.setJPegSaveQuality(quality);
    QVERIFY(control.JPegSaveFile(out));
    if (QFileInfo(out).size() < limit || quality == 5)
      break;
  }
  QCOMPARE(result.quality, quality);
  QCOMPARE(result.jpeg, readAll(out));
  QCOMPARE(result.underLimit, result.jpeg.size() < limit);
}

void TestSlimwell::codecRefusesWhatItCannotRead()
{
  QTemporaryDir dir;
  LibraryCodec codec;
  Picture picture;
  QString error;
  QFile broken(dir.filePath("broken.gif"));
  QVERIFY(broken.open(QIODevice::WriteOnly));
  broken.write("GIF89a this is no picture");
  broken.close();
  QVERIFY(!codec.load(broken.fileName(), picture, error));
  QVERIFY(!error.isEmpty());
  QVERIFY(!codec.load(dir.filePath("script.js"), picture, error));
  // A JPEG cut short is damaged, not a picture to recompress.
  QVERIFY(photo(64, 48, 5).save(dir.filePath("whole.jpg"), nullptr, 90));
  QFile whole(dir.filePath("whole.jpg"));
  QVERIFY(whole.open(QIODevice::ReadOnly));
  QFile cut(dir.filePath("cut.jpg"));
  QVERIFY(cut.open(QIODevice::WriteOnly));
  cut.write(whole.readAll().left(int(whole.size() / 2)));
  cut.close();
  error.clear();
  QVERIFY(!codec.load(cut.fileName(), picture, error));
  QVERIFY(!error.isEmpty());
  QByteArray jpeg;
  QVERIFY(!codec.decodeJpeg("not a jpeg", picture, error));
  // Not regular files: a FIFO named like a JPEG must not hang the read, nor
  // an endless device be read until memory runs out.
  const QString fifo = dir.filePath("pipe.jpg");
  QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  error.clear();
  QVERIFY(!codec.load(fifo, picture, error));
  QVERIFY(!error.isEmpty());
  QVERIFY(QFile::link("/dev/zero", dir.filePath("zero.jpg")));
  error.clear();
  QVERIFY(!codec.load(dir.filePath("zero.jpg"), picture, error));
  QVERIFY(!error.isEmpty());
}
