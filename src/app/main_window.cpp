#include "app/main_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QToolBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <array>

#include "app/file_list_model.h"
#include "app/pictures.h"
#include "base/text.h"
#include "dispatch/dispatch.h"
#include "dispatch/preview.h"
#include "i18n/lang_text.h"
#include "ui/main/drive_list.h"

namespace nuvrel::app {
namespace {

using namespace nuvrel::i18n;

constexpr int kFolderIdRole = Qt::UserRole;
constexpr int kDriveLetterRole = Qt::UserRole + 1;
constexpr int kLevelRole = Qt::UserRole + 2;
constexpr int kTypeNoRole = Qt::UserRole + 3;
// A press on the status header this far from its left edge or more means
// its "Preview" word.
constexpr int kPreviewHeaderX = 80;
constexpr std::array<int, FileListModel::kColumns> kDesignColumnWidths{135, 165, 70, 0, 100, 100, 37};

QString fromStd(const std::string& s) { return QString::fromStdString(s); }

QString productName() { return QString::fromUtf8(kProductName.data(), static_cast<qsizetype>(kProductName.size())); }

void addFolderNodes(QTreeWidgetItem* parent, const FolderNode& node, int level) {
  for (const FolderNode& child : node.children) {
    auto* item = new QTreeWidgetItem(parent, QStringList(fromStd(child.caption)));
    item->setIcon(0, FolderImage(child.image));
    item->setData(0, kFolderIdRole, child.folderId);
    item->setData(0, kDriveLetterRole, static_cast<int>(child.driveLetter));
    item->setData(0, kLevelRole, level);
    addFolderNodes(item, child, level + 1);
  }
}

}  // namespace

MainWindow::MainWindow(Program& program, WindowRunServices& services, const QStringList& images, QWidget* parent)
    : QMainWindow(parent),
      m_program(program),
      m_services(services),
      m_logic(program),
      m_model(new FileListModel(program, this)) {
  for (const QString& image : images) m_images.append(QFileInfo(image).absoluteFilePath());
  setObjectName(QStringLiteral("T_mainForm"));
  setWindowIcon(ProgramIcon());
  setAcceptDrops(true);

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(4, 4, 4, 0);
  layout->addWidget(buildTopBar());
  auto* split = new QSplitter(Qt::Horizontal, central);
  split->addWidget(buildNavigationBar());
  split->addWidget(buildFileArea());
  split->setStretchFactor(1, 1);
  split->setSizes({260, 840});
  layout->addWidget(split, 1);
  setCentralWidget(central);
  buildStatusBar();
  buildMenus();
  m_services.attach(this, m_log, m_progressPanel, m_fileCountPanel);
  m_logic.ControlsChanged = [this] { applyControls(); };

  auto* admin = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_A), this);
  admin->setContext(Qt::WindowShortcut);
  connect(admin, &QShortcut::activated, this, [this] { setAdminMode(!m_adminMode); });

  FormCreate();
  resize(1120, 720);
}

void MainWindow::FormCreate() {
  m_program.SmallBufferSectors = 2;
  m_program.DataBufferSectors = 64;
  showFolderAndTypePanels(false);
  draw_drives();
  tickAttachedImages();
  m_log->clear();
  m_services.set_file_count(LangText(m_program.LanguageBase, kTextFiles), 0);
  setTargetFolder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
  applyTexts();
  applyControls();
  noteUnreadableDrives();
}

QString MainWindow::text(int number) const { return fromStd(LangText(m_program.LanguageBase, number)); }

QString MainWindow::mainTitle() const {
  return productName() + text(kTextMainTitle) + (m_adminMode ? text(kTextAdminMode) : QString());
}

QWidget* MainWindow::buildTopBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("TopBar"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 4);
  const auto button = [&](const char* name, QStyle::StandardPixmap icon) {
    auto* b = new QPushButton(style()->standardIcon(icon), QString(), bar);
    b->setObjectName(QString::fromLatin1(name));
    b->setMinimumHeight(34);
    row->addWidget(b);
    return b;
  };
  m_scanButton = button("StartAdvToolButton", QStyle::SP_FileDialogContentsView);
  m_undeleteButton = button("UndeleteAdvToolButton", QStyle::SP_DialogSaveButton);
  m_wipeButton = button("WipeAdvToolButton", QStyle::SP_TrashIcon);
  m_cleanButton = button("CleanAdvToolButton", QStyle::SP_DriveHDIcon);
  m_wipeButton->hide();
  // The cleaner's dialog comes with the cleaner; until then its button stays hidden.
  m_cleanButton->hide();
  row->addStretch(1);
  connect(m_scanButton, &QPushButton::clicked, this, &MainWindow::StartAdvToolButtonClick);
  connect(m_undeleteButton, &QPushButton::clicked, this, &MainWindow::UndeleteAdvToolButtonClick);
  connect(m_wipeButton, &QPushButton::clicked, this, &MainWindow::WipeAdvToolButtonClick);
  return bar;
}

