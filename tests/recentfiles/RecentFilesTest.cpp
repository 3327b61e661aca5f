/*
 * Tests the File menu's recent-files block, stored form positions, the busy cursor, glyph loading,
 * the yes/no confirmation and middle elision of text. Before each test, init builds a File menu
 * with two hidden separators around the place where the recent block goes. It also installs a
 * recording dialogs instance and loads an emptied recent-files section from a settings key. The
 * helpers read the block back as the actions between those two separators, so captions, order and
 * separator visibility are checked through the menu itself. Cleanup resets the recent-files code
 * with null arguments before deleting the menu, then clears the dialogs instance.
 */
#include "TestEnvironment.h"

#include "common/RecentFiles.h"
#include "common/TextUtils.h"
#include "platform/Dialogs.h"
#include "platform/SettingsStore.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPixmap>
#include <QWidget>
#include <QtTest>

namespace {
// Settings key shared by every test here; init erases its recent-files section before loading, so
// entries saved by an earlier test or run never start in the block.
const QString appKey = QStringLiteral("Software\\Velmish\\Tandril\\RecentTest");
}

class RecentFilesTest : public QObject {
  Q_OBJECT

private slots:
  void init();
  void cleanup();

  void requiresInitialize();
  void keepsFiveNewestFirst();
  void addingListedFileMovesItToTop_data();
  void addingListedFileMovesItToTop();
  void ampersandInPath();
  void clickGivesFileName();
  void posixNamesKeepTheirCase();
  void loadAndSave();
  void emptySectionKeepsSeparatorsHidden();

  void formPositionNothingStored();
  void formPositionOnlyNormalState();
  void formPositionRoundTrip();
  void formPositionMaximised();
  void formPositionNotANumber();

  void busyCursorDoesNotNest();
  void glyphs();
  void confirmYesNo_data();
  void confirmYesNo();
  void fitTextMiddle_data();
  void fitTextMiddle();
  void fitTextMiddleOnForm();

private:
  QStringList blockCaptions() const;
  QList<bool> separatorsVisible() const;

  // Installed as the Dialogs instance so that messages are recorded rather than shown: tests read
  // its texts and calls, and queue answers for it to return.
  std::shared_ptr<platform::RecordingDialogs> m_dialogs;
  // Made in init and deleted in cleanup, so each test starts from the same five entries.
  QMenu* m_menu = nullptr;
  // m_n4 and m_n5 are the separators that bracket the recent block; blockCaptions reads only the
  // actions between them.
  QAction* m_n4 = nullptr;
  QAction* m_n5 = nullptr;
  // File names given to the click callback, in the order the items were triggered.
  QStringList m_clicked;
};

void RecentFilesTest::init()
{
  // A new recorder for each test, so requiresInitialize counts only its own three messages.
  m_dialogs = std::make_shared<platform::RecordingDialogs>();
  platform::Dialogs::setInstance(m_dialogs);
  // The animator's File menu: commands, hidden separator, block, hidden
  // separator, Exit.
  m_menu = new QMenu;
  m_menu->addAction("&Open");
  // Both separators start hidden; keepsFiveNewestFirst shows they become visible once the block
  // has items, and emptySectionKeepsSeparatorsHidden shows they stay hidden when it has none.
  m_n4 = m_menu->addSeparator();
  m_n4->setVisible(false);
  m_n5 = m_menu->addSeparator();
  m_n5->setVisible(false);
  m_menu->addAction("E&xit");
  m_clicked.clear();
  // Must come before any Add, Load or Save; requiresInitialize shows each of those reports an
  // internal error without it.
  InitializeRecentFiles(m_menu, [this](const QString& name) { m_clicked << name; });
  platform::RegIniFile reg(appKey);
  // Erased before loading, so every test begins with an empty block.
  reg.EraseSection(RecentFilesSection);
  LoadRecentFiles(reg);
}

