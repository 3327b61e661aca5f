#pragma once

// The aligned grid's stored properties, apart from the widget: a plain state
// that a grid fills before writing and takes over after a successful read.

#include "colourpicker/grid/AlignGridStores.h"
#include "colourpicker/grid/FormStream.h"

#include <vector>

struct GridStreamState {
  // The string grid's own properties.
  int ColCount = 5, RowCount = 5, FixedCols = 1, FixedRows = 1;
  int DefaultColWidth = 64, DefaultRowHeight = 24, GridLineWidth = 1;
  std::vector<int> ColWidths, RowHeights; // empty: all at the default
  TGridOptions Options = DefaultGridOptions;
  TScrollStyle ScrollBars = ssBoth;
  TColor Color = clWindow;
  TColor FixedColor = clBtnFace;
  TMyFont Font;
  // The aligned grid's published properties.
  TMyAlign Alignment = alLeft;
  bool Editable = true;
  bool ShowCellHints = true;
  TColor SelectedCellColor = clActiveCaption;
  TColor SelectedFontColor = clWhite;
  bool AutoEditNextCell = false;
  T_nextcell NextCellEdit = nc_rightdown;
  T_nextcell NextCellTab = nc_rightdown;
  t_lastcell AfterLastCellEdit = lc_newcolrow;
  t_lastcell AfterLastCellTab = lc_first;
  bool DrawSelection = true;
  // The attribute stores with their holds-data flags, and the cell texts
  // (written from the grid; read into a store of their own until loaded).
  AlignGridStores Stores;
  CellStore<QString> Cells;

  TMyBrush GridBrush() const
  {
    TMyBrush b;
    b.color = Color;
    return b;
  }
};

// The grid's properties in stored order: the string grid's, then the
// aligned grid's published ones, then its 28 attribute properties.
void DefineGridProperties(TFiler& filer, GridStreamState& s);

QByteArray WriteGridStream(GridStreamState& s, const QString& objectName);
// Reads a whole stored grid into s; throws EReadError when it is malformed
// (s is then partly changed: read into a copy).
void ReadGridStream(const QByteArray& bytes, GridStreamState& s);
