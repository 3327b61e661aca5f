#include "common/Fonts.h"

#include <QGuiApplication>

#include <cmath>
#include <cstdlib>

int PointsToPixels(int points)
{
  return static_cast<int>(std::lround(points * 96.0 / 72.0));
}

QFont FontFromDescription(const QString& name, int sizePt, int height, TFontStyles style)
{
  QFont font = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                   ? QGuiApplication::font()
                   : QFont();
  if (!name.isEmpty()) {
    font.setFamily(name);
    // The Windows faces are rarely installed; keep their kind.
    const QString n = name.toLower();
    if (n.contains(QLatin1String("courier")) || n.contains(QLatin1String("mono")) ||
        n.contains(QLatin1String("fixedsys")) || n.contains(QLatin1String("terminal")))
      font.setStyleHint(QFont::TypeWriter);
    else if (n.contains(QLatin1String("times")) || n.contains(QLatin1String("serif")) ||
             n.contains(QLatin1String("georgia")))
      font.setStyleHint(n.contains(QLatin1String("sans")) ? QFont::SansSerif : QFont::Serif);
    else
      font.setStyleHint(QFont::SansSerif);
  }
  const int pixels = height != 0 ? std::abs(height) : PointsToPixels(sizePt > 0 ? sizePt : 8);
  font.setPixelSize(pixels > 0 ? pixels : 1);
  font.setBold(style & fsBold);
  font.setItalic(style & fsItalic);
  font.setUnderline(style & fsUnderline);
  font.setStrikeOut(style & fsStrikeOut);
  return font;
}
