/*
 * Implements the colour entry panel: an editable combo box for the colour text, a tool button that
 * opens a picker dialog, and the panel background that shows the parsed colour. Edits reach Parse
 * through the line edit's textEdited signal or through setText. Parse checks the text in the
 * current mode (hexadecimal or decimal), sets the background and calls OnChange. ColourEntry sends
 * key presses to EntryKeyDown first, which switches mode on a comma or a hex letter. Opening the
 * drop-down runs DropDown, and ChooseFromList reads a line back. The dialog runs through a
 * replaceable DialogRunner held in a function-local static.
 */
#include "colourpicker/VelmColourPicker.h"

#include "colourpicker/PickerUtils.h"

#include "common/ColourText.h"
#include "common/TextUtils.h"
#include "common/VelmCombo.h"
#include "platform/Application.h"
#include "platform/Dialogs.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolButton>

namespace {

const QString kHexChars = QStringLiteral("1234567890abcdef");
const QString kDecimalChars = QStringLiteral("1234567890,");
// RRGGBB has six digits; the limit applies only in hexadecimal mode.
constexpr int kHexLength = 6;

TVelmColourPicker::DialogRunner& runner()
{
  // An empty runner here means ButtonClick falls back to defaultDialogRunner.
  static TVelmColourPicker::DialogRunner r;
  return r;
}

// The entry: a recent-entries combo whose drop-down and key-down the panel
// handles first.
class ColourEntry : public TVelmCombo {
public:
  ColourEntry(TVelmColourPicker* panel) : TVelmCombo(panel), m_panel(panel) {}
  void showPopup() override
  {
    // The list is refilled before the base class opens it, so the popup always shows the current
    // colour.
    m_panel->DropDown();
    TVelmCombo::showPopup();
  }

protected:
  void keyPressEvent(QKeyEvent* event) override
  {
    // A key the panel consumes never reaches the combo box; any other key is typed as usual.
    if (m_panel->EntryKeyDown(event)) {
      event->accept();
      return;
    }
    TVelmCombo::keyPressEvent(event);
  }

private:
  TVelmColourPicker* m_panel;
};

// Four circles with black outlines on a transparent ground.
QPixmap buttonGlyph(int w, int h)
{
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  // hw and hh are the quadrant sizes. For 18 by 18 both are 8, so the circles fill pixels 0 to 7
  // and 9 to 16 with a one-pixel gap between them.
  const int hw = w / 2 - 1;
  const int hh = h / 2 - 1;
  QPainter p(&image);
  p.setPen(Qt::black);
  // Each bounding rectangle excludes its right and bottom edge.
  auto circle = [&p](int x1, int y1, int x2, int y2, const QColor& fill) {
    p.setBrush(fill);
    p.drawEllipse(QRect(x1, y1, x2 - x1 - 1, y2 - y1 - 1));
  };
  circle(0, 0, hw, hh, Qt::red);
  circle(hw + 1, 0, 2 * hw + 1, hh, Qt::blue);
  circle(0, hh + 1, hw, 2 * hh + 1, Qt::yellow);
  circle(hw + 1, hh + 1, 2 * hw + 1, 2 * hh + 1, QColor(0, 255, 0));
  p.end();
  return QPixmap::fromImage(image);
}

// The entry width at which text shows whole beside the drop-down arrow.
int entryWidthFor(QComboBox* entry, const QString& text)
{
  // The style is asked how wide an editable combo box must be to hold the text's advance plus 4
  // pixels, so the frame and arrow are included.
  QStyleOptionComboBox option;
  option.initFrom(entry);
  option.editable = true;
  const QSize contents(entry->fontMetrics().horizontalAdvance(text) + 4, 1);
  return entry->style()->sizeFromContents(QStyle::CT_ComboBox, &option, contents, entry).width();
}

} // namespace

