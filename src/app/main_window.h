#pragma once

#include <QMainWindow>
#include <QPixmap>
#include <QStringList>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "app/window_services.h"
#include "ui/clean/clean_dialog.h"
#include "ui/filter/filter_dialog.h"
#include "ui/main/drive_list.h"
#include "ui/main/main_logic.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTableView;
class QToolBox;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace nuvrel::app {

class AdBanner;
class FileListModel;

// The main window: drives, the scan, undelete and wipe runs, the file list
// with its folder and type trees, the log and the preview. Every control
// that a run touches takes its state from the run logic's ControlStates.
class MainWindow final : public QMainWindow {
  Q_OBJECT

 public:
  MainWindow(Program& program, WindowRunServices& services, const QStringList& images, QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(MainWindow)
  // Stops watching the program's keys before the window's parts go.
  ~MainWindow() override;

  MainLogic& logic() { return m_logic; }
  // Adds image files to the drive list (given as arguments, chosen or dropped).
  void attachImages(const QStringList& images);
  void setAdminMode(bool on);
  // Makes a language current: every caption of the window and its dialogs,
  // and the choice remembered (base 10000, English, removes it).
  void set_language(std::int32_t base);
  [[nodiscard]] filter::FilterDialog& filterDialog() { return *m_filterDialog; }
  [[nodiscard]] clean::CleanDialog& cleanDialog() { return *m_cleanDialog; }
  [[nodiscard]] AdBanner& banner() { return *m_banner; }
  [[nodiscard]] bool adminMode() const { return m_adminMode; }
  void setTargetFolder(const QString& folder);
  // Shows every caption in the program's current language.
  void applyTexts();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void FormCreate();
  QWidget* buildTopBar();
  QWidget* buildLanguageBar();
  QWidget* buildLinks();
  QWidget* buildNavigationBar();
  QWidget* buildFileArea();
  void buildStatusBar();
  void buildMenus();

  void draw_drives();
  // Each drive node's hint in the language: where the drive lives and what its volume says of its space.
  void drawDriveHints();
  // The drive list's notes in the log, and an image it refused in a box as
  // well. Until the window has started they wait, so that they come after
  // the start-up line and in the user's language.
  void tellDriveNotes();
  void tickAttachedImages();
  void noteUnreadableDrives();
  void drawDriveNode(int index);
  void draw_types();
  void drawFolderTree();
  void applyControls();
  void fitColumnsToTexts();
  void showFolderAndTypePanels(bool shown);

  void StartAdvToolButtonClick();
  void UndeleteAdvToolButtonClick();
  void WipeAdvToolButtonClick();
  void StopButtonClick();
  void DriveHTMLTreeviewClick(QTreeWidgetItem* item);
  void AddDiskImageClick();
  void ReadFirstSectorClick();
  void ReadSelectedMftClick();

  void AdvListViewLeftClickCell(int row, int column, bool shift);
  void AdvListViewKeyDown(int key);
  void AdvListViewColumnClick(int column);
  void SortByALComboBoxChange(int index);
  void AdvListViewSelectItem();
  void AdvListViewExit();
  void HTMLabelStatusMouseDown(int x);
  void FolderHTMLTreeviewChange(QTreeWidgetItem* node);
  void TypesTreeViewChange(QTreeWidgetItem* node);
  void AdvNavBarLeftPanelActivate(int panel);
  void SaveAdvDirectoryEditBrowse();
  void OpenLabelClick();
  void SaveAdvDirectoryEditChange();
  void KeepFolderHTMLCheckBoxClick();
  void FilterAdvToolButtonClick();
  void CleanAdvToolButtonClick();
  void HelpAdvToolButtonClick();
  void UpdateAdvToolButtonClick();
  // Runs once, when the window first becomes active: the settings, the
  // language, admin mode and the first log line.
  void FormActivate();
  void toggleAdminMode();
  // Ctrl+A anywhere in the window toggles admin mode; it is seen before any
  // control, which still gets the key afterwards.
  void watchAdminKey();
  // Whether the event is that Ctrl+A, counted once.
  bool adminKey(QObject* watched, QEvent* event);
  // A failed write of a setting is said in the log.
  void noteSettingWritten(bool written);

  void showTotal();
  void refreshList();
  void reloadList();
  void setStatusHeader(bool preview);
  void showPreview();
  void showPreviewPicture();
  std::optional<std::string> askSavePath(const std::string& suggestedName);
  [[nodiscard]] QString text(int number) const;
  [[nodiscard]] QString ownText(int number, std::initializer_list<std::string_view> values = {}) const;
  [[nodiscard]] QString mainTitle() const;

  Program& m_program;
  WindowRunServices& m_services;
  MainLogic m_logic;
  QStringList m_images;
  std::vector<DriveNote> m_driveNotes;
  bool m_adminMode = false;
  FileListModel* m_model;

  QPushButton* m_scanButton = nullptr;
  QPushButton* m_undeleteButton = nullptr;
  QPushButton* m_wipeButton = nullptr;
  QPushButton* m_cleanButton = nullptr;
  AdBanner* m_banner = nullptr;
  QPushButton* m_filterButton = nullptr;
  QPushButton* m_updateButton = nullptr;
  QPushButton* m_helpButton = nullptr;
  QWidget* m_languageBar = nullptr;
  QLabel* m_languageHeader = nullptr;
  std::vector<std::pair<QToolButton*, std::int32_t>> m_languageButtons;
  filter::FilterDialog* m_filterDialog;
  // The clean dialog logs and shows its progress in its own controls.
  WindowRunServices m_cleanServices;
  clean::CleanDialog* m_cleanDialog;
  bool m_started = false;
  QObject* m_keyWatch = nullptr;
  const QEvent* m_adminKeySeen = nullptr;
  QToolBox* m_navigation = nullptr;
  QWidget* m_drivePanel = nullptr;
  QWidget* m_folderPanel = nullptr;
  QWidget* m_typePanel = nullptr;
  QLabel* m_fastSearchLabel = nullptr;
  QToolButton* m_refreshButton = nullptr;
  QTreeWidget* m_driveTree = nullptr;
  QTreeWidget* m_folderTree = nullptr;
  QTreeWidget* m_typeTree = nullptr;
  QLabel* m_sortLabel = nullptr;
  QComboBox* m_sortSelector = nullptr;
  QTableView* m_list = nullptr;
  QLabel* m_totalLabel = nullptr;
  QLabel* m_statusHeader = nullptr;
  QStackedWidget* m_faces = nullptr;
  QPlainTextEdit* m_log = nullptr;
  QLabel* m_preview = nullptr;
  QLabel* m_undeleteToLabel = nullptr;
  QLineEdit* m_targetFolder = nullptr;
  QToolButton* m_browseButton = nullptr;
  QLabel* m_openLabel = nullptr;
  QCheckBox* m_keepFolders = nullptr;
  QLabel* m_versionPanel = nullptr;
  QLabel* m_filterPanel = nullptr;
  QLabel* m_fileCountPanel = nullptr;
  QProgressBar* m_progressPanel = nullptr;
  QPushButton* m_stopButton = nullptr;

  QMenu* m_driveMenu = nullptr;
  QAction* m_selectAllDrives = nullptr;
  QAction* m_unselectAllDrives = nullptr;
  QAction* m_reverseDrives = nullptr;
  QAction* m_addImage = nullptr;
  QAction* m_includeStreams = nullptr;
  QAction* m_searchLostFolders = nullptr;
  QAction* m_firstSectorSeparator = nullptr;
  QAction* m_readFirstSector = nullptr;
  QMenu* m_listMenu = nullptr;
  QAction* m_undeleteSelected = nullptr;
  QAction* m_wipeSelected = nullptr;
  QAction* m_wipeSeparator = nullptr;
  QAction* m_selectAllFiles = nullptr;
  QAction* m_unselectAllFiles = nullptr;
  QAction* m_reverseFiles = nullptr;
  QAction* m_mftSeparator = nullptr;
  QAction* m_readSelectedMft = nullptr;

  QPixmap m_previewPicture;
  bool m_updatingPanels = false;
};

}  // namespace nuvrel::app
