#pragma once

#include "jsk/ScriptBuilder.h"

#include "platform/Automation.h"

#include <QString>

#include <memory>

class QWidget;

// Sending the built texts into the host's current document, and writing the
// stand-alone page into the document's folder.
namespace jsk {

// The state that every form of the program shares.
struct SharedState {
  // The host's automation object made by the latest insertion.
  std::shared_ptr<platform::AutomationObject> HostEditor;
  QString HeadText;
  QString BodyText;
  QString BodyTagText;
  QString CursorText;
  QString CopyList;
  // The page the options page goes back to: 1 tool list, 2 button list,
  // 3 popup text, 4 jump list.
  int ReturnPage = 1;

  void clearTexts();
};

SharedState& shared();

enum class InsertOutcome {
  Inserted,   // texts sent
  NoDocument, // the host has no document; nothing sent
  Stopped,    // stopped with a message before anything was sent
  Incomplete, // sent, but the host found no place for a text (said in a message)
};

// Builds the texts of v and sends them to the host. `window` is the page
// that is minimised while the host copies files or asks to save; it may be
// null. Host errors are thrown (platform::AutomationError), file errors too.
InsertOutcome InsertJavaScript(const ScriptValues& v, QWidget* window);

// Writes the stand-alone page of v into the host document's folder. False
// when it stopped with a message (or the user said no) and nothing was
// written.
bool WriteWindowPage(const ScriptValues& v, QWidget* window);

// Empty when the host can copy the picture named picture; else the message
// that says why not (its list of files to copy is split at ";").
QString checkPictureName(const QString& picture);

// Empty when fileName is a bare, non-empty file name; else the message that
// says why the page cannot be written under it.
QString checkPageFileName(const QString& fileName);

} // namespace jsk
