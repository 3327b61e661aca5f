#include "TestEnvironment.h"

#include "ui_frmpush.h"

#include "common/HostLink.h"
#include "common/PathUtils.h"
#include "common/SidePicture.h"
#include "common/VelmCombo.h"
#include "platform/Automation.h"
#include "platform/Dialogs.h"
#include "platform/Help.h"
#include "platform/SettingsStore.h"
#include "platform/UserFiles.h"
#include "platform/WindowMessages.h"
#include "push/ChannelBuilder.h"
#include "push/PushAddresses.h"
#include "push/TfrmPush.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QtTest>

#include <functional>

#include <unistd.h>

using push::Field;
using push::Page;

namespace {

// Key of the remembered lists; init deletes it so no test sees lists saved by an earlier one, and
// readList reads its values back.
const QString pushKey = QStringLiteral("Software\\Velmish\\Tandril\\Push");
const QStringList listValues{"CommonURL", "PCInfo", "IEIcon", "IEPicture", "NetscapePicture"};

// The host as the wizard sees it: answers the presence message and serves
// the automation methods the wizard calls, recording every call.
class FakeHost {
public:
  // The presence window answers the wizard's probe, and the automation server serves the methods
  // below. With withAutomation false the server is never started, so the host seems present while
  // its automation object cannot be reached; automationFailureIsReported relies on exactly that
  // split.
  explicit FakeHost(bool withAutomation = true)
      : server(hostlink::hostProgId), presence(QStringLiteral("Tandril"))
  {
    // Registering the same message name the wizard uses gives the id to match; the handler returns
    // 1 for that id and 0 for any other message.
    const quint32 probe = platform::registerWindowMessage(hostlink::presenceMessageName);
    presence.setHandler([probe](quint32 m, qint64, qint64) -> qint64 { return m == probe; });
    presence.listen();
    // Each call is logged as its name, or as name plus ":" plus its first argument, e.g.
    // puttextatCursor with a link text becomes "puttextatCursor:<A HREF=…"; callNames cuts at the
    // first colon to get the bare name back.
    server.setCallObserver([this](const QString& name, const QVariantList& args) {
      calls << (args.isEmpty() ? name : name + ":" + args.value(0).toString());
    });
    server.addMethod("GetAppPath", [this](QVariantList&) { return QVariant(appPath); });
    // Answers with the string held in isOpen, not a bool; unsavedDocument sets it to "false" to
    // take the no-document branch.
    server.addMethod("IsOpenDoc", [this](QVariantList&) { return QVariant(isOpen); });
    server.addMethod("OpenNewFile", [](QVariantList&) { return QVariant("true"); });
    // The hook runs before the answer, so a test can look at the form while the wizard is still
    // waiting on the save.
    server.addMethod("ForceSave", [this](QVariantList&) {
      if (onForceSave)
        onForceSave();
      return QVariant("true");
    });
    server.addMethod("CurrentDocName", [this](QVariantList&) { return QVariant(documentName); });
    // With failInsert set, the call throws and nothing is recorded in atCursor; failingHostCall
    // expects that message in the error dialog and no puttextHead after it. Otherwise each text is
    // appended, so two inserts would show up concatenated.
    server.addMethod("puttextatCursor", [this](QVariantList& a) -> QVariant {
      if (failInsert)
        throw std::runtime_error("The document is read-only.");
      atCursor += a.value(0).toString();
      return "true";
    });
    // A non-empty headAnswer is returned as the answer and the head text is not kept, so
    // headTheHostCannotTake can make the host answer "false" or "error".
    server.addMethod("puttextHead", [this](QVariantList& a) {
      if (!headAnswer.isEmpty())
        return QVariant(headAnswer);
      head += a.value(0).toString();
      return QVariant("true");
    });
    if (withAutomation)
      server.start();
  }

  // Bare method names in call order, the form most tests compare against.
  QStringList callNames() const
  {
    QStringList names;
    for (const QString& c : calls)
      names << c.section(':', 0, 0);
    return names;
  }

  platform::AutomationServer server;
  platform::MessageWindow presence;
  // Every call since construction, including the form's constructor calls; unsavedDocument clears
  // it before Finish to compare only what Finish does.
  QStringList calls;
  QString appPath = QStringLiteral("/opt/tandril");
  QString isOpen = QStringLiteral("true");
  // Set by init to index.htm in the temporary folder; link and icon paths are expected relative to
  // it, e.g. img/icon.ico for the icon fillFields puts in that folder.
  QString documentName;
  QString atCursor;
  QString head;
  bool failInsert = false;
  QString headAnswer; // set: the head's answer instead of "true"
  // Called from inside ForceSave before it answers; empty by default.
  std::function<void()> onForceSave;
};

// Indexes by the enum's integer value, so the array must list the pages in the enum's order; a
// value past Finish would read outside it.
QString pageName(Page p)
{
  static const char* names[] = {"Intro", "Main", "IE", "PointCast", "Netscape", "Common", "Finish"};
  return names[int(p)];
}

QString readList(const QString& value)
{
  return platform::SettingsStore::user().readString(pushKey, value).value_or("<none>");
}

} // namespace

class PushFormTest : public QObject {
  Q_OBJECT

private slots:
  // Dialogs are recorded instead of shown, so no test blocks on a modal box; a test queues answers
  // in m_dialogs->answers where it needs one.
  void init()
  {
    m_dialogs = std::make_shared<platform::RecordingDialogs>();
    platform::Dialogs::setInstance(m_dialogs);
    platform::SettingsStore::user().deleteKey(pushKey);
    // The channels subfolder exists so the channel files fillFields names can be written; other
    // tests point at missing folders on purpose.
    m_dir = std::make_unique<QTemporaryDir>(TestEnvironment::root() + "/web-XXXXXX");
    QDir(m_dir->path()).mkpath("channels");
    m_host = std::make_unique<FakeHost>();
    m_host->documentName = m_dir->filePath("index.htm");
    // Called before any form is built, so a terminate request left by an earlier test is not seen
    // by the next form.
    hostlink::takeTerminateRequest();
  }

  // The form goes first, while the host it calls on close is still there; the depth override set
  // by picturesPainted is cleared last.
  void cleanup()
  {
    m_form.reset();
    hostlink::HostEditor().reset();
    m_host.reset();
    platform::Dialogs::setInstance(nullptr);
    SetScreenBitsPerPixelOverride(0);
  }

