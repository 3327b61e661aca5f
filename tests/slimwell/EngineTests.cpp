/*
 * Exercises the slimwell engine on real temporary folders: the attribute scan of pages, the Site
 * list with its marks and byte totals, the size and time texts, the quality search of
 * recompressToLimit, BustRun's automatic and manual runs, the page rewrites per treatment, and the
 * checks that keep Destination writes inside the destination. Most tests build a SiteFixture,
 * write pages and pictures into root/site, call choose to list and measure them, then give that
 * Site to a BustRun with a FakeCodec and a threshold of 20 KB. A run is driven by autoProcess, or
 * by advance followed by compress, copyUnchanged or dropLarger, and then rewritePages; the take
 * lists, written() and measureDestination are read afterwards. Snapshots of content hashes and
 * modification times, and inotify watches, show that nothing outside the destination is changed or
 * opened. Tests that need the superuser skip themselves otherwise, and those that switch user do
 * so in a child process.
 */
#include "FakeCodec.h"
#include "OtherProcess.h"
#include "TestSlimwell.h"

#include "TestPictures.h"
#include "platform/WholeFile.h"
#include "platform/filecore/FileCore.h"
#include "slimwell/BustRun.h"
#include "slimwell/Destination.h"
#include "slimwell/LibraryCodec.h"
#include "slimwell/PageRewrite.h"
#include "slimwell/PageScan.h"
#include "slimwell/Recompress.h"
#include "slimwell/Site.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <limits>

#include <fcntl.h>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <unistd.h>

using namespace slimwell;

// Lets QTest data columns hold Treatment values, so the _data functions can add them and QFETCH
// can read them back.
Q_DECLARE_METATYPE(slimwell::Treatment)

namespace {

// Creates the parent folders first, so callers may name nested paths such as "img/pic.gif" or a
// file beside the site. A failed open records the failure and returns from this helper only; the
// calling test goes on with the file missing.
void writeFile(const QString& path, const QByteArray& bytes)
{
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
  f.write(bytes);
}

// A file that cannot be opened reads as an empty array, the same as an empty file, so a comparison
// with expected bytes fails instead of the test stopping here.
QByteArray readFile(const QString& path)
{
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The fake codec's outputs begin with a line such as "base=30000|65", the source's base and the
// quality used. With no newline indexOf gives -1, and left(-1) returns the whole array, so a
// one-line file comes back whole.
QByteArray firstLine(const QString& path)
{
  const QByteArray b = readFile(path);
  return b.left(b.indexOf('\n'));
}

// One letter per state lets a whole list be compared as one string: M marked, U unmarked, P a
// page, X grey. The '?' fallback is reached only by a value outside the four named states.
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

// Image entries carry their own two-blank indent in their text (as in "  broken.gif"), so a page's
// images read as indented rows beneath it. Rows are joined with newlines, with none after the
// last.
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
  // Each value is the SHA-256 of the bytes with the modification time in milliseconds appended, so
  // a file written again with the same bytes still counts as changed. Hidden and system files in
  // all subfolders are included.
  QMap<QString, QByteArray> files;
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    // The excluded folder is matched as a prefix followed by a slash, so root/dest is left out
    // while a sibling such as root/dest2 stays in. An empty except excludes nothing.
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
  // Everything the fixture makes lies under this folder and is removed with it. dest() is only a
  // path: nothing here creates it, so the run or the test makes it.
  QTemporaryDir root;
  QString site() const { return root.path() + "/site"; }
  QString dest() const { return root.path() + "/dest"; }
  // Writes under site(), making folders on the way.
  void file(const QString& rel, const QByteArray& bytes) { writeFile(site() + '/' + rel, bytes); }
  QStringList pages(const QStringList& names) const
  {
    QStringList out;
    for (const QString& n : names)
      out << site() + '/' + n;
    return out;
  }
  // The pages chosen and measured, as the wizard leaves them for a run.
  Site chosen;
  // Lists the pages and measures them with true, which marks the listed images. The Site lives in
  // the fixture, so the reference returned stays valid for any BustRun built on it while the
  // fixture exists.
  Site& choose(const QStringList& names)
  {
    chosen.setPages(pages(names));
    chosen.measureBase(true);
    return chosen;
  }
};

// The threshold BustRun is given in kilobytes, in bytes: 20 gives 20480, the line the
// autoRecompression rows are placed around.
qint64 limitBytes(int kb)
{
  return qint64(kb) * 1024;
}

// Big.gif and BIG.GIF differ only in letter case and are two names. In rewrittenPagesPerTreatment
// only Big.gif exists, so BIG.GIF stays grey and its tag is never rewritten. bg.gif comes from a
// background attribute, not from src.
const char* const kPage = "<body background=bg.gif>\n<img src=\"Big.gif\"><img src=small.gif>\n"
                          "<img src=\"BIG.GIF\"></body>";

} // namespace

// Registers Treatment with the meta-type system at run time, besides the declaration that lets it
// be used in data columns.
void TestSlimwell::initTestCase()
{
  qRegisterMetaType<Treatment>();
}

// Each row scans text for one attribute name; expected holds the values found, joined by '|', and
// an empty expected means no value at all.
void TestSlimwell::scanValues_data()
{
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<QByteArray>("attr");
  QTest::addColumn<QByteArray>("expected");

  // A quoted value may hold blanks; the quotes are not part of the value.
  QTest::newRow("double quotes") << QByteArray("<img src=\"a b.gif\">") << QByteArray("src")
                                 << QByteArray("a b.gif");
  QTest::newRow("single quotes") << QByteArray("<img src='a.gif' alt='x'>") << QByteArray("src")
                                 << QByteArray("a.gif");
  QTest::newRow("unquoted ends at blank")
      << QByteArray("<img src=a.gif width=3>") << QByteArray("src") << QByteArray("a.gif");
  // The attribute name matches in any letter case, but the value keeps its letters as written.
  QTest::newRow("capitals keep the page's spelling")
      << QByteArray("<IMG SRC=\"Pics/Logo.GIF\">") << QByteArray("src")
      << QByteArray("Pics/Logo.GIF");
  // lowsrc is an attribute of its own: a scan for src skips it even though its name ends in src.
  QTest::newRow("lowsrc before src: src scan")
      << QByteArray("<img lowsrc=\"a_sm.jpg\" src=\"a.gif\">") << QByteArray("src")
      << QByteArray("a.gif");
  QTest::newRow("lowsrc before src: lowsrc scan")
      << QByteArray("<img lowsrc=\"a_sm.jpg\" src=\"a.gif\">") << QByteArray("lowsrc")
      << QByteArray("a_sm.jpg");
  QTest::newRow("src before lowsrc") << QByteArray("<img src=\"a.gif\" lowsrc=\"a_sm.jpg\">")
                                     << QByteArray("src") << QByteArray("a.gif");
  // A tag that never reaches '>' is not taken, so its value is not listed.
  QTest::newRow("no closing bracket")
      << QByteArray("<p>x</p><img src=\"a.gif\"") << QByteArray("src") << QByteArray();
  // A quote never closed takes the rest of the page into the tag, which a
  // browser then drops: it loads no picture from it.
  QTest::newRow("a quoted value never closed")
      << QByteArray("<img src=\"a.gif>") << QByteArray("src") << QByteArray();
  // Values of every matching tag are listed in page order; the CR LF between the tags is plain
  // text.
  QTest::newRow("several markups") << QByteArray("<img src=a.gif><p>t</p>\r\n<img src=\"b.gif\">")
                                   << QByteArray("src") << QByteArray("a.gif|b.gif");
  QTest::newRow("line break before the name")
      << QByteArray("<img\nsrc=a.gif>") << QByteArray("src") << QByteArray("a.gif");
  // The src inside script text is a property assignment and lies in no tag, so only d.gif counts.
  QTest::newRow("script property is no attribute")
      << QByteArray("<script>x.src=\"c.gif\";</script><img src=d.gif>") << QByteArray("src")
      << QByteArray("d.gif");
  QTest::newRow("background") << QByteArray("<BODY Background=\"bg.jpg\" text=black>")
                              << QByteArray("background") << QByteArray("bg.jpg");
  // An empty quoted value is skipped rather than listed as an empty name.
  QTest::newRow("empty value adds nothing")
      << QByteArray("<img src=\"\"><img src=e.gif>") << QByteArray("src") << QByteArray("e.gif");
  // Bytes above 0x7F pass through unchanged: the scan works on bytes, not on decoded text.
  QTest::newRow("bytes beyond ASCII pass") << QByteArray("<img src=\"caf\xc3\xa9.gif\">")
                                           << QByteArray("src") << QByteArray("caf\xc3\xa9.gif");
  // The src inside alt's quoted value is part of that value, and the '>' there does not close the
  // tag.
  QTest::newRow("a quoted value is no attribute")
      << QByteArray("<img alt=\"x src=y.gif > z\" src=real.gif>") << QByteArray("src")
      << QByteArray("real.gif");
  // src= in plain text outside any tag is no attribute.
  QTest::newRow("plain text is no attribute")
      << QByteArray("<p>write src=x.gif> to name it</p>") << QByteArray("src") << QByteArray();
  QTest::newRow("blanks around the equals sign")
      << QByteArray("<img src = \"a.gif\">") << QByteArray("src") << QByteArray("a.gif");
  // The unclosed quote of title hides the whole rest of the page, including the img tag written
  // with single quotes.
  QTest::newRow("an unclosed double quote, then single quotes")
      << QByteArray("<p title=\"never closed>text</p>\n<img src='a.gif'>") << QByteArray("src")
      << QByteArray();
  // title's quote runs to the next double quote, in the alt of the second img, so a.gif lies
  // inside a value and is not listed; only b.gif stands in a tag of its own.
  QTest::newRow("a double quote closed in a later tag")
      << QByteArray("<p title=\"x>text<img src=a.gif>\n<img alt=\"y\">\n<img src=b.gif>")
      << QByteArray("src") << QByteArray("b.gif");
}

// ParseFile returns the values as a list; joining them with '|' lets each row state its
// expectation as one byte string.
void TestSlimwell::scanValues()
{
  QFETCH(QByteArray, text);
  QFETCH(QByteArray, attr);
  QFETCH(QByteArray, expected);
  QCOMPARE(ParseFile(text, attr).join('|'), expected);
}

// Each row writes its pages into a fresh fixture where a.gif (100 bytes), b.gif (200),
// pics/Logo.GIF (50), pics/logo.gif (60) and ro.gif (10) exist; expected is listText's output,
// images the bytes counted besides the pages.
void TestSlimwell::imageList_data()
{
  QTest::addColumn<QStringList>("pages"); // "name=content"
  QTest::addColumn<QString>("expected");
  QTest::addColumn<qint64>("images"); // bytes counted besides the pages

  // b.htm is given first, but the list is sorted, so a.htm comes first and a.gif is listed only
  // under it; its 100 bytes and b.gif's 200 count once.
  QTest::newRow("an image of two pages is listed once, under the first page")
      << QStringList{"b.htm=<img src=\"a.gif\">", "a.htm=<img src=\"a.gif\"><img src=b.gif>"}
      << "a.htm[P]\n  a.gif[M]\n  b.gif[M]\nb.htm[P]" << qint64(100 + 200);
  QTest::newRow("names are listed as the page writes them")
      << QStringList{"p.htm=<img src=\"pics/Logo.GIF\">"} << "p.htm[P]\n  pics/Logo.GIF[M]"
      << qint64(50);
  // Logo.GIF and logo.gif are both real files and count 50 + 60; A.GIF has no file of that
  // spelling and is grey.
  QTest::newRow("names that differ in letter case are two files")
      << QStringList{"p.htm=<img src=\"pics/Logo.GIF\"><img src=pics/logo.gif><img src=A.GIF>"}
      << "p.htm[P]\n  pics/Logo.GIF[M]\n  pics/logo.gif[M]\n  A.GIF[X]" << qint64(50 + 60);
  // Images are listed background first, then src, then lowsrc, whatever their order in the tag;
  // ro.gif, readable by its owner only, still counts its 10 bytes.
  QTest::newRow("background, then src, then lowsrc; read-only images count")
      << QStringList{"p.htm=<body background=b.gif><img lowsrc=\"ro.gif\" src=\"a.gif\">"}
      << "p.htm[P]\n  b.gif[M]\n  a.gif[M]\n  ro.gif[M]" << qint64(200 + 100 + 10);
  // Neither a missing file nor an address with a scheme adds bytes, so images is 0.
  QTest::newRow("missing images and web addresses are grey")
      << QStringList{"p.htm=<img src=\"none.gif\"><img src=\"http://host/a.gif\">"}
      << "p.htm[P]\n  none.gif[X]\n  http://host/a.gif[X]" << qint64(0);
  // %ROOT% in the page and %root% in the expected list both become the fixture root, so the
  // absolute name is compared as written; both names lead out of the site folder and count
  // nothing.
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
  fx.file("pics/logo.gif", QByteArray(60, 'l'));
  fx.file("ro.gif", QByteArray(10, 'r'));
  // Readable by its owner only; the row that says read-only images count expects it measured all
  // the same.
  QFile::setPermissions(fx.site() + "/ro.gif", QFile::ReadOwner);
  // Lies in the root beside site/, outside the pages' folder, for the row whose names lead out.
  writeFile(fx.root.path() + "/secret.gif", QByteArray(70, 's'));

  QStringList names;
  qint64 pageBytes = 0;
  for (const QString& p : pages) {
    // The name is what comes before the first '='; the rest, with any further '=' of the markup,
    // is the content.
    const QString name = p.section('=', 0, 0);
    QByteArray content = p.section('=', 1).toUtf8();
    content.replace("%ROOT%", fx.root.path().toUtf8());
    fx.file(name, content);
    // Page bytes are added up here, so each row states only the image bytes.
    pageBytes += content.size();
    names << name;
  }
  Site site;
  site.setPages(fx.pages(names));
  // All pages lie in site/, so that is the base folder.
  QCOMPARE(site.baseDir(), fx.site());
  // measureBase(true) returns the total of pages and marked images, marking the images as it goes.
  const qint64 measured = site.measureBase(true);
  QCOMPARE(listText(site), QString(expected).replace("%root%", fx.root.path()));
  QCOMPARE(measured, pageBytes + images);
}

// The list sorts one.htm before two.htm, so the entries are one.htm, a.gif, b.gif, two.htm; b.gif,
// named by both pages, appears once under one.htm.
void TestSlimwell::listClicksAndRemoval()
{
  SiteFixture fx;
  fx.file("a.gif", QByteArray(1000, 'a'));
  fx.file("b.gif", QByteArray(3000, 'b'));
  fx.file("one.htm", "<img src=a.gif><img src=b.gif>");
  fx.file("two.htm", "<img src=b.gif>");
  Site site;
  site.setPages(fx.pages({"two.htm", "one.htm"}));
  // The page sizes: "<img src=a.gif><img src=b.gif>" is 30 bytes and "<img src=b.gif>" 15.
  const qint64 pages = 30 + 15;
  QCOMPARE(site.measureBase(true), pages + 4000);

  // Entry 2 is b.gif; toggling unmarks it, and measureBase(false) keeps the states, so the total
  // drops by its 3000 bytes.
  site.toggle(2); // b.gif
  QCOMPARE(site.entries()[2].state, EntryState::Unmarked);
  QCOMPARE(site.measureBase(false), pages + 1000);
  site.toggle(0); // a page entry does not change
  QCOMPARE(site.entries()[0].state, EntryState::Page);
  QCOMPARE(site.measureBase(false), pages + 1000);

  // Removing the page that lists b.gif lists it under the other page, marked again.
  QVERIFY(!site.removePage(1));
  // Entry 1 is a.gif, not a page, so removePage refused it just above. Entry 0 is one.htm; a.gif
  // goes with it and b.gif moves under two.htm, where measureBase(true) marks it again: 15 + 3000.
  QVERIFY(site.removePage(0));
  QCOMPARE(site.measureBase(true), qint64(15 + 3000));
  QCOMPARE(listText(site), QString("two.htm[P]\n  b.gif[M]"));
  // With the last page gone both the entries and the page list are empty.
  QVERIFY(site.removePage(0));
  QVERIFY(site.entries().isEmpty());
  QVERIFY(site.pages().isEmpty());

  // An unreadable page stops the build with a clear error; earlier pages stay.
  site.setPages(fx.pages({"two.htm"}));
  // setPages replaces the whole list before reading; a.htm sorts first and does not exist, so the
  // list holds its row alone, one.htm is never read, and two.htm from the earlier call is gone.
  QVERIFY_THROWS_EXCEPTION(SiteError, site.setPages(fx.pages({"a.htm", "one.htm"})));
  QCOMPARE(site.entries().size(), 1);
  QCOMPARE(site.entries()[0].text, QString("a.htm"));
  // The images of the pages read before it are listed but not measured, so
  // not marked: a run would not take them.
  QVERIFY_THROWS_EXCEPTION(SiteError, site.setPages(fx.pages({"one.htm", "zz.htm"})));
  // one.htm is read before zz.htm fails, so its images are listed, but measureBase is never
  // reached, so they stay unmarked.
  QCOMPARE(listText(site), QString("one.htm[P]\n  a.gif[U]\n  b.gif[U]\nzz.htm[P]"));

  // A page that is not a regular file (a FIFO, an endless device) is
  // refused at once with the reason.
  const QString fifo = fx.site() + "/pipe.htm";
  QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  QVERIFY(QFile::link("/dev/zero", fx.site() + "/zero.htm"));
  // readPage is called directly on a FIFO and on a link to /dev/zero; each must throw before a
  // read could block or run on without end.
  for (const QString& name : {QStringLiteral("pipe.htm"), QStringLiteral("zero.htm")}) {
    try {
      readPage(fx.site() + "/" + name);
      QFAIL("a page that is not a file was read");
    } catch (const SiteError& e) {
      QVERIFY2(QString(e.what()).contains("Not a regular file"), e.what());
    }
  }

  // Two pages of one name from two folders land in their own folders of
  // the busted site: both are taken.
  fx.file("sub/one.htm", "<img src=x.gif>");
  // Three pages are kept although two of them share the name one.htm.
  site.setPages(fx.pages({"one.htm", "sub/one.htm", "two.htm"}));
  QCOMPARE(site.pages().size(), 3);
  // A later setPages replaces the three; measuring again lists and marks b.gif under two.htm.
  site.setPages(fx.pages({"two.htm"}));
  site.measureBase(true);
  QCOMPARE(site.pages(), fx.pages({"two.htm"}));
  QCOMPARE(listText(site), QString("two.htm[P]\n  b.gif[M]"));
}

// Sizes below 10000 KB are shown in whole Kb, floored (100000 / 1024 = 97.6 gives 97Kb); from
// 10240000 bytes in whole MB (9.77 gives 9MB); 20 GB with one decimal. Times follow 3277 bytes a
// second: 1000000 / 3277 = 305.2 s, shown as 5m 5s. From an hour on, hours and minutes are shown,
// and days and hours beyond that.
void TestSlimwell::totals_data()
{
  QTest::addColumn<qint64>("bytes");
  QTest::addColumn<QString>("size");
  QTest::addColumn<QString>("time");
  QTest::newRow("100000") << qint64(100000) << "97Kb"
                          << "0m 30s";
  QTest::newRow("1000000") << qint64(1000000) << "976Kb"
                           << "5m 5s";
  // 3276 bytes is less than one second's worth at 3277 bytes a second, so the time is 0m 0s.
  QTest::newRow("below one second") << qint64(3276) << "3Kb"
                                    << "0m 0s";
  QTest::newRow("nothing") << qint64(0) << "0Kb"
                           << "0m 0s";
  // 10239999 bytes is 9999.99 KB, still shown in Kb; at 3277 bytes a second it takes 3124.8 s,
  // that is 52m 4s.
  QTest::newRow("last in kilobytes") << qint64(10000 * 1024 - 1) << "9999Kb"
                                     << "52m 4s";
  QTest::newRow("first in megabytes") << qint64(10000 * 1024) << "9MB"
                                      << "52m 4s";
  // One byte short of 3277 × 3600 stays below the hour and is shown in minutes and seconds.
  QTest::newRow("just under an hour") << qint64(3277 * 3600 - 1) << "11MB"
                                      << "59m 59s";
  QTest::newRow("an hour") << qint64(3277 * 3600) << "11MB"
                           << "1h 0m";
  // 5000000000 does not fit in 32 bits; 5000000000 / 1048576 = 4768.4, so the total is shown as
  // 4768MB.
  QTest::newRow("beyond 32 bits") << qint64(5000000000) << "4768MB"
                                  << "17d 15h";
  QTest::newRow("gigabytes") << qint64(20) * 1024 * 1024 * 1024 << "20.0GB"
                             << "75d 20h";
}

// totalSizeText and downloadTimeText are given the same byte count.
void TestSlimwell::totals()
{
  QFETCH(qint64, bytes);
  QFETCH(QString, size);
  QFETCH(QString, time);
  QCOMPARE(totalSizeText(bytes), size);
  QCOMPARE(downloadTimeText(bytes), time);
}

// Each row stores a picture whose file has fileSize bytes; the expected results follow base ×
// quality / 100 (22000 × 90 / 100 = 19800), and quality 0 marks a picture that is only copied.
void TestSlimwell::autoRecompression_data()
{
  QTest::addColumn<Treatment>("treatment");
  QTest::addColumn<qint64>("fileSize");
  QTest::addColumn<qint64>("base");
  QTest::addColumn<int>("quality"); // 0: only copied
  QTest::addColumn<qint64>("resultSize");

  const qint64 limit = 20 * 1024;
  // A file of exactly 20480 bytes is not above the threshold, so it is copied and no encode is
  // written.
  QTest::newRow("exactly at the threshold is only copied")
      << Treatment::Replace << limit << qint64(100000) << 0 << qint64(0);
  // 20481 bytes is just above; quality 90 of base 22000 gives 19800, under 20480, so the walk
  // stops at once.
  QTest::newRow("just above: quality 90")
      << Treatment::LowSrc << limit + 1 << qint64(22000) << 90 << qint64(19800);
  // Base 40000 gives 22000 at quality 55 and 20000 at 50, the first under 20480.
  QTest::newRow("the first quality below")
      << Treatment::Replace << qint64(50000) << qint64(40000) << 50 << qint64(20000);
  // Base 25600 gives 20480 at quality 80, equal to the threshold and so not under it; the walk
  // goes on to 75 and 19200.
  QTest::newRow("a result equal to the threshold goes on")
      << Treatment::LowSrc << qint64(30000) << qint64(25600) << 75 << qint64(19200);
  // Base 1000000 gives 50000 even at quality 5, so the quality 5 file is kept and reported.
  QTest::newRow("still above at quality 5 keeps the quality 5 file")
      << Treatment::Replace << qint64(2000000) << qint64(1000000) << 5 << qint64(50000);
}

