/*
 * Gives the program one replaceable set of user dialogs. instance() creates a QtDialogs on first
 * use unless setInstance installed another, such as RecordingDialogs. QtDialogs turns system-style
 * button, icon and filter descriptions into Qt message boxes, input boxes, list boxes, file and
 * folder choosers and popup menus. Long unbroken runs in message text get invisible breaks, and a
 * guard object keeps those breaks out of anything copied from the box. RecordingDialogs shows
 * nothing: it records each call in order and answers from a queue, falling back to a neutral
 * answer when the queue is empty.
 */
#include "platform/Dialogs.h"

#include "platform/Application.h"
#include "platform/ShownText.h"

#include <QAbstractButton>
#include <QAbstractFileIconProvider>
#include <QBoxLayout>
#include <QClipboard>
#include <QCoreApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace platform {

namespace {

// A function-local static, so the holder exists before first use; it stays empty until instance()
// or setInstance() fills it.
std::shared_ptr<Dialogs>& current()
{
  static std::shared_ptr<Dialogs> dialogs;
  return dialogs;
}

// The Application's title when one exists, else the Qt application name.
QString appTitle()
{
  if (auto* app = Application::instance())
    return app->title();
  return QCoreApplication::applicationName();
}

// With no parent given, the active window is used; when that is null too, the dialog is top-level.
QWidget* dialogParent(QWidget* parent)
{
  return parent ? parent : QApplication::activeWindow();
}

// Opens the dialog in the given folder; a path naming a file opens its
// folder with that file filled in.
void placeDialog(QFileDialog& dialog, const QString& folder)
{
  // An empty folder leaves the dialog's own starting directory.
  if (folder.isEmpty())
    return;
  const QFileInfo info(folder);
  // A trailing slash counts as a folder even if it does not exist yet. Any other path is split:
  // "/tmp/a.txt" opens /tmp with a.txt filled in.
  if (info.isDir() || folder.endsWith('/')) {
    dialog.setDirectory(folder);
  } else {
    dialog.setDirectory(info.absolutePath());
    dialog.selectFile(info.fileName());
  }
}

// An empty converted filter sets no name filter, leaving the dialog's default.
void prepareFileDialog(QFileDialog& dialog, const QString& folder, const QString& filter)
{
  placeDialog(dialog, folder);
  const QString qtFilter = qtFilterFromSystemFilter(filter);
  if (!qtFilter.isEmpty())
    dialog.setNameFilter(qtFilter);
  // The descriptions already say which files they show.
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
}

// One row per button: its system flag bit, the Qt button shown for it, and the result code
// returned.
struct ButtonMap {
  unsigned system;
  QMessageBox::StandardButton qt;
  int result;
};

// Row order matters: RecordingDialogs takes the first row whose flag is set as its neutral answer.
const ButtonMap kDlgButtons[] = {
    {mbYes, QMessageBox::Yes, mrYes},
    {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},
    {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},
    {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},
};

} // namespace

// Creates a QtDialogs lazily, so after setInstance(nullptr) the next call makes a fresh one. The
// reference stays valid until setInstance replaces the instance.
Dialogs& Dialogs::instance()
{
  auto& dialogs = current();
  if (!dialogs)
    dialogs = std::make_shared<QtDialogs>();
  return *dialogs;
}

void Dialogs::setInstance(std::shared_ptr<Dialogs> dialogs)
{
  current() = std::move(dialogs);
}

// Custom, and any value not listed here, falls through to the application title.
QString messageDlgCaption(MsgDlgType type)
{
  switch (type) {
  case MsgDlgType::Warning:
    return QStringLiteral("Warning");
  case MsgDlgType::Error:
    return QStringLiteral("Error");
  case MsgDlgType::Information:
    return QStringLiteral("Information");
  case MsgDlgType::Confirmation:
    return QStringLiteral("Confirm");
  case MsgDlgType::Custom:
    break;
  }
  return appTitle();
}

QString qtFilterFromSystemFilter(const QString& filter)
{
  const QStringList parts = filter.split('|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString description = parts[i].trimmed();
    // SkipEmptyParts, trimming and removeAll together drop blank patterns such as those in "*.a;
    // ;".
    QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
    for (QString& p : patterns)
      p = p.trimmed();
    patterns.removeAll(QString());
    if (patterns.isEmpty())
      continue;
    const QString joined = patterns.join(' ');
    filters << (description.isEmpty() ? joined : description) + QStringLiteral(" (") + joined +
                   QLatin1Char(')');
  }
  return filters.join(QStringLiteral(";;"));
}

