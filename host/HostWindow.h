#pragma once

#include <QMainWindow>

class EditorBuffer;
class HostDocument;
class HostService;
class QMenu;
class PageView;

// The host's window: one HTML document in a plain text view, the File
// commands, and a Tools menu that starts the tools and can close them all.
class HostWindow : public QMainWindow {
  Q_OBJECT
public:
  // The tools are looked for in toolsFolder (the host's own folder when
  // empty) each time the Tools menu opens.
  explicit HostWindow(const QString& toolsFolder = QString());

  HostDocument& document() { return *m_doc; }
  // Opens a page for the user: the cursor at the start of its body's
  // content, where what they insert first belongs.
  bool openPage(const QString& path, QString* error);
  void setService(HostService* service);

  // Asks whether to save (forcesave); true when the document was saved.
  bool askToSave();
  // Before the document is replaced (New, Open, Close, a tool's new
  // document): asks about unsaved changes; false when the user cancels.
  bool maybeSave();

  // Ends the host at once, whatever question or dialog is open (SIGTERM): a
  // changed document is first kept in a recovery file in appFolder, never
  // over its own file. Nothing asks or saves after this.
  void endNow(const QString& appFolder);
  // Names the recovery files kept when the host was ended this way, newest
  // first, in a box that asks nothing.
  void showKept(const QStringList& files);

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void buildMenus();
  void updateTools();
  void updateTitle();
  bool saveDocument();
  bool saveDocumentAs();
  void openDocument();

  QString m_toolsFolder;
  QMenu* m_tools = nullptr;
  PageView* m_editor;
  EditorBuffer* m_buffer;
  HostDocument* m_doc;
  HostService* m_service = nullptr;
  bool m_ending = false;
  quint64 m_changes = 0; // edits through the document, a tool's included
};
