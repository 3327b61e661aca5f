#include "platform/Application.h"

#include "platform/AltKeys.h"
#include "platform/Dialogs.h"
#include "platform/FormScale.h"

#include <QMetaObject>
#include <QPointer>

#include <stdexcept>

namespace platform {

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
  m_title = applicationName();
  refuseUnclaimedAltKeys(this);
  scaleFormsWhenShown(this);
}

Application::~Application()
{
  destroyForms();
}

Application* Application::instance()
{
  return qobject_cast<Application*>(QCoreApplication::instance());
}

void Application::setTitle(const QString& title)
{
  m_title = title;
}

void Application::terminate()
{
  m_terminated = true;
  // Queued: exit() does nothing while no loop runs, so a terminate asked
  // for during start-up must wait until the loop has started. exit(), not
  // quit(): Qt 6's quit() sends close events to every window, and a
  // terminate must not run the forms' close handlers.
  QMetaObject::invokeMethod(
      this, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

int Application::run()
{
  if (m_terminated)
    return 0;
  return exec();
}

void Application::adoptForm(QWidget* form)
{
  m_forms.append(QPointer<QWidget>(form));
}

void Application::destroyForms()
{
  // Latest first, as the forms were created; close handlers do not run.
  while (!m_forms.isEmpty()) {
    QPointer<QWidget> form = m_forms.takeLast();
    delete form.data();
  }
}

bool Application::notify(QObject* receiver, QEvent* event)
{
  try {
    return QApplication::notify(receiver, event);
  } catch (const SilentAbort&) {
  } catch (const std::exception& e) {
    showException(e);
  } catch (...) {
    showException(std::runtime_error("Unknown error"));
  }
  return false;
}

QString Application::exceptionText(const std::exception& e)
{
  QString text = QString::fromUtf8(e.what());
  // The framework's error box adds a full stop unless the last character
  // sorts at or before '.' (so ".", "!" and ")" end it as they are).
  if (!text.isEmpty() && text.back() > QLatin1Char('.'))
    text += QLatin1Char('.');
  return text;
}

void Application::showException(const std::exception& e)
{
  try {
    Dialogs::instance().messageBox(exceptionText(e), title(), MB_OK | MB_ICONERROR);
  } catch (...) {
    // An error box that fails must not take the loop with it.
    qWarning("Could not show the error: %s", e.what());
  }
}

} // namespace platform