void RecentFilesTest::cleanup()
{
  // Null menu and callback return the recent-files code to its uninitialised state before the menu
  // it was given is deleted.
  InitializeRecentFiles(nullptr, nullptr);
  delete m_menu;
  m_menu = nullptr;
  platform::Dialogs::setInstance(nullptr);
}

QStringList RecentFilesTest::blockCaptions() const
{
  QStringList captions;
  const QList<QAction*> all = m_menu->actions();
  // Walks the actions strictly between the two separators. With Open, m_n4, five items, m_n5 and
  // Exit, that is indices 2 to 6; with nothing between them the range is empty.
  for (qsizetype i = all.indexOf(m_n4) + 1; i < all.indexOf(m_n5); ++i)
    captions << all[i]->text();
  return captions;
}

QList<bool> RecentFilesTest::separatorsVisible() const
{
  return {m_n4->isVisible(), m_n5->isVisible()};
}

void RecentFilesTest::requiresInitialize()
{
  // Undoes init's call, so all three calls below find the code uninitialised.
  InitializeRecentFiles(nullptr, nullptr);
  platform::RegIniFile reg(appKey);
  AddRecentFile("/a.jas");
  LoadRecentFiles(reg);
  SaveRecentFiles(reg);
  const QString text =
      QStringLiteral("Internal Error : Programmer has not called InitializeRecentFiles routine !");
  // One identical message per call (Add, Load, Save), and nothing reaches the menu.
  QCOMPARE(m_dialogs->texts(), (QStringList{text, text, text}));
  QCOMPARE(blockCaptions(), QStringList());
}

void RecentFilesTest::keepsFiveNewestFirst()
{
  // Six adds into a block of five: f1, the oldest, is dropped and f6 is numbered &1.
  for (int i = 1; i <= 6; ++i)
    AddRecentFile(QStringLiteral("/anim/f%1.jas").arg(i));
  QCOMPARE(blockCaptions(), (QStringList{"&1 /anim/f6.jas", "&2 /anim/f5.jas", "&3 /anim/f4.jas",
                                         "&4 /anim/f3.jas", "&5 /anim/f2.jas"}));
  QCOMPARE(separatorsVisible(), (QList<bool>{true, true}));
  QCOMPARE(m_menu->actions().last()->text(), QStringLiteral("E&xit"));
  // Four fixed entries (Open, two separators, Exit) plus the five items.
  QCOMPARE(m_menu->actions().size(), 4 + 5);
}

void RecentFilesTest::addingListedFileMovesItToTop_data()
{
  QTest::addColumn<QString>("again");
  QTest::addColumn<QStringList>("expected");
  // Before the repeated add, the block reads a, b, c, because c was added first and a last.
  QTest::newRow("third to the top")
      << "C:\\c.jas" << QStringList{"&1 C:\\c.jas", "&2 C:\\a.jas", "&3 C:\\b.jas"};
  QTest::newRow("top stays") << "C:\\a.jas"
                             << QStringList{"&1 C:\\a.jas", "&2 C:\\b.jas", "&3 C:\\c.jas"};
  // "c:\\B.JAS" matches the listed "C:\\b.jas" ignoring case; the caption keeps the listed
  // spelling.
  QTest::newRow("drive paths ignore case")
      << "c:\\B.JAS" << QStringList{"&1 C:\\b.jas", "&2 C:\\a.jas", "&3 C:\\c.jas"};
}

void RecentFilesTest::addingListedFileMovesItToTop()
{
  QFETCH(QString, again);
  QFETCH(QStringList, expected);
  AddRecentFile("C:\\c.jas");
  AddRecentFile("C:\\b.jas");
  AddRecentFile("C:\\a.jas");
  AddRecentFile(again);
  QCOMPARE(blockCaptions(), expected);
}

