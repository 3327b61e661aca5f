#include "FakeCodec.h"
#include "TestSlimwell.h"

#include "slimwell/BustRun.h"
#include "slimwell/PageRewrite.h"
#include "slimwell/PageScan.h"
#include "slimwell/Site.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace slimwell;

Q_DECLARE_METATYPE(slimwell::Treatment)

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
  f.write(bytes);
}

QByteArray readFile(const QString& path)
{
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray firstLine(const QString& path)
{
  const QByteArray b = readFile(path);
  return b.left(b.indexOf('\n'));
}

char stateLetter(EntryState s)
{
  switch (s) {
  case EntryState::Marked:
    return 'M';
  case EntryState::Unmarked:
    return 'U';
  case EntryState::Page:
    return 'P';
  case EntryState::Unreadable:
    return 'X';
  }
  return '?';
}

QString listText(const Site& site)
{
  QStringList rows;
  for (const Entry& e : site.entries())
    rows << e.text + '[' + stateLetter(e.state) + ']';
  return rows.join('\n');
}

// Every file under a folder (but one), with a hash of its bytes.
QMap<QString, QByteArray> snapshot(const QString& root, const QString& except)
{
  QMap<QString, QByteArray> files;
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (!except.isEmpty() && path.startsWith(except + '/'))
      continue;
    files.insert(path, QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256) +
                           QByteArray::number(QFileInfo(path).lastModified().toMSecsSinceEpoch()));
  }
  return files;
}

// A site in a temporary folder: root/site holds the pages and images,
// root/dest is the destination, root/secret.gif lies outside both.
struct SiteFixture {
  QTemporaryDir root;
  QString site() const { return root.path() + "/site"; }
  QString dest() const { return root.path() + "/dest"; }
  void file(const QString& rel, const QByteArray& bytes) { writeFile(site() + '/' + rel, bytes); }
  QStringList pages(const QStringList& names) const
  {
    QStringList out;
    for (const QString& n : names)
      out << site() + '/' + n;
    return out;
  }
};

const char* const kPage = "<body background=bg.gif>\n<img src=\"Big.gif\"><img src=small.gif>\n"
                          "<img src=\"BIG.GIF\"></body>";

} // namespace

void TestSlimwell::initTestCase()
{
  qRegisterMetaType<Treatment>();
}

void TestSlimwell::scanValues_data()
{
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<QByteArray>("attr");
  QTest::addColumn<QByteArray>("expected");

  QTest::newRow("double quotes") << QByteArray("<img src=\"a b.gif\">") << QByteArray("src")
                                 << QByteArray("a b.gif");
  QTest::newRow("single quotes") << QByteArray("<img src='a.gif' alt='x'>") << QByteArray("src")
                                 << QByteArray("a.gif");
  QTest::newRow("unquoted ends at blank")
      << QByteArray("<img src=a.gif width=3>") << QByteArray("src") << QByteArray("a.gif");
  QTest::newRow("capitals keep the page's spelling")
      << QByteArray("<IMG SRC=\"Pics/Logo.GIF\">") << QByteArray("src")
      << QByteArray("Pics/Logo.GIF");
  QTest::newRow("lowsrc before src: src scan")
      << QByteArray("<img lowsrc=\"a_sm.jpg\" src=\"a.gif\">") << QByteArray("src")
      << QByteArray("a.gif");
  QTest::newRow("lowsrc before src: lowsrc scan")
      << QByteArray("<img lowsrc=\"a_sm.jpg\" src=\"a.gif\">") << QByteArray("lowsrc")
      << QByteArray("a_sm.jpg");
  QTest::newRow("src before lowsrc") << QByteArray("<img src=\"a.gif\" lowsrc=\"a_sm.jpg\">")
                                     << QByteArray("src") << QByteArray("a.gif");
  QTest::newRow("no closing bracket")
      << QByteArray("<p>x</p><img src=\"a.gif\"") << QByteArray("src") << QByteArray();
  QTest::newRow("bracket ends a quoted value")
      << QByteArray("<img src=\"a.gif>") << QByteArray("src") << QByteArray("a.gif");
  QTest::newRow("several markups") << QByteArray("<img src=a.gif><p>t</p>\r\n<img src=\"b.gif\">")
                                   << QByteArray("src") << QByteArray("a.gif|b.gif");
  QTest::newRow("line break before the name")
      << QByteArray("<img\nsrc=a.gif>") << QByteArray("src") << QByteArray("a.gif");
  QTest::newRow("script property is no attribute")
      << QByteArray("<script>x.src=\"c.gif\";</script><img src=d.gif>") << QByteArray("src")
      << QByteArray("d.gif");
  QTest::newRow("background") << QByteArray("<BODY Background=\"bg.jpg\" text=black>")
                              << QByteArray("background") << QByteArray("bg.jpg");
  QTest::newRow("empty value adds nothing")
      << QByteArray("<img src=\"\"><img src=e.gif>") << QByteArray("src") << QByteArray("e.gif");
  QTest::newRow("bytes beyond ASCII pass") << QByteArray("<img src=\"caf\xc3\xa9.gif\">")
                                           << QByteArray("src") << QByteArray("caf\xc3\xa9.gif");
}

