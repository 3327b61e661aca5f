/*
 * Builds a sample form with a gradient caption, a red-and-yellow generated icon, a single border
 * with close and minimise, and a caption too long for its bar. Its client area holds a labelled
 * numeric edit with a browse button and a combo box of two addresses.
 */
#include "DemoWindow.h"

#include "common/VelmCombo.h"
#include "common/VelmEdit.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>

QIcon DemoWindow::demoIcon()
{
  // A red and yellow square, easy to find in the bar's pixels.
  QPixmap pm(16, 16);
  pm.fill(QColor(255, 0, 0));
  QPainter p(&pm);
  // The yellow 8x8 square covers pixels 4 to 11, so the icon's top-left pixel stays red while its
  // centre is yellow.
  p.fillRect(4, 4, 8, 8, QColor(255, 255, 0));
  return QIcon(pm);
}

DemoWindow::DemoWindow(QWidget* parent) : TGradientForm(parent)
{
  setIcon(demoIcon());
  setBorderStyle(bsSingle);
  setBorderIcons(biSystemMenu | biMinimize);
  setCaption(QStringLiteral("Animator - a caption far too long to fit in this narrow bar, "
                            "so it ends in an ellipsis"));
  setClientSize(360, 120);

  // Children are parented to contentsWidget rather than to the form, so their geometry is measured
  // from below the caption bar.
  QWidget* client = contentsWidget();
  auto* label = new QLabel(QStringLiteral("Delay (ms):"), client);
  label->setGeometry(12, 16, 80, 21);
  edtDelay = new TVelmEdit(client);
  edtDelay->setObjectName(QStringLiteral("edtDelay"));
  edtDelay->setGeometry(96, 16, 120, 21);
  edtDelay->setNumericOnly(true);
  edtDelay->setMax(9999);
  edtDelay->setText(QStringLiteral("250"));
  edtDelay->setFileBrowser(true);
  edtDelay->setFileFilter(QStringLiteral("Animation files|*.jas|All files|*.*"));

  auto* label2 = new QLabel(QStringLiteral("Address:"), client);
  label2->setGeometry(12, 56, 80, 21);
  cboAddress = new TVelmCombo(client);
  cboAddress->setObjectName(QStringLiteral("cboAddress"));
  cboAddress->setGeometry(96, 56, 240, 22);
  cboAddress->setItems({QStringLiteral("http://www.example.com/"),
                        QStringLiteral("http://channel.example.org/news")});
  cboAddress->setCurrentIndex(0);
}
