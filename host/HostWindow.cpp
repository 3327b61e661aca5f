#include "HostWindow.h"

#include "EditorBuffer.h"
#include "HostDocument.h"
#include "HostService.h"
#include "PageView.h"
#include "Recovery.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QProcess>
#include <QStatusBar>
#include <QTextStream>
#include <QVBoxLayout>

namespace {

struct Tool {
  const char* caption;
  const char* program;
};

const Tool tools[] = {
    {"&Animator", "animcraft"}, {"&Buttonsmith", "Buttonsmith"}, {"&Slimwell", "slimwell_wizard"},
    {"Sc&riptery", "jsk"},      {"C&hannelwise", "push"},
};

const QString htmlFilter = QStringLiteral("HTML pages (*.htm *.html);;All files (*)");

} // namespace

HostWindow::HostWindow(const QString& toolsFolder)
    : m_toolsFolder(toolsFolder.isEmpty() ? QCoreApplication::applicationDirPath() : toolsFolder)
{
  auto buffer = std::make_unique<EditorBuffer>();
  m_buffer = buffer.get();
  m_editor = new PageView(m_buffer, this);
  setCentralWidget(m_editor);
  m_doc = new HostDocument(std::move(buffer), this);
  connect(m_doc, &HostDocument::pathChanged, this, &HostWindow::updateTitle);
  connect(m_doc, &HostDocument::notice, this,
          [this](const QString& text) { statusBar()->showMessage(text); });
  connect(m_doc, &HostDocument::changed, this, [this] {
    ++m_changes;
    updateTitle();
  });
  connect(m_buffer, &EditorBuffer::modificationChanged, this,
          [this](bool modified) { setWindowModified(modified); });
  buildMenus();
  updateTitle();
  resize(800, 600);
}

void HostWindow::setService(HostService* service)
{
  m_service = service;
  // A tool's new document asks about the user's changes as File New does.
  service->setDropQuestion([this] { return maybeSave(); });
  connect(service, &HostService::notice, this,
          [this](const QString& text) { statusBar()->showMessage(text, 10000); });
  connect(service, &HostService::raiseRequested, this, [this] {
    if (isMinimized())
      showNormal();
    raise();
    activateWindow();
  });
}

void HostWindow::buildMenus()
{
  QMenu* file = menuBar()->addMenu(tr("&File"));
  file->addAction(tr("&New"), QKeySequence::New, this, [this] {
    if (maybeSave())
      m_doc->newDocument();
  });
  file->addAction(tr("&Open..."), QKeySequence::Open, this, [this] { openDocument(); });
  file->addAction(tr("&Save"), QKeySequence::Save, this, [this] { saveDocument(); });
  file->addAction(tr("Save &As..."), QKeySequence::SaveAs, this, [this] { saveDocumentAs(); });
  file->addAction(tr("&Close"), QKeySequence::Close, this, [this] {
    if (maybeSave())
      m_doc->close();
  });
  file->addSeparator();
  file->addAction(tr("E&xit"), QKeySequence::Quit, this, &QWidget::close);

  QMenu* menu = menuBar()->addMenu(tr("&Tools"));
  m_tools = menu;
  const QString bin = m_toolsFolder;
  for (const Tool& t : tools) {
    const QString program = bin + QLatin1Char('/') + QString::fromLatin1(t.program);
    QAction* a = menu->addAction(tr(t.caption));
    a->setData(program);
    connect(a, &QAction::triggered, this, [this, program, bin] {
      if (!QProcess::startDetached(program, {}, bin))
        statusBar()->showMessage(tr("Cannot start %1").arg(program), 10000);
    });
  }
  // A tool built while the host runs is offered as soon as it is there.
  connect(menu, &QMenu::aboutToShow, this, &HostWindow::updateTools);
  updateTools();
  menu->addSeparator();
  menu->addAction(tr("&Close all tools"), this, [this] {
    if (m_service)
      statusBar()->showMessage(
          tr("Asked %n tool window(s) to close.", "", m_service->closeAllTools()), 5000);
  });
}

void HostWindow::updateTools()
{
  for (QAction* a : m_tools->actions()) {
    const QString program = a->data().toString();
    if (!program.isEmpty()) {
      const QFileInfo info(program);
      a->setEnabled(info.isFile() && info.isExecutable());
    }
  }
}

void HostWindow::updateTitle()
{
  // Replacing the editor's text resets its modified state without a signal,
  // so the mark is set from the document itself.
  if (!m_doc->isOpen()) {
    setWindowModified(false);
    setWindowTitle(tr("(no document) - Tandril"));
  } else {
    const QString name =
        m_doc->path().isEmpty() ? tr("Untitled") : QFileInfo(m_doc->path()).fileName();
    setWindowTitle(tr("%1[*] - Tandril").arg(name));
    setWindowModified(m_doc->buffer().isModified());
  }
  m_editor->setEnabled(m_doc->isOpen());
  // The view gave up the focus when Close disabled it, and nothing gives it
  // back: the next page takes the keys without a click first.
  if (m_doc->isOpen() && !focusWidget())
    m_editor->setFocus();
}