void TestSlimwell::scanValues()
{
  QFETCH(QByteArray, text);
  QFETCH(QByteArray, attr);
  QFETCH(QByteArray, expected);
  QCOMPARE(ParseFile(text, attr).join('|'), expected);
}

void TestSlimwell::imageList_data()
{
  QTest::addColumn<QStringList>("pages"); // "name=content"
  QTest::addColumn<QString>("expected");
  QTest::addColumn<qint64>("images"); // bytes counted besides the pages

  QTest::newRow("an image of two pages is listed once, under the first page")
      << QStringList{"b.htm=<img src=\"A.GIF\">", "a.htm=<img src=\"a.gif\"><img src=b.gif>"}
      << "a.htm[P]\n  a.gif[M]\n  b.gif[M]\nb.htm[P]" << qint64(100 + 200);
  QTest::newRow("capitals are listed in lower case")
      << QStringList{"p.htm=<img src=\"pics/Logo.GIF\">"} << "p.htm[P]\n  pics/logo.gif[M]"
      << qint64(50);
  QTest::newRow("background, then src, then lowsrc; read-only images count")
      << QStringList{"p.htm=<body background=b.gif><img lowsrc=\"ro.gif\" src=\"a.gif\">"}
      << "p.htm[P]\n  b.gif[M]\n  a.gif[M]\n  ro.gif[M]" << qint64(200 + 100 + 10);
  QTest::newRow("missing images and web addresses are grey")
      << QStringList{"p.htm=<img src=\"none.gif\"><img src=\"http://host/a.gif\">"}
      << "p.htm[P]\n  none.gif[X]\n  http://host/a.gif[X]" << qint64(0);
  QTest::newRow("names leading out of the base folder are grey")
      << QStringList{"p.htm=<img src=\"../secret.gif\"><img src=\"%ROOT%/secret.gif\">"}
      << "p.htm[P]\n  ../secret.gif[X]\n  %root%/secret.gif[X]" << qint64(0);
}

void TestSlimwell::imageList()
{
  QFETCH(QStringList, pages);
  QFETCH(QString, expected);
  QFETCH(qint64, images);

  SiteFixture fx;
  fx.file("a.gif", QByteArray(100, 'a'));
  fx.file("b.gif", QByteArray(200, 'b'));
  fx.file("pics/Logo.GIF", QByteArray(50, 'l'));
  fx.file("ro.gif", QByteArray(10, 'r'));
  QFile::setPermissions(fx.site() + "/ro.gif", QFile::ReadOwner);
  writeFile(fx.root.path() + "/secret.gif", QByteArray(70, 's'));

  QStringList names;
  qint64 pageBytes = 0;
  for (const QString& p : pages) {
    const QString name = p.section('=', 0, 0);
    QByteArray content = p.section('=', 1).toUtf8();
    content.replace("%ROOT%", fx.root.path().toUtf8());
    fx.file(name, content);
    pageBytes += content.size();
    names << name;
  }
  Site site;
  site.setPages(fx.pages(names));
  QCOMPARE(site.baseDir(), fx.site());
  const qint64 measured = site.measureBase(true);
  QCOMPARE(listText(site), QString(expected).replace("%root%", fx.root.path().toLower()));
  QCOMPARE(measured, pageBytes + images);
}

