#pragma once

#include <QChar>
#include <QComboBox>
#include <QString>
#include <QStringList>

#include <functional>

class QKeyEvent;

// The list's stored form (the class library's comma text): entries joined by
// ","; an entry holding a character <= blank, a '"' or a "," is quoted with
// inner quotes doubled; a list of exactly one empty entry is "\"\"".
QString ListToCommaText(const QStringList& list);
// Reading splits the same way; a blank outside quotes also ends an entry.
QStringList CommaTextToList(const QString& text);

// Makes the combo's list drop below it as a plain list, as the system's
// lists do, also where the style would lay a menu over the box (a menu of
// one entry then shows as a single row between scroll arrows).
void UsePlainDropDownList(QComboBox* combo);

enum TVelmComboOption : unsigned {
  scAddOnExit = 0x1,
  scAddOnCR = 0x2,
  scWriteOnExit = 0x4,
  scWriteOnCR = 0x8,
};
using TVelmComboOptions = unsigned;

// Editable combo box that keeps a most-recently-used list: the edit's text
// is added on Enter or on leaving, the list can be capped, a chosen entry can
// move to the top, and the list is remembered in the settings store as one
// comma text value. Typed characters are filtered by an allowed and a
// blocked set (without regard to case).
//
// Set the properties, then call Loaded() once, as form loading does; a
// control shown before that runs Loaded() itself.
class TVelmCombo : public QComboBox {
  Q_OBJECT
  Q_PROPERTY(bool PreventDuplicates READ PreventDuplicates WRITE setPreventDuplicates)
  Q_PROPERTY(QString AllowChars READ AllowChars WRITE setAllowChars)
  Q_PROPERTY(QString BlockChars READ BlockChars WRITE setBlockChars)
  Q_PROPERTY(int MaxItems READ MaxItems WRITE setMaxItems)
  Q_PROPERTY(bool MoveSelectedToTop READ MoveSelectedToTop WRITE setMoveSelectedToTop)
  Q_PROPERTY(QString Version READ Version WRITE setVersion)
  Q_PROPERTY(QString RegPath READ RegPath WRITE setRegPath)
  Q_PROPERTY(QString RegValue READ RegValue WRITE setRegValue)
  Q_PROPERTY(bool RegStore READ RegStore WRITE setRegStore)
  Q_PROPERTY(int Options READ optionsValue WRITE setOptions)
  Q_PROPERTY(int Tag READ Tag WRITE setTag)

public:
  explicit TVelmCombo(QWidget* parent = nullptr);

  bool PreventDuplicates() const { return m_preventDuplicates; }
  void setPreventDuplicates(bool on) { m_preventDuplicates = on; }
  QString AllowChars() const { return m_allowChars; }
  void setAllowChars(const QString& chars) { m_allowChars = chars; }
  QString BlockChars() const { return m_blockChars; }
  void setBlockChars(const QString& chars) { m_blockChars = chars; }
  int MaxItems() const { return m_maxItems; }
  void setMaxItems(int max); // stores the absolute value
  bool MoveSelectedToTop() const { return m_moveSelectedToTop; }
  void setMoveSelectedToTop(bool on) { m_moveSelectedToTop = on; }
  QString Version() const { return QStringLiteral("1.05"); }
  void setVersion(const QString&) {}
  QString RegPath() const { return m_regPath; }
  void setRegPath(const QString& path); // stored with a leading "\"
  QString RegValue() const { return m_regValue; }
  void setRegValue(const QString& value) { m_regValue = value; }
  bool RegStore() const { return m_regStore; }
  void setRegStore(bool on) { m_regStore = on; }
  TVelmComboOptions Options() const { return m_options; }
  void setOptions(TVelmComboOptions options) { m_options = options; }
  int Tag() const { return m_tag; }
  void setTag(int tag) { m_tag = tag; }

  // The list's entries, in order.
  QStringList Items() const;
  void setItems(const QStringList& items);

  // Events: OnKeyPress sees the filtered key; OnClick runs after a choice from
  // the list (after the move to the top); OnExit before the entry is added.
  std::function<void(TVelmCombo* sender, QChar& key)> OnKeyPress;
  std::function<void(TVelmCombo* sender)> OnClick;
  std::function<void(TVelmCombo* sender)> OnExit;

  void Loaded(); // reads the remembered list; runs once
  bool isLoaded() const { return m_loaded; }

  // The steps of the control, public so forms and tests can drive them.
  void KeyPress(QChar& key);
  // Inserts pasted text into the edit part at the caret, over the selection,
  // keeping only the characters the filter lets the user type.
  void PasteText(const QString& pasted);
  void DoExit();
  void Click(); // the current entry was chosen from the list
  void AddItem(const QString& text);
  void TrimItems();
  void ReadFromRegistry();
  void WriteToRegistry();
  void SaveToRegistry() { WriteToRegistry(); }

protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void showEvent(QShowEvent* event) override;

private:
  int optionsValue() const { return static_cast<int>(m_options); }
  void moveToTop(int index);
  QChar charSetKey(QChar key) const;

  bool m_preventDuplicates = false;
  QString m_allowChars;
  QString m_blockChars;
  int m_maxItems = 0;
  bool m_moveSelectedToTop = false;
  QString m_regPath;
  QString m_regValue;
  bool m_regStore = false;
  TVelmComboOptions m_options = 0;
  int m_tag = 0;
  bool m_loaded = false;
};
