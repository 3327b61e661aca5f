#include "../shellns/ShellTestMain.h"

#include <shell/ShellMenu.h>
#include <shell/ShellTree.h>
#include <shell/core/FakeShellFolder.h>
#include <shell/core/ShellData.h>

#include <platform/Dialogs.h>
#include <platform/UserFiles.h>

#include <shell/DragDrop.h>

#include <OtherProcess.h>

#include <QClipboard>
#include <QCursor>
#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace shell;

namespace {
QString area()
{
  return shellTestHome() + QStringLiteral("/menu");
}

QByteArray areaBytes()
{
  return QFile::encodeName(area());
}

IdList name(const QByteArray& n)
{
  return IdList::item(ItemKind::Name, n);
}

ShellFolderPtr folderOf(const QString& path)
{
  IdList list;
  ShellFolderPtr f;
  if (Succeeded(PTPathToIdList(path, list)))
    PTBindToFolder(list, f);
  return f;
}

void touch(const QString& path, const QByteArray& data = "data")
{
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write(data);
}

QStringList verbsOf(const std::shared_ptr<TPTContextMenu>& menu)
{
  QStringList out;
  for (const ShellMenuItem& i : menu->QueryContextMenu(kShellFirstId, CMF_EXPLORE))
    if (!i.verb.isEmpty())
      out.append(i.verb);
  return out;
}

// Names that are not UTF-8 are made with POSIX calls: QFile would turn
// their bytes into U+FFFD.
void touchBytes(const QByteArray& path)
{
  const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  QVERIFY(fd >= 0);
  QVERIFY(::write(fd, "data", 4) == 4);
  ::close(fd);
}

// Entry names as bytes (QDir leaves out names that are not UTF-8).
QList<QByteArray> entries(const QByteArray& path)
{
  QList<QByteArray> out;
  DIR* d = opendir(path.constData());
  while (dirent* e = d ? readdir(d) : nullptr)
    if (qstrcmp(e->d_name, ".") && qstrcmp(e->d_name, ".."))
      out.append(e->d_name);
  if (d)
    closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

// Runs work here, or, asFixtureUser, in a child process that is the
// fixture user (uid and gid 65534, no other groups): its status (2 when the
// child could not become that user) and, in out, what it wrote.
int runAs(bool asFixtureUser, const std::function<int(QByteArray&)>& work, QByteArray& out)
{
  if (!asFixtureUser)
    return work(out);
  const otherprocess::ChildAnswer answer = otherprocess::inChild([&](QByteArray& said) {
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
        setresuid(65534, 65534, 65534) != 0)
      return 2;
    return work(said);
  });
  out = answer.output;
  return answer.status;
}

// In the fixture: pub (root's, sticky, everyone's to write) holding od, a
// link of user 65533's to the fixture's vdir, and each of folders (0755).
bool makeLinkFixture(const QTemporaryDir& fixture, const QList<QByteArray>& folders)
{
  const QByteArray base = QFile::encodeName(fixture.path());
  if (!fixture.isValid() || chmod(base.constData(), 0755) != 0 ||
      mkdir((base + "/pub").constData(), 0700) != 0 ||
      chmod((base + "/pub").constData(), 01777) != 0)
    return false;
  for (const QByteArray& folder : folders)
    if (mkdir((base + "/" + folder).constData(), 0755) != 0)
      return false;
  return symlink((base + "/vdir").constData(), (base + "/pub/od").constData()) == 0 &&
         lchown((base + "/pub/od").constData(), 65533, 65533) == 0;
}

// Whether /dev/shm is a writable folder on a file system other than the
// one `path` is on (the tests of moves across file systems need one).
bool shmApartFrom(const QByteArray& path)
{
  struct stat shm, here;
  return stat("/dev/shm", &shm) == 0 && stat(path.constData(), &here) == 0 &&
         shm.st_dev != here.st_dev && access("/dev/shm", W_OK) == 0;
}

// Answers the box for what the Trash did not take, once it is shown, as the
// user would: by keys into the widget that has the focus, or by a click on
// "Delete for Good". Keeps the question and the reasons listed.
class DeleteForGoodAnswerer : public QObject {
public:
  explicit DeleteForGoodAnswerer(QList<int> keys, bool click)
      : m_keys(std::move(keys)), m_click(click)
  {
    qApp->installEventFilter(this);
  }
  int shown = 0;
  bool stuck = false;
  // Done while the box is open, before the keys (another program at work).
  std::function<void()> meanwhile;
  QString question;
  QStringList reasons;
  bool withinScreen = false;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    auto* box = qobject_cast<QDialog*>(watched);
    if (!box || event->type() != QEvent::Show || box->objectName() != "deleteForGood")
      return false;
    ++shown;
    for (QLabel* label : box->findChildren<QLabel*>())
      if (!label->text().isEmpty())
        question = label->text();
    if (auto* list = box->findChild<QListWidget*>())
      for (int i = 0; i < list->count(); ++i)
        reasons.append(list->item(i)->text());
    const QScreen* screen = box->screen();
    withinScreen = screen && box->width() <= screen->availableGeometry().width() &&
                   box->height() <= screen->availableGeometry().height();
    QPointer<QDialog> guarded(box);
    QMetaObject::invokeMethod(
        this,
        [this, guarded] {
          if (!guarded)
            return;
          if (meanwhile)
            meanwhile();
          for (const int key : m_keys) {
            QWidget* focused = guarded->focusWidget();
            QTest::keyClick(focused ? focused : guarded.data(), Qt::Key(key));
          }
          if (m_click && guarded)
            QTest::mouseClick(guarded->findChild<QPushButton*>("deleteForGoodButton"),
                              Qt::LeftButton);
          // A box the input did not close fails the test instead of
          // waiting for ever.
          if (guarded && guarded->isVisible()) {
            stuck = true;
            guarded->reject();
          }
        },
        Qt::QueuedConnection);
    return false;
  }

private:
  QList<int> m_keys;
  bool m_click;
};

} // namespace

class ShellMenuTest : public QObject {
  Q_OBJECT
private slots:
  void init()
  {
    m_dialogs = std::make_shared<platform::RecordingDialogs>();
    platform::Dialogs::setInstance(m_dialogs);
    m_starter = std::make_shared<FakeStarter>();
    ProcessStarter::setInstance(m_starter);
    // By bytes: QDir passes over names that are not UTF-8, which would be
    // left for the next test.
    filecore::removeTree(AT_FDCWD, areaBytes().constData());
    QDir().mkpath(area() + "/src/inner");
    QDir().mkpath(area() + "/dest");
    touch(area() + "/src/file.txt");
    QDir(sendToFolderPath()).removeRecursively();
    QDir().mkpath(sendToFolderPath());
    sendToList().clear();
  }
  void cleanup()
  {
    ProcessStarter::setInstance(nullptr);
    platform::Dialogs::setInstance(nullptr);
  }

  void verbsAndDefaults()
  {
    ShellFolderPtr folder = folderOf(area());
    std::shared_ptr<TPTContextMenu> menu;
    QCOMPARE(PTQueryContextMenu(folder, {name("src")}, nullptr, menu), S_OK);
    QCOMPARE(verbsOf(menu), (QStringList{"open", "cut", "copy", "paste", "delete", "rename"}));
    QCOMPARE(menu->FindVerb(QStringLiteral("DeLeTe")), 4);
    QCOMPARE(menu->FindVerb(QStringLiteral("print")), -1);
    QCOMPARE(menu->InvokeVerb(QStringLiteral("print")), S_FALSE); // not offered: nothing runs
    QVERIFY(!menu->GetCommandString(menu->FindVerb("copy"), GCS_HELPTEXT).isEmpty());
    const QList<ShellMenuItem> items = menu->QueryContextMenu(kShellFirstId, CMF_EXPLORE);
    QCOMPARE(items.first().verb, QStringLiteral("open"));
    QVERIFY(items.first().isDefault);
    QCOMPARE(items.first().id, kShellFirstId);
    QVERIFY(std::any_of(items.begin(), items.end(),
                        [](const ShellMenuItem& i) { return i.sendToSlot; }));
    // Several items: still a default, no rename, no paste.
    QCOMPARE(PTQueryContextMenu(folder, {name("src"), name("dest")}, nullptr, menu), S_OK);
    QCOMPARE(verbsOf(menu), (QStringList{"open", "cut", "copy", "delete"}));
    QCOMPARE(menu->QueryContextMenu(kShellFirstId, CMF_DEFAULTONLY).size(), 1);
    // A mount root: no delete, no rename, no cut.
    std::shared_ptr<TPTContextMenu> rootMenu;
    ShellFolderPtr computer;
    QCOMPARE(PTBindToFolder(IdList::item(ItemKind::Virtual, kComputerId), computer), S_OK);
    QCOMPARE(
        PTQueryContextMenu(computer, {IdList::item(ItemKind::MountRoot, "/")}, nullptr, rootMenu),
        S_OK);
    QCOMPARE(verbsOf(rootMenu), (QStringList{"open", "copy", "paste"}));
    // An item that vanished gives no menu.
    QVERIFY(Failed(PTQueryContextMenu(folder, {name("gone")}, nullptr, menu)));
    // A failed attribute query offers nothing that changes the item.
    auto fake = FakeShellFolder::install("fake", QStringLiteral("Fake"));
    fake->node().add("x", true);
    std::shared_ptr<TPTContextMenu> fakeMenu;
    QCOMPARE(PTQueryContextMenu(fake, {name("x")}, nullptr, fakeMenu), S_OK);
    fake->node().find("x")->failAttributes = true;
    QCOMPARE(verbsOf(fakeMenu), QStringList{"open"});
    registerVirtualRoot("fake", nullptr, QString(), 0);
  }

  void openUsesTheDesktopOpener()
  {
    std::shared_ptr<TPTContextMenu> menu;
    QCOMPARE(PTQueryContextMenu(folderOf(area() + "/src"), {name("file.txt")}, nullptr, menu),
             S_OK);
    QCOMPARE(menu->InvokeVerb(QStringLiteral("open")), S_OK);
    QCOMPARE(m_starter->started.last(),
             (QStringList{"xdg-open", fileUrl(area() + "/src/file.txt")}));
  }

  // The opener is handed one absolute, percent-encoded file URL: a name
  // that starts with "-" or holds "://" never reads as an option or as a
  // URL of its own.
  void openHandsTheOpenerAFileUrl_data()
  {
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<QByteArray>("fileName");
    QTest::addColumn<QString>("tail");
    QTest::newRow("leading dash") << QByteArray("src") << QByteArray("-x.htm")
                                  << QStringLiteral("/src/-x.htm");
    // A path holding "://": a folder named "evil:" and a name after it.
    QTest::newRow("scheme in the path")
        << QByteArray("evil:") << QByteArray("%2F -P") << QStringLiteral("/evil%3A/%252F%20-P");
    QTest::newRow("option text") << QByteArray("src") << QByteArray("--renderer=a #:")
                                 << QStringLiteral("/src/--renderer%3Da%20%23%3A");
  }
  void openHandsTheOpenerAFileUrl()
  {
    QFETCH(QByteArray, folder);
    QFETCH(QByteArray, fileName);
    QFETCH(QString, tail);
    const QString dir = area() + "/" + QString::fromLatin1(folder);
    QVERIFY(QDir().mkpath(dir));
    QFile f(dir + "/" + QString::fromLatin1(fileName));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    std::shared_ptr<TPTContextMenu> menu;
    QCOMPARE(PTQueryContextMenu(folderOf(dir), {name(fileName)}, nullptr, menu), S_OK);
    QCOMPARE(menu->InvokeVerb(QStringLiteral("open")), S_OK);
    const QStringList started = m_starter->started.last();
    QCOMPARE(started, (QStringList{"xdg-open", fileUrl(area()) + tail}));
  }

