#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

// The example pages the tool list previews, made from the same builders
// that the insertion and the page writer use, at the pages' default options.
namespace jsk {

struct ExampleFile {
  QString name;
  QByteArray bytes; // a page; empty for an image
  QImage image;     // an image the pages refer to; null for a page
};

QList<ExampleFile> BuildExamplePages();

// The example page of a tool in a preview mode (0 as whole page, 1 as
// separate frame, 2 all as buttons); empty for no tool in the first two.
QString ExampleFileName(int tool, int mode);

} // namespace jsk
