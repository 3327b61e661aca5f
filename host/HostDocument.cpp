#include "HostDocument.h"

#include "Leftovers.h"

#include "platform/HtmlTokenizer.h"
#include "platform/SettingsStore.h"
#include "platform/UserFiles.h"
#include "platform/WholeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int clampTo(int value, int low, int high)
{
  return std::max(low, std::min(value, high));
}

} // namespace

// --- memory ------------------------------------------------------------------

void MemoryBuffer::setText(const QString& text)
{
  m_text = text;
  m_anchor = m_position = 0;
  m_modified = false;
}

void MemoryBuffer::setSelection(int start, int length)
{
  const int n = int(m_text.size());
  m_anchor = clampTo(start, 0, n);
  m_position = selectionEnd(m_anchor, length, n);
}

void MemoryBuffer::insert(int pos, const QString& text)
{
  pos = clampTo(pos, 0, int(m_text.size()));
  m_text.insert(pos, text);
  const int n = int(text.size());
  if (m_anchor >= pos)
    m_anchor += n;
  if (m_position >= pos)
    m_position += n;
  m_modified = true;
}

void MemoryBuffer::replaceSelection(const QString& text)
{
  const int start = selectionStart();
  m_text.replace(start, selectionLength(), text);
  m_anchor = m_position = start + int(text.size());
  m_modified = true;
}

void MemoryBuffer::replaceAll(const QString& text)
{
  m_text = text;
  m_anchor = m_position = 0;
  m_modified = true;
}

// --- the document -----------------------------------------------------------------

const QString HostDocument::newPageText = QStringLiteral(
    "<html>\n<head>\n<title>Untitled</title>\n</head>\n<body>\n\n</body>\n</html>\n");

HostDocument::HostDocument(std::unique_ptr<DocumentBuffer> buffer, QObject* parent)
    : QObject(parent), m_buffer(std::move(buffer))
{
  connect(this, &HostDocument::documentSaved, this, [this] { m_saveFailureShown = false; });
  connect(this, &HostDocument::changed, this, [this] {
    if (!m_saveOnChange || !m_open || m_path.isEmpty() || !m_buffer->isModified())
      return;
    QString error;
    if (save(&error) || m_saveFailureShown)
      return;
    // Once: each following change would fail for the same cause.
    m_saveFailureShown = true;
    emit notice(QStringLiteral("The page is not saved after a tool's change: %1").arg(error));
  });
}

HostDocument::~HostDocument() = default;

QString HostDocument::folder() const
{
  if (!m_open || m_path.isEmpty())
    return QString();
  QString dir = QFileInfo(m_path).absolutePath();
  if (!dir.endsWith(QLatin1Char('/')))
    dir += QLatin1Char('/');
  return dir;
}

void HostDocument::setPath(const QString& path)
{
  m_path = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
  // Walked as the writer walks, each link on the way judged: a folder
  // reached only through another user's link is not held, and nothing is
  // written there.
  m_folder = m_path.isEmpty() ? platform::UserFolder()
                              : platform::UserFolder::open(QFileInfo(m_path).absolutePath());
  // What a save cut short left beside the page (this user's, of a process
  // that is gone) goes.
  m_folder.sweep(writerLeftovers());
  if (!m_path.isEmpty()) {
    // The tools read the folder of the document the user works on.
    platform::SettingsStore& store = platform::SettingsStore::user();
    if (!store.writeString(QStringLiteral("Software\\Velmish\\Tandril\\Options\\Directories"),
                           QStringLiteral("DocumentDir"), QFileInfo(m_path).absolutePath()) &&
        !m_settingsFailureShown) {
      // Said once: the same cause would repeat on every open and save.
      m_settingsFailureShown = true;
      emit notice(QStringLiteral("The document folder could not be saved in the settings: %1")
                      .arg(store.lastError()));
    }
  }
  emit pathChanged();
}

void HostDocument::newDocument()
{
  m_open = true;
  m_latin1 = false;
  m_bom = false;
  m_buffer->setText(newPageText);
  const int body = int(newPageText.indexOf(QLatin1String("<body>\n"))) + 7;
  m_buffer->setSelection(body, 0);
  setPath(QString());
  emit changed();
}

void HostDocument::close()
{
  m_open = false;
  m_buffer->setText(QString());
  setPath(QString());
  emit changed();
}

