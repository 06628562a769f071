// The window's runs, and what one panel's doing means for the others.
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QUrl>

#include "app/drives_panel.h"
#include "app/file_list_panel.h"
#include "app/main_window.h"
#include "app/navigation_panel.h"
#include "app/qt_text.h"
#include "app/status_preview_panel.h"
#include "app/target_row.h"

namespace nuvrel::app {

using namespace nuvrel::i18n;

// All or nothing: a single URL that is not a local file leaves the whole drag unaccepted.
void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!event->mimeData()->hasUrls()) return;
  for (const QUrl& url : event->mimeData()->urls())
    if (!url.isLocalFile()) return;
  event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  QStringList files;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) files.append(url.toLocalFile());
  attachImages(files);
  event->acceptProposedAction();
}

// A run executes inside the click that started it; closing the window asks it
// to stop, so that the program does not go on reading a volume unseen.
void MainWindow::closeEvent(QCloseEvent* event) {
  // Raised before the base class handles the close, so the run finds the request when it next
  // looks.
  if (m_logic.Controls.stopButton) m_program.StopRequested = true;
  QMainWindow::closeEvent(event);
}

void MainWindow::StartAdvToolButtonClick() {
  // Read before the call, because the run happens inside StartScanClick and the caption may differ
  // afterwards. A click made during a run only asks it to stop; the trees are then redrawn by the
  // click that started the run, once its own call returns.
  const bool starting = m_logic.Controls.scanCaption == kTextStartScan;
  m_logic.StartScanClick();
  if (!starting) return;
  m_navigation->drawFolderTree();
  m_navigation->drawTypes();
  m_fileList->showTotal();
}

void MainWindow::UndeleteAdvToolButtonClick() {
  // The keep-folders choice is passed as a function, so it is read when the logic asks for it and
  // not at the moment of the click.
  m_logic.UndeleteClick(m_target->folder().toStdString(), [this] { return m_target->keepsFolders(); });
  m_fileList->showTotal();
  m_fileList->refresh();
}

void MainWindow::WipeAdvToolButtonClick() {
  const bool starting = m_logic.Controls.wipeCaption == kTextStartWipe;
  // The logic calls this to have the wipe confirmed. Only Yes returns true; closing the box any
  // other way counts as a refusal.
  m_logic.WipeClick([this] {
    QMessageBox box(QMessageBox::Question, productName(), langText(m_program.LanguageBase, kTextWipeQuestion),
                    QMessageBox::Yes | QMessageBox::No, this);
    const MainLogic::WipeScope scope = m_logic.TickedWipeScope();
    std::string drives;
    // Puts a comma before every drive but the first: "C:" and "D:" become "C:, D:".
    for (const std::string& drive : scope.drives) drives += (drives.empty() ? "" : ", ") + drive;
    box.setInformativeText(ownText(m_program.LanguageBase, kOwnWipeScope, {std::to_string(scope.files), drives}));
    // Pressing Enter without reading must not start a wipe.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
  });
  if (!starting) return;
  m_navigation->drawTypes();
  m_fileList->showTotal();
  m_fileList->refresh();
}

void MainWindow::previewCurrentFile() {
  // Checked first, so showFile is only reached with a current row.
  if (!m_fileList->hasCurrentRow()) {
    m_services.out_text(LangText(m_program.LanguageBase, kTextNoFilesToPreview), MsgKind::Information, true);
    return;
  }
  m_statusPreview->showFile(m_fileList->currentFile());
}

}  // namespace nuvrel::app