void TestSlimwell::autoRecompression()
{
  QFETCH(Treatment, treatment);
  QFETCH(qint64, fileSize);
  QFETCH(qint64, base);
  QFETCH(int, quality);
  QFETCH(qint64, resultSize);

  SiteFixture fx;
  // FakeCodec::source makes a file of fileSize bytes carrying base, the number the encoded sizes
  // of the rows are scaled from.
  const QByteArray source = FakeCodec::source(base, fileSize);
  fx.file("img/pic.gif", source);
  fx.file("p.htm", "<img src=\"img/pic.gif\">");
  Site& site = fx.choose({"p.htm"});
  FakeCodec codec;
  // The threshold is given as 20, in kilobytes; the treatment picks the output name, _sm.jpg for
  // LowSrc and .jpg for Replace.
  BustRun run(site, fx.dest(), treatment, 20, &codec);
  QVERIFY(run.autoProcess());

  // The source is copied unchanged under its own name in every row, recompressed or not.
  QCOMPARE(readFile(fx.dest() + "/img/pic.gif"), source);
  const QString out =
      fx.dest() + (treatment == Treatment::LowSrc ? "/img/pic_sm.jpg" : "/img/pic.jpg");
  if (quality == 0) {
    QVERIFY(!QFile::exists(out));
    // written() maps entry indexes to output paths; with nothing encoded it stays empty.
    QVERIFY(run.written().isEmpty());
    return;
  }
  // One encode of the source: one generation of loss.
  QCOMPARE(firstLine(out), "base=" + QByteArray::number(base) + '|' + QByteArray::number(quality));
  QCOMPARE(QFileInfo(out).size(), resultSize);
  // Entry 1 is the picture, entry 0 its page.
  QCOMPARE(run.written().value(1), out);
  // Still above the threshold at quality 5: the row and the error box say so.
  const QStringList errors = run.takeErrors();
  // The same 20480 as the run: a result of 20480 bytes or more is still above.
  if (resultSize >= limitBytes(20)) {
    QVERIFY2(site.entries()[1].note.contains("quality 5"), qPrintable(site.entries()[1].note));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors[0].startsWith("img/pic.gif: still above the threshold at quality 5"),
             qPrintable(errors[0]));
  } else {
    QCOMPARE(site.entries()[1].note, QString());
    QCOMPARE(errors, QStringList());
  }
}

void TestSlimwell::searchPicksTheWalksPass_data()
{
  QTest::addColumn<int>("height");
  QTest::addColumn<bool>("uneven"); // bands of very different weight mislead the estimate
  QTest::newRow("short picture, searched without a strip") << 100 << false;
  QTest::newRow("tall picture, even bands") << 1200 << false;
  QTest::newRow("tall picture, uneven bands") << 1200 << true;
}

void TestSlimwell::searchPicksTheWalksPass()
{
  QFETCH(int, height);
  QFETCH(bool, uneven);
  // A codec whose sizes fall with quality and add up over the rows.
  struct RowCodec : slimwell::ImageCodec {
    bool load(const QString&, Picture&, QString&) const override { return false; }
    bool decodeJpeg(const QByteArray&, Picture&, QString&) const override { return false; }
    bool encodeJpeg(const Picture& p, int quality, QByteArray& jpeg, QString&) const override
    {
      qint64 weight = 0;
      for (std::uint8_t v : p.pixels)
        weight += v;
      // Each encode's size is 600 plus the pixel sum scaled by quality: a picture summing 100000
      // gives 600 + 100000 × 110 / 400 = 28100 bytes at quality 90 and 600 + 100000 × 25 / 400 =
      // 6850 at quality 5. Sizes fall with quality and add up over the rows.
      const qint64 size = 600 + weight * (quality + 20) / 400;
      // The header names the quality and the height, so equal bytes mean the same quality on a
      // picture of the same height; dots pad the rest up to the size.
      jpeg = "q" + QByteArray::number(quality) + ' ' + QByteArray::number(p.height) + '\n';
      jpeg.append(QByteArray(std::max<qint64>(0, size - jpeg.size()), '.'));
      return true;
    }
  } codec;
  Picture picture;
  picture.width = 64;
  picture.height = height;
  picture.components = 1;
  for (int y = 0; y < height; ++y) {
    // Uneven: one 16-row band in every eleven is 250 and the others 3, so a few rows can weigh far
    // more or less than their share. Even: 40 + y % 50, repeating every 50 rows.
    const std::uint8_t v = uneven ? ((y / 16) % 11 == 0 ? 250 : 3) : std::uint8_t(40 + y % 50);
    picture.pixels.insert(picture.pixels.end(), 64, v);
  }
  QByteArray whole;
  QString error;
  // The limit grows about 5% a step plus 7 (500, 532, 565, ...) up to 80000, so it crosses many of
  // the sizes the walk meets.
  for (qint64 limit = 500; limit < 80000; limit = limit * 21 / 20 + 7) {
    // The walk: 90, 85, ... 5, the first under the limit, else 5.
    int walk = 5;
    for (int q = 90; q >= 5; q -= 5) {
      QVERIFY(codec.encodeJpeg(picture, q, whole, error));
      if (whole.size() < limit) {
        walk = q;
        break;
      }
    }
    // The bytes the walk would keep are encoded again, so the search's result can be compared byte
    // for byte.
    QVERIFY(codec.encodeJpeg(picture, walk, whole, error));
    const RecompressResult r = recompressToLimit(codec, picture, limit);
    QVERIFY(r.ok);
    QCOMPARE(r.quality, walk);
    QCOMPARE(r.jpeg, whole);
    QCOMPARE(r.underLimit, whole.size() < limit);
    // The walk can take up to 18 encodes (90 down to 5); the search must reach the same quality in
    // at most 7.
    QVERIFY2(r.encodes <= 7, qPrintable(QString::number(r.encodes)));
  }
}

void TestSlimwell::searchWithoutFallingSizesStillFits()
{
  // Sizes that rise again at some lower qualities: the pass kept is one the
  // codec really made, and under the limit whenever one was met.
  struct BumpyCodec : slimwell::ImageCodec {
    bool load(const QString&, Picture&, QString&) const override { return false; }
    bool decodeJpeg(const QByteArray&, Picture&, QString&) const override { return false; }
    bool encodeJpeg(const Picture&, int quality, QByteArray& jpeg, QString&) const override
    {
      // Sizes are not monotone: qualities divisible by 15 give 9000 dots, others 100 × quality, so
      // 85 gives 8500 while 90 and 75 give 9000. The quality's digits lead the bytes, so quality 5
      // gives "5" and 500 dots, 501 bytes.
      const int size = quality % 15 == 0 ? 9000 : 100 * quality;
      jpeg = QByteArray::number(quality) + QByteArray(size, '.');
      return true;
    }
  } codec;
  Picture picture;
  picture.width = picture.height = 8;
  picture.components = 1;
  picture.pixels.assign(64, 0);
  // With limit 500 no encode is under it (the smallest is 501 bytes), so quality 5 must be kept
  // with underLimit false.
  for (qint64 limit : {500, 2000, 5000, 8000, 9500}) {
    const RecompressResult r = recompressToLimit(codec, picture, limit);
    QVERIFY(r.ok);
    QByteArray again;
    QString error;
    // Encoding again at the reported quality must give the very bytes returned: the result is one
    // the codec made.
    QVERIFY(codec.encodeJpeg(picture, r.quality, again, error));
    QCOMPARE(r.jpeg, again);
    QVERIFY2(r.underLimit == (r.jpeg.size() < limit), qPrintable(QString::number(limit)));
    QVERIFY2(r.underLimit || r.quality == 5, qPrintable(QString::number(limit)));
  }
}

void TestSlimwell::recompressionsKeepTheirSourcesAndSkipBrokenPictures()
{
  // Many pictures done at once: each result comes from its own source, and a
  // picture that cannot be loaded gets no file and says why.
  SiteFixture fx;
  QByteArray page;
  // Twelve pictures of 30000 bytes with bases 30000, 31000, ... 41000, so each output names its
  // own source. broken.gif follows p5, so the entries are the page, p0 to p5 at 1 to 6, broken.gif
  // at 7 and p6 to p11 at 8 to 13.
  for (int i = 0; i < 12; ++i) {
    fx.file(QString("p%1.gif").arg(i), FakeCodec::source(30000 + 1000 * i, 30000));
    page += QString("<img src=p%1.gif>").arg(i).toUtf8();
    if (i == 5) {
      // 30000 bytes of 'z' are no picture the codec can load.
      fx.file("broken.gif", QByteArray(30000, 'z'));
      page += "<img src=broken.gif>";
    }
  }
  fx.file("p.htm", page);
  Site& site = fx.choose({"p.htm"});
  FakeCodec codec;
  BustRun run(site, fx.dest(), Treatment::LowSrc, 20, &codec);
  QVERIFY(run.autoProcess(4));

  // Each output's first line must name its own base, 30000 + 1000 × i, so no picture's result
  // landed under another's name.
  for (int i = 0; i < 12; ++i) {
    const QString out = fx.dest() + QString("/p%1_sm.jpg").arg(i);
    QVERIFY2(firstLine(out).startsWith("base=" + QByteArray::number(30000 + 1000 * i) + "|"),
             qPrintable(out));
  }
  // A picture that cannot be loaded is neither copied nor recompressed.
  QVERIFY(!QFile::exists(fx.dest() + "/broken_sm.jpg"));
  QVERIFY(!QFile::exists(fx.dest() + "/broken.gif"));
  const Entry& broken = site.entries()[7];
  QCOMPARE(broken.text, QString("  broken.gif"));
  // The row and the closing list say the same.
  QCOMPARE(broken.note, QString("cannot be read as a picture: not a picture"));
  // written() holds the twelve real pictures and skips index 7.
  QVERIFY(!run.written().contains(7));
  QCOMPARE(run.written().size(), 12);
  // The run names it once, apart from pictures left large.
  QCOMPARE(run.takeErrors(), QStringList());
  QCOMPARE(run.takeLeftOut(), QStringList());
  // takeUnread hands its list over once; a second call gets nothing.
  QCOMPARE(run.takeUnread(), QStringList{"broken.gif: cannot be read as a picture: not a picture"});
  QVERIFY(run.takeUnread().isEmpty());
}

void TestSlimwell::manualRun()
{
  SiteFixture fx;
  fx.file("small.gif", FakeCodec::source(1000, 1000));
  fx.file("big1.gif", FakeCodec::source(100000, 40000));
  fx.file("big2.gif", FakeCodec::source(80000, 30000));
  fx.file("p.htm", "<img src=small.gif><img src=big1.gif><img src=big2.gif>");
  Site& site = fx.choose({"p.htm"});
  FakeCodec codec;
  BustRun run(site, fx.dest(), Treatment::LowSrc, 20, &codec);

  // The first advance copies what needs no slider (small.gif, 1000 bytes) and big1.gif's source,
  // then shows big1.gif, entry 2, at its 40000-byte file size.
  std::optional<BustRun::Shown> shown = run.advance();
  QVERIFY(shown);
  QCOMPARE(shown->entry, 2);
  QCOMPARE(shown->size, qint64(40000));
  QVERIFY(QFile::exists(fx.dest() + "/small.gif"));
  QVERIFY(QFile::exists(fx.dest() + "/big1.gif"));

  // Each slider release starts again from the source.
  QVERIFY(run.compress(60).ok);
  // Quality 40 of base 100000 gives 40000 bytes. The first line names 40, not 60, so the file was
  // made from the source again and not from the quality 60 output.
  const BustRun::Compressed c = run.compress(40);
  QVERIFY(c.ok);
  QCOMPARE(c.size, qint64(40000));
  QCOMPARE(firstLine(fx.dest() + "/big1_sm.jpg"), QByteArray("base=100000|40"));

  // The next advance shows big2.gif, entry 3.
  shown = run.advance();
  QVERIFY(shown);
  QCOMPARE(shown->entry, 3);
  // Not made smaller: the source goes to the ".jpg" name, whatever the treatment.
  run.copyUnchanged();
  QCOMPARE(readFile(fx.dest() + "/big2.jpg"), readFile(fx.site() + "/big2.gif"));
  // No picture is left to show: advance returns nothing and imageIndex is one past the last entry.
  QVERIFY(!run.advance());
  QCOMPARE(run.imageIndex(), site.entries().size());
}

// files is the destination's whole sorted file list at the end. The .gif rows also hold big.jpg,
// the source under the .jpg name; for a .jpg that name is the copy itself. z.gif, when on the
// page, is made smaller and written as z.jpg or z_sm.jpg.
void TestSlimwell::manualNotMadeSmaller_data()
{
  QTest::addColumn<Treatment>("treatment");
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("last"); // the last image shown: Next only undoes the slider
  QTest::addColumn<QStringList>("files");

  QTest::newRow("Replace, .jpg") << Treatment::Replace << "big.jpg" << false
                                 << QStringList{"big.jpg", "p.htm", "z.gif", "z.jpg"};
  QTest::newRow("Replace, .jpg, last")
      << Treatment::Replace << "big.jpg" << true << QStringList{"big.jpg", "p.htm"};
  QTest::newRow("Replace, .gif") << Treatment::Replace << "big.gif" << false
                                 << QStringList{"big.gif", "big.jpg", "p.htm", "z.gif", "z.jpg"};
  QTest::newRow("LOWSRC, .jpg") << Treatment::LowSrc << "big.jpg" << false
                                << QStringList{"big.jpg", "p.htm", "z.gif", "z_sm.jpg"};
  QTest::newRow("LOWSRC, .gif") << Treatment::LowSrc << "big.gif" << false
                                << QStringList{"big.gif", "big.jpg", "p.htm", "z.gif", "z_sm.jpg"};
  QTest::newRow("LOWSRC, .gif, last")
      << Treatment::LowSrc << "big.gif" << true << QStringList{"big.gif", "p.htm"};
}

void TestSlimwell::manualNotMadeSmaller()
{
  QFETCH(Treatment, treatment);
  QFETCH(QString, name);
  QFETCH(bool, last);
  QFETCH(QStringList, files);

  SiteFixture fx;
  // Recompressed at any quality above 50 the picture grows.
  const QByteArray source = FakeCodec::source(60000, 30000);
  fx.file(name, source);
  fx.file("z.gif", FakeCodec::source(1000, 30000));
  const QByteArray page = "<img src=\"" + name.toUtf8() + "\">" + (last ? "" : "<img src=z.gif>");
  fx.file("p.htm", page);
  Site& site = fx.choose({"p.htm"});
  FakeCodec codec;
  BustRun run(site, fx.dest(), treatment, 20, &codec);

  QVERIFY(run.advance());
  // Quality 100 of base 60000 is 60000 bytes, twice the 30000-byte source.
  const BustRun::Compressed c = run.compress(100); // released at "None"
  QVERIFY(c.ok);
  QCOMPARE(c.size, qint64(60000));
  // Next, as the form does when the current size shows the original one.
  if (last) {
    QCOMPARE(run.imageIndex(), site.entries().size());
    // imageIndex already stands past the last entry, so dropLarger is what Next does here.
    QVERIFY(run.dropLarger());
  } else {
    // Before the next picture the source is written under the .jpg name; z.gif is then shown and
    // released at 50.
    QVERIFY(run.copyUnchanged());
    const std::optional<BustRun::Shown> next = run.advance();
    QVERIFY(next);
    QVERIFY(run.compress(50).ok); // z.gif made smaller
    QVERIFY(!run.advance());
  }
  run.rewritePages();
  QCOMPARE(run.takeStopError(), QString());

  QCOMPARE(QDir(fx.dest()).entryList(QDir::Files, QDir::Name), files);
  // The copy holds the source; a ".jpg" made for it holds the source too.
  QCOMPARE(readFile(fx.dest() + '/' + name), source);
  if (files.contains("big.jpg"))
    QCOMPARE(readFile(fx.dest() + "/big.jpg"), source);
  // No low-source picture, so no LOWSRC for it.
  QVERIFY(!readFile(fx.dest() + "/p.htm").contains("big_sm.jpg"));
  // The destination total counts the page and big's source once, plus 500 for z.gif at quality 50
  // (1000 × 50 / 100).
  qint64 expected = QFileInfo(fx.dest() + "/p.htm").size() + source.size();
  if (!last)
    expected += 500; // z.gif's recompression at quality 50
  QCOMPARE(run.measureDestination(), expected);
}

// Each row gives a page, the src values the scan lists, and the page rewritten for LOWSRC and for
// removal; the Replace rewrite must leave the page as it is. LOWSRC is inserted only for names in
// pageMarkup's busted set.
void TestSlimwell::pageMarkup_data()
{
  QTest::addColumn<QByteArray>("page");
  QTest::addColumn<QByteArray>("listed");  // the "src" values the scan lists, joined by "|"
  QTest::addColumn<QByteArray>("lowsrc");  // the page rewritten with "Insert image as LOWSRC"
  QTest::addColumn<QByteArray>("removed"); // the page rewritten with "Remove all images"

  // Adds one data row under the given name.
  auto row = [](const char* name, const QByteArray& page, const QByteArray& listed,
                const QByteArray& lowsrc, const QByteArray& removed) {
    QTest::newRow(name) << page << listed << lowsrc << removed;
  };
  // LOWSRC goes after the last attribute, before '>'; removal drops the whole img tag.
  row("lowsrc added before the bracket", "<p><img src=\"a.gif\" width=2></p>", "a.gif",
      "<p><img src=\"a.gif\" width=2 LOWSRC=\"a_sm.jpg\"></p>", "<p></p>");
  row("capitals are a name of their own", "<IMG SRC=\"A.GIF\">", "A.GIF",
      "<IMG SRC=\"A.GIF\" LOWSRC=\"A_sm.jpg\">", "");
  row("names that differ in letter case", "<img src=img/Logo.gif><IMG SRC=\"img/logo.gif\">",
      "img/Logo.gif|img/logo.gif",
      "<img src=img/Logo.gif LOWSRC=\"img/Logo_sm.jpg\">"
      "<IMG SRC=\"img/logo.gif\" LOWSRC=\"img/logo_sm.jpg\">",
      "");
  // A tag that already has a lowsrc is left alone.
  row("an existing lowsrc is kept", "<img lowsrc=\"x.jpg\" src=\"a.gif\">", "a.gif",
      "<img lowsrc=\"x.jpg\" src=\"a.gif\">", "");
  // "lowsrc" as a quoted value does not count as an existing attribute.
  row("lowsrc in a value is no attribute", "<img src=a.gif alt=\"lowsrc\">", "a.gif",
      "<img src=a.gif alt=\"lowsrc\" LOWSRC=\"a_sm.jpg\">", "");
  row("image without recompressed file", "<img src=c.gif>", "c.gif", "<img src=c.gif>", "");
  // banana.gif is not in the busted set; the lookup compares whole names, so its a.gif ending does
  // not match.
  row("a.gif is not banana.gif", "<img src=\"banana.gif\">", "banana.gif",
      "<img src=\"banana.gif\">", "");
  row("quoted > in the tag's own value", "<img src=img/a.gif alt=\"a > b\">", "img/a.gif",
      "<img src=img/a.gif alt=\"a > b\" LOWSRC=\"img/a_sm.jpg\">", "");
  row("quoted > in another tag", "<p title='x>y'>t<img src=a.gif></p>", "a.gif",
      "<p title='x>y'>t<img src=a.gif LOWSRC=\"a_sm.jpg\"></p>", "<p title='x>y'>t</p>");
  // Tags inside script text are listed by the scan but never rewritten or removed.
  row("script text untouched", "<script>document.write(\"<img src='img/Logo.gif'>\")</script>",
      "img/Logo.gif", "<script>document.write(\"<img src='img/Logo.gif'>\")</script>",
      "<script>document.write(\"<img src='img/Logo.gif'>\")</script>");
  row("script with a < untouched",
      "<script>if (a < b) { document.write('<img src=\"img/big.jpg\">'); }</script>"
      "<img src=img/big.jpg>",
      "img/big.jpg|img/big.jpg",
      "<script>if (a < b) { document.write('<img src=\"img/big.jpg\">'); }</script>"
      "<img src=img/big.jpg LOWSRC=\"img/big_sm.jpg\">",
      "<script>if (a < b) { document.write('<img src=\"img/big.jpg\">'); }</script>");
  row("style text untouched, end tag in capitals",
      "<STYLE>p:after{content:\"<img src=a.gif>\"}</STYLE ><img src=a.gif>", "a.gif|a.gif",
      "<STYLE>p:after{content:\"<img src=a.gif>\"}</STYLE ><img src=a.gif LOWSRC=\"a_sm.jpg\">",
      "<STYLE>p:after{content:\"<img src=a.gif>\"}</STYLE >");
  // A comment ends only at "-->", so a '>' inside does not end it; the tag inside is listed but
  // untouched.
  row("a comment runs to -->", "<!-- a > b <img src=a.gif> --><img src=img/a.gif>",
      "a.gif|img/a.gif",
      "<!-- a > b <img src=a.gif> --><img src=img/a.gif LOWSRC=\"img/a_sm.jpg\">",
      "<!-- a > b <img src=a.gif> -->");
  row("an unclosed comment runs to the end", "x<!-- <img src=a.gif>", "a.gif",
      "x<!-- <img src=a.gif>", "x<!-- <img src=a.gif>");
  // Only the part after the last dot of the last name part is replaced, so the dot in pics.v2
  // stays.
  row("backslashes and a folder with a dot", "<img src=\"pics.v2\\photo.gif\">",
      "pics.v2\\photo.gif", "<img src=\"pics.v2\\photo.gif\" LOWSRC=\"pics.v2\\photo_sm.jpg\">",
      "");
  // One blank before the attribute and one before the "/>", as between any two.
  row("closing />", "<img src=\"a.gif\"/>", "a.gif", "<img src=\"a.gif\" LOWSRC=\"a_sm.jpg\" />",
      "");
  row("closing /> after a blank", "<img src=\"a.gif\" />", "a.gif",
      "<img src=\"a.gif\" LOWSRC=\"a_sm.jpg\" />", "");
  // LOWSRC lands after the line break and before "/>", with one blank before the slash.
  row("closing />, a line break before it", "<img src=a.gif\n/>", "a.gif",
      "<img src=a.gif\nLOWSRC=\"a_sm.jpg\" />", "");
  // The byte 0xE9 and the line breaks pass unchanged; removal keeps the newlines around the tag.
  row("line breaks and other bytes pass", "caf\xe9\n<img\nsrc=pics/b.gif>\n", "pics/b.gif",
      "caf\xe9\n<img\nsrc=pics/b.gif LOWSRC=\"pics/b_sm.jpg\">\n", "caf\xe9\n\n");
  // A '<' without a closing '>' is text: the second a.gif is neither listed nor rewritten.
  row("unterminated < is text", "<img src=a.gif> 1 < 2 <img src=a.gif", "a.gif",
      "<img src=a.gif LOWSRC=\"a_sm.jpg\"> 1 < 2 <img src=a.gif", " 1 < 2 <img src=a.gif");
  // Only the first tag gets LOWSRC, since b.gif is not in the busted set.
  row("adjacent markups", "x<img src=a.gif><img src=b.gif>y", "a.gif|b.gif",
      "x<img src=a.gif LOWSRC=\"a_sm.jpg\"><img src=b.gif>y", "xy");
  row("markups one blank apart", "<img src=a.gif> <img src=b.gif>", "a.gif|b.gif",
      "<img src=a.gif LOWSRC=\"a_sm.jpg\"> <img src=b.gif>", " ");
  row("markups without src", "<p><a href=\"x.htm\">x</a><img lowsrc=l.jpg></p>", "",
      "<p><a href=\"x.htm\">x</a><img lowsrc=l.jpg></p>",
      "<p><a href=\"x.htm\">x</a><img lowsrc=l.jpg></p>");
  row("src= in plain text", "<p>src=a.gif</p>", "", "<p>src=a.gif</p>", "<p>src=a.gif</p>");
}