bool HostDocument::load(const QString& path, QString* error)
{
  QByteArray bytes;
  QString why;
  struct stat info;
  if (!platform::readWholeFile(path, bytes, &why, nullptr, &info)) {
    if (error)
      *error = QStringLiteral("Cannot open %1: %2").arg(path, why);
    return false;
  }
  if (bytes.size() > maxDocumentBytes) {
    if (error)
      *error = QStringLiteral("Cannot open %1: the page is too large (more than %2 bytes).")
                   .arg(path)
                   .arg(maxDocumentBytes);
    return false;
  }
  // Stateless: a sequence cut short at the end is an error, not bytes held
  // back for more input and lost.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
  QString text = utf8(bytes);
  m_latin1 = utf8.hasError();
  m_bom = !m_latin1 && bytes.startsWith("\xEF\xBB\xBF");
  if (m_latin1)
    text = QString::fromLatin1(bytes); // every byte kept, written back the same
  m_open = true;
  m_buffer->setText(text);
  m_fileDevice = info.st_dev;
  m_fileInode = info.st_ino;
  setPath(path);
  emit changed();
  return true;
}

bool HostDocument::save(QString* error)
{
  if (!m_open || m_path.isEmpty()) {
    if (error)
      *error = QStringLiteral("The document has no file name yet.");
    return false;
  }
  return saveAs(m_path, error);
}

bool HostDocument::saveAs(const QString& path, QString* error)
{
  if (!m_open) {
    if (error)
      *error = QStringLiteral("There is no document.");
    return false;
  }
  const QByteArray bytes = encoded(m_buffer->text());
  const QString absolute = QFileInfo(path).absoluteFilePath();
  struct stat st;
  const bool link =
      ::lstat(QFile::encodeName(absolute).constData(), &st) == 0 && S_ISLNK(st.st_mode);
  const bool samePage = absolute == m_path && m_fileInode != 0;
  auto refuse = [&](const QString& why) {
    if (error)
      *error = QStringLiteral("Cannot write %1: %2").arg(path, why);
    return false;
  };
  // A name that is a link is saved in the file it leads to, as the writer
  // every program uses allows it (the user's own link, or the folder
  // owner's).
  if (link && QFileInfo(absolute).canonicalFilePath().isEmpty())
    return refuse(QStringLiteral("it is a link that leads to no file"));
  // The page's own folder is the one held since it was opened: a folder
  // swapped for a link since then does not take the page elsewhere.
  // Another folder is walked to by the writer's own walk, each link on the
  // way judged before anything is written.
  const bool heldFolder = !link && absolute == m_path && m_folder.isValid();
  if (!heldFolder)
    if (const QString refused = platform::writeRefusal(absolute); !refused.isEmpty()) {
      if (error)
        *error = refused;
      return false;
    }
  QString notHeld;
  const platform::UserFolder walked =
      heldFolder ? platform::UserFolder()
                 : platform::UserFolder::open(QFileInfo(absolute).absolutePath(), &notHeld);
  const platform::UserFolder& folder = heldFolder ? m_folder : walked;
  if (!folder.isValid()) {
    if (error)
      *error = QStringLiteral("Cannot write %1: %2").arg(path, notHeld);
    return false;
  }
  const int dir = folder.descriptor();
  const QByteArray name = QFile::encodeName(QFileInfo(absolute).fileName());
  QString why;
  QString failure; // the writer's, which names the file itself
  struct stat old;
  // Through a link, the page goes only to the file it came from: a link
  // swapped in since leads to a file the user never opened here.
  if (link && samePage &&
      (::fstatat(dir, name.constData(), &old, 0) != 0 || old.st_dev != m_fileDevice ||
       old.st_ino != m_fileInode)) {
    why = QStringLiteral("it is now a link to another file; nothing is written through it");
  } else {
    // As the owner of the folder held when the root user's host saves a
    // user's page, so the kernel judges what that user could do. A
    // read-only page stays unwritten; the file keeps its owner, group and
    // mode; a page whose owner cannot be kept is not written at all.
    platform::WriteOptions options;
    options.writableOnly = true;
    failure = folder.write(
        name,
        [&](int fd) {
          return platform::writeFully(fd, bytes.constData(), bytes.size()) && ::fstat(fd, &st) == 0;
        },
        options);
  }
  if (!failure.isEmpty()) {
    if (error)
      *error = failure;
    return false;
  }
  if (!why.isEmpty())
    return refuse(why);
  m_fileDevice = st.st_dev;
  m_fileInode = st.st_ino;
  m_buffer->setModified(false);
  if (QFileInfo(path).absoluteFilePath() != m_path)
    setPath(path);
  emit documentSaved();
  return true;
}

