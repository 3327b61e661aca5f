#pragma once

#include "platform/Frames.h"
#include "platform/UserFiles.h"

#include <QObject>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <sys/types.h>
#include <vector>

// Where the document's text lives: in memory (headless) or in the page the
// window shows (EditorBuffer). Positions are characters of text().
class DocumentBuffer {
public:
  virtual ~DocumentBuffer() = default;
  virtual QString text() const = 0;
  virtual void setText(const QString& text) = 0; // cursor to the start, unmodified
  virtual int selectionStart() const = 0;
  virtual int selectionLength() const = 0;
  virtual void setSelection(int start, int length) = 0; // clamped to the text
  // Inserts at pos; a cursor at or after pos moves with the text.
  virtual void insert(int pos, const QString& text) = 0;
  // Replaces the selection; the cursor ends after the new text.
  virtual void replaceSelection(const QString& text) = 0;
  virtual void replaceAll(const QString& text) = 0; // cursor to the start
  virtual bool isModified() const = 0;
  virtual void setModified(bool modified) = 0;

  // The page's own line end, which what is put in takes: "\r\n" when it
  // has one, else the first of a lone "\r" and "\n", else "\n".
  static QString lineEndOf(const QString& text)
  {
    if (text.contains(QLatin1String("\r\n")))
      return QStringLiteral("\r\n");
    const qsizetype cr = text.indexOf(u'\r');
    const qsizetype lf = text.indexOf(u'\n');
    return cr >= 0 && (lf < 0 || cr < lf) ? QStringLiteral("\r") : QStringLiteral("\n");
  }

protected:
  // The end of a selection of length from start, within [start, n]; counted
  // wide, so a length up to INT_MAX runs to the end instead of wrapping.
  static int selectionEnd(int start, int length, int n)
  {
    return int(std::clamp<qint64>(qint64(start) + std::max(0, length), start, n));
  }
};

// Keeps the text exactly as it came, line ends included.
class MemoryBuffer : public DocumentBuffer {
public:
  QString text() const override { return m_text; }
  void setText(const QString& text) override;
  int selectionStart() const override { return std::min(m_anchor, m_position); }
  int selectionLength() const override { return std::abs(m_position - m_anchor); }
  void setSelection(int start, int length) override;
  void insert(int pos, const QString& text) override;
  void replaceSelection(const QString& text) override;
  void replaceAll(const QString& text) override;
  bool isModified() const override { return m_modified; }
  void setModified(bool modified) override { m_modified = modified; }

private:
  QString m_text;
  int m_anchor = 0;
  int m_position = 0;
  bool m_modified = false;
};

// The host's one document: open or not, its file, and the edits the
// automation methods make on it.
class HostDocument : public QObject {
  Q_OBJECT
public:
  explicit HostDocument(std::unique_ptr<DocumentBuffer> buffer, QObject* parent = nullptr);
  ~HostDocument() override;

  DocumentBuffer& buffer() { return *m_buffer; }

  bool isOpen() const { return m_open; }
  QString path() const { return m_path; } // empty while never saved
  QString folder() const;                 // with a trailing "/", empty when unsaved
  // folder() as it was when the page was opened or saved under its name,
  // held open (O_PATH): wherever it is moved and whatever link is put at its
  // name since, this is that folder. -1 when unsaved or gone then.
  int folderDescriptor() const { return m_open ? m_folder.descriptor() : -1; }
  // That folder as the platform walked to it and holds it (each link on the
  // way judged): what is written beside the page is written there. Not
  // valid when unsaved, gone, or reached only through a link the rule
  // refuses.
  const platform::UserFolder& heldFolder() const
  {
    static const platform::UserFolder none;
    return m_open ? m_folder : none;
  }

  // A new, unsaved page.
  void newDocument();
  void close();
  bool load(const QString& path, QString* error);
  bool save(QString* error); // to path(); false when unsaved
  bool saveAs(const QString& path, QString* error);
  // Writes the page after every change a tool makes to it (--save-on-change).
  // A save that fails is said once (notice) until a save works again; the
  // page stays marked changed.
  void setSaveOnChange(bool on) { m_saveOnChange = on; }

  // The bytes a save would write now, in the page's own encoding.
  QByteArray fileBytes() const { return encoded(m_buffer->text()); }

  // The automation's plain edits; false without a document, or when the page
  // would grow past maxDocumentBytes bytes as saved (then nothing changes).
  // Replaces the selection; the text takes the page's line end.
  bool insertAtCursor(const QString& text);
  bool replaceAllText(const QString& text);
  bool setSelection(int start, int length);

  // Edits of the page's structure, at the page's real head, body and BODY
  // tag as a browser reads the markup; the text takes the page's line end.
  // False without a document (or, for the body tag, without a BODY tag to
  // put the attributes in; for both body calls, on a page of frames, which
  // a browser shows without a body), or when the page would grow past
  // maxDocumentBytes bytes as saved.
  bool putTextBody(const QString& text);
  bool putTextInBody(const QString& text);
  bool putTextHead(const QString& text);

  // The skeleton of a new page; the cursor is put inside its body.
  static const QString newPageText;
  // Where the body's content starts: after the BODY tag and a line end right
  // after it; -1 without a BODY tag.
  static int bodyContentStart(const QString& text);
  // The largest page that is opened: any page up to it can be read whole by
  // a tool through getalltext, whatever characters it holds.
  static constexpr qint64 maxDocumentBytes = platform::ipc::automationTextCap;

signals:
  void changed();                   // the text or the document itself changed
  void pathChanged();               // opened, saved under a name, closed, new
  void documentSaved();             // written to its file
  void notice(const QString& text); // something the user should hear of

private:
  void setPath(const QString& path);
  QString lineEnd() const;
  QByteArray encoded(const QString& text) const; // the file's bytes
  // What text takes in the file, in the page's own encoding.
  qsizetype encodedSize(QStringView text) const;
  // Whether a tool's edit that puts added where removed was leaves the page
  // small enough, as saved, to be opened again and read back whole by any
  // tool (no character takes less than one byte on disk); says why when it
  // does not.
  bool fitsAfterEdit(QStringView removed, QStringView added);
  // A tool's piece put in at pos, when the page stays small enough.
  bool insertPiece(int pos, const QString& piece);

  std::unique_ptr<DocumentBuffer> m_buffer;
  bool m_open = false;
  QString m_path;
  platform::UserFolder m_folder;
  // The file the page was read from or last written to (device, inode): a
  // save through a link goes only to that file.
  dev_t m_fileDevice = 0;
  ino_t m_fileInode = 0;
  bool m_latin1 = false; // the file was not UTF-8: written back byte for byte
  bool m_bom = false;    // the UTF-8 file began with a byte order mark
  bool m_settingsFailureShown = false;
  bool m_saveOnChange = false;
  bool m_saveFailureShown = false;
};
