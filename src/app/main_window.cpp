#include "app/main_window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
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
#include <QVBoxLayout>
#include <array>

#include "ads/ad_list.h"
#include "app/ad_banner.h"
#include "app/file_list_model.h"
#include "app/links.h"
#include "app/pictures.h"
#include "app/qt_text.h"
#include "app/settings_store.h"
#include "i18n/lang_text.h"
#include "i18n/own_text.h"
#include "ui/main/drive_list.h"
namespace nuvrel::app {
namespace {

using namespace nuvrel::i18n;

constexpr std::array<int, FileListModel::kColumns> kDesignColumnWidths{135, 165, 70, 0, 100, 100, 37};

}  // namespace

MainWindow::MainWindow(Program& program, WindowRunServices& services, const QStringList& images, QWidget* parent)
    : QMainWindow(parent),
      m_program(program),
      m_services(services),
      m_logic(program),
      m_model(new FileListModel(program, this)),
      m_filterDialog(new filter::FilterDialog(m_logic, this)),
      m_cleanDialog(new clean::CleanDialog(program, m_cleanServices, this)) {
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
  split->addWidget(buildLanguageBar());
  split->addWidget(buildFileArea());
  split->setCollapsible(1, false);
  split->setStretchFactor(2, 1);
  split->setSizes({250, 40, 830});
  layout->addWidget(split, 1);
  setCentralWidget(central);
  buildStatusBar();
  buildMenus();
  m_services.attach(this, m_log, m_progressPanel, m_fileCountPanel);
  m_cleanServices.attach(m_cleanDialog, m_cleanDialog->logBox(), m_cleanDialog->progressBar(), nullptr);
  m_logic.ControlsChanged = [this] { applyControls(); };

  watchAdminKey();
  // The filter panel's text, and the list taken afresh through the control states.
  connect(m_filterDialog, &filter::FilterDialog::applied, this, &MainWindow::applyTexts);

  FormCreate();
  resize(1120, 720);
  m_banner->Loaded();
}

void MainWindow::FormCreate() {
  m_program.options.SmallBufferSectors = 2;
  m_program.options.DataBufferSectors = 64;
  showFolderAndTypePanels(false);
  draw_drives();
  tickAttachedImages();
  m_log->clear();
  {
    // Start-up reads the stored folder; this default must not replace it.
    const QSignalBlocker quiet(m_targetFolder);
    setTargetFolder(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
  }
  applyTexts();
  applyControls();
  noteUnreadableDrives();
}

QString MainWindow::text(int number) const { return fromStd(LangText(m_program.LanguageBase, number)); }

QString MainWindow::ownText(int number, std::initializer_list<std::string_view> values) const {
  return fromStd(OwnText(m_program.LanguageBase, number, values));
}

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
  // Both are admin tools: shown in admin mode only.
  m_wipeButton->hide();
  m_cleanButton->hide();
  // The banner starts right of the last visible run button: right of the
  // wipe button in admin mode, where the wipe button is otherwise.
  m_banner = new AdBanner(SettingsStore::readString("ad_list", QString::fromLatin1(kAdListUrl)),
                          QString::fromStdString(ads::CacheFolder(
                              kAdCacheDir, (QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                            QStringLiteral("/Ostrevan"))
                                               .toStdString())),
                          bar);
  row->addSpacing(2);
  row->addWidget(m_banner, 1);
  auto* steps = new QVBoxLayout;
  steps->setSpacing(0);
  for (const auto& [arrow, forward] : {std::pair{Qt::UpArrow, true}, std::pair{Qt::DownArrow, false}}) {
    auto* step = new QToolButton(bar);
    step->setArrowType(arrow);
    step->setAutoRaise(true);
    step->setFixedSize(16, 14);
    step->setObjectName(forward ? QStringLiteral("NextAd") : QStringLiteral("PreviousAd"));
    connect(step, &QToolButton::clicked, this, [this, forward = forward] { m_banner->Rotate(forward); });
    steps->addWidget(step);
  }
  row->addLayout(steps);
  m_filterButton = button("FilterAdvToolButton", QStyle::SP_FileDialogDetailedView);
  m_updateButton = button("UpdateAdvToolButton", QStyle::SP_BrowserReload);
  m_helpButton = button("HelpAdvToolButton", QStyle::SP_DialogHelpButton);
  connect(m_filterButton, &QPushButton::clicked, this, &MainWindow::FilterAdvToolButtonClick);
  connect(m_updateButton, &QPushButton::clicked, this, &MainWindow::UpdateAdvToolButtonClick);
  connect(m_helpButton, &QPushButton::clicked, this, &MainWindow::HelpAdvToolButtonClick);
  connect(m_scanButton, &QPushButton::clicked, this, &MainWindow::StartAdvToolButtonClick);
  connect(m_undeleteButton, &QPushButton::clicked, this, &MainWindow::UndeleteAdvToolButtonClick);
  connect(m_wipeButton, &QPushButton::clicked, this, &MainWindow::WipeAdvToolButtonClick);
  connect(m_cleanButton, &QPushButton::clicked, this, &MainWindow::CleanAdvToolButtonClick);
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
  drives->addWidget(buildLinks());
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
  m_sortLabel->setObjectName(QStringLiteral("SortByLabel"));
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
  connect(m_targetFolder, &QLineEdit::textChanged, this, &MainWindow::SaveAdvDirectoryEditChange);
  connect(m_keepFolders, &QCheckBox::clicked, this, &MainWindow::KeepFolderHTMLCheckBoxClick);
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
  m_addImage = m_driveMenu->addAction(QString(), this, &MainWindow::AddDiskImageClick);
  m_includeStreams = m_driveMenu->addAction(QString());
  m_includeStreams->setObjectName(QStringLiteral("IncludeStreams"));
  m_includeStreams->setCheckable(true);
  connect(m_includeStreams, &QAction::toggled, this, [this](bool on) { m_program.options.IncludeStreams = on; });
  m_searchLostFolders = m_driveMenu->addAction(QString());
  m_searchLostFolders->setObjectName(QStringLiteral("SearchLostFolders"));
  m_searchLostFolders->setCheckable(true);
  connect(m_searchLostFolders, &QAction::toggled, this, [this](bool on) { m_program.options.SearchLostFolders = on; });
  m_firstSectorSeparator = m_driveMenu->addSeparator();
  m_readFirstSector = m_driveMenu->addAction(QString(), this, &MainWindow::ReadFirstSectorClick);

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
  m_readSelectedMft = m_listMenu->addAction(QString(), this, &MainWindow::ReadSelectedMftClick);
  setAdminMode(false);
}

void MainWindow::applyTexts() {
  setWindowTitle(mainTitle());
  m_navigation->setItemText(m_navigation->indexOf(m_drivePanel), text(kTextDrives));
  m_fastSearchLabel->setText(fromStd(FastSearchCaption(m_program.LanguageBase, m_program.catalogue.Drives.size())));
  m_refreshButton->setToolTip(text(kTextRefreshList));
  m_filterButton->setText(text(kTextFilter));
  m_updateButton->setText(text(kTextUpdate));
  m_helpButton->setText(text(kTextHelp));
  m_languageHeader->setText(QStringLiteral("<b>%1</b>").arg(text(kTextLanguageShort).toHtmlEscaped()));
  for (const auto& [button, base] : m_languageButtons) button->setToolTip(fromStd(LangText(base, kTextLanguageName)));
  m_services.set_file_count(LangText(m_program.LanguageBase, kTextFiles),
                            m_program.catalogue.FoundCount() - m_program.catalogue.WipedCount);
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
  m_addImage->setText(ownText(kOwnAddDiskImage));
  m_includeStreams->setText(ownText(kOwnIncludeStreams));
  m_searchLostFolders->setText(ownText(kOwnSearchLostFolders));
  m_readFirstSector->setText(ownText(kOwnReadFirstSector));
  m_readSelectedMft->setText(ownText(kOwnReadSelectedMft));
  m_banner->setPlaceholderCaption(ownText(kOwnBannerPlaceholder, {kProductName}));
  if (m_driveTree->topLevelItemCount() > 0) m_driveTree->topLevelItem(0)->setText(0, text(kTextMyComputer));
  drawDriveHints();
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
  m_languageBar->setEnabled(c.languageBar);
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
  m_cleanButton->setVisible(on);
  m_wipeSelected->setVisible(on);
  m_wipeSeparator->setVisible(on);
  m_mftSeparator->setVisible(on);
  m_readSelectedMft->setVisible(on);
  m_firstSectorSeparator->setVisible(on);
  m_readFirstSector->setVisible(on);
}

void MainWindow::setTargetFolder(const QString& folder) { m_targetFolder->setText(folder); }

}  // namespace nuvrel::app
