/*
 * Builds the text of channel description files, and the page snippets that offer them, for
 * Internet Explorer, PointCast and Netscape Netcaster, all from one ChannelValues. Small getters
 * trim the typed values and fill defaults: the name falls back to the address, the frequency to
 * "24" and the depth to "1". The escapers then fit each value to where it lands: XML attributes,
 * script string literals or HTML attributes. FindMissingValue reports the first required field
 * left blank for a generator, while the builders check nothing themselves. References between
 * files go through systemLink when both ends are files of this system, and otherwise through
 * MakeRelativePath and the URL helpers. All output lines end in CR LF.
 */
#include "push/ChannelBuilder.h"

#include "common/PathUtils.h"
#include "common/TextUtils.h"
#include "push/PushAddresses.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace push {

namespace {

// Shared by Lines and the link builders, so every generated line, snippet or file, ends the same
// way.
const QString crlf = u"\r\n"_s;

// Collects lines, each opened by its tabs and closed by CR LF.
class Lines {
public:
  // A tabs of 0 gives no indent, and an empty text gives a bare CR LF, as BuildIEChannelFile uses
  // for its blank line.
  void line(int tabs, const QString& text)
  {
    m_text += QString(tabs, u'\t');
    m_text += text;
    m_text += crlf;
  }
  // The last line added already ends in CR LF, so a caller that appends a closing tag after text()
  // gets that tag without a line end.
  QString text() const { return m_text; }

private:
  QString m_text;
};

// A file of this system as a field names it: a path, or a file URL whose
// path is not an old drive-letter form ("file:///C|/..."). Nothing else.
std::optional<QString> systemFile(const QString& typed)
{
  // Blanks and quotes around what was typed are no part of the name.
  const QString field = TrimQuotes(typed);
  // A plain absolute path is accepted after trimming, with no further check.
  if (field.startsWith(u'/'))
    return field;
  const QString scheme = u"file://"_s;
  if (!field.startsWith(scheme, Qt::CaseInsensitive))
    return std::nullopt;
  const QString rest = field.mid(scheme.size());
  const bool driveForm = rest.size() >= 3 && rest.at(1).isLetter() &&
                         (rest.at(2) == u'|' || rest.at(2) == u':') &&
                         (rest.size() == 3 || rest.at(3) == u'/' || rest.at(3) == u'\\');
  if (!rest.startsWith(u'/') || driveForm)
    return std::nullopt;
  return rest;
}

// A link from the file at from to the file target names, when both are
// files of this system: relative, taken as written ("\\" and "|" are letters
// of a name here), every character a URL path cannot hold encoded. Else
// nothing, and the caller keeps its old form.
std::optional<QString> systemLink(const QString& from, const QString& target)
{
  // Each end is checked on its own; one non-system name on either side sends the caller to its
  // fallback.
  const auto fromFile = systemFile(from);
  const auto targetFile = systemFile(target);
  if (!fromFile || !targetFile)
    return std::nullopt;
  // Relative to the folder of from, not to from itself: from "/s/pub/ch.cdf" and target
  // "/s/img/i.gif" give "../img/i.gif", then encoded.
  return UrlEncodedPath(QDir(QFileInfo(*fromFile).path()).relativeFilePath(*targetFile));
}

// The logo address relative to the channel file; the fallback only turns backslashes into slashes
// and is not URL-encoded, leaving only the XML escaping done by the caller.
QString logoReference(const QString& channelFile, const QString& address)
{
  if (const auto link = systemLink(channelFile, address))
    return *link;
  return ReplaceOccurrences(MakeRelativePath(channelFile, address), u"\\"_s, u"/"_s, false);
}

// The markup characters as entities; the apostrophe too where the text
// may stand in single quotes.
QString markupEscaped(const QString& s, bool apostrophe)
{
  // Done before the apostrophe step, so the "&" of "&apos;" is not turned into "&amp;" a second
  // time.
  QString out = s.toHtmlEscaped(); // & < > "
  if (apostrophe)
    out.replace(QLatin1Char('\''), QStringLiteral("&apos;"));
  return out;
}

} // namespace

