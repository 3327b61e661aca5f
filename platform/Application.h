#pragma once

#include <QApplication>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>

namespace platform {

// The silent abort exception: unwinds to the event loop and shows nothing.
class SilentAbort : public std::exception {
public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

// The application object of every tool: keeps the title, turns an exception
// escaping an event handler into an error box captioned with the title (the
// loop goes on), and makes Terminate a queued quit, so a terminate asked for
// while the main form is created takes effect as soon as the loop starts.
class Application : public QApplication {
  Q_OBJECT
public:
  Application(int& argc, char** argv);
  ~Application() override;

  static Application* instance();

  void setTitle(const QString& title);
  QString title() const { return m_title; }

  void terminate();
  bool terminated() const { return m_terminated; }

  // Runs the loop unless terminate() was already asked for; returns the
  // exit code. A quit ends the loop; the forms are destroyed afterwards by
  // their owner (destroyForms for adopted ones), so destructors run and
  // close handlers do not.
  int run();

  // Forms the application owns (CreateForm): destroyed latest first by
  // destroyForms() or when the application object goes.
  void adoptForm(QWidget* form);
  void destroyForms();

  bool notify(QObject* receiver, QEvent* event) override;

  // Shows an exception's text as the error box does (used by notify and by
  // code that catches to go on).
  // The text is the exception's, with a full stop added as the framework's
  // error box does; the caption is the title, the icon the error icon.
  void showException(const std::exception& e);
  static QString exceptionText(const std::exception& e);

private:
  QString m_title;
  bool m_terminated = false;
  QList<QPointer<QWidget>> m_forms;
};

} // namespace platform