void RecentFilesTest::ampersandInPath()
{
  AddRecentFile("/home/u/Tom & Jerry/a.jas");
  // The caption doubles the ampersand so it shows literally instead of marking a shortcut, while
  // RecentFileName gives back the path as added. An action outside the block gives an empty name.
  QCOMPARE(blockCaptions(), QStringList{"&1 /home/u/Tom && Jerry/a.jas"});
  const QList<QAction*> all = m_menu->actions();
  QAction* item = all[all.indexOf(m_n4) + 1];
  QCOMPARE(RecentFileName(item), QStringLiteral("/home/u/Tom & Jerry/a.jas"));
  QCOMPARE(RecentFileName(m_n4), QString());

  platform::RegIniFile reg(appKey);
  SaveRecentFiles(reg);
  // The saved section holds the path without the doubled ampersand.
  QCOMPARE(reg.ReadSection(RecentFilesSection), QStringList{"/home/u/Tom & Jerry/a.jas"});
}

void RecentFilesTest::clickGivesFileName()
{
  AddRecentFile("/x/one.jas");
  AddRecentFile("/x/two & more.jas");
  AddRecentFile("/x/one.jas"); // captions move, items stay: the click must follow the caption
  const QList<QAction*> all = m_menu->actions();
  const qsizetype first = all.indexOf(m_n4) + 1;
  // Triggering by position after the reorder shows each item reports the name its caption now
  // shows.
  all[first]->trigger();
  all[first + 1]->trigger();
  QCOMPARE(m_clicked, (QStringList{"/x/one.jas", "/x/two & more.jas"}));
}

void RecentFilesTest::posixNamesKeepTheirCase()
{
  // Paths without a drive letter are matched with case, so both spellings stay listed, the newest
  // first.
  AddRecentFile("/x/A.jas");
  AddRecentFile("/x/a.jas");
  QCOMPARE(RecentFileNames(), (QStringList{"/x/a.jas", "/x/A.jas"}));
}

void RecentFilesTest::loadAndSave()
{
  platform::RegIniFile reg(appKey);
  // Entries are stored as value names with empty values; LoadRecentFiles lists them in the
  // section's order.
  for (const char* name : {"/w/first.jas", "/w/second.jas", "/w/third.jas"})
    reg.WriteString(RecentFilesSection, name, QString());
  LoadRecentFiles(reg);
  QCOMPARE(blockCaptions(),
           (QStringList{"&1 /w/first.jas", "&2 /w/second.jas", "&3 /w/third.jas"}));

  AddRecentFile("/w/third.jas");
  AddRecentFile("/w/new.jas");
  SaveRecentFiles(reg);
  // Re-adding third moves it to the top and new goes above it; the rest keep their order, giving
  // new, third, first, second.
  QCOMPARE(reg.ReadSection(RecentFilesSection),
           (QStringList{"/w/new.jas", "/w/third.jas", "/w/first.jas", "/w/second.jas"}));
  // The empty string rather than the default "missing" shows the name exists with an empty value.
  QCOMPARE(reg.ReadString(RecentFilesSection, "/w/new.jas", "missing"), QString());

  // Loading again starts a fresh block; no items are left behind.
  LoadRecentFiles(reg);
  // Reloading replaces the previous four items instead of adding to them: four fixed entries plus
  // four items.
  QCOMPARE(blockCaptions().size(), 4);
  QCOMPARE(m_menu->actions().size(), 4 + 4);
}

void RecentFilesTest::emptySectionKeepsSeparatorsHidden()
{
  // Relies on init having loaded an erased section.
  QCOMPARE(blockCaptions(), QStringList());
  QCOMPARE(separatorsVisible(), (QList<bool>{false, false}));
}

void RecentFilesTest::formPositionNothingStored()
{
  platform::RegIniFile reg(appKey);
  QWidget form;
  form.setGeometry(10, 20, 300, 200);
  // Returns false when nothing is stored, and the form keeps its geometry and state.
  QVERIFY(!LoadFormPosition(reg, &form, "Nothing"));
  QCOMPARE(form.geometry(), QRect(10, 20, 300, 200));
  QCOMPARE(form.windowState(), Qt::WindowNoState);
}