// ---------------------------------------------------------------------------
// Qt dialogs

namespace {

// A message box wraps its text only where a word ends, and cuts off a word
// wider than itself, such as a long file name with its extension and the
// reason after it. Runs of more than 40 characters without a blank may break
// (invisibly) after every 20th character.
QString breakableRuns(const QString& text)
{
  // run is 0 at the start of a word, -1 inside a short one, and otherwise the count of characters
  // already passed. For a 45-character word, the breaks go before its 21st and 41st characters.
  constexpr int kLongRun = 40, kPiece = 20;
  QString shown;
  shown.reserve(text.size());
  int run = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c.isSpace()) {
      run = 0;
    } else if (run == 0) {
      // The length of the run that starts here.
      qsizetype end = i;
      while (end < text.size() && !text.at(end).isSpace())
        ++end;
      // Strictly more than kLongRun: a run of exactly 40 characters stays whole.
      run = end - i > kLongRun ? 1 : -1;
    } else if (run > 0 && run++ % kPiece == 0) {
      // U+200B, a zero-width space: a line may break here, but nothing is drawn.
      shown += QChar(0x200B);
    }
    shown += c;
  }
  return shown;
}

// The invisible breaks are for the eye only: while a box that shows them is
// open, a copy of its text (Ctrl+C, or a selection made with the mouse)
// goes to the clipboard without them, so a name pasted elsewhere is the
// file's real name. Ctrl+C copies the whole text, as the system's own boxes
// do, wherever the focus is in the box.
class BreaksLeftOutOfCopies : public QObject {
public:
  // m_text is the text as given, without breaks. While this object lives, every clipboard change
  // holding U+200B is rewritten without it. The rewrite fires changed again, but the new text has
  // no breaks, so it stops there.
  BreaksLeftOutOfCopies(QMessageBox& box, const QString& text) : m_box(box), m_text(text)
  {
    // Keys the focused button leaves alone come on to the box.
    box.installEventFilter(this);
    QClipboard* clipboard = QGuiApplication::clipboard();
    m_connection = QObject::connect(
        clipboard, &QClipboard::changed, clipboard, [clipboard](QClipboard::Mode mode) {
          const QString text = clipboard->text(mode);
          if (text.contains(QChar(0x200B)))
            clipboard->setText(QString(text).remove(QChar(0x200B)), mode);
        });
  }
  // Declared after the box in every caller, so it is destroyed first and never filters a box that
  // is gone.
  ~BreaksLeftOutOfCopies() override
  {
    m_box.removeEventFilter(this);
    QObject::disconnect(m_connection);
  }
  BreaksLeftOutOfCopies(const BreaksLeftOutOfCopies&) = delete;
  BreaksLeftOutOfCopies& operator=(const BreaksLeftOutOfCopies&) = delete;

protected:
  // A copy key reaching the box puts the whole original text on the clipboard and consumes the
  // key; every other event passes through.
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (watched == &m_box && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
      QGuiApplication::clipboard()->setText(m_text);
      return true;
    }
    return false;
  }

private:
  // A reference: this object must not outlive the box it watches.
  QMessageBox& m_box;
  QString m_text;
  QMetaObject::Connection m_connection;
};

QMessageBox::Icon iconOf(MsgDlgType type)
{
  switch (type) {
  case MsgDlgType::Warning:
    return QMessageBox::Warning;
  case MsgDlgType::Error:
    return QMessageBox::Critical;
  case MsgDlgType::Information:
    return QMessageBox::Information;
  case MsgDlgType::Confirmation:
    return QMessageBox::Question;
  case MsgDlgType::Custom:
    break;
  }
  return QMessageBox::NoIcon;
}

} // namespace

void QtDialogs::showMessage(const QString& text)
{
  // The text is shown as given, without invisible breaks.
  QMessageBox box(QMessageBox::NoIcon, appTitle(), text, QMessageBox::Ok, dialogParent(nullptr));
  const BreaksLeftOutOfCopies copies(box, text);
  box.exec();
}