  // Construction alone, without showing the form, already fills every default and calls GetAppPath
  // exactly twice, with no dialog and no put call.
  void startsWithDefaults()
  {
    open();
    auto& u = ui();
    QCOMPARE(m_form->windowTitle(), QString("Channelwise v1.02"));
    QCOMPARE(m_form->size(), QSize(413, 289));
    QCOMPARE(m_form->currentPage(), Page::Intro);
    QVERIFY(!u.btnBack->isEnabled());
    QCOMPARE(u.btnNext->text(), QString("&Next >>"));
    QVERIFY(m_form->ieChosen() && m_form->pcChosen() && m_form->netscapeChosen());
    QVERIFY(u.imgIECross->isHidden() && u.imgPCCross->isHidden() && u.imgNetscapeCross->isHidden());
    QCOMPARE(u.editIEFile->text(), QString("file:///opt/tandril/htmlfiles/iechannel.cdf"));
    QCOMPARE(u.editPCFile->text(), QString("file:///opt/tandril/htmlfiles/pcchannel.cdf"));
    QCOMPARE(u.cmbCommonUrl->currentText(), push::MakerHomePage);
    QCOMPARE(u.cmbIEIcon->currentText(), push::MakerChannelIcon);
    QCOMPARE(u.cmbIEPicture->currentText(), push::MakerChannelPicture);
    QCOMPARE(u.cmbNetscapePicture->currentText(), push::MakerChannelIcon);
    QCOMPARE(u.cmbPCSelf->currentText(), QString("http://"));
    QCOMPARE(u.editCommonTitle->text(), QString("Velmish Software"));
    QCOMPARE(u.editDescription->text(),
             QString("The makers of the Tandril Professional Web Editor"));
    QCOMPARE(u.cmbNetscapeUpdate->currentText(), QString("Day"));
    QCOMPARE(u.cmbNetscapeDisplay->currentText(), QString("webtop"));
    QCOMPARE(u.editPCSchedule->text(), QString("1"));
    // Version and Max are the spin edit's own accessors; PointCast's schedule allows up to 744
    // while the Netscape download count stops at 99.
    QCOMPARE(u.editPCSchedule->Version(), QString("1.4"));
    QCOMPARE(u.editNetscapeDownload->Max(), 99);
    QCOMPARE(u.editPCSchedule->Max(), 744);
    for (QLabel* head : {u.imgIEHead, u.imgNetscapeHead, u.imgPChead2, u.imgCommonHead})
      QCOMPARE(head->pixmap().size(), QSize(88, 31));
    // Only the two GetAppPath calls: nothing is inserted into the page while the form merely
    // starts.
    QCOMPARE(m_host->calls, (QStringList{"GetAppPath", "GetAppPath"}));
    QVERIFY(!m_form->terminateRequested());
    QVERIFY(m_dialogs->calls.isEmpty());
  }

  // Without an answer to GetAppPath the channel-file fields stay empty,
  // silently.
  void appPathFailureLeavesFilesEmpty()
  {
    // The old host is destroyed first, so the new one is the only server under the prog id;
    // re-adding GetAppPath then gives it a body that throws.
    m_host.reset();
    m_host = std::make_unique<FakeHost>();
    m_host->server.addMethod(
        "GetAppPath", [](QVariantList&) -> QVariant { throw std::runtime_error("no folder"); });
    open();
    QCOMPARE(ui().editIEFile->text(), QString());
    QCOMPARE(ui().editPCFile->text(), QString());
    QVERIFY(m_dialogs->calls.isEmpty());
  }

  // The stored list is comma-separated, with quotes around an entry that holds a space; it loads
  // as two entries with the quotes dropped, while the edit text stays the maker's default and a
  // list with no stored value stays empty.
  void remembersListsButKeepsDefaultTexts()
  {
    platform::SettingsStore::user().writeString(
        pushKey, "CommonURL", "http://a.example.com/,\"http://b.example.com/x y\"");
    open();
    auto* combo = ui().cmbCommonUrl;
    QCOMPARE(combo->Items(), (QStringList{"http://a.example.com/", "http://b.example.com/x y"}));
    QCOMPARE(combo->currentText(), push::MakerHomePage);
    QCOMPARE(ui().cmbIEIcon->count(), 0);
  }

  // Without the automation object nothing could be generated: the user is
  // told before the program ends.
  void automationFailureIsReported()
  {
    m_host.reset();
    // Presence answers but the automation server never starts.
    m_host = std::make_unique<FakeHost>(false);
    open();
    // The form asks to end the program instead of ending it itself, after exactly one error box
    // with OK and the error icon.
    QVERIFY(m_form->terminateRequested());
    QCOMPARE(m_dialogs->calls.size(), 1);
    const auto& call = m_dialogs->calls.at(0);
    QCOMPARE(call.kind, QString("messageBox"));
    QCOMPARE(call.caption, QString("Error"));
    QVERIFY(call.text.startsWith(
        "Channelwise cannot connect to Tandril's automation interface and will now close."));
    QCOMPARE(call.flags, unsigned(platform::MB_OK | platform::MB_ICONERROR));
  }

