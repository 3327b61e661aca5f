#pragma once

#include <QAbstractScrollArea>
#include <QBasicTimer>

class EditorBuffer;
class QMenu;

// The host's page in a fixed font, without wrapping: draws only the lines
// and the part of each line that can be seen, so that neither a tool's edit
// nor a paint costs more for a long line (a minified page of one line of
// megabytes) than for a short one.
class PageView : public QAbstractScrollArea {
  Q_OBJECT
public:
  explicit PageView(EditorBuffer* buffer, QWidget* parent = nullptr);

  EditorBuffer& buffer() { return *m_buffer; }
  void ensureCursorVisible();
  // The position nearest to a point of the viewport.
  int positionAt(QPoint point) const;
  // Where the cursor is drawn for pos, in viewport coordinates.
  QRect cursorRect(int pos) const;
  // The first line shown, and the lines that fit whole.
  int firstLine() const;
  int linesShown() const;

  QMenu* createContextMenu(); // the edit menu the right button shows

public slots:
  void undo();
  void redo();
  void cut();
  void copy();
  void paste();
  void deleteSelection();
  void selectAll();

protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  EditorBuffer* m_buffer;
  QBasicTimer m_blink;
  QBasicTimer m_autoScroll;
  bool m_cursorOn = true;
  qint64 m_wantedCell = -1; // the column Up and Down keep to
  QString m_preedit;        // an input method's text not yet committed
  bool m_selecting = false; // the left button held since a press in the page
  bool m_wordSelect = false;
  int m_wordAnchorStart = 0, m_wordAnchorEnd = 0;
  QPoint m_lastMouse;
  int m_dropPosition = -1; // where a drag over the page would drop
};
