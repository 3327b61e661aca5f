#pragma once

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class TfrmAnimator;
namespace shell {
class TPTFolderBrowseDlg;
}

// The compile dialog: shows the applet tag in the reference form the user
// picks, sends it into the host's document and copies the animation's files
// into one folder.
class TfrmCompile : public QDialog {
  Q_OBJECT

public:
  explicit TfrmCompile(TfrmAnimator* animator);
  ~TfrmCompile() override;

  QString ImageListText;

  void rbSameDirClick();
  void rbOtherDirClick();
  void txtDirChange();
  void rbRelativeClick();
  void txtHTMLChange();
  void btnOutClick();
  void btnCopyFilesClick();
  void btnBrowseDirClick();
  void chkCopyAllFilesClick();

  QPlainTextEdit* txtHTML = nullptr;
  QRadioButton *rbSameDir = nullptr, *rbOtherDir = nullptr, *rbRelative = nullptr;
  QLineEdit* txtDir = nullptr;
  QPushButton *btnOut = nullptr, *btnCopyFiles = nullptr;
  QCheckBox* chkCopyAllFiles = nullptr;
  QLabel* lblCopyHeading = nullptr;
  QLineEdit* txtCopyDir = nullptr;
  QToolButton* btnBrowseDir = nullptr;
  shell::TPTFolderBrowseDlg* pFolder = nullptr;

private:
  void rebuildTag();
  QString hostDocumentName() const;
  // The copy folder's bytes as on disk: those the browse dialog gave while
  // the field still shows them (a name that is not UTF-8 has no exact text
  // form), else the field's text.
  QByteArray copyDirBytes() const;

  QByteArray m_chosenDirBytes;
  QString m_chosenDirText;

  TfrmAnimator* m_animator;
};
