#pragma once

#include <QFontMetrics>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QMenu;
class QPixmap;
class QWidget;

namespace platform {
class RegIniFile;
}

// Recent files: one block per program, at most five names, most recent
// first, standing directly before the last two actions of the recent menu
// (in the animator between two separators, before the second one and Exit).
// Entry k is captioned "&k <file name>"; the item keeps its file name apart
// (QAction::data()), so an "&" in a path neither shows as a mnemonic nor
// changes the name handed back. Remembered as section "Recent Files": one
// empty string value per file, named by the file name.
constexpr int MaxRecentFiles = 5;
inline const QString RecentFilesSection = QStringLiteral("Recent Files");

using RecentFileClick = std::function<void(const QString& fileName)>;

// Must come first; the others show "Internal Error : Programmer has not
// called InitializeRecentFiles routine !" when no menu was given.
void InitializeRecentFiles(QMenu* menu, RecentFileClick onClick);
void LoadRecentFiles(platform::RegIniFile& reg);
void AddRecentFile(const QString& fileName);
void SaveRecentFiles(platform::RegIniFile& reg);
// The current block, most recent first (for callers and tests).
QStringList RecentFileNames();
// The file name of a recent-file action ("" for any other action).
QString RecentFileName(const QAction* action);

// Window positions: section "Form Positions\<name>", values "Top", "Left",
// "Width", "Height" and "Window State" ("Max", "Min" or "Normal").
// LoadFormPosition raises EConvertError for a stored number that is no integer.
bool LoadFormPosition(platform::RegIniFile& reg, QWidget* form, const QString& name);
bool SaveFormPosition(platform::RegIniFile& reg, QWidget* form, const QString& name);

// The hourglass and back; the calls do not nest (one NormalCursor ends any
// number of BusyCursor calls).
void BusyCursor();
void NormalCursor();
bool IsBusyCursor();

// The program's bitmap resource resName (":/bitmap/<name>", any case) into
// bitmap; raises std::runtime_error when there is none.
void LoadGlyph(QPixmap& bitmap, const QString& resName);

// A confirmation dialog with Yes and No (through platform::Dialogs).
bool ConfirmYesNo(const QString& msg);

// s shortened in the middle with dots until it fits in maxWidth pixels: the
// gap grows around the middle of s, shown as up to three dots, so the start
// and the end (a path's file name) stay. When the left part is used up the
// last form tried is returned, even if it is still too wide.
QString FitTextMiddle(const QString& s, int maxWidth, QWidget* form);
QString FitTextMiddle(const QString& s, int maxWidth, const QFontMetrics& metrics);
QString FitTextMiddle(const QString& s, int maxWidth,
                      const std::function<int(const QString&)>& textWidth);