int QtDialogs::messageDlg(const QString& text, MsgDlgType type, MsgDlgButtons buttons)
{
  const QMessageBox::Icon icon = iconOf(type);
  // The box shows the broken text, while the copy guard gets the original.
  QMessageBox box(icon, messageDlgCaption(type), breakableRuns(text), QMessageBox::NoButton,
                  dialogParent(nullptr));
  // Only flags listed in kDlgButtons count. When none is set, the box still gets OK, so it can be
  // closed.
  QMessageBox::StandardButtons qtButtons;
  for (const ButtonMap& b : kDlgButtons)
    if (buttons & b.system)
      qtButtons |= b.qt;
  if (!qtButtons)
    qtButtons = QMessageBox::Ok;
  box.setStandardButtons(qtButtons);
  // Escape answers Cancel when there is one, else No, else the only button.
  if (buttons & mbCancel)
    box.setEscapeButton(QMessageBox::Cancel);
  else if (buttons & mbNo)
    box.setEscapeButton(QMessageBox::No);
  const BreaksLeftOutOfCopies copies(box, text);
  // exec() returns the standard button that was clicked. A value not in the table gives mrCancel.
  const int chosen = box.exec();
  for (const ButtonMap& b : kDlgButtons)
    if (chosen == b.qt)
      return b.result;
  return mrCancel;
}

// Win32-style flags: the low nibble picks the buttons and the next nibble picks the icon. Unknown
// values give OK alone and no icon.
int QtDialogs::messageBox(const QString& text, const QString& caption, unsigned flags)
{
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (flags & 0xF0) {
  case MB_ICONERROR:
    icon = QMessageBox::Critical;
    break;
  case MB_ICONQUESTION:
    icon = QMessageBox::Question;
    break;
  case MB_ICONWARNING:
    icon = QMessageBox::Warning;
    break;
  case MB_ICONINFORMATION:
    icon = QMessageBox::Information;
    break;
  default:
    break;
  }
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  switch (flags & 0x0F) {
  case MB_OKCANCEL:
    buttons = QMessageBox::Ok | QMessageBox::Cancel;
    break;
  case MB_YESNOCANCEL:
    buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    break;
  case MB_YESNO:
    buttons = QMessageBox::Yes | QMessageBox::No;
    break;
  default:
    break;
  }
  QMessageBox box(icon, caption, breakableRuns(text), buttons, dialogParent(nullptr));
  const BreaksLeftOutOfCopies copies(box, text);
  // Each clicked button maps back to its ID code.
  switch (box.exec()) {
  case QMessageBox::Yes:
    return IDYES;
  case QMessageBox::No:
    return IDNO;
  case QMessageBox::Cancel:
    return IDCANCEL;
  case QMessageBox::Ok:
    return IDOK;
  default: // closed by the window manager
    // A box closed without a button counts as Cancel when Cancel was offered, else as OK.
    return (buttons & QMessageBox::Cancel) ? IDCANCEL : IDOK;
  }
}

// value is changed only when the user confirms; on cancel it keeps what the caller passed in.
bool QtDialogs::inputQuery(const QString& caption, const QString& prompt, QString& value)
{
  bool ok = false;
  const QString answer =
      QInputDialog::getText(dialogParent(nullptr), caption, prompt, QLineEdit::Normal, value, &ok);
  if (ok)
    value = answer;
  return ok;
}

