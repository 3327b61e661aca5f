#include "colourpicker/VelmColourPicker.h"

TVelmColourPicker::DialogRunner TVelmColourPicker::defaultDialogRunner()
{
  return {};
}