void TestSlimwell::pageMarkup()
{
  QFETCH(QByteArray, page);
  QFETCH(QByteArray, listed);
  QFETCH(QByteArray, lowsrc);
  QFETCH(QByteArray, removed);
  // The images that have a recompressed file, by their names as written.
  const QSet<QByteArray> busted{
      "a.gif",        "A.GIF",        "pics/b.gif",  "img/a.gif",
      "img/Logo.gif", "img/logo.gif", "img/big.jpg", "pics.v2\\photo.gif"};
  // Maps a name as written to its low-source name, or to an empty array when no recompressed file
  // exists; rewritePage leaves tags with an empty answer as they are.
  const LowSrcLookup lookup = [&](const QByteArray& src) {
    return busted.contains(src) ? replaceExtension(src, QByteArray("_sm.jpg")) : QByteArray();
  };
  QCOMPARE(ParseFile(page, "src").join('|'), listed);
  QCOMPARE(rewritePage(page, Treatment::LowSrc, lookup), lowsrc);
  QCOMPARE(rewritePage(page, Treatment::Remove, lookup), removed);
  // Replace keeps the page's names, so the page comes back unchanged.
  QCOMPARE(rewritePage(page, Treatment::Replace, lookup), page);
}

// Slash and backslash both separate folders; only a dot after the last separator starts an
// extension, and a name without one gets the suffix appended.
void TestSlimwell::extensionReplaced_data()
{
  QTest::addColumn<QString>("name");
  QTest::addColumn<QString>("expected");
  QTest::newRow("plain") << "a.gif"
                         << "a_sm.jpg";
  QTest::newRow("folder with a dot") << "pics.v2/photo.gif"
                                     << "pics.v2/photo_sm.jpg";
  QTest::newRow("folder with a dot, backslashes") << "pics.v2\\photo.gif"
                                                  << "pics.v2\\photo_sm.jpg";
  QTest::newRow("no extension under a folder with a dot") << "pics.v2\\photo"
                                                          << "pics.v2\\photo_sm.jpg";
  QTest::newRow("last dot counts") << "a.b.gif"
                                   << "a.b_sm.jpg";
}

void TestSlimwell::extensionReplaced()
{
  QFETCH(QString, name);
  QFETCH(QString, expected);
  QCOMPARE(slimwell::replaceExtension(name, "_sm.jpg"), expected);
  // The QString and QByteArray overloads must agree.
  QCOMPARE(slimwell::replaceExtension(name.toUtf8(), QByteArray("_sm.jpg")), expected.toUtf8());
}

void TestSlimwell::rewrittenPagesPerTreatment_data()
{
  QTest::addColumn<Treatment>("treatment");
  QTest::addColumn<QByteArray>("page");
  QTest::addColumn<QStringList>("files");
  QTest::addColumn<qint64>("busted");

  // Only Big.gif, 40000 bytes, is above the 20 KB threshold; its encode at quality 90 of base
  // 20000 is 18000 bytes, and small.gif's 1000 bytes stay under it.
  const QByteArray lowPage = "<body background=bg.gif>\n<img src=\"Big.gif\" LOWSRC=\"Big_sm.jpg\">"
                             "<img src=small.gif>\n<img src=\"BIG.GIF\"></body>";
  // The expected total is the page, bg.gif's 500, Big.gif counted by its 18000-byte recompression
  // rather than its 40000-byte copy, and small.gif's 1000; BIG.GIF has no file.
  QTest::newRow("Insert image as LOWSRC")
      << Treatment::LowSrc << lowPage
      << QStringList{"Big.gif", "Big_sm.jpg", "bg.gif", "p.htm", "small.gif"}
      << qint64(lowPage.size() + 500 + 18000 + 1000);
  QTest::newRow("Replace Images") << Treatment::Replace << QByteArray(kPage)
                                  << QStringList{"Big.gif", "Big.jpg", "bg.gif", "p.htm",
                                                 "small.gif"}
                                  << qint64(QByteArray(kPage).size() + 500 + 18000 + 1000);
  // With all images removed only the page is written: "<body background=bg.gif>" is 24 bytes, the
  // two newlines and "</body>" 9 more, 33 in all. bg.gif is not copied.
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
  Site& site = fx.choose({"p.htm"});
  FakeCodec codec;
  BustRun run(site, fx.dest(), treatment, 20, &codec);
  // Remove has no pictures to process, so rewritePages runs alone.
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
  // Each picture holds a different single byte, "1" to "4".
  fx.file("p.htm", "<img src=logo.gif><img src=\"images/logo.gif\"><img src=x.gif>"
                   "<img src=\"pics/x.jpg\">");
  fx.file("logo.gif", "1");
  fx.file("images/logo.gif", "2");
  fx.file("x.gif", "3");
  fx.file("pics/x.jpg", "4");
  Site& site = fx.choose({"p.htm"});

  // The pages' own folder, also reached through a link, is refused.
  QVERIFY(!checkDestination(site, fx.site()).isEmpty());
  // checkDestination gives an empty string when it accepts a folder and the refusal text
  // otherwise; a link beside the site that points at it must be refused like the folder itself.
  QVERIFY(QFile::link(fx.site(), fx.root.path() + "/same"));
  QVERIFY(!checkDestination(site, fx.root.path() + "/same").isEmpty());
  // Anywhere inside the mirrored folder, or holding it, is refused with a
  // text that names it; a sibling is fine.
  const QString root = QDir::toNativeSeparators(site.root());
  // Through the link to the site, a folder not made yet lies inside it too;
  // so does a link to a folder of the site not made yet.
  QVERIFY(QFile::link(fx.site() + "/new", fx.root.path() + "/dangling"));
  // A link whose target does not exist yet, and a relative link resolved from the root, both lead
  // into the site.
  QVERIFY(QFile::link("site/images/later", fx.root.path() + "/relative"));
  for (const QString& inside :
       {fx.site() + "/busted", fx.site() + "/images/new", fx.root.path(),
        fx.root.path() + "/same/new", fx.root.path() + "/same/a/b", fx.root.path() + "/dangling",
        fx.root.path() + "/dangling/a", fx.root.path() + "/relative/b"}) {
    // Each refusal names the site root in native separators and double quotes.
    const QString refusal = checkDestination(site, inside, Treatment::Replace);
    QVERIFY2(refusal.contains('"' + root + '"'), qPrintable(inside + ": " + refusal));
  }
  // site-busted begins with the site's name but is a sibling, so it is accepted.
  QCOMPARE(checkDestination(site, fx.site() + "-busted", Treatment::Replace), QString());
  // The checks create none of the folders they looked at.
  QVERIFY(!QFileInfo::exists(fx.site() + "/busted"));
  QVERIFY(!QFileInfo::exists(fx.site() + "/new"));
  QVERIFY(!QFileInfo::exists(fx.site() + "/images/later"));
  // A destination outside whose name for a copy is a hard link to an
  // original: the copy of logo.gif would replace it.
  const QString other = fx.root.path() + "/other";
  QVERIFY(QDir().mkpath(other + "/pics"));
  // other/logo.gif and site/logo.gif are one file through a hard link.
  QCOMPARE(::link(QFile::encodeName(fx.site() + "/logo.gif").constData(),
                  QFile::encodeName(other + "/logo.gif").constData()),
           0);
  const QString images = checkDestination(site, other);
  QVERIFY2(images.contains("logo.gif"), qPrintable(images));
  // x.gif's ".jpg" would replace pics/x.jpg, known once the treatment is.
  const QString pics = fx.root.path() + "/pics";
  QVERIFY(QDir().mkpath(pics));
  QCOMPARE(::link(QFile::encodeName(fx.site() + "/pics/x.jpg").constData(),
                  QFile::encodeName(pics + "/x.jpg").constData()),
           0);
  // Without a treatment pics is accepted; with Replace it is refused.
  QCOMPARE(checkDestination(site, pics), QString());
  QVERIFY(!checkDestination(site, pics, Treatment::Replace).isEmpty());
}

void TestSlimwell::recompressedNeverReplacesAnotherImage_data()
{
  QTest::addColumn<Treatment>("treatment");
  QTest::addColumn<QStringList>("files"); // "name=first line" in the destination
  QTest::addColumn<QByteArray>("page");
  // Replace: x.gif and x.jpg both want x.jpg. x.jpg's own recompression at 90 (22000 × 90 / 100 =
  // 19800) takes the name, and x.gif's at 65 (30000 × 65 / 100 = 19500, the first under 20480)
  // goes to x_2.jpg. y.gif at 90 gives 18900.
  const QByteArray page = "<img src=x.gif><img src=x.jpg><img src=y.gif lowsrc=y_sm.jpg>";
  // x.gif's ".jpg" is x.jpg's copy: it gets a name of its own, and x.jpg
  // holds x.jpg's own recompression.
  QTest::newRow("Replace Images") << Treatment::Replace
                                  << QStringList{"x.jpg=base=22000|90", "x_2.jpg=base=30000|65",
                                                 "y.jpg=base=21000|90"}
                                  << page;
  // x.gif and x.jpg share one "_sm.jpg" name, and y_sm.jpg is an image of
  // the site: the later ones get a number, and each tag names its own.
  QTest::newRow("Insert image as LOWSRC")
      << Treatment::LowSrc
      << QStringList{"x_sm.jpg=base=30000|65", "x_2_sm.jpg=base=22000|90",
                     "y_2_sm.jpg=base=21000|90", "y_sm.jpg=FAKE base=1000"}
      << QByteArray("<img src=x.gif LOWSRC=\"x_sm.jpg\"><img src=x.jpg LOWSRC=\"x_2_sm.jpg\">"
                    "<img src=y.gif lowsrc=y_sm.jpg>");
}

void TestSlimwell::recompressedNeverReplacesAnotherImage()
{
  QFETCH(Treatment, treatment);
  QFETCH(QStringList, files);
  QFETCH(QByteArray, page);
  SiteFixture fx;
  fx.file("p.htm", "<img src=x.gif><img src=x.jpg><img src=y.gif lowsrc=y_sm.jpg>");
  fx.file("x.gif", FakeCodec::source(30000, 30000));
  fx.file("x.jpg", FakeCodec::source(22000, 30000));
  fx.file("y.gif", FakeCodec::source(21000, 30000));
  fx.file("y_sm.jpg", FakeCodec::source(1000, 1000));
  Site& site = fx.choose({"p.htm"});
  FakeCodec codec;
  BustRun run(site, fx.dest(), treatment, 20, &codec);
  QVERIFY(run.autoProcess());
  run.rewritePages();
  for (const QString& f : files) {
    const QString name = f.section('=', 0, 0);
    QCOMPARE(firstLine(fx.dest() + '/' + name), f.section('=', 1).toUtf8());
  }
  QCOMPARE(readFile(fx.dest() + "/p.htm"), page);
  // Every picture above the threshold was shrunk under it: nothing to report.
  QCOMPARE(run.takeErrors(), QStringList());
  // Entries 1 to 3 are x.gif, x.jpg and y.gif, each above 20 KB and each written.
  for (int i : {1, 2, 3})
    QVERIFY(run.written().contains(i));
}