void QtDialogs::listMessage(const QString& text, const QStringList& items, MsgDlgType type)
{
  QWidget* parent = dialogParent(nullptr);
  QDialog box(parent);
  box.setWindowTitle(messageDlgCaption(type));
  auto* layout = new QVBoxLayout(&box);
  auto* top = new QHBoxLayout;
  layout->addLayout(top);
  // kinds[icon - 1] relies on Qt's numbering: Information 1, Warning 2, Critical 3, Question 4.
  // The condition excludes NoIcon (0).
  if (const QMessageBox::Icon icon = iconOf(type); icon != QMessageBox::NoIcon) {
    const QStyle::StandardPixmap kinds[] = {
        QStyle::SP_MessageBoxInformation, QStyle::SP_MessageBoxWarning,
        QStyle::SP_MessageBoxCritical, QStyle::SP_MessageBoxQuestion};
    const int side = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
    auto* picture = new QLabel;
    picture->setPixmap(box.style()->standardIcon(kinds[icon - 1]).pixmap(side, side));
    picture->setAlignment(Qt::AlignTop);
    top->addWidget(picture);
  }
  auto* sentence = new QLabel(text);
  // Plain text, so markup characters in the message show literally.
  sentence->setTextFormat(Qt::PlainText);
  sentence->setWordWrap(true);
  top->addWidget(sentence, 1);
  auto* list = new QListWidget;
  list->setUniformItemSizes(true); // a long list is laid out at once
  for (const QString& item : items)
    list->addItem(shownText(item));
  layout->addWidget(list, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  layout->addWidget(buttons);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  ok->setDefault(true);
  ok->setFocus();

  // As tall as the list needs, but within the screen with the window's
  // frame, so that OK is never below its edge: the list scrolls instead.
  QScreen* screen = parent ? parent->screen() : QGuiApplication::screenAt(QCursor::pos());
  // When neither the parent nor the cursor position gives a screen, the primary screen is used.
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  const QRect room = screen->availableGeometry();
  // An estimate of the window frame: two side borders across, plus a title bar and the borders
  // down.
  const int frameWidth = 2 * box.style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
  const int frameHeight = box.style()->pixelMetric(QStyle::PM_TitleBarHeight) + frameWidth;
  const QSize most(room.width() - frameWidth, room.height() - frameHeight);
  box.setMaximumSize(most);
  // Uniform rows, so the first row's height times the count is the height of every row.
  const int rows = list->count() ? list->sizeHintForRow(0) * list->count() : 0;
  // The widest item, plus room for the scroll bar and the list's frame on both sides.
  const int listWidth = (list->count() ? list->sizeHintForColumn(0) : 0) +
                        list->verticalScrollBar()->sizeHint().width() + 2 * list->frameWidth();
  const QSize hint = box.sizeHint();
  // chrome is the dialog's height apart from the list. Adding every row and the list frame gives a
  // height that shows all items, and it is clamped to the screen.
  const int chrome = hint.height() - list->sizeHint().height();
  const QSize size(
      std::min(std::max(hint.width(), listWidth + 2 * layout->contentsMargins().left()),
               most.width()),
      std::min(chrome + rows + 2 * list->frameWidth(), most.height()));
  box.resize(size);
  // The window with its estimated frame is centred on the parent or the screen, then clamped into
  // the free area. size never exceeds most, so each clamp's lower bound is never above its upper
  // one.
  QRect frame(QPoint(), size + QSize(frameWidth, frameHeight));
  frame.moveCenter(parent ? parent->frameGeometry().center() : room.center());
  frame.moveLeft(std::clamp(frame.left(), room.left(), room.right() + 1 - frame.width()));
  frame.moveTop(std::clamp(frame.top(), room.top(), room.bottom() + 1 - frame.height()));
  box.move(frame.topLeft());
  box.exec();
}

QString QtDialogs::openFileName(QWidget* parent, const QString& title, const QString& folder,
                                const QString& filter)
{
  QFileDialog dialog(dialogParent(parent), title);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  prepareFileDialog(dialog, folder, filter);
  // Cancel, or an accept with nothing selected, gives an empty string.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return QString();
  return dialog.selectedFiles().constFirst();
}

QStringList QtDialogs::openFileNames(QWidget* parent, const QString& title, const QString& folder,
                                     const QString& filter)
{
  QFileDialog dialog(dialogParent(parent), title);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  prepareFileDialog(dialog, folder, filter);
  // Cancel gives an empty list.
  if (dialog.exec() != QDialog::Accepted)
    return QStringList();
  return dialog.selectedFiles();
}

QString QtDialogs::saveFileName(QWidget* parent, const QString& title, const QString& folder,
                                const QString& filter, const QString& defaultExt,
                                const SaveOptions& options)
{
  QFileDialog dialog(dialogParent(parent), title);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  // overwritePrompt false turns off the dialog's overwrite confirmation.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !options.overwritePrompt);
  prepareFileDialog(dialog, folder, filter);
  const QStringList qtFilters = dialog.nameFilters();
  // filterIndex is 1-based, as in system dialogs: 2 selects the second filter. Out-of-range values
  // are ignored.
  if (options.filterIndex && *options.filterIndex >= 1 && *options.filterIndex <= qtFilters.size())
    dialog.selectNameFilter(qtFilters.at(*options.filterIndex - 1));
  // ".txt" and "txt" both become the suffix "txt".
  QString suffix = defaultExt;
  if (suffix.startsWith('.'))
    suffix.remove(0, 1);
  if (!suffix.isEmpty())
    dialog.setDefaultSuffix(suffix);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return QString();
  // The index is written back, 1-based, only after accept, and only when the chosen filter is
  // found.
  if (options.filterIndex) {
    const int chosen = qtFilters.indexOf(dialog.selectedNameFilter());
    if (chosen >= 0)
      *options.filterIndex = chosen + 1;
  }
  return dialog.selectedFiles().constFirst();
}

namespace {

// Icons and types told from what a folder entry is, never from a file's
// bytes: the chooser opens no file (nor one through another user's link).
class PlainIcons : public QAbstractFileIconProvider {
public:
  // Forwards to the base class, so that the IconType overload stays visible beside the QFileInfo
  // overload that calls it.
  QIcon icon(IconType type) const override { return QAbstractFileIconProvider::icon(type); }
  QIcon icon(const QFileInfo& info) const override { return icon(info.isDir() ? Folder : File); }
  QString type(const QFileInfo& info) const override
  {
    return info.isDir() ? QFileDialog::tr("Folder") : QFileDialog::tr("File");
  }
};

// A folder chooser whose answer is what was typed in its name field, as
// typed (relative to the folder shown), or else the folder picked.
class FolderDialog : public QFileDialog {
public:
  using QFileDialog::QFileDialog;
  // Left empty when the dialog's own selection applies.
  QString answer;

  void accept() override
  {
    // Finds the name field by its Qt object name. Without it, typed stays empty and the base
    // behaviour is used.
    const auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QString typed = edit ? edit->text().trimmed() : QString();
    // Several names picked in the list are quoted: the dialog's own answer.
    if (typed.isEmpty() || typed == QLatin1String("..") || typed.contains(QLatin1Char('"'))) {
      // For "..", the base accept may only change folder without closing; result() is then not
      // Accepted and answer is cleared.
      QFileDialog::accept(); // picked, or ".." to go up
      answer = result() == Accepted ? selectedFiles().value(0) : QString();
      return;
    }
    // Only "~" and "~/…" are expanded to the home folder; "~user" is taken literally.
    if (typed == QLatin1String("~") || typed.startsWith(QLatin1String("~/")))
      typed = QDir::homePath() + typed.mid(1);
    // Relative names are resolved against the folder shown, and absolute ones stay as they are.
    // cleanPath folds "..": in /home/a, "b/../c" becomes /home/a/c. The folder need not exist.
    answer = QDir::cleanPath(directory().absoluteFilePath(QDir::fromNativeSeparators(typed)));
    done(Accepted);
  }
};

} // namespace

QString QtDialogs::existingFolder(QWidget* parent, const QString& title, const QString& folder)
{
  FolderDialog dialog(dialogParent(parent), title, folder);
  dialog.setFileMode(QFileDialog::Directory);
  // Qt's own dialog is required: the accept() override and the icon provider act only on it.
  dialog.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks |
                    QFileDialog::DontUseNativeDialog | QFileDialog::DontUseCustomDirectoryIcons);
  PlainIcons icons;
  dialog.setIconProvider(&icons);
  if (dialog.exec() != QDialog::Accepted)
    return QString();
  // When nothing was typed, the folder picked in the list is returned.
  return dialog.answer.isEmpty() ? dialog.selectedFiles().value(0) : dialog.answer;
}

