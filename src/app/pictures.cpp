/*
 * Draws the window's small pictures or takes them from the application style. Check images and
 * status marks are made once, at first use, and then handed out from static storage; folder, drive
 * and program icons are put together at each call. DriveNodeImage builds on CheckImage and
 * FolderImage. A QApplication must exist before the first call, since pixmaps and the style need
 * it.
 */
#include "app/pictures.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <array>

namespace nuvrel::app {
namespace {

constexpr int kCheckSide = 13;
constexpr int kIconSide = 16;

QPixmap drawCheckImage(bool ticked) {
  QPixmap image(kCheckSide, kCheckSide);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  // Without antialiasing the one-pixel frame stays sharp; only the slanted tick turns it on.
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setPen(QColor(0x4a, 0x4a, 0x4a));
  painter.setBrush(Qt::white);
  // An outline covers one pixel more than the size given, so 12 fills pixels 0 to 12 of the 13.
  painter.drawRect(0, 0, kCheckSide - 1, kCheckSide - 1);
  if (ticked) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(0x10, 0x60, 0x10), 2));
    painter.drawPolyline(QPolygonF({QPointF(3, 6.5), QPointF(5.5, 9), QPointF(10, 3.5)}));
  }
  return image;
}

QPixmap deletedFolder() {
  QPixmap image = QApplication::style()->standardIcon(QStyle::SP_DirIcon).pixmap(kIconSide, kIconSide);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(QPen(QColor(0xc0, 0x10, 0x10), 2));
  // The cross keeps to the lower right quarter, 8 to 15 of 16, and leaves the rest of the folder
  // visible.
  painter.drawLine(QPointF(8, 8), QPointF(15, 15));
  painter.drawLine(QPointF(15, 8), QPointF(8, 15));
  return image;
}

QColor statusColour(i18n::TextNo statusWord) {
  switch (statusWord) {
    case i18n::kTextStatusVeryGood:
      return {0x1e, 0x9e, 0x3a};
    case i18n::kTextStatusGood:
      return {0x8c, 0xc0, 0x3c};
    case i18n::kTextStatusMiddle:
      return {0xf0, 0xb4, 0x1e};
    case i18n::kTextStatusBad:
      return {0xe8, 0x6a, 0x1c};
    case i18n::kTextStatusOverwritten:
      return {0xd0, 0x1e, 0x1e};
    case i18n::kTextStatusCompressed:
      return {0x2a, 0x6c, 0xd0};
    case i18n::kTextStatusEncrypted:
      return {0x8a, 0x3c, 0xc8};
    default:
      return {0x80, 0x80, 0x80};
  }
}

QPixmap drawStatusMark(i18n::TextNo statusWord) {
  QPixmap image(kCheckSide, kCheckSide);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  // darker(140) divides the brightness by 1.4, so the green's 158 becomes about 112 in the
  // outline.
  painter.setPen(QPen(statusColour(statusWord).darker(140), 1));
  painter.setBrush(statusColour(statusWord));
  // The circle spans 1.5 to 11.5; with half the pen's width on each side it reaches 1 to 12 and is
  // not cut off.
  painter.drawEllipse(QRectF(1.5, 1.5, kCheckSide - 3, kCheckSide - 3));
  return image;
}

}  // namespace

QPixmap StatusMark(i18n::TextNo statusWord) {
  // Holds one mark per number from kTextStatusError to kTextStatusVeryGood, both included. The
  // index is the distance from kTextStatusError, so these two must remain the lowest and the
  // highest status word; a word outside them gets a null pixmap.
  static const auto kMarks = [] {
    std::array<QPixmap, i18n::kTextStatusVeryGood - i18n::kTextStatusError + 1> marks;
    for (int k = i18n::kTextStatusError; k <= i18n::kTextStatusVeryGood; ++k)
      marks[static_cast<std::size_t>(k - i18n::kTextStatusError)] = drawStatusMark(static_cast<i18n::TextNo>(k));
    return marks;
  }();
  if (statusWord < i18n::kTextStatusError || statusWord > i18n::kTextStatusVeryGood) return {};
  return kMarks[static_cast<std::size_t>(statusWord - i18n::kTextStatusError)];
}

QPixmap CheckImage(bool ticked) {
  static const QPixmap kEmpty = drawCheckImage(false);
  static const QPixmap kTicked = drawCheckImage(true);
  return ticked ? kTicked : kEmpty;
}

QIcon FolderImage(int image) {
  QStyle* style = QApplication::style();
  switch (image) {
    case 0:
      return style->standardIcon(QStyle::SP_ComputerIcon);
    case 1:
      return style->standardIcon(QStyle::SP_DriveHDIcon);
    case 3:
      return QIcon(deletedFolder());
    // A plain folder, 2, has no case of its own and comes here with every other number.
    default:
      return style->standardIcon(QStyle::SP_DirIcon);
  }
}

QIcon DriveNodeImage(bool ticked) {
  // 13 for the check image, 3 for the gap and 16 for the drive make 32 by 16. The check image sits
  // at (16 - 13) / 2 = 1 from the top.
  QPixmap image(kCheckSide + 3 + kIconSide, kIconSide);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.drawPixmap(0, (kIconSide - kCheckSide) / 2, CheckImage(ticked));
  painter.drawPixmap(kCheckSide + 3, 0, FolderImage(1).pixmap(kIconSide, kIconSide));
  return QIcon(image);
}

QIcon ProgramIcon() {
  // The same drawing as the desktop entry's nuvrel.svg: a disk and a lens.
  constexpr int kSide = 64;
  QPixmap image(kSide, kSide);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0x1d, 0x4e, 0x89));
  painter.drawRoundedRect(QRectF(4, 10, 48, 44), 6, 6);
  painter.setBrush(QColor(0xdd, 0xe6, 0xf0));
  painter.drawRect(QRectF(12, 16, 32, 12));
  painter.setPen(QPen(QColor(0xf0, 0xa0, 0x20), 6, Qt::SolidLine, Qt::RoundCap));
  // Without a brush the disk stays visible through the lens.
  painter.setBrush(Qt::NoBrush);
  painter.drawEllipse(QPointF(38, 38), 12, 12);
  // The handle starts at the ring: on the diagonal a radius of 12 reaches about 8.5 from 38, which
  // is 46.5.
  painter.drawLine(QPointF(47, 47), QPointF(58, 58));
  return QIcon(image);
}

}  // namespace nuvrel::app
