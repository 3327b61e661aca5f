#pragma once

// Border styles shared by forms and controls: a control's TBorderStyle takes
// the first two values of a form's, so both can be named in one file.
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
using TBorderStyle = TFormBorderStyle;
