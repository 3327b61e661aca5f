/*
 * Exercises TfrmColorPicker, the full colour dialog, and its link with TVelmColourPicker. It
 * covers palette files listed from a folder and read into the 16x16 grid, sort orders, the paired
 * decimal and hex edits, the spectrum and grey strip with their triangle markers, screen sampling,
 * and custom colours and schemes kept in the settings store. State outlives each dialog in three
 * places: the settings under kKey, the extracted web-safe file in the temporary folder and the
 * fixture palette folder. init wipes all three and resets the Dialogs and ScreenSource instances
 * before each slot. Many tests close a dialog in an inner block, then build a second one to check
 * what the first stored.
 */
#include "TestEnvironment.h"

#include "colourpicker/ColorPicker.h"
#include "colourpicker/Colour.h"
#include "colourpicker/Palette.h"
#include "colourpicker/PickerWidgets.h"
#include "colourpicker/VelmColourPicker.h"
#include "colourpicker/grid/StringAlignGrid.h"
#include "common/ColourText.h"
#include "common/PathUtils.h"
#include "common/VelmEdit.h"
#include "platform/Dialogs.h"
#include "platform/ScreenSource.h"
#include "platform/SettingsStore.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

using platform::RecordingDialogs;

namespace {

// Root of every stored setting; custom colours and schemes sit in subkeys joined with a backslash.
const QString kKey = QStringLiteral("Software\\Velmish\\Color Picker");

platform::SettingsStore& store()
{
  return platform::SettingsStore::user();
}

QString setting(const QString& name, const QString& sub = QString())
{
  return store()
      .readString(sub.isEmpty() ? kKey : kKey + QLatin1Char('\\') + sub, name)
      .value_or(QStringLiteral("<none>"));
}

void setSetting(const QString& name, const QString& value)
{
  store().writeString(kKey, name, value);
}

QString paletteFolder()
{
  return TestEnvironment::root() + QStringLiteral("/palettes");
}

// Creates the folder on demand, writes the bytes as given and returns the full path; qFatal stops
// the run if the file cannot be opened.
QString writePalette(const QString& name, const QByteArray& bytes)
{
  QDir().mkpath(paletteFolder());
  const QString path = paletteFolder() + QLatin1Char('/') + name;
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly))
    qFatal("cannot write fixture");
  f.write(bytes);
  return path;
}

// Sixteen RGB triples follow the fixed header, entry i being (200 - i, 10 + i, 50), so none is
// black.
QByteArray gif16()
{
  QByteArray b("GIF89a\x01\x00\x01\x00\x83\x00\x00", 13);
  for (int i = 0; i < 16; ++i)
    b.append(char(200 - i)).append(char(10 + i)).append(char(50));
  return b;
}

TColor cell(const TfrmColorPicker& d, int col, int row)
{
  return d.grid1->ColorCell(col, row);
}

// The web-safe entry shown at (col, row).
TColor webSafe(int col, int row)
{
  static const int levels[6] = {0xFF, 0xCC, 0x99, 0x66, 0x33, 0x00};
  // Six levels per channel give 6 * 6 * 6 = 216 entries, 16 to a row; the remaining cells are
  // black. For (1, 0): i = 1, red levels[0] = 0xFF, green levels[0] = 0xFF, blue levels[1] = 0xCC,
  // the 255,255,204 firstRun reads from the hint.
  const int i = row * 16 + col;
  if (i >= 216)
    return clBlack;
  return RGBToTColor(levels[i / 36], levels[i / 6 % 6], levels[i % 6]);
}

void choosePalette(TfrmColorPicker& d, const QString& name)
{
  // Through the list's signal, as the user chooses: errors go to the error box.
  const int index = d.cmbPal->findText(name);
  d.cmbPal->setCurrentIndex(index);
  // setCurrentIndex does not emit activated, so the signal is emitted by hand to run the picker's
  // loading path.
  emit d.cmbPal->activated(index);
}

} // namespace

class ColourPickerTest : public QObject {
  Q_OBJECT

  std::shared_ptr<RecordingDialogs> dialogs;

private slots:
  void init()
  {
    dialogs = std::make_shared<RecordingDialogs>();
    platform::Dialogs::setInstance(dialogs);
    platform::ScreenSource::setInstance(nullptr);
    // Deleting the whole key makes every slot a first run with default settings.
    store().deleteKey(kKey);
    // Removing the extracted web-safe file makes the dialog write it again.
    QFile::remove(JoinPath(GetTempFolder(), WebSafeFileName));
    // Fixture palettes from an earlier slot would otherwise show up in the palette list.
    QDir(paletteFolder()).removeRecursively();
  }
  void cleanup()
  {
    platform::Dialogs::setInstance(nullptr);
    platform::ScreenSource::setInstance(nullptr);
  }

  void firstRun()
  {
    TfrmColorPicker d;
    // The default size, with the spectrum hidden.
    QCOMPARE(d.width(), 245);
    QCOMPARE(d.height(), 443);
    QVERIFY(!d.btnMoreColor->isChecked());
    QCOMPARE(d.cmbSort->currentText(), QStringLiteral("Palette Order"));
    QVERIFY(!d.fadeSetting());
    QCOMPARE(d.cmbPal->currentText(), WebSafeFileName);
    QCOMPARE(d.cmbPal->itemText(0), WebSafeFileName);
    // Every cell follows webSafe, so the 40 cells after entry 215 are black.
    for (int c = 0; c < 16; ++c)
      for (int r = 0; r < 16; ++r)
        QCOMPARE(cell(d, c, r), webSafe(c, r));
    QCOMPARE(d.grid1->HintCell(1, 0), QStringLiteral("255,255,204"));
    // Showing the web-safe palette stores its name as Last File straight away.
    QCOMPARE(setting(QStringLiteral("Last File")), WebSafeFileName);
    // Written once, byte for byte, into the private temporary folder.
    QFile file(d.webSafeFile());
    QVERIFY(d.webSafeFile().startsWith(GetTempFolder()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), WebSafePaletteBytes());
    QVERIFY(dialogs->calls.isEmpty());
    QCOMPARE(d.cmbSchemes->currentText(), QStringLiteral("[Default]"));
    // Sixteen custom colour panels; OK stores them under the names "0" to "15".
    QCOMPARE(d.customPanels().size(), 16);
  }

