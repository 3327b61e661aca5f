// The real codec against the image control: a chain kept in memory must give
// the bytes that saving and reloading files through the control gives.
#include "TestPictures.h"
#include "TestSlimwell.h"

#include "imagelib/PMultiImage.h"
#include "slimwell/LibraryCodec.h"
#include "slimwell/Recompress.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace slimwell;

namespace {

QByteArray readAll(const QString& path)
{
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

void TestSlimwell::codecMatchesFileRoundTrip_data()
{
  QTest::addColumn<QString>("file");
  QTest::addColumn<qint64>("limit");
  QTest::addColumn<int>("minPasses");
  QTest::newRow("JPEG, a few passes") << "a.jpg" << qint64(9000) << 2;
  QTest::newRow("JPEG, down to quality 5") << "b.jpg" << qint64(100) << 18;
  QTest::newRow("PNG, many passes") << "c.png" << qint64(6000) << 10;
  QTest::newRow("BMP, one pass") << "d.bmp" << qint64(1000000) << 1;
}

void TestSlimwell::codecMatchesFileRoundTrip()
{
  QFETCH(QString, file);
  QFETCH(qint64, limit);
  QFETCH(int, minPasses);
  QTemporaryDir dir;
  const QString source = dir.filePath(file);
  QVERIFY(photo(160, 120, qHash(file)).save(source, nullptr, 95));

  LibraryCodec codec;
  Picture picture;
  QString error;
  QVERIFY2(codec.load(source, picture, error), qPrintable(error));
  const ChainResult chain = recompressToLimit(codec, picture, limit);
  QVERIFY2(chain.ok, qPrintable(chain.error));

  // The same chain through files and the image control.
  TPMultiImage control;
  control.setImageName(source);
  const QString out = dir.filePath("out.jpg");
  int quality = 90;
  for (;; quality -= 5) {
    control.setJPegSaveQuality(quality);
    QVERIFY(control.JPegSaveFile(out));
    control.setImageName(out);
    if (QFileInfo(out).size() < limit || quality == 5)
      break;
  }
  QVERIFY(chain.passes >= minPasses);
  QCOMPARE(chain.quality, quality);
  QCOMPARE(chain.jpeg, readAll(out));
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
}
