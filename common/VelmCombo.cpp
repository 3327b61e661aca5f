/*
 * Implements an editable combo box that keeps a most-recently-used list, the comma text in which
 * that list is stored, and a style that drops combo lists down as plain lists. Keys go from
 * keyPressEvent to KeyPress, which handles Enter and filters characters through charSetKey before
 * OnKeyPress sees them; pasted text passes the same filter in PasteText. Depending on the options,
 * the edit text is added on Enter or when focus leaves, and the list is written as one settings
 * value. ReadFromRegistry runs once through Loaded. Methods that rebuild the list save and restore
 * the edit text, because clearing or inserting items changes it.
 */
#include "common/VelmCombo.h"

#include "common/TextUtils.h"
#include "common/VelmEdit.h"
#include "platform/AltKeys.h"
#include "platform/Dialogs.h"
#include "platform/SettingsStore.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>

namespace {
constexpr char16_t kBackspace = 8;
constexpr char16_t kEnter = 13;
constexpr char16_t kPaste = 22;

bool isBlankOrControl(QChar c)
{
  // #0 is left out because the reader's at() returns #0 past the end, and skipping it there would
  // never stop.
  return c.unicode() >= 1 && c.unicode() <= ' ';
}
} // namespace

// ---------------------------------------------------------------------------
// Comma text

QString ListToCommaText(const QStringList& list)
{
  // One empty entry is quoted. Empty entries among others stay bare, so two empty entries give
  // ",".
  if (list.size() == 1 && list.first().isEmpty())
    return QStringLiteral("\"\"");
  QStringList parts;
  for (const QString& s : list) {
    // The scan stops at the first character <= blank, quote or comma; only
    // the end of the text (or a #0) leaves the entry unquoted.
    bool quote = false;
    for (QChar c : s) {
      if (c.unicode() == 0)
        break;
      if (c.unicode() <= ' ' || c == QLatin1Char('"') || c == QLatin1Char(',')) {
        quote = true;
        break;
      }
    }
    if (quote) {
      QString q = s;
      q.replace(QLatin1Char('"'), QLatin1String("\"\""));
      // a b"c is written as "a b""c".
      parts << QLatin1Char('"') + q + QLatin1Char('"');
    } else {
      parts << s;
    }
  }
  return parts.join(QLatin1Char(','));
}

QStringList CommaTextToList(const QString& text)
{
  QStringList list;
  qsizetype p = 0;
  const qsizetype n = text.size();
  auto at = [&](qsizetype i) { return i < n ? text[i] : QChar(0); };
  while (isBlankOrControl(at(p)))
    ++p;
  // 'a, "b ""c""" ,d' reads as a, b "c" and d. An unquoted "a b" gives two entries, and "a,,b"
  // keeps an empty middle one.
  while (!at(p).isNull()) {
    QString s;
    if (at(p) == QLatin1Char('"')) {
      ++p;
      while (!at(p).isNull()) {
        // A doubled quote stands for one quote and a single quote closes the entry. A quote that
        // is never closed runs to the end of the text.
        if (at(p) == QLatin1Char('"')) {
          ++p;
          if (at(p) != QLatin1Char('"'))
            break;
        }
        s += at(p);
        ++p;
      }
    } else {
      const qsizetype start = p;
      while (at(p).unicode() > ' ' && at(p) != QLatin1Char(','))
        ++p;
      s = text.mid(start, p - start);
    }
    list << s;
    while (isBlankOrControl(at(p)))
      ++p;
    if (at(p) == QLatin1Char(',')) {
      // One comma is taken per entry, so a second comma starts an empty entry.
      do
        ++p;
      while (isBlankOrControl(at(p)));
    }
  }
  return list;
}

// ---------------------------------------------------------------------------
// Plain drop-down lists

