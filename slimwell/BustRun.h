#pragma once

#include "Codec.h"
#include "Destination.h"
#include "Site.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

// One run of the wizard over a site: copies and recompressions of the marked
// images into the destination folder (automatic or by hand), the rewritten
// pages, and the size of what was written.
namespace slimwell {

// What may keep a destination from being used: it is the pages' own folder,
// or one of its outputs would replace a page or image of the site. The
// recompressed names are checked only when the treatment is known. Empty
// when the destination is fine.
QString checkDestination(const Site& site, const QString& destination,
                         std::optional<Treatment> treatment = std::nullopt);

// What an output of the wizard records of the source it was made from:
// the file itself (device, inode, real path), so that no other source's
// output is taken for its own.
QString sourceRecord(const QString& realPath);

// Removes the temporary folders that killed wizards of this user left
// (earlier versions read pictures through a link in one); how many.
int sweepTemporaryFolders();

class BustRun {
public:
  // A destination that checkDestination refuses is refused here as well:
  // nothing is made or written, and every step stops with that refusal.
  BustRun(Site& site, const QString& destination, Treatment treatment, int thresholdKb,
          const ImageCodec* codec);

  Treatment treatment() const { return m_treatment; }
  // An image is above the threshold when it is larger than this many bytes.
  qint64 limit() const { return m_limit; }

  // Output names of an entry (absolute; empty when the name is unsafe).
  QString copyPath(int entry) const;
  QString recompressedPath(int entry) const;

  // The automatic run: every marked image is copied; one above the
  // threshold is recompressed down to it from its source. Several pictures
  // are done at once (threads 0: one per processor); progress is called,
  // from any thread, with the entry being recompressed. False when the
  // destination could not be written (takeStopError tells why); the
  // pictures begun are finished, no other is begun.
  bool autoProcess(int threads = 0, const std::function<void(int entry)>& progress = {});

  // The manual run. advance() copies marked images from imageIndex on and
  // stops after the first one above the threshold, which it returns for the
  // slider; nothing when the list is done, or when the destination could
  // not be written (takeStopError tells why; imageIndex then names the entry
  // that failed, so the next advance tries it again).
  struct Shown {
    int entry = -1;
    qint64 size = 0;
    Picture picture;
  };
  std::optional<Shown> advance();
  int imageIndex() const { return m_imageIndex; }
  // The entry advance() showed last; -1 before.
  int shownEntry() const { return m_shown; }
  // Recompresses the shown image from its source at one quality and writes
  // it; the result as read back.
  struct Compressed {
    bool ok = false;
    qint64 size = 0;
    Picture picture;
    QString error;
  };
  Compressed compress(int quality);
  // The shown image was not made smaller: a low-source picture the slider
  // wrote for it is removed, and with "Replace Images" the copy of a ".jpg"
  // source holds the source again. False when the destination could not be
  // written.
  bool dropLarger();
  // Also for an image not made smaller, when it is not the last shown:
  // dropLarger, then its source goes to its copy's name with the extension
  // ".jpg".
  bool copyUnchanged();

  // Why the destination could not be written, since the last call; empty
  // when it could.
  QString takeStopError();

  // Writes every page, rewritten for the treatment, into the destination.
  // A page that cannot be read as it was judged, or whose name is refused,
  // is left out (takePagesNotWritten tells why) and the others are written.
  // Throws SiteError when the destination cannot be written; the pages
  // before it are written.
  void rewritePages();
  // Pages left out by rewritePages since the last call, one line each
  // ("name: why").
  QStringList takePagesNotWritten();
  // Files this run wrote into the destination (copies and recompressed
  // pictures, a file written twice counted once; pages not counted).
  int filesWritten() const { return m_filesWritten; }
  // A page's text rewritten; its names are those of a page in `folder`.
  QByteArray rewrite(const QByteArray& page, const QString& folder) const;

  // Asks a run in progress (on another thread) to stop: the picture being
  // done stops between encodes or within its copy, leaves no part file, and
  // the run ends with cancelledText() as its stop error.
  void cancel() { m_cancel = true; }
  bool cancelled() const { return m_cancel; }

  // What the results page shows: the rewritten pages and, per marked image,
  // its recompressed file when this run wrote one, else its copy. After
  // "Remove all images" the pages only. An entry whose file cannot be opened
  // becomes unreadable.
  qint64 measureDestination();