void RecentFilesTest::formPositionOnlyNormalState()
{
  platform::RegIniFile reg(appKey);
  // A stored window state alone is not enough: the load still returns false and the geometry is
  // untouched.
  reg.WriteString("Form Positions\\OnlyState", "Window State", "Normal");
  QWidget form;
  form.setGeometry(10, 20, 300, 200);
  QVERIFY(!LoadFormPosition(reg, &form, "OnlyState"));
  QCOMPARE(form.geometry(), QRect(10, 20, 300, 200));
}

void RecentFilesTest::formPositionRoundTrip()
{
  platform::RegIniFile reg(appKey);
  QWidget form;
  form.move(40, 50);
  form.resize(320, 240);
  // Stored as decimal text under "Form Positions\\<name>", with the state written as "Normal".
  QVERIFY(SaveFormPosition(reg, &form, "Zoom"));
  QCOMPARE(reg.ReadString("Form Positions\\Zoom", "Top", ""), QStringLiteral("50"));
  QCOMPARE(reg.ReadString("Form Positions\\Zoom", "Left", ""), QStringLiteral("40"));
  QCOMPARE(reg.ReadString("Form Positions\\Zoom", "Width", ""), QStringLiteral("320"));
  QCOMPARE(reg.ReadString("Form Positions\\Zoom", "Height", ""), QStringLiteral("240"));
  QCOMPARE(reg.ReadString("Form Positions\\Zoom", "Window State", ""), QStringLiteral("Normal"));

  QWidget other;
  other.setGeometry(0, 0, 100, 100);
  QVERIFY(LoadFormPosition(reg, &other, "Zoom"));
  QCOMPARE(other.pos(), QPoint(40, 50));
  QCOMPARE(other.size(), QSize(320, 240));
}

void RecentFilesTest::formPositionMaximised()
{
  platform::RegIniFile reg(appKey);
  // A "max" state maximises the form and counts as a load, even with no coordinates stored.
  reg.WriteString("Form Positions\\Big", "Window State", "max");
  QWidget form;
  form.setGeometry(10, 20, 300, 200);
  QVERIFY(LoadFormPosition(reg, &form, "Big"));
  QVERIFY(form.windowState() & Qt::WindowMaximized);
}

void RecentFilesTest::formPositionNotANumber()
{
  platform::RegIniFile reg(appKey);
  reg.WriteString("Form Positions\\Broken", "Top", "ten");
  QWidget form;
  // A coordinate that is not a number raises EConvertError instead of returning false.
  QVERIFY_THROWS_EXCEPTION(EConvertError, LoadFormPosition(reg, &form, "Broken"));
}

void RecentFilesTest::busyCursorDoesNotNest()
{
  // Two calls push only one override: a single NormalCursor removes it completely.
  BusyCursor();
  BusyCursor();
  QVERIFY(IsBusyCursor());
  QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  NormalCursor();
  QVERIFY(!IsBusyCursor());
  QCOMPARE(QApplication::overrideCursor(), nullptr);
  NormalCursor(); // a second one is harmless
  QCOMPARE(QApplication::overrideCursor(), nullptr);
}

void RecentFilesTest::glyphs()
{
  QPixmap open;
  // Glyph names match ignoring case; an unknown name throws std::runtime_error.
  LoadGlyph(open, "openfile");
  QCOMPARE(open.size(), QSize(16, 16));
  QPixmap save;
  LoadGlyph(save, "SaveFile");
  QVERIFY(!save.isNull());
  QPixmap none;
  QVERIFY_THROWS_EXCEPTION(std::runtime_error, LoadGlyph(none, "NOSUCHGLYPH"));
}

void RecentFilesTest::confirmYesNo_data()
{
  QTest::addColumn<int>("answer");
  QTest::addColumn<bool>("result");
  QTest::newRow("yes") << int(platform::mrYes) << true;
  QTest::newRow("no") << int(platform::mrNo) << false;
  QTest::newRow("dismissed") << int(platform::mrCancel) << false;
}