namespace {

// The application's style, except that a combo's list drops down as a list.
class PlainListStyle : public QProxyStyle {
public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override
  {
    // 0 stops the style from laying the popup over the box as a menu.
    if (hint == SH_ComboBox_Popup)
      return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

} // namespace

void UsePlainDropDownList(QComboBox* combo)
{
  // One style for every combo, made on first use from the application's
  // style, and freed with the application.
  static QPointer<QStyle> style;
  // The QPointer turns null if the style is deleted, and a new one is then built.
  if (!style) {
    // The proxy wraps a fresh instance of the application's style, created by name.
    style = new PlainListStyle(QStyleFactory::create(QApplication::style()->name()));
    style->setParent(qApp);
  }
  combo->setStyle(style);
}

// ---------------------------------------------------------------------------
// The control

TVelmCombo::TVelmCombo(QWidget* parent) : QComboBox(parent)
{
  UsePlainDropDownList(this);
  setEditable(true);
  // The control decides what is added, not the combo box.
  setInsertPolicy(QComboBox::NoInsert);
  // When editing ends, an editable QComboBox swaps the typed text for a listed
  // entry that matches it without regard to case and reports that as a
  // choice from the list; the typed text must stay as it is and only a real
  // choice is a click.
  disconnect(lineEdit(), &QLineEdit::editingFinished, this, nullptr);
  // Only activated, which fires when the user picks from the list, counts as a click.
  connect(this, &QComboBox::activated, this, [this] { Click(); });
  RoutePastes(lineEdit(), [this](const QString& pasted) { PasteText(pasted); });
}

void TVelmCombo::setMaxItems(int max)
{
  // -5 and 5 both cap the list at five. 0 leaves it uncapped, because TrimItems then returns at
  // once.
  m_maxItems = max < 0 ? -max : max;
}

void TVelmCombo::setRegPath(const QString& path)
{
  m_regPath = path;
  // Soft\App becomes \Soft\App, and a path that already starts with the separator is kept as it
  // is.
  if (!m_regPath.isEmpty() && !m_regPath.startsWith(QLatin1Char('\\')))
    m_regPath.prepend(QLatin1Char('\\'));
}

QStringList TVelmCombo::Items() const
{
  QStringList items;
  for (int i = 0; i < count(); ++i)
    items << itemText(i);
  return items;
}

void TVelmCombo::setItems(const QStringList& items)
{
  // clear() and addItems() change the edit text, so it is saved first and put back afterwards.
  const QString edit = currentText();
  clear();
  addItems(items);
  setEditText(edit);
}

void TVelmCombo::moveToTop(int index)
{
  // Index 0 or an index out of range leaves the list unchanged.
  if (index <= 0 || index >= count())
    return;
  const QString edit = currentText();
  const QString moved = itemText(index);
  removeItem(index);
  insertItem(0, moved);
  setEditText(edit);
}

void TVelmCombo::AddItem(const QString& text)
{
  if (text.isEmpty())
    return;
  // MatchFixedString ignores case, so with PreventDuplicates on, Foo is not added while foo is
  // listed.
  if (m_preventDuplicates && findText(text, Qt::MatchFixedString) >= 0)
    return;
  const QString edit = currentText();
  addItem(text);
  // The new entry moves to the top only when MoveSelectedToTop is on. Otherwise it stays last, and
  // TrimItems removes entries from the end.
  if (m_moveSelectedToTop)
    moveToTop(count() - 1);
  setEditText(edit);
}

void TVelmCombo::TrimItems()
{
  if (m_maxItems <= 0)
    return;
  const QString edit = currentText();
  while (count() > m_maxItems)
    removeItem(count() - 1);
  setEditText(edit);
}

void TVelmCombo::Loaded()
{
  // Whichever comes first, the form's call or the first show, reads the list. The other returns
  // here.
  if (m_loaded)
    return;
  m_loaded = true;
  ReadFromRegistry();
}

void TVelmCombo::ReadFromRegistry()
{
  // The stored text is parsed, capped and its first entry selected. If nothing was stored, the
  // earlier edit text is kept.
  if (!m_regStore)
    return;
  const platform::RegIniFile reg(m_regPath);
  const QStringList list = CommaTextToList(reg.ReadString(QString(), m_regValue, QString()));
  const QString edit = currentText();
  clear();
  addItems(list);
  TrimItems();
  if (count() > 0)
    setCurrentIndex(0);
  else
    setEditText(edit);
}

void TVelmCombo::WriteToRegistry()
{
  // Both the path and the value name are needed; without them a message is shown and nothing is
  // written.
  if (m_regPath.isEmpty() || m_regValue.isEmpty()) {
    platform::Dialogs::instance().showMessage(
        QStringLiteral("Internal VelmCombo Error : You have called WriteToRegistry while the "
                       "RegPath or RegValue properties are blank."));
    return;
  }
  platform::RegIniFile reg(m_regPath);
  reg.WriteString(QString(), m_regValue, ListToCommaText(Items()));
}

void TVelmCombo::KeyPress(QChar& key)
{
  // Enter becomes #0, so it never reaches the edit, and OnKeyPress sees #0 for it. Adding depends
  // on scAddOnCR; writing depends on RegStore and scWriteOnCR.
  if (key == QChar(kEnter)) {
    key = QChar(0);
    if (m_options & scAddOnCR) {
      AddItem(currentText());
      TrimItems();
    }
    if (m_regStore && (m_options & scWriteOnCR))
      WriteToRegistry();
  }
  // Keys for which IsClipboardChar holds skip the character filter.
  if (!IsClipboardChar(key))
    key = charSetKey(key);
  if (OnKeyPress)
    OnKeyPress(this, key);
}

QChar TVelmCombo::charSetKey(QChar key) const
{
  // '.' and backspace always pass the allowed set but not the blocked set. Matching ignores case,
  // so with AllowChars "abc" an A passes and d becomes #0.
  if (!key.isNull() && key != QLatin1Char('.') && key != QChar(kBackspace) &&
      !m_allowChars.isEmpty() && PosNoCase(QString(key), m_allowChars) == 0)
    key = QChar(0);
  if (!key.isNull() && !m_blockChars.isEmpty() && PosNoCase(QString(key), m_blockChars) > 0)
    key = QChar(0);
  return key;
}

void TVelmCombo::PasteText(const QString& pasted)
{
  QLineEdit* edit = lineEdit();
  if (!edit || edit->isReadOnly())
    return;
  QString kept;
  for (QChar c : pasted) {
    // Line breaks and other control characters are never typed.
    if (c.unicode() < 32 || c.unicode() == 127)
      continue;
    if (!charSetKey(c).isNull())
      kept += c;
  }
  if (!kept.isEmpty())
    edit->insert(kept);
}

void TVelmCombo::keyPressEvent(QKeyEvent* event)
{
  // Keys for which isUnclaimedAltKey holds are ignored, so Qt passes them on to the parent.
  if (platform::isUnclaimedAltKey(*event)) {
    event->ignore();
    return;
  }
  const std::optional<QChar> typed = KeyEventChar(*event);
  if (!typed) {
    QComboBox::keyPressEvent(event);
    return;
  }
  QChar key = *typed;
  KeyPress(key);
  // RefusedKeyGoesToForm decides whether a refused key is passed on or swallowed.
  if (key.isNull()) {
    if (RefusedKeyGoesToForm(*typed))
      event->ignore();
    else
      event->accept();
    return;
  }
  // The paste code goes to the filtered PasteText rather than to the edit's own paste.
  if (key == QChar(kPaste)) {
    PasteText(QGuiApplication::clipboard()->text());
    event->accept();
    return;
  }
  // charSetKey only keeps or clears a key, so a different key here comes from OnKeyPress and is
  // typed into the edit in place of the original.
  if (key == *typed) {
    QComboBox::keyPressEvent(event);
    return;
  }
  TypeCharInto(lineEdit(), key);
  event->accept();
}

void TVelmCombo::DoExit()
{
  if (OnExit)
    OnExit(this);
  if (m_options & scAddOnExit)
    AddItem(currentText());
  if (m_regStore && (m_options & scWriteOnExit))
    WriteToRegistry();
}

void TVelmCombo::Click()
{
  // The chosen entry is moved to index 0 and selected again before OnClick runs.
  if (m_moveSelectedToTop && currentIndex() > 0) {
    const int index = currentIndex();
    const QString moved = itemText(index);
    removeItem(index);
    insertItem(0, moved);
    setCurrentIndex(0);
  }
  if (OnClick)
    OnClick(this);
}

void TVelmCombo::focusOutEvent(QFocusEvent* event)
{
  QComboBox::focusOutEvent(event);
  // Focus lost to the combo's own popup or to another window does not count as leaving the
  // control, so neither adds an entry.
  if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason)
    DoExit();
}

void TVelmCombo::showEvent(QShowEvent* event)
{
  QComboBox::showEvent(event);
  // If no form has called Loaded by now, the first show reads the stored list.
  if (!m_loaded)
    Loaded();
}
