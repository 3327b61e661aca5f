#pragma once

#include <QObject>
#include <QPoint>
#include <QString>

// The Tag of a control, as the forms set it ("Tag" dynamic property, or a
// Q_PROPERTY of that name); 0 when unset.
int ControlTag(const QObject* control);
void SetControlTag(QObject* control, int tag);

// A widget with this property set (true) is the client area of a form that
// paints its own frame: it stands for the form, so a control on it has the
// form as its parent for help purposes.
inline constexpr char ClientAreaProperty[] = "velmishClientArea";

// Right-click help: a right click on a control offers one menu item,
// "&What's This ?"; choosing it opens help by the context in the control's
// Tag (or its parent's when the control's own Tag is 0). A negative context
// is a topic of the application's help file, a positive one a popup.
// The menu goes through platform::Dialogs::popupMenu, so no menu object is
// left behind by a right click.
class TWhatsThis : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString Version READ Version WRITE setVersion)
public:
  explicit TWhatsThis(QObject* owner = nullptr);

  QString Version() const { return m_version; }
  void setVersion(const QString&) { m_version = QStringLiteral("1.01"); } // always "1.01"

  inline static const QString menuItemText = QStringLiteral("&What's This ?");

  // Called by the owner form from its mouse-press handlers.
  void HandleMouseDown(QObject* sender, Qt::MouseButton button);
  void WhatsThisClick(QObject* sender = nullptr);

  // Wiring for Qt forms: routes the control's mouse presses to
  // HandleMouseDown (an event filter; the press still reaches the control).
  void Watch(QObject* control);

  // The context of the last right click that offered the menu.
  int context() const { return m_context; }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QString m_version = QStringLiteral("1.01");
  int m_context = 0;
  QPoint m_popupPos;
};