QWidget* MainWindow::buildNavigationBar() {
  m_navigation = new QToolBox(this);
  m_navigation->setObjectName(QStringLiteral("AdvNavBarLeft"));
  m_navigation->setMinimumWidth(220);

  m_drivePanel = new QWidget(m_navigation);
  m_drivePanel->setObjectName(QStringLiteral("AdvNavBarPanelDrives"));
  auto* drives = new QVBoxLayout(m_drivePanel);
  drives->setContentsMargins(2, 2, 2, 2);
  auto* header = new QHBoxLayout;
  m_fastSearchLabel = new QLabel(m_drivePanel);
  m_fastSearchLabel->setObjectName(QStringLiteral("FastSearchSection"));
  QFont bold = m_fastSearchLabel->font();
  bold.setBold(true);
  m_fastSearchLabel->setFont(bold);
  m_refreshButton = new QToolButton(m_drivePanel);
  m_refreshButton->setObjectName(QStringLiteral("RefreshAdvRepeatButton"));
  m_refreshButton->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
  m_refreshButton->setAutoRaise(true);
  header->addWidget(m_fastSearchLabel, 1);
  header->addWidget(m_refreshButton, 0, Qt::AlignRight);
  drives->addLayout(header);
  m_driveTree = new QTreeWidget(m_drivePanel);
  m_driveTree->setObjectName(QStringLiteral("DriveHTMLTreeview"));
  m_driveTree->setHeaderHidden(true);
  m_driveTree->setIconSize(QSize(32, 16));
  m_driveTree->setContextMenuPolicy(Qt::CustomContextMenu);
  drives->addWidget(m_driveTree, 1);
  connect(m_refreshButton, &QToolButton::clicked, this, [this] {
    draw_drives();
    noteUnreadableDrives();
  });
  connect(m_driveTree, &QTreeWidget::itemClicked, this, &MainWindow::DriveHTMLTreeviewClick);
  connect(m_driveTree, &QTreeWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { m_driveMenu->exec(m_driveTree->viewport()->mapToGlobal(at)); });

  const auto tree = [&](const char* panelName, const char* treeName) {
    auto* panel = new QWidget(m_navigation);
    panel->setObjectName(QString::fromLatin1(panelName));
    panel->hide();
    auto* box = new QVBoxLayout(panel);
    box->setContentsMargins(2, 2, 2, 2);
    auto* t = new QTreeWidget(panel);
    t->setObjectName(QString::fromLatin1(treeName));
    t->setHeaderHidden(true);
    t->installEventFilter(this);
    box->addWidget(t);
    return std::pair{panel, t};
  };
  std::tie(m_folderPanel, m_folderTree) = tree("AdvNavBarPanelFilesTree", "FolderHTMLTreeView");
  std::tie(m_typePanel, m_typeTree) = tree("AdvNavBarPanelFilesExt", "TypesTreeView");
  m_navigation->addItem(m_drivePanel, QString());
  connect(m_folderTree, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* node) { FolderHTMLTreeviewChange(node); });
  connect(m_typeTree, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* node) { TypesTreeViewChange(node); });
  connect(m_navigation, &QToolBox::currentChanged, this, &MainWindow::AdvNavBarLeftPanelActivate);
  return m_navigation;
}

