#pragma once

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
  QString text;    // as listed: the page's file name, or two blanks and the image name
  QByteArray name; // image: the value as the page writes it; page: the file name
  QString path;    // page: its full path
  bool isPage = false;
  EntryState state = EntryState::Unmarked; // an image is marked once it has been measured
  QString note; // why an entry is grey, or why an image was copied but not busted

  // Set when the names are resolved (Site::rebuild):
  QString source; // the real path of its file, links followed; empty when it may not be read
  QString output; // its name under the mirrored root, "/"-separated; empty when it has none
  // Its real path lies outside the pages' own folder: it is read only while
  // its bytes are those of a picture.
  bool outsidePages = false;
  QString refused; // why its file may not be read at all (empty when it may)

  // The name trimmed, with "\" turned into "/".
  QString relativeName() const;
  // The name as the list compares it: names that differ in letter case are
  // different files here.
  QByteArray key() const;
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
// the image library knows (JPEG, GIF, PNG, BMP, TIFF, PCX or icon). Opens
// only a regular file, never through a link.
bool isRecognisedPicture(const QString& realPath);

// True when `path` is `folder` or lies inside it (both clean and absolute).
bool isInside(const QString& path, const QString& folder);

// Size of a regular file, opened for reading only; nothing when it cannot be opened.
std::optional<qint64> measureFile(const QString& path);

// Totals as the wizard shows them.
QString totalSizeText(qint64 bytes);    // "97Kb"
QString downloadTimeText(qint64 bytes); // "0m 30s" at 3277 bytes a second (28.8K modem)

class Site {
public:
  // Replaces the pages (kept sorted, letter case ignored) and rebuilds the
  // list. A page that cannot be read throws SiteError; the entries built
  // before it remain. Two pages with the same file name (from two folders)
  // would be rewritten to one name: they throw SiteError before anything
  // changes.
  void setPages(const QStringList& files);
  const QStringList& pages() const { return m_pages; }
  // The real folder of the first page in sorted order; every image name is
  // taken relative to it.
  QString baseDir() const { return m_baseDir; }
  // The folder the destination mirrors: the nearest one that holds the
  // pages and the images they name. It is the pages' folder, or a folder
  // above it that is neither the file-system root nor the home folder nor
  // above it; names that would need a higher one stay grey.
  QString root() const { return m_root; }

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
  QString pagePath(const Entry& pageEntry) const;
  // Whether the entry's file may be read now: a regular file, and a picture
  // by its bytes when it lies outside the pages' folder. Sets why not.
  bool mayRead(const Entry& entry, QString* why = nullptr) const;

private:
  void addPage(const QString& path);
  void addImage(const QByteArray& value);
  void resolveNames();

  QStringList m_pages;
  QString m_baseDir;
  QString m_root;
  QList<Entry> m_entries;
  QSet<QByteArray> m_keys;
};

} // namespace slimwell
