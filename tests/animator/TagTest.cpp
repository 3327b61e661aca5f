// The applet tag: building, reading, the two together, and the files an
// animation copies and previews with.
#include "TestEnvironment.h"

#include "animator/AnimFiles.h"
#include "animator/AppletTag.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace animator;

namespace {

// Tests the applet tag builder and reader, and the file copier behind them. Settings go through
// BuildImageList and BuildAppletTag, and the resulting text comes back through ReadAppletTag with
// a ReadContext that gives the page's path and a test for which files exist. SideFileReference,
// TagProblem and SavedFileProblem are also checked on their own. The copy tests build real
// folders, links and owners under a QTemporaryDir, then compare the CopyResult counts, same-name
// list and failures with the bytes on disk. Tests that need root skip themselves, and the last
// test clears and refills the shared class-file folder; crlf is the break the builder puts between
// tag lines.
const QString crlf = QStringLiteral("\r\n");

// Two frames with backslashed drive-letter paths and no captions, on otherwise reset settings; in
// list mode 0 they are written as a.gif and b.gif alone.
AnimationSettings twoFrames()
{
  AnimationSettings s;
  s.frames = {{"C:\\web\\img\\a.gif", ""}, {"C:\\web\\img\\b.gif", ""}};
  return s;
}

// Files that "exist" for the reader.
ReadContext contextWith(const QString& base, const QStringList& existing)
{
  ReadContext c;
  c.baseFile = base;
  // The set is captured by value, so the lambda stays valid after the caller's list is gone;
  // fileExists answers true only for paths given here exactly.
  const QSet<QString> files(existing.cbegin(), existing.cend());
  c.fileExists = [files](const QString& p) { return files.contains(p); };
  return c;
}

QStringList frameFiles(const AnimationSettings& s)
{
  QStringList out;
  for (const FrameInfo& f : s.frames)
    out << f.imageFile;
  return out;
}

QStringList frameCaptions(const AnimationSettings& s)
{
  QStringList out;
  for (const FrameInfo& f : s.frames)
    out << f.caption;
  return out;
}

// Parent folders are made first, so rows can name files several levels deep. A failed open records
// a test failure, but QVERIFY only returns from this helper, so the caller goes on.
void writeFile(const QString& path, const QByteArray& bytes)
{
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// A file that cannot be opened reads as an empty array, so a check on a missing copy fails by
// comparison instead of crashing.
QByteArray readFile(const QString& path)
{
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The saved tag with path as background and soundtrack: both are written
// as written, by the same rule.
QString sideFilesInTag(const QString& path, const QString& savedFile, const QString& written)
{
  // List mode 3 is used because it is the mode a saved file writes; the frames only fill the tag.
  AnimationSettings s = twoFrames();
  s.backImage = path;
  s.soundtrack = path;
  const QString tag = BuildAppletTag(s, BuildImageList(s, 3, QString()), savedFile);
  // QVERIFY expands to a plain return, which will not compile in a function returning QString, so
  // the checks run inside a void lambda called on the spot.
  [&] {
    QVERIFY2(tag.contains("<param name=\"background\" value=\"" + written + "\">"),
             qPrintable(tag));
    QVERIFY2(tag.contains("<param name=\"soundtrack\" value=\"" + written + "\">"),
             qPrintable(tag));
  }();
  return tag;
}

} // namespace

// QtTest runs the private slots in the order declared, calling each *_data slot before its test
// once per row.
class TestAppletTag : public QObject {
  Q_OBJECT

private slots:
  void workedExampleIsByteExact();
  void optionalLines_data();
  void optionalLines();
  void sideFileReferences_data();
  void sideFileReferences();
  void sideFilesByRealPaths_data();
  void sideFilesByRealPaths();
  void sideFilesOfALinkedFile_data();
  void sideFilesOfALinkedFile();
  void imageListModes_data();
  void imageListModes();
  void valuesAreEscaped();
  void problemsRefused_data();
  void problemsRefused();
  void savedFileProblems_data();
  void savedFileProblems();

  void readerTable_data();
  void readerTable();
  void readerSkipsCommentsScriptsAndText();
  void noAppletReadsNothing();
  void fontsAreReadBack();
  void roundTrip();
  void savedTextEncodings();

  void copyCounts_data();
  void copyCounts();
  void copyNeverOverwritesItsSource();
  void copyReportsFailures();
  void copyThroughLinks_data();
  void copyThroughLinks();
  void copyForAnotherUser();
  void previewPageBytes();
  void classFilesWrittenWhenMissingOrDifferent();
};

void TestAppletTag::workedExampleIsByteExact()
{
  const AnimationSettings s = twoFrames();
  // Reset settings give width 600, height 200, pause 500, end delay 0 and bounce true. With no
  // captions there is no captionlist or font line, and the last line carries no trailing break.
  const QString expected = "<applet code=\"vexanim\" width=600 height=200>" + crlf +
                           "<param name=\"imagelist\" value=\"a.gif,b.gif\">" + crlf +
                           "<param name=\"move\" value=\"0,0\">" + crlf +
                           "<param name=\"pause\" value=\"500\">" + crlf +
                           "<param name=\"enddelay\" value=\"0\">" + crlf +
                           "<param name=\"bounce\" value=\"true\">" + crlf + "</applet>";
  QCOMPARE(BuildAppletTag(s, BuildImageList(s, 0, QString())), expected);
}

void TestAppletTag::optionalLines_data()
{
  QTest::addColumn<QString>("change");
  QTest::addColumn<QStringList>("present");
  QTest::addColumn<QStringList>("absent");

  // Three frames with only the middle one captioned give "|hello|": one slot per frame joined by
  // bars, the empty ones included.
  QTest::newRow("caption on the middle frame")
      << "caption"
      << QStringList{"<param name=\"captionlist\" value=\"|hello|\">",
                     "<param name=\"fontname\" value=\"Helvetica\">",
                     "<param name=\"fontsize\" value=\"16\">",
                     "<param name=\"fontstyle\" value=\"0\">"}
      << QStringList{};
  QTest::newRow("moving frames write no captions")
      << "caption+speed" << QStringList{"<param name=\"move\" value=\"5,0\">"}
      << QStringList{"captionlist", "fontname", "fontsize", "fontstyle"};
  // What is written decides: directions that say no movement write 0,0
  // whatever a speed box holds, and the captions go with it.
  QTest::newRow("speeds typed, no movement chosen: captions written")
      << "caption+idle speeds"
      << QStringList{"<param name=\"move\" value=\"0,0\">",
                     "<param name=\"captionlist\" value=\"|hello|\">",
                     "<param name=\"fontname\" value=\"Helvetica\">"}
      << QStringList{};
  // Backward negates the typed speed, so a speed of 0 is written as -0, yet it still counts as
  // standing still and the captions are kept.
  QTest::newRow("a direction with speed 0 stands still: captions written")
      << "caption+zero speed" << QStringList{"<param name=\"move\" value=\"0,-0\">", "captionlist"}
      << QStringList{};
  QTest::newRow("right to left") << "rtl" << QStringList{"<param name=\"move\" value=\"-3,0\">"}
                                 << QStringList{};
  QTest::newRow("bottom to top") << "btt" << QStringList{"<param name=\"move\" value=\"0,-4\">"}
                                 << QStringList{};
  // Edge 1 writes bounce false; bgHex gains a leading #; both side files are named alone because
  // no saved file is given to this builder call.
  QTest::newRow("disappear, repeat, colour, files")
      << "extras"
      << QStringList{"<param name=\"bounce\" value=\"false\">",
                     "<param name=\"repeat\" value=\"0\">", "<param name=\"bg\" value=\"#FF8000\">",
                     "<param name=\"background\" value=\"tile.gif\">",
                     "<param name=\"soundtrack\" value=\"tune.au\">"}
      << QStringList{};
  // Edge -1 also writes bounce false but drops the colour, repeat and both side files.
  QTest::newRow("no colour, no edge item")
      << "none" << QStringList{"<param name=\"bounce\" value=\"false\">"}
      << QStringList{"bg", "repeat", "background", "soundtrack"};
  // Index -1 for font name and style leaves those two lines out, but fontsize is still written
  // alongside the captions.
  QTest::newRow("no font items selected")
      << "caption+nofont" << QStringList{"captionlist", "fontsize"}
      << QStringList{"fontname", "fontstyle"};
}

void TestAppletTag::optionalLines()
{
  QFETCH(QString, change);
  QFETCH(QStringList, present);
  QFETCH(QStringList, absent);
  AnimationSettings s = twoFrames();
  // The inserted middle frame makes three, so the caption slots around it show as empty bars.
  s.frames.insert(1, {"/web/img/m.gif", ""});
  if (change.startsWith("caption"))
    s.frames[1].caption = "hello";
  if (change == "caption+speed") {
    s.horizDirection = AnimationSettings::Forward;
    s.horizSpeed = "5";
  }
  if (change == "caption+idle speeds") {
    s.horizSpeed = "5";
    s.vertSpeed = "7";
  }
  if (change == "caption+zero speed") {
    s.vertDirection = AnimationSettings::Backward;
    s.vertSpeed = "0";
  }
  if (change == "caption+nofont") {
    s.fontNameIndex = -1;
    s.fontStyle = -1;
  }
  if (change == "rtl") {
    s.horizDirection = AnimationSettings::Backward;
    s.horizSpeed = "3";
  }
  if (change == "btt") {
    s.vertDirection = AnimationSettings::Backward;
    s.vertSpeed = "4";
  }
  if (change == "extras") {
    s.edge = 1;
    s.repeat = "0";
    s.bgHex = "FF8000";
    s.backImage = "/pics/tile.gif";
    s.soundtrack = "C:\\snd\\tune.au";
  }
  if (change == "none")
    s.edge = -1;
  const QString tag = BuildAppletTag(s, BuildImageList(s, 0, QString()));
  for (const QString& p : present)
    QVERIFY2(tag.contains(p), qPrintable(p + "\n" + tag));
  for (const QString& a : absent)
    QVERIFY2(!tag.contains("\"" + a + "\""), qPrintable(a + "\n" + tag));
  QVERIFY(tag.endsWith(crlf + "</applet>"));
}

void TestAppletTag::sideFileReferences_data()
{
  QTest::addColumn<QString>("path");
  QTest::addColumn<QString>("savedFile");
  QTest::addColumn<QString>("written");
  QTest::newRow("beside the saved file") << "/web/anims/tile.gif"
                                         << "/web/anims/my.jas"
                                         << "tile.gif";
  QTest::newRow("below it") << "/web/anims/media/snd/tune.au"
                            << "/web/anims/my.jas"
                            << "media/snd/tune.au";
  QTest::newRow("elsewhere: the name alone") << "/web/pics/tile.gif"
                                             << "/web/anims/my.jas"
                                             << "tile.gif";
  // The folder test is by whole path parts: anims2 is not inside anims, so only the name is
  // written.
  QTest::newRow("a folder that only starts alike") << "/web/anims2/tile.gif"
                                                   << "/web/anims/my.jas"
                                                   << "tile.gif";
  // The path is cleaned before the test, so anims/../pics lands in pics and falls back to the name
  // alone.
  QTest::newRow("dots that climb out") << "/web/anims/../pics/tile.gif"
                                       << "/web/anims/my.jas"
                                       << "tile.gif";
  QTest::newRow("no saved file: the name alone") << "/web/anims/media/tile.gif"
                                                 << ""
                                                 << "tile.gif";
  QTest::newRow("a name read from an older file") << "tile.gif"
                                                  << "/web/anims/my.jas"
                                                  << "tile.gif";
}

void TestAppletTag::sideFileReferences()
{
  QFETCH(QString, path);
  QFETCH(QString, savedFile);
  QFETCH(QString, written);
  QCOMPARE(SideFileReference(path, savedFile), written);
  sideFilesInTag(path, savedFile, written);
}

// On disk, with links: the saved file in anims/, where media leads to the
// folder store/ outside it and deep to anims/keep/inner. A side file is
// named by the way from the saved file's folder that leads to the same real
// file, however the user reached it; the background and the soundtrack alike.
void TestAppletTag::sideFilesByRealPaths_data()
{
  // Typed paths are relative to the temporary root; the link and folder layout is built in the
  // test.
  QTest::addColumn<QString>("typed"); // from the test folder
  QTest::addColumn<QString>("written");
  QTest::newRow("real path in a linked folder") << "store/tune.au"
                                                << "media/tune.au";
  QTest::newRow("real path, a folder below it") << "store/snd/x.au"
                                                << "media/snd/x.au";
  QTest::newRow("real path, blanks and a hash") << "store/m tile #1.au"
                                                << "media/m tile #1.au";
  QTest::newRow("through the link, dots that stay inside") << "anims/media/snd/../tune.au"
                                                           << "media/tune.au";
  QTest::newRow("through the link as typed") << "anims/media/tune.au"
                                             << "media/tune.au";
  // "deep/.." is anims/keep, not anims: the name typed leads elsewhere.
  QTest::newRow("dots after a link") << "anims/deep/../tune.au"
                                     << "keep/tune.au";
  QTest::newRow("beside the file") << "anims/tune.au"
                                   << "tune.au";
  // pics is neither under anims nor reached by a link inside it, so only x.au is written.
  QTest::newRow("no way leads there: the name alone") << "pics/x.au"
                                                      << "x.au";
}

void TestAppletTag::sideFilesByRealPaths()
{
  QFETCH(QString, typed);
  QFETCH(QString, written);
  QTemporaryDir dir;
  const QString root = dir.path();
  for (const char* f :
       {"store/tune.au", "store/snd/x.au", "store/m tile #1.au", "anims/keep/tune.au",
        "anims/keep/inner/i.au", "anims/tune.au", "pics/x.au"})
    writeFile(root + "/" + f, f);
  QVERIFY(QFile::link(root + "/store", root + "/anims/media"));
  QVERIFY(QFile::link(root + "/anims/keep/inner", root + "/anims/deep"));
  const QString jas = root + "/anims/my.jas";
  const QString path = root + "/" + typed;
  QCOMPARE(SideFileReference(path, jas), written);
  const QString tag = sideFilesInTag(path, jas, written);
  // Read back against the saved file, both lead to the file chosen.
  const auto read =
      ReadAppletTag(tag, {jas, [](const QString& p) { return QFileInfo::exists(p); }});
  QVERIFY(read.has_value());
  // Only rows whose reference leads back to the chosen file are checked: either it holds a folder
  // part, or the file sits directly in anims. For pics/x.au the bare name would be looked up
  // beside my.jas, where no x.au exists.
  const bool found = written.contains('/') || QFileInfo(path).canonicalPath() ==
                                                  QFileInfo(root + "/anims").canonicalFilePath();
  if (found) {
    // Canonical paths are compared because the reader may return the path through the link rather
    // than the real one.
    QCOMPARE(QFileInfo(read->soundtrack).canonicalFilePath(), QFileInfo(path).canonicalFilePath());
    QCOMPARE(QFileInfo(read->backImage).canonicalFilePath(), QFileInfo(path).canonicalFilePath());
  }
}

// A saved file that is a link is written through to its target: the side
// files are named from the target's folder and found again whether the file
// is opened by the link or by its real path. A file written earlier from the
// link's folder is still read beside the link.
void TestAppletTag::sideFilesOfALinkedFile_data()
{
  QTest::addColumn<QString>("link");   // the name saved to, a link...
  QTest::addColumn<QString>("target"); // ...to this file
  QTest::addColumn<QString>("media");  // the side file
  QTest::addColumn<QString>("written");
  QTest::addColumn<bool>("made");             // whether the target exists before the save
  QTest::addColumn<QStringList>("foundFrom"); // names opened that find it
  QTest::newRow("the media beside the target")
      << "b/three.jas"
      << "a/three.jas"
      << "a/media/tile.gif"
      << "media/tile.gif" << true << QStringList{"b/three.jas", "a/three.jas"};
  // Side files are named from the target's folder, else: a/media sits beside the link but is
  // written as ../a/media/tile.gif.
  QTest::newRow("the media beside the link")
      << "a/six.jas"
      << "else/six.jas"
      << "a/media/tile.gif"
      << "../a/media/tile.gif" << true << QStringList{"a/six.jas", "else/six.jas"};
  QTest::newRow("the media beside the target, the link in another folder")
      << "a/six.jas"
      << "else/six.jas"
      << "else/media/tile.gif"
      << "media/tile.gif" << true << QStringList{"a/six.jas", "else/six.jas"};
  // The bare name is written, and no opened name finds it again, so foundFrom is empty.
  QTest::newRow("the media elsewhere: the name alone") << "a/six.jas"
                                                       << "else/six.jas"
                                                       << "other/tile.gif"
                                                       << "tile.gif" << true << QStringList{};
  // With made false the link dangles at save time; the rule still names the media from the
  // target's folder, and no read is checked.
  QTest::newRow("the target not made yet") << "b/new.jas"
                                           << "a/new.jas"
                                           << "a/media/tile.gif"
                                           << "media/tile.gif" << false << QStringList{};
}

void TestAppletTag::sideFilesOfALinkedFile()
{
  QFETCH(QString, link);
  QFETCH(QString, target);
  QFETCH(QString, media);
  QFETCH(QString, written);
  QFETCH(bool, made);
  QFETCH(QStringList, foundFrom);
  QTemporaryDir dir;
  // The temporary path may itself pass through a link. The expected reads are built as
  // cleanPath(root + media), so root must already be the real path.
  const QString root = QFileInfo(dir.path()).canonicalFilePath();
  writeFile(root + "/" + media, "GIF89a");
  QVERIFY(QDir().mkpath(QFileInfo(root + "/" + link).absolutePath()));
  QVERIFY(QDir().mkpath(QFileInfo(root + "/" + target).absolutePath()));
  if (made)
    writeFile(root + "/" + target, "<applet>");
  // The link is made last, after its folder exists; for rows without a made target it points at
  // nothing.
  QVERIFY(QFile::link(root + "/" + target, root + "/" + link));
  const QString tag = sideFilesInTag(root + "/" + media, root + "/" + link, written);
  for (const QString& opened : foundFrom) {
    const auto read = ReadAppletTag(
        tag, {root + "/" + opened, [](const QString& p) { return QFileInfo::exists(p); }});
    QVERIFY(read.has_value());
    QCOMPARE(read->backImage, QDir::cleanPath(root + "/" + media));
    QCOMPARE(read->soundtrack, QDir::cleanPath(root + "/" + media));
  }
  // As an older save wrote it, from the link's folder: found by the link.
  const QString older = QString(tag).replace(
      "value=\"" + written + "\"",
      "value=\"" +
          QDir(QFileInfo(root + "/" + link).absolutePath()).relativeFilePath(root + "/" + media) +
          "\"");
  // Among the rows shown, only the second (link in a, media in a/media) gives a reference without
  // ../, so only it runs the older-file read. The others would name a path outside the link's
  // folder.
  if (!older.contains("value=\"../")) {
    const auto read = ReadAppletTag(
        older, {root + "/" + link, [](const QString& p) { return QFileInfo::exists(p); }});
    QVERIFY(read.has_value());
    QCOMPARE(read->backImage, QDir::cleanPath(root + "/" + media));
  }
}

void TestAppletTag::imageListModes_data()
{
  QTest::addColumn<int>("mode");
  QTest::addColumn<QString>("folder");
  QTest::addColumn<QString>("expected");
  QTest::newRow("file names") << 0 << ""
                              << "a.gif,b.gif";
  QTest::newRow("other folder") << 1 << "img/"
                                << "img/a.gif,img/b.gif";
  QTest::newRow("other folder, nothing typed") << 1 << ""
                                               << "a.gif,b.gif";
  // In mode 2 the folder column holds the document's path: from C:\web\pages the frames in
  // C:\web\img are ../img/a.gif.
  QTest::newRow("relative") << 2 << "C:\\web\\pages\\index.htm"
                            << "../img/a.gif,../img/b.gif";
  // Relative mode with no document falls back to file URLs, as in mode 3; the drive letter is
  // written as C|.
  QTest::newRow("relative, unsaved document")
      << 2 << ""
      << "file:///C|/web/img/a.gif,file:///C|/web/img/b.gif";
  QTest::newRow("saved file") << 3 << ""
                              << "file:///C|/web/img/a.gif,file:///C|/web/img/b.gif";
}

void TestAppletTag::imageListModes()
{
  QFETCH(int, mode);
  QFETCH(QString, folder);
  QFETCH(QString, expected);
  QCOMPARE(BuildImageList(twoFrames(), mode, folder), expected);
  // Settings without frames give an empty list in every mode.
  QCOMPARE(BuildImageList(AnimationSettings(), mode, folder), QString());
}

void TestAppletTag::valuesAreEscaped()
{
  AnimationSettings s = twoFrames();
  s.frames[0].caption = "Say \"hi\" <now> & go";
  s.repeat = "2";
  const QString tag = BuildAppletTag(s, BuildImageList(s, 0, QString()));
  // The trailing bar is the empty slot of the second frame. & is written as &amp; so the other
  // escapes are not doubled.
  QVERIFY(tag.contains("value=\"Say &quot;hi&quot; &lt;now&gt; &amp; go|\""));
  const auto read = ReadAppletTag(tag, contextWith("/w/p.htm", {"/w/a.gif", "/w/b.gif"}));
  QVERIFY(read);
  QCOMPARE(frameCaptions(*read), (QStringList{"Say \"hi\" <now> & go", ""}));
}

void TestAppletTag::problemsRefused_data()
{
  QTest::addColumn<QString>("width");
  QTest::addColumn<QString>("file");
  QTest::addColumn<QString>("caption");
  QTest::addColumn<QString>("problem");
  // The comma is in a folder, not the file name, and is allowed here.
  QTest::newRow("fine") << "600"
                        << "/a/b,c/x.gif"
                        << "a b"
                        << "";
  QTest::newRow("comma in file name") << "600"
                                      << "/a/x,y.gif"
                                      << ""
                                      << "holds \",\"";
  QTest::newRow("bar in caption") << "600"
                                  << "/a/x.gif"
                                  << "a|b"
                                  << "holds \"|\"";
  QTest::newRow("blank in width") << "6 00"
                                  << "/a/x.gif"
                                  << ""
                                  << "no blanks";
  QTest::newRow("quote in width") << "6\""
                                  << "/a/x.gif"
                                  << ""
                                  << "no blanks";
  QTest::newRow("> in width") << "6>"
                              << "/a/x.gif"
                              << ""
                              << "no blanks";
  QTest::newRow("empty width") << ""
                               << "/a/x.gif"
                               << ""
                               << "must be given";
  // The = check is its own message, distinct from the blank, quote and > one.
  QTest::newRow("= in width") << "height=5"
                              << "/a/x.gif"
                              << ""
                              << "\"=\"";
}

void TestAppletTag::problemsRefused()
{
  QFETCH(QString, width);
  QFETCH(QString, file);
  QFETCH(QString, caption);
  QFETCH(QString, problem);
  AnimationSettings s;
  s.width = width;
  s.frames = {{file, caption}};
  const QString found = TagProblem(s);
  if (problem.isEmpty())
    QCOMPARE(found, QString());
  else
    QVERIFY2(found.contains(problem), qPrintable(found));
}

void TestAppletTag::savedFileProblems_data()
{
  QTest::addColumn<QString>("file");
  QTest::addColumn<bool>("refused");
  QTest::newRow("plain") << "/a/b c/x.gif" << false;
  QTest::newRow("comma in folder") << "/a/b,c/x.gif" << true;
  QTest::newRow("bar in folder") << "/a/b|c/x.gif" << true;
}

// The saved file's image list holds whole file URLs: whatever does not read
// back as the same frame is refused rather than lost on the next open.
void TestAppletTag::savedFileProblems()
{
  QFETCH(QString, file);
  QFETCH(bool, refused);
  AnimationSettings s;
  // The second frame's caption shows whether the first URL split or shifted the lists on reading.
  s.frames = {{file, QString()}, {"/a/y.gif", "second"}};
  ReadContext context;
  // Every path is said to exist, so no frame is dropped for being missing and only the written
  // text decides what is read.
  context.fileExists = [](const QString&) { return true; };
  const auto read = ReadAppletTag(BuildAppletTag(s, BuildImageList(s, 3, QString())), context);
  QVERIFY(read.has_value());
  const bool readsBack = read->frames.size() == 2 && read->frames.at(0).imageFile == file &&
                         read->frames.at(1).caption == "second";
  QCOMPARE(readsBack, !refused);
  // SavedFileProblem must refuse exactly the files that do not read back.
  QCOMPARE(!SavedFileProblem(s).isEmpty(), refused);
}

void TestAppletTag::readerTable_data()
{
  QTest::addColumn<QString>("text");
  QTest::addColumn<QStringList>("existing");
  QTest::addColumn<QStringList>("frames");
  QTest::addColumn<QStringList>("captions");
  // The summary reads width,height|hdir,hspeed,vdir,vspeed|pause|edge; only the part after -> is
  // compared.
  QTest::addColumn<QString>("summary"); // width,height,hdir,hspeed,vdir,vspeed,pause,edge

  const QString base = "/site/pages/index.htm";
  // Tag, attribute and param names are matched in any case; the text's own CRLF between tags does
  // no harm.
  QTest::newRow("capitals")
      << "<APPLET CODE=\"vexanim\" WIDTH=320 HEIGHT=90>\r\n<PARAM NAME=\"IMAGELIST\" "
         "VALUE=\"a.gif\">\r\n<Param Name=\"Pause\" Value=\"250\"></APPLET>"
      << QStringList{"/site/pages/a.gif"} << QStringList{"/site/pages/a.gif"} << QStringList{""}
      << "320,200->320,90|0,0,0,0|250|0";
  // Captions met before any image list are dropped; the frames get empty captions.
  QTest::newRow("captions before images get none")
      << "<applet code=vexanim width=1 height=2><param name=captionlist value=\"x|y\">"
         "<param name=imagelist value=\"a.gif,b.gif\"></applet>"
      << QStringList{"/site/pages/a.gif", "/site/pages/b.gif"}
      << QStringList{"/site/pages/a.gif", "/site/pages/b.gif"} << QStringList{"", ""}
      << "1,2|0,0,0,0|0|0";
  // A frame whose file does not exist is removed with its caption, so G goes and A and C stay
  // paired.
  QTest::newRow("missing file takes its caption along")
      << "<applet code=vexanim width=1 height=2><param name=imagelist "
         "value=\"a.gif,gone.gif,c.gif\">"
         "<param name=captionlist value=\"A|G|C\"></applet>"
      << QStringList{"/site/pages/a.gif", "/site/pages/c.gif"}
      << QStringList{"/site/pages/a.gif", "/site/pages/c.gif"} << QStringList{"A", "C"}
      << "1,2|0,0,0,0|0|0";
  // The second applet's images come first; width, height and pause come from the first applet.
  QTest::newRow("two applets: later images first, first applet's values win")
      << "<applet code=vexanim width=10 height=20><param name=imagelist value=\"one.gif\">"
         "<param name=pause value=\"100\"></applet>\r\n"
         "<applet code=vexanim width=30 height=40><param name=imagelist value=\"two.gif\">"
         "<param name=pause value=\"900\"></applet>"
      << QStringList{"/site/pages/one.gif", "/site/pages/two.gif"}
      << QStringList{"/site/pages/two.gif", "/site/pages/one.gif"} << QStringList{"", ""}
      << "10,20|0,0,0,0|100|0";
  QTest::newRow("file URLs and relative references")
      << "<applet code=vexanim width=1 height=2><param name=imagelist "
         "value=\"file:///pics/x.gif,../img/y.gif\"></applet>"
      << QStringList{"/pics/x.gif", "/site/img/y.gif"}
      << QStringList{"/pics/x.gif", "/site/img/y.gif"} << QStringList{"", ""} << "1,2|0,0,0,0|0|0";
  // A negative horizontal number reads as direction 2 with speed 3, a positive vertical one as
  // direction 1 with speed 7.
  QTest::newRow("move right to left, down")
      << "<applet code=vexanim width=1 height=2><param name=move value=\"-3,7\"></applet>"
      << QStringList{} << QStringList{} << QStringList{} << "1,2|2,3,1,7|0|0";
  // A move that is not two integers leaves all four direction fields at zero.
  QTest::newRow("move not two integers")
      << "<applet code=vexanim width=1 height=2><param name=move value=\"4,x\"></applet>"
      << QStringList{} << QStringList{} << QStringList{} << "1,2|0,0,0,0|0|0";
  QTest::newRow("move one number")
      << "<applet code=vexanim width=1 height=2><param name=move value=\"4\"></applet>"
      << QStringList{} << QStringList{} << QStringList{} << "1,2|0,0,0,0|0|0";
  // The second applet's "no" is ignored because the first applet's value wins, so the edge stays
  // 0.
  QTest::newRow("bounce any case, else disappear")
      << "<applet code=vexanim width=1 height=2><param name=bounce value=\"TRUE\"></applet>"
         "<applet><param name=bounce value=\"no\"></applet>"
      << QStringList{} << QStringList{} << QStringList{} << "1,2|0,0,0,0|0|0";
  QTest::newRow("disappear")
      << "<applet code=vexanim width=1 height=2><param name=bounce value=\"no\"></applet>"
      << QStringList{} << QStringList{} << QStringList{} << "1,2|0,0,0,0|0|1";
  // Entities are decoded in both the image list and the caption list before use.
  QTest::newRow("escapes decoded")
      << "<applet code=vexanim width=1 height=2><param name=imagelist value=\"a&amp;b.gif\">"
         "<param name=captionlist value=\"&quot;x&gt;&quot;\"></applet>"
      << QStringList{"/site/pages/a&b.gif"} << QStringList{"/site/pages/a&b.gif"}
      << QStringList{"\"x>\""} << "1,2|0,0,0,0|0|0";
}

void TestAppletTag::readerTable()
{
  QFETCH(QString, text);
  QFETCH(QStringList, existing);
  QFETCH(QStringList, frames);
  QFETCH(QStringList, captions);
  QFETCH(QString, summary);
  const auto s = ReadAppletTag(text, contextWith("/site/pages/index.htm", existing));
  QVERIFY(s);
  QCOMPARE(frameFiles(*s), frames);
  QCOMPARE(frameCaptions(*s), captions);
  const QString got = QStringList{s->width + "," + s->height,
                                  QString("%1,%2,%3,%4")
                                      .arg(s->horizDirection)
                                      .arg(s->horizSpeed)
                                      .arg(s->vertDirection)
                                      .arg(s->vertSpeed),
                                  s->betweenFrames, QString::number(s->edge)}
                          .join("|");
  // The first row names the width the reset gives, then the one read.
  QCOMPARE(got, summary.contains("->") ? summary.section("->", 1) : summary);
}

void TestAppletTag::readerSkipsCommentsScriptsAndText()
{
  // Only the last applet is real. The commented applet, the param in the script, the one inside a
  // title attribute and the bare < in text must all be skipped, and the quoted > inside a value
  // must not end its tag.
  const QString page =
      "<html><!-- <applet code=vexanim width=1 height=1><param name=imagelist value=\"c.gif\"> -->"
      "<script>document.write('<param name=\"pause\" value=\"9\">');</script>"
      "<p title=\"<param name=pause value=8>\">a < b</p>"
      "<applet code=\"vexanim\" width=\"50\" height=\"60\"><param name=\"imagelist\" "
      "value=\"a.gif\"><param name=\"caption\" value=\"x > y\"></applet></html>";
  const auto s = ReadAppletTag(page, contextWith("/p/i.htm", {"/p/a.gif", "/p/c.gif"}));
  QVERIFY(s);
  QCOMPARE(frameFiles(*s), QStringList{"/p/a.gif"});
  // Pause stays 0 because both params carrying a pause value are skipped.
  QCOMPARE(s->betweenFrames, QString("0"));
  QCOMPARE(s->width, QString("50"));
  // Applets inside a comment or written as entities do not count; a lone tag in any case does.
  QVERIFY(!HoldsAppletTag("<!-- <applet> -->"));
  QVERIFY(!HoldsAppletTag("<pre>&lt;applet code=vexanim&gt;</pre>"));
  QVERIFY(HoldsAppletTag("<Applet>"));
}

void TestAppletTag::noAppletReadsNothing()
{
  QVERIFY(!ReadAppletTag("no tag at all", contextWith("", {})));
  // A param outside any applet reads nothing; an empty text reads nothing too.
  QVERIFY(!ReadAppletTag("<p>text</p><param name=pause value=5>", contextWith("", {})));
  QVERIFY(!ReadAppletTag(QString(), contextWith("", {})));
}

void TestAppletTag::fontsAreReadBack()
{
  AnimationSettings s = twoFrames();
  // A caption is given so that the font lines are written.
  s.frames[0].caption = "c";
  s.fontNameIndex = 2;
  s.fontSize = "30";
  s.fontStyle = 3;
  const auto r =
      ReadAppletTag(BuildAppletTag(s, BuildImageList(s, 3, QString())), contextWith("", {}));
  QVERIFY(r);
  QCOMPARE(r->fontNameIndex, 2);
  QCOMPARE(r->fontSize, QString("30"));
  QCOMPARE(r->fontStyle, 3);
  // Values out of the lists leave the reset font.
  const auto odd = ReadAppletTag("<applet><param name=fontname value=Wingdings>"
                                 "<param name=fontsize value=500><param name=fontstyle value=7>",
                                 contextWith("", {}));
  QVERIFY(odd);
  QCOMPARE(odd->fontNameIndex, 0);
  QCOMPARE(odd->fontSize, QString("16"));
  QCOMPARE(odd->fontStyle, 0);
}

void TestAppletTag::roundTrip()
{
  AnimationSettings s;
  s.width = "320";
  s.height = "99";
  s.frames = {
      {"/pics/one.gif", "first"}, {"/pics/two, too.gif", ""}, {"/other/three.jpg", "x\"<>&"}};
  // The frame with the comma in its name is dropped before saving, leaving two frames with
  // captions "first" and the escaped one.
  s.frames.removeAt(1);
  s.betweenFrames = "750";
  s.delay = "1200";
  s.edge = 1;
  s.repeat = "3";
  s.bgHex = "00FF7F";
  s.soundtrack = "/snd/tune.au";
  s.backImage = "/pics/tile.gif";
  s.fontNameIndex = 1;
  s.fontSize = "12";
  s.fontStyle = 2;
  const QString saved = BuildAppletTag(s, BuildImageList(s, 3, QString()));
  const auto r =
      ReadAppletTag(saved, contextWith("/elsewhere/anim.jas", {"/pics/one.gif", "/other/three.jpg",
                                                               "/elsewhere/tune.au"}));
  QVERIFY(r);
  QCOMPARE(frameFiles(*r), frameFiles(s));
  QCOMPARE(frameCaptions(*r), frameCaptions(s));
  QCOMPARE(r->width, s.width);
  QCOMPARE(r->height, s.height);
  QCOMPARE(r->betweenFrames, s.betweenFrames);
  QCOMPARE(r->delay, s.delay);
  QCOMPARE(r->edge, 1);
  QCOMPARE(r->repeat, s.repeat);
  QVERIFY(r->bgRead);
  QCOMPARE(r->bgText, QString("00FF7F"));
  // Bare names resolve against the file; one not found is kept as written.
  QCOMPARE(r->soundtrack, QString("/elsewhere/tune.au"));
  QCOMPARE(r->backImage, QString("tile.gif"));
  QCOMPARE(r->fontNameIndex, 1);
  QCOMPARE(r->fontStyle, 2);
  // Rebuilt from what was read, the tag is the same apart from the files
  // the reader could not find.
  AnimationSettings again = *r;
  // The reader keeps the colour as bgText with bgRead set, so it is copied back into bgHex before
  // rebuilding.
  again.bgHex = r->bgText;
  again.backImage = s.backImage;
  QCOMPARE(BuildAppletTag(again, BuildImageList(again, 3, QString())), saved);

  // Directions come back too (moving frames carry no captions).
  AnimationSettings moving = s;
  moving.vertDirection = AnimationSettings::Backward;
  moving.vertSpeed = "2";
  moving.horizDirection = AnimationSettings::Forward;
  moving.horizSpeed = "9";
  const auto m = ReadAppletTag(BuildAppletTag(moving, BuildImageList(moving, 3, QString())),
                               contextWith("", {}));
  QVERIFY(m);
  // Forward reads back as 1 and Backward as 2, with the speeds as typed; the captions from s are
  // not written because the frames move.
  QCOMPARE(QString("%1 %2 %3 %4")
               .arg(m->horizDirection)
               .arg(m->horizSpeed)
               .arg(m->vertDirection)
               .arg(m->vertSpeed),
           QString("1 9 2 2"));
}

void TestAppletTag::savedTextEncodings()
{
  QCOMPARE(DecodeSavedText("caf\xc3\xa9"), QString::fromUtf8("caf\xc3\xa9"));
  // Text that is not valid UTF-8 is decoded one byte per character, as the expected string shows
  // for the two bytes here.
  QCOMPARE(DecodeSavedText("caf\xe9 \x80"), QString("caf") + QChar(0xE9) + " " + QChar(0x20AC));
}

void TestAppletTag::copyCounts_data()
{
  QTest::addColumn<bool>("copyAll");
  QTest::addColumn<bool>("sameNameFrame");
  QTest::addColumn<int>("copied");
  QTest::addColumn<int>("reported");
  // Six copies: three frames, the soundtrack and the two class files. The missing background is a
  // failure, not a copy.
  QTest::newRow("three frames, a soundtrack, all") << true << false << 6 << 0;
  QTest::newRow("class files only") << false << false << 2 << 0;
  // The second a.gif is reported under sameName and not copied. The count stays 6 and the copy at
  // the target keeps the first frame's bytes.
  QTest::newRow("two frames of the same name") << true << true << 6 << 1;
}

void TestAppletTag::copyCounts()
{
  QFETCH(bool, copyAll);
  QFETCH(bool, sameNameFrame);
  QFETCH(int, copied);
  QFETCH(int, reported);
  QTemporaryDir dir;
  const QString src = dir.filePath("src");
  const QString classes = dir.filePath("classes");
  writeFile(classes + "/vexanim.class", "V");
  writeFile(classes + "/WrappingLabel.class", "W");
  AnimationSettings s;
  for (const char* name : {"a.gif", "b.gif", "c.gif"}) {
    writeFile(src + "/" + name, name);
    s.frames.append({src + "/" + name, ""});
  }
  if (sameNameFrame) {
    writeFile(src + "/other/a.gif", "other a");
    s.frames.append({src + "/other/a.gif", ""});
  }
  writeFile(src + "/tune.au", "au");
  s.soundtrack = src + "/tune.au";
  s.backImage = src + "/missing.gif";
  // The target is two levels down and does not exist yet; the copier must make it.
  const QString target = dir.filePath("out/deeper");
  const CopyResult r = CopyAnimationFiles(s, target, copyAll, classes);
  QCOMPARE(r.copied, copied);
  QCOMPARE(r.sameName.size(), reported);
  // The background that is not there is named when everything is copied.
  QCOMPARE(r.failures,
           copyAll ? QStringList{src + "/missing.gif: cannot be found"} : QStringList{});
  QCOMPARE(readFile(target + "/vexanim.class"), QByteArray("V"));
  if (copyAll)
    QCOMPARE(readFile(target + "/a.gif"), QByteArray("a.gif"));
  QVERIFY(
      CopyReport(r, target).startsWith(QString("%1 files copied to %2.").arg(copied).arg(target)));
}

void TestAppletTag::copyNeverOverwritesItsSource()
{
  QTemporaryDir dir;
  const QString site = dir.filePath("site");
  writeFile(dir.filePath("classes/vexanim.class"), "V");
  writeFile(dir.filePath("classes/WrappingLabel.class"), "W");
  writeFile(site + "/a.gif", "frame a");
  // The same folder reached through a link is still the same file.
  QVERIFY(QFile::link(site, dir.filePath("link")));
  AnimationSettings s;
  s.frames = {{dir.filePath("link/a.gif"), ""}, {site + "/a.gif", ""}};
  // The target is the frames' own folder, and both frames, one reached through a link, are the
  // file already there. Only the two class files are copied and nothing is listed as same-name.
  const CopyResult r = CopyAnimationFiles(s, site, true, dir.filePath("classes"));
  QCOMPARE(r.copied, 2);
  QVERIFY(r.sameName.isEmpty());
  QVERIFY(r.failures.isEmpty());
  QCOMPARE(readFile(site + "/a.gif"), QByteArray("frame a"));
}

void TestAppletTag::copyReportsFailures()
{
  QTemporaryDir dir;
  AnimationSettings s;
  s.frames = {{dir.filePath("gone.gif"), ""}};
  const CopyResult r = CopyAnimationFiles(s, dir.filePath("out"), true, dir.filePath("noclasses"));
  QCOMPARE(r.copied, 0);
  // Three failures: the missing frame and the two class files absent from the nonexistent classes
  // folder.
  QCOMPARE(r.failures.size(), 3);
  QVERIFY(CopyReport(r, "X").contains("could not be copied"));
  // A folder that cannot be made is an error, not a count.
  writeFile(dir.filePath("file"), "x");
  // The target's parent is a plain file, so the folder cannot be made and the call throws instead
  // of returning a result.
  QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                           CopyAnimationFiles(s, dir.filePath("file/sub"), false, dir.path()));
}

// A link at a copy's name: the user's own is written through (and stays a
// link); another user's is refused, named in the report with where it leads
// and whose it is, and what it leads to is left as it was.
void TestAppletTag::copyThroughLinks_data()
{
  QTest::addColumn<bool>("othersLink");
  QTest::newRow("the user's own link") << false;
  QTest::newRow("another user's link") << true;
}

void TestAppletTag::copyThroughLinks()
{
  QFETCH(bool, othersLink);
  // Only root can hand a link to another owner, so the other-user row skips without it.
  if (othersLink && ::geteuid() != 0)
    QSKIP("Needs root to give a link to another user");
  QTemporaryDir dir;
  writeFile(dir.filePath("classes/vexanim.class"), "V");
  writeFile(dir.filePath("classes/WrappingLabel.class"), "W");
  const QString victim = dir.filePath("elsewhere/victim");
  writeFile(victim, "victim");
  QDir().mkpath(dir.filePath("out"));
  // The copy's name in the target is already a link to a file outside it.
  const QString link = dir.filePath("out/vexanim.class");
  QVERIFY(QFile::link(victim, link));
  if (othersLink)
    QCOMPARE(::lchown(QFile::encodeName(link).constData(), 65534, 65534), 0);
  const CopyResult r =
      CopyAnimationFiles(AnimationSettings(), dir.filePath("out"), false, dir.filePath("classes"));
  QVERIFY(QFileInfo(link).isSymLink());
  QCOMPARE(readFile(dir.filePath("out/WrappingLabel.class")), QByteArray("W"));
  if (othersLink) {
    // Only WrappingLabel.class is copied. The failure must name the link's target and the owner
    // string nobody, and the target keeps its bytes.
    QCOMPARE(r.copied, 1);
    QCOMPARE(r.failures.size(), 1);
    QVERIFY2(r.failures.first().contains(victim) && r.failures.first().contains("nobody"),
             qPrintable(r.failures.first()));
    QCOMPARE(readFile(victim), QByteArray("victim"));
  } else {
    QCOMPARE(r.copied, 2);
    QVERIFY(r.failures.isEmpty());
    // The user's own link is written through: its target now holds the class file while the name
    // stays a link.
    QCOMPARE(readFile(victim), QByteArray("V"));
  }
}

// Run as root into another user's folder, the copies are made with that
// user's rights: theirs, and a picture they cannot read is not copied.
void TestAppletTag::copyForAnotherUser()
{
  if (::geteuid() != 0)
    QSKIP("Needs root to act for another user");
  QTemporaryDir dir;
  writeFile(dir.filePath("classes/vexanim.class"), "V");
  writeFile(dir.filePath("classes/WrappingLabel.class"), "W");
  writeFile(dir.filePath("pics/open.gif"), "open");
  writeFile(dir.filePath("pics/secret.gif"), "secret");
  // The picture is readable only by its owner, which is root.
  QCOMPARE(::chmod(QFile::encodeName(dir.filePath("pics/secret.gif")).constData(), 0600), 0);
  // Other users can pass through the temporary folder, so the out folder owner can reach
  // pics/open.gif.
  QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
  const QString out = dir.filePath("out");
  QDir().mkpath(out);
  // The output folder belongs to uid 65534, so copies into it are made with that uid's rights.
  QCOMPARE(::chown(QFile::encodeName(out).constData(), 65534, 65534), 0);
  AnimationSettings s;
  s.frames = {{dir.filePath("pics/open.gif"), ""}, {dir.filePath("pics/secret.gif"), ""}};
  // The sub folder does not exist yet; it must be made as that user too.
  const CopyResult r = CopyAnimationFiles(s, out + "/sub", true, dir.filePath("classes"));
  // secret.gif fails because uid 65534 cannot read it, and its failure line begins with its path.
  QCOMPARE(r.copied, 3); // open.gif and the two class files
  QCOMPARE(r.failures.size(), 1);
  QVERIFY2(r.failures.first().startsWith(dir.filePath("pics/secret.gif")),
           qPrintable(r.failures.first()));
  QVERIFY(!QFile::exists(out + "/sub/secret.gif"));
  for (const QString& name :
       {QString("sub"), QString("sub/open.gif"), QString("sub/vexanim.class")}) {
    // The new folder, a picture and a class file must all belong to uid 65534.
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(out + "/" + name).constData(), &st), 0);
    QCOMPARE(st.st_uid, uid_t(65534));
  }
}

