/*
 * Calls InsertJavaScript directly, without the pages, against a RecordingHost that logs each host
 * method and can be told what to answer, and a dialogs recorder from freshDialogs. Each test sets
 * up answers, often with a temporary document folder, runs one insertion, and checks the
 * InsertOutcome, the host methods in order, the dialog texts and the files left on disk. The
 * ScriptValues come from exampleValues for a tool and a display method, altered where a test needs
 * a special file name or picture. Cases that need root are skipped when the test runs as another
 * user.
 */
#include "JskTest.h"
#include "Support.h"

#include "TestEnvironment.h"

#include "jsk/Insertion.h"

#include "platform/Dialogs.h"
#include "platform/UserFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace jsk;

namespace {

QByteArray readFile(const QString& path)
{
  QFile f(path);
  // Returns empty bytes when the file cannot be opened, so a missing page never equals a non-empty
  // expectation.
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A document folder of its own for each test.
struct DocFolder {
  // Made under the test root and removed together with the struct.
  QTemporaryDir dir{TestEnvironment::root() + "/doc-XXXXXX"};
  // Ends in '/', like the getworkdir answers in these tests, so that file names can be appended
  // directly.
  QString path() const { return dir.path() + "/"; }
  // The host's document: index.htm in this folder.
  void openIn(RecordingHost& host) const
  {
    host.answer("getworkdir", {path()});
    host.answer("currentdocname", {path() + "index.htm"});
  }
};

} // namespace

void JskTest::hostCallsGolden_data()
{
  // One row per tool and display method, named tool-method such as popup-1, leaving out the popup
  // in-page pair.
  QTest::addColumn<int>("tool");
  QTest::addColumn<int>("method");
  const char* const names[] = {"clock", "timer", "search", "buttons", "cost", "popup", "jumplist"};
  for (int tool = 0; tool < toolCount; ++tool)
    for (int method = 0; method <= 2; ++method) {
      if (tool == ToolPopupWindow && method == MethodInPage)
        continue; // never offered for the popup window
      QTest::newRow(QString("%1-%2").arg(names[tool]).arg(method).toLatin1()) << tool << method;
    }
}

void JskTest::hostCallsGolden()
{
  QFETCH(int, tool);
  QFETCH(int, method);
  // The recorder is kept so its texts can be read after the run.
  auto dialogs = freshDialogs();
  RecordingHost host;
  DocFolder doc;
  host.answer("getworkdir", {doc.path()});
  host.answer("currentdocname", {doc.path() + "index.htm"});
  const ScriptValues v = exampleValues(tool, method);

  QCOMPARE(InsertJavaScript(v, nullptr), InsertOutcome::Inserted);
  QCOMPARE(dialogs->texts(), QStringList{"JavaScript insertion complete."});

  // The folder path changes from run to run, so it is replaced by a fixed marker before comparing
  // with the golden file host-<row name>.txt.
  QByteArray log = host.log();
  log.replace(doc.path().toUtf8(), "<DOCUMENT FOLDER>/");
  QString why;
  QVERIFY2(matchesGolden(QString("host-%1.txt").arg(QTest::currentDataTag()), log, &why),
           qPrintable(why));

  // What each display method sends, and in which order.
  QStringList expected{"isopendoc"};
  if (method != MethodInPage)
    expected << "getworkdir"
             << "currentdocname";
  const bool images = tool == ToolAnimatedButtons || tool == ToolJumpList;
  if (images)
    expected << "copyfiles";
  if (method == MethodButtonWindow)
    expected << "puttextatcursor";
  else if (method == MethodAutoWindow)
    expected << "puttextbody";
  else {
    expected << "puttextatcursor";
    if (tool == ToolClock || tool == ToolTimer)
      expected << "puttextinbody";
    expected << "puttexthead";
  }
  QCOMPARE(host.methods(), expected);

  const QString page = doc.path() + v.fileName;
  // Only the window methods write the page, and its bytes must equal what buildWindowPage gives.
  QCOMPARE(QFile::exists(page), method != MethodInPage);
  if (method != MethodInPage)
    QCOMPARE(readFile(page), buildWindowPage(v).bytes());
  // Only the automatic window leaves CursorText empty, since nothing goes at the cursor.
  QCOMPARE(shared().CursorText.isEmpty(), method == MethodAutoWindow);
}

void JskTest::noDocumentSendsNothing()
{
  auto dialogs = freshDialogs();
  RecordingHost host;
  // Only this exact answer counts as no document (see isopendocOtherAnswersGoOn).
  host.answer("isopendoc", {"false"});
  QCOMPARE(InsertJavaScript(exampleValues(ToolClock, MethodInPage), nullptr),
           InsertOutcome::NoDocument);
  QCOMPARE(host.methods(), QStringList{"isopendoc"});
  QCOMPARE(dialogs->texts(), QStringList{"No document open in Tandril"});
}

// A text the host finds no place for (a page without a BODY tag answers
// "false"; no page, "error") is named, the others still go, and the
// insertion is never called complete.
void JskTest::aTextTheHostFindsNoPlaceFor_data()
{
  // method is the put call given the bad answer, and place is the phrase the single message must
  // name.
  QTest::addColumn<QString>("method");
  QTest::addColumn<QString>("answer");
  QTest::addColumn<QString>("place");
  QTest::newRow("no BODY tag") << "puttextinbody"
                               << "false"
                               << "into the page's <BODY> tag";
  QTest::newRow("head, no page") << "puttexthead"
                                 << "error"
                                 << "into the page's head";
  QTest::newRow("cursor refused") << "puttextatcursor"
                                  << "false"
                                  << "at the cursor";
}

void JskTest::aTextTheHostFindsNoPlaceFor()
{
  QFETCH(QString, method);
  QFETCH(QString, answer);
  QFETCH(QString, place);
  auto dialogs = freshDialogs();
  RecordingHost host;
  host.answer(method, {answer});
  QCOMPARE(InsertJavaScript(exampleValues(ToolClock, MethodInPage), nullptr),
           InsertOutcome::Incomplete);
  // All three puts are still sent in spite of the failure.
  QCOMPARE(host.methods(),
           (QStringList{"isopendoc", "puttextatcursor", "puttextinbody", "puttexthead"}));
  QCOMPARE(dialogs->texts().size(), 1);
  const QString text = dialogs->texts().first();
  QVERIFY2(text.contains(place) && text.contains("not complete"), qPrintable(text));
}

// A picture whose name the host's copy list cannot carry stops the
// insertion with its name before anything is sent: never "complete" with a
// picture linked but not copied.
void JskTest::pictureNameTheCopyListCannotCarry_data()
{
  QTest::addColumn<int>("tool");
  QTest::addColumn<int>("method");
  QTest::newRow("mouse-over picture, in the page") << int(ToolAnimatedButtons) << int(MethodInPage);
  QTest::newRow("mouse-over picture, a window")
      << int(ToolAnimatedButtons) << int(MethodButtonWindow);
  QTest::newRow("jump list picture") << int(ToolJumpList) << int(MethodInPage);
}

void JskTest::pictureNameTheCopyListCannotCarry()
{
  QFETCH(int, tool);
  QFETCH(int, method);
  auto dialogs = freshDialogs();
  RecordingHost host;
  DocFolder doc;
  doc.openIn(host);
  ScriptValues v = exampleValues(tool, method);
  // The picture lies inside the document folder and holds ';', a blank and a non-ASCII letter.
  const QString picture = doc.path() + QString::fromUtf8("m;x \u00e9.gif");
  // The jump list has one picture; for buttons the last entry's mouse-over picture is changed, so
  // the check must reach beyond the first entry.
  if (tool == ToolJumpList)
    v.jumpImage = picture;
  else
    v.buttons.last().overImage = picture;
  QCOMPARE(InsertJavaScript(v, nullptr), InsertOutcome::Stopped);
  QCOMPARE(host.methods(), QStringList{"isopendoc"});
  QCOMPARE(dialogs->texts(), QStringList{"The picture " + picture +
                                         " cannot be copied beside your document: its name holds "
                                         "\";\". Please rename the picture."});
  // Neither a copied picture nor a page file may appear in the folder.
  QVERIFY(QDir(doc.path()).entryList(QDir::Files).isEmpty());
}

void JskTest::isopendocOtherAnswersGoOn_data()
{
  // Answers other than the exact lower-case "false", including an empty, an upper-case and an
  // "error" answer, count as an open document.
  QTest::addColumn<QString>("answer");
  QTest::newRow("true") << "true";
  QTest::newRow("empty") << "";
  QTest::newRow("FALSE") << "FALSE";
  QTest::newRow("error") << "error";
}

void JskTest::isopendocOtherAnswersGoOn()
{
  QFETCH(QString, answer);
  freshDialogs();
  RecordingHost host;
  host.answer("isopendoc", {answer});
  QCOMPARE(InsertJavaScript(exampleValues(ToolSearchPad, MethodInPage), nullptr),
           InsertOutcome::Inserted);
  QCOMPARE(host.methods(), (QStringList{"isopendoc", "puttextatcursor", "puttexthead"}));
}

void JskTest::noHostStopsInsertion()
{
  // An object from an earlier insertion must not be used once the host is gone.
  {
    freshDialogs();
    RecordingHost host;
    QCOMPARE(InsertJavaScript(exampleValues(ToolClock, MethodInPage), nullptr),
             InsertOutcome::Inserted);
    // A successful run leaves HostEditor set in the shared state.
    QVERIFY(shared().HostEditor);
  }
  auto dialogs = freshDialogs();
  // With that host destroyed, the next run must drop the stale HostEditor and stop with a single
  // message.
  QCOMPARE(InsertJavaScript(exampleValues(ToolClock, MethodInPage), nullptr),
           InsertOutcome::Stopped);
  QVERIFY(!shared().HostEditor);
  QCOMPARE(dialogs->calls.size(), 1);
  QVERIFY(dialogs->calls.at(0).text.startsWith("Could not connect to Tandril 4.\r\n"));
  QVERIFY(dialogs->calls.at(0).text.endsWith("The script was not inserted."));
}

void JskTest::pageFileNameChecks_data()
{
  // accepted says both that checkPageFileName returns no message and that InsertJavaScript goes
  // through. Refused here: leading or trailing blanks, empty or blank-only names, '/', exactly '.'
  // or '..', and control or DEL characters; names that merely contain dots, quotes, '&', '<' or
  // '\\' pass.
  QTest::addColumn<QString>("fileName");
  QTest::addColumn<bool>("accepted");
  QTest::newRow("bare") << "Clo.htm" << true;
  QTest::newRow("with blank") << "my page.htm" << true;
  QTest::newRow("leading blank") << " Clo.htm" << false;
  QTest::newRow("trailing blank") << "Clo.htm " << false;
  QTest::newRow("dots between blanks") << " .. " << false;
  QTest::newRow("odd characters") << "we\"ird&<n>.htm" << true;
  QTest::newRow("empty") << "" << false;
  QTest::newRow("blanks only") << "   " << false;
  QTest::newRow("posix folder") << "sub/Clo.htm" << false;
  QTest::newRow("absolute") << "/tmp/Clo.htm" << false;
  // "\\" separates no folders here: it is part of the name.
  QTest::newRow("backslash") << "..\\Clo.htm" << true;
  QTest::newRow("backslash inside") << "a\\b.htm" << true;
  QTest::newRow("parent") << ".." << false;
  QTest::newRow("this folder") << "." << false;
  QTest::newRow("dots inside") << "a..htm" << true;
  QTest::newRow("leading dots") << "..a.htm" << true;
  QTest::newRow("three dots") << "..." << true;
  QTest::newRow("parent then folder") << "../Clo.htm" << false;
  QTest::newRow("control character") << "a\nb.htm" << false;
  QTest::newRow("delete character") << "a\x7f"
                                       "b.htm"
                                    << false;
}

void JskTest::pageFileNameChecks()
{
  QFETCH(QString, fileName);
  QFETCH(bool, accepted);
  auto dialogs = freshDialogs();
  RecordingHost host;
  DocFolder doc;
  host.answer("getworkdir", {doc.path()});
  ScriptValues v = exampleValues(ToolClock, MethodAutoWindow);
  v.fileName = fileName;
  // The checker on its own and the full insertion must agree.
  QCOMPARE(checkPageFileName(fileName).isEmpty(), accepted);
  QCOMPARE(InsertJavaScript(v, nullptr),
           accepted ? InsertOutcome::Inserted : InsertOutcome::Stopped);
  if (!accepted) {
    // Refused before the host was asked for anything else.
    QCOMPARE(host.methods(), QStringList{"isopendoc"});
    QCOMPARE(dialogs->calls.size(), 1);
    // Nothing may be written into the document folder, not even a subfolder.
    QCOMPARE(QDir(doc.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
  } else {
    QVERIFY(QFile::exists(doc.path() + fileName));
  }
}

void JskTest::pageNotOverCurrentDocument()
{
  auto dialogs = freshDialogs();
  RecordingHost host;
  DocFolder doc;
  // The current document is a real file with the same name the page would get.
  QFile current(doc.path() + "index.htm");
  QVERIFY(current.open(QIODevice::WriteOnly));
  current.write("<html>mine</html>");
  current.close();
  host.answer("getworkdir", {doc.path()});
  host.answer("currentdocname", {doc.path() + "index.htm"});
  ScriptValues v = exampleValues(ToolClock, MethodButtonWindow);
  v.fileName = "index.htm";
  QCOMPARE(InsertJavaScript(v, nullptr), InsertOutcome::Stopped);
  // The document's content stays untouched, and the run stops right after currentdocname with one
  // message.
  QCOMPARE(readFile(doc.path() + "index.htm"), QByteArray("<html>mine</html>"));
  QCOMPARE(host.methods(), (QStringList{"isopendoc", "getworkdir", "currentdocname"}));
  QCOMPARE(dialogs->calls.size(), 1);
  QVERIFY(dialogs->calls.at(0).text.contains("is the document open in Tandril"));
}

void JskTest::existingPageNeedsConfirmation()
{
  DocFolder doc;
  QFile old(doc.path() + "Clo.htm");
  QVERIFY(old.open(QIODevice::WriteOnly));
  old.write("old page");
  old.close();
  const ScriptValues v = exampleValues(ToolClock, MethodAutoWindow);
  {
    auto dialogs = freshDialogs();
    // No to the overwrite question stops before puttextbody and leaves the old bytes in place.
    dialogs->answers.push_back(int(platform::mrNo));
    RecordingHost host;
    host.answer("getworkdir", {doc.path()});
    QCOMPARE(InsertJavaScript(v, nullptr), InsertOutcome::Stopped);
    QCOMPARE(readFile(doc.path() + "Clo.htm"), QByteArray("old page"));
    QCOMPARE(dialogs->calls.size(), 1);
    QCOMPARE(dialogs->calls.at(0).kind, QString("messageDlg"));
    QVERIFY(dialogs->calls.at(0).text.contains("already exists"));
    QVERIFY(!host.methods().contains("puttextbody"));
  }
  {
    auto dialogs = freshDialogs();
    // Yes overwrites the file with the built page and completes; both runs share one folder, but
    // each has its own host and recorder.
    dialogs->answers.push_back(int(platform::mrYes));
    RecordingHost host;
    host.answer("getworkdir", {doc.path()});
    QCOMPARE(InsertJavaScript(v, nullptr), InsertOutcome::Inserted);
    QCOMPARE(readFile(doc.path() + "Clo.htm"), buildWindowPage(v).bytes());
  }
}

// A link at the page's name: the question says it is a link and where it
// leads, and Yes writes through the user's own link (which stays a link);
// another user's link is refused naming the link, its target and its owner,
// before any question, and what it leads to is left as it was.
void JskTest::linkAtPageName_data()
{
  QTest::addColumn<bool>("othersLink");
  QTest::newRow("the user's own link") << false;
  QTest::newRow("another user's link") << true;
}

void JskTest::linkAtPageName()
{
  QFETCH(bool, othersLink);
  // Giving a link another owner needs root, so this row is skipped otherwise.
  if (othersLink && ::geteuid() != 0)
    QSKIP("Needs root to give a link to another user");
  DocFolder doc;
  QTemporaryDir elsewhere(TestEnvironment::root() + "/elsewhere-XXXXXX");
  const QString victim = elsewhere.path() + "/victim.txt";
  {
    QFile f(victim);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("victim");
  }
  const QString link = doc.path() + "evil.htm";
  // evil.htm in the document folder becomes a symbolic link to victim.txt in another temporary
  // folder.
  QVERIFY(QFile::link(victim, link));
  if (othersLink)
    QCOMPARE(::lchown(QFile::encodeName(link).constData(), 65534, 65534), 0);
  ScriptValues v = exampleValues(ToolClock, MethodAutoWindow);
  v.fileName = "evil.htm";
  auto dialogs = freshDialogs();
  // Yes is queued so that, if the question is asked, the write goes ahead.
  dialogs->answers.push_back(int(platform::mrYes));
  RecordingHost host;
  host.answer("getworkdir", {doc.path()});
  const InsertOutcome outcome = InsertJavaScript(v, nullptr);
  // In both cases the link must still be a link afterwards.
  QVERIFY(QFileInfo(link).isSymLink());
  // For the user's own link there is the overwrite question plus the completion message; for
  // another user's link, only the refusal.
  QCOMPARE(dialogs->calls.size(), othersLink ? 1 : 2);
  const QString text = dialogs->calls.at(0).text;
  if (othersLink) {
    QCOMPARE(outcome, InsertOutcome::Stopped);
    // The refusal is a showMessage rather than a question, and names the target and the owner
    // nobody.
    QVERIFY2(dialogs->calls.at(0).kind == "showMessage" && text.contains(victim) &&
                 text.contains("nobody"),
             qPrintable(text));
    QCOMPARE(text, platform::writeRefusal(link));
    QCOMPARE(readFile(victim), QByteArray("victim"));
    QVERIFY(!host.methods().contains("puttextbody"));
    return;
  }
  QCOMPARE(outcome, InsertOutcome::Inserted);
  QVERIFY2(dialogs->calls.at(0).kind == "messageDlg" &&
               text.startsWith(link + " already exists.\r\n") && text.contains("symbolic link") &&
               text.contains(victim) && text.endsWith("Do you want to replace it?"),
           qPrintable(text));
  // Writing through the link replaces the target's bytes with the built page.
  QCOMPARE(readFile(victim), buildWindowPage(v).bytes());
}

// Run as root for a document in another user's folder, the page is made
// with that user's rights: it is theirs, and a folder they cannot write is
// refused as it would be for them.
void JskTest::pageInAnotherUsersFolder()
{
  if (::geteuid() != 0)
    QSKIP("Needs root to act for another user");
  // Outside the test's private folder, which the other user cannot enter.
  QTemporaryDir outer;
  QCOMPARE(::chmod(QFile::encodeName(outer.path()).constData(), 0755), 0);
  QVERIFY(QDir(outer.path()).mkpath("doc"));
  // Offers the same path() form as DocFolder over the outer temporary folder, which removes the
  // files when it goes.
  const struct {
    QString path() const { return base + "/doc/"; }
    QString base;
  } doc{outer.path()};
  const QByteArray folder = QFile::encodeName(doc.path());
  // The document folder is handed to another uid, so the page must be created with that owner.
  QCOMPARE(::chown(folder.constData(), 65534, 65534), 0);
  const ScriptValues v = exampleValues(ToolClock, MethodAutoWindow);
  {
    freshDialogs();
    RecordingHost host;
    host.answer("getworkdir", {doc.path()});
    QCOMPARE(InsertJavaScript(v, nullptr), InsertOutcome::Inserted);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(doc.path() + "Clo.htm").constData(), &st), 0);
    // The new page's owner must be the folder's owner, not root.
    QCOMPARE(st.st_uid, uid_t(65534));
  }
  QVERIFY(QFile::remove(doc.path() + "Clo.htm"));
  // With the folder read-only for its owner, the insertion must throw instead of writing as root.
  QCOMPARE(::chmod(folder.constData(), 0555), 0);
  freshDialogs();
  RecordingHost host;
  host.answer("getworkdir", {doc.path()});
  QVERIFY_THROWS_EXCEPTION(std::exception, InsertJavaScript(v, nullptr));
  ::chmod(folder.constData(), 0755);
}

void JskTest::saveLoopCanBeCancelled()
{
  auto dialogs = freshDialogs();
  dialogs->answers.push_back(int(platform::mrYes)); // try once more
  dialogs->answers.push_back(int(platform::mrNo));  // then give up
  RecordingHost host;
  // An empty working folder means an unsaved document: each round calls forcesave and then
  // getworkdir again, and a question decides whether to try once more.
  host.answer("getworkdir", {""});
  QCOMPARE(InsertJavaScript(exampleValues(ToolTimer, MethodAutoWindow), nullptr),
           InsertOutcome::Stopped);
  // Yes gives one more forcesave; No stops after the following getworkdir, with two questions in
  // all.
  QCOMPARE(host.methods(), (QStringList{"isopendoc", "getworkdir", "forcesave", "getworkdir",
                                        "forcesave", "getworkdir"}));
  QCOMPARE(dialogs->calls.size(), 2);
}

void JskTest::saveLoopRetriesUntilSaved()
{
  // No document: a new one is opened, then saved through the host.
  freshDialogs();
  RecordingHost host;
  DocFolder doc;
  // Answers are used in order: "1error" means no document, so opennewfile is called; "" then means
  // unsaved, so forcesave follows; the third answer gives the folder.
  host.answer("getworkdir", {"1error", "", doc.path()});
  const ScriptValues v = exampleValues(ToolTimer, MethodAutoWindow);
  QCOMPARE(InsertJavaScript(v, nullptr), InsertOutcome::Inserted);
  QCOMPARE(host.methods(),
           (QStringList{"isopendoc", "getworkdir", "opennewfile", "getworkdir", "forcesave",
                        "getworkdir", "currentdocname", "puttextbody"}));
  QCOMPARE(readFile(doc.path() + "Tim.htm"), buildWindowPage(v).bytes());
}

void JskTest::noDocumentAnswerStopsWrite()
{
  {
    auto dialogs = freshDialogs();
    RecordingHost host;
    // A host that still reports no document after opennewfile stops the write with the no-document
    // message.
    host.answer("getworkdir", {"1error"});
    QCOMPARE(InsertJavaScript(exampleValues(ToolClock, MethodAutoWindow), nullptr),
             InsertOutcome::Stopped);
    QCOMPARE(host.methods(), (QStringList{"isopendoc", "getworkdir", "opennewfile", "getworkdir"}));
    QCOMPARE(dialogs->texts(), QStringList{"There is no document open in Tandril, so the HTML "
                                           "file cannot be written."});
    // The error answer must never be used as a prefix of the page's path.
    QVERIFY(!QFile::exists("1errorClo.htm"));
  }
  // After a refused save, the document may be gone as well.
  auto dialogs = freshDialogs();
  RecordingHost again;
  // Unsaved at first, then no document after forcesave: the run stops with one message.
  again.answer("getworkdir", {"", "1error"});
  QCOMPARE(InsertJavaScript(exampleValues(ToolClock, MethodAutoWindow), nullptr),
           InsertOutcome::Stopped);
  QCOMPARE(again.methods(), (QStringList{"isopendoc", "getworkdir", "forcesave", "getworkdir"}));
  QCOMPARE(dialogs->calls.size(), 1);
}

void JskTest::unwritableFolderRaises()
{
  freshDialogs();
  RecordingHost host;
  // A folder that does not exist: the writer throws instead of returning an outcome.
  host.answer("getworkdir", {TestEnvironment::root() + "/no/such/folder/"});
  bool raised = false;
  try {
    InsertJavaScript(exampleValues(ToolClock, MethodAutoWindow), nullptr);
  } catch (const std::exception& e) {
    // The writer's message names the page and why.
    raised =
        QString::fromUtf8(e.what()).contains(TestEnvironment::root() + "/no/such/folder/Clo.htm");
    QVERIFY2(raised, e.what());
  }
  QVERIFY(raised);
  // The body text is never sent when the page could not be written.
  QVERIFY(!host.methods().contains("puttextbody"));
}
