#include "DragDrop.h"

#include "ShellMenu.h"
#include "core/ShellData.h"

#include <platform/Dialogs.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFile>
#include <QMimeData>
#include <QScrollBar>
#include <QWidget>

#include <sys/stat.h>
#include <unistd.h>

namespace shell {

namespace {
// Numbered names tried for a link before the drop gives up.
constexpr int kMaxLinkNumber = 9999;
} // namespace

unsigned keyStateFrom(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
  unsigned k = 0;
  if (buttons & Qt::LeftButton)
    k |= MK_LBUTTON;
  if (buttons & Qt::RightButton)
    k |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton)
    k |= MK_MBUTTON;
  if (modifiers & Qt::ShiftModifier)
    k |= MK_SHIFT;
  if (modifiers & Qt::ControlModifier)
    k |= MK_CONTROL;
  if (modifiers & Qt::AltModifier)
    k |= MK_ALT;
  return k;
}

unsigned effectsFrom(Qt::DropActions actions)
{
  unsigned e = 0;
  if (actions & Qt::CopyAction)
    e |= DROPEFFECT_COPY;
  if (actions & Qt::MoveAction)
    e |= DROPEFFECT_MOVE;
  if (actions & Qt::LinkAction)
    e |= DROPEFFECT_LINK;
  return e;
}

Qt::DropAction dropActionFrom(unsigned effect)
{
  if (effect & DROPEFFECT_MOVE)
    return Qt::MoveAction;
  if (effect & DROPEFFECT_COPY)
    return Qt::CopyAction;
  if (effect & DROPEFFECT_LINK)
    return Qt::LinkAction;
  return Qt::IgnoreAction;
}

Qt::DropActions dropActionsFrom(unsigned effects)
{
  Qt::DropActions a;
  if (effects & DROPEFFECT_COPY)
    a |= Qt::CopyAction;
  if (effects & DROPEFFECT_MOVE)
    a |= Qt::MoveAction;
  if (effects & DROPEFFECT_LINK)
    a |= Qt::LinkAction;
  return a;
}

unsigned DragButtonMask(Qt::MouseButton button)
{
  switch (button) {
  case Qt::RightButton:
    return MK_RBUTTON;
  case Qt::MiddleButton:
    return MK_MBUTTON;
  default:
    return MK_LBUTTON;
  }
}

HRESULT QueryContinueDrag(bool escapePressed, unsigned keyState, unsigned buttonMask)
{
  const unsigned buttons = MK_LBUTTON | MK_RBUTTON | MK_MBUTTON;
  if (escapePressed || (keyState & (buttons ^ buttonMask)))
    return DRAGDROP_S_CANCEL;
  return (keyState & buttonMask) ? S_OK : DRAGDROP_S_DROP;
}

unsigned AllowedDropEffects(const QMimeData* data)
{
  if (!data || !data->hasFormat(kMimeShellIdList))
    return DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;
  const auto cida = ReadIdListArrayBlock(data->data(kMimeShellIdList));
  if (!cida)
    return DROPEFFECT_NONE; // another program's broken list allows nothing
  ShellFolderPtr parent;
  PTCheck(PTBindToFolder(cida->parent, parent));
  // Items deleted since the drag began allow nothing and forbid nothing.
  std::uint32_t a = 7;
  PTCheck(presentAttributes(*parent, cida->items, a));
  return a & 7;
}

QPoint dragScrollDirection(QPoint p, QRect r)
{
  QPoint d;
  if (p.x() < 26)
    d.setX(-1);
  else if (p.x() > r.right() - 26)
    d.setX(1);
  if (p.y() < 20)
    d.setY(-1);
  else if (p.y() > r.bottom() - 20)
    d.setY(1);
  return d;
}

// ---- the shell's drop target on the file system ----

std::unique_ptr<ShellDropTarget> ShellDropTarget::forFolder(ShellFolderPtr folder)
{
  if (!folder || folder->fsPath().isEmpty())
    return nullptr;
  return std::unique_ptr<ShellDropTarget>(new ShellDropTarget(folder->fsPath(), false));
}