int QtDialogs::popupMenu(const QStringList& items, const QPoint& globalPos)
{
  QMenu menu;
  QList<QAction*> actions;
  for (const QString& item : items) {
    // "-" is a separator, as in the tools' menus.
    QAction* action = item == QLatin1String("-") ? menu.addSeparator() : menu.addAction(item);
    actions << action;
  }
  QAction* chosen = menu.exec(globalPos);
  // -1 when the menu is dismissed.
  return chosen ? int(actions.indexOf(chosen)) : -1;
}

// ---------------------------------------------------------------------------
// Recording fake

QVariant RecordingDialogs::next(const QVariant& fallback)
{
  // Answers are used first in, first out; once the queue is empty, every call gets its fallback.
  if (answers.empty())
    return fallback;
  QVariant answer = answers.front();
  answers.pop_front();
  return answer;
}

QStringList RecordingDialogs::texts() const
{
  QStringList result;
  for (const Call& call : calls)
    result << call.text;
  return result;
}

// Returns a reference into calls, so callers fill in the extra fields at once, before anything is
// recorded again.
RecordingDialogs::Call& RecordingDialogs::record(const QString& kind, const QString& text,
                                                 const QString& caption)
{
  Call call;
  call.kind = kind;
  call.text = text;
  call.caption = caption;
  calls << call;
  return calls.last();
}

void RecordingDialogs::showMessage(const QString& text)
{
  record(QStringLiteral("showMessage"), text, appTitle());
}

