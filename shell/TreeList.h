#pragma once

#include <QColor>
#include <QFont>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <optional>

namespace shell {

// Draw stages, as the custom-draw notification numbers them.
enum : unsigned {
  CDDS_PREPAINT = 0x1,
  CDDS_POSTPAINT = 0x2,
  CDDS_ITEMPREPAINT = 0x10001,
  CDDS_ITEMPOSTPAINT = 0x10002,
};
// Item roles the delegate reads: drawn ghosted (a hidden item), drawn as the
// drop target.
constexpr int kGhostRole = Qt::UserRole + 100;
constexpr int kDropHighlightRole = Qt::UserRole + 101;

enum : unsigned { CDRF_NEWFONT = 0x2, CDRF_SKIPDEFAULT = 0x4, CDRF_NOTIFYITEMDRAW = 0x20 };

// What Apply decides, for the painter to carry out.
struct CustomDrawResult {
  unsigned flags = 0;
  std::optional<QFont> font;
  std::optional<QColor> textColor;
  std::optional<QColor> backColor;
};

// One custom-draw stage as an object that event handlers change: a copy of
// the control's font and a brush in the current colours; changing either
// marks it. An invalid colour stands for clNone.
class TPTCustomDraw {
public:
  TPTCustomDraw(unsigned drawStage, const QFont& controlFont, const QColor& textColor,
                const QColor& backColor);
  virtual ~TPTCustomDraw() = default;

  // 1 prepaint, 2 postpaint, 4 item prepaint, 5 item postpaint, else 0.
  int Stage() const;
  unsigned drawStage() const { return m_stage; }

  const QFont& ControlFont() const { return m_controlFont; }
  const QFont& Font() const { return m_font; }
  QColor FontColor() const { return m_fontColor; }
  QColor BrushColor() const { return m_brushColor; }
  void setFont(const QFont& font);
  void setFontColor(const QColor& color);
  void setBrushColor(const QColor& color);
  bool FontChanged() const { return m_fontChanged; }
  bool BrushChanged() const { return m_brushChanged; }

  bool NotifyItemDraw = false;
  bool SkipDefault = false;

  // Pure: the result of this stage, computed from the fields alone.
  virtual CustomDrawResult Apply() const;

protected:
  CustomDrawResult applyStages(bool listView) const;

  unsigned m_stage;
  QFont m_controlFont;
  QFont m_font;
  QColor m_fontColor;
  QColor m_brushColor;
  bool m_fontChanged = false;
  bool m_brushChanged = false;
};

// The list's variant: a font already in use is not selected again, and the
// brush is not applied.
class TPTLvCustomDraw : public TPTCustomDraw {
public:
  using TPTCustomDraw::TPTCustomDraw;
  CustomDrawResult Apply() const override;
};

// The right button of a view: a press and a release without a move past
// the drag distance is a click (its menu opens on the release, wherever the
// platform would open it); a move past it is a right-button drag.
class RightClick {
public:
  // A press: remembered when it is the right button's.
  void press(const QMouseEvent* event);
  // A move: true when the right button alone is held, so that the view's
  // own handling (which would start a left-button drag) is skipped;
  // `startDrag` runs once, with the press point, when the move passes the
  // drag distance.
  bool move(const QMouseEvent* event, const std::function<void(QPoint)>& startDrag);
  // True when the release ends a click.
  bool release()
  {
    const bool click = m_pending;
    m_pending = false;
    return click;
  }

private:
  QPoint m_at;
  bool m_pending = false;
};

// A tree with per-item custom drawing and context menus chosen per node,
// raised by a right click, the menu key or Shift+F10 (at the node when the
// keyboard asked).
class TPTCustomTreeView : public QTreeWidget {
  Q_OBJECT
public:
  explicit TPTCustomTreeView(QWidget* parent = nullptr);
  ~TPTCustomTreeView() override;

  using QueryPopupEvent = std::function<void(QTreeWidgetItem* node, QPoint point, QMenu*& menu)>;
  using CustomDrawEvent = std::function<void(TPTCustomDraw& cd, QTreeWidgetItem* node)>;
  QueryPopupEvent OnQueryPopup;
  CustomDrawEvent OnCustomDraw;   // item prepaint only
  CustomDrawEvent OnCustomDrawEx; // every stage