void TestSlimwell::namesLeadingOutsideAreSkipped()
{
  SiteFixture fx;
  QTemporaryDir elsewhere;
  // ../secret.gif leads out of site/, link/a.gif would be written through the destination's link,
  // and b.gif is an ordinary picture; all three are 90000 bytes.
  fx.file("p.htm", "<img src=\"../secret.gif\"><img src=\"link/a.gif\"><img src=b.gif>");
  writeFile(fx.root.path() + "/secret.gif", FakeCodec::source(90000, 90000));
  fx.file("link/a.gif", FakeCodec::source(90000, 90000));
  fx.file("b.gif", FakeCodec::source(90000, 90000));
  // The destination holds a link that leads out of it.
  QDir().mkpath(fx.dest());
  QVERIFY(QFile::link(elsewhere.path(), fx.dest() + "/link"));

  Site& site = fx.choose({"p.htm"});
  // Outside the pages' folder, a file that is no picture by its bytes stays grey.
  QCOMPARE(site.entries()[1].state, EntryState::Unreadable);
  QVERIFY2(site.entries()[1].note.contains("not a picture"), qPrintable(site.entries()[1].note));
  FakeCodec codec;
  // The destination's link keeps out only what would go through it, named
  // with where it leads; the run goes on.
  QCOMPARE(checkDestination(site, fx.dest(), Treatment::LowSrc), QString());
  BustRun run(site, fx.dest(), Treatment::LowSrc, 20, &codec);
  QVERIFY(run.autoProcess());
  // Refused, never as if it were only too large.
  QCOMPARE(run.takeErrors(), QStringList());
  // takeLeftOut names the folder link quoted in native separators, with the path it leads to.
  const QString errors = run.takeLeftOut().join('\n');
  QVERIFY2(errors.contains('"' + QDir::toNativeSeparators(fx.dest() + "/link") + "\" ") &&
               errors.contains(elsewhere.path()) && errors.contains("leads outside it"),
           qPrintable(errors));
  run.rewritePages();
  // Nothing was written through the link.
  QVERIFY(QDir(elsewhere.path()).isEmpty());
  QVERIFY(QFile::exists(fx.dest() + "/b_sm.jpg"));
  QVERIFY(QFile::exists(fx.dest() + "/p.htm"));
  // Four files lie outside dest: the page, site/link/a.gif, site/b.gif and root/secret.gif; the
  // run added none.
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
  // index.htm names a background, a large JPEG, a GIF and a JPEG sharing the folder pics and the
  // base name x, a name leading out, and a read-only picture; other.htm names big.jpg with a
  // lowsrc that already exists, and a page as an image.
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
  // Taken before the list is built, so reading the site counts too.
  const QMap<QString, QByteArray> before = snapshot(fx.root.path(), fx.dest());

  Site& site = fx.choose({"index.htm", "other.htm"});
  FakeCodec codec;
  BustRun run(site, fx.dest(), treatment, 20, &codec);
  if (treatment != Treatment::Remove) {
    if (manual) {
      // Each shown picture is released at 50 and then copyUnchanged is called, as Next would.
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

  // Hashes and modification times of every file outside dest are as before.
  QCOMPARE(snapshot(fx.root.path(), fx.dest()), before);
  QVERIFY(QFile::exists(fx.dest() + "/index.htm"));
  // ro.gif, readable only by its owner, is still copied unless images are removed.
  QCOMPARE(QFile::exists(fx.dest() + "/ro.gif"), treatment != Treatment::Remove);
}

void TestSlimwell::namesAsThePageWritesThem()
{
  SiteFixture fx;
  fx.file("img/Logo.gif", FakeCodec::source(30000, 30000));
  fx.file("img/logo.gif", FakeCodec::source(40000, 30000));
  fx.file("pics.v2/photo.gif", FakeCodec::source(25000, 30000));
  fx.file("img/big.jpg", FakeCodec::source(50000, 30000));
  // The script's document.write holds an img tag that the scan lists, so img/big.jpg is a picture
  // of the list.
  const QByteArray script = "<script>document.write('<img src=\"img/big.jpg\">')</script>";
  fx.file("p.htm", "<img src=img/Logo.gif><img src=\"img/logo.gif\">\n"
                   "<img src=\"pics.v2\\photo.gif\">\n" +
                       script);
  Site& site = fx.choose({"p.htm"});
  QCOMPARE(listText(site), QString("p.htm[P]\n  img/Logo.gif[M]\n  img/logo.gif[M]\n"
                                   "  pics.v2\\photo.gif[M]\n  img/big.jpg[M]"));
  FakeCodec codec;
  BustRun run(site, fx.dest(), Treatment::LowSrc, 20, &codec);
  QVERIFY(run.autoProcess(2));
  run.rewritePages();

  // Each name is its own file, and each tag names its own low-source picture.
  QCOMPARE(readFile(fx.dest() + "/img/Logo.gif"), readFile(fx.site() + "/img/Logo.gif"));
  QCOMPARE(readFile(fx.dest() + "/img/logo.gif"), readFile(fx.site() + "/img/logo.gif"));
  QVERIFY(firstLine(fx.dest() + "/img/Logo_sm.jpg").startsWith("base=30000|"));
  QVERIFY(firstLine(fx.dest() + "/img/logo_sm.jpg").startsWith("base=40000|"));
  QVERIFY(firstLine(fx.dest() + "/pics.v2/photo_sm.jpg").startsWith("base=25000|"));
  // pics_sm.jpg would mean the dot in pics.v2 was taken for the extension.
  QVERIFY(!QFile::exists(fx.dest() + "/pics_sm.jpg"));
  // The picture a script names is copied and busted; the script is not touched.
  QVERIFY(QFile::exists(fx.dest() + "/img/big.jpg"));
  QVERIFY(QFile::exists(fx.dest() + "/img/big_sm.jpg"));
  QCOMPARE(readFile(fx.dest() + "/p.htm"),
           "<img src=img/Logo.gif LOWSRC=\"img/Logo_sm.jpg\">"
           "<img src=\"img/logo.gif\" LOWSRC=\"img/logo_sm.jpg\">\n"
           "<img src=\"pics.v2\\photo.gif\" LOWSRC=\"pics.v2\\photo_sm.jpg\">\n" +
               script);
}

void TestSlimwell::destinationRefuses_data()
{
  // setup names a preparation the test makes; relative is the path written under the destination;
  // fault is the WriteResult fault expected when nothing is written.
  QTest::addColumn<QString>("setup");
  QTest::addColumn<QString>("relative");
  QTest::addColumn<bool>("written");
  QTest::addColumn<int>("fault"); // when not written
  QTest::newRow("a new file") << ""
                              << "sub/new.gif" << true << 0;
  // A link of the destination that leads out of it keeps that file out.
  QTest::newRow("a link to a sibling whose name starts with the destination's")
      << "link to dest2"
      << "link/a.gif" << false << int(WriteResult::Refused);
  QTest::newRow("an original file reached through a hard link")
      << "hard link to an original"
      << "same.gif" << false << int(WriteResult::Refused);
  QTest::newRow("an original file that lies in the destination")
      << "original in the destination"
      << "orig.gif" << false << int(WriteResult::Refused);
  QTest::newRow("a name that climbs out") << ""
                                          << "../x.gif" << false << int(WriteResult::Refused);
  QTest::newRow("a folder in the way") << "folder in the way"
                                       << "img/Logo_sm.jpg" << false << int(WriteResult::Refused);
}

void TestSlimwell::destinationRefuses()
{
  QFETCH(QString, setup);
  QFETCH(QString, relative);
  QFETCH(bool, written);
  QFETCH(int, fault);
  SiteFixture fx;
  fx.file("a.gif", "original");
  const QString sibling = fx.root.path() + "/dest2";
  QDir().mkpath(sibling);
  QDir().mkpath(fx.dest());
  // The originals the Destination must never replace; the site's a.gif is one of them in every
  // row.
  QStringList sources{fx.site() + "/a.gif"};
  if (setup == "link to dest2")
    QVERIFY(QFile::link(sibling, fx.dest() + "/link"));
  if (setup == "hard link to an original")
    QCOMPARE(::link(QFile::encodeName(fx.site() + "/a.gif").constData(),
                    QFile::encodeName(fx.dest() + "/same.gif").constData()),
             0);
  if (setup == "folder in the way")
    QVERIFY(QDir().mkpath(fx.dest() + "/img/Logo_sm.jpg"));
  if (setup == "original in the destination") {
    writeFile(fx.dest() + "/orig.gif", "original");
    sources << fx.dest() + "/orig.gif";
  }
  const QMap<QString, QByteArray> before = snapshot(fx.root.path(), QString());

  // The Destination gets the folder and the originals; write and copy are each tried at the same
  // path.
  const Destination dest(fx.dest(), sources);
  const QString path = fx.dest() + '/' + relative;
  // cleanPath turns "../x.gif" into a path beside dest, so that row shows a name outside is
  // refused.
  const WriteResult w = dest.write(QDir::cleanPath(path), "busted");
  // Opens the source with no file id to compare against.
  OpenFile source = OpenFile::open(QFileInfo(fx.site() + "/a.gif").canonicalFilePath(), nullptr);
  QVERIFY(source);
  const WriteResult c = dest.copy(source, QDir::cleanPath(path));
  QCOMPARE(bool(w), written);
  QCOMPARE(bool(c), written);
  if (written) {
    // The copy of a.gif overwrote the write's "busted", so the file ends as "original".
    QCOMPARE(readFile(path), QByteArray("original"));
    return;
  }
  QCOMPARE(int(w.fault), fault);
  QCOMPARE(int(c.fault), fault);
  if (setup == "folder in the way")
    QCOMPARE(w.error, QString("\"%1\" is a folder.").arg(QDir::toNativeSeparators(path)));
  // dest2 is where the link led; it must stay empty.
  QVERIFY(QDir(sibling).isEmpty());
  // Nothing anywhere under the root changed.
  QCOMPARE(snapshot(fx.root.path(), QString()), before);
}

void TestSlimwell::runStopsWhenTheDestinationCannotBeWritten_data()
{
  QTest::addColumn<QString>("sabotage");
  QTest::addColumn<bool>("manual");
  QTest::addColumn<QString>("cause");
  for (bool manual : {false, true}) {
    const char* mode = manual ? "manual" : "automatic";
    // cause is the system's error text for each way the destination is spoiled.
    QTest::addRow("%s, replaced by a file", mode) << "file" << manual << "Not a directory";
    QTest::addRow("%s, removed", mode) << "removed" << manual << "No such file or directory";
    QTest::addRow("%s, read-only", mode) << "read-only" << manual << "Permission denied";
  }
}

void TestSlimwell::runStopsWhenTheDestinationCannotBeWritten()
{
  QFETCH(QString, sabotage);
  QFETCH(bool, manual);
  QFETCH(QString, cause);
  // Permissions do not stop the superuser, so the read-only row cannot fail there.
  if (sabotage == "read-only" && ::geteuid() == 0)
    QSKIP("the superuser writes into read-only folders");
  SiteFixture fx;
  fx.file("a.gif", FakeCodec::source(1000, 1000));
  fx.file("b.gif", FakeCodec::source(50000, 50000));
  fx.file("p.htm", "<img src=a.gif><img src=b.gif>");
  Site& site = fx.choose({"p.htm"});
  FakeCodec codec;
  // The run is built while dest is still fine; each sabotage comes after.
  BustRun run(site, fx.dest(), Treatment::LowSrc, 20, &codec);
  // The destination was chosen and made; then it changed.
  if (sabotage == "file") {
    QVERIFY(QDir(fx.dest()).removeRecursively());
    writeFile(fx.dest(), "a file now");
  } else if (sabotage == "removed") {
    QVERIFY(QDir(fx.dest()).removeRecursively());
  } else {
    // Owner read and enter, no write.
    QVERIFY(QFile::setPermissions(fx.dest(), QFile::ReadOwner | QFile::ExeOwner));
  }

  if (manual) {
    QVERIFY(!run.advance());
    QCOMPARE(run.imageIndex(), 1); // a.gif is tried again by the next step
  } else {
    // autoProcess returns false once the destination cannot be written.
    QVERIFY(!run.autoProcess(2));
  }
  // The stop error names both the cause and the destination.
  const QString error = run.takeStopError();
  QVERIFY2(error.contains(cause), qPrintable(error));
  QVERIFY2(error.contains(QDir::toNativeSeparators(fx.dest())), qPrintable(error));
  try {
    // rewritePages must throw rather than write a page after the stop.
    run.rewritePages();
    QFAIL("a page was written");
  } catch (const SiteError& e) {
    QVERIFY2(QString(e.what()).contains(cause), e.what());
  }
  // Write access is given back so the temporary folder can be removed.
  QFile::setPermissions(fx.dest(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  // a.gif, under the threshold and only copied, was not written either.
  QVERIFY(!QFile::exists(fx.dest() + "/a.gif"));
}

namespace {

// Names of the files opened or read in the watched folders since the watch
// began: the kernel queues the events as the files are opened, so reading
// them after the run tells every open, in order.
class OpenWatch {
public:
  // Non-blocking, so opened() reads until the queue is empty instead of waiting; close-on-exec
  // keeps the descriptor from child processes.
  explicit OpenWatch(const QStringList& folders) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
  {
    // Watches are not recursive: only files directly in each folder are reported, so nested
    // folders are listed themselves. Each watch descriptor is kept with its folder to name the
    // events.
    for (const QString& f : folders)
      m_folders.insert(
          ::inotify_add_watch(m_fd, QFile::encodeName(f).constData(), IN_OPEN | IN_ACCESS), f);
  }
  ~OpenWatch() { ::close(m_fd); }
  OpenWatch(const OpenWatch&) = delete;
  OpenWatch& operator=(const OpenWatch&) = delete;

  // Drains every queued event and keeps each name once, in the order of its first open or read. An
  // event on a watched folder itself has an empty name and shows as the folder followed by '/'.
  QStringList opened()
  {
    QStringList names;
    // Aligned for inotify_event, so the casts below read whole headers.
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
      // With IN_NONBLOCK an empty queue makes read return -1, which ends the loop.
      if (n <= 0)
        break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        const QString name = m_folders.value(e->wd) + '/' + QString::fromUtf8(e->name);
        if (!names.contains(name))
          names << name;
        // Each record is the fixed header followed by len bytes of name and padding.
        at += ssize_t(sizeof(inotify_event)) + e->len;
      }
    }
    return names;
  }

private:
  int m_fd;
  QHash<int, QString> m_folders;
};

// Sets a folder variable (HOME, TMPDIR) for the length of a test, so the
// folder is one made here and no other process shares it.
struct FolderAt {
  const char* name;
  QByteArray old;
  // Keeps the old value and puts it back on destruction, so the test's own folder is seen only
  // while the object lives.
  FolderAt(const char* variable, const QString& folder) : name(variable), old(qgetenv(variable))
  {
    qputenv(name, QFile::encodeName(folder));
  }
  ~FolderAt() { qputenv(name, old); }
};

} // namespace

void TestSlimwell::imageNamesLeadingOutTheSite_data()
{
  QTest::addColumn<QByteArray>("name");    // as the page names it, from www/en/index.htm
  QTest::addColumn<QString>("link");       // "" or "where, under www -> what, under the root"
  QTest::addColumn<QString>("note");       // part of the grey row's reason; "" for a marked row
  QTest::addColumn<QStringList>("copies"); // what the run writes for it, under the destination

  // HOME is root/home; the site is home/www, with its pages in www/en and
  // pictures shared in www/images; root/outside is another folder.
  QTest::newRow("link to a protected file outside")
      << QByteArray("img/shadow.jpg") << "en/img/shadow.jpg -> outside/secret"
      << "leads outside the site" << QStringList();
  // A link from the pages' folder to a real picture in root/outside is still grey: its target lies
  // outside the site.
  QTest::newRow("link to a picture in another folder")
      << QByteArray("img/shadow.gif") << "en/img/shadow.gif -> outside/pic.gif"
      << "leads outside the site" << QStringList();
  QTest::newRow("a folder link outside")
      << QByteArray("img/far/pic.gif") << "en/img/far -> outside/dir"
      << "leads outside the site" << QStringList();
  // A link whose target stays inside www is followed; the copy and the low-source file take the
  // link's name under en/img.
  QTest::newRow("link inside the site")
      << QByteArray("img/near.gif") << "en/img/near.gif -> home/www/images/big.gif"
      << "" << QStringList{"en/img/near.gif", "en/img/near_sm.jpg"};
  QTest::newRow("a shared picture beside the pages' folder")
      << QByteArray("../images/big.gif") << ""
      << "" << QStringList{"images/big.gif", "images/big_sm.jpg"};
  // notes.gif has a picture's name, but its bytes come from source without true and lie outside
  // the pages' folder en, so it is grey.
  QTest::newRow("a picture's name on a file that is no picture")
      << QByteArray("../images/notes.gif") << ""
      << "is not a picture" << QStringList();
  // top.gif lies in HOME itself; taking it would widen the site to the home folder, which the note
  // refuses.
  QTest::newRow("a picture in the home folder itself")
      << QByteArray("../../top.gif") << ""
      << "in \"%root%/home\": the busted site would have to copy that folder, and it is your "
         "home folder"
      << QStringList();
  // An absolute name is refused whatever it points to.
  QTest::newRow("an absolute name") << QByteArray("/etc/hostname") << ""
                                    << "absolute" << QStringList();
  QTest::newRow("a name that is not there") << QByteArray("img/none.gif") << ""
                                            << "could not be found" << QStringList();
}

void TestSlimwell::imageNamesLeadingOutTheSite()
{
  QFETCH(QByteArray, name);
  QFETCH(QString, link);
  QFETCH(QString, note);
  QFETCH(QStringList, copies);

  QTemporaryDir root;
  const QString home = root.path() + "/home";
  const QString www = home + "/www";
  const QString outside = root.path() + "/outside";
  const QString dest = root.path() + "/dest";
  // HOME points at root/home for this test, so the refusal of the home folder is judged against a
  // folder made here.
  const FolderAt homeAt("HOME", home);
  writeFile(outside + "/secret", "root:x:0:0\n");
  // Owner read and write, group read: a file others may not read.
  QFile::setPermissions(outside + "/secret",
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
  // Made with true, so the bytes count as a picture outside the pages' folder too.
  writeFile(outside + "/pic.gif", FakeCodec::source(90000, 90000, true));
  writeFile(outside + "/dir/pic.gif", FakeCodec::source(90000, 90000, true));
  writeFile(home + "/top.gif", FakeCodec::source(90000, 90000, true));
  writeFile(www + "/images/big.gif", FakeCodec::source(90000, 90000, true));
  writeFile(www + "/images/shared.gif", FakeCodec::source(1000, 1000, true));
  writeFile(www + "/images/notes.gif", FakeCodec::source(90000, 90000));
  QDir().mkpath(www + "/en/img");
  if (!link.isEmpty()) {
    const QString at = www + '/' + link.section(" -> ", 0, 0);
    const QString to = link.section(" -> ", 1);
    // The link is made at its place under www, pointing at its target under the root.
    QVERIFY(QFile::link(root.path() + '/' + to, at));
  }
  // The shared picture widens the site to www.
  writeFile(www + "/en/index.htm", "<img src=\"../images/shared.gif\"><img src=\"" + name + "\">");
  // Everything under the root except dest, before anything is read.
  const QMap<QString, QByteArray> before = snapshot(root.path(), dest);

  // Reading the list opens nothing outside the site either.
  OpenWatch scanWatch({outside, outside + "/dir", home});
  // The watches are in place before the list is built, so any open during setPages or measureBase
  // is seen.
  Site site;
  site.setPages({www + "/en/index.htm"});
  site.measureBase(true);
  QCOMPARE(scanWatch.opened(), QStringList());
  // The root is the canonical www, the folder holding both en and images.
  QCOMPARE(site.root(), QFileInfo(www).canonicalFilePath());
  const Entry& e = site.entries()[2];
  QCOMPARE(e.name, name);
  if (note.isEmpty()) {
    QCOMPARE(e.state, EntryState::Marked);
  } else {
    QCOMPARE(e.state, EntryState::Unreadable);
    QVERIFY2(e.note.contains(QString(note).replace("%root%", root.path())), qPrintable(e.note));
  }

  // During the run nothing outside the site is opened, and outside the
  // pages' folder only pictures.
  OpenWatch watch({outside, outside + "/dir", home, www + "/images"});
  FakeCodec codec;
  BustRun run(site, dest, Treatment::LowSrc, 20, &codec);
  QVERIFY(run.autoProcess(2));
  run.rewritePages();
  run.measureDestination();
  QStringList opened = watch.opened();
  // shared.gif is copied and big.gif read for the rows that reach it; any other name left is an
  // open that fails the test.
  opened.removeAll(www + "/images/shared.gif");
  opened.removeAll(www + "/images/big.gif");
  QVERIFY2(opened.isEmpty(), qPrintable(opened.join(", ")));

  // No file outside dest changed.
  QCOMPARE(snapshot(root.path(), dest), before);
  QStringList written;
  QDirIterator it(dest, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext())
    written << QDir(dest).relativeFilePath(it.next());
  written.sort();
  // Besides the row's copies the run writes the page and shared.gif.
  QStringList expected = copies + QStringList{"en/index.htm", "images/shared.gif"};
  expected.sort();
  QCOMPARE(written, expected);
  // The rewritten page's names still lead to the pictures beside it.
  if (copies.size() == 2)
    QVERIFY(readFile(dest + "/en/index.htm")
                .contains("LOWSRC=\"" + replaceExtension(name, QByteArray("_sm.jpg")) + '"'));
}

void TestSlimwell::picturesLeftLargeAreNamed_data()
{
  QTest::addColumn<QString>("inTheWay"); // a folder made in the destination first
  QTest::addColumn<QString>("error");    // the line that names the picture refused
  QTest::newRow("the low-source name is a folder")
      << "img/Logo_sm.jpg"
      << "img/Logo.gif: not busted: \"%1/img/Logo_sm.jpg\" is a folder.";
  QTest::newRow("the copy's name is a folder")
      << "img/Logo.gif"
      << "img/Logo.gif: not copied: \"%1/img/Logo.gif\" is a folder.";
}

void TestSlimwell::picturesLeftLargeAreNamed()
{
  QFETCH(QString, inTheWay);
  QFETCH(QString, error);
  SiteFixture fx;
  fx.file("p.htm", "<img src=img/Logo.gif><img src=big.gif>");
  // Logo.gif's 76000 bytes are above the threshold, so both a copy and a low-source file are due;
  // the folder made at one of those names is in the way.
  fx.file("img/Logo.gif", FakeCodec::source(76000, 76000));
  // Base 1000000 gives 50000 bytes even at quality 5, above 20480, so big.gif is reported as left
  // large.
  fx.file("big.gif", FakeCodec::source(1000000, 60000));
  QVERIFY(QDir().mkpath(fx.dest() + '/' + inTheWay));
  Site& site = fx.choose({"p.htm"});
  FakeCodec codec;
  BustRun run(site, fx.dest(), Treatment::LowSrc, 20, &codec);
  QVERIFY(run.autoProcess());
  run.rewritePages();
  // What the destination refused is listed apart from what is only too large.
  QCOMPARE(run.takeLeftOut(), QStringList{error.arg(QDir::toNativeSeparators(fx.dest()))});
  QCOMPARE(run.takeErrors(),
           QStringList{"big.gif: still above the threshold at quality 5 (50,000 bytes)"});
}

void TestSlimwell::destinationFaultsAreNamed_data()
{
  QTest::addColumn<QString>("setup");
  QTest::addColumn<QString>("cause");
  QTest::newRow("img is a link to the site's own img") << "img -> site img"
                                                       << "that leads outside it";
  QTest::newRow("img is a link to a sibling folder") << "img -> sibling"
                                                     << "that leads outside it";
  QTest::newRow("a folder in the way of a page") << "folder p.htm"
                                                 << "is a folder";
  QTest::newRow("the file-system root") << "root"
                                        << "root directory of the file system";
}

void TestSlimwell::destinationFaultsAreNamed()
{
  QFETCH(QString, setup);
  QFETCH(QString, cause);
  SiteFixture fx;
  fx.file("p.htm", "<img src=img/a.gif>");
  fx.file("img/a.gif", FakeCodec::source(50000, 50000));
  QString dest = fx.dest();
  QDir().mkpath(dest);
  QDir().mkpath(fx.root.path() + "/sibling");
  // "site img" makes dest/img a link into the site, "sibling" a link to the empty root/sibling,
  // "folder p.htm" a folder where the page must go; otherwise the destination is the file-system
  // root.
  if (setup == "img -> site img")
    QVERIFY(QFile::link(fx.site() + "/img", dest + "/img"));
  else if (setup == "img -> sibling")
    QVERIFY(QFile::link(fx.root.path() + "/sibling", dest + "/img"));
  else if (setup == "folder p.htm")
    QVERIFY(QDir().mkpath(dest + "/p.htm"));
  else
    dest = "/";
  // Taken before the runs, excluding dest so the run's own writes there do not count.
  const QMap<QString, QByteArray> before = snapshot(fx.root.path(), fx.dest());
  Site& site = fx.choose({"p.htm"});
  FakeCodec codec;
  // Each setup is run twice, automatic and by hand, on fresh BustRun objects over the same Site.
  for (bool manual : {false, true}) {
    BustRun run(site, dest, Treatment::LowSrc, 20, &codec);
    QString stop;
    if (manual) {
      if (!run.advance())
        stop = run.takeStopError();
    } else if (!run.autoProcess()) {
      stop = run.takeStopError();
    }
    // A fault may stop the run, make rewritePages throw, or leave a page or picture out; whichever
    // comes first supplies the text checked.
    try {
      run.rewritePages();
      // A name refused leaves that page or picture out, named.
      if (stop.isEmpty())
        stop = (run.takePagesNotWritten() + run.takeLeftOut()).join('\n');
      // Something must be named by now.
      QVERIFY(stop.isEmpty() ? false : true);
    } catch (const SiteError& e) {
      if (stop.isEmpty())
        stop = QString::fromUtf8(e.what());
    }
    QVERIFY2(stop.contains(cause), qPrintable(stop));
    // The folder that is a link is named, not the file that would lie in it.
    if (setup.startsWith("img -> "))
      QVERIFY2(stop.contains('"' + QDir::toNativeSeparators(dest + "/img") + "\" "),
               qPrintable(stop));
  }
  // For the root, checkDestination refuses ahead of any run too.
  if (setup == "root") {
    const QString refused = checkDestination(site, dest, Treatment::LowSrc);
    QVERIFY2(refused.contains(cause), qPrintable(refused));
  }
  QCOMPARE(snapshot(fx.root.path(), fx.dest()), before);
  // The sibling stays empty: nothing went through the link.
  QVERIFY(QDir(fx.root.path() + "/sibling").isEmpty());
}

void TestSlimwell::namesByThePagesBytes_data()
{
  QTest::addColumn<QByteArray>("name"); // the picture's name, as the page and the disk write it
  QTest::newRow("Latin-1") << QByteArray("img/lat\xe9n.gif");
  QTest::newRow("UTF-8") << QByteArray("img/caf\xc3\xa9.gif");
  QTest::newRow("Latin-1 folder") << QByteArray("bilder\xe4/a.gif");
}

void TestSlimwell::namesByThePagesBytes()
{
  QFETCH(QByteArray, name);
  SiteFixture fx;
  // The page holds a Latin-1 byte in its text as well, which the rewrite must keep.
  fx.file("p.htm", "<p>caf\xe9</p><img src=\"" + name + "\">");
  // The file's name on disk is the page's bytes, whatever they are.
  const QByteArray path = QFile::encodeName(fx.site()) + '/' + name;
  QDir().mkpath(fx.site() + "/img");
  // For the Latin-1 folder row the folder itself has a raw byte name; EEXIST is accepted for img,
  // made just above.
  QVERIFY(::mkdir(path.left(path.lastIndexOf('/')).constData(), 0777) == 0 || errno == EEXIST);
  {
    const QByteArray bytes = FakeCodec::source(50000, 50000);
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, bytes.constData(), bytes.size()), ssize_t(bytes.size()));
    ::close(fd);
  }
  Site& site = fx.choose({"p.htm"});
  QCOMPARE(site.entries()[1].state, EntryState::Marked);
  FakeCodec codec;
  BustRun run(site, fx.dest(), Treatment::LowSrc, 20, &codec);
  QVERIFY(run.autoProcess());
  run.rewritePages();
  QCOMPARE(run.takeErrors(), QStringList());
  const QByteArray low = replaceExtension(name, QByteArray("_sm.jpg"));
  QCOMPARE(readFile(fx.dest() + "/p.htm"),
           "<p>caf\xe9</p><img src=\"" + name + "\" LOWSRC=\"" + low + "\">");
  struct stat st;
  const QByteArray dest = QFile::encodeName(fx.dest()) + '/';
  // The copy keeps all 50000 bytes under the raw name, and the low-source file is a regular file.
  QVERIFY(::stat((dest + name).constData(), &st) == 0 && st.st_size == 50000);
  QVERIFY(::stat((dest + low).constData(), &st) == 0 && S_ISREG(st.st_mode));
}

void TestSlimwell::pagesChosenThroughLinksLandWhereChosen_data()
{
  QTest::addColumn<QString>("links");       // "link -> target" pairs under the site, ";"-separated
  QTest::addColumn<QStringList>("chosen");  // the pages chosen, under the site
  QTest::addColumn<QString>("base");        // the base directory shown, under the site
  QTest::addColumn<QString>("list");        // the list's rows and states
  QTest::addColumn<QStringList>("written"); // what the run writes, under the destination

  // en/index.htm names ../images/x.gif and img/a.gif; en/mod/alias.htm
  // names ../../images/x.gif; pt/own.htm and mix/p.htm name ../images/x.gif.
  QTest::newRow("same depth") << "pt/index.htm -> en/index.htm"
                              << QStringList{"pt/index.htm", "pt/own.htm"} << "pt"
                              << "index.htm[P]\n  ../images/x.gif[M]\n  img/a.gif[M]\nown.htm[P]"
                              << QStringList{"images/x.gif", "pt/img/a.gif", "pt/index.htm",
                                             "pt/own.htm"};
  // From mix, ../../images leads above the site folder, so that row is grey while p.htm's
  // ../images/x.gif is taken.
  QTest::newRow("another depth")
      << "mix/a.htm -> en/mod/alias.htm" << QStringList{"mix/a.htm", "mix/p.htm"} << "mix"
      << "a.htm[P]\n  ../../images/x.gif[X]\np.htm[P]\n  ../images/x.gif[M]"
      << QStringList{"images/x.gif", "mix/a.htm", "mix/p.htm"};
  // The folder is the link: from deep/x/br, ../images names deep/x/images,
  // which does not exist, whatever lies beside the folder the link leads to.
  QTest::newRow("a folder link") << "deep/x/br -> en" << QStringList{"deep/x/br/index.htm"}
                                 << "deep/x/br"
                                 << "index.htm[P]\n  ../images/x.gif[X]\n  img/a.gif[M]"
                                 << QStringList{"img/a.gif", "index.htm"};
  // With pages of two folders the rows show their folders; br is a link to en beside the real pt.
  QTest::newRow("a folder link beside a folder of the site")
      << "br -> en" << QStringList{"br/index.htm", "pt/own.htm"} << "br"
      << "br/index.htm[P]\n  ../images/x.gif[M]\n  img/a.gif[M]\npt/own.htm[P]"
      << QStringList{"br/img/a.gif", "br/index.htm", "images/x.gif", "pt/own.htm"};
}

void TestSlimwell::pagesChosenThroughLinksLandWhereChosen()
{
  QFETCH(QString, links);
  QFETCH(QStringList, chosen);
  QFETCH(QString, base);
  QFETCH(QString, list);
  QFETCH(QStringList, written);
  SiteFixture fx;
  fx.file("en/index.htm", "<img src=\"../images/x.gif\"><img src=\"img/a.gif\">");
  fx.file("en/mod/alias.htm", "<img src=\"../../images/x.gif\">");
  fx.file("pt/own.htm", "<img src=\"../images/x.gif\">");
  fx.file("mix/p.htm", "<img src=\"../images/x.gif\">");
  fx.file("images/x.gif", FakeCodec::source(1000, 1000, true));
  // Two files of one name with different bytes show which folder a page's img/a.gif was read from.
  fx.file("en/img/a.gif", "the one beside en/index.htm");
  fx.file("pt/img/a.gif", "the one beside pt/index.htm");
  for (const QString& pair : links.split(';')) {
    const QString at = fx.site() + '/' + pair.section(" -> ", 0, 0);
    const QString to = fx.site() + '/' + pair.section(" -> ", 1);
    QVERIFY(QDir().mkpath(QFileInfo(at).absolutePath()));
    // Links are relative to their own folder, so they keep pointing inside the fixture.
    QVERIFY(QFile::link(QDir(QFileInfo(at).absolutePath()).relativeFilePath(to), at));
  }
  Site& site = fx.choose(chosen);
  // The folder as chosen, links and all.
  QCOMPARE(site.baseDir(), fx.site() + '/' + base);
  QCOMPARE(listText(site), list);

  FakeCodec codec;
  BustRun run(site, fx.dest(), Treatment::LowSrc, 20, &codec);
  QVERIFY(run.autoProcess(1));
  run.rewritePages();
  QStringList out;
  QDirIterator it(fx.dest(), QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext())
    out << QDir(fx.dest()).relativeFilePath(it.next());
  out.sort();
  QCOMPARE(out, written);
  // Each page's names lead, from where it was written, to what was copied.
  if (written.contains("pt/img/a.gif"))
    QCOMPARE(readFile(fx.dest() + "/pt/img/a.gif"), QByteArray("the one beside pt/index.htm"));
}

void TestSlimwell::copiesAreNoMoreReadableThanTheirSources()
{
  SiteFixture fx;
  fx.file("p.htm", "<img src=private.gif><img src=open.gif>");
  fx.file("private.gif", FakeCodec::source(1000, 1000));
  fx.file("open.gif", FakeCodec::source(1000, 1000));
  QVERIFY(::chmod(QFile::encodeName(fx.site() + "/private.gif").constData(), 0640) == 0);
  QVERIFY(::chmod(QFile::encodeName(fx.site() + "/open.gif").constData(), 0644) == 0);
  // A umask of 022 would give 0644 to a plain new file; the 0640 source must still give a 0640
  // copy.
  const mode_t old = ::umask(022);
  Site& site = fx.choose({"p.htm"});
  FakeCodec codec;
  BustRun run(site, fx.dest(), Treatment::LowSrc, 20, &codec);
  const bool ok = run.autoProcess();
  ::umask(old);
  // The umask was restored before this check, so a failing check cannot leave it changed.
  QVERIFY(ok);
  struct stat st;
  QVERIFY(::stat(QFile::encodeName(fx.dest() + "/private.gif").constData(), &st) == 0);
  QCOMPARE(st.st_mode & 0777, mode_t(0640));
  QVERIFY(::stat(QFile::encodeName(fx.dest() + "/open.gif").constData(), &st) == 0);
  QCOMPARE(st.st_mode & 0777, mode_t(0644));
}

namespace {

// Every part file left anywhere under a folder.
QStringList partFiles(const QString& folder)
{
  QStringList out;
  // Part files are hidden names beginning ".slimwell-", searched in subfolders too.
  QDirIterator it(folder, {".slimwell-*"}, QDir::Files | QDir::Hidden,
                  QDirIterator::Subdirectories);
  while (it.hasNext())
    out << it.next();
  return out;
}

QStringList filesUnder(const QString& folder)
{
  QStringList out;
  // Hidden files count, so part files and dot files show; paths are relative to folder and sorted.
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext())
    out << QDir(folder).relativeFilePath(it.next());
  out.sort();
  return out;
}

// Stops the run it is given at its first encode, from the worker thread.
class CancellingCodec : public FakeCodec {
public:
  BustRun* run = nullptr;
  // Counted atomically, since encodes may come from a worker thread.
  mutable std::atomic<int> encodes{0};
  bool encodeJpeg(const Picture& picture, int quality, QByteArray& jpeg,
                  QString& error) const override
  {
    // Only the first encode cancels, and it still finishes its own encode afterwards.
    if (encodes++ == 0 && run)
      run->cancel();
    return FakeCodec::encodeJpeg(picture, quality, jpeg, error);
  }
};

} // namespace

