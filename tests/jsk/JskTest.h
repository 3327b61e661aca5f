/*
 * Declares the one Qt Test class for the JavaScript tools, whose private slots QTest runs as test
 * functions in declaration order. A slot with a matching _data slot is data-driven: QTest calls
 * the _data slot first to build a table of rows, then runs the test once per row, and QFETCH reads
 * that row's columns. The groups run from pure text builders, through insertion into a recording
 * host, through the forms, to the whole program.
 */
#pragma once

#include <QObject>
#include <QString>

// One test class for the JavaScript tools; its slots live in the files of
// their subject (texts, builders, insertion, forms, whole program).
class JskTest : public QObject {
  Q_OBJECT

private slots:
  // QTest runs this once before the first test slot and cleanupTestCase once after the last, so
  // setup and teardown that every group shares belongs in these two.
  void initTestCase();

  // Script texts
  void scriptTexts_data();
  // Runs once per row that scriptTexts_data adds; every other _data and test pair below works the
  // same way, with the row's name available as the current data tag.
  void scriptTexts();
  void searchScriptQueryLines();
  void browserNoticeKeepsBackslashN();

  // Pure builders
  void fileNameOf_data();
  void fileNameOf();
  void makeWindowName_data();
  void makeWindowName();
  void jsSingleQuoted_data();
  void jsSingleQuoted();
  void features();
  void memoLines_data();
  void memoLines();
  void animatedButtonsArrays();
  void jumpListOptions();
  void insertionAndPageShareButtonScript();
  void pageGolden_data();
  void pageGolden();
  void clockPageLayout();
  void timerBodyLeavesEmptyLine();
  void popupPageEmptyMemo();
  void quotedValuesAreEscaped();
  void windowOpenerReadsBack_data();
  void windowOpenerReadsBack();
  void windowOpenerFindsThePage_data();
  void windowOpenerFindsThePage();
  void buttonScriptReadsBack_data();
  void buttonScriptReadsBack();
  void picturesFindTheirFiles_data();
  void picturesFindTheirFiles();
  void buttonLinkReadsBack();
  void userTextHazards_data();
  void userTextHazards();

  // Insertion through the recording host
  void hostCallsGolden_data();
  void hostCallsGolden();
  void noDocumentSendsNothing();
  void aTextTheHostFindsNoPlaceFor_data();
  void aTextTheHostFindsNoPlaceFor();
  void pictureNameTheCopyListCannotCarry_data();
  void pictureNameTheCopyListCannotCarry();
  void isopendocOtherAnswersGoOn_data();
  void isopendocOtherAnswersGoOn();
  void noHostStopsInsertion();
  void pageFileNameChecks_data();
  void pageFileNameChecks();
  void pageNotOverCurrentDocument();
  void existingPageNeedsConfirmation();
  void linkAtPageName_data();
  void linkAtPageName();
  void pageInAnotherUsersFolder();
  void saveLoopCanBeCancelled();
  void saveLoopRetriesUntilSaved();
  void noDocumentAnswerStopsWrite();
  void unwritableFolderRaises();

  // Forms
  void startUp();
  void noHostAtStart();
  void preview_data();
  void preview();
  void nextAndBack_data();
  void nextAndBack();
  void nextWithoutTool();
  void optionsDefaults_data();
  void optionsDefaults();
  void altLetterNotTypedInOptions();
  void displayMethodControls_data();
  void displayMethodControls();
  void popupWindowNeverInPage();
  void buttonListAdd_data();
  void buttonListAdd();
  void buttonListNext_data();
  void buttonListNext();
  void listDelete_data();
  void listDelete();
  void jumpListAdd_data();
  void jumpListAdd();
  void jumpListNext_data();
  void jumpListNext();
  void cancelAndCloseEndProgram_data();
  void cancelAndCloseEndProgram();
  void whatsThisPopups_data();
  void whatsThisPopups();
  void finishedInPage();
  void finishedSeparateWindow();
  void stoppedInsertionKeepsPage();
  void sidePicture();
  void browseForImages();
  void footerInTheSamePlace();

  // The whole program beside the headless host
  void endToEnd();
  void pushAndJskIntoOnePage();

  // Runs after every other slot, including after failed ones.
  void cleanupTestCase();

private:
  QString m_goldenDir;
};
