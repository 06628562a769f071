#pragma once

#include <QIcon>
#include <QPixmap>

namespace nuvrel::app {

// The 13 × 13 check images shared by the drive tree and the file list.
QPixmap CheckImage(bool ticked);

// The folder images: 0 the computer, 1 a drive, 2 a folder, 3 a deleted folder.
QIcon FolderImage(int image);

// A drive node's picture: its check image beside the drive image.
QIcon DriveNodeImage(bool ticked);

// The picture of the program, for the window and the desktop entry.
QIcon ProgramIcon();

}  // namespace nuvrel::app
