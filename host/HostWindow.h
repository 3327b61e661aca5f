#pragma once

#include <QMainWindow>

class HostDocument;
class HostService;
class QPlainTextEdit;

// The host's window: one HTML document in a plain text editor, the File
// commands, and a Tools menu that starts the tools and can close them all.
class HostWindow : public QMainWindow {
  Q_OBJECT
public:
  HostWindow();

  HostDocument& document() { return *m_doc; }
  void setService(HostService* service);

  // Asks whether to save (forcesave); true when the document was saved.
  bool askToSave();

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void buildMenus();
  void updateTitle();
  bool maybeSave();
  bool saveDocument();
  bool saveDocumentAs();
  void openDocument();

  QPlainTextEdit* m_editor;
  HostDocument* m_doc;
  HostService* m_service = nullptr;
};