void TestSlimwell::linkSwappedInAfterListingIsRefused_data()
{
  QTest::addColumn<QString>("swap");
  QTest::addColumn<bool>("manual");
  QTest::addColumn<QString>("reason");
  QTest::newRow("image becomes a link to a private file")
      << "private" << false << "is now reached through a link";
  QTest::newRow("image becomes a link to a picture outside (manual)")
      << "picture" << true << "is now reached through a link";
  QTest::newRow("a folder on its way becomes a link")
      << "folder" << false << "is now reached through a link";
  QTest::newRow("image replaced by another file")
      << "renamed" << false << "has been replaced by another file";
  QTest::newRow("page becomes a link") << "page" << false << "is now reached through a link";
}

void TestSlimwell::linkSwappedInAfterListingIsRefused()
{
  QFETCH(QString, swap);
  QFETCH(bool, manual);
  QFETCH(QString, reason);
  SiteFixture fx;
  fx.file("p.htm", "<img src=img/a.gif>");
  // Made with true, so it counts as a picture wherever it lies; 60000 bytes, above the threshold.
  fx.file("img/a.gif", FakeCodec::source(100000, 60000, true));
  const QString outside = fx.root.path() + "/outside";
  writeFile(outside + "/private.txt", "secret\n");
  QVERIFY(::chmod(QFile::encodeName(outside + "/private.txt").constData(), 0600) == 0);
  writeFile(outside + "/picture.gif", FakeCodec::source(100000, 60000, true));
  // outside/img/a.gif is what the folder swap makes the name lead to.
  writeFile(outside + "/img/a.gif", FakeCodec::source(100000, 60000, true));
  writeFile(outside + "/other.htm", "<p>another page");
  Site& site = fx.choose({"p.htm"});
  // The picture was listed and marked before any swap.
  QCOMPARE(listText(site), QString("p.htm[P]\n  img/a.gif[M]"));

  // Between the list and the run the site changes under the wizard.
  const QString a = fx.site() + "/img/a.gif";
  if (swap == "private" || swap == "picture") {
    QVERIFY(QFile::remove(a));
    // The picture's name now leads through a link to a private text or to a real picture outside.
    QVERIFY(QFile::link(outside + (swap == "private" ? "/private.txt" : "/picture.gif"), a));
  } else if (swap == "folder") {
    QVERIFY(QDir().rename(fx.site() + "/img", fx.site() + "/img-old"));
    QVERIFY(QFile::link(outside + "/img", fx.site() + "/img"));
  } else if (swap == "renamed") {
    writeFile(fx.site() + "/new.gif", FakeCodec::source(100000, 60000, true));
    // rename puts a new file, with a new inode, at the same name.
    QVERIFY(::rename(QFile::encodeName(fx.site() + "/new.gif").constData(),
                     QFile::encodeName(a).constData()) == 0);
  } else {
    QVERIFY(QFile::remove(fx.site() + "/p.htm"));
    QVERIFY(QFile::link(outside + "/other.htm", fx.site() + "/p.htm"));
  }

  FakeCodec codec;
  BustRun run(site, fx.dest(), Treatment::LowSrc, 20, &codec);
  if (manual) {
    QVERIFY(!run.advance());
    // A refused picture does not stop the run: advance finds nothing left to show and there is no
    // stop error.
    QCOMPARE(run.takeStopError(), QString());
  } else {
    // The automatic run goes on and returns true.
    QVERIFY(run.autoProcess(1));
  }
  if (swap == "page") {
    run.rewritePages();
    const QStringList pages = run.takePagesNotWritten();
    QCOMPARE(pages.size(), 1);
    // The page is named with its reason and not written.
    QVERIFY2(pages[0].startsWith("p.htm: " + reason), qPrintable(pages[0]));
    QVERIFY(!QFileInfo::exists(fx.dest() + "/p.htm"));
    return;
  }
  run.rewritePages();
  // Nothing of it is in the destination: told apart from pictures left
  // large, and from pictures that could not be read.
  QCOMPARE(run.takeErrors(), QStringList());
  QCOMPARE(run.takeUnread(), QStringList());
  const QStringList errors = run.takeLeftOut();
  QCOMPARE(errors.size(), 1);
  QVERIFY2(errors[0].startsWith("img/a.gif: " + reason), qPrintable(errors[0]));
  // Neither a copy nor a low-source file was written; the page is there without LOWSRC.
  QCOMPARE(filesUnder(fx.dest()), QStringList{"p.htm"});
  QVERIFY(!readFile(fx.dest() + "/p.htm").contains("LOWSRC"));
}

void TestSlimwell::recompressedKeepTheSourcesBits_data()
{
  QTest::addColumn<int>("mode");
  QTest::addColumn<Treatment>("treatment");
  QTest::addColumn<QString>("output");
  QTest::addColumn<int>("expected");
  QTest::newRow("0600, low source") << 0600 << Treatment::LowSrc << "priv_sm.jpg" << 0600;
  QTest::newRow("0640, low source") << 0640 << Treatment::LowSrc << "priv_sm.jpg" << 0640;
  QTest::newRow("0600, replaced") << 0600 << Treatment::Replace << "priv.jpg" << 0600;
  QTest::newRow("0640, replaced") << 0640 << Treatment::Replace << "priv.jpg" << 0640;
  // The bits above 0777 are dropped: 07750 gives 0750.
  QTest::newRow("setuid and sticky are dropped")
      << 07750 << Treatment::LowSrc << "priv_sm.jpg" << 0750;
}

void TestSlimwell::recompressedKeepTheSourcesBits()
{
  QFETCH(int, mode);
  QFETCH(Treatment, treatment);
  QFETCH(QString, output);
  QFETCH(int, expected);
  SiteFixture fx;
  fx.file("p.htm", "<img src=priv.jpg>");
  fx.file("priv.jpg", FakeCodec::source(100000, 60000));
  QVERIFY(::chmod(QFile::encodeName(fx.site() + "/priv.jpg").constData(), mode_t(mode)) == 0);
  Site& site = fx.choose({"p.htm"});
  // With umask 022 a new file would get 0644; the outputs must take the source's bits instead.
  const mode_t old = ::umask(022);
  // Automatic, then manual, each on a fresh BustRun; the output is removed after each, so the next
  // one is written anew.
  for (const bool manual : {false, true}) {
    FakeCodec codec;
    BustRun run(site, fx.dest(), treatment, 20, &codec);
    if (manual) {
      QVERIFY(run.advance());
      QVERIFY(run.compress(50).ok);
    } else {
      QVERIFY(run.autoProcess());
    }
    struct stat st;
    QVERIFY(::stat(QFile::encodeName(fx.dest() + '/' + output).constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 07777), expected);
    QVERIFY(QFile::remove(fx.dest() + '/' + output));
    if (!manual) {
      // The page keeps its own bits, not its picture's.
      run.rewritePages();
      QVERIFY(::stat(QFile::encodeName(fx.dest() + "/p.htm").constData(), &st) == 0);
      QCOMPARE(int(st.st_mode & 07777), 0644);
    }
  }
  ::umask(old);
}

void TestSlimwell::rewrittenPagesKeepTheSourcesBits_data()
{
  QTest::addColumn<int>("mode");
  QTest::addColumn<Treatment>("treatment");
  QTest::addColumn<int>("expected");
  QTest::newRow("0600, low source") << 0600 << Treatment::LowSrc << 0600;
  QTest::newRow("0640, replaced") << 0640 << Treatment::Replace << 0640;
  QTest::newRow("0600, images removed") << 0600 << Treatment::Remove << 0600;
  // 0664 masked by umask 022 gives 0644: the page's bits pass through the umask.
  QTest::newRow("0664 under the umask") << 0664 << Treatment::LowSrc << 0644;
  QTest::newRow("setuid and sticky are dropped") << 07755 << Treatment::LowSrc << 0755;
}

void TestSlimwell::rewrittenPagesKeepTheSourcesBits()
{
  QFETCH(int, mode);
  QFETCH(Treatment, treatment);
  QFETCH(int, expected);
  SiteFixture fx;
  fx.file("p.htm", "<img src=a.gif>");
  fx.file("a.gif", FakeCodec::source(100000, 60000));
  QVERIFY(::chmod(QFile::encodeName(fx.site() + "/p.htm").constData(), mode_t(mode)) == 0);
  Site& site = fx.choose({"p.htm"});
  const mode_t old = ::umask(022);
  FakeCodec codec;
  BustRun run(site, fx.dest(), treatment, 20, &codec);
  // Remove has no pictures to process.
  const bool ok = treatment == Treatment::Remove || run.autoProcess();
  // Twice: a page written over the last run's copy is no more open either.
  run.rewritePages();
  // Set to 0666, so the second rewrite must narrow it again.
  QVERIFY(::chmod(QFile::encodeName(fx.dest() + "/p.htm").constData(), 0666) == 0);
  run.rewritePages();
  ::umask(old);
  QVERIFY(ok);
  struct stat st;
  QVERIFY(::stat(QFile::encodeName(fx.dest() + "/p.htm").constData(), &st) == 0);
  QCOMPARE(int(st.st_mode & 07777), expected);
}

void TestSlimwell::picturesTooLargeAreNeverRead_data()
{
  QTest::addColumn<QByteArray>("head");
  QTest::addColumn<qint64>("size"); // the file's length; beyond the head it is a hole
  QTest::addColumn<QString>("note");
  // Big-endian: the most significant byte of v first.
  const auto be = [](quint32 v) {
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(b, 4);
  };
  QTest::newRow("sparse, one byte over the limit")
      << FakeCodec::gifHead() << kMaxPictureBytes + 1 << "is too large (256.0 MB)";
  // truncate makes these files sparse, so 5 GB takes no disk space, and the size is judged before
  // any read.
  QTest::newRow("sparse, 5 GB") << FakeCodec::gifHead() << qint64(5) * 1024 * 1024 * 1024
                                << "is too large (5.0 GB)";
  // A PNG signature and IHDR head carrying a width and a height of 20000.
  const QByteArray ihdr = QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + be(20000) + be(20000);
  QTest::newRow("a PNG header of 20000 by 20000")
      << ihdr + QByteArray("\x08\x02\0\0\0", 5) << qint64(4096)
      << "is too large (20000 by 20000 pixels)";
  // A size read from bytes that are no header is no size: such a file
  // cannot be read as a picture, and says so.
  QTest::newRow("a PNG header of 20000 by 20000, bit depth 0")
      << ihdr + QByteArray("\x00\x02\0\0\0", 5) << qint64(4096)
      << "cannot be read as a picture: its header is damaged";
  const QByteArray gif34320 = QByteArray("GIF89a\x10\x86\x40\x9c\x00\x00\x00", 13);
  QTest::newRow("a GIF header of 34320 by 40000")
      << gif34320 + "\x2c" << qint64(4096) << "is too large (34320 by 40000 pixels)";
  QTest::newRow("a GIF's first bytes, then noise")
      << gif34320 + "\x99\x17\xe3" << qint64(4096)
      << "cannot be read as a picture: its header is damaged";
  QTest::newRow("a JPEG frame after another segment")
      << QByteArray("\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00"
                    "\xff\xc0\x00\x11\x08\x30\x00\x30\x00",
                    29)
      << qint64(4096) << "is too large (12288 by 12288 pixels)";
  // A 4096-byte GIF within both limits is marked and copied whole.
  QTest::newRow("a GIF within both limits") << FakeCodec::gifHead() << qint64(4096) << "";
}

void TestSlimwell::picturesTooLargeAreNeverRead()
{
  QFETCH(QByteArray, head);
  QFETCH(qint64, size);
  QFETCH(QString, note);
  SiteFixture fx;
  fx.file("p.htm", "<img src=\"../shared/huge.gif\">");
  const QString huge = fx.root.path() + "/shared/huge.gif";
  writeFile(huge, head);
  // truncate extends the file to size; beyond the head it is a hole that reads as zeros.
  QVERIFY(::truncate(QFile::encodeName(huge).constData(), off_t(size)) == 0);
  Site& site = fx.choose({"p.htm"});
  const Entry& e = site.entries()[1];
  FakeCodec codec;
  // The site mirrors the folder that holds the pages and shared/: the
  // destination lies outside it.
  const QTemporaryDir out;
  BustRun run(site, out.path(), Treatment::LowSrc, 20, &codec);
  // A refused picture does not fail the run.
  QVERIFY(run.autoProcess());
  if (note.isEmpty()) {
    QCOMPARE(e.state, EntryState::Marked);
    QCOMPARE(QFileInfo(out.path() + "/shared/huge.gif").size(), size);
    return;
  }
  QCOMPARE(e.state, EntryState::Unreadable);
  QVERIFY2(e.note.startsWith(note), qPrintable(e.note));
  // Nothing at all is written for a refused picture.
  QCOMPARE(filesUnder(out.path()), QStringList());
}

void TestSlimwell::copyEndsWhereTheJudgedFileEnds()
{
  SiteFixture fx;
  const QString path = fx.site() + "/a.gif";
  fx.file("a.gif", FakeCodec::source(1000, 5000));
  // Opened and judged at 5000 bytes.
  OpenFile source = OpenFile::open(QFileInfo(path).canonicalFilePath(), nullptr);
  QVERIFY(source);
  QCOMPARE(source.size, qint64(5000));
  // Grown to far more than a picture may be after it was judged.
  QVERIFY(::truncate(QFile::encodeName(path).constData(), off_t(kMaxPictureBytes * 4)) == 0);
  Destination dest(fx.dest(), {});
  // The file is now longer than it was when judged; the copy is refused as unreadable and nothing
  // is left in dest.
  const WriteResult w = dest.copy(source, fx.dest() + "/a.gif");
  QCOMPARE(w.fault, WriteResult::SourceUnreadable);
  QVERIFY2(w.error.contains("a.gif"), qPrintable(w.error));
  QCOMPARE(filesUnder(fx.dest()), QStringList());
  // Shrunk back, it is copied whole.
  QVERIFY(::truncate(QFile::encodeName(path).constData(), 5000) == 0);
  // The same OpenFile copies again once the file is back to 5000 bytes.
  QVERIFY(dest.copy(source, fx.dest() + "/a.gif"));
  QCOMPARE(readFile(fx.dest() + "/a.gif"), FakeCodec::source(1000, 5000));
}

void TestSlimwell::cancelStopsWithinAPicture()
{
  SiteFixture fx;
  fx.file("p.htm", "<img src=a.gif><img src=b.gif><img src=small.gif>");
  // a.gif, 90000 bytes, is the largest; b.gif and small.gif follow it.
  fx.file("a.gif", FakeCodec::source(1000000, 90000));
  fx.file("b.gif", FakeCodec::source(1000000, 80000));
  fx.file("small.gif", FakeCodec::source(1000, 1000));
  Site& site = fx.choose({"p.htm"});
  CancellingCodec codec;
  BustRun run(site, fx.dest(), Treatment::LowSrc, 20, &codec);
  // The codec gets the run after both exist, since BustRun takes the codec when it is built.
  codec.run = &run;
  // One worker; the cancel comes at the first encode.
  QVERIFY(!run.autoProcess(1));
  QCOMPARE(run.takeStopError(), cancelledText());
  // The largest picture was begun: its copy is whole, its search stopped
  // after one encode, nothing after it was begun, and no part file stays.
  QCOMPARE(codec.encodes.load(), 1);
  QCOMPARE(filesUnder(fx.dest()), QStringList{"a.gif"});
  QCOMPARE(partFiles(fx.dest()), QStringList());

  // A copy under way stops too, and takes its part file with it.
  std::atomic<bool> cancel{true};
  Destination dest(fx.dest(), {});
  // The flag is already set when the copy begins.
  dest.setCancel(&cancel);
  OpenFile source = OpenFile::open(QFileInfo(fx.site() + "/b.gif").canonicalFilePath(), nullptr);
  QVERIFY(source);
  const WriteResult w = dest.copy(source, fx.dest() + "/b.gif");
  // A cancelled copy is a destination failure carrying the cancelled text, and its part file goes.
  QCOMPARE(w.fault, WriteResult::DestinationFailed);
  QCOMPARE(w.error, cancelledText());
  QCOMPARE(filesUnder(fx.dest()), QStringList{"a.gif"});
}

