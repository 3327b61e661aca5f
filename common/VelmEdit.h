#pragma once

#include <QChar>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QToolButton>

#include <functional>
#include <optional>

class QKeyEvent;

// The character a key event types, as the edit controls filter it: printable
// text as typed, Ctrl+A..Ctrl+Z as 1..26 (Ctrl+C 3, Ctrl+V 22, Ctrl+X 24),
// the platform's other clipboard keys as those (Shift+Insert 22, and so on),
// Enter 13, Backspace 8, Tab 9, Escape 27. Keys that type nothing (arrows,
// Delete, Home, function keys) give nothing and are never filtered.
std::optional<QChar> KeyEventChar(const QKeyEvent& event);
// The clipboard and select-all keys as characters: Ctrl+A 1, Ctrl+C 3,
// Ctrl+V 22, Ctrl+X 24. They work in every filtered edit: no character filter
// refuses them, and what they paste passes the filter instead.
bool IsClipboardChar(QChar key);
// Whether a key the character filter refused goes on to the form: a control
// key (Enter, Escape, Tab, a form's Ctrl shortcut) does, for its default and
// cancel buttons and its own keys; a refused character or Backspace is
// swallowed.
bool RefusedKeyGoesToForm(QChar typed);
// Does in edit what the character key does when typed (a key handler may have
// turned one key into another): Ctrl+A selects all, Ctrl+C, Ctrl+V and Ctrl+X
// copy, paste and cut, backspace deletes, a printable character is inserted;
// others do nothing.
void TypeCharInto(QLineEdit* edit, QChar key);

// Sends every paste into edit that does not come by key (the context menu's
// Paste, the middle button's selection, a drop from elsewhere) to paste, so
// that pasted text passes the same filter as typed text.
void RoutePastes(QLineEdit* edit, std::function<void(const QString&)> paste);

enum TVelmGlyph { sgOpen, sgSave };

enum TVelmEditOption : unsigned { seOnExit = 0x1, seOnCarriageReturn = 0x2, seOnChange = 0x4 };
using TVelmEditOptions = unsigned;

// The two revisions of the control, which differ in a few points (decimal
// places, typing over a selection, the browse glyph after loading).
enum class TVelmEditRevision { Rev13, Rev14 };

// Single-line edit with key filters (digits only, one decimal point, decimal
// places, allowed and blocked characters), an upper limit while typing and a
// lower limit on leaving, an optional browse button beside it that runs an
// open or save dialog, and its text remembered in the settings store.
// A password edit (PasswordChar set) keeps its remembered text in the
// desktop keyring (SecretStore), never in the settings store.
//
// Set the properties (in code or from a .ui file), then call Loaded() once,
// as form loading does; a control shown before that runs Loaded() itself.
class TVelmEdit : public QLineEdit {
  Q_OBJECT
  Q_PROPERTY(bool NumericOnly READ NumericOnly WRITE setNumericOnly)
  Q_PROPERTY(bool AllowDecimal READ AllowDecimal WRITE setAllowDecimal)
  Q_PROPERTY(QString AllowChars READ AllowChars WRITE setAllowChars)
  Q_PROPERTY(QString BlockChars READ BlockChars WRITE setBlockChars)
  Q_PROPERTY(int DecimalPlaces READ DecimalPlaces WRITE setDecimalPlaces)
  Q_PROPERTY(int Max READ Max WRITE setMax)
  Q_PROPERTY(int Min READ Min WRITE setMin)
  Q_PROPERTY(QString Version READ Version WRITE setVersion)
  Q_PROPERTY(bool FileBrowser READ FileBrowser WRITE setFileBrowser)
  Q_PROPERTY(QString FileBrowserInitDirRegPath READ FileBrowserInitDirRegPath WRITE
                 setFileBrowserInitDirRegPath)
  Q_PROPERTY(QString FileBrowserInitDirRegValue READ FileBrowserInitDirRegValue WRITE
                 setFileBrowserInitDirRegValue)
  Q_PROPERTY(QString FileFilter READ FileFilter WRITE setFileFilter)
  Q_PROPERTY(QString FileDefaultExt READ FileDefaultExt WRITE setFileDefaultExt)
  Q_PROPERTY(int FileGlyph READ fileGlyphValue WRITE setFileGlyph)
  Q_PROPERTY(QString RegPath READ RegPath WRITE setRegPath)
  Q_PROPERTY(QString RegValue READ RegValue WRITE setRegValue)
  Q_PROPERTY(bool RegStore READ RegStore WRITE setRegStore)
  Q_PROPERTY(int Options READ optionsValue WRITE setOptions)
  Q_PROPERTY(QString PasswordChar READ passwordCharText WRITE setPasswordChar)
  Q_PROPERTY(int Tag READ Tag WRITE setTag)

public:
  explicit TVelmEdit(QWidget* parent = nullptr,
                     TVelmEditRevision revision = TVelmEditRevision::Rev13);
  ~TVelmEdit() override;

  TVelmEditRevision revision() const { return m_revision; }
  void setRevision(TVelmEditRevision revision) { m_revision = revision; }

