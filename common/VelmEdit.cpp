/*
 * Turns key events into characters, filters them and inserts them into a QLineEdit subclass, and
 * adds an optional browse button and remembered text. A key goes from KeyEventChar through
 * KeyPress: the OnKeyPress handler, then the numeric, decimal and Max checks, then the allowed and
 * blocked characters. keyPressEvent then refuses it, pastes it, passes it to QLineEdit or performs
 * the changed key. Pastes from the menu, the middle button and drops are routed by PasteRoute into
 * PasteText, which applies the same checks one character at a time. Loaded runs once, from form
 * loading or the first show, before the stored text is read.
 */
#include "common/VelmEdit.h"

#include "common/RecentFiles.h"
#include "common/SecretStore.h"
#include "common/TextUtils.h"
#include "platform/AltKeys.h"
#include "platform/Dialogs.h"
#include "platform/SettingsStore.h"

#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>

namespace {
// Each code is the one Ctrl plus that letter yields below, so platform shortcuts and Ctrl chords
// meet in one value.
constexpr char16_t kSelectAll = 1;
constexpr char16_t kCopy = 3;
constexpr char16_t kBackspace = 8;
constexpr char16_t kEnter = 13;
constexpr char16_t kPaste = 22;
constexpr char16_t kCut = 24;

bool isDigit(QChar c)
{
  return c.unicode() >= '0' && c.unicode() <= '9';
}
} // namespace

std::optional<QChar> KeyEventChar(const QKeyEvent& event)
{
  // The platform sequences are checked before the Ctrl letters, so Shift+Insert also comes out as
  // 22, the same as Ctrl+V.
  if (event.matches(QKeySequence::Paste))
    return QChar(kPaste);
  if (event.matches(QKeySequence::Copy))
    return QChar(kCopy);
  if (event.matches(QKeySequence::Cut))
    return QChar(kCut);
  if (event.matches(QKeySequence::SelectAll))
    return QChar(kSelectAll);
  const int key = event.key();
  switch (key) {
  case Qt::Key_Return:
  case Qt::Key_Enter:
    return QChar(kEnter);
  case Qt::Key_Backspace:
    return QChar(kBackspace);
  case Qt::Key_Escape:
    return QChar(27);
  case Qt::Key_Tab:
    return QChar(9);
  default:
    break;
  }
  const Qt::KeyboardModifiers mods = event.modifiers();
  // Ctrl+letter becomes 1..26; for example Ctrl+V gives Key_V - Key_A + 1 = 22, which is kPaste.
  if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier) && key >= Qt::Key_A &&
      key <= Qt::Key_Z)
    return QChar(static_cast<char16_t>(key - Qt::Key_A + 1));
  const QString text = event.text();
  // Any other Ctrl chord, Ctrl+Alt included, and any key with no text gives nothing, so the caller
  // hands it to QLineEdit unfiltered.
  if (text.isEmpty() || (mods & Qt::ControlModifier))
    return std::nullopt;
  const QChar c = text[0];
  if (c.unicode() < 32 || c.unicode() == 127)
    return std::nullopt;
  return c;
}

bool IsClipboardChar(QChar key)
{
  const char16_t u = key.unicode();
  return u == kSelectAll || u == kCopy || u == kPaste || u == kCut;
}

bool RefusedKeyGoesToForm(QChar typed)
{
  // For example, a refused Ctrl+S (19) or Escape (27) goes on to the form, while a refused
  // Backspace (8) is swallowed.
  return typed.unicode() < 32 && typed.unicode() != kBackspace;
}

void TypeCharInto(QLineEdit* edit, QChar key)
{
  if (!edit)
    return;
  switch (key.unicode()) {
  case kSelectAll:
    edit->selectAll();
    break;
  case kCopy:
    edit->copy();
    break;
  case kPaste:
    edit->paste();
    break;
  case kCut:
    edit->cut();
    break;
  case kBackspace:
    edit->backspace();
    break;
  default:
    // Other control codes, Enter among them, are not inserted; the caller handles a key changed
    // into Enter.
    if (key.unicode() >= 32)
      edit->insert(QString(key));
    break;
  }
}

