#pragma once

#include "core/ShellLocator.h"

#include <QWidget>

#include <memory>

namespace shell {

class TPTCustomShellTree;
class TPTCustomShellList;

enum TPTFrameStyle {
  ptfsNone,
  ptfsGroup,
  ptfsLowered,
  ptfsRaised,
  ptfsDint,
  ptfsBump,
  ptfsSingle,
  ptfsHorzLine,
  ptfsHorzEdge,
  ptfsVertLine,
  ptfsVertEdge
};

// The rectangle inside a style's frame.
QRect InnerRect(TPTFrameStyle style, QRect rect);

// A container that draws one of eleven frame styles and its caption. Child
// widgets are kept inside the frame (the contents margins follow the style).
class TPTCustomGroup : public QWidget {
  Q_OBJECT
public:
  explicit TPTCustomGroup(QWidget* parent = nullptr);

  Qt::Alignment Alignment() const { return m_alignment; }
  void SetAlignment(Qt::Alignment a);
  int FrameSpace() const { return m_frameSpace; }
  void SetFrameSpace(int space);
  TPTFrameStyle FrameStyle() const { return m_frameStyle; }
  void SetFrameStyle(TPTFrameStyle style);
  QString Caption() const { return m_caption; }
  void SetCaption(const QString& caption);
  // An invalid colour stands for clNone: the background is not filled.
  QColor Color() const { return m_color; }
  void SetColor(const QColor& color);

protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void InvalidateInner();
  void applyMargins();

private:
  Qt::Alignment m_alignment = Qt::AlignHCenter;
  int m_frameSpace = 2;
  TPTFrameStyle m_frameStyle = ptfsGroup;
  QString m_caption;
  QColor m_color;
};

class TPTGroup : public TPTCustomGroup {
  Q_OBJECT
public:
  using TPTCustomGroup::TPTCustomGroup;
};

// A framed panel with a minimum size for a splitter to keep.
class TPTPane : public TPTGroup {
  Q_OBJECT
public:
  explicit TPTPane(QWidget* parent = nullptr);
  int MinSize() const { return m_minSize; }
  void SetMinSize(int size);
  int Index = 0;

private:
  int m_minSize = 20;
};

// Shell data of one entry of a shell combo box.
struct TPTShComboData {
  IdList AbsIdList;
};

// One entry of the image combo box: its indent and its data.
struct TPTImageComboItem {
  QString Caption;
  int Indent = 0;
  std::shared_ptr<TPTShComboData> Data;
};

// The shell combo box is left open by the design; this stand-in holds only
// what the list's links use: the entries, the chosen one, the folder and the
// linked tree and list.
class TPTShellCombo {
public:
  QList<TPTImageComboItem> Items;
  int ItemIndex = -1;
  TPTShellLocator Folder;
  TPTCustomShellTree* ShellTree = nullptr;
  TPTCustomShellList* ShellList = nullptr;
};

const TPTImageComboItem* ComboItem(const TPTShellCombo& combo, int index);
TPTShComboData* ComboItemData(const TPTShellCombo& combo, int index);
void ComboGoUp(TPTShellCombo& combo);
void ComboFlushPending(TPTShellCombo& combo, bool linked);
TPTShellLocator& ComboLocator(TPTShellCombo& combo);

} // namespace shell
