#pragma once

#include <QApplication>
#include <QString>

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

  static Application* instance();

  void setTitle(const QString& title);
  QString title() const { return m_title; }

  void terminate();
  bool terminated() const { return m_terminated; }

  // Runs the loop unless terminate() was already asked for; returns the
  // exit code.
  int run();

  bool notify(QObject* receiver, QEvent* event) override;

  // Shows an exception's text as the error box does (used by notify and by
  // code that catches to go on).
  void showException(const std::exception& e);

private:
  QString m_title;
  bool m_terminated = false;
};

} // namespace platform