// value_or evaluates UrlToFileName on the raw, untrimmed field even when the system path is used.
QString ChannelFilePath(const QString& field)
{
  return systemFile(field).value_or(UrlToFileName(field));
}

QString ChannelAddress(const ChannelValues& v)
{
  // No default: a blank URL gives an empty address, which FindMissingValue is there to catch
  // before building.
  return v.commonUrl.trimmed();
}

QString ChannelName(const ChannelValues& v)
{
  const QString title = v.commonTitle.trimmed();
  // A blank or all-blank title falls back to the address, so the name is empty only when both are.
  return title.isEmpty() ? ChannelAddress(v) : title;
}

QString ItemTitle(const ChannelValues& v)
{
  // Unlike ChannelName, nothing here is trimmed: a title of "  News " is kept with its blanks, and
  // a blank title gives the URL as typed.
  return v.commonTitle.trimmed().isEmpty() ? v.commonUrl : v.commonTitle;
}

int IntervalCode(const ChannelValues& v)
{
  // Indexes 0 to 3 map to codes 3 to 6; anything outside that range gives 5, the same code index 2
  // gives.
  if (v.netscapeUpdateIndex < 0 || v.netscapeUpdateIndex > 3)
    return 5;
  return v.netscapeUpdateIndex + 3;
}

QString FrequencyText(const ChannelValues& v)
{
  // The schedule is kept untrimmed when it holds anything but blanks.
  return v.pcSchedule.trimmed().isEmpty() ? u"24"_s : v.pcSchedule;
}

QString DepthText(const ChannelValues& v)
{
  // The script would not parse with an empty or non-numeric depth.
  const QString depth = v.netscapeDownload.trimmed();
  // The trimmed value is kept only if every character is an ASCII digit: "12" stays, while "1.5",
  // "-2" and "" each become "1".
  if (depth.isEmpty())
    return u"1"_s;
  for (const QChar c : depth) {
    if (c < u'0' || c > u'9')
      return u"1"_s;
  }
  return depth;
}

namespace {

// The value without the characters XML cannot carry at all (control
// characters other than tab and line ends, U+FFFE, U+FFFF, a surrogate
// without its pair): a parser stops at the first one, and they show as
// nothing anyway. The head script leaves out the same, so both say the same.
QString carriedByXml(const QString& s)
{
  QString kept;
  kept.reserve(s.size());
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s.at(i);
    const char16_t u = c.unicode();
    // A high surrogate followed by a low one is a valid pair; both units are kept, and i skips
    // past the low one.
    if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
      kept += c;
      kept += s.at(++i);
      continue;
    }
    // What is left is a lone surrogate (high without a low after it, or a stray low), a control
    // below U+0020 other than the three, or U+FFFE or U+FFFF; each of these is dropped, so
    // "a\x01b" becomes "ab".
    const bool allowed = u == '\t' || u == '\n' || u == '\r' ||
                         (u >= 0x20 && !c.isSurrogate() && u != 0xFFFE && u != 0xFFFF);
    if (allowed)
      kept += c;
  }
  return kept;
}

} // namespace

// With the apostrophe escaped as well, the result can stand in double- or single-quoted attributes
// and in element text.
QString XmlEscaped(const QString& s)
{
  return markupEscaped(carriedByXml(s), true);
}