void TestSlimwell::listClicksAndRemoval()
{
  SiteFixture fx;
  fx.file("a.gif", QByteArray(1000, 'a'));
  fx.file("b.gif", QByteArray(3000, 'b'));
  fx.file("one.htm", "<img src=a.gif><img src=b.gif>");
  fx.file("two.htm", "<img src=b.gif>");
  Site site;
  site.setPages(fx.pages({"two.htm", "one.htm"}));
  const qint64 pages = 30 + 15;
  QCOMPARE(site.measureBase(true), pages + 4000);

  site.toggle(2); // b.gif
  QCOMPARE(site.entries()[2].state, EntryState::Unmarked);
  QCOMPARE(site.measureBase(false), pages + 1000);
  site.toggle(0); // a page entry does not change
  QCOMPARE(site.entries()[0].state, EntryState::Page);
  QCOMPARE(site.measureBase(false), pages + 1000);

  // Removing the page that lists b.gif lists it under the other page, marked again.
  QVERIFY(!site.removePage(1));
  QVERIFY(site.removePage(0));
  QCOMPARE(site.measureBase(true), qint64(15 + 3000));
  QCOMPARE(listText(site), QString("two.htm[P]\n  b.gif[M]"));
  QVERIFY(site.removePage(0));
  QVERIFY(site.entries().isEmpty());
  QVERIFY(site.pages().isEmpty());

  // An unreadable page stops the build with a clear error; earlier pages stay.
  site.setPages(fx.pages({"two.htm"}));
  QVERIFY_THROWS_EXCEPTION(SiteError, site.setPages(fx.pages({"a.htm", "one.htm"})));
  QCOMPARE(site.entries().size(), 1);
  QCOMPARE(site.entries()[0].text, QString("a.htm"));
  // The images of the pages read before it are listed but not measured, so
  // not marked: a run would not take them.
  QVERIFY_THROWS_EXCEPTION(SiteError, site.setPages(fx.pages({"one.htm", "zz.htm"})));
  QCOMPARE(listText(site), QString("one.htm[P]\n  a.gif[U]\n  b.gif[U]\nzz.htm[P]"));
}

void TestSlimwell::totals_data()
{
  QTest::addColumn<qint64>("bytes");
  QTest::addColumn<QString>("size");
  QTest::addColumn<QString>("time");
  QTest::newRow("100000") << qint64(100000) << "97Kb"
                          << "0m 30s";
  QTest::newRow("1000000") << qint64(1000000) << "976Kb"
                           << "5m 5s";
  QTest::newRow("below one second") << qint64(3276) << "3Kb"
                                    << "0m 0s";
  QTest::newRow("nothing") << qint64(0) << "0Kb"
                           << "0m 0s";
  QTest::newRow("beyond 32 bits") << qint64(5000000000) << "4882812Kb"
                                  << "25429m 45s";
}

void TestSlimwell::totals()
{
  QFETCH(qint64, bytes);
  QFETCH(QString, size);
  QFETCH(QString, time);
  QCOMPARE(totalSizeText(bytes), size);
  QCOMPARE(downloadTimeText(bytes), time);
}