QWidget* MainWindow::buildFileArea() {
  auto* area = new QSplitter(Qt::Vertical, this);

  auto* top = new QWidget(area);
  auto* listBox = new QVBoxLayout(top);
  listBox->setContentsMargins(0, 0, 0, 0);
  auto* sortRow = new QHBoxLayout;
  m_sortLabel = new QLabel(top);
  m_sortSelector = new QComboBox(top);
  m_sortSelector->setObjectName(QStringLiteral("SortByALComboBox"));
  m_sortSelector->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  sortRow->addStretch(1);
  sortRow->addWidget(m_sortLabel);
  sortRow->addWidget(m_sortSelector);
  listBox->addLayout(sortRow);
  connect(m_sortSelector, &QComboBox::activated, this, &MainWindow::SortByALComboBoxChange);

  m_list = new QTableView(top);
  m_list->setObjectName(QStringLiteral("AdvListView"));
  m_list->setModel(m_model);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_list->setShowGrid(true);
  m_list->setWordWrap(false);
  m_list->setIconSize(QSize(13, 13));
  m_list->verticalHeader()->hide();
  m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 6);
  m_list->horizontalHeader()->setSectionsClickable(true);
  m_list->horizontalHeader()->setHighlightSections(false);
  for (int c = 0; c < FileListModel::kColumns; ++c)
    if (kDesignColumnWidths[c] > 0) m_list->setColumnWidth(c, kDesignColumnWidths[c]);
  m_list->setContextMenuPolicy(Qt::CustomContextMenu);
  m_list->installEventFilter(this);
  m_list->viewport()->installEventFilter(this);
  listBox->addWidget(m_list, 1);
  connect(m_list->horizontalHeader(), &QHeaderView::sectionClicked, this, &MainWindow::AdvListViewColumnClick);
  connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
    if (current.isValid() && current.row() >= 0) AdvListViewSelectItem();
  });
  connect(m_list, &QTableView::customContextMenuRequested, this,
          [this](const QPoint& at) { m_listMenu->exec(m_list->viewport()->mapToGlobal(at)); });

  m_totalLabel = new QLabel(top);
  m_totalLabel->setObjectName(QStringLiteral("TotalFilesizeHTMLStaticText"));
  m_totalLabel->setTextFormat(Qt::RichText);
  m_totalLabel->hide();
  listBox->addWidget(m_totalLabel);

  auto* bottom = new QWidget(area);
  auto* faceBox = new QVBoxLayout(bottom);
  faceBox->setContentsMargins(0, 0, 0, 0);
  faceBox->setSpacing(0);
  m_statusHeader = new QLabel(bottom);
  m_statusHeader->setObjectName(QStringLiteral("HTMLabelStatus"));
  m_statusHeader->setTextFormat(Qt::RichText);
  m_statusHeader->setAutoFillBackground(true);
  m_statusHeader->setStyleSheet(QStringLiteral("QLabel { background: #3b5e8c; padding: 2px 0; }"));
  m_statusHeader->setCursor(Qt::PointingHandCursor);
  m_statusHeader->installEventFilter(this);
  faceBox->addWidget(m_statusHeader);
  m_faces = new QStackedWidget(bottom);
  m_log = new QPlainTextEdit(m_faces);
  m_log->setObjectName(QStringLiteral("AdvMemo"));
  m_log->setReadOnly(true);
  m_log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_preview = new QLabel(m_faces);
  m_preview->setObjectName(QStringLiteral("PreviewStatusHTMLabel"));
  m_preview->setAlignment(Qt::AlignCenter);
  m_preview->setWordWrap(true);
  m_preview->setMinimumSize(1, 1);
  QFont previewFont(QStringLiteral("Tahoma"), 13);
  previewFont.setBold(true);
  m_preview->setFont(previewFont);
  m_preview->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
  m_faces->addWidget(m_log);
  m_faces->addWidget(m_preview);
  m_faces->installEventFilter(this);
  faceBox->addWidget(m_faces, 1);

  auto* targetRow = new QHBoxLayout;
  targetRow->setContentsMargins(0, 4, 0, 4);
  m_undeleteToLabel = new QLabel(bottom);
  m_undeleteToLabel->setObjectName(QStringLiteral("UndelHTMLStaticText"));
  m_targetFolder = new QLineEdit(bottom);
  m_targetFolder->setObjectName(QStringLiteral("SaveAdvDirectoryEdit"));
  m_targetFolder->setReadOnly(true);
  m_browseButton = new QToolButton(bottom);
  m_browseButton->setObjectName(QStringLiteral("SaveAdvDirectoryBrowse"));
  m_browseButton->setText(QStringLiteral("..."));
  m_openLabel = new QLabel(bottom);
  m_openLabel->setObjectName(QStringLiteral("OpenLabel"));
  m_openLabel->setTextFormat(Qt::RichText);
  m_keepFolders = new QCheckBox(bottom);
  m_keepFolders->setObjectName(QStringLiteral("KeepFolderHTMLCheckBox"));
  targetRow->addWidget(m_undeleteToLabel);
  targetRow->addWidget(m_targetFolder, 1);
  targetRow->addWidget(m_browseButton);
  targetRow->addSpacing(5);
  targetRow->addWidget(m_openLabel);
  targetRow->addSpacing(15);
  targetRow->addWidget(m_keepFolders);
  faceBox->addLayout(targetRow);
  connect(m_browseButton, &QToolButton::clicked, this, &MainWindow::SaveAdvDirectoryEditBrowse);
  connect(m_openLabel, &QLabel::linkActivated, this, &MainWindow::OpenLabelClick);

  area->addWidget(top);
  area->addWidget(bottom);
  area->setStretchFactor(0, 3);
  area->setStretchFactor(1, 1);
  area->setSizes({460, 200});
  return area;
}

void MainWindow::buildStatusBar() {
  QStatusBar* bar = statusBar();
  bar->setObjectName(QStringLiteral("MainStatusBar"));
  bar->setSizeGripEnabled(false);
  const auto panel = [&](const char* name) {
    auto* label = new QLabel(bar);
    label->setObjectName(QString::fromLatin1(name));
    label->setContentsMargins(6, 0, 6, 0);
    return label;
  };
  m_versionPanel = panel("VersionPanel");
  m_filterPanel = panel("FilterPanel");
  m_fileCountPanel = panel("FileCountPanel");
  m_progressPanel = new QProgressBar(bar);
  m_progressPanel->setObjectName(QStringLiteral("ProgressPanel"));
  m_progressPanel->setFormat(QStringLiteral("%p%"));
  m_stopButton = new QPushButton(style()->standardIcon(QStyle::SP_BrowserStop), QString(), bar);
  m_stopButton->setObjectName(QStringLiteral("StopButton"));
  bar->addPermanentWidget(m_versionPanel);
  bar->addPermanentWidget(m_filterPanel);
  bar->addPermanentWidget(m_fileCountPanel);
  bar->addPermanentWidget(m_progressPanel, 1);
  bar->addPermanentWidget(m_stopButton);
  bar->addPermanentWidget(panel("SparePanel"));
  connect(m_stopButton, &QPushButton::clicked, this, &MainWindow::StopButtonClick);
}

