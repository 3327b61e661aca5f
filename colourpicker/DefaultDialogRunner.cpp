/*
 * Supplies RunColourPickerDialog as TVelmColourPicker's default dialog runner.
 */
#include "colourpicker/ColorPicker.h"
#include "colourpicker/VelmColourPicker.h"

TVelmColourPicker::DialogRunner TVelmColourPicker::defaultDialogRunner()
{
  return &RunColourPickerDialog;
}