void TestSlimwell::autoRecompression_data()
{
  QTest::addColumn<Treatment>("treatment");
  QTest::addColumn<qint64>("fileSize");
  QTest::addColumn<qint64>("base");
  QTest::addColumn<QByteArray>("chain"); // empty: only copied
  QTest::addColumn<qint64>("resultSize");

  const qint64 limit = 20 * 1024;
  QTest::newRow("exactly at the threshold is only copied")
      << Treatment::Replace << limit << qint64(100000) << QByteArray() << qint64(0);
  QTest::newRow("just above: one pass")
      << Treatment::LowSrc << limit + 1 << qint64(22000) << QByteArray("|90") << qint64(19800);
  QTest::newRow("stops at the first quality below")
      << Treatment::Replace << qint64(50000) << qint64(40000)
      << QByteArray("|90|85|80|75|70|65|60|55|50") << qint64(20000);
  QTest::newRow("a result equal to the threshold goes on")
      << Treatment::LowSrc << qint64(30000) << qint64(25600) << QByteArray("|90|85|80|75")
      << qint64(19200);
  QTest::newRow("still above at quality 5 keeps the quality 5 file")
      << Treatment::Replace << qint64(2000000) << qint64(1000000)
      << QByteArray("|90|85|80|75|70|65|60|55|50|45|40|35|30|25|20|15|10|5") << qint64(50000);
}

void TestSlimwell::autoRecompression()
{
  QFETCH(Treatment, treatment);
  QFETCH(qint64, fileSize);
  QFETCH(qint64, base);
  QFETCH(QByteArray, chain);
  QFETCH(qint64, resultSize);

  SiteFixture fx;
  const QByteArray source = FakeCodec::source(base, fileSize);
  fx.file("img/pic.gif", source);
  fx.file("p.htm", "<img src=\"img/pic.gif\">");
  Site site;
  site.setPages(fx.pages({"p.htm"}));
  site.measureBase(true);
  FakeCodec codec;
  BustRun run(site, fx.dest(), treatment, 20, &codec);
  run.autoProcess();

  QCOMPARE(readFile(fx.dest() + "/img/pic.gif"), source);
  const QString out =
      fx.dest() + (treatment == Treatment::LowSrc ? "/img/pic_sm.jpg" : "/img/pic.jpg");
  if (chain.isEmpty()) {
    QVERIFY(!QFile::exists(out));
    QVERIFY(run.written().isEmpty());
    return;
  }
  QCOMPARE(firstLine(out), "base=" + QByteArray::number(base) + chain);
  QCOMPARE(QFileInfo(out).size(), resultSize);
  QCOMPARE(run.written().value(1), out);
}

void TestSlimwell::recompressionKeepsChainAndSkipsBrokenPictures()
{
  // Many pictures done at once: each result comes from its own source, and a
  // picture that cannot be loaded gets no file and says why.
  SiteFixture fx;
  QByteArray page;
  for (int i = 0; i < 12; ++i) {
    fx.file(QString("p%1.gif").arg(i), FakeCodec::source(30000 + 1000 * i, 30000));
    page += QString("<img src=p%1.gif>").arg(i).toUtf8();
    if (i == 5) {
      fx.file("broken.gif", QByteArray(30000, 'z'));
      page += "<img src=broken.gif>";
    }
  }
  fx.file("p.htm", page);
  Site site;
  site.setPages(fx.pages({"p.htm"}));
  site.measureBase(true);
  FakeCodec codec;
  BustRun run(site, fx.dest(), Treatment::LowSrc, 20, &codec);
  run.autoProcess(4);

  for (int i = 0; i < 12; ++i) {
    const QString out = fx.dest() + QString("/p%1_sm.jpg").arg(i);
    QVERIFY2(firstLine(out).startsWith("base=" + QByteArray::number(30000 + 1000 * i) + "|90"),
             qPrintable(out));
  }
  QVERIFY(!QFile::exists(fx.dest() + "/broken_sm.jpg"));
  QVERIFY(QFile::exists(fx.dest() + "/broken.gif"));
  const Entry& broken = site.entries()[7];
  QCOMPARE(broken.text, QString("  broken.gif"));
  QVERIFY2(broken.note.contains("not busted"), qPrintable(broken.note));
  QVERIFY(!run.written().contains(7));
  QCOMPARE(run.written().size(), 12);
  // The run names it once for the error box.
  QCOMPARE(run.takeErrors(), QStringList{"broken.gif: not a picture"});
  QVERIFY(run.takeErrors().isEmpty());
}

