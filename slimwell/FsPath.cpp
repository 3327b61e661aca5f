/*
 * Carries file names as bytes through QString and back, and asks the system about them. decodePath
 * and encodePath undo each other: a byte that starts no valid UTF-8 sequence becomes one
 * character, kRawBase plus the byte, and encodePath turns exactly those characters back into their
 * bytes. Every helper here encodes its path first, so such names reach lstat, stat, realpath,
 * readlink and open unchanged.
 */
#include "FsPath.h"

#include "platform/ReadWalk.h"
#include "platform/ShownText.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace slimwell {

namespace {

constexpr char16_t kRawBase = 0xDC00;

// One of the characters that carry a byte that is no UTF-8.
bool isRawByte(char16_t u)
{
  // Only U+DC80 to U+DCFF count as carried bytes; encodePath hands any other character to toUtf8.
  return u >= kRawBase + 0x80 && u <= kRawBase + 0xFF;
}

} // namespace

QString decodePath(const QByteArray& bytes)
{
  QString out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype n = bytes.size();
  qsizetype run = 0; // start of the current valid run
  // Valid sequences are only skipped. At a bad byte, the run before it is decoded in one piece and
  // the byte is appended as a raw character: for 6C 61 74 E9 6E, "lat" is decoded, E9 becomes
  // U+DCE9, and the run restarts at the 6E.
  qsizetype i = 0;
  while (i < n) {
    char32_t code = 0;
    const int len = platform::utf8Sequence(bytes, i, code);
    if (len > 0) {
      i += len;
      continue;
    }
    out += QString::fromUtf8(bytes.constData() + run, i - run);
    out += QChar(char16_t(kRawBase + p[i]));
    run = ++i;
  }
  out += QString::fromUtf8(bytes.constData() + run, n - run);
  return out;
}

QByteArray encodePath(const QString& path)
{
  QByteArray out;
  out.reserve(path.size());
  qsizetype run = 0;
  for (qsizetype i = 0; i < path.size(); ++i) {
    const char16_t u = path[i].unicode();
    if (!isRawByte(u))
      continue;
    // The text between raw characters is encoded in slices, and each raw character gives back its
    // single byte, so U+DCE9 yields E9 again.
    out += QStringView(path).sliced(run, i - run).toUtf8();
    out += char(u - kRawBase);
    run = i + 1;
  }
  out += QStringView(path).sliced(run).toUtf8();
  return out;
}

bool holdsRawBytes(const QString& path)
{
  return std::any_of(path.begin(), path.end(), [](QChar c) { return isRawByte(c.unicode()); });
}

PathInfo pathInfo(const QString& path)
{
  PathInfo info;
  const QByteArray bytes = encodePath(path);
  struct stat st;
  // lstat tells whether the name itself is a link and stat follows it, so a dangling link has
  // isLink true and exists false.
  if (::lstat(bytes.constData(), &st) == 0)
    info.isLink = S_ISLNK(st.st_mode);
  if (::stat(bytes.constData(), &st) == 0) {
    info.exists = true;
    info.isDir = S_ISDIR(st.st_mode);
    info.isFile = S_ISREG(st.st_mode);
  }
  return info;
}

QString realPath(const QString& path)
{
  char* real = ::realpath(encodePath(path).constData(), nullptr);
  if (!real)
    return QString();
  const QString out = decodePath(QByteArray(real));
  std::free(real);
  return out;
}

QString pathWhereItLeads(const QString& path)
{
  QStringList rest = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  QStringList done; // the resolved folders from "/", none of them a link
  int links = 0;
  while (!rest.isEmpty()) {
    const QString name = rest.takeFirst();
    if (name == QLatin1String("."))
      continue;
    if (name == QLatin1String("..")) {
      if (!done.isEmpty())
        done.removeLast();
      continue;
    }
    const QString at = QLatin1Char('/') + (done + QStringList{name}).join(QLatin1Char('/'));
    const QByteArray bytes = encodePath(at);
    struct stat st;
    // A failing lstat means the name is not made yet; it is kept as named, so later names build on
    // a folder still to come.
    if (::lstat(bytes.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      // A folder, a file, or nothing yet: what follows is taken as named.
      done.append(name);
      continue;
    }
    if (++links > 40) // a loop: the system would refuse it too
      return QString();
    char target[PATH_MAX];
    const ssize_t n = ::readlink(bytes.constData(), target, sizeof target);
    // A failed read, an empty target or one that fills the whole buffer and may be cut off gives
    // an empty result.
    if (n <= 0 || n >= ssize_t(sizeof target))
      return QString();
    const QString to = decodePath(QByteArray(target, n));
    // An absolute target restarts from the root. A relative one continues from the folders already
    // done, and its names go before the rest, so a ".." in it leaves the target's folder.
    if (to.startsWith(QLatin1Char('/')))
      done.clear();
    rest = to.split(QLatin1Char('/'), Qt::SkipEmptyParts) + rest;
  }
  return QLatin1Char('/') + done.join(QLatin1Char('/'));
}

int openWithoutLinks(const QString& path)
{
  return platform::openWithoutLinks(encodePath(path));
}

int openWithoutLinksByWalk(const QString& path)
{
  return platform::openWithoutLinksByWalk(encodePath(path));
}

QString systemError(int error)
{
  char buffer[256];
  return QString::fromLocal8Bit(strerror_r(error, buffer, sizeof buffer));
}

} // namespace slimwell

namespace slimwell {

FileId fileIdOf(const struct stat& st)
{
  const auto ns = [](const struct timespec& t) {
    // Seconds and nanoseconds fold into one count, so each time compares as a single number.
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
  };
  return {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino),
          static_cast<long long>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

} // namespace slimwell
