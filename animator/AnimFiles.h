#pragma once

#include "animator/AppletTag.h"

#include <QString>
#include <QStringList>

// The animation's files on disk: the applet's class files in the per-user
// data folder, copies of everything an animation needs into one folder, and
// the preview page.
namespace animator {

inline const QString vexanimClassFile = QStringLiteral("vexanim.class");
inline const QString wrapLabelClassFile = QStringLiteral("WrappingLabel.class");

// The per-user data folder's "classes" and "preview" folders.
QString ClassesFolder();
QString PreviewFolder();

// Writes each class file that is missing or differs from the program's own
// into ClassesFolder(); a file that cannot be written is reported by message
// and start-up goes on. Returns the names written.
QStringList ExtractClassFiles();

struct CopyResult {
  int copied = 0;       // real copies only
  QStringList failures; // "<file>: <why>"
  QStringList sameName; // frames not copied: another file of that name came first
};

// Copies the two class files from classesFolder and, with copyAll, the
// frames, soundtrack and background image into folder, which is created.
// A file already in the folder (the same file, by identity) is not copied
// onto itself and not counted; a second file of a name already copied is
// reported, not copied over the first. Raises std::runtime_error when the
// folder cannot be created.
CopyResult CopyAnimationFiles(const AnimationSettings& s, const QString& folder, bool copyAll,
                              const QString& classesFolder);
// The message the compile dialog shows for a result.
QString CopyReport(const CopyResult& r, const QString& folder);

// The preview page around the tag built with file names alone.
QString PreviewPageText(const QString& tag);

// True when both names are the same file (device and inode, links resolved).
bool SameFile(const QString& a, const QString& b);

} // namespace animator
