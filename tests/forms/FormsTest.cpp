// Every form and page of every program shows its whole text with the face
// the desktop gives: labels as high as their wrapped text, buttons as wide as
// their caption, rows and edits as high as a line. The face comes from
// VELMISH_FORMS_FACE (the tests' own face without it), the scale from
// QT_SCALE_FACTOR.

#include "HostProcess.h"
#include "TestEnvironment.h"

#include "animator/TfrmAnimator.h"
#include "animator/TfrmCompile.h"
#include "buttonsmith/TForm1.h"
#include "colourpicker/ColorPicker.h"
#include "common/HostLink.h"
#include "jsk/Forms.h"
#include "jsk/jskool.h"
#include "jsk/op1.h"
#include "jsk/op1a.h"
#include "jsk/op2.h"
#include "jsk/op3.h"
#include "jsk/op4.h"
#include "platform/Dialogs.h"
#include "platform/FormScale.h"
#include "platform/Help.h"
#include "push/TfrmPush.h"
#include "shell/FolderBrowseDlg.h"
#include "slimwell/TSlimwell.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <memory>

namespace {

QString describe(const QWidget* w, const QString& text)
{
  // An unnamed control by its kind and the named control it lies in.
  QString name = w->objectName();
  for (const QWidget* p = w; name.isEmpty() && p; p = p->parentWidget())
    if (!p->objectName().isEmpty())
      name = QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" in ") +
             p->objectName();
  return QStringLiteral("%1 \"%2\"").arg(name, text.left(40));
}

// Why the widget's text does not show whole, or nothing.
QString textCut(QWidget* w)
{
  const QFontMetrics fm = w->fontMetrics();
  if (auto* label = qobject_cast<QLabel*>(w)) {
    if (label->text().isEmpty())
      return {};
    const QRect room = label->contentsRect();
    const int high = label->heightForWidth(label->width());
    if (high > label->height())
      return describe(w, label->text()) +
             QStringLiteral(": needs %1 pixels of height, has %2").arg(high).arg(label->height());
    if (!label->wordWrap() && label->sizeHint().width() > label->width())
      return describe(w, label->text()) + QStringLiteral(": needs %1 pixels of width, has %2")
                                              .arg(label->sizeHint().width())
                                              .arg(room.width());
    return {};
  }
  if (auto* button = qobject_cast<QAbstractButton*>(w)) {
    const QString text = button->text();
    if (text.isEmpty())
      return {};
    QSize need;
    if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
      need = button->sizeHint();
      need.setHeight(fm.height());
    } else {
      // The caption without its mnemonic marks, inside the button's frames
      // and margin as the style measures them; the style's least button
      // size does not count.
      QString shown = text;
      shown.replace(QLatin1String("&&"), QLatin1String("\x01")).remove(u'&');
      const int frame = w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w);
      const int margin = w->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w);
      need = QSize(fm.horizontalAdvance(shown) + margin + 2 * frame, fm.height() + 2 * frame);
      if (auto* tool = qobject_cast<QToolButton*>(w);
          tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
        return {};
    }
    if (need.width() > button->width() || need.height() > button->height())
      return describe(w, text) + QStringLiteral(": needs %1x%2, has %3x%4")
                                     .arg(need.width())
                                     .arg(need.height())
                                     .arg(button->width())
                                     .arg(button->height());
    return {};
  }
  if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w)) {
    if (qobject_cast<QLineEdit*>(w) && qobject_cast<QComboBox*>(w->parentWidget()))
      return {}; // the combo box's own edit
    const int frame = w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, w);
    if (w->height() - 2 * frame < fm.height())
      return describe(w, QString()) + QStringLiteral(": a line needs %1 pixels, has %2")
                                          .arg(fm.height())
                                          .arg(w->height() - 2 * frame);
    return {};
  }
  if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
    const QAbstractItemModel* model = view->model();
    if (!model)
      return {};
    for (int row = 0; row < std::min(model->rowCount(), 100); ++row) {
      const QModelIndex index = model->index(row, 0);
      const QRect r = view->visualRect(index);
      if (r.isEmpty() || model->data(index).toString().isEmpty())
        continue;
      const QFontMetrics rowFont(model->data(index, Qt::FontRole).isValid()
                                     ? model->data(index, Qt::FontRole).value<QFont>()
                                     : view->font());
      if (r.height() < rowFont.height())
        return describe(w, model->data(index).toString()) +
               QStringLiteral(": a row needs %1 pixels, has %2")
                   .arg(rowFont.height())
                   .arg(r.height());
    }
  }
  return {};
}