void TestSlimwell::manualRun()
{
  SiteFixture fx;
  fx.file("small.gif", FakeCodec::source(1000, 1000));
  fx.file("big1.gif", FakeCodec::source(100000, 40000));
  fx.file("big2.gif", FakeCodec::source(80000, 30000));
  fx.file("p.htm", "<img src=small.gif><img src=big1.gif><img src=big2.gif>");
  Site site;
  site.setPages(fx.pages({"p.htm"}));
  site.measureBase(true);
  FakeCodec codec;
  BustRun run(site, fx.dest(), Treatment::LowSrc, 20, &codec);

  std::optional<BustRun::Shown> shown = run.advance();
  QVERIFY(shown);
  QCOMPARE(shown->entry, 2);
  QCOMPARE(shown->size, qint64(40000));
  QVERIFY(QFile::exists(fx.dest() + "/small.gif"));
  QVERIFY(QFile::exists(fx.dest() + "/big1.gif"));

  // Each slider release starts again from the source.
  QVERIFY(run.compress(60).ok);
  const BustRun::Compressed c = run.compress(40);
  QVERIFY(c.ok);
  QCOMPARE(c.size, qint64(40000));
  QCOMPARE(firstLine(fx.dest() + "/big1_sm.jpg"), QByteArray("base=100000|40"));

  shown = run.advance();
  QVERIFY(shown);
  QCOMPARE(shown->entry, 3);
  // Not made smaller: the source goes to the ".jpg" name, whatever the treatment.
  run.copyUnchanged();
  QCOMPARE(readFile(fx.dest() + "/big2.jpg"), readFile(fx.site() + "/big2.gif"));
  QVERIFY(!run.advance());
  QCOMPARE(run.imageIndex(), site.entries().size());
}

void TestSlimwell::rewrite_data()
{
  QTest::addColumn<Treatment>("treatment");
  QTest::addColumn<QByteArray>("page");
  QTest::addColumn<QByteArray>("expected");

  const Treatment low = Treatment::LowSrc;
  const Treatment rem = Treatment::Remove;
  QTest::newRow("lowsrc added before the bracket")
      << low << QByteArray("<p><img src=\"a.gif\" width=2></p>")
      << QByteArray("<p><img src=\"a.gif\" width=2 LOWSRC=\"a_sm.jpg\"></p>");
  QTest::newRow("value in capitals") << low << QByteArray("<IMG SRC=\"A.GIF\">")
                                     << QByteArray("<IMG SRC=\"A.GIF\" LOWSRC=\"a_sm.jpg\">");
  QTest::newRow("existing lowsrc kept") << low << QByteArray("<img lowsrc=\"x.jpg\" src=\"a.gif\">")
                                        << QByteArray("<img lowsrc=\"x.jpg\" src=\"a.gif\">");
  QTest::newRow("image without recompressed file")
      << low << QByteArray("<img src=c.gif>") << QByteArray("<img src=c.gif>");
  QTest::newRow("a.gif is not banana.gif")
      << low << QByteArray("<img src=\"banana.gif\">") << QByteArray("<img src=\"banana.gif\">");
  QTest::newRow("line breaks and other bytes pass")
      << low << QByteArray("caf\xe9\n<img\nsrc=pics/b.gif>\n")
      << QByteArray("caf\xe9\n<img\nsrc=pics/b.gif LOWSRC=\"pics/b_sm.jpg\">\n");
  QTest::newRow("unterminated < is text")
      << low << QByteArray("<img src=a.gif> 1 < 2 <img src=a.gif")
      << QByteArray("<img src=a.gif LOWSRC=\"a_sm.jpg\"> 1 < 2 <img src=a.gif");
  QTest::newRow("replace leaves every byte")
      << Treatment::Replace << QByteArray("<img src=a.gif>\r\n<b>\xff</b>\n")
      << QByteArray("<img src=a.gif>\r\n<b>\xff</b>\n");
  QTest::newRow("remove adjacent markups")
      << rem << QByteArray("x<img src=a.gif><img src=b.gif>y") << QByteArray("xy");
  QTest::newRow("remove markups one blank apart")
      << rem << QByteArray("<img src=a.gif> <img src=b.gif>") << QByteArray(" ");
  QTest::newRow("remove leaves markups without src")
      << rem << QByteArray("<p><a href=\"x.htm\">x</a><img lowsrc=l.jpg></p>")
      << QByteArray("<p><a href=\"x.htm\">x</a><img lowsrc=l.jpg></p>");
  QTest::newRow("image inside a comment stays")
      << rem << QByteArray("<!-- <img src=a.gif> --><img src=b.gif>")
      << QByteArray("<!-- <img src=a.gif> -->");
  QTest::newRow("remove: unterminated markup stays")
      << rem << QByteArray("<b>x</b> <img src=a.gif") << QByteArray("<b>x</b> <img src=a.gif");
}

