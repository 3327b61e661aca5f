/*
 * Converts between the 0x00BBGGRR colour integer and QColor, first turning negative values, which
 * are system colours, into colours from the current application palette.
 */
#include "TColor.h"

#include <QApplication>
#include <QPalette>

namespace {
// An index with no case of its own gives the palette's button colour, and so does 15.
QColor systemColour(int index)
{
  const QPalette p = QApplication::palette();
  switch (index) {
  case 2: // active caption
    return p.color(QPalette::Active, QPalette::Highlight);
  case 3: // inactive caption
    return p.color(QPalette::Inactive, QPalette::Mid);
  case 5:
    return p.color(QPalette::Base);
  case 8:
    return p.color(QPalette::Text);
  case 9: // caption text
    return p.color(QPalette::Active, QPalette::HighlightedText);
  case 19: // inactive caption text
    return p.color(QPalette::Inactive, QPalette::Light);
  case 13:
    return p.color(QPalette::Highlight);
  case 14:
    return p.color(QPalette::HighlightedText);
  case 16:
    return p.color(QPalette::Dark);
  case 18:
    return p.color(QPalette::ButtonText);
  case 15:
  default:
    return p.color(QPalette::Button);
  }
}
} // namespace

TColor ColorToRGB(TColor colour)
{
  // A negative value has its top bit set: clBtnFace 0x8000000F keeps its low byte 15 and becomes
  // the button colour. Other values lose their top byte, so clNone 0x1FFFFFFF gives 0xFFFFFF.
  if (colour < 0)
    return fromQColor(systemColour(colour & 0xFF));
  return colour & 0xFFFFFF;
}

QColor toQColor(TColor colour)
{
  const TColor c = ColorToRGB(colour);
  return QColor(TColorRed(c), TColorGreen(c), TColorBlue(c));
}

TColor fromQColor(const QColor& colour)
{
  return RGBToTColor(colour.red(), colour.green(), colour.blue());
}
