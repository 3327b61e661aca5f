/*
 * Builds a context menu for a folder's items and carries out its verbs: Open through xdg-open, Cut
 * and Copy to the clipboard, Paste as a copy or a move, Delete to the Trash with an offer to
 * delete for good whatever stayed, and Rename through the OnRename callback. TPTContextMenu
 * queries the items' attributes again on each call to verbs(), and QueryContextMenu, FindVerb,
 * GetCommandString and InvokeCommand all index that same list, so a command offset means the same
 * verb only while the attributes hold. Starting processes and running the menu go through
 * replaceable singletons that fall back to QProcess and a QMenu. Send To gathers the entries of a
 * folder in case-insensitive name order and sends items either by copying them into a folder entry
 * or by running a .desktop entry's Exec line. New folders are tried as "New Folder", then "New
 * Folder (2)" and so on, up to 50 tries.
 */
#include "ShellMenu.h"

#include "DeleteForGood.h"
#include "SystemImageList.h"

#include <platform/Dialogs.h>
#include <platform/ShellOps.h>
#include <platform/UserFiles.h>
#include <platform/WholeFile.h>
#include <platform/filecore/FileCore.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shell {

namespace {

// Last path element after trailing slashes are dropped: "a/b//" gives "b", a name with no slash
// comes back whole, and "/" gives an empty name.
QByteArray baseName(const QByteArray& path)
{
  QByteArray p = path;
  while (p.size() > 1 && p.endsWith('/'))
    p.chop(1);
  return p.mid(p.lastIndexOf('/') + 1);
}

QByteArray joinPath(const QByteArray& dir, const QByteArray& name)
{
  // A slash is added only when dir does not already end in one, so "/" and "x" give "/x".
  return dir.endsWith('/') ? dir + name : dir + '/' + name;
}

QByteArray realPath(const QByteArray& path)
{
  // realpath with a null buffer allocates the result, which is freed below; on failure (missing
  // entry, no permission) the path comes back unresolved, so comparisons of results can compare an
  // unresolved path.
  char* r = realpath(path.constData(), nullptr);
  if (!r)
    return path;
  QByteArray out(r);
  free(r);
  return out;
}

class RealStarter : public ProcessStarter {
public:
  // The starter instance() falls back to when no override has been set.
  bool startDetached(const QString& program, const QStringList& arguments) override
  {
    return QProcess::startDetached(program, arguments);
  }
};

std::shared_ptr<ProcessStarter>& starterSlot()
{
  // A function-local static, so the slot exists on first use from any caller; empty means the
  // QProcess starter.
  static std::shared_ptr<ProcessStarter> slot;
  return slot;
}

// The Qt runner: a QMenu with the Send To submenu, hints on hover and
// first-letter keys in the submenu.
class QtMenuRunner : public MenuRunner {
public:
  // Returns the data of the chosen action, which is a verb id or kSendToFirstId plus an entry's
  // index, or 0 when the menu is dismissed.
  int run(const QList<ShellMenuItem>& items, const QList<SendToEntry>& sendTo, QPoint globalPos,
          const std::function<void(const QString&)>& hint, QWidget* parent) override
  {
    QMenu menu(parent);
    QMenu* sendToMenu = nullptr;
    for (const ShellMenuItem& item : items) {
      if (item.separator) {
        menu.addSeparator();
      } else if (item.sendToSlot) {
        // The submenu takes the place of the Send To slot item in the order given; its actions
        // follow sendTo's order, so action i is entry i, which FirstLetterFilter relies on.
        sendToMenu = menu.addMenu(QStringLiteral("Se&nd To"));
        for (int i = 0; i < sendTo.size(); ++i) {
          QAction* a = sendToMenu->addAction(SystemImageList::instance().icon(sendTo[i].iconIndex),
                                             sendToCaption(sendTo[i].name));
          a->setData(kSendToFirstId + i);
        }
        // The placeholder is disabled and carries no data, so it can never yield an id.
        if (sendTo.isEmpty())
          sendToMenu->addAction(QStringLiteral("(empty)"))->setEnabled(false);
      } else {
        QAction* a = menu.addAction(item.caption);
        a->setData(item.id);
        if (item.isDefault) {
          QFont f = a->font();
          f.setBold(true);
          a->setFont(f);
        }
        // The lambda holds copies of the callback and the help text, so it stays valid for as long
        // as the menu shows.
        QObject::connect(a, &QAction::hovered, &menu, [hint, text = item.helpText] {
          if (hint)
            hint(text);
        });
      }
    }
    FirstLetterFilter filter(sendTo);
    if (sendToMenu)
      sendToMenu->installEventFilter(&filter);
    // Blocks until an action is triggered or the menu closes.
    QAction* chosen = menu.exec(globalPos);
    // An empty hint clears whatever the last hovered item put up.
    if (hint)
      hint(QString());
    return chosen ? chosen->data().toInt() : 0;
  }

private:
  class FirstLetterFilter : public QObject {
  public:
    // Handles a printable, non-space key in the Send To submenu through sendToMenuChar instead of
    // QMenu's own mnemonic handling.
    explicit FirstLetterFilter(const QList<SendToEntry>& entries) : m_entries(entries) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
      auto* menu = qobject_cast<QMenu*>(watched);
      if (!menu || event->type() != QEvent::KeyPress)
        return false;
      const QString text = static_cast<QKeyEvent*>(event)->text();
      if (text.size() != 1 || !text[0].isPrint() || text[0].isSpace())
        return false;
      const QList<QAction*> actions = menu->actions();
      // -1 when no action is highlighted; sendToMenuChar then searches from the first entry
      // onward.
      const int highlighted = static_cast<int>(actions.indexOf(menu->activeAction()));
      const MenuCharResult r = sendToMenuChar(m_entries, highlighted, text[0]);
      // Returns true even when nothing matches, so a letter never falls through to the menu's own
      // handling.
      if (r.action == MenuCharAction::Ignore || r.index >= actions.size())
        return true;
      menu->setActiveAction(actions[r.index]);
      // A letter that only one entry begins with triggers it at once; otherwise the next match is
      // only highlighted.
      if (r.action == MenuCharAction::Execute)
        actions[r.index]->trigger();
      return true;
    }

