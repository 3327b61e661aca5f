#pragma once

#include "common/TColor.h"

#include <QFont>
#include <QString>
#include <QStringList>

#include <stdexcept>

// A font as the message files describe it: height in the class library's
// sense (negative = character height in pixels, positive = cell height),
// the size in points kept in step with it at 96 pixels per inch.
struct TMessageFont {
  QString name; // empty: the application's default family
  int height = -11;
  TColor color = clWindowText;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;

  int size() const;                    // points
  void setSize(int points);            // sets the height
  void setStyle(const QString& flags); // "1" in places 1..4: bold, italic, underline, strike-out
  QFont toQFont() const;
};

// A malformed number or too short a credit file.
class EMessageFileError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// The value between the first startTag and the first endTag anywhere in
// text; true when both occur (the value is empty when the end comes first).
bool ExtractTagValue(const QString& text, const QString& startTag, const QString& endTag,
                     QString& value);

// A whole number in decimal, or hexadecimal after "$"; throws
// EMessageFileError for anything else.
int MessageFileNumber(const QString& text);

// Scrolling-message file (".SCM"): false when the file does not exist;
// throws EMessageFileError for a malformed number.
bool ReadScrollFile(const QString& fileName, TMessageFont& font, int& speed, QString& message,
                    TColor& background);
// The same, from the file's bytes.
void ParseScrollText(const QString& text, TMessageFont& font, int& speed, QString& message,
                     TColor& background);

// Credit-box file (".CMS"): lines is cleared first, also when the file does
// not exist; false then. Throws EMessageFileError for a malformed number or
// fewer than eight lines.
bool ReadCreditFile(const QString& fileName, TMessageFont& font, int& speed, TColor& background,
                    QStringList& lines);
void ParseCreditBytes(const QByteArray& bytes, TMessageFont& font, int& speed, TColor& background,
                      QStringList& lines);

// The most of a credit file that is read.
constexpr qint64 CreditFileMaxBytes = 65527;

// Text of an outside file: UTF-8 when it is valid UTF-8, else Windows-1252.
QString DecodeMessageFileText(const QByteArray& bytes);
