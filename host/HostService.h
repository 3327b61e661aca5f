#pragma once

#include <QFile>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>

class HostDocument;

namespace platform {
class AutomationServer;
class MessageWindow;
class UserFolder;
} // namespace platform

// What the tools see of the host: its window that answers the presence
// message, and the automation object "Tandril4.Plugin" over its document.
class HostService : public QObject {
  Q_OBJECT
public:
  struct Options {
    QString logPath;          // every automation call, one JSON array a line
    bool openPreviews = true; // false: previews are only logged
    QString isOpenDocAnswer;  // when set, isopendoc answers this (to try tools on odd hosts)
  };
  // forcesave: asks the user to save the document; true when it was saved.
  using SaveQuestion = std::function<bool()>;

  HostService(HostDocument& document, Options options, QObject* parent = nullptr);
  ~HostService() override;

  void setSaveQuestion(SaveQuestion question) { m_saveQuestion = std::move(question); }
  // opennewfile and TDRL_CREATENEWDOC: asks the user, as File New does,
  // whether unsaved changes may go; false keeps the document.
  using DropQuestion = std::function<bool()>;
  void setDropQuestion(DropQuestion question) { m_dropQuestion = std::move(question); }
  bool start(QString* error);

  // Posts the quit message to every tool's window (every window of another
  // process that is not a host); the number of windows it reached.
  int closeAllTools();

  // Copies each ";"-terminated entry into the folder held; false when any
  // entry failed, with the reasons in failures.
  static bool copyFiles(const QString& list, const platform::UserFolder& folder,
                        const QString& documentPath, QStringList* failures);

  // What getapppath answers: the host's per-user folder, holding "htmlfiles/",
  // made on start.
  QString appFolder() const { return m_appFolder; }
  static QString makeAppFolder(QString* error);

  static constexpr quint32 closeToolMessage = 0x047C;
  // The name the host's reachable window registers under.
  static inline const QString windowTitle = QStringLiteral("Tandril");
  static quint32 presenceMessage();
  // Asks a running host to bring its window forward (a second start of the
  // host sends it); answered 1 at once.
  static quint32 raiseMessage();

signals:
  void notice(const QString& text); // something the user should hear of
  // Once from the event loop for all the raise messages that came before.
  void raiseRequested();

private:
  void registerMethods();
  void logCall(const QString& name, const QVariantList& args);

  HostDocument& m_doc;
  Options m_options;
  SaveQuestion m_saveQuestion;
  DropQuestion m_dropQuestion;
  platform::MessageWindow* m_window = nullptr;
  platform::AutomationServer* m_server = nullptr;
  std::unique_ptr<QFile> m_log;
  QString m_appFolder;
  bool m_raisePending = false;
};