void HostWindow::openDocument()
{
  if (!maybeSave())
    return;
  const quint64 before = m_changes;
  const QString name = QFileDialog::getOpenFileName(this, tr("Open"), QString(), htmlFilter);
  if (name.isEmpty() || m_ending)
    return;
  // A tool changed the page while the dialog was open: the answer given
  // before does not cover that change.
  if (m_changes != before && !maybeSave())
    return;
  QString error;
  if (!openPage(name, &error))
    QMessageBox::critical(this, tr("Tandril"), error);
}

bool HostWindow::openPage(const QString& path, QString* error)
{
  if (!m_doc->load(path, error))
    return false;
  const int body = HostDocument::bodyContentStart(m_doc->buffer().text());
  if (body >= 0) {
    m_doc->setSelection(body, 0);
    m_editor->ensureCursorVisible();
  }
  return true;
}

bool HostWindow::saveDocument()
{
  if (!m_doc->isOpen())
    return false;
  if (m_doc->path().isEmpty())
    return saveDocumentAs();
  QString error;
  if (!m_doc->save(&error)) {
    QMessageBox::critical(this, tr("Tandril"), error);
    return false;
  }
  return true;
}

bool HostWindow::saveDocumentAs()
{
  if (!m_doc->isOpen())
    return false;
  // The question before a file is replaced is asked here: a name the
  // writer refuses is refused before it, and a link is named with where it
  // leads.
  const QString name = QFileDialog::getSaveFileName(this, tr("Save As"), m_doc->path(), htmlFilter,
                                                    nullptr, QFileDialog::DontConfirmOverwrite);
  if (name.isEmpty() || m_ending)
    return false;
  if (const QString refused = platform::writeRefusal(name); !refused.isEmpty()) {
    QMessageBox::critical(this, tr("Tandril"), refused);
    return false;
  }
  if (const QString question = platform::replaceQuestion(name);
      !question.isEmpty() &&
      (QMessageBox::question(this, tr("Save As"), question) != QMessageBox::Yes || m_ending))
    return false;
  QString error;
  if (!m_doc->saveAs(name, &error)) {
    QMessageBox::critical(this, tr("Tandril"), error);
    return false;
  }
  return true;
}

bool HostWindow::askToSave()
{
  raise();
  activateWindow();
  const auto answer =
      QMessageBox::question(this, tr("Tandril"), tr("Save the current document?"),
                            QMessageBox::Save | QMessageBox::Discard, QMessageBox::Save);
  return !m_ending && answer == QMessageBox::Save && saveDocument();
}

bool HostWindow::maybeSave()
{
  if (m_ending)
    return false;
  if (!m_doc->isOpen() || !m_doc->buffer().isModified())
    return true;
  for (;;) {
    const quint64 before = m_changes;
    const auto answer = QMessageBox::warning(
        this, tr("Tandril"), tr("The document has been changed. Save it?"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    // A question cut short by the end of the host decides nothing.
    if (m_ending || answer == QMessageBox::Cancel)
      return false;
    // The page asked about was replaced meanwhile (a tool's new page, agreed
    // to in its own question): an unchanged page is neither saved nor asked
    // about again.
    if (!m_doc->isOpen() || !m_doc->buffer().isModified())
      return true;
    if (answer == QMessageBox::Save)
      return saveDocument();
    // Discarding covers only what the user saw: a tool's change made while
    // the question was open is asked about again.
    if (m_changes == before)
      return true;
  }
}

void HostWindow::endNow(const QString& appFolder)
{
  if (m_ending)
    return;
  m_ending = true;
  if (m_doc->isOpen() && m_doc->buffer().isModified()) {
    QString error;
    const QString kept = recovery::keep(appFolder, m_doc->path(), m_doc->fileBytes(), &error);
    QTextStream err(stderr);
    if (!kept.isEmpty())
      err << "tandril-host: the changed document was kept in " << kept << Qt::endl;
    if (!error.isEmpty())
      err << "tandril-host: " << error << Qt::endl;
    if (kept.isEmpty()) {
      // The text is lost: whoever ended the host must hear of it.
      err << "tandril-host: the changed document could not be kept anywhere." << Qt::endl;
      QCoreApplication::exit(1);
      return;
    }
  }
  // Leaves every event loop, a modal question's included; the questions then
  // see m_ending and neither save nor close anything.
  QCoreApplication::exit(0);
}

void HostWindow::showKept(const QStringList& files)
{
  if (files.isEmpty())
    return;
  // A box of its own, not the status line: every name stays readable,
  // however many there are, and no later notice replaces them. It asks
  // nothing, so it does not hold up the window.
  auto* box = new QDialog(this);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName(QStringLiteral("keptDocuments"));
  box->setWindowTitle(tr("Kept documents - Tandril"));
  auto* layout = new QVBoxLayout(box);
  auto* label = new QLabel(tr("Tandril was ended while a document had changes that were not "
                              "saved. The changes were kept in these files, newest first:"),
                           box);
  label->setWordWrap(true);
  layout->addWidget(label);
  auto* list = new QListWidget(box);
  for (const QString& file : files) {
    const QString when =
        QFileInfo(file).lastModified().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    list->addItem(tr("%1  %2").arg(when, file));
  }
  list->setCurrentRow(0);
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, box);
  connect(buttons, &QDialogButtonBox::rejected, box, &QDialog::close);
  layout->addWidget(buttons);
  box->resize(640, 240);
  box->show();
}

void HostWindow::closeEvent(QCloseEvent* event)
{
  if (m_ending || maybeSave())
    event->accept();
  else
    event->ignore();
}
