/*
 * Turns a help reference such as "name.hlp>window" into a folder of HTML topic pages and popup
 * texts, and shows them. parseReference splits the reference, and helpFolder turns it into
 * candidate folders: the reference's own folder first, then the data folder. showContextIn and
 * showPopup record each request in m_requests before any lookup. Only when m_show is set and an
 * application exists do they open or reuse a browser window, keyed by lower-cased window name, or
 * show a What's This text. F1Filter, installed once on the application, finds a widget's
 * helpContext and calls the singleton.
 */
#include "platform/Help.h"

#include "platform/Folders.h"
#include "platform/UserFiles.h"
#include "platform/WholeFile.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>
#include <QWhatsThis>
#include <QWidget>

namespace platform {

namespace {

struct HelpReference {
  QString file;   // "animcraft.hlp"
  QString name;   // "animcraft"
  QString folder; // the folder written before the file name, if any
  QString window; // "concepac"
};

// Example: "C:\dir\help\animcraft.hlp>concepac" gives window "concepac", folder "C:/dir/help",
// file "animcraft.hlp" and name "animcraft". With no ">" the window is "main". With no slash,
// slash is -1, so file is the whole path and folder is empty.
HelpReference parseReference(const QString& reference)
{
  HelpReference ref;
  QString path = reference;
  const qsizetype gt = path.lastIndexOf(QLatin1Char('>'));
  if (gt >= 0) {
    ref.window = path.mid(gt + 1).trimmed();
    path.truncate(gt);
  }
  path.replace(QLatin1Char('\\'), QLatin1Char('/'));
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  ref.file = path.mid(slash + 1).trimmed();
  ref.folder = slash >= 0 ? path.left(slash) : QString();
  ref.name = ref.file;
  if (ref.name.endsWith(QLatin1String(".hlp"), Qt::CaseInsensitive))
    ref.name.chop(4);
  if (ref.window.isEmpty())
    ref.window = QStringLiteral("main");
  return ref;
}

// Help is read by the rule files are written by: never through another
// user's link.
QString readText(const QString& path)
{
  QByteArray bytes;
  QString why;
  if (!readFileByLinkRule(path, bytes, &why))
    return QString();
  return QString::fromUtf8(bytes);
}

class F1Filter : public QObject {
public:
  using QObject::QObject;

protected:
  // Only a bare F1 counts. The first widget up the parent chain with a non-zero helpContext wins,
  // and the key is consumed even when the topic is not found. A watched object that is not a
  // widget gives a null start and falls through.
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (event->type() != QEvent::KeyPress)
      return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier)
      return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    for (QWidget* w = widget; w; w = w->parentWidget()) {
      const int context = w->property("helpContext").toInt();
      if (context != 0) {
        HelpEngine::instance().showContext(context);
        return true;
      }
    }
    return false;
  }
};

// A help window: the topic over a Close button. Escape closes it too, so it
// can be closed where no window manager draws a close box.
QTextBrowser* makeHelpWindow()
{
  // The frame has no parent and the browser is its child, so the caller reaches the frame through
  // browser->window(). Deleting the frame deletes the browser as well.
  auto* frame = new QWidget;
  frame->setAttribute(Qt::WA_DeleteOnClose);
  // A help window neither keeps the program alive nor ends it.
  frame->setAttribute(Qt::WA_QuitOnClose, false);
  frame->setWindowTitle(QStringLiteral("Help"));
  auto* browser = new QTextBrowser(frame);
  browser->setObjectName(QStringLiteral("helpText"));
  browser->setOpenExternalLinks(true);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, frame);
  QObject::connect(buttons, &QDialogButtonBox::rejected, frame, &QWidget::close);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), frame);
  QObject::connect(escape, &QShortcut::activated, frame, &QWidget::close);
  auto* layout = new QVBoxLayout(frame);
  layout->addWidget(browser);
  layout->addWidget(buttons);
  frame->resize(560, 480);
  // The caption follows the page's document title, falling back to "Help" when the page has none.
  QObject::connect(browser, &QTextBrowser::sourceChanged, browser, [browser, frame] {
    const QString title = browser->documentTitle();
    const QString caption = title.isEmpty() ? QStringLiteral("Help") : title;
    browser->setWindowTitle(caption);
    frame->setWindowTitle(caption);
  });
  // A parentless frame still open at quit is deleted here.
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, frame, &QObject::deleteLater);
  return browser;
}

} // namespace

HelpEngine& HelpEngine::instance()
{
  static HelpEngine engine;
  return engine;
}

void HelpEngine::setHelpFile(const QString& reference)
{
  m_reference = reference;
}