int RecordingDialogs::messageDlg(const QString& text, MsgDlgType type, MsgDlgButtons buttons)
{
  Call& call = record(QStringLiteral("messageDlg"), text, messageDlgCaption(type));
  call.type = int(type);
  call.flags = buttons;
  // The neutral answer is OK when offered, else Yes, else the first table row whose flag is set.
  // With no buttons at all, it is mrOk.
  int neutral = mrOk;
  if (buttons & mbOK)
    neutral = mrOk;
  else if (buttons & mbYes)
    neutral = mrYes;
  else
    for (const ButtonMap& b : kDlgButtons)
      if (buttons & b.system) {
        neutral = b.result;
        break;
      }
  return next(neutral).toInt();
}

int RecordingDialogs::messageBox(const QString& text, const QString& caption, unsigned flags)
{
  record(QStringLiteral("messageBox"), text, caption).flags = flags;
  const unsigned buttons = flags & 0x0F;
  // Yes for the yes/no layouts, OK for every other.
  const int neutral = (buttons == MB_YESNO || buttons == MB_YESNOCANCEL) ? IDYES : IDOK;
  return next(neutral).toInt();
}

bool RecordingDialogs::inputQuery(const QString& caption, const QString& prompt, QString& value)
{
  // The prompt is recorded as the text, along with the value passed in.
  record(QStringLiteral("inputQuery"), prompt, caption).value = value;
  // A queued string is typed in and confirmed; a queued false (or any other
  // non-string) cancels; nothing queued confirms the default.
  const QVariant answer = next(QVariant(true));
  if (answer.typeId() == QMetaType::QString) {
    value = answer.toString();
    return true;
  }
  // A queued true confirms and leaves value as it was.
  return answer.typeId() == QMetaType::Bool && answer.toBool();
}

void RecordingDialogs::listMessage(const QString& text, const QStringList& items, MsgDlgType type)
{
  Call& call = record(QStringLiteral("listMessage"), text, messageDlgCaption(type));
  call.type = int(type);
  call.items = items;
  next(QVariant()); // only OK: a queued answer is used up all the same
}

RecordingDialogs::Call& RecordingDialogs::recordFileDialog(const QString& kind,
                                                           const QString& title,
                                                           const QString& folder,
                                                           const QString& filter)
{
  // File dialogs record their title as the text and leave the caption empty.
  Call& call = record(kind, title, QString());
  call.folder = folder;
  call.filter = filter;
  return call;
}

QString RecordingDialogs::openFileName(QWidget*, const QString& title, const QString& folder,
                                       const QString& filter)
{
  recordFileDialog(QStringLiteral("openFileName"), title, folder, filter);
  return next(QString()).toString();
}

QStringList RecordingDialogs::openFileNames(QWidget*, const QString& title, const QString& folder,
                                            const QString& filter)
{
  recordFileDialog(QStringLiteral("openFileNames"), title, folder, filter);
  const QVariant answer = next(QStringList());
  // A queued string stands for one chosen file; an empty string means the dialog was cancelled.
  if (answer.typeId() == QMetaType::QString)
    return answer.toString().isEmpty() ? QStringList() : QStringList{answer.toString()};
  return answer.toStringList();
}

QString RecordingDialogs::saveFileName(QWidget*, const QString& title, const QString& folder,
                                       const QString& filter, const QString& defaultExt,
                                       const SaveOptions& options)
{
  Call& call = recordFileDialog(QStringLiteral("saveFileName"), title, folder, filter);
  call.defaultExt = defaultExt;
  call.overwritePrompt = options.overwritePrompt;
  call.filterIndex = options.filterIndex ? *options.filterIndex : 0;
  const QVariant answer = next(QString());
  // A queued [name, index] list also writes the filter index back. A plain string leaves the index
  // untouched.
  if (answer.typeId() == QMetaType::QVariantList) {
    const QVariantList pair = answer.toList();
    if (options.filterIndex && pair.size() > 1)
      *options.filterIndex = pair.at(1).toInt();
    return pair.isEmpty() ? QString() : pair.at(0).toString();
  }
  return answer.toString();
}

QString RecordingDialogs::existingFolder(QWidget*, const QString& title, const QString& folder)
{
  recordFileDialog(QStringLiteral("existingFolder"), title, folder, QString());
  return next(QString()).toString();
}

int RecordingDialogs::popupMenu(const QStringList& items, const QPoint& globalPos)
{
  Call& call = record(QStringLiteral("popupMenu"), QString(), QString());
  call.items = items;
  call.pos = globalPos;
  // The fallback -1 is a dismissed menu.
  return next(-1).toInt();
}

} // namespace platform