  private:
    QList<SendToEntry> m_entries;
  };
};

std::shared_ptr<MenuRunner>& runnerSlot()
{
  // Same pattern as starterSlot: empty means the QMenu runner.
  static std::shared_ptr<MenuRunner> slot;
  return slot;
}

// Desktop entry Exec line split into words, field codes filled with the
// items (never run through a shell).
QStringList execWords(const QString& exec, const QStringList& paths)
{
  // Splits an Exec value into words: double quotes group a word, a backslash inside quotes takes
  // the next character literally, and `any` keeps an empty quoted "" as an empty word. Then it
  // fills field codes, e.g. `app --open "%f"` with paths ["/a b"] gives app, --open, /a b.
  QStringList words;
  QString current;
  bool quoted = false, any = false;
  for (int i = 0; i < exec.size(); ++i) {
    const QChar c = exec[i];
    if (quoted) {
      if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
        current += exec[++i];
      } else if (c == QLatin1Char('"')) {
        quoted = false;
      } else {
        current += c;
      }
      continue;
    }
    if (c == QLatin1Char('"')) {
      quoted = true;
      any = true;
    } else if (c.isSpace()) {
      if (any || !current.isEmpty())
        words.append(current);
      current.clear();
      any = false;
    } else {
      current += c;
    }
  }
  if (any || !current.isEmpty())
    words.append(current);

  QStringList out;
  bool filled = false;
  for (const QString& w : std::as_const(words)) {
    // %F and %U stand for every path, each as its own word; %U turns each path into a file URL.
    if (w == QLatin1String("%F") || w == QLatin1String("%U")) {
      for (const QString& p : paths)
        out.append(w == QLatin1String("%U")
                       ? QString::fromLatin1(fileUrlFromPath(QFile::encodeName(p)))
                       : p);
      filled = true;
      continue;
    }
    // %f and %u take only the first path; with no paths nothing is added, yet filled is still set,
    // so no paths are appended at the end.
    if (w == QLatin1String("%f") || w == QLatin1String("%u")) {
      if (!paths.isEmpty())
        out.append(w == QLatin1String("%u")
                       ? QString::fromLatin1(fileUrlFromPath(QFile::encodeName(paths.first())))
                       : paths.first());
      filled = true;
      continue;
    }
    // Any other %x code is dropped together with its letter and "%%" gives "%": "--x=%i" becomes
    // "--x=". A word emptied only by dropping codes, such as "%i" alone, is left out.
    QString arg;
    for (int i = 0; i < w.size(); ++i) {
      if (w[i] == QLatin1Char('%') && i + 1 < w.size()) {
        if (w[i + 1] == QLatin1Char('%'))
          arg += QLatin1Char('%');
        ++i; // other field codes are dropped
        continue;
      }
      arg += w[i];
    }
    if (!arg.isEmpty() || w.isEmpty())
      out.append(arg);
  }
  // An Exec line without a file field code gets the paths appended after its words.
  if (!filled)
    out.append(paths);
  return out;
}

QString desktopExec(const QByteArray& path)
{
  // A file that cannot be opened or is larger than 1 MiB yields an empty string, as does one
  // without an Exec key.
  QFile f(QFile::decodeName(path));
  if (!f.open(QIODevice::ReadOnly) || f.size() > 1024 * 1024)
    return QString();
  bool inEntry = false;
  for (const QByteArray& raw : f.readAll().split('\n')) {
    const QByteArray line = raw.trimmed();
    // Only keys inside the [Desktop Entry] group count; a later group header ends it, and the
    // first Exec= found there wins.
    if (line.startsWith('[')) {
      inEntry = line == "[Desktop Entry]";
      continue;
    }
    if (inEntry && line.startsWith("Exec="))
      return QString::fromUtf8(line.mid(5));
  }
  return QString();
}

} // namespace

// ---- process starter and runner ----

ProcessStarter& ProcessStarter::instance()
{
  // The override when one has been set, else the QProcess starter; setInstance with an empty
  // pointer brings the default back.
  static RealStarter real;
  return starterSlot() ? *starterSlot() : static_cast<ProcessStarter&>(real);
}

void ProcessStarter::setInstance(std::shared_ptr<ProcessStarter> starter)
{
  starterSlot() = std::move(starter);
}

MenuRunner& MenuRunner::instance()
{
  static QtMenuRunner real;
  return runnerSlot() ? *runnerSlot() : static_cast<MenuRunner&>(real);
}

void MenuRunner::setInstance(std::shared_ptr<MenuRunner> runner)
{
  runnerSlot() = std::move(runner);
}

// ---- context menu ----

TPTContextMenu::TPTContextMenu(ShellFolderPtr folder, std::vector<IdList> items, QWidget* owner)
    : m_folder(std::move(folder)), m_items(std::move(items)), m_owner(owner)
{
}

HRESULT PTQueryContextMenu(ShellFolderPtr parentFolder, const std::vector<IdList>& items,
                           QWidget* owner, std::shared_ptr<TPTContextMenu>& menu)
{
  // Cleared first, so any failure leaves the caller with no menu.
  menu.reset();
  if (!parentFolder)
    return E_INVALIDARG;
  // An empty item list is the menu of the folder's background and skips the validity check of
  // items.
  if (!items.empty()) {
    std::uint32_t a = SFGAO_VALIDATE;
    const HRESULT hr = parentFolder->GetAttributesOf(items, a);
    if (Failed(hr))
      return hr;
  }
  menu = std::make_shared<TPTContextMenu>(parentFolder, items, owner);
  return S_OK;
}

