#pragma once

#include "FsPath.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// The chosen pages and the images they name, with the state of each entry:
// what the wizard's image list shows and what a run works on.
namespace slimwell {

enum class EntryState {
  Marked,    // an image that could be opened and will be processed
  Unmarked,  // an image the user excluded
  Page,      // a page that could be opened
  Unreadable // a page or image that cannot be opened or may not be read (the note says why)
};

enum class Treatment { LowSrc, Replace, Remove };

struct Entry {
  QString text;    // as listed: the page's file name as chosen, or two blanks and the image name
  QByteArray name; // image: the value as the page writes it; page: the file name
  QString path;    // page: its full path as chosen (a link keeps its own name and folder)
  QString dir;     // the folder of the page as chosen; an image: of the page that names it
  bool isPage = false;
  EntryState state = EntryState::Unmarked; // an image is marked once it has been measured
  QString note; // why an entry is grey, or why an image was copied but not busted

  // Set when the names are resolved (Site::rebuild):
  QString source;    // the real path of its file, links followed; empty when it may not be read
  FileId id;         // the file judged then: what is opened later must be the same
  QByteArray digest; // a page: a hash of its bytes as they were scanned
  QString output;    // its name under the mirrored root, "/"-separated; empty when it has none
  // Its real path lies outside the pages' own folder: it is read only while
  // its bytes are those of a picture.
  bool outsidePages = false;
  QString refused; // why its file may not be read at all (empty when it may)

  // The name trimmed, with "\" turned into "/".
  QString relativeName() const;
  // The name as the list compares it, with the folder it is read from (a
  // relative name by the file it names from there): names that differ in
  // letter case are different files here.
  QByteArray key() const;
};

// The key of an image name as a page in `folder` writes it.
QByteArray imageKey(const QString& folder, const QByteArray& name);

// The largest picture read: by its size on disk, and by the pixels its
// header announces.
constexpr qint64 kMaxPictureBytes = 256LL * 1024 * 1024;
constexpr qint64 kMaxPicturePixels = 100'000'000;

// A file opened for reading as it was judged; closes itself.
class OpenFile {
public:
  OpenFile() = default;
  ~OpenFile();
  OpenFile(OpenFile&& other) noexcept;
  OpenFile& operator=(OpenFile&& other) noexcept;
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  explicit operator bool() const { return m_fd >= 0; }
  int fd() const { return m_fd; }
  qint64 size = 0;
  unsigned mode = 0; // permission bits (no setuid, setgid or sticky)
  QString error;     // why it is not open
  // Not opened by the rule although it is there: changed, replaced or a
  // link since it was judged, too large, or no picture where only pictures
  // are read. Otherwise it could not be opened at all.
  bool leftOut = false;
  QString path; // the real path it was opened by

  // Opens a real path with no link on it, and only when it is still the
  // file `id` names (when given) and a regular file.
  static OpenFile open(const QString& realPath, const FileId* id);
  // Reads it whole from its start; false (with error) when reading fails
  // or it holds more than `limit` bytes.
  bool readAll(QByteArray& bytes, qint64 limit);

private:
  int m_fd = -1;
};

class SiteError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A page's bytes as read from disk; throws SiteError with a clear text.
QByteArray readPage(const QString& path);

// A name from a page may be joined to a folder only when it stays inside it:
// not absolute, no drive, no parent step that climbs out.
bool isSafeRelative(const QString& relative);

// True when the file's first bytes are those of a picture that a reader of
// the image library knows (JPEG, GIF, PNG, BMP, TIFF, PCX or icon).
bool isRecognisedPicture(int fd);
// Why a file is not read as a picture: it cannot be opened (the system's
// reason), is no regular file, or its first bytes are no picture's. Empty
// when it is one. Opens only a regular file, never through a link.
QString whyNotAPicture(const QString& realPath);
// Why a file named is not there.
QString notFoundText();
// Why a file judged earlier is not opened: it was written since.
QString changedText();
// Why a file could not be opened, for an error number of open or stat.
QString openFailure(int error);
// Why a file that was opened is not read as a picture (a damaged header, a
// reader's own reason): "cannot be read as a picture: <why>".
QString notAPictureText(const QString& why);
// Why an open picture is not read: more bytes, or more pixels by its header,
// than the readers accept; empty when it may be read.
QString tooLargeReason(int fd, qint64 size);

// True when `path` is `folder` or lies inside it (both clean and absolute).
bool isInside(const QString& path, const QString& folder);

// Size of a regular file, opened for reading only; nothing when it cannot be opened.
std::optional<qint64> measureFile(const QString& path);

// Totals as the wizard shows them.
QString totalSizeText(qint64 bytes); // "97Kb"; "97MB" and "9.7GB" where large
QString
downloadTimeText(qint64 bytes); // "0m 30s" at 3277 bytes a second (28.8K modem); "2h 5m", "3d 4h"
// A size in bytes for a message: "1,234 bytes", "12 MB".
QString sizeText(qint64 bytes);

class Site {
public:
  // Replaces the pages (kept sorted, letter case ignored) and rebuilds the
  // list. A page that cannot be read throws SiteError; the entries built
  // before it remain.
  void setPages(const QStringList& files);
  const QStringList& pages() const { return m_pages; }
  // The folder of the first page in sorted order, as chosen (a page chosen
  // through a link lies in the link's folder). Each page's image names are
  // taken relative to its own folder.
  QString baseDir() const { return m_baseDir; }
  // The folder the destination mirrors: the nearest one that holds the
  // pages and the images they name. It is the pages' folder, or a folder
  // above it that is neither the file-system root nor the home folder nor
  // above it; names that would need a higher one stay grey.
  QString root() const { return m_root; }
  // The folder the rows name the pages from: the base folder, or the root
  // where pages of several folders are named with their folders.
  QString pageNamesFolder() const { return m_pagesNamedFromRoot ? m_root : m_baseDir; }

  QList<Entry>& entries() { return m_entries; }
  const QList<Entry>& entries() const { return m_entries; }

  // Rebuilds the entries from the pages: per page its entry, then the values
  // of "background", "src" and "lowsrc"; a name listed already is not added
  // again. States are set by measureBase(true).
  void rebuild();
  // Removes the page of a page entry and rebuilds; false for other entries.
  bool removePage(int entryIndex);
  void clear();
  // A click on an entry: marked <-> unmarked; pages and unreadable entries stay.
  void toggle(int entryIndex);

  // Sum of the sizes in the base folder. Initial: every entry's state is set
  // anew (marked, page or unreadable); otherwise only marked images and
  // pages count and an entry that cannot be opened becomes unreadable.
  qint64 measureBase(bool initial);

  // The real path of the file an entry names; empty when it may not be read.
  QString sourcePath(const Entry& entry) const;
  // Opens the entry's file as it was judged when the list was built: no
  // link on its real path, the same file (device and inode), not too large,
  // and a picture by its bytes where only pictures are read. Not open (with
  // the reason) otherwise.
  OpenFile openSource(const Entry& entry) const;

private:
  void addPage(const QString& path);
  void addImage(const QString& folder, const QByteArray& value);
  void resolveNames();

  QStringList m_pages;
  QString m_baseDir;
  QString m_root;
  bool m_pagesNamedFromRoot = false;
  QList<Entry> m_entries;
  QSet<QByteArray> m_keys;
};

} // namespace slimwell
