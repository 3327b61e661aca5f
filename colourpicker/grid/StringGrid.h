#pragma once

#include "colourpicker/grid/AlignGridStores.h"
#include "common/BorderStyle.h"
#include "common/TColor.h"

#include <QAbstractScrollArea>
#include <QLineEdit>
#include <QPointer>

#include <functional>
#include <vector>

class QPainter;
class TStringGrid;

// A block of cells, corners included.
struct TGridRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool contains(int col, int row) const
  {
    return col >= Left && col <= Right && row >= Top && row <= Bottom;
  }
  bool operator==(const TGridRect&) const = default;
};

// The cell editor a grid shows over its current cell. Keys that move between
// cells go to the grid; typed characters pass the grid's key-press handling.
class TInplaceEdit : public QLineEdit {
  Q_OBJECT
  friend class TStringGrid;

public:
  explicit TInplaceEdit(TStringGrid* grid);
  TStringGrid* Grid() const { return m_grid; }

protected:
  // One typed character; set key to nul to drop it.
  virtual void KeyPress(QChar& key);
  void keyPressEvent(QKeyEvent* event) override;
  bool event(QEvent* event) override;

private:
  TStringGrid* m_grid;
};

// A string grid drawn by ourselves: cells of given widths and heights with
// grid lines between them, fixed (heading) columns and rows at the top left
// that do not scroll, a current cell and a selection, an in-place editor.
//
// Geometry: a cell occupies [left, left + width) and the grid line after it
// [left + width, left + width + GridLineWidth); the next cell starts one
// pitch (width + line width) later. CellRect returns the cell without its
// lines as a QRect whose right() is the last pixel inside.
class TStringGrid : public QAbstractScrollArea {
  Q_OBJECT
  friend class TInplaceEdit;

public:
  explicit TStringGrid(QWidget* parent = nullptr);
  ~TStringGrid() override;

  QString Cells(int col, int row) const;
  void setCells(int col, int row, const QString& text);

  int ColCount() const { return m_cols.count; }
  void setColCount(int n) { setCount(m_cols, n); }
  int RowCount() const { return m_rows.count; }
  void setRowCount(int n) { setCount(m_rows, n); }
  int FixedCols() const { return m_cols.fixed; }
  void setFixedCols(int n) { setFixed(m_cols, n); }
  int FixedRows() const { return m_rows.fixed; }
  void setFixedRows(int n) { setFixed(m_rows, n); }
  int DefaultColWidth() const { return m_cols.defaultSize; }
  void setDefaultColWidth(int w) { setDefaultSize(m_cols, w); }
  int DefaultRowHeight() const { return m_rows.defaultSize; }
  void setDefaultRowHeight(int h) { setDefaultSize(m_rows, h); }
  int GridLineWidth() const { return m_lineWidth; }
  void setGridLineWidth(int w);
  int ColWidths(int col) const { return m_cols.size(col); }
  void setColWidths(int col, int w) { setSize(m_cols, col, w); }
  int RowHeights(int row) const { return m_rows.size(row); }
  void setRowHeights(int row, int h) { setSize(m_rows, row, h); }
  bool TabStops(int col) const;
  void setTabStops(int col, bool on);
  TGridOptions Options() const { return m_options; }
  void setOptions(TGridOptions o);
  TScrollStyle ScrollBars() const { return m_scrollBars; }
  void setScrollBars(TScrollStyle s);
  TBorderStyle BorderStyle() const { return m_borderStyle; }
  void setBorderStyle(TBorderStyle s);
  TColor Color() const { return m_color; }
  void setColor(TColor c);
  TColor FixedColor() const { return m_fixedColor; }
  virtual void setFixedColor(TColor c);
  const TMyFont& Font() const { return m_font; }
  void setFont(const TMyFont& f);
  // The grid's own brush: its background colour.
  TMyBrush Brush() const;
  bool DefaultDrawing() const { return m_defaultDrawing; }
  void setDefaultDrawing(bool on);

  int Col() const { return m_col; }
  void setCol(int col);
  int Row() const { return m_row; }
  void setRow(int row);
  // Moves the current cell to (col, row) in one step (one select-cell event).
  void setCurrent(int col, int row);
  int LeftCol() const { return m_cols.first; }
  void setLeftCol(int col) { setFirst(m_cols, col); }
  int TopRow() const { return m_rows.first; }
  void setTopRow(int row) { setFirst(m_rows, row); }
  int VisibleColCount() const { return m_cols.visibleCount(m_lineWidth, viewport()->width()); }
  int VisibleRowCount() const { return m_rows.visibleCount(m_lineWidth, viewport()->height()); }
  TGridRect Selection() const;
  void setSelection(const TGridRect& r);

  bool EditorMode() const { return m_editorMode; }
  void setEditorMode(bool on);
  void ShowEditor() { setEditorMode(true); }
  void HideEditor() { setEditorMode(false); }
  TInplaceEdit* InplaceEditor() const { return m_editor; }