void MainWindow::buildMenus() {
  m_driveMenu = new QMenu(this);
  m_driveMenu->setObjectName(QStringLiteral("DrivesAdvPopupMenu"));
  m_selectAllDrives = m_driveMenu->addAction(QString(), this, [this] {
    select_all_drives(m_program.catalogue);
    for (int k = 0; k < static_cast<int>(m_program.catalogue.Drives.size()); ++k) drawDriveNode(k);
  });
  m_unselectAllDrives = m_driveMenu->addAction(QString(), this, [this] {
    unselect_all_drives(m_program.catalogue);
    for (int k = 0; k < static_cast<int>(m_program.catalogue.Drives.size()); ++k) drawDriveNode(k);
  });
  m_reverseDrives = m_driveMenu->addAction(QString(), this, [this] {
    reverse_drive_selection(m_program.catalogue);
    for (int k = 0; k < static_cast<int>(m_program.catalogue.Drives.size()); ++k) drawDriveNode(k);
  });
  m_driveMenu->addSeparator();
  m_addImage = m_driveMenu->addAction(QStringLiteral("Add disk image..."), this, &MainWindow::AddDiskImageClick);
  m_firstSectorSeparator = m_driveMenu->addSeparator();
  m_readFirstSector =
      m_driveMenu->addAction(QStringLiteral("Read 1st Sector"), this, &MainWindow::ReadFirstSectorClick);

  m_listMenu = new QMenu(this);
  m_listMenu->setObjectName(QStringLiteral("AdvPopupMenu"));
  m_undeleteSelected = m_listMenu->addAction(QString(), this, &MainWindow::UndeleteAdvToolButtonClick);
  m_listMenu->addSeparator();
  m_wipeSelected = m_listMenu->addAction(QString(), this, &MainWindow::WipeAdvToolButtonClick);
  m_wipeSeparator = m_listMenu->addSeparator();
  const auto tickCommand = [this](void (MainLogic::*command)()) {
    return [this, command] {
      (m_logic.*command)();
      showTotal();
      refreshList();
    };
  };
  m_selectAllFiles = m_listMenu->addAction(QString(), this, tickCommand(&MainLogic::SelectAllFiles));
  m_unselectAllFiles = m_listMenu->addAction(QString(), this, tickCommand(&MainLogic::UnselectAllFiles));
  m_reverseFiles = m_listMenu->addAction(QString(), this, tickCommand(&MainLogic::ReverseSelection));
  m_mftSeparator = m_listMenu->addSeparator();
  m_readSelectedMft =
      m_listMenu->addAction(QStringLiteral("Read selected MFT"), this, &MainWindow::ReadSelectedMftClick);
  setAdminMode(false);
}

void MainWindow::applyTexts() {
  setWindowTitle(mainTitle());
  m_navigation->setItemText(m_navigation->indexOf(m_drivePanel), text(kTextDrives));
  m_fastSearchLabel->setText(fromStd(FastSearchCaption(m_program.LanguageBase, m_program.catalogue.Drives.size())));
  m_refreshButton->setToolTip(text(kTextRefreshList));
  if (m_navigation->indexOf(m_folderPanel) >= 0) {
    m_navigation->setItemText(m_navigation->indexOf(m_folderPanel), text(kTextFolders));
    m_navigation->setItemText(m_navigation->indexOf(m_typePanel), text(kTextTypes));
  }
  fitColumnsToTexts();
  m_sortLabel->setText(text(kTextSortBy));
  {
    const QSignalBlocker quiet(m_sortSelector);
    const int choice = m_sortSelector->currentIndex();
    m_sortSelector->clear();
    for (int k = kTextSortNone; k <= kTextSortModified; ++k) m_sortSelector->addItem(text(k));
    m_sortSelector->setCurrentIndex(choice < 0 && m_sortSelector->count() > 0 ? m_logic.Controls.sortChoice : choice);
  }
  m_undeleteToLabel->setText(text(kTextUndeleteTo));
  m_openLabel->setText(QStringLiteral("<a href=\"open\">%1</a>").arg(text(kTextOpen).toHtmlEscaped()));
  m_keepFolders->setText(text(kTextKeepFolders));
  m_versionPanel->setText(text(kTextVersion) + QString::fromUtf8(kFileVersion.data()));
  const TCustomFilter& f = m_logic.Filter;
  const bool filterOn = f.ByName || f.ByDate || f.BySize || f.HideOverwritten || f.HideTemporary;
  m_filterPanel->setText(text(filterOn ? kTextFilterOn : kTextFilterOff));
  m_stopButton->setText(text(kTextStop));
  m_stopButton->setToolTip(text(kTextStop));
  m_selectAllDrives->setText(text(kTextSelectAllDrives));
  m_unselectAllDrives->setText(text(kTextUnselectAllDrives));
  m_reverseDrives->setText(text(kTextReverseDrives));
  m_selectAllFiles->setText(text(kTextSelectAllFiles));
  m_unselectAllFiles->setText(text(kTextUnselectAllFiles));
  m_reverseFiles->setText(text(kTextReverseFiles));
  if (m_driveTree->topLevelItemCount() > 0) m_driveTree->topLevelItem(0)->setText(0, text(kTextMyComputer));
  if (m_typeTree->topLevelItemCount() > 0) m_typeTree->topLevelItem(0)->setText(0, text(kTextMyComputer));
  if (m_folderTree->topLevelItemCount() > 0) m_folderTree->topLevelItem(0)->setText(0, text(kTextMyComputer));
  setStatusHeader(m_faces->currentWidget() == m_preview);
  showTotal();
  applyControls();
  m_model->refreshRows();
}