  bool NumericOnly() const { return m_numericOnly; }
  void setNumericOnly(bool on) { m_numericOnly = on; }
  bool AllowDecimal() const { return m_allowDecimal; }
  void setAllowDecimal(bool on);
  QString AllowChars() const { return m_allowChars; }
  void setAllowChars(const QString& chars) { m_allowChars = chars; }
  QString BlockChars() const { return m_blockChars; }
  void setBlockChars(const QString& chars) { m_blockChars = chars; }
  int DecimalPlaces() const { return m_decimalPlaces; } // used by revision 1.4 only
  void setDecimalPlaces(int places) { m_decimalPlaces = places; }
  int Max() const { return m_max; }
  void setMax(int max) { m_max = max; }
  int Min() const { return m_min; }
  void setMin(int min) { m_min = min; }
  QString Version() const;
  void setVersion(const QString&) {} // read-only in effect

  bool FileBrowser() const { return m_fileBrowser; }
  void setFileBrowser(bool on);
  QString FileBrowserInitDirRegPath() const { return m_initDirRegPath; }
  void setFileBrowserInitDirRegPath(const QString& path) { m_initDirRegPath = path; }
  QString FileBrowserInitDirRegValue() const { return m_initDirRegValue; }
  void setFileBrowserInitDirRegValue(const QString& value) { m_initDirRegValue = value; }
  QString FileFilter() const { return m_fileFilter; } // "Text|*.txt|All|*.*"
  void setFileFilter(const QString& filter) { m_fileFilter = filter; }
  QString FileDefaultExt() const { return m_fileDefaultExt; }
  void setFileDefaultExt(const QString& ext) { m_fileDefaultExt = ext; }
  TVelmGlyph FileGlyph() const { return m_fileGlyph; }
  void setFileGlyph(TVelmGlyph glyph) { m_fileGlyph = glyph; }
  void setFileGlyph(int glyph) { m_fileGlyph = glyph == sgSave ? sgSave : sgOpen; } // .ui files

  QString RegPath() const { return m_regPath; }
  void setRegPath(const QString& path); // stored with a leading "\"
  QString RegValue() const { return m_regValue; }
  void setRegValue(const QString& value) { m_regValue = value; }
  bool RegStore() const { return m_regStore; }
  void setRegStore(bool on) { m_regStore = on; }
  TVelmEditOptions Options() const { return m_options; }
  void setOptions(TVelmEditOptions options) { m_options = options; }

  // QChar(0): plain text; anything else hides the text (and makes the edit a
  // password edit for storage).
  QChar PasswordChar() const { return m_passwordChar; }
  void setPasswordChar(QChar c);
  void setPasswordChar(const QString& c); // .ui files: the first character, or none

  int Tag() const { return m_tag; }
  void setTag(int tag) { m_tag = tag; }

  // Events, as the forms hook them. OnKeyPress sees (and may change) the key
  // before filtering; OnExit sees the text after the lower limit.
  std::function<void(TVelmEdit* sender, QChar& key)> OnKeyPress;
  std::function<void(TVelmEdit* sender)> OnChange;
  std::function<void(TVelmEdit* sender)> OnExit;

  // The text as an integer; 0 when empty or not an integer.
  int AsInteger() const;

  // Form loading has set the properties: fix the glyph (revision 1.3), then
  // read the remembered text. Runs once.
  void Loaded();
  bool isLoaded() const { return m_loaded; }

  // The steps of the control, public so forms and tests can drive them.
  void KeyPress(QChar& key); // filters key; QChar(0) refuses it
  // Inserts pasted text at the caret, over the selection, keeping only the
  // characters the filter would let the user type there one after another.
  void PasteText(const QString& pasted);
  void Change();
  void DoExit();
  void ReadFromRegistry();
  void WriteToRegistry();
  void BrowseClick();

  // The key under which a password edit's text is kept in the keyring.
  QString secretKey() const;

  QToolButton* browseButton() const { return m_button; }

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

private:
  void placeButton();
  QChar numericKey(QChar key, const QString& text) const;
  bool overMax(QChar key, const QString& text, int at) const;
  QChar charSetKey(QChar key) const;
  void setButtonGlyph(TVelmGlyph glyph);
  int fileGlyphValue() const { return m_fileGlyph; }
  int optionsValue() const { return static_cast<int>(m_options); }
  QString passwordCharText() const;

  TVelmEditRevision m_revision;
  bool m_numericOnly = false;
  bool m_allowDecimal = false;
  QString m_allowChars;
  QString m_blockChars;
  int m_decimalPlaces = 0;
  int m_max = 0;
  int m_min = 0;
  bool m_fileBrowser = false;
  QString m_initDirRegPath;
  QString m_initDirRegValue;
  QString m_fileFilter;
  QString m_fileDefaultExt;
  TVelmGlyph m_fileGlyph = sgOpen;
  QString m_regPath;
  QString m_regValue;
  bool m_regStore = false;
  TVelmEditOptions m_options = 0;
  QChar m_passwordChar;
  int m_tag = 0;
  bool m_loaded = false;
  QPointer<QToolButton> m_button;
};