namespace {

// Pastes that arrive without a key, sent through the edit's filter.
class PasteRoute : public QObject {
public:
  // The edit is the filter's parent, so the filter is deleted with the edit.
  PasteRoute(QLineEdit* edit, std::function<void(const QString&)> paste)
      : QObject(edit), m_edit(edit), m_paste(std::move(paste))
  {
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (watched != m_edit)
      return false;
    switch (event->type()) {
    case QEvent::ContextMenu:
      // Only the edit's own menu: a form may have set a menu of its own (on
      // the combo box, for the edit part of one).
      if (menuOwner()->contextMenuPolicy() != Qt::DefaultContextMenu)
        return false;
      // Returning true suppresses QLineEdit's own menu, whose Paste would skip the filter.
      showMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
      return true;
    case QEvent::MouseButtonRelease: {
      auto* e = static_cast<QMouseEvent*>(event);
      QClipboard* clipboard = QGuiApplication::clipboard();
      // Only platforms with a selection clipboard paste on a middle click; returning true keeps
      // QLineEdit's unfiltered paste from also running.
      if (e->button() != Qt::MiddleButton || m_edit->isReadOnly() ||
          !clipboard->supportsSelection())
        return false;
      // Deselecting makes PasteText insert at the caret, not over the selected text.
      m_edit->deselect();
      m_paste(clipboard->text(QClipboard::Selection));
      return true;
    }
    case QEvent::Drop: {
      auto* e = static_cast<QDropEvent*>(event);
      // A move inside the edit carries text that is already there.
      if (e->source() == m_edit || !e->mimeData()->hasText() || m_edit->isReadOnly())
        return false;
      m_edit->deselect();
      // The caret moves to the drop point so PasteText inserts there; the copy action leaves the
      // dragged text in its source.
      m_edit->setCursorPosition(m_edit->cursorPositionAt(e->position().toPoint()));
      m_paste(e->mimeData()->text());
      e->setDropAction(Qt::CopyAction);
      e->accept();
      return true;
    }
    default:
      return false;
    }
  }

private:
  const QWidget* menuOwner() const
  {
    // For a combo box's line edit, the combo's context menu policy is the one that counts.
    auto* combo = qobject_cast<const QComboBox*>(m_edit->parentWidget());
    return combo && combo->lineEdit() == m_edit ? static_cast<const QWidget*>(combo) : m_edit;
  }

  void showMenu(const QPoint& at)
  {
    QMenu* menu = m_edit->createStandardContextMenu();
    if (!menu)
      return;
    // The standard menu's Paste, known by its text (in the language in use).
    const QString pasteText = QCoreApplication::translate("QLineEdit", "&Paste");
    for (QAction* action : menu->actions()) {
      // The part before the tab drops the shortcut text, so "&Paste\tCtrl+V" compares as "&Paste".
      if (action->text().section(QLatin1Char('\t'), 0, 0) != pasteText)
        continue;
      // Dropping every connection stops the built-in paste. The new one sends the clipboard text
      // through m_paste and is tied to the edit's lifetime.
      disconnect(action, &QAction::triggered, nullptr, nullptr);
      connect(action, &QAction::triggered, m_edit,
              [this] { m_paste(QGuiApplication::clipboard()->text()); });
    }
    // The menu is shown without blocking, so it deletes itself once closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(at);
  }

  QLineEdit* m_edit;
  std::function<void(const QString&)> m_paste;
};

} // namespace

void RoutePastes(QLineEdit* edit, std::function<void(const QString&)> paste)
{
  edit->installEventFilter(new PasteRoute(edit, std::move(paste)));
}

TVelmEdit::TVelmEdit(QWidget* parent, TVelmEditRevision revision)
    : QLineEdit(parent), m_revision(revision)
{
  // Every text change, including setText from loading, browsing or Min, runs Change and may write
  // to the store.
  connect(this, &QLineEdit::textChanged, this, [this] { Change(); });
  RoutePastes(this, [this](const QString& pasted) { PasteText(pasted); });
}

