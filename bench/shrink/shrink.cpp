// Runs the wizard's automatic recompression over a folder of photographs to a
// size threshold, and on the same pictures and threshold `jpegoptim --size`
// and ImageMagick's `convert -define jpeg:extent`, each as a user runs it on
// the folder, and prints pictures per second, the speed ratio, the share of
// results under the threshold and their mean size relative to it. The
// pictures are only read; everything is written into a temporary folder.
//
//   bench_shrink FOLDER [--threshold KB] [--threads N] [--keep] [--engine-only]
//   (make pictures with scripts/make-photos)

#include "slimwell/BustRun.h"
#include "slimwell/LibraryCodec.h"
#include "slimwell/Site.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <thread>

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
  QString note;
};

Outcome measure(const QString& tool, double seconds, const QStringList& results, qint64 limit)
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
  std::printf("%-28s %8.2f %8.2f %10.2f   %3d/%-3d (%5.1f%%) %9.3f%s\n", qPrintable(o.tool),
              o.seconds, o.cpu, o.seconds > 0 ? o.total / o.seconds : 0.0, o.under, o.total,
              o.total ? 100.0 * o.under / o.total : 0.0, o.meanRelative, qPrintable(o.note));
}

} // namespace

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  QStringList args = app.arguments().mid(1);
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
  const QStringList names =
      source.entryList({"*.jpg", "*.jpeg", "*.JPG", "*.JPEG"}, QDir::Files, QDir::Name);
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
  // pictures reached through links in the page's folder.
  w.mkpath("site");
  w.mkpath("engine");
  QByteArray page = "<html><body>\n";
  for (const QString& n : names) {
    QFile::link(source.absoluteFilePath(n), w.filePath("site/" + n));
    page += "<img src=\"" + QFile::encodeName(n) + "\">\n";
  }
  page += "</body></html>\n";
  {
    QFile f(w.filePath("site/index.htm"));
    if (!f.open(QIODevice::WriteOnly) || f.write(page) != page.size())
      return 1;
  }
  slimwell::Site site;
  site.setPages({w.filePath("site/index.htm")});
  site.measureBase(true);
  slimwell::LibraryCodec codec;
  slimwell::BustRun bust(site, w.filePath("engine"), slimwell::Treatment::Replace, thresholdKb,
                         &codec);
  QElapsedTimer timer;
  const double engineCpu = cpuSeconds(RUSAGE_SELF);
  timer.start();
  bust.autoProcess(threadCount);
  const double engineSeconds = timer.nsecsElapsed() / 1e9;
  QStringList engineResults;
  int notBusted = 0;
  for (int i = 1; i < site.entries().size(); ++i) {
    engineResults << bust.written().value(i, bust.copyPath(i));
    if (!site.entries()[i].note.isEmpty()) {
      ++notBusted;
      std::fprintf(stderr, "%s: %s\n", qPrintable(site.entries()[i].text.trimmed()),
                   qPrintable(site.entries()[i].note));
    }
  }
  Outcome engine = measure("slimwell engine", engineSeconds, engineResults, limit);
  engine.cpu = cpuSeconds(RUSAGE_SELF) - engineCpu;
  engine.note = QString("  (%1 above: kept at quality 5)").arg(engine.total - engine.under);
  if (notBusted)
    engine.note += QString(", %1 not busted").arg(notBusted);

  QList<Outcome> others;
  QStringList sources;
  for (const QString& n : names)
    sources << source.absoluteFilePath(n);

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
    Outcome o = measure("jpegoptim --size", s, results, limit);
    o.cpu = cpuSeconds(RUSAGE_CHILDREN) - cpu;
    if (!ok)
      o.note = "  (jpegoptim reported a failure)";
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
    Outcome o = measure("convert -define jpeg:extent", s, results, limit);
    o.cpu = cpuSeconds(RUSAGE_CHILDREN) - cpu;
    if (failed)
      o.note = QString("  (%1 failed)").arg(failed);
    others << o;
  } else {
    std::fprintf(stderr, "convert not found\n");
  }

  std::printf("\n%-28s %8s %8s %10s   %-18s %9s\n", "tool", "wall s", "cpu s", "pictures/s",
              "under threshold", "mean size/threshold");
  print(engine);
  for (const Outcome& o : others)
    print(o);
  std::printf("\n");
  for (const Outcome& o : others)
    std::printf("engine speed-up over %-28s %5.2fx\n", qPrintable(o.tool),
                engineSeconds > 0 ? o.seconds / engineSeconds : 0.0);
  if (keep)
    std::printf("results kept in %s\n", qPrintable(work.path()));
  return 0;
}