QList<TPTContextMenu::Verb> TPTContextMenu::verbs() const
{
  // With no items only Paste is offered, and it pastes into the folder itself.
  QList<Verb> out;
  if (m_items.empty()) {
    out.append({QStringLiteral("paste"), QStringLiteral("&Paste"),
                QStringLiteral("Inserts the items you have copied or cut into this folder.")});
    return out;
  }
  // The attributes reported for all of m_items together, asked for with a fixed mask; the verbs
  // below follow from them.
  std::uint32_t a = 0xF00F0037u;
  if (Failed(m_folder->GetAttributesOf(m_items, a)))
    a = 0; // a failed query offers nothing that changes the items
  bool mountRoot = false;
  // One mount root or virtual item in the selection withholds Cut, Delete and Rename from the
  // whole selection.
  for (const IdList& item : m_items)
    mountRoot =
        mountRoot || item.kind(0) == ItemKind::MountRoot || item.kind(0) == ItemKind::Virtual;
  // Open always comes first for items, which is why QueryContextMenu makes index 0 the default.
  out.append({QStringLiteral("open"), QStringLiteral("&Open"),
              QStringLiteral("Opens the selected items.")});
  if (a & SFGAO_FILESYSTEM) {
    if (a & SFGAO_CANMOVE && !mountRoot)
      out.append({QStringLiteral("cut"), QStringLiteral("Cu&t"),
                  QStringLiteral("Removes the selected items and puts them on the clipboard.")});
    if (a & SFGAO_CANCOPY)
      out.append({QStringLiteral("copy"), QStringLiteral("&Copy"),
                  QStringLiteral("Copies the selected items to the clipboard.")});
    // Paste on items needs exactly one folder item, which paste() then uses as its target.
    if (m_items.size() == 1 && (a & SFGAO_FOLDER))
      out.append({QStringLiteral("paste"), QStringLiteral("&Paste"),
                  QStringLiteral("Inserts the items you have copied or cut into this folder.")});
  }
  if ((a & SFGAO_CANDELETE) && !mountRoot)
    out.append({QStringLiteral("delete"), QStringLiteral("&Delete"),
                QStringLiteral("Moves the selected items to the Trash.")});
  if ((a & SFGAO_CANRENAME) && !mountRoot && m_items.size() == 1)
    out.append({QStringLiteral("rename"), QStringLiteral("Rena&me"),
                QStringLiteral("Renames the selected item.")});
  return out;
}

QList<ShellMenuItem> TPTContextMenu::QueryContextMenu(int firstId, unsigned flags) const
{
  const QList<Verb> list = verbs();
  QList<ShellMenuItem> out;
  for (int i = 0; i < list.size(); ++i) {
    const Verb& v = list[i];
    if (v.verb == QLatin1String("cut") || v.verb == QLatin1String("delete")) {
      ShellMenuItem sep;
      sep.separator = true;
      out.append(sep);
    }
    ShellMenuItem item;
    item.id = firstId + i;
    item.verb = v.verb;
    item.caption = v.caption;
    item.helpText = v.help;
    item.isDefault = i == 0 && !m_items.empty();
    out.append(item);
    // With CMF_EXPLORE a separator and the Send To slot follow Open; the runner fills the slot
    // with the entries.
    if (v.verb == QLatin1String("open") && (flags & CMF_EXPLORE)) {
      ShellMenuItem sep;
      sep.separator = true;
      ShellMenuItem slot;
      slot.sendToSlot = true;
      slot.caption = QStringLiteral("Se&nd To");
      out.append(sep);
      out.append(slot);
    }
  }
  // Keeps only the default item, i.e. Open for items and nothing for the background.
  if (flags & CMF_DEFAULTONLY) {
    QList<ShellMenuItem> only;
    for (const ShellMenuItem& i : std::as_const(out))
      if (i.isDefault)
        only.append(i);
    return only;
  }
  return out;
}

int TPTContextMenu::FindVerb(const QString& verb) const
{
  // An index into the verbs on offer now, matched case-insensitively; -1 when the verb is not
  // offered.
  const QList<Verb> list = verbs();
  for (int i = 0; i < list.size(); ++i)
    if (list[i].verb.compare(verb, Qt::CaseInsensitive) == 0)
      return i;
  return -1;
}

QString TPTContextMenu::GetCommandString(int offset, int kind) const
{
  const QList<Verb> list = verbs();
  // Out of range gives an empty string, which InvokeCommand matches to no verb and answers with
  // E_INVALIDARG.
  if (offset < 0 || offset >= list.size())
    return QString();
  // Any kind other than GCS_HELPTEXT returns the verb name.
  return kind == GCS_HELPTEXT ? list[offset].help : list[offset].verb;
}

HRESULT TPTContextMenu::InvokeVerb(const QString& verb)
{
  // A verb not on offer returns S_FALSE without a word, except for Delete and Cut when the items'
  // folder cannot be changed.
  const int offset = FindVerb(verb);
  if (offset < 0 && (verb == QLatin1String("delete") || verb == QLatin1String("cut"))) {
    // Delete or Ctrl+X pressed on items whose folder the user cannot
    // change: say so rather than do nothing (the clipboard is left as it
    // was).
    const QString action =
        verb == QLatin1String("cut") ? QStringLiteral("move") : QStringLiteral("delete");
    const QByteArray folder = m_folder->fsPath();
    const QList<QByteArray> list = paths();
    // Removing or moving an entry out of a folder needs both write and search permission on it,
    // hence W_OK and X_OK together.
    if (!folder.isEmpty() && !list.isEmpty() && access(folder.constData(), W_OK | X_OK) != 0) {
      if (list.size() == 1) {
        platform::Dialogs::instance().showMessage(
            QStringLiteral("Cannot %1 '%2': you have no permission to change the folder '%3'.")
                .arg(action, shownName(baseName(list.first())), shownName(folder)));
      } else {
        QStringList names;
        for (const QByteArray& p : list)
          names.append(shownName(baseName(p)));
        platform::Dialogs::instance().listMessage(
            QStringLiteral("Cannot %1 these %2 items: you have no permission to change the "
                           "folder '%3'.")
                .arg(action)
                .arg(list.size())
                .arg(shownName(folder)),
            names, platform::MsgDlgType::Custom);
      }
      return hresultFromWin32(ERROR_ACCESS_DENIED);
    }
  }
  if (offset < 0)
    return S_FALSE;
  return InvokeCommand(offset);
}

QList<QByteArray> TPTContextMenu::paths() const
{
  QList<QByteArray> out;
  for (const IdList& item : m_items) {
    const QByteArray p = m_folder->itemPath(item);
    if (!p.isEmpty())
      out.append(p);
  }
  return out;
}

