#include "animator/AppletTag.h"

#include "common/PathUtils.h"
#include "common/TextUtils.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

namespace animator {

namespace {

const QString crlf = QStringLiteral("\r\n");

int asInteger(const QString& text)
{
  int value = 0;
  return TryStrToInt(text, value) ? value : 0;
}

QString param(const QString& name, const QString& value)
{
  return QStringLiteral("<param name=\"%1\" value=\"%2\">").arg(name, EscapeValue(value)) + crlf;
}

QString moveText(int direction, const QString& speed)
{
  if (direction == AnimationSettings::Forward)
    return speed;
  if (direction == AnimationSettings::Backward)
    return QLatin1Char('-') + speed;
  return QStringLiteral("0");
}

} // namespace

AnimationSettings AnimationSettings::resetState()
{
  AnimationSettings s;
  s.betweenFrames = QStringLiteral("0");
  return s;
}

QString FileNamePart(const QString& path)
{
  const qsizetype cut =
      std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  return path.mid(cut + 1);
}

const QStringList& fontNames()
{
  static const QStringList names{QStringLiteral("Helvetica"),   QStringLiteral("TimesRoman"),
                                 QStringLiteral("Courier"),     QStringLiteral("Dialog"),
                                 QStringLiteral("DialogInput"), QStringLiteral("Symbol")};
  return names;
}

QString EscapeValue(const QString& value)
{
  // & < > and " as entities, the four a quoted attribute value needs.
  return value.toHtmlEscaped();
}

QString DecodeEntities(const QString& value)
{
  if (!value.contains(QLatin1Char('&')))
    return value;
  QString out;
  qsizetype i = 0;
  while (i < value.size()) {
    const qsizetype semi = value[i] == QLatin1Char('&') ? value.indexOf(QLatin1Char(';'), i) : -1;
    if (semi > i + 1 && semi - i <= 10) {
      const QString name = value.mid(i + 1, semi - i - 1);
      QString decoded;
      if (name == QLatin1String("amp"))
        decoded = QStringLiteral("&");
      else if (name == QLatin1String("lt"))
        decoded = QStringLiteral("<");
      else if (name == QLatin1String("gt"))
        decoded = QStringLiteral(">");
      else if (name == QLatin1String("quot"))
        decoded = QStringLiteral("\"");
      else if (name == QLatin1String("apos"))
        decoded = QStringLiteral("'");
      else if (name.startsWith(QLatin1Char('#')) && name.size() > 1) {
        bool ok = false;
        const bool hex = name[1] == QLatin1Char('x') || name[1] == QLatin1Char('X');
        const uint code = hex ? name.mid(2).toUInt(&ok, 16) : name.mid(1).toUInt(&ok, 10);
        if (ok && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
          const char32_t c32 = code;
          decoded = QString::fromUcs4(&c32, 1);
        }
      }
      if (!decoded.isEmpty()) {
        out += decoded;
        i = semi + 1;
        continue;
      }
    }
    out += value[i];
    ++i;
  }
  return out;
}

QString BuildImageList(const AnimationSettings& s, int mode, const QString& folder)
{
  QStringList refs;
  for (const FrameInfo& f : s.frames) {
    switch (mode) {
    case 0:
      refs << FileNamePart(f.imageFile);
      break;
    case 1:
      refs << JoinPath(folder, FileNamePart(f.imageFile));
      break;
    case 2:
      if (folder.isEmpty())
        refs << FileNameToUrl(f.imageFile);
      else
        refs << MakeRelativePath(folder, f.imageFile).replace(QLatin1Char('\\'), QLatin1Char('/'));
      break;
    default:
      refs << FileNameToUrl(f.imageFile);
      break;
    }
  }
  return refs.join(QLatin1Char(','));
}

namespace {

// Where path lies below folder, the way down ("" when it does not): a name
// that climbs out, or that the tag cannot carry, does not count.
QString pathBelow(const QString& folder, const QString& path)
{
  const QString relative = QDir(folder).relativeFilePath(path);
  if (relative.isEmpty() || relative == QLatin1String(".") ||
      relative.startsWith(QLatin1String("../")) || relative == QLatin1String("..") ||
      QFileInfo(relative).isAbsolute() || relative.contains(QLatin1Char('\\')))
    return QString();
  return relative;
}

// The path with its links resolved; for a file that does not exist (yet),
// its folder's links resolved and the name kept. Empty when the folder is
// missing too.
QString realPath(const QString& path)
{
  const QFileInfo info(path);
  if (info.exists())
    return info.canonicalFilePath();
  const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
  return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + info.fileName();
}

// The way from folder down to the real path real through a linked folder
// below folder ("media/tune.au" when folder/media leads to the folder that
// holds tune.au), or "". Real folders are looked into a few levels deep;
// links are only compared, never entered, so no loop can hold the search.
QString pathThroughLinkBelow(const QString& folder, const QString& real)
{
  constexpr int maxDepth = 3;
  constexpr int maxEntries = 4096;
  int seen = 0;
  QList<std::pair<QString, int>> pending{{QString(), 0}}; // way down, depth
  for (qsizetype next = 0; next < pending.size(); ++next) {
    const auto [below, depth] = pending.at(next);
    const QFileInfoList entries =
        QDir(below.isEmpty() ? folder : folder + QLatin1Char('/') + below)
            .entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& e : entries) {
      if (++seen > maxEntries)
        return QString();
      const QString way = below.isEmpty() ? e.fileName() : below + QLatin1Char('/') + e.fileName();
      if (e.isSymLink()) {
        const QString target = e.canonicalFilePath();
        if (!target.isEmpty() && real.startsWith(target + QLatin1Char('/')))
          return way + real.mid(target.size());
      } else if (depth + 1 < maxDepth) {
        pending.append({way, depth + 1});
      }
    }
  }
  return QString();
}

// The folder of the file a save writes: a link there is written through, so
// its target's folder, where the file is found again by its real path.
QString writtenFolder(const QString& savedFile)
{
  const QFileInfo info(savedFile);
  if (!info.isSymLink())
    return info.absolutePath();
  if (info.exists())
    return QFileInfo(info.canonicalFilePath()).absolutePath();
  return QFileInfo(info.symLinkTarget()).absolutePath(); // the target is made by the save
}

} // namespace

