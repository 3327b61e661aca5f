#pragma once

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

// File names as bytes. A page may name a file by bytes that are no UTF-8
// (a Latin-1 page naming "lat\xe9n.gif"); such a name is carried in a QString
// with each of those bytes kept as one of the characters U+DC80 to U+DCFF,
// which no UTF-8 text holds, and turned back into the same bytes for the
// system. Every file access of the wizard's engine goes through these.
namespace slimwell {

QString decodePath(const QByteArray& bytes);
QByteArray encodePath(const QString& path);
// True when the path carries a byte that is no UTF-8.
bool holdsRawBytes(const QString& path);

// What lstat and stat tell of a path.
struct PathInfo {
  bool exists = false; // after following links
  bool isLink = false;
  bool isDir = false;  // after following links
  bool isFile = false; // a regular file, after following links
};
PathInfo pathInfo(const QString& path);

// The path with every link resolved (realpath); empty when it does not exist.
QString realPath(const QString& path);
// Where an absolute path leads once every link on it is followed, also when
// its last folders are not made yet, or a link leads to a folder not made
// yet: what a folder made there would really be. Links are followed as
// the system follows them (a ".." after a link steps out of its target).
QString pathWhereItLeads(const QString& path);

// A file's identity on disk, and what tells it changed since: a file
// edited in place, or removed and written anew under a number the system
// gave again, differs in size or times.
struct FileId {
  unsigned long long dev = 0;
  unsigned long long ino = 0;
  long long size = 0;
  long long mtimeNs = 0;
  long long ctimeNs = 0;
  bool operator==(const FileId&) const = default;
  bool sameFile(const FileId& other) const { return dev == other.dev && ino == other.ino; }
};
FileId fileIdOf(const struct stat& st);

// Opens an absolute path for reading when no name on it is a link: openat2
// with RESOLVE_NO_SYMLINKS where the kernel has it, else a walk from "/"
// with O_NOFOLLOW on every name. A real path (realpath) holds no link, so a
// link put in later is refused here (ELOOP). -1 with errno set.
int openWithoutLinks(const QString& path);
// The walk itself, for kernels without openat2.
int openWithoutLinksByWalk(const QString& path);

// The system's text for an error number, as it gives it ("Permission denied").
QString systemError(int error);

} // namespace slimwell