QByteArray HostDocument::encoded(const QString& text) const
{
  if (!m_latin1)
    return (m_bom ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + text.toUtf8();
  // The page keeps its one-byte encoding; a character it cannot hold goes in
  // as a character reference rather than as "?".
  QByteArray bytes;
  bytes.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c.unicode() <= 0xFF) {
      bytes += char(c.unicode());
      continue;
    }
    char32_t code = c.unicode();
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
      code = QChar::surrogateToUcs4(c, text.at(++i));
    bytes += "&#" + QByteArray::number(quint32(code)) + ';';
  }
  return bytes;
}

QString HostDocument::lineEnd() const
{
  return DocumentBuffer::lineEndOf(m_buffer->text());
}

qsizetype HostDocument::encodedSize(QStringView text) const
{
  const char16_t* p = text.utf16();
  const qsizetype n = text.size();
  if (!m_latin1) {
    // One byte each, one more from 0x80, one more from 0x800: a loop the
    // compiler makes wide, as every tool's edit counts the whole page. A
    // pair of surrogates is written in four bytes, not six, and a lone one
    // as "?".
    qsizetype bytes = n;
    qsizetype surrogates = 0;
    for (qsizetype i = 0; i < n; ++i) {
      const char16_t c = p[i];
      bytes += (c >= 0x80) + (c >= 0x800);
      surrogates += (c & 0xF800) == 0xD800;
    }
    for (qsizetype i = 0; surrogates > 0 && i < n; ++i) {
      if (!QChar::isSurrogate(p[i]))
        continue;
      bytes -= 2;
      --surrogates;
      if (QChar::isHighSurrogate(p[i]) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
        ++i;
        --surrogates;
      }
    }
    return bytes;
  }
  qsizetype bytes = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = p[i];
    if (c <= 0xFF) {
      ++bytes;
      continue;
    }
    // "&#" digits ";", as encoded() writes it.
    const bool pair = QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1]);
    const char32_t code = pair ? QChar::surrogateToUcs4(c, p[i + 1]) : c;
    bytes += 3 + QByteArray::number(quint32(code)).size();
    if (pair)
      ++i;
  }
  return bytes;
}

bool HostDocument::fitsAfterEdit(QStringView removed, QStringView added)
{
  // Counted in the bytes the page will have on disk: what is saved must open
  // again, and the page is opened up to that many bytes.
  const qsizetype size = (m_bom ? 3 : 0) + encodedSize(m_buffer->text());
  if (size - encodedSize(removed) + encodedSize(added) <= maxDocumentBytes)
    return true;
  emit notice(QStringLiteral("A tool's text was not put in: the page would grow past %1 "
                             "bytes, more than a tool can read back.")
                  .arg(maxDocumentBytes));
  return false;
}

namespace {

// Whether a line ends just before pos.
bool lineEndsBefore(QStringView doc, qsizetype pos)
{
  return pos > 0 && (doc.at(pos - 1) == QLatin1Char('\n') || doc.at(pos - 1) == QLatin1Char('\r'));
}

// The tool's text with the page's own line end: a page keeps one kind.
QString withLineEnd(const QString& text, const QString& nl)
{
  QString out = text;
  out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  if (nl != QLatin1String("\n"))
    out.replace(QLatin1Char('\n'), nl);
  return out;
}

} // namespace

bool HostDocument::insertAtCursor(const QString& toolText)
{
  if (!m_open)
    return false;
  const QString text = withLineEnd(toolText, lineEnd());
  // The selection is only looked at, not copied, and the page is let go of
  // before the edit: held here, the edit would copy it.
  bool fits;
  {
    const QString page = m_buffer->text();
    fits = fitsAfterEdit(
        QStringView(page).mid(m_buffer->selectionStart(), m_buffer->selectionLength()), text);
  }
  if (!fits)
    return false;
  m_buffer->replaceSelection(text);
  emit changed();
  return true;
}

bool HostDocument::replaceAllText(const QString& text)
{
  if (!m_open)
    return false;
  if (!fitsAfterEdit(m_buffer->text(), text))
    return false;
  m_buffer->replaceAll(text);
  emit changed();
  return true;
}

bool HostDocument::setSelection(int start, int length)
{
  if (!m_open)
    return false;
  m_buffer->setSelection(start, length);
  return true;
}

bool HostDocument::insertPiece(int pos, const QString& piece)
{
  if (!fitsAfterEdit({}, piece))
    return false;
  m_buffer->insert(pos, piece);
  emit changed();
  return true;
}