  // Each forward string starts at Main because the test clicks Next once before recording. With no
  // viewer chosen Next stays on Main, so the row reads "Main Main" and Back leads straight to
  // Intro.
  void navigation_data()
  {
    QTest::addColumn<bool>("ie");
    QTest::addColumn<bool>("pc");
    QTest::addColumn<bool>("ns");
    QTest::addColumn<QString>("forward");
    QTest::addColumn<QString>("back");
    QTest::newRow("all") << true << true << true << "Main IE PointCast Netscape Common Finish"
                         << "Common Netscape PointCast IE Main Intro";
    QTest::newRow("ie pc") << true << true << false << "Main IE PointCast Common Finish"
                           << "Common PointCast IE Main Intro";
    QTest::newRow("ie ns") << true << false << true << "Main IE Netscape Common Finish"
                           << "Common Netscape IE Main Intro";
    QTest::newRow("pc ns") << false << true << true << "Main PointCast Netscape Common Finish"
                           << "Common Netscape PointCast Main Intro";
    QTest::newRow("ie") << true << false << false << "Main IE Common Finish"
                        << "Common IE Main Intro";
    QTest::newRow("pc") << false << true << false << "Main PointCast Common Finish"
                        << "Common PointCast Main Intro";
    QTest::newRow("ns") << false << false << true << "Main Netscape Common Finish"
                        << "Common Netscape Main Intro";
    QTest::newRow("none") << false << false << false << "Main Main"
                          << "Intro";
  }
  // Next from the first page to the last (or as far as it goes), then Back
  // to the first, through the form's own buttons and ticks.
  void navigation()
  {
    QFETCH(bool, ie);
    QFETCH(bool, pc);
    QFETCH(bool, ns);
    QFETCH(QString, forward);
    QFETCH(QString, back);
    // Ticks are clicked with the mouse, so the form must be shown.
    openShown();
    auto& u = ui();
    u.btnNext->click();
    QCOMPARE(m_form->currentPage(), Page::Main);
    QVERIFY(u.btnBack->isEnabled());
    // All three viewers start chosen, so a click on a tick unchooses that viewer and shows its
    // cross.
    if (!ie)
      QTest::mouseClick(u.imgIETick, Qt::LeftButton);
    if (!pc)
      QTest::mouseClick(u.imgPCTick, Qt::LeftButton);
    if (!ns)
      QTest::mouseClick(u.imgNetscapeTick, Qt::LeftButton);
    QCOMPARE(m_form->ieChosen(), ie);
    QCOMPARE(m_form->pcChosen(), pc);
    QCOMPARE(m_form->netscapeChosen(), ns);
    QCOMPARE(u.imgIECross->isHidden(), ie);

    // The loop is capped at eight pages, one more than the wizard has, so a Next that kept cycling
    // would still stop; equal last two entries mean Next did nothing.
    QStringList seen{pageName(m_form->currentPage())};
    while (m_form->currentPage() != Page::Finish && seen.size() < 8) {
      u.btnNext->click();
      seen << pageName(m_form->currentPage());
      if (seen.last() == seen.at(seen.size() - 2))
        break; // Next did nothing
    }
    QCOMPARE(seen.join(' '), forward);
    // Only the finish page carries the "&Finish" caption.
    if (m_form->currentPage() == Page::Finish)
      QCOMPARE(u.btnNext->text(), QString("&Finish"));

    // Back has no stop of its own besides Intro, so the same cap guards it.
    QStringList backSeen;
    while (m_form->currentPage() != Page::Intro && backSeen.size() < 8) {
      u.btnBack->click();
      backSeen << pageName(m_form->currentPage());
    }
    QCOMPARE(backSeen.join(' '), back);
    QVERIFY(!u.btnBack->isEnabled());
    // The caption after Back is "Next &>>", with the accelerator on ">", not the "&Next >>" shown
    // at start.
    if (forward.endsWith("Finish"))
      QCOMPARE(u.btnNext->text(), QString("Next &>>"));
    // Going round again restores the Finish caption.
    if (forward.endsWith("Finish")) {
      // One click per page name in forward: "Main IE Common Finish" has three spaces, so four
      // clicks lead Intro, Main, IE, Common, Finish.
      for (int i = 0; i < forward.count(' ') + 1; ++i)
        u.btnNext->click();
      QCOMPARE(m_form->currentPage(), Page::Finish);
      QCOMPARE(u.btnNext->text(), QString("&Finish"));
    }
    // Navigation alone never inserts anything into the page.
    QVERIFY(m_host->callNames().filter("put").isEmpty());
  }

  // The ticks are read on every change of page, so changing them on the
  // way back changes the way forward.
  void ticksChangedOnTheWayBack()
  {
    // The way to Common passes every page with all three viewers chosen.
    openShown();
    goTo(Page::Common);
    while (m_form->currentPage() != Page::Main)
      ui().btnBack->click();
    // PointCast and IE are unchosen, then IE is chosen again through its cross, so the way forward
    // must visit IE and Netscape and skip PointCast.
    QTest::mouseClick(ui().imgPCTick, Qt::LeftButton);
    QTest::mouseClick(ui().imgIETick, Qt::LeftButton);
    QTest::mouseClick(ui().imgIECross, Qt::LeftButton);
    ui().btnNext->click();
    QCOMPARE(m_form->currentPage(), Page::IE);
    ui().btnNext->click();
    QCOMPARE(m_form->currentPage(), Page::Netscape);
  }

  // ieTop and pcTop are the tops the file pairs are placed at: the first shown pair takes 124 and
  // a second one 174, so PointCast moves up to 124 when IE is not chosen. With Netscape alone
  // lblJava1 replaces lblFinish2.
  void finishPageLayout_data()
  {
    QTest::addColumn<bool>("ie");
    QTest::addColumn<bool>("pc");
    QTest::addColumn<bool>("ns");
    QTest::addColumn<int>("ieTop"); // -1: hidden
    QTest::addColumn<int>("pcTop"); // -1: hidden
    QTest::addColumn<bool>("java"); // lblJava1 shown instead of lblFinish2
    QTest::newRow("ie pc ns") << true << true << true << 124 << 174 << false;
    QTest::newRow("ie") << true << false << false << 124 << -1 << false;
    QTest::newRow("pc") << false << true << false << -1 << 124 << false;
    QTest::newRow("pc ns") << false << true << true << -1 << 124 << false;
    QTest::newRow("ns") << false << false << true << -1 << -1 << true;
  }
  void finishPageLayout()
  {
    QFETCH(bool, ie);
    QFETCH(bool, pc);
    QFETCH(bool, ns);
    QFETCH(int, ieTop);
    QFETCH(int, pcTop);
    QFETCH(bool, java);
    openShown();
    auto& u = ui();
    // choose must be called on Main, so the test moves there first.
    u.btnNext->click();
    choose(ie, pc, ns);
    u.editIEFile->setText("file:///srv/web/iechannel.cdf");
    // The space in the PointCast URL checks that the finish field shows the plain local path,
    // space kept, not the URL.
    u.editPCFile->setText("file:///srv/web/pc channel.cdf");
    goTo(Page::Finish);
    QCOMPARE(u.lblIEFile->isHidden(), ieTop < 0);
    QCOMPARE(u.editFinishIE->isHidden(), ieTop < 0);
    QCOMPARE(u.lblPCFile->isHidden(), pcTop < 0);
    QCOMPARE(u.editFinishPC->isHidden(), pcTop < 0);
    // Each pair stands where it was placed, or lower where the font needs
    // the room above it; higher only where the texts would otherwise run
    // past the page, and then they end at its foot.
    int last = 0;
    // last becomes the bottom edge, exclusive, of the lowest shown text on the page.
    for (QWidget* w : std::initializer_list<QWidget*>{u.lblFinish1, u.lblFinish2, u.lblJava1,
                                                      u.lblIEFile, u.editFinishIE, u.lblPCFile,
                                                      u.editFinishPC, u.lblNetscapeFile})
      if (!w->isHidden())
        last = std::max(last, w->geometry().bottom() + 1);
    // Texts pushed up end exactly four pixels above the page's foot; only then may a pair stand
    // above its placed top.
    const bool raised = last == u.pageMain->height() - 4;
    if (ieTop >= 0) {
      QVERIFY(u.lblIEFile->y() >= ieTop || raised);
      // The edit sits at least 16 pixels below the top its label was placed at.
      QVERIFY(u.editFinishIE->y() >= ieTop + 16 || raised);
      QCOMPARE(u.editFinishIE->text(), QString("/srv/web/iechannel.cdf"));
    }
    if (pcTop >= 0) {
      QVERIFY(u.lblPCFile->y() >= pcTop || raised);
      QVERIFY(u.editFinishPC->y() >= pcTop + 16 || raised);
      QCOMPARE(u.editFinishPC->text(), QString("/srv/web/pc channel.cdf"));
    }
    QCOMPARE(u.lblJava1->isHidden(), !java);
    QCOMPARE(u.lblFinish2->isHidden(), java);
    QCOMPARE(u.lblNetscapeFile->isHidden(), !ns);
    // Whatever the layout, each text must still read in full, in order and inside the page.
    checkFinishPageReads();
  }