std::unique_ptr<ShellDropTarget> ShellDropTarget::forItem(ShellFolderPtr parent, const IdList& item)
{
  if (!parent)
    return nullptr;
  const QByteArray path = parent->itemPath(item);
  struct stat st;
  if (path.isEmpty() || stat(path.constData(), &st) != 0)
    return nullptr;
  if (S_ISDIR(st.st_mode))
    return std::unique_ptr<ShellDropTarget>(new ShellDropTarget(path, false));
  if (S_ISREG(st.st_mode) && path.endsWith(".desktop"))
    return std::unique_ptr<ShellDropTarget>(new ShellDropTarget(path, true));
  return nullptr;
}

std::unique_ptr<ShellDropTarget> PTDesktopDropTarget()
{
  return ShellDropTarget::forFolder(desktopFolder());
}

QList<QByteArray> ShellDropTarget::sources(const QMimeData* data) const
{
  QList<QByteArray> out;
  const auto items = readShellItems(data);
  if (!items)
    return out;
  for (const IdList& item : items->items) {
    const QByteArray p = PTIdListToPathBytes(PTConcatIdLists(items->parent, item));
    if (!p.isEmpty())
      out.append(p);
  }
  return out;
}

unsigned ShellDropTarget::chooseEffect(unsigned keyState, unsigned offered) const
{
  const QList<QByteArray> from = sources(m_data);
  if (from.isEmpty())
    return DROPEFFECT_NONE;
  if (m_program)
    return offered & DROPEFFECT_COPY; // a program is run with the items
  // Never into itself or into a folder inside a dragged one.
  if (targetInsideAny(m_path, from))
    return DROPEFFECT_NONE;
  unsigned wanted;
  if ((keyState & (MK_CONTROL | MK_SHIFT)) == (MK_CONTROL | MK_SHIFT) || (keyState & MK_ALT))
    wanted = DROPEFFECT_LINK;
  else if (keyState & MK_CONTROL)
    wanted = DROPEFFECT_COPY;
  else if (keyState & MK_SHIFT)
    wanted = DROPEFFECT_MOVE;
  else {
    // Within one file system a plain drag moves, across file systems it copies.
    struct stat a, b;
    const bool same = stat(m_path.constData(), &a) == 0 &&
                      stat(from.first().constData(), &b) == 0 && a.st_dev == b.st_dev;
    wanted = same ? DROPEFFECT_MOVE : DROPEFFECT_COPY;
  }
  if (offered & wanted)
    return wanted;
  for (unsigned e : {DROPEFFECT_COPY, DROPEFFECT_MOVE, DROPEFFECT_LINK})
    if (offered & e)
      return e;
  return DROPEFFECT_NONE;
}

namespace {
// Why the target last asked about refuses the drag, while that holds: a
// drag released there is cancelled by Qt without a drop, and says it then.
QString& lastRefusal()
{
  static QString text;
  return text;
}
} // namespace

QString ShellDropTarget::refusal(unsigned keyState) const
{
  if (m_program)
    return {};
  for (const QByteArray& source : sources(m_data))
    if (targetInsideAny(m_path, {source}))
      return QStringLiteral("Cannot %1 '%2': the destination folder is inside the source folder.")
          .arg((keyState & MK_CONTROL) && !(keyState & MK_SHIFT) ? QStringLiteral("copy")
                                                                 : QStringLiteral("move"),
               shownName(source));
  return {};
}

HRESULT ShellDropTarget::DragEnter(const QMimeData* data, unsigned keyState, QPoint,
                                   unsigned& effect)
{
  m_data = data;
  effect = chooseEffect(keyState, effect);
  lastRefusal() = effect == DROPEFFECT_NONE ? refusal(keyState) : QString();
  return S_OK;
}

HRESULT ShellDropTarget::DragOver(unsigned keyState, QPoint, unsigned& effect)
{
  effect = chooseEffect(keyState, effect);
  lastRefusal() = effect == DROPEFFECT_NONE ? refusal(keyState) : QString();
  return S_OK;
}

