#pragma once

#include "push/WizardFlow.h"

#include <QString>

#include <optional>

// The channel files, the Netcaster head script and the subscription links,
// built from a snapshot of the wizard's fields so that every format can be
// produced and checked without the form. Line ends are CR LF throughout.
namespace push {

// The wizard's fields as typed, and which viewers are chosen.
struct ChannelValues {
  Viewers viewers;
  QString ieFile;    // file URL or path of the Internet Explorer channel file
  QString ieIcon;    // address of the channel icon
  QString iePicture; // address of the channel button picture
  QString pcFile;    // file URL or path of the PointCast channel file
  QString pcSelf;    // where the PointCast file will lie on the web server
  QString pcSchedule = QStringLiteral("1");       // update hours
  int netscapeUpdateIndex = 2;                    // "30 Minutes", "Hour", "Day", "Week"
  QString netscapeDownload = QStringLiteral("1"); // levels deep
  QString netscapeDisplay = QStringLiteral("webtop");
  QString netscapePicture; // Netcaster icon
  QString commonTitle;
  QString commonUrl;
  QString description;
};

// The values as the formats use them.
QString ChannelAddress(const ChannelValues& v); // the address, trimmed
QString ChannelName(const ChannelValues& v);    // trimmed title, else the address
QString ItemTitle(const ChannelValues& v);      // title as typed, else the address as typed
int IntervalCode(const ChannelValues& v);       // 3 to 6; "Day" when nothing is chosen
QString FrequencyText(const ChannelValues& v);  // hours as typed; "24" when blank
QString DepthText(const ChannelValues& v);      // a whole number; "1" when blank or not a number

// Escaping for where a value lands. Ordinary values come out unchanged.
QString XmlEscaped(const QString& s); // & < > " '; characters XML cannot hold left out
// \ ' " CR LF, "</", delete, C1 controls and U+2028/U+2029 for either
// quote; what XML cannot carry left out, as in the channel files.
QString JsStringEscaped(const QString& s);
QString HtmlAttributeEscaped(const QString& s); // & < > "

// A value is missing when, trimmed, it is empty or exactly "http://". The
// two channel-file names are missing when blank ("http://" is a name there):
// a name of blanks could never be written.
bool IsMissingValue(const QString& value);

enum class Generator { IE, PointCast, Netscape };
enum class Field { IEFile, CommonUrl, IEIcon, IEPicture, PCFile, PCSelf };

struct MissingValue {
  Field field;
  Page page;       // the page that holds the field
  QString message; // the generator's prefix and the field's phrase
};

// The first missing value a generator stops at, in its order of checks.
std::optional<MissingValue> FindMissingValue(Generator generator, const ChannelValues& v);

// The file a channel file field names: a path or a file URL's path as
// written ("\\" and "|" are letters of a name here); an old drive-letter
// form is converted.
QString ChannelFilePath(const QString& field);

// The Internet Explorer channel definition file (no line break at its end).
// The logo references are the addresses relative to the channel file.
QString BuildIEChannelFile(const ChannelValues& v);
// The PointCast channel file (its last line ends with CR LF).
QString BuildPCChannelFile(const ChannelValues& v);
// The Netcaster script for the document's head.
QString BuildNetcasterScript(const ChannelValues& v, const QString& cardAddress);
// The card address: empty for a blank icon, else the icon relative to the
// document.
QString NetcasterCardAddress(const ChannelValues& v, const QString& documentPath);

// A channel file as the document refers to it: relative where it can be,
// URL-encoded.
QString LinkTarget(const QString& documentPath, const QString& channelFile);
// The two lines a reader clicks to subscribe, for each viewer.
QString BuildIELink(const QString& target);
QString BuildPCLink(const QString& target);
QString BuildNetcasterLink();

} // namespace push