  // Every label and group title shows its whole text.
  void textsFit()
  {
    TfrmColorPicker d;
    QStringList clipped;
    for (QLabel* label : d.findChildren<QLabel*>()) {
      // A label counts as clipped when its text's advance exceeds its contents rectangle; group
      // titles are measured against the whole box.
      if (!label->text().isEmpty() &&
          label->fontMetrics().horizontalAdvance(label->text()) > label->contentsRect().width())
        clipped << label->text();
    }
    for (QGroupBox* box : d.findChildren<QGroupBox*>()) {
      if (box->fontMetrics().horizontalAdvance(box->title()) > box->width())
        clipped << box->title();
    }
    // On failure the message names every clipped text.
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(", ")));
  }

  void webSafeWrittenAgainWhenDeleted()
  {
    const QString path = JoinPath(GetTempFolder(), WebSafeFileName);
    {
      // The first dialog writes the file; once it is removed, building another must write it again
      // byte for byte.
      TfrmColorPicker d;
    }
    QVERIFY(QFile::remove(path));
    TfrmColorPicker d;
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), WebSafePaletteBytes());
  }

  void webSafeFromMemoryWhenItCannotBeWritten()
  {
    const QString path = JoinPath(GetTempFolder(), WebSafeFileName);
    // A folder with the file's name makes the write fail; the dialog reports it once and still
    // shows the palette from memory.
    QDir().mkpath(path); // a folder where the file should go
    TfrmColorPicker d;
    // Removed so later slots can write the file again.
    QDir(path).removeRecursively();
    QCOMPARE(dialogs->calls.size(), 1);
    QVERIFY(dialogs->calls[0].text.startsWith(
        QStringLiteral("An error occurred while trying to extract WEBSAFE to ")));
    QCOMPARE(cell(d, 5, 0), webSafe(5, 0));
    QCOMPARE(d.cmbPal->currentText(), WebSafeFileName);
  }

  void paletteList()
  {
    writePalette(QStringLiteral("b.PAL"), WebSafePaletteBytes());
    writePalette(QStringLiteral("a.gif"), gif16());
    writePalette(QStringLiteral("C.Act"), QByteArray(768, '\x10'));
    // A .txt file is not listed as a palette.
    writePalette(QStringLiteral("notes.txt"), "x");
    // A junk file that shares the built-in palette's name.
    writePalette(QStringLiteral("websafe.pal"), "old copy");
    setSetting(QStringLiteral("InitialDir"), paletteFolder());
    // Written as "Last file", yet the picker still opens on C.Act.
    setSetting(QStringLiteral("Last file"), QStringLiteral("C.Act"));
    TfrmColorPicker d;
    QStringList items;
    for (int i = 0; i < d.cmbPal->count(); ++i)
      items << d.cmbPal->itemText(i);
    // Listed in case-insensitive name order, with websafe.pal appearing once.
    QCOMPARE(items, (QStringList{"a.gif", "b.PAL", "C.Act", "websafe.pal"}));
    QCOMPARE(d.cmbPal->currentText(), QStringLiteral("C.Act"));
    // C.Act is 768 bytes of 0x10, so every cell reads 16,16,16.
    QCOMPARE(cell(d, 15, 15), RGBToTColor(16, 16, 16));
    // The built-in palette, not the folder's file of that name.
    choosePalette(d, WebSafeFileName);
    // Choosing that name loads the extracted temporary file, so cell 0 is white, not the folder
    // copy's junk.
    QCOMPARE(d.currentPaletteFile(), d.webSafeFile());
    QCOMPARE(cell(d, 0, 0), clWhite);
  }

  void lastFileMissingSelectsWebSafe()
  {
    // A missing last file falls back to web-safe without a message.
    setSetting(QStringLiteral("Last file"), QStringLiteral("gone.pal"));
    TfrmColorPicker d;
    QCOMPARE(d.cmbPal->currentText(), WebSafeFileName);
    QVERIFY(dialogs->calls.isEmpty());
  }

  void listedFileGone()
  {
    const QString path = writePalette(QStringLiteral("x.act"), QByteArray(768, '\x20'));
    setSetting(QStringLiteral("InitialDir"), paletteFolder());
    TfrmColorPicker d;
    // The file is listed while it exists and removed before it is chosen.
    QFile::remove(path);
    choosePalette(d, QStringLiteral("x.act"));
    QCOMPARE(dialogs->texts(),
             QStringList{QStringLiteral("The file \"%1\" does not exist.  The default websafe "
                                        "palette will be displayed instead.")
                             .arg(path)});
    QCOMPARE(d.cmbPal->currentText(), WebSafeFileName);
    // Last File is rewritten to the web-safe name.
    QCOMPARE(setting(QStringLiteral("Last File")), WebSafeFileName);
  }

  void sortOrders()
  {
    TfrmColorPicker d;
    d.cmbSort->setCurrentIndex(1);
    // Index 1 is the luminance sort; cmbSortClick applies the choice.
    d.cmbSortClick();
    // 40 black entries and black itself (entry 215) come first.
    for (int i = 0; i < 41; ++i)
      QCOMPARE(cell(d, i % 16, i / 16), clBlack);
    // White, the lightest entry, sorts last.
    QCOMPARE(cell(d, 15, 15), clWhite);
    d.cmbSort->setCurrentIndex(0);
    // Index 0, Palette Order, restores the file's order.
    d.cmbSortClick();
    QCOMPARE(cell(d, 0, 0), clWhite);
    QCOMPARE(cell(d, 7, 13), webSafe(7, 13));
  }

  // Failures of palette files: what is shown, what is said, "Last File".
  void badPalettes_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    // kept: the grid still shows the web-safe palette after the failure.
    QTest::addColumn<bool>("kept");
    // lastFileWritten: Last File names the file even though loading failed.
    QTest::addColumn<bool>("lastFileWritten");

    // A GIF header with no colour table is reported; the grid stays as it was, but the name is
    // still stored.
    QTest::newRow("gif without table")
        << "a.gif" << QByteArray("GIF89a\x01\x00\x01\x00\x03\x00\x00", 13)
        << "An error occurred while reading this file.  It is either not a valid GIF file or it "
           "has no Global Palette."
        << true << true;
    // A RIFF file with the wrong signature fails without a message and leaves every cell black.
    QTest::newRow("riff wrong signature")
        << "b.pal" << QByteArray("RIFX....PAL data") << "" << false << true;
    // The web-safe bytes cut to 24 header bytes, ten 4-byte entries and two bytes of the eleventh,
    // the same layout as the RIFF fixture in smallPalettesSortedByLuminance_data.
    QTest::newRow("riff truncated") << "c.pal" << WebSafePaletteBytes().left(24 + 4 * 10 + 2)
                                    << ReadBeyondEndText() << false << true;
    // A JASC file that announces three entries but holds one is reported, keeps the grid and
    // leaves Last File alone.
    QTest::newRow("jasc index error") << "d.pal" << QByteArray("JASC-PAL\r\n0100\r\n3\r\n1 2 3\r\n")
                                      << "List index out of bounds (4)" << true << false;
  }
  void badPalettes()
  {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QFETCH(bool, kept);
    QFETCH(bool, lastFileWritten);
    writePalette(name, bytes);
    setSetting(QStringLiteral("InitialDir"), paletteFolder());
    TfrmColorPicker d;
    // Set after construction, which wrote the web-safe name, so any change comes from choosing
    // this file.
    setSetting(QStringLiteral("Last File"), QStringLiteral("before"));
    choosePalette(d, name);
    QCOMPARE(dialogs->texts(), message.isEmpty() ? QStringList() : QStringList{message});
    if (kept) {
      QCOMPARE(cell(d, 0, 0), clWhite); // the web-safe palette stays shown
    } else if (QByteArray(QTest::currentDataTag()) == "riff truncated") {
      QCOMPARE(cell(d, 9, 0), webSafe(9, 0));               // entries read are kept
      // Web-safe entry 10 is FF,CC,33 (levels 0, 1 and 4); only its first two bytes arrived, so
      // blue reads 0.
      QCOMPARE(cell(d, 10, 0), RGBToTColor(0xFF, 0xCC, 0)); // what the cut entry held
      QCOMPARE(cell(d, 11, 0), clBlack);
    } else {
      for (int i = 0; i < 256; ++i)
        QCOMPARE(cell(d, i % 16, i / 16), clBlack);
    }
    QCOMPARE(setting(QStringLiteral("Last File")),
             lastFileWritten ? name : QStringLiteral("before"));
    // A cell chosen afterwards takes the colour shown, whatever its hint.
    d.grid1->setCurrent(3, 2);
    // Whatever the load left behind, choosing a cell makes the current colour match that cell.
    QCOMPARE(d.CurrentColour(), cell(d, 3, 2));
  }

  void editPairs()
  {
    TfrmColorPicker d;
    d.SetCurrentColour(RGBToTColor(1, 2, 3));
    QCOMPARE(d.txtHexGreen->text(), QStringLiteral("02"));
    d.txtHexGreen->selectAll();
    // A single hex digit is incomplete, so the decimal edit and the colour wait.
    QTest::keyClicks(d.txtHexGreen, QStringLiteral("F"));
    QCOMPARE(d.txtGreen->text(), QStringLiteral("2"));
    QCOMPARE(d.CurrentColour(), RGBToTColor(1, 2, 3));
    // The second F completes FF, 255 in decimal.
    QTest::keyClicks(d.txtHexGreen, QStringLiteral("F"));
    QCOMPARE(d.txtGreen->text(), QStringLiteral("255"));
    QCOMPARE(d.CurrentColour(), RGBToTColor(1, 255, 3));
    d.txtBlue->selectAll();
    // 200 typed in decimal shows as C8 in hex.
    QTest::keyClicks(d.txtBlue, QStringLiteral("200"));
    QCOMPARE(d.txtHexBlue->text(), QStringLiteral("C8"));
    QCOMPARE(d.CurrentColour(), RGBToTColor(1, 255, 200));
    d.txtRed->clear(); // emptied: nothing else changes
    QCOMPARE(d.txtHexRed->text(), QStringLiteral("01"));
    QCOMPARE(d.CurrentColour(), RGBToTColor(1, 255, 200));
  }

  // Paste by keys into the edits; the clipboard text and the edit it goes to.
  void pasteKeys_data()
  {
    QTest::addColumn<QString>("clip");
    QTest::addColumn<int>("into"); // 0 txtRed, 1 txtHexGreen
    QTest::addColumn<int>("colour");
    QTest::addColumn<QString>("message");

    // A six-digit code pasted into a hex edit sets all three channels.
    QTest::newRow("hex with #") << "#FFCC00" << 1 << int(RGBToTColor(255, 204, 0)) << "";
    // Blanks and quotes around the code are stripped before it is read.
    QTest::newRow("hex quoted") << " \"ffcc00\" " << 1 << int(RGBToTColor(255, 204, 0)) << "";
    // A wrong length is reported without the #, and the colour stays.
    QTest::newRow("hex wrong length")
        << "#FFF" << 1 << int(RGBToTColor(1, 2, 3)) << "FFF is not a valid HTML color code.";
    // Characters that are not hex leave the colour unchanged, with no message.
    QTest::newRow("hex not hex") << "GGHHII" << 1 << int(RGBToTColor(1, 2, 3)) << "";
    // Three decimal pieces pasted into a decimal edit set all three channels.
    QTest::newRow("decimal three") << "12,34,56" << 0 << int(RGBToTColor(12, 34, 56)) << "";
    // Not taken apart: the edit pastes what fits after its "1".
    QTest::newRow("decimal two") << "12,34" << 0 << int(RGBToTColor(112, 2, 3)) << "";
    // Each piece is clamped on its own: 300 and 999 both become 255.
    QTest::newRow("decimal over 255") << "300,0,999" << 0 << int(RGBToTColor(255, 0, 255)) << "";
    QTest::newRow("decimal 256 clamps") << "256,255,0" << 0 << int(RGBToTColor(255, 255, 0)) << "";
    QTest::newRow("decimal words") << "a,b,c" << 0 << int(RGBToTColor(1, 2, 3)) << "";
  }
  void pasteKeys()
  {
    QFETCH(QString, clip);
    QFETCH(int, into);
    QFETCH(int, colour);
    QFETCH(QString, message);
    TfrmColorPicker d;
    d.show();
    d.SetCurrentColour(RGBToTColor(1, 2, 3));
    QApplication::clipboard()->setText(clip);
    TVelmEdit* target = into == 0 ? d.txtRed : d.txtHexGreen;
    target->setFocus();
    QTest::keyClick(target, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(d.CurrentColour(), colour);
    QCOMPARE(dialogs->texts(), message.isEmpty() ? QStringList() : QStringList{message});
    // The edits are checked as well as the colour, since all of them must follow a pasted colour.
    QCOMPARE(d.txtRed->text(), QString::number(TColorRed(colour)));
    QCOMPARE(d.txtGreen->text(), QString::number(TColorGreen(colour)));
    // ColorToHex gives RRGGBB, so mid(2, 2) is the green pair.
    QCOMPARE(d.txtHexGreen->text(), ColorToHex(colour).mid(2, 2));
  }

  // Text arriving without a key (context menu, middle button, a drop).
  void pastedTextInEdits_data()
  {
    QTest::addColumn<int>("edit"); // 0 txtRed, 1 txtHexRed
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("decimal");
    QTest::addColumn<QString>("hex");
    // setText stands for untyped text: decimal values above 255 clamp to 255.
    QTest::newRow("decimal over") << 0 << "300"
                                  << "255"
                                  << "FF";
    QTest::newRow("decimal 256") << 0 << "256"
                                 << "255"
                                 << "FF";
    QTest::newRow("decimal 255") << 0 << "255"
                                 << "255"
                                 << "FF";
    // A non-number leaves the old value, 1.
    QTest::newRow("decimal word") << 0 << "abc"
                                  << "1"
                                  << "01";
    // A negative number clamps to 0.
    QTest::newRow("decimal negative") << 0 << "-5"
                                      << "0"
                                      << "00";
    QTest::newRow("hex word") << 1 << "zz"
                              << "1"
                              << "01";
    // 7f reads as 127 and is shown in upper case.
    QTest::newRow("hex good") << 1 << "7f"
                              << "127"
                              << "7F";
  }
  void pastedTextInEdits()
  {
    QFETCH(int, edit);
    QFETCH(QString, text);
    QFETCH(QString, decimal);
    QFETCH(QString, hex);
    TfrmColorPicker d;
    d.SetCurrentColour(RGBToTColor(1, 2, 3));
    (edit == 0 ? d.txtRed : d.txtHexRed)->setText(text);
    QCOMPARE(d.txtRed->text(), decimal);
    QCOMPARE(d.txtHexRed->text(), hex);
    // Only red changes; green 2 and blue 3 stay.
    QCOMPARE(d.CurrentColour(), RGBToTColor(decimal.toInt(), 2, 3));
  }

  void okTakesColourAndSaves()
  {
    TfrmColorPicker d;
    d.grid1->setCurrent(4, 1);
    // A double-click on a cell accepts the dialog with that cell's colour.
    d.grid1->OnDblClick(d.grid1);
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(d.ChosenColour, webSafe(4, 1));
    // Accepting stores the custom colours; panel 15 holds the white default.
    QCOMPARE(setting(QStringLiteral("15"), QStringLiteral("Custom Colours")),
             QString::number(clWhite));
  }

  void okWithUnwritableSettings()
  {
    // The old value is kept so the variable can be restored after the inner block.
    const QByteArray before = qgetenv("VELMISH_REGISTRY");
    const QString blocker = TestEnvironment::root() + QStringLiteral("/blocker");
    QFile f(blocker);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // Points the store at a file below a plain file, so writing settings must fail.
    qputenv("VELMISH_REGISTRY", (blocker + QStringLiteral("/registry.reg")).toLocal8Bit());
    {
      TfrmColorPicker d;
      dialogs->calls.clear();
      d.SetCurrentColour(RGBToTColor(9, 8, 7));
      d.btnOKClick();
      QCOMPARE(d.result(), int(QDialog::Accepted));
      QCOMPARE(d.ChosenColour, RGBToTColor(9, 8, 7));
      QCOMPARE(dialogs->calls.size(), 1); // said once
      QCOMPARE(dialogs->calls[0].kind, QStringLiteral("messageBox"));
    }
    // Restored after the dialog is destroyed, so later slots use the normal store.
    qputenv("VELMISH_REGISTRY", before);
  }

  void spectrumRemembered()
  {
    {
      TfrmColorPicker d;
      d.btnMoreColor->setChecked(true);
      // Showing the spectrum widens the dialog from 245 to 366 and stores "Show " (with its
      // trailing space) as true.
      d.btnMoreColorClick();
      QCOMPARE(d.width(), 366);
      QCOMPARE(setting(QStringLiteral("Show ")), QStringLiteral("true"));
      QCOMPARE(d.btnFind->toolTip(), QStringLiteral("Find nearest color in palette and spectrum"));
    }
    TfrmColorPicker d;
    QVERIFY(d.btnMoreColor->isChecked());
    // A new dialog reads the setting and opens with the spectrum shown.
    QVERIFY(d.pnlSpectrum->isVisibleTo(&d));
    QCOMPARE(d.width(), 366);
    QCOMPARE(d.imgSpectrum->height(), 390);
    // The spectrum picture is 91 by 384 inside a 390-pixel-high control.
    QCOMPARE(d.imgSpectrum->Picture.size(), QSize(91, 384));
    // The grey strip runs from black at x 0 to white at x 90.
    QCOMPARE(PixelColour(d.imgGreys->Picture, 0, 10), clBlack);
    QCOMPARE(PixelColour(d.imgGreys->Picture, 90, 10), clWhite);
    d.btnMoreColor->setChecked(false);
    d.btnMoreColorClick();
    QCOMPARE(d.width(), 245);
    QCOMPARE(setting(QStringLiteral("Show ")), QStringLiteral("false"));
  }

  void spectrumSearchAndMarkers()
  {
    TfrmColorPicker d;
    d.SetCurrentColour(clWhite);
    d.btnMoreColor->setChecked(true);
    d.btnMoreColorClick();
    // White is marked at (90, 195); the markers sit at x + 6 and y + 3, giving 96 and 198.
    QCOMPARE(d.markedPoint(), QPoint(90, 195));
    QCOMPARE(d.triHoriz->x(), 96);
    QCOMPARE(d.triVert->y(), 198);
    d.SetCurrentColour(RGBToTColor(255, 212, 212));
    // SearchSpectrum(false) moves the mark to the point nearest 255,212,212, (89, 0).
    d.SearchSpectrum(false);
    QCOMPARE(d.markedPoint(), QPoint(89, 0));
  }

  // Arrow keys move the mark only while the spectrum shows; step 1, or the
  // stored " Arrow Key Movement" (10 when unset) with Ctrl.
  void arrowKeys_data()
  {
    QTest::addColumn<bool>("shown");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("ctrl");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QPoint>("mark");
    // The mark starts at (40, 50); Right moves it by one pixel.
    QTest::newRow("right") << true << int(Qt::Key_Right) << false << "" << QPoint(41, 50);
    // Ctrl uses the stored step, 10 when none is stored.
    QTest::newRow("ctrl right") << true << int(Qt::Key_Right) << true << "" << QPoint(50, 50);
    QTest::newRow("ctrl up stored") << true << int(Qt::Key_Up) << true << "25" << QPoint(40, 25);
    // A step of 60 up would reach y = -10, off the picture, so the mark stays.
    QTest::newRow("off the picture") << true << int(Qt::Key_Up) << true << "60" << QPoint(40, 50);
    QTest::newRow("hidden") << false << int(Qt::Key_Right) << false << "" << QPoint(40, 50);
  }
  void arrowKeys()
  {
    QFETCH(bool, shown);
    QFETCH(int, key);
    QFETCH(bool, ctrl);
    QFETCH(QString, stored);
    QFETCH(QPoint, mark);
    if (!stored.isEmpty())
      setSetting(QStringLiteral(" Arrow Key Movement"), stored);
    TfrmColorPicker d;
    d.show();
    d.btnMoreColor->setChecked(true);
    d.btnMoreColorClick();
    // The mark is placed before the spectrum may be hidden again, so the hidden case still has a
    // mark to leave alone.
    d.SelectSpectrumPoint(40, 50);
    if (!shown) {
      d.btnMoreColor->setChecked(false);
      d.btnMoreColorClick();
    }
    d.grid1->setFocus();
    d.grid1->setCurrent(5, 5);
    QTest::keyClick(d.grid1, Qt::Key(key), ctrl ? Qt::ControlModifier : Qt::NoModifier);
    QCOMPARE(d.markedPoint(), mark);
    // The grid sees the key only while the spectrum is hidden.
    QCOMPARE(d.grid1->Col(), shown ? 5 : 6);
  }

  void noMarkNoMove()
  {
    TfrmColorPicker d;
    d.show();
    d.SetCurrentColour(RGBToTColor(10, 20, 30));
    d.btnMoreColor->setChecked(true);
    d.btnMoreColorClick();
    const QPoint mark = d.markedPoint();
    // (-1, -1) removes the mark, so the arrow key has nothing to move.
    d.SelectSpectrumPoint(-1, -1);
    QTest::keyClick(d.grid1, Qt::Key_Down);
    QCOMPARE(d.markedPoint(), QPoint(-1, -1));
    Q_UNUSED(mark);
  }

  void findPicksFirstExactCell()
  {
    TfrmColorPicker d;
    d.grid1->setColorCell(9, 0, RGBToTColor(1, 2, 3));
    d.grid1->setColorCell(4, 12, RGBToTColor(1, 2, 3));
    // Find picks (4, 12) over (9, 0), so the grid is scanned column by column, top to bottom.
    d.grid1->setColorCell(4, 14, RGBToTColor(1, 2, 3));
    d.SetCurrentColour(RGBToTColor(1, 2, 3));
    d.btnFindClick();
    QCOMPARE(QPoint(d.grid1->Col(), d.grid1->Row()), QPoint(4, 12));
    // With no exact match the nearest cell is chosen: 250,250,250 lands on white at (0, 0) and
    // takes its colour.
    d.SetCurrentColour(RGBToTColor(250, 250, 250));
    d.btnFindClick();
    QCOMPARE(QPoint(d.grid1->Col(), d.grid1->Row()), QPoint(0, 0));
    QCOMPARE(d.CurrentColour(), clWhite);
  }

  void screenSampling()
  {
    QImage screen(200, 100, QImage::Format_RGB32);
    screen.fill(QColor(10, 20, 30));
    screen.setPixel(150, 60, qRgb(200, 100, 50));
    // Installed before the dialog is built, since construction decides whether sampling is
    // enabled.
    platform::ScreenSource::setInstance(std::make_shared<platform::ImageScreenSource>(screen));
    TfrmColorPicker d;
    d.show();
    QVERIFY(d.btnSample->isEnabled());
    d.btnSample->setChecked(true);
    d.btnSampleClick();
    QVERIFY(d.sampling());
    // The sample comes from the global position (150, 60), the one pixel set apart from the fill.
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(150, 60), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(&d, &move);
    QCOMPARE(d.CurrentColour(), RGBToTColor(200, 100, 50));
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(150, 60), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    // Releasing the button ends sampling and unchecks the button.
    QApplication::sendEvent(&d, &up);
    QVERIFY(!d.sampling());
    QVERIFY(!d.btnSample->isChecked());
  }

  void unreadableScreenDisablesSampling()
  {
    platform::ScreenSource::setInstance(
        std::make_shared<platform::ImageScreenSource>(QImage(10, 10, QImage::Format_RGB32), false));
    TfrmColorPicker d;
    QVERIFY(!d.btnSample->isEnabled());
    QVERIFY(!d.btnZoom->isEnabled());
  }

  // Custom colours and schemes through the settings store.
  void newSchemeRoundTrip()
  {
    {
      TfrmColorPicker d;
      // The recorder answers the scheme-name input box with this queued text.
      dialogs->answers.push_back(QStringLiteral("Sunset"));
      d.btnAddSchemeClick();
      QCOMPARE(d.cmbSchemes->currentText(), QStringLiteral("Sunset"));
      // A new scheme starts with white panels and empty tips.
      for (TCustomColourPanel* p : d.customPanels()) {
        QCOMPARE(p->Colour(), clWhite);
        QVERIFY(p->toolTip().isEmpty());
      }
      // Adding a scheme does not store Last Scheme; only choosing one does.
      QCOMPARE(setting(QStringLiteral("Last Scheme")), QStringLiteral("<none>"));
      // Stands for the right-clicked panel the popup menu acts on.
      d.setPopupPanel(d.customPanels()[2]);
      d.SetCurrentColour(RGBToTColor(0x12, 0x34, 0x56));
      d.mnuPopAddClick();
      // The tip gives the hex code and the decimal values: 0x12, 0x34, 0x56 are 18, 52, 86.
      QCOMPARE(d.customPanels()[2]->toolTip(), QStringLiteral("#123456\r\n18,52,86"));
      // OK writes all 16 values of the scheme.
      d.btnOKClick();
    }
    const QString sub = QStringLiteral("Custom Colours\\Sunset");
    QCOMPARE(store().valueNames(kKey + QLatin1Char('\\') + sub).size(), 16);
    QCOMPARE(setting(QStringLiteral("2"), sub), QString::number(RGBToTColor(0x12, 0x34, 0x56)));
    QCOMPARE(setting(QStringLiteral("15"), sub), QString::number(clWhite));
    TfrmColorPicker d;
    QCOMPARE(d.cmbSchemes->currentText(), QStringLiteral("[Default]")); // never chosen
    d.cmbSchemes->setCurrentIndex(d.cmbSchemes->findText(QStringLiteral("Sunset")));
    // Choosing the scheme stores Last Scheme and loads its colours.
    d.cmbSchemesClick();
    QCOMPARE(setting(QStringLiteral("Last Scheme")), QStringLiteral("Sunset"));
    QCOMPARE(d.customPanels()[2]->Colour(), RGBToTColor(0x12, 0x34, 0x56));
  }

  void panelsReadOnlyWhatTheSubkeyHolds()
  {
    const QString sub = kKey + QStringLiteral("\\Custom Colours");
    // Only the values "0" and "5" are written, two in all.
    store().writeString(sub, QStringLiteral("0"), QString::number(clRed));
    store().writeString(sub, QStringLiteral("5"), QString::number(clBlue));
    TfrmColorPicker d;
    const auto panels = d.customPanels();
    QCOMPARE(panels[0]->Colour(), clRed);
    QCOMPARE(panels[1]->Colour(), clWhite); // two values: panel 1 reads "1", absent
    QCOMPARE(panels[5]->Colour(), clWhite); // only two values: panel 5 is not read
    QVERIFY(panels[5]->toolTip().isEmpty());
  }

  void clearAllThenCancelKeepsStored()
  {
    store().writeString(kKey + QStringLiteral("\\Custom Colours"), QStringLiteral("0"),
                        QString::number(clRed));
    {
      TfrmColorPicker d;
      // The change is held in the panels; Cancel then keeps the stored red.
      d.mnuPopClearClick();
      QCOMPARE(d.customPanels()[0]->Colour(), clWhite);
      d.btnCancelClick();
    }
    // The confirmation question was asked through the recorder.
    QCOMPARE(dialogs->calls[0].text,
             QStringLiteral("Are you sure you want to clear all custom colors ?"));
    TfrmColorPicker d;
    QCOMPARE(d.customPanels()[0]->Colour(), clRed);
  }

  void schemeNamesRefused_data()
  {
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << "";
    // Duplicates and [default] are refused whatever their letter case.
    QTest::newRow("duplicate") << "sunset";
    QTest::newRow("default") << "[default]";
    QTest::newRow("backslash") << "a\\b";
    QTest::newRow("control") << "tab\there";
  }
  void schemeNamesRefused()
  {
    QFETCH(QString, name);
    // Creates the Sunset scheme for the duplicate row to clash with.
    store().createKey(kKey + QStringLiteral("\\Custom Colours\\Sunset"));
    TfrmColorPicker d;
    const int before = d.cmbSchemes->count();
    dialogs->answers.push_back(name);
    d.btnAddSchemeClick();
    // A refused name adds nothing to the list.
    QCOMPARE(d.cmbSchemes->count(), before);
    d.btnOKClick();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(dialogs->calls.size(), 1); // only the input box, no error
  }

  void removeScheme()
  {
    store().writeString(kKey + QStringLiteral("\\Custom Colours\\Old"), QStringLiteral("0"),
                        QStringLiteral("255"));
    setSetting(QStringLiteral("Last Scheme"), QStringLiteral("Old"));
    {
      TfrmColorPicker d;
      QCOMPARE(d.cmbSchemes->currentText(), QStringLiteral("Old"));
      // Deleting removes the key, drops the list entry and selects [Default].
      d.btnDeleteSchemeClick();
      QCOMPARE(d.cmbSchemes->currentText(), QStringLiteral("[Default]"));
      QCOMPARE(d.cmbSchemes->findText(QStringLiteral("Old")), -1);
      QVERIFY(!store().keyExists(kKey + QStringLiteral("\\Custom Colours\\Old")));
      // Last Scheme is not rewritten and still names the deleted scheme.
      QCOMPARE(setting(QStringLiteral("Last Scheme")), QStringLiteral("Old"));
      // The second delete targets [Default], which is refused with a message.
      d.btnDeleteSchemeClick();
      QCOMPARE(dialogs->texts().last(), QStringLiteral("The [Default] scheme cannot be deleted."));
    }
    TfrmColorPicker d;
    // Last Scheme still says Old, but with its key gone the dialog opens on [Default].
    QCOMPARE(d.cmbSchemes->currentText(), QStringLiteral("[Default]"));
  }

  void fade()
  {
    setSetting(QStringLiteral("Fade"), QStringLiteral("true"));
    TfrmColorPicker d;
    QVERIFY(d.fadeSetting());
    QVERIFY(d.mnuFade->isChecked());
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    d.cmbSort->setCurrentIndex(1);
    d.cmbSortClick();
    // With fade on, the sort change paints 14 fade frames.
    QCOMPARE(d.fadeFramesPainted(), 14);
    // mnuFadeClick turns fade off and stores false.
    d.mnuFadeClick();
    QCOMPARE(setting(QStringLiteral("Fade")), QStringLiteral("false"));
    d.cmbSortClick();
    // The count stays at 14: the second sort paints no fade frames.
    QCOMPARE(d.fadeFramesPainted(), 14);
  }

  void spectrumMouse()
  {
    TfrmColorPicker d;
    d.show();
    d.btnMoreColor->setChecked(true);
    d.btnMoreColorClick();
    // The top middle of the spectrum is pure red; the markers move to 45 + 6 and 0 + 3.
    QTest::mousePress(d.imgSpectrum, Qt::LeftButton, {}, QPoint(45, 0));
    QCOMPARE(d.CurrentColour(), clRed);
    QCOMPARE(d.triHoriz->x(), 51);
    QCOMPARE(d.triVert->y(), 3);
    // Held in the picture while the button is down: rows from 384 read black.
    QTest::mouseMove(d.imgSpectrum, QPoint(300, 500));
    QMouseEvent drag(QEvent::MouseMove, QPointF(300, 500),
                     d.imgSpectrum->mapToGlobal(QPointF(300, 500)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(d.imgSpectrum, &drag);
    // Clamped to the control's last column and row, 90 and 389; rows from 384 lie below the
    // picture, so the colour is black.
    QCOMPARE(d.markedPoint(), QPoint(90, 389));
    QCOMPARE(d.CurrentColour(), clBlack);
    QTest::mouseRelease(d.imgSpectrum, Qt::LeftButton, {}, QPoint(45, 0));
    // The grey strip: a press alone picks nothing, a move with the button does.
    d.SetCurrentColour(clRed);
    QTest::mousePress(d.imgGreys, Qt::LeftButton, {}, QPoint(45, 5));
    QCOMPARE(d.CurrentColour(), clRed);
    QMouseEvent grey(QEvent::MouseMove, QPointF(45, 5), d.imgGreys->mapToGlobal(QPointF(45, 5)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(d.imgGreys, &grey);
    // x 45, halfway along the 0 to 90 strip, gives grey 127.
    QCOMPARE(d.CurrentColour(), RGBToTColor(127, 127, 127));
  }

  void markers()
  {
    TfrmColorPicker d;
    QCOMPARE(d.triHoriz->geometry(), QRect(59, 4, 17, 9));
    QCOMPARE(d.triVert->geometry(), QRect(5, 205, 9, 17));
    // Each marker moves only between its LowLimit and HighLimit.
    QCOMPARE(d.triHoriz->LowLimit, 6);
    QCOMPARE(d.triHoriz->HighLimit, 96);
    QCOMPARE(d.triVert->LowLimit, 5);
    QCOMPARE(d.triVert->HighLimit, 388);
    // Each marker's triangle fills its 17-by-9 or 9-by-17 widget.
    QCOMPARE(d.triHoriz->Points(), QPolygon({QPoint(0, 0), QPoint(16, 0), QPoint(8, 8)}));
    QCOMPARE(d.triVert->Points(), QPolygon({QPoint(0, 0), QPoint(0, 16), QPoint(8, 8)}));
    d.triHoriz->PenWidth = 3;
    // A pen width of 3 moves each corner one pixel inward.
    QCOMPARE(d.triHoriz->Points(), QPolygon({QPoint(1, 1), QPoint(15, 1), QPoint(7, 7)}));

    d.btnMoreColor->setChecked(true);
    d.btnMoreColorClick();
    d.PlaceMarkers(10, 20);
    d.SelectSpectrumPoint(10, 20);
    // The horizontal marker stands at mark x + 6: 10 gives 16.
    QCOMPARE(d.triHoriz->x(), 16);
    // Dragging the top marker by the pointer's x within it, held in its limits.
    auto dragBy = [](QWidget* w, QPointF within) {
      QMouseEvent e(QEvent::MouseMove, within, QPointF(0, 0), Qt::NoButton, Qt::LeftButton,
                    Qt::NoModifier);
      QApplication::sendEvent(w, &e);
    };
    // Moving 30 within the marker takes it from 16 to 46, and the mark to x 40.
    dragBy(d.triHoriz, QPointF(30, 2));
    QCOMPARE(d.triHoriz->x(), 46);
    QCOMPARE(d.markedPoint(), QPoint(40, 20));
    // 46 + 60 = 106 is past HighLimit 96, so the marker stops there with the mark at 90.
    dragBy(d.triHoriz, QPointF(60, 2));
    QCOMPARE(d.triHoriz->x(), 96);
    QCOMPARE(d.markedPoint(), QPoint(90, 20));
    QMouseEvent up(QEvent::MouseMove, QPointF(2, -400), QPointF(0, 0), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
    // A drag far upward stops the vertical marker at LowLimit 5, mark y 2.
    QApplication::sendEvent(d.triVert, &up);
    QCOMPARE(d.triVert->y(), 5);
    QCOMPARE(d.markedPoint(), QPoint(90, 2));
    // A click in the panel's margin moves a marker there.
    d.pnlSpectrumMouseUp(40, 10);
    QCOMPARE(d.triHoriz->x(), 32);
    QCOMPARE(d.markedPoint(), QPoint(25, 2));
    d.pnlSpectrumMouseUp(8, 60);
    QCOMPARE(d.triVert->y(), 52);
    QCOMPARE(d.markedPoint(), QPoint(25, 45));
  }

  void loadFile()
  {
    // MaxPaletteFileSize + 10 bytes of 0x40: past the limit, yet the first cell reads 64,64,64.
    const QString path =
        writePalette(QStringLiteral("Mine.ACT"), QByteArray(MaxPaletteFileSize + 10, '\x40'));
    writePalette(QStringLiteral("other.gif"), gif16());
    TfrmColorPicker d;
    // The recorder answers the open-file box with this path.
    dialogs->answers.push_back(path);
    // Loading a file through the button leaves Last File unchanged.
    setSetting(QStringLiteral("Last File"), QStringLiteral("before"));
    d.btnLoadFileClick();
    const auto& call = dialogs->calls.last();
    QCOMPARE(call.kind, QStringLiteral("openFileName"));
    // Only its start is read, so a large table still loads. The web-safe
    // ".pal" was current: the palette filter comes first.
    QVERIFY(call.filter.startsWith(QStringLiteral("Palette Files (RIFF & JASC) (*.pal)|*.pal|")));
    QCOMPARE(cell(d, 0, 0), RGBToTColor(64, 64, 64));
    // InitialDir becomes the file's folder, with a trailing slash.
    QCOMPARE(setting(QStringLiteral("InitialDir")), paletteFolder() + QLatin1Char('/'));
    QCOMPARE(d.cmbPal->currentText(), QStringLiteral("Mine.ACT"));
    QCOMPARE(d.cmbPal->count(), 3);
    QCOMPARE(setting(QStringLiteral("Last File")), QStringLiteral("before"));
    dialogs->answers.push_back(QString()); // cancelled: nothing changes
    d.btnLoadFileClick();
    // With an .ACT file current, the Photoshop filter comes first.
    QVERIFY(dialogs->calls.last().filter.startsWith(QStringLiteral("Photoshop Palettes")));
    // A cancelled box keeps the loaded file current.
    QCOMPARE(d.currentPaletteFile(), path);
  }

  void enterAndEscape()
  {
    {
      TfrmColorPicker d;
      d.show();
      d.grid1->setFocus();
      d.grid1->setCurrent(2, 0);
      // Return in the grid accepts with the current cell's colour.
      QTest::keyClick(d.grid1, Qt::Key_Return);
      QCOMPARE(d.result(), int(QDialog::Accepted));
      QCOMPARE(d.ChosenColour, webSafe(2, 0));
    }
    TfrmColorPicker d;
    d.show();
    d.grid1->setFocus();
    // Escape in the grid rejects the dialog.
    QTest::keyClick(d.grid1, Qt::Key_Escape);
    QCOMPARE(d.result(), int(QDialog::Rejected));
  }

  // Keys that no edit filter takes reach the dialog from each of the six
  // number boxes: Escape cancels, Enter takes the typed colour, Tab moves on.
  void keysFromEditsReachTheDialog_data()
  {
    QTest::addColumn<int>("edit"); // 0..2 decimal red, green, blue; 3..5 hex
    QTest::addColumn<int>("key");
    const char* names[] = {"red", "green", "blue", "hex red", "hex green", "hex blue"};
    // Three keys for each of six edits, eighteen rows.
    for (int edit = 0; edit < 6; ++edit) {
      QTest::addRow("escape in %s", names[edit]) << edit << int(Qt::Key_Escape);
      QTest::addRow("enter in %s", names[edit]) << edit << int(Qt::Key_Return);
      QTest::addRow("tab in %s", names[edit]) << edit << int(Qt::Key_Tab);
    }
  }
  void keysFromEditsReachTheDialog()
  {
    QFETCH(int, edit);
    QFETCH(int, key);
    TfrmColorPicker d;
    d.SetCurrentColour(RGBToTColor(1, 2, 3));
    QSignalSpy finished(&d, &QDialog::finished);
    d.open();
    QVERIFY(QTest::qWaitForWindowActive(&d));
    TVelmEdit* edits[] = {d.txtRed,    d.txtGreen,    d.txtBlue,
                          d.txtHexRed, d.txtHexGreen, d.txtHexBlue};
    TVelmEdit* target = edits[edit];
    target->setFocus();
    QCOMPARE(QApplication::focusWidget(), target);
    // Ctrl+A selects the old value so the typed text replaces it.
    QTest::keyClick(target, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(target, edit < 3 ? QStringLiteral("10") : QStringLiteral("0A"));
    int channels[] = {1, 2, 3};
    // The typed channel becomes 10 (0A in hex); for hex green, edit 4, the colour is 1,10,3.
    channels[edit % 3] = 10;
    const TColor typed = RGBToTColor(channels[0], channels[1], channels[2]);
    QCOMPARE(d.CurrentColour(), typed);
    QTest::keyClick(target, Qt::Key(key));
    // Tab keeps the dialog open, moves focus on and leaves the text as typed.
    if (key == Qt::Key_Tab) {
      QVERIFY(finished.isEmpty());
      QVERIFY(d.isVisible());
      QVERIFY(QApplication::focusWidget() != target);
      QCOMPARE(target->text(), edit < 3 ? QStringLiteral("10") : QStringLiteral("0A"));
      return;
    }
    QCOMPARE(finished.size(), 1);
    QVERIFY(!d.isVisible());
    if (key == Qt::Key_Escape) {
      QCOMPARE(d.result(), int(QDialog::Rejected));
      // Escape leaves ChosenColour at clBlack; the typed colour is not taken.
      QCOMPARE(d.ChosenColour, clBlack);
    } else {
      QCOMPARE(d.result(), int(QDialog::Accepted));
      QCOMPARE(d.ChosenColour, typed);
    }
  }

  void sampleAndZoomShareAGroup()
  {
    TfrmColorPicker d;
    d.btnSample->setChecked(true);
    d.btnZoom->setChecked(true);
    // Checking Zoom unchecks Sample, and unchecking Zoom leaves both off, so the group allows none
    // checked.
    QVERIFY(!d.btnSample->isChecked());
    d.btnZoom->setChecked(false);
    QVERIFY(!d.btnSample->isChecked() && !d.btnZoom->isChecked());
  }

  // Clipboard and select-all keys in the decimal and hexadecimal edits.
  void selectAllInEdits_data()
  {
    QTest::addColumn<int>("channel");
    QTest::addColumn<bool>("hex");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("colour");
    QTest::newRow("decimal red") << 0 << false << "200" << int(RGBToTColor(200, 2, 3));
    QTest::newRow("hexadecimal green") << 1 << true << "FF" << int(RGBToTColor(1, 255, 3));
    QTest::newRow("hexadecimal blue") << 2 << true << "c8" << int(RGBToTColor(1, 2, 200));
  }
  void selectAllInEdits()
  {
    QFETCH(int, channel);
    QFETCH(bool, hex);
    QFETCH(QString, typed);
    QFETCH(int, colour);
    TfrmColorPicker d;
    d.show();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    d.SetCurrentColour(RGBToTColor(1, 2, 3));
    TVelmEdit* edits[2][3] = {{d.txtRed, d.txtGreen, d.txtBlue},
                              {d.txtHexRed, d.txtHexGreen, d.txtHexBlue}};
    TVelmEdit* edit = edits[hex ? 1 : 0][channel];
    edit->setFocus();
    // end(false) clears any selection, so the Ctrl+A below is what selects the whole text.
    edit->end(false);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(edit->selectedText(), edit->text());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), edit->text());
    // Typing replaces the selection and sets the channel.
    QTest::keyClicks(QApplication::focusWidget(), typed);
    QCOMPARE(d.CurrentColour(), colour);
  }

  // Opened from an entry that holds no valid colour, the edits show the
  // swatch's colour, and OK returns what they show.
  void invalidEntryOpensWithSwatchColour_data()
  {
    QTest::addColumn<bool>("decimal");
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << false << "";
    QTest::newRow("short hexadecimal") << false << "FF00";
    QTest::newRow("decimal over 255") << true << "300,0,0";
  }
  void invalidEntryOpensWithSwatchColour()
  {
    QFETCH(bool, decimal);
    QFETCH(QString, text);
    TVelmColourPicker panel;
    panel.SetRGBMode(decimal);
    panel.setText(text);
    QStringList shown;
    TColor swatch = clBlack;
    // The click below runs the dialog modally; this zero timer fires inside its event loop, reads
    // the edits and presses OK.
    QTimer::singleShot(0, [&] {
      auto* d = qobject_cast<TfrmColorPicker*>(QApplication::activeModalWidget());
      QVERIFY(d);
      for (TVelmEdit* e :
           {d->txtRed, d->txtGreen, d->txtBlue, d->txtHexRed, d->txtHexGreen, d->txtHexBlue})
        shown << e->text();
      swatch = d->CurrentColour();
      QTest::mouseClick(d->btnOK, Qt::LeftButton);
    });
    QTest::mouseClick(panel.button(), Qt::LeftButton);
    // The edits show the swatch colour in decimal and as hex pairs.
    const QStringList expected{
        QString::number(TColorRed(swatch)),  QString::number(TColorGreen(swatch)),
        QString::number(TColorBlue(swatch)), ColorToHex(swatch).mid(0, 2),
        ColorToHex(swatch).mid(2, 2),        ColorToHex(swatch).mid(4, 2)};
    QCOMPARE(shown, expected);
    // OK writes the swatch colour back in the entry's own mode.
    QCOMPARE(panel.Text(), decimal ? ColorToRGBText(swatch) : ColorToHex(swatch));
  }

  // "Set Current Color" and "Delete Color" store the colours at once:
  // Cancel afterwards does not take them back.
  void customColourStoredBeforeCancel_data()
  {
    QTest::addColumn<bool>("set");
    QTest::addColumn<int>("expected");
    QTest::newRow("set current color") << true << int(RGBToTColor(0x12, 0x34, 0x56));
    QTest::newRow("delete color") << false << int(clWhite);
  }
  void customColourStoredBeforeCancel()
  {
    QFETCH(bool, set);
    QFETCH(int, expected);
    store().writeString(kKey + QStringLiteral("\\Custom Colours"), QStringLiteral("0"),
                        QString::number(clRed));
    store().writeString(kKey + QStringLiteral("\\Custom Colours"), QStringLiteral("1"),
                        QString::number(clBlue));
    {
      TfrmColorPicker d;
      d.SetCurrentColour(RGBToTColor(0x12, 0x34, 0x56));
      d.setPopupPanel(d.customPanels()[1]);
      const int action = set ? 0 : 1; // "&Set Current Color", "&Delete Color"
      d.mnuPop->actions().at(action)->trigger();
      // Cancel comes after the menu action, whose stored value has already changed.
      QTest::mouseClick(d.btnCancel, Qt::LeftButton);
      QCOMPARE(d.result(), int(QDialog::Rejected));
    }
    TfrmColorPicker d;
    QCOMPARE(d.customPanels()[0]->Colour(), clRed);
    // The reopened dialog shows what the menu stored; panel 0 is untouched.
    QCOMPARE(d.customPanels()[1]->Colour(), expected);
  }

  // Sorted by luminance in the dialog, a 16-entry palette file keeps its 240
  // black cells after its own entries; a 16-colour GIF sorts all 256 cells,
  // so its black cells come first.
  void smallPalettesSortedByLuminance_data()
  {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("firstOwn"); // the cell where the file's entries begin
    // Sixteen colours, none black, from light to dark, so the sort reverses
    // them.
    QByteArray riff("RIFF\0\0\0\0PAL data\0\0\0\0\0\x03\x10\0", 24);
    QByteArray jasc("JASC-PAL\r\n0100\r\n16\r\n");
    QByteArray gif("GIF89a\x01\x00\x01\x00\x83\x00\x00", 13);
    for (int i = 0; i < 16; ++i) {
      // v runs 250, 235, ... 25, each with blue 20.
      const char v = char(250 - 15 * i);
      riff.append(v).append(v).append(char(20)).append('\0');
      jasc += QByteArray::number(uchar(v)) + " " + QByteArray::number(uchar(v)) + " 20\r\n";
      gif.append(v).append(v).append(char(20));
    }
    QTest::newRow("riff") << "s.pal" << riff << 0;
    QTest::newRow("jasc") << "j.pal" << jasc << 0;
    // The GIF's 256 cells include 240 black ones, which sort before its own 16, so those start at
    // cell 240.
    QTest::newRow("gif") << "g.gif" << gif << 240;
  }
  void smallPalettesSortedByLuminance()
  {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(int, firstOwn);
    writePalette(name, bytes);
    setSetting(QStringLiteral("InitialDir"), paletteFolder());
    TfrmColorPicker d;
    choosePalette(d, name);
    d.cmbSort->setCurrentIndex(1);
    // Emitted by hand, as in choosePalette, to run the sort.
    emit d.cmbSort->activated(1);
    QVERIFY(dialogs->calls.isEmpty());
    for (int i = 0; i < 256; ++i) {
      const bool own = i >= firstOwn && i < firstOwn + 16;
      // Cell firstOwn + k holds the k-th darkest: k = 0 gives 250 - 15 * 15 = 25.
      const int v = 250 - 15 * (15 - (i - firstOwn)); // darkest first
      QCOMPARE(cell(d, i % 16, i / 16), own ? RGBToTColor(v, v, 20) : clBlack);
    }
  }

  // With the spectrum shown, Find first moves the spectrum's mark to the
  // nearest point and takes its colour, then finds that colour in the grid.
  void findSearchesSpectrumFirst()
  {
    TfrmColorPicker d;
    d.btnMoreColor->setChecked(true);
    d.btnMoreColorClick();
    // The mark starts away from the answer so that a move can be seen.
    d.SelectSpectrumPoint(3, 300);
    const TColor target = RGBToTColor(10, 130, 90);
    d.SetCurrentColour(target);
    d.btnFind->click();
    const QPoint mark = d.markedPoint();
    QVERIFY(mark != QPoint(3, 300));
    const TColor spectral = PixelColour(d.imgSpectrum->Picture, mark.x(), mark.y());
    // No other point of the spectrum lies nearer the colour searched for.
    const int best = ColourDistance(spectral, target, 2147483647);
    // Every one of the 91 x 384 pixels is checked.
    for (int x = 0; x < 91; ++x)
      for (int y = 0; y < 384; ++y)
        QVERIFY(ColourDistance(PixelColour(d.imgSpectrum->Picture, x, y), target, best) >= best);
    // The grid cell chosen is the one nearest the spectrum's colour, and the
    // current colour is that cell's.
    const QPoint chosen(d.grid1->Col(), d.grid1->Row());
    QCOMPARE(d.CurrentColour(), cell(d, chosen.x(), chosen.y()));
    const int cellBest = ColourDistance(cell(d, chosen.x(), chosen.y()), spectral, 2147483647);
    for (int c = 0; c < 16; ++c)
      for (int r = 0; r < 16; ++r)
        QVERIFY(ColourDistance(cell(d, c, r), spectral, cellBest) >= cellBest);
  }

  void panelOpensDialog()
  {
    // The panel's default runner is this dialog; started with the panel's
    // colour, it hands back the swatch colour after OK.
    TVelmColourPicker panel;
    panel.setText(QStringLiteral("336699"));
    // The zero timer fires inside the dialog's modal loop, checks the start colour, sets a new one
    // and presses OK.
    QTimer::singleShot(0, [] {
      auto* d = qobject_cast<TfrmColorPicker*>(QApplication::activeModalWidget());
      QVERIFY(d);
      QCOMPARE(d->CurrentColour(), RGBToTColor(0x33, 0x66, 0x99));
      d->SetCurrentColour(RGBToTColor(0xAB, 0xCD, 0xEF));
      d->btnOKClick();
    });
    panel.ButtonClick();
    // The entry is in hex mode, so the result is written as ABCDEF.
    QCOMPARE(panel.Text(), QStringLiteral("ABCDEF"));
  }
};

// The moc output is included here because the Q_OBJECT class is declared in this .cpp file.
VELMISH_TEST_MAIN(ColourPickerTest)
#include "ColourPickerTest.moc"
