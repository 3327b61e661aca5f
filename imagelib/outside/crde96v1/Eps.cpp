// Encapsulated PostScript: the embedded TIFF preview of a DOS EPS file, an
// EPSI preview, or else a picture rendered by Ghostscript.
#include "../core/Tiff.h"
#include "Readers.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawn, so Ghostscript inherits this process's environment.
extern char** environ;

namespace velm {

namespace {

// findComment searches at most min(size, this) bytes, so a DSC comment that starts past the first
// 4 MiB is never found.
constexpr size_t kScanLimit = 4u * 1024u * 1024u; // DSC comments are looked for this far
// The deadline is measured with time(), so the real limit can run up to about one second longer.
constexpr int kRenderSeconds = 30;

// Both slices point into the caller's buffer and are only valid while it lives; cut is set when a
// header offset or length runs past the data.
struct EpsParts {
  const uint8_t* ps = nullptr;
  size_t psSize = 0;
  const uint8_t* tiff = nullptr;
  size_t tiffSize = 0;
  bool cut = false;
};

// Takes the DOS binary form (four-byte signature, 30-byte header, little-endian offsets at 4, 8,
// 20 and 24) or plain "%!PS" text; anything else returns false.
bool split(const uint8_t* data, size_t size, EpsParts& parts)
{
  if (size >= 30 && data[0] == 0xC5 && data[1] == 0xD0 && data[2] == 0xD3 && data[3] == 0xC6) {
    // Each range is tested as offset <= size and then length <= size - offset, so the sum never
    // has to be formed and cannot wrap.
    const uint64_t psAt = le32(data + 4), psLen = le32(data + 8);
    const uint64_t tiffAt = le32(data + 20), tiffLen = le32(data + 24);
    // Parts that reach beyond the end mean the file was cut short.
    if (psAt > size || psLen > size - psAt)
      parts.cut = true;
    else {
      parts.ps = data + psAt;
      parts.psSize = size_t(psLen);
    }
    // A zero TIFF length means there is no preview, so its offset is not checked.
    if (tiffLen && (tiffAt > size || tiffLen > size - tiffAt))
      parts.cut = true;
    else if (tiffLen) {
      parts.tiff = data + tiffAt;
      parts.tiffSize = size_t(tiffLen);
    }
    // Returns true even when cut is set; the callers decide what a cut file means.
    return true;
  }
  if (size >= 4 && std::memcmp(data, "%!PS", 4) == 0) {
    parts.ps = data;
    parts.psSize = size;
    return true;
  }
  return false;
}

// The value after a DSC comment such as "%%BoundingBox:" at a line start.
const uint8_t* findComment(const uint8_t* ps, size_t size, const char* comment)
{
  // A match counts only at offset 0 or right after CR or LF. The returned pointer sits just past
  // the comment text, so readIntegers still has to skip the spaces that follow.
  const size_t n = std::strlen(comment);
  const size_t limit = std::min(size, kScanLimit);
  // The bound keeps memcmp inside the scanned region: with limit 10 and a 14-byte comment the loop
  // does not run at all.
  for (size_t i = 0; i + n <= limit; ++i) {
    if ((i == 0 || ps[i - 1] == '\n' || ps[i - 1] == '\r') && std::memcmp(ps + i, comment, n) == 0)
      return ps + i + n;
  }
  return nullptr;
}

// Up to count integers on the rest of the line.
int readIntegers(const uint8_t* p, const uint8_t* end, long* values, int count)
{
  int got = 0;
  while (got < count && p < end && *p != '\n' && *p != '\r') {
    if (*p == ' ' || *p == '\t') {
      ++p;
      continue;
    }
    char buf[32];
    size_t k = 0;
    // A token is at most 31 bytes of signs, dots and digits; anything else ends it.
    while (p < end && k < sizeof buf - 1 &&
           (*p == '-' || *p == '+' || *p == '.' || (*p >= '0' && *p <= '9')))
      buf[k++] = char(*p++);
    buf[k] = 0;
    // A non-numeric character stops the read. For "(atend)" this gives 0 numbers, so boundingBox
    // fails.
    if (!k)
      break;
    const double v = std::strtod(buf, nullptr);
    // The negated test also rejects a NaN result, not only magnitudes of 1e7 and above.
    if (!(v > -1e7 && v < 1e7))
      break;
    // Rounds half away from zero: 2.5 gives 3 and -2.5 gives -3.
    values[got++] = long(v < 0 ? v - 0.5 : v + 0.5);
  }
  return got;
}

// Needs four numbers with a positive width and height. "0 0 612 792" passes; "10 10 10 50" fails.
bool boundingBox(const EpsParts& parts, long box[4])
{
  if (!parts.ps)
    return false;
  const uint8_t* p = findComment(parts.ps, parts.psSize, "%%BoundingBox:");
  return p && readIntegers(p, parts.ps + parts.psSize, box, 4) == 4 && box[2] > box[0] &&
         box[3] > box[1];
}

// Filled from "%%BeginPreview:". epsiPreview never sets lines.
struct Preview {
  long w = 0, h = 0, depth = 0, lines = 0;
  const uint8_t* data = nullptr; // first byte after the comment line
};

// At least three numbers are needed: width, height and depth.
bool epsiPreview(const EpsParts& parts, Preview& pv)
{
  if (!parts.ps)
    return false;
  const uint8_t* p = findComment(parts.ps, parts.psSize, "%%BeginPreview:");
  if (!p)
    return false;
  long v[4];
  const uint8_t* end = parts.ps + parts.psSize;
  if (readIntegers(p, end, v, 4) < 3)
    return false;
  pv.w = v[0];
  pv.h = v[1];
  pv.depth = v[2];
  // readIntegers took p by value, so p is still just after the comment. This moves it to the
  // line's CR or LF, which decodeEpsi then skips as a non-hex byte.
  while (p < end && *p != '\n' && *p != '\r')
    ++p;
  pv.data = p;
  return true;
}

// Returns -1 for any non-hex byte. decodeEpsi skips those bytes, which covers newlines, spaces and
// the single '%' that starts each preview line.
int hexValue(uint8_t c)
{
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// Reads the hex bitmap as grey levels packed most significant bit first. Each row restarts on a
// byte boundary.
int16_t decodeEpsi(const EpsParts& parts, const Preview& pv, Rgb& out)
{
  if (pv.depth != 1 && pv.depth != 2 && pv.depth != 4 && pv.depth != 8)
    return VELM_ERR_UNSUPPORTED;
  int16_t ok = checkDimensions(pv.w, pv.h);
  if (ok < 1)
    return ok;
  // Rounds up to whole bytes: a width of 10 at depth 1 gives 2 bytes.
  const size_t rowBytes = (size_t(pv.w) * size_t(pv.depth) + 7) / 8;
  const uint8_t* end = parts.ps + parts.psSize;
  // Two hex digits per byte: refuse a size the text cannot hold.
  if (uint64_t(rowBytes) * uint64_t(pv.h) * 2 > uint64_t(end - pv.data))
    return VELM_ERR_TRUNCATED;
  ok = out.alloc(pv.w, pv.h, 255, 255, 255);
  if (ok < 1)
    return ok;
  std::vector<uint8_t> row(rowBytes);
  const uint8_t* p = pv.data;
  // The largest sample value, for example 15 at depth 4.
  const unsigned max = (1u << pv.depth) - 1;
  for (long y = 0; y < pv.h; ++y) {
    size_t filled = 0;
    int high = -1;
    while (filled < rowBytes) {
      if (p >= end)
        return VELM_ERR_TRUNCATED;
      // A "%%" means the preview text ended, for example at %%EndPreview, before all the rows were
      // read.
      if (*p == '%' && p + 1 < end && p[1] == '%') // %%EndPreview too early
        return VELM_ERR_TRUNCATED;
      const int v = hexValue(*p++);
      if (v < 0)
        continue;
      if (high < 0) {
        high = v;
      } else {
        row[filled++] = uint8_t(high << 4 | v);
        high = -1;
      }
    }
    uint8_t* d = out.row(int32_t(y));
    for (long x = 0; x < pv.w; ++x, d += 3) {
      const size_t bit = size_t(x) * size_t(pv.depth);
      // With depth 2 and x = 1, bit = 2, the shift is 8 - 2 - 2 = 4 and the mask is 3.
      const unsigned v = (row[bit / 8] >> (8 - pv.depth - bit % 8)) & max;
      // As the image operator: 0 is black, the largest value white.
      const uint8_t grey = uint8_t(v * 255 / max);
      d[0] = d[1] = d[2] = grey;
    }
  }
  return 1;
}

// Only absolute paths are taken. An empty or relative value falls through to the next variable,
// and then to /tmp.
std::string tempBase()
{
  for (const char* var : {"VELMISH_TEMP_DIR", "TMPDIR"}) {
    const char* v = std::getenv(var);
    if (v && *v == '/')
      return v;
  }
  return "/tmp";
}

bool writeAll(const std::string& path, const uint8_t* data, size_t size)
{
  // O_EXCL makes the call fail if the name already exists. The file is readable and writable by
  // its owner only.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0)
    return false;
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    // Writes interrupted by a signal are retried; a zero or failed write stops the loop. The
    // result is true only when every byte was written and close succeeded.
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      break;
    done += size_t(n);
  }
  return ::close(fd) == 0 && done == size;
}

// Only these two fixed paths are tried; PATH is not searched.
const char* ghostscript()
{
  for (const char* path : {"/usr/bin/gs", "/usr/local/bin/gs"})
    if (::access(path, X_OK) == 0)
      return path;
  return nullptr;
}

// Ghostscript's raw PPM: "P6", width, height, 255, one blank, the pixels.
int16_t readPpm(const std::vector<uint8_t>& ppm, Rgb& out)
{
  // The header must be P6 with maxval 255. Comments between fields are skipped, and each number is
  // capped at 9 digits, so it cannot overflow a long.
  if (ppm.size() < 3 || ppm[0] != 'P' || ppm[1] != '6')
    return VELM_ERR_RENDER;
  long values[3];
  int got = 0;
  size_t at = 2;
  while (got < 3 && at < ppm.size()) {
    while (at < ppm.size() &&
           (ppm[at] == ' ' || ppm[at] == '\n' || ppm[at] == '\r' || ppm[at] == '\t'))
      ++at;
    if (at < ppm.size() && ppm[at] == '#') {
      while (at < ppm.size() && ppm[at] != '\n')
        ++at;
      continue;
    }
    long v = 0;
    size_t digits = 0;
    while (at < ppm.size() && ppm[at] >= '0' && ppm[at] <= '9' && digits < 9) {
      v = v * 10 + (ppm[at++] - '0');
      ++digits;
    }
    if (!digits)
      return VELM_ERR_RENDER;
    values[got++] = v;
  }
  // Steps over the single whitespace byte that ends the header.
  ++at;
  if (got != 3 || values[2] != 255)
    return VELM_ERR_RENDER;
  const int16_t ok = out.alloc(values[0], values[1]);
  if (ok < 1)
    return ok;
  // 3 bytes per pixel: a 612×792 page needs 1,454,112 bytes.
  const size_t need = size_t(values[0]) * size_t(values[1]) * 3;
  if (at > ppm.size() || ppm.size() - at < need)
    return VELM_ERR_TRUNCATED;
  std::memcpy(out.px.data(), ppm.data() + at, need);
  return 1;
}

// Runs Ghostscript on its own copy of the PostScript in a private folder,
// with a fixed argument list and a time limit.
int16_t render(const EpsParts& parts, Rgb& out)
{
  // An encapsulated file must say how large it is; that also bounds the
  // picture before anything runs.
  long box[4];
  if (!parts.ps || !boundingBox(parts, box))
    return VELM_ERR_SIGNATURE;
  // At -r72 one point is one pixel, so the box is the size of the page that Ghostscript will
  // output.
  const int16_t fits = checkDimensions(box[2] - box[0], box[3] - box[1]);
  if (fits < 1)
    return fits;
  const char* gs = ghostscript();
  if (!gs)
    return VELM_ERR_RENDER;
  // mkdtemp rewrites the XXXXXX in place, so it needs a writable, NUL-terminated copy of the name.
  std::string dir = tempBase() + "/velm-eps-XXXXXX";
  std::vector<char> tmpl(dir.begin(), dir.end());
  tmpl.push_back(0);
  if (!::mkdtemp(tmpl.data()))
    return VELM_ERR_RENDER;
  dir = tmpl.data();
  const std::string input = dir + "/input.eps", output = dir + "/page.ppm";
  // Stays VELM_ERR_RENDER unless the output is read.
  int16_t result = VELM_ERR_RENDER;
  if (writeAll(input, parts.ps, parts.psSize)) {
    const std::string outArg = "-sOutputFile=" + output;
    // -dSAFER limits what the PostScript may do to files, -dEPSCrop crops to the bounding box, and
    // only page 1 is rendered, as raw PPM.
    const char* argv[] = {gs,
                          "-q",
                          "-dSAFER",
                          "-dBATCH",
                          "-dNOPAUSE",
                          "-dEPSCrop",
                          "-dFirstPage=1",
                          "-dLastPage=1",
                          "-r72",
                          "-sDEVICE=ppmraw",
                          outArg.c_str(),
                          "-f",
                          input.c_str(),
                          nullptr};
    // stdin, stdout and stderr go to /dev/null, so Ghostscript neither reads the caller's input
    // nor writes to its terminal.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    // posix_spawn returns an error number rather than setting errno; any nonzero value means the
    // process never started.
    const int spawned = posix_spawn(&pid, gs, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned == 0) {
      int status = 0;
      bool finished = false;
      const time_t until = std::time(nullptr) + kRenderSeconds;
      while (!finished) {
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // waitpid returns 0 with WNOHANG while the child is still running.
        if (r == pid || (r < 0 && errno != EINTR)) {
          finished = true;
          if (r < 0) // someone else reaped it; judge by the output
            status = 0;
          break;
        }
        // After the kill, the child is reaped. finished stays false, so any partial output is
        // ignored.
        if (std::time(nullptr) > until) {
          ::kill(pid, SIGKILL);
          ::waitpid(pid, &status, 0);
          break;
        }
        // Polls every 20 ms.
        struct timespec nap = {0, 20 * 1000 * 1000};
        ::nanosleep(&nap, nullptr);
      }
      // The output is read only after a normal exit with status 0.
      if (finished && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        std::vector<uint8_t> ppm;
        if (readWholeFile(output.c_str(), ppm) == 1)
          result = readPpm(ppm, out);
      }
    }
  }
  ::unlink(input.c_str());
  ::unlink(output.c_str());
  ::rmdir(dir.c_str());
  // Every path past mkdtemp reaches this point with the input, the output and the folder already
  // removed.
  return result;
}

} // namespace

// Tests the same two signatures as split but needs only 4 bytes. A DOS header shorter than 30
// bytes passes here and is then refused by split.
bool isEps(const uint8_t* data, size_t size)
{
  return (size >= 4 && data[0] == 0xC5 && data[1] == 0xD0 && data[2] == 0xD3 && data[3] == 0xC6) ||
         (size >= 4 && std::memcmp(data, "%!PS", 4) == 0);
}

// Tries the embedded TIFF first, then an EPSI preview, then Ghostscript if allowRender is set.
int16_t decodeEps(const uint8_t* data, size_t size, bool allowRender, Rgb& out)
{
  EpsParts parts;
  if (!split(data, size, parts))
    return VELM_ERR_SIGNATURE;
  // A cut file is refused before any preview is tried.
  if (parts.cut)
    return VELM_ERR_TRUNCATED;
  if (parts.tiff) {
    const int16_t r = decodeTiff(parts.tiff, parts.tiffSize, 1, out);
    // If decodeTiff failed but had already set out.w above zero, its code is returned along with
    // that picture. A failure that left nothing falls through to EPSI.
    if (r == 1 || out.w > 0)
      return r;
  }
  Preview pv;
  if (epsiPreview(parts, pv))
    return decodeEpsi(parts, pv, out);
  if (!allowRender)
    return VELM_ERR_RENDER;
  return render(parts, out);
}

// Never runs Ghostscript. The bounding box gives a first size, and a preview's size replaces it.
int16_t infoEps(const uint8_t* data, size_t size, Info& info)
{
  EpsParts parts;
  if (!split(data, size, parts))
    return VELM_ERR_SIGNATURE;
  setText(info.format, 6, "EPS");
  long box[4];
  if (boundingBox(parts, box)) {
    // Clamped to fit int16_t.
    info.width = int16_t(std::min(box[2] - box[0], 32767L));
    info.height = int16_t(std::min(box[3] - box[1], 32767L));
  }
  // A preview is what the reader delivers, so its size is the picture's.
  TiffPage tp;
  Preview pv;
  if (parts.tiff && tiffInfo(parts.tiff, parts.tiffSize, 1, tp) == 1) {
    info.width = int16_t(tp.width);
    info.height = int16_t(tp.height);
    info.bits = int16_t(tp.bits);
    setText(info.compression, 26, "TIFF PREVIEW");
  } else if (epsiPreview(parts, pv)) {
    info.width = int16_t(std::clamp(pv.w, 0L, 32767L));
    info.height = int16_t(std::clamp(pv.h, 0L, 32767L));
    info.bits = int16_t(std::clamp(pv.depth, 0L, 32L));
    setText(info.compression, 26, "EPSI PREVIEW");
  } else {
    // Rendering gives RGB PPM, so 8 bits for each of three channels.
    info.bits = 24;
    setText(info.compression, 26, "POSTSCRIPT");
  }
  return 1;
}

} // namespace velm
