#pragma once

#include "animator/AppletTag.h"
#include "common/GradientForm.h"

#include <QList>
#include <QPointer>
#include <QStringList>

#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QMenu;
class QMenuBar;
class QAction;
class QPlainTextEdit;
class QScrollArea;
class QTabWidget;
class QToolButton;
class TFrame;
class TPMultiImage;
class TVelmColourPicker;
class TVelmEdit;
class TWhatsThis;
namespace platform {
class RegIniFile;
}

// The animator's main window: the frame strip, the options the applet tag
// carries, and the commands (add, delete, preview, compile, open, save).
class TfrmAnimator : public TGradientForm {
  Q_OBJECT

public:
  inline static const QString registryKey = QStringLiteral("Software\\Velmish\\Tandril\\Animator");
  inline static const QString version = QStringLiteral("1.4");

  explicit TfrmAnimator(QWidget* parent = nullptr);
  ~TfrmAnimator() override;

  bool StartupDone() const { return m_startupDone; }
  platform::RegIniFile* AnimatorRegistry() const { return m_registry.get(); }

  // The options and frames as the tag builder sees them, and back.
  animator::AnimationSettings CurrentSettings() const;
  void ApplySettings(const animator::AnimationSettings& s);

  // Frames
  QList<TFrame*> FrameList;
  TFrame* CurrentFrame = nullptr;
  bool AddFrame(const QString& fileName, const QString& caption);
  void ArrangeFrames();
  void SetStripHeight();
  void DeselectAllExcept(int index);
  int LargestFrameSize(const QString& which) const;
  void ResetAnimation();

  // Tag
  QString BuildImageList(int mode, const QString& folder) const;
  // savedFile: the file being written, which its background and soundtrack
  // are named from.
  QString BuildAppletTag(const QString& imageList, const QString& savedFile = QString()) const;
  // Loads text's applet into the form; false (and nothing changed) when it
  // holds none. References resolve against baseFile.
  bool LoadAppletTag(const QString& text, const QString& baseFile);
  // Shows why the animation cannot be written as a tag; false then.
  bool CheckTag() const;

  // Files
  QString CurrentFileName() const { return m_fileName; }
  bool OpenAnimationFile(const QString& fileName);
  void RecentFileClick(const QString& fileName);

  // Handlers
  void FormShow();
  void btnAddClick();
  void AddFiles(const QStringList& files);
  void btnDeleteClick();
  void btnDeleteAllClick();
  void btnFitClick();
  void btnPreviewClick();
  void btnCompileClick();
  void AnimMouseDown(TFrame* sender, Qt::KeyboardModifiers shift);
  void AnimClick(TFrame* sender);
  bool AnimDragOver(TFrame* sender, TFrame* source, int x);
  void AnimDragDrop(TFrame* sender, TFrame* source);
  void scrFramesDragOver(int x);
  void txtCaptionChange();
  void spnFontSizeDownClick();
  void spnFontSizeUpClick();
  void mnuFileOpenClick();
  void mnuFileSaveClick();
  void mnuFileSaveAsClick();
  void mnuHelpContentsClick();
  void mnuHelpAboutClick();
  // The browser menu's entries "caption=id"; the chosen one previews.
  QStringList FillBrowserMenu(const QStringList& list);
  void PreviewInBrowser(const QString& browserId);

  // Controls, as the form resource names them.
  QMenuBar* menuBar = nullptr;
  QMenu* mnuFile = nullptr;
  QToolButton *btnAdd = nullptr, *btnDelete = nullptr, *btnDeleteAll = nullptr,
              *btnPreview = nullptr, *btnCompile = nullptr, *btnExit = nullptr, *btnFit = nullptr;
  QCheckBox* chkExchange = nullptr;
  QScrollArea* scrFrames = nullptr;
  QWidget* stripContents = nullptr;
  QLabel *lblFilename = nullptr, *lblSize = nullptr;
  QTabWidget* pgAnimator = nullptr;
  TVelmEdit *txtBetweenFrames = nullptr, *txtDelay = nullptr, *txtJavaWidth = nullptr,
            *txtJavaHeight = nullptr, *txtBackImage = nullptr, *txtSoundtrack = nullptr,
            *txtRepeat = nullptr, *txtHorizSpeed = nullptr, *txtVerticalSpeed = nullptr,
            *txtFontSize = nullptr;
  TVelmColourPicker* vlcpBGColour = nullptr;
  QComboBox *cmbEdge = nullptr, *cmbHorizDirection = nullptr, *cmbVertDirection = nullptr,
            *cmbFontName = nullptr, *cmbFontStyle = nullptr;
  QToolButton *spnFontSizeUp = nullptr, *spnFontSizeDown = nullptr;
  QPlainTextEdit* txtCaption = nullptr;
  TPMultiImage* ilPreview = nullptr;
  TWhatsThis* ct = nullptr;
  QStringList popBrowser; // the browser ids of the last browser menu

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void buildForm();
  void LoadGlyphs();
  void setFileName(const QString& fileName);
  void setCaptionText(const QString& text); // under CaptionUpdating

  bool m_startupDone = false;
  std::unique_ptr<platform::RegIniFile> m_registry;
  QString m_fileName;
  // The file references of the form's frames resolve against (an opened page).
  bool m_captionUpdating = false;
  Qt::KeyboardModifiers m_lastShift;
};