// The design's widths, widened where the font or the language needs more
// for the dates and the status words.
void MainWindow::fitColumnsToTexts() {
  const QFontMetrics metrics = m_list->fontMetrics();
  constexpr int kPadding = 16;
  const int dateWidth = metrics.horizontalAdvance(QStringLiteral("0000-00-00 00:00")) + kPadding;
  int statusWidth = kDesignColumnWidths[2];
  for (int k = kTextStatusError; k <= kTextStatusVeryGood; ++k)
    statusWidth = std::max(statusWidth, metrics.horizontalAdvance(text(k)) + kPadding);
  m_list->setColumnWidth(2, statusWidth);
  for (int c : {4, 5}) m_list->setColumnWidth(c, std::max(kDesignColumnWidths[c], dateWidth));
}

void MainWindow::applyControls() {
  const ControlStates& c = m_logic.Controls;
  m_stopButton->setEnabled(c.stopButton);
  m_drivePanel->setEnabled(c.drivePanel);
  m_list->setEnabled(c.fileList);
  m_scanButton->setEnabled(c.scanButton);
  m_scanButton->setText(text(c.scanCaption));
  m_undeleteButton->setEnabled(c.undeleteButton);
  m_undeleteButton->setText(text(c.undeleteCaption));
  m_wipeButton->setEnabled(c.wipeButton);
  m_wipeButton->setText(text(c.wipeCaption));
  m_cleanButton->setEnabled(c.cleanButton);
  m_cleanButton->setText(text(kTextCleanDrive));
  m_undeleteSelected->setEnabled(c.menuItems);
  m_undeleteSelected->setText(text(c.undeleteItemCaption));
  m_wipeSelected->setEnabled(c.menuItems);
  m_wipeSelected->setText(text(c.wipeItemCaption));
  m_sortSelector->setEnabled(c.sortSelector);
  {
    const QSignalBlocker quiet(m_sortSelector);
    m_sortSelector->setCurrentIndex(c.sortChoice);
  }
  m_targetFolder->setEnabled(c.targetFolder);
  m_browseButton->setEnabled(c.targetFolder);
  m_statusHeader->setEnabled(c.statusHeader);
  if (!c.statusHeader) setStatusHeader(false);
  if (c.scanCaption == kTextStopScan) drawFolderTree();
  showFolderAndTypePanels(c.folderAndTypePanels);
  reloadList();
}

void MainWindow::showFolderAndTypePanels(bool shown) {
  const bool present = m_navigation->indexOf(m_folderPanel) >= 0;
  if (shown == present) return;
  m_updatingPanels = true;
  if (shown) {
    m_navigation->addItem(m_folderPanel, text(kTextFolders));
    m_navigation->addItem(m_typePanel, text(kTextTypes));
  } else {
    m_navigation->removeItem(m_navigation->indexOf(m_typePanel));
    m_navigation->removeItem(m_navigation->indexOf(m_folderPanel));
    m_folderPanel->hide();
    m_typePanel->hide();
  }
  m_updatingPanels = false;
}

void MainWindow::setAdminMode(bool on) {
  m_adminMode = on;
  setWindowTitle(mainTitle());
  m_wipeButton->setVisible(on);
  m_wipeSelected->setVisible(on);
  m_wipeSeparator->setVisible(on);
  m_mftSeparator->setVisible(on);
  m_readSelectedMft->setVisible(on);
  m_firstSectorSeparator->setVisible(on);
  m_readFirstSector->setVisible(on);
}

void MainWindow::setTargetFolder(const QString& folder) { m_targetFolder->setText(folder); }