HRESULT TPTContextMenu::InvokeCommand(int offset)
{
  // Dispatches on the verb name, so the offset must come from the same verbs() list that produced
  // the menu.
  const QString verb = GetCommandString(offset, GCS_VERB);
  if (verb == QLatin1String("open"))
    return open();
  if (verb == QLatin1String("cut") || verb == QLatin1String("copy"))
    return toClipboard(verb == QLatin1String("cut"));
  if (verb == QLatin1String("paste"))
    return paste();
  if (verb == QLatin1String("delete"))
    return remove();
  if (verb == QLatin1String("rename")) {
    // Rename only raises OnRename; it returns S_OK even when no handler is set.
    if (OnRename)
      OnRename();
    return S_OK;
  }
  return E_INVALIDARG;
}

HRESULT TPTContextMenu::open()
{
  // Each path is opened on its own and a failure does not stop the rest; the result is E_FAIL if
  // any failed.
  HRESULT result = S_OK;
  for (const QByteArray& p : paths())
    // An absolute file URL, so no name can read as an option of the opener.
    if (!ProcessStarter::instance().startDetached(
            QStringLiteral("xdg-open"),
            {QString::fromLatin1(fileUrlFromPath(p.startsWith('/') ? p : realPath(p)))})) {
      platform::Dialogs::instance().showMessage(
          QStringLiteral("'%1' could not be opened.").arg(shownName(p)));
      result = E_FAIL;
    }
  return result;
}

HRESULT TPTContextMenu::toClipboard(bool cut)
{
  // Nothing moves when cutting: the marker only tells paste() to move instead of copy, and the
  // clipboard takes ownership of the mime data.
  auto object = TPTDataObject::TDataObject_shlv(m_folder->absIdList(), m_folder, m_items);
  QMimeData* data = object->toMimeData();
  if (cut)
    data->setData(kMimeCutMarker, "1");
  QGuiApplication::clipboard()->setMimeData(data);
  return S_OK;
}

HRESULT TPTContextMenu::paste()
{
  // The folder itself for a background paste, else the single selected folder item that verbs()
  // offered Paste for.
  const QByteArray target =
      m_items.empty() ? m_folder->fsPath() : m_folder->itemPath(m_items.front());
  if (target.isEmpty())
    return E_FAIL;
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  const auto items = readShellItems(data);
  // Entries the clipboard data had to leave out start the error list, so they are reported even
  // when nothing can be pasted.
  QStringList errors = leftOutEntries(data);
  if (!items) {
    sayPasteMessages(errors);
    return S_FALSE;
  }
  const bool move = data->data(kMimeCutMarker) == "1";
  QList<QByteArray> sources;
  for (const IdList& item : items->items) {
    // Each source path is the clipboard's parent list joined with the item; items without a path
    // are skipped.
    const QByteArray p = PTIdListToPathBytes(PTConcatIdLists(items->parent, item));
    if (!p.isEmpty())
      sources.append(p);
  }
  const HRESULT hr = copyItemsInto(sources, target, move, &errors);
  sayPasteMessages(errors);
  // What was cut stays on the clipboard until all of it was moved.
  if (move && hr == S_OK && !sources.isEmpty())
    QGuiApplication::clipboard()->clear();
  return hr;
}

namespace {

// A path as shown within folder (the part below it), or whole when it is
// not inside.
QString shownWithin(const QByteArray& folder, const QByteArray& path)
{
  // Example: folder "/home/u" and path "/home/u/docs/a" show as "docs/a"; "/home/uv/x" and the
  // folder itself show whole.
  const QByteArray prefix = folder.endsWith('/') ? folder : folder + '/';
  if (!folder.isEmpty() && path.size() > prefix.size() && path.startsWith(prefix))
    return shownName(path.mid(prefix.size()));
  return shownName(path);
}

} // namespace