void TestSlimwell::rewrite()
{
  QFETCH(Treatment, treatment);
  QFETCH(QByteArray, page);
  QFETCH(QByteArray, expected);
  const QHash<QByteArray, QByteArray> low{{"a.gif", "a_sm.jpg"}, {"pics/b.gif", "pics/b_sm.jpg"}};
  QCOMPARE(rewritePage(page, treatment,
                       [&](const QByteArray& src) { return low.value(lowerAscii(src)); }),
           expected);
}

void TestSlimwell::rewrittenPagesPerTreatment_data()
{
  QTest::addColumn<Treatment>("treatment");
  QTest::addColumn<QByteArray>("page");
  QTest::addColumn<QStringList>("files");
  QTest::addColumn<qint64>("busted");

  const QByteArray lowPage =
      "<body background=bg.gif>\n<img src=\"Big.gif\" LOWSRC=\"Big_sm.jpg\">"
      "<img src=small.gif>\n<img src=\"BIG.GIF\" LOWSRC=\"Big_sm.jpg\"></body>";
  QTest::newRow("Insert image as LOWSRC")
      << Treatment::LowSrc << lowPage
      << QStringList{"Big.gif", "Big_sm.jpg", "bg.gif", "p.htm", "small.gif"}
      << qint64(lowPage.size() + 500 + 18000 + 1000);
  QTest::newRow("Replace Images") << Treatment::Replace << QByteArray(kPage)
                                  << QStringList{"Big.gif", "Big.jpg", "bg.gif", "p.htm",
                                                 "small.gif"}
                                  << qint64(QByteArray(kPage).size() + 500 + 18000 + 1000);
  QTest::newRow("Remove all images")
      << Treatment::Remove << QByteArray("<body background=bg.gif>\n\n</body>")
      << QStringList{"p.htm"} << qint64(33);
}

void TestSlimwell::rewrittenPagesPerTreatment()
{
  QFETCH(Treatment, treatment);
  QFETCH(QByteArray, page);
  QFETCH(QStringList, files);
  QFETCH(qint64, busted);

  SiteFixture fx;
  fx.file("p.htm", kPage);
  fx.file("bg.gif", QByteArray(500, 'g'));
  fx.file("Big.gif", FakeCodec::source(20000, 40000));
  fx.file("small.gif", FakeCodec::source(1000, 1000));
  Site site;
  site.setPages(fx.pages({"p.htm"}));
  site.measureBase(true);
  FakeCodec codec;
  BustRun run(site, fx.dest(), treatment, 20, &codec);
  if (treatment != Treatment::Remove)
    run.autoProcess();
  run.rewritePages();
  QCOMPARE(readFile(fx.dest() + "/p.htm"), page);
  QDir dest(fx.dest());
  QCOMPARE(dest.entryList(QDir::Files, QDir::Name), files);
  QCOMPARE(run.measureDestination(), busted);
}

