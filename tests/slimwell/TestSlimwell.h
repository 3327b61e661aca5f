#pragma once

#include <QObject>

class TestSlimwell : public QObject {
  Q_OBJECT
private slots:
  void initTestCase();

  // page scanning
  void scanValues_data();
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
  void recompressionKeepsChainAndSkipsBrokenPictures();
  void manualRun();
  void codecMatchesFileRoundTrip_data();
  void codecMatchesFileRoundTrip();
  void codecRefusesWhatItCannotRead();

  // page rewriting
  void rewrite_data();
  void rewrite();
  void rewrittenPagesPerTreatment_data();
  void rewrittenPagesPerTreatment();

  // outputs stay in the destination and never replace the site's files
  void destinationChecks();
  void recompressedNeverReplacesAnotherImage();
  void namesLeadingOutsideAreSkipped();
  void noFileOutsideDestinationChanges_data();
  void noFileOutsideDestinationChanges();

  // the slider that acts when it is let go
  void trackBarKeys_data();
  void trackBarKeys();
  void trackBarMouse();

  // the wizard form
  void wizardPagesAndChecks();
  void wizardAutomaticRun();
  void wizardManualRun();
  void wizardRemoveAllImagesAndBack();
  void wizardReportsPicturesItCannotRead_data();
  void wizardReportsPicturesItCannotRead();
};