HRESULT TPTContextMenu::remove()
{
  // Asks once, moves each item to the Trash, then offers to delete for good only what failed and
  // is still there, remembering each such entry's device and inode so the later deletion touches
  // that same entry.
  const QList<QByteArray> list = paths();
  if (list.isEmpty())
    return S_FALSE;
  const QString question =
      list.size() == 1
          ? QStringLiteral("Are you sure you want to move '%1' to the Trash?")
                .arg(shownName(baseName(list.first())))
          : QStringLiteral("Are you sure you want to move these %1 items to the Trash?")
                .arg(list.size());
  if (platform::Dialogs::instance().messageDlg(question, platform::MsgDlgType::Confirmation,
                                               platform::mbYes | platform::mbNo) != platform::mrYes)
    return S_FALSE;
  HRESULT result = S_OK;
  QStringList errors;
  QList<NotTrashed> reasons;           // each item by its name in the folder, and why
  QList<QByteArray> left;              // not in the Trash, still there
  QList<std::pair<dev_t, ino_t>> seen; // what each of them was then
  // The trashMountRoots override when one is set, else the system's mount roots.
  const QList<QByteArray> roots = trashMountRoots() ? trashMountRoots()() : mountRoots();
  for (const QByteArray& p : list) {
    QString error, why;
    bool refused = false;
    const HRESULT hr = moveToTrash(p, &error, roots, &refused, &why);
    if (Failed(hr)) {
      errors.append(error);
      reasons.append({shownWithin(m_folder->fsPath(), p), why});
      result = hr;
      struct stat st;
      // lstat, so a link is recorded as itself; entries the writer refused are not offered for
      // deletion for good.
      if (!refused && lstat(p.constData(), &st) == 0) {
        left.append(p);
        seen.append({st.st_dev, st.st_ino});
      }
    }
  }
  // Every item reached the Trash.
  if (errors.isEmpty())
    return result;
  // Nothing failed is still there, e.g. all were already gone, so the errors are only reported.
  if (left.isEmpty()) {
    if (errors.size() == 1)
      platform::Dialogs::instance().showMessage(errors.first());
    else
      platform::Dialogs::instance().listMessage(
          QStringLiteral("%1 of the %2 items were not moved to the Trash:")
              .arg(errors.size())
              .arg(list.size()),
          errors, platform::MsgDlgType::Warning);
    return result;
  }
  // One question for all that stayed: delete them for good, or stop there.
  const QString forGood =
      list.size() == 1
          ? QStringLiteral("'%1' was not moved to the Trash. Do you want to delete it for good? "
                           "It cannot be brought back.")
                .arg(shownName(baseName(list.first())))
      : left.size() == errors.size()
          ? QStringLiteral("%1 of the %2 items were not moved to the Trash. Do you want to delete "
                           "them for good? They cannot be brought back.")
                .arg(errors.size())
                .arg(list.size())
          : QStringLiteral("%1 of the %2 items were not moved to the Trash. Do you want to delete "
                           "the %3 of them still there for good? They cannot be brought back.")
                .arg(errors.size())
                .arg(list.size())
                .arg(left.size());
  // The user sees each item's reason; declining keeps the failed Trash result.
  if (!askDeleteForGood(forGood, reasons, m_owner))
    return result;
  QStringList notDeleted;
  for (qsizetype i = 0; i < left.size(); ++i) {
    const QByteArray& p = left[i];
    // Only the entry that was listed: another put at its name meanwhile
    // (a file saved anew, a link) was never shown, and stays.
    QByteArray where;
    // Returns an errno; `where` tells which path inside the item the error concerns.
    const int error = platform::deleteForGood(p, seen[i].first, seen[i].second, &where);
    // Named within the folder they were deleted from, as the box listed them.
    const QString item = shownWithin(m_folder->fsPath(), p);
    const QString at = shownWithin(m_folder->fsPath(), where);
    // ESTALE means a replaced entry: the item itself since it was listed when where equals p, else
    // something inside it during the deletion.
    if (error == ESTALE)
      notDeleted.append(
          where == p
              ? QStringLiteral("'%1' was replaced after it was listed, so it was not deleted.")
                    .arg(item)
              : QStringLiteral("'%1' was replaced while it was deleted, so it was kept.").arg(at));
    else if (error == EXDEV)
      notDeleted.append(QStringLiteral("'%1' holds another drive at '%2'; nothing on that drive "
                                       "is deleted, and it and the folders above it stay.")
                            .arg(item, at));
    else if (error)
      notDeleted.append(QStringLiteral("'%1' cannot be deleted: %2")
                            .arg(at, sysErrorMessage(hresultFromErrno(error))));
  }
  // Every item still left was deleted, so the call succeeds although the Trash move failed.
  if (notDeleted.isEmpty())
    return S_OK;
  if (left.size() == 1)
    platform::Dialogs::instance().showMessage(notDeleted.first());
  else
    platform::Dialogs::instance().listMessage(
        notDeleted.size() == 1
            ? QStringLiteral("1 of the %1 items was not deleted:").arg(left.size())
            : QStringLiteral("%1 of the %2 items were not deleted:")
                  .arg(notDeleted.size())
                  .arg(left.size()),
        notDeleted, platform::MsgDlgType::Warning);
  // Any item not deleted gives ERROR_ACCESS_DENIED whatever the actual errno was.
  return hresultFromWin32(ERROR_ACCESS_DENIED);
}

// ---- copying and the trash ----

bool targetInsideAny(const QByteArray& target, const QList<QByteArray>& sources)
{
  // The target and each folder above it, by identity (links resolved).
  QList<std::pair<dev_t, ino_t>> above;
  // Collects the identity of the resolved target and of every folder above it: "/a/b" gives
  // "/a/b", "/a" and "/". A source folder matching any of them holds the target or is it; entries
  // that fail stat are skipped.
  QByteArray p = realPath(target);
  for (;;) {
    struct stat st;
    if (stat(p.constData(), &st) == 0)
      above.append({st.st_dev, st.st_ino});
    // The walk ends once "/" has been added, or at once for an empty path.
    if (p.isEmpty() || p == "/")
      break;
    const qsizetype slash = p.lastIndexOf('/');
    // A slash at index 0 leaves the root, "/".
    p = slash > 0 ? p.left(slash) : QByteArray("/");
  }
  for (const QByteArray& source : sources) {
    struct stat st;
    // A link to a folder moves or copies as a link: nothing goes inside.
    if (lstat(source.constData(), &st) == 0 && S_ISDIR(st.st_mode) &&
        above.contains(std::pair<dev_t, ino_t>{st.st_dev, st.st_ino}))
      return true;
  }
  return false;
}

QByteArray numberedName(const QByteArray& name, int n, bool folder)
{
  // "a.txt" with 2 gives "a (2).txt", "x.tar.gz" gives "x.tar (2).gz", while ".bashrc" (dot at 0)
  // and every folder get the number at the end: "my.dir (2)".
  const QByteArray suffix = " (" + QByteArray::number(n) + ")";
  const qsizetype dot = name.lastIndexOf('.');
  if (folder || dot <= 0)
    return name + suffix;
  return name.left(dot) + suffix + name.mid(dot);
}

QString linkRefusal(const filecore::Result& result)
{
  // A link refused, or root acting for a user denied where the user's own
  // link led it: the writer's sentence names the link, target and owner.
  if (result.cause == filecore::Cause::LinkRefused ||
      (result.cause == filecore::Cause::System && !result.link.empty()))
    return platform::userFileFailure(result);
  return QString();
}

QString writeRefusal(const filecore::Result& result, const QByteArray& path)
{
  // The writer's own sentence about the link when there is one, naming result.file when it is set;
  // else the errno text for the path.
  const QString why = linkRefusal(result);
  if (!why.isEmpty())
    return QStringLiteral("%1 cannot be written: %2.")
        .arg(shownName(result.file.empty() ? path : QByteArray::fromStdString(result.file)), why);
  return QStringLiteral("'%1': %2").arg(shownName(path), sysErrorMessage(refusalCode(result)));
}

QString renameRefusalMessage(const ShellFolder& folder, const QString& shown, const QString& name,
                             HRESULT hr)
{
  // Adds the link sentence of the folder's last rename refusal, if it has one.
  return refusedNameMessage(shown, name, hr, linkRefusal(folder.renameRefusal()));
}

HRESULT refusalCode(const filecore::Result& result)
{
  // An error of 0 becomes EACCES, so a refusal never reads as success.
  return hresultFromErrno(result.error ? result.error : EACCES);
}

