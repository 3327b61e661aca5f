#include "BustRun.h"

#include "FsPath.h"
#include "PageRewrite.h"
#include "PageScan.h"
#include "Recompress.h"
#include "platform/UserFiles.h"
#include "platform/WholeFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

namespace slimwell {

namespace {

QStringList sourcesOf(const Site& site)
{
  QStringList sources = site.pages();
  for (const Entry& e : site.entries())
    sources.append(site.sourcePath(e));
  return sources;
}

bool isJpgName(const QString& rel)
{
  const QString file = QFileInfo(rel).fileName();
  const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
  return dot >= 0 && file.mid(dot).compare(QLatin1String(".jpg"), Qt::CaseInsensitive) == 0;
}

// The recompressed file's relative name; "Replace Images" keeps a ".jpg"
// name, so the recompression replaces the copy.
// A suffix ("_2") tells apart pictures whose names would meet.
QString recompressedName(const QString& rel, Treatment treatment, const QString& suffix = {})
{
  if (treatment == Treatment::LowSrc)
    return replaceExtension(rel, suffix + QStringLiteral("_sm.jpg"));
  if (suffix.isEmpty() && isJpgName(rel))
    return rel;
  return replaceExtension(rel, suffix + QStringLiteral(".jpg"));
}

QString conflictNote(const QString& otherFile)
{
  return QStringLiteral("copied, not busted: %1 is another file of the site").arg(otherFile);
}

const QString kCannotOpen = QStringLiteral("the file cannot be opened");

// Loads an opened source through the codec. The readers open by name, so
// they get the descriptor's own name, read as a file of the source's
// extension: what they read is the file judged when it was opened, whatever
// has been put at its path since.
bool loadSource(const ImageCodec& codec, const OpenFile& source, Picture& picture, QString& error)
{
  const QString file = QFileInfo(source.path).fileName();
  const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
  return codec.loadAs(QStringLiteral("/proc/self/fd/%1").arg(source.fd()),
                      dot < 0 ? QString() : file.mid(dot), picture, error);
}

// A picture's pixels and encodes take megabytes each; by default each such
// block is mapped fresh from the system and its pages faulted in again for
// every picture, which costs as much as a good part of the encoding. Kept in
// the process's own heap, the blocks of one picture serve the next.
void keepPictureMemory()
{
  static std::once_flag once;
  std::call_once(once, [] {
    ::mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    ::mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  });
}

QString keptNote(qint64 size)
{
  return QStringLiteral("kept as it was (%1): no JPEG quality makes it smaller")
      .arg(sizeText(size));
}

QString originalFileMessage(const QString& path)
{
  return QStringLiteral("The busted files would replace your original file \"%1\". Please "
                        "choose another destination directory.")
      .arg(QDir::toNativeSeparators(path));
}

} // namespace

int sweepTemporaryFolders()
{
  // Only this user's, of processes no longer running (a killed wizard's),
  // with all in them; the link inside is removed, never followed.
  static const QRegularExpression pattern(QStringLiteral("slimwell_wizard-(\\d+)-[A-Za-z0-9]{6}"));
  return platform::UserFolder::openBytes(encodePath(QDir::tempPath())).sweep(pattern, true);
}

QString checkDestination(const Site& site, const QString& destination,
                         std::optional<Treatment> treatment)
{
  if (destination.isEmpty())
    return QString();
  const QFileInfo dest(destination);
  if ((dest.exists() && dest.canonicalFilePath() == QLatin1String("/")) ||
      QDir::cleanPath(dest.absoluteFilePath()) == QLatin1String("/") ||
      pathWhereItLeads(QDir::cleanPath(dest.absoluteFilePath())) == QLatin1String("/"))
    return rootRefusal();
  // The busted site mirrors the root: inside it the copies would mix with
  // the originals (and be mirrored again next time), and a folder holding
  // it gets the mirror beside the originals.
  if (!site.root().isEmpty()) {
    const QString lexical = QDir::cleanPath(dest.absoluteFilePath());
    const QString canonical = pathWhereItLeads(lexical);
    const QString rootReal = realPath(site.root()).isEmpty() ? site.root() : realPath(site.root());
    const auto within = [&](const QString& path, const QString& folder) {
      return isInside(path, folder) || isInside(path, site.root());
    };
    const QString root = QDir::toNativeSeparators(site.root());
    if (within(canonical, rootReal) || within(lexical, rootReal))
      return QStringLiteral("The busted files cannot be stored in \"%1\": it lies inside "
                            "\"%2\", the folder that holds your web pages and their pictures, "
                            "whose files the busted copies would mix with. Please choose a "
                            "destination directory outside \"%2\".")
          .arg(QDir::toNativeSeparators(destination), root);
    if (isInside(rootReal, canonical) || isInside(site.root(), lexical))
      return QStringLiteral("The busted files cannot be stored in \"%1\": it holds \"%2\", "
                            "the folder that holds your web pages and their pictures, and the "
                            "busted copies would lie among your original files. Please choose "
                            "a destination directory outside \"%2\".")
          .arg(QDir::toNativeSeparators(destination), root);
  }
  const Destination out(destination, sourcesOf(site));
  for (const Entry& e : site.entries()) {
    QStringList names;
    if (e.isPage) {
      names << e.output;
    } else if (e.state == EntryState::Marked && !e.output.isEmpty()) {
      names << e.output;
      if (treatment && *treatment != Treatment::Remove) {
        names << recompressedName(e.output, *treatment);
        if (*treatment == Treatment::LowSrc)
          names << recompressedName(e.output, Treatment::Replace);
      }
    }
    for (const QString& name : names) {
      WriteResult refusal;
      const QString path = out.resolve(name, &refusal);
      if (refusal.fault == WriteResult::DestinationFailed)
        return refusal.error;
      if (!path.isEmpty() && out.isSource(path))
        return originalFileMessage(path);
    }
  }
  return QString();
}

BustRun::BustRun(Site& site, const QString& destination, Treatment treatment, int thresholdKb,
                 const ImageCodec* codec)
    : m_site(site), m_treatment(treatment), m_limit(qint64(thresholdKb) * 1024), m_codec(codec),
      m_refusal(checkDestination(site, destination, treatment)),
      // A refused destination is not even made.
      m_dest(m_refusal.isEmpty() ? destination : QString(), sourcesOf(site))
{
  m_dest.setCancel(&m_cancel);
  if (!m_refusal.isEmpty()) {
    m_planStop = m_refusal;
    m_plan.resize(m_site.entries().size());
    return;
  }
  m_dest.removeLeftovers();
  planOutputs();
}

QString BustRun::copyPath(int entry) const
{
  return entry >= 0 && entry < m_plan.size() ? m_plan[entry].copy : QString();
}

QString BustRun::recompressedPath(int entry) const
{
  return entry >= 0 && entry < m_plan.size() ? m_plan[entry].recompressed : QString();
}

namespace {

QString recordText(const FileId& id, const QString& realPath)
{
  // The source itself, so that another site's picture of the same name is
  // told apart, and a copy of the destination still knows its files.
  return realPath.isEmpty() ? QString()
                            : QStringLiteral("%1:%2:").arg(id.dev).arg(id.ino) + realPath;
}

} // namespace

QString sourceRecord(const QString& realPath)
{
  struct stat st;
  if (::stat(encodePath(realPath).constData(), &st) != 0)
    return QString();
  return recordText(fileIdOf(st), realPath);
}

QString BustRun::recordOf(const Entry& e)
{
  return recordText(e.id, e.source);
}

bool BustRun::freeFor(const QString& path, const QString& record) const
{
  const auto claim = m_claimed.constFind(path);
  if (claim != m_claimed.constEnd())
    return *claim == record;
  return !madeFromAnother(path, record);
}

QString BustRun::pickName(Plan& p, const std::function<QString(const QString& suffix)>& name,
                          int from, QString& suffix)
{
  for (int n = from; n < 1000; ++n) {
    const QString s = n == 1 ? QString() : QStringLiteral("_%1").arg(n);
    WriteResult refusal;
    const QString path = m_dest.resolve(name(s), &refusal);
    if (path.isEmpty()) {
      p.refusal = refusal.error;
      if (refusal.fault == WriteResult::DestinationFailed && m_planStop.isEmpty())
        m_planStop = refusal.error;
      return QString();
    }
    if (freeFor(path, p.record)) {
      suffix = s;
      return path;
    }
  }
  p.refusal = QStringLiteral("every numbered name beside \"%1\" is taken")
                  .arg(QDir::toNativeSeparators(name(QString())));
  return QString();
}

void BustRun::planRecompressed(int i, int from)
{
  Plan& p = m_plan[i];
  p.recompressed.clear();
  p.suffix.clear();
  if (m_treatment == Treatment::Remove || m_site.entries()[i].isPage || p.copy.isEmpty())
    return;
  // Named after the picture, as the page names it; a ".jpg" under "Replace
  // Images" is the copy itself, under the copy's name.
  const QString& output = m_site.entries()[i].output;
  const QString& base =
      m_treatment == Treatment::Replace && isJpgName(output) ? p.copyName : output;
  p.recompressed = pickName(
      p, [&](const QString& s) { return recompressedName(base, m_treatment, s); }, from, p.suffix);
  if (p.recompressed.isEmpty())
    return;
  p.refusal.clear();
  if (m_site.entries()[i].state == EntryState::Marked)
    m_claimed.insert(p.recompressed, p.record);
}

void BustRun::planCopy(int i, int from)
{
  const Entry& e = m_site.entries()[i];
  Plan& p = m_plan[i];
  p.copy = pickName(
      p,
      [&](const QString& s) { return s.isEmpty() ? e.output : insertBeforeExtension(e.output, s); },
      from, p.copySuffix);
  p.copyName = p.copySuffix.isEmpty() ? e.output : insertBeforeExtension(e.output, p.copySuffix);
  if (p.copy.isEmpty())
    return;
  if (e.isPage || e.state == EntryState::Marked)
    m_claimed.insert(p.copy, p.record);
}

void BustRun::planOutputs()
{
  const QList<Entry>& entries = m_site.entries();
  m_plan.clear();
  m_plan.resize(entries.size());
  m_claimed.clear();
  // Every output keeps the name the site gives it unless a file this source
  // did not make lies there, or another output of the run takes it: then
  // it gets a number ("x_2.gif", "x_2_sm.jpg", "page_2.html") and the pages
  // name what they show by those numbers.
  for (int i = 0; i < entries.size(); ++i) {
    Plan& p = m_plan[i];
    p.source = m_site.sourcePath(entries[i]);
    p.record = recordOf(entries[i]);
    if (!entries[i].output.isEmpty())
      planCopy(i, 1);
  }
  for (int i = 0; i < entries.size(); ++i)
    planRecompressed(i, 1);
}

bool BustRun::madeFromAnother(const QString& path, const QString& record) const
{
  // Only what an earlier run made from this very source is replaced;
  // anything else there stays, and a page that an earlier run wrote keeps
  // showing the picture it was written with.
  const PathInfo info = pathInfo(path);
  if (!info.isLink && !info.exists)
    return false;
  return record.isEmpty() || info.isLink || m_dest.origin(path) != record;
}

WriteResult BustRun::writeOutput(int entry, bool recompressed,
                                 const std::function<WriteResult(const QString& path)>& write)
{
  for (;;) {
    QString path;
    {
      const std::lock_guard<std::mutex> lock(m_planMutex);
      path = recompressed ? m_plan[entry].recompressed : m_plan[entry].copy;
    }
    if (path.isEmpty())
      return {WriteResult::Refused, m_plan[entry].refusal};
    const WriteResult r = write(path);
    if (r.fault != WriteResult::Taken) {
      if (r) {
        const std::lock_guard<std::mutex> lock(m_planMutex);
        m_madePaths.insert(path);
      }
      return r;
    }
    // A file came to the name since the names were chosen: the next free number.
    const std::lock_guard<std::mutex> lock(m_planMutex);
    Plan& p = m_plan[entry];
    const bool both = p.recompressed == p.copy;
    const int next = (recompressed && !both ? p.suffix : p.copySuffix).mid(1).toInt() + 1;
    if (recompressed && !both) {
      planRecompressed(entry, std::max(next, 2));
    } else {
      planCopy(entry, std::max(next, 2));
      planRecompressed(entry, 1);
    }
    if ((recompressed ? p.recompressed : p.copy).isEmpty())
      return {WriteResult::Refused, r.error};
  }
}

QStringList BustRun::numberedOutputs() const
{
  QStringList lines;
  const QDir folder(m_dest.folder());
  const auto add = [&](const QString& made, const QString& plainName) {
    const QString plain = m_dest.folder() + QLatin1Char('/') + plainName;
    if (made.isEmpty() || made == plain || !m_madePaths.contains(made))
      return;
    const QString line = QStringLiteral("%1 (beside %2)")
                             .arg(QDir::toNativeSeparators(folder.relativeFilePath(made)),
                                  QDir::toNativeSeparators(plainName));
    if (!lines.contains(line))
      lines << line;
  };
  const QList<Entry>& entries = m_site.entries();
  for (int i = 0; i < entries.size(); ++i) {
    const QString& output = entries[i].output;
    if (output.isEmpty())
      continue;
    add(m_plan[i].copy, output);
    add(m_plan[i].recompressed, recompressedName(output, m_treatment));
  }
  return lines;
}

QStringList BustRun::takeNumberedOutputs()
{
  QStringList fresh;
  for (const QString& line : numberedOutputs()) {
    if (!m_numberedTold.contains(line))
      fresh << line;
  }
  m_numberedTold += fresh;
  return fresh;
}

void BustRun::note(int entry, const QString& text)
{
  m_site.entries()[entry].note = text;
}

void BustRun::fail(int entry, Trouble kind, const QString& text, const QString& error)
{
  note(entry, text);
  QStringList& list = kind == Trouble::Unread    ? m_unread
                      : kind == Trouble::LeftOut ? m_leftOut
                                                 : m_errors;
  const QString why = error.isEmpty() ? text : error;
  // One line a picture, as the closing box counts them: a picture refused
  // again (its copy, then its busted file) gets its line's second reason.
  int& last = m_lastFailed[int(kind)];
  if (last == entry && !list.isEmpty()) {
    list.last() += QStringLiteral("; ") + why;
    return;
  }
  last = entry;
  list.append(shownName(m_site.entries()[entry]) + QStringLiteral(": ") + why);
}

void BustRun::failWrite(int entry, const WriteResult& r)
{
  if (r.fault == WriteResult::SourceUnreadable)
    fail(entry, Trouble::Unread, r.error);
  else
    fail(entry, Trouble::LeftOut, QStringLiteral("not copied: ") + r.error);
}

QString BustRun::shownName(const Entry& entry)
{
  return entry.output.isEmpty() ? entry.text.trimmed() : QDir::toNativeSeparators(entry.output);
}

QStringList BustRun::takeErrors()
{
  return std::exchange(m_errors, {});
}

QStringList BustRun::takeUnread()
{
  return std::exchange(m_unread, {});
}

QStringList BustRun::takeLeftOut()
{
  return std::exchange(m_leftOut, {});
}

QStringList BustRun::takePagesNotWritten()
{
  return std::exchange(m_pagesNotWritten, {});
}

bool BustRun::stopOn(const WriteResult& result)
{
  if (result.fault != WriteResult::DestinationFailed)
    return false;
  if (m_stopError.isEmpty())
    m_stopError = result.error;
  return true;
}

QString BustRun::takeStopError()
{
  return std::exchange(m_stopError, {});
}

bool BustRun::copyEntry(int entry, OpenFile& source)
{
  const Plan& p = m_plan[entry];
  if (p.copy.isEmpty()) {
    fail(entry, Trouble::LeftOut, QStringLiteral("not copied: ") + p.refusal);
    return true;
  }
  const WriteResult r = writeOutput(
      entry, false, [&](const QString& path) { return m_dest.copy(source, path, p.record); });
  if (stopOn(r))
    return false;
  if (!r)
    failWrite(entry, r);
  else
    ++m_filesWritten;
  return true;
}

OpenFile BustRun::openSource(const Entry& entry) const
{
  // Run as root into another user's folder, a source is opened with that
  // user's rights: what the user may not read is not copied where the user
  // reads it.
  return platform::asFolderOwner(m_dest.folder(), [&] { return m_site.openSource(entry); });
}

bool BustRun::stoppedByPlan()
{
  if (m_planStop.isEmpty())
    return false;
  if (m_stopError.isEmpty())
    m_stopError = m_planStop;
  return true;
}

bool BustRun::autoProcess(int threads, const std::function<void(int entry)>& progress)
{
  m_imageIndex = 0;
  if (stoppedByPlan())
    return false;
  const QList<Entry>& entries = m_site.entries();
  // One job per output: names that lead to the same copy are done once.
  std::vector<int> jobs;
  QHash<QString, int> doneBy;
  std::vector<int> sameAs(entries.size(), -1);
  for (int i = 0; i < entries.size(); ++i) {
    if (entries[i].isPage || entries[i].state != EntryState::Marked)
      continue;
    const QString& copy = m_plan[i].copy;
    if (!copy.isEmpty() && doneBy.contains(copy)) {
      sameAs[i] = doneBy.value(copy);
      continue;
    }
    if (!copy.isEmpty())
      doneBy.insert(copy, i);
    jobs.push_back(i);
  }
  // The largest pictures first, so that no thread is left with a large one
  // while the others have nothing more to do.
  // Only an order is wanted here: stat opens nothing, so no picture is opened
  // before the worker has judged whether it may be read.
  std::vector<qint64> sizes(entries.size(), 0);
  for (int i : jobs) {
    struct stat st;
    if (::stat(encodePath(m_plan[i].source).constData(), &st) == 0 && S_ISREG(st.st_mode))
      sizes[std::size_t(i)] = qint64(st.st_size);
  }
  std::stable_sort(jobs.begin(), jobs.end(),
                   [&](int a, int b) { return sizes[std::size_t(a)] > sizes[std::size_t(b)]; });

  // What became of each picture, for its row and the closing lists: a
  // refused copy is told apart from what became of its busted file.
  struct Outcome {
    QString note;
    QString error;
    Trouble kind = Trouble::StillLarge;
    QString copyRefused; // the row's text when the destination refused its copy
  };
  std::vector<Outcome> outcomes(entries.size());
  std::vector<char> wrote(entries.size(), 0);
  std::atomic<std::size_t> next{0};
  // A destination that cannot be written stops the run: the first such
  // error is kept, and no picture is begun after it.
  std::mutex stopMutex;
  std::atomic<bool> stopped{false};
  auto stop = [&](const WriteResult& r) {
    if (r.fault != WriteResult::DestinationFailed)
      return false;
    const std::lock_guard<std::mutex> lock(stopMutex);
    stopped = true;
    stopOn(r);
    return true;
  };
  auto work = [&]() {
    for (;;) {
      const std::size_t j = next.fetch_add(1);
      if (j >= jobs.size() || stopped)
        return;
      if (m_cancel) {
        stop({WriteResult::DestinationFailed, cancelledText()});
        return;
      }
      const int i = jobs[j];
      const Plan& p = m_plan[i];
      Outcome& out = outcomes[std::size_t(i)];
      const auto trouble = [&](Trouble kind, const QString& note, const QString& error = {}) {
        out.kind = kind;
        out.note = note;
        out.error = error.isEmpty() ? note : error;
      };
      // Opened as judged when the list was read: no link put in since, the
      // same file, not too large.
      OpenFile source = openSource(entries[i]);
      if (!source) {
        trouble(troubleOf(source), source.error.isEmpty() ? kCannotOpen : source.error);
        continue;
      }
      const std::optional<qint64> size = source.size;
      if (p.copy.isEmpty()) {
        trouble(Trouble::LeftOut, QStringLiteral("not copied: ") + p.refusal);
        continue;
      }
      const bool above = *size > m_limit;
      // A picture to be busted is read first: a file that only begins like
      // a picture is told apart and not copied.
      Picture picture;
      if (above && !p.recompressed.isEmpty() && m_codec) {
        if (progress)
          progress(i);
        QString error;
        if (!loadSource(*m_codec, source, picture, error)) {
          trouble(Trouble::Unread, notAPictureText(error));
          continue;
        }
      }
      WriteResult w = writeOutput(
          i, false, [&](const QString& path) { return m_dest.copy(source, path, p.record); });
      if (stop(w))
        return;
      if (w.fault == WriteResult::SourceUnreadable) {
        trouble(Trouble::Unread, w.error);
        continue;
      }
      if (!w)
        out.copyRefused = QStringLiteral("not copied: ") + w.error;
      else
        ++m_filesWritten;
      if (!above)
        continue;
      if (!m_codec) {
        trouble(Trouble::StillLarge, QStringLiteral("not busted: no picture codec"),
                QStringLiteral("no picture codec"));
        continue;
      }
      if (p.recompressed.isEmpty()) {
        trouble(Trouble::LeftOut, QStringLiteral("not busted: ") + p.refusal);
        continue;
      }
      const RecompressResult r = recompressToLimit(*m_codec, picture, m_limit, &m_cancel);
      if (r.cancelled && stop({WriteResult::DestinationFailed, cancelledText()}))
        return;
      if (!r.ok) {
        trouble(Trouble::StillLarge, QStringLiteral("not busted: ") + r.error, r.error);
        continue;
      }
      if (!r.underLimit && r.jpeg.size() >= *size) {
        // No quality makes it smaller: its copy is the picture, as the
        // manual run keeps it.
        trouble(Trouble::StillLarge, keptNote(*size));
        continue;
      }
      // The same picture: readable by no one more than its source.
      w = writeOutput(i, true, [&](const QString& path) {
        return m_dest.write(path, r.jpeg, source.mode, p.record);
      });
      if (stop(w))
        return;
      if (!w) {
        trouble(Trouble::LeftOut, QStringLiteral("not busted: ") + w.error);
        continue;
      }
      wrote[i] = 1;
      if (p.recompressed != p.copy)
        ++m_filesWritten;
      if (!r.underLimit) {
        // Kept at quality 5, but the picture is not what was asked for.
        trouble(Trouble::StillLarge,
                QStringLiteral("busted at quality 5, still above the threshold"),
                QStringLiteral("still above the threshold at quality 5 (%1)")
                    .arg(sizeText(r.jpeg.size())));
      }
    }
  };

  keepPictureMemory();
  int count = threads > 0 ? threads : int(std::thread::hardware_concurrency());
  count = std::max(1, std::min<int>(count, int(jobs.size())));
  m_dest.beginBatch();
  std::vector<std::thread> pool;
  for (int t = 1; t < count; ++t)
    pool.emplace_back(work);
  work();
  for (std::thread& t : pool)
    t.join();
  QString syncError;
  if (!m_dest.endBatch(&syncError) && !stopped) {
    stopped = true;
    stopOn({WriteResult::DestinationFailed, syncError});
  }

  for (int i = 0; i < entries.size(); ++i) {
    const int from = sameAs[i] >= 0 ? sameAs[i] : i;
    const Outcome& out = outcomes[std::size_t(from)];
    if (!out.copyRefused.isEmpty())
      fail(i, Trouble::LeftOut, out.copyRefused);
    if (!out.error.isEmpty()) {
      fail(i, out.kind, out.note, out.error);
      // The row tells both.
      if (!out.copyRefused.isEmpty())
        note(i, out.copyRefused + QStringLiteral("; ") + out.note);
    }
    if (from != i) {
      // Names that led to the same copy have its final names.
      m_plan[i].copy = m_plan[from].copy;
      m_plan[i].copyName = m_plan[from].copyName;
      m_plan[i].copySuffix = m_plan[from].copySuffix;
      m_plan[i].recompressed = m_plan[from].recompressed;
      m_plan[i].suffix = m_plan[from].suffix;
    }
    if (wrote[from] && m_plan[i].recompressed == m_plan[from].recompressed)
      m_written.insert(i, m_plan[from].recompressed);
  }
  m_imageIndex = int(entries.size());
  return !stopped;
}

std::optional<BustRun::Shown> BustRun::advance()
{
  if (stoppedByPlan())
    return std::nullopt;
  const QList<Entry>& entries = m_site.entries();
  while (m_imageIndex < entries.size()) {
    const int i = m_imageIndex++;
    const Entry& e = entries[i];
    if (e.isPage || e.state != EntryState::Marked)
      continue;
    const Plan& p = m_plan[i];
    OpenFile source = openSource(e);
    if (!source) {
      fail(i, troubleOf(source), source.error.isEmpty() ? kCannotOpen : source.error);
      continue;
    }
    const std::optional<qint64> size = source.size;
    std::optional<Shown> shown;
    if (*size > m_limit) {
      QString error;
      Shown s;
      if (p.recompressed.isEmpty()) {
        if (!p.copy.isEmpty()) // else the copy below tells why
          fail(i, Trouble::LeftOut, QStringLiteral("not busted: ") + p.refusal);
      } else if (!m_codec) {
        fail(i, Trouble::StillLarge, QStringLiteral("not busted: no picture codec"),
             QStringLiteral("no picture codec"));
      } else if (!loadSource(*m_codec, source, s.picture, error)) {
        // Only begins like a picture: told apart and not copied.
        fail(i, Trouble::Unread, notAPictureText(error));
        continue;
      } else {
        s.entry = i;
        s.size = *size;
        shown = std::move(s);
      }
    }
    if (!copyEntry(i, source)) {
      m_imageIndex = i; // the next step tries this entry again
      return std::nullopt;
    }
    if (shown) {
      m_shown = i;
      return shown;
    }
  }
  return std::nullopt;
}

BustRun::Compressed BustRun::compress(int quality)
{
  Compressed c;
  const int i = m_shown;
  if (i < 0 || i >= m_plan.size() || m_plan[i].recompressed.isEmpty() || !m_codec) {
    c.error = QStringLiteral("No image is shown.");
    return c;
  }
  const Plan& p = m_plan[i];
  Picture picture;
  QByteArray jpeg;
  OpenFile source = openSource(m_site.entries()[i]);
  QString error = source.error;
  if (!source || !loadSource(*m_codec, source, picture, error) ||
      !m_codec->encodeJpeg(picture, quality, jpeg, error)) {
    note(i, QStringLiteral("not busted: ") + error);
    // Said in a box of its own: it names the picture it is about.
    const QString name = shownName(m_site.entries()[i]);
    c.error = source ? name + QStringLiteral(": ") + error : name + QLatin1Char(' ') + error;
    return c;
  }
  const WriteResult w = writeOutput(i, true, [&](const QString& path) {
    return m_dest.write(path, jpeg, source.mode, p.record);
  });
  if (!w) {
    // Told at once; the image stays shown, so the slider can try again.
    c.error = w.error;
    if (w.fault != WriteResult::DestinationFailed)
      note(i, QStringLiteral("not busted: ") + c.error);
    return c;
  }
  if (!m_written.contains(i))
    ++m_filesWritten;
  m_written.insert(i, p.recompressed);
  m_site.entries()[i].note.clear();
  if (!m_codec->decodeJpeg(jpeg, c.picture, c.error))
    return c;
  c.ok = true;
  c.size = jpeg.size();
  return c;
}

bool BustRun::dropLarger()
{
  const int i = m_shown;
  if (i < 0 || i >= m_plan.size() || !m_written.contains(i))
    return true;
  const Plan& p = m_plan[i];
  WriteResult r;
  if (m_treatment == Treatment::LowSrc)
    r = m_dest.remove(p.recompressed, p.record); // a low-source picture no smaller than its picture
  else if (p.recompressed == p.copy)
    r = copySource(i, p.copy); // the copy of a ".jpg" source holds the source again
  else
    return true;
  if (stopOn(r))
    return false;
  if (!r) {
    failWrite(i, r);
    return true;
  }
  m_written.remove(i);
  return true;
}

bool BustRun::copyUnchanged()
{
  if (!dropLarger())
    return false;
  const int i = m_shown;
  if (i < 0 || i >= m_plan.size() || m_plan[i].copy.isEmpty())
    return true;
  const Plan& p = m_plan[i];
  // With "Replace Images" the name planned for its ".jpg" (numbered where
  // the plain one is taken).
  const QString target = m_treatment == Treatment::Replace && !p.recompressed.isEmpty()
                             ? p.recompressed
                         : isJpgName(p.copy) ? p.copy
                                             : replaceExtension(p.copy, QStringLiteral(".jpg"));
  if (target == p.copy)
    return true; // the copy holds the source
  bool taken = madeFromAnother(target, p.record);
  for (int j = 0; j < m_plan.size() && !taken; ++j)
    taken = j != i && (m_plan[j].copy == target || m_plan[j].recompressed == target);
  if (taken) {
    fail(i, Trouble::LeftOut, conflictNote(QDir(m_dest.folder()).relativeFilePath(target)));
    return true;
  }
  const bool planned = target == p.recompressed;
  const WriteResult r =
      planned ? writeOutput(i, true, [&](const QString& path) { return copySource(i, path); })
              : copySource(i, target);
  if (stopOn(r))
    return false;
  if (!r) {
    failWrite(i, r);
    return true;
  }
  if (planned)
    m_written.insert(i, p.recompressed);
  return true;
}

WriteResult BustRun::copySource(int entry, const QString& target)
{
  OpenFile source = openSource(m_site.entries()[entry]);
  if (!source)
    return {source.leftOut ? WriteResult::Refused : WriteResult::SourceUnreadable,
            source.error.isEmpty() ? kCannotOpen : source.error};
  return m_dest.copy(source, target, m_plan[entry].record);
}

QByteArray BustRun::rewrite(const QByteArray& page, const QString& folder) const
{
  QHash<QByteArray, int> byKey;
  const QList<Entry>& entries = m_site.entries();
  for (int i = 0; i < entries.size(); ++i) {
    if (!entries[i].isPage && !byKey.contains(entries[i].key()))
      byKey.insert(entries[i].key(), i);
  }
  const auto entryOf = [&](const QByteArray& value) {
    return byKey.value(imageKey(folder, value), -1);
  };
  // A copy with a numbered name is named by it, as the page writes the name.
  const auto numbered = [&](int i, const QByteArray& value) {
    return i < 0 || m_plan[i].copySuffix.isEmpty()
               ? value
               : insertBeforeExtension(value, m_plan[i].copySuffix.toUtf8());
  };
  return rewritePage(
      page, m_treatment,
      [&](const QByteArray& src) -> QByteArray {
        const int i = entryOf(src);
        if (i < 0 || !m_written.contains(i))
          return QByteArray();
        // From this page's own name for the picture: the entry's name may be
        // another page's, from another folder.
        return replaceExtension(src.trimmed(), m_plan[i].suffix.toUtf8() + "_sm.jpg");
      },
      [&](const QByteArray& value) -> QByteArray {
        const int i = entryOf(value);
        if (i < 0 || m_plan[i].copySuffix.isEmpty() || entries[i].state != EntryState::Marked)
          return QByteArray();
        // Named by its number only where that file is its copy: one left out
        // (changed since the list was read, refused) is not there.
        const QString& copy = m_plan[i].copy;
        if (!m_madePaths.contains(copy) &&
            !(pathInfo(copy).exists && !madeFromAnother(copy, m_plan[i].record)))
          return QByteArray();
        return numbered(i, value);
      });
}

void BustRun::rewritePages()
{
  if (stoppedByPlan())
    throw SiteError(takeStopError().toStdString());
  m_dest.beginBatch();
  const QList<Entry>& entries = m_site.entries();
  for (int i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (!e.isPage)
      continue;
    // Read as judged when the list was read: a link or another file put in
    // since is refused, and named with the reason; the other pages are
    // written all the same.
    OpenFile file = openSource(e);
    QByteArray text;
    if (!file || !file.readAll(text, platform::maxWholeFileSize)) {
      m_pagesNotWritten.append(shownName(e) + QStringLiteral(": ") + file.error);
      continue;
    }
    // Its times may be set back: the bytes are what was scanned.
    if (!e.digest.isEmpty() &&
        QCryptographicHash::hash(text, QCryptographicHash::Sha256) != e.digest) {
      m_pagesNotWritten.append(shownName(e) + QStringLiteral(": ") + changedText());
      continue;
    }
    // The destination's checks name what keeps the page from being written.
    // The same page: readable by no one more than its source.
    const QByteArray rewritten = rewrite(text, e.dir);
    const WriteResult w = writeOutput(i, false, [&](const QString& path) {
      return m_dest.write(path, rewritten, file.mode, m_plan[i].record);
    });
    if (w.fault == WriteResult::DestinationFailed) {
      m_dest.endBatch();
      throw SiteError(w.error.toStdString());
    }
    if (!w)
      m_pagesNotWritten.append(shownName(e) + QStringLiteral(": ") + w.error);
  }
  QString syncError;
  if (!m_dest.endBatch(&syncError))
    throw SiteError(syncError.toStdString());
}

qint64 BustRun::measureDestination()
{
  qint64 total = 0;
  if (m_treatment == Treatment::Remove) {
    for (int i = 0; i < m_site.entries().size(); ++i) {
      const QString path = m_site.entries()[i].isPage ? m_plan[i].copy : QString();
      if (const std::optional<qint64> size = path.isEmpty() ? std::nullopt : measureFile(path))
        total += *size;
    }
    return total;
  }
  QList<Entry>& entries = m_site.entries();
  for (int i = 0; i < entries.size(); ++i) {
    Entry& e = entries[i];
    const QString path = m_written.value(i, m_plan[i].copy);
    const std::optional<qint64> size = path.isEmpty() ? std::nullopt : measureFile(path);
    if (!size)
      e.state = EntryState::Unreadable;
    else if (e.state == EntryState::Marked || e.state == EntryState::Page)
      total += *size;
  }
  return total;
}

} // namespace slimwell