  // The finish page keeps the client size the form was shown with, whichever
  // viewers are chosen and however often it is reached.
  void finishPageKeepsClientSize_data()
  {
    QTest::addColumn<bool>("ie");
    QTest::addColumn<bool>("pc");
    QTest::addColumn<bool>("ns");
    QTest::newRow("all three") << true << true << true;
    QTest::newRow("ie pc") << true << true << false;
    QTest::newRow("ie") << true << false << false;
    QTest::newRow("pc ns") << false << true << true;
    QTest::newRow("ns") << false << false << true;
  }
  // Two passes, so a page that grew a little on each arrival would fail the second comparison.
  void finishPageKeepsClientSize()
  {
    QFETCH(bool, ie);
    QFETCH(bool, pc);
    QFETCH(bool, ns);
    openShown();
    auto& u = ui();
    const QSize shown = m_form->size();
    u.btnNext->click();
    choose(ie, pc, ns);
    // Back returns to the last viewer page or Common, and goTo's Next clicks reach Finish again.
    for (int pass = 0; pass < 2; ++pass) {
      goTo(Page::Finish);
      QCOMPARE(m_form->size(), shown);
      checkFinishPageReads();
      u.btnBack->click();
      QCOMPARE(m_form->size(), shown);
    }
  }

  // An Alt+letter that no control takes is never typed into a field. After
  // Back from the finish page Next is "Next &>>", so Alt+N belongs to
  // nothing.
  void altLetterNotTyped_data()
  {
    QTest::addColumn<QString>("field");
    QTest::newRow("title") << "editCommonTitle";
    QTest::newRow("description") << "editDescription";
    QTest::newRow("address list") << "cmbCommonUrl";
  }
  // Alt+N is pressed three times in case one press would be absorbed; the page must stay Common,
  // so Next was not triggered either.
  void altLetterNotTyped()
  {
    QFETCH(QString, field);
    openShown();
    auto& u = ui();
    goTo(Page::Finish);
    u.btnBack->click();
    QCOMPARE(u.btnNext->text(), QString("Next &>>"));
    auto* control = m_form->findChild<QWidget*>(field);
    QVERIFY(control);
    control->setFocus();
    QLineEdit* edit = qobject_cast<QLineEdit*>(control);
    // A combo box has no text of its own to check; its line edit holds what would be typed.
    if (!edit)
      edit = qobject_cast<QComboBox*>(control)->lineEdit();
    // The cursor goes to the end without selecting, so a stray letter would be appended, not typed
    // over a selection.
    edit->end(false);
    const QString before = edit->text();
    for (int i = 0; i < 3; ++i)
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::AltModifier);
    QCOMPARE(edit->text(), before);
    QCOMPARE(m_form->currentPage(), Page::Common);
  }

  // An address typed into a list and then a browse button clicked is kept,
  // as leaving the list by a click elsewhere keeps it.
  void typedAddressKeptAcrossBrowse_data()
  {
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("page");
    QTest::newRow("ie picture") << "cmbIEPicture"
                                << "btnIEChannel" << int(Page::IE);
    QTest::newRow("ie icon") << "cmbIEIcon"
                             << "btnIEChannel" << int(Page::IE);
    QTest::newRow("pointcast location") << "cmbPCSelf"
                                        << "btnPCFile" << int(Page::PointCast);
  }
  // The browse click moves the focus out of the list before the dialog opens; the recorded dialog
  // proves the click reached the button.
  void typedAddressKeptAcrossBrowse()
  {
    QFETCH(QString, list);
    QFETCH(QString, button);
    QFETCH(int, page);
    openShown();
    goTo(Page(page));
    auto* combo = m_form->findChild<TVelmCombo*>(list);
    auto* browse = m_form->findChild<QAbstractButton*>(button);
    QVERIFY(combo && browse);
    combo->setFocus();
    combo->lineEdit()->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), "http://www.example.net/pic.gif");
    // An empty answer is how the recording dialogs report a cancelled file dialog.
    m_dialogs->answers.push_back(QString()); // the dialog cancelled
    QTest::mouseClick(browse, Qt::LeftButton);
    QCOMPARE(m_dialogs->calls.size(), 1);
    // The typed address becomes the first entry as the list loses the focus.
    QCOMPARE(combo->Items().value(0), QString("http://www.example.net/pic.gif"));
    // Leaving the list afterwards adds nothing more.
    const QStringList items = combo->Items();
    ui().btnNext->setFocus();
    QCOMPARE(combo->Items(), items);
  }

  // With a wider font than the page was drawn for, the texts still read at
  // one size and stay clear of each other.
  void finishPageWithWideFont()
  {
    // The form is shown with its own font first, so the test checks a font changed afterwards.
    openShown();
    QFont wide = m_form->font();
    wide.setPointSizeF(wide.pointSizeF() * 1.5);
    m_form->setFont(wide);
    goTo(Page::Finish);
    checkFinishPageReads();
    // The form grows on the finish page until the footer sits below the page.
    QVERIFY(ui().panFooter->geometry().top() >= ui().pageMain->geometry().bottom());
    QCOMPARE(m_form->height(), ui().panFooter->geometry().bottom() + 1);
    // Back on the other pages the form has its own size again.
    ui().btnBack->click();
    QCOMPARE(m_form->size(), QSize(413, 289));
    QCOMPARE(ui().panFooter->geometry().bottom() + 1, 289);
  }

  void missingValue_data()
  {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("ieWritten");
    const QString ie = "To generate the Internet Explorer Channel Information, the ";
    const QString pc = "To generate the PointCast Channel Information, the ";
    QTest::newRow("ie file") << "ieFile"
                             << "" << ie + "Channel File must be entered." << int(Page::IE)
                             << false;
    QTest::newRow("url") << "commonUrl"
                         << "  http://  " << ie + "Channel URL must be entered."
                         << int(Page::Common) << false;
    QTest::newRow("ie icon") << "ieIcon"
                             << "http://" << ie + "icon to use must be entered." << int(Page::IE)
                             << false;
    QTest::newRow("ie picture") << "iePicture"
                                << " " << ie + "picture to use must be entered." << int(Page::IE)
                                << false;
    QTest::newRow("pc file") << "pcFile"
                             << "" << pc + "Channel File must be entered." << int(Page::PointCast)
                             << true;
    QTest::newRow("pc self") << "pcSelf"
                             << "http://"
                             << pc + "location where you will upload the PointCast Channel File "
                                     "on your server must be entered."
                             << int(Page::PointCast) << true;
  }
  // A missing value: its message, its page shown and its field focused,
  // nothing inserted; only a file written by an earlier viewer stays.
  void missingValue()
  {
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, message);
    QFETCH(int, page);
    QFETCH(bool, ieWritten);
    openShown();
    fillFields();
    const QMap<QString, Field> fields{{"ieFile", Field::IEFile}, {"commonUrl", Field::CommonUrl},
                                      {"ieIcon", Field::IEIcon}, {"iePicture", Field::IEPicture},
                                      {"pcFile", Field::PCFile}, {"pcSelf", Field::PCSelf}};
    // fieldControl gives the edit behind a field, so one table drives every row.
    m_form->fieldControl(fields[field])->setText(value);
    goTo(Page::Finish);
    // The click presses Finish, the only point where values are checked.
    ui().btnNext->click();

    QCOMPARE(m_dialogs->calls.size(), 1);
    QCOMPARE(m_dialogs->calls.at(0).kind, QString("messageDlg"));
    QCOMPARE(m_dialogs->calls.at(0).text, message);
    QCOMPARE(m_dialogs->calls.at(0).type, int(platform::MsgDlgType::Error));
    QCOMPARE(m_dialogs->calls.at(0).flags, unsigned(platform::mbOK));
    QCOMPARE(int(m_form->currentPage()), page);
    // The field that failed holds the focus, directly or through its combo box's edit.
    QVERIFY(hasFocus(fields[field]));
    // Leaving the finish page for the failing field's page also restores Next's caption.
    QCOMPARE(ui().btnNext->text(), QString("Next &>>"));
    QVERIFY(m_form->isVisible());
    QCOMPARE(QFile::exists(m_dir->filePath("channels/iechannel.cdf")), ieWritten);
    QVERIFY(!QFile::exists(m_dir->filePath("channels/pcchannel.cdf")));
    QVERIFY(m_host->callNames().filter("put").isEmpty());
    // Any busy cursor set while generating is taken off again on the error path.
    QVERIFY(!QGuiApplication::overrideCursor());
  }

  // Finish with all three viewers: both files written, six lines at the
  // cursor and the script in the head, the host called in this order.
  void finishGeneratesEverything()
  {
    // fillFields gives every required value, with all three viewers chosen by default.
    openShown();
    fillFields();
    goTo(Page::Finish);
    // The values are read on the finish page, so the expected file and link texts come from the
    // same values Finish uses.
    const push::ChannelValues v = m_form->Values();
    ui().btnNext->click();
    QVERIFY(m_dialogs->calls.isEmpty());
    // Two GetAppPath calls from construction, then the Finish sequence: the open check, the
    // document name twice, the links and last the head script.
    QCOMPARE(m_host->callNames(),
             (QStringList{"GetAppPath", "GetAppPath", "IsOpenDoc", "CurrentDocName",
                          "CurrentDocName", "puttextatCursor", "puttextHead"}));
    QCOMPARE(readFile("channels/iechannel.cdf"), push::BuildIEChannelFile(v).toUtf8());
    QCOMPARE(readFile("channels/pcchannel.cdf"), push::BuildPCChannelFile(v).toUtf8());
    QCOMPARE(m_host->atCursor, push::BuildIELink("channels/iechannel.cdf") +
                                   push::BuildPCLink("channels/pcchannel.cdf") +
                                   push::BuildNetcasterLink());
    // Six CRLF endings: the six link lines.
    QCOMPARE(m_host->atCursor.count("\r\n"), 6);
    // The icon path reaches the script relative to the document, img/icon.ico beside index.htm.
    QCOMPARE(m_host->head, push::BuildNetcasterScript(v, "img/icon.ico"));
    QVERIFY(!m_form->isVisible());
    // setEditText without leaving the list never makes the text an entry, so CommonURL is saved as
    // an empty list.
    QCOMPARE(readList("CommonURL"), QString()); // the typed text never became an entry
    QVERIFY(!QGuiApplication::overrideCursor());
  }

  // nameCalls counts CurrentDocName calls: two with an icon given, one when the icon is blank, and
  // then chanCardURL stays empty.
  void onlyNetcaster_data()
  {
    QTest::addColumn<QString>("icon");
    QTest::addColumn<int>("nameCalls");
    QTest::newRow("icon") << "http://www.example.com/i.ico" << 2;
    QTest::newRow("no icon") << "  " << 1;
  }
  void onlyNetcaster()
  {
    QFETCH(QString, icon);
    QFETCH(int, nameCalls);
    openShown();
    fillFields();
    ui().cmbNetscapePicture->setEditText(icon);
    // Next moves from Intro to Main, where choose can untick IE and PointCast.
    ui().btnNext->click();
    choose(false, false, true);
    goTo(Page::Finish);
    ui().btnNext->click();
    // No channel file is written when only Netscape is chosen.
    QVERIFY(QDir(m_dir->filePath("channels")).isEmpty());
    QCOMPARE(m_host->callNames().count("CurrentDocName"), nameCalls);
    QCOMPARE(m_host->atCursor, push::BuildNetcasterLink());
    QVERIFY(m_host->head.contains(nameCalls == 1 ? "var chanCardURL ='';"
                                                 : "var chanCardURL ='" + icon + "';"));
    QVERIFY(!m_form->isVisible());
  }

  // The "no document" row makes the wizard open a new file before asking its name; "error" and a
  // blank name both count as no saved name, so ForceSave is asked in both rows.
  void unsavedDocument_data()
  {
    QTest::addColumn<QString>("isOpen");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("no document") << "false"
                                 << "error"
                                 << QStringList{"IsOpenDoc", "OpenNewFile", "CurrentDocName",
                                                "ForceSave"};
    QTest::newRow("unsaved") << "true"
                             << "  " << QStringList{"IsOpenDoc", "CurrentDocName", "ForceSave"};
  }
  // No saved document: the user is asked to save, nothing is generated and
  // Finish can be pressed again.
  void unsavedDocument()
  {
    QFETCH(QString, isOpen);
    QFETCH(QString, name);
    QFETCH(QStringList, calls);
    m_host->isOpen = isOpen;
    m_host->documentName = name;
    openShown();
    fillFields();
    goTo(Page::Finish);
    // The constructor's GetAppPath calls are dropped so only the Finish calls are compared.
    m_host->calls.clear();
    // The wizard steps aside while the host asks for a file name.
    bool minimisedWhileSaving = false;
    // The hook captures whether the wizard is minimised while the host would be asking for a file
    // name.
    m_host->onForceSave = [&] { minimisedWhileSaving = m_form->isMinimized(); };
    ui().btnNext->click();
    QCOMPARE(m_host->callNames(), calls);
    // The wizard is restored afterwards, as the later check shows.
    QVERIFY(minimisedWhileSaving);
    QCOMPARE(m_dialogs->texts(),
             QStringList{"Before compiling, you need to save your current HTML document within "
                         "Tandril, so that relative references can be created."});
    QCOMPARE(m_dialogs->calls.at(0).type, int(platform::MsgDlgType::Information));
    QCOMPARE(m_form->currentPage(), Page::Finish);
    QCOMPARE(ui().btnNext->text(), QString("&Finish"));
    QVERIFY(m_form->isVisible());
    QVERIFY(!m_form->isMinimized());
    // Nothing is generated until the document has a saved name.
    QVERIFY(QDir(m_dir->filePath("channels")).isEmpty());
    QVERIFY(!QGuiApplication::overrideCursor());
  }

  // %1 stands for the temporary folder and is filled in by the test; "a folder" names an existing
  // directory, and "no folder given" is a bare relative name.
  void unwritableChannelFile_data()
  {
    QTest::addColumn<QString>("ieFile");
    QTest::addColumn<QString>("path");
    QTest::newRow("no such folder") << "file://%1/missing/iechannel.cdf"
                                    << "%1/missing/iechannel.cdf";
    QTest::newRow("a folder") << "file://%1/channels"
                              << "%1/channels";
    QTest::newRow("no folder given") << "iechannel.cdf"
                                     << "iechannel.cdf";
  }
  // A channel file that cannot be written is named; nothing goes to the
  // host and the wizard stays on its last page.
  void unwritableChannelFile()
  {
    QFETCH(QString, ieFile);
    QFETCH(QString, path);
    openShown();
    fillFields();
    ieFile.replace("%1", m_dir->path());
    path.replace("%1", m_dir->path());
    ui().editIEFile->setText(ieFile);
    goTo(Page::Finish);
    ui().btnNext->click();
    QCOMPARE(m_dialogs->calls.size(), 1);
    QCOMPARE(m_dialogs->calls.at(0).type, int(platform::MsgDlgType::Error));
    // The writer's own sentence, as it is, names the file; a name without
    // its folder never reaches the writer and is said in the wizard's words.
    const QString text = m_dialogs->calls.at(0).text;
    // A relative name is refused by the wizard in its own two-line words; an absolute one is
    // tried, and the writer's single-line sentence is shown as it is.
    if (QDir::isRelativePath(path))
      QVERIFY2(text.startsWith("The channel file could not be written:\r\n" + path + "\r\n"),
               qPrintable(text));
    else
      QVERIFY2(text.startsWith(path + " cannot be written: ") && !text.contains("\r\n"),
               qPrintable(text));
    QVERIFY(m_host->callNames().filter("put").isEmpty());
    QVERIFY(!QFile::exists(m_dir->filePath("channels/pcchannel.cdf")));
    // The bare name is not written in the current folder either.
    QVERIFY(!QFile::exists(QDir::current().filePath("iechannel.cdf")));
    QCOMPARE(m_form->currentPage(), Page::Finish);
    QVERIFY(m_form->isVisible());
    QVERIFY(!QGuiApplication::overrideCursor());
  }

  // A channel file name typed as it stands: "\\" and "|" are letters of a
  // name on this system, so the file is written under that name, the last
  // page shows it, and the link leads to it.
  void channelFileNameAsTyped_data()
  {
    // On this system "\\" and "|" are plain characters in a file name, and "c:" is not a drive.
    QTest::addColumn<QString>("name");
    QTest::newRow("backslash") << "a\\b #1.cdf";
    QTest::newRow("bar") << "a|b 50%.cdf";
    QTest::newRow("drive-like start") << "c:\\x.cdf";
  }
  void channelFileNameAsTyped()
  {
    QFETCH(QString, name);
    openShown();
    fillFields();
    goTo(Page::IE);
    const QString path = m_dir->filePath("channels/" + name);
    ui().editIEFile->setFocus();
    // Ctrl+A selects the whole field so the typed path replaces the default URL; the field keeps
    // the plain path as typed.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), path);
    QCOMPARE(ui().editIEFile->text(), path);
    goTo(Page::Finish);
    QCOMPARE(ui().editFinishIE->text(), path);
    const push::ChannelValues v = m_form->Values();
    ui().btnNext->click();
    QVERIFY2(m_dialogs->calls.isEmpty(), qPrintable(m_dialogs->calls.value(0).text));
    QCOMPARE(readFile("channels/" + name), push::BuildIEChannelFile(v).toUtf8());
    // The href of the first link is resolved against the document's own file URL, so a relative
    // link must lead back to the exact file written.
    const QString href = m_host->atCursor.section("<A HREF=\"", 1).section('"', 0, 0);
    const QUrl opened = QUrl::fromLocalFile(m_host->documentName).resolved(QUrl(href));
    QCOMPARE(opened.toLocalFile(), path);
  }

  // A link at the channel file's name: the user's own is written through
  // (the link stays a link), another user's is refused naming the link,
  // where it leads and whose it is, and nothing is inserted.
  void linkAtChannelFile_data()
  {
    QTest::addColumn<bool>("othersLink");
    QTest::newRow("the user's own link") << false;
    QTest::newRow("another user's link") << true;
  }
  void linkAtChannelFile()
  {
    QFETCH(bool, othersLink);
    // Changing the owner of a link needs root; without it only the own-link row runs.
    if (othersLink && ::geteuid() != 0)
      QSKIP("Needs root to give a link to another user");
    const QString victim = m_dir->filePath("elsewhere/victim.cdf");
    QVERIFY(QDir(m_dir->path()).mkpath("elsewhere"));
    {
      QFile f(victim);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write("victim");
    }
    const QString link = m_dir->filePath("channels/iechannel.cdf");
    // The channel file name is made a symbolic link to a file in another folder.
    QVERIFY(QFile::link(victim, link));
    if (othersLink)
      QCOMPARE(::lchown(QFile::encodeName(link).constData(), 65534, 65534), 0);
    openShown();
    fillFields();
    ui().editIEFile->setText("file://" + link);
    goTo(Page::Finish);
    const push::ChannelValues v = m_form->Values();
    ui().btnNext->click();
    // In both rows the link stays a link: it is written through, or left alone, never replaced by
    // a file.
    QVERIFY(QFileInfo(link).isSymLink());
    if (!othersLink) {
      QVERIFY(m_dialogs->calls.isEmpty());
      QCOMPARE(readFile("elsewhere/victim.cdf"), push::BuildIEChannelFile(v).toUtf8());
      QVERIFY(!m_form->isVisible());
      return;
    }
    QCOMPARE(m_dialogs->calls.size(), 1);
    const QString text = m_dialogs->calls.at(0).text;
    QVERIFY2(text.contains(victim) && text.contains("nobody"), qPrintable(text));
    // The whole message is the platform's refusal text for that link.
    QCOMPARE(text, platform::writeRefusal(link));
    QCOMPARE(readFile("elsewhere/victim.cdf"), QByteArray("victim"));
    QVERIFY(m_host->callNames().filter("put").isEmpty());
    QCOMPARE(m_form->currentPage(), Page::Finish);
  }

  // A host call that fails ends the run: its error is shown, the cursor
  // restored, and the wizard stays open.
  void failingHostCall()
  {
    // The insert at the cursor throws, so the run stops before the head.
    m_host->failInsert = true;
    openShown();
    fillFields();
    goTo(Page::Finish);
    // GenerateChannels is called directly so its result can be checked; false means the run did
    // not complete.
    QVERIFY(!m_form->GenerateChannels());
    QCOMPARE(m_dialogs->calls.size(), 1);
    QCOMPARE(m_dialogs->calls.at(0).type, int(platform::MsgDlgType::Error));
    QVERIFY(m_dialogs->calls.at(0).text.contains("The document is read-only."));
    QVERIFY(!m_host->callNames().contains("puttextHead"));
    QVERIFY(!QGuiApplication::overrideCursor());
    // Finish pressed again after the failure leaves the wizard open on its last page.
    ui().btnNext->click();
    QVERIFY(m_form->isVisible());
    QCOMPARE(m_form->currentPage(), Page::Finish);
  }

  // A head the host cannot take (it answers "false" or "error") ends the
  // run with a message, as a failed call does: never a run called done.
  void headTheHostCannotTake_data()
  {
    QTest::addColumn<QString>("answer");
    QTest::newRow("false") << "false";
    QTest::newRow("error") << "error";
  }
  // Either answer from puttextHead is taken as a failure with its own message about the page's
  // head.
  void headTheHostCannotTake()
  {
    QFETCH(QString, answer);
    m_host->headAnswer = answer;
    openShown();
    fillFields();
    goTo(Page::Finish);
    QVERIFY(!m_form->GenerateChannels());
    QCOMPARE(m_dialogs->calls.size(), 1);
    QCOMPARE(m_dialogs->calls.at(0).type, int(platform::MsgDlgType::Error));
    QVERIFY2(m_dialogs->calls.at(0).text.contains("into the page's head"),
             qPrintable(m_dialogs->calls.at(0).text));
    QCOMPARE(m_form->currentPage(), Page::Finish);
  }

  void listsSavedWhenClosed_data()
  {
    QTest::addColumn<QString>("how");
    QTest::newRow("cancel") << "cancel";
    QTest::newRow("close box") << "close";
    QTest::newRow("finish") << "finish";
  }
  // Cancel, the close box and Finish must all save the lists the same way.
  void listsSavedWhenClosed()
  {
    QFETCH(QString, how);
    // A list loaded but never changed is saved back as it was.
    platform::SettingsStore::user().writeString(pushKey, "IEIcon", "http://old.example.com/a.ico");
    openShown();
    fillFields();
    auto& u = ui();
    // Entries are inserted directly; fillFields' typed texts never become entries, so these are
    // what gets saved first.
    u.cmbCommonUrl->insertItem(0, "http://www.example.com/one two/");
    u.cmbPCSelf->insertItem(0, "http://www.example.org/pc.cdf");
    if (how == "cancel") {
      u.btnCancel->click();
    } else if (how == "close") {
      m_form->close();
    } else {
      goTo(Page::Finish);
      u.btnNext->click();
    }
    QVERIFY(!m_form->isVisible());
    // An entry containing a space is saved in quotes.
    QVERIFY(readList("CommonURL").startsWith("\"http://www.example.com/one two/\""));
    QVERIFY(readList("PCInfo").startsWith("http://www.example.org/pc.cdf"));
    QCOMPARE(readList("IEIcon"), QString("http://old.example.com/a.ico"));
    // Lists with nothing in them are still written, as empty values.
    QCOMPARE(readList("IEPicture"), QString(""));
    QCOMPARE(readList("NetscapePicture"), QString(""));
  }

  // A new typed text goes first; spaces around it are kept; a blank text adds nothing; a text
  // already listed does not move; a difference only in case counts as a new entry.
  void typedEntryKeptOnExit_data()
  {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("new") << QStringList{"http://a/"} << "http://b/"
                         << QStringList{"http://b/", "http://a/"};
    QTest::newRow("untrimmed") << QStringList{} << " http://c/ " << QStringList{" http://c/ "};
    QTest::newRow("blank") << QStringList{"http://a/"} << "   " << QStringList{"http://a/"};
    QTest::newRow("listed") << QStringList{"http://a/", "http://b/"} << "http://b/"
                            << QStringList{"http://a/", "http://b/"};
    QTest::newRow("other case") << QStringList{"http://a/"} << "HTTP://A/"
                                << QStringList{"HTTP://A/", "http://a/"};
  }
  void typedEntryKeptOnExit()
  {
    QFETCH(QStringList, entries);
    QFETCH(QString, typed);
    QFETCH(QStringList, after);
    openShown();
    auto& u = ui();
    goTo(Page::Common);
    u.cmbCommonUrl->setItems(entries);
    u.cmbCommonUrl->setFocus();
    u.cmbCommonUrl->setEditText(typed);
    // Moving the focus away is what turns the typed text into an entry.
    u.editDescription->setFocus(); // leaving by Tab
    QCOMPARE(u.cmbCommonUrl->Items(), after);
    // The edit text stays as typed, untrimmed.
    QCOMPARE(u.cmbCommonUrl->currentText(), typed);
  }

  // A drive path becomes a file URL with the drive letter followed by "|".
  void browseForChannelFile_data()
  {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("field");
    QTest::newRow("posix") << "/home/user/web/iechannel.cdf"
                           << "file:///home/user/web/iechannel.cdf";
    QTest::newRow("drive") << "C:\\Web\\iechannel.cdf"
                           << "file:///C|/Web/iechannel.cdf";
  }
  void browseForChannelFile()
  {
    QFETCH(QString, chosen);
    QFETCH(QString, field);
    openShown();
    // The queued answer is what the save dialog returns.
    m_dialogs->answers.push_back(chosen);
    ui().btnIEChannel->click();
    QCOMPARE(ui().editIEFile->text(), field);
    QCOMPARE(m_dialogs->calls.size(), 1);
    const auto& call = m_dialogs->calls.at(0);
    QCOMPARE(call.kind, QString("saveFileName"));
    // The dialog opens in the host's application path from GetAppPath.
    QCOMPARE(call.folder, QString("/opt/tandril"));
    QCOMPARE(call.defaultExt, QString("cdf"));
    QVERIFY(call.filter.startsWith("Channel Files(*.CDF)|*.CDF"));
    // The file is written on Finish, not now: no overwrite question.
    QVERIFY(!call.overwritePrompt);
    // Cancelled: the field keeps its text.
    ui().btnPCFile->click();
    QCOMPARE(ui().editPCFile->text(), QString("file:///opt/tandril/htmlfiles/pcchannel.cdf"));
  }

  // With windows off the help engine only records requests; earlier ones are cleared so exactly
  // one is counted.
  void helpShowsTheFirstTopic()
  {
    openShown();
    auto& help = platform::HelpEngine::instance();
    help.setShowWindows(false);
    help.clearRequests();
    ui().btnHelp->click();
    QVERIFY(help.helpFile().endsWith("channels.hlp>concepch"));
    QCOMPARE(help.requests().size(), 1);
    QVERIFY(help.requests().at(0).startsWith("context "));
    QVERIFY(help.requests().at(0).endsWith(" concepch 1"));
  }

  // The help window needs no window manager to close: Escape closes it,
  // and so does its Close button.
  void helpWindowCloses_data()
  {
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("Escape") << true;
    QTest::newRow("Close button") << false;
  }
  // Windows are shown only for the click; turning them off afterwards does not close the one
  // already open.
  void helpWindowCloses()
  {
    QFETCH(bool, byEscape);
    openShown();
    auto& help = platform::HelpEngine::instance();
    help.setShowWindows(true);
    ui().btnHelp->click();
    help.setShowWindows(false);
    // A QPointer becomes null once the window is deleted, which the final waits rely on.
    QPointer<QTextBrowser> topic = help.window("concepch");
    QVERIFY(topic);
    QPointer<QWidget> window = topic->window();
    QVERIFY(window->isWindow() && window != m_form.get());
    QVERIFY(QTest::qWaitForWindowActive(window));
    const auto buttons = window->findChildren<QDialogButtonBox*>();
    QCOMPARE(buttons.size(), 1);
    QPushButton* close = buttons.first()->button(QDialogButtonBox::Close);
    QVERIFY(close && close->isVisible());
    if (byEscape)
      QTest::keyClick(topic, Qt::Key_Escape);
    else
      close->click();
    // QTRY_VERIFY waits until the window is actually deleted, not just hidden.
    QTRY_VERIFY(!window);
    QVERIFY(!help.window("concepch"));
    QVERIFY(m_form->isVisible()); // the wizard goes on
  }

  // The side pictures and marks take their pictures' sizes when painted,
  // on a 256-colour screen and on a true-colour one.
  void picturesPainted_data()
  {
    QTest::addColumn<int>("depth");
    QTest::newRow("8 bits") << 8;
    QTest::newRow("32 bits") << 32;
  }
  // The depth override must be set before the form is built and its pictures painted.
  void picturesPainted()
  {
    QFETCH(int, depth);
    SetScreenBitsPerPixelOverride(depth);
    openShown();
    auto& u = ui();
    u.btnNext->click();
    // grab forces a paint, after which the picture controls must have taken their pictures' sizes.
    u.imgWizard->grab();
    QCOMPARE(u.imgWizard->size(), QSize(109, 176));
    u.imgIETick->grab();
    QCOMPARE(u.imgIETick->size(), QSize(16, 16));
    // Unticking PointCast shows its cross, which is then painted.
    QTest::mouseClick(u.imgPCTick, Qt::LeftButton);
    const QImage cross = u.imgPCCross->grab().toImage();
    QCOMPARE(cross.size(), QSize(16, 16));
    QVERIFY(m_dialogs->calls.isEmpty());
  }

