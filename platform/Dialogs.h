#pragma once

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <deque>
#include <memory>

class QWidget;

namespace platform {

// Message dialog kinds and buttons, as the tools use them.
enum class MsgDlgType { Warning, Error, Information, Confirmation, Custom };
enum MsgDlgButton : unsigned {
  mbYes = 0x1,
  mbNo = 0x2,
  mbOK = 0x4,
  mbCancel = 0x8,
  mbAbort = 0x10,
  mbRetry = 0x20,
  mbIgnore = 0x40,
};
using MsgDlgButtons = unsigned;
enum ModalResult {
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7
};

// System message box flags (a subset of MB_*) and its answers (ID*).
enum : unsigned {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
};
enum { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Choices of a save dialog beyond its title, folder and filter.
struct SaveOptions {
  // Ask before a file that exists is chosen. Off where the file is chosen
  // now and written later (the writer decides then).
  bool overwritePrompt = true;
  // In and out: the filter shown first and the one the user left selected,
  // counted from 1 as the system counts filters; null when not wanted.
  int* filterIndex = nullptr;
};

// Every modal window the tools open goes through this interface, so tests
// can answer them with RecordingDialogs and never block.
// File filters are in the system's form: "Text files|*.txt|All|*.*".
class Dialogs {
public:
  virtual ~Dialogs() = default;

  static Dialogs& instance(); // the Qt implementation unless a fake was set
  static void setInstance(std::shared_ptr<Dialogs> dialogs); // nullptr restores Qt's

  // ShowMessage: plain message captioned with the application title.
  virtual void showMessage(const QString& text) = 0;
  // MessageDlg: captioned by its type (messageDlgCaption); returns a
  // ModalResult.
  virtual int messageDlg(const QString& text, MsgDlgType type, MsgDlgButtons buttons) = 0;
  // MessageBox: returns an ID* answer.
  virtual int messageBox(const QString& text, const QString& caption, unsigned flags) = 0;
  // InputQuery: false when cancelled; value holds the default and the answer.
  virtual bool inputQuery(const QString& caption, const QString& prompt, QString& value) = 0;
  // A message over a long list (of names, say): its opening sentence, then
  // the items in a list that scrolls, in a box never taller than the screen
  // it opens on, its OK button always in view. Captioned like messageDlg.
  virtual void listMessage(const QString& text, const QStringList& items, MsgDlgType type) = 0;

  // Empty string / list when cancelled.
  virtual QString openFileName(QWidget* parent, const QString& title, const QString& folder,
                               const QString& filter) = 0;
  virtual QStringList openFileNames(QWidget* parent, const QString& title, const QString& folder,
                                    const QString& filter) = 0;
  virtual QString saveFileName(QWidget* parent, const QString& title, const QString& folder,
                               const QString& filter, const QString& defaultExt,
                               const SaveOptions& options = {}) = 0;
  virtual QString existingFolder(QWidget* parent, const QString& title, const QString& folder) = 0;

  // A popup menu of plain items at a global position: the chosen index, -1
  // when dismissed.
  virtual int popupMenu(const QStringList& items, const QPoint& globalPos) = 0;
};

// A typed message dialog is captioned with its kind ("Error", "Warning",
// "Information", "Confirm"), a custom one with the application title.
QString messageDlgCaption(MsgDlgType type);

// "Text|*.txt|All|*.*" -> "Text (*.txt);;All (*.*)"; ";"-separated patterns
// become blank-separated.
QString qtFilterFromSystemFilter(const QString& filter);

class QtDialogs : public Dialogs {
public:
  void showMessage(const QString& text) override;
  int messageDlg(const QString& text, MsgDlgType type, MsgDlgButtons buttons) override;
  int messageBox(const QString& text, const QString& caption, unsigned flags) override;
  bool inputQuery(const QString& caption, const QString& prompt, QString& value) override;
  void listMessage(const QString& text, const QStringList& items, MsgDlgType type) override;
  QString openFileName(QWidget* parent, const QString& title, const QString& folder,
                       const QString& filter) override;
  QStringList openFileNames(QWidget* parent, const QString& title, const QString& folder,
                            const QString& filter) override;
  QString saveFileName(QWidget* parent, const QString& title, const QString& folder,
                       const QString& filter, const QString& defaultExt,
                       const SaveOptions& options = {}) override;
  QString existingFolder(QWidget* parent, const QString& title, const QString& folder) override;
  int popupMenu(const QStringList& items, const QPoint& globalPos) override;
};

// The test fake: records every call and answers from a queue (or with a
// neutral default: OK / Yes for message dialogs, cancel for file dialogs and
// menus, the offered value for input queries). For inputQuery a queued
// QString is the typed answer and a queued false cancels.
class RecordingDialogs : public Dialogs {
public:
  struct Call {
    QString kind; // "showMessage", "messageDlg", "messageBox", "inputQuery", "listMessage",
                  // "openFileName", ...
    QString text; // message text, input prompt, or the file dialog's title
    QString caption;
    int type = 0;                // MsgDlgType for messageDlg and listMessage
    unsigned flags = 0;          // buttons or MB_* flags
    QString folder;              // file dialogs: the starting folder (or file)
    QString filter;              // file dialogs: the filter in the system's form
    QString defaultExt;          // saveFileName
    bool overwritePrompt = true; // saveFileName
    int filterIndex = 0;         // saveFileName: the index offered, 0 when none was asked
    QString value;               // inputQuery: the default value offered
    QStringList items;           // popupMenu, listMessage
    QPoint pos;                  // popupMenu
  };

  QList<Call> calls;
  // int for message dialogs, QString / QStringList for others; for a save
  // dialog asked for its filter index, a QVariantList {name, index} answers both.
  std::deque<QVariant> answers;

  void showMessage(const QString& text) override;
  int messageDlg(const QString& text, MsgDlgType type, MsgDlgButtons buttons) override;
  int messageBox(const QString& text, const QString& caption, unsigned flags) override;
  bool inputQuery(const QString& caption, const QString& prompt, QString& value) override;
  void listMessage(const QString& text, const QStringList& items, MsgDlgType type) override;
  QString openFileName(QWidget* parent, const QString& title, const QString& folder,
                       const QString& filter) override;
  QStringList openFileNames(QWidget* parent, const QString& title, const QString& folder,
                            const QString& filter) override;
  QString saveFileName(QWidget* parent, const QString& title, const QString& folder,
                       const QString& filter, const QString& defaultExt,
                       const SaveOptions& options = {}) override;
  QString existingFolder(QWidget* parent, const QString& title, const QString& folder) override;
  int popupMenu(const QStringList& items, const QPoint& globalPos) override;

  QStringList texts() const; // the text of every call, in order

private:
  QVariant next(const QVariant& fallback);
  Call& record(const QString& kind, const QString& text, const QString& caption);
  Call& recordFileDialog(const QString& kind, const QString& title, const QString& folder,
                         const QString& filter);
};

} // namespace platform
