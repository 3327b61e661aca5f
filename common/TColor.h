#pragma once

#include <QColor>
#include <QtGlobal>

// A colour as the system stores it: 0x00BBGGRR. Negative values are system
// colours (clBtnFace and the like), mapped through the application palette.
using TColor = qint32;

constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clNavy = 0x800000;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clGray = 0x808080;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clNone = 0x1FFFFFFF;

// System colours: 0x80000000 + the Windows COLOR_* index.
constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
constexpr TColor clActiveCaption = clSystemColor | 2;
constexpr TColor clInactiveCaption = clSystemColor | 3;
constexpr TColor clWindow = clSystemColor | 5;
constexpr TColor clWindowText = clSystemColor | 8;
constexpr TColor clCaptionText = clSystemColor | 9;
constexpr TColor clInactiveCaptionText = clSystemColor | 19;
constexpr TColor clBtnFace = clSystemColor | 15;
constexpr TColor clBtnShadow = clSystemColor | 16;
constexpr TColor clBtnText = clSystemColor | 18;
constexpr TColor clHighlight = clSystemColor | 13;
constexpr TColor clHighlightText = clSystemColor | 14;

constexpr TColor RGBToTColor(int r, int g, int b)
{
  return static_cast<TColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int TColorRed(TColor c)
{
  return c & 0xFF;
}
constexpr int TColorGreen(TColor c)
{
  return (c >> 8) & 0xFF;
}
constexpr int TColorBlue(TColor c)
{
  return (c >> 16) & 0xFF;
}

// ColorToRGB: system colours resolved through the application palette.
TColor ColorToRGB(TColor colour);
QColor toQColor(TColor colour);
TColor fromQColor(const QColor& colour);
