#pragma once

#include <QAccessibleWidget>

class PageView;

// What a screen reader sees of the page view: its text (in pieces on a long
// line), the cursor and the selection, and edits it may make, which undo as
// the user's own.
class PageViewAccessible : public QAccessibleWidget,
                           public QAccessibleTextInterface,
                           public QAccessibleEditableTextInterface {
public:
  explicit PageViewAccessible(PageView* view);

  // The factory QAccessible asks for a page view's interface.
  static QAccessibleInterface* create(const QString& className, QObject* object);

  QAccessible::State state() const override;
  QString text(QAccessible::Text t) const override;
  void* interface_cast(QAccessible::InterfaceType type) override;

  // QAccessibleTextInterface
  void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
  int selectionCount() const override;
  void addSelection(int startOffset, int endOffset) override;
  void removeSelection(int selectionIndex) override;
  void setSelection(int selectionIndex, int startOffset, int endOffset) override;
  int cursorPosition() const override;
  void setCursorPosition(int position) override;
  QString text(int startOffset, int endOffset) const override;
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                           int* endOffset) const override;
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                          int* endOffset) const override;
  QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                       int* endOffset) const override;
  int characterCount() const override;
  QRect characterRect(int offset) const override;
  int offsetAtPoint(const QPoint& point) const override;
  void scrollToSubstring(int startIndex, int endIndex) override;
  QString attributes(int offset, int* startOffset, int* endOffset) const override;

  // QAccessibleEditableTextInterface
  void deleteText(int startOffset, int endOffset) override;
  void insertText(int offset, const QString& text) override;
  void replaceText(int startOffset, int endOffset, const QString& text) override;

  // A line longer than this is handed out in pieces of it.
  static constexpr int linePiece = 64 * 1024;

private:
  PageView* view() const;
  // The piece of text of the kind asked for around offset: [from, to).
  std::pair<int, int> pieceAt(int offset, QAccessible::TextBoundaryType type) const;
  QString handOut(std::pair<int, int> piece, int* startOffset, int* endOffset) const;
};