QString JsStringEscaped(const QString& value)
{
  // Filtered first, so controls below U+0020 other than tab, CR and LF never reach the switch, and
  // a tab passes through raw.
  const QString s = carriedByXml(value);
  QString out;
  out.reserve(s.size());
  for (qsizetype i = 0; i < s.size(); ++i) {
    const QChar c = s.at(i);
    switch (c.unicode()) {
    // Both quote kinds are escaped, so the same value can sit in the single-quoted chanURL and
    // chanCardURL or the double-quoted chanName.
    case '\\':
      out += u"\\\\"_s;
      break;
    case '\'':
      out += u"\\'"_s;
      break;
    case '"':
      out += u"\\\""_s;
      break;
    case '\r':
      out += u"\\r"_s;
      break;
    case '\n':
      out += u"\\n"_s;
      break;
    case '/':
      // "</SCRIPT>" inside a value would end the script block.
      out += (i > 0 && s.at(i - 1) == u'<') ? u"\\/"_s : u"/"_s;
      break;
    default:
      // Delete, the C1 controls and the line and paragraph separators (which
      // end a string literal in older scripts) never stand raw in the page.
      if ((c.unicode() >= 0x7F && c.unicode() <= 0x9F) || c.unicode() == 0x2028 ||
          c.unicode() == 0x2029)
        out += u"\\u%1"_s.arg(int(c.unicode()), 4, 16, QLatin1Char('0'));
      else
        out += c;
    }
  }
  return out;
}

QString HtmlAttributeEscaped(const QString& s)
{
  // No XML filtering and no apostrophe escape, so the result must stand in double quotes, as both
  // link builders put it.
  return markupEscaped(s, false);
}

bool IsMissingValue(const QString& value)
{
  const QString t = value.trimmed();
  return t.isEmpty() || t == u"http://"_s;
}

// Fields are checked in a fixed order and the first gap wins, so one message, one field and one
// page come back at a time.
std::optional<MissingValue> FindMissingValue(Generator generator, const ChannelValues& v)
{
  const QString urlPhrase = u"Channel URL must be entered."_s;
  const QString filePhrase = u"Channel File must be entered."_s;
  switch (generator) {
  case Generator::IE: {
    const QString prefix = u"To generate the Internet Explorer Channel Information, the "_s;
    if (v.ieFile.trimmed().isEmpty())
      return MissingValue{Field::IEFile, Page::IE, prefix + filePhrase};
    if (IsMissingValue(v.commonUrl))
      return MissingValue{Field::CommonUrl, Page::Common, prefix + urlPhrase};
    if (IsMissingValue(v.ieIcon))
      return MissingValue{Field::IEIcon, Page::IE, prefix + u"icon to use must be entered."_s};
    if (IsMissingValue(v.iePicture))
      return MissingValue{Field::IEPicture, Page::IE,
                          prefix + u"picture to use must be entered."_s};
    return std::nullopt;
  }
  case Generator::PointCast: {
    const QString prefix = u"To generate the PointCast Channel Information, the "_s;
    if (v.pcFile.trimmed().isEmpty())
      return MissingValue{Field::PCFile, Page::PointCast, prefix + filePhrase};
    if (IsMissingValue(v.commonUrl))
      return MissingValue{Field::CommonUrl, Page::Common, prefix + urlPhrase};
    if (IsMissingValue(v.pcSelf))
      return MissingValue{Field::PCSelf, Page::PointCast,
                          prefix + u"location where you will upload the PointCast Channel File "
                                   u"on your server must be entered."_s};
    return std::nullopt;
  }
  case Generator::Netscape:
    if (IsMissingValue(v.commonUrl))
      return MissingValue{Field::CommonUrl, Page::Common,
                          u"To generate the Netscape Netcaster Channel Information, the "_s +
                              urlPhrase};
    return std::nullopt;
  }
  // Reached only for a Generator value outside the three cases.
  return std::nullopt;
}

