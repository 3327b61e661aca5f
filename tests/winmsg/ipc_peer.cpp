// A second process for the window message and automation tests: a window
// that answers every sent message with --answer, reports posted messages on
// stdout and ends on the quit message; with --serve ID also an automation
// server with a few methods; --max-files N lowers its descriptor limit once it
// listens.
#include "platform/Automation.h"
#include "platform/WindowMessages.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <QThread>

#include <stdexcept>
#include <sys/resource.h>

int main(int argc, char** argv)
{
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addOption({"answer", "Answer to sent messages.", "n", "0"});
  parser.addOption({"title", "Window title.", "t", "peer"});
  parser.addOption({"serve", "Automation identifier to serve.", "id"});
  parser.addOption({"max-files", "Open at most this many descriptors (once listening).", "n"});
  parser.process(app);

  QTextStream out(stdout);
  const qint64 answer = parser.value("answer").toLongLong();
  platform::MessageWindow window(parser.value("title"));
  window.setHandler([answer](quint32, qint64, qint64) { return answer; });
  QObject::connect(&window, &platform::MessageWindow::messagePosted,
                   [&out](quint32 message, qint64 w, qint64 l) {
                     out << "posted " << message << ' ' << w << ' ' << l << Qt::endl;
                     if (message == 0x047C)
                       QCoreApplication::quit();
                   });
  if (!window.listen()) {
    out << "error " << window.errorString() << Qt::endl;
    return 1;
  }

  platform::AutomationServer server(parser.value("serve"));
  if (parser.isSet("serve")) {
    server.addMethod("Echo", [](QVariantList& a) { return a.value(0); });
    server.addMethod("Upper", [](QVariantList& a) {
      const QString s = a.value(0).toString();
      a[0] = s.toUpper();
      return QVariant(int(s.size()));
    });
    server.addMethod("Fail",
                     [](QVariantList&) -> QVariant { throw std::runtime_error("it failed"); });
    server.addMethod("Sleep", [](QVariantList& a) {
      QThread::msleep(a.value(0).toUInt());
      return QVariant(true);
    });
    if (!server.start()) {
      out << "error " << server.errorString() << Qt::endl;
      return 1;
    }
  }
  if (parser.isSet("max-files")) {
    // Low enough that a burst of connections exhausts it.
    const rlimit limit{parser.value("max-files").toULong(), parser.value("max-files").toULong()};
    if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
      out << "error setrlimit" << Qt::endl;
      return 1;
    }
  }
  out << "ready " << window.socketPath() << Qt::endl;
  return app.exec();
}
