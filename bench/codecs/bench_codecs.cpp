// Writes the same 24-bit picture as JPEG (qualities 5, 50, 75, 95) through
// the image control and through libjpeg-turbo's `cjpeg -optimize`, and as GIF through the image
// control and through ImageMagick's convert; prints the time ratios, the
// sizes and, for GIF, the PSNR of each result against the original.
#include "imagelib/DLL96V1.h"
#include "imagelib/PMultiImage.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

#include <sys/resource.h>
#include <time.h>

namespace {

constexpr int kRuns = 7;

struct Times {
  double wall = -1; // milliseconds, median
  double cpu = -1;  // milliseconds of processor time (ours, or the tool's process), median
};

double cpuNow(bool children)
{
  if (children) {
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 +
           (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
  }
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t); // the writer runs on this thread
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Medians over kRuns calls. Processor time is what the comparisons use:
// on a busy machine wall time mostly measures the other processes.
Times timeOf(const std::function<bool()>& run, bool inChild)
{
  std::vector<double> wall, cpu;
  for (int i = 0; i < kRuns; ++i) {
    QElapsedTimer t;
    const double c0 = cpuNow(inChild);
    t.start();
    if (!run())
      return {};
    wall.push_back(double(t.nsecsElapsed()) / 1e6);
    cpu.push_back(cpuNow(inChild) - c0);
  }
  std::sort(wall.begin(), wall.end());
  std::sort(cpu.begin(), cpu.end());
  return {wall[wall.size() / 2], cpu[cpu.size() / 2]};
}

bool runTool(const QString& program, const QStringList& args)
{
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.start(program, args);
  return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

double psnr(const QImage& a, const QImage& b)
{
  if (a.size() != b.size())
    return 0;
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    const QRgb* p = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const QRgb* q = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x)
      for (int d :
           {qRed(p[x]) - qRed(q[x]), qGreen(p[x]) - qGreen(q[x]), qBlue(p[x]) - qBlue(q[x])})
        sum += double(d) * d;
  }
  const double mse = sum / (3.0 * a.width() * a.height());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

QImage readJpeg(const QString& path)
{
  TBitmap bm;
  if (!ReadJPGFile(path, 24, 0, nullptr, bm))
    return {};
  return bm.image.convertToFormat(QImage::Format_RGB32);
}

QImage readGif(const QString& path)
{
  TBitmap bm;
  if (!ReadGIFFile(path, 24, 0, nullptr, bm))
    return {};
  return bm.image.convertToFormat(QImage::Format_RGB32);
}

// A photograph-like test picture: ImageMagick's plasma fractal, smoothed a
// little, with a fixed seed so every run sees the same picture.
QImage makePicture(const QString& convert, const QString& ppm, int w, int h)
{
  if (!convert.isEmpty() && runTool(convert, {"-seed", "7", "-size", QString("%1x%2").arg(w).arg(h),
                                              "plasma:", "-blur", "0x1", "-depth", "8", ppm})) {
    QImage image(ppm);
    if (!image.isNull())
      return image.convertToFormat(QImage::Format_RGB32);
  }
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.setPixel(x, y,
                     qRgb(int(127 + 127 * std::sin(x * 0.013 + y * 0.007)),
                          int(127 + 127 * std::sin(y * 0.011 - x * 0.004)),
                          int(127 + 127 * std::cos((x + y) * 0.009))));
  image.save(ppm, "PPM");
  return image;
}

} // namespace

int main(int argc, char** argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int w = argc > 2 ? QString(argv[1]).toInt() : 1600;
  const int h = argc > 2 ? QString(argv[2]).toInt() : 1200;
  QTemporaryDir dir;
  const QString cjpeg = QStandardPaths::findExecutable("cjpeg");
  const QString convert = QStandardPaths::findExecutable("convert");
  const QString ppm = dir.filePath("picture.ppm");
  const QImage picture = makePicture(convert, ppm, w, h);
  std::printf("picture %dx%d, 24 bits, %d runs each, median times\n", w, h, kRuns);

  TPMultiImage control;
  control.setPicture(TBitmap::fromImage(picture, 24));

  // JPEG at several qualities, against cjpeg with optimised Huffman tables
  // (what the writer makes too): sizes, times and the PSNR of each result.
  control.setImageWriteRes(sColorTrue);
  // A first round, untimed: the library is loaded and its memory touched
  // before anything is timed. It reads a picture back too, as every real
  // save follows a load: until the allocator has once handed back a picture's
  // worth of memory, each call maps fresh pages for it, and on a virtual
  // machine those page faults alone cost several times the encoding.
  for (int quality : {5, 50, 75, 95}) {
    control.setJPegSaveQuality(quality);
    timeOf([&] { return control.JPegSaveFile(dir.filePath("warm.jpg")); }, false);
    readJpeg(dir.filePath("warm.jpg"));
  }
  for (int quality : {5, 50, 75, 95}) {
    control.setJPegSaveQuality(quality);
    const QString oursJpg = dir.filePath(QString("ours%1.jpg").arg(quality));
    const QString toolJpg = dir.filePath(QString("cjpeg%1.jpg").arg(quality));
    const Times oursJ = timeOf([&] { return control.JPegSaveFile(oursJpg); }, false);
    const qint64 ourSize = QFileInfo(oursJpg).size();
    const double oursP = psnr(readJpeg(oursJpg), picture);
    std::printf("JPEG q%-3d JPegSaveFile      wall %8.1f ms  cpu %8.1f ms %9lld bytes  PSNR %.2f "
                "dB\n",
                quality, oursJ.wall, oursJ.cpu, ourSize, oursP);
    if (cjpeg.isEmpty()) {
      std::printf("cjpeg not found (package libjpeg-turbo-progs)\n");
      continue;
    }
    const Times toolJ = timeOf(
        [&] {
          return runTool(
              cjpeg, {"-optimize", "-quality", QString::number(quality), "-outfile", toolJpg, ppm});
        },
        true);
    const qint64 toolSize = QFileInfo(toolJpg).size();
    const double toolP = psnr(readJpeg(toolJpg), picture);
    std::printf("JPEG q%-3d cjpeg -optimize   wall %8.1f ms  cpu %8.1f ms %9lld bytes  PSNR %.2f "
                "dB\n",
                quality, toolJ.wall, toolJ.cpu, toolSize, toolP);
    const double ratio = oursJ.cpu / toolJ.cpu;
    std::printf("JPEG q%-3d ours / cjpeg -optimize: time cpu %.2f (wall %.2f), size %.3f, PSNR "
                "%+.2f dB  target: time <= 1.20, size <= 1  %s\n",
                quality, ratio, oursJ.wall / toolJ.wall, double(ourSize) / double(toolSize),
                oursP - toolP, ratio <= 1.2 && ourSize <= toolSize ? "met" : "MISSED");
  }

  // GIF, 256 colours.
  control.setImageWriteRes(sColor256);
  const QString oursGif = dir.filePath("ours.gif"), toolGif = dir.filePath("convert.gif");
  const Times oursG = timeOf([&] { return control.GifSaveFile(oursGif); }, false);
  const double oursP = psnr(readGif(oursGif), picture);
  std::printf("GIF       GifSaveFile   wall %8.1f ms  cpu %8.1f ms %9lld bytes  PSNR %.2f dB\n",
              oursG.wall, oursG.cpu, QFileInfo(oursGif).size(), oursP);
  if (!convert.isEmpty()) {
    const Times toolG = timeOf([&] { return runTool(convert, {ppm, toolGif}); }, true);
    const double toolP = psnr(readGif(toolGif), picture);
    const qint64 ourSize = QFileInfo(oursGif).size(), toolSize = QFileInfo(toolGif).size();
    std::printf("GIF       convert       wall %8.1f ms  cpu %8.1f ms %9lld bytes  PSNR %.2f dB\n",
                toolG.wall, toolG.cpu, toolSize, toolP);
    const double ratio = oursG.cpu / toolG.cpu;
    std::printf("GIF time ratio (ours / convert) cpu %.2f, wall %.2f  target <= 1.00  %s\n", ratio,
                oursG.wall / toolG.wall, ratio <= 1.0 ? "met" : "MISSED");
    std::printf(
        "GIF PSNR %+.2f dB, size %+.1f%%  target: PSNR >= convert's at no larger size  %s\n",
        oursP - toolP, 100.0 * double(ourSize - toolSize) / double(toolSize),
        oursP >= toolP && ourSize <= toolSize ? "met" : "MISSED");
  } else {
    std::printf("convert not found (package imagemagick)\n");
  }
  return 0;
}
