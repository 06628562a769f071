#pragma once

#include <QIcon>
#include <QPixmap>

#include "i18n/text_numbers.h"

namespace nuvrel::app {

// The 13 × 13 check images shared by the drive tree and the file list.
QPixmap CheckImage(bool ticked);

// The folder images: 0 the computer, 1 a drive, 2 a folder, 3 a deleted folder.
QIcon FolderImage(int image);

// A drive node's picture: its check image beside the drive image.
QIcon DriveNodeImage(bool ticked);

// The coloured mark beside a status word, from green for Very Good to red
// for Overwritten; kinds that are no rating (Compressed, Encrypted) in blue
// and violet, an error in grey.
QPixmap StatusMark(i18n::TextNo statusWord);

// The picture of the program, for the window and the desktop entry.
QIcon ProgramIcon();

}  // namespace nuvrel::app
