/*
 * Adds custom drawing, context menus, right-button drags and edit guarding to a tree widget and to
 * a list-style tree view. The same delegate paints items in both views: it calls the view's
 * CustomDraw for the item's pre-paint stage, applies the returned font, colours or skip, paints,
 * and then calls the post-paint stage. paintEvent brackets each whole paint with the control
 * pre-paint and post-paint stages. A right-button press is held by RightClick until it becomes a
 * drag or a release that opens the menu. keepEditsInSight and the message-noting helpers decide
 * whether a wheel or scroll-bar press during a label edit scrolls, ends the edit or is dropped.
 */
#include "TreeList.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

namespace shell {

namespace {

// Paints an item through its view's custom draw: the handlers may skip it,
// or change its font and colours.
template <typename View, typename ItemOf> class CustomDrawDelegate : public QStyledItemDelegate {
public:
  // itemOf turns a model index into what the view's CustomDraw takes, so one template serves both
  // the tree (items) and the list (indexes).
  CustomDrawDelegate(View* view, ItemOf itemOf)
      : QStyledItemDelegate(view), m_view(view), m_itemOf(itemOf)
  {
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override
  {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QColor text = opt.palette.color(QPalette::Text);
    const QColor back = opt.palette.color(QPalette::Base);
    bool made = false;
    const CustomDrawResult r =
        m_view->CustomDraw(CDDS_ITEMPREPAINT, m_itemOf(m_view, index), opt.font, text, back, made);
    if (r.flags & CDRF_SKIPDEFAULT)
      return;
    if (r.font)
      opt.font = *r.font;
    if (r.textColor) {
      opt.palette.setColor(QPalette::Text, *r.textColor);
      // The highlighted text colour is set too, so a selected item keeps the colour that a handler
      // chose.
      opt.palette.setColor(QPalette::HighlightedText, *r.textColor);
    }
    // The background is filled across the whole item rectangle before the default paint draws over
    // it.
    if (r.backColor)
      painter->fillRect(option.rect, *r.backColor);
    adjust(opt, index);
    // An invalid index is passed so the base paint keeps the options prepared here instead of
    // reading font, colours and text from the model again.
    QStyledItemDelegate::paint(painter, opt, QModelIndex());
    // The post-paint stage gets the original colours and the font actually used.
    m_view->CustomDraw(CDDS_ITEMPOSTPAINT, m_itemOf(m_view, index), opt.font, text, back, made);
  }

  // A hidden item is drawn ghosted.
  virtual void adjust(QStyleOptionViewItem& opt, const QModelIndex& index) const
  {
    if (index.data(kDropHighlightRole).toBool())
      opt.state |= QStyle::State_Selected; // the drop target under the cursor
    // The check reads the item's data at role Qt::UserRole + 100.
    if (index.data(Qt::UserRole + 100).toBool()) {
      QColor c = opt.palette.color(QPalette::Text);
      c.setAlpha(120);
      opt.palette.setColor(QPalette::Text, c);
      if (!opt.icon.isNull()) {
        const QPixmap pm = opt.icon.pixmap(opt.decorationSize, QIcon::Disabled);
        opt.icon = QIcon(pm);
      }
    }
  }

private:
  View* m_view;
  ItemOf m_itemOf;
};

} // namespace

// The current font starts out equal to the control font, so applyStages can tell whether a handler
// really chose another one.
TPTCustomDraw::TPTCustomDraw(unsigned drawStage, const QFont& controlFont, const QColor& textColor,
                             const QColor& backColor)
    : m_stage(drawStage), m_controlFont(controlFont), m_font(controlFont), m_fontColor(textColor),
      m_brushColor(backColor)
{
}

int TPTCustomDraw::Stage() const
{
  // Other stage values give 0, for which applyStages adds nothing.
  switch (m_stage) {
  case CDDS_PREPAINT:
    return 1;
  case CDDS_POSTPAINT:
    return 2;
  case CDDS_ITEMPREPAINT:
    return 4;
  case CDDS_ITEMPOSTPAINT:
    return 5;
  }
  return 0;
}

void TPTCustomDraw::setFont(const QFont& font)
{
  m_font = font;
  m_fontChanged = true;
}

// Changing the colour also sets the font flag, because applyStages applies the text colour only
// under that flag.
void TPTCustomDraw::setFontColor(const QColor& color)
{
  m_fontColor = color;
  m_fontChanged = true;
}

void TPTCustomDraw::setBrushColor(const QColor& color)
{
  m_brushColor = color;
  m_brushChanged = true;
}

CustomDrawResult TPTCustomDraw::applyStages(bool listView) const
{
  CustomDrawResult r;
  // Item notification is requested only at the control pre-paint stage, and only when the drawer
  // asks for it.
  if (Stage() == 1 && NotifyItemDraw)
    r.flags |= CDRF_NOTIFYITEMDRAW;
  if (Stage() != 4)
    return r;
  if (SkipDefault) {
    // Skipping replaces all other flags and ignores any font, colour or brush that was set.
    r.flags = CDRF_SKIPDEFAULT;
    return r;
  }
  if (m_fontChanged) {
    // The list selects a font only when it differs from the one in use.
    if (!listView || m_font != m_controlFont) {
      r.font = m_font;
      r.flags |= CDRF_NEWFONT;
    }
    if (m_fontColor.isValid())
      r.textColor = m_fontColor;
  }
  // The list never applies the brush.
  if (!listView && m_brushChanged && m_brushColor.isValid())
    r.backColor = m_brushColor;
  return r;
}

CustomDrawResult TPTCustomDraw::Apply() const
{
  return applyStages(false);
}

CustomDrawResult TPTLvCustomDraw::Apply() const
{
  return applyStages(true);
}

bool isPopupKey(int key, Qt::KeyboardModifiers modifiers)
{
  // The keypad modifier is ignored, so Menu with no modifier, or Shift+F10, counts as the popup
  // key from either key set.
  const Qt::KeyboardModifiers m = modifiers & ~Qt::KeypadModifier;
  return (key == Qt::Key_Menu && m == Qt::NoModifier) ||
         (key == Qt::Key_F10 && m == Qt::ShiftModifier);
}

// ---- tree ----

TPTCustomTreeView::TPTCustomTreeView(QWidget* parent) : QTreeWidget(parent)
{
  // The tree hands its handlers the QTreeWidgetItem behind each index.
  auto itemOf = [](TPTCustomTreeView* v, const QModelIndex& i) { return v->itemFromIndex(i); };
  setItemDelegate(new CustomDrawDelegate<TPTCustomTreeView, decltype(itemOf)>(this, itemOf));
  setHeaderHidden(true);
  setContextMenuPolicy(Qt::DefaultContextMenu);
  // The editing test is the view's editing state, read at each event the filter checks.
  keepEditsInSight(this, [this] { return state() == QAbstractItemView::EditingState; });
}

TPTCustomTreeView::~TPTCustomTreeView() = default;

std::unique_ptr<TPTCustomDraw> TPTCustomTreeView::CreateCustomDraw(unsigned stage,
                                                                   const QFont& font,
                                                                   const QColor& text,
                                                                   const QColor& back)
{
  auto cd = std::make_unique<TPTCustomDraw>(stage, font, text, back);
  // Tree drawers always ask for item notification, so the tree's pre-paint result carries
  // CDRF_NOTIFYITEMDRAW whenever a drawer is made.
  cd->NotifyItemDraw = true;
  return cd;
}

CustomDrawResult TPTCustomTreeView::CustomDraw(unsigned stage, QTreeWidgetItem* node,
                                               const QFont& font, const QColor& text,
                                               const QColor& back, bool& made)
{
  made = false;
  // With no handler the result is empty: nothing is requested, not even item notification.
  if (!OnCustomDraw && !OnCustomDrawEx)
    return {};
  std::unique_ptr<TPTCustomDraw> cd;
  if (OnCustomDrawEx) {
    cd = CreateCustomDraw(stage, font, text, back);
    // OnCustomDrawEx runs at every stage; it gets the node only when bit 0x10000 is set in the
    // stage, and null otherwise.
    OnCustomDrawEx(*cd, (stage & 0x10000) ? node : nullptr);
  }
  // OnCustomDraw runs only at item pre-paint, and after OnCustomDrawEx on the same drawer, so its
  // settings win.
  if (OnCustomDraw && stage == CDDS_ITEMPREPAINT) {
    if (!cd)
      cd = CreateCustomDraw(stage, font, text, back);
    OnCustomDraw(*cd, node);
  }
  CustomDrawResult r;
  if (cd) {
    made = true;
    r = cd->Apply();
  }
  // Item notification is added at pre-paint whenever the handlers did not ask to skip.
  if ((stage & CDDS_PREPAINT) && !(r.flags & CDRF_SKIPDEFAULT))
    r.flags |= CDRF_NOTIFYITEMDRAW;
  return r;
}

void TPTCustomTreeView::QueryPopup(QTreeWidgetItem* node, QPoint point, QMenu*& menu)
{
  if (OnQueryPopup)
    OnQueryPopup(node, point, menu);
}

void TPTCustomTreeView::showMenu(QMenu* menu, QPoint globalPos)
{
  if (menu)
    menu->popup(globalPos);
}

void TPTCustomTreeView::KeyboardPopup()
{
  QTreeWidgetItem* node = currentItem();
  if (node && node->isSelected()) {
    const QRect r = visualItemRect(node);
    // The keyboard menu opens at the centre of the current item, and only when that item is also
    // selected.
    PopupAt(node, QPoint((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2));
    return;
  }
  if (PopupMenu)
    showMenu(PopupMenu, viewport()->mapToGlobal(QPoint(0, 0)));
}

void TPTCustomTreeView::PopupAt(QTreeWidgetItem* node, QPoint point)
{
  QMenu* menu = PopupMenu;
  QueryPopup(node, point, menu);
  // m_popupShown is set only when the query replaced the control's own menu.
  if (menu != PopupMenu.data())
    m_popupShown = true;
  showMenu(menu, viewport()->mapToGlobal(point));
}

void TPTCustomTreeView::keyPressEvent(QKeyEvent* event)
{
  if (isPopupKey(event->key(), event->modifiers())) {
    event->accept();
    KeyboardPopup();
    return;
  }
  QTreeWidget::keyPressEvent(event);
}

void RightClick::press(const QMouseEvent* event)
{
  if (event->button() != Qt::RightButton)
    return;
  // Only a right press is recorded; the position is in viewport coordinates.
  m_at = event->position().toPoint();
  m_pending = true;
}

bool RightClick::move(const QMouseEvent* event, const std::function<void(QPoint)>& startDrag)
{
  const Qt::MouseButtons held = event->buttons();
  // Returning false lets the caller do its normal move handling: the right button is not held, or
  // the left one is held with it.
  if (!(held & Qt::RightButton) || (held & Qt::LeftButton))
    return false;
  if (m_pending &&
      (event->position().toPoint() - m_at).manhattanLength() >= QApplication::startDragDistance()) {
    // Clearing the pending flag starts the drag only once per press, however far the pointer then
    // moves.
    m_pending = false;
    startDrag(m_at);
  }
  return true;
}

void TPTCustomTreeView::contextMenuEvent(QContextMenuEvent* event)
{
  event->accept();
  if (event->reason() == QContextMenuEvent::Keyboard) {
    KeyboardPopup();
    return;
  }
  // A mouse menu opens on the right button's release (see RightClick), so
  // that a right-button drag can start; some platforms send this on the
  // press.
  if (event->reason() == QContextMenuEvent::Mouse)
    return;
  // Any remaining reason opens the mouse menu at the event's position, mapped into the viewport.
  MousePopup(viewport()->mapFromGlobal(event->globalPos()));
}

void TPTCustomTreeView::mousePressEvent(QMouseEvent* event)
{
  m_right.press(event);
  QTreeWidget::mousePressEvent(event);
}

void TPTCustomTreeView::mouseMoveEvent(QMouseEvent* event)
{
  if (!m_right.move(event, [this](QPoint pressed) { RightDragStart(pressed); }))
    QTreeWidget::mouseMoveEvent(event);
}

void TPTCustomTreeView::MousePopup(QPoint pos)
{
  QTreeWidgetItem* node = itemAt(pos);
  const QPoint global = viewport()->mapToGlobal(pos);
  if (node) {
    QMenu* menu = PopupMenu;
    QueryPopup(node, pos, menu);
    // For an item the flag is set even when the query kept the control's own menu.
    m_popupShown = true;
    showMenu(menu, global);
    return;
  }
  // Empty space: the control's own menu, when it has one.
  if (PopupMenu)
    showMenu(PopupMenu, global);
}

void TPTCustomTreeView::mouseReleaseEvent(QMouseEvent* event)
{
  if (event->button() != Qt::RightButton) {
    QTreeWidget::mouseReleaseEvent(event);
    return;
  }
  // The flag is cleared before the release, so a menu opened by this release sets it again.
  m_popupShown = false;
  const bool click = m_right.release();
  // The base release runs first, so the view finishes its click handling before the menu opens.
  QTreeWidget::mouseReleaseEvent(event);
  if (click)
    MousePopup(event->position().toPoint());
}

void TPTCustomTreeView::paintEvent(QPaintEvent* event)
{
  bool made = false;
  const QFont f = font();
  const QColor text = palette().color(QPalette::Text), back = palette().color(QPalette::Base);
  // The control stages use the widget's own font and palette; whether a drawer was made is not
  // used here.
  CustomDraw(CDDS_PREPAINT, nullptr, f, text, back, made);
  QTreeWidget::paintEvent(event);
  CustomDraw(CDDS_POSTPAINT, nullptr, f, text, back, made);
}

// ---- list ----

TPTCustomListView::TPTCustomListView(QWidget* parent) : QTreeView(parent)
{
  auto itemOf = [](TPTCustomListView*, const QModelIndex& i) { return i; };
  setItemDelegate(new CustomDrawDelegate<TPTCustomListView, decltype(itemOf)>(this, itemOf));
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  keepEditsInSight(this, [this] { return state() == QAbstractItemView::EditingState; });
}

TPTCustomListView::~TPTCustomListView() = default;

std::unique_ptr<TPTCustomDraw> TPTCustomListView::CreateCustomDraw(unsigned stage,
                                                                   const QFont& font,
                                                                   const QColor& text,
                                                                   const QColor& back)
{
  // List drawers are TPTLvCustomDraw, whose Apply skips an unchanged font and never applies a
  // brush.
  return std::make_unique<TPTLvCustomDraw>(stage, font, text, back);
}

CustomDrawResult TPTCustomListView::CustomDraw(unsigned stage, const QModelIndex& item,
                                               const QFont& font, const QColor& text,
                                               const QColor& back, bool& made)
{
  made = false;
  std::unique_ptr<TPTCustomDraw> cd;
  if (OnCustomDrawEx) {
    cd = CreateCustomDraw(stage, font, text, back);
    OnCustomDrawEx(*cd, (stage & 0x10000) ? item : QModelIndex());
  }
  if (OnCustomDraw && stage == CDDS_ITEMPREPAINT) {
    if (!cd)
      cd = CreateCustomDraw(stage, font, text, back);
    OnCustomDraw(*cd, item);
  }
  CustomDrawResult r;
  if (cd) {
    made = true;
    r = cd->Apply();
  }
  // Unlike the tree, the list asks for item notification at pre-paint even when no handler is set.
  if (stage == CDDS_PREPAINT)
    r.flags |= CDRF_NOTIFYITEMDRAW;
  return r;
}

void TPTCustomListView::QueryPopup(const QModelIndex& item, QPoint point, QMenu*& menu)
{
  if (OnQueryPopup)
    OnQueryPopup(item, point, menu);
}

void TPTCustomListView::showMenu(QMenu* menu, QPoint globalPos)
{
  if (menu)
    menu->popup(globalPos);
}

void TPTCustomListView::ContextPopup(QPoint point)
{
  const QModelIndex focused = currentIndex();
  const QModelIndexList selected =
      selectionModel() ? selectionModel()->selectedRows() : QModelIndexList();
  // The point is the centre of the focused item when it is selected, otherwise of the first
  // selected row; with nothing selected and a control menu, that menu opens at the given point.
  if (focused.isValid() && selectionModel() && selectionModel()->isSelected(focused)) {
    point = visualRect(focused).center();
  } else if (!selected.isEmpty()) {
    point = visualRect(selected.first()).center();
  } else if (PopupMenu) {
    showMenu(PopupMenu, viewport()->mapToGlobal(point));
    return;
  }
  // With nothing selected and no control menu, the query still runs, with the current index and
  // the given point.
  PopupAt(point);
}

void TPTCustomListView::PopupAt(QPoint point)
{
  QMenu* menu = PopupMenu;
  QueryPopup(currentIndex(), point, menu);
  m_popupShown = true;
  showMenu(menu, viewport()->mapToGlobal(point));
}

void TPTCustomListView::keyPressEvent(QKeyEvent* event)
{
  if (isPopupKey(event->key(), event->modifiers())) {
    event->accept();
    ContextPopup(QPoint(0, 0));
    return;
  }
  QTreeView::keyPressEvent(event);
}

void TPTCustomListView::contextMenuEvent(QContextMenuEvent* event)
{
  event->accept();
  if (event->reason() == QContextMenuEvent::Keyboard) {
    ContextPopup(QPoint(0, 0));
    return;
  }
  // A mouse menu opens on the right button's release, as in the tree.
  if (m_popupShown || event->reason() == QContextMenuEvent::Mouse)
    return;
  PopupAt(viewport()->mapFromGlobal(event->globalPos()));
}

void TPTCustomListView::mousePressEvent(QMouseEvent* event)
{
  m_right.press(event);
  QTreeView::mousePressEvent(event);
}

void TPTCustomListView::mouseMoveEvent(QMouseEvent* event)
{
  if (!m_right.move(event, [this](QPoint pressed) { RightDragStart(pressed); }))
    QTreeView::mouseMoveEvent(event);
}

void TPTCustomListView::mouseReleaseEvent(QMouseEvent* event)
{
  if (event->button() != Qt::RightButton) {
    QTreeView::mouseReleaseEvent(event);
    return;
  }
  m_popupShown = false;
  const bool click = m_right.release();
  QTreeView::mouseReleaseEvent(event);
  // At the pointer: the keyboard's menu alone opens at the item.
  if (click)
    PopupAt(event->position().toPoint());
}

void TPTCustomListView::paintEvent(QPaintEvent* event)
{
  bool made = false;
  const QFont f = font();
  const QColor text = palette().color(QPalette::Text), back = palette().color(QPalette::Base);
  CustomDraw(CDDS_PREPAINT, QModelIndex(), f, text, back, made);
  QTreeView::paintEvent(event);
  CustomDraw(CDDS_POSTPAINT, QModelIndex(), f, text, back, made);
}

QAbstractItemDelegate::EndEditHint withoutNextEditor(QAbstractItemDelegate::EndEditHint hint)
{
  // Only the hints that would open the next or previous item's editor are removed, so ending one
  // edit never starts another; every other hint passes through unchanged.
  if (hint == QAbstractItemDelegate::EditNextItem ||
      hint == QAbstractItemDelegate::EditPreviousItem)
    return QAbstractItemDelegate::NoHint;
  return hint;
}

void TPTCustomTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
  QTreeWidget::currentChanged(current, previous);
  showCurrent(this, current);
}

void TPTCustomListView::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
  QTreeView::currentChanged(current, previous);
  showCurrent(this, current);
}

void TPTCustomListView::keyboardSearch(const QString& search)
{
  const QModelIndex current = currentIndex();
  // keyboardSearch matches text in the current index's column, so the current index moves to
  // column 0 first; NoUpdate leaves the selection unchanged.
  if (current.isValid() && current.column() != 0)
    selectionModel()->setCurrentIndex(current.siblingAtColumn(0), QItemSelectionModel::NoUpdate);
  QTreeView::keyboardSearch(search);
}

void showCurrent(QAbstractItemView* view, const QModelIndex& current)
{
  // The views scroll a drag themselves (auto-scroll is off), which also
  // stops Qt from following the current item.
  if (current.isValid() && view->isVisible())
    view->scrollTo(current);
}

namespace {

class EditInSight : public QObject {
public:
  EditInSight(QAbstractScrollArea* view, std::function<bool()> editing)
      : QObject(view), m_view(view), m_editing(std::move(editing))
  {
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    // The editor too: a wheel over it reaches the view only when it comes
    // from the window system.
    if (event->type() == QEvent::ChildAdded && watched == m_view->viewport()) {
      // Each widget added to the viewport, the label editor among them, gets the same filter, so a
      // wheel over the editor is caught too.
      QObject* child = static_cast<QChildEvent*>(event)->child();
      if (child->isWidgetType())
        child->installEventFilter(this);
      return false;
    }
    // Only wheels, and presses on a scroll bar, are handled; every other event passes through.
    const bool scrolls =
        event->type() == QEvent::Wheel ||
        (event->type() == QEvent::MouseButtonPress && qobject_cast<QScrollBar*>(watched));
    if (!scrolls)
      return false;
    // A press gives the view the focus before it reaches the scroll bar, so
    // the edit may have ended already, with a refusal said meanwhile: that
    // press scrolls nothing either (its release went to the message, and a
    // scroll bar left pressed would page on to the press point).
    if (!m_editing())
      return event->type() == QEvent::MouseButtonPress && messageDuringInput();
    // The editor loses the focus to its view: the delegate commits the
    // name and closes the editor, as for a click elsewhere.
    m_view->setFocus(Qt::MouseFocusReason);
    // The scrolling event is consumed, so the edit ends without the view scrolling.
    return true;
  }

private:
  QAbstractScrollArea* m_view;
  std::function<bool()> m_editing;
};

} // namespace

void keepEditsInSight(QAbstractScrollArea* view, std::function<bool()> editing)
{
  // The filter is a child of the view and is deleted along with it.
  auto* filter = new EditInSight(view, std::move(editing));
  view->viewport()->installEventFilter(filter);
  view->verticalScrollBar()->installEventFilter(filter);
  view->horizontalScrollBar()->installEventFilter(filter);
}

namespace {
bool& messageNoted()
{
  static bool noted = false;
  return noted;
}
} // namespace

void noteMessageDuringInput()
{
  // std::exchange returns the old flag, so while a reset is already queued, further notes queue
  // nothing.
  if (std::exchange(messageNoted(), true))
    return;
  // The queued call clears the flag on a later pass of the event loop, so a note lasts only while
  // the current input is being handled.
  QMetaObject::invokeMethod(
      qApp, [] { messageNoted() = false; }, Qt::QueuedConnection);
}

bool messageDuringInput()
{
  return messageNoted();
}

void takeKeysBack(QAbstractItemView* view)
{
  // Nothing happens for a hidden view; otherwise its window is activated and the view takes the
  // keyboard focus.
  if (!view->isVisible())
    return;
  view->activateWindow();
  view->setFocus(Qt::OtherFocusReason);
}

} // namespace shell