TVelmEdit::~TVelmEdit()
{
  // The button is a sibling owned by the edit's parent, so the edit must delete it. The QPointer
  // is null if the parent has already deleted it.
  delete m_button.data();
}

QString TVelmEdit::Version() const
{
  // The version comes from the revision alone; setVersion ignores what it is given.
  return m_revision == TVelmEditRevision::Rev14 ? QStringLiteral("1.4") : QStringLiteral("1.3");
}

void TVelmEdit::setAllowDecimal(bool on)
{
  m_allowDecimal = on;
  // Only Rev14 ties decimal places to this flag: off sets 0, and on sets 2 only when the places
  // are 0.
  if (m_revision != TVelmEditRevision::Rev14)
    return;
  if (!on)
    m_decimalPlaces = 0;
  else if (m_decimalPlaces == 0)
    m_decimalPlaces = 2;
}

void TVelmEdit::setRegPath(const QString& path)
{
  m_regPath = path;
  // For example, "Software\App" is stored as "\Software\App"; an empty path stays empty, so
  // reading and writing skip it.
  if (!m_regPath.isEmpty() && !m_regPath.startsWith(QLatin1Char('\\')))
    m_regPath.prepend(QLatin1Char('\\'));
}

void TVelmEdit::setPasswordChar(QChar c)
{
  m_passwordChar = c;
  // The character itself is not passed to QLineEdit. Whether it is null picks the echo mode and,
  // elsewhere, keyring or settings storage.
  setEchoMode(c.isNull() ? QLineEdit::Normal : QLineEdit::Password);
}

QString TVelmEdit::passwordCharText() const
{
  return m_passwordChar.isNull() ? QString() : QString(m_passwordChar);
}

void TVelmEdit::setPasswordChar(const QString& s)
{
  setPasswordChar(s.isEmpty() ? QChar() : s[0]);
}

int TVelmEdit::AsInteger() const
{
  int v = 0;
  // Text that TryStrToInt rejects, such as "12a", gives 0.
  return TryStrToInt(text(), v) ? v : 0;
}

// ---------------------------------------------------------------------------
// Browse button

void TVelmEdit::setFileBrowser(bool on)
{
  m_fileBrowser = on;
  if (!on) {
    delete m_button.data();
    return;
  }
  if (m_button)
    return;
  // A sibling beside the edit, so it needs the edit's parent.
  m_button = new QToolButton(parentWidget());
  // Without focus, clicking the button leaves focus in the edit, so it starts no focus-out exit.
  m_button->setFocusPolicy(Qt::NoFocus);
  m_button->setIconSize(QSize(16, 16));
  setButtonGlyph(m_fileGlyph);
  connect(m_button, &QToolButton::clicked, this, [this] { BrowseClick(); });
  m_button->setEnabled(isEnabled());
  placeButton();
  // When the form is not yet visible, showEvent shows the button later.
  if (parentWidget() && parentWidget()->isVisible() && !isHidden())
    m_button->show();
}

void TVelmEdit::setButtonGlyph(TVelmGlyph glyph)
{
  if (!m_button)
    return;
  QPixmap pixmap;
  try {
    LoadGlyph(pixmap, glyph == sgSave ? QStringLiteral("SAVEFILE") : QStringLiteral("OPENFILE"));
  } catch (const std::exception&) {
    // A glyph that fails to load leaves the button with an empty icon.
    pixmap = QPixmap();
  }
  m_button->setIcon(QIcon(pixmap));
  m_button->setProperty("glyph",
                        glyph == sgSave ? QStringLiteral("SAVEFILE") : QStringLiteral("OPENFILE"));
}

void TVelmEdit::placeButton()
{
  if (!m_button || !m_fileBrowser)
    return;
  // After the edit is reparented, the button moves to the new parent too.
  if (m_button->parentWidget() != parentWidget()) {
    m_button->setParent(parentWidget());
    if (!isHidden())
      m_button->show();
  }
  // The button is 24 px wide, flush with the edit's right edge: an edit at x 10 and 100 wide puts
  // it at x 110.
  m_button->setGeometry(x() + width(), y(), 24, height());
}