private:
  // Builds without showing; the constructor already calls the host.
  void open() { m_form = std::make_unique<TfrmPush>(); }
  // Every shown text of the finish page in its full height, in the page's
  // own font, below the one above it and inside the page.
  void checkFinishPageReads()
  {
    // The texts are listed top to bottom; hidden ones are skipped.
    auto& u = ui();
    const QList<QWidget*> order{u.lblFinish1,   u.lblFinish2, u.lblJava1,     u.lblIEFile,
                                u.editFinishIE, u.lblPCFile,  u.editFinishPC, u.lblNetscapeFile};
    int bottom = 0;
    for (QWidget* w : order) {
      if (w->isHidden())
        continue;
      // Each shown text starts at or below the bottom of the one above it.
      QVERIFY2(w->y() >= bottom, qPrintable(w->objectName()));
      bottom = w->geometry().bottom() + 1;
      QVERIFY2(bottom <= u.pageMain->height(), qPrintable(w->objectName()));
      if (auto* label = qobject_cast<QLabel*>(w)) {
        QCOMPARE(label->font(), u.tabFinish->font());
        // A wrapped label is at least as tall as its text needs at its width.
        QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                 qPrintable(w->objectName()));
      }
    }
  }

  void openShown()
  {
    open();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
  }
  Ui::frmPush& ui() { return *m_form->ui(); }

  // Texts are set without moving the focus, so none of them becomes a list entry; the IE icon and
  // picture keep their defaults.
  void fillFields()
  {
    auto& u = ui();
    u.editIEFile->setText(FileNameToUrl(m_dir->filePath("channels/iechannel.cdf")));
    u.editPCFile->setText(FileNameToUrl(m_dir->filePath("channels/pcchannel.cdf")));
    u.cmbPCSelf->setEditText("http://www.example.org/pcchannel.cdf");
    u.cmbCommonUrl->setEditText("http://www.example.com/news/");
    u.cmbNetscapePicture->setEditText(FileNameToUrl(m_dir->filePath("img/icon.ico")));
  }

  // Must be called on Main; every viewer starts chosen, so a click unchooses one.
  void choose(bool ie, bool pc, bool ns)
  {
    auto& u = ui();
    QCOMPARE(m_form->currentPage(), Page::Main);
    if (!ie)
      QTest::mouseClick(u.imgIETick, Qt::LeftButton);
    if (!pc)
      QTest::mouseClick(u.imgPCTick, Qt::LeftButton);
    if (!ns)
      QTest::mouseClick(u.imgNetscapeTick, Qt::LeftButton);
  }

  // Forward only: at most eight Next clicks, then a failed comparison if the page was not reached.
  void goTo(Page page)
  {
    for (int i = 0; i < 8 && m_form->currentPage() != page; ++i)
      ui().btnNext->click();
    QCOMPARE(m_form->currentPage(), page);
  }

  // A combo box may pass its focus to its edit, so either widget counts.
  bool hasFocus(Field field) const
  {
    QWidget* w = m_form->focusControl(field);
    // A combo box may hand its focus to its edit part.
    auto* combo = qobject_cast<QComboBox*>(w);
    return m_form->focusWidget() == w || (combo && m_form->focusWidget() == combo->lineEdit());
  }

  // "<missing>" makes a missing file fail its comparison with a visible value instead of an empty
  // one.
  QByteArray readFile(const QString& name) const
  {
    QFile f(m_dir->filePath(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
  }

  std::shared_ptr<platform::RecordingDialogs> m_dialogs;
  std::unique_ptr<QTemporaryDir> m_dir;
  std::unique_ptr<FakeHost> m_host;
  // Declared last, so even without cleanup the form would be destroyed before the host.
  std::unique_ptr<TfrmPush> m_form;
};

VELMISH_TEST_MAIN(PushFormTest)
#include "PushFormTest.moc"
