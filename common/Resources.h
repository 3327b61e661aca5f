#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <stdexcept>

// The programs' own resources (bitmaps, cursors, script texts) live in Qt
// resource files; the system names them without regard to case ("Tick" and
// "tick" are the same bitmap), so every lookup goes through here.
namespace resources {

// The resource that is missing, with the class library's text
// "Resource <name> not found".
class ResourceNotFound : public std::runtime_error {
public:
  explicit ResourceNotFound(const QString& name);
  QString name() const { return m_name; }

private:
  QString m_name;
};

// Registers the resources compiled into the shared library (side pictures,
// tick and cross). Safe to call more than once; the lookups call it.
void initCommonResources();

// The ":/..." path of the resource called `name`, matched against the file
// name with or without its extension and without regard to case; an exact
// match of case wins over another spelling. Empty when there is none.
QString findResource(const QString& name);

// The bitmap resource `name` as loaded (indexed pictures stay indexed);
// throws ResourceNotFound when there is no such resource or it is no image.
QImage loadBitmap(const QString& name);

// The bytes of the resource `name`, unchanged; throws ResourceNotFound.
QByteArray loadData(const QString& name);

} // namespace resources
