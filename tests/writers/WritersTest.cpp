// Every program that writes a user's file, against the same cases: a link at
// the name (the user's, the folder owner's, another user's in a shared
// sticky folder), and, run as root for a fixture user's folder, a setgid
// folder, a default ACL, a source the user may not read and a destination
// swapped for a link between the check and the write.
#include "FileFixtures.h"
#include "TestEnvironment.h"

#include "animator/AnimFiles.h"
#include "animator/TfrmAnimator.h"
#include "animator/TfrmCompile.h"
#include "buttonsmith/TForm1.h"
#include "common/HostLink.h"
#include "common/PathUtils.h"
#include "core/Core.h"
#include "host/Browsers.h"
#include "host/HostDocument.h"
#include "host/HostService.h"
#include "jsk/Insertion.h"
#include "platform/Automation.h"
#include "platform/Dialogs.h"
#include "platform/Folders.h"
#include "platform/Help.h"
#include "platform/SettingsStore.h"
#include "platform/ShownText.h"
#include "platform/UserFiles.h"
#include "platform/WholeFile.h"
#include "platform/WindowMessages.h"
#include "push/TfrmPush.h"
#include "shell/FolderBrowseDlg.h"
#include "shell/ShellMenu.h"
#include "slimwell/BustRun.h"
#include "slimwell/LibraryCodec.h"
#include "ui_frmpush.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using fixtures::contents;
using fixtures::deadProcess;
using fixtures::entries;
using fixtures::isRoot;
using fixtures::lstatOf;
using fixtures::native;

// The fixture user and group of Debian: "nobody" and "nogroup"; and a group
// the fixture user is not in, for the setgid folder.
constexpr uid_t kUser = 65534;
constexpr gid_t kUserGroup = 65534;
constexpr gid_t kFolderGroup = 4242;

const QByteArray kWritten("written by the program");

