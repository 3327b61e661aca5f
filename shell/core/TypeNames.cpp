#include "TypeNames.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QMimeDatabase>
#include <QMutex>
#include <QStandardPaths>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fnmatch.h>

namespace shell {

namespace {

bool isWildcard(char c)
{
  return c == '*' || c == '?' || c == '[';
}

bool hasWildcard(const QByteArray& s)
{
  return std::any_of(s.begin(), s.end(), isWildcard);
}

// The number of characters a pattern without "*" matches ("[a-z]" is one).
qsizetype fixedLength(const QByteArray& p)
{
  qsizetype n = 0;
  for (qsizetype i = 0; i < p.size(); ++i, ++n)
    if (p[i] == '[') {
      const qsizetype close = p.indexOf(']', i + 2);
      if (close < 0)
        return -1;
      i = close;
    }
  return n;
}

// The longest run of plain characters of a pattern: a name without it
// cannot match.
QByteArray longestRun(const QByteArray& p)
{
  QByteArray best, run;
  for (qsizetype i = 0; i < p.size(); ++i) {
    if (isWildcard(p[i])) {
      if (run.size() > best.size())
        best = run;
      run.clear();
      if (p[i] == '[') {
        const qsizetype close = p.indexOf(']', i + 2);
        i = close < 0 ? p.size() : close;
      }
      continue;
    }
    run += p[i];
  }
  return run.size() > best.size() ? run : best;
}

QByteArray asciiLower(const QByteArray& s)
{
  QByteArray out = s;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Asking the MIME database matches a name against every glob (microseconds
// a name, the bulk of a first sort by type), and a type's comment is read
// from its definition on disk at every request. Most names match only a
// plain "*.ext" glob, so their type follows from the extension: those are
// asked once per extension. A name that some other glob could match (a
// whole name such as "Makefile", a longer ending such as "*.tar.gz", a
// pattern such as "README*") is asked for itself. The globs come from the
// shared-mime-info folders the database reads; when they cannot all be
// read, every name is asked for itself.
class TypeNameCache {
  struct Pattern {
    QByteArray glob;
    QByteArray run;        // a name without it cannot match
    qsizetype length = -1; // "*" and a fixed number of characters: that number
  };
  struct Extension {
    bool alone = false;         // only "*.ext" globs and byName can match
    std::vector<size_t> byName; // patterns to check for each name
    QString comment;            // asked for the first name with it
  };

public:
  QString typeName(const QByteArray& fileName, bool folder)
  {
    QMutexLocker lock(&m_mutex);
    if (folder)
      return comment(QStringLiteral("inode/directory"));
    loadGlobs();
    const qsizetype dot = fileName.lastIndexOf('.');
    if (!m_usable || dot <= 0 || dot == fileName.size() - 1)
      return askComment(fileName);
    // Names are compared lower-cased (the globs are too); other than ASCII
    // that is left to the database.
    const bool ascii = std::all_of(fileName.begin(), fileName.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii)
      return askComment(fileName);
    const QByteArray ext = fileName.mid(dot + 1); // as it is: some globs tell case
    auto it = m_byExtension.find(ext);
    if (it == m_byExtension.end())
      it = m_byExtension.emplace(ext, extension(asciiLower(ext))).first;
    Extension& e = it->second;
    if (!e.alone || otherGlobsMayMatch(asciiLower(fileName), e))
      return askComment(fileName);
    if (e.comment.isNull())
      e.comment = askComment(fileName);
    return e.comment;
  }

private:
  QString askComment(const QByteArray& fileName)
  {
    const QString mime =
        m_db.mimeTypeForFile(QFile::decodeName(fileName), QMimeDatabase::MatchExtension).name();
    return comment(mime);
  }

  QString comment(const QString& mime)
  {
    auto it = m_comments.constFind(mime);
    if (it == m_comments.constEnd())
      it = m_comments.insert(mime, m_db.mimeTypeForName(mime).comment());
    return *it;
  }

  // Whether only plain "*.ext" globs can match a name ending in ".ext"
  // besides the patterns left to check name by name.
  Extension extension(const QByteArray& ext) const
  {
    Extension e;
    const QByteArray tail = '.' + ext;
    for (const QByteArray& ending : m_endings)
      if (ending.size() > tail.size() && ending.endsWith(tail))
        return e; // "*.tar.gz" reaches past ".gz"
    for (size_t i = 0; i < m_patterns.size(); ++i) {
      const Pattern& p = m_patterns[i];
      if (p.length < 0 || p.length > tail.size())
        e.byName.push_back(i); // the name decides
      else if (fnmatch(p.glob.constData(), tail.constData(), 0) == 0)
        return e; // the extension decides, such as "*.[1-9]" for "1"
    }
    e.alone = true;
    return e;
  }

  bool otherGlobsMayMatch(const QByteArray& lower, const Extension& e) const
  {
    if (m_wholeNames.count(lower))
      return true;
    for (const QByteArray& start : m_starts)
      if (lower.startsWith(start))
        return true;
    for (size_t i : e.byName) {
      const Pattern& p = m_patterns[i];
      if (lower.contains(p.run) && fnmatch(p.glob.constData(), lower.constData(), 0) == 0)
        return true;
    }
    return false;
  }

  void loadGlobs()
  {
    if (m_loaded)
      return;
    m_loaded = true;
    const QStringList caches = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
                                                         QStringLiteral("mime/mime.cache"));
    const QStringList globs = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation,
                                                        QStringLiteral("mime/globs2"));
    // Every folder the database reads must show its globs.
    if (globs.isEmpty() || globs.size() < caches.size())
      return;
    for (const QString& path : globs) {
      QFile f(path);
      if (!f.open(QIODevice::ReadOnly))
        return;
      while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
          continue;
        // weight:type:pattern[:flags]
        const QList<QByteArray> fields = line.split(':');
        if (fields.size() < 3)
          continue;
        const QByteArray glob = asciiLower(fields[2]);
        if (!std::all_of(glob.begin(), glob.end(),
                         [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
          return; // beyond these simple checks: ask the database for every name
        addGlob(glob);
      }
    }
    m_usable = true;
  }

  // Lower-cased, so a glob that tells case is checked more widely than it
  // matches: that only sends more names to the database.
  void addGlob(const QByteArray& glob)
  {
    if (glob.isEmpty())
      return;
    if (!hasWildcard(glob)) {
      m_wholeNames.insert(glob);
      return;
    }
    const QByteArray rest = glob.mid(1);
    if (glob.startsWith('*') && !rest.contains('*')) {
      if (!hasWildcard(rest)) {
        if (!(rest.startsWith('.') && rest.lastIndexOf('.') == 0 && rest.size() > 1))
          m_endings.append(rest); // not a plain "*.ext"
        return;
      }
      const qsizetype length = fixedLength(rest);
      if (length >= 0) {
        // Decided by the extension when it is at least as long, else by the name.
        m_patterns.push_back(Pattern{glob, longestRun(glob), length});
        return;
      }
    }
    qsizetype literal = 0;
    while (literal < glob.size() && !isWildcard(glob[literal]))
      ++literal;
    if (literal > 0)
      m_starts.append(glob.left(literal));
    else
      m_patterns.push_back(Pattern{glob, longestRun(glob), -1});
  }

  QMutex m_mutex;
  QMimeDatabase m_db;
  bool m_loaded = false;
  bool m_usable = false;
  std::unordered_set<QByteArray, BytesHash> m_wholeNames;
  QList<QByteArray> m_endings;
  QList<QByteArray> m_starts;
  std::vector<Pattern> m_patterns;
  std::unordered_map<QByteArray, Extension, BytesHash> m_byExtension;
  QHash<QString, QString> m_comments; // MIME type name -> comment
};

} // namespace

QString typeNameOf(const QByteArray& fileName, bool folder)
{
  static TypeNameCache cache;
  return cache.typeName(fileName, folder);
}

} // namespace shell
