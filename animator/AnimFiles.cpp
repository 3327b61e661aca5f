#include "animator/AnimFiles.h"

#include "applet/AppletResources.h"
#include "common/PathUtils.h"
#include "platform/Dialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <stdexcept>
#include <sys/stat.h>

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

// Copies through a temporary file beside the target, so a failed copy leaves
// the target as it was and a copy never truncates its own source.
bool copyOver(const QString& source, const QString& target, QString& why)
{
  QFile in(source);
  if (!QFileInfo(source).isFile() || !in.open(QIODevice::ReadOnly)) {
    why = QStringLiteral("cannot be read");
    return false;
  }
  QSaveFile out(target);
  if (!out.open(QIODevice::WriteOnly)) {
    why = out.errorString();
    return false;
  }
  char buffer[65536];
  for (;;) {
    const qint64 n = in.read(buffer, sizeof buffer);
    if (n < 0) {
      why = in.errorString();
      out.cancelWriting();
      return false;
    }
    if (n == 0)
      break;
    if (out.write(buffer, n) != n) {
      why = out.errorString();
      out.cancelWriting();
      return false;
    }
  }
  if (!out.commit()) {
    why = out.errorString();
    return false;
  }
  return true;
}

} // namespace

CopyResult CopyAnimationFiles(const AnimationSettings& s, const QString& folder, bool copyAll,
                              const QString& classesFolder)
{
  CopyResult r;
  if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
    throw std::runtime_error(
        QStringLiteral("Unable to create directory %1").arg(folder).toStdString());

  // Target name -> the source that took it.
  QHash<QString, QString> taken;
  auto copyOne = [&](const QString& source, const QString& name, bool isFrame) {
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
    if (copyOver(source, target, why))
      ++r.copied;
    else
      r.failures << QStringLiteral("%1: %2").arg(source, why);
  };

  if (copyAll) {
    for (const FrameInfo& f : s.frames)
      copyOne(f.imageFile, FileNamePart(f.imageFile), true);
    // A soundtrack or background that cannot be found is named in the
    // report as a frame is: the page would miss it.
    for (const QString* extra : {&s.soundtrack, &s.backImage}) {
      if (extra->isEmpty())
        continue;
      const QFileInfo info(*extra);
      if (!info.isAbsolute() || !info.isFile())
        r.failures << QStringLiteral("%1: cannot be found").arg(*extra);
      else
        copyOne(*extra, FileNamePart(*extra), false);
    }
  }
  copyOne(JoinPath(classesFolder, vexanimClassFile), vexanimClassFile, false);
  copyOne(JoinPath(classesFolder, wrapLabelClassFile), wrapLabelClassFile, false);
  return r;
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