QString SideFileReference(const QString& path, const QString& savedFile)
{
  if (savedFile.isEmpty() || !QFileInfo(path).isAbsolute() || !QFileInfo(savedFile).isAbsolute())
    return FileNamePart(path);
  const QString folder = writtenFolder(savedFile);
  const QString real = realPath(path);
  // The name as the user wrote it, when it leads from the saved file's
  // folder to the same file (a linked folder may stand on either side)...
  const QString asWritten = pathBelow(folder, QDir::cleanPath(path));
  if (!asWritten.isEmpty() &&
      (real.isEmpty() || realPath(folder + QLatin1Char('/') + asWritten) == real))
    return asWritten;
  // ...else the way down between the real places, if the file lies there.
  const QString realFolder = QFileInfo(folder).canonicalFilePath();
  if (!real.isEmpty() && !realFolder.isEmpty()) {
    const QString below = pathBelow(realFolder, real);
    if (!below.isEmpty())
      return below;
  }
  // ...else through a linked folder beside the saved file (media -> the
  // folder the user chose the file in by its real path).
  if (!real.isEmpty()) {
    const QString linked = pathThroughLinkBelow(folder, real);
    if (!linked.isEmpty() && !linked.contains(QLatin1Char('\\')))
      return linked;
  }
  // ...else, saved through a link, one the user keeps beside the link: the
  // way there from the target's folder, found from either name.
  const QString linkFolder = QFileInfo(savedFile).absolutePath();
  if (!real.isEmpty() && !realFolder.isEmpty() && folder != linkFolder &&
      !pathBelow(linkFolder, QDir::cleanPath(path)).isEmpty()) {
    const QString across = QDir(realFolder).relativeFilePath(real);
    if (!across.contains(QLatin1Char('\\')) && !QFileInfo(across).isAbsolute())
      return across;
  }
  return FileNamePart(path);
}