  void copyAndPaste()
  {
    const QByteArray odd = areaBytes() + "/src/odd \xe9%.txt"; // not UTF-8, needs encoding
    touchBytes(odd);
    ShellFolderPtr src = folderOf(area() + "/src");
    std::shared_ptr<TPTContextMenu> menu;
    QCOMPARE(PTQueryContextMenu(src, {name("file.txt"), name("odd \xe9%.txt"), name("inner")},
                                nullptr, menu),
             S_OK);
    QCOMPARE(menu->InvokeVerb(QStringLiteral("copy")), S_OK);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    QVERIFY(data->data(kMimeUriList).contains("odd%20%E9%25.txt"));
    QVERIFY(data->hasFormat(kMimeShellIdList));
    QVERIFY(!data->hasFormat(kMimeCutMarker));

    // Paste into "dest" twice: the second copies get " (2)".
    std::shared_ptr<TPTContextMenu> target;
    QCOMPARE(PTQueryContextMenu(folderOf(area()), {name("dest")}, nullptr, target), S_OK);
    QCOMPARE(target->InvokeVerb(QStringLiteral("paste")), S_OK);
    QCOMPARE(target->InvokeVerb(QStringLiteral("paste")), S_OK);
    QCOMPARE(entries(areaBytes() + "/dest"),
             (QList<QByteArray>{"file (2).txt", "file.txt", "inner", "inner (2)",
                                "odd \xe9% (2).txt", "odd \xe9%.txt"}));
    QVERIFY(QFile::exists(area() + "/src/file.txt")); // a copy leaves the source

    // A folder never goes into itself.
    QCOMPARE(PTQueryContextMenu(src, {name("inner")}, nullptr, menu), S_OK);
    menu->InvokeVerb(QStringLiteral("copy"));
    QCOMPARE(PTQueryContextMenu(src, {name("inner")}, nullptr, target), S_OK);
    QVERIFY(Failed(target->InvokeVerb(QStringLiteral("paste"))));
    QVERIFY(m_dialogs->texts().last().contains("inside the source folder"));
    QCOMPARE(entries(areaBytes() + "/src/inner"), QList<QByteArray>());
  }