void ShellDropTarget::DragLeave()
{
  m_data = nullptr;
}

HRESULT ShellDropTarget::Drop(const QMimeData* data, unsigned keyState, QPoint screenPoint,
                              unsigned& effect)
{
  m_data = data;
  const unsigned offered = effect;
  unsigned chosen = chooseEffect(keyState, offered);
  const QList<QByteArray> from = sources(data);
  m_data = nullptr;
  effect = DROPEFFECT_NONE; // only what is done is reported
  lastRefusal().clear();
  if (chosen == DROPEFFECT_NONE) {
    // A refused drop into a dragged folder says why, as a paste does.
    m_data = data;
    const QString why = refusal(keyState);
    m_data = nullptr;
    if (!why.isEmpty())
      platform::Dialogs::instance().showMessage(why);
  }
  // Entries of a plain URL list that name no file here are said, not lost
  // without a word (a list of only those drops nothing).
  const QStringList leftOut = leftOutEntries(data);
  if (from.isEmpty())
    sayPasteMessages(leftOut);
  if (chosen == DROPEFFECT_NONE || from.isEmpty())
    return S_OK;
  if ((keyState & MK_RBUTTON) && !m_program) {
    // The right button: the user chooses.
    QList<ShellMenuItem> items;
    int id = kShellFirstId;
    const std::pair<unsigned, const char*> choices[] = {{DROPEFFECT_MOVE, "&Move Here"},
                                                        {DROPEFFECT_COPY, "&Copy Here"},
                                                        {DROPEFFECT_LINK, "Create &Link Here"}};
    QList<unsigned> effects;
    for (const auto& [e, caption] : choices)
      if (offered & e) {
        ShellMenuItem item;
        item.id = id++;
        item.caption = QString::fromLatin1(caption);
        item.isDefault = e == chosen;
        items.append(item);
        effects.append(e);
      }
    ShellMenuItem sep;
    sep.separator = true;
    ShellMenuItem cancel;
    cancel.id = 0;
    cancel.caption = QStringLiteral("Cancel");
    items << sep << cancel;
    const int answer = MenuRunner::instance().run(items, {}, screenPoint, {}, nullptr);
    if (answer < kShellFirstId || answer - kShellFirstId >= effects.size())
      return S_OK;
    chosen = effects[answer - kShellFirstId];
  }
  QStringList errors = leftOut;
  HRESULT hr = S_OK;
  if (m_program) {
    QStringList paths;
    for (const QByteArray& s : from)
      paths.append(QFile::decodeName(s));
    hr = runDesktopEntry(m_path, paths);
  } else if (chosen == DROPEFFECT_LINK) {
    for (const QByteArray& s : from) {
      const QByteArray name = s.mid(s.lastIndexOf('/') + 1);
      // The link itself claims its name (a name taken answers EEXIST, and
      // the next number is tried); any other failure ends the search. The
      // folder is reached by the writer's walk, every link on the way
      // judged by the one rule.
      QByteArray dest = m_path + '/' + name;
      struct stat st;
      const bool folder = stat(s.constData(), &st) == 0 && S_ISDIR(st.st_mode);
      int failure = 0;
      for (int n = 2;; ++n) {
        const NewEntry entry = placeNewEntry(m_path, dest.mid(m_path.size() + 1));
        if (!entry.taken && entry.place.dir < 0) {
          errors.append(writeRefusal(entry.place.result, dest));
          hr = refusalCode(entry.place.result);
          failure = 0; // said above
          break;
        }
        failure = platform::makeLinkAt(entry, s);
        if (failure == 0)
          break;
        if (failure != EEXIST || n > kMaxLinkNumber)
          break;
        dest = m_path + '/' + numberedName(name, n, folder);
      }
      if (failure != 0) {
        hr = hresultFromErrno(failure);
        errors.append(QStringLiteral("'%1': %2").arg(shownName(dest), sysErrorMessage(hr)));
      }
    }
  } else {
    hr = copyItemsInto(from, m_path, chosen == DROPEFFECT_MOVE, &errors);
  }
  sayPasteMessages(errors);
  if (Succeeded(hr))
    effect = chosen;
  return hr;
}

