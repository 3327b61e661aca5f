#pragma once

#include "push/ChannelBuilder.h"
#include "push/WizardFlow.h"

#include <QWidget>

#include <memory>

namespace Ui {
class frmPush;
}
class QLabel;
class QLineEdit;
class TPaintBox;
class TVelmCombo;
class TVelmEdit;

// The channel-publishing wizard: seven pages walked with Next and Back, the
// three viewers chosen by their ticks, and on Finish the channel files
// written and the subscription links put into the host's document.
class TfrmPush : public QWidget {
  Q_OBJECT
public:
  // Loads the form (the remembered lists are read here) and runs FormCreate.
  explicit TfrmPush(QWidget* parent = nullptr);
  ~TfrmPush() override;

  // The form's parts, for the program and its tests.
  Ui::frmPush* ui() const { return m_ui.get(); }
  push::Page currentPage() const;
  QWidget* pageWidget(push::Page page) const;
  QLineEdit* fieldControl(push::Field field) const;
  QWidget* focusControl(push::Field field) const;
  bool ieChosen() const;
  bool pcChosen() const;
  bool netscapeChosen() const;
  // FormCreate asked the application to end (no host, or no link to it).
  bool terminateRequested() const { return m_terminateRequested; }

  // The fields as the generators read them, at this moment.
  push::ChannelValues Values() const;

  // Event handlers, bound in the constructor.
  void FormCreate();
  void FormClose();
  void btnNextClick();
  void btnBackClick();
  void btnCancelClick();
  void btnHelpClick();
  void imgIETickClick();
  void imgPCTickClick();
  void imgNetscapeTickClick();
  void imgIECrossClick();
  void imgPCCrossClick();
  void imgNetscapeCrossClick();
  void imgIETickPaint();
  void imgPCTickPaint();
  void imgNetscapeTickPaint();
  void imgIECrossPaint();
  void imgPCCrossPaint();
  void imgNetscapeCrossPaint();
  void imgWizIntroPaint();
  void imgWizardPaint();
  void imgWizFinishPaint();
  void btnIEChannelClick();
  void btnPCFileClick();
  void cmbCommonUrlExit();
  void cmbPCSelfExit();
  void cmbIEIconExit();
  void cmbIEPictureExit();
  void cmbNetscapePictureExit();
  void AppMessage(quint32 message, bool& handled);

  void LoadFinalPage();
  // Stacks the finish page's texts for the font in use (after LoadFinalPage
  // placed them).
  void layOutFinishPage();
  // The form at its designed client size, however the finish page left it.
  void keepDesignedSize();
  static constexpr int kClientWidth = 413;
  static constexpr int kClientHeight = 289;
  // Finish: true when every chosen viewer was generated and the links were
  // handed to the host.
  bool GenerateChannels();
  bool GenerateIECode();
  bool GeneratePCCode();
  void GenerateNetscapeCode(QString& script);

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void requestTerminate();
  void showPage(push::Page page);
  void setViewerChosen(TPaintBox* tick, TPaintBox* cross, bool chosen);
  bool reportMissing(push::Generator generator);
  bool writeChannelFile(const QString& fileField, const QString& text);
  void browseChannelFile(QLineEdit* field);
  void keepTypedEntry(TVelmCombo* combo);
  QString hostAppPath() const; // empty when the host does not answer
  // Stacks the finish page's texts, the file labels given those tops and
  // the room between items divided by spaceDivisor, so that they end by foot
  // where they can; the bottom of the last.
  int stackFinishPage(int ieTop, int pcTop, int spaceDivisor, int foot);
  // Makes the form dy taller (shorter where negative), the page with it.
  void growBy(int dy);

  std::unique_ptr<Ui::frmPush> m_ui;
  bool m_terminateRequested = false;
};
