// The colour picker dialog on its own, for screenshots: "--spectrum" opens
// it with the spectrum shown; "--zoom" also opens the magnifier over the
// palette.
#include "colourpicker/ColorPicker.h"
#include "colourpicker/VelmColourPicker.h"
#include "colourpicker/Zoom.h"
#include "colourpicker/grid/StringAlignGrid.h"
#include "platform/Application.h"

#include <QTimer>
#include <QToolButton>

int main(int argc, char* argv[])
{
  platform::Application app(argc, argv);
  app.setTitle(QStringLiteral("Animator"));
  const QStringList args = app.arguments();
  TfrmColorPicker dialog;
  dialog.SetCurrentColour(RGBToTColor(0x33, 0x99, 0xCC));
  const bool spectrum = args.contains(QStringLiteral("--spectrum"));
  if (spectrum != dialog.btnMoreColor->isChecked()) {
    dialog.btnMoreColor->setChecked(spectrum);
    dialog.btnMoreColorClick();
  }
  dialog.move(40, 40);
  if (args.contains(QStringLiteral("--zoom"))) {
    QTimer::singleShot(500, &dialog, [&dialog] {
      QTimer::singleShot(500, &dialog, [&dialog] {
        TfrmZoom* z = dialog.zoomForm();
        z->move(330, 60);
        const QPoint over = dialog.grid1->mapToGlobal(QPoint(60, 60));
        z->FormMouseDown(QPoint(10, 10));
        z->FormMouseMove(z->view->mapFromGlobal(over), true);
      });
      dialog.btnZoomClick();
    });
  }
  dialog.exec();
  return 0;
}
