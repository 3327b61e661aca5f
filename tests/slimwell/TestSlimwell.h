/*
 * Declares the Qt Test suite as one QObject whose private slots are the test cases. Qt Test calls
 * initTestCase once first, then each other slot in declaration order. A slot named X_data fills a
 * table of rows, and X runs once per row, reading that row's columns with QFETCH.
 */
#pragma once

#include <QObject>

class TestSlimwell : public QObject {
  Q_OBJECT
private slots:
  // Qt Test runs this once, before the first test slot starts.
  void initTestCase();

  // page scanning
  void scanValues_data();
  // Data-driven: each row that scanValues_data adds gives one run of scanValues, and a failure is
  // reported under that row's name.
  void scanValues();
  void imageList_data();
  void imageList();
  void listClicksAndRemoval();

  // totals
  void totals_data();
  void totals();

  // recompression with a fake codec
  void autoRecompression_data();
  void autoRecompression();
  void searchPicksTheWalksPass_data();
  void searchPicksTheWalksPass();
  void searchWithoutFallingSizesStillFits();
  void recompressionsKeepTheirSourcesAndSkipBrokenPictures();
  void manualRun();
  void manualNotMadeSmaller_data();
  void manualNotMadeSmaller();
  void codecMatchesControl_data();
  void codecMatchesControl();
  void codecRefusesWhatItCannotRead();

  // page scanning and rewriting
  void pageMarkup_data();
  void pageMarkup();
  void extensionReplaced_data();
  void extensionReplaced();
  void rewrittenPagesPerTreatment_data();
  void rewrittenPagesPerTreatment();
  void namesAsThePageWritesThem();

  // outputs stay in the destination and never replace the site's files
  void destinationChecks();
  void recompressedNeverReplacesAnotherImage_data();
  void recompressedNeverReplacesAnotherImage();
  void namesLeadingOutsideAreSkipped();
  void noFileOutsideDestinationChanges_data();
  void noFileOutsideDestinationChanges();
  void destinationRefuses_data();
  void destinationRefuses();
  void runStopsWhenTheDestinationCannotBeWritten_data();
  void runStopsWhenTheDestinationCannotBeWritten();
  void imageNamesLeadingOutTheSite_data();
  void imageNamesLeadingOutTheSite();
  void picturesLeftLargeAreNamed_data();
  void picturesLeftLargeAreNamed();
  void destinationFaultsAreNamed_data();
  void destinationFaultsAreNamed();
  void namesByThePagesBytes_data();
  void namesByThePagesBytes();
  void pagesChosenThroughLinksLandWhereChosen_data();
  void pagesChosenThroughLinksLandWhereChosen();
  void copiesAreNoMoreReadableThanTheirSources();