void showDropError(const std::exception& e)
{
  platform::Dialogs::instance().showMessage(QString::fromStdString(e.what()));
}

void handleDragEnter(QAbstractScrollArea* view, QDragEnterEvent* event, bool acceptsDrops,
                     const DropEnterHandler& enter)
{
  if (!acceptsDrops) {
    event->ignore();
    return;
  }
  unsigned effect = effectsFrom(event->possibleActions());
  guardedDropCall(effect, [&] {
    return enter(event->mimeData(), keyStateFrom(event->buttons(), event->modifiers()),
                 view->viewport()->mapToGlobal(event->position().toPoint()), effect);
  });
  // Entered either way, so moves over other items keep coming.
  event->setDropAction(dropActionFrom(effect));
  event->accept();
}

void handleDragMove(QAbstractScrollArea* view, QDragMoveEvent* event, const DropOverHandler& over)
{
  lastRefusal().clear(); // a place with no target refuses without a reason
  unsigned effect = effectsFrom(event->possibleActions());
  guardedDropCall(effect, [&] {
    return over(keyStateFrom(event->buttons(), event->modifiers()),
                view->viewport()->mapToGlobal(event->position().toPoint()), effect);
  });
  const Qt::DropAction action = dropActionFrom(effect & ~DROPEFFECT_SCROLL);
  event->setDropAction(action);
  if (action == Qt::IgnoreAction)
    event->ignore();
  else
    event->accept();
}

void handleDrop(QAbstractScrollArea* view, QDropEvent* event, const DropEnterHandler& drop)
{
  unsigned effect = effectsFrom(event->possibleActions());
  guardedDropCall(effect, [&] {
    return drop(event->mimeData(), keyStateFrom(event->buttons(), event->modifiers()),
                view->viewport()->mapToGlobal(event->position().toPoint()), effect);
  });
  event->setDropAction(dropActionFrom(effect));
  if (effect == DROPEFFECT_NONE)
    event->ignore(); // no action is reported for a drop that did nothing
  else
    event->accept();
}

void handleDragLeave(QWidget* view)
{
  // Leaving with every button up and the cursor still over the view is
  // Qt's cancel of a release over a place that refused: say why once the
  // drag has ended.
  const QString why = std::exchange(lastRefusal(), QString());
  if (why.isEmpty() || QGuiApplication::mouseButtons() != Qt::NoButton ||
      !view->rect().contains(view->mapFromGlobal(QCursor::pos())))
    return;
  QMetaObject::invokeMethod(
      qApp, [why] { platform::Dialogs::instance().showMessage(why); }, Qt::QueuedConnection);
}

void dragScrollStep(QAbstractScrollArea* view, QPoint clientPoint)
{
  const QPoint d = dragScrollDirection(clientPoint, view->viewport()->rect());
  auto step = [](QScrollBar* bar, int dir) {
    if (dir && bar->maximum() > bar->minimum())
      bar->triggerAction(dir < 0 ? QAbstractSlider::SliderSingleStepSub
                                 : QAbstractSlider::SliderSingleStepAdd);
  };
  step(view->horizontalScrollBar(), d.x());
  step(view->verticalScrollBar(), d.y());
}

// ---- the drag runner ----

namespace {
class QtDragRunner : public DragRunner {
public:
  Qt::DropAction run(QWidget* source, QMimeData* data, Qt::DropActions allowed,
                     Qt::MouseButton) override
  {
    auto* drag = new QDrag(source);
    drag->setMimeData(data);
    return drag->exec(allowed);
  }
};

std::shared_ptr<DragRunner>& dragSlot()
{
  static std::shared_ptr<DragRunner> slot;
  return slot;
}
} // namespace

DragRunner& DragRunner::instance()
{
  static QtDragRunner real;
  return dragSlot() ? *dragSlot() : static_cast<DragRunner&>(real);
}

void DragRunner::setInstance(std::shared_ptr<DragRunner> runner)
{
  dragSlot() = std::move(runner);
}

} // namespace shell