void TestSlimwell::leftoverPartFilesAreRemoved()
{
  SiteFixture fx;
  fx.file("p.htm", "<img src=a.gif>");
  fx.file("a.gif", FakeCodec::source(1000, 1000));
  Site& site = fx.choose({"p.htm"});
  // A killed run's files, in the destination and deeper. Not ours: one of a
  // process still running (pid 1), names that only begin or end like ours,
  // a process id with a leading zero, and, run as root, another user's.
  const QString gone = "/.slimwell-99999999-3.tmp";
  // Part files of a run whose process is gone, in dest and two folders down; both must be removed.
  writeFile(fx.dest() + gone, "half");
  writeFile(fx.dest() + "/img/deep" + gone, "half");
  // Each of these differs from the gone run's form in one way and must stay.
  const QStringList kept{".slimwell-099999999-3.tmp",        ".slimwell-1-3.tmp",
                         ".slimwell-99999999-01.tmp",        ".slimwell-99999999-0.tmp",
                         ".slimwell-99999999-1.tmp.partial", ".slimwell-notes.tmp",
                         "img/x.slimwell-99999999-1.tmp"};
  for (const QString& name : kept)
    writeFile(fx.dest() + '/' + name, "not the run's");
  QStringList expected = kept;
  // As the superuser, a part file of the right form owned by another user is kept as well.
  if (::geteuid() == 0) {
    const QString other = fx.dest() + "/img/.slimwell-99999999-2.tmp";
    writeFile(other, "another user's");
    QVERIFY(::chown(QFile::encodeName(other).constData(), 65534, 65534) == 0);
    expected << "img/.slimwell-99999999-2.tmp";
  }
  expected.sort();
  FakeCodec codec;
  // Building the run sweeps the destination; no call beyond the constructor is needed.
  BustRun run(site, fx.dest(), Treatment::LowSrc, 20, &codec);
  QCOMPARE(filesUnder(fx.dest()), expected);
}

void TestSlimwell::sourceKeptWhenNoQualityIsSmaller_data()
{
  QTest::addColumn<QString>("name");
  QTest::addColumn<Treatment>("treatment");
  QTest::addColumn<QStringList>("written");
  QTest::addColumn<qint64>("base"); // quality 5 gives base / 20 bytes; the source has 30,000
  // Base 1000000 gives 50000 bytes at quality 5, above the 30000-byte source.
  QTest::newRow("low source") << "x.gif" << Treatment::LowSrc << QStringList{"p.htm", "x.gif"}
                              << qint64(1000000);
  QTest::newRow("replaced, a GIF")
      << "x.gif" << Treatment::Replace << QStringList{"p.htm", "x.gif"} << qint64(1000000);
  QTest::newRow("replaced, a JPEG")
      << "x.jpg" << Treatment::Replace << QStringList{"p.htm", "x.jpg"} << qint64(1000000);
  // Not smaller is not made smaller: the source stays.
  QTest::newRow("quality 5 of exactly the source's size, low source")
      << "x.gif" << Treatment::LowSrc << QStringList{"p.htm", "x.gif"} << qint64(600000);
  // Base 600000 gives exactly 30000 at quality 5, equal to the source, which is not smaller.
  QTest::newRow("quality 5 of exactly the source's size, a JPEG replaced")
      << "x.jpg" << Treatment::Replace << QStringList{"p.htm", "x.jpg"} << qint64(600000);
}

void TestSlimwell::sourceKeptWhenNoQualityIsSmaller()
{
  QFETCH(QString, name);
  QFETCH(Treatment, treatment);
  QFETCH(QStringList, written);
  QFETCH(qint64, base);
  SiteFixture fx;
  fx.file("p.htm", "<img src=" + name.toUtf8() + ">");
  // Every encode, down to quality 5, is no smaller than the source.
  const QByteArray source = FakeCodec::source(base, 30000);
  fx.file(name, source);
  Site& site = fx.choose({"p.htm"});
  FakeCodec codec;
  BustRun run(site, fx.dest(), treatment, 20, &codec);
  QVERIFY(run.autoProcess());
  run.rewritePages();
  // One line per picture kept, with its size in thousands-separated bytes.
  QCOMPARE(run.takeErrors(), QStringList{name + ": kept as it was (30,000 bytes): no JPEG "
                                                "quality makes it smaller"});
  QCOMPARE(filesUnder(fx.dest()), written);
  QCOMPARE(readFile(fx.dest() + '/' + name), source);
  QVERIFY(!readFile(fx.dest() + "/p.htm").contains("LOWSRC"));
  // The total is the source's 30000 bytes plus the page.
  QCOMPARE(run.measureDestination(), qint64(30000) + QFileInfo(fx.dest() + "/p.htm").size());
}

void TestSlimwell::nonPicturesOutsideThePagesStayGrey_data()
{
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<bool>("marked");
  QTest::newRow("text beginning with B, as BMP's BM does")
      << QByteArray("BEGIN PGP MESSAGE\nxyz") << false;
  QTest::newRow("GI, as GIF begins") << QByteArray("GIVEN names\n") << false;
  QTest::newRow("a lone 0xFF") << QByteArray("\xff") << false;
  QTest::newRow("JPEG's first two bytes") << QByteArray("\xff\xd8 no more") << false;
  QTest::newRow("a picture's bytes") << FakeCodec::source(1000, 1000, true) << true;
}

void TestSlimwell::nonPicturesOutsideThePagesStayGrey()
{
  QFETCH(QByteArray, bytes);
  QFETCH(bool, marked);
  // "site-private" begins with the pages' folder's name, and is another folder.
  SiteFixture fx;
  fx.file("p.htm", "<img src=\"../site-private/x.jpg\">");
  writeFile(fx.root.path() + "/site-private/x.jpg", bytes);
  Site& site = fx.choose({"p.htm"});
  const Entry& e = site.entries()[1];
  if (marked) {
    QCOMPARE(e.state, EntryState::Marked);
    return;
  }
  QCOMPARE(e.state, EntryState::Unreadable);
  QVERIFY2(e.note.contains("is not a picture"), qPrintable(e.note));
  FakeCodec codec;
  BustRun run(site, fx.dest(), Treatment::LowSrc, 20, &codec);
  QVERIFY(run.autoProcess());
  // A grey entry is never copied.
  QVERIFY(!QFileInfo::exists(fx.dest() + "/site-private/x.jpg"));
}

void TestSlimwell::unreadablePictureSaysWhy_data()
{
  QTest::addColumn<QString>("name");   // as the page en/p.htm names it
  QTest::addColumn<QString>("locked"); // made unreadable, under the site
  QTest::newRow("beside the page") << "locked.gif"
                                   << "en/locked.gif";
  QTest::newRow("in the shared folder beside the pages' folder") << "../images/locked.gif"
                                                                 << "images/locked.gif";
  QTest::newRow("in a folder that may not be entered") << "../closed/a.gif"
                                                       << "closed";
}

void TestSlimwell::unreadablePictureSaysWhy()
{
  QFETCH(QString, name);
  QFETCH(QString, locked);
  if (::geteuid() == 0)
    QSKIP("the superuser reads every file");
  SiteFixture fx;
  fx.file("en/p.htm", "<img src=\"" + name.toUtf8() + "\"><img src=../images/open.gif>");
  fx.file("en/locked.gif", FakeCodec::source(1000, 1000, true));
  fx.file("images/locked.gif", FakeCodec::source(1000, 1000, true));
  fx.file("images/open.gif", FakeCodec::source(1000, 1000, true));
  fx.file("closed/a.gif", FakeCodec::source(1000, 1000, true));
  const QByteArray path = QFile::encodeName(fx.site() + '/' + locked);
  // Mode 0 while the list is built: the file, or for the closed row the folder, cannot be opened.
  QVERIFY(::chmod(path.constData(), 0) == 0);
  Site& site = fx.choose({"en/p.htm"});
  QVERIFY(::chmod(path.constData(), 0700) == 0); // so the fixture can be removed
  QCOMPARE(site.entries()[1].state, EntryState::Unreadable);
  QCOMPARE(site.entries()[1].note, QString("cannot be opened: permission denied"));
  // open.gif in the shared folder is still marked.
  QCOMPARE(site.entries()[2].state, EntryState::Marked);
}

namespace {

// The fixture user that owns files here: nobody.
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

// lstat, so a link is described itself and not its target. On failure uid and gid become all ones,
// so a comparison with any owner, root's 0 included, fails instead of matching zeros.
struct stat statOf(const QString& path)
{
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
    st.st_uid = st.st_gid = ~0u;
  return st;
}

} // namespace

void TestSlimwell::replacedOutputsKeepTheirOwner_data()
{
  QTest::addColumn<Treatment>("treatment");
  QTest::addColumn<QStringList>("replaced");
  // A page, a copy, a low-source picture; with replaced images the picture
  // recompressed under its own name.
  QTest::newRow("low source") << Treatment::LowSrc
                              << QStringList{"p.htm", "big.jpg", "big_sm.jpg", "small.gif"};
  QTest::newRow("replaced images")
      << Treatment::Replace << QStringList{"p.htm", "big.jpg", "small.gif"};
}

void TestSlimwell::replacedOutputsKeepTheirOwner()
{
  if (::geteuid() != 0)
    QSKIP("only the superuser gives files to another user");
  QFETCH(Treatment, treatment);
  QFETCH(QStringList, replaced);
  SiteFixture fx;
  fx.file("p.htm", "<img src=big.jpg><img src=small.gif><img src=new.gif>");
  fx.file("big.jpg", FakeCodec::source(100000, 60000));
  fx.file("small.gif", FakeCodec::source(1000, 1000));
  fx.file("new.gif", FakeCodec::source(1000, 1000));
  // The sources are 0640, so every output must end with 0640 whatever the umask.
  for (const char* name : {"p.htm", "big.jpg", "small.gif", "new.gif"})
    QVERIFY(::chmod(QFile::encodeName(fx.site() + '/' + name).constData(), 0640) == 0);
  // The last run's outputs, another user's and closed to others; each
  // records the source it was made from, as a run writes it.
  for (const QString& name : replaced) {
    const QByteArray path = QFile::encodeName(fx.dest() + '/' + name);
    writeFile(fx.dest() + '/' + name, "the last run's");
    // The record the run would write for that source; big_sm.jpg is made from big.jpg.
    const QByteArray source = QFile::encodeName(
        sourceRecord(fx.site() + '/' + (name == "big_sm.jpg" ? "big.jpg" : name)));
    QVERIFY(::setxattr(path.constData(), "user.slimwell.source", source.constData(),
                       std::size_t(source.size()), 0) == 0);
    // Owned by another user and closed to others, as files of an earlier run by that user would
    // be.
    QVERIFY(::chown(path.constData(), kOtherUser, kOtherGroup) == 0);
    QVERIFY(::chmod(path.constData(), 0600) == 0);
  }
  Site& site = fx.choose({"p.htm"});
  const mode_t old = ::umask(022);
  FakeCodec codec;
  BustRun run(site, fx.dest(), treatment, 20, &codec);
  const bool ok = run.autoProcess();
  if (ok)
    run.rewritePages();
  ::umask(old);
  QVERIFY(ok);
  // Each is written anew with its source's bits, and stays its owner's.
  for (const QString& name : replaced) {
    // lstat: the name must be a file, not a link.
    const struct stat st = statOf(fx.dest() + '/' + name);
    QVERIFY2(readFile(fx.dest() + '/' + name) != "the last run's", qPrintable(name));
    QCOMPARE(st.st_uid, kOtherUser);
    QCOMPARE(st.st_gid, kOtherGroup);
    QCOMPARE(int(st.st_mode & 07777), 0640);
  }
  // A file that replaces nothing is the writer's.
  QCOMPARE(statOf(fx.dest() + "/new.gif").st_uid, uid_t(0));
}

// In a destination the run writes as its owner, another user's file that
// carries a record copied from a real run is that user's: it is never
// replaced, and the copy takes a numbered name.
void TestSlimwell::anotherUsersFileWithACopiedRecordIsNotReplaced()
{
  if (::geteuid() != 0)
    QSKIP("only the superuser gives files to other users");
  // The destination's owner, distinct from the planted file's owner 65534.
  constexpr uid_t kDestinationOwner = 65533;
  SiteFixture fx;
  // Others may enter the fixture root, so other users can reach dest.
  QVERIFY(::chmod(QFile::encodeName(fx.root.path()).constData(), 0755) == 0);
  fx.file("p.htm", "<img src=small.gif>");
  fx.file("small.gif", FakeCodec::source(1000, 1000));
  const QByteArray dest = QFile::encodeName(fx.dest());
  QVERIFY(QDir().mkpath(fx.dest()));
  QVERIFY(::chown(dest.constData(), kDestinationOwner, kDestinationOwner) == 0);
  // World-writable with the sticky bit, as /tmp is.
  QVERIFY(::chmod(dest.constData(), 01777) == 0);
  const QString planted = fx.dest() + "/small.gif";
  writeFile(planted, "another user's");
  const QByteArray record = QFile::encodeName(sourceRecord(fx.site() + "/small.gif"));
  // The planted file carries the record a real run would write for small.gif.
  QVERIFY(::setxattr(QFile::encodeName(planted).constData(), "user.slimwell.source",
                     record.constData(), std::size_t(record.size()), 0) == 0);
  QVERIFY(::chown(QFile::encodeName(planted).constData(), kOtherUser, kOtherGroup) == 0);
  Site& site = fx.choose({"p.htm"});
  FakeCodec codec;
  BustRun run(site, fx.dest(), Treatment::LowSrc, 20, &codec);
  QVERIFY(run.autoProcess());
  run.rewritePages();
  QCOMPARE(readFile(planted), QByteArray("another user's"));
  QCOMPARE(statOf(planted).st_uid, kOtherUser);
  // The copy takes the next numbered name, and the page names it.
  QVERIFY(QFileInfo::exists(fx.dest() + "/small_2.gif"));
  QVERIFY(readFile(fx.dest() + "/p.htm").contains("small_2.gif"));
}

void TestSlimwell::ownerThatCannotBeKeptIsRefused()
{
  if (::geteuid() != 0)
    QSKIP("needs the superuser to own a file in a folder the fixture user may write");
  SiteFixture fx;
  QVERIFY(::chmod(QFile::encodeName(fx.root.path()).constData(), 0755) == 0);
  writeFile(fx.dest() + "/p.htm", "the superuser's page");
  // Anyone may write dest, so the fixture user can make a part file there beside the superuser's
  // page.
  QVERIFY(::chmod(QFile::encodeName(fx.dest()).constData(), 0777) == 0);
  const QString target = fx.dest() + "/p.htm";

  // The fixture user writes over the superuser's page: it cannot give the
  // new file to the superuser, so it replaces nothing.
  const otherprocess::ChildAnswer child = otherprocess::inChild([&](QByteArray& text) {
    // Groups, then group, then user: once the user id is dropped the others can no longer be
    // changed. Status 2 tells a failed drop apart from a failed check.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherGroup) != 0 || ::setuid(kOtherUser) != 0)
      return 2;
    // The write runs in the child as the fixture user; its fault and error go back as text.
    const WriteResult w = Destination(fx.dest(), {}).write(target, "the fixture user's page");
    text = QByteArray::number(int(w.fault)) + '\n' + w.error.toUtf8();
    return 0;
  });
  QCOMPARE(child.status, 0);
  const QByteArray& answer = child.output;
  // The first line holds the fault number, the rest the error.
  const qsizetype cut = answer.indexOf('\n');
  QCOMPARE(answer.left(cut).toInt(), int(WriteResult::Refused));
  QCOMPARE(QString::fromUtf8(answer.mid(cut + 1)),
           QString("\"%1\" is not replaced: its owner and group could not be kept. "
                   "Operation not permitted.")
               .arg(target));
  QCOMPARE(readFile(target), QByteArray("the superuser's page"));
  QCOMPARE(statOf(target).st_uid, uid_t(0));
  // The part file made before the owner could not be kept is removed.
  QCOMPARE(partFiles(fx.dest()), QStringList());
}

void TestSlimwell::pageSwappedDuringTheRunIsLeftOutAlone_data()
{
  QTest::addColumn<QString>("swap");
  QTest::addColumn<QString>("reason");
  QTest::newRow("a link") << "link"
                          << "is now reached through a link, so it is not opened";
  QTest::newRow("another file") << "file"
                                << "has been replaced by another file since the list was read";
  QTest::newRow("removed") << "removed"
                           << "could not be found";
}

void TestSlimwell::pageSwappedDuringTheRunIsLeftOutAlone()
{
  QFETCH(QString, swap);
  QFETCH(QString, reason);
  SiteFixture fx;
  fx.file("case.htm", "<img src=c.gif>");
  fx.file("gal.htm", "<img src=g.gif>");
  // c.gif is named by case.htm and index.htm, so it is still busted when case.htm is left out.
  fx.file("index.htm", "<img src=c.gif><img src=i.gif>");
  for (const char* name : {"c.gif", "g.gif", "i.gif"})
    fx.file(name, FakeCodec::source(30000, 30000));
  writeFile(fx.root.path() + "/other.htm", "<p>another page");
  Site& site = fx.choose({"case.htm", "gal.htm", "index.htm"});
  const QString page = fx.site() + "/case.htm";
  // Another file is made before the page goes, so it is no new file of the
  // same number.
  writeFile(fx.root.path() + "/since.htm", "<p>written since");
  QVERIFY(QFile::remove(page));
  // Without link or file the page is simply removed.
  if (swap == "link")
    QVERIFY(QFile::link(fx.root.path() + "/other.htm", page));
  else if (swap == "file")
    QVERIFY(QFile::rename(fx.root.path() + "/since.htm", page));

  FakeCodec codec;
  BustRun run(site, fx.dest(), Treatment::LowSrc, 20, &codec);
  QVERIFY(run.autoProcess());
  run.rewritePages();
  // That page alone is named, with its reason; the others are written.
  const QStringList pages = run.takePagesNotWritten();
  QCOMPARE(pages.size(), 1);
  QVERIFY2(pages[0].startsWith("case.htm: " + reason), qPrintable(pages[0]));
  QVERIFY(!QFileInfo::exists(fx.dest() + "/case.htm"));
  // The other pages are written with their LOWSRC; c_sm.jpg exists through index.htm.
  QCOMPARE(readFile(fx.dest() + "/gal.htm"), QByteArray("<img src=g.gif LOWSRC=\"g_sm.jpg\">"));
  QCOMPARE(readFile(fx.dest() + "/index.htm"),
           QByteArray("<img src=c.gif LOWSRC=\"c_sm.jpg\"><img src=i.gif LOWSRC=\"i_sm.jpg\">"));
  QCOMPARE(run.takeErrors(), QStringList());
}

void TestSlimwell::laterRunKeepsAnEarlierRunsPictures_data()
{
  QTest::addColumn<Treatment>("treatment");
  QTest::addColumn<QString>("ext"); // what the recompressed name ends in
  QTest::newRow("Insert image as LOWSRC") << Treatment::LowSrc << "_sm.jpg";
  QTest::newRow("Replace Images") << Treatment::Replace << ".jpg";
}

void TestSlimwell::laterRunKeepsAnEarlierRunsPictures()
{
  QFETCH(Treatment, treatment);
  QFETCH(QString, ext);
  SiteFixture fx;
  fx.file("en/pair1.html", "<img src=\"../images/feather.gif\"><img src=pic.gif>");
  // feather.gif and feather.png share a base name, so their recompressed names collide and the
  // later one gets _2.
  fx.file("en/mod/pair2.html", "<img src=\"../../images/feather.png\">");
  fx.file("images/feather.gif", FakeCodec::source(30000, 30000, true));
  fx.file("images/feather.png", FakeCodec::source(40000, 30000, true));
  fx.file("en/pic.gif", FakeCodec::source(50000, 30000));
  // A file of the user's own, where the first run would put pic.gif's.
  writeFile(fx.dest() + "/en/pic" + ext, "the user's own");
  FakeCodec codec;
  // Each bust lists the pages afresh, runs automatically and rewrites; it must report no picture
  // left large.
  const auto bust = [&](const QStringList& pages) {
    Site site;
    site.setPages(fx.pages(pages));
    site.measureBase(true);
    BustRun run(site, fx.dest(), treatment, 20, &codec);
    QVERIFY(run.autoProcess());
    run.rewritePages();
    QCOMPARE(run.takeErrors(), QStringList());
  };
  // The base in an output's first line, such as "base=30000", tells which source it was made from.
  const auto madeFrom = [&](const QString& name) {
    const QByteArray line = firstLine(fx.dest() + '/' + name);
    return line.left(line.indexOf('|'));
  };

  // pair1 first: feather.gif takes the plain name, and pic.gif, whose plain name is the user's,
  // takes pic_2.
  bust({"en/pair1.html"});
  bust({"en/mod/pair2.html"});
  // Each picture has its own file; the first run's stays.
  QCOMPARE(madeFrom("images/feather" + ext), QByteArray("base=30000"));
  QCOMPARE(madeFrom("images/feather_2" + ext), QByteArray("base=40000"));
  QCOMPARE(readFile(fx.dest() + "/en/pic" + ext), QByteArray("the user's own"));
  QCOMPARE(madeFrom("en/pic_2" + ext), QByteArray("base=50000"));
  if (treatment == Treatment::LowSrc) {
    QCOMPARE(readFile(fx.dest() + "/en/pair1.html"),
             QByteArray("<img src=\"../images/feather.gif\" LOWSRC=\"../images/feather_sm.jpg\">"
                        "<img src=pic.gif LOWSRC=\"pic_2_sm.jpg\">"));
    QCOMPARE(readFile(fx.dest() + "/en/mod/pair2.html"),
             QByteArray("<img src=\"../../images/feather.png\" "
                        "LOWSRC=\"../../images/feather_2_sm.jpg\">"));
  }
  // The file set after both runs; later runs must add nothing to it.
  const QStringList after = filesUnder(fx.dest());

  // Run again, over a changed picture, and over both pages: each picture
  // replaces its own file, and no new name is made.
  fx.file("images/feather.gif", FakeCodec::source(35000, 30000, true));
  bust({"en/pair1.html"});
  QCOMPARE(madeFrom("images/feather" + ext), QByteArray("base=35000"));
  bust({"en/pair1.html", "en/mod/pair2.html"});
  QCOMPARE(filesUnder(fx.dest()), after);
  QCOMPARE(madeFrom("images/feather" + ext), QByteArray("base=35000"));
  QCOMPARE(madeFrom("images/feather_2" + ext), QByteArray("base=40000"));
  QCOMPARE(readFile(fx.dest() + "/en/pic" + ext), QByteArray("the user's own"));
}