// Run FindMissingValue for Generator::IE first; an empty file, URL or logo field still builds,
// giving empty or relative references.
QString BuildIEChannelFile(const ChannelValues& v)
{
  Lines out;
  out.line(0, u"<CHANNEL"_s);
  out.line(1, u"HREF=\""_s + XmlEscaped(ChannelAddress(v)) + u"\" >"_s);
  out.line(0, QString());
  out.line(1, u"<TITLE>"_s + XmlEscaped(ChannelName(v)) + u"</TITLE>"_s);
  // Icon and picture are trimmed before the call and taken relative to ieFile as typed; systemFile
  // trims that one.
  out.line(1, u"<LOGO HREF=\""_s + XmlEscaped(logoReference(v.ieFile, v.ieIcon.trimmed())) +
                  u"\" STYLE=\"icon\" />"_s);
  out.line(1, u"<LOGO HREF=\""_s + XmlEscaped(logoReference(v.ieFile, v.iePicture.trimmed())) +
                  u"\" STYLE=\"image\" />"_s);
  return out.text() + u"</CHANNEL>"_s;
}

QString BuildPCChannelFile(const ChannelValues& v)
{
  Lines out;
  out.line(0, u"<CHANNEL"_s);
  out.line(1, u"Title = \""_s + XmlEscaped(ChannelName(v)) + u"\""_s);
  // The Abstract attribute appears only when the description holds more than blanks, and it is
  // then written untrimmed.
  if (!v.description.trimmed().isEmpty())
    out.line(1, u"Abstract = \""_s + XmlEscaped(v.description) + u"\""_s);
  out.line(1, u"SELF = \""_s + XmlEscaped(v.pcSelf.trimmed()) + u"\""_s);
  out.line(1, u"ContentID = \"0\""_s);
  out.line(1, u"Ratings = \"(No Rating)\""_s);
  out.line(1, u"Frequency = \""_s + XmlEscaped(FrequencyText(v)) + u"\""_s);
  out.line(1, u"Authenticate = \"No\""_s);
  // Closes the CHANNEL start tag; the "<CHANNEL" line and the attribute lines before it form that
  // one tag.
  out.line(1, u">"_s);
  out.line(1, u"<ITEM"_s);
  out.line(2, u"Title = \""_s + XmlEscaped(ItemTitle(v)) + u"\""_s);
  out.line(2, u"HREF = \""_s + XmlEscaped(ChannelAddress(v)) + u"\""_s);
  out.line(2, u"Type = \"HTML\""_s);
  out.line(2, u"Show = \"Channel\""_s);
  out.line(2, u"Precache = \"Yes\""_s);
  out.line(2, u"Authenticate = \"No\""_s);
  out.line(1, u">"_s);
  out.line(1, u"</ITEM>"_s);
  out.line(0, u"</CHANNEL>"_s);
  return out.text();
}

// Empty when no picture is given. The picture goes untrimmed to systemLink, and its fallback is
// relative to the document's URL form rather than to its path.
QString NetcasterCardAddress(const ChannelValues& v, const QString& documentPath)
{
  if (v.netscapePicture.trimmed().isEmpty())
    return QString();
  if (const auto link = systemLink(documentPath, v.netscapePicture))
    return *link;
  return MakeRelativePath(FileNameToUrl(documentPath), v.netscapePicture);
}

