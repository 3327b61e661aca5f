#pragma once

#include <QByteArray>
#include <QString>
#include <QXmlStreamAttributes>
#include <QXmlStreamReader>

// Reads a channel file as an XML parser does: the error that stops it
// (empty when the text is well formed), and the attributes of the first
// element of the given name.
struct XmlRead {
  QString error;
  QXmlStreamAttributes attributes;
  bool found = false;
};

inline XmlRead readXml(const QByteArray& text, const QString& element)
{
  XmlRead read;
  QXmlStreamReader xml(text);
  while (!xml.atEnd()) {
    xml.readNext();
    if (!read.found && xml.isStartElement() && xml.name() == element) {
      read.found = true;
      read.attributes = xml.attributes();
    }
  }
  if (xml.hasError())
    read.error = QStringLiteral("%1 (line %2)").arg(xml.errorString()).arg(xml.lineNumber());
  return read;
}
