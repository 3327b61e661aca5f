/*
 * Draws framed container panels and gives small helpers for a shell combo box. InnerRect maps each
 * frame style to per-side insets. TPTCustomGroup uses those insets both for its contents margins,
 * which keep children inside the frame, and for the area it repaints. paintEvent fills the
 * background colour, draws the style's lines from palette colours, then draws the caption. A
 * group-style caption sits at the top over the frame line; other styles centre the caption
 * vertically between the frame spaces. TPTPane is a lowered group with a square minimum size. The
 * combo helpers bounds-check entries, step to a parent entry by indent, and flush the linked tree
 * and list.
 */
#include "FramedPanel.h"

#include "ShellList.h"
#include "ShellTree.h"

#include <QEvent>
#include <QPainter>

namespace shell {

// Example: ptfsLowered on (0,0) to (99,49) gives (2,2) to (97,47); a value outside the enum
// returns the rect unchanged.
QRect InnerRect(TPTFrameStyle style, QRect r)
{
  switch (style) {
  case ptfsNone:
    return r;
  case ptfsGroup:
  case ptfsLowered:
  case ptfsRaised:
    return r.adjusted(2, 2, -2, -2);
  case ptfsDint:
  case ptfsBump:
  case ptfsSingle:
    return r.adjusted(1, 1, -1, -1);
  // The line styles inset only the side that carries a line.
  case ptfsHorzLine:
    return r.adjusted(0, 2, 0, 0);
  case ptfsHorzEdge:
    return r.adjusted(0, 2, 0, -2);
  case ptfsVertLine:
    return r.adjusted(2, 0, 0, 0);
  case ptfsVertEdge:
    return r.adjusted(2, 0, -2, 0);
  }
  return r;
}

TPTCustomGroup::TPTCustomGroup(QWidget* parent) : QWidget(parent)
{
  resize(64, 48);
  m_color = palette().color(QPalette::Window);
  applyMargins();
}

void TPTCustomGroup::applyMargins()
{
  // The margins are measured from InnerRect itself, so layout and repaint always agree. For
  // example, ptfsHorzEdge gives margins 0, 2, 0, 2.
  const QRect all(0, 0, 1000, 1000);
  const QRect inner = InnerRect(m_frameStyle, all);
  setContentsMargins(inner.left(), inner.top(), all.right() - inner.right(),
                     all.bottom() - inner.bottom());
}

void TPTCustomGroup::SetAlignment(Qt::Alignment a)
{
  m_alignment = a;
  update();
}

void TPTCustomGroup::SetFrameSpace(int space)
{
  m_frameSpace = space;
  update();
}

void TPTCustomGroup::SetFrameStyle(TPTFrameStyle style)
{
  m_frameStyle = style;
  applyMargins(); // the children move inside the new frame
  update();
}

void TPTCustomGroup::SetCaption(const QString& caption)
{
  m_caption = caption;
  if (m_frameStyle == ptfsGroup && caption.size() <= 1)
    update();
  else
    InvalidateInner();
}

void TPTCustomGroup::SetColor(const QColor& color)
{
  m_color = color;
  InvalidateInner();
}

void TPTCustomGroup::InvalidateInner()
{
  update(InnerRect(m_frameStyle, rect()));
}

void TPTCustomGroup::changeEvent(QEvent* event)
{
  QWidget::changeEvent(event);
  // A new font or palette changes the caption and the colours, so the interior is repainted.
  if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange)
    InvalidateInner();
}

