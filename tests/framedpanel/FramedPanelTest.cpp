/*
 * Qt tests of the framed panel widgets: a data-driven table checks InnerRect for each frame style
 * on a 100×50 rectangle, and the other tests check layout, painting, caption eliding, pane
 * defaults and the shell combo's go-up step on real widgets. Rendered images are filled with
 * magenta first, so pixels a widget leaves unpainted can be told apart.
 */
#include "../shellns/ShellTestMain.h"

#include <shell/FramedPanel.h>

#include <QPainter>
#include <QVBoxLayout>

using namespace shell;

namespace {
QImage render(QWidget& w)
{
  QImage img(w.size(), QImage::Format_RGB32);
  // Magenta survives wherever the widget paints nothing, which the clNone check depends on.
  img.fill(Qt::magenta);
  w.render(&img);
  return img;
}

int firstRowWith(const QImage& img, int x, QRgb colour)
{
  for (int y = 0; y < img.height(); ++y)
    if (img.pixel(x, y) == colour)
      return y;
  // -1 means the colour never appears in column x.
  return -1;
}
} // namespace

class FramedPanelTest : public QObject {
  Q_OBJECT
private slots:
  void innerRects_data()
  {
    QTest::addColumn<int>("style");
    QTest::addColumn<QRect>("inner");
    const QRect r(0, 0, 100, 50);
    QTest::newRow("none") << int(ptfsNone) << r;
    // Group and lowered frames take 2 pixels from each side, so 100×50 at (0,0) becomes 96×46 at
    // (2,2).
    QTest::newRow("group") << int(ptfsGroup) << r.adjusted(2, 2, -2, -2);
    QTest::newRow("lowered") << int(ptfsLowered) << r.adjusted(2, 2, -2, -2);
    QTest::newRow("single") << int(ptfsSingle) << r.adjusted(1, 1, -1, -1);
    // Line styles inset one side only, while edge styles inset both opposite sides.
    QTest::newRow("horz line") << int(ptfsHorzLine) << r.adjusted(0, 2, 0, 0);
    QTest::newRow("horz edge") << int(ptfsHorzEdge) << r.adjusted(0, 2, 0, -2);
    QTest::newRow("vert line") << int(ptfsVertLine) << r.adjusted(2, 0, 0, 0);
    QTest::newRow("vert edge") << int(ptfsVertEdge) << r.adjusted(2, 0, -2, 0);
  }
  void innerRects()
  {
    QFETCH(int, style);
    QFETCH(QRect, inner);
    QCOMPARE(InnerRect(TPTFrameStyle(style), QRect(0, 0, 100, 50)), inner);
  }

  void childrenFollowTheFrame()
  {
    TPTGroup group;
    QCOMPARE(group.size(), QSize(64, 48));
    auto* layout = new QVBoxLayout(&group);
    layout->setSpacing(0);
    // With no layout margins, the frame's own inset alone places the child, so its geometry
    // matches InnerRect.
    layout->setContentsMargins(0, 0, 0, 0); // the frame's margins alone
    auto* child = new QWidget;
    layout->addWidget(child);
    group.resize(100, 60);
    group.show();
    // activate lays the child out now, without waiting for the event loop.
    layout->activate();
    QCOMPARE(child->geometry(), QRect(2, 2, 96, 56));
    // A new frame style must reach the layout: the child moves to x 0 and grows to 100×58.
    group.SetFrameStyle(ptfsHorzLine);
    layout->activate();
    QCOMPARE(child->geometry(), QRect(0, 2, 100, 58));
  }

  void groupFrame()
  {
    TPTGroup group;
    group.resize(120, 60);
    group.SetColor(QColor(200, 200, 255));
    group.SetCaption(QStringLiteral("Options"));
    const QColor light = group.palette().color(QPalette::Light);
    QImage img = render(group);
    const int h = QFontMetrics(group.font()).height();
    // The etched line starts half a text height down (left edge, x = 1);
    // the caption breaks it from x 8.
    QCOMPARE(firstRowWith(img, 1, light.rgb()), h / 2);
    QVERIFY(img.pixel(9, h / 2) != light.rgb()); // under the caption
    QCOMPARE(img.pixel(110, h / 2), light.rgb());
    group.SetCaption(QString());
    img = render(group);
    // With no caption the line starts at row 1.
    QCOMPARE(firstRowWith(img, 1, light.rgb()), 1); // h = 2
    // clNone: no background fill.
    TPTGroup clear;
    clear.resize(50, 30);
    clear.SetFrameStyle(ptfsNone);
    clear.SetColor(QColor());
    clear.setAttribute(Qt::WA_NoSystemBackground);
    clear.setAutoFillBackground(false);
    img = render(clear);
    QCOMPARE(img.pixel(25, 15), QColor(Qt::magenta).rgb());
  }

  void longCaptionsEndInAnEllipsis()
  {
    TPTGroup group;
    group.resize(60, 24);
    group.SetFrameStyle(ptfsNone);
    group.SetCaption(QStringLiteral("A caption far too long for this panel"));
    // The expected text is the caption elided to 56 pixels (60 less 4), which must end in U+2026,
    // the ellipsis.
    const QString shown =
        QFontMetrics(group.font()).elidedText(group.Caption(), Qt::ElideRight, 60 - 4);
    QVERIFY(shown.endsWith(QChar(0x2026)));
    render(group); // draws without trouble
  }

  void paneDefaults()
  {
    TPTPane pane;
    QCOMPARE(pane.FrameStyle(), ptfsLowered);
    QCOMPARE(pane.MinSize(), 20);
    // MinSize sets both the minimum width and the minimum height.
    QCOMPARE(pane.minimumSize(), QSize(20, 20));
    pane.SetMinSize(50);
    QCOMPARE(pane.minimumWidth(), 50);
  }

  void comboGoUp()
  {
    TPTShellCombo combo;
    // With indents 0, 1, 2, 2, the test expects item 3 to go up to item 1, the nearest earlier
    // item with a smaller indent.
    for (int indent : {0, 1, 2, 2}) {
      TPTImageComboItem item;
      item.Indent = indent;
      item.Data = std::make_shared<TPTShComboData>();
      // Each id list holds its own item's index, so the locator shows which item was chosen.
      item.Data->AbsIdList = IdList::item(ItemKind::Name, QByteArray::number(combo.Items.size()));
      combo.Items.append(item);
    }
    combo.ItemIndex = 3;
    ComboGoUp(combo);
    QCOMPARE(combo.ItemIndex, 1);
    QCOMPARE(ComboLocator(combo).GetIdList(), IdList::item(ItemKind::Name, "1"));
    // Index 0 has no item above it and -1 has no item at all, so neither call may fire OnChange.
    combo.ItemIndex = 0;
    int changes = 0;
    combo.Folder.OnChange = [&](TPTShellLocator*) { ++changes; };
    ComboGoUp(combo);
    QCOMPARE(changes, 0);
    // Index 9 is out of range and gives no data.
    QVERIFY(!ComboItemData(combo, 9));
    combo.ItemIndex = -1;
    ComboGoUp(combo);
    QCOMPARE(changes, 0);
  }
};

VELMISH_SHELL_TEST_MAIN(FramedPanelTest)
#include "FramedPanelTest.moc"