void TestSlimwell::nonPicturesAreNotCopied_data()
{
  QTest::addColumn<bool>("realCodec");
  QTest::addColumn<bool>("manual");
  QTest::newRow("automatic") << false << false;
  QTest::newRow("manual") << false << true;
  QTest::newRow("automatic, the image library's codec") << true << false;
}

void TestSlimwell::nonPicturesAreNotCopied()
{
  QFETCH(bool, realCodec);
  QFETCH(bool, manual);
  SiteFixture fx;
  QByteArray page;
  // A fixed seed gives the same noise on every run.
  QRandomGenerator random(7);
  for (int i = 0; i < 3; ++i) {
    // A JPEG's first bytes, then noise.
    QByteArray bytes("\xff\xd8\xff\xe0", 4);
    // 5000 bytes of noise after a JPEG's first bytes: nothing a codec can load.
    for (int k = 0; k < 5000; ++k)
      bytes.append(char(random.bounded(256)));
    fx.file(QString("x%1.jpg").arg(i), bytes);
    page += "<img src=x" + QByteArray::number(i) + ".jpg>";
  }
  // real.jpg, 3000 bytes, is above the 1 KB threshold used below; for the library codec it is
  // replaced by a real JPEG.
  fx.file("real.jpg", FakeCodec::source(1000, 3000));
  if (realCodec)
    QVERIFY(photo(120, 90, 5).save(fx.site() + "/real.jpg", "JPEG", 95));
  fx.file("p.htm", page + "<img src=real.jpg>");
  Site& site = fx.choose({"p.htm"});
  // The noise files are marked: their first bytes pass the list, and only loading tells them
  // apart.
  QCOMPARE(site.entries()[1].state, EntryState::Marked);
  FakeCodec fake;
  LibraryCodec library;
  const ImageCodec* codec = realCodec ? static_cast<const ImageCodec*>(&library) : &fake;
  // A threshold of 1 KB, so real.jpg is recompressed.
  BustRun run(site, fx.dest(), Treatment::LowSrc, 1, codec);
  if (manual) {
    while (const std::optional<BustRun::Shown> shown = run.advance()) {
      QCOMPARE(site.entries()[shown->entry].text, QString("  real.jpg"));
      QVERIFY(run.compress(50).ok);
    }
  } else {
    QVERIFY(run.autoProcess(2));
  }
  run.rewritePages();
  // Listed apart from the pictures left large, each with its reason, and
  // not in the destination.
  QCOMPARE(run.takeErrors(), QStringList());
  QStringList unread = run.takeUnread();
  unread.sort();
  QCOMPARE(unread.size(), 3);
  for (int i = 0; i < 3; ++i) {
    QVERIFY2(unread[i].startsWith(QString("x%1.jpg: ").arg(i)), qPrintable(unread[i]));
    // Each line holds a reason after "xN.jpg: ", not the name alone.
    QVERIFY2(unread[i].size() > 9, qPrintable(unread[i]));
  }
  // Only real.jpg, its low-source file and the page reach dest.
  QCOMPARE(filesUnder(fx.dest()), (QStringList{"p.htm", "real.jpg", "real_sm.jpg"}));
  // The row gives the reason the list gives.
  QVERIFY2(site.entries()[1].note.startsWith("cannot be read as a picture: ") &&
               unread.contains("x0.jpg: " + site.entries()[1].note),
           qPrintable(site.entries()[1].note));
}

void TestSlimwell::engineRefusesADestinationInsideTheRoot_data()
{
  QTest::addColumn<QString>("destination"); // under the fixture's root
  QTest::newRow("inside") << "site/busted";
  QTest::newRow("the pages' folder") << "site";
  QTest::newRow("holding it") << ".";
  QTest::newRow("a link to a folder of the site not made yet") << "dangling";
  QTest::newRow("a folder not made yet under a link to the site") << "same/new/deeper";
  QTest::newRow("a link to the folder that holds the site") << "up";
}

void TestSlimwell::engineRefusesADestinationInsideTheRoot()
{
  QFETCH(QString, destination);
  SiteFixture fx;
  fx.file("p.htm", "<img src=a.gif><img src=\"img/b.gif\">");
  fx.file("a.gif", FakeCodec::source(30000, 30000));
  fx.file("img/b.gif", FakeCodec::source(30000, 30000));
  QVERIFY(QFile::link(fx.site() + "/new", fx.root.path() + "/dangling"));
  QVERIFY(QFile::link(fx.site(), fx.root.path() + "/same"));
  // up is a relative link to ".", the root folder itself, which holds the site.
  QVERIFY(QFile::link(".", fx.root.path() + "/up"));
  Site& site = fx.choose({"p.htm"});
  // Taken with nothing excluded: the refused runs must not create even the destination.
  const QMap<QString, QByteArray> before = snapshot(fx.root.path(), QString());
  const QString root = QDir::toNativeSeparators(site.root());
  FakeCodec codec;
  const QString dest = QDir::cleanPath(fx.root.path() + '/' + destination);
  // Every treatment is refused by the engine itself, with no checkDestination call before.
  for (Treatment t : {Treatment::LowSrc, Treatment::Replace, Treatment::Remove}) {
    // Given it anyway, the engine refuses by itself, naming the folder.
    BustRun run(site, dest, t, 20, &codec);
    QVERIFY(!run.autoProcess());
    const QString stop = run.takeStopError();
    QVERIFY2(stop.contains('"' + root + '"'), qPrintable(stop));
    // After the refusal advance refuses too, with its own stop error.
    QVERIFY(!run.advance());
    QVERIFY(!run.takeStopError().isEmpty());
    QVERIFY_THROWS_EXCEPTION(SiteError, run.rewritePages());
  }
  QCOMPARE(snapshot(fx.root.path(), QString()), before);
  QVERIFY(!QFileInfo::exists(fx.site() + "/new"));
  QVERIFY(!QFileInfo::exists(fx.site() + "/busted"));
}

namespace {

// At the run's first encode (or its first read of a picture, before the
// picture is copied), swaps a folder of the destination for a link to a
// folder outside it.
class SwappingCodec : public FakeCodec {
public:
  // folder is the destination folder to swap; outside is where the link put in its place points.
  QString folder, outside;
  // true swaps at the first load, before that picture is copied; false at the first encode, after
  // its copy.
  bool atLoad = false;
  // Atomic, since the codec may be called from workers.
  mutable std::atomic<int> encodes{0};
  mutable std::atomic<int> loads{0};
  bool load(const QString& path, Picture& picture, QString& error) const override
  {
    // Only the first call swaps.
    if (atLoad && loads++ == 0)
      swap();
    return FakeCodec::load(path, picture, error);
  }
  bool encodeJpeg(const Picture& picture, int quality, QByteArray& jpeg,
                  QString& error) const override
  {
    if (!atLoad && encodes++ == 0)
      swap();
    return FakeCodec::encodeJpeg(picture, quality, jpeg, error);
  }

private:
  void swap() const
  {
    // The folder is renamed aside, not removed, so what was written in it stays out of the way.
    QDir().rename(folder, folder + "-old");
    QFile::link(outside, folder);
  }
};

} // namespace

void TestSlimwell::destinationFolderSwappedDuringTheRunIsNamed_data()
{
  QTest::addColumn<bool>("atLoad");
  QTest::addColumn<QStringList>("lines"); // how each picture's line begins, and what it holds
  // Two strings per expected line: how it begins and a part it holds, an empty part meaning
  // nothing more to check.
  QTest::newRow("after the first copy")
      << false << QStringList{"gal/g14.gif: not busted: ", "", "gal/g15.gif: not copied: ", ""};
  // Its copy and its busted file both refused: one line, as the closing box
  // counts pictures by its lines.
  QTest::newRow("before the first copy")
      << true
      << QStringList{
             "gal/g14.gif: not copied: ", "; not busted: ", "gal/g15.gif: not copied: ", ""};
}

void TestSlimwell::destinationFolderSwappedDuringTheRunIsNamed()
{
  QFETCH(bool, atLoad);
  QFETCH(QStringList, lines);
  SiteFixture fx;
  fx.file("p.htm", "<img src=\"gal/g14.gif\"><img src=\"gal/g15.gif\">");
  // g14.gif is above the threshold and comes first; g15.gif, under it, is only copied.
  fx.file("gal/g14.gif", FakeCodec::source(90000, 90000));
  fx.file("gal/g15.gif", FakeCodec::source(1000, 1000));
  const QTemporaryDir outside;
  Site& site = fx.choose({"p.htm"});
  SwappingCodec codec;
  codec.folder = fx.dest() + "/gal";
  codec.outside = outside.path();
  codec.atLoad = atLoad;
  BustRun run(site, fx.dest(), Treatment::LowSrc, 20, &codec);
  // The run still returns true after the refusals.
  QVERIFY(run.autoProcess(1));
  // What would go through the folder that became a link is refused alone,
  // naming that folder, not a file in it, and where it leads; the run goes on.
  // It is listed as refused, not as too large.
  QCOMPARE(run.takeErrors(), QStringList());
  const QStringList errors = run.takeLeftOut();
  QVERIFY(!errors.isEmpty());
  for (const QString& error : errors)
    QVERIFY2(error.contains('"' + QDir::toNativeSeparators(fx.dest() + "/gal") +
                            "\" in the destination directory is a link to " + outside.path()),
             qPrintable(error));
  // Each error line matches one pair of strings.
  QCOMPARE(errors.size(), lines.size() / 2);
  for (qsizetype i = 0; i < errors.size(); ++i)
    QVERIFY2(errors[i].startsWith(lines[2 * i]) && errors[i].contains(lines[2 * i + 1]),
             qPrintable(errors[i]));
  run.rewritePages();
  QVERIFY(QFile::exists(fx.dest() + "/p.htm"));
  // Nothing went into the folder outside.
  QVERIFY(QDir(outside.path()).isEmpty());
}

void TestSlimwell::manualRunKeepsAnEarlierRunsPicture()
{
  SiteFixture fx;
  fx.file("p.htm", "<img src=x.gif>");
  // No quality makes it smaller: Next copies it to x.jpg.
  fx.file("x.gif", FakeCodec::source(1000000, 30000));
  // x.jpg there was made by an earlier run from another picture.
  const QByteArray earlier = QFile::encodeName(fx.dest() + "/x.jpg");
  writeFile(fx.dest() + "/x.jpg", "from x.png");
  fx.file("x.png", "another picture");
  // The record an earlier run would write for x.png.
  const QByteArray png = QFile::encodeName(sourceRecord(fx.site() + "/x.png"));
  QVERIFY(::setxattr(earlier.constData(), "user.slimwell.source", png.constData(),
                     std::size_t(png.size()), 0) == 0);
  Site& site = fx.choose({"p.htm"});
  FakeCodec codec;
  BustRun run(site, fx.dest(), Treatment::LowSrc, 20, &codec);
  QVERIFY(run.advance());
  QVERIFY(run.compress(50).ok);
  // Next copies x.gif to x.jpg, but x.jpg records another source, so it stays and the row's note
  // names it.
  QVERIFY(run.copyUnchanged());
  QCOMPARE(readFile(fx.dest() + "/x.jpg"), QByteArray("from x.png"));
  QVERIFY2(site.entries()[1].note.contains("x.jpg"), qPrintable(site.entries()[1].note));
  // Made from this very picture, it is replaced.
  const QByteArray gif = QFile::encodeName(sourceRecord(fx.site() + "/x.gif"));
  // Now the record names x.gif itself.
  QVERIFY(::setxattr(earlier.constData(), "user.slimwell.source", gif.constData(),
                     std::size_t(gif.size()), 0) == 0);
  BustRun again(site, fx.dest(), Treatment::LowSrc, 20, &codec);
  QVERIFY(again.advance());
  QVERIFY(again.compress(50).ok);
  QVERIFY(again.copyUnchanged());
  // A run from the same source replaces its own output.
  QCOMPARE(readFile(fx.dest() + "/x.jpg"), readFile(fx.site() + "/x.gif"));
}

void TestSlimwell::whatIsOpenedIsWhatWasJudged()
{
  SiteFixture fx;
  fx.file("img/a.gif", FakeCodec::source(1000, 1000, true));
  const QString outside = fx.root.path() + "/outside";
  writeFile(outside + "/a.gif", "outside");
  // canonicalFilePath, so the path holds no links.
  const QString real = QFileInfo(fx.site() + "/img/a.gif").canonicalFilePath();
  struct stat st;
  QVERIFY(::stat(QFile::encodeName(real).constData(), &st) == 0);

  // The same inode number on another device is another file.
  const FileId same = fileIdOf(st);
  FileId elsewhere = same;
  ++elsewhere.dev;
  QVERIFY(OpenFile::open(real, &same));
  const OpenFile other = OpenFile::open(real, &elsewhere);
  QVERIFY(!other);
  QVERIFY2(other.error.startsWith("has been replaced by another file"), qPrintable(other.error));

  // The walk (kernels without openat2) takes no link where a folder was.
  int fd = openWithoutLinksByWalk(real);
  QVERIFY(fd >= 0);
  ::close(fd);
  QVERIFY(QDir().rename(fx.site() + "/img", fx.site() + "/img-old"));
  QVERIFY(QFile::link(outside, fx.site() + "/img"));
  // With img now a link, the walk stops with ELOOP instead of following it.
  fd = openWithoutLinksByWalk(real);
  QCOMPARE(fd, -1);
  QCOMPARE(errno, ELOOP);

  // An output folder swapped for a link after its checks and before its
  // write: the folder as opened is judged, and nothing is written outside.
  QDir().mkpath(fx.dest() + "/img");
  Destination dest(fx.dest(), {});
  // The function runs after the write's checks and before the write itself.
  dest.setAfterCheck([&] {
    QDir().rename(fx.dest() + "/img", fx.dest() + "/img-old");
    QFile::link(outside, fx.dest() + "/img");
  });
  const WriteResult w = dest.write(fx.dest() + "/img/a.gif", "busted");
  QCOMPARE(w.fault, WriteResult::Refused);
  QVERIFY2(w.error.startsWith('"' + QDir::toNativeSeparators(fx.dest() + "/img") + "\" "),
           qPrintable(w.error));
  // The outside a.gif keeps its bytes and no other file appeared there.
  QCOMPARE(readFile(outside + "/a.gif"), QByteArray("outside"));
  QCOMPARE(QDir(outside).entryList(QDir::Files | QDir::Hidden), QStringList{"a.gif"});
}

void TestSlimwell::temporaryFoldersOfKilledRunsAreSwept()
{
  // A killed wizard's folder, with the link it reads a picture through;
  // not its: a live process's (pid 1), a leading zero, a name that only
  // begins like one. In a temporary folder of this test's own: in the
  // shared one, runs of other copies of this test (and wizards' start-up
  // sweeps) make, sweep and remove the same names at the same time.
  QTemporaryDir own;
  QVERIFY(own.isValid());
  // QDir::tempPath reads TMPDIR, so the sweep looks only in own.
  const FolderAt tmpAt("TMPDIR", own.path());
  const QString tmp = QDir::tempPath();
  QCOMPARE(tmp, own.path());
  const QString gone = tmp + "/slimwell_wizard-99999998-aB3xYz";
  QVERIFY(QDir().mkpath(gone));
  // The link inside points at standard input; the sweep must remove the link, not what it reaches.
  QVERIFY(QFile::link("/proc/self/fd/0", gone + "/picture.gif"));
  const QStringList kept{"slimwell_wizard-1-aB3xYz", "slimwell_wizard-099999998-aB3xYz",
                         "slimwell_wizard-99999998-aB3xYz.old"};
  for (const QString& name : kept)
    QVERIFY(QDir().mkpath(tmp + '/' + name));
  // Only the one folder is swept, and the count says so.
  QCOMPARE(sweepTemporaryFolders(), 1);
  // exists follows links, so isSymLink is checked as well: not even a dangling entry may stay.
  QVERIFY(!QFileInfo::exists(gone) && !QFileInfo(gone).isSymLink());
  for (const QString& name : kept)
    QVERIFY2(QFileInfo(tmp + '/' + name).isDir(), qPrintable(name));
}

void TestSlimwell::rootRunFollowsNoDestinationSwappedForALink()
{
  if (::geteuid() != 0)
    QSKIP("a run as the superuser");
  SiteFixture fx;
  fx.file("p.htm", "<img src=a.gif>");
  fx.file("a.gif", FakeCodec::source(1000, 1000));
  // The site is one the destination's owner may read.
  QVERIFY(::chmod(QFile::encodeName(fx.root.path()).constData(), 0755) == 0);
  QTemporaryDir top;
  // top is open to others, so the destination's owner can reach home.
  QVERIFY(::chmod(QFile::encodeName(top.path()).constData(), 0755) == 0);
  const QString home = top.path() + "/home";
  const QString dest = home + "/dest";
  const QString secret = top.path() + "/rootonly";
  QVERIFY(QDir().mkpath(dest) && QDir().mkpath(secret));
  // Only root may enter secret.
  QVERIFY(::chmod(QFile::encodeName(secret).constData(), 0700) == 0);
  for (const QString& f : {home, dest})
    QVERIFY(::chown(QFile::encodeName(f).constData(), kOtherUser, kOtherGroup) == 0);
  Site& site = fx.choose({"p.htm"});
  // Chosen, then swapped by its owner for a link to a folder only root may enter.
  QVERIFY(QDir().rmdir(dest));
  // dest is now a link, owned by the destination's owner, to the root-only folder.
  QVERIFY(QFile::link(secret, dest));
  QVERIFY(::lchown(QFile::encodeName(dest).constData(), kOtherUser, kOtherGroup) == 0);
  FakeCodec codec;
  BustRun run(site, dest, Treatment::LowSrc, 20, &codec);
  QVERIFY(!run.autoProcess());
  const QString stop = run.takeStopError();
  // The refusal carries Permission denied, and nothing lands in secret.
  QVERIFY2(stop.contains("Permission denied"), qPrintable(stop));
  QVERIFY_THROWS_EXCEPTION(SiteError, run.rewritePages());
  QVERIFY(QDir(secret).isEmpty());
}

void TestSlimwell::rootRunReadsOnlyWhatTheDestinationsOwnerMay_data()
{
  QTest::addColumn<bool>("manual");
  QTest::newRow("automatic") << false;
  QTest::newRow("manual") << true;
}

void TestSlimwell::rootRunReadsOnlyWhatTheDestinationsOwnerMay()
{
  if (::geteuid() != 0)
    QSKIP("a run as the superuser");
  QFETCH(bool, manual);
  SiteFixture fx;
  fx.file("p.htm", "<img src=open.gif><img src=closed.gif><img src=\"hid/den.gif\">");
  fx.file("q.htm", "<img src=open.gif>");
  fx.file("open.gif", FakeCodec::source(30000, 30000));
  fx.file("closed.gif", FakeCodec::source(30000, 30000));
  fx.file("hid/den.gif", FakeCodec::source(30000, 30000));
  for (const QString& f : {fx.root.path(), fx.site()})
    QVERIFY(::chmod(QFile::encodeName(f).constData(), 0755) == 0);
  // The superuser's: a picture and a page closed to others, a picture open
  // to all in a folder only the superuser may enter.
  for (const char* closed : {"closed.gif", "q.htm"})
    QVERIFY(::chmod(QFile::encodeName(fx.site() + '/' + closed).constData(), 0600) == 0);
  // hid may be entered only by the superuser, though den.gif in it is open; closed.gif and q.htm
  // just above are 0600.
  QVERIFY(::chmod(QFile::encodeName(fx.site() + "/hid").constData(), 0700) == 0);
  QVERIFY(QDir().mkpath(fx.dest()));
  // dest belongs to the fixture user, whose rights decide what the run reads.
  QVERIFY(::chown(QFile::encodeName(fx.dest()).constData(), kOtherUser, kOtherGroup) == 0);
  Site& site = fx.choose({"p.htm", "q.htm"});

  // Run as root into another user's folder: what that user may not read is
  // not read for it, so nothing of it lands where that user reads it.
  FakeCodec codec;
  BustRun run(site, fx.dest(), Treatment::LowSrc, 20, &codec);
  if (manual) {
    while (run.advance())
      QVERIFY(run.compress(50).ok);
  } else {
    QVERIFY(run.autoProcess());
  }
  QCOMPARE(run.takeStopError(), QString());
  run.rewritePages();
  QStringList unread = run.takeUnread();
  unread.sort();
  QCOMPARE(unread, (QStringList{"closed.gif: cannot be opened: permission denied",
                                "hid/den.gif: cannot be opened: permission denied"}));
  // Their rows say the same.
  QCOMPARE(site.entries()[2].note, QString("cannot be opened: permission denied"));
  const QStringList pages = run.takePagesNotWritten();
  QCOMPARE(pages, QStringList{"q.htm: cannot be opened: permission denied"});
  // Only what the fixture user may read reaches dest: open.gif, its low-source file and p.htm;
  // q.htm is not written.
  QCOMPARE(filesUnder(fx.dest()), (QStringList{"open.gif", "open_sm.jpg", "p.htm"}));
}

void TestSlimwell::sliderOnAPictureSwappedSinceNamesIt()
{
  SiteFixture fx;
  fx.file("p.htm", "<img src=\"img/x.gif\">");
  fx.file("img/x.gif", FakeCodec::source(30000, 30000));
  fx.file("img/other.gif", FakeCodec::source(40000, 40000));
  Site& site = fx.choose({"p.htm"});
  FakeCodec codec;
  BustRun run(site, fx.dest(), Treatment::LowSrc, 20, &codec);
  QVERIFY(run.advance());
  QVERIFY(run.compress(50).ok);
  // Shown, then swapped for a link: the box the slider's error goes to says
  // which picture it is about.
  QVERIFY(QFile::remove(fx.site() + "/img/x.gif"));
  // A relative link in img to other.gif, another picture beside it.
  QVERIFY(QFile::link("other.gif", fx.site() + "/img/x.gif"));
  // Releasing the slider again reads the source anew and meets the link.
  const BustRun::Compressed c = run.compress(40);
  QVERIFY(!c.ok);
  QCOMPARE(c.error, QString("img/x.gif is now reached through a link, so it is not opened"));
}

