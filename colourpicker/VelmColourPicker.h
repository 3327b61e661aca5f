#pragma once

#include "common/TColor.h"

#include <QFrame>
#include <QString>

#include <functional>
#include <optional>

class QKeyEvent;
class QToolButton;
class TVelmCombo;

// Colour entry panel: a colour typed as six hexadecimal digits (RRGGBB) or as
// three decimal numbers (R,G,B), or picked in the colour picker dialog through
// the button beside the entry. The panel's own background shows the colour
// parsed from the entry; OnChange reports every parse.
class TVelmColourPicker : public QFrame {
  Q_OBJECT
  Q_PROPERTY(QString Text READ Text WRITE setText)
  Q_PROPERTY(bool Warnings READ Warnings WRITE setWarnings)
  Q_PROPERTY(QString Version READ Version WRITE setVersion)

public:
  explicit TVelmColourPicker(QWidget* parent = nullptr);

  QString Text() const;
  void setText(const QString& text); // sets the entry, then parses it
  bool Warnings() const { return m_warnings; }
  void setWarnings(bool on) { m_warnings = on; }
  QString Version() const { return QStringLiteral("1.4"); }
  void setVersion(const QString&) {}

  void SetRGBMode(bool decimal); // sets the entry's filter; does not re-parse
  bool decimalMode() const { return m_decimal; }
  // RRGGBB of the panel colour when the entry is valid in its mode, else "".
  QString GetHexColour() const;
  // Whether the last hexadecimal parse found six hexadecimal digits.
  bool HexValid() const { return m_hexValid; }
  // The colour the panel shows (clBtnFace for an invalid entry).
  TColor colour() const { return m_colour; }

  std::function<void(TVelmColourPicker* sender)> OnChange;
  std::function<void(TVelmColourPicker* sender)> OnClick;

  // How the button opens the picker dialog: given the starting colour (none
  // when the entry is invalid), returns true and the chosen colour after OK.
  using DialogRunner =
      std::function<bool(QWidget* parent, std::optional<TColor> start, TColor& chosen)>;
  // The default runs the colour picker dialog; tests put a fake in.
  static void setDialogRunner(DialogRunner runner);
  static DialogRunner defaultDialogRunner();

  // The steps of the control, public so forms and tests can drive them.
  void Parse();
  bool EntryValid(); // may show the out-of-range message (decimal, with Warnings)
  void ButtonClick();
  // The entry's key-down: true when the key was consumed.
  bool EntryKeyDown(QKeyEvent* event);
  void DropDown();                // fills the entry's list
  void ChooseFromList(int index); // a choice from that list
  void Click();

  TVelmCombo* entry() const { return m_entry; }
  QToolButton* button() const { return m_button; }

protected:
  void resizeEvent(QResizeEvent* event) override;

private:
  void setColour(TColor colour);
  void placeParts();
  bool decimalValid(bool warn);
  bool hexConvertible() const;

  TVelmCombo* m_entry = nullptr;
  QToolButton* m_button = nullptr;
  bool m_decimal = false;
  bool m_hexValid = false;
  bool m_warnings = false;
  bool m_parsing = false;
  TColor m_colour = clBtnFace;
};