void TestSlimwell::destinationChecks()
{
  SiteFixture fx;
  fx.file("p.htm", "<img src=logo.gif><img src=\"images/logo.gif\"><img src=x.gif>"
                   "<img src=\"pics/x.jpg\">");
  fx.file("logo.gif", "1");
  fx.file("images/logo.gif", "2");
  fx.file("x.gif", "3");
  fx.file("pics/x.jpg", "4");
  Site site;
  site.setPages(fx.pages({"p.htm"}));
  site.measureBase(true);

  // The pages' own folder, also reached through a link, is refused.
  QVERIFY(!checkDestination(site, fx.site()).isEmpty());
  QVERIFY(QFile::link(fx.site(), fx.root.path() + "/same"));
  QVERIFY(!checkDestination(site, fx.root.path() + "/same").isEmpty());
  // A folder inside it is fine as long as nothing would replace an original.
  QCOMPARE(checkDestination(site, fx.site() + "/busted", Treatment::Replace), QString());
  // The copy of logo.gif would replace images/logo.gif.
  const QString images = checkDestination(site, fx.site() + "/images");
  QVERIFY2(images.contains("logo.gif"), qPrintable(images));
  // x.gif's ".jpg" would replace pics/x.jpg, known once the treatment is.
  QCOMPARE(checkDestination(site, fx.site() + "/pics"), QString());
  QVERIFY(!checkDestination(site, fx.site() + "/pics", Treatment::Replace).isEmpty());
}

void TestSlimwell::recompressedNeverReplacesAnotherImage()
{
  SiteFixture fx;
  fx.file("p.htm", "<img src=x.gif><img src=x.jpg><img src=y.gif lowsrc=y_sm.jpg>");
  fx.file("x.gif", FakeCodec::source(30000, 30000));
  fx.file("x.jpg", FakeCodec::source(22000, 30000));
  fx.file("y.gif", FakeCodec::source(21000, 30000));
  fx.file("y_sm.jpg", FakeCodec::source(1000, 1000));
  for (Treatment t : {Treatment::Replace, Treatment::LowSrc}) {
    QDir(fx.dest()).removeRecursively();
    Site site;
    site.setPages(fx.pages({"p.htm"}));
    site.measureBase(true);
    FakeCodec codec;
    BustRun run(site, fx.dest(), t, 20, &codec);
    run.autoProcess();
    run.rewritePages();
    if (t == Treatment::Replace) {
      // x.jpg holds x.jpg's own recompression; x.gif was copied only.
      QCOMPARE(firstLine(fx.dest() + "/x.jpg"), QByteArray("base=22000|90"));
      QVERIFY2(site.entries()[1].note.contains("x.jpg"), qPrintable(site.entries()[1].note));
      QVERIFY(!run.written().contains(1));
      QCOMPARE(firstLine(fx.dest() + "/y.jpg"), QByteArray("base=21000|90"));
    } else {
      // y_sm.jpg is an image of the site: y.gif keeps its copy. x.gif and x.jpg
      // share one "_sm.jpg" name: the first listed gets it, the other none.
      QCOMPARE(readFile(fx.dest() + "/y_sm.jpg"), readFile(fx.site() + "/y_sm.jpg"));
      QVERIFY(site.entries()[3].note.contains("y_sm.jpg"));
      QCOMPARE(firstLine(fx.dest() + "/x_sm.jpg"), QByteArray("base=30000|90|85|80|75|70|65"));
      QVERIFY(site.entries()[2].note.contains("x_sm.jpg"));
      QCOMPARE(readFile(fx.dest() + "/p.htm"),
               QByteArray("<img src=x.gif LOWSRC=\"x_sm.jpg\"><img src=x.jpg>"
                          "<img src=y.gif lowsrc=y_sm.jpg>"));
    }
  }
}

