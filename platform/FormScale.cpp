#include "platform/FormScale.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QLayout>
#include <QList>
#include <QPair>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace platform {

namespace {

const char* const kScaleProperty = "formScale";
const char* const kClientProperty = "formClient";

int scaledEdge(int v, double f)
{
  return static_cast<int>(std::lround(v * f));
}

// Both edges are scaled, so widgets that touched still touch.
QRect scaledRect(const QRect& r, double f)
{
  const int left = scaledEdge(r.left(), f);
  const int top = scaledEdge(r.top(), f);
  return QRect(left, top, scaledEdge(r.left() + r.width(), f) - left,
               scaledEdge(r.top() + r.height(), f) - top);
}

int scaledLimit(int v, double f)
{
  return v >= QWIDGETSIZE_MAX ? QWIDGETSIZE_MAX : scaledEdge(v, f);
}

void scaleLimits(QWidget* w, double f)
{
  const QSize min = w->minimumSize();
  const QSize max = w->maximumSize();
  w->setMinimumSize(0, 0);
  w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  w->setMaximumSize(scaledLimit(max.width(), f), scaledLimit(max.height(), f));
  w->setMinimumSize(scaledEdge(min.width(), f), scaledEdge(min.height(), f));
}

// The children a parent places by hand; a parent with a layout places none.
void scaleChildren(QWidget* parent, double f)
{
  const bool laidOut = parent->layout() != nullptr;
  // Every child's place as designed, before any of them moves: a control
  // that places a sibling beside itself when it is moved or resized (an
  // edit's browse button) must not have that sibling scaled twice.
  QList<QPair<QWidget*, QRect>> designed;
  for (QObject* o : parent->children()) {
    auto* child = qobject_cast<QWidget*>(o);
    if (child && !child->isWindow())
      designed.append({child, child->geometry()});
  }
  for (const auto& [child, design] : designed) {
    // The child's own children first, in the coordinates they were placed
    // in: a control that places its parts when it is resized then places
    // them for its scaled size once, and they are not scaled twice.
    scaleChildren(child, f);
    if (!laidOut) {
      scaleLimits(child, f);
      child->setGeometry(scaledRect(design, f));
    }
  }
}

bool isForm(const QWidget* w)
{
  switch (w->windowType()) {
  case Qt::Window:
  case Qt::Dialog:
  case Qt::Tool:
  case Qt::Sheet:
    return w->layout() == nullptr;
  default:
    return false; // popups, tool tips, the desktop
  }
}

class ShowWatcher : public QObject {
public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
      auto* w = static_cast<QWidget*>(watched);
      if (w->isWindow() && !w->property(kScaleProperty).isValid())
        ScaleForm(w);
    }
    return false;
  }
};

} // namespace

double FormScaleFor(const QFont& font)
{
  const QFontMetricsF m(font);
  const double size = QFontInfo(font).pixelSize();
  if (size <= 0)
    return 1.0;
  static const QString letters =
      QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
  const double average = m.horizontalAdvance(letters) / letters.size();
  const double f = std::max(std::ceil(m.height()) / (size * kDesignLineHeight),
                            average / (size * kDesignAverageWidth));
  // Within a hundredth of the design the form stays as it is.
  return f > 1.01 ? f : 1.0;
}

void ScaleForm(QWidget* form)
{
  if (form->property(kScaleProperty).isValid())
    return;
  auto* client = form->property(kClientProperty).value<QWidget*>();
  if (!client)
    client = form;
  const double f = isForm(form) ? FormScaleFor(client->font()) : 1.0;
  form->setProperty(kScaleProperty, f);
  if (f == 1.0)
    return;
  const QSize before = client->size();
  scaleChildren(client, f);
  const QSize grown = QSize(scaledEdge(before.width(), f), scaledEdge(before.height(), f)) - before;
  const QSize size = form->size() + grown;
  if (form->minimumSize() == form->maximumSize()) {
    form->setFixedSize(size);
    return;
  }
  // Limits grow with the client; an open limit stays open.
  const QSize min = form->minimumSize();
  const QSize max = form->maximumSize();
  form->setMinimumSize(min.isNull() ? min : min + grown);
  form->setMaximumSize(max.width() >= QWIDGETSIZE_MAX ? max.width() : max.width() + grown.width(),
                       max.height() >= QWIDGETSIZE_MAX ? max.height()
                                                       : max.height() + grown.height());
  form->resize(size);
}

double FormScale(const QWidget* widget)
{
  const QWidget* window = widget ? widget->window() : nullptr;
  const QVariant v = window ? window->property(kScaleProperty) : QVariant();
  return v.isValid() ? v.toDouble() : 1.0;
}

int Scaled(const QWidget* widget, int designPixels)
{
  return scaledEdge(designPixels, FormScale(widget));
}

QRect Scaled(const QWidget* widget, const QRect& designRect)
{
  return scaledRect(designRect, FormScale(widget));
}

void scaleFormsWhenShown(QCoreApplication* app)
{
  app->installEventFilter(new ShowWatcher(app));
}

} // namespace platform
