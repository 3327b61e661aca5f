/*
 * Reads a class file's bytes from the program's Qt resources, returning an empty array when that
 * resource cannot be opened.
 */
#include "applet/AppletResources.h"

#include <QFile>

namespace applet {

QByteArray classFileBytes(const char* resName)
{
  // The name is upper-cased, so "vexanim" is looked up as ":/java/VEXANIM.class".
  const QString name = QString::fromLatin1(resName).toUpper();
  QFile file(QStringLiteral(":/java/%1.class").arg(name));
  if (!file.open(QIODevice::ReadOnly))
    return {};
  return file.readAll();
}

} // namespace applet