void TPTCustomGroup::paintEvent(QPaintEvent*)
{
  QPainter p(this);
  // An invalid colour leaves the background unfilled.
  if (m_color.isValid())
    p.fillRect(rect(), m_color);
  const QPalette& pal = palette();
  const QColor shadow = pal.color(QPalette::Dark), dark = pal.color(QPalette::Shadow),
               face = pal.color(QPalette::Button), light = pal.color(QPalette::Light),
               frame = pal.color(QPalette::WindowText);
  // Rt and B are the last pixel column and row, not the width and height.
  const int L = 0, T = 0, Rt = width() - 1, B = height() - 1;
  auto poly = [&](const QColor& c, std::initializer_list<QPoint> pts) {
    p.setPen(c);
    p.drawPolyline(std::data(pts), static_cast<int>(pts.size()));
  };
  // Draws two nested L-shapes: c1 on the outer top-left, c2 on the inner top-left, c3 on the inner
  // bottom-right, c4 on the outer bottom-right. ptfsRaised passes light first so the lighting is
  // reversed.
  auto sunken = [&](const QColor& c1, const QColor& c2, const QColor& c3, const QColor& c4) {
    poly(c1, {{L, B - 1}, {L, T}, {Rt, T}});
    poly(c2, {{L + 1, B - 2}, {L + 1, T + 1}, {Rt - 1, T + 1}});
    poly(c3, {{L + 1, B - 1}, {Rt - 1, B - 1}, {Rt - 1, T}});
    poly(c4, {{L, B}, {Rt, B}, {Rt, T - 1}});
  };
  p.setFont(font());
  switch (m_frameStyle) {
  case ptfsNone:
    break;
  case ptfsGroup: {
    // The frame starts at half the caption height so its top line runs through the caption; with
    // no caption h is 2 and the line sits at y 1.
    const int h = m_caption.isEmpty() ? 2 : p.fontMetrics().height();
    p.setPen(light);
    p.drawRect(QRect(QPoint(1, h / 2), QPoint(Rt, B)).adjusted(0, 0, -1, -1));
    p.setPen(shadow);
    p.drawRect(QRect(QPoint(0, h / 2 - 1), QPoint(Rt - 1, B - 1)).adjusted(0, 0, -1, -1));
    if (!m_caption.isEmpty()) {
      // The caption is cut with an ellipsis to fit between x 8 and Rt-9. Its used rectangle is
      // filled with the colour so the frame line does not show through the text.
      const QRect area(QPoint(8, 0), QPoint(Rt - 9, h));
      const QString text = p.fontMetrics().elidedText(m_caption, Qt::ElideRight, area.width());
      QRect used = p.fontMetrics().boundingRect(area, Qt::AlignLeft | Qt::AlignTop, text);
      if (m_color.isValid())
        p.fillRect(used, m_color);
      p.setPen(pal.color(QPalette::WindowText));
      p.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    }
    // Returns so the general caption drawing below does not draw the caption a second time.
    return;
  }
  case ptfsLowered:
    sunken(shadow, dark, face, light);
    break;
  case ptfsRaised:
    sunken(light, face, shadow, dark);
    break;
  case ptfsDint:
    poly(shadow, {{L, B - 1}, {L, T}, {Rt, T}});
    poly(light, {{L, B}, {Rt, B}, {Rt, T - 1}});
    break;
  case ptfsBump:
    poly(light, {{L, B - 1}, {L, T}, {Rt, T}});
    poly(shadow, {{L, B}, {Rt, B}, {Rt, T - 1}});
    break;
  case ptfsSingle:
    p.setPen(frame);
    p.drawRect(QRect(QPoint(L, T), QPoint(Rt, B)));
    break;
  case ptfsHorzLine:
    poly(shadow, {{L, T}, {Rt + 1, T}});
    poly(light, {{L, T + 1}, {Rt + 1, T + 1}});
    break;
  case ptfsHorzEdge:
    poly(shadow, {{L, T}, {Rt + 1, T}});
    poly(shadow, {{L, B - 1}, {Rt + 1, B - 1}});
    poly(light, {{L, T + 1}, {Rt + 1, T + 1}});
    poly(light, {{L, B}, {Rt + 1, B}});
    break;
  case ptfsVertLine:
    poly(shadow, {{L, T}, {L, B + 1}});
    poly(light, {{L + 1, T}, {L + 1, B + 1}});
    break;
  case ptfsVertEdge:
    poly(shadow, {{L, T}, {L, B + 1}});
    poly(shadow, {{Rt - 1, T}, {Rt - 1, B + 1}});
    poly(light, {{L + 1, T}, {L + 1, B + 1}});
    poly(light, {{Rt, T}, {Rt, B + 1}});
    break;
  }
  // For example, width 64 with frame space 2 leaves 60 pixels for the caption, which uses
  // m_alignment horizontally and is always centred vertically.
  const QRect r = QRect(QPoint(L, T), QPoint(Rt, B)).adjusted(m_frameSpace, 0, -m_frameSpace, 0);
  p.setPen(pal.color(QPalette::WindowText));
  const QString text = p.fontMetrics().elidedText(m_caption, Qt::ElideRight, r.width());
  p.drawText(r, static_cast<int>(m_alignment) | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

TPTPane::TPTPane(QWidget* parent) : TPTGroup(parent)
{
  SetFrameStyle(ptfsLowered);
  // The minimum is set in both directions to the same value, 20 by default.
  setMinimumSize(m_minSize, m_minSize);
}

void TPTPane::SetMinSize(int size)
{
  m_minSize = size;
  setMinimumSize(size, size);
}

const TPTImageComboItem* ComboItem(const TPTShellCombo& combo, int index)
{
  // An index out of range gives null instead of reading past the list.
  if (index < 0 || index >= combo.Items.size())
    return nullptr;
  return &combo.Items[index];
}

TPTShComboData* ComboItemData(const TPTShellCombo& combo, int index)
{
  const TPTImageComboItem* item = ComboItem(combo, index);
  // Null when there is no entry or the entry has no data.
  return item ? item->Data.get() : nullptr;
}

void ComboGoUp(TPTShellCombo& combo)
{
  // With no valid current entry there is nothing to go up from.
  if (combo.ItemIndex < 0 || combo.ItemIndex >= combo.Items.size())
    return;
  const int indent = combo.Items[combo.ItemIndex].Indent;
  int i = combo.ItemIndex;
  // Walks back to the nearest earlier entry with a smaller indent. With indents 0,1,2,2 and index
  // 3, it stops at 1. The walk also stops at entry 0 whatever its indent.
  while (i > 0 && combo.Items[i].Indent >= indent)
    --i;
  if (i == combo.ItemIndex)
    return;
  // An entry without data leaves the current entry and the folder unchanged.
  if (TPTShComboData* data = ComboItemData(combo, i)) {
    combo.ItemIndex = i;
    combo.Folder.SetIdList(data->AbsIdList);
  }
}

void ComboFlushPending(TPTShellCombo& combo, bool linked)
{
  // Nothing is flushed unless the combo is linked; each linked tree or list present then flushes
  // its pending work with false.
  if (!linked)
    return;
  if (combo.ShellTree)
    combo.ShellTree->FlushPendingSync(false);
  if (combo.ShellList)
    combo.ShellList->FlushPendingRefresh(false);
}

TPTShellLocator& ComboLocator(TPTShellCombo& combo)
{
  return combo.Folder;
}

} // namespace shell