void ShowErrorBox(const std::exception& e)
{
  // The platform Application's own exception display is used when one exists; otherwise a plain
  // error box is shown, captioned with the application name.
  if (platform::Application* app = platform::Application::instance()) {
    app->showException(e);
    return;
  }
  platform::Dialogs::instance().messageBox(platform::Application::exceptionText(e),
                                           QCoreApplication::applicationName(),
                                           platform::MB_OK | platform::MB_ICONERROR);
}

bool IsHexText(const QString& s)
{
  // An empty string passes because the loop never runs.
  for (QChar c : s)
    if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
          (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
          (c >= QLatin1Char('A') && c <= QLatin1Char('F'))))
      return false;
  return true;
}

void TVelmColourPicker::setDialogRunner(DialogRunner r)
{
  // Passing an empty function makes ButtonClick use the default runner again.
  runner() = std::move(r);
}

TVelmColourPicker::TVelmColourPicker(QWidget* parent) : QFrame(parent)
{
  setFrameStyle(QFrame::Panel | QFrame::Raised);
  setLineWidth(1);
  setAutoFillBackground(true);

  m_entry = new ColourEntry(this);
  // Wide enough that the longest decimal text shows whole in the font in use.
  resize(qMax(113, entryWidthFor(m_entry, QStringLiteral("255,255,255")) + 29), 27);
  m_entry->Loaded(); // no registry storage: nothing to read
  // The length limit of hexadecimal mode holds for what the user types or
  // pastes, not for text the program writes (a QLineEdit limit would cut it).
  // A leading "#" goes before the cut, so "#RRGGBB" keeps its six digits.
  connect(m_entry->lineEdit(), &QLineEdit::textEdited, this, [this](const QString& edited) {
    QString text = edited;
    // The caret is tracked so rewriting the text does not move it to the end; removing the "#"
    // shifts it one place left.
    int caret = m_entry->lineEdit()->cursorPosition();
    if (!m_decimal && text.startsWith(QLatin1Char('#'))) {
      text.remove(0, 1);
      caret = qMax(0, caret - 1);
    }
    if (!m_decimal && text.size() > kHexLength)
      text = text.left(kHexLength);
    // setEditText is called only when the text changed, since it moves the caret. For example,
    // pasting "#1A2B3C4" becomes "1A2B3C".
    if (text != edited) {
      m_entry->setEditText(text);
      m_entry->lineEdit()->setCursorPosition(qMin(caret, int(text.size())));
    }
    Parse();
  });
  // In hexadecimal mode, a printable key (code 32 or above) is replaced with QChar(0) when the
  // text would go past six characters. Selected text does not count, since typing replaces it.
  m_entry->OnKeyPress = [this](TVelmCombo*, QChar& key) {
    QLineEdit* edit = m_entry->lineEdit();
    if (!m_decimal && key.unicode() >= 32 &&
        edit->text().size() - edit->selectedText().size() >= kHexLength)
      key = QChar(0);
  };
  m_entry->OnClick = [this](TVelmCombo*) { ChooseFromList(m_entry->currentIndex()); };

  m_button = new QToolButton(this);
  // NoFocus, so clicking the button leaves the keyboard focus in the entry.
  m_button->setFocusPolicy(Qt::NoFocus);
  m_button->setAutoRaise(false);
  m_button->setIcon(QIcon(buttonGlyph(18, 18)));
  m_button->setIconSize(QSize(18, 18));
  connect(m_button, &QToolButton::clicked, this, [this] { ButtonClick(); });

  // The mode is set first so the entry's filter is in place. The empty entry then shows the button
  // face.
  SetRGBMode(false);
  setColour(clBtnFace);
  placeParts();
}

void TVelmColourPicker::placeParts()
{
  // The entry sits 3 pixels in and is 29 pixels narrower than the panel, and the 21 by 21 button
  // sits 2 pixels to its right. At width 113 the entry is 84 wide and the button spans x = 89 to
  // 110.
  m_entry->setGeometry(3, 3, width() - 29, height() - 6);
  m_button->setGeometry(m_entry->x() + m_entry->width() + 2, 3, 21, 21);
}