// ---- drives ----

void MainWindow::draw_drives() {
  m_driveTree->clear();
  auto* root = new QTreeWidgetItem(m_driveTree, QStringList(text(kTextMyComputer)));
  root->setIcon(0, FolderImage(0));
  std::vector<std::string> images;
  images.reserve(static_cast<std::size_t>(m_images.size()));
  for (const QString& image : m_images) images.push_back(image.toStdString());
  get_drives(m_program.catalogue, images);
  for (std::size_t k = 0; k < m_program.catalogue.Drives.size(); ++k) {
    const DriveInfo& drive = m_program.catalogue.Drives[k];
    auto* node = new QTreeWidgetItem(root, QStringList(fromStd(DriveCaption(drive))));
    node->setToolTip(0, fromStd(drive.Source + (drive.MountPoint.empty() ? "" : "  (" + drive.MountPoint + ")")));
    drawDriveNode(static_cast<int>(k));
  }
  m_driveTree->expandAll();
  m_fastSearchLabel->setText(fromStd(FastSearchCaption(m_program.LanguageBase, m_program.catalogue.Drives.size())));
}

void MainWindow::drawDriveNode(int index) {
  QTreeWidgetItem* root = m_driveTree->topLevelItem(0);
  if (root == nullptr || index >= root->childCount()) return;
  root->child(index)->setIcon(
      0, DriveNodeImage(m_program.catalogue.Drives[static_cast<std::size_t>(index)].Selected == 1));
}

void MainWindow::noteUnreadableDrives() {
  for (const DriveInfo& drive : m_program.catalogue.Drives) {
    if (SourceReadable(drive)) continue;
    m_services.out_text(" " + std::string(1, static_cast<char>(std::toupper(drive.Letter))) + ":\\ (" + drive.Source +
                            ") cannot be read without root rights: start Nuvrel with sudo or pkexec to scan it.",
                        MsgKind::Plain, false);
  }
}

void MainWindow::DriveHTMLTreeviewClick(QTreeWidgetItem* item) {
  if (item == nullptr || item->parent() == nullptr) return;
  const int index = item->parent()->indexOfChild(item);
  toggle_drive(m_program.catalogue, static_cast<std::size_t>(index));
  drawDriveNode(index);
}

void MainWindow::attachImages(const QStringList& images) {
  if (!m_logic.Controls.drivePanel) return;  // the drive table is in use by a run
  for (const QString& image : images) {
    const QString path = QFileInfo(image).absoluteFilePath();
    if (!m_images.contains(path)) m_images.append(path);
  }
  draw_drives();
  tickAttachedImages();
}

// Images the user named (as arguments, chosen or dropped) are what the user
// wants scanned: they start ticked, beside the usual first drive.
void MainWindow::tickAttachedImages() {
  for (std::size_t k = 0; k < m_program.catalogue.Drives.size(); ++k) {
    DriveInfo& drive = m_program.catalogue.Drives[k];
    if (!m_images.contains(QString::fromStdString(drive.Source))) continue;
    drive.Selected = 1;
    drawDriveNode(static_cast<int>(k));
  }
}

void MainWindow::AddDiskImageClick() {
  const QStringList chosen =
      QFileDialog::getOpenFileNames(this, QStringLiteral("Add disk image"), QString(),
                                    QStringLiteral("Disk images (*.img *.dd *.raw *.bin *.iso *.vhd);;All files (*)"));
  if (!chosen.isEmpty()) attachImages(chosen);
}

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

// ---- runs ----

// A run executes inside the click that started it; closing the window asks it
// to stop, so that the program does not go on reading a volume unseen.
void MainWindow::closeEvent(QCloseEvent* event) {
  if (m_logic.Controls.stopButton) m_program.StopRequested = true;
  QMainWindow::closeEvent(event);
}

void MainWindow::StartAdvToolButtonClick() {
  const bool starting = m_logic.Controls.scanCaption == kTextStartScan;
  m_logic.StartScanClick();
  if (!starting) return;
  drawFolderTree();
  draw_types();
  showTotal();
}

void MainWindow::UndeleteAdvToolButtonClick() {
  m_logic.UndeleteClick(m_targetFolder->text().toStdString(), [this] { return m_keepFolders->isChecked(); });
  showTotal();
  refreshList();
}

void MainWindow::WipeAdvToolButtonClick() {
  const bool starting = m_logic.Controls.wipeCaption == kTextStartWipe;
  m_logic.WipeClick([this] {
    QMessageBox box(QMessageBox::Question, productName(), text(kTextWipeQuestion), QMessageBox::Yes | QMessageBox::No,
                    this);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
  });
  if (!starting) return;
  draw_types();
  showTotal();
  refreshList();
}

void MainWindow::StopButtonClick() { m_program.StopRequested = true; }

