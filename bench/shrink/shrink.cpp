// Runs the wizard's automatic recompression over a folder of photographs to a
// size threshold, with a thread per processor and with one thread, and on the
// same pictures and threshold `jpegoptim --size` and ImageMagick's `convert
// -define jpeg:extent`, each as a user runs it on the folder, and prints
// pictures per second, the speed ratios, the share of results under the
// threshold, their mean size relative to it and their mean PSNR against the
// source pictures (the same measure for every tool). The pictures are only
// read; everything is written into a temporary folder.
//
//   bench_shrink FOLDER [--threshold KB] [--threads N] [--keep] [--engine-only]
//   (make pictures with scripts/make-photos)

#include "slimwell/BustRun.h"
#include "slimwell/LibraryCodec.h"
#include "slimwell/Recompress.h"
#include "slimwell/Site.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

// Processor time (user and system) of this process or of its finished children.
double cpuSeconds(int who)
{
  rusage u{};
  getrusage(who, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Outcome {
  QString tool;
  double seconds = 0;
  double cpu = 0;
  int under = 0;
  int total = 0;
  int missing = 0;
  double meanRelative = 0;
  double meanPsnr = 0;
  QString note;
};

// Peak signal-to-noise ratio of a result against its source, both read by
// the same decoder, over every component; nothing when either cannot be read
// or their sizes differ.
std::optional<double> psnr(const slimwell::ImageCodec& codec, const QString& source,
                           const QString& result)
{
  slimwell::Picture a, b;
  QString error;
  if (!codec.load(source, a, error) || !codec.load(result, b, error) || a.width != b.width ||
      a.height != b.height || a.components != b.components || a.pixels.size() != b.pixels.size())
    return std::nullopt;
  double sum = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    const double d = double(a.pixels[i]) - double(b.pixels[i]);
    sum += d * d;
  }
  const double mse = sum / double(a.pixels.size());
  return mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Sizes against the limit, and the mean PSNR of the results (read on
// several threads; not part of any timing).
Outcome measure(const QString& tool, double seconds, const QStringList& sources,
                const QStringList& results, qint64 limit, const slimwell::ImageCodec& codec)
{
  Outcome o;
  o.tool = tool;
  o.seconds = seconds;
  o.total = int(results.size());
  double sum = 0;
  for (const QString& path : results) {
    const QFileInfo fi(path);
    if (!fi.isFile()) {
      ++o.missing;
      continue;
    }
    if (fi.size() <= limit)
      ++o.under;
    sum += double(fi.size()) / double(limit);
  }
  const int found = o.total - o.missing;
  o.meanRelative = found > 0 ? sum / found : 0;

  std::vector<double> values(results.size(), -1);
  std::atomic<int> next{0};
  auto work = [&] {
    for (int i = next++; i < results.size(); i = next++) {
      if (const std::optional<double> v = psnr(codec, sources[i], results[i]))
        values[i] = *v;
    }
  };
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < std::max(1u, std::thread::hardware_concurrency()); ++t)
    pool.emplace_back(work);
  for (std::thread& t : pool)
    t.join();
  double total = 0;
  int counted = 0;
  for (double v : values) {
    if (v >= 0) {
      total += v;
      ++counted;
    }
  }
  o.meanPsnr = counted > 0 ? total / counted : 0;
  if (counted < found)
    o.note += QString("  (%1 results unreadable for PSNR)").arg(found - counted);
  return o;
}

bool run(const QString& program, const QStringList& args)
{
  QProcess p;
  p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.start(program, args);
  return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

void print(const Outcome& o)
{
  std::printf("%-30s %8.2f %8.2f %10.2f   %3d/%-3d (%5.1f%%) %9.3f %8.2f%s\n", qPrintable(o.tool),
              o.seconds, o.cpu, o.seconds > 0 ? o.total / o.seconds : 0.0, o.under, o.total,
              o.total ? 100.0 * o.under / o.total : 0.0, o.meanRelative, o.meanPsnr,
              qPrintable(o.note));
}

// The engine, as the wizard runs it, on a site whose page names every
// picture, in a process of its own (as each run of the wizard, and as
// jpegoptim, starts afresh): prints its wall and processor seconds, how
// many pictures stayed above the threshold and how many were not busted,
// then the file that holds each picture's result.
int engineChild(const QString& sitePage, const QString& out, int thresholdKb, int threads)
{
  slimwell::Site site;
  site.setPages({sitePage});
  site.measureBase(true);
  const slimwell::LibraryCodec codec;
  slimwell::BustRun bust(site, out, slimwell::Treatment::Replace, thresholdKb, &codec);
  QElapsedTimer timer;
  const double cpu = cpuSeconds(RUSAGE_SELF);
  timer.start();
  const bool ok = bust.autoProcess(threads);
  const double seconds = timer.nsecsElapsed() / 1e9;
  const double usedCpu = cpuSeconds(RUSAGE_SELF) - cpu;
  int notBusted = 0, aboveAtFive = 0;
  for (int i = 1; i < site.entries().size(); ++i) {
    const QString& note = site.entries()[i].note;
    if (note.contains("quality 5"))
      ++aboveAtFive;
    else if (!note.isEmpty()) {
      ++notBusted;
      std::fprintf(stderr, "%s: %s\n", qPrintable(site.entries()[i].text.trimmed()),
                   qPrintable(note));
    }
  }
  if (!ok)
    std::fprintf(stderr, "stopped: %s\n", qPrintable(bust.takeStopError()));
  std::printf("%.6f %.6f %d %d %d\n", seconds, usedCpu, aboveAtFive, notBusted, ok ? 1 : 0);
  for (int i = 1; i < site.entries().size(); ++i)
    std::printf("%s\n", qPrintable(bust.written().value(i, bust.copyPath(i))));
  return ok ? 0 : 1;
}

Outcome runEngine(const QString& tool, const QDir& work, const QString& sitePage,
                  const QString& outFolder, int thresholdKb, int threads,
                  const slimwell::ImageCodec& codec, const QStringList& sources)
{
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  child.start(QCoreApplication::applicationFilePath(),
              {"--engine-run", sitePage, work.filePath(outFolder), QString::number(thresholdKb),
               QString::number(threads)});
  child.waitForFinished(-1);
  QStringList lines = QString::fromLocal8Bit(child.readAllStandardOutput()).split('\n');
  const QStringList head = lines.isEmpty() ? QStringList() : lines.takeFirst().split(' ');
  if (head.size() < 5) {
    Outcome o;
    o.tool = tool;
    o.note = "  (the engine's run failed)";
    return o;
  }
  lines.removeAll(QString());
  Outcome o = measure(tool, head[0].toDouble(), sources, lines, qint64(thresholdKb) * 1024, codec);
  o.cpu = head[1].toDouble();
  o.note = QString("  (%1 above: kept at quality 5)").arg(head[2].toInt()) + o.note;
  if (head[3].toInt())
    o.note += QString(", %1 not busted").arg(head[3].toInt());
  if (head[4].toInt() == 0)
    o.note += "  (stopped)";
  return o;
}

// The engine's answers against the plain descending walk (90, 85, ... 5,
// the first whose encode is under the limit, else 5), byte for byte, with
// the whole-picture encodes each made: the search must give the walk's
// bytes with fewer encodes. What the engine wrote (or kept, when no
// quality made the picture smaller) is compared too. A picture not above
// the threshold is only copied, by the wizard's rule: it is compared with
// its source.
bool checkAgainstWalk(const QStringList& sources, const QStringList& written, qint64 limit,
                      const slimwell::ImageCodec& codec)
{
  int same = 0, kept = 0, copied = 0, searched = 0, searchEncodes = 0, walkEncodes = 0;
  QStringList differ;
  const auto bytesOf = [](const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  };
  for (int i = 0; i < sources.size(); ++i) {
    if (QFileInfo(sources[i]).size() <= limit) {
      if (bytesOf(sources[i]) == bytesOf(written[i]))
        ++copied;
      else
        differ << QFileInfo(sources[i]).fileName() + ": under the threshold, but not copied as it was";
      continue;
    }
    ++searched;
    slimwell::Picture picture;
    QString error;
    if (!codec.load(sources[i], picture, error)) {
      differ << sources[i] + ": " + error;
      continue;
    }
    QByteArray walk;
    for (int k = 0; k < slimwell::kPasses; ++k) {
      ++walkEncodes;
      if (!codec.encodeJpeg(picture, slimwell::passQuality(k), walk, error))
        break;
      if (walk.size() < limit)
        break;
    }
    const slimwell::RecompressResult r = slimwell::recompressToLimit(codec, picture, limit);
    searchEncodes += r.encodes;
    QFile out(written[i]);
    const QByteArray bytes = out.open(QIODevice::ReadOnly) ? out.readAll() : QByteArray();
    const qint64 sourceSize = QFileInfo(sources[i]).size();
    if (r.jpeg != walk) {
      differ << QFileInfo(sources[i]).fileName() + ": the search's bytes differ from the walk's";
    } else if (walk.size() >= sourceSize) {
      // No quality makes it smaller: the engine keeps the source.
      QFile in(sources[i]);
      if (in.open(QIODevice::ReadOnly) && in.readAll() == bytes)
        ++kept;
      else
        differ << QFileInfo(sources[i]).fileName() + ": the source was not kept";
    } else if (bytes == walk) {
      ++same;
    } else {
      differ << QFileInfo(sources[i]).fileName() + ": the written file differs from the walk's";
    }
  }
  std::printf("against the plain walk: of %d pictures above the threshold %d the same byte for "
              "byte, %d kept as they were; %d under it copied as they were; "
              "%d whole-picture encodes for the walk's %d (%.2f a picture)\n",
              searched, same, kept, copied, searchEncodes, walkEncodes,
              searched == 0 ? 0.0 : double(searchEncodes) / double(searched));
  for (const QString& d : differ)
    std::printf("  %s\n", qPrintable(d));
  return differ.isEmpty();
}

} // namespace

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
  if (args.size() == 5 && args[0] == "--engine-run")
    return engineChild(args[1], args[2], args[3].toInt(), args[4].toInt());
  int thresholdKb = 100;
  int threads = 0;
  bool keep = false;
  bool engineOnly = false;
  QString folder;
  for (int i = 0; i < args.size(); ++i) {
    if (args[i] == "--threshold" && i + 1 < args.size())
      thresholdKb = args[++i].toInt();
    else if (args[i] == "--threads" && i + 1 < args.size())
      threads = args[++i].toInt();
    else if (args[i] == "--keep")
      keep = true;
    else if (args[i] == "--engine-only")
      engineOnly = true;
    else
      folder = args[i];
  }
  if (folder.isEmpty() || thresholdKb < 1 || thresholdKb > 500) {
    std::fprintf(stderr, "usage: bench_shrink FOLDER [--threshold KB (1-500, default 100)] "
                         "[--threads N] [--keep] [--engine-only]\n");
    return 2;
  }
  const QDir source(folder);
  // Pictures the wizard never reads (too large by their size or by their
  // header) are left out, so that no tool is timed on what the engine
  // refuses at once.
  QStringList names;
  for (const QString& n :
       source.entryList({"*.jpg", "*.jpeg", "*.JPG", "*.JPEG"}, QDir::Files, QDir::Name)) {
    const slimwell::OpenFile f =
        slimwell::OpenFile::open(slimwell::realPath(source.absoluteFilePath(n)), nullptr);
    const QString refused = f ? slimwell::tooLargeReason(f.fd(), f.size) : f.error;
    if (refused.isEmpty())
      names << n;
    else
      std::printf("%s: %s, left out\n", qPrintable(n), qPrintable(refused));
  }
  if (names.isEmpty()) {
    std::fprintf(stderr, "No JPEG pictures in %s\n", qPrintable(folder));
    return 1;
  }
  const qint64 limit = qint64(thresholdKb) * 1024;
  QTemporaryDir work(QDir::tempPath() + "/bench-shrink-XXXXXX");
  work.setAutoRemove(!keep);
  const QDir w(work.path());
  const int threadCount = threads > 0 ? threads : int(std::thread::hardware_concurrency());
  qint64 inputBytes = 0;
  for (const QString& n : names)
    inputBytes += QFileInfo(source.filePath(n)).size();
  std::printf("%lld pictures (%.1f MB) in %s, threshold %d Kb, %d threads for the engine\n",
              qint64(names.size()), inputBytes / 1048576.0, qPrintable(source.absolutePath()),
              thresholdKb, threadCount);

  // The engine, as the wizard runs it: a page naming every picture, the
  // pictures copied beside it (the wizard reads no link that leads out of
  // the site).
  w.mkpath("site");
  QByteArray page = "<html><body>\n";
  for (const QString& n : names) {
    QFile::copy(source.absoluteFilePath(n), w.filePath("site/" + n));
    page += "<img src=\"" + QFile::encodeName(n) + "\">\n";
  }
  page += "</body></html>\n";
  {
    QFile f(w.filePath("site/index.htm"));
    if (!f.open(QIODevice::WriteOnly) || f.write(page) != page.size())
      return 1;
  }
  QStringList sources;
  for (const QString& n : names)
    sources << source.absoluteFilePath(n);
  slimwell::LibraryCodec codec;
  const Outcome engine =
      runEngine(QString("slimwell engine, %1 threads").arg(threadCount), w,
                w.filePath("site/index.htm"), "engine", thresholdKb, threadCount, codec, sources);
  const Outcome engineOne = runEngine("slimwell engine, 1 thread", w, w.filePath("site/index.htm"),
                                      "engine1", thresholdKb, 1, codec, sources);
  QStringList written;
  for (const QString& n : names)
    written << w.filePath("engine/" + n);
  const bool sameAsWalk = checkAgainstWalk(sources, written, limit, codec);

  QList<Outcome> others;
  QElapsedTimer timer;

  if (engineOnly) {
    // only the engine
  } else if (!QStandardPaths::findExecutable("jpegoptim").isEmpty()) {
    w.mkpath("jpegoptim");
    const double cpu = cpuSeconds(RUSAGE_CHILDREN);
    timer.restart();
    QStringList a{QString("--size=%1").arg(thresholdKb), "--quiet", "--overwrite",
                  "--dest=" + w.filePath("jpegoptim")};
    const bool ok = run("jpegoptim", a + sources);
    const double s = timer.nsecsElapsed() / 1e9;
    QStringList results;
    for (const QString& n : names)
      results << w.filePath("jpegoptim/" + n);
    Outcome o = measure("jpegoptim --size", s, sources, results, limit, codec);
    o.cpu = cpuSeconds(RUSAGE_CHILDREN) - cpu;
    if (!ok)
      o.note += "  (jpegoptim reported a failure)";
    if (o.missing)
      o.note += QString("  (%1 pictures left as they were)").arg(o.missing);
    others << o;
  } else {
    std::fprintf(stderr, "jpegoptim not found\n");
  }

  if (engineOnly) {
    // only the engine
  } else if (!QStandardPaths::findExecutable("convert").isEmpty()) {
    w.mkpath("convert");
    const double cpu = cpuSeconds(RUSAGE_CHILDREN);
    timer.restart();
    QStringList results;
    int failed = 0;
    for (const QString& n : names) {
      const QString out = w.filePath("convert/" + n);
      if (!run("convert", {source.absoluteFilePath(n), "-define",
                           QString("jpeg:extent=%1kb").arg(thresholdKb), out}))
        ++failed;
      results << out;
    }
    const double s = timer.nsecsElapsed() / 1e9;
    Outcome o = measure("convert -define jpeg:extent", s, sources, results, limit, codec);
    o.cpu = cpuSeconds(RUSAGE_CHILDREN) - cpu;
    if (failed)
      o.note += QString("  (%1 failed)").arg(failed);
    others << o;
  } else {
    std::fprintf(stderr, "convert not found\n");
  }

  std::printf("\n%-30s %8s %8s %10s   %-18s %9s %8s\n", "tool", "wall s", "cpu s", "pictures/s",
              "under threshold", "size/thr", "PSNR dB");
  print(engine);
  print(engineOne);
  for (const Outcome& o : others)
    print(o);
  std::printf("\n");
  // Wall time is what a user waits; processor time is the work done, which
  // a loaded machine does not change.
  for (const Outcome& e : {engine, engineOne}) {
    for (const Outcome& o : others)
      std::printf("%-30s speed-up over %-28s %5.2fx wall, %5.2fx processor, PSNR %+5.2f dB\n",
                  qPrintable(e.tool), qPrintable(o.tool), e.seconds > 0 ? o.seconds / e.seconds : 0.0,
                  e.cpu > 0 ? o.cpu / e.cpu : 0.0, e.meanPsnr - o.meanPsnr);
  }
  if (keep)
    std::printf("results kept in %s\n", qPrintable(work.path()));
  return sameAsWalk ? 0 : 1;
}
