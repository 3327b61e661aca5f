// The message over a long list: on a small screen the box stays within it
// and its OK button is reached by Enter, by the mouse and after Tab; the
// recording fake keeps what was asked.
#include "TestEnvironment.h"
#include "platform/Dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QtTest>

#include <functional>

using platform::MsgDlgType;
using platform::QtDialogs;
using platform::RecordingDialogs;

namespace {

// The offscreen screen the tests run on, when they run offscreen.
constexpr int kScreenWidth = 480;
constexpr int kScreenHeight = 320;

QStringList names(int count, const QString& stem = QStringLiteral("name"))
{
  QStringList list;
  for (int i = 0; i < count; ++i)
    list << QStringLiteral("%1 %2.gif").arg(stem).arg(i);
  return list;
}

// What the open box looked like and whether the input closed it.
struct Seen {
  bool open = false;
  QRect frame;    // the window with its frame
  QRect room;     // the screen's available geometry
  QRect okGlobal; // the OK button on the screen
  bool okVisible = false;
  bool okFocused = false;
  QString title;
  QString sentence;
  QStringList items;
  bool scrolls = false;
  bool closed = false;
};

// Shows the box through the Qt dialogs and, once it is up, looks at it and
// gives it input; a box the input left open is closed, so nothing blocks.
Seen showAndAnswer(const QString& text, const QStringList& items, MsgDlgType type,
                   const std::function<void(QDialog*)>& input)
{
  Seen seen;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!box)
      return;
    seen.open = QTest::qWaitForWindowExposed(box);
    auto* list = box->findChild<QListWidget*>();
    auto* buttons = box->findChild<QDialogButtonBox*>();
    QPushButton* ok = buttons ? buttons->button(QDialogButtonBox::Ok) : nullptr;
    if (!list || !ok) {
      box->reject();
      return;
    }
    seen.frame = box->frameGeometry();
    seen.room = box->screen()->availableGeometry();
    seen.okGlobal = QRect(ok->mapToGlobal(QPoint()), ok->size());
    seen.okVisible = ok->isVisible() && !ok->visibleRegion().isEmpty();
    seen.okFocused = box->focusWidget() == ok;
    seen.title = box->windowTitle();
    for (const QLabel* label : box->findChildren<QLabel*>())
      if (!label->text().isEmpty())
        seen.sentence = label->text();
    for (int i = 0; i < list->count(); ++i)
      seen.items << list->item(i)->text();
    seen.scrolls = list->verticalScrollBar()->maximum() > 0;
    input(box);
    seen.closed = !box->isVisible();
    if (!seen.closed)
      box->reject();
  });
  QtDialogs().listMessage(text, items, type);
  return seen;
}

} // namespace