namespace {

// One source copied or moved into targetFolder; error gets what the user is
// told (also for a success: a move under another name).
HRESULT copyOrMoveInto(const QByteArray& source, const QByteArray& targetFolder,
                       const QByteArray& realTarget, bool move, QString* error)
{
  // Steps in order: stat the source, refuse a folder into itself, skip a move into its own folder,
  // find a free name, then move or copy.
  struct stat st;
  if (lstat(source.constData(), &st) != 0) {
    const HRESULT hr = hresultFromErrno(errno);
    *error = QStringLiteral("'%1': %2").arg(shownName(source), sysErrorMessage(hr));
    return hr;
  }
  const bool folder = S_ISDIR(st.st_mode);
  // Only folders are checked; a file cannot hold the target.
  if (folder && targetInsideAny(targetFolder, {source})) {
    *error = QStringLiteral("Cannot %1 '%2': the destination folder is inside the source folder.")
                 .arg(move ? QStringLiteral("move") : QStringLiteral("copy"), shownName(source));
    return E_INVALIDARG;
  }
  const QByteArray name = baseName(source);
  // A move into the folder it is in does nothing, while a copy there goes on and gets a numbered
  // name: "a.txt" becomes "a (2).txt".
  if (move && realPath(source.left(source.lastIndexOf('/'))) == realTarget)
    return S_OK; // moving into the folder it is in: nothing to do
  QByteArray destName = name;
  // placeNewEntry reports a taken name; the loop tries "name (2)", "name (3)" and so on with no
  // upper bound.
  NewEntry entry = placeNewEntry(targetFolder, destName);
  for (int n = 2; entry.taken; ++n) {
    destName = numberedName(name, n, folder);
    entry = placeNewEntry(targetFolder, destName);
  }
  // A negative dir means the writer could not hold the target folder, so nothing was written.
  if (entry.place.dir < 0) {
    *error = writeRefusal(entry.place.result, joinPath(targetFolder, destName));
    return refusalCode(entry.place.result);
  }
  const QByteArray dest = joinPath(targetFolder, destName);
  // An optional callback, told the destination after the name is chosen and before anything is
  // written.
  if (copyStepHook())
    copyStepHook()(CopyStep::NameChosen, dest);
  HRESULT hr = S_OK;
  platform::CopyFailure failure;
  // A copy takes the EXDEV path on purpose; a move first tries moveEntryTo and falls back to
  // copying when the file systems differ.
  const int moved = move ? platform::moveEntryTo(source, entry, &failure.text) : EXDEV;
  if (move && moved == 0) {
    // Moved within its file system.
  } else if (move && moved != EXDEV) {
    // A name taken meanwhile is the destination's fault, not the source's.
    failure.entry = moved == EEXIST ? dest : source;
    failure.error = moved;
    hr = hresultFromErrno(moved);
  } else {
    // A copy, or a move across file systems, which is a copy and then the
    // removal of the original once the whole copy is made. A failed copy
    // has removed what it made.
    const int error = platform::copyEntryTo(source, entry, dest, move, &failure);
    // A failure with its own text gives E_FAIL; otherwise the errno decides the code.
    hr = error == 0 ? S_OK : failure.text.isEmpty() ? hresultFromErrno(error) : E_FAIL;
  }
  // A move under a numbered name succeeds but still leaves a message, which copyItemsInto reports.
  if (Succeeded(hr) && move && destName != name)
    *error = QStringLiteral("'%1' was moved as '%2': the folder already holds a '%1'.")
                 .arg(shownName(name), shownName(baseName(dest)));
  // Message precedence: several kept-entry lines, then the failure's own text, then its errno text
  // or reason after the entry's name.
  if (Failed(hr))
    *error =
        failure.kept.size() > 1   ? failure.kept.join(QLatin1Char('\n'))
        : !failure.text.isEmpty() ? failure.text
        : failure.why.isEmpty()
            ? QStringLiteral("'%1': %2")
                  .arg(shownName(failure.entry), sysErrorMessage(hresultFromErrno(failure.error)))
            : QStringLiteral("'%1' %2").arg(shownName(failure.entry), failure.why);
  return hr;
}

} // namespace

void sayPasteMessages(const QStringList& messages)
{
  // Counts lines over all messages: up to 10 are shown in one box, more as a list headed by their
  // number.
  QStringList lines;
  for (const QString& message : messages)
    lines += message.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  constexpr qsizetype kMostInOneMessage = 10;
  if (lines.isEmpty())
    return;
  if (lines.size() <= kMostInOneMessage)
    platform::Dialogs::instance().showMessage(messages.join(QLatin1Char('\n')));
  else
    platform::Dialogs::instance().listMessage(
        QStringLiteral("Of what was pasted or dropped, %1 were not done as asked:")
            .arg(lines.size()),
        lines, platform::MsgDlgType::Warning);
}

HRESULT copyItemsInto(const QList<QByteArray>& sources, const QByteArray& targetFolder, bool move,
                      QStringList* errors)
{
  // Each source is tried even after a failure; the result is the last failing code, or S_OK.
  HRESULT result = S_OK;
  const QByteArray realTarget = realPath(targetFolder);
  // A copy can take a while: the busy cursor says so (the window keeps
  // painting meanwhile, see keepPainting).
  const bool gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
  // The override cursor is set only in a GUI application, and the scope guard restores it on every
  // way out.
  if (gui)
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  const auto restoreCursor = qScopeGuard([gui] {
    if (gui)
      QGuiApplication::restoreOverrideCursor();
  });
  for (const QByteArray& source : sources) {
    HRESULT hr = S_OK;
    QString error;
    try {
      // Run as root for another user's folder (judged by its bytes), with
      // that user's rights: no copy of what the user could not read, nothing
      // written where the user could not write.
      platform::asFolderOwner(targetFolder, [&] {
        hr = copyOrMoveInto(source, targetFolder, realTarget, move, &error);
      });
    } catch (const std::exception& e) {
      // An exception from one source is turned into that source's message and does not stop the
      // others.
      hr = E_FAIL;
      error = QStringLiteral("'%1': %2").arg(shownName(source), QString::fromLocal8Bit(e.what()));
    }
    if (Failed(hr))
      result = hr;
    if (errors && !error.isEmpty())
      errors->append(error);
  }
  return result;
}