// A control that shows text or takes it: what must neither leave its
// parent nor lie on another such control.
bool showsText(const QWidget* w)
{
  if (auto* label = qobject_cast<const QLabel*>(w))
    return !label->text().isEmpty();
  if (auto* button = qobject_cast<const QAbstractButton*>(w))
    return !button->text().isEmpty();
  return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QComboBox*>(w) ||
         qobject_cast<const QAbstractItemView*>(w);
}

QString textOf(const QWidget* w)
{
  if (auto* label = qobject_cast<const QLabel*>(w))
    return label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(w))
    return button->text();
  if (auto* edit = qobject_cast<const QLineEdit*>(w))
    return edit->text();
  if (auto* combo = qobject_cast<const QComboBox*>(w))
    return combo->currentText();
  return {};
}

// Where the control shows itself in its parent: a label only where its
// text lies, as aligned in its rectangle.
QRect shownRect(const QWidget* w)
{
  auto* label = qobject_cast<const QLabel*>(w);
  if (!label)
    return w->geometry();
  const QSize text = label->wordWrap()
                         ? QSize(label->width(), label->heightForWidth(label->width()))
                         : label->sizeHint().boundedTo(label->size());
  return QStyle::alignedRect(label->layoutDirection(), label->alignment(),
                             text.boundedTo(label->size()), label->geometry());
}

// Why the control is hidden in part by its parent's edge or by a sibling
// (the two are laid out by hand, so they could grow into each other), or
// nothing.
QString crowded(QWidget* w)
{
  QWidget* parent = w->parentWidget();
  // A button that shows only a picture must not leave its parent either.
  const bool used = showsText(w) || qobject_cast<const QAbstractButton*>(w);
  if (!parent || !used || qobject_cast<QComboBox*>(parent) ||
      qobject_cast<QAbstractScrollArea*>(parent->parentWidget()))
    return {};
  if (!parent->rect().contains(w->geometry()))
    return describe(w, textOf(w)) + QStringLiteral(": reaches past its parent's edge (%1,%2 %3x%4 "
                                                   "in %5x%6)")
                                        .arg(w->x())
                                        .arg(w->y())
                                        .arg(w->width())
                                        .arg(w->height())
                                        .arg(parent->width())
                                        .arg(parent->height());
  if (!showsText(w))
    return {};
  for (QObject* o : parent->children()) {
    auto* other = qobject_cast<QWidget*>(o);
    if (!other || other == w || other->isWindow() || !other->isVisibleTo(parent) ||
        !showsText(other))
      continue;
    // Each pair once, in the order the parent holds them.
    if (parent->children().indexOf(other) < parent->children().indexOf(w))
      continue;
    if (shownRect(w).intersects(shownRect(other)))
      return describe(w, textOf(w)) +
             QStringLiteral(": lies on %1").arg(describe(other, textOf(other)));
  }
  return {};
}

QStringList cutTexts(QWidget* window)
{
  QStringList cut;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (w->window() != window || !w->isVisibleTo(window))
      continue;
    for (const QString& why : {textCut(w), crowded(w)})
      if (!why.isEmpty())
        cut << why;
  }
  return cut;
}

// Every page of every stack on the window in turn (each stack's other
// pages stay as they are), then the stack as it was.
QStringList cutTextsOnEveryPage(QWidget* window)
{
  QStringList cut = cutTexts(window);
  for (QStackedWidget* stack : window->findChildren<QStackedWidget*>()) {
    if (stack->window() != window)
      continue;
    const int shown = stack->currentIndex();
    for (int page = 0; page < stack->count(); ++page) {
      stack->setCurrentIndex(page);
      for (const QString& why : cutTexts(window)) {
        const QString where = stack->widget(page)->objectName() + QStringLiteral(": ") + why;
        if (!cut.contains(why) && !cut.contains(where))
          cut << where;
      }
    }
    stack->setCurrentIndex(shown);
  }
  return cut;
}

// A panel that places its part itself whenever it is resized, in design
// pixels from its edges, as the colour panel does.
struct PartsPanel : QFrame {
  QLineEdit* part = new QLineEdit(this);
  explicit PartsPanel(QWidget* parent) : QFrame(parent) { part->setObjectName("part"); }
  void place() { part->setGeometry(3, 3, width() - 6, height() - 6); }
  void resizeEvent(QResizeEvent* event) override
  {
    place();
    QFrame::resizeEvent(event);
  }
};

