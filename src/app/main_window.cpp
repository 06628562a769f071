/*
 * Assembles the main window from its panels and ties them to one MainLogic. User actions come in
 * through the connections made in wirePanels, and go either to the window's run handlers or
 * straight from panel to panel. Results go back through m_logic.Controls, which applyControls
 * hands to the panels each time the logic calls ControlsChanged. The constructor's order matters:
 * the panels are built first, then the services get their widgets, then the callbacks and signals
 * are connected, and only then does FormCreate fill everything.
 */
#include "app/main_window.h"

#include <QPlainTextEdit>
#include <QSplitter>
#include <QVBoxLayout>

#include "app/ad_banner.h"
#include "app/drives_panel.h"
#include "app/file_list_panel.h"
#include "app/language_bar.h"
#include "app/navigation_panel.h"
#include "app/pictures.h"
#include "app/qt_text.h"
#include "app/run_bar.h"
#include "app/status_bar_panel.h"
#include "app/status_preview_panel.h"
#include "app/target_row.h"

namespace nuvrel::app {

using namespace nuvrel::i18n;

// The dialogs receive m_logic and m_cleanServices while they are being built, so those members
// must stay declared ahead of them in the class.
MainWindow::MainWindow(Program& program, WindowRunServices& services, const QStringList& images, QWidget* parent)
    : QMainWindow(parent),
      m_program(program),
      m_services(services),
      m_logic(program),
      m_filterDialog(new filter::FilterDialog(m_logic, this)),
      m_cleanDialog(new clean::CleanDialog(program, m_cleanServices, this)) {
  setObjectName(QStringLiteral("T_mainForm"));
  setWindowIcon(ProgramIcon());
  // Without this Qt sends no drag or drop events to the window.
  setAcceptDrops(true);
  // The list and the trees show plainly which of them has the keyboard.
  setStyleSheet(
      QStringLiteral("QAbstractItemView { border: 1px solid palette(mid); padding: 1px; }"
                     "QAbstractItemView:focus { border: 2px solid palette(highlight); padding: 0px; }"));
  // Creates the panels that the lines below use; setAdminMode and the services would otherwise
  // meet null pointers.
  setCentralWidget(buildCentral(images));
  m_statusBar = std::make_unique<StatusBarPanel>(statusBar(), m_logic, m_services);
  setAdminMode(false);
  m_services.attach(this, m_statusPreview->log(), m_statusBar->progress(), m_statusBar->fileCount());
  // The clean dialog has no file counter to offer, hence the null last argument.
  m_cleanServices.attach(m_cleanDialog, m_cleanDialog->logBox(), m_cleanDialog->progressBar(), nullptr);
  // Set only now because applyControls touches every panel, the status bar included.
  m_logic.ControlsChanged = [this] { applyControls(); };

  watchAdminKey();
  wirePanels();
  FormCreate();
  resize(1120, 720);
  m_runBar->banner().Loaded();
}

// The run bar over the navigation bar, the flags and the file area.
QWidget* MainWindow::buildCentral(const QStringList& images) {
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(4, 4, 4, 0);
  m_runBar = new RunBar(m_program.LanguageBase, this);
  layout->addWidget(m_runBar);
  auto* split = new QSplitter(Qt::Horizontal, central);
  // The drives panel is made first, since the navigation panel takes it as an argument.
  m_drives = new DrivesPanel(m_logic, m_services, images, this);
  m_navigation = new NavigationPanel(m_logic, m_drives, this);
  split->addWidget(m_navigation);
  m_languages = new LanguageBar(m_program.LanguageBase, this);
  split->addWidget(m_languages);
  split->addWidget(buildFileArea());
  // Splitter places count from 0: 1 is the flag column, which cannot be dragged shut, and 2 is the
  // file area, which takes the extra width.
  split->setCollapsible(1, false);
  split->setStretchFactor(2, 1);
  // The three widths add up to 1120, the width the constructor gives the window.
  split->setSizes({250, 40, 830});
  layout->addWidget(split, 1);
  return central;
}

// The list over the log and the preview, with the target row under them.
QWidget* MainWindow::buildFileArea() {
  auto* area = new QSplitter(Qt::Vertical, this);
  m_fileList = new FileListPanel(m_logic, area);
  auto* bottom = new QWidget(area);
  auto* column = new QVBoxLayout(bottom);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  m_statusPreview = new StatusPreviewPanel(m_program, bottom);
  m_target = new TargetRow(m_program.LanguageBase, bottom);
  column->addWidget(m_statusPreview, 1);
  column->addWidget(m_target);
  area->addWidget(m_fileList);
  area->addWidget(bottom);
  // Extra height is shared three parts to the list and one to the log and target row.
  area->setStretchFactor(0, 3);
  area->setStretchFactor(1, 1);
  area->setSizes({460, 200});
  return area;
}

// A run goes through the window because several panels must be redrawn after it; the simpler
// signals link two panels directly. The two dialogs open with exec, so their click does not return
// until the dialog is closed.
void MainWindow::wirePanels() {
  connect(m_runBar, &RunBar::scanClicked, this, &MainWindow::StartAdvToolButtonClick);
  connect(m_runBar, &RunBar::undeleteClicked, this, &MainWindow::UndeleteAdvToolButtonClick);
  connect(m_runBar, &RunBar::wipeClicked, this, &MainWindow::WipeAdvToolButtonClick);
  connect(m_runBar, &RunBar::cleanClicked, m_cleanDialog, &QDialog::exec);
  connect(m_runBar, &RunBar::filterClicked, m_filterDialog, &QDialog::exec);
  connect(m_fileList, &FileListPanel::undeleteAsked, this, &MainWindow::UndeleteAdvToolButtonClick);
  connect(m_fileList, &FileListPanel::wipeAsked, this, &MainWindow::WipeAdvToolButtonClick);
  connect(m_fileList, &FileListPanel::fileChosen, this,
          [this] { m_statusPreview->showFile(m_fileList->currentFile()); });
  // When the list is left, the lower area goes back from the preview to the log.
  connect(m_fileList, &FileListPanel::left, m_statusPreview, &StatusPreviewPanel::showLog);
  connect(m_fileList, &FileListPanel::reloaded, m_statusPreview, &StatusPreviewPanel::forgetPicture);
  connect(m_statusPreview, &StatusPreviewPanel::previewAsked, this, &MainWindow::previewCurrentFile);
  connect(m_navigation, &NavigationPanel::viewChanged, m_fileList, &FileListPanel::reload);
  connect(m_languages, &LanguageBar::chosen, this, &MainWindow::set_language);
  connect(m_target, &TargetRow::settingWritten, this, &MainWindow::noteSettingWritten);
  // The filter panel's text, and the list taken afresh through the control states.
  connect(m_filterDialog, &filter::FilterDialog::applied, this, &MainWindow::applyTexts);
}

void MainWindow::FormCreate() {
  m_program.options.SmallBufferSectors = 2;
  m_program.options.DataBufferSectors = 64;
  m_drives->showDrives();
  // The log is cleared before noteUnreadableDrives, so that anything that call logs is not wiped
  // at once.
  m_statusPreview->log()->clear();
  applyTexts();
  applyControls();
  m_drives->noteUnreadableDrives();
}

// The pieces are joined without a separator, so any space between them has to come from the texts
// themselves.
QString MainWindow::mainTitle() const {
  return productName() + langText(m_program.LanguageBase, kTextMainTitle) +
         (m_adminMode ? langText(m_program.LanguageBase, kTextAdminMode) : QString());
}

AdBanner& MainWindow::banner() { return m_runBar->banner(); }

// Needs m_program.LanguageBase to hold the new language already, since the panels hold a reference
// to it or to its owner. The control states are applied again after the captions, and the rows are
// refreshed at the end.
void MainWindow::applyTexts() {
  setWindowTitle(mainTitle());
  m_runBar->applyTexts();
  m_drives->applyTexts();
  m_navigation->applyTexts();
  m_languages->applyTexts();
  m_fileList->applyTexts();
  m_statusPreview->applyTexts();
  m_target->applyTexts();
  m_statusBar->applyTexts();
  applyControls();
  m_fileList->refresh();
}

// The list is taken afresh last, once every control shows the new states.
void MainWindow::applyControls() {
  const ControlStates& controls = m_logic.Controls;
  m_statusBar->apply(controls);
  m_languages->apply(controls);
  m_drives->apply(controls);
  m_fileList->apply(controls);
  m_runBar->apply(controls);
  m_target->apply(controls);
  m_statusPreview->apply(controls);
  m_navigation->apply(controls);
  m_fileList->reload();
}

void MainWindow::setAdminMode(bool on) {
  // Set before the title is made, because mainTitle reads it. Nothing is stored here;
  // toggleAdminMode does that.
  m_adminMode = on;
  setWindowTitle(mainTitle());
  m_runBar->setAdminMode(on);
  m_fileList->setAdminMode(on);
  m_drives->setAdminMode(on);
}

void MainWindow::setTargetFolder(const QString& folder) { m_target->setFolder(folder); }

void MainWindow::attachImages(const QStringList& images) { m_drives->attachImages(images); }

}  // namespace nuvrel::app
