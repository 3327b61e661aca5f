#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The pure text builders of the JavaScript tools: the insertion into the
// host's document and the stand-alone page writer build the same scripts
// from the same values, so both live here, without windows or host calls.
namespace jsk {

// Index of a tool in the tool list.
enum Tool {
  ToolClock = 0,
  ToolTimer = 1,
  ToolSearchPad = 2,
  ToolAnimatedButtons = 3,
  ToolCostCalculator = 4,
  ToolPopupWindow = 5,
  ToolJumpList = 6,
};
constexpr int toolCount = 7;

// "Clock", "Timer", ... as the tool list shows them.
QString toolName(int tool);

// Display methods of the options page.
enum DisplayMethod {
  MethodInPage = 0,       // in the current HTML page
  MethodButtonWindow = 1, // a button loads a separate window
  MethodAutoWindow = 2,   // the separate window opens by itself
};

struct ButtonEntry {
  QString defaultImage; // full path of the normal image
  QString overImage;    // full path of the mouse-over image
  QString text;
  QString url;
};

struct JumpEntry {
  QString label;
  QString target;
};

// Every value the option pages hand to the builders.
struct ScriptValues {
  int tool = ToolClock;
  int method = MethodInPage;
  QString caption;
  QString fileName;
  QString buttonCaption;
  // Separate window
  QString width = QStringLiteral("300");
  QString height = QStringLiteral("300");
  bool toolbar = false;
  bool status = false;
  bool menubar = false;
  bool resizable = false;
  bool scrollbars = false;
  bool copyHistory = false;
  // Animated buttons
  QList<ButtonEntry> buttons;
  QString imgWidth = QStringLiteral("20");
  QString imgHeight = QStringLiteral("20");
  bool notice = false;
  // Jump list
  QList<JumpEntry> jumps;
  QString jumpImage;
  QString jumpImageText;
  // Popup window: the lines of the page body, as typed
  QStringList popupLines;
};

// The four texts of one insertion and the files the host copies first.
struct InsertionTexts {
  QString head;
  QString body;
  QString bodyTag;
  QString cursor;
  QString copyList; // each path followed by ";"; empty when nothing to copy
};

// The stand-alone page: each item is written followed by CR LF.
struct WindowPage {
  QStringList items;
  QString copyList;         // the images the host copies beside the page
  QByteArray bytes() const; // every item followed by CR LF, as UTF-8
};

inline const QString CRLF = QStringLiteral("\r\n");

// The file-name part of a path: what follows its last "/"; in a drive-letter
// path ("C:\web\a.gif") also its last "\" or ":".
QString FileNameOf(const QString& path);

// The caption without outer blanks and control characters, each inner blank
// replaced by "_".
QString MakeWindowName(const QString& caption);

// A value for a single-quoted JavaScript literal: backslash and quote get a
// backslash, line breaks their escapes, and "</" becomes "<\/" so that a
// value cannot end the script element it stands in; any other text comes out
// unchanged.
QString jsSingleQuoted(const QString& value);
// The same for a double-quoted literal: the double quote gets the backslash.
QString jsDoubleQuoted(const QString& value);
// A value for a double-quoted HTML attribute: "&", "<", ">" and '"' as
// character references. An event attribute's script is escaped for
// JavaScript first, then for the attribute.
QString htmlAttribute(const QString& value);
// A value shown as text between tags (the page's title, a list entry):
// "&", "<" and ">" as character references. The caption's heading is the
// user's own HTML and goes in as typed.
QString htmlText(const QString& value);

// The window features text of window.open.
QString Features(const ScriptValues& v);

// Display method 0: the texts of the chosen tool. The popup window has none.
InsertionTexts buildInPageTexts(const ScriptValues& v);

// Display methods 1 and 2: what opens the stand-alone page (the cursor text
// for method 1, the body text for method 2).
InsertionTexts buildWindowOpener(const ScriptValues& v);

// The stand-alone page of the chosen tool, item by item.
WindowPage buildWindowPage(const ScriptValues& v);

// The memo's text as lines, as the memo holds them: a final line end adds
// no empty line, and an empty memo has no lines.
QStringList memoLines(const QString& text);

} // namespace jsk
