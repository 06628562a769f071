#pragma once

#include <QStringList>
#include <QWidget>
#include <optional>
#include <vector>

#include "app/window_services.h"
#include "dispatch/drive_list.h"
#include "ui/main/main_logic.h"

class QAction;
class QLabel;
class QMenu;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace nuvrel::app {

// The drives page of the navigation bar: the drive tree with its ticks and
// menu, the refresh button, and the links under the tree. It keeps the
// images the user attached, across refreshes of the drive list.
class DrivesPanel final : public QWidget {
  Q_OBJECT

 public:
  DrivesPanel(MainLogic& logic, WindowRunServices& services, const QStringList& images, QWidget* parent);

  // Reads the drive list afresh, the attached images ticked.
  void showDrives();
  // Adds image files to the drive list (given as arguments, chosen or dropped).
  void attachImages(const QStringList& images);
  // A line in the log for each locked drive: how to unlock it.
  void noteUnreadableDrives();
  // The window has started: the drive notes held back so far go to the log,
  // and later ones at once.
  void start();
  void applyTexts();
  void apply(const ControlStates& controls);
  // Reading first sectors is an admin tool.
  void setAdminMode(bool on);

 private:
  void buildTree();
  QWidget* buildLinks();
  void buildMenu();
  QAction* addTickCommand(void (*command)(Catalogue&));
  void drawDrives();
  // Each drive node's hint in the language: where the drive lives and what its volume says of its space.
  void drawDriveHints();
  void drawDriveNode(int index);
  void drawAllDriveNodes();
  // The drive list's notes in the log, and an image it refused in a box as
  // well. Until the window has started they wait, so that they come after
  // the start-up line and in the user's language.
  void tellDriveNotes();
  void tickAttachedImages();
  void toggleDrive(QTreeWidgetItem* item);
  void addDiskImage();
  // Images the drive the menu was opened on, with a dialog that shows the progress and stops it.
  void saveDriveImage();
  // Asks the system to open the locked drive the menu was opened on; says in
  // a box why it stays locked.
  void unlockDrive();
  // The question where to save the image; nothing when the user cancels or the files are refused.
  std::optional<QString> askImagePath(const DriveInfo& drive);
  [[nodiscard]] QString text(int number) const;
  // What to do about a locked drive, in the language.
  [[nodiscard]] std::string lockedHint(const DriveInfo& drive) const;

  MainLogic& m_logic;
  Program& m_program;
  WindowRunServices& m_services;
  QStringList m_images;
  std::vector<DriveNote> m_driveNotes;
  bool m_started = false;
  QLabel* m_fastSearchLabel = nullptr;
  QToolButton* m_refreshButton = nullptr;
  QTreeWidget* m_driveTree = nullptr;
  QMenu* m_menu = nullptr;
  QAction* m_selectAll = nullptr;
  QAction* m_unselectAll = nullptr;
  QAction* m_reverse = nullptr;
  QAction* m_addImage = nullptr;
  QAction* m_saveImage = nullptr;
  QAction* m_unlock = nullptr;
  int m_menuDrive = -1;  // the drive the menu was opened on, -1 for none
  QAction* m_includeStreams = nullptr;
  QAction* m_searchLostFolders = nullptr;
  QAction* m_searchByContent = nullptr;
  QAction* m_firstSectorSeparator = nullptr;
  QAction* m_readFirstSector = nullptr;
};

}  // namespace nuvrel::app
