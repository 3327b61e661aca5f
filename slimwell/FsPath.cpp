#include "FsPath.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include <sys/stat.h>

namespace slimwell {

namespace {

constexpr char16_t kRawBase = 0xDC00;

// One of the characters that carry a byte that is no UTF-8.
bool isRawByte(char16_t u)
{
  return u >= kRawBase + 0x80 && u <= kRawBase + 0xFF;
}

// The length of the valid UTF-8 sequence at p (no overlong forms, no
// surrogates, nothing above U+10FFFF), or 0.
int sequenceLength(const unsigned char* p, qsizetype left)
{
  const unsigned char c = p[0];
  if (c < 0x80)
    return 1;
  int n = 0;
  char32_t cp = 0;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    cp = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    cp = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (left < n)
    return 0;
  for (int i = 1; i < n; ++i) {
    if ((p[i] & 0xC0) != 0x80)
      return 0;
    cp = (cp << 6) | (p[i] & 0x3F);
  }
  static const char32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return n;
}

} // namespace

QString decodePath(const QByteArray& bytes)
{
  QString out;
  out.reserve(bytes.size());
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
  const qsizetype n = bytes.size();
  qsizetype run = 0; // start of the current valid run
  qsizetype i = 0;
  while (i < n) {
    const int len = sequenceLength(p + i, n - i);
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

} // namespace slimwell