std::function<QList<QByteArray>()>& trashMountRoots()
{
  // An override of the mount roots moveToTrash is given; empty means the system's.
  static std::function<QList<QByteArray>()> roots;
  return roots;
}

HRESULT moveToTrash(const QByteArray& path, QString* error, const QList<QByteArray>& roots,
                    bool* refused, QString* why)
{
  // The home Trash under the generic data location; items on another mount use that drive's Trash,
  // chosen from its mount root.
  const QByteArray home =
      QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)) +
      "/Trash";
  const QByteArray top = mountRootFor(path, roots);
  const platform::TrashResult r = platform::moveToTrash(path, home, top);
  if (r)
    return S_OK;
  // No Trash on the drive maps to ERROR_ACCESS_DENIED, any other cause to its errno.
  const HRESULT hr = r.cause == platform::TrashCause::NoTrash
                         ? hresultFromWin32(ERROR_ACCESS_DENIED)
                         : hresultFromErrno(r.error);
  if (refused)
    *refused = r.cause == platform::TrashCause::Refused;
  const QString name = shownName(path);
  // Only a missing entry counts as gone; the texts then say it cannot be found instead of giving a
  // cause.
  const bool gone = r.cause == platform::TrashCause::NotFound && r.error == ENOENT;
  const QString noTrash =
      QStringLiteral("the drive has no Trash folder of yours (%1), and one cannot be made.")
          .arg(shownName(platform::driveTrash(top)));
  const QString cause = r.cause == platform::TrashCause::Refused ? writeRefusal(r.refusal, path)
                                                                 : sysErrorMessage(hr);
  // The reason alone, the same words for every item it holds for.
  if (why)
    *why = gone ? QStringLiteral("Cannot be found.")
           : r.cause == platform::TrashCause::NoTrash
               ? QStringLiteral("Cannot be moved to the Trash of its drive: %1").arg(noTrash)
               : QStringLiteral("Cannot be moved to the Trash: %1").arg(cause);
  if (error)
    *error = gone ? QStringLiteral("'%1' cannot be found.").arg(name)
             : r.cause == platform::TrashCause::NoTrash
                 ? QStringLiteral("'%1' cannot be moved to the Trash of its drive, so it was not "
                                  "deleted: %2")
                       .arg(name, noTrash)
                 : QStringLiteral("'%1' cannot be moved to the Trash, so it was not deleted.\n%2")
                       .arg(name, cause);
  return hr;
}

// ---- Send To ----

QList<SendToEntry>& sendToList()
{
  // The shared entry list that PTListSendTo fills and sendToMenuEntries trims.
  static QList<SendToEntry> list;
  return list;
}

QString sendToCaption(const QString& name)
{
  // "Mail.desktop" gives "Mail", "a.b.c" gives "a.b", and ".hidden" (dot at 0) stays whole.
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot > 0 ? name.left(dot) : name;
}

void PTListSendTo(const QString& folder, const QStringList& masks, QList<SendToEntry>& list)
{
  // The folder is read once per mask; entries already in the list stay, and an unreadable folder
  // ends the call with the list as it was.
  const QByteArray dir = QFile::encodeName(folder);
  for (const QString& mask : masks) {
    DIR* d = opendir(dir.constData());
    if (!d)
      return;
    while (dirent* e = readdir(d)) {
      const QByteArray raw(e->d_name);
      if (raw.startsWith('.'))
        continue; // hidden, "." and ".."
      struct stat st;
      // lstat skips real folders but keeps links, so a link to a folder can become an entry.
      if (lstat(joinPath(dir, raw).constData(), &st) != 0 || S_ISDIR(st.st_mode))
        continue;
      const QString name = QFile::decodeName(raw);
      // A "*" mask takes every name; any other mask is matched as a case-insensitive wildcard.
      if (mask != QLatin1String("*") &&
          !QRegularExpression(QRegularExpression::wildcardToRegularExpression(mask),
                              QRegularExpression::CaseInsensitiveOption)
               .match(name)
               .hasMatch())
        continue;
      // Inserting at the lower bound keeps the list in case-insensitive order, which needs it to
      // be sorted that way already; a name met again, e.g. through a second mask, is skipped.
      auto at = std::lower_bound(list.begin(), list.end(), name,
                                 [](const SendToEntry& x, const QString& n) {
                                   return x.name.compare(n, Qt::CaseInsensitive) < 0;
                                 });
      if (at != list.end() && at->name.compare(name, Qt::CaseInsensitive) == 0)
        continue;
      SendToEntry entry;
      entry.name = name;
      IdList list2;
      // -1 marks an entry without an icon.
      entry.iconIndex = Succeeded(PTPathBytesToIdList(joinPath(dir, raw), list2))
                            ? PTIdListIconIndex(list2, SHGFI_SMALLICON)
                            : -1;
      list.insert(at, entry);
    }
    closedir(d);
  }
}

QList<SendToEntry> sendToMenuEntries()
{
  // Only the first kSendToMax entries get menu ids.
  return sendToList().mid(0, kSendToMax);
}

MenuCharResult sendToMenuChar(const QList<SendToEntry>& entries, int highlighted, QChar ch)
{
  // The search starts after the highlighted entry and wraps. With "Mail", "Media", "Zip" and
  // "Mail" highlighted, 'm' selects "Media" since two match, while 'z' executes "Zip", its only
  // match.
  const QChar c = ch.toUpper();
  const int n = static_cast<int>(entries.size());
  const int start = highlighted >= 0 && highlighted < n ? highlighted : 0;
  auto begins = [&](int i) {
    return !entries[i].name.isEmpty() && entries[i].name[0].toUpper() == c;
  };
  int matches = 0;
  for (int i = 0; i < n; ++i)
    matches += begins(i);
  MenuCharResult r;
  // With no entries the loop never runs and the default result comes back.
  for (int k = 1; k <= n; ++k) {
    const int i = (start + k) % n;
    if (begins(i)) {
      r.index = i;
      r.action = matches > 1 ? MenuCharAction::Select : MenuCharAction::Execute;
      return r;
    }
  }
  return r;
}

