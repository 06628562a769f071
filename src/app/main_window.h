#pragma once

#include <QMainWindow>
#include <QStringList>
#include <memory>

#include "app/window_services.h"
#include "ui/clean/clean_dialog.h"
#include "ui/filter/filter_dialog.h"
#include "ui/main/main_logic.h"

namespace nuvrel::app {

class AdBanner;
class DrivesPanel;
class FileListPanel;
class LanguageBar;
class NavigationPanel;
class RunBar;
class StatusBarPanel;
class StatusPreviewPanel;
class TargetRow;

// The main window: drives, the scan, undelete and wipe runs, the file list
// with its folder and type trees, the log and the preview. It lays out its
// panels, carries what one panel does over to the others, and hands every
// panel the run logic's ControlStates whenever they change.
class MainWindow final : public QMainWindow {
  Q_OBJECT

 public:
  MainWindow(Program& program, WindowRunServices& services, const QStringList& images, QWidget* parent = nullptr);
  Q_DISABLE_COPY_MOVE(MainWindow)
  // Stops watching the program's keys and the banner's fetch before the window's parts go.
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
  [[nodiscard]] AdBanner& banner();
  [[nodiscard]] bool adminMode() const { return m_adminMode; }
  void setTargetFolder(const QString& folder);
  // Shows every caption in the program's current language.
  void applyTexts();

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QWidget* buildCentral(const QStringList& images);
  QWidget* buildFileArea();
  void wirePanels();
  void FormCreate();
  void applyControls();

  void StartAdvToolButtonClick();
  void UndeleteAdvToolButtonClick();
  void WipeAdvToolButtonClick();
  // The header's "Preview" word: the current row's preview, or a note that
  // there is no row to preview.
  void previewCurrentFile();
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
  [[nodiscard]] QString mainTitle() const;

  Program& m_program;
  WindowRunServices& m_services;
  MainLogic m_logic;
  bool m_adminMode = false;
  filter::FilterDialog* m_filterDialog;
  // The clean dialog logs and shows its progress in its own controls.
  WindowRunServices m_cleanServices;
  clean::CleanDialog* m_cleanDialog;
  bool m_started = false;
  QObject* m_keyWatch = nullptr;
  const QEvent* m_adminKeySeen = nullptr;

  RunBar* m_runBar = nullptr;
  DrivesPanel* m_drives = nullptr;
  NavigationPanel* m_navigation = nullptr;
  LanguageBar* m_languages = nullptr;
  FileListPanel* m_fileList = nullptr;
  StatusPreviewPanel* m_statusPreview = nullptr;
  TargetRow* m_target = nullptr;
  std::unique_ptr<StatusBarPanel> m_statusBar;
};

}  // namespace nuvrel::app
