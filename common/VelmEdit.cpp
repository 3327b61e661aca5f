#include "common/VelmEdit.h"

#include "common/RecentFiles.h"
#include "common/SecretStore.h"
#include "common/TextUtils.h"
#include "platform/Dialogs.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPixmap>

namespace {
constexpr char16_t kBackspace = 8;
constexpr char16_t kEnter = 13;

bool isDigit(QChar c)
{
  return c.unicode() >= '0' && c.unicode() <= '9';
}
} // namespace

std::optional<QChar> KeyEventChar(const QKeyEvent& event)
{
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
  if ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier) && key >= Qt::Key_A &&
      key <= Qt::Key_Z)
    return QChar(static_cast<char16_t>(key - Qt::Key_A + 1));
  const QString text = event.text();
  if (text.isEmpty() || (mods & Qt::ControlModifier))
    return std::nullopt;
  const QChar c = text[0];
  if (c.unicode() < 32 || c.unicode() == 127)
    return std::nullopt;
  return c;
}

void TypeCharInto(QLineEdit* edit, QChar key)
{
  if (!edit)
    return;
  switch (key.unicode()) {
  case 3:
    edit->copy();
    break;
  case 22:
    edit->paste();
    break;
  case 24:
    edit->cut();
    break;
  case kBackspace:
    edit->backspace();
    break;
  default:
    if (key.unicode() >= 32)
      edit->insert(QString(key));
    break;
  }
}

TVelmEdit::TVelmEdit(QWidget* parent, TVelmEditRevision revision)
    : QLineEdit(parent), m_revision(revision)
{
  connect(this, &QLineEdit::textChanged, this, [this] { Change(); });
}

TVelmEdit::~TVelmEdit()
{
  delete m_button.data();
}

QString TVelmEdit::Version() const
{
  return m_revision == TVelmEditRevision::Rev14 ? QStringLiteral("1.4") : QStringLiteral("1.3");
}

void TVelmEdit::setAllowDecimal(bool on)
{
  m_allowDecimal = on;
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
  if (!m_regPath.isEmpty() && !m_regPath.startsWith(QLatin1Char('\\')))
    m_regPath.prepend(QLatin1Char('\\'));
}

void TVelmEdit::setPasswordChar(QChar c)
{
  m_passwordChar = c;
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
  m_button->setFocusPolicy(Qt::NoFocus);
  m_button->setIconSize(QSize(16, 16));
  setButtonGlyph(m_fileGlyph);
  connect(m_button, &QToolButton::clicked, this, [this] { BrowseClick(); });
  m_button->setEnabled(isEnabled());
  placeButton();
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
  if (m_button->parentWidget() != parentWidget()) {
    m_button->setParent(parentWidget());
    if (!isHidden())
      m_button->show();
  }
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
  if (!m_loaded)
    Loaded();
  placeButton();
  if (m_button)
    m_button->show();
}

void TVelmEdit::hideEvent(QHideEvent* event)
{
  QLineEdit::hideEvent(event);
  if (m_button && isHidden())
    m_button->hide();
}

void TVelmEdit::BrowseClick()
{
  QString folder;
  bool remembered = false;
  const QString current = text();
  qsizetype cut = -1;
  for (qsizetype i = current.size() - 1; i >= 0; --i) {
    const QChar c = current[i];
    if (c == QLatin1Char('\\') || c == QLatin1Char('/') || c == QLatin1Char(':')) {
      cut = i;
      break;
    }
  }
  const QString textFolder = cut >= 0 ? current.left(cut + 1) : QString();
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
  if (m_revision == TVelmEditRevision::Rev13 && m_fileBrowser)
    setButtonGlyph(m_fileGlyph);
  ReadFromRegistry();
}

QString TVelmEdit::secretKey() const
{
  QString path = m_regPath;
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
  if (!value.isEmpty())
    setText(value);
}

void TVelmEdit::WriteToRegistry()
{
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

void TVelmEdit::KeyPress(QChar& key)
{
  if (OnKeyPress)
    OnKeyPress(this, key);
  if (key.isNull())
    return;

  if (m_numericOnly) {
    key = NumericKeyFilter(key);
    if (key == QLatin1Char('.') && (!m_allowDecimal || text().contains(QLatin1Char('.'))))
      key = QChar(0);

    if (m_revision == TVelmEditRevision::Rev14 && !key.isNull() && key != QChar(kBackspace)) {
      const qsizetype point = text().indexOf(QLatin1Char('.'));
      if (point >= 0 && text().size() - (point + 1) >= m_decimalPlaces)
        key = QChar(0);
    }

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
    if (m_max > 0 && !key.isNull() && key.unicode() >= 32) {
      QString would = text();
      int at = cursorPosition();
      if (hasSelectedText()) {
        at = selectionStart();
        would.remove(at, selectedText().size());
      }
      would.insert(at, key);
      int v = 0;
      if (TryStrToInt(would, v) && v > m_max)
        key = QChar(0);
    }
  }

  if (!key.isNull()) {
    if (!m_blockChars.isEmpty() && key != QChar(kBackspace) && m_blockChars.contains(key))
      key = QChar(0);
    else if (!m_allowChars.isEmpty() && key != QChar(kBackspace) && !m_allowChars.contains(key))
      key = QChar(0);
  }

  if (!key.isNull() && key == QChar(kEnter) && m_regStore && (m_options & seOnCarriageReturn))
    WriteToRegistry();
}

void TVelmEdit::keyPressEvent(QKeyEvent* event)
{
  const std::optional<QChar> typed = KeyEventChar(*event);
  if (!typed) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  QChar key = *typed;
  KeyPress(key);
  if (key.isNull()) {
    // A refused Enter still reaches the form (default button), as the
    // dialog keys did.
    if (*typed == QChar(kEnter))
      event->ignore();
    else
      event->accept();
    return;
  }
  if (key == *typed) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  // The handler changed the key: do what the new key does.
  if (key == QChar(kEnter)) {
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QLineEdit::keyPressEvent(&enter);
    event->setAccepted(enter.isAccepted());
    return;
  }
  TypeCharInto(this, key);
  event->accept();
}