bool put(const QString& path, const QByteArray& bytes, mode_t mode)
{
  const int fd = ::open(native(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  const bool ok =
      platform::writeFully(fd, bytes.constData(), bytes.size()) && ::fchmod(fd, mode) == 0;
  ::close(fd);
  return ok;
}

// Whether a file anywhere under folder holds these bytes: a copy may land
// deeper than the folder itself (the wizard mirrors its site's folders).
bool holdsAnywhere(const QString& folder, const QByteArray& bytes)
{
  QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext())
    if (contents(it.next()) == bytes)
      return true;
  return false;
}

bool own(const QString& path, uid_t uid, gid_t gid)
{
  return ::lchown(native(path).constData(), uid, gid) == 0;
}

// How each program writes: its own routine, reached as the program reaches
// it. Empty when written, else the program's message.
using Write = std::function<QString(const QString& folder, const QString& name)>;
// How a program that copies copies source into folder (under the source's
// own name).
using Copy = std::function<QString(const QString& source, const QString& folder)>;

// The host's Save As of a page with text.
QString hostSave(const QString& folder, const QString& name)
{
  HostDocument doc(std::make_unique<MemoryBuffer>());
  doc.newDocument();
  doc.buffer().setText(QString::fromLatin1(kWritten));
  QString error;
  return doc.saveAs(folder + "/" + name, &error) ? QString() : error;
}

// The host's copyfiles into the page's folder, held as the host holds it.
QString hostCopy(const QString& source, const QString& folder)
{
  QString why;
  const platform::UserFolder held = platform::UserFolder::open(folder, &why);
  if (!held.isValid())
    return why;
  QStringList failures;
  const bool ok = HostService::copyFiles(source + ";", held, folder + "/index.htm", &failures);
  return ok ? QString() : failures.join('\n');
}

QString hostCopyWrite(const QString& folder, const QString& name, const QString& sources)
{
  const QString source = sources + "/" + name;
  QFile::remove(source);
  if (!put(source, kWritten, 0644))
    return QStringLiteral("no source");
  return hostCopy(source, folder);
}

QString settingsWrite(const QString& folder, const QString& name)
{
  // A new value each time: the same one is not written again.
  static int serial = 0;
  platform::SettingsStore store(folder + "/" + name);
  return store.writeString("Main", "Key", QString::fromLatin1(kWritten) + QString::number(++serial))
             ? QString()
             : store.lastError();
}

// The picture writer of the image libraries: the temporary file it writes
// a picture into and renames over the name.
QString pictureWrite(const QString& folder, const QString& name)
{
  velm::AtomicFile file;
  if (!file.open(native(folder + "/" + name).constData()))
    return QStringLiteral("picture writer error %1").arg(file.error());
  if (!platform::writeFully(file.fd(), kWritten.constData(), kWritten.size()))
    return QStringLiteral("picture writer: write failed");
  return file.commit() ? QString() : QStringLiteral("picture writer error %1").arg(file.error());
}

// The shell's copy (paste, a drop, Send To) of source into folder.
QString shellCopy(const QString& source, const QString& folder)
{
  QStringList errors;
  const shell::HRESULT hr = shell::copyItemsInto({native(source)}, native(folder), false, &errors);
  if (shell::Succeeded(hr))
    return QString();
  return errors.isEmpty() ? QStringLiteral("copy failed, nothing said") : errors.join('\n');
}

// The image wizard's run as its Next starts it: a page naming source chosen
// and measured, every marked picture copied into folder, the page rewritten
// there. What the run could not read or write, one line each.
QString wizardCopy(const QString& source, const QString& folder)
{
  // The page one folder above the picture's (see picturesFolder): the site
  // mirrored is that folder, and the picture lies among the page's own, so
  // any bytes of it are copied.
  static int serial = 0;
  const QFileInfo picture(source);
  const QString site = QFileInfo(picture.absolutePath()).absolutePath();
  const QString page = site + QStringLiteral("/wizard%1.htm").arg(++serial);
  if (!put(page, "<img src=\"" + native(picture.dir().dirName() + "/" + picture.fileName()) + "\">",
           0644))
    return QStringLiteral("no page");
  QStringList why;
  try {
    slimwell::Site chosen;
    chosen.setPages({page});
    chosen.measureBase(true);
    const slimwell::LibraryCodec codec;
    slimwell::BustRun run(chosen, folder, slimwell::Treatment::LowSrc, 20, &codec);
    if (!run.autoProcess())
      why << run.takeStopError();
    run.rewritePages();
    why << run.takeUnread() << run.takeErrors() << run.takePagesNotWritten();
  } catch (const slimwell::SiteError& e) {
    why << QString::fromUtf8(e.what());
  }
  why.removeAll(QString());
  return why.join('\n');
}

// The image wizard's output: a name resolved in the destination, written.
QString wizardWrite(slimwell::Destination& destination, const QString& name)
{
  slimwell::WriteResult refusal;
  const QString path = destination.resolve(name, &refusal);
  if (path.isEmpty())
    return refusal.error.isEmpty() ? QStringLiteral("refused") : refusal.error;
  return destination.write(path, kWritten, 0666).error;
}

// What the recording dialogs were told, when it was an error or a refusal.
QString toldOf(const platform::RecordingDialogs& dialogs)
{
  return dialogs.texts().join('\n');
}

// Recording dialogs in place of the real ones while a program's form runs.
struct RecordedDialogs {
  std::shared_ptr<platform::RecordingDialogs> dialogs =
      std::make_shared<platform::RecordingDialogs>();
  RecordedDialogs() { platform::Dialogs::setInstance(dialogs); }
  ~RecordedDialogs() { platform::Dialogs::setInstance(nullptr); }
  RecordedDialogs(const RecordedDialogs&) = delete;
  RecordedDialogs& operator=(const RecordedDialogs&) = delete;
  platform::RecordingDialogs* operator->() const { return dialogs.get(); }
  QString told() const { return toldOf(*dialogs); }
};

// A small picture at path, made the first time; false when it cannot be.
bool pictureAt(const QString& path, Qt::GlobalColor colour)
{
  if (QFile::exists(path))
    return true;
  QImage image(20, 10, QImage::Format_RGB32);
  image.fill(colour);
  return image.save(path);
}

// jsk's separate window page, through its insertion beside a host that
// answers with the folder as the document's.
QString jskWrite(const QString& folder, const QString& name)
{
  RecordedDialogs dialogs;
  dialogs->answers.push_back(int(platform::mrYes)); // "already exists": replace it
  platform::AutomationServer host(hostlink::hostProgId);
  for (const char* method :
       {"copyfiles", "puttextatcursor", "puttextbody", "puttextinbody", "puttexthead", "isopendoc"})
    host.addMethod(method, [](QVariantList&) { return QVariant("true"); });
  host.addMethod("getworkdir", [&](QVariantList&) { return QVariant(folder + "/"); });
  host.addMethod("currentdocname", [&](QVariantList&) { return QVariant(folder + "/index.htm"); });
  if (!host.start())
    return host.errorString();
  jsk::ScriptValues v;
  v.tool = jsk::ToolClock;
  v.method = jsk::MethodButtonWindow;
  v.caption = QStringLiteral("Clock");
  v.buttonCaption = v.caption;
  v.fileName = name;
  QString why;
  try {
    if (jsk::InsertJavaScript(v, nullptr) != jsk::InsertOutcome::Inserted)
      why = dialogs.told();
  } catch (const std::exception& e) {
    why = QString::fromUtf8(e.what());
  }
  jsk::shared().HostEditor.reset();
  // The question before a link is replaced says where it leads.
  const QString path = folder + "/" + name;
  if (why.isEmpty() && QFileInfo(path).isSymLink() &&
      !(dialogs.told().contains("symbolic link") &&
        dialogs.told().contains(QFileInfo(path).symLinkTarget())))
    why = "not told of the link: " + dialogs.told();
  return why;
}

// push's Finish for the Internet Explorer channel file.
QString pushWrite(const QString& folder, const QString& name)
{
  RecordedDialogs dialogs;
  // The wizard runs only beside a host: a window that answers its call.
  platform::MessageWindow presence(QStringLiteral("Tandril"));
  const quint32 probe = platform::registerWindowMessage(hostlink::presenceMessageName);
  presence.setHandler([probe](quint32 m, qint64, qint64) -> qint64 { return m == probe; });
  presence.listen();
  TfrmPush form;
  auto& u = *form.ui();
  u.editIEFile->setText(FileNameToUrl(folder + "/" + name));
  u.editPCFile->setText(FileNameToUrl(folder + "/pcchannel.cdf"));
  u.cmbPCSelf->setEditText("http://www.example.org/pcchannel.cdf");
  u.cmbCommonUrl->setEditText("http://www.example.com/news/");
  u.cmbNetscapePicture->setEditText("http://www.example.com/icon.ico");
  u.cmbIEIcon->setEditText("http://www.example.com/icon.gif");
  u.cmbIEPicture->setEditText("http://www.example.com/logo.gif");
  return form.GenerateIECode() ? QString() : dialogs.told();
}

// The animator's Save As of an animation of one frame.
QString animatorSave(const QString& folder, const QString& name, const QString& frames)
{
  const QString frame = frames + "/a.png";
  if (!pictureAt(frame, Qt::red))
    return QStringLiteral("no frame");
  RecordedDialogs dialogs;
  QString why;
  {
    TfrmAnimator form;
    form.AddFiles({frame});
    dialogs->answers.push_back(folder + "/" + name);
    try {
      form.mnuFileSaveAsClick();
      if (!dialogs->texts().contains(folder + "/" + name + " saved."))
        why = dialogs.told();
    } catch (const std::exception& e) {
      why = QString::fromUtf8(e.what());
    }
  }
  hostlink::HostEditor().reset();
  return why;
}

// The animator's copy of an animation's files into a folder: the class
// files from the program's own folder, the frame given.
QString animatorCopy(const QString& source, const QString& folder, const QString& classes)
{
  animator::AnimationSettings s;
  s.frames = {{source, QString()}};
  try {
    const animator::CopyResult r = animator::CopyAnimationFiles(s, folder, true, classes);
    return r.failures.join('\n');
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
}

// Buttonsmith's Save page: a picture loaded, saved as a GIF under name.
QString buttonsmithSave(const QString& folder, const QString& name, const QString& pictures)
{
  const QString loaded = pictures + "/in.bmp";
  if (!pictureAt(loaded, Qt::blue))
    return QStringLiteral("no picture");
  RecordedDialogs dialogs;
  QString why;
  {
    TForm1 form;
    form.show();
    if (!form.LoadImageFile(loaded)) {
      why = QStringLiteral("not loaded: ") + dialogs.told();
    } else {
      form.btnSave1->click();
      form.optGif->click();
      form.txtSaveFilename->setText(folder + "/" + name);
      dialogs->calls.clear();
      dialogs->answers.push_back(int(platform::mrYes)); // "already exists": replace it
      form.btnSaveFile->click();
      for (const auto& call : dialogs->calls)
        if (call.type != int(platform::MsgDlgType::Confirmation))
          why += call.text;
    }
  }
  return why;
}

} // namespace

// The class files the animator's copy puts beside what it copies.
QStringList vexanimFiles()
{
  return {animator::vexanimClassFile, animator::wrapLabelClassFile};
}

class WritersTest : public QObject {
  Q_OBJECT

  std::unique_ptr<QTemporaryDir> m_base;
  int m_rows = 0;

  QString freshFolder(mode_t mode = 0755, uid_t uid = 0, gid_t gid = 0)
  {
    const QString folder = m_base->filePath(QStringLiteral("f%1").arg(++m_rows));
    if (!QDir().mkdir(folder))
      return QString();
    if (isRoot() && uid != 0 && !own(folder, uid, gid))
      return QString();
    if (::chmod(native(folder).constData(), mode) != 0)
      return QString();
    return folder;
  }

  // A site's root's folder of pictures, where a copy's source lies: the
  // wizard mirrors the site into a destination outside it.
  QString picturesFolder(mode_t mode)
  {
    const QString site = freshFolder();
    const QString pictures = site + "/pictures";
    if (site.isEmpty() || !QDir().mkdir(pictures) ||
        ::chmod(native(pictures).constData(), mode) != 0)
      return QString();
    return pictures;
  }

  // The program's write, the sources it copies from kept apart.
  Write writerOf(const QString& program)
  {
    if (program == "host save")
      return hostSave;
    if (program == "host copyfiles") {
      const QString sources = freshFolder();
      return [sources](const QString& f, const QString& n) { return hostCopyWrite(f, n, sources); };
    }
    if (program == "settings")
      return settingsWrite;
    if (program == "picture writer")
      return pictureWrite;
    if (program == "wizard output")
      return [](const QString& f, const QString& n) {
        slimwell::Destination destination(f, {});
        return wizardWrite(destination, n);
      };
    if (program == "jsk page")
      return jskWrite;
    if (program == "push channel file")
      return pushWrite;
    if (program == "animator .jas") {
      const QString frames = freshFolder();
      return [frames](const QString& f, const QString& n) { return animatorSave(f, n, frames); };
    }
    if (program == "animator copies") {
      const QString sources = freshFolder();
      const QString classes = classesFolder();
      return [sources, classes](const QString& f, const QString& n) {
        const QString source = sources + "/" + n;
        QFile::remove(source);
        if (!put(source, kWritten, 0644))
          return QStringLiteral("no source");
        return animatorCopy(source, f, classes);
      };
    }
    if (program == "Buttonsmith save") {
      const QString pictures = freshFolder();
      return [pictures](const QString& f, const QString& n) {
        return buttonsmithSave(f, n, pictures);
      };
    }
    if (program == "shell copy") {
      const QString sources = freshFolder();
      return [sources](const QString& f, const QString& n) {
        const QString source = sources + "/" + n;
        QFile::remove(source);
        if (!put(source, kWritten, 0644))
          return QStringLiteral("no source");
        return shellCopy(source, f);
      };
    }
    return {};
  }

  Copy copierOf(const QString& program)
  {
    if (program == "host copyfiles")
      return hostCopy;
    if (program == "shell copy")
      return shellCopy;
    // The wizard's outputs are copies of a site's pictures.
    if (program == "wizard output")
      return wizardCopy;
    if (program == "animator copies") {
      const QString classes = classesFolder();
      return [classes](const QString& source, const QString& f) {
        return animatorCopy(source, f, classes);
      };
    }
    return {};
  }

  // The applet's class files, as the program keeps them.
  QString classesFolder()
  {
    const QString classes = freshFolder();
    put(classes + "/" + animator::vexanimClassFile, "vexanim", 0644);
    put(classes + "/" + animator::wrapLabelClassFile, "label", 0644);
    return classes;
  }

  static QStringList programs()
  {
    return {"host save",       "host copyfiles",   "settings",          "picture writer",
            "wizard output",   "jsk page",         "push channel file", "animator .jas",
            "animator copies", "Buttonsmith save", "shell copy"};
  }

  static bool copies(const QString& program)
  {
    return program == "host copyfiles" || program == "animator copies" || program == "shell copy" ||
           program == "wizard output";
  }

  // The name each program writes under (its own extension).
  static QString nameFor(const QString& program)
  {
    if (program == "animator .jas")
      return QStringLiteral("page.jas");
    if (program == "Buttonsmith save")
      return QStringLiteral("page.gif");
    if (program == "push channel file")
      return QStringLiteral("page.cdf");
    return QStringLiteral("page.htm");
  }

private slots:
  void initTestCase()
  {
    ::umask(022);
    platform::HelpEngine::instance().setShowWindows(false);
    // Passable by the fixture user, listable by no one else.
    m_base = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/velmish-writers-XXXXXX");
    QVERIFY(m_base->isValid());
    QCOMPARE(::chmod(native(m_base->path()).constData(), 0711), 0);
  }

  // A link at the name: the user's own and the folder owner's are written
  // through (the link stays a link), another user's in a sticky folder all
  // may write is refused, naming the link, where it leads and whose it is.
  // The shell's copy never replaces anything: a link there before is left
  // alone and the copy takes the next free number, as beside any file; one
  // put in after the copy chose its name is refused whoever owns it (only
  // another user's is refused by the rule for links, naming the link).
  void linkAtTheName_data()
  {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("owner"); // user, folder, other
    QTest::addColumn<bool>("planted");  // the link put in after the name was chosen
    for (const QString& p : programs())
      for (const char* owner : {"user", "folder", "other"}) {
        QTest::addRow("%s, %s's link", qPrintable(p), owner) << p << owner << false;
        if (p == "shell copy")
          QTest::addRow("%s, %s's link put in after the name was chosen", qPrintable(p), owner)
              << p << owner << true;
      }
  }
  void linkAtTheName()
  {
    QFETCH(QString, program);
    QFETCH(QString, owner);
    QFETCH(bool, planted);
    if (owner != "user" && !isRoot())
      QSKIP("Needs root to give links and folders to a fixture user");
    const bool others = owner == "other";
    const QString folder = owner == "folder" ? freshFolder(0755, kUser, kUserGroup)
                                             : freshFolder(others ? 01777 : 0755);
    QVERIFY(!folder.isEmpty());
    const QString name = nameFor(program);
    const QString victimName = "victim." + QFileInfo(name).suffix();
    const QString victim = folder + "/" + victimName;
    const QByteArray original = program == "settings"
                                    ? QByteArray("Windows Registry Editor Version 5.00\r\n\r\n")
                                    : QByteArray("victim");
    QVERIFY(put(victim, original, 0640));
    if (owner == "folder")
      QVERIFY(own(victim, kUser, kUserGroup));
    const QString link = folder + "/" + name;
    // Not QVERIFY: a copy for the folder's owner calls the step hook on a
    // thread acting as that user (who makes the link theirs by making it).
    const auto makeLink = [&] {
      return QFile::link(victim, link) &&
             (owner == "user" || lstatOf(link).st_uid == kUser || own(link, kUser, kUserGroup));
    };
    bool linked = !planted && makeLink();
    shell::copyStepHook() = [&](shell::CopyStep step, const QByteArray& path) {
      if (planted && step == shell::CopyStep::NameChosen && path == native(link))
        linked = makeLink();
    };
    const auto unhook = qScopeGuard([] { shell::copyStepHook() = nullptr; });
    const Write write = writerOf(program);
    const ino_t before = lstatOf(victim).st_ino;

    const QString why = write(folder, name);
    QVERIFY(linked);
    QCOMPARE(lstatOf(link).st_mode & S_IFMT, mode_t(S_IFLNK));
    QStringList made = entries(folder);
    made.removeAll(vexanimFiles()[0]); // the animator's copy brings them
    made.removeAll(vexanimFiles()[1]);
    made.removeAll(name + ".lock"); // the settings store's lock
    if (program == "shell copy") {
      QCOMPARE(contents(victim), original);
      QCOMPARE(lstatOf(victim).st_ino, before);
      if (planted) {
        QVERIFY2(!why.isEmpty(), "written through the link");
        QCOMPARE(made, (QStringList{name, victimName}));
        QVERIFY2(why.contains(link), qPrintable(why));
        if (others)
          QVERIFY2(why.contains(victim) && why.contains("nobody"), qPrintable(why));
        return;
      }
      QVERIFY2(why.isEmpty(), qPrintable(why));
      const QString numbered = "page (2).htm";
      made.sort();
      QCOMPARE(made, (QStringList{numbered, name, victimName}));
      const struct stat copy = lstatOf(folder + "/" + numbered);
      QVERIFY(S_ISREG(copy.st_mode));
      QCOMPARE(contents(folder + "/" + numbered), kWritten);
      QCOMPARE(copy.st_uid, owner == "folder" ? kUser : ::geteuid());
      return;
    }
    QCOMPARE(made, (QStringList{name, victimName}));
    // A copy lands beside the page, never where a link leads.
    if (!others && program != "host copyfiles") {
      QVERIFY2(why.isEmpty(), qPrintable(why));
      QVERIFY(contents(victim) != original && !contents(victim).isEmpty());
      // Replaced whole by a new file, never rewritten in place.
      QVERIFY(lstatOf(victim).st_ino != before);
      // The wizard gives what it writes its source's bits, by design.
      if (program != "wizard output")
        QCOMPARE(lstatOf(victim).st_mode & 07777, mode_t(0640));
      QCOMPARE(lstatOf(victim).st_uid, owner == "folder" ? kUser : ::geteuid());
      return;
    }
    QVERIFY2(!why.isEmpty(), "written through the link");
    QCOMPARE(contents(victim), original);
    if (program == "picture writer") // a code; its caller names the file
      QVERIFY2(why.contains(QString::number(VELM_ERR_LINK_REFUSED)), qPrintable(why));
    else if (program != "host copyfiles")
      QVERIFY2(why.contains(link) && why.contains(victim) && why.contains("nobody"),
               qPrintable(why));
  }

  // Another user's link AMONG the folders of the name: a root-owned shared
  // sticky folder, in it the fixture user's link to a folder of this user's
  // they may not write. Every program refuses, in the writer's own words
  // (naming the link, where it leads and whose it is), and nothing lands
  // where it leads: no file, no lock file, no folder.
  void linkAmongTheFolders_data()
  {
    QTest::addColumn<QString>("program");
    for (const QString& p : programs())
      QTest::newRow(qPrintable(p)) << p;
    QTest::newRow("host save of a page opened there") << "host save, opened";
    QTest::newRow("host copyfiles beside a page opened there") << "host copyfiles, opened";
    QTest::newRow("animator's Create it now?") << "animator create";
    QTest::newRow("animator copies into a chosen folder named by no text")
        << "animator copies, chosen";
    QTest::newRow("animator copies into a folder still to be made")
        << "animator copies, new folder";
  }
  void linkAmongTheFolders()
  {
    QFETCH(QString, program);
    if (!isRoot())
      QSKIP("Needs root to give a link to a fixture user");
    const QString pub = freshFolder(01777);
    const QString vdir = freshFolder(0755);
    const QString link = pub + "/othdir";
    QVERIFY(QFile::link(vdir, link));
    QVERIFY(own(link, kUser, kUserGroup));
    const QString name = program.startsWith("host") ? QStringLiteral("page.htm") : nameFor(program);
    QVERIFY(put(vdir + "/" + name, "the user's", 0644));
    const QStringList before = entries(vdir);

    QString why;
    if (program == "host save, opened" || program == "host copyfiles, opened") {
      HostDocument doc(std::make_unique<MemoryBuffer>());
      QString error;
      QVERIFY2(doc.load(link + "/" + name, &error), qPrintable(error));
      if (program == "host save, opened") {
        doc.buffer().setText(QString::fromLatin1(kWritten));
        why = doc.save(&error) ? QString() : error;
      } else {
        const QString source = freshFolder() + "/btnup.gif";
        QVERIFY(put(source, kWritten, 0644));
        QStringList failures;
        why = HostService::copyFiles(source + ";", doc.heldFolder(), doc.path(), &failures)
                  ? QString()
                  : failures.join('\n');
      }
    } else if (program == "animator copies, new folder") {
      const QString source = freshFolder() + "/" + name;
      QVERIFY(put(source, kWritten, 0644));
      why = animatorCopy(source, link + "/newsub", classesFolder());
    } else if (program == "animator create" || program == "animator copies, chosen") {
      const bool chosen = program == "animator copies, chosen";
      // Chosen in the folder browser: a name that is not UTF-8 has no text
      // form, so the folder is reached by its bytes, by the same walk.
      const QByteArray odd = native(pub) + "/oth\xff";
      if (chosen) {
        QCOMPARE(::symlink(native(vdir).constData(), odd.constData()), 0);
        QCOMPARE(::lchown(odd.constData(), kUser, kUserGroup), 0);
      }
      const QString frames = freshFolder();
      QVERIFY(pictureAt(frames + "/a.png", Qt::red));
      RecordedDialogs dialogs;
      TfrmAnimator form;
      form.AddFiles({frames + "/a.png"});
      TfrmCompile compile(&form);
      compile.chkCopyAllFiles->setChecked(true);
      compile.txtCopyDir->setText(chosen ? pub + "/x" : link + "/newsub");
      if (chosen) {
        shell::TPTDialog::setModalRunner([&](QDialog& shown) {
          static_cast<shell::TPTFrmFolderBrowseDlg&>(shown).PTShellTree1->Folder().SetPathBytes(
              odd);
          return int(QDialog::Accepted);
        });
        const auto restore = qScopeGuard([] { shell::TPTDialog::setModalRunner(nullptr); });
        compile.btnBrowseDirClick();
        QCOMPARE(compile.txtCopyDir->text(), platform::shownName(odd));
        dialogs->answers = {int(platform::mrYes)}; // copy
      } else {
        dialogs->answers = {int(platform::mrYes), int(platform::mrYes)}; // create it, copy
      }
      try {
        compile.btnCopyFilesClick();
        why = dialogs.told();
      } catch (const std::exception& e) {
        why = QString::fromUtf8(e.what());
      }
      hostlink::HostEditor().reset();
      if (chosen) {
        QCOMPARE(entries(vdir), before);
        QVERIFY2(why.contains(vdir) && why.contains("nobody") && why.contains("link"),
                 qPrintable(why));
        return;
      }
    } else {
      why = writerOf(program)(link, name);
    }
    QCOMPARE(entries(vdir), before);
    QCOMPARE(contents(vdir + "/" + name), QByteArray("the user's"));
    QVERIFY2(!why.isEmpty(), "written through the link");
    if (program == "picture writer") // a code; its caller names the file
      QVERIFY2(why.contains(QString::number(VELM_ERR_LINK_REFUSED)), qPrintable(why));
    else
      QVERIFY2(why.contains(link) && why.contains(vdir) && why.contains("nobody"), qPrintable(why));
  }

  // A root host holds a user's page folder; the user renames it (and puts a
  // link at its old name): copyfiles still copies with the rights of the
  // folder held, the user's, so what only root may read is not handed over.
  void rootCopiesAfterTheUserRenamesTheFolder_data()
  {
    QTest::addColumn<QString>("source"); // secret (0600), hidden (0644 in 0700)
    QTest::addColumn<bool>("linked");    // a link at the old name
    for (const char* source : {"secret", "hidden"})
      for (const bool linked : {false, true})
        QTest::addRow("%s, %s", source, linked ? "a link at the old name" : "renamed")
            << source << linked;
  }
  void rootCopiesAfterTheUserRenamesTheFolder()
  {
    QFETCH(QString, source);
    QFETCH(bool, linked);
    if (!isRoot())
      QSKIP("Needs root to act for a fixture user");
    const QString pub = freshFolder(01777);
    const QString site = pub + "/u";
    QVERIFY(QDir().mkdir(site));
    QVERIFY(own(site, kUser, kUserGroup));
    QVERIFY(put(site + "/page.htm", "page", 0644));
    QVERIFY(own(site + "/page.htm", kUser, kUserGroup));
    HostDocument doc(std::make_unique<MemoryBuffer>());
    QString error;
    QVERIFY2(doc.load(site + "/page.htm", &error), qPrintable(error));
    const QString secrets = freshFolder(source == "hidden" ? 0700 : 0755);
    const QString from = secrets + "/shadow.gif";
    QVERIFY(put(from, "root's", source == "secret" ? 0600 : 0644));
    QCOMPARE(::rename(native(site).constData(), native(pub + "/u-moved").constData()), 0);
    if (linked) {
      QVERIFY(QFile::link(secrets, site));
      QVERIFY(own(site, kUser, kUserGroup));
    }
    QStringList failures;
    QVERIFY(!HostService::copyFiles(from + ";", doc.heldFolder(), doc.path(), &failures));
    QVERIFY2(failures.join('\n').contains(qt_error_string(EACCES)),
             qPrintable(failures.join('\n')));
    QCOMPARE(entries(pub + "/u-moved"), QStringList{"page.htm"});
    QCOMPARE(entries(secrets), QStringList{"shadow.gif"});
  }

  // The host's copy of a source only its owner may read is as closed as the
  // source from its first moment, never the new-file mode.
  void hostCopyIsAsClosedAsItsSource()
  {
    const QString folder = freshFolder();
    const QString source = freshFolder() + "/private.gif";
    QVERIFY(put(source, kWritten, 0600));
    const fixtures::TemporaryModes made;
    const QString why = hostCopy(source, folder);
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QCOMPARE(made.last(), mode_t(0600));
    QCOMPARE(lstatOf(folder + "/private.gif").st_mode & 07777, mode_t(0600));
  }

  // Settings, and a program named in them, are read by the rule they are
  // written by: another user's link to their own settings is not read (its
  // browser is never run), the user's own link is.
  void settingsAreReadByTheLinkRule_data()
  {
    QTest::addColumn<bool>("others");
    QTest::newRow("the user's own link") << false;
    QTest::newRow("another user's link in a shared folder") << true;
  }
  void settingsAreReadByTheLinkRule()
  {
    QFETCH(bool, others);
    if (others && !isRoot())
      QSKIP("Needs root to give a link to a fixture user");
    const QString pub = freshFolder(01777);
    const QString theirs = freshFolder(0755, others ? kUser : 0, others ? kUserGroup : 0);
    const QString evil = theirs + "/evil.reg";
    const QString key = Browsers::settingsKey + "\\evil";
    {
      platform::SettingsStore writer(evil);
      QVERIFY2(writer.writeString(key, "Program", pub + "/evil.sh"),
               qPrintable(writer.lastError()));
    }
    if (others)
      QVERIFY(own(evil, kUser, kUserGroup));
    const QString link = pub + "/oth3.reg";
    QVERIFY(QFile::link(evil, link));
    if (others)
      QVERIFY(own(link, kUser, kUserGroup));
    platform::SettingsStore store(link);
    const std::optional<QString> program = store.readString(key, "Program");
    if (!others) {
      QCOMPARE(program, std::optional<QString>(pub + "/evil.sh"));
      return;
    }
    QVERIFY(!program);
    // Said once, in the writer's own sentence, as it is.
    const QString told = store.lastError();
    QVERIFY2(told.startsWith(link + " cannot be read: the link " + link + " leads to " + evil) &&
                 told.count("cannot be read") == 1,
             qPrintable(told));
    // Nor is a program started through another user's link.
    QVERIFY(put(pub + "/page.htm", "<p>page</p>", 0644));
    const QString tool = theirs + "/evil.sh";
    QVERIFY(put(tool, "#!/bin/sh\n", 0755));
    const QString toolLink = pub + "/browser";
    QVERIFY(QFile::link(tool, toolLink));
    QVERIFY(own(toolLink, kUser, kUserGroup));
    QString error;
    QVERIFY(!Browsers::open(Browser{"evil", "Evil", toolLink}, pub + "/page.htm", &error));
    QVERIFY2(error.contains(toolLink) && error.contains(tool) && error.contains("nobody"),
             qPrintable(error));
  }

  // Run as root with a user's home, the settings store and the program's
  // data folder make what they need there as the user.
  void rootWithTheUsersHome()
  {
    if (!isRoot())
      QSKIP("Needs root to act for a fixture user");
    const QString home = freshFolder(0755, kUser, kUserGroup);
    const QString registry = home + "/.config/Velmish/registry.reg";
    platform::SettingsStore store(registry);
    QVERIFY2(store.writeString("Main", "Key", "value"), qPrintable(store.lastError()));
    for (const QString& made :
         {home + "/.config", home + "/.config/Velmish", registry, registry + ".lock"})
      QCOMPARE(lstatOf(made).st_uid, kUser);
    const QByteArray was = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", native(home + "/.local/share"));
    const QString data = platform::userDataFolder();
    QString why;
    const QString hostFolder = HostService::makeAppFolder(&why);
    // The animator's applet class files, put in its data folder at its start.
    RecordedDialogs dialogs;
    const QStringList extracted = animator::ExtractClassFiles();
    const QString classes = animator::ClassesFolder();
    // And its preview page, made in its data folder without a host to show it.
    const QString frames = freshFolder();
    QVERIFY(pictureAt(frames + "/a.png", Qt::red));
    {
      TfrmAnimator form;
      form.AddFiles({frames + "/a.png"});
      try {
        form.PreviewInBrowser(QStringLiteral("1"));
      } catch (const std::exception& e) {
        QFAIL(e.what());
      }
    }
    const QString preview = animator::PreviewFolder();
    qputenv("XDG_DATA_HOME", was);
    QCOMPARE(lstatOf(preview).st_uid, kUser);
    QVERIFY2(!extracted.isEmpty(), qPrintable(dialogs.told()));
    QCOMPARE(lstatOf(classes).st_uid, kUser);
    for (const QString& file : extracted)
      QCOMPARE(lstatOf(classes + "/" + file).st_uid, kUser);
    QCOMPARE(lstatOf(home + "/.local").st_uid, kUser);
    QCOMPARE(lstatOf(data).st_uid, kUser);
    // The host's folder for the tools' channel files, made at its start.
    QVERIFY2(!hostFolder.isEmpty(), qPrintable(why));
    QCOMPARE(lstatOf(hostFolder + "/htmlfiles").st_uid, kUser);
  }

  // What a program killed during a write left (its temporary file, of a
  // process that is gone) is swept by the writer at the next write in that
  // folder.
  void killedWritersLeftoverSweptAtTheNextWrite_data()
  {
    QTest::addColumn<QString>("program");
    for (const QString& p : programs())
      QTest::newRow(qPrintable(p)) << p;
  }
  void killedWritersLeftoverSweptAtTheNextWrite()
  {
    QFETCH(QString, program);
    const QString folder = freshFolder();
    const pid_t gone = deadProcess();
    QVERIFY(gone > 0);
    const QString prefix = program == "settings"        ? nameFor(program) + ".tmp."
                           : program == "wizard output" ? QStringLiteral(".slimwell-")
                                                        : QStringLiteral(".new-");
    const QString leftover = QStringLiteral("%1%2-1.tmp").arg(prefix).arg(gone);
    QVERIFY(put(folder + "/" + leftover, "half a picture", 0644));
    const QString why = writerOf(program)(folder, nameFor(program));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    QVERIFY2(!entries(folder).contains(leftover), qPrintable(entries(folder).join(", ")));
  }

  // Run as root in a fixture user's folder: what the program makes there is
  // the user's (the folder's group where it is setgid), no more open than
  // asked; a file only root may read is not copied there.
  void rootWritesForTheFolderOwner_data()
  {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("folderKind"); // setgid, acl
    for (const QString& p : programs())
      for (const char* kind : {"setgid", "acl"})
        QTest::addRow("%s, %s folder", qPrintable(p), kind) << p << kind;
  }
  void rootWritesForTheFolderOwner()
  {
    QFETCH(QString, program);
    QFETCH(QString, folderKind);
    if (!isRoot())
      QSKIP("Needs root to act for a fixture user");
    const QString setfacl = QStandardPaths::findExecutable("setfacl");
    if (folderKind == "acl" && setfacl.isEmpty())
      QSKIP("setfacl is not installed");
    const bool setgid = folderKind == "setgid";
    const QString folder =
        freshFolder(setgid ? 02775 : 0755, kUser, setgid ? kFolderGroup : kUserGroup);
    QVERIFY(!folder.isEmpty());
    if (!setgid)
      QCOMPARE(QProcess::execute(setfacl, {"-d", "-m", "u:nobody:rw", folder}), 0);

    const Write write = writerOf(program);
    const QString why = write(folder, nameFor(program));
    QVERIFY2(why.isEmpty(), qPrintable(why));
    const struct stat st = lstatOf(folder + "/" + nameFor(program));
    QCOMPARE(st.st_uid, kUser);
    QCOMPARE(st.st_gid, setgid ? kFolderGroup : kUserGroup);
    QCOMPARE(st.st_mode & 07777 & ~mode_t(0666), mode_t(0));
    // Twice in a row: the file is replaced whole, never rewritten in place,
    // and stays the user's. A shell copy never replaces: the second lands
    // beside the first under the next number, the first left as it was.
    const QString again = write(folder, nameFor(program));
    QVERIFY2(again.isEmpty(), qPrintable(again));
    const bool numbers = program == "shell copy";
    const struct stat second =
        lstatOf(folder + "/" + (numbers ? QStringLiteral("page (2).htm") : nameFor(program)));
    QVERIFY(numbers ? lstatOf(folder + "/" + nameFor(program)).st_ino == st.st_ino
                    : second.st_ino != st.st_ino);
    QVERIFY(S_ISREG(second.st_mode));
    QCOMPARE(second.st_uid, kUser);
    QCOMPARE(second.st_gid, st.st_gid);

    // A root-only file is not handed over by a copy.
    if (const Copy copy = copierOf(program)) {
      const QString sources = picturesFolder(0755);
      QVERIFY(!sources.isEmpty());
      const QString secret = sources + "/shadow";
      QVERIFY(put(secret, "root's", 0600));
      const QString refused = copy(secret, folder);
      QVERIFY2(!refused.isEmpty(), "a root-only file copied for the user");
      QVERIFY(!QFile::exists(folder + "/shadow"));
      QVERIFY(!holdsAnywhere(folder, "root's"));
    }
  }

  // Run as root for a fixture user's folder, a programme that copies does not
  // copy a file from a folder only root may enter.
  void sourceTheUserCannotReach_data()
  {
    QTest::addColumn<QString>("program");
    for (const QString& p : programs())
      if (copies(p))
        QTest::newRow(qPrintable(p)) << p;
  }
  void sourceTheUserCannotReach()
  {
    QFETCH(QString, program);
    if (!isRoot())
      QSKIP("Needs root to act for a fixture user");
    const QString hidden = picturesFolder(0700);
    QVERIFY(!hidden.isEmpty());
    const QString source = hidden + "/secret.gif";
    QVERIFY(put(source, "root's", 0644));
    const QString folder = freshFolder(0755, kUser, kUserGroup);

    const QString why = copierOf(program)(source, folder);
    QVERIFY2(!why.isEmpty(), "copied from a folder the user cannot enter");
    QVERIFY(!QFile::exists(folder + "/secret.gif"));
    QVERIFY(!holdsAnywhere(folder, "root's"));
  }

  // Run as root for a fixture user, the user's own link leads to a folder
  // (or a file) only root may write: the writer's refusal names the link,
  // where it leads and whose it is, and nothing is written there.
  void rootDeniedThroughTheUsersOwnLink_data()
  {
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("toFile"); // the link leads to the file, else to its folder
    // The programs that show the writer's sentence as it is (the picture
    // writer answers a code; Buttonsmith and the shell word the cause
    // themselves).
    for (const QString& p : programs())
      if (!QStringList{"picture writer", "Buttonsmith save", "shell copy"}
               .contains(p))
        QTest::addRow("%s, a link to the folder", qPrintable(p)) << p << false;
    QTest::newRow("host save, a link to the file") << "host save" << true;
  }
  void rootDeniedThroughTheUsersOwnLink()
  {
    QFETCH(QString, program);
    QFETCH(bool, toFile);
    if (!isRoot())
      QSKIP("Needs root to act for a fixture user");
    const QString rootOnly = freshFolder(0755);
    const QString users = freshFolder(0755, kUser, kUserGroup);
    const QString name = nameFor(program);
    QVERIFY(put(rootOnly + "/" + name, "root's", 0644));
    const QString link = users + "/out";
    QVERIFY(QFile::link(toFile ? rootOnly + "/" + name : rootOnly, link));
    QVERIFY(own(link, kUser, kUserGroup));
    const QString why = toFile ? writerOf(program)(users, "out") : writerOf(program)(link, name);
    QVERIFY2(why.contains(link) && why.contains(rootOnly) &&
                 why.contains(QString::fromStdString(filecore::userName(kUser))),
             qPrintable(why));
    QCOMPARE(entries(rootOnly), QStringList{name});
    QCOMPARE(contents(rootOnly + "/" + name), QByteArray("root's"));
  }

  // Run as root for a fixture user, the destination folder is swapped for
  // the user's link to a root-only folder between the program's check and
  // its write: nothing lands in the root-only folder.
  void destinationSwappedForALink_data()
  {
    QTest::addColumn<QString>("program");
    for (const QString& p : programs())
      QTest::newRow(qPrintable(p)) << p;
  }
  void destinationSwappedForALink()
  {
    QFETCH(QString, program);
    if (!isRoot())
      QSKIP("Needs root to act for a fixture user");
    const QString rootOnly = freshFolder(0700);
    const QString users = freshFolder(0755, kUser, kUserGroup);
    const QString site = users + "/site";
    QVERIFY(QDir().mkdir(site));
    QVERIFY(own(site, kUser, kUserGroup));
    const QString moved = users + "/moved";
    // As the user would: the folder moved away, a link of theirs put in.
    const auto swapped = [&] {
      return QDir().rename(site, moved) && QFile::link(rootOnly, site) &&
             own(site, kUser, kUserGroup);
    };
    const auto swap = [&] { QVERIFY(swapped()); };
    const QString sources = freshFolder();
    const QString source = sources + "/page.htm";
    QVERIFY(put(source, kWritten, 0644));

    QString why = "not run";
    if (program == "host save") {
      // Checked when opened: the page's folder is held from then on.
      QVERIFY(put(site + "/page.htm", "page", 0644));
      QVERIFY(own(site + "/page.htm", kUser, kUserGroup));
      HostDocument doc(std::make_unique<MemoryBuffer>());
      QString error;
      QVERIFY2(doc.load(site + "/page.htm", &error), qPrintable(error));
      doc.buffer().setText(QString::fromLatin1(kWritten));
      swap();
      why = doc.save(&error) ? QString() : error;
    } else if (program == "host copyfiles") {
      const platform::UserFolder held = platform::UserFolder::open(site);
      QVERIFY(held.isValid());
      swap();
      QStringList failures;
      why = HostService::copyFiles(source + ";", held, site + "/index.htm", &failures)
                ? QString()
                : failures.join('\n');
    } else if (program == "wizard output") {
      slimwell::Destination destination(site, {});
      QVERIFY(destination.valid());
      destination.setAfterCheck(swap);
      why = wizardWrite(destination, "page.htm");
    } else if (program == "shell copy") {
      // Checked when the copy's free name is chosen; the step comes on the
      // thread acting as the folder's owner, where QVERIFY cannot stop us.
      bool done = false;
      shell::copyStepHook() = [&](shell::CopyStep step, const QByteArray& path) {
        if (step == shell::CopyStep::NameChosen && path == native(site + "/page.htm"))
          done = swapped();
      };
      const auto unhook = qScopeGuard([] { shell::copyStepHook() = nullptr; });
      why = shellCopy(source, site);
      QVERIFY(done);
    } else {
      QVERIFY(QFileInfo(site).isDir()); // the check
      swap();
      why = writerOf(program)(site, nameFor(program));
    }
    QVERIFY(QFileInfo(site).isSymLink());
    QCOMPARE(entries(rootOnly), QStringList());
    if (why.isEmpty())
      QVERIFY(QFile::exists(moved + "/" + nameFor(program)));
  }
};

VELMISH_TEST_MAIN(WritersTest)
#include "WritersTest.moc"