  QRect CellRect(int col, int row) const;
  // The cell at a point of the viewport; -1, -1 outside every cell.
  void MouseToCell(int x, int y, int& col, int& row) const;
  bool isFixedCell(int col, int row) const { return col < m_cols.fixed || row < m_rows.fixed; }

  void MoveColumn(int from, int to);
  void MoveRow(int from, int to);

  // Every cell text at once: the texts of the grid's cells, or all of them
  // replaced (cells outside the grid are dropped).
  const CellStore<QString>& CellTexts() const { return m_cells; }
  void setCellTexts(const CellStore<QString>& texts);

  // The grid's key-press handling of one typed character: Enter toggles the
  // editor (unless it always shows), then OnKeyPress.
  virtual void KeyPress(QChar& key);

  std::function<void(TStringGrid*, int col, int row, const QRect& rect, TGridDrawState state,
                     QPainter& canvas)>
      OnDrawCell;
  std::function<void(TStringGrid*, int col, int row, bool& canSelect)> OnSelectCell;
  std::function<void(TStringGrid*)> OnClick;
  std::function<void(TStringGrid*)> OnDblClick;
  std::function<void(TStringGrid*, QChar& key)> OnKeyPress;

  QSize sizeHint() const override;

protected:
  // Draws one cell; the canvas comes with the cell's font, pen and brush.
  virtual void DrawCell(int col, int row, const QRect& rect, TGridDrawState state,
                        QPainter& canvas);
  virtual TInplaceEdit* CreateEditor();
  // Asked each time the editor is about to show over the current cell.
  virtual bool CanEditShow();
  virtual bool SelectCell(int col, int row);
  // The cell strings follow a moved column or row.
  virtual void ColumnMoved(int from, int to);
  virtual void RowMoved(int from, int to);
  virtual void ColWidthsChanged() {}
  virtual void RowHeightsChanged() {}
  // Navigation keys; true when the key was used.
  virtual bool KeyDown(QKeyEvent* event);
  // A typed character that reached the grid itself.
  virtual void WMChar(QChar ch);
  // Focus came into the grid or its editor from elsewhere, or left both.
  virtual void DoEnter();
  virtual void DoExit();

  // Shows the editor and types the character into it.
  void ShowEditorChar(QChar ch);
  void FocusCell(int col, int row, bool moveAnchor);
  void InvalidateCell(int col, int row);
  void InvalidateGrid() { viewport()->update(); }
  // Is the focus in the grid or its editor?
  bool focusWithin() const { return m_focusWithin; }
  // The editor's rectangle is brought to the current cell; it shows there
  // when the grid is in editor mode and may show it.
  void UpdateEdit();

  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  bool focusNextPrevChild(bool next) override;

private:
  // One direction of the grid: the count of its columns (rows), how many are
  // fixed, the first one scrolled in, and their sizes.
  struct Axis {
    int count = 5, fixed = 1, first = 1, defaultSize = 64;
    std::vector<int> sizes = std::vector<int>(5, 64);
    int size(int i) const { return i >= 0 && i < count ? sizes[std::size_t(i)] : defaultSize; }
    int fixedExtent(int lw) const;
    // Pixel offset of a cell, -1 when scrolled out; limit ends the count.
    int offset(int i, int lw, int limit) const;
    int cellAt(int pos, int lw) const;
    int maxFirst(int lw, int limit) const;
    int visibleCount(int lw, int limit) const;
    // The first scrolled-in index that shows cell i whole.
    int firstShowing(int i, int lw, int limit) const;
  };

  void setCount(Axis& a, int n);
  void setFixed(Axis& a, int n);
  void setDefaultSize(Axis& a, int v);
  void setSize(Axis& a, int i, int v);
  void setFirst(Axis& a, int i);
  void sizesChanged(const Axis& a);
  bool moveSize(Axis& a, int from, int to);
  void layoutChanged();
  void onFocusChanged(QWidget* old, QWidget* now);
  bool ownsWidget(const QWidget* w) const;
  void updateScrollBars();
  void scrollIntoView(int col, int row);
  void clampCurrent();
  void hideEditWidget();
  void updateEditorContents();
  void drawLines(QPainter& p, int col, int row, const QRect& r);

  Axis m_cols;
  Axis m_rows{5, 1, 1, 24, std::vector<int>(5, 24)};
  int m_lineWidth = 1;
  std::vector<bool> m_tabStops = std::vector<bool>(5, true);
  CellStore<QString> m_cells;
  TGridOptions m_options = DefaultGridOptions;
  TScrollStyle m_scrollBars = ssBoth;
  TBorderStyle m_borderStyle = bsSingle;
  TColor m_color = clWindow;
  TColor m_fixedColor = clBtnFace;
  TMyFont m_font;
  bool m_defaultDrawing = true;
  int m_col = 1, m_row = 1, m_anchorCol = 1, m_anchorRow = 1;
  bool m_editorMode = false;
  bool m_focusWithin = false;
  bool m_selecting = false;
  bool m_updatingScroll = false;
  bool m_loadingEditor = false;
  int m_inplaceCol = -1, m_inplaceRow = -1;
  QPointer<TInplaceEdit> m_editor;
};
