#pragma once

#include "common/GradientForm.h"
#include "slimwell/BustRun.h"
#include "slimwell/Codec.h"
#include "slimwell/Site.h"

#include <QString>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QSpinBox;
class QStackedWidget;
class QToolButton;
class QWidget;
class TMouseTrackBar;
class TPMultiImage;
class TPaintBox;

// The image-shrinking wizard: eight pages from the welcome page through
// choosing pages, the size estimate, threshold and destination, the
// treatment of the pages and the mode, to the results. The work itself is
// done by the engine (Site, BustRun); the form only shows and asks.
class TSlimwell : public TGradientForm {
  Q_OBJECT
public:
  // codec: the picture codec to use (the image library's when nullptr).
  explicit TSlimwell(QWidget* parent = nullptr, std::shared_ptr<slimwell::ImageCodec> codec = {});
  ~TSlimwell() override;

  // Page order.
  enum Page {
    TabSheet1,
    TabSheet2,
    TabSheet3,
    TabSheet4,
    TabSheet5,
    TabSheet6,
    TabSheet7,
    TabSheet8
  };
  int activePage() const;
  bool running() const { return m_busy; }

  slimwell::Site& site() { return m_site; }
  QString BaseDir() const { return m_site.baseDir(); }
  int ImageIndex() const;

  // Event handlers.
  void FormCreate();
  void NextButtClick();
  void BackButtClick();
  void CancelButtClick();
  void FinishButtClick();
  void btnHelpClick();
  void btnSaveBustedFilesClick();
  void btnLoadFilesClick();
  void btnDeleteClick();
  void btnClearClick();
  void lstFilestoBustClick();
  void TrackBar1MouseUp();
  void TrackBar1KeyUp();

  // The page work.
  qint64 GetSizes(const QString& folder, bool initial);
  void autoprocess();
  void compress();

  // The components, named as on the form.
  QStackedWidget* PageControl1 = nullptr;
  QWidget* TabSheet[8] = {};
  TPaintBox* pb[6] = {};
  QWidget* Panel1 = nullptr;
  QPushButton* btnHelp = nullptr;
  QPushButton* BackButt = nullptr;
  QPushButton* NextButt = nullptr;
  QPushButton* FinishButt = nullptr;
  QPushButton* CancelButt = nullptr;
  QLabel* lblBaseDir = nullptr;
  QListWidget* lstFilestoBust = nullptr;
  QToolButton* btnLoadFiles = nullptr;
  QToolButton* btnDelete = nullptr;
  QToolButton* btnClear = nullptr;
  QLabel* lblTotalSize = nullptr;
  QLabel* lblDownTime = nullptr;
  QSpinBox* txtMinSize = nullptr;
  QLineEdit* txtBustedFileDirectory = nullptr;
  QToolButton* btnSaveBustedFiles = nullptr;
  QRadioButton* optLowSrc = nullptr;
  QRadioButton* RadioButton2 = nullptr;
  QRadioButton* optRemove = nullptr;
  QRadioButton* optAuto = nullptr;
  QRadioButton* aptManual = nullptr;
  QScrollArea* ScrollBox1 = nullptr;
  TPMultiImage* pmImg = nullptr;
  TMouseTrackBar* TrackBar1 = nullptr;
  QLabel* lblOrigSize = nullptr;
  QLabel* lblCurrSize = nullptr;
  QLabel* lblOrig = nullptr;
  QLabel* lblBustedSize = nullptr;
  QLabel* lblCurrImg = nullptr;
  // Beneath "Greyed out image files could not be found.", shown while a grey
  // row is grey for another reason: that caption alone would not be true.
  QLabel* lblGreyReasons = nullptr;

protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  class Busy;
  void buildForm();
  void showPage(int page);
  void updateButtons();
  void refreshList();
  void showTotals(qint64 total);
  slimwell::Treatment treatment() const;
  int threshold() const;
  bool destinationAccepted(std::optional<slimwell::Treatment> treatment);
  void startRun(slimwell::Treatment treatment);
  // Rewrites the pages into the destination; false (and the error shown)
  // when a page could not be read or written.
  bool writePages();
  void removeAllImages();
  void startManual();
  void manualAdvance();
  void manualNext();
  bool stoppedByDestination();
  void finishRun();
  void fillResults();
  void showError(const QString& text);
  void reportRunErrors();
  // What a cancelled automatic run says: that it was cancelled, and what it left.
  QString cancelledReport() const;
  bool rebuildList(const std::function<void()>& rebuild);

  std::shared_ptr<slimwell::ImageCodec> m_codec;
  slimwell::Site m_site;
  std::unique_ptr<slimwell::BustRun> m_run;
  bool m_manual = false;
  bool m_removed = false; // the results show a "Remove all images" run
  bool m_busy = false;
  bool m_autoRunning = false;      // Cancel and the close box stop the run
  bool m_closeWhenStopped = false; // the close box was used during the run
  bool m_mousePressOnList = false;
  qint64 m_listedTotal = 0; // the total shown last for the pages' own folder
};