void TestAppletTag::previewPageBytes()
{
  AnimationSettings s = twoFrames();
  // The & becomes &amp; in the tag and &amp;amp; in the shown copy, which escapes the tag's text
  // once more.
  s.frames[0].caption = "a&b";
  const QString tag = BuildAppletTag(s, BuildImageList(s, 0, QString()));
  const QString page = PreviewPageText(tag);
  const QString shown = "&lt;applet code=\"vexanim\" width=600 height=200&gt;" + crlf +
                        "&lt;param name=\"imagelist\" value=\"a.gif,b.gif\"&gt;" + crlf +
                        "&lt;param name=\"captionlist\" value=\"a&amp;amp;b|\"&gt;";
  QVERIFY(page.startsWith("<html>" + crlf + "<head><title>Animator Preview</title></head>" + crlf +
                          "<body>" + crlf + tag + crlf + "<hr>" + crlf + "<pre>" + crlf + shown));
  QVERIFY(page.endsWith("&lt;/applet&gt;" + crlf + "</pre></body>" + crlf + "</html>"));
  // The shown copy holds no applet the reader or a browser would take.
  QVERIFY(!HoldsAppletTag(page.mid(page.indexOf("<hr>"))));
}

void TestAppletTag::classFilesWrittenWhenMissingOrDifferent()
{
  const QString folder = ClassesFolder();
  // The folder is emptied first, so the first extraction must write both class files.
  QDir(folder).removeRecursively();
  QCOMPARE(ExtractClassFiles(), (QStringList{vexanimClassFile, wrapLabelClassFile}));
  // A second call writes nothing when both files are present and unchanged.
  QCOMPARE(ExtractClassFiles(), QStringList());
  // A file with other contents counts as different and is rewritten, while the unchanged one is
  // left alone.
  writeFile(folder + "/WrappingLabel.class", "an older applet");
  QCOMPARE(ExtractClassFiles(), QStringList{wrapLabelClassFile});
  // The rewritten file must start with the bytes the extraction writes, not the text just put
  // there.
  QVERIFY(readFile(folder + "/WrappingLabel.class").startsWith(QByteArray::fromHex("CAFEBABE")));
  // A missing file is written again on its own.
  QFile::remove(folder + "/vexanim.class");
  QCOMPARE(ExtractClassFiles(), QStringList{vexanimClassFile});
}

VELMISH_TEST_MAIN(TestAppletTag)
#include "TagTest.moc"