QString BuildAppletTag(const AnimationSettings& s, const QString& imageList,
                       const QString& savedFile)
{
  QString tag =
      QStringLiteral("<applet code=\"vexanim\" width=%1 height=%2>").arg(s.width, s.height) + crlf;
  tag += param(QStringLiteral("imagelist"), imageList);
  // Captions go with the movement written, so the applet shows what the form does.
  const QString moveX = moveText(s.horizDirection, s.horizSpeed);
  const QString moveY = moveText(s.vertDirection, s.vertSpeed);
  const bool still = asInteger(moveX) == 0 && asInteger(moveY) == 0;
  const bool anyCaption = std::any_of(s.frames.cbegin(), s.frames.cend(),
                                      [](const FrameInfo& f) { return !f.caption.isEmpty(); });
  if (still && anyCaption) {
    QStringList captions;
    for (const FrameInfo& f : s.frames)
      captions << f.caption;
    tag += param(QStringLiteral("captionlist"), captions.join(QLatin1Char('|')));
    if (s.fontNameIndex >= 0 && s.fontNameIndex < fontNames().size())
      tag += param(QStringLiteral("fontname"), fontNames().at(s.fontNameIndex));
    if (!s.fontSize.isEmpty())
      tag += param(QStringLiteral("fontsize"), s.fontSize);
    if (s.fontStyle >= 0)
      tag += param(QStringLiteral("fontstyle"), QString::number(s.fontStyle));
  }
  tag += param(QStringLiteral("move"), moveX + QLatin1Char(',') + moveY);
  tag += param(QStringLiteral("pause"), s.betweenFrames);
  tag += param(QStringLiteral("enddelay"), s.delay);
  tag += param(QStringLiteral("bounce"),
               s.edge == 0 ? QStringLiteral("true") : QStringLiteral("false"));
  if (!s.repeat.isEmpty())
    tag += param(QStringLiteral("repeat"), s.repeat);
  if (!s.bgHex.isEmpty())
    tag += param(QStringLiteral("bg"), QLatin1Char('#') + s.bgHex);
  if (!s.backImage.isEmpty())
    tag += param(QStringLiteral("background"), SideFileReference(s.backImage, savedFile));
  if (!s.soundtrack.isEmpty())
    tag += param(QStringLiteral("soundtrack"), SideFileReference(s.soundtrack, savedFile));
  tag += QStringLiteral("</applet>");
  return tag;
}

QString TagProblem(const AnimationSettings& s)
{
  // Unquoted values: an empty one or one with "=" makes the next attribute its value.
  const QString sizeProblem = QStringLiteral(
      "The applet width and height must be given and may hold no blanks, quotes, \"=\" or \">\".");
  for (const QString* v : {&s.width, &s.height}) {
    if (v->isEmpty())
      return sizeProblem;
    for (const QChar c : *v) {
      if (c.isSpace() || c == QLatin1Char('"') || c == QLatin1Char('\'') || c == QLatin1Char('>') ||
          c == QLatin1Char('<') || c == QLatin1Char('='))
        return sizeProblem;
    }
  }
  for (qsizetype i = 0; i < s.frames.size(); ++i) {
    const FrameInfo& f = s.frames.at(i);
    if (FileNamePart(f.imageFile).contains(QLatin1Char(',')))
      return QStringLiteral("The file name of frame %1 (%2) holds \",\", which separates the "
                            "frames in the applet tag.  Please rename the file.")
          .arg(i + 1)
          .arg(FileNamePart(f.imageFile));
    if (f.caption.contains(QLatin1Char('|')))
      return QStringLiteral("The caption of frame %1 holds \"|\", which separates the captions in "
                            "the applet tag.  Please remove it.")
          .arg(i + 1);
  }
  return {};
}

// ---------------------------------------------------------------------------
// Reading

