#include "common/Fonts.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include <cmath>
#include <cstdlib>

int PointsToPixels(int points)
{
  return static_cast<int>(std::lround(points * 96.0 / 72.0));
}

QFont FontFromDescription(const QString& name, int sizePt, int height, TFontStyles style)
{
  const bool gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  QFont font = gui ? QGuiApplication::font() : QFont();
  if (!name.isEmpty()) {
    // The Windows faces are rarely installed; keep their kind.
    const QString n = name.toLower();
    QFont::StyleHint hint = QFont::SansSerif;
    if (n.contains(QLatin1String("courier")) || n.contains(QLatin1String("mono")) ||
        n.contains(QLatin1String("fixedsys")) || n.contains(QLatin1String("terminal")))
      hint = QFont::TypeWriter;
    else if (n.contains(QLatin1String("times")) || n.contains(QLatin1String("serif")) ||
             n.contains(QLatin1String("georgia")))
      hint = n.contains(QLatin1String("sans")) ? QFont::SansSerif : QFont::Serif;
    // A sans-serif face that is not installed ("MS Sans Serif", the forms'
    // face) is the desktop's own: the application font's family.
    if (hint != QFont::SansSerif || !gui || QFontDatabase::hasFamily(name)) {
      font.setFamily(name);
      font.setStyleHint(hint);
    }
  }
  const int pixels = height != 0 ? std::abs(height) : PointsToPixels(sizePt > 0 ? sizePt : 8);
  font.setPixelSize(pixels > 0 ? pixels : 1);
  font.setBold(style & fsBold);
  font.setItalic(style & fsItalic);
  font.setUnderline(style & fsUnderline);
  font.setStrikeOut(style & fsStrikeOut);
  return font;
}