HRESULT runDesktopEntry(const QByteArray& entry, const QStringList& paths)
{
  // The caption is the entry's file name without its extension, used in the messages below.
  const QString caption = sendToCaption(shownName(entry.mid(entry.lastIndexOf('/') + 1)));
  const QStringList words = execWords(desktopExec(entry), paths);
  if (words.isEmpty() || words.first().isEmpty()) {
    platform::Dialogs::instance().showMessage(
        QStringLiteral("The entry '%1' names no program.").arg(caption));
    return E_FAIL;
  }
  // The first word is the program and the rest its arguments, started detached with no shell in
  // between.
  if (!ProcessStarter::instance().startDetached(words.first(), words.mid(1))) {
    platform::Dialogs::instance().showMessage(
        QStringLiteral("The program of the entry '%1' could not be started.").arg(caption));
    return E_FAIL;
  }
  return S_OK;
}

HRESULT PTDropOnSendTo(const QString& name, const TPTDataObject& data)
{
  auto& dialogs = platform::Dialogs::instance();
  // The entry is looked up by plain name in the Send To folder; a name with a slash is refused as
  // not found.
  const QByteArray path = QFile::encodeName(sendToFolderPath()) + '/' + QFile::encodeName(name);
  struct stat lst, st;
  // lstat decides whether the entry exists, so a link whose target is missing still counts as
  // found.
  if (name.contains(QLatin1Char('/')) || lstat(path.constData(), &lst) != 0) {
    dialogs.showMessage(
        QStringLiteral("The Send To entry '%1' cannot be found.").arg(oneLineName(name)));
    return hresultFromWin32(ERROR_FILE_NOT_FOUND);
  }
  QStringList paths;
  // Only absolute names reach a program entry; a folder entry is given all names to copy.
  for (const QByteArray& n : data.names())
    if (n.startsWith('/'))
      paths.append(QFile::decodeName(n));
  // stat follows links, so a link to a folder receives items as a folder would.
  const bool folder = stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
  if (folder) {
    QStringList errors;
    // Items are always copied into a Send To folder, never moved.
    const HRESULT hr = copyItemsInto(data.names(), realPath(path), false, &errors);
    if (Failed(hr))
      dialogs.showMessage(
          QStringLiteral("Sending to '%1' failed.\n%2")
              .arg(oneLineName(sendToCaption(name)), errors.join(QLatin1Char('\n'))));
    return hr;
  }
  // lst is the entry itself, so only a regular .desktop file is run, not a link to one.
  if (S_ISREG(lst.st_mode) && name.endsWith(QLatin1String(".desktop")))
    return runDesktopEntry(path, paths);
  dialogs.showMessage(QStringLiteral("'%1' cannot receive items: only folders and program entries "
                                     "(.desktop files) can.")
                          .arg(oneLineName(sendToCaption(name))));
  return E_FAIL;
}

// ---- new folders ----

NewFolderResult PTTryNewFolder(ShellFolderPtr folder, int tryNumber, QString& name)
{
  // Try 1 is "New Folder", try n "New Folder (n)"; Exists tells the caller to try the next number.
  name = QStringLiteral("New Folder");
  if (tryNumber > 1)
    name += QStringLiteral(" (%1)").arg(tryNumber);
  const QByteArray path = folder->fsPath();
  HRESULT hr = S_OK;
  // A folder without a path on disk makes the folder through the shell folder itself.
  if (path.isEmpty()) {
    hr = folder->CreateFolder(QFile::encodeName(name));
  } else {
    // A folder on disk is reached by the writer's walk (a link among its
    // folders judged by the one rule) and the new one made in the folder
    // held; run as root, with the rights of the folder's owner.
    QString refusal;
    platform::asFolderOwner(path, [&] {
      const NewEntry entry = placeNewEntry(path, QFile::encodeName(name));
      if (entry.taken) {
        hr = hresultFromWin32(ERROR_ALREADY_EXISTS);
      } else if (entry.place.dir < 0) {
        hr = refusalCode(entry.place.result);
        // Only a refusal about a link gets its own warning; other refusals fall through to the
        // generic message below.
        if (!linkRefusal(entry.place.result).isEmpty())
          refusal = writeRefusal(entry.place.result, path);
      } else {
        const int error = platform::makeFolderAt(entry, 0777);
        hr = error == 0        ? S_OK
             : error == EEXIST ? hresultFromWin32(ERROR_ALREADY_EXISTS)
                               : hresultFromErrno(error);
      }
    });
    // The warning about the link has been shown, so no second message follows.
    if (!refusal.isEmpty()) {
      platform::Dialogs::instance().messageDlg(refusal, platform::MsgDlgType::Warning,
                                               platform::mbOK);
      return NewFolderResult::Failed;
    }
  }
  if (Succeeded(hr))
    return NewFolderResult::Created;
  if (hr == hresultFromWin32(ERROR_ALREADY_EXISTS))
    return NewFolderResult::Exists;
  platform::Dialogs::instance().messageDlg(
      QStringLiteral("Unable to create the folder '%1'\r\r%2").arg(name, sysErrorMessage(hr)),
      platform::MsgDlgType::Warning, platform::mbOK);
  return NewFolderResult::Failed;
}

bool PTCreateNewFolder(ShellFolderPtr folder, QString& name)
{
  // Tries at most 50 names; on success name holds the one created.
  if (!folder || !folder->canCreateFolders()) {
    platform::Dialogs::instance().messageDlg(QStringLiteral("You cannot create a new folder here."),
                                             platform::MsgDlgType::Warning, platform::mbOK);
    return false;
  }
  for (int n = 1; n <= 50; ++n) {
    switch (PTTryNewFolder(folder, n, name)) {
    case NewFolderResult::Created:
      return true;
    case NewFolderResult::Failed:
      return false;
    case NewFolderResult::Exists:
      break;
    }
  }
  // All 50 names were taken: the message names the plain base name, and name is cleared so the
  // caller gets no name.
  platform::Dialogs::instance().messageDlg(
      QStringLiteral("Unable to create the folder '%1'\r\r%2")
          .arg(QStringLiteral("New Folder"),
               sysErrorMessage(hresultFromWin32(ERROR_ALREADY_EXISTS))),
      platform::MsgDlgType::Warning, platform::mbOK);
  name.clear();
  return false;
}

} // namespace shell
