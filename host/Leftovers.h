#pragma once

#include <QRegularExpression>

// The temporary files the file writer makes beside what it writes
// (WriteOptions' default prefix): "<prefix><pid>-<serial>.tmp", the process
// id captured. A write cut short by a crash leaves one.
inline const QRegularExpression& writerLeftovers()
{
  static const QRegularExpression pattern(QStringLiteral("\\.new-(\\d+)-\\d+\\.tmp"));
  return pattern;
}