void TVelmEdit::moveEvent(QMoveEvent* event)
{
  QLineEdit::moveEvent(event);
  placeButton();
}

void TVelmEdit::resizeEvent(QResizeEvent* event)
{
  QLineEdit::resizeEvent(event);
  placeButton();
}

void TVelmEdit::changeEvent(QEvent* event)
{
  QLineEdit::changeEvent(event);
  if (event->type() == QEvent::EnabledChange && m_button)
    m_button->setEnabled(isEnabled());
  else if (event->type() == QEvent::ParentChange)
    placeButton();
}

void TVelmEdit::showEvent(QShowEvent* event)
{
  QLineEdit::showEvent(event);
  // A control shown before form loading called Loaded runs it here, once.
  if (!m_loaded)
    Loaded();
  placeButton();
  if (m_button)
    m_button->show();
}

void TVelmEdit::hideEvent(QHideEvent* event)
{
  QLineEdit::hideEvent(event);
  // isHidden is true only when the edit itself was hidden. When an ancestor hides, the button, a
  // sibling, hides with that ancestor.
  if (m_button && isHidden())
    m_button->hide();
}

void TVelmEdit::BrowseClick()
{
  QString folder;
  bool remembered = false;
  const QString current = text();
  qsizetype cut = -1;
  // The scan finds the last separator: "C:\data\a.txt" gives the folder "C:\data\".
  for (qsizetype i = current.size() - 1; i >= 0; --i) {
    const QChar c = current[i];
    if (c == QLatin1Char('\\') || c == QLatin1Char('/') || c == QLatin1Char(':')) {
      cut = i;
      break;
    }
  }
  const QString textFolder = cut >= 0 ? current.left(cut + 1) : QString();
  // An existing folder in the text wins. Only when the stored folder is used is the chosen folder
  // written back.
  if (!textFolder.isEmpty() && QFileInfo(textFolder).isDir()) {
    folder = textFolder;
  } else if (!m_initDirRegPath.isEmpty() && !m_initDirRegValue.isEmpty()) {
    const platform::RegIniFile reg(m_initDirRegPath);
    folder = reg.ReadString(QString(), m_initDirRegValue, QString());
    remembered = true;
  }

  platform::Dialogs& dialogs = platform::Dialogs::instance();
  const QString chosen =
      m_fileGlyph == sgSave
          ? dialogs.saveFileName(this, QString(), folder, m_fileFilter, m_fileDefaultExt)
          : dialogs.openFileName(this, QString(), folder, m_fileFilter);
  if (chosen.isEmpty())
    return;
  setText(chosen);
  if (remembered) {
    platform::RegIniFile reg(m_initDirRegPath);
    // The trailing separator makes the stored value a folder path for the next browse.
    reg.WriteString(QString(), m_initDirRegValue,
                    QFileInfo(chosen).absolutePath() + QLatin1Char('/'));
  }
}

// ---------------------------------------------------------------------------
// Loading and storage

void TVelmEdit::Loaded()
{
  if (m_loaded)
    return;
  m_loaded = true;
  // setFileGlyph only sets the field. In Rev13 the icon is refreshed here, so a glyph set after
  // FileBrowser still shows.
  if (m_revision == TVelmEditRevision::Rev13 && m_fileBrowser)
    setButtonGlyph(m_fileGlyph);
  ReadFromRegistry();
}

QString TVelmEdit::secretKey() const
{
  QString path = m_regPath;
  // Leading backslashes are stripped: "\Software\App" with the value "Name" gives
  // "Software\App\Name".
  while (path.startsWith(QLatin1Char('\\')))
    path.remove(0, 1);
  return path + QLatin1Char('\\') + m_regValue;
}

