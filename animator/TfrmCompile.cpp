/*
 * Runs the compile dialog, which rebuilds the animator's applet tag whenever the reference mode or
 * the directory changes, sends that text to the host editor, and copies the animation's files into
 * one folder. Each reference handler first stores a fresh image list in ImageListText and then
 * calls rebuildTag, so the tag shown always uses the list built last. The copy folder is kept both
 * as the field's text and as the raw bytes the folder browser returned. copyDirBytes reconciles
 * the two for every disk operation, and the destructor writes the result to the animator's
 * registry.
 */
#include "animator/TfrmCompile.h"

#include "animator/AnimFiles.h"
#include "animator/TfrmAnimator.h"
#include "common/HostLink.h"
#include "common/PathUtils.h"
#include "common/RecentFiles.h"
#include "platform/Dialogs.h"
#include "platform/Registry.h"
#include "platform/ShownText.h"
#include "platform/UserFiles.h"
#include "shell/FolderBrowseDlg.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Places a fixed 40x36 button at x, y inside parent, with the glyph of that name as a 24x24 icon
// and hint as its tooltip.
QPushButton* bitmapButton(QWidget* parent, const QString& glyph, const QString& hint, int x, int y)
{
  auto* b = new QPushButton(parent);
  b->setGeometry(x, y, 40, 36);
  QPixmap pixmap;
  LoadGlyph(pixmap, glyph);
  b->setIcon(QIcon(pixmap));
  b->setIconSize(QSize(24, 24));
  b->setToolTip(hint);
  return b;
}

