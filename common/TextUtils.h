#pragma once

#include <QChar>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <stdexcept>

namespace platform {
class RegIniFile;
}

// String routines of the shared utilities. Positions are 1-based and 0 means
// "not found". Searching without regard to case lower-cases both sides;
// comparing whole strings without regard to case (RemovePrefix, RemoveSuffix,
// IsTrueText) is ASCII-only.

// The conversion error of StrToInt and the colour-text readers; its message
// is the one the tools show ("'abc' is not a valid integer value").
class EConvertError : public std::runtime_error {
public:
  explicit EConvertError(const QString& message)
      : std::runtime_error(message.toStdString()), m_message(message)
  {
  }
  QString message() const { return m_message; }

private:
  QString m_message;
};

// StrToInt: optional leading blanks, sign, decimal digits or "$"/"0x" hex;
// anything else (trailing blanks included) or a value outside 32 bits
// raises EConvertError.
int StrToInt(const QString& s);
bool TryStrToInt(const QString& s, int& value);

// Positions and pieces
int PosNoCase(const QString& subStr, const QString& s);
int HorspoolPos(const QString& pattern, const QString& text);
int LastPosFrom(int start, const QString& s, const QString& sub);
QString MidText(const QString& s, int from, int count); // count -1: to the end
QString LeftText(const QString& s, int count);
QString RightText(const QString& s, int count);
QString DropRight(const QString& s, int count);
QString RepeatText(const QString& s, int count);
QString TextBefore(const QString& s, const QString& marker, bool wholeIfMissing);
QString TextAfter(const QString& s, const QString& marker, bool wholeIfMissing);
QString TextBetween(const QString& s, const QString& startMarker, const QString& endMarker);
QString RemovePrefix(const QString& s, const QString& prefix);
QString RemoveSuffix(const QString& s, const QString& suffix);
QString RemovePrefixSuffix(const QString& s, const QString& t);
QString TrimQuotes(const QString& s);
QString QuoteText(const QString& s);

// A file name or path for a link (an href, window.open) that opens the file
// it names: every character a path cannot hold as it stands is
// percent-encoded, non-ASCII as UTF-8: "%", "#", "?", ":", "\", blanks,
// control characters, quotes, "<", ">" and the like, so that no part reads
// as a query, fragment, escape, scheme or folder separator. Letters, digits,
// "-._~!$&'()*+,;=@" and the separator "/" stay, and so does a leading
// scheme with "//" ("file://").
QString UrlEncodedPath(const QString& path);

// Replacing
QString ReplaceOccurrences(const QString& s, const QString& find, const QString& replace,
                           bool caseSensitive);

// Splitting and extracting. A null QVariant delimiter stands for the single
// character #0. Both return list.count() - 1.
int SplitString(const QString& s, const QVariant& delimiter, QStringList& list);
int ExtractAllBetween(const QString& s, const QString& startText, const QString& endText,
                      QStringList& list);
QString GetTagAttribute(const QString& tagText, const QString& name);

// Conversions
bool IsIntegerValue(const QVariant& v);
int StrToIntDefault(const QString& s, int def);
bool IsTrueText(const QString& s);
QString BoolToText(bool b);
bool RegReadBool(const platform::RegIniFile& reg, const QString& section, const QString& ident,
                 const QString& def);
// Key codes: Ctrl+C 3, Ctrl+V 22, Ctrl+X 24, backspace 8; QChar(0) drops the key.
QChar NumericKeyFilter(QChar key);

// Password scrambling. The key is a setting (ScrambleKeyValueName under
// ScrambleKeyPath); when unset it is defaultScrambleKey.
inline const QString defaultScrambleKey = QStringLiteral("Moss grows sideways");
inline const QString ScrambleKeyPath = QStringLiteral("Software\\Velmish\\Shared");
inline const QString ScrambleKeyValueName = QStringLiteral("Scramble Key");
QString ScrambleKey();
// XorWithKey with an explicit key (an empty key leaves the text unchanged).
QString XorWithKey(const QString& text, const QString& key);
QString XorWithKey(const QString& text);
// Mode "ENC" scrambles, any other mode unscrambles.
QString ScrambleText(const QString& text, const QString& mode);
QString ScrambleText(const QString& text, const QString& mode, const QString& key);
