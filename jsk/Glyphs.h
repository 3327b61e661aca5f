#pragma once

#include <QIcon>

// The small pictures on the forms' glyph buttons, drawn here.
namespace jsk {
QIcon PreviewGlyph(); // a magnifying glass over a page
QIcon AddGlyph();     // an arrow pointing at the list
} // namespace jsk
