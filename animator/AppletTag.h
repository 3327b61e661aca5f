#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The applet tag the animator writes into pages and saves as its ".jas"
// file, and its reader: pure functions over the animation's settings, so the
// form only copies values in and out.
namespace animator {

struct FrameInfo {
  QString imageFile; // full path
  QString caption;   // without line breaks
};

// The options the tag carries, as the main form's controls hold them.
struct AnimationSettings {
  enum Direction { NoMovement = 0, Forward = 1, Backward = 2 }; // Forward: right / down

  QString width = QStringLiteral("600");
  QString height = QStringLiteral("200");
  QList<FrameInfo> frames;
  int horizDirection = NoMovement; // -1: no item selected
  QString horizSpeed = QStringLiteral("0");
  int vertDirection = NoMovement;
  QString vertSpeed = QStringLiteral("0");
  int fontNameIndex = 0; // into fontNames(); -1: none selected
  QString fontSize = QStringLiteral("16");
  int fontStyle = 0; // 0 "[None]" .. 3 "Bold + Italic"; -1: none selected
  QString betweenFrames = QStringLiteral("500");
  QString delay = QStringLiteral("0");
  int edge = 0; // 0 "Bounce Off Edge", 1 "Disappear Off Edge", -1: none selected
  QString repeat;
  QString bgHex;  // RRGGBB when the colour panel holds a valid colour, else ""
  QString bgText; // read back: the panel's text (hexadecimal mode)
  bool bgRead = false;
  QString backImage;
  QString soundtrack;

  // The form's state after the reset of an animation (time between frames "0").
  static AnimationSettings resetState();
};

const QStringList& fontNames();

// The file-name part of a path in either form ("/a/b.gif", "C:\\web\\b.gif").
QString FileNamePart(const QString& path);

// Value text for inside double quotes: & " < > as entities.
QString EscapeValue(const QString& value);
// Entities of markup and numeric references decoded; others stay as written.
QString DecodeEntities(const QString& value);

// The frames' references in one of four forms: 0 file name alone, 1 folder
// as typed + file name, 2 relative to the document (file URLs without one),
// 3 file URLs (the saved file).
QString BuildImageList(const AnimationSettings& s, int mode, const QString& folder);
// The tag text, lines ending CR LF, the last without. The background and
// soundtrack are named by their file names alone; with savedFile (the
// ".jas" being written) one that lies in that file's folder or below it
// (links resolved: either may be reached through a linked folder, and a
// folder below it may be a link to where the file lies) is named by its
// path relative to that folder, so the file finds it again. Saved through a
// link, the folder is the target's, and one that lies beside the link is
// named by the way there from the target's folder.
QString BuildAppletTag(const AnimationSettings& s, const QString& imageList,
                       const QString& savedFile = QString());
// The name a background or soundtrack file is written under (see above).
QString SideFileReference(const QString& path, const QString& savedFile);
// Why the settings cannot be written as a tag that reads back the same
// ("" when they can): a caption with "|", a frame file name with ",", a
// width or height with blanks, quotes or ">".
QString TagProblem(const AnimationSettings& s);
// Why a frame's file URL in the saved file would not read back as that frame
// ("" when every one does): a folder name with "," splits the image list, one
// with "|" reads as a drive letter.
QString SavedFileProblem(const AnimationSettings& s);

// One element of a page: its lower-case name ("/applet" for an end tag) and
// its attributes (lower-case names, decoded values).
struct TagItem {
  QString name;
  QHash<QString, QString> attributes;
};
// The elements of text in order; comments, quoted values and the insides of
// script and style elements are skipped.
QList<TagItem> ScanTags(const QString& text);

struct ReadContext {
  // The file references resolve against ("" when there is none).
  QString baseFile;
  std::function<bool(const QString& path)> fileExists;
};
// Saved files and pages as text: UTF-8, or Windows-1252 where the bytes are
// not valid UTF-8.
QString DecodeSavedText(const QByteArray& bytes);

// True when text holds an applet element.
bool HoldsAppletTag(const QString& text);
// Every applet and param element of text read over the reset state; frames
// whose files do not exist are left out. None when text holds no applet.
std::optional<AnimationSettings> ReadAppletTag(const QString& text, const ReadContext& context);

} // namespace animator