  // what is opened is what was judged; large and private files
  void linkSwappedInAfterListingIsRefused_data();
  void linkSwappedInAfterListingIsRefused();
  void recompressedKeepTheSourcesBits_data();
  void recompressedKeepTheSourcesBits();
  void rewrittenPagesKeepTheSourcesBits_data();
  void rewrittenPagesKeepTheSourcesBits();
  void picturesTooLargeAreNeverRead_data();
  void picturesTooLargeAreNeverRead();
  void copyEndsWhereTheJudgedFileEnds();
  void cancelStopsWithinAPicture();
  void leftoverPartFilesAreRemoved();
  void sourceKeptWhenNoQualityIsSmaller_data();
  void sourceKeptWhenNoQualityIsSmaller();
  void nonPicturesOutsideThePagesStayGrey_data();
  void nonPicturesOutsideThePagesStayGrey();
  void unreadablePictureSaysWhy_data();
  void unreadablePictureSaysWhy();
  void replacedOutputsKeepTheirOwner_data();
  void replacedOutputsKeepTheirOwner();
  void anotherUsersFileWithACopiedRecordIsNotReplaced();
  void ownerThatCannotBeKeptIsRefused();
  void pageSwappedDuringTheRunIsLeftOutAlone_data();
  void pageSwappedDuringTheRunIsLeftOutAlone();
  void laterRunKeepsAnEarlierRunsPictures_data();
  void laterRunKeepsAnEarlierRunsPictures();
  void nonPicturesAreNotCopied_data();
  void nonPicturesAreNotCopied();
  void engineRefusesADestinationInsideTheRoot_data();
  void engineRefusesADestinationInsideTheRoot();
  void destinationFolderSwappedDuringTheRunIsNamed_data();
  void destinationFolderSwappedDuringTheRunIsNamed();
  void manualRunKeepsAnEarlierRunsPicture();
  void whatIsOpenedIsWhatWasJudged();
  void temporaryFoldersOfKilledRunsAreSwept();
  void rootRunFollowsNoDestinationSwappedForALink();
  void sliderOnAPictureSwappedSinceNamesIt();
  void rootRunReadsOnlyWhatTheDestinationsOwnerMay_data();
  void rootRunReadsOnlyWhatTheDestinationsOwnerMay();
  void filesTheRunDidNotMakeStay_data();
  void filesTheRunDidNotMakeStay();
  void anotherSitesRunKeepsItsFiles();
  void sourceChangedSinceListingIsLeftOut_data();
  void sourceChangedSinceListingIsLeftOut();
  void writeReplacesOnlyWhatItMadeFromTheSource_data();
  void writeReplacesOnlyWhatItMadeFromTheSource();
  void destinationThroughAnotherUsersLinkIsRefused_data();
  void destinationThroughAnotherUsersLinkIsRefused();
  void pictureNamedFromSiblingFoldersCountsOnce();
  void pagesNameNoNumberedCopyThatWasLeftOut();
  void pictureSharedByPagesOfOtherDepthsIsNamedFromEach_data();
  void pictureSharedByPagesOfOtherDepthsIsNamedFromEach();

  // the slider that acts when it is let go
  void trackBarKeys_data();
  // Its rows come from trackBarKeys_data: 14 per orientation, made of ten single presses and four
  // held keys, on a bar with range 0..95 and page size 10. A held key moves the bar once for the
  // press and once per repeat. So Right held with 6 repeats from 20 ends at 27, and Page Down from
  // 60 would reach 130 but stops at 95. keyUp must fire only at the last release, carrying the key
  // and that final position.
  void trackBarKeys();
  // A press 5 pixels above the foot of a 30 by 200 vertical bar pages once, from 0 to 10. mouseUp
  // then reports the left button, that y and 10. After a 600 ms wait the position is still 10.
  void trackBarMouse();

  // the wizard form
  void wizardPagesAndChecks();
  void wizardAutomaticRun();
  void wizardManualRun();
  void wizardRemoveAllImagesAndBack();
  void wizardReportsPicturesItCannotRead_data();
  void wizardReportsPicturesItCannotRead();
  void wizardReportsPicturesStillTooLarge();
  void wizardTellsPicturesNotReadApart();
  void wizardTakesSameNamedPagesFromTwoFolders();
  void wizardShowsTheFolderThePagesAreNamedFrom_data();
  void wizardShowsTheFolderThePagesAreNamedFrom();
  void wizardTellsWhyRowsAreGrey();
  void wizardStopsWhenTheDestinationCannotBeWritten_data();
  void wizardStopsWhenTheDestinationCannotBeWritten();
  void wizardCancelsTheAutomaticRun_data();
  void wizardCancelsTheAutomaticRun();
  void wizardClosingBoxFitsTheScreen_data();
  void wizardClosingBoxFitsTheScreen();
  void wizardShowsHugeTotalsWhole();
  void wizardResultsInOneUnit();
  void wizardWritesTheOtherPagesWhenOneIsSwapped();
  void wizardDestinationChooserHandsOnlyAFolder_data();
  void wizardDestinationChooserHandsOnlyAFolder();
  void wizardNamesFilesWrittenUnderNumberedNames();
  void folderChooserGivesWhatWasTyped_data();
  void folderChooserGivesWhatWasTyped();
};