// Every value is prepared once before any line is written. Interval and depth go into the script
// unquoted as numbers, which is why IntervalCode returns an int and DepthText lets only digits
// through. The trailing numbers count the lines of the generated script.
QString BuildNetcasterScript(const ChannelValues& v, const QString& cardAddress)
{
  const QString url = JsStringEscaped(ChannelAddress(v));
  const QString name = JsStringEscaped(ChannelName(v));
  const QString desc = JsStringEscaped(v.description.trimmed());
  const QString interval = QString::number(IntervalCode(v));
  const QString depth = DepthText(v);
  const QString mode = JsStringEscaped(v.netscapeDisplay);
  const QString card = JsStringEscaped(cardAddress);
  const QString download = JsStringEscaped(NetcasterDownloadPage);
  const QString tab = u"\t"_s;

  Lines out;
  // Only forwards to out.line, keeping the long list of calls short.
  auto line = [&out](int tabs, const QString& text) { out.line(tabs, text); };
  line(0, u"<SCRIPT LANGUAGE=\"JavaScript1.2\">"_s);                                          // 1
  line(0, u"<!--"_s);                                                                         // 2
  // The address sits in single quotes and the name and description in double quotes;
  // JsStringEscaped handles both.
  line(0, u"var chanURL = '"_s + url + u"';"_s);                                              // 3
  line(0, u"var chanName = \""_s + name + u"\";"_s);                                          // 4
  line(0, u"var chanDesc = \""_s + desc + u"\";"_s);                                          // 5
  line(0, u"var chanIntervalTime = "_s + interval + u";"_s);                                  // 6
  line(0, u"var chanAbsoluteTime = 0;"_s);                                                    // 7
  // Depth follows "=" with no blank, so DepthText's "1" gives "var chanDepth =1;".
  line(0, u"var chanDepth ="_s + depth + u";"_s);                                             // 8
  line(0, u"var chanActive = 1;"_s);                                                          // 9
  line(0, u"var chanTopHint = screen.availTop;"_s);                                           // 10
  line(0, u"var chanLeftHint = screen.availLeft;"_s);                                         // 11
  line(0, u"var chanWidthHint = 600;"_s);                                                     // 12
  line(0, u"var chanHeightHint = 391;"_s);                                                    // 13
  line(0, u"var chanMode=\""_s + mode + u"\";"_s);                                            // 14
  line(0, u"var chanType=\"1\";"_s);                                                          // 15
  line(0, u"var chanCardURL ='"_s + card + u"';"_s);                                          // 16
  line(0, u"//-->"_s);                                                                        // 17
  line(0, u"</SCRIPT>"_s);                                                                    // 18
  line(0, u"<SCRIPT LANGUAGE=\"JavaScript\">"_s);                                             // 19
  line(0, u"<!--"_s);                                                                         // 20
  line(0, u"//if browser is not Netscape 4.0 or higher, then open Netscape download page"_s); // 21
  line(
      0,
      u"if (!(navigator.appName == 'Netscape') && (navigator.appVersion.substring(0,3) >= '4')) needNetcaster();"_s); // 22
  line(0, u"var getChannelObject = null;"_s);                                     // 23
  line(0, u"var addChannel = null;"_s);                                           // 24
  line(0, u"var nc = null;     //Netcaster component"_s);                         // 25
  line(0, u"var ncActive = 0;  //flag for checking if Netcaster is active"_s);    // 26
  line(0, u"function needNetcaster() {  //need Communicator and/or Netcaster"_s); // 27
  line(
      0,
      u"window.open('"_s + download +
          u"', 'need_netcaster','width=500,height=400,titlebar=yes,toolbar=no, location=no,directories=no,status=yes,menubar=no,scrollbars=yes');"_s); // 28
  line(0, u"}"_s);                                                                         // 29
  line(0, u""_s);                                                                          // 30
  line(0, u"//-->"_s);                                                                     // 31
  line(0, u"</SCRIPT>"_s);                                                                 // 32
  line(0, u"<SCRIPT>"_s);                                                                  // 33
  line(0, u"<!--"_s);                                                                      // 34
  line(0, u"function activateNetcaster() {"_s);                                            // 35
  line(1, u"//nc.activate();"_s);                                                          // 36
  line(1, u"loadWin = window.open('', 'activating_netcaster','width=300,height=200');"_s); // 37
  line(1, u"var loadText ="_s);                                                            // 38
  line(2, u"'<HTML><BODY><FORM><BR>'+"_s);                                                 // 39
  line(
      2,
      u"'In order to add a channel to Netcaster, you first need to launch Netcaster. <P> '+"_s); // 40
  line(2, u"'<CENTER><INPUT TYPE=\"button\" VALUE=\"Launch Netcaster!\"'+"_s);          // 41
  line(2, u"' onClick=\"window.opener.nc.activate(); window.opener.ncActive = 1;'+"_s); // 42
  line(
      2,
      u"' document.open(); document.write(window.opener.waitText); document.close();\"></CENTER><P>'+"_s); // 43
  line(2, u"'</FORM></BODY></HTML>';"_s);                                               // 44
  line(1, u"loadWin.document.open();"_s);                                               // 45
  line(1, u"loadWin.document.write(loadText);"_s);                                      // 46
  line(1, u"loadWin.document.close();"_s);                                              // 47
  line(0, u"}"_s);                                                                      // 48
  line(1, u"var waitText ="_s);                                                         // 49
  line(2, u"'<HTML><BODY><FORM><BR>'+"_s);                                              // 50
  line(2, u"'Please wait a few seconds until Netcaster finishes loading. '+"_s);        // 51
  line(2, u"'Then, try again to add the channel. '+"_s);                                // 52
  // The closing tag is split with '+' so that the HTML parser does not end the enclosing SCRIPT
  // block at a literal "</SCRIPT>" in the text.
  line(2, u"'<'+'SCRIPT>setTimeout(\"self.close();\",15000);</'+'SCRIPT> '+"_s);        // 53
  line(2, u"'</FORM></BODY></HTML>';"_s);                                               // 54
  line(0, u"function netcasterSniffer() {  //netcaster sniffer"_s);                     // 55
  line(1, u"if (!components[\"netcaster\"]) {  //if Netcaster not installed"_s);        // 56
  line(2, u"alert(\"\\nThis page requires the Netcaster component.\");"_s);             // 57
  line(2, u"needNetcaster();"_s);                                                       // 58
  line(1, u"}"_s + tab + u"else {"_s);                                                  // 59
  line(2, u"nc = components[\"netcaster\"];"_s);                                        // 60
  line(2, u"if (nc.active == false) {  //if Netcaster not active"_s);                   // 61
  line(3, u"activateNetcaster();"_s);                                                   // 62
  line(2, u"}"_s);                                                                      // 63
  line(2, u"else {"_s);                                                                 // 64
  line(3, u"ncActive = 1;"_s);                                                          // 65
  line(3, u"addChannelAPI();"_s);                                                       // 66
  line(2, u"}"_s);                                                                      // 67
  line(1, u"}"_s);                                                                      // 68
  line(0, u"}"_s);                                                                      // 69
  line(0, u"//-->"_s);                                                                  // 70
  line(0, u"</SCRIPT>"_s);                                                              // 71
  line(0, u"<SCRIPT LANGUAGE=\"JavaScript1.2\">"_s);                                    // 72
  line(0, u"<!--"_s);                                                                   // 73
  line(0, u"function addChannelAPI() {"_s);                                             // 74
  line(1, u"if (ncActive == 0) {  //if Netcaster not active"_s);                        // 75
  // When ncActive is 0 this hands off to netcasterSniffer, which calls addChannelAPI again only
  // after it sets ncActive to 1.
  line(2, u"netcasterSniffer();"_s);                                                    // 76
  line(1, u"}"_s);                                                                      // 77
  line(1, u"else {"_s);                                                                 // 78
  line(2, u"nc = components[\"netcaster\"];"_s);                                        // 79
  line(2, u"import nc.getChannelObject;"_s);                                            // 80
  line(2, u"import nc.addChannel;"_s);                                                  // 81
  line(2, u"var chan = getChannelObject();"_s);                                         // 82
  line(2, u"chan.url = chanURL;"_s);                                                    // 83
  line(2, u"chan.name = chanName;"_s);                                                  // 84
  line(2, u"chan.desc = chanDesc;"_s);                                                  // 85
  line(2, u"chan.intervalTime = chanIntervalTime;"_s);                                  // 86
  line(2, u"chan.absoluteTime = chanAbsoluteTime;"_s);                                  // 87
  line(2, u"chan.depth = chanDepth;"_s);                                                // 88
  line(2, u"chan.active = chanActive;"_s);                                              // 89
  line(2, u"chan.topHint = chanTopHint;"_s);                                            // 90
  line(2, u"chan.leftHint = chanLeftHint;"_s);                                          // 91
  line(2, u"chan.widthHint =  chanWidthHint;"_s);                                       // 92
  line(2, u"chan.heightHint = chanHeightHint;"_s);                                      // 93
  line(2, u"chan.mode=chanMode;"_s);                                                    // 94
  line(2, u"chan.type=chanType;          // 1 = HTTP channel; 2 = Castanet channel"_s); // 95
  line(2, u"chan.cardURL = chanCardURL;"_s);                                            // 96
  line(2, u"addChannel(chan);"_s);                                                      // 97
  line(1, u"}"_s);                                                                      // 98
  line(1, u"ncActive = 0; //set flag back to 0, in case user exits Netcaster"_s);       // 99
  line(0, u"}"_s);                                                                      // 100
  line(0, u"//-->"_s);                                                                  // 101
  line(0, u"</SCRIPT>"_s);                                                              // 102
  line(0, u"<SCRIPT LANGUAGE=\"JavaScript\">"_s);                                       // 103
  line(0, u"<!--"_s);                                                                   // 104
  line(0, u"function addMyChannel() {"_s);                                              // 105
  line(
      0,
      u"if ((navigator.appName == \"Netscape\") && (navigator.appVersion.substring(0,3) >= '4')) {"_s); // 106
  line(2, u"addChannelAPI();"_s); // 107
  line(1, u"}"_s);                // 108
  line(0, u"else {"_s);           // 109
  line(1, u"needNetcaster();"_s); // 110
  line(1, u"}"_s);                // 111
  line(0, u"}"_s);                // 112
  line(0, u"//-->"_s);            // 113
  line(0, u"</SCRIPT>"_s);        // 114
  return out.text();
}