  // Pictures still above the threshold (no quality made them smaller, still
  // above at quality 5, not recompressed), since the last call, one line
  // each ("name: what went wrong"); their rows say so too.
  QStringList takeErrors();
  // Pictures that could not be opened or read as pictures, since the last
  // call, one line each; nothing of them is in the destination.
  QStringList takeUnread();
  // Pictures refused or left out, since the last call, one line each: the
  // destination refused a file of theirs ("name: not copied: why", "name:
  // not busted: why"), or their source was not opened by the rule (changed,
  // replaced or a link since the list was read, too large).
  QStringList takeLeftOut();
  // How an entry is named in messages and lists: its name under the
  // mirrored root (a page with its folder: "en/bind.html"), or as listed
  // where it has none.
  static QString shownName(const Entry& entry);

  // Outputs this run wrote under a numbered name, because a file it did not
  // make from the same source held the plain one, one line each
  // ("images/a_2.gif (beside images/a.gif)").
  QStringList numberedOutputs() const;
  // Those not taken before.
  QStringList takeNumberedOutputs();

  // Entries whose recompressed file this run wrote.
  const QHash<int, QString>& written() const { return m_written; }
  const Destination& destination() const { return m_dest; }

private:
  struct Plan {
    QString source;
    QString record;     // what its outputs carry to tell they were made from it
    QString copy;       // a page: the rewritten page
    QString copyName;   // the copy's name under the mirrored root
    QString copySuffix; // tells the copy's name apart from a file it did not make ("_2")
    QString recompressed;
    QString suffix;  // tells the recompressed name apart from another file's ("_2")
    QString refusal; // why the destination refused its copy or recompressed name
  };
  static QString recordOf(const Entry& entry);
  void planOutputs();
  // The first name from number `from` on that no other source holds or
  // claims; empty (with the refusal) when there is none.
  QString pickName(Plan& p, const std::function<QString(const QString& suffix)>& name, int from,
                   QString& suffix);
  void planCopy(int entry, int from);
  void planRecompressed(int entry, int from);
  bool freeFor(const QString& path, const QString& record) const;
  // Writes an entry's copy (or page) or recompressed file by `write`; a
  // name taken meanwhile moves it to the next free number.
  WriteResult writeOutput(int entry, bool recompressed,
                          const std::function<WriteResult(const QString& path)>& write);
  // Which closing list a picture's trouble goes to.
  enum class Trouble { StillLarge, LeftOut, Unread };
  // Whose fault a source not opened is.
  static Trouble troubleOf(const OpenFile& source)
  {
    return source.leftOut ? Trouble::LeftOut : Trouble::Unread;
  }
  void note(int entry, const QString& text);
  // The row says `text`; the closing list says `error` (the same where none
  // is given).
  void fail(int entry, Trouble kind, const QString& text, const QString& error = {});
  // A copy the destination refused, or whose source could not be read.
  void failWrite(int entry, const WriteResult& r);
  // False (and the run stops) when the destination could not be written.
  bool copyEntry(int entry, OpenFile& source);
  // Copies an entry's source, opened as judged, to a name of the destination.
  WriteResult copySource(int entry, const QString& target);
  bool stopOn(const WriteResult& result);
  // The entry's source opened as judged, with the rights of the destination's owner.
  OpenFile openSource(const Entry& entry) const;
  // True (and the stop error set) when planning found a fault of the destination.
  bool stoppedByPlan();
  // True when a file lies at `path` that the wizard did not make from the
  // source whose record is `record`.
  bool madeFromAnother(const QString& path, const QString& record) const;

  Site& m_site;
  Treatment m_treatment;
  qint64 m_limit;
  const ImageCodec* m_codec;
  QString m_refusal; // why the destination may not be used at all
  Destination m_dest;
  QList<Plan> m_plan;
  QHash<QString, QString> m_claimed; // output path -> record of what this run puts there
  QSet<QString> m_madePaths;         // outputs written
  QStringList m_numberedTold;        // numbered outputs taken already
  mutable std::mutex m_planMutex;    // the plan, while threads write
  QHash<int, QString> m_written;
  QStringList m_errors;
  QStringList m_unread;
  QStringList m_leftOut;
  int m_lastFailed[3] = {-1, -1, -1}; // the entry of each list's last line, by Trouble
  QStringList m_pagesNotWritten;
  std::atomic<int> m_filesWritten{0};
  QString m_stopError;
  QString m_planStop; // a fault of the destination found while planning
  int m_imageIndex = 0;
  int m_shown = -1;
  std::atomic<bool> m_cancel{false};
};

} // namespace slimwell
