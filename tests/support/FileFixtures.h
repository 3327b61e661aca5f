// Small helpers the file-writing tests share for making and looking at
// fixtures by their bytes, without going through the code under test.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

namespace fixtures {

QByteArray native(const QString& path);
// The file's bytes, or "<none>" when it cannot be read.
QByteArray contents(const QString& path);
// The entry itself (a link is not followed); st_mode 0 when there is none.
struct stat lstatOf(const QString& path);
// Every name in folder, hidden ones too, by name.
QStringList entries(const QString& folder);
bool isRoot();

} // namespace fixtures
