#include "animator/AnimFiles.h"

#include "applet/AppletResources.h"
#include "common/PathUtils.h"
#include "platform/Dialogs.h"
#include "platform/UserFiles.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace animator {

QString ClassesFolder()
{
  return JoinPath(GetAppDataFolder(), QStringLiteral("classes"));
}

QString PreviewFolder()
{
  return JoinPath(GetAppDataFolder(), QStringLiteral("preview"));
}

QStringList ExtractClassFiles()
{
  QStringList written;
  const struct {
    const QString& file;
    const char* resName;
  } classes[] = {{vexanimClassFile, "vexanim"}, {wrapLabelClassFile, "wraplabel"}};
  for (const auto& c : classes) {
    const QString path = JoinPath(ClassesFolder(), c.file);
    QFile existing(path);
    // An older applet is replaced; the same bytes are left alone.
    if (existing.open(QIODevice::ReadOnly) && existing.size() < 16 * 1024 * 1024 &&
        existing.readAll() == applet::classFileBytes(c.resName))
      continue;
    existing.close();
    try {
      if (ExtractResourceToFile(path, QString::fromLatin1(c.resName), QStringLiteral("java")))
        written << c.file;
    } catch (const std::exception& e) {
      platform::Dialogs::instance().showMessage(
          QStringLiteral("An error occurred while trying to extract %1 to %2.\n\n%3")
              .arg(QString::fromLatin1(c.resName), path, QString::fromStdString(e.what())));
    }
  }
  return written;
}

bool SameFile(const QString& a, const QString& b)
{
  struct stat sa {};
  struct stat sb {};
  if (::stat(QFile::encodeName(a).constData(), &sa) != 0 ||
      ::stat(QFile::encodeName(b).constData(), &sb) != 0)
    return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

// A source opened for copying: a regular file of sane size, judged at open
// and copied from that descriptor, never more than the size judged then.
struct Source {
  int fd = -1;
  struct stat st {};
  QString why;
  explicit Source(const QString& path)
  {
    int code = 0;
    QString error;
    fd = platform::openRegularFile(path, &error, &code, &st);
    if (fd < 0)
      why = platform::wholeFileFailure(code);
  }
  ~Source()
  {
    if (fd >= 0)
      ::close(fd);
  }
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
};

// Copies through the one writer: a new file beside the target renamed over
// it, so a failed copy leaves the target as it was, a copy never truncates
// its own source, and a link at the target is followed only by the link rule.
bool copyOver(const Source& source, const QString& target, QString& why)
{
  if (source.fd < 0) {
    why = source.why;
    return false;
  }
  if (::lseek(source.fd, 0, SEEK_SET) != 0) {
    why = QString::fromLocal8Bit(std::strerror(errno));
    return false;
  }
  why = platform::writeUserFile(target, [&](int out) {
    char buffer[65536];
    off_t left = source.st.st_size;
    while (left > 0) {
      const ssize_t n = ::read(source.fd, buffer, std::min<off_t>(sizeof buffer, left));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0) {
        if (n == 0)
          errno = EIO; // the file shrank while it was copied
        return false;
      }
      if (!platform::writeFully(out, buffer, n))
        return false;
      left -= n;
    }
    return true;
  });
  return why.isEmpty();
}

} // namespace

CopyResult CopyAnimationFiles(const AnimationSettings& s, const QString& folder, bool copyAll,
                              const QString& classesFolder)
{
  // The applet's own class files are the program's: opened as the program
  // runs. Everything else, the folder included, is read and written with the
  // rights of the folder's owner when root copies for another user.
  const Source vexanim(JoinPath(classesFolder, vexanimClassFile));
  const Source wrapLabel(JoinPath(classesFolder, wrapLabelClassFile));
  return platform::asFolderOwner(folder, [&] {
    CopyResult r;
    // Made by the writer's walk: nothing is made beyond a link the rule
    // refuses.
    QString why;
    if (!QFileInfo(folder).isDir() && !platform::UserFolder::make(folder, &why).isValid())
      throw std::runtime_error(why.toStdString());

    // Target name -> the source that took it.
    QHash<QString, QString> taken;
    auto copyOne = [&](const QString& source, const QString& name, bool isFrame,
                       const Source* opened) {
      const QString target = JoinPath(folder, name);
      const auto first = taken.constFind(name);
      if (first != taken.constEnd()) {
        if (!SameFile(first.value(), source) && first.value() != source) {
          if (isFrame)
            r.sameName << QStringLiteral("%1 (same name as %2)").arg(source, first.value());
          else
            r.failures << QStringLiteral("%1: same name as %2").arg(source, first.value());
        }
        return;
      }
      taken.insert(name, source);
      if (SameFile(source, target))
        return; // already there: nothing to copy
      QString why;
      const bool copied = opened ? copyOver(*opened, target, why) : copyOver(Source(source), target, why);
      if (copied)
        ++r.copied;
      else
        r.failures << QStringLiteral("%1: %2").arg(source, why);
    };

    if (copyAll) {
      for (const FrameInfo& f : s.frames)
        copyOne(f.imageFile, FileNamePart(f.imageFile), true, nullptr);
      // A soundtrack or background that cannot be found is named in the
      // report as a frame is: the page would miss it.
      for (const QString* extra : {&s.soundtrack, &s.backImage}) {
        if (extra->isEmpty())
          continue;
        const QFileInfo info(*extra);
        if (!info.isAbsolute() || !info.isFile())
          r.failures << QStringLiteral("%1: cannot be found").arg(*extra);
        else
          copyOne(*extra, FileNamePart(*extra), false, nullptr);
      }
    }
    copyOne(JoinPath(classesFolder, vexanimClassFile), vexanimClassFile, false, &vexanim);
    copyOne(JoinPath(classesFolder, wrapLabelClassFile), wrapLabelClassFile, false, &wrapLabel);
    return r;
  });
}

QString CopyReport(const CopyResult& r, const QString& folder)
{
  QString text = QStringLiteral("%1 files copied to %2.").arg(r.copied).arg(folder);
  if (!r.sameName.isEmpty())
    text += QStringLiteral("\n\nNot copied, another frame of the same file name came first:\n") +
            r.sameName.join(QLatin1Char('\n'));
  if (!r.failures.isEmpty())
    text += QStringLiteral("\n\nThese files could not be copied:\n") +
            r.failures.join(QLatin1Char('\n'));
  return text;
}

QString PreviewPageText(const QString& tag)
{
  QString shown = tag;
  shown.replace(QLatin1Char('&'), QLatin1String("&amp;"));
  shown.replace(QLatin1Char('<'), QLatin1String("&lt;"));
  shown.replace(QLatin1Char('>'), QLatin1String("&gt;"));
  const QString crlf = QStringLiteral("\r\n");
  return QStringLiteral("<html>") + crlf +
         QStringLiteral("<head><title>Animator Preview</title></head>") + crlf +
         QStringLiteral("<body>") + crlf + tag + crlf + QStringLiteral("<hr>") + crlf +
         QStringLiteral("<pre>") + crlf + shown + crlf + QStringLiteral("</pre></body>") + crlf +
         QStringLiteral("</html>");
}

} // namespace animator
