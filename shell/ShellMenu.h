#pragma once

#include "core/ShellData.h"
#include "core/ShellNamespace.h"

#include <platform/ShellOps.h>
#include <platform/filecore/FileCore.h>

#include <QPoint>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace shell {

enum : unsigned { CMF_NORMAL = 0, CMF_DEFAULTONLY = 1, CMF_EXPLORE = 4 };
enum { GCS_VERB = 4, GCS_HELPTEXT = 5 };
constexpr int kSendToFirstId = 1;
constexpr int kSendToMax = 49;
constexpr int kShellFirstId = 50;

// One entry of a context menu as data.
struct ShellMenuItem {
  int id = 0; // the command id (offset + first id); 0 for a separator or the Send To slot
  QString verb;
  QString caption;
  QString helpText;
  bool isDefault = false;
  bool separator = false;
  bool sendToSlot = false; // the Send To submenu goes here
};

// The shell's context menu of some items of one folder (or of the folder
// itself, for paste and new folder), as data: verbs looked up without regard
// to case, a default item, help texts for the hint.
class TPTContextMenu {
public:
  // The items' menu; an empty item list gives the folder's own menu.
  TPTContextMenu(ShellFolderPtr folder, std::vector<IdList> items, QWidget* owner);

  QList<ShellMenuItem> QueryContextMenu(int firstId, unsigned flags) const;
  // The verb's command offset, or -1 when the menu does not offer it.
  int FindVerb(const QString& verb) const;
  QString GetCommandString(int offset, int kind) const;
  HRESULT InvokeCommand(int offset);
  HRESULT InvokeVerb(const QString& verb); // a verb not offered invokes nothing (S_FALSE)

  // "rename" asks the view to start editing the item's label.
  std::function<void()> OnRename;

  ShellFolderPtr folder() const { return m_folder; }
  const std::vector<IdList>& items() const { return m_items; }

private:
  struct Verb {
    QString verb, caption, help;
  };
  QList<Verb> verbs() const;
  HRESULT open();
  HRESULT toClipboard(bool cut);
  HRESULT paste();
  HRESULT remove();
  QList<QByteArray> paths() const;

  ShellFolderPtr m_folder;
  std::vector<IdList> m_items;
  QWidget* m_owner;
};

// GetUIObjectOf for the context menu: fails for items the folder does not
// know.
HRESULT PTQueryContextMenu(ShellFolderPtr parentFolder, const std::vector<IdList>& items,
                           QWidget* owner, std::shared_ptr<TPTContextMenu>& menu);

// The Send To list: one for the program, sorted without regard to case,
// only ever added to.
struct SendToEntry {
  QString name;       // the file name
  int iconIndex = -1; // in the system image list
};
QList<SendToEntry>& sendToList();
void PTListSendTo(const QString& folder, const QStringList& masks, QList<SendToEntry>& list);
// The entries a menu shows: at most 49, the rest left out (their ids would
// reach the shell's own range).
QList<SendToEntry> sendToMenuEntries();
// The caption of an entry: its name without extension.
QString sendToCaption(const QString& name);

// First-letter keys in the Send To submenu.
enum class MenuCharAction { Ignore, Select, Execute };
struct MenuCharResult {
  int index = -1;
  MenuCharAction action = MenuCharAction::Ignore;
};
MenuCharResult sendToMenuChar(const QList<SendToEntry>& entries, int highlighted, QChar ch);

// Sends a data object's items to a Send To entry: a ".desktop" entry is
// started with the items as arguments (never through a shell); a folder, or
// a link to one, receives a copy; anything else is refused. The outcome is
// reported to the user, and returned.
HRESULT PTDropOnSendTo(const QString& name, const TPTDataObject& data);

// Starts a ".desktop" entry's program with the paths as its arguments (the
// Exec line's field codes filled in, never through a shell); a failure is
// reported.
HRESULT runDesktopEntry(const QByteArray& entry, const QStringList& paths);

// Starting programs goes through here so tests can record it.
class ProcessStarter {
public:
  virtual ~ProcessStarter() = default;
  virtual bool startDetached(const QString& program, const QStringList& arguments) = 0;
  static ProcessStarter& instance();
  static void setInstance(std::shared_ptr<ProcessStarter> starter); // null restores the real one
};

// The menu runner: shows a menu and answers the chosen command id (0 when
// dismissed). Tests put a fake in its place.
class MenuRunner {
public:
  virtual ~MenuRunner() = default;
  virtual int run(const QList<ShellMenuItem>& items, const QList<SendToEntry>& sendTo,
                  QPoint globalPos, const std::function<void(const QString&)>& hint,
                  QWidget* parent) = 0;
  static MenuRunner& instance();
  static void setInstance(std::shared_ptr<MenuRunner> runner);
};

// New folders.
enum class NewFolderResult { Created, Exists, Failed };
NewFolderResult PTTryNewFolder(ShellFolderPtr folder, int tryNumber, QString& name);
bool PTCreateNewFolder(ShellFolderPtr folder, QString& name);

// Whether a target folder is one of the folders among the sources or lies
// inside one (compared by device and inode, links resolved): such a copy or
// move would never end.
bool targetInsideAny(const QByteArray& target, const QList<QByteArray>& sources);

// "name (N)": before a file's extension, after a folder's whole name. A
// copy and a link onto a taken name are numbered alike.
QByteArray numberedName(const QByteArray& name, int n, bool folder);

using platform::NewEntry;
using platform::placeNewEntry;
// What the user is told when the walk to path failed: the writer's
// sentence for a refused link, else the path and the system's words.
// The writer's words for a walk refused at a link (without the file's
// name), or empty when no link is to blame.
QString linkRefusal(const filecore::Result& result);
QString writeRefusal(const filecore::Result& result, const QByteArray& path);
// What a refused SetNameOf of folder's is told as: the link the walk
// refused named where one was.
QString renameRefusalMessage(const ShellFolder& folder, const QString& shown, const QString& name,
                             HRESULT hr);
HRESULT refusalCode(const filecore::Result& result);

// Copies files and folders into a folder: a name that exists gets " (N)";
// a folder never goes into itself; nothing is overwritten. Moves when `move`.

HRESULT copyItemsInto(const QList<QByteArray>& sources, const QByteArray& targetFolder, bool move,
                      QStringList* errors = nullptr);
// Says what a paste or a drop has to tell (copyItemsInto's errors, the
// entries left out): a few lines in one message, a longer list in a box
// whose list scrolls, so that its button is never below the screen's edge.
void sayPasteMessages(const QStringList& messages);

using platform::CopyStep;
using platform::CopyStepHook;
using platform::copyStepHook;

// Moves a path to the XDG trash: the home trash when it is on the same file
// system, else ".Trash-<uid>" at the top of the path's mount (`roots`, the
// mount roots). Where neither can be used nothing is deleted and the result
// says why.
// `refused` is set when the walk to the path's folder refused a link (said
// in error with the writer's sentence): nothing there can be deleted either.
// `why` gets the reason without the item's name, the same words for every
// item it holds for.
HRESULT moveToTrash(const QByteArray& path, QString* error,
                    const QList<QByteArray>& roots = mountRoots(), bool* refused = nullptr,
                    QString* why = nullptr);
// The mount roots the Delete verb looks for a drive's Trash under, when set
// (a test's own drive); unset, the system's.
std::function<QList<QByteArray>()>& trashMountRoots();

} // namespace shell
