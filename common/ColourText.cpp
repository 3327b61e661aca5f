/*
 * Converts colours to and from two text forms, "RRGGBB" and "R,G,B", and fills the blue-green-red
 * triple. Each writer first resolves a system colour with ColorToRGB and then reads its channels.
 * Each reader rebuilds the colour with RGBToTColor.
 */
#include "common/ColourText.h"

#include "common/TextUtils.h"

#include <stdexcept>

QString ColorToHex(TColor color)
{
  const TColor c = ColorToRGB(color);
  // Each channel is padded to two hexadecimal digits, so 10 gives "0A" rather than "A". toUpper
  // affects only the letters a to f.
  return QStringLiteral("%1%2%3")
      .arg(TColorRed(c), 2, 16, QLatin1Char('0'))
      .arg(TColorGreen(c), 2, 16, QLatin1Char('0'))
      .arg(TColorBlue(c), 2, 16, QLatin1Char('0'))
      .toUpper();
}

QString ColorToRGBText(TColor color)
{
  const TColor c = ColorToRGB(color);
  return QStringLiteral("%1,%2,%3").arg(TColorRed(c)).arg(TColorGreen(c)).arg(TColorBlue(c));
}

void ColorToTriple(TColor color, TRGBTriple& triple)
{
  const TColor c = ColorToRGB(color);
  triple.rgbtBlue = static_cast<quint8>(TColorBlue(c));
  triple.rgbtGreen = static_cast<quint8>(TColorGreen(c));
  triple.rgbtRed = static_cast<quint8>(TColorRed(c));
}

TColor HexToColor(const QString& s)
{
  // Each pair as a hexadecimal number; the system's converter takes "$" for hex.
  const int r = StrToInt(QLatin1Char('$') + MidText(s, 1, 2));
  const int g = StrToInt(QLatin1Char('$') + MidText(s, 3, 2));
  const int b = StrToInt(QLatin1Char('$') + RightText(s, 2));
  return RGBToTColor(r, g, b);
}

TColor RGBTextToColor(const QString& s)
{
  QStringList pieces;
  SplitString(s, QStringLiteral(","), pieces);
  int channel[3] = {0, 0, 0};
  // Pieces after the third are ignored. "10,20" passes the first two channels and then throws at i
  // = 2.
  for (int i = 0; i < 3; ++i) {
    if (i >= pieces.size())
      throw std::out_of_range(QStringLiteral("List index out of bounds (%1)").arg(i).toStdString());
    // The mask keeps the low byte, so 300 becomes 44 and -1 becomes 255.
    channel[i] = StrToInt(pieces[i]) & 0xFF;
  }
  return RGBToTColor(channel[0], channel[1], channel[2]);
}
