#pragma once

#include <QByteArray>
#include <QString>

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

} // namespace slimwell