QString HelpEngine::helpFolder(const QString& reference) const
{
  const HelpReference ref = parseReference(reference);
  if (ref.name.isEmpty())
    return QString();
  // Both spellings are tried, for example "AnimCraft" and then "animcraft".
  QStringList names(ref.name);
  if (ref.name.toLower() != ref.name)
    names << ref.name.toLower();
  QStringList candidates;
  if (!ref.folder.isEmpty()) {
    const QDir dir(ref.folder);
    // A folder already named help (in any case) holds the name directly. For example,
    // "/x/help/a.hlp" tries "/x/help/a", while "/x/a.hlp" tries "/x/help/a".
    const bool inHelp =
        QFileInfo(ref.folder).fileName().compare(QLatin1String("help"), Qt::CaseInsensitive) == 0;
    for (const QString& n : names)
      candidates << (inHelp ? dir.filePath(n) : dir.filePath(QStringLiteral("help/") + n));
  }
  for (const QString& n : names)
    candidates << dataPath(QStringLiteral("help/") + n);
  // The first candidate that is a directory wins and is returned as an absolute path.
  for (const QString& c : candidates)
    if (QFileInfo(c).isDir())
      return QFileInfo(c).absoluteFilePath();
  return QString();
}

bool HelpEngine::showContext(int context)
{
  return showContextIn(parseReference(m_reference).window, context);
}

bool HelpEngine::showContextIn(const QString& window, int context)
{
  const HelpReference ref = parseReference(m_reference);
  // Recorded before any check, so failed requests are listed too, for example "context
  // animcraft.hlp main 12".
  m_requests << QStringLiteral("context %1 %2 %3").arg(ref.file, window).arg(context);
  const QString folder = helpFolder(m_reference);
  if (folder.isEmpty()) {
    qWarning("No help folder for \"%s\"", qUtf8Printable(m_reference));
    return false;
  }
  const QDir dir(folder);
  QString page = dir.filePath(QStringLiteral("%1.htm").arg(context));
  // Context 1 alone falls back to index.htm.
  if (!QFileInfo::exists(page) && context == 1)
    page = dir.filePath(QStringLiteral("index.htm"));
  if (!QFileInfo::exists(page)) {
    qWarning("No help topic %d in \"%s\"", context, qUtf8Printable(folder));
    return false;
  }
  if (const QString refused = readRefusal(page); !refused.isEmpty()) {
    qWarning("%s", qUtf8Printable(refused));
    return false;
  }
  // Without display, a topic that was found counts as shown.
  if (!m_show || !qApp)
    return true;

  // Window names match in any case, so "Main" and "main" share one window. A closed window's
  // QPointer reads null, and a new window replaces it.
  const QString key = window.toLower();
  QTextBrowser* browser = m_windows.value(key);
  if (!browser) {
    browser = makeHelpWindow();
    m_windows.insert(key, browser);
  }
  // Relative links and images in the page resolve against the help folder.
  browser->setSearchPaths({folder});
  browser->setSource(QUrl::fromLocalFile(page));
  QWidget* frame = browser->window();
  frame->show();
  frame->raise();
  frame->activateWindow();
  return true;
}

bool HelpEngine::showPopup(int context, const QPoint& globalPos)
{
  const HelpReference ref = parseReference(m_reference);
  m_requests << QStringLiteral("popup %1 %2").arg(ref.file).arg(context);
  const QString folder = helpFolder(m_reference);
  if (folder.isEmpty()) {
    qWarning("No help folder for \"%s\"", qUtf8Printable(m_reference));
    return false;
  }
  const QDir dir(folder);
  const QString popup = dir.filePath(QStringLiteral("popup-%1.txt").arg(context));
  const QString page = dir.filePath(QStringLiteral("%1.htm").arg(context));
  QString text;
  // A popup's own plain text wins and is converted to rich text. Otherwise the context's page HTML
  // is used. A missing, unreadable or empty text fails.
  if (QFileInfo::exists(popup))
    text = Qt::convertFromPlainText(readText(popup).trimmed(), Qt::WhiteSpaceNormal);
  else if (QFileInfo::exists(page))
    text = readText(page);
  if (text.isEmpty()) {
    qWarning("No help popup %d in \"%s\"", context, qUtf8Printable(folder));
    return false;
  }
  // Kept even when nothing is shown, so tests can read it.
  m_lastPopup = text;
  if (m_show && qApp)
    QWhatsThis::showText(globalPos, text);
  return true;
}

void HelpEngine::installF1Handler()
{
  // The filter is parented to the application, so it dies with it and the null QPointer then
  // allows a new install.
  static QPointer<QObject> filter;
  if (filter || !qApp)
    return;
  filter = new F1Filter(qApp);
  qApp->installEventFilter(filter);
}

QTextBrowser* HelpEngine::window(const QString& name) const
{
  return m_windows.value(name.toLower());
}

void HelpEngine::closeWindows()
{
  // Deleting the frame takes the browser with it. Entries for windows already closed are null and
  // skipped.
  for (const QPointer<QTextBrowser>& w : std::as_const(m_windows))
    if (w)
      delete w->window();
  m_windows.clear();
}

} // namespace platform