void TVelmColourPicker::resizeEvent(QResizeEvent* event)
{
  placeParts();
  QFrame::resizeEvent(event);
}

void TVelmColourPicker::setColour(TColor colour)
{
  m_colour = colour;
  QPalette pal = palette();
  pal.setColor(QPalette::Window, toQColor(colour));
  setPalette(pal);
}

QString TVelmColourPicker::Text() const
{
  return m_entry->currentText();
}

void TVelmColourPicker::setText(const QString& text)
{
  m_entry->setEditText(text);
  Parse();
}

void TVelmColourPicker::SetRGBMode(bool decimal)
{
  m_decimal = decimal;
  m_entry->setAllowChars(decimal ? kDecimalChars : kHexChars);
}

bool TVelmColourPicker::hexConvertible() const
{
  const QString t = Text();
  // The entry must be exactly six hex characters, so text with a "#" or of any other length fails.
  return t.size() == 6 && IsHexText(t);
}

// Needs exactly three comma-separated pieces, each accepted by TryStrToInt and not above 255. Only
// the upper bound is checked here. "12,34" fails silently. "12,300,5" fails and, when warn and
// Warnings are both on, shows the range message.
bool TVelmColourPicker::decimalValid(bool warn)
{
  QStringList pieces;
  SplitString(Text(), QStringLiteral(","), pieces);
  if (pieces.size() != 3)
    return false;
  for (const QString& piece : std::as_const(pieces)) {
    int v = 0;
    if (!TryStrToInt(piece, v))
      return false;
    if (v > 255) {
      if (warn && m_warnings)
        platform::Dialogs::instance().showMessage(
            QStringLiteral("All values must be between 0 and 255."));
      return false;
    }
  }
  return true;
}

bool TVelmColourPicker::EntryValid()
{
  // A six-character entry that is no hexadecimal number is invalid too, so
  // no caller takes the button face for the entered colour.
  return m_decimal ? decimalValid(true) : hexConvertible();
}

void TVelmColourPicker::Parse()
{
  if (m_decimal) {
    // RGBTextToColor runs only after the text passes decimalValid.
    setColour(decimalValid(true) ? RGBTextToColor(Text()) : clBtnFace);
  } else {
    QString t = Text();
    // A leading "#" is stripped from the entry itself, keeping the caret in place, so text given
    // through setText loses it too.
    if (t.startsWith(QLatin1Char('#'))) {
      const int caret = m_entry->lineEdit()->cursorPosition();
      t.remove(0, 1);
      m_entry->setEditText(t);
      m_entry->lineEdit()->setCursorPosition(qMax(0, caret - 1));
    }
    // Stored for HexValid, so callers can read the result without parsing again.
    m_hexValid = hexConvertible();
    if (m_hexValid) {
      setColour(HexToColor(t));
    } else if (t.size() == 6) {
      platform::Dialogs::instance().showMessage(QStringLiteral(
          "HTML colours must be entered using hexadecimal characters.  This includes the "
          "numbers from 0 to 9 and the letters from A to F."));
      setColour(clBtnFace);
    } else {
      setColour(clBtnFace);
    }
  }
  // OnChange fires on every parse, whether or not the entry is valid.
  if (OnChange)
    OnChange(this);
}

QString TVelmColourPicker::GetHexColour() const
{
  // decimalValid is non-const only because it can warn. With warn false it only reads, so the
  // const_cast lets this const method call it.
  const bool valid =
      m_decimal ? const_cast<TVelmColourPicker*>(this)->decimalValid(false) : hexConvertible();
  // The text comes from the stored colour, not the entry, so a valid decimal entry also yields its
  // hexadecimal form.
  return valid ? ColorToHex(m_colour) : QString();
}

