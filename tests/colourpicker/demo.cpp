// The colour picker dialog on its own, for screenshots: "--spectrum" opens
// it with the spectrum shown and a colour marked on it.
#include "colourpicker/ColorPicker.h"
#include "colourpicker/VelmColourPicker.h"
#include "platform/Application.h"

#include <QToolButton>

int main(int argc, char* argv[])
{
  platform::Application app(argc, argv);
  app.setTitle(QStringLiteral("Animator"));
  const QStringList args = app.arguments();
  TfrmColorPicker dialog;
  dialog.SetCurrentColour(RGBToTColor(0x33, 0x99, 0xCC));
  if (args.contains(QStringLiteral("--spectrum")) && !dialog.btnMoreColor->isChecked()) {
    dialog.btnMoreColor->setChecked(true);
    dialog.btnMoreColorClick();
  } else if (!args.contains(QStringLiteral("--spectrum")) && dialog.btnMoreColor->isChecked()) {
    dialog.btnMoreColor->setChecked(false);
    dialog.btnMoreColorClick();
  }
  dialog.move(40, 40);
  dialog.exec();
  return 0;
}