// systemLink already encodes its result; the fallback builds a path relative to the document's URL
// form and encodes it here.
QString LinkTarget(const QString& documentPath, const QString& channelFile)
{
  // Encoded, so that a "#", "%", blank or other letter in a folder or file
  // name leads the browser to the file, not to a fragment or a wrong name.
  if (const auto link = systemLink(documentPath, channelFile))
    return *link;
  return UrlEncodedPath(MakeRelativePath(FileNameToUrl(documentPath), channelFile));
}

QString BuildIELink(const QString& target)
{
  // Only the target is escaped; IEButtonImage is inserted as it stands.
  return u"<!--This Image links to the channel information file for Internet Explorer.-->"_s +
         crlf + u"<A HREF=\""_s + HtmlAttributeEscaped(target) + u"\"><IMG SRC=\""_s +
         IEButtonImage + u"\" alt=\"Add Channel\" border=0></A>"_s + crlf;
}

QString BuildPCLink(const QString& target)
{
  // Same layout as BuildIELink, with PointCastButtonImage as the image.
  return u"<!--This Image links to the channel information file for pointcast.-->"_s + crlf +
         u"<A HREF=\""_s + HtmlAttributeEscaped(target) + u"\"><IMG SRC=\""_s +
         PointCastButtonImage + u"\" alt=\"Add Channel\" border=0></A>"_s + crlf;
}

QString BuildNetcasterLink()
{
  // The empty HREF and the "return false" keep the browser on the page, and addMyChannel is the
  // function BuildNetcasterScript writes, so that script must be on the same page as this link.
  return u"<!--Clicking this image will send your channel information to Netscape NetCaster.-->"_s +
         crlf + u"<A HREF=\"\" onCLick=\"addMyChannel();return false\"><IMG SRC=\""_s +
         NetcasterButtonImage + u"\" alt=\"Add Channel\" border=0></A>"_s + crlf;
}

} // namespace push