  QPointer<QMenu> PopupMenu;
  bool PopupShown() const { return m_popupShown; }

  // Runs the custom draw of a stage; the result to paint with. Exposed for
  // the delegate and for tests.
  virtual CustomDrawResult CustomDraw(unsigned stage, QTreeWidgetItem* node, const QFont& font,
                                      const QColor& text, const QColor& back, bool& made);

  void KeyboardPopup();
  void PopupAt(QTreeWidgetItem* node, QPoint point);

protected:
  virtual std::unique_ptr<TPTCustomDraw> CreateCustomDraw(unsigned stage, const QFont& font,
                                                          const QColor& text, const QColor& back);
  virtual void QueryPopup(QTreeWidgetItem* node, QPoint point, QMenu*& menu);
  virtual void showMenu(QMenu* menu, QPoint globalPos);

  // A right-button move past the drag distance: the view's right drag.
  virtual void RightDragStart(QPoint pressPos) { Q_UNUSED(pressPos); }
  // The menu of a right click, at the pointer.
  void MousePopup(QPoint point);

  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

  bool m_popupShown = false;
  RightClick m_right;
};

// The list base: a QTreeView over a model (the list needs a header and
// columns), with the same custom drawing and menus.
class TPTCustomListView : public QTreeView {
  Q_OBJECT
public:
  explicit TPTCustomListView(QWidget* parent = nullptr);
  ~TPTCustomListView() override;

  using QueryPopupEvent = std::function<void(const QModelIndex& item, QPoint point, QMenu*& menu)>;
  using CustomDrawEvent = std::function<void(TPTCustomDraw& cd, const QModelIndex& item)>;
  QueryPopupEvent OnQueryPopup;
  CustomDrawEvent OnCustomDraw;
  CustomDrawEvent OnCustomDrawEx;

  QPointer<QMenu> PopupMenu;
  bool PopupShown() const { return m_popupShown; }

  virtual CustomDrawResult CustomDraw(unsigned stage, const QModelIndex& item, const QFont& font,
                                      const QColor& text, const QColor& back, bool& made);
  void ContextPopup(QPoint point);
  void PopupAt(QPoint point);

protected:
  virtual std::unique_ptr<TPTCustomDraw> CreateCustomDraw(unsigned stage, const QFont& font,
                                                          const QColor& text, const QColor& back);
  virtual void QueryPopup(const QModelIndex& item, QPoint point, QMenu*& menu);
  virtual void showMenu(QMenu* menu, QPoint globalPos);

  virtual void RightDragStart(QPoint pressPos) { Q_UNUSED(pressPos); }

  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

public:
  // Type-ahead looks for the typed text in the names, whichever column of
  // the row was clicked (not in the type or date the click was on).
  void keyboardSearch(const QString& search) override;

protected:
  bool m_popupShown = false;
  RightClick m_right;
};

// Label edits in the tree and the list end alike.
// Tab ends the edit once its name is committed, as a file manager does,
// instead of opening an editor on the next row, which may lie out of sight
// and invites renaming an item the user never picked.
QAbstractItemDelegate::EndEditHint withoutNextEditor(QAbstractItemDelegate::EndEditHint hint);
// After the message about a refused name, the keys go back to the view whose
// label was edited (and so to its selected item), also where the window
// system gives the focus back to no window or to another widget.
void takeKeysBack(QAbstractItemView* view);
// A message put up while an input event is still being handled (a refused
// name, when a click elsewhere ended the edit): the click's release goes to
// the message's window, or is lost with the grab the message broke, so the
// view the press was for takes the press as a whole click. Holds until the
// next turn of the event loop.
void noteMessageDuringInput();
bool messageDuringInput();
// No label editor is ever out of sight: the wheel, or a press on a scroll
// bar, during an edit ends it as a click elsewhere does (the name is
// committed, through the focus leaving the editor) and scrolls nothing.
// `editing` tells whether the view has an edit open.
void keepEditsInSight(QAbstractScrollArea* view, std::function<bool()> editing);
// The current item of a view is where the keys act, so it is kept in view
// (a drag's own scrolling stays with the caller).
void showCurrent(QAbstractItemView* view, const QModelIndex& current);

// True for the menu key without modifiers and for F10 with exactly Shift.
bool isPopupKey(int key, Qt::KeyboardModifiers modifiers);

} // namespace shell
