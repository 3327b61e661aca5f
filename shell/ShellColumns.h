#pragma once

#include "core/ShellNamespace.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <array>

namespace shell {

// The default columns of a file-system folder in the details view.
struct ColumnSpec {
  QString caption;
  Qt::Alignment alignment;
  int width;
};
// "Name" 200, "Size" 60 (right), "Type" 100, "Modified" 120, with the widths
// of Explorer's "DirectoryCols" value when it is binary and at most 22 bytes.
std::array<ColumnSpec, 4> DefaultColumns();
std::array<ColumnSpec, 4> DefaultColumnsFrom(const std::optional<QByteArray>& directoryCols);

// "%.0nKB": whole kilobytes rounded up, with the locale's thousands separator.
QString SizeText(qint64 size, const QLocale& locale = QLocale());
// Short date, a blank, short time.
QString DateTimeText(const QDateTime& time, const QLocale& locale = QLocale());

// The Size, Type and Modified texts of an item of a folder. A mount root or a
// virtual item has no size or time; an item outside the file system has the
// type "System Folder".
struct ItemTexts {
  QString size, type, modified;
};
ItemTexts ComputeItemTexts(ShellFolderPtr folder, const IdList& item, std::uint32_t attributes,
                           const QLocale& locale = QLocale());

} // namespace shell