// A form that lays out its own controls by hand, as the programs' forms do.
struct HandForm : QWidget {
  QLabel* label = new QLabel(this);
  QPushButton* button = new QPushButton(this);
  QLineEdit* edit = new QLineEdit(this);
  PartsPanel* panel = new PartsPanel(this);
  QToolButton* picture = new QToolButton(this); // a picture and no caption
  HandForm()
  {
    label->setObjectName(QStringLiteral("label"));
    button->setObjectName(QStringLiteral("button"));
    edit->setObjectName(QStringLiteral("edit"));
    panel->setObjectName(QStringLiteral("panel"));
    picture->setObjectName(QStringLiteral("picture"));
    picture->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    label->setWordWrap(true);
    label->setText(QStringLiteral("A sentence long enough to need three lines in this label's "
                                  "width whichever face it is drawn in."));
    button->setText(QStringLiteral("&Browse..."));
    resize(300, 200);
  }
  // Geometry that shows the text whole with the widget's own face.
  void fit()
  {
    const QFontMetrics fm = fontMetrics();
    label->setGeometry(8, 8, 160, label->heightForWidth(160));
    button->setGeometry(8, 150, fm.horizontalAdvance(QStringLiteral("Browse...")) + 16,
                        fm.height() + 8);
    edit->setGeometry(8, label->geometry().bottom() + 4, 160, fm.height() + 8);
    panel->setGeometry(180, 8, 100, fm.height() + 14);
    panel->place(); // a hidden panel hears of its size only when shown
    picture->setGeometry(180, 150, 24, fm.height() + 8);
  }
};

} // namespace

class FormsTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase()
  {
    const QString face = qEnvironmentVariable("VELMISH_FORMS_FACE");
    if (!face.isEmpty()) {
      QVERIFY2(QFontDatabase::hasFamily(face), qPrintable(face + " is not installed"));
      QFont font = QApplication::font();
      font.setFamilies({face});
      QApplication::setFont(font);
    }
    m_dialogs = std::make_shared<platform::RecordingDialogs>();
    platform::Dialogs::setInstance(m_dialogs);
    platform::HelpEngine::instance().setShowWindows(false);
    QVERIFY(m_dir.isValid());
    const QString page = m_dir.filePath(QStringLiteral("index.htm"));
    QFile f(page);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("<html><body>\r\n<p>page</p>\r\n</body></html>");
    f.close();
    m_host.detachOutput();
    QVERIFY(m_host.start({QStringLiteral("--document"), page}));
    jsk::SetTerminateHandler([] {});
  }

  void cleanupTestCase()
  {
    jsk::SetTerminateHandler(nullptr);
    hostlink::HostEditor().reset();
    m_host.stop();
    platform::Dialogs::setInstance(nullptr);
  }

  // The check itself: a label a line short of its text, a button narrower
  // than its caption, a label lying on the edit below it and a button past
  // the form's edge are found; the same controls fitted to their text and
  // apart are not.
  void findsCutText_data()
  {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("found");
    QTest::newRow("fits") << "" << QString();
    QTest::newRow("label a line short") << "short label"
                                        << "label";
    QTest::newRow("button a letter narrow") << "narrow button"
                                            << "button";
    QTest::newRow("label on the edit") << "label down"
                                       << "label \"A sentence";
    QTest::newRow("button past the edge") << "button out"
                                          << "button \"&Browse...\": reaches past";
    QTest::newRow("picture button past the edge") << "picture out"
                                                  << "picture \"\": reaches past";
  }
  void findsCutText()
  {
    QFETCH(QString, fault);
    QFETCH(QString, found);
    HandForm form;
    form.fit();
    const QFontMetrics fm = form.fontMetrics();
    QLabel* label = form.label;
    QPushButton* button = form.button;
    if (fault == QLatin1String("short label"))
      label->resize(label->width(), label->height() - fm.lineSpacing());
    else if (fault == QLatin1String("narrow button"))
      button->resize(button->width() - fm.horizontalAdvance(u'W') - 16, button->height());
    else if (fault == QLatin1String("label down"))
      label->move(label->x(), label->y() + 6);
    else if (fault == QLatin1String("button out"))
      button->move(form.width() - button->width() + 5, button->y());
    else if (fault == QLatin1String("picture out"))
      form.picture->move(form.width() - form.picture->width() + 5, form.picture->y());
    // Not shown: shown, the form would be scaled to the face.
    const QStringList cut = cutTexts(&form);
    if (found.isEmpty()) {
      QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));
    } else {
      QCOMPARE(cut.size(), 1);
      QVERIFY2(cut.first().startsWith(found), qPrintable(cut.first()));
    }
  }

  // A form laid out by hand is scaled by its face's factor when first shown:
  // its controls, and the form by as much as its client.
  void handFormGrowsWithTheFace()
  {
    QFont design = QApplication::font();
    design.setPixelSize(11);
    HandForm form;
    form.setFont(design);
    form.fit();
    const QRect before = form.button->geometry();
    const QSize size = form.size();
    form.show();
    const double f = platform::FormScale(&form);
    QCOMPARE(f, platform::FormScaleFor(design));
    QVERIFY(f >= 1.0);
    QCOMPARE(form.button->geometry(), platform::Scaled(&form, before));
    QCOMPARE(form.size(), platform::Scaled(&form, QRect(QPoint(), size)).size());
    // A panel that places its part on a resize places it once, for its
    // scaled size; the part is not scaled again on top of that.
    QCOMPARE(form.panel->part->geometry(), form.panel->rect().adjusted(3, 3, -3, -3));
    form.hide();
    form.show(); // once only
    QCOMPARE(form.button->geometry(), platform::Scaled(&form, before));
  }

  void everyFormShowsItsText_data()
  {
    QTest::addColumn<QString>("form");
    for (const char* name : {"animator", "animator compile", "colour picker", "folder browse",
                             "buttonsmith", "slimwell", "jsk", "push"})
      QTest::newRow(name) << QString::fromLatin1(name);
  }
  void everyFormShowsItsText()
  {
    QFETCH(QString, form);
    QList<QWidget*> windows;
    std::vector<std::unique_ptr<QWidget>> owned;
    std::unique_ptr<shell::TPTFolderBrowseDlg> browse;
    bool jskForms = false;
    auto own = [&](QWidget* w) {
      owned.emplace_back(w);
      windows << w;
    };
    if (form == QLatin1String("animator")) {
      own(new TfrmAnimator);
    } else if (form == QLatin1String("animator compile")) {
      auto* animator = new TfrmAnimator;
      owned.emplace_back(animator);
      own(new TfrmCompile(animator));
    } else if (form == QLatin1String("colour picker")) {
      own(new TfrmColorPicker);
    } else if (form == QLatin1String("folder browse")) {
      browse = std::make_unique<shell::TPTFolderBrowseDlg>();
      own(new shell::TPTFrmFolderBrowseDlg(*browse));
    } else if (form == QLatin1String("buttonsmith")) {
      own(new TForm1);
    } else if (form == QLatin1String("slimwell")) {
      auto* wizard = new TSlimwell;
      own(wizard);
      // Rows are checked only where there are some: a page and its pictures,
      // with descenders and an underscore.
      for (const char* name : {"new_features.html", "logo_big.gif", "pqgy_j.jpg"})
        wizard->lstFilestoBust->addItem(QString::fromLatin1(name));
    } else if (form == QLatin1String("jsk")) {
      jsk::CreateForms();
      jskForms = true;
      windows << jsk::jskfm << jsk::op1fm << jsk::op1afm << jsk::op2fm << jsk::op3fm << jsk::op4fm;
    } else if (form == QLatin1String("push")) {
      own(new TfrmPush);
    }
    QStringList cut;
    for (QWidget* window : windows) {
      window->show();
      QVERIFY(QTest::qWaitForWindowExposed(window));
      // The channel wizard lays out its last page as it reaches it: its
      // pages are visited as the user visits them.
      auto* next = form == QLatin1String("push")
                       ? window->findChild<QPushButton*>(QStringLiteral("btnNext"))
                       : nullptr;
      QStringList found = next ? cutTexts(window) : cutTextsOnEveryPage(window);
      for (int page = 0; next && page < 10 && next->isEnabled(); ++page) {
        QTest::mouseClick(next, Qt::LeftButton);
        for (const QString& why : cutTexts(window))
          if (!found.contains(why))
            found << why;
      }
      for (const QString& why : found)
        cut << window->objectName() + QStringLiteral(": ") + why;
      window->hide();
    }
    while (!owned.empty())
      owned.pop_back(); // latest first: the compile dialog before its animator
    if (jskForms)
      jsk::DestroyForms();
    hostlink::HostEditor().reset();
    QVERIFY2(cut.isEmpty(), qPrintable(u'\n' + cut.join(u'\n')));
  }

private:
  QTemporaryDir m_dir{TestEnvironment::root() + QStringLiteral("/forms-XXXXXX")};
  HostProcess m_host;
  std::shared_ptr<platform::RecordingDialogs> m_dialogs;
};

VELMISH_TEST_MAIN(FormsTest)
#include "FormsTest.moc"
