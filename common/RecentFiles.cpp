/*
 * Keeps one process-wide block of recent-file actions in a menu, restores and saves window
 * geometry through the settings store, and holds small UI helpers: a busy cursor that does not
 * nest, glyph loading, a Yes/No question and shortening text in the middle. The recent-file state
 * lives in a single static RecentState, and InitializeRecentFiles must give it a menu before
 * LoadRecentFiles, AddRecentFile or SaveRecentFiles do anything. AddRecentFile edits the name list
 * and the menu's actions, then redraw relabels the items so that item k shows and carries
 * names[k].
 */
#include "common/RecentFiles.h"

#include "common/PathUtils.h"
#include "common/Resources.h"
#include "common/TextUtils.h"
#include "platform/Dialogs.h"
#include "platform/SettingsStore.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

// Registers the glyph resource file once; the static's initializer runs on the first call only, so
// later calls do nothing.
static void initGlyphResources()
{
  // Q_INIT_RESOURCE must be used outside any namespace.
  static const bool done = [] {
    Q_INIT_RESOURCE(velmglyphs);
    return true;
  }();
  (void)done;
}

namespace {

// Shared by all recent-file routines; redraw pairs items and names by index, stopping at the
// shorter list.
struct RecentState {
  QPointer<QMenu> menu;
  RecentFileClick onClick;
  QStringList names;              // most recent first
  QList<QPointer<QAction>> items; // the block's items, top first
};

RecentState& recent()
{
  static RecentState state;
  return state;
}

// Dynamic property set on each recent-file action; RecentFileName uses it to tell these actions
// from every other action, so any other action gives "".
const char* const fileNameProperty = "velmishRecentFile";

bool checkInitialized()
{
  if (recent().menu)
    return true;
  platform::Dialogs::instance().showMessage(
      QStringLiteral("Internal Error : Programmer has not called InitializeRecentFiles routine !"));
  return false;
}

// POSIX paths name different files when their case differs; drive-letter
// paths do not.
bool sameFile(const QString& a, const QString& b)
{
  // A leading "/" on either side makes the comparison case-sensitive: "/a/X.gif" and "/a/x.gif"
  // differ, while "C:\A.GIF" and "c:\a.gif" match.
  const bool posix = a.startsWith(QLatin1Char('/')) || b.startsWith(QLatin1Char('/'));
  return a.compare(b, posix ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0;
}

void dropDeadItems()
{
  RecentState& r = recent();
  // Actions deleted from outside, for instance together with their menu, leave null QPointers;
  // they are dropped before any index is used.
  r.items.removeIf([](const QPointer<QAction>& a) { return a.isNull(); });
}

void redraw()
{
  RecentState& r = recent();
  dropDeadItems();
  const QList<QAction*> all = r.menu->actions();
  const qsizetype n = r.items.size();
  if (n == 0)
    return;
  // Example: the menu Open, Save, separator, two items, separator, Exit gives first = 3, so the
  // actions at 2 and at 5 (first + n), the separators around the block, are made visible.
  const qsizetype first = all.indexOf(r.items.first().data());
  if (first > 0)
    all[first - 1]->setVisible(true);
  const qsizetype after = first + n;
  if (first >= 0 && after < all.size())
    all[after]->setVisible(true);
  for (qsizetype k = 0; k < n && k < r.names.size(); ++k) {
    QAction* item = r.items[k];
    QString shown = r.names[k];
    // Example: "C:\R&D\a.gif" in slot 0 is captioned "&1 C:\R&&D\a.gif", which shows 1 as the
    // mnemonic and a single "&" in the path, while data keeps the name unchanged.
    shown.replace(QLatin1Char('&'), QLatin1String("&&")); // no mnemonic inside the path
    item->setText(QStringLiteral("&%1 %2").arg(k + 1).arg(shown));
    item->setData(r.names[k]);
    item->setProperty(fileNameProperty, true);
    item->setVisible(true);
  }
}

} // namespace

void InitializeRecentFiles(QMenu* menu, RecentFileClick onClick)
{
  RecentState& r = recent();
  r.menu = menu;
  r.onClick = std::move(onClick);
}

void LoadRecentFiles(platform::RegIniFile& reg)
{
  if (!checkInitialized())
    return;
  RecentState& r = recent();
  // Replaces the whole block: the old actions are deleted, then the stored names are added from
  // last to first so the first name read ends up at the top, with AddRecentFile merging duplicates
  // and capping the count.
  for (const QPointer<QAction>& item : std::as_const(r.items))
    delete item.data();
  r.items.clear();
  r.names.clear();
  const QStringList stored = reg.ReadSection(RecentFilesSection);
  for (qsizetype i = stored.size() - 1; i >= 0; --i)
    AddRecentFile(stored[i]);
}

void AddRecentFile(const QString& fileName)
{
  if (!checkInitialized())
    return;
  RecentState& r = recent();
  dropDeadItems();
  // A name already present (by sameFile) is moved to the top rather than added again; at index 0
  // nothing moves, but the captions are still redrawn.
  qsizetype found = -1;
  for (qsizetype i = 0; i < r.names.size(); ++i) {
    if (sameFile(r.names[i], fileName)) {
      found = i;
      break;
    }
  }
  if (found < 0) {
    // When MaxRecentFiles (5) names are already shown, the oldest item and its name are removed
    // before the new one is made.
    if (r.names.size() >= MaxRecentFiles) {
      delete r.items.takeLast().data();
      r.names.removeLast();
    }
    auto* item = new QAction(r.menu);
    if (r.onClick) {
      // The lambda reads the callback at trigger time, so a later InitializeRecentFiles replaces
      // it; items made while no callback was set get no connection.
      QObject::connect(item, &QAction::triggered, item, [item] {
        if (recent().onClick)
          recent().onClick(item->data().toString());
      });
    }
    // The block stands directly before the menu's last two items.
    const QList<QAction*> all = r.menu->actions();
    // Example: Open, Save, separator, separator, Exit with no items gives 5 - 0 - 2 = 3, before
    // the second separator; with two items (7 actions) it gives 3 again, the current top item, so
    // the new item goes first.
    const qsizetype at = all.size() - r.items.size() - 2;
    QAction* before = at >= 0 && at < all.size() ? all[at] : nullptr;
    r.menu->insertAction(before, item);
    r.items.prepend(item);
    r.names.prepend(fileName);
  } else if (found > 0) {
    // Only the names move; the actions stay in place, and redraw gives each one its new caption
    // and data.
    r.names.move(found, 0);
  }
  redraw();
}

void SaveRecentFiles(platform::RegIniFile& reg)
{
  if (!checkInitialized())
    return;
  dropDeadItems();
  // The section is cleared first so that names dropped from the block do not survive; each file
  // becomes a value named by the file name held in the item's data.
  reg.EraseSection(RecentFilesSection);
  for (const QPointer<QAction>& item : std::as_const(recent().items))
    reg.WriteString(RecentFilesSection, item->data().toString(), QString());
}

QStringList RecentFileNames()
{
  return recent().names;
}

QString RecentFileName(const QAction* action)
{
  if (!action || !action->property(fileNameProperty).toBool())
    return QString();
  return action->data().toString();
}

// ---------------------------------------------------------------------------
// Form positions

namespace {
QString positionSection(const QString& name)
{
  return QStringLiteral("Form Positions\\") + name;
}
} // namespace

bool LoadFormPosition(platform::RegIniFile& reg, QWidget* form, const QString& name)
{
  const QString section = positionSection(name);
  // "-999" marks a value that is not stored; a stored value must be an integer, or StrToInt
  // raises.
  const QString none = QStringLiteral("-999");
  const int top = StrToInt(reg.ReadString(section, QStringLiteral("Top"), none));
  const int left = StrToInt(reg.ReadString(section, QStringLiteral("Left"), none));
  const int width = StrToInt(reg.ReadString(section, QStringLiteral("Width"), none));
  const int height = StrToInt(reg.ReadString(section, QStringLiteral("Height"), none));
  const QString state = reg.ReadString(section, QStringLiteral("Window State"), QString());

  bool result = false;
  auto is = [&state](const char* word) {
    return state.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
  };
  // Only these three words, in any case, set a state and make the result true; any other word
  // leaves the window's state as it is.
  if (is("Max")) {
    form->setWindowState(Qt::WindowMaximized);
    result = true;
  } else if (is("Min")) {
    form->setWindowState(Qt::WindowMinimized);
    result = true;
  } else if (is("Normal")) {
    form->setWindowState(Qt::WindowNoState);
    result = true;
  }
  const Qt::WindowStates now = form->windowState();
  // Geometry applies only to a window left normal. A missing Top makes the result false even after
  // a state word was read ("Normal" without Top gives false); a missing Left, Width or Height
  // keeps the current value.
  if (!(now & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen))) {
    QPoint pos = form->pos();
    QSize size = form->size();
    if (top == -999)
      result = false;
    else
      pos.setY(top);
    if (left != -999)
      pos.setX(left);
    if (width != -999)
      size.setWidth(width);
    if (height != -999)
      size.setHeight(height);
    form->move(pos);
    form->resize(size);
  }
  return result;
}