void TestSlimwell::namesLeadingOutsideAreSkipped()
{
  SiteFixture fx;
  QTemporaryDir elsewhere;
  fx.file("p.htm", "<img src=\"../secret.gif\"><img src=\"link/a.gif\"><img src=b.gif>");
  writeFile(fx.root.path() + "/secret.gif", FakeCodec::source(90000, 90000));
  fx.file("link/a.gif", FakeCodec::source(90000, 90000));
  fx.file("b.gif", FakeCodec::source(90000, 90000));
  // The destination holds a link that leads out of it.
  QDir().mkpath(fx.dest());
  QVERIFY(QFile::link(elsewhere.path(), fx.dest() + "/link"));

  Site site;
  site.setPages(fx.pages({"p.htm"}));
  site.measureBase(true);
  QCOMPARE(site.entries()[1].state, EntryState::Unreadable);
  FakeCodec codec;
  BustRun run(site, fx.dest(), Treatment::LowSrc, 20, &codec);
  run.autoProcess();
  run.rewritePages();
  QVERIFY(QDir(elsewhere.path()).isEmpty());
  QVERIFY(site.entries()[2].note.contains("outside"));
  QVERIFY(QFile::exists(fx.dest() + "/b_sm.jpg"));
  QCOMPARE(snapshot(fx.root.path(), fx.dest()).size(), 4);
}

void TestSlimwell::noFileOutsideDestinationChanges_data()
{
  QTest::addColumn<Treatment>("treatment");
  QTest::addColumn<bool>("manual");
  QTest::newRow("LOWSRC, automatic") << Treatment::LowSrc << false;
  QTest::newRow("LOWSRC, manual") << Treatment::LowSrc << true;
  QTest::newRow("Replace, automatic") << Treatment::Replace << false;
  QTest::newRow("Replace, manual") << Treatment::Replace << true;
  QTest::newRow("Remove") << Treatment::Remove << false;
}

void TestSlimwell::noFileOutsideDestinationChanges()
{
  QFETCH(Treatment, treatment);
  QFETCH(bool, manual);

  SiteFixture fx;
  fx.file("index.htm", "<body background=bg.gif><img src=big.jpg><img src=\"pics/x.gif\">"
                       "<img src=pics/x.jpg><img src=../secret.gif><img src=ro.gif>");
  fx.file("other.htm", "<img src=big.jpg lowsrc=big_sm.jpg><img src=\"index.htm\">");
  fx.file("bg.gif", QByteArray(300, 'b'));
  fx.file("big.jpg", FakeCodec::source(60000, 60000));
  fx.file("big_sm.jpg", FakeCodec::source(6000, 6000));
  fx.file("pics/x.gif", FakeCodec::source(50000, 50000));
  fx.file("pics/x.jpg", FakeCodec::source(70000, 50000));
  fx.file("ro.gif", FakeCodec::source(90000, 90000));
  QFile::setPermissions(fx.site() + "/ro.gif", QFile::ReadOwner);
  writeFile(fx.root.path() + "/secret.gif", FakeCodec::source(90000, 90000));
  const QMap<QString, QByteArray> before = snapshot(fx.root.path(), fx.dest());

  Site site;
  site.setPages(fx.pages({"index.htm", "other.htm"}));
  site.measureBase(true);
  FakeCodec codec;
  BustRun run(site, fx.dest(), treatment, 20, &codec);
  if (treatment != Treatment::Remove) {
    if (manual) {
      while (run.advance()) {
        QVERIFY(run.compress(50).ok);
        run.copyUnchanged();
      }
    } else {
      run.autoProcess(3);
    }
  }
  run.rewritePages();
  run.measureDestination();

  QCOMPARE(snapshot(fx.root.path(), fx.dest()), before);
  QVERIFY(QFile::exists(fx.dest() + "/index.htm"));
  QCOMPARE(QFile::exists(fx.dest() + "/ro.gif"), treatment != Treatment::Remove);
}
