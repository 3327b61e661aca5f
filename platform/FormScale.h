#pragma once

#include <QFont>
#include <QRect>

class QCoreApplication;
class QWidget;

namespace platform {

// Forms are laid out in pixels for the classic 8-point dialog face: lines 13
// pixels high and letters about 7 pixels wide on average at 11 pixels. A
// face that runs taller or wider at the same size needs a larger form.
inline constexpr double kDesignLineHeight = 13.0 / 11.0;  // per pixel of font size
inline constexpr double kDesignAverageWidth = 7.0 / 11.0; // likewise

// How much a form laid out for the design face grows with `font`: the larger
// of the ratios of line height and of average letter width, never below 1.
double FormScaleFor(const QFont& font);

// Scales a form once, as the original toolkit scaled a form whose font's
// metrics differed from the design's: every widget placed by hand (not by a
// layout) gets its position and size, and its fixed limits, multiplied by
// FormScaleFor(form->font()); the form grows by as much as its client. A
// form whose client is a child (a form that paints its own frame) names it in
// the property "formClient". Windows laid out by a layout, and popups, are
// left alone: their layouts already follow the font.
void ScaleForm(QWidget* form);

// The factor the window of `widget` was scaled by (1 before it was scaled),
// and a design-pixel value or rectangle on it, for code that places widgets
// on a form after it was first shown.
double FormScale(const QWidget* widget);
int Scaled(const QWidget* widget, int designPixels);
QRect Scaled(const QWidget* widget, const QRect& designRect);

// Scales every top-level form just before it is first shown.
void scaleFormsWhenShown(QCoreApplication* app);

} // namespace platform