  // Items copied in one program and pasted in another, whose home is
  // another folder (another user, root): the paste takes the files that
  // were copied, by their paths, not what the same names mean in the
  // pasting program's home.
  void aPasteTakesTheFilesCopiedWhateverTheHome()
  {
    ShellFolderPtr underHome;
    QCOMPARE(PTBindToFolder(PTConcatIdLists(IdList::item(ItemKind::Virtual, kHomeId), name("menu")),
                            underHome),
             S_OK);
    std::shared_ptr<TPTContextMenu> menu;
    QCOMPARE(PTQueryContextMenu(underHome, {name("src")}, nullptr, menu), S_OK);
    QCOMPARE(menu->InvokeVerb(QStringLiteral("copy")), S_OK);
    QTemporaryDir otherHome, target;
    QVERIFY(otherHome.isValid() && target.isValid());
    QDir().mkpath(otherHome.path() + "/menu/src");
    touch(otherHome.path() + "/menu/src/decoy.txt");
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(otherHome.path()));
    const auto restore = qScopeGuard([home] { qputenv("HOME", home); });
    std::shared_ptr<TPTContextMenu> into;
    QCOMPARE(PTQueryContextMenu(folderOf(target.path()), {}, nullptr, into), S_OK);
    QCOMPARE(into->InvokeVerb(QStringLiteral("paste")), S_OK);
    QCOMPARE(entries(QFile::encodeName(target.path()) + "/src"),
             (QList<QByteArray>{"file.txt", "inner"}));
  }

  void cutAndPasteMoves()
  {
    ShellFolderPtr src = folderOf(area() + "/src");
    std::shared_ptr<TPTContextMenu> menu;
    QCOMPARE(PTQueryContextMenu(src, {name("file.txt")}, nullptr, menu), S_OK);
    touch(area() + "/dest/file.txt", "keep me");
    QCOMPARE(menu->InvokeVerb(QStringLiteral("cut")), S_OK);
    QCOMPARE(QGuiApplication::clipboard()->mimeData()->data(kMimeCutMarker), QByteArray("1"));
    std::shared_ptr<TPTContextMenu> target;
    QCOMPARE(PTQueryContextMenu(folderOf(area()), {name("dest")}, nullptr, target), S_OK);
    QCOMPARE(target->InvokeVerb(QStringLiteral("paste")), S_OK);
    QVERIFY(!QFile::exists(area() + "/src/file.txt"));
    QVERIFY(QFile::exists(area() + "/dest/file (2).txt"));
    QFile kept(area() + "/dest/file.txt");
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep me")); // never a silent overwrite
  }

  // Any answer but Yes to the confirmation deletes nothing.
  void deleteNotConfirmedKeepsTheItem_data()
  {
    QTest::addColumn<int>("answer");
    QTest::newRow("No") << int(platform::mrNo);
    QTest::newRow("Cancel") << int(platform::mrCancel);
    QTest::newRow("closed") << 0;
  }
  void deleteNotConfirmedKeepsTheItem()
  {
    QFETCH(int, answer);
    std::shared_ptr<TPTContextMenu> menu;
    QCOMPARE(PTQueryContextMenu(folderOf(area() + "/src"), {name("file.txt"), name("inner")},
                                nullptr, menu),
             S_OK);
    m_dialogs->answers.push_back(answer);
    QCOMPARE(menu->InvokeVerb(QStringLiteral("delete")), S_FALSE);
    QVERIFY(QFile::exists(area() + "/src/file.txt"));
    QVERIFY(QFileInfo(area() + "/src/inner").isDir());
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash/files";
    QVERIFY(!QFile::exists(trash + "/file.txt") && !QFile::exists(trash + "/inner"));
  }

  void deleteGoesToTheTrash()
  {
    ShellFolderPtr src = folderOf(area() + "/src");
    std::shared_ptr<TPTContextMenu> menu;
    QCOMPARE(PTQueryContextMenu(src, {name("file.txt")}, nullptr, menu), S_OK);
    m_dialogs->answers.push_back(int(platform::mrNo));
    QCOMPARE(menu->InvokeVerb(QStringLiteral("delete")), S_FALSE);
    QVERIFY(QFile::exists(area() + "/src/file.txt"));
    QCOMPARE(m_dialogs->calls.last().text,
             QStringLiteral("Are you sure you want to move 'file.txt' to the Trash?"));
    m_dialogs->answers.push_back(int(platform::mrYes));
    QCOMPARE(menu->InvokeVerb(QStringLiteral("delete")), S_OK);
    QVERIFY(!QFile::exists(area() + "/src/file.txt"));
    const QString trash = qEnvironmentVariable("XDG_DATA_HOME") + "/Trash";
    QVERIFY(QFile::exists(trash + "/files/file.txt"));
    QFile info(trash + "/info/file.txt.trashinfo");
    QVERIFY(info.open(QIODevice::ReadOnly));
    const QByteArray text = info.readAll();
    QVERIFY(
        text.startsWith("[Trash Info]\nPath=" + QFile::encodeName(area()).toPercentEncoding("/") +
                        "/src/file.txt\nDeletionDate="));
    // A second item of the same name gets a new entry.
    touch(area() + "/src/file.txt");
    QCOMPARE(moveToTrash(areaBytes() + "/src/file.txt", nullptr), S_OK);
    QVERIFY(QFile::exists(trash + "/files/file.txt.2"));
    QVERIFY(QFile::exists(trash + "/info/file.txt.2.trashinfo"));
  }

  // A name too long for "<name>.trashinfo" goes to the trash under a
  // shortened entry name; its info keeps the real path.
  void aLongNameGoesToTheTrash()
  {
    const QByteArray longName = QByteArray(200, 'n') + QByteArray("\xc3\xa9").repeated(25) + ".txt";
    QCOMPARE(longName.size(), 254); // too long for "<name>.trashinfo"
    const QByteArray item = areaBytes() + "/src/" + longName;
    touchBytes(item);
    QString error;
    QCOMPARE(moveToTrash(item, &error), S_OK);
    QVERIFY(!QFile::exists(QFile::decodeName(item)));
    const QByteArray trash = qgetenv("XDG_DATA_HOME") + "/Trash";
    QList<QByteArray> files;
    for (const QByteArray& e : entries(trash + "/files"))
      if (e.startsWith("nnnn"))
        files.append(e);
    QCOMPARE(files.size(), 1);
    QVERIFY(files.first().size() + 10 <= 255);
    QStringDecoder utf8(QStringDecoder::Utf8);
    QVERIFY(!QString(utf8.decode(files.first())).isEmpty());
    QVERIFY(!utf8.hasError()); // not cut inside a character
    QFile info(QFile::decodeName(trash + "/info/" + files.first() + ".trashinfo"));
    QVERIFY(info.open(QIODevice::ReadOnly));
    QVERIFY(info.readAll().contains("Path=" + item.toPercentEncoding("/") + "\n"));
  }

  // Two long names that are the same as far as the trash keeps of them both
  // reach the trash, as two entries, each with its own path: also when they
  // share more than the trash keeps plus room for a number (a slip that kept
  // a few bytes more would make the second entry's name too long).
  void longNamesAlikeGoToTheTrashApart_data()
  {
    QTest::addColumn<int>("shared");
    QTest::addColumn<char>("letter"); // each row's own entries
    QTest::newRow("239 bytes shared") << 239 << 'm';
    QTest::newRow("246 bytes shared") << 246 << 'v';
    QTest::newRow("253 bytes shared") << 253 << 'w';
  }
  void longNamesAlikeGoToTheTrashApart()
  {
    QFETCH(int, shared);
    QFETCH(char, letter);
    const QByteArray common(shared, letter);
    const QList<QByteArray> names{common + "-1", common + "-2"};
    QMap<QByteArray, QByteArray> paths; // trashed entry -> the Path= its info gives
    const QByteArray trash = qgetenv("XDG_DATA_HOME") + "/Trash";
    for (const QByteArray& name : names) {
      const QByteArray item = areaBytes() + "/src/" + name;
      touchBytes(item);
      QString error;
      QCOMPARE(moveToTrash(item, &error), S_OK);
      QVERIFY(!QFile::exists(QFile::decodeName(item)));
    }
    for (const QByteArray& e : entries(trash + "/files")) {
      if (!e.startsWith(QByteArray(4, letter)))
        continue;
      QFile info(QFile::decodeName(trash + "/info/" + e + ".trashinfo"));
      QVERIFY(info.open(QIODevice::ReadOnly));
      const QByteArray text = info.readAll();
      const qsizetype at = text.indexOf("Path=");
      QVERIFY(at >= 0);
      paths[e] = QByteArray::fromPercentEncoding(text.mid(at + 5, text.indexOf('\n', at) - at - 5));
    }
    QCOMPARE(paths.size(), 2);
    QCOMPARE(
        QSet<QByteArray>(paths.cbegin(), paths.cend()),
        (QSet<QByteArray>{areaBytes() + "/src/" + names[0], areaBytes() + "/src/" + names[1]}));
  }

  // A copy keeps the modification time and the mode of every entry (the
  // umask does not narrow it), and so does a move across file systems.
  void copiesKeepTimesAndModes()
  {
    touch(area() + "/src/inner/deep.txt");
    const struct timespec old[2] = {{978307200, 0}, {978307200, 500000000}}; // 2001-01-01
    const QByteArray file = areaBytes() + "/src/file.txt";
    const QByteArray inner = areaBytes() + "/src/inner";
    QVERIFY(chmod(file.constData(), 0666) == 0);
    QVERIFY(chmod(inner.constData(), 0750) == 0);
    QVERIFY(utimensat(AT_FDCWD, (inner + "/deep.txt").constData(), old, 0) == 0);
    QVERIFY(utimensat(AT_FDCWD, file.constData(), old, 0) == 0);
    QVERIFY(utimensat(AT_FDCWD, inner.constData(), old, 0) == 0);
    const mode_t mask = umask(022);
    const auto restore = qScopeGuard([mask] { umask(mask); });
    QCOMPARE(copyItemsInto({file, inner}, areaBytes() + "/dest", false), S_OK);
    const auto check = [&](const QByteArray& path, mode_t mode) {
      struct stat st;
      QVERIFY2(lstat(path.constData(), &st) == 0, path.constData());
      QCOMPARE(st.st_mtim.tv_sec, old[1].tv_sec);
      QCOMPARE(st.st_mtim.tv_nsec, old[1].tv_nsec);
      if (mode)
        QCOMPARE(st.st_mode & 07777, mode);
    };
    check(areaBytes() + "/dest/file.txt", 0666);
    check(areaBytes() + "/dest/inner", 0750);
    check(areaBytes() + "/dest/inner/deep.txt", 0);

    if (!shmApartFrom(areaBytes()))
      QSKIP("a move across file systems needs /dev/shm on a file system of its own");
    QTemporaryDir other(QStringLiteral("/dev/shm/velmish-shell-XXXXXX"));
    QVERIFY(other.isValid());
    QCOMPARE(copyItemsInto({file, inner}, QFile::encodeName(other.path()), true), S_OK);
    QVERIFY(!QFile::exists(QFile::decodeName(file)));
    check(QFile::encodeName(other.path()) + "/file.txt", 0666);
    check(QFile::encodeName(other.path()) + "/inner/deep.txt", 0);
  }

  // Nothing the suite writes gets setuid, setgid or sticky: a copy and a
  // move across file systems of such a file or folder come out 0755.
  void copiesDropSpecialModeBits_data()
  {
    QTest::addColumn<bool>("folder");
    QTest::addColumn<int>("mode");
    QTest::newRow("file 04755") << false << 04755;
    QTest::newRow("file 02755") << false << 02755;
    QTest::newRow("folder 04755") << true << 04755;
    QTest::newRow("folder 02755") << true << 02755;
    QTest::newRow("folder 01755") << true << 01755;
  }

  void copiesDropSpecialModeBits()
  {
    QFETCH(bool, folder);
    QFETCH(int, mode);
    const QByteArray source = areaBytes() + "/src/special";
    if (folder)
      QVERIFY(mkdir(source.constData(), 0700) == 0);
    else
      touchBytes(source);
    QVERIFY(chmod(source.constData(), static_cast<mode_t>(mode)) == 0);
    struct stat st;
    QVERIFY(stat(source.constData(), &st) == 0);
    QCOMPARE(int(st.st_mode & 07777), mode);
    const auto modeOf = [](const QByteArray& path) {
      struct stat s;
      return lstat(path.constData(), &s) == 0 ? int(s.st_mode & 07777) : -1;
    };
    QCOMPARE(copyItemsInto({source}, areaBytes() + "/dest", false), S_OK);
    QCOMPARE(modeOf(areaBytes() + "/dest/special"), 0755);
    if (!shmApartFrom(areaBytes()))
      QSKIP("a move across file systems needs /dev/shm on a file system of its own");
    QTemporaryDir other(QStringLiteral("/dev/shm/velmish-shell-XXXXXX"));
    QVERIFY(other.isValid());
    QCOMPARE(copyItemsInto({source}, QFile::encodeName(other.path()), true), S_OK);
    QCOMPARE(modeOf(source), -1);
    QCOMPARE(modeOf(QFile::encodeName(other.path()) + "/special"), 0755);
  }

  // A move across file systems whose source changes once copied (a log
  // appended to, a file rewritten at its size with another time, a file
  // in a subfolder grown): each changed file stays where it was, nothing of
  // it is left at the destination, and the message names every one kept;
  // what did not change is moved.
  void aCrossDeviceMoveKeepsEveryFileThatChanged()
  {
    if (!shmApartFrom(areaBytes()))
      QSKIP("needs /dev/shm on a file system of its own");
    QTemporaryDir other(QStringLiteral("/dev/shm/velmish-shell-XXXXXX"));
    QVERIFY(other.isValid());
    const QString src = area() + "/src/moved";
    QVERIFY(QDir().mkpath(src + "/sub1"));
    touch(src + "/sub1/s1.txt", "line 1\n");
    touch(src + "/grow.log", "line 1\n");
    touch(src + "/same.bin", "abcd");
    touch(src + "/calm.txt", "calm");
    const QByteArray movedTo = QFile::encodeName(other.path()) + "/moved";
    copyStepHook() = [&](CopyStep at, const QByteArray& path) {
      if (at != CopyStep::FolderFilled || path != movedTo)
        return;
      QFile log(src + "/grow.log");
      QVERIFY(log.open(QIODevice::Append));
      log.write("line 2\n");
      log.close();
      QFile deep(src + "/sub1/s1.txt");
      QVERIFY(deep.open(QIODevice::Append));
      deep.write("line 2\n");
      deep.close();
      // Rewritten at the same size, its time set back an hour.
      const QByteArray same = QFile::encodeName(src + "/same.bin");
      struct stat st;
      QVERIFY(stat(same.constData(), &st) == 0);
      touch(src + "/same.bin", "wxyz");
      const struct timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec - 3600, 0}};
      QVERIFY(utimensat(AT_FDCWD, same.constData(), times, 0) == 0);
    };
    const auto unhook = qScopeGuard([] { copyStepHook() = nullptr; });
    QStringList errors;
    QVERIFY(Failed(
        copyItemsInto({QFile::encodeName(src)}, QFile::encodeName(other.path()), true, &errors)));
    const auto read = [](const QString& path) {
      QFile f(path);
      return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(none)");
    };
    QCOMPARE(read(src + "/grow.log"), QByteArray("line 1\nline 2\n"));
    QCOMPARE(read(src + "/sub1/s1.txt"), QByteArray("line 1\nline 2\n"));
    QCOMPARE(read(src + "/same.bin"), QByteArray("wxyz"));
    QVERIFY(!QFile::exists(src + "/calm.txt"));
    const QString to = other.path() + "/moved";
    QCOMPARE(read(to + "/calm.txt"), QByteArray("calm"));
    for (const char* kept : {"/grow.log", "/sub1/s1.txt", "/same.bin"})
      QVERIFY2(!QFileInfo::exists(to + kept), kept);
    QCOMPARE(errors.size(), 1);
    for (const char* kept : {"/grow.log", "/sub1/s1.txt", "/same.bin"})
      QVERIFY2(
          errors.first().contains(
              QStringLiteral("'%1%2' changed while it was moved").arg(src, QLatin1String(kept))),
          qPrintable(errors.first()));
  }

  // A copy that fails part way removes what it made, and only that: a file
  // another program put at the name of a file the copy had made is left.
  void aFailedCopyLeavesAFilePutAtItsCopysName()
  {
    const QString src = area() + "/src/pair";
    QVERIFY(QDir().mkpath(src));
    touch(src + "/a.txt", "a");
    touch(src + "/b.txt", "b");
    const QString to = area() + "/dest/pair";
    QString first;
    copyStepHook() = [&](CopyStep at, const QByteArray& path) {
      if (at != CopyStep::SourceOpened)
        return;
      const QString name = QFile::decodeName(path.mid(path.lastIndexOf('/') + 1));
      if (first.isEmpty()) {
        first = name;
        return;
      }
      // Another program takes the first copy's name, and the second's.
      QVERIFY(QFile::rename(to + "/" + first, area() + "/dest/moved-away"));
      touch(to + "/" + first, "theirs");
      touch(to + "/" + name, "theirs too");
    };
    const auto unhook = qScopeGuard([] { copyStepHook() = nullptr; });
    QStringList errors;
    QVERIFY(Failed(copyItemsInto({QFile::encodeName(src)}, areaBytes() + "/dest", false, &errors)));
    QFile theirs(to + "/" + first);
    QVERIFY(theirs.open(QIODevice::ReadOnly));
    QCOMPARE(theirs.readAll(), QByteArray("theirs"));
    QCOMPARE(entries(areaBytes() + "/src/pair").size(), 2);
  }

  // A move across file systems that fails part way (an entry that cannot be
  // copied) leaves the source whole and nothing at the destination, and
  // the error names the entry that failed.
  void aFailedCrossDeviceMoveLeavesNoPartialCopy()
  {
    if (!shmApartFrom(areaBytes()))
      QSKIP("needs /dev/shm on a file system of its own");
    QTemporaryDir other(QStringLiteral("/dev/shm/velmish-shell-XXXXXX"));
    QVERIFY(other.isValid());
    for (int i = 0; i < 20; ++i)
      touch(area() + QStringLiteral("/src/inner/f%1.txt").arg(i));
    QDir().mkpath(area() + "/src/inner/sub");
    touch(area() + "/src/inner/sub/g.txt");
    // A pipe cannot be copied, by root either.
    const QByteArray pipe = areaBytes() + "/src/inner/sub/pipe";
    QVERIFY(mkfifo(pipe.constData(), 0600) == 0);
    QStringList errors;
    const QByteArray src = areaBytes() + "/src";
    QVERIFY(Failed(copyItemsInto({src}, QFile::encodeName(other.path()), true, &errors)));
    QCOMPARE(entries(QFile::encodeName(other.path())), QList<QByteArray>());
    QCOMPARE(entries(src + "/inner").size(), 21);
    QVERIFY(QFile::exists(area() + "/src/file.txt"));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith(QStringLiteral("'") + QFile::decodeName(pipe) + "' is"),
             qPrintable(errors.first()));
  }

  // A folder of the copy renamed away and replaced while the copy fills it
  // (another program, between two steps): what goes in, its mode and its
  // times reach the folder the copy made; the replacement gets nothing.
  void aFolderReplacedDuringTheCopyGetsNothing_data()
  {
    QTest::addColumn<bool>("link");
    QTest::addColumn<int>("step");
    QTest::newRow("new folder, once made") << false << int(CopyStep::FolderMade);
    QTest::newRow("new folder, once filled") << false << int(CopyStep::FolderFilled);
    QTest::newRow("link to a folder, once made") << true << int(CopyStep::FolderMade);
    QTest::newRow("link to a folder, once filled") << true << int(CopyStep::FolderFilled);
  }
  void aFolderReplacedDuringTheCopyGetsNothing()
  {
    QFETCH(bool, link);
    QFETCH(int, step);
    const QByteArray inner = areaBytes() + "/src/inner";
    touchBytes(inner + "/deep.txt");
    const struct timespec old[2] = {{978307200, 0}, {978307200, 0}};
    QVERIFY(chmod(inner.constData(), 0750) == 0);
    QVERIFY(utimensat(AT_FDCWD, inner.constData(), old, 0) == 0);
    const QByteArray copy = areaBytes() + "/dest/inner", away = areaBytes() + "/away";
    const QByteArray victim = areaBytes() + "/victim";
    QVERIFY(mkdir(victim.constData(), 0700) == 0);
    struct stat before;
    QVERIFY(stat(victim.constData(), &before) == 0);
    copyStepHook() = [&](CopyStep at, const QByteArray& path) {
      if (int(at) != step || path != copy)
        return;
      QVERIFY(rename(copy.constData(), away.constData()) == 0);
      QVERIFY(link ? symlink(victim.constData(), copy.constData()) == 0
                   : mkdir(copy.constData(), 0700) == 0);
    };
    const auto unhook = qScopeGuard([] { copyStepHook() = nullptr; });
    QCOMPARE(copyItemsInto({inner}, areaBytes() + "/dest", false), S_OK);
    struct stat made, replacement;
    QVERIFY(lstat(away.constData(), &made) == 0);
    QCOMPARE(made.st_mode & 07777, mode_t(0750));
    QCOMPARE(made.st_mtim.tv_sec, old[1].tv_sec);
    QCOMPARE(entries(away), QList<QByteArray>{"deep.txt"});
    QVERIFY(stat(copy.constData(), &replacement) == 0); // the link's folder, or the new one
    QCOMPARE(replacement.st_mode & 07777, mode_t(0700));
    QVERIFY(replacement.st_mtim.tv_sec != old[1].tv_sec);
    QCOMPARE(entries(copy), QList<QByteArray>());
    if (link)
      QCOMPARE(replacement.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  }

  // A copy that fails part way removes what it made, by identity: a link
  // another program put beside it or in place of one of its folders stays,
  // and a folder of the copy renamed away is emptied through its descriptor.
  void aFailedCopyRemovesOnlyWhatItMade_data()
  {
    QTest::addColumn<bool>("renamed");
    QTest::newRow("link put beside the copy's entries") << false;
    QTest::newRow("folder renamed away, link in its place") << true;
  }
  void aFailedCopyRemovesOnlyWhatItMade()
  {
    QFETCH(bool, renamed);
    const QByteArray src = areaBytes() + "/src";
    for (int i = 0; i < 5; ++i)
      touchBytes(src + "/inner/f" + QByteArray::number(i));
    QVERIFY(mkfifo((src + "/inner/pipe").constData(), 0600) == 0); // cannot be copied
    const QByteArray top = areaBytes() + "/dest/src", copy = top + "/inner";
    const QByteArray away = areaBytes() + "/away", victim = areaBytes() + "/victim.txt";
    touchBytes(victim);
    copyStepHook() = [&](CopyStep at, const QByteArray& path) {
      if (at == CopyStep::FolderMade && path == top && !renamed)
        QVERIFY(symlink(victim.constData(), (top + "/planted").constData()) == 0);
      if (at == CopyStep::FolderMade && path == copy && renamed) {
        QVERIFY(rename(copy.constData(), away.constData()) == 0);
        QVERIFY(symlink(victim.constData(), copy.constData()) == 0);
      }
    };
    const auto unhook = qScopeGuard([] { copyStepHook() = nullptr; });
    QStringList errors;
    QVERIFY(Failed(copyItemsInto({src}, areaBytes() + "/dest", false, &errors)));
    QCOMPARE(errors.size(), 1);
    QVERIFY(QFile::exists(QFile::decodeName(victim)));
    struct stat st;
    QVERIFY(lstat((renamed ? copy : top + "/planted").constData(), &st) == 0);
    QVERIFY(S_ISLNK(st.st_mode));
    QCOMPARE(entries(top), QList<QByteArray>{renamed ? "inner" : "planted"});
    if (renamed)
      QCOMPARE(entries(away), QList<QByteArray>());
  }

  // A folder of a failed copy renamed away (a link put at its name) after
  // some of its entries were made: those are removed through the folder's
  // descriptor, a file another program put in it stays.
  void aFailedCopyEmptiesItsFolderRenamedAway()
  {
    const QByteArray inner = areaBytes() + "/src/inner";
    for (int i = 0; i < 4; ++i)
      touchBytes(inner + "/f" + QByteArray::number(i));
    const QByteArray copy = areaBytes() + "/dest/inner", away = areaBytes() + "/away";
    const QByteArray victim = areaBytes() + "/victim";
    QVERIFY(mkdir(victim.constData(), 0700) == 0);
    int opened = 0;
    QByteArray planted;
    copyStepHook() = [&](CopyStep at, const QByteArray& path) {
      if (at != CopyStep::SourceOpened || ++opened != 3)
        return;
      // Two files are made by now; the third's name is taken in the
      // renamed folder, so the copy fails there.
      QVERIFY(rename(copy.constData(), away.constData()) == 0);
      QVERIFY(symlink(victim.constData(), copy.constData()) == 0);
      planted = path.mid(path.lastIndexOf('/') + 1);
      touchBytes(away + '/' + planted);
    };
    const auto unhook = qScopeGuard([] { copyStepHook() = nullptr; });
    QStringList errors;
    QVERIFY(Failed(copyItemsInto({inner}, areaBytes() + "/dest", false, &errors)));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(entries(away), QList<QByteArray>{planted});
    QCOMPARE(entries(victim), QList<QByteArray>());
    struct stat st;
    QVERIFY(lstat(copy.constData(), &st) == 0 && S_ISLNK(st.st_mode));
  }

  // A move across file systems removes of the original only what it
  // copied, as it was copied: an entry added, grown or replaced meanwhile
  // stays where it was (a file kept leaves no copy of it behind), and the
  // user is told which.
  void aCrossDeviceMoveRemovesOnlyWhatItCopied_data()
  {
    QTest::addColumn<QString>("change");
    QTest::newRow("file added once the folder was read") << "added";
    QTest::newRow("file grown once copied") << "grown";
    QTest::newRow("file replaced once copied") << "replaced";
  }
  void aCrossDeviceMoveRemovesOnlyWhatItCopied()
  {
    QFETCH(QString, change);
    if (!shmApartFrom(areaBytes()))
      QSKIP("needs /dev/shm on a file system of its own");
    QTemporaryDir other(QStringLiteral("/dev/shm/velmish-shell-XXXXXX"));
    QVERIFY(other.isValid());
    const QByteArray src = areaBytes() + "/src", to = QFile::encodeName(other.path());
    touchBytes(src + "/inner/kept.txt");
    const QByteArray changed = src + "/inner/" + (change == "added" ? "new.txt" : "kept.txt");
    copyStepHook() = [&](CopyStep at, const QByteArray& path) {
      if (at != CopyStep::FolderFilled || path != to + "/src/inner")
        return;
      if (change == "added") {
        touch(QFile::decodeName(changed), "new");
      } else if (change == "grown") {
        QFile grow(QFile::decodeName(changed));
        QVERIFY(grow.open(QIODevice::Append));
        grow.write("more");
      } else {
        touch(QFile::decodeName(src + "/swap"), "other");
        QVERIFY(rename((src + "/swap").constData(), changed.constData()) == 0);
      }
    };
    const auto unhook = qScopeGuard([] { copyStepHook() = nullptr; });
    QStringList errors;
    QVERIFY(Failed(copyItemsInto({src}, to, true, &errors)));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(QFile::decodeName(changed)), qPrintable(errors.first()));
    // The rest of the original went; what changed stays with its folders.
    QCOMPARE(entries(src), QList<QByteArray>{"inner"});
    QCOMPARE(entries(src + "/inner"), QList<QByteArray>{changed.mid(changed.lastIndexOf('/') + 1)});
    QCOMPARE(entries(to + "/src"), (QList<QByteArray>{"file.txt", "inner"}));
    if (change != "added") {
      QCOMPARE(entries(to + "/src/inner"), QList<QByteArray>());
      return;
    }
    QCOMPARE(entries(to + "/src/inner"), QList<QByteArray>{"kept.txt"});
    QFile was(QFile::decodeName(to + "/src/inner/kept.txt"));
    QVERIFY(was.open(QIODevice::ReadOnly));
    QCOMPARE(was.readAll(), QByteArray("data"));
  }

  // A link without a target put at the copy's name between choosing the
  // name and writing: nothing is made where it leads.
  void aDanglingLinkAtTheCopysNameLeadsNowhere()
  {
    const QByteArray name = areaBytes() + "/dest/file.txt", target = areaBytes() + "/elsewhere.txt";
    copyStepHook() = [&](CopyStep at, const QByteArray& path) {
      if (at == CopyStep::NameChosen && path == name)
        QVERIFY(symlink(target.constData(), name.constData()) == 0);
    };
    const auto unhook = qScopeGuard([] { copyStepHook() = nullptr; });
    QStringList errors;
    QVERIFY(Failed(
        copyItemsInto({areaBytes() + "/src/file.txt"}, areaBytes() + "/dest", false, &errors)));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(QFile::decodeName(name)), qPrintable(errors.first()));
    QVERIFY(!QFile::exists(QFile::decodeName(target)));
    struct stat st;
    QVERIFY(lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode));
    QCOMPARE(entries(areaBytes() + "/dest"), QList<QByteArray>{"file.txt"});
  }

  // Into a setgid folder, a copied folder is setgid like any folder made
  // there, so what it holds gets the folder's group.
  void aCopyIntoASetgidFolderKeepsItsGroup()
  {
    const QByteArray dest = areaBytes() + "/dest";
    touchBytes(areaBytes() + "/src/inner/deep.txt");
    QVERIFY(chmod((areaBytes() + "/src/inner").constData(), 0750) == 0);
    gid_t group = getegid();
    if (geteuid() == 0) {
      group = 65534;
      QVERIFY(chown(dest.constData(), 0, group) == 0);
    }
    QVERIFY(chmod(dest.constData(), 02775) == 0);
    QCOMPARE(copyItemsInto({areaBytes() + "/src/inner"}, dest, false), S_OK);
    struct stat folder, file;
    QVERIFY(lstat((dest + "/inner").constData(), &folder) == 0);
    QCOMPARE(folder.st_mode & 07777, mode_t(02750));
    QCOMPARE(folder.st_gid, group);
    QVERIFY(lstat((dest + "/inner/deep.txt").constData(), &file) == 0);
    QCOMPARE(file.st_gid, group);
  }

  // Folders nested deeper than the descriptors left allow: the copy fails
  // with the reason and leaves nothing (a folder made but not held was
  // left behind, with every folder above it).
  void aCopyOutOfDescriptorsLeavesNothing()
  {
    QByteArray deep = areaBytes() + "/src/inner";
    for (int i = 0; i < 40; ++i) {
      deep += "/d";
      QVERIFY(mkdir(deep.constData(), 0755) == 0);
    }
    touchBytes(deep + "/last.txt");
    int open = 0;
    for (const QByteArray& n : entries("/proc/self/fd"))
      open += n.toInt() >= 0;
    struct rlimit was;
    QVERIFY(getrlimit(RLIMIT_NOFILE, &was) == 0);
    struct rlimit low = was;
    low.rlim_cur = rlim_t(open + 40);
    QVERIFY(setrlimit(RLIMIT_NOFILE, &low) == 0);
    QStringList errors;
    const HRESULT hr =
        copyItemsInto({areaBytes() + "/src/inner"}, areaBytes() + "/dest", false, &errors);
    QVERIFY(setrlimit(RLIMIT_NOFILE, &was) == 0);
    QVERIFY(Failed(hr));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(sysErrorMessage(hresultFromErrno(EMFILE))),
             qPrintable(errors.first()));
    QCOMPARE(entries(areaBytes() + "/dest"), QList<QByteArray>());
  }

  // A file that grows while it is copied: the copy holds what the size
  // judged at open said, not a piece more.
  void aCopyReadsNoMoreThanTheSizeJudgedAtOpen()
  {
    const QByteArray file = areaBytes() + "/src/file.txt";
    copyStepHook() = [&](CopyStep at, const QByteArray& path) {
      if (at != CopyStep::SourceOpened || path != file)
        return;
      QFile grow(QFile::decodeName(file));
      QVERIFY(grow.open(QIODevice::Append));
      grow.write(QByteArray(300000, 'x'));
    };
    const auto unhook = qScopeGuard([] { copyStepHook() = nullptr; });
    QCOMPARE(copyItemsInto({file}, areaBytes() + "/dest", false), S_OK);
    QFile copy(area() + "/dest/file.txt");
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), QByteArray("data"));
  }

  // A link at the copy's name: one there before is left alone (the copy is
  // numbered); one put there between choosing the name and writing is
  // judged by the one rule for links and nothing is written through it.
  void aLinkAtTheCopysName_data()
  {
    QTest::addColumn<bool>("planted");
    QTest::addColumn<int>("linkOwner"); // -1: the user running the copy
    QTest::newRow("there before, the user's") << false << -1;
    QTest::newRow("put there meanwhile, the user's") << true << -1;
    QTest::newRow("put there meanwhile, another user's") << true << 65534;
  }
  void aLinkAtTheCopysName()
  {
    QFETCH(bool, planted);
    QFETCH(int, linkOwner);
    if (linkOwner >= 0 && geteuid() != 0)
      QSKIP("another user's link needs root to be made");
    const QByteArray victim = areaBytes() + "/victim.txt", name = areaBytes() + "/dest/file.txt";
    touchBytes(victim);
    const auto makeLink = [&] {
      QVERIFY(symlink(victim.constData(), name.constData()) == 0);
      if (linkOwner >= 0)
        QVERIFY(lchown(name.constData(), uid_t(linkOwner), gid_t(linkOwner)) == 0);
    };
    if (!planted)
      makeLink();
    copyStepHook() = [&](CopyStep at, const QByteArray& path) {
      if (planted && at == CopyStep::NameChosen && path == name)
        makeLink();
    };
    const auto unhook = qScopeGuard([] { copyStepHook() = nullptr; });
    touch(area() + "/src/file.txt", "copied");
    QStringList errors;
    const HRESULT hr =
        copyItemsInto({areaBytes() + "/src/file.txt"}, areaBytes() + "/dest", false, &errors);
    QFile kept(QFile::decodeName(victim));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("data"));
    struct stat st;
    QVERIFY(lstat(name.constData(), &st) == 0 && S_ISLNK(st.st_mode));
    if (!planted) {
      QCOMPARE(hr, S_OK);
      QVERIFY(QFile::exists(area() + "/dest/file (2).txt"));
      return;
    }
    QVERIFY(Failed(hr));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(QFile::decodeName(name)), qPrintable(errors.first()));
    if (linkOwner >= 0)
      QVERIFY2(errors.first().contains(QFile::decodeName(victim)) &&
                   errors.first().contains(QString::fromStdString(filecore::userName(65534))),
               qPrintable(errors.first()));
    // Nothing else made: no numbered copy, no temporary file left.
    QList<QByteArray> made = entries(areaBytes() + "/dest");
    made.removeIf([](const QByteArray& n) { return !n.startsWith("file") && !n.startsWith('.'); });
    QCOMPARE(made, QList<QByteArray>{"file.txt"});
  }

  // A copy or a move into a folder reached through another user's link in
  // a folder everyone may write (sticky, root's): refused with the writer's
  // sentence, nothing lands in the folder the link leads to. Root follows
  // no other user's link; a user (a fixture user, in a child process) only
  // their own or the folder owner's.
  void intoAFolderThroughAnotherUsersLink_data()
  {
    QTest::addColumn<bool>("asUser");
    QTest::addColumn<bool>("move");
    QTest::newRow("root, copy") << false << false;
    QTest::newRow("root, move") << false << true;
    QTest::newRow("a user, copy") << true << false;
    QTest::newRow("a user, move") << true << true;
  }
  void intoAFolderThroughAnotherUsersLink()
  {
    QFETCH(bool, asUser);
    QFETCH(bool, move);
    if (geteuid() != 0)
      QSKIP("another user's link needs root to be made");
    QTemporaryDir fixture(QStringLiteral("/tmp/velmish-shelllink-XXXXXX"));
    QVERIFY(fixture.isValid());
    const QByteArray base = QFile::encodeName(fixture.path());
    QVERIFY(chmod(base.constData(), 0755) == 0);
    const QByteArray pub = base + "/pub", vdir = base + "/vdir", src = base + "/src";
    for (const QByteArray& d : {pub, vdir, src}) {
      QVERIFY(mkdir(d.constData(), 0755) == 0);
      QVERIFY(chown(d.constData(), 65534, 65534) == 0);
    }
    QVERIFY(chown(pub.constData(), 0, 0) == 0);
    QVERIFY(chmod(pub.constData(), 01777) == 0);
    QVERIFY(symlink(vdir.constData(), (pub + "/od").constData()) == 0);
    QVERIFY(lchown((pub + "/od").constData(), 65533, 65533) == 0);
    touchBytes(src + "/a.txt");
    QVERIFY(chown((src + "/a.txt").constData(), 65534, 65534) == 0);
    const auto attempt = [&](QByteArray& said) {
      QStringList errors;
      const HRESULT hr = copyItemsInto({src + "/a.txt"}, pub + "/od", move, &errors);
      said = errors.join('\n').toUtf8();
      return Failed(hr) ? 0 : 1;
    };
    QByteArray said;
    QCOMPARE(runAs(asUser, attempt, said), 0);
    const QString text = QString::fromUtf8(said);
    QVERIFY2(text.contains(QFile::decodeName(pub + "/od")) &&
                 text.contains(QFile::decodeName(vdir)) &&
                 text.contains(QString::fromStdString(filecore::userName(65533))),
             qPrintable(text));
    QCOMPARE(entries(vdir), QList<QByteArray>());
    QCOMPARE(entries(src), QList<QByteArray>{"a.txt"});
  }

  // A copy or a move out of a folder reached through another user's link
  // (root follows none): refused with the reader's sentence naming the
  // link, its target and its owner; the source stays, nothing is made.
  void fromAFolderThroughAnotherUsersLink_data()
  {
    QTest::addColumn<bool>("move");
    QTest::newRow("copy") << false;
    QTest::newRow("move within the file system") << true;
  }
  void fromAFolderThroughAnotherUsersLink()
  {
    QFETCH(bool, move);
    if (geteuid() != 0)
      QSKIP("another user's link needs root to be made");
    QTemporaryDir fixture(QStringLiteral("/tmp/velmish-shellfrom-XXXXXX"));
    QVERIFY(makeLinkFixture(fixture, {"vdir", "dest"}));
    const QByteArray base = QFile::encodeName(fixture.path());
    const QByteArray pub = base + "/pub", vdir = base + "/vdir", dest = base + "/dest";
    touchBytes(vdir + "/a.txt");
    QStringList errors;
    QVERIFY(Failed(copyItemsInto({pub + "/od/a.txt"}, dest, move, &errors)));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(QFile::decodeName(pub + "/od/a.txt") + " cannot be read") &&
                 errors.first().contains(QFile::decodeName(vdir)) &&
                 errors.first().contains(QString::fromStdString(filecore::userName(65533))),
             qPrintable(errors.first()));
    QCOMPARE(entries(vdir), QList<QByteArray>{"a.txt"});
    QCOMPARE(entries(dest), QList<QByteArray>());
  }

  // A rename in a folder reached through another user's link (root follows
  // none): refused, and the message names the link, where it leads and its
  // owner, as a copy or a delete there does, not the bare system text.
  void renameThroughAnotherUsersLinkNamesTheLink()
  {
    if (geteuid() != 0)
      QSKIP("another user's link needs root to be made");
    QTemporaryDir fixture(QStringLiteral("/tmp/velmish-shellrename-XXXXXX"));
    QVERIFY(makeLinkFixture(fixture, {"vdir"}));
    const QByteArray base = QFile::encodeName(fixture.path());
    const QByteArray od = base + "/pub/od", vdir = base + "/vdir";
    touchBytes(vdir + "/f04.txt");
    ShellFolderPtr folder = folderOf(QFile::decodeName(od));
    IdList renamed;
    const HRESULT hr = folder->SetNameOf(name("f04.txt"), QStringLiteral("r04.txt"), renamed);
    QVERIFY(Failed(hr));
    const QString text = renameRefusalMessage(*folder, QStringLiteral("f04.txt"), "r04.txt", hr);
    QVERIFY2(text.startsWith("'f04.txt' cannot be renamed to 'r04.txt': the link ") &&
                 text.contains(QFile::decodeName(od)) && text.contains(QFile::decodeName(vdir)) &&
                 text.contains(QString::fromStdString(filecore::userName(65533))),
             qPrintable(text));
    QCOMPARE(entries(vdir), QList<QByteArray>{"f04.txt"});
    // A refusal with no link to blame keeps the system's text.
    ShellFolderPtr plain = folderOf(QFile::decodeName(vdir));
    touchBytes(vdir + "/taken.txt");
    const HRESULT taken = plain->SetNameOf(name("f04.txt"), QStringLiteral("taken.txt"), renamed);
    QVERIFY(Failed(taken));
    QCOMPARE(renameRefusalMessage(*plain, QStringLiteral("f04.txt"), "taken.txt", taken),
             refusedNameMessage(QStringLiteral("f04.txt"), "taken.txt", taken));
  }

  // Root copying for a user through the user's own link to a folder the
  // user may not enter: refused with the writer's sentence (the link, where
  // it leads, whose it is), not the bare "Permission denied."
  void asRootThroughTheUsersOwnLinkNamesTheLink()
  {
    if (geteuid() != 0)
      QSKIP("acting with another user's rights needs root");
    QTemporaryDir fixture(QStringLiteral("/tmp/velmish-shellownlink-XXXXXX"));
    QVERIFY(fixture.isValid());
    const QByteArray base = QFile::encodeName(fixture.path());
    QVERIFY(chmod(base.constData(), 0755) == 0);
    const QByteArray user = base + "/user", closed = base + "/closed", src = base + "/src";
    QVERIFY(mkdir(user.constData(), 0755) == 0 && chown(user.constData(), 65534, 65534) == 0);
    QVERIFY(mkdir(closed.constData(), 0700) == 0 && mkdir(src.constData(), 0755) == 0);
    touchBytes(src + "/a.txt");
    QVERIFY(chmod((src + "/a.txt").constData(), 0644) == 0);
    const QByteArray link = user + "/out";
    QVERIFY(symlink(closed.constData(), link.constData()) == 0 &&
            lchown(link.constData(), 65534, 65534) == 0);
    QStringList errors;
    QVERIFY(Failed(copyItemsInto({src + "/a.txt"}, link, false, &errors)));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(" cannot be written: the link ") &&
                 errors.first().contains(QFile::decodeName(link)) &&
                 errors.first().contains(QFile::decodeName(closed)) &&
                 errors.first().contains(QString::fromStdString(filecore::userName(65534))),
             qPrintable(errors.first()));
    // A new folder there is refused in the same words.
    QString made;
    QCOMPARE(PTTryNewFolder(folderOf(QFile::decodeName(link)), 1, made), NewFolderResult::Failed);
    const QString said = m_dialogs->calls.last().text;
    QVERIFY2(said.contains(" cannot be written: the link ") &&
                 said.contains(QFile::decodeName(closed)),
             qPrintable(said));
    QCOMPARE(entries(closed), QList<QByteArray>());
  }

  // Run as root into a folder of another user, a copy or a move is done
  // with that user's rights: what the user cannot read is not copied for
  // the user (whatever the folder's setgid bit or default ACL would give
  // the copy), and what the user can read arrives as the user's own.
  void asRootIntoAnotherUsersFolder_data()
  {
    QTest::addColumn<QString>("target"); // how the user's folder is set up
    QTest::addColumn<QString>("source"); // the root file copied
    QTest::addColumn<bool>("copied");
    QTest::newRow("setgid folder, root 0640 file") << "setgid"
                                                   << "0640" << false;
    QTest::newRow("default ACL, root 0600 file") << "acl"
                                                 << "0600" << false;
    QTest::newRow("0644 file in a 0700 root folder") << "plain"
                                                     << "hidden" << false;
    QTest::newRow("0644 file the user can read") << "plain"
                                                 << "0644" << true;
  }
  void asRootIntoAnotherUsersFolder()
  {
    QFETCH(QString, target);
    QFETCH(QString, source);
    QFETCH(bool, copied);
    if (geteuid() != 0)
      QSKIP("acting with another user's rights needs root");
    QTemporaryDir fixture(QStringLiteral("/tmp/velmish-shellroot-XXXXXX"));
    QVERIFY(fixture.isValid());
    const QByteArray base = QFile::encodeName(fixture.path());
    QVERIFY(chmod(base.constData(), 0755) == 0);
    const QByteArray user = base + "/user", rootOnly = base + "/rootonly";
    QVERIFY(mkdir(user.constData(), 0775) == 0);
    QVERIFY(chown(user.constData(), 65534, 65534) == 0);
    if (target == "setgid")
      QVERIFY(chmod(user.constData(), 02775) == 0);
    if (target == "acl" &&
        QProcess::execute("setfacl", {"-d", "-m", "u:65534:rw", QFile::decodeName(user)}) != 0)
      QSKIP("the file system takes no ACLs");
    QVERIFY(mkdir(rootOnly.constData(), source == "hidden" ? 0700 : 0755) == 0);
    const QByteArray file = rootOnly + "/secret.txt";
    touchBytes(file);
    QVERIFY(chmod(file.constData(), source == "0640" ? 0640 : source == "0600" ? 0600 : 0644) == 0);
    // A move takes the file out of root's folder, which is not the user's
    // to change: refused whatever the file.
    for (const bool move : {false, true}) {
      QStringList errors;
      const HRESULT hr = copyItemsInto({file}, user, move, &errors);
      QCOMPARE(Succeeded(hr), copied && !move);
      QCOMPARE(errors.size(), copied && !move ? 0 : 1);
      QVERIFY(QFile::exists(QFile::decodeName(file)));
      QCOMPARE(entries(user), copied ? QList<QByteArray>{"secret.txt"} : QList<QByteArray>());
    }
    if (copied) {
      struct stat st;
      QVERIFY(lstat((user + "/secret.txt").constData(), &st) == 0);
      QCOMPARE(st.st_uid, uid_t(65534));
    }
  }

  // Delete or Ctrl+X on files in a folder the user cannot change says why,
  // names each of them (several in a list that scrolls), and leaves the
  // clipboard as it was.
  void deleteInAFolderTheUserCannotChangeSaysWhy_data()
  {
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QStringList>("files");
    QTest::newRow("Delete, one") << "delete" << QStringList{"kept.txt"};
    QTest::newRow("Delete, three") << "delete" << QStringList{"kept.txt", "also.txt", "third.txt"};
    QTest::newRow("Ctrl+X, one") << "cut" << QStringList{"kept.txt"};
    QTest::newRow("Ctrl+X, three") << "cut" << QStringList{"kept.txt", "also.txt", "third.txt"};
  }
  void deleteInAFolderTheUserCannotChangeSaysWhy()
  {
    QFETCH(QString, verb);
    QFETCH(QStringList, files);
    // Root may change any folder: as root the rows run in a fixture user's
    // child, on a folder of root's.
    const bool root = geteuid() == 0;
    QTemporaryDir fixture(QStringLiteral("/tmp/velmish-shellro-XXXXXX"));
    QVERIFY(fixture.isValid());
    const QString folder = root ? fixture.path() + "/src" : area() + "/src";
    QVERIFY(QDir().mkpath(folder));
    for (const QString& f : files)
      touch(folder + "/" + f);
    const QByteArray folderBytes = QFile::encodeName(folder);
    QVERIFY(chmod(QFile::encodeName(fixture.path()).constData(), 0755) == 0);
    QVERIFY(chmod(folderBytes.constData(), root ? 0755 : 0555) == 0);
    const auto reopen = qScopeGuard([&] { chmod(folderBytes.constData(), 0755); });
    // What was said (kind, text, items) and what the clipboard then holds.
    const auto act = [&](QByteArray& out) {
      auto* before = new QMimeData;
      before->setText(QStringLiteral("held"));
      QGuiApplication::clipboard()->setMimeData(before);
      std::vector<IdList> items;
      for (const QString& f : files)
        items.push_back(name(f.toUtf8()));
      std::shared_ptr<TPTContextMenu> menu;
      if (Failed(PTQueryContextMenu(folderOf(folder), items, nullptr, menu)))
        return 3;
      const int said = m_dialogs->calls.size();
      if (!Failed(menu->InvokeVerb(verb)) || m_dialogs->calls.size() != said + 1)
        return 1;
      const auto& call = m_dialogs->calls.last();
      out = QStringList{call.kind, call.text, QStringList(call.items).join('|'),
                        QGuiApplication::clipboard()->text()}
                .join('\n')
                .toUtf8();
      return 0;
    };
    QByteArray out;
    QCOMPARE(runAs(root, act, out), 0);
    const QStringList said = QString::fromUtf8(out).split('\n');
    QCOMPARE(said.size(), 4);
    const QString action = verb == "cut" ? "move" : "delete";
    if (files.size() == 1) {
      QCOMPARE(said[1], QStringLiteral("Cannot %1 'kept.txt': you have no permission to "
                                       "change the folder '%2'.")
                            .arg(action, folder));
    } else {
      QCOMPARE(said[0], QStringLiteral("listMessage"));
      QCOMPARE(said[1], QStringLiteral("Cannot %1 these 3 items: you have no permission to "
                                       "change the folder '%2'.")
                            .arg(action, folder));
      const QStringList items = said[2].split('|');
      QCOMPARE(QSet<QString>(items.cbegin(), items.cend()),
               QSet<QString>(files.cbegin(), files.cend()));
    }
    QCOMPARE(said[3], QStringLiteral("held"));
    for (const QString& f : files)
      QVERIFY(QFile::exists(folder + "/" + f));
  }

  // A plain URL list with entries that name no file here (relative, another
  // host): a paste and a drop say which were left out, also when nothing
  // else is left; what cut stays on the clipboard unless all was moved.
  void entriesThatNameNoFileAreSaid_data()
  {
    QTest::addColumn<bool>("byDrop");
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<int>("more"); // relative entries beside the two
    QTest::newRow("paste, relative only") << false << false << 0;
    QTest::newRow("paste, relative and a file") << false << true << 0;
    QTest::newRow("drop, relative only") << true << false << 0;
    QTest::newRow("drop, relative and a file") << true << true << 0;
    // Too many for one message box on the screen: a list that scrolls.
    QTest::newRow("paste, 400 relative") << false << false << 398;
    QTest::newRow("paste, 400 relative and a file") << false << true << 398;
    QTest::newRow("drop, 400 relative") << true << false << 398;
    QTest::newRow("drop, 400 relative and a file") << true << true << 398;
  }
  void entriesThatNameNoFileAreSaid()
  {
    QFETCH(bool, byDrop);
    QFETCH(bool, withFile);
    QFETCH(int, more);
    touch(area() + "/src/file.txt", "moved");
    QByteArray list = "rel/a.txt\r\nfile://elsewhere/b.txt\r\n";
    for (int i = 0; i < more; ++i)
      list += "more" + QByteArray::number(i) + ".txt\r\n";
    if (withFile)
      list += fileUrlFromPath(areaBytes() + "/src/file.txt") + "\r\n";
    auto* data = new QMimeData;
    data->setData(kMimeUriList, list);
    const int said = m_dialogs->calls.size();
    if (byDrop) {
      auto target = ShellDropTarget::forFolder(folderOf(area() + "/dest"));
      QVERIFY(target);
      unsigned effect = DROPEFFECT_COPY;
      target->DragEnter(data, MK_LBUTTON, QPoint(), effect);
      effect = DROPEFFECT_COPY;
      target->Drop(data, 0, QPoint(), effect);
      delete data;
    } else {
      QGuiApplication::clipboard()->setMimeData(data);
      std::shared_ptr<TPTContextMenu> menu;
      QCOMPARE(PTQueryContextMenu(folderOf(area()), {name("dest")}, nullptr, menu), S_OK);
      menu->InvokeVerb(QStringLiteral("paste"));
    }
    QVERIFY(m_dialogs->calls.size() > said);
    const auto& call = m_dialogs->calls.last();
    QCOMPARE(call.kind, more > 0 ? QStringLiteral("listMessage") : QStringLiteral("showMessage"));
    QCOMPARE(call.items.size(), more > 0 ? more + 2 : 0);
    const QString text = more > 0 ? call.items.join(QLatin1Char('\n')) : call.text;
    QVERIFY2(text.contains("'rel/a.txt' is not the full path of a file on this computer") &&
                 text.contains("'file://elsewhere/b.txt' is not the full path"),
             qPrintable(text));
    QCOMPARE(QFile::exists(area() + "/dest/file.txt"), withFile);
  }

  // A move onto a name the folder already holds takes the next number, as a
  // copy does, and says so; a copy needs no word.
  void aMoveOntoATakenNameSaysWhatItDid()
  {
    touch(area() + "/src/same.txt", "moved");
    touch(area() + "/dest/same.txt", "kept");
    touch(area() + "/src/other.txt");
    QStringList errors;
    QCOMPARE(copyItemsInto({areaBytes() + "/src/other.txt"}, areaBytes() + "/dest", false, &errors),
             S_OK);
    QCOMPARE(copyItemsInto({areaBytes() + "/src/other.txt"}, areaBytes() + "/dest", false, &errors),
             S_OK);
    QCOMPARE(errors, QStringList());
    QCOMPARE(copyItemsInto({areaBytes() + "/src/same.txt"}, areaBytes() + "/dest", true, &errors),
             S_OK);
    QCOMPARE(errors,
             QStringList{QStringLiteral("'same.txt' was moved as 'same (2).txt': the folder "
                                        "already holds a 'same.txt'.")});
    QFile kept(area() + "/dest/same.txt");
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("kept"));
    QVERIFY(QFile::exists(area() + "/dest/same (2).txt"));
    QVERIFY(!QFile::exists(area() + "/src/same.txt"));
  }

  // A name taken between choosing it and the move (another program): the
  // move is refused, naming the taken name; both files stay as they were.
  void aMoveOntoANameTakenMeanwhileIsRefused()
  {
    touch(area() + "/src/same.txt", "moved");
    const QByteArray dest = areaBytes() + "/dest/same.txt";
    copyStepHook() = [&](CopyStep at, const QByteArray& path) {
      if (at == CopyStep::NameChosen && path == dest)
        touch(QFile::decodeName(dest), "planted");
    };
    const auto unhook = qScopeGuard([] { copyStepHook() = nullptr; });
    QStringList errors;
    QVERIFY(Failed(
        copyItemsInto({areaBytes() + "/src/same.txt"}, areaBytes() + "/dest", true, &errors)));
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().startsWith("'" + QFile::decodeName(dest) + "'"),
             qPrintable(errors.first()));
    QFile planted(QFile::decodeName(dest)), moved(area() + "/src/same.txt");
    QVERIFY(planted.open(QIODevice::ReadOnly) && moved.open(QIODevice::ReadOnly));
    QCOMPARE(planted.readAll(), QByteArray("planted"));
    QCOMPARE(moved.readAll(), QByteArray("moved"));
  }

  // An entry that is neither file, folder nor link is named for what it is
  // (the user lacks no permission), copied alone or inside a folder.
  void aNamedPipeIsSaidToBeOne()
  {
    QDir().mkpath(area() + "/src/inner");
    QDir().mkpath(area() + "/dest");
    const QByteArray pipe = areaBytes() + "/src/inner/pipe";
    QVERIFY(mkfifo(pipe.constData(), 0600) == 0);
    const QString said =
        QStringLiteral("'%1' is a named pipe; only files, folders and links are copied.")
            .arg(QFile::decodeName(pipe));
    for (const QByteArray& source : {pipe, areaBytes() + "/src/inner"}) {
      QStringList errors;
      QVERIFY(Failed(copyItemsInto({source}, areaBytes() + "/dest", false, &errors)));
      QCOMPARE(errors, QStringList{said});
    }
  }

  // A folder never goes into a folder inside it, by paste or by a drop.
  void aFolderNeverGoesInsideItself_data()
  {
    QTest::addColumn<bool>("cut");
    QTest::addColumn<bool>("byDrop");
    QTest::addColumn<QString>("via"); // the path the target is reached by
    QTest::newRow("copy, paste") << false << false << "/src";
    QTest::newRow("cut, paste") << true << false << "/src";
    QTest::newRow("drop") << false << true << "/src";
    QTest::newRow("paste through a link") << true << false << "/via";
    QTest::newRow("drop through a link") << false << true << "/via";
  }
  void aFolderNeverGoesInsideItself()
  {
    QFETCH(bool, cut);
    QFETCH(bool, byDrop);
    QFETCH(QString, via);
    QDir().mkpath(area() + "/src/inner/deeper");
    QVERIFY(symlink("src", (areaBytes() + "/via").constData()) == 0);
    std::shared_ptr<TPTContextMenu> menu;
    QCOMPARE(PTQueryContextMenu(folderOf(area()), {name("src")}, nullptr, menu), S_OK);
    QCOMPARE(menu->InvokeVerb(cut ? QStringLiteral("cut") : QStringLiteral("copy")), S_OK);
    if (byDrop) {
      auto target = ShellDropTarget::forItem(folderOf(area() + via + "/inner"), name("deeper"));
      QVERIFY(target);
      const QMimeData* data = QGuiApplication::clipboard()->mimeData();
      for (unsigned keys : {unsigned(MK_LBUTTON), unsigned(MK_LBUTTON | MK_CONTROL)}) {
        unsigned effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        QCOMPARE(target->DragEnter(data, keys, QPoint(), effect), S_OK);
        QCOMPARE(effect, unsigned(DROPEFFECT_NONE));
        effect = DROPEFFECT_COPY | DROPEFFECT_MOVE;
        const int said = m_dialogs->texts().size();
        target->Drop(data, keys, QPoint(), effect);
        QCOMPARE(effect, unsigned(DROPEFFECT_NONE));
        // The drop says why, once.
        QCOMPARE(m_dialogs->texts().size(), said + 1);
        QVERIFY2(m_dialogs->texts().last().startsWith((keys & MK_CONTROL) ? "Cannot copy '"
                                                                          : "Cannot move '") &&
                     m_dialogs->texts().last().endsWith("inside the source folder."),
                 qPrintable(m_dialogs->texts().last()));
      }
    } else {
      std::shared_ptr<TPTContextMenu> into;
      QCOMPARE(
          PTQueryContextMenu(folderOf(area() + via + "/inner"), {name("deeper")}, nullptr, into),
          S_OK);
      QVERIFY(Failed(into->InvokeVerb(QStringLiteral("paste"))));
      QVERIFY(m_dialogs->texts().last().contains("inside the source folder"));
      QVERIFY2(m_dialogs->texts().last().startsWith(cut ? "Cannot move" : "Cannot copy"),
               qPrintable(m_dialogs->texts().last()));
    }
    QCOMPARE(entries(areaBytes() + "/src/inner/deeper"), QList<QByteArray>());
    QVERIFY(QFile::exists(area() + "/src/file.txt"));
  }

  // A large paste shows the busy cursor and lets the window paint (events
  // other than input are handled) while it copies.
  void aLargePasteShowsItIsBusy()
  {
    touch(area() + "/src/big.bin", QByteArray(9 * 1024 * 1024, 'b'));
    std::shared_ptr<TPTContextMenu> menu;
    QCOMPARE(PTQueryContextMenu(folderOf(area() + "/src"), {name("big.bin")}, nullptr, menu), S_OK);
    QCOMPARE(menu->InvokeVerb(QStringLiteral("copy")), S_OK);
    class Probe : public QObject {
    public:
      int seen = 0;
      Qt::CursorShape shape = Qt::ArrowCursor;
      bool event(QEvent* e) override
      {
        if (e->type() != QEvent::User)
          return QObject::event(e);
        ++seen;
        if (const QCursor* c = QGuiApplication::overrideCursor())
          shape = c->shape();
        return true;
      }
    } probe;
    QCoreApplication::postEvent(&probe, new QEvent(QEvent::User));
    std::shared_ptr<TPTContextMenu> target;
    QCOMPARE(PTQueryContextMenu(folderOf(area()), {name("dest")}, nullptr, target), S_OK);
    QCOMPARE(target->InvokeVerb(QStringLiteral("paste")), S_OK);
    QCOMPARE(probe.seen, 1); // handled during the copy, not after it
    QCOMPARE(probe.shape, Qt::WaitCursor);
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(QFileInfo(area() + "/dest/big.bin").size(), qint64(9 * 1024 * 1024));
  }

  void aTrashThatCannotBeUsedDeletesNothing()
  {
    // An item on another file system than the home trash goes to the trash at
    // the top of its mount; where that is no usable folder, nothing happens.
    if (!shmApartFrom(qgetenv("XDG_DATA_HOME")))
      QSKIP("needs /dev/shm on a file system of its own");
    QTemporaryDir top(QStringLiteral("/dev/shm/velmish-shell-XXXXXX"));
    QVERIFY(top.isValid());
    const QByteArray topBytes = QFile::encodeName(top.path());
    const QByteArray item = topBytes + "/victim.txt";
    touch(QFile::decodeName(item));
    const QByteArray trashDir = topBytes + "/.Trash-" + QByteArray::number(getuid());
    touch(QFile::decodeName(trashDir)); // a file where the trash folder should be
    QString error;
    QVERIFY(Failed(moveToTrash(item, &error, {"/", topBytes})));
    QVERIFY(error.contains("not deleted"));
    QVERIFY(QFile::exists(QFile::decodeName(item)));
    QVERIFY(QFile::remove(QFile::decodeName(trashDir)));
    QCOMPARE(moveToTrash(item, &error, {"/", topBytes}), S_OK);
    QVERIFY(QFile::exists(QFile::decodeName(trashDir + "/files/victim.txt")));
  }

  // What the Trash of its drive cannot take is listed in one box that asks
  // once: Enter (on the default, Cancel) and Escape stop with nothing more
  // deleted; only "Delete for Good", clicked or reached by Tab, deletes the
  // items, a folder with all in it and a link as the link.
  void whatTheTrashCannotTakeIsAskedAboutOnce_data()
  {
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<bool>("click");
    QTest::addColumn<bool>("deleted");
    // What another program put at a listed name while the box was open.
    QTest::addColumn<QString>("replaced");
    // The items deleted: the fixture's three, or a.txt alone.
    QTest::addColumn<bool>("one");
    QTest::newRow("Enter on the default")
        << QList<int>{Qt::Key_Return} << false << false << "" << false;
    QTest::newRow("Escape") << QList<int>{Qt::Key_Escape} << false << false << "" << false;
    QTest::newRow("a click on Delete for Good") << QList<int>{} << true << true << "" << false;
    QTest::newRow("Shift+Tab to Delete for Good, Space")
        << QList<int>{Qt::Key_Backtab, Qt::Key_Space} << false << true << "" << false;
    QTest::newRow("a file saved anew meanwhile, a click on Delete for Good")
        << QList<int>{} << true << true << "a.txt" << false;
    QTest::newRow("a folder put at the name meanwhile, a click on Delete for Good")
        << QList<int>{} << true << true << "sub" << false;
    QTest::newRow("one item saved anew meanwhile, a click on Delete for Good")
        << QList<int>{} << true << true << "a.txt" << true;
  }
  void whatTheTrashCannotTakeIsAskedAboutOnce()
  {
    QFETCH(QList<int>, keys);
    QFETCH(bool, click);
    QFETCH(bool, deleted);
    QFETCH(QString, replaced);
    QFETCH(bool, one);
    if (!shmApartFrom(qgetenv("XDG_DATA_HOME")))
      QSKIP("needs /dev/shm on a file system of its own");
    QTemporaryDir top(QStringLiteral("/dev/shm/velmish-shell-XXXXXX"));
    QVERIFY(top.isValid());
    const QByteArray topBytes = QFile::encodeName(top.path());
    // A file where the drive's Trash folder would be: the drive has none.
    touch(top.path() + "/.Trash-" + QString::number(getuid()));
    touch(top.path() + "/a.txt");
    QVERIFY(QDir().mkpath(top.path() + "/sub/deeper"));
    touch(top.path() + "/sub/deeper/inner.txt");
    const QString target = area() + "/src/file.txt";
    QVERIFY(symlink(QFile::encodeName(target).constData(), (topBytes + "/link").constData()) == 0);
    trashMountRoots() = [topBytes] { return QList<QByteArray>{"/", topBytes}; };
    const auto unset = qScopeGuard([] { trashMountRoots() = nullptr; });

    std::shared_ptr<TPTContextMenu> menu;
    const std::vector<IdList> items =
        one ? std::vector<IdList>{name("a.txt")}
            : std::vector<IdList>{name("a.txt"), name("sub"), name("link")};
    QCOMPARE(PTQueryContextMenu(folderOf(top.path()), items, nullptr, menu), S_OK);
    m_dialogs->answers.push_back(int(platform::mrYes));
    DeleteForGoodAnswerer answerer(keys, click);
    if (!replaced.isEmpty())
      answerer.meanwhile = [&] {
        const QString at = top.path() + "/" + replaced;
        const QString fresh = top.path() + "/fresh";
        if (replaced == "sub") {
          QVERIFY(QDir().mkpath(fresh + "/kept"));
          QVERIFY(QDir(at).removeRecursively());
        } else {
          touch(fresh);
        }
        QVERIFY(::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(at).constData()) ==
                0);
      };
    const HRESULT hr = menu->InvokeVerb(QStringLiteral("delete"));
    QCOMPARE(answerer.shown, 1);
    QVERIFY(!answerer.stuck);
    if (!replaced.isEmpty()) {
      // The entry put there was never listed: it stays, and is named.
      // Named within the folder, one item in a sentence of its own.
      QVERIFY(Failed(hr));
      QCOMPARE(m_dialogs->calls.size(), 2);
      const QString said =
          QStringLiteral("'%1' was replaced after it was listed, so it was not deleted.")
              .arg(replaced);
      if (one) {
        QCOMPARE(m_dialogs->calls.last().kind, QStringLiteral("showMessage"));
        QCOMPARE(m_dialogs->calls.last().text, said);
      } else {
        QCOMPARE(m_dialogs->calls.last().text, QStringLiteral("1 of the 3 items was not deleted:"));
        QCOMPARE(m_dialogs->calls.last().items, QStringList{said});
      }
      const QString trashFile = ".Trash-" + QString::number(getuid());
      QCOMPARE(
          QDir(top.path())
              .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
          (one ? QStringList{trashFile, replaced, "link", "sub"}
               : QStringList{trashFile, replaced}));
      if (replaced == "sub")
        QVERIFY(QFileInfo(top.path() + "/sub/kept").isDir());
      return;
    }
    QCOMPARE(answerer.question,
             QStringLiteral("3 of the 3 items were not moved to the Trash. Do you want to delete "
                            "them for good? They cannot be brought back."));
    // The reason they share once, then each item by its name in the folder.
    QCOMPARE(answerer.reasons,
             (QStringList{QStringLiteral("Cannot be moved to the Trash of its drive: the drive has "
                                         "no Trash folder of yours (%1/.Trash-%2), and one cannot "
                                         "be made.")
                              .arg(top.path())
                              .arg(getuid()),
                          "    a.txt", "    sub", "    link"}));
    QVERIFY(answerer.withinScreen);
    QCOMPARE(m_dialogs->calls.size(), 1); // the confirmation alone: no box per item
    QCOMPARE(Succeeded(hr), deleted);
    const QStringList left =
        QDir(top.path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    const QString trashFile = ".Trash-" + QString::number(getuid());
    const QStringList expected =
        deleted ? QStringList{trashFile} : QStringList{trashFile, "a.txt", "link", "sub"};
    QCOMPARE(left, expected);
    if (!deleted)
      QVERIFY(QFile::exists(top.path() + "/sub/deeper/inner.txt"));
    QVERIFY(QFile::exists(target)); // the link's target stays
  }

  // An item reached through another user's link in a folder everyone may
  // write (root follows none): Delete says so with the writer's sentence,
  // and does not offer to delete it for good, which the same walk refuses.
  void deleteThroughAnotherUsersLink_data()
  {
    QTest::addColumn<int>("items");
    QTest::newRow("one item") << 1;
    QTest::newRow("two items") << 2;
  }
  void deleteThroughAnotherUsersLink()
  {
    QFETCH(int, items);
    if (geteuid() != 0)
      QSKIP("another user's link needs root to be made");
    QTemporaryDir fixture(QStringLiteral("/tmp/velmish-shelltrash-XXXXXX"));
    QVERIFY(makeLinkFixture(fixture, {"vdir"}));
    const QByteArray pub = QFile::encodeName(fixture.path()) + "/pub",
                     vdir = QFile::encodeName(fixture.path()) + "/vdir";
    std::vector<IdList> names;
    QList<QByteArray> made;
    for (int i = 0; i < items; ++i) {
      made.append("f" + QByteArray::number(i) + ".txt");
      touchBytes(vdir + "/" + made.last());
      names.push_back(name(made.last()));
    }
    std::shared_ptr<TPTContextMenu> menu;
    QCOMPARE(PTQueryContextMenu(folderOf(QFile::decodeName(pub + "/od")), names, nullptr, menu),
             S_OK);
    m_dialogs->answers.push_back(int(platform::mrYes));
    DeleteForGoodAnswerer answerer({}, true);
    QVERIFY(Failed(menu->InvokeVerb(QStringLiteral("delete"))));
    QCOMPARE(answerer.shown, 0);
    QCOMPARE(m_dialogs->calls.size(), 2);
    const auto& call = m_dialogs->calls.last();
    const QString text = items == 1 ? call.text : call.items.join('\n');
    QCOMPARE(text.count(QStringLiteral("cannot be moved to the Trash, so it was not deleted")),
             items);
    QVERIFY2(!text.contains("cannot be found") && text.contains(QFile::decodeName(pub + "/od")) &&
                 text.contains(QFile::decodeName(vdir)) &&
                 text.contains(QString::fromStdString(filecore::userName(65533))),
             qPrintable(text));
    QCOMPARE(entries(vdir), made);
  }

  // Deleting a folder for good stays on its own file system: a drive
  // mounted on a folder inside is not entered, nothing on it is deleted,
  // and it is named; what else the folder holds is deleted.
  void deleteForGoodStaysOnItsDrive_data()
  {
    QTest::addColumn<QByteArray>("mountedOn"); // inside the folder deleted
    QTest::newRow("a folder in it") << QByteArray("mp");
    QTest::newRow("a folder deeper") << QByteArray("a/b/mp");
  }
  void deleteForGoodStaysOnItsDrive()
  {
    QFETCH(QByteArray, mountedOn);
    QTemporaryDir fixture(QStringLiteral("/tmp/velmish-shellgood-XXXXXX"));
    const QByteArray top = QFile::encodeName(fixture.path()) + "/top";
    const QByteArray on = top + "/" + mountedOn;
    QVERIFY(fixture.isValid() && QDir().mkpath(QFile::decodeName(on)));
    if (geteuid() != 0 || ::mount("none", on.constData(), "tmpfs", 0, "size=1m") != 0)
      QSKIP("needs root and a file system of its own to mount");
    const auto unmount = qScopeGuard([on] { ::umount2(on.constData(), MNT_DETACH); });
    touchBytes(on + "/kept.txt");
    touchBytes(top + "/gone.txt");
    QByteArray where;
    QCOMPARE(platform::deleteForGood(top, 0, 0, &where), EXDEV);
    QCOMPARE(where, on);
    QVERIFY(QFile::exists(QFile::decodeName(on + "/kept.txt")));
    QVERIFY(!QFile::exists(QFile::decodeName(top + "/gone.txt")));
  }

  void sendToListing()
  {
    const QString to = sendToFolderPath();
    touch(to + "/zip.desktop");
    touch(to + "/Backup.desktop");
    touch(to + "/beta.sh");
    touch(to + "/.hidden");
    QDir(to).mkdir("subfolder");
    QVERIFY(symlink(QFile::encodeName(area() + "/dest").constData(),
                    QFile::encodeName(to + "/Dest link").constData()) == 0);
    PTListSendTo(to, {QStringLiteral("*")}, sendToList());
    QStringList names;
    for (const SendToEntry& e : sendToList())
      names.append(e.name);
    QCOMPARE(names, (QStringList{"Backup.desktop", "beta.sh", "Dest link", "zip.desktop"}));
    QCOMPARE(sendToCaption("Backup.desktop"), QStringLiteral("Backup"));
    // Only ever added to: a removed file stays, a new one shows up.
    QVERIFY(QFile::remove(to + "/beta.sh"));
    touch(to + "/alpha.desktop");
    PTListSendTo(to, {QStringLiteral("*")}, sendToList());
    QCOMPARE(sendToList().size(), 5);
    QCOMPARE(sendToList().first().name, QStringLiteral("alpha.desktop"));
    // At most 49 in a menu.
    for (int i = 0; i < 60; ++i)
      touch(to + QStringLiteral("/x%1.desktop").arg(i, 2, 10, QLatin1Char('0')));
    PTListSendTo(to, {QStringLiteral("*")}, sendToList());
    QCOMPARE(sendToMenuEntries().size(), 49);
  }

  void sendToKeys_data()
  {
    QTest::addColumn<int>("highlighted");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("action");
    // Entries: Backup, beta, Copy, zip (B and b begin two entries).
    QTest::newRow("first B") << -1 << "b" << 1 << int(MenuCharAction::Select);
    QTest::newRow("next B") << 1 << "B" << 0 << int(MenuCharAction::Select);
    QTest::newRow("wraps") << 0 << "b" << 1 << int(MenuCharAction::Select);
    QTest::newRow("single runs") << 0 << "z" << 3 << int(MenuCharAction::Execute);
    QTest::newRow("none") << 2 << "q" << -1 << int(MenuCharAction::Ignore);
  }
  void sendToKeys()
  {
    QFETCH(int, highlighted);
    QFETCH(QString, key);
    QFETCH(int, index);
    QFETCH(int, action);
    QList<SendToEntry> entries;
    for (const char* n : {"Backup.desktop", "beta.sh", "Copy.desktop", "zip.desktop"})
      entries.append(SendToEntry{QString::fromLatin1(n), -1});
    const MenuCharResult r = sendToMenuChar(entries, highlighted, key[0]);
    QCOMPARE(r.index, index);
    QCOMPARE(int(r.action), action);
  }

  void sendToTargets()
  {
    const QString to = sendToFolderPath();
    QFile desk(to + "/Mail.desktop");
    QVERIFY(desk.open(QIODevice::WriteOnly));
    desk.write("[Desktop Entry]\nName=Mail\nExec=mailer --attach \"a b\" %F -x %i\n");
    desk.close();
    QVERIFY(symlink(QFile::encodeName(area() + "/dest").constData(),
                    QFile::encodeName(to + "/Dest").constData()) == 0);
    touch(to + "/notes.txt");
    auto object = TPTDataObject::TDataObject_shlv(IdList(), folderOf(area() + "/src"),
                                                  {name("file.txt"), name("inner")});
    QCOMPARE(PTDropOnSendTo(QStringLiteral("Mail.desktop"), *object), S_OK);
    QCOMPARE(m_starter->started.last(),
             (QStringList{"mailer", "--attach", "a b", area() + "/src/file.txt",
                          area() + "/src/inner", "-x"}));
    m_starter->answer = false;
    QVERIFY(Failed(PTDropOnSendTo(QStringLiteral("Mail.desktop"), *object)));
    QVERIFY(m_dialogs->texts().last().contains("could not be started"));
    // A folder (through a link) receives a copy.
    QCOMPARE(PTDropOnSendTo(QStringLiteral("Dest"), *object), S_OK);
    QVERIFY(QFile::exists(area() + "/dest/file.txt"));
    QVERIFY(QDir(area() + "/dest/inner").exists());
    // Anything else is refused, and that is reported.
    const int before = m_dialogs->calls.size();
    QVERIFY(Failed(PTDropOnSendTo(QStringLiteral("notes.txt"), *object)));
    QCOMPARE(m_dialogs->calls.size(), before + 1);
    QVERIFY(Failed(PTDropOnSendTo(QStringLiteral("missing"), *object)));
  }

  void treeSendsItsNodeToSendTo()
  {
    const QString to = sendToFolderPath();
    QVERIFY(symlink(QFile::encodeName(area() + "/dest").constData(),
                    QFile::encodeName(to + "/Dest").constData()) == 0);
    PTListSendTo(to, {QStringLiteral("*")}, sendToList());
    TPTShellTree tree;
    tree.SetOptions(kDefaultShellTreeOptions & ~ptstoDynamicRefresh);
    TPTShellLocator base;
    base.SetPath(area());
    tree.SetBaseFolder(&base);
    QTreeWidgetItem* src = tree.RootNode()->child(1);
    QCOMPARE(src->text(0), QStringLiteral("src"));
    tree.SendToChosen(src, 0);
    QVERIFY(QFile::exists(area() + "/dest/src/file.txt"));
  }

  void newFolderNames()
  {
    ShellFolderPtr dest = folderOf(area() + "/dest");
    QString made;
    QVERIFY(PTCreateNewFolder(dest, made));
    QCOMPARE(made, QStringLiteral("New Folder"));
    QVERIFY(PTCreateNewFolder(dest, made));
    QCOMPARE(made, QStringLiteral("New Folder (2)"));
    for (int n = 3; n <= 50; ++n)
      QDir(area() + "/dest").mkdir(QStringLiteral("New Folder (%1)").arg(n));
    QVERIFY(!PTCreateNewFolder(dest, made));
    QCOMPARE(m_dialogs->calls.last().text,
             QStringLiteral("Unable to create the folder 'New Folder'\r\rCannot create a file when "
                            "that file already exists."));
    QCOMPARE(m_dialogs->calls.last().type, int(platform::MsgDlgType::Warning));

    ShellFolderPtr computer;
    QCOMPARE(PTBindToFolder(IdList::item(ItemKind::Virtual, kComputerId), computer), S_OK);
    QVERIFY(!PTCreateNewFolder(computer, made));
    QCOMPARE(m_dialogs->calls.last().text, QStringLiteral("You cannot create a new folder here."));

    auto fake = FakeShellFolder::install("fake", QStringLiteral("Fake"));
    fake->failures().createFolder = hresultFromWin32(ERROR_ACCESS_DENIED);
    QVERIFY(!PTCreateNewFolder(fake, made));
    QCOMPARE(m_dialogs->calls.last().text,
             QStringLiteral("Unable to create the folder 'New Folder'\r\rAccess is denied."));
    // The tree's new folder that fails leaves no change to be ignored.
    TPTShellTree tree;
    tree.SetOptions(kDefaultShellTreeOptions & ~ptstoDynamicRefresh);
    TPTShellLocator base;
    base.SetIdList(IdList::item(ItemKind::Virtual, "fake"));
    tree.SetBaseFolder(&base);
    tree.setCurrentItem(tree.RootNode());
    QVERIFY(!tree.CreateNewFolder());
    QVERIFY(!tree.IgnoreNextChange);
    registerVirtualRoot("fake", nullptr, QString(), 0);
  }

private:
  std::shared_ptr<platform::RecordingDialogs> m_dialogs;
  std::shared_ptr<FakeStarter> m_starter;
};

VELMISH_SHELL_TEST_MAIN(ShellMenuTest)
#include "ShellMenuTest.moc"