namespace {

bool isNameChar(QChar c)
{
  return c.isLetterOrNumber() || c == QLatin1Char('!') || c == QLatin1Char('-') ||
         c == QLatin1Char('_') || c == QLatin1Char(':');
}

// The element at text[start] == '<'; empty name for text that is no element.
TagItem readElement(const QString& text, qsizetype start, qsizetype& next)
{
  TagItem item;
  const qsizetype n = text.size();
  qsizetype i = start + 1;
  const qsizetype nameStart = i;
  if (i < n && text[i] == QLatin1Char('/'))
    ++i;
  const qsizetype letters = i;
  while (i < n && isNameChar(text[i]))
    ++i;
  if (i == letters) {
    next = start + 1;
    return item;
  }
  item.name = text.mid(nameStart, i - nameStart).toLower();
  while (i < n) {
    const QChar c = text[i];
    if (c == QLatin1Char('>')) {
      next = i + 1;
      return item;
    }
    if (c.isSpace() || c == QLatin1Char('/')) {
      ++i;
      continue;
    }
    const qsizetype keyStart = i;
    while (i < n && !text[i].isSpace() && text[i] != QLatin1Char('=') &&
           text[i] != QLatin1Char('>') && text[i] != QLatin1Char('/'))
      ++i;
    const QString key = text.mid(keyStart, i - keyStart).toLower();
    while (i < n && text[i].isSpace())
      ++i;
    QString value;
    if (i < n && text[i] == QLatin1Char('=')) {
      ++i;
      while (i < n && text[i].isSpace())
        ++i;
      if (i < n && (text[i] == QLatin1Char('"') || text[i] == QLatin1Char('\''))) {
        const QChar quote = text[i];
        qsizetype end = text.indexOf(quote, i + 1);
        if (end < 0)
          end = n;
        value = text.mid(i + 1, end - i - 1);
        i = std::min(n, end + 1);
      } else {
        const qsizetype valueStart = i;
        while (i < n && !text[i].isSpace() && text[i] != QLatin1Char('>'))
          ++i;
        value = text.mid(valueStart, i - valueStart);
      }
    }
    if (!key.isEmpty() && !item.attributes.contains(key))
      item.attributes.insert(key, DecodeEntities(value));
  }
  next = n;
  return item;
}

} // namespace

QList<TagItem> ScanTags(const QString& text)
{
  QList<TagItem> items;
  const qsizetype n = text.size();
  qsizetype i = 0;
  while (i < n) {
    if (text[i] != QLatin1Char('<')) {
      const qsizetype lt = text.indexOf(QLatin1Char('<'), i);
      i = lt < 0 ? n : lt;
      continue;
    }
    if (QStringView(text).mid(i, 4) == QLatin1String("<!--")) {
      const qsizetype end = text.indexOf(QLatin1String("-->"), i + 4);
      i = end < 0 ? n : end + 3;
      continue;
    }
    qsizetype next = i + 1;
    TagItem item = readElement(text, i, next);
    i = next;
    if (item.name.isEmpty())
      continue;
    const QString name = item.name;
    items.append(std::move(item));
    if (name == QLatin1String("script") || name == QLatin1String("style")) {
      const qsizetype end = text.indexOf(QLatin1String("</") + name, i, Qt::CaseInsensitive);
      i = end < 0 ? n : end;
    }
  }
  return items;
}

QString DecodeSavedText(const QByteArray& bytes)
{
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString text = utf8.decode(bytes);
  if (!utf8.hasError())
    return text;
  // Windows-1252: Latin-1 but for 0x80-0x9F (undefined bytes kept as their code).
  static const char16_t high[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                    0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  QString out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += QChar(b >= 0x80 && b < 0xA0 ? high[b - 0x80] : char16_t(b));
  }
  return out;
}

bool HoldsAppletTag(const QString& text)
{
  const QList<TagItem> items = ScanTags(text);
  return std::any_of(items.cbegin(), items.cend(),
                     [](const TagItem& t) { return t.name == QLatin1String("applet"); });
}

namespace {

// A reference from the tag as a local path; "" when it cannot be resolved.
QString resolveReference(const QString& ref, const QString& base)
{
  if (ref.contains(QLatin1String("file:///")))
    return UrlToFileName(ref);
  if (base.isEmpty())
    return IsLocalPath(ref) ? ref : QString();
  return ResolveRelativePath(base, ref);
}

} // namespace

QString SavedFileProblem(const AnimationSettings& s)
{
  for (qsizetype i = 0; i < s.frames.size(); ++i) {
    const QString& path = s.frames.at(i).imageFile;
    const QString ref = FileNameToUrl(path);
    if (ref.contains(QLatin1Char(',')) || resolveReference(ref, QString()) != path)
      return QStringLiteral("The animation cannot be saved: frame %1 (%2) lies in a folder whose "
                            "name holds \",\" or \"|\", so it would not be found again when "
                            "the file is opened.  Please move or rename it.")
          .arg(i + 1)
          .arg(path);
  }
  return {};
}