namespace {

// Runs a site's pages into a destination as the wizard does, automatic or
// by hand (each shown picture released at quality 50, then Next).
void bustInto(Site& site, const QString& dest, Treatment treatment, bool manual,
              QStringList* numbered = nullptr)
{
  // A fresh FakeCodec per call, with the threshold at 20 KB.
  FakeCodec codec;
  BustRun run(site, dest, treatment, 20, &codec);
  // Remove needs no pictures; a manual run must end with no stop error.
  if (treatment != Treatment::Remove) {
    if (manual) {
      while (run.advance())
        QVERIFY(run.compress(50).ok);
      QCOMPARE(run.takeStopError(), QString());
    } else {
      QVERIFY(run.autoProcess(2));
    }
  }
  run.rewritePages();
  QCOMPARE(run.takeErrors(), QStringList());
  QCOMPARE(run.takePagesNotWritten(), QStringList());
  // numberedOutputs lists each numbered name with the plain name beside it.
  if (numbered)
    *numbered = run.numberedOutputs();
}

Site chosenSite(const QStringList& pages)
{
  // A separate Site, listed and marked, for a second run over the same pages.
  Site site;
  site.setPages(pages);
  site.measureBase(true);
  return site;
}

} // namespace

void TestSlimwell::filesTheRunDidNotMakeStay_data()
{
  QTest::addColumn<Treatment>("treatment");
  QTest::addColumn<bool>("manual");
  // The user's own files at every name the run would write, and the
  // numbered names the run writes instead.
  QTest::addColumn<QStringList>("taken");
  QTest::addColumn<QStringList>("numbered");
  // The page and the copies, whose names the user takes in every row.
  const QStringList copies{"en/pair1.html", "images/feather.gif", "images/shared.jpg"};
  const QStringList numberedCopies{"en/pair1_2.html (beside en/pair1.html)",
                                   "images/feather_2.gif (beside images/feather.gif)",
                                   "images/shared_2.jpg (beside images/shared.jpg)"};
  for (bool manual : {false, true}) {
    const char* mode = manual ? "manual" : "automatic";
    QTest::addRow("low source, %s", mode)
        << Treatment::LowSrc << manual
        << copies + QStringList{"images/feather_sm.jpg", "images/shared_sm.jpg"}
        << numberedCopies + QStringList{"images/feather_2_sm.jpg (beside images/feather_sm.jpg)",
                                        "images/shared_2_sm.jpg (beside images/shared_sm.jpg)"};
    QTest::addRow("replace images, %s", mode)
        << Treatment::Replace << manual << copies + QStringList{"images/feather.jpg"}
        << numberedCopies + QStringList{"images/feather_2.jpg (beside images/feather.jpg)"};
  }
  // Remove writes only the page, so only the page takes a number.
  QTest::newRow("remove all images") << Treatment::Remove << false << copies
                                     << QStringList{"en/pair1_2.html (beside en/pair1.html)"};
}

void TestSlimwell::filesTheRunDidNotMakeStay()
{
  QFETCH(Treatment, treatment);
  QFETCH(bool, manual);
  QFETCH(QStringList, taken);
  QFETCH(QStringList, numbered);
  SiteFixture fx;
  fx.file("en/pair1.html", "<img src=\"../images/feather.gif\"><img src=../images/shared.jpg>");
  fx.file("images/feather.gif", FakeCodec::source(60000, 40000, true));
  fx.file("images/shared.jpg", FakeCodec::source(50000, 30000, true));
  // Each taken name holds text naming itself, so any file replaced shows.
  for (const QString& name : taken)
    writeFile(fx.dest() + '/' + name, "the user's own " + name.toUtf8());
  Site& site = fx.choose({"en/pair1.html"});
  QStringList made;
  bustInto(site, fx.dest(), treatment, manual, &made);
  for (const QString& name : taken)
    QCOMPARE(readFile(fx.dest() + '/' + name), "the user's own " + name.toUtf8());
  made.sort();
  numbered.sort();
  QCOMPARE(made, numbered);
  // The page shows the run's pictures, by their numbered names.
  const QByteArray page = readFile(fx.dest() + "/en/pair1_2.html");
  // Removing both tags from a page holding nothing else leaves it empty.
  if (treatment == Treatment::Remove) {
    QCOMPARE(page, QByteArray());
    return;
  }
  QVERIFY2(page.contains("src=\"../images/feather_2.gif\""), page.constData());
  QVERIFY2(page.contains("src=../images/shared_2.jpg"), page.constData());
  if (treatment == Treatment::LowSrc)
    QVERIFY2(page.contains("LOWSRC=\"../images/feather_2_sm.jpg\""), page.constData());
  QCOMPARE(readFile(fx.dest() + "/images/feather_2.gif"),
           readFile(fx.site() + "/images/feather.gif"));
  // A second run knows its own files and writes no new name.
  const QStringList before = filesUnder(fx.dest());
  // The second run lists the same page on a Site of its own.
  Site again = chosenSite(fx.pages({"en/pair1.html"}));
  bustInto(again, fx.dest(), treatment, manual, &made);
  QCOMPARE(filesUnder(fx.dest()), before);
}

void TestSlimwell::anotherSitesRunKeepsItsFiles()
{
  QTemporaryDir root;
  const QString a = root.path() + "/site", b = root.path() + "/siteB", dest = root.path() + "/D";
  writeFile(a + "/pt-br/bind.html", "<img src=../images/httpd_logo.png>");
  // Both sites have images/httpd_logo.png at the same relative name, with different bases.
  writeFile(a + "/images/httpd_logo.png", FakeCodec::source(60000, 40000, true));
  writeFile(b + "/en/other.html", "<img src=../images/httpd_logo.png>");
  writeFile(b + "/images/httpd_logo.png", FakeCodec::source(70000, 45000, true));
  Site siteA = chosenSite({a + "/pt-br/bind.html"});
  bustInto(siteA, dest, Treatment::LowSrc, false);
  // Site A's files as its run left them.
  const QMap<QString, QByteArray> first = snapshot(dest, QString());

  Site siteB = chosenSite({b + "/en/other.html"});
  QStringList numbered;
  bustInto(siteB, dest, Treatment::LowSrc, false, &numbered);
  // Site A's files are as its run left them; site B's picture has its own.
  for (auto it = first.cbegin(); it != first.cend(); ++it)
    QCOMPARE(snapshot(dest, QString()).value(it.key()), it.value());
  // Site B's copy and low-source file take _2 names.
  QCOMPARE(numbered, (QStringList{"images/httpd_logo_2.png (beside images/httpd_logo.png)",
                                  "images/httpd_logo_2_sm.jpg (beside images/httpd_logo_sm.jpg)"}));
  QCOMPARE(
      readFile(dest + "/en/other.html"),
      QByteArray("<img src=../images/httpd_logo_2.png LOWSRC=\"../images/httpd_logo_2_sm.jpg\">"));
  // The low-source file was made from site B's picture, base 70000.
  QCOMPARE(firstLine(dest + "/images/httpd_logo_2_sm.jpg").left(10), QByteArray("base=70000"));

  // A copy of the destination made with its records still knows them: site
  // A run into it replaces its own files and makes no new name.
  const QString copy = root.path() + "/D-copy";
  // cp -a keeps extended attributes along with the files, and with them the records.
  QCOMPARE(QProcess::execute("cp", {"-a", dest, copy}), 0);
  const QStringList files = filesUnder(copy);
  Site siteA2 = chosenSite({a + "/pt-br/bind.html"});
  bustInto(siteA2, copy, Treatment::LowSrc, false, &numbered);
  // Site A's run knows its files in the copy and writes no numbered name.
  QCOMPARE(numbered, QStringList());
  QCOMPARE(filesUnder(copy), files);
}

void TestSlimwell::sourceChangedSinceListingIsLeftOut_data()
{
  QTest::addColumn<QString>("change");
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("why");
  const QString changed = "has been changed since the list was read";
  const QString replaced = "has been replaced by another file since the list was read";
  // append changes the file and keeps its identity; rewrite removes it and makes a new file;
  // overwrite truncates and writes in place.
  QTest::newRow("page edited in place") << "append"
                                        << "case.htm" << changed;
  QTest::newRow("page removed and written anew") << "rewrite"
                                                 << "case.htm" << replaced;
  QTest::newRow("picture edited in place") << "append"
                                           << "small.gif" << changed;
  QTest::newRow("picture written over in place as text") << "overwrite"
                                                         << "small.gif" << changed;
  QTest::newRow("picture removed and written anew as text") << "rewrite"
                                                            << "small.gif" << replaced;
}

void TestSlimwell::sourceChangedSinceListingIsLeftOut()
{
  QFETCH(QString, change);
  QFETCH(QString, file);
  QFETCH(QString, why);
  SiteFixture fx;
  fx.file("case.htm", "<img src=small.gif>");
  fx.file("small.gif", FakeCodec::source(1000, 1000));
  fx.file("img/banana.gif", FakeCodec::source(1000, 1000));
  Site& site = fx.choose({"case.htm"});
  const QString path = fx.site() + '/' + file;
  // For the page the added tag names banana.gif, which was never listed and must not be copied.
  const QByteArray added = file == "case.htm" ? "<img src=\"img/banana.gif\">" : "more bytes";
  // The file removed is held open until the run is over, so the system
  // cannot give its number to the new one: whether it would depends on what
  // other processes make meanwhile.
  QFile removed(path);
  // Appending keeps the inode, so the page or picture is changed, not replaced.
  if (change == "append") {
    QFile f(path);
    QVERIFY(f.open(QIODevice::Append));
    f.write(added);
  } else if (change == "overwrite") {
    const QByteArray was = readFile(path);
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(was + added);
  } else {
    // Opened before removal and held while the run goes on.
    QVERIFY(removed.open(QIODevice::ReadOnly));
    const QByteArray was = removed.readAll();
    QVERIFY(QFile::remove(path));
    writeFile(path, was + added);
  }
  FakeCodec codec;
  BustRun run(site, fx.dest(), Treatment::LowSrc, 20, &codec);
  QVERIFY(run.autoProcess(1));
  run.rewritePages();
  QCOMPARE(run.takeUnread(), QStringList());
  // A changed page is named among pages not written, a changed picture among those left out.
  const QStringList named = file == "case.htm" ? run.takePagesNotWritten() : run.takeLeftOut();
  QCOMPARE(named.size(), 1);
  QVERIFY2(named[0].contains(file) && named[0].contains(why), qPrintable(named[0]));
  QVERIFY(!QFile::exists(fx.dest() + '/' + file));
  QVERIFY(!QFile::exists(fx.dest() + "/img/banana.gif"));
}

void TestSlimwell::writeReplacesOnlyWhatItMadeFromTheSource_data()
{
  QTest::addColumn<QString>("there"); // what lies at the name when the write begins
  QTest::addColumn<bool>("replaced");
  QTest::newRow("nothing") << "nothing" << true;
  QTest::newRow("the same source's output") << "same record" << true;
  QTest::newRow("another source's output") << "other record" << false;
  QTest::newRow("a file without a record") << "no record" << false;
  QTest::newRow("a link to the same source's output") << "link" << false;
}

void TestSlimwell::writeReplacesOnlyWhatItMadeFromTheSource()
{
  QFETCH(QString, there);
  QFETCH(bool, replaced);
  QTemporaryDir root;
  const QString folder = root.path() + "/D";
  const QString path = folder + "/a.gif";
  // The record written with the file and compared with what lies at the name.
  const QByteArray record = "1:2:/site/a.gif";
  // Built on a folder not made yet; valid() holds all the same.
  Destination dest(folder, {});
  QVERIFY(dest.valid());
  // Writes "was there" at a name, with a record when value is not empty.
  const auto put = [&](const QString& at, const QByteArray& value) {
    writeFile(at, "was there");
    if (!value.isEmpty())
      QVERIFY(::setxattr(QFile::encodeName(at).constData(), "user.slimwell.source",
                         value.constData(), std::size_t(value.size()), 0) == 0);
  };
  // Put there after the name was judged free, as another program could.
  dest.setAfterCheck([&] {
    if (there == "same record")
      put(path, record);
    else if (there == "other record")
      put(path, "1:3:/siteB/a.gif");
    else if (there == "no record")
      put(path, QByteArray());
    else if (there == "link") {
      // link: b.gif carries the right record, but the name itself is a link to it.
      put(folder + "/b.gif", record);
      QVERIFY(QFile::link("b.gif", path));
    }
  });
  // Mode 0644 and the record to attach.
  const WriteResult w = dest.write(path, "new", 0644, QString::fromUtf8(record));
  QCOMPARE(bool(w), replaced);
  if (replaced) {
    QCOMPARE(readFile(path), QByteArray("new"));
    // origin reads the record back from the written file.
    QCOMPARE(dest.origin(path), QString::fromUtf8(record));
  } else {
    QCOMPARE(w.fault, WriteResult::Taken);
    QCOMPARE(readFile(path), QByteArray("was there"));
    // Nothing was added beside what was there: one file, or two with the link's target.
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).size(),
             there == "link" ? 2 : 1);
  }
}

void TestSlimwell::destinationThroughAnotherUsersLinkIsRefused_data()
{
  QTest::addColumn<bool>("asUser");   // run by the fixture user, else by the superuser
  QTest::addColumn<QString>("below"); // the destination under the link
  for (bool asUser : {false, true}) {
    const char* who = asUser ? "the user" : "the superuser";
    QTest::addRow("%s, the link chosen", who) << asUser << "";
    QTest::addRow("%s, a folder under the link", who) << asUser << "/out";
  }
}

void TestSlimwell::destinationThroughAnotherUsersLinkIsRefused()
{
  if (::geteuid() != 0)
    QSKIP("needs the superuser to give a link to a second user");
  QFETCH(bool, asUser);
  QFETCH(QString, below);
  constexpr uid_t kUser = 65533; // the wizard's user, who owns vdir
  SiteFixture fx;
  fx.file("p.htm", "<img src=a.gif>");
  fx.file("a.gif", FakeCodec::source(50000, 50000));
  // Others may enter the root.
  QVERIFY(::chmod(QFile::encodeName(fx.root.path()).constData(), 0755) == 0);
  // A folder every user may write, as /tmp is, and another user's link in
  // it to the wizard's user's own folder, which that user cannot write.
  const QString pub = fx.root.path() + "/pub", vdir = fx.root.path() + "/vdir";
  QVERIFY(QDir().mkpath(pub) && QDir().mkpath(vdir));
  // As in /tmp: anyone writes, only owners remove.
  QVERIFY(::chmod(QFile::encodeName(pub).constData(), 01777) == 0);
  // vdir belongs to the wizard's user in the user rows, else to root.
  QVERIFY(::chown(QFile::encodeName(vdir).constData(), asUser ? kUser : 0, 0) == 0);
  QVERIFY(QFile::link(vdir, pub + "/othdir"));
  // The link itself belongs to a third user, 65534.
  QVERIFY(::lchown(QFile::encodeName(pub + "/othdir").constData(), kOtherUser, kOtherGroup) == 0);
  const QString dest = pub + "/othdir" + below;

  const otherprocess::ChildAnswer child = otherprocess::inChild([&](QByteArray& text) {
    // Dropped to the wizard's user only in the user rows; status 2 on a failed drop.
    if (asUser &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kOtherGroup) != 0 || ::setuid(kUser) != 0))
      return 2;
    Site site;
    site.setPages(fx.pages({"p.htm"}));
    site.measureBase(true);
    FakeCodec codec;
    // The refusal text goes back to the parent as output.
    text = checkDestination(site, dest, Treatment::LowSrc).toUtf8();
    BustRun run(site, dest, Treatment::LowSrc, 20, &codec);
    // A run that succeeds, or stops without saying why, gives status 3.
    if (run.autoProcess() || run.takeStopError().isEmpty())
      return 3;
    return 0;
  });
  QCOMPARE(child.status, 0);
  // Refused with the writer's sentence: the link, where it leads, whose it is.
  const QString refusal = QString::fromUtf8(child.output);
  QVERIFY2(refusal.contains(QString("the link %1 leads to %2 and belongs to %3")
                                .arg(pub + "/othdir", vdir,
                                     QString::fromStdString(filecore::userName(kOtherUser)))),
           qPrintable(refusal));
  // Nothing was written into vdir.
  QVERIFY(QDir(vdir).isEmpty());
}

void TestSlimwell::pictureNamedFromSiblingFoldersCountsOnce()
{
  SiteFixture fx;
  fx.file("en/mod/core.html", "<img src=\"../../images/shared.gif\">");
  // The second name writes the same file with backslashes.
  fx.file("en/howto/cgi.html",
          "<img src=../../images/shared.gif><img src=..\\..\\images\\shared.gif>");
  fx.file("images/shared.gif", FakeCodec::source(40000, 40000, true));
  Site& site = fx.choose({"en/mod/core.html", "en/howto/cgi.html"});
  // Listed once, under the first page in sorted order.
  // Pages of several folders are listed with their folders under the root.
  QCOMPARE(listText(site),
           QString("en/howto/cgi.html[P]\n  ../../images/shared.gif[M]\nen/mod/core.html[P]"));
  // Both pages plus the picture's 40000 bytes, counted once.
  const qint64 pages = QFileInfo(fx.site() + "/en/mod/core.html").size() +
                       QFileInfo(fx.site() + "/en/howto/cgi.html").size();
  QCOMPARE(site.measureBase(false), pages + 40000);
  // Both pages name the one copy.
  FakeCodec codec;
  BustRun run(site, fx.dest(), Treatment::LowSrc, 20, &codec);
  QVERIFY(run.autoProcess(1));
  run.rewritePages();
  QCOMPARE(run.takeErrors(), QStringList());
  QCOMPARE(
      readFile(fx.dest() + "/en/mod/core.html"),
      QByteArray("<img src=\"../../images/shared.gif\" LOWSRC=\"../../images/shared_sm.jpg\">"));
  QVERIFY(QFile::exists(fx.dest() + "/images/shared_sm.jpg"));
}

void TestSlimwell::pagesNameNoNumberedCopyThatWasLeftOut()
{
  SiteFixture fx;
  fx.file("p.htm", "<img src=a.gif><img src=b.gif>");
  fx.file("a.gif", FakeCodec::source(1000, 1000));
  fx.file("b.gif", FakeCodec::source(1000, 1000));
  // The user's own files at both names: the copies take numbered names.
  writeFile(fx.dest() + "/a.gif", "the user's");
  writeFile(fx.dest() + "/b.gif", "the user's");
  Site& site = fx.choose({"p.htm"});
  // a.gif changes after the list was read: it is left out.
  writeFile(fx.site() + "/a.gif", FakeCodec::source(1000, 1200));
  FakeCodec codec;
  BustRun run(site, fx.dest(), Treatment::LowSrc, 20, &codec);
  QVERIFY(run.autoProcess(1));
  run.rewritePages();
  QCOMPARE(run.takeLeftOut().size(), 1);
  // The page names the numbered copy that was made, and no copy that is not there.
  QVERIFY(!QFileInfo::exists(fx.dest() + "/a_2.gif"));
  QVERIFY(QFileInfo::exists(fx.dest() + "/b_2.gif"));
  // Both pictures are under the threshold, so no LOWSRC; only b.gif's name changes.
  QCOMPARE(readFile(fx.dest() + "/p.htm"), QByteArray("<img src=a.gif><img src=b_2.gif>"));
}

void TestSlimwell::pictureSharedByPagesOfOtherDepthsIsNamedFromEach_data()
{
  QTest::addColumn<Treatment>("treatment");
  QTest::addColumn<QString>("taken"); // a file of the user's in the destination first
  QTest::newRow("low source") << Treatment::LowSrc << QString();
  QTest::newRow("low source, its plain name taken") << Treatment::LowSrc << "images/shared_sm.jpg";
  QTest::newRow("low source, the copy's name taken") << Treatment::LowSrc << "images/shared.gif";
  QTest::newRow("replace") << Treatment::Replace << QString();
  QTest::newRow("replace, its plain name taken") << Treatment::Replace << "images/shared.jpg";
}

void TestSlimwell::pictureSharedByPagesOfOtherDepthsIsNamedFromEach()
{
  QFETCH(Treatment, treatment);
  QFETCH(QString, taken);
  SiteFixture fx;
  // The deeper page comes first in sorted order: the picture is listed
  // under it, by its name from there.
  fx.file("en/howto/cgi.html", "<img src=\"../../images/shared.gif\">");
  fx.file("en/pair.html", "<img src=\"../images/shared.gif\">");
  fx.file("images/shared.gif", FakeCodec::source(40000, 40000, true));
  // The taken file is written before the run, with its folder.
  if (!taken.isEmpty()) {
    QVERIFY(QDir().mkpath(fx.dest() + "/images"));
    writeFile(fx.dest() + '/' + taken, "the user's");
  }
  Site& site = fx.choose({"en/pair.html", "en/howto/cgi.html"});
  FakeCodec codec;
  BustRun run(site, fx.dest(), treatment, 20, &codec);
  QVERIFY(run.autoProcess(1));
  run.rewritePages();
  QCOMPARE(run.takePagesNotWritten(), QStringList());
  // Every name each page holds leads, from that page's folder, to a file
  // this run made in the destination.
  static const QRegularExpression value(QStringLiteral("(?:src|SRC|lowsrc|LOWSRC)=\"([^\"]*)\""));
  for (const QString page : {"en/pair.html", "en/howto/cgi.html"}) {
    const QString text = QString::fromUtf8(readFile(fx.dest() + '/' + page));
    const QString folder = QFileInfo(fx.dest() + '/' + page).absolutePath();
    int names = 0;
    for (auto it = value.globalMatch(text); it.hasNext(); ++names) {
      // Each name resolved from its page's folder in dest must be a file the run made, not the
      // user's.
      const QString to = QDir::cleanPath(folder + '/' + it.next().captured(1));
      QVERIFY2(to.startsWith(fx.dest() + '/') && QFileInfo(to).isFile() &&
                   readFile(to) != "the user's",
               qPrintable(page + ": " + text));
    }
    // LowSrc gives src and LOWSRC per page; Replace gives only src.
    QCOMPARE(names, treatment == Treatment::LowSrc ? 2 : 1);
  }
}