// Where a tool's text goes is found by the page's markup as a browser reads
// it: a tag-like string in a script, a style, a comment or an attribute
// value is no place. The page is looked at in a function of its own and let
// go of before the edit, which would otherwise copy the whole page.

namespace {

bool isBlankText(QStringView doc, const html::Piece& piece)
{
  for (qsizetype i = piece.span.start; i < piece.span.end; ++i) {
    if (!doc.at(i).isSpace())
      return false;
  }
  return true;
}

// Elements that a browser keeps in the head; anything else ends it.
bool belongsInHead(QStringView doc, const html::Piece& tag)
{
  static const char* const names[] = {"title",    "meta",     "link",     "script",
                                      "style",    "base",     "basefont", "bgsound",
                                      "noscript", "noframes", "template"};
  for (const char* name : names) {
    if (html::nameIs(doc, tag.name, name))
      return true;
  }
  return false;
}

// The end of the page's markup: its end, or where a comment, a tag, a
// template or an element whose text is not markup (a script, a title, plain
// text) starts and is never closed, or a "</" that ends the page; text put
// after that would be part of it.
qsizetype markupEnd(QStringView doc)
{
  qsizetype end = doc.size();
  qsizetype lastTag = -1;
  qsizetype openTemplate = -1;
  html::forEachPiece(doc, html::RawElements::Browser, [&](const html::Piece& p) {
    if (p.kind == html::Piece::Tag)
      lastTag = p.span.start;
    if (!p.inTemplate && html::nameIs(doc, p.name, "template"))
      openTemplate = p.endTag ? -1 : p.span.start;
    if (p.span.end == doc.size() && p.span.start < doc.size()) {
      if (p.kind == html::Piece::Comment || p.kind == html::Piece::Declaration)
        end = p.span.start;
      else if (p.kind == html::Piece::RawText && lastTag >= 0)
        end = lastTag;
      // An element of text opened last, with no text yet: what comes after
      // would be its text.
      else if (html::opensRawText(doc, p, html::RawElements::Browser))
        end = p.span.start;
    }
    return true;
  });
  // "</" at the very end is text, but what comes after it would make it
  // the start of a tag or a comment that takes the text in.
  if (end == doc.size() && doc.endsWith(QLatin1String("</")))
    end -= 2;
  return openTemplate >= 0 ? std::min(end, openTemplate) : end;
}

// Where text for the head goes: before the head's end, which is its end tag
// or whatever a browser takes as the start of the body. A page with no head
// tag gets a head of its own (makeHead) where a browser would imply it:
// after the opening declarations, comments and HTML tag.
struct HeadPlace {
  qsizetype pos = 0;
  bool makeHead = false;
};

HeadPlace headPlace(QStringView doc)
{
  std::optional<HeadPlace> place;
  bool inHead = false;
  qsizetype afterLead = 0;
  bool leadOver = false; // something else came: a made head goes before it
  bool bodyBegan = false; // before any head tag: text or a tag that begins a body
  auto tagIs = [&](const html::Piece& p, const char* name, bool endTag) {
    return html::isTag(doc, p, name, endTag);
  };
  html::forEachPiece(doc, html::RawElements::Browser, [&](const html::Piece& p) {
    if (p.kind == html::Piece::RawText || p.inTemplate ||
        (p.kind == html::Piece::Text && isBlankText(doc, p)))
      return true;
    if (tagIs(p, "head", true)) {
      // Without a head tag, a head's end tag after what begins the body is
      // not the head's: the head is the one a browser made before the body.
      place = inHead || !bodyBegan ? HeadPlace{p.span.start, false} : HeadPlace{afterLead, true};
      return false;
    }
    if (!inHead) {
      // Stray text or tags before the page's own head tag leave it the head.
      const bool lead = p.kind == html::Piece::Comment || p.kind == html::Piece::Declaration ||
                        tagIs(p, "html", false);
      leadOver = leadOver || !lead;
      bodyBegan = bodyBegan || p.kind == html::Piece::Text ||
                  (p.kind == html::Piece::Tag && !lead &&
                   (p.endTag ? tagIs(p, "body", true) || tagIs(p, "html", true) || tagIs(p, "br", true)
                             : !belongsInHead(doc, p)));
      if (lead && !leadOver)
        afterLead = p.span.end;
      else if (tagIs(p, "head", false))
        inHead = true;
      else if (tagIs(p, "body", false) || tagIs(p, "frameset", false))
        place = HeadPlace{afterLead, true};
      return !place;
    }
    // Comments, end tags and what belongs in a head stay in it; the end
    // tags of the body, the page and a line break end it.
    const bool endsHead = tagIs(p, "body", true) || tagIs(p, "html", true) || tagIs(p, "br", true);
    if (p.kind == html::Piece::Comment || p.kind == html::Piece::Declaration ||
        (p.kind == html::Piece::Tag && (p.endTag ? !endsHead : belongsInHead(doc, p))))
      return true;
    place = HeadPlace{p.span.start, false};
    return false;
  });
  if (place && !place->makeHead)
    return *place;
  // A made head goes after the lead, but never into a comment or a tag that
  // runs to the end of the page.
  return inHead ? HeadPlace{markupEnd(doc), false}
                : HeadPlace{std::min(place ? place->pos : afterLead, markupEnd(doc)), true};
}

// The first real tag of one of these names (lower case) that is a start
// tag or an end tag as asked, or null. A template's content is not the
// page's.
std::optional<html::Piece> firstTag(QStringView doc, std::initializer_list<const char*> names,
                                    bool endTag)
{
  std::optional<html::Piece> found;
  html::forEachPiece(doc, html::RawElements::Browser, [&](const html::Piece& p) {
    if (p.kind != html::Piece::Tag || p.endTag != endTag || p.inTemplate)
      return true;
    for (const char* name : names) {
      if (html::nameIs(doc, p.name, name)) {
        found = p;
        return false;
      }
    }
    return true;
  });
  return found;
}

// The page's BODY tag, or null. A page whose frameset comes before any body
// has none: a browser shows the frames, and ignores a body tag and the text
// of a body.
std::optional<html::Piece> bodyTag(QStringView doc)
{
  auto tag = firstTag(doc, {"body", "frameset"}, false);
  if (tag && !html::nameIs(doc, tag->name, "body"))
    tag.reset();
  return tag;
}

bool isFrameset(QStringView doc)
{
  const auto tag = firstTag(doc, {"body", "frameset"}, false);
  return tag && html::nameIs(doc, tag->name, "frameset");
}

} // namespace

