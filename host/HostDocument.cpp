#include "HostDocument.h"

#include "platform/SettingsStore.h"

#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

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
  m_position = clampTo(m_anchor + std::max(0, length), m_anchor, n);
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

// --- editor --------------------------------------------------------------------

QString EditorBuffer::text() const
{
  return m_editor->toPlainText();
}

void EditorBuffer::setText(const QString& text)
{
  m_editor->setPlainText(text);
  m_editor->document()->setModified(false);
}

int EditorBuffer::maxPosition() const
{
  return m_editor->document()->characterCount() - 1;
}

int EditorBuffer::selectionStart() const
{
  return m_editor->textCursor().selectionStart();
}

int EditorBuffer::selectionLength() const
{
  const QTextCursor c = m_editor->textCursor();
  return c.selectionEnd() - c.selectionStart();
}

void EditorBuffer::setSelection(int start, int length)
{
  const int n = maxPosition();
  start = clampTo(start, 0, n);
  QTextCursor c = m_editor->textCursor();
  c.setPosition(start);
  c.setPosition(clampTo(start + std::max(0, length), start, n), QTextCursor::KeepAnchor);
  m_editor->setTextCursor(c);
}

void EditorBuffer::insert(int pos, const QString& text)
{
  QTextCursor c(m_editor->document());
  c.setPosition(clampTo(pos, 0, maxPosition()));
  c.insertText(text);
}

void EditorBuffer::replaceSelection(const QString& text)
{
  QTextCursor c = m_editor->textCursor();
  c.insertText(text);
  m_editor->setTextCursor(c);
}

void EditorBuffer::replaceAll(const QString& text)
{
  // Through a cursor, so the user can undo it.
  QTextCursor c(m_editor->document());
  c.select(QTextCursor::Document);
  c.insertText(text);
  c.setPosition(0);
  m_editor->setTextCursor(c);
}

bool EditorBuffer::isModified() const
{
  return m_editor->document()->isModified();
}

void EditorBuffer::setModified(bool modified)
{
  m_editor->document()->setModified(modified);
}

// --- the document -----------------------------------------------------------------

const QString HostDocument::newPageText = QStringLiteral(
    "<html>\n<head>\n<title>Untitled</title>\n</head>\n<body>\n\n</body>\n</html>\n");

HostDocument::HostDocument(std::unique_ptr<DocumentBuffer> buffer, QObject* parent)
    : QObject(parent), m_buffer(std::move(buffer))
{
}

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
  if (!m_path.isEmpty()) {
    // The tools read the folder of the document the user works on.
    platform::SettingsStore::user().writeString(
        QStringLiteral("Software\\Velmish\\Tandril\\Options\\Directories"),
        QStringLiteral("DocumentDir"), QFileInfo(m_path).absolutePath());
  }
  emit pathChanged();
}

void HostDocument::newDocument()
{
  m_open = true;
  m_crlfOnSave = false;
  m_latin1 = false;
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
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error)
      *error = QStringLiteral("Cannot open %1: %2").arg(path, file.errorString());
    return false;
  }
  const QByteArray bytes = file.readAll();
  QStringDecoder utf8(QStringDecoder::Utf8);
  QString text = utf8(bytes);
  m_latin1 = utf8.hasError();
  if (m_latin1)
    text = QString::fromLatin1(bytes); // every byte kept, written back the same
  m_open = true;
  m_buffer->setText(text);
  // The editor keeps "\n" only; remember to write CRLF back.
  m_crlfOnSave =
      text.contains(QLatin1String("\r\n")) && !m_buffer->text().contains(QLatin1Char('\r'));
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
  QString text = m_buffer->text();
  if (m_crlfOnSave)
    text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
  const QByteArray bytes = m_latin1 ? text.toLatin1() : text.toUtf8();
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    if (error)
      *error = QStringLiteral("Cannot write %1: %2").arg(path, file.errorString());
    return false;
  }
  m_buffer->setModified(false);
  if (QFileInfo(path).absoluteFilePath() != m_path)
    setPath(path);
  emit documentSaved();
  return true;
}

QString HostDocument::lineEnd() const
{
  return m_buffer->text().contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n")
                                                          : QStringLiteral("\n");
}

bool HostDocument::insertAtCursor(const QString& text)
{
  if (!m_open)
    return false;
  m_buffer->replaceSelection(text);
  emit changed();
  return true;
}

bool HostDocument::replaceAllText(const QString& text)
{
  if (!m_open)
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

bool HostDocument::putTextHead(const QString& text)
{
  if (!m_open)
    return false;
  const QString doc = m_buffer->text();
  const QString nl = lineEnd();
  static const QRegularExpression headEnd(QStringLiteral("</head\\s*>"),
                                          QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression htmlStart(QStringLiteral("<html\\b[^>]*>"),
                                            QRegularExpression::CaseInsensitiveOption);
  QString piece = text;
  if (!piece.endsWith(QLatin1Char('\n')))
    piece += nl;
  const auto end = headEnd.match(doc);
  if (end.hasMatch()) {
    const int pos = int(end.capturedStart());
    if (pos > 0 && doc.at(pos - 1) != QLatin1Char('\n'))
      piece.prepend(nl);
    m_buffer->insert(pos, piece);
  } else {
    // No head yet: make one at the top of the page.
    const auto html = htmlStart.match(doc);
    const int pos = html.hasMatch() ? int(html.capturedEnd()) : 0;
    QString head = QStringLiteral("<head>") + nl + piece + QStringLiteral("</head>") + nl;
    if (pos > 0)
      head.prepend(nl);
    m_buffer->insert(pos, head);
  }
  emit changed();
  return true;
}

bool HostDocument::putTextBody(const QString& text)
{
  if (!m_open)
    return false;
  const QString doc = m_buffer->text();
  const QString nl = lineEnd();
  static const QRegularExpression bodyEnd(QStringLiteral("</body\\s*>"),
                                          QRegularExpression::CaseInsensitiveOption);
  static const QRegularExpression htmlEnd(QStringLiteral("</html\\s*>"),
                                          QRegularExpression::CaseInsensitiveOption);
  auto m = bodyEnd.match(doc);
  if (!m.hasMatch())
    m = htmlEnd.match(doc);
  const int pos = m.hasMatch() ? int(m.capturedStart()) : int(doc.size());
  QString piece = text;
  if (!piece.endsWith(QLatin1Char('\n')) && m.hasMatch())
    piece += nl;
  if (pos > 0 && doc.at(pos - 1) != QLatin1Char('\n'))
    piece.prepend(nl);
  m_buffer->insert(pos, piece);
  emit changed();
  return true;
}

bool HostDocument::putTextInBody(const QString& text)
{
  if (!m_open)
    return false;
  static const QRegularExpression bodyTag(QStringLiteral("<body\\b[^>]*>"),
                                          QRegularExpression::CaseInsensitiveOption);
  const auto m = bodyTag.match(m_buffer->text());
  if (!m.hasMatch())
    return false;
  int pos = int(m.capturedEnd()) - 1;
  if (m.captured().endsWith(QLatin1String("/>")))
    --pos;
  QString piece = text;
  if (!piece.isEmpty() && !piece.at(0).isSpace())
    piece.prepend(QLatin1Char(' '));
  m_buffer->insert(pos, piece);
  emit changed();
  return true;
}