bool SaveFormPosition(platform::RegIniFile& reg, QWidget* form, const QString& name)
{
  const QString section = positionSection(name);
  // Any exception from the settings store makes the result false; values written before it stay
  // written.
  try {
    reg.WriteString(section, QStringLiteral("Top"), QString::number(form->y()));
    reg.WriteString(section, QStringLiteral("Left"), QString::number(form->x()));
    reg.WriteString(section, QStringLiteral("Width"), QString::number(form->width()));
    reg.WriteString(section, QStringLiteral("Height"), QString::number(form->height()));
    const Qt::WindowStates s = form->windowState();
    // Minimized is tested first, so a window that is both minimized and maximized is saved as
    // "Min".
    const QString state = (s & Qt::WindowMinimized)   ? QStringLiteral("Min")
                          : (s & Qt::WindowMaximized) ? QStringLiteral("Max")
                                                      : QStringLiteral("Normal");
    reg.WriteString(section, QStringLiteral("Window State"), state);
  } catch (...) {
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Cursor, glyphs, question, shortening

namespace {
// True while this module holds one override cursor; it keeps BusyCursor from pushing a second one,
// so a single NormalCursor undoes it.
bool g_busy = false;
}

void BusyCursor()
{
  if (g_busy || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    return;
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  g_busy = true;
}

void NormalCursor()
{
  if (!g_busy)
    return;
  g_busy = false;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    QGuiApplication::restoreOverrideCursor();
}

bool IsBusyCursor()
{
  return g_busy;
}

void LoadGlyph(QPixmap& bitmap, const QString& resName)
{
  initGlyphResources();
  const QString path = FindResourcePath(resName, QStringLiteral("bitmap"));
  QImage image;
  // The lookup ignores case; a missing resource and a file that does not decode both raise
  // ResourceNotFound.
  if (path.isEmpty() || !image.load(path))
    throw resources::ResourceNotFound(resName);
  bitmap = QPixmap::fromImage(image);
}

bool ConfirmYesNo(const QString& msg)
{
  return platform::Dialogs::instance().messageDlg(msg, platform::MsgDlgType::Confirmation,
                                                  platform::mbYes | platform::mbNo) ==
         platform::mrYes;
}

QString FitTextMiddle(const QString& s, int maxWidth,
                      const std::function<int(const QString&)>& textWidth)
{
  QString t = s;
  int w = textWidth(t);
  // Worked example for "abcdefghij" (m = 5): "abcd.fghij", "abc..ghij", "ab...hij", "a...ij",
  // "...j", after which the loop stops because m - k is negative.
  const qsizetype m = s.size() / 2;
  qsizetype k = 1;
  // Each step widens the gap around the middle of the whole text, so both
  // ends stay: the file name at the right goes no faster than the folders
  // at the left. Up to three dots stand for the gap. Ends once the left part
  // is used up, even if the text is still too wide.
  while (w > maxWidth && m - k >= 0) {
    t = s.left(m - k) + QString(qMin<qsizetype>(k, 3), QLatin1Char('.')) + s.mid(m + k - 1);
    w = textWidth(t);
    ++k;
  }
  return t;
}

QString FitTextMiddle(const QString& s, int maxWidth, const QFontMetrics& metrics)
{
  return FitTextMiddle(s, maxWidth,
                       [&metrics](const QString& t) { return metrics.horizontalAdvance(t); });
}

QString FitTextMiddle(const QString& s, int maxWidth, QWidget* form)
{
  return FitTextMiddle(s, maxWidth, form->fontMetrics());
}
