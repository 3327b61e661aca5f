#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <stdexcept>

// File, folder, resource, path and file-URL routines of the shared utilities.
// Paths come in two forms and both are handled: POSIX ("/home/u/a.gif" <->
// "file:///home/u/a.gif", compared case-sensitively) and the drive-letter
// form of old saved files ("C:\web\a.gif" <-> "file:///C|/web/a.gif",
// compared without regard to case).

// Input/output errors of the whole-file routines.
class EInOutError : public std::runtime_error {
public:
  EInOutError(int code, const QString& message)
      : std::runtime_error(message.toStdString()), m_code(code), m_message(message)
  {
  }
  int code() const { return m_code; }
  QString message() const { return m_message; }

private:
  int m_code;
  QString m_message;
};

// A file that cannot be opened for reading.
class EFOpenError : public std::runtime_error {
public:
  explicit EFOpenError(const QString& message)
      : std::runtime_error(message.toStdString()), m_message(message)
  {
  }
  QString message() const { return m_message; }

private:
  QString m_message;
};

// Whole files. LoadStringFromFile gives the file's bytes exactly; a file that
// cannot be opened raises EFOpenError, a read error is shown and gives "".
QByteArray LoadStringFromFile(const QString& fileName);
// Writes all or nothing through platform::writeUserFile; raises EInOutError
// with its message (naming the file and the cause).
void SaveStringToFile(const QString& fileName, const QByteArray& text);
void SaveStringToFile(const QString& fileName, const QString& text); // as UTF-8

// The private per-user temporary folder, with a trailing "/".
QString GetTempFolder();
// The program's own folder (read-only data), without a trailing separator.
QString GetAppFolder();
// Where the tools write what was once written into the program folder
// ("classes", "preview", ...): the per-user data folder, no trailing separator.
QString GetAppDataFolder();

// Appends every subfolder (hidden ones and symbolic links excepted) of
// folder; with recurse each one's own subfolders follow right after it.
void ListSubfolders(const QString& folder, QStringList& list, bool recurse);
// Deletes the plain files matching mask (wildcards in the last part only);
// with recurse also empties and removes every subfolder of the mask's folder.
// Symbolic links are removed as links, never followed. Failures are ignored.
void DeleteFiles(const QString& mask, bool recurse);

// Program resources live in Qt resource files as ":/<type>/<name>[.ext]";
// type and name match without regard to case. Empty when there is none.
QString FindResourcePath(const QString& resName, const QString& resType);
// Saves the resource as fileName after creating its folder. Shows a message
// and returns false when it fails.
bool ExtractResourceToFile(const QString& fileName, const QString& resName, const QString& resType);

// Paths and URLs
QString JoinPath(const QString& folder, const QString& name);
bool IsLocalPath(const QString& s);
QString FileNameToUrl(const QString& path);
QString UrlToFileName(const QString& url);
QString MakeRelativePath(const QString& baseFile, const QString& target);
QString ResolveRelativePath(const QString& baseFile, const QString& relPath);
