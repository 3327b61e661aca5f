/*
 * Declares the QtTest class for the Buttonsmith editor: QtTest runs each private slot as a test
 * function in the order declared here. A slot ending in _data supplies rows for the slot of the
 * same name, which reads each column with QFETCH and runs once per row. initTestCase runs once
 * before all of them.
 */
#pragma once

#include <QObject>

// Q_OBJECT gives the meta-object through which QtTest finds the slots; only those under private
// slots are run as tests.
class TestButtonsmith : public QObject {
  Q_OBJECT
private slots:
  // Runs once before the first test; what it sets stays in force for every later test.
  void initTestCase();

  // rules without a window
  void loadLimits_data();
  void loadLimits();
  void saveExtension_data();
  void saveExtension();
  void compressedSizeText_data();
  void compressedSizeText();
  void handleZones_data();
  void handleZones();
  void ownershipRefusalsNameTheCause_data();
  void ownershipRefusalsNameTheCause();
  void workFolderSweep();
  void fontFamilies_data();
  void fontFamilies();

  // loading
  void loadSizes_data();
  // Its rows come from loadSizes_data, as for every other pair with that suffix.
  void loadSizes();
  void hugeHeaderIsRefused();
  void unreadablePictureChangesNothing();
  void loadingAnotherPictureKeepsTheSteps();
  void loadingRecordsThePendingStepFirst();

  // text
  void captionBandFollowsTheText();
  void captionBandStaysInsideTheView();
  void textBoxStaysInsideThePicture();
  void fontSizesAndStyles();

  // resize, fade, crop
  void proportionalResize_data();
  void proportionalResize();
  void proportionsFollowTheLoadedPicture();
  void resizeCaps();
  void resizeRefusesNoSize_data();
  void resizeRefusesNoSize();
  void borderFade();
  void cropFrameHandles();
  void cropKeepsTextPixels();

  // compression and saving
  void savePageUsesTheSlider();
  void savePageKeepsThePicture_data();
  void savePageKeepsThePicture();
  void ctrlZUndoesThePicture_data();
  void ctrlZUndoesThePicture();
  void failedSnapshotKeepsTheChange();
  void cropEdgesStayInsideThePicture();
  void fontListOnce();
  void gifHidesTheSlider();
  void jpegAtNoneIsALook_data();
  void jpegAtNoneIsALook();
  void saveWritesAndClearsSteps();
  void saveOverExistingFileAsks_data();
  void saveOverExistingFileAsks();
  void saveAsAsksOnce();
  void failedSaveKeepsStepsAndCaption();
  void saveWritesThePictureShown_data();
  void saveWritesThePictureShown();

  void savePageVisitsCostNothing();
  void shortcutsRecordNoCompress_data();
  void shortcutsRecordNoCompress();
  void sliderKeysPreview_data();
  void sliderKeysPreview();
  void compressedSizeIsCurrent();
  void saveTargetsRefusedBeforeAsking_data();
  void saveTargetsRefusedBeforeAsking();
  void savePageWithoutCopy();
  void coveredSliderOutOfReach();
  void linkAtTheSaveName_data();
  void linkAtTheSaveName();
  void relativeSaveNameLiesBesideThePicture();
  void unreadablePicturesAreNamed();
  void brokenWorkFileIsNamedOnSave();
  void savedBandStaysInThePicture_data();
  void savedBandStaysInThePicture();
  void lowQualitySaveGoesOnCompressed_data();
  void lowQualitySaveGoesOnCompressed();
  void undoTakesBackOnlyTheSavedCompression();
  void fullDiskIsNamed_data();
  void fullDiskIsNamed();
  void longNameIsNamed();
  void heldArrowPreviewsOnRelease_data();
  void heldArrowPreviewsOnRelease();
  void heldMoveEndsBeforeItIsUsed_data();
  void heldMoveEndsBeforeItIsUsed();
  void savePageBakesNoText_data();
  void savePageBakesNoText();

  // undo list and closing
  void undoListRestoresAndDeletesSnapshots();
  void undoWithOneStepGoesBackToTheOriginal();
  void originalTooLargeNowChangesNothing();
  void whatsThisShowsTheControlsTopic();
  void closingAsksAndRemovesWorkFiles();

  // the program itself
  void workFolderGoneAfterQuitMessage_data();
  // Starts the real host and editor programs from TestEnvironment::binDir, unlike the other tests,
  // which call into the editor's code directly.
  void workFolderGoneAfterQuitMessage();
};