namespace {

void readMove(const QString& v, AnimationSettings& s)
{
  int x = 0;
  int y = 0;
  const qsizetype comma = v.indexOf(QLatin1Char(','));
  if (comma < 0 || !TryStrToInt(v.left(comma), x) || !TryStrToInt(v.mid(comma + 1), y)) {
    s.horizDirection = AnimationSettings::NoMovement;
    s.horizSpeed = QStringLiteral("0");
    return;
  }
  auto direction = [](int d) {
    return d == 0 ? AnimationSettings::NoMovement
                  : (d > 0 ? AnimationSettings::Forward : AnimationSettings::Backward);
  };
  // qAbs of the lowest int overflows; such a speed is no speed anyone typed.
  s.horizSpeed = QString::number(std::abs(qint64(x)));
  s.horizDirection = direction(x);
  s.vertSpeed = QString::number(std::abs(qint64(y)));
  s.vertDirection = direction(y);
}

} // namespace

std::optional<AnimationSettings> ReadAppletTag(const QString& text, const ReadContext& context)
{
  const QList<TagItem> items = ScanTags(text);
  if (!std::any_of(items.cbegin(), items.cend(),
                   [](const TagItem& t) { return t.name == QLatin1String("applet"); }))
    return std::nullopt;

  AnimationSettings s = AnimationSettings::resetState();
  QStringList captions;
  auto exists = [&context](const QString& path) {
    return !path.isEmpty() && context.fileExists && context.fileExists(path);
  };
  // Names are written from the real file's folder; one opened through a
  // link finds them there, and an older file written from the link's folder
  // still finds them beside the link.
  const QString realBase =
      context.baseFile.isEmpty() ? QString() : QFileInfo(context.baseFile).canonicalFilePath();
  auto resolve = [&](const QString& ref) {
    if (!realBase.isEmpty() && realBase != context.baseFile) {
      const QString path = resolveReference(ref, realBase);
      if (exists(path))
        return path;
    }
    return resolveReference(ref, context.baseFile);
  };
  // From the last to the first: the caption list, which follows the image
  // list, is known when the images are added, and the first applet's values
  // are read last and win.
  for (qsizetype k = items.size() - 1; k >= 0; --k) {
    const TagItem& item = items.at(k);
    if (item.name == QLatin1String("applet")) {
      s.width = item.attributes.value(QStringLiteral("width"));
      s.height = item.attributes.value(QStringLiteral("height"));
      continue;
    }
    if (item.name != QLatin1String("param"))
      continue;
    const QString name = item.attributes.value(QStringLiteral("name")).toLower();
    const QString v = item.attributes.value(QStringLiteral("value"));
    if (name == QLatin1String("captionlist")) {
      captions = v.split(QLatin1Char('|'));
    } else if (name == QLatin1String("imagelist")) {
      const QStringList refs = v.isEmpty() ? QStringList() : v.split(QLatin1Char(','));
      for (qsizetype j = 0; j < refs.size(); ++j) {
        const QString path = resolve(refs.at(j));
        if (exists(path))
          s.frames.append({path, j < captions.size() ? captions.at(j) : QString()});
      }
    } else if (name == QLatin1String("move")) {
      readMove(v, s);
    } else if (name == QLatin1String("pause")) {
      s.betweenFrames = v;
    } else if (name == QLatin1String("enddelay")) {
      s.delay = v;
    } else if (name == QLatin1String("repeat")) {
      s.repeat = v;
    } else if (name == QLatin1String("bg")) {
      s.bgRead = true;
      s.bgText = v.startsWith(QLatin1Char('#')) ? v.mid(1) : v;
    } else if (name == QLatin1String("soundtrack") || name == QLatin1String("background")) {
      const QString path = resolve(v);
      (name == QLatin1String("soundtrack") ? s.soundtrack : s.backImage) = exists(path) ? path : v;
    } else if (name == QLatin1String("bounce")) {
      s.edge = v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ? 0 : 1;
    } else if (name == QLatin1String("fontname")) {
      for (qsizetype f = 0; f < fontNames().size(); ++f) {
        if (fontNames().at(f).compare(v, Qt::CaseInsensitive) == 0)
          s.fontNameIndex = int(f);
      }
    } else if (name == QLatin1String("fontsize")) {
      int size = 0;
      if (TryStrToInt(v, size) && size >= 0 && size <= 127)
        s.fontSize = QString::number(size);
    } else if (name == QLatin1String("fontstyle")) {
      int style = 0;
      if (TryStrToInt(v, style) && style >= 0 && style <= 3)
        s.fontStyle = style;
    }
  }
  return s;
}

} // namespace animator