void RecentFilesTest::confirmYesNo()
{
  QFETCH(int, answer);
  QFETCH(bool, result);
  // The recorder returns the queued answer; only mrYes gives true, so a dismissed dialog counts as
  // no.
  m_dialogs->answers.push_back(answer);
  QCOMPARE(ConfirmYesNo("Delete all frames?"), result);
  QCOMPARE(m_dialogs->calls.size(), 1);
  QCOMPARE(m_dialogs->calls[0].kind, QStringLiteral("messageDlg"));
  QCOMPARE(m_dialogs->calls[0].text, QStringLiteral("Delete all frames?"));
  QCOMPARE(m_dialogs->calls[0].type, int(platform::MsgDlgType::Confirmation));
  // Asked as a confirmation with Yes and No buttons only.
  QCOMPARE(m_dialogs->calls[0].flags, unsigned(platform::mbYes | platform::mbNo));
}

void RecentFilesTest::fitTextMiddle_data()
{
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("maxWidth");
  QTest::addColumn<QString>("expected");
  // One unit per character, so the steps can be followed by hand.
  QTest::newRow("fits") << "abcdefghij" << 10 << "abcdefghij";
  // At width 9, "abc", ".." and "ghij" make 3 + 2 + 4 = 9 units.
  QTest::newRow("one over") << "abcdefghij" << 9 << "abc..ghij";
  // The gap grows around the middle of the whole text: both ends go alike.
  QTest::newRow("shorter still") << "abcdefghij" << 8 << "ab...hij";
  QTest::newRow("never more than three dots") << "abcdefghij" << 6 << "a...ij";
  QTest::newRow("long path keeps its file name")
      << "/home/user/web/pages/images/banner.gif" << 25 << "/home/user.../banner.gif";
  QTest::newRow("drive path keeps its file name")
      << "C:\\Program Files\\Velmish\\AnimFiles\\demo\\frames.jas" << 30
      << "C:\\Program Fi...emo\\frames.jas";
  // When even the dots are too wide, the result is still the dots and the last character.
  QTest::newRow("even the dots are too wide") << "abcdefghij" << 2 << "...j";
  QTest::newRow("nothing allowed") << "abcdefghij" << 0 << "...j";
  // A single character is returned as it is, even when it is wider than allowed.
  QTest::newRow("one character too wide") << "x" << 0 << "x";
  QTest::newRow("empty") << "" << 0 << "";
}

void RecentFilesTest::fitTextMiddle()
{
  QFETCH(QString, text);
  QFETCH(int, maxWidth);
  QFETCH(QString, expected);
  // One unit per character, so each expected string's length is its width.
  const auto width = [](const QString& t) { return static_cast<int>(t.size()); };
  QCOMPARE(FitTextMiddle(text, maxWidth, width), expected);
}

void RecentFilesTest::fitTextMiddleOnForm()
{
  QWidget form;
  const QString path = QStringLiteral("/home/user/some/very/long/folder/name/animation.jas");
  // Measured with the form's own font; at exactly this width the path is returned unchanged.
  const int full = form.fontMetrics().horizontalAdvance(path);
  QCOMPARE(FitTextMiddle(path, full, &form), path);
  const QString shortened = FitTextMiddle(path, full / 2, &form);
  QVERIFY(form.fontMetrics().horizontalAdvance(shortened) <= full / 2);
  QVERIFY(shortened.startsWith(QLatin1String("/home")));
  QVERIFY(shortened.contains(QLatin1String("...")));
  // What stands before and after the dots is the path's own start and end,
  // about as many characters each.
  const QString head = shortened.left(shortened.indexOf(QLatin1String("...")));
  const QString tail = shortened.mid(head.size() + 3);
  QVERIFY(path.startsWith(head));
  QVERIFY(path.endsWith(tail));
  // The two kept ends differ in length by at most two characters.
  QVERIFY2(qAbs(head.size() - tail.size()) <= 2, qPrintable(shortened));
}

VELMISH_TEST_MAIN(RecentFilesTest)
#include "RecentFilesTest.moc"