std::optional<std::string> MainWindow::askSavePath(const std::string& suggestedName) {
  const QString path = QFileDialog::getSaveFileName(this, QString(), fromStd(suggestedName));
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

void MainWindow::ReadSelectedMftClick() {
  const std::string error = m_logic.ReadSelectedMft([this](const std::string& name) { return askSavePath(name); });
  if (!error.empty()) QMessageBox::critical(this, productName(), fromStd(error));
}

void MainWindow::ReadFirstSectorClick() {
  const std::string error = m_logic.ReadFirstSectors([this](const std::string& name) { return askSavePath(name); });
  if (!error.empty()) QMessageBox::critical(this, productName(), fromStd(error));
}

// ---- the file list ----

void MainWindow::reloadList() {
  m_model->reload();
  m_previewPicture = QPixmap();
}

void MainWindow::refreshList() { m_model->refreshRows(); }

void MainWindow::showTotal() {
  if (m_logic.CheckedSize > 0) {
    m_totalLabel->setText(text(kTextTotalFileSize).toHtmlEscaped() + QStringLiteral(" <b>") +
                          fromStd(SizeText(m_logic.CheckedSize)) + QStringLiteral("</b>"));
    m_totalLabel->show();
  } else {
    m_totalLabel->hide();
  }
}

void MainWindow::AdvListViewLeftClickCell(int row, int column, bool shift) {
  m_logic.ClickRow(row, column, shift);
  showTotal();
  refreshList();
}

void MainWindow::AdvListViewKeyDown(int key) {
  if (key == Qt::Key_Space && m_list->currentIndex().isValid()) {
    m_logic.SpaceBar(m_list->currentIndex().row());
    showTotal();
  }
  refreshList();
}

void MainWindow::AdvListViewColumnClick(int column) {
  if (m_program.catalogue.ViewIndex.empty() || !m_logic.Controls.sortSelector) return;
  const int key = column + 1;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  m_logic.SortBy(key);
  m_logic.Controls.sortChoice = key <= kTextSortModified - kTextSortNone ? key : -1;
  {
    const QSignalBlocker quiet(m_sortSelector);
    m_sortSelector->setCurrentIndex(m_logic.Controls.sortChoice);
  }
  reloadList();
  QApplication::restoreOverrideCursor();
}

void MainWindow::SortByALComboBoxChange(int index) {
  m_logic.Controls.sortChoice = index;
  if (m_program.catalogue.ViewIndex.empty()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  m_logic.SortBy(index);
  reloadList();
  QApplication::restoreOverrideCursor();
}

void MainWindow::setStatusHeader(bool preview) {
  const auto word = [this](int number, bool active) {
    QString html = QStringLiteral("<span style=\"color:#FFFFFF; font-size:11pt; font-family:Tahoma;\">%1</span>")
                       .arg(text(number).toHtmlEscaped());
    return active ? QStringLiteral("<b>") + html + QStringLiteral("</b>") : html;
  };
  m_statusHeader->setText(QStringLiteral("&nbsp;").repeated(4) + word(kTextStatusTab, !preview) +
                          QStringLiteral("&nbsp;").repeated(19) + word(kTextPreviewTab, preview));
  m_faces->setCurrentWidget(preview ? static_cast<QWidget*>(m_preview) : m_log);
}

void MainWindow::AdvListViewSelectItem() {
  setStatusHeader(true);
  showPreview();
}

void MainWindow::showPreview() {
  m_previewPicture = QPixmap();
  m_preview->clear();
  const TFoundFile* file = m_model->fileAt(m_list->currentIndex().row());
  if (file == nullptr) return;
  const auto notice = [this](int number) {
    m_preview->setText(QStringLiteral("<p align=\"center\">%1</p>").arg(text(number).toHtmlEscaped()));
  };
  if (PreviewFoundFile(*file) != PreviewKind::Picture || file->Size > kPreviewMaxBytes) {
    notice(kTextNoPreviewForType);
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const auto bytes = ReadFoundFile(m_program, *file, kPreviewMaxBytes);
  QImage picture;
  const bool decoded =
      bytes && picture.loadFromData(bytes->data(), static_cast<int>(bytes->size())) && !picture.isNull();
  QApplication::restoreOverrideCursor();
  if (!decoded) {
    notice(kTextNoPreviewCorrupted);
    return;
  }
  m_previewPicture = QPixmap::fromImage(picture);
  showPreviewPicture();
}

void MainWindow::showPreviewPicture() {
  if (m_previewPicture.isNull()) return;
  const QSize room = m_faces->size() - QSize(8, 8);
  QPixmap shown = m_previewPicture;
  if (shown.width() > room.width() || shown.height() > room.height())
    shown = shown.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  m_preview->setPixmap(shown);
}

void MainWindow::AdvListViewExit() {
  setStatusHeader(false);
  m_preview->clear();
  m_previewPicture = QPixmap();
  m_list->clearSelection();
  m_list->setCurrentIndex(QModelIndex());
}

void MainWindow::HTMLabelStatusMouseDown(int x) {
  if (x < kPreviewHeaderX) {
    setStatusHeader(false);
    return;
  }
  if (!m_list->currentIndex().isValid()) {
    m_services.out_text(LangText(m_program.LanguageBase, kTextNoFilesToPreview), MsgKind::Information, true);
    return;
  }
  AdvListViewSelectItem();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (m_list == nullptr || m_faces == nullptr) return QMainWindow::eventFilter(watched, event);
  if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonPress) {
    const auto* press = dynamic_cast<QMouseEvent*>(event);
    const QModelIndex index = m_list->indexAt(press->position().toPoint());
    if (press->button() == Qt::LeftButton && index.isValid())
      AdvListViewLeftClickCell(index.row(), index.column(), press->modifiers().testFlag(Qt::ShiftModifier));
  } else if (watched == m_list && event->type() == QEvent::KeyPress) {
    const int key = dynamic_cast<QKeyEvent*>(event)->key();
    AdvListViewKeyDown(key);
    if (key == Qt::Key_Space) return true;
  } else if (watched == m_list && event->type() == QEvent::FocusOut) {
    const Qt::FocusReason reason = dynamic_cast<QFocusEvent*>(event)->reason();
    if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) AdvListViewExit();
  } else if (watched == m_statusHeader && event->type() == QEvent::MouseButtonPress) {
    if (m_statusHeader->isEnabled())
      HTMLabelStatusMouseDown(static_cast<int>(dynamic_cast<QMouseEvent*>(event)->position().x()));
    return true;
  } else if (watched == m_faces && event->type() == QEvent::Resize) {
    showPreviewPicture();
  } else if ((watched == m_folderTree || watched == m_typeTree) && event->type() == QEvent::FocusIn) {
    auto* tree = dynamic_cast<QTreeWidget*>(watched);
    if (tree == m_folderTree) {
      FolderHTMLTreeviewChange(tree->currentItem());
    } else {
      TypesTreeViewChange(tree->currentItem());
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

// ---- trees ----

void MainWindow::drawFolderTree() {
  const QSignalBlocker quiet(m_folderTree);
  m_folderTree->clear();
  auto* root = new QTreeWidgetItem(m_folderTree, QStringList(fromStd(m_logic.FolderTree.caption)));
  root->setIcon(0, FolderImage(0));
  root->setData(0, kLevelRole, 0);
  addFolderNodes(root, m_logic.FolderTree, 1);
  root->setExpanded(true);
}

void MainWindow::draw_types() {
  const QSignalBlocker quiet(m_typeTree);
  m_typeTree->clear();
  auto* root = new QTreeWidgetItem(m_typeTree, QStringList(text(kTextMyComputer)));
  root->setIcon(0, FolderImage(0));
  root->setData(0, kTypeNoRole, 0);
  const QIcon typeImage = style()->standardIcon(QStyle::SP_FileIcon);
  for (const TypeNode& type : m_logic.draw_types()) {
    auto* node = new QTreeWidgetItem(root, QStringList(fromStd(type.caption)));
    node->setIcon(0, typeImage);
    node->setData(0, kTypeNoRole, static_cast<int>(type.typeNo));
  }
  root->setExpanded(true);
}

void MainWindow::FolderHTMLTreeviewChange(QTreeWidgetItem* node) {
  if (m_updatingPanels || !m_logic.Controls.fileList) return;
  const int level = node == nullptr ? 0 : node->data(0, kLevelRole).toInt();
  if (level == 0) {
    m_logic.set_folder_filter(0, 0, 0);
  } else {
    m_logic.set_folder_filter(node->data(0, kFolderIdRole).toInt(),
                              static_cast<char>(node->data(0, kDriveLetterRole).toInt()), 0);
  }
  reloadList();
}

void MainWindow::TypesTreeViewChange(QTreeWidgetItem* node) {
  if (m_updatingPanels || !m_logic.Controls.fileList) return;
  m_logic.set_folder_filter(0, 0, node == nullptr ? 0 : static_cast<std::uint16_t>(node->data(0, kTypeNoRole).toInt()));
  reloadList();
}

void MainWindow::AdvNavBarLeftPanelActivate(int /*panel*/) {
  if (m_updatingPanels || !m_logic.Controls.fileList) return;
  m_logic.set_folder_filter(0, 0, 0);
  if (QTreeWidgetItem* root = m_folderTree->topLevelItem(0)) {
    const QSignalBlocker quiet(m_folderTree);
    m_folderTree->setCurrentItem(root);
  }
  reloadList();
}

// ---- the target folder ----

void MainWindow::SaveAdvDirectoryEditBrowse() {
  const QString folder =
      QFileDialog::getExistingDirectory(this, QStringLiteral("Select Directory"), m_targetFolder->text());
  if (!folder.isEmpty()) setTargetFolder(folder);
}

void MainWindow::OpenLabelClick() { QDesktopServices::openUrl(QUrl::fromLocalFile(m_targetFolder->text())); }

}  // namespace nuvrel::app