bool HostDocument::putTextHead(const QString& text)
{
  if (!m_open)
    return false;
  const auto [pos, piece] = [&]() -> std::pair<int, QString> {
    const QString doc = m_buffer->text();
    const QString nl = lineEnd();
    QString piece = withLineEnd(text, nl);
    if (!piece.endsWith(nl))
      piece += nl;
    const HeadPlace place = headPlace(doc);
    const int pos = int(place.pos);
    if (place.makeHead)
      piece = QStringLiteral("<head>") + nl + piece + QStringLiteral("</head>") + nl;
    if (pos > 0 && !lineEndsBefore(doc, pos))
      piece.prepend(nl);
    return {pos, piece};
  }();
  return insertPiece(pos, piece);
}

bool HostDocument::putTextBody(const QString& text)
{
  if (!m_open)
    return false;
  const auto [pos, piece] = [&]() -> std::pair<int, QString> {
    const QString doc = m_buffer->text();
    if (isFrameset(doc))
      return {-1, QString()};
    const QString nl = lineEnd();
    // Before the body's end tag, or the page's when the body has none.
    const auto end = firstTag(doc, {"body", "html"}, true);
    const int pos = end ? int(end->span.start) : int(markupEnd(doc));
    QString piece = withLineEnd(text, nl);
    if (!piece.endsWith(nl) && end)
      piece += nl;
    if (pos > 0 && !lineEndsBefore(doc, pos))
      piece.prepend(nl);
    return {pos, piece};
  }();
  return pos >= 0 && insertPiece(pos, piece);
}

bool HostDocument::putTextInBody(const QString& text)
{
  if (!m_open)
    return false;
  const int pos = [&] {
    const auto body = bodyTag(m_buffer->text());
    return body ? int(body->insertAt) : -1;
  }();
  if (pos < 0)
    return false;
  QString piece = withLineEnd(text, lineEnd());
  if (!piece.isEmpty() && !piece.at(0).isSpace())
    piece.prepend(QLatin1Char(' '));
  return insertPiece(pos, piece);
}

int HostDocument::bodyContentStart(const QString& text)
{
  const auto body = bodyTag(text);
  if (!body)
    return -1;
  qsizetype end = body->span.end;
  if (QStringView(text).sliced(end).startsWith(QLatin1String("\r\n")))
    end += 2;
  else if (end < text.size() &&
           (text.at(end) == QLatin1Char('\n') || text.at(end) == QLatin1Char('\r')))
    ++end;
  return int(end);
}