class ListMessageTest : public QObject {
  Q_OBJECT

private slots:
  // A long name is shown with invisible breaks so the box can wrap it, but a
  // copy of the box's text (selected and copied with Ctrl+C) gives the name
  // as it is: pasted elsewhere it must name the real file.
  void copiedMessageHoldsTheRealName_data()
  {
    QTest::addColumn<bool>("typed");
    QTest::newRow("messageDlg") << true;
    QTest::newRow("messageBox") << false;
  }
  void copiedMessageHoldsTheRealName()
  {
    QFETCH(bool, typed);
    const QString name = QStringLiteral("/tmp/") + QString(300, QLatin1Char('n')) + ".jpg";
    const QString text = QStringLiteral("The image file %1 cannot be written.").arg(name);
    QGuiApplication::clipboard()->clear();
    QString shown;
    bool copied = false;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box)
        return;
      QLabel* sentence = nullptr;
      for (QLabel* label : box->findChildren<QLabel*>())
        if (label->text().contains(QLatin1String("cannot be written")))
          sentence = label;
      if (!sentence)
        return;
      shown = sentence->text();
      // As a user copies it: the whole text selected in the box, then Ctrl+C.
      sentence->setTextInteractionFlags(sentence->textInteractionFlags() |
                                        Qt::TextSelectableByKeyboard);
      sentence->setFocus();
      sentence->setSelection(0, int(shown.size()));
      QTest::keyClick(sentence, Qt::Key_C, Qt::ControlModifier);
      copied = true;
      QTest::keyClick(box, Qt::Key_Escape);
      if (box->isVisible())
        box->reject();
    });
    if (typed)
      QtDialogs().messageDlg(text, MsgDlgType::Error, platform::mbOK);
    else
      QtDialogs().messageBox(text, QStringLiteral("Buttonsmith"), platform::MB_ICONERROR);
    QVERIFY(copied);
    // The box did break the name for the eye, or this row proves nothing.
    QVERIFY(shown.contains(QChar(0x200B)));
    const QString clip = QGuiApplication::clipboard()->text();
    QVERIFY2(clip.contains(name), qPrintable(clip.left(200)));
    QVERIFY(!clip.contains(QChar(0x200B)));
  }

  // However many names, the whole box (frame too) is on the screen and so
  // is its OK button; a long list scrolls, a short one gives a small box.
  void boxStaysWithinTheScreen_data()
  {
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<bool>("scrolls");
    QTest::newRow("three names") << names(3) << false;
    QTest::newRow("five hundred names") << names(500) << true;
    QTest::newRow("names wider than the screen")
        << names(200, QString(120, QLatin1Char('w'))) << true;
    QTest::newRow("no names") << QStringList() << false;
  }
  void boxStaysWithinTheScreen()
  {
    QFETCH(QStringList, items);
    QFETCH(bool, scrolls);
    const QString text = QStringLiteral("These pictures could not be copied:");
    const Seen seen = showAndAnswer(text, items, MsgDlgType::Warning, [](QDialog* box) {
      QTest::keyClick(box->focusWidget(), Qt::Key_Return);
    });
    QVERIFY(seen.open);
    QVERIFY(seen.closed);
    QVERIFY2(seen.room.contains(seen.frame),
             qPrintable(QStringLiteral("frame %1,%2 %3x%4 on a screen of %5x%6")
                            .arg(seen.frame.x())
                            .arg(seen.frame.y())
                            .arg(seen.frame.width())
                            .arg(seen.frame.height())
                            .arg(seen.room.width())
                            .arg(seen.room.height())));
    QVERIFY(seen.okVisible);
    QVERIFY(seen.room.contains(seen.okGlobal));
    QVERIFY(seen.frame.contains(seen.okGlobal));
    QCOMPARE(seen.items, items);
    QCOMPARE(seen.scrolls, scrolls);
    if (!scrolls)
      QVERIFY(seen.frame.height() < seen.room.height());
    QCOMPARE(seen.sentence, text);
    QCOMPARE(seen.title, QStringLiteral("Warning"));
  }

  // OK is reached every way a user would: it starts with the focus, so
  // Enter closes the box; so does Enter with the focus moved into the list
  // by the mouse or by Tab, a click on OK, and Escape.
  void okIsReachedByKeyAndMouse_data()
  {
    QTest::addColumn<QString>("how");
    QTest::newRow("Enter") << "Enter";
    QTest::newRow("keypad Enter") << "keypad Enter";
    QTest::newRow("click in the list, then Enter") << "list Enter";
    QTest::newRow("Tab, then Enter") << "Tab Enter";
    QTest::newRow("mouse on OK") << "click OK";
    QTest::newRow("Escape") << "Escape";
  }
  void okIsReachedByKeyAndMouse()
  {
    QFETCH(QString, how);
    const auto input = [&](QDialog* box) {
      auto* list = box->findChild<QListWidget*>();
      QPushButton* ok = box->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
      if (how == "Enter") {
        QTest::keyClick(box->focusWidget(), Qt::Key_Return);
      } else if (how == "keypad Enter") {
        QTest::keyClick(box->focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
      } else if (how == "list Enter") {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(2)).center());
        QVERIFY(list->hasFocus());
        QCOMPARE(list->currentRow(), 2);
        QTest::keyClick(box->focusWidget(), Qt::Key_Return);
      } else if (how == "Tab Enter") {
        QTest::keyClick(box->focusWidget(), Qt::Key_Tab);
        QVERIFY(box->focusWidget() != ok);
        QTest::keyClick(box->focusWidget(), Qt::Key_Return);
      } else if (how == "click OK") {
        QTest::mouseClick(ok, Qt::LeftButton);
      } else {
        QTest::keyClick(box->focusWidget(), Qt::Key_Escape);
      }
    };
    const Seen seen = showAndAnswer("Not copied:", names(400), MsgDlgType::Error, input);
    QVERIFY(seen.open);
    QVERIFY(seen.okFocused);
    QVERIFY(seen.closed);
    QCOMPARE(seen.title, QStringLiteral("Error"));
  }

  // A name with a line break, a tab or another control character is one
  // row, shown whole with its reason: a row as tall as the others holds
  // all of its text.
  void controlCharactersStayOnTheirRow()
  {
    const QStringList items = {
        QStringLiteral("plain.gif: too large"), QStringLiteral("two\nlines.gif: too large"),
        QStringLiteral("cr\rtab\t.gif: too large"), QStringLiteral("del\x7f.gif: too large")};
    QStringList shown;
    bool fits = true;
    const Seen seen = showAndAnswer("Still large:", items, MsgDlgType::Warning, [&](QDialog* box) {
      auto* list = box->findChild<QListWidget*>();
      const QFontMetrics metrics(list->font());
      for (int i = 0; i < list->count(); ++i) {
        const QString text = list->item(i)->text();
        shown << text;
        if (metrics.boundingRect(QRect(0, 0, 10000, 10000), 0, text).height() >
            list->visualItemRect(list->item(i)).height())
          fits = false;
      }
      QTest::keyClick(box->focusWidget(), Qt::Key_Return);
    });
    QVERIFY(seen.closed);
    QCOMPARE(shown.size(), items.size());
    QVERIFY2(fits, qPrintable(shown.join(QLatin1Char('|'))));
    for (int i = 0; i < items.size(); ++i) {
      QVERIFY(shown[i].endsWith(QStringLiteral(".gif: too large")));
      for (const QChar c : shown[i])
        QVERIFY(c.unicode() >= 0x20 && c.unicode() != 0x7f);
    }
    QCOMPARE(shown[1], QStringLiteral("two\\nlines.gif: too large"));
    QCOMPARE(shown[3], QStringLiteral("del\\x7F.gif: too large"));
  }

  // Two in a row: the second opens and closes as the first did.
  void twoInARow()
  {
    const auto enter = [](QDialog* box) { QTest::keyClick(box->focusWidget(), Qt::Key_Return); };
    const Seen first = showAndAnswer("First:", names(50), MsgDlgType::Information, enter);
    const Seen second = showAndAnswer("Second:", names(60), MsgDlgType::Information, enter);
    QVERIFY(first.closed);
    QVERIFY(second.closed);
    QCOMPARE(second.sentence, QStringLiteral("Second:"));
    QCOMPARE(second.items.size(), 60);
  }

  void recordingFakeKeepsTheCall()
  {
    RecordingDialogs dialogs;
    dialogs.answers.push_back(QVariant(7)); // taken, though only OK is possible
    dialogs.listMessage("Not found:", {"a.gif", "b.gif"}, MsgDlgType::Warning);
    QCOMPARE(dialogs.calls.size(), 1);
    const RecordingDialogs::Call& call = dialogs.calls.first();
    QCOMPARE(call.kind, QStringLiteral("listMessage"));
    QCOMPARE(call.text, QStringLiteral("Not found:"));
    QCOMPARE(call.caption, QStringLiteral("Warning"));
    QCOMPARE(call.type, int(MsgDlgType::Warning));
    QCOMPARE(call.items, (QStringList{"a.gif", "b.gif"}));
    QVERIFY(dialogs.answers.empty());
  }
};

int main(int argc, char* argv[])
{
  TestEnvironment::install();
  // Offscreen, the screen is made small, so a long list would run past it.
  if (qgetenv("QT_QPA_PLATFORM") == "offscreen") {
    const QString config = TestEnvironment::root() + QStringLiteral("/small-screen.json");
    QFile f(config);
    if (f.open(QIODevice::WriteOnly))
      f.write(QStringLiteral("{\"screens\": [{\"name\": \"small\", \"x\": 0, \"y\": 0, "
                             "\"width\": %1, \"height\": %2, \"logicalDpi\": 96, "
                             "\"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                  .arg(kScreenWidth)
                  .arg(kScreenHeight)
                  .toUtf8());
    f.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
  }
  QApplication app(argc, argv);
  app.setAttribute(Qt::AA_Use96Dpi, true);
  if (app.platformName() == QLatin1String("offscreen") &&
      QGuiApplication::primaryScreen()->availableGeometry().height() != kScreenHeight) {
    qCritical("the offscreen screen was not made small");
    return 1;
  }
  ListMessageTest tc;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&tc, argc, argv);
}

#include "ListMessageTest.moc"