bool TVelmColourPicker::EntryKeyDown(QKeyEvent* event)
{
  const Qt::KeyboardModifiers mods = event->modifiers();
  const int key = event->key();
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && (mods & Qt::ControlModifier)) {
    ButtonClick();
    return true;
  }
  // A comma in hexadecimal mode switches to decimal. Text made only of digits is kept as it is, to
  // become the first number. Otherwise each complete pair of characters goes through StrToInt with
  // a "$" prefix, and an odd last character is dropped. "FF8000" gives three numbers, so
  // decimalValid passes and the comma is consumed. "FF80" gives two, so the comma is typed after
  // them.
  if (key == Qt::Key_Comma && !m_decimal) {
    QString t = Text();
    bool digitsOnly = !t.isEmpty();
    for (QChar c : t)
      if (c < QLatin1Char('0') || c > QLatin1Char('9'))
        digitsOnly = false;
    if (!digitsOnly) {
      QStringList parts;
      try {
        auto byte = [&t](int from) { return StrToInt(QLatin1Char('$') + t.mid(from, 2)); };
        if (t.size() >= 2)
          parts << QString::number(byte(0));
        if (t.size() >= 4)
          parts << QString::number(byte(2));
        if (t.size() == 6)
          parts << QString::number(byte(4));
      } catch (const std::exception& e) {
        // The entry and its mode stay as they were; the comma is not typed.
        ShowErrorBox(e);
        return true;
      }
      t = parts.join(QLatin1Char(','));
      m_entry->setEditText(t);
      m_entry->lineEdit()->setCursorPosition(t.size());
    }
    SetRGBMode(true);
    Parse();
    // Returns true (comma consumed) only when the converted text already holds three valid
    // numbers; otherwise the comma is typed.
    return decimalValid(false);
  }
  // A letter A to F in decimal mode switches back to hexadecimal. Commas are removed and the text
  // is cut to five characters so the typed letter makes at most six. For example, "12,34,5"
  // becomes "12345".
  if (m_decimal && key >= Qt::Key_A && key <= Qt::Key_F &&
      !(mods & (Qt::ControlModifier | Qt::AltModifier))) {
    QString t = Text();
    t.remove(QLatin1Char(','));
    t = t.left(5);
    setText(t);
    m_entry->lineEdit()->setCursorPosition(t.size());
    SetRGBMode(false);
    return false; // the letter is typed as usual
  }
  return false;
}

void TVelmColourPicker::DropDown()
{
  // The edit text is kept before clear() and written back at the end, so clearing the list does
  // not lose what was typed.
  const QString edit = Text();
  const bool valid = EntryValid();
  m_entry->clear();
  if (valid) {
    if (m_decimal)
      m_entry->setItems({ColorToHex(m_colour), edit});
    else
      m_entry->setItems({edit, ColorToRGBText(m_colour)});
    // The list opens on the line of the current mode, so Enter keeps it.
    m_entry->setCurrentIndex(m_decimal ? 1 : 0);
  }
  m_entry->setEditText(edit);
}

void TVelmColourPicker::ChooseFromList(int index)
{
  if (index < 0 || index >= m_entry->count())
    return;
  const QString chosen = m_entry->itemText(index);
  SetRGBMode(index == 1);
  m_entry->setEditText(chosen);
  Parse();
}

void TVelmColourPicker::ButtonClick()
{
  // start stays empty for an invalid entry, so the dialog gets no starting colour. chosen is used
  // only when the runner returns true.
  std::optional<TColor> start;
  if (EntryValid())
    start = m_colour;
  TColor chosen = 0;
  // A runner set through setDialogRunner comes first. When neither runner exists, no dialog opens,
  // but Click still fires.
  const DialogRunner run = runner() ? runner() : defaultDialogRunner();
  if (run && run(window(), start, chosen)) {
    // The result is written in the current mode, so it goes through Parse and OnChange like typed
    // text.
    setText(m_decimal ? ColorToRGBText(chosen) : ColorToHex(chosen));
  }
  // OnClick fires after every button press, whether the dialog was confirmed or cancelled.
  Click();
}

void TVelmColourPicker::Click()
{
  if (OnClick)
    OnClick(this);
}