void TVelmEdit::ReadFromRegistry()
{
  if (!m_regStore || m_regPath.isEmpty())
    return;
  QString value;
  if (!m_passwordChar.isNull()) {
    // A password is kept in the keyring only.
    value = SecretStore::instance().read(secretKey()).value_or(QString());
  } else {
    const platform::RegIniFile reg(m_regPath);
    value = reg.ReadString(QString(), m_regValue, QString());
  }
  // An empty stored value keeps the current text. setText runs Change, which may write the same
  // value back.
  if (!value.isEmpty())
    setText(value);
}

void TVelmEdit::WriteToRegistry()
{
  // RegStore is not checked here; callers check it before writing.
  if (m_regPath.isEmpty()) {
    platform::Dialogs::instance().showMessage(QStringLiteral(
        "TVelmEdit Internal Error : WriteToRegistry called while sRegPath was blank !"));
    return;
  }
  if (!m_passwordChar.isNull()) {
    // Never into the settings store, not even scrambled.
    if (text().isEmpty())
      SecretStore::instance().remove(secretKey());
    else
      SecretStore::instance().write(secretKey(), text());
    return;
  }
  platform::RegIniFile reg(m_regPath);
  reg.WriteString(QString(), m_regValue, text());
}

void TVelmEdit::Change()
{
  if (OnChange)
    OnChange(this);
  if (m_regStore && (m_options & seOnChange))
    WriteToRegistry();
}

void TVelmEdit::DoExit()
{
  // Min applies only when it is above 0 and the text is not empty. With Min 5, "3" becomes "5".
  // Text that is not an integer stops the exit before storing and OnExit.
  if (m_min > 0 && !text().isEmpty()) {
    int v = 0;
    if (!TryStrToInt(text(), v)) {
      // Said to the user; the exit goes no further, as an error would stop it.
      platform::Dialogs::instance().showMessage(
          QStringLiteral("'%1' is not a valid integer value").arg(text()));
      return;
    }
    if (v < m_min)
      setText(QString::number(m_min));
  }
  if (m_regStore && (m_options & seOnExit))
    WriteToRegistry();
  if (OnExit)
    OnExit(this);
}

void TVelmEdit::focusOutEvent(QFocusEvent* event)
{
  QLineEdit::focusOutEvent(event);
  // Leaving the control, not the window or a popup over it.
  if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
    DoExit();
}

// ---------------------------------------------------------------------------
// Key filtering

QChar TVelmEdit::numericKey(QChar key, const QString& text) const
{
  key = NumericKeyFilter(key);
  // A point is refused when decimals are off or the text already has one.
  if (key == QLatin1Char('.') && (!m_allowDecimal || text.contains(QLatin1Char('.'))))
    key = QChar(0);
  if (m_revision == TVelmEditRevision::Rev14 && !key.isNull() && key != QChar(kBackspace)) {
    const qsizetype point = text.indexOf(QLatin1Char('.'));
    // In Rev14 with 2 places, "3.14" has its point at 1, and 4 - 2 = 2 places are filled, so
    // further keys are refused; Backspace passes.
    if (point >= 0 && text.size() - (point + 1) >= m_decimalPlaces)
      key = QChar(0);
  }
  return key;
}

// The value key would make typed at position at of text (which holds no
// selection), above Max.
bool TVelmEdit::overMax(QChar key, const QString& text, int at) const
{
  // Max 0 or less means no upper limit; control keys never exceed it.
  if (m_max <= 0 || key.isNull() || key.unicode() < 32)
    return false;
  QString would = text;
  would.insert(at, key);
  int v = 0;
  // A result that is not an integer, such as one holding a point, never counts as over Max.
  return TryStrToInt(would, v) && v > m_max;
}

QChar TVelmEdit::charSetKey(QChar key) const
{
  if (key.isNull() || key == QChar(kBackspace))
    return key;
  // Blocked characters are checked first. With both lists set, a character must be allowed and not
  // blocked.
  if (!m_blockChars.isEmpty() && m_blockChars.contains(key))
    return QChar(0);
  if (!m_allowChars.isEmpty() && !m_allowChars.contains(key))
    return QChar(0);
  return key;
}

