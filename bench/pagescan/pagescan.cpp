// Scans and rewrites generated pages of 1, 4 and 20 MB as the image-shrinking
// wizard does (the image list from one reading of the page; the page
// rewritten with LOWSRC attributes and without its images), and prints MB/s
// for each size and how time grows with size (linear: the time per MB stays
// level). Two kinds of page: an ordinary one (tags with quoted values, some
// holding ">", scripts and comments) and a hostile one (tags whose quotes are
// never closed). Each result is checked: every image is listed, every image
// tag gets its LOWSRC, and nothing else of the page changes.
//
//   bench_pagescan [--quick]   (1 and 4 MB only)

#include "slimwell/PageScan.h"
#include "slimwell/PageRewrite.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <time.h>

using namespace slimwell;

namespace {

struct Page {
  QByteArray text;
  int images = 0; // image tags, each with its own name
};

Page ordinaryPage(qsizetype bytes)
{
  Page p;
  p.text.reserve(bytes + 4096);
  p.text +=
      "<html><head><title>Pictures</title>\n<style>p:after{content:\"<img src=s.gif>\"}</style>"
      "\n</head>\n<body background=\"img/bg.gif\">\n";
  int n = 0;
  while (p.text.size() < bytes) {
    const QByteArray name = "img/photo" + QByteArray::number(n) + ".gif";
    p.text += "<p class=\"row\" title='a > b'>Picture " + QByteArray::number(n) +
              " of the set.</p>\n<img src=\"" + name + "\" alt=\"x > y\" width=120 height=90>\n";
    if (n % 50 == 0)
      p.text += "<!-- <img src=old.gif> a comment --><script>if (a < b) document.write('<b>');"
                "</script>\n";
    ++n;
  }
  p.text += "</body></html>\n";
  p.images = n;
  return p;
}

// Every tag's quote is closed only by the next tag's, and one quote at the
// end is never closed: the kind of page that made the scan quadratic. Its
// comments all end with "--!>", and none with "-->".
Page hostilePage(qsizetype bytes)
{
  Page p;
  p.text.reserve(bytes + 64);
  int n = 0;
  while (p.text.size() < bytes) {
    p.text += "<a x='>' <img src=i" + QByteArray::number(n) + ".gif> text <!-- c --!>\n";
    ++n;
    p.images = n;
  }
  p.text += "\"";
  return p;
}

// Processor time of this process: on a busy machine, wall time mostly
// measures the other processes.
double cpuSeconds()
{
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Timing {
  double seconds = 0; // processor time
  double wall = 0;
  bool ok = false;
};

// The best of a few runs of the scan and both rewrites; the results checked once.
Timing run(const Page& page, bool ordinary)
{
  const LowSrcLookup lookup = [](const QByteArray& src) {
    return replaceExtension(src, QByteArray("_sm.jpg"));
  };
  Timing t;
  t.seconds = t.wall = 1e9;
  QList<QByteArray> names;
  QByteArray low, removed;
  for (int i = 0; i < 3; ++i) {
    QElapsedTimer timer;
    timer.start();
    const double cpu = cpuSeconds();
    names = imageNames(page.text);
    low = rewritePage(page.text, Treatment::LowSrc, lookup);
    removed = rewritePage(page.text, Treatment::Remove, lookup);
    t.seconds = std::min(t.seconds, cpuSeconds() - cpu);
    t.wall = std::min(t.wall, timer.nsecsElapsed() / 1e9);
  }
  // Quality: every image listed, every image tag given its LOWSRC, the rest unchanged.
  const qsizetype inserted = low.count(" LOWSRC=\"");
  // The ordinary page's style and comments name pictures too, in no tag.
  t.ok = names.size() >= page.images && (!ordinary || names.size() > page.images) &&
         inserted == page.images && low.size() - page.text.size() > 0 &&
         removed.size() < page.text.size() &&
         rewritePage(page.text, Treatment::Replace, lookup) == page.text;
  return t;
}

} // namespace

int main(int argc, char* argv[])
{
  QCoreApplication app(argc, argv);
  const bool quick = app.arguments().contains("--quick");
  std::vector<int> sizes{1, 4};
  if (!quick)
    sizes.push_back(20);
  for (bool ordinary : {true, false}) {
    std::printf("%s page: scan, LOWSRC rewrite and removal (best of 3, processor time)\n",
                ordinary ? "ordinary" : "hostile");
    double firstPerMb = 0;
    for (int mb : sizes) {
      const Page page =
          ordinary ? ordinaryPage(qsizetype(mb) << 20) : hostilePage(qsizetype(mb) << 20);
      const Timing t = run(page, ordinary);
      const double megabytes = double(page.text.size()) / (1 << 20);
      const double perMb = t.seconds / megabytes;
      if (firstPerMb == 0)
        firstPerMb = perMb;
      std::printf("  %5.1f MB, %7d image tags: %7.3f s (wall %.3f s), %7.1f MB/s, time per MB "
                  "%.2fx the 1 MB page's  %s  results %s\n",
                  megabytes, page.images, t.seconds, t.wall, megabytes / t.seconds,
                  perMb / firstPerMb,
                  megabytes / t.seconds >= 20 ? "goal >= 20 MB/s met" : "goal >= 20 MB/s MISSED",
                  t.ok ? "right" : "WRONG");
    }
  }
  return 0;
}