// True only for a non-empty path that stat resolves to a directory; stat follows links, so a link
// to a folder counts. It takes bytes so that a name that is not UTF-8 reaches stat unchanged.
bool isFolder(const QByteArray& path)
{
  struct stat st {};
  return !path.isEmpty() && ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

// The dialog has no parent widget, and the animator must outlive it because the destructor still
// reads the animator's registry.
TfrmCompile::TfrmCompile(TfrmAnimator* animator) : QDialog(nullptr), m_animator(animator)
{
  setWindowTitle(QStringLiteral("Compile Java Animation"));
  setFixedSize(470, 380);

  txtHTML = new QPlainTextEdit(this);
  txtHTML->setGeometry(8, 8, 454, 150);
  txtHTML->setReadOnly(true);
  txtHTML->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  txtHTML->setLineWrapMode(QPlainTextEdit::NoWrap);

  auto* GroupBox1 = new QGroupBox(
      QStringLiteral("In Which Remote Directory Will Your Animation Images Be Stored ?"), this);
  GroupBox1->setGeometry(8, 164, 454, 112);
  rbSameDir = new QRadioButton(QStringLiteral("Same directory as my HTML page."), GroupBox1);
  rbSameDir->setGeometry(10, 20, 430, 20);
  rbOtherDir =
      new QRadioButton(QStringLiteral("A different directory (please specify)"), GroupBox1);
  rbOtherDir->setGeometry(10, 42, 250, 20);
  txtDir = new QLineEdit(GroupBox1);
  txtDir->setGeometry(262, 42, 180, 21);
  // The directory field is shown only while "a different directory" is chosen.
  txtDir->setVisible(false);
  rbRelative = new QRadioButton(
      QStringLiteral("A relative directory that matches the structure on my computer."), GroupBox1);
  rbRelative->setGeometry(10, 66, 430, 20);

  btnOut = bitmapButton(this, QStringLiteral("compile"), QStringLiteral("Send the HTML to Tandril"),
                        8, 284);
  // It stays disabled until txtHTMLChange sees tag text.
  btnOut->setEnabled(false);
  btnCopyFiles = bitmapButton(
      this, QStringLiteral("copyimage"),
      QStringLiteral("Copy image,sound and class files to a single directory"), 56, 284);
  chkCopyAllFiles = new QCheckBox(QStringLiteral("Copy all files for this animation"), this);
  chkCopyAllFiles->setGeometry(104, 284, 300, 20);
  chkCopyAllFiles->setToolTip(
      QStringLiteral("Copy all your images, soundtracks and Java Classes.  If unselected then only "
                     "the class files are copied."));
  lblCopyHeading = new QLabel(QStringLiteral("Copy Class Files To"), this);
  lblCopyHeading->setGeometry(104, 306, 200, 18);
  txtCopyDir = new QLineEdit(this);
  txtCopyDir->setGeometry(104, 326, 330, 21);
  btnBrowseDir = new QToolButton(this);
  btnBrowseDir->setGeometry(438, 325, 24, 23);
  btnBrowseDir->setText(QStringLiteral("..."));
  pFolder = new shell::TPTFolderBrowseDlg(this);
  pFolder->Title = QStringLiteral("Browse for Folder");
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setGeometry(382, 352, 80, 24);
  connect(close, &QPushButton::clicked, this, &QDialog::accept);

  connect(rbSameDir, &QRadioButton::clicked, this, [this] { rbSameDirClick(); });
  connect(rbOtherDir, &QRadioButton::clicked, this, [this] { rbOtherDirClick(); });
  connect(rbRelative, &QRadioButton::clicked, this, [this] { rbRelativeClick(); });
  connect(txtDir, &QLineEdit::textChanged, this, [this] { txtDirChange(); });
  connect(txtHTML, &QPlainTextEdit::textChanged, this, [this] { txtHTMLChange(); });
  connect(btnOut, &QPushButton::clicked, this, [this] { btnOutClick(); });
  connect(btnCopyFiles, &QPushButton::clicked, this, [this] { btnCopyFilesClick(); });
  connect(btnBrowseDir, &QToolButton::clicked, this, [this] { btnBrowseDirClick(); });
  connect(chkCopyAllFiles, &QCheckBox::toggled, this, [this] { chkCopyAllFilesClick(); });

  // FormCreate
  rbSameDir->setChecked(true);
  // setChecked emits no clicked signal, so the handler is called directly to build the first image
  // list and tag.
  rbSameDirClick();
  const QString doc = hostDocumentName();
  // The default copy folder is the folder of the host's current document, with a trailing slash;
  // otherwise it is the value saved in the registry last time.
  if (!doc.isEmpty()) {
    txtCopyDir->setText(QFileInfo(doc).absolutePath() + QLatin1Char('/'));
  } else if (m_animator->AnimatorRegistry()) {
    txtCopyDir->setText(m_animator->AnimatorRegistry()->ReadString(
        QString(), QStringLiteral("Copy Files To"), QString()));
  }
}

TfrmCompile::~TfrmCompile()
{
  // The folder is saved as decoded text so the next dialog's field starts from it.
  if (m_animator->AnimatorRegistry())
    m_animator->AnimatorRegistry()->WriteString(QString(), QStringLiteral("Copy Files To"),
                                                QFile::decodeName(copyDirBytes()));
}

QString TfrmCompile::hostDocumentName() const
{
  if (!hostlink::HostEditor())
    return {};
  // The host answers "error" when it has no document, and that is mapped to an empty name.
  const QString name = hostlink::HostEditor()->call(QStringLiteral("currentdocname")).toString();
  return name == QLatin1String("error") ? QString() : name;
}

void TfrmCompile::rebuildTag()
{
  txtHTML->setPlainText(m_animator->BuildAppletTag(ImageListText));
}

void TfrmCompile::rbSameDirClick()
{
  // Mode 0 with no folder references the images from the page's own directory.
  ImageListText = m_animator->BuildImageList(0, QString());
  txtDir->setVisible(false);
  rebuildTag();
}

void TfrmCompile::rbOtherDirClick()
{
  txtDir->setVisible(true);
  // While the field is empty the previous tag stays until text is typed; txtDirChange then
  // rebuilds on every keystroke.
  if (!txtDir->text().isEmpty()) {
    ImageListText = m_animator->BuildImageList(1, txtDir->text());
    rebuildTag();
  }
  txtDir->setFocus();
}

void TfrmCompile::txtDirChange()
{
  ImageListText = m_animator->BuildImageList(1, txtDir->text());
  rebuildTag();
}

void TfrmCompile::rbRelativeClick()
{
  txtDir->setVisible(false);
  // Relative mode needs the document's path. When there is none, the warning is shown and mode 2
  // is still built with an empty name.
  const QString doc = hostDocumentName();
  if (doc.isEmpty())
    platform::Dialogs::instance().showMessage(
        QStringLiteral("For a proper set of relative directories to be worked out you must have a "
                       "saved document open in Tandril4.  In the meantime the Quorvane will "
                       "display absolute references to your graphics."));
  ImageListText = m_animator->BuildImageList(2, doc);
  rebuildTag();
}

void TfrmCompile::txtHTMLChange()
{
  // Sending is possible only while there is tag text.
  btnOut->setEnabled(!txtHTML->toPlainText().isEmpty());
}

void TfrmCompile::btnOutClick()
{
  // When SendHostText returns false, the message tells the user that no document is open.
  if (hostlink::SendHostText(txtHTML->toPlainText(), 1, true))
    platform::Dialogs::instance().showMessage(
        QStringLiteral("Java animation code copied to Tandril."));
  else
    platform::Dialogs::instance().showMessage(
        QStringLiteral("There is no open document in Tandril for the Animator to write to.  Please "
                       "create or open a document before compiling again."));
}

void TfrmCompile::btnCopyFilesClick()
{
  QString dir = txtCopyDir->text();
  if (dir.trimmed().isEmpty()) {
    platform::Dialogs::instance().showMessage(
        QStringLiteral("Please enter the directory to copy the files into."));
    return;
  }
  // The check uses the bytes, not the field's text, so a browsed name that is not UTF-8 is tested
  // as it is on disk.
  if (!isFolder(copyDirBytes())) {
    if (ConfirmYesNo(QStringLiteral("The directory ") + dir +
                     QStringLiteral(" does not exist.  Create it now ?"))) {
      // Made by the writer's own walk: nothing is made beyond a link the
      // rule refuses, and run as root, what is made in another user's
      // folder is theirs.
      if (!platform::UserFolder::make(dir).isValid()) {
        // The refusal reason from writeRefusal is used when it gives one, else a generic message;
        // the exception leaves the handler before anything is copied.
        const QString refused = platform::writeRefusal(dir);
        throw std::runtime_error(
            (refused.isEmpty() ? QStringLiteral("Unable to create directory %1").arg(dir) : refused)
                .toStdString());
      }
    } else {
      // Declining to create the folder falls back to AnimFiles under the application data folder.
      dir = JoinPath(GetAppDataFolder(), QStringLiteral("AnimFiles"));
    }
  }
  // Until the user confirms here, nothing has been copied.
  if (!ConfirmYesNo(QStringLiteral("This procedure will copy the files you are using into ") + dir +
                    QStringLiteral(".  Would you like to proceed with this operation ?")))
    return;
  // A chosen folder whose name has no exact text form is reached through a
  // descriptor of it, so the files land in that folder and no other. It is
  // held by the writer's walk, each link on the way judged.
  QString target = dir;
  platform::UserFolder held;
  const QByteArray bytes = copyDirBytes();
  // This applies only while dir is still the field's text rather than the fallback, and that text
  // does not encode to the folder's real bytes, that is, while the field shows escapes.
  if (dir == txtCopyDir->text() && QFile::encodeName(dir) != bytes) {
    QString why;
    held = platform::UserFolder::openBytes(bytes, &why);
    if (!held.isValid()) {
      platform::Dialogs::instance().showMessage(
          QStringLiteral("An error occurred while copying your files.\r\n\r\n") + why);
      return;
    }
    // The copy goes through the descriptor's path, which names the held folder for as long as held
    // lives, here until the function returns.
    target = QStringLiteral("/proc/self/fd/%1").arg(held.descriptor());
  }
  try {
    // The copy uses the current settings, and the checkbox picks all files or the class files
    // only. The report names dir rather than target, so the user sees the folder's name.
    const animator::CopyResult r =
        animator::CopyAnimationFiles(m_animator->CurrentSettings(), target,
                                     chkCopyAllFiles->isChecked(), animator::ClassesFolder());
    platform::Dialogs::instance().showMessage(animator::CopyReport(r, dir));
  } catch (const std::exception& e) {
    // Any failure during the copy is reported in a message instead of being passed on.
    platform::Dialogs::instance().showMessage(
        QStringLiteral("An error occurred while copying your files.\r\n\r\n") +
        QString::fromStdString(e.what()));
  }
}

QByteArray TfrmCompile::copyDirBytes() const
{
  const QString text = txtCopyDir->text();
  // The field is unchanged since the last browse, so the browser's exact bytes are returned.
  if (!m_chosenDirBytes.isEmpty() && text == m_chosenDirText)
    return m_chosenDirBytes;
  // A chosen folder shown with escapes and then edited: the escapes are
  // still its bytes, not text to be taken literally.
  if (!m_chosenDirBytes.isEmpty() && m_chosenDirText != QFile::decodeName(m_chosenDirBytes))
    return platform::nameFromShown(text);
  // Otherwise the field's text is encoded by the local file-name encoding, which is also the case
  // when nothing was browsed.
  return QFile::encodeName(text);
}

void TfrmCompile::btnBrowseDirClick()
{
  const QByteArray path = copyDirBytes();
  // For "/home/u/anim/x" the cut falls at the last '/', so the browser opens at "/home/u/anim/".
  // With no separator at all it starts empty.
  const qsizetype cut = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  pFolder->SetFolderPathBytes(cut >= 0 ? path.left(cut + 1) : QByteArray());
  // When that start is not an existing directory, the browser opens at the application data
  // folder.
  if (!isFolder(pFolder->GetFolderPathBytes()))
    pFolder->SetFolderPath(GetAppDataFolder());
  if (!pFolder->Execute())
    return;
  // A virtual place with no folder on disk gives nothing to copy into.
  const QByteArray chosen = pFolder->GetFolderPathBytes();
  if (!isFolder(chosen))
    return;
  // The bytes and their shown text are stored together, so copyDirBytes can tell whether the field
  // has been edited since.
  m_chosenDirBytes = chosen;
  // Shown by the one rule for names: a byte that is not UTF-8 is not lost
  // in a replacement character that another folder's name gives as well.
  m_chosenDirText = platform::shownName(chosen);
  txtCopyDir->setText(m_chosenDirText);
}

void TfrmCompile::chkCopyAllFilesClick()
{
  // Only the label changes; the checkbox itself is read at copy time.
  lblCopyHeading->setText(chkCopyAllFiles->isChecked() ? QStringLiteral("Copy All Files To")
                                                       : QStringLiteral("Copy Class Files To"));
}