void TVelmEdit::KeyPress(QChar& key)
{
  if (OnKeyPress)
    OnKeyPress(this, key);
  // Clipboard keys skip every filter here; what they paste is filtered in PasteText.
  if (key.isNull() || IsClipboardChar(key))
    return;

  if (m_numericOnly) {
    key = numericKey(key, text());

    // A digit typed over a selection clears the whole text in Rev13. In Rev14 with Max set, only
    // the selection is deleted, so the Max check sees the real result.
    if (!key.isNull() && key != QChar(kBackspace) && isDigit(key) && hasSelectedText()) {
      if (m_revision == TVelmEditRevision::Rev13) {
        clear();
      } else if (m_max > 0) {
        const int start = selectionStart();
        del();
        setCursorPosition(start);
      }
    }

    // The value the key would make, typed at the caret over any selection.
    QString rest = text();
    int at = cursorPosition();
    if (hasSelectedText()) {
      at = selectionStart();
      // For example, with "1234" and "23" selected, at is 1 and rest is "14", so typing 9 is
      // checked as "194".
      rest.remove(at, selectedText().size());
    }
    if (overMax(key, rest, at))
      key = QChar(0);
  }

  key = charSetKey(key);

  // Enter writes the text before the key goes on to QLineEdit or the form.
  if (!key.isNull() && key == QChar(kEnter) && m_regStore && (m_options & seOnCarriageReturn))
    WriteToRegistry();
}

void TVelmEdit::PasteText(const QString& pasted)
{
  if (isReadOnly())
    return;
  QString rest = text();
  int at = cursorPosition();
  if (hasSelectedText()) {
    at = selectionStart();
    rest.remove(at, selectedText().size());
  }
  QString kept;
  for (QChar c : pasted) {
    // Pasting stops once the text built so far reaches the edit's maximum length.
    if (rest.size() >= maxLength())
      break;
    // Line breaks and other control characters are never typed.
    if (c.unicode() < 32 || c.unicode() == 127)
      continue;
    // Each character is checked against the text built so far. In "1.2.3" the second point is
    // refused because rest already holds the first.
    QChar key = m_numericOnly ? numericKey(c, rest) : c;
    if (m_numericOnly && overMax(key, rest, at))
      key = QChar(0);
    key = charSetKey(key);
    if (key.isNull())
      continue;
    rest.insert(at++, key);
    kept += key;
  }
  if (!kept.isEmpty())
    insert(kept);
}

void TVelmEdit::keyPressEvent(QKeyEvent* event)
{
  // The event is ignored so it goes on to the parent.
  if (platform::isUnclaimedAltKey(*event)) {
    event->ignore();
    return;
  }
  const std::optional<QChar> typed = KeyEventChar(*event);
  if (!typed) {
    // Keys with no character, such as arrows or Delete, reach QLineEdit unfiltered.
    QLineEdit::keyPressEvent(event);
    return;
  }
  QChar key = *typed;
  KeyPress(key);
  if (key.isNull()) {
    if (RefusedKeyGoesToForm(*typed))
      event->ignore();
    else
      event->accept();
    return;
  }
  // Ctrl+V and Shift+Insert both arrive as kPaste and paste through the filter, not through
  // QLineEdit.
  if (key == QChar(kPaste)) {
    PasteText(QGuiApplication::clipboard()->text());
    event->accept();
    return;
  }
  // An unchanged key, Ctrl+C and Ctrl+A included, is handled by QLineEdit from the original event.
  if (key == *typed) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  // The handler changed the key: do what the new key does.
  if (key == QChar(kEnter)) {
    // A real Return event lets QLineEdit do its usual Return handling. Its accepted state is
    // copied back, so a Return it leaves unaccepted still reaches the form.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QLineEdit::keyPressEvent(&enter);
    event->setAccepted(enter.isAccepted());
    return;
  }
  // Any other changed key, such as a handler turning 'a' into 'A', is performed by TypeCharInto.
  TypeCharInto(this, key);
  event->accept();
}
