// The Clean Disk dialog driven through its real widgets on the offscreen
// platform, on an NTFS image mounted with ntfs-3g and a FAT image.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <set>

#include "app/main_window.h"
#include "i18n/lang_text.h"
#include "i18n/text_numbers.h"
#include "support/test_volumes.h"

namespace nuvrel {
namespace {

namespace fs = std::filesystem;

// Expected messages come from the English language table, so a change of wording there does not
// break these tests.
std::string text(int number) { return i18n::LangText(i18n::kEnglishBase, number); }

// Gives each test a fresh NTFS image, mounted through ntfs-3g, and a FAT image that is only
// listed. SetUp prepares the volumes, and a test calls open() before it uses window, dialog,
// part() or logLines().
class CleanDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ntfs = test::scratchDir() + "/clean-dialog.ntfs";
    test::commandOutput("rm -f '" + ntfs + "' && truncate -s 32M '" + ntfs + "' && mkntfs -q -F -f '" + ntfs +
                        "' >/dev/null 2>&1");
    fat = test::volumeImage("clean-dialog.fat", fixture::VolumeSpec{fixture::FsKind::Fat16, 16 << 20, 2048, "", {}});
    mountPoint = test::scratchDir() + "/clean-dialog-mount";
    fs::create_directories(mountPoint);
    test::commandOutput("ntfs-3g '" + ntfs + "' '" + mountPoint + "'");
    // Set only after the mount command, so TearDown does not unmount when SetUp ended earlier.
    mounted = true;
  }
  void TearDown() override {
    // The window goes before the unmount, so that nothing it holds open can keep the volume busy.
    // The dialog pointer must not be used after this.
    window.reset();
    if (mounted) test::commandOutput("umount '" + mountPoint + "'");
  }
  void open() {
    // The order of the images matters: the NTFS one becomes C: and the FAT one D:, entries 1 and 2
    // of the drive box.
    window = std::make_unique<app::MainWindow>(program, services,
                                               QStringList{QString::fromStdString(ntfs), QString::fromStdString(fat)});
    window->show();
    window->setAdminMode(true);
    dialog = &window->cleanDialog();
  }
  template <typename Widget>
  Widget* part(const char* name) const {
    // Finds a widget by object name and type. The result is null if either does not match, and
    // most callers use it unchecked.
    return dialog->findChild<Widget*>(name);
  }
  [[nodiscard]] QStringList logLines() const {
    return part<QPlainTextEdit>("AdvMemo")->toPlainText().split(QLatin1Char('\n'));
  }

  std::string ntfs, fat, mountPoint;
  bool mounted = false;
  // The order of these members matters: program is built from services and window from both, so
  // window has to be destroyed first.
  app::WindowRunServices services;
  Program program{services};
  std::unique_ptr<app::MainWindow> window;
  clean::CleanDialog* dialog = nullptr;
};

// The admin-mode button opens the dialog modally; its drive lines, and the
// directory entries offered for NTFS only; a start without a drive or an
// action starts nothing.
TEST_F(CleanDialogTest, OpensFromAdminModeAndOffersWhatTheDriveAllows) {
  open();
  auto* button = window->findChild<QPushButton*>("CleanAdvToolButton");
  ASSERT_TRUE(button->isVisible());
  EXPECT_EQ(button->text().toStdString(), text(i18n::kTextCleanDrive));
  bool wasModal = false;
  // Queued before the click because the click returns only once the modal dialog has closed. The
  // timer fires inside the dialog's own event loop, notes the modal state and closes it; without
  // it the test would hang.
  QTimer::singleShot(0, [&] {
    wasModal = QApplication::activeModalWidget() == dialog;
    dialog->reject();
  });
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_TRUE(wasModal);
  window->setAdminMode(false);
  EXPECT_FALSE(button->isVisible());

  dialog->show();
  EXPECT_EQ(dialog->windowTitle(), "Nuvrel - Clean Disk");
  EXPECT_EQ(dialog->pos(), window->pos() + QPoint(400, 120));
  ASSERT_EQ(logLines().size(), 1);
  EXPECT_TRUE(logLines()[0].startsWith(" Clean Disk module was loaded at "));
  auto* drives = part<QComboBox>("CleanDriveALComboBox");
  // The machine's own block devices follow the two images (a loop device of
  // another test among them while the tests run side by side).
  ASSERT_GE(drives->count(), 3);
  EXPECT_EQ(drives->itemText(0), "[Select drive]");
  EXPECT_EQ(drives->itemText(1), "C:\\  NTFS");
  EXPECT_EQ(drives->itemText(2), "D:\\  FAT");
  auto* entries = part<QCheckBox>("DirectoryEntriesHTMLCheckBox");
  EXPECT_FALSE(entries->isEnabled());
  drives->setCurrentIndex(1);
  EXPECT_TRUE(entries->isEnabled());
  // Ticked while NTFS is selected, so that the switch to FAT has to clear the tick as well as
  // disable the box.
  entries->setChecked(true);
  drives->setCurrentIndex(2);
  EXPECT_FALSE(entries->isEnabled());
  EXPECT_FALSE(entries->isChecked());

  auto* start = part<QToolButton>("CleanAdvToolButton");
  drives->setCurrentIndex(0);
  // The first start has an action but no drive, the second a drive but no action, so each gets its
  // own message.
  part<QCheckBox>("FreeSpaceHTMLCheckBox")->setChecked(true);
  QTest::mouseClick(start, Qt::LeftButton);
  EXPECT_EQ(logLines().back().toStdString(), text(i18n::kTextNoDriveToClean));
  drives->setCurrentIndex(2);
  part<QCheckBox>("FreeSpaceHTMLCheckBox")->setChecked(false);
  QTest::mouseClick(start, Qt::LeftButton);
  EXPECT_EQ(logLines().back().toStdString(), text(i18n::kTextNoActionSelected));

  // Opening again starts afresh.
  dialog->hide();
  dialog->show();
  // Only the load message is left; the two refusals logged above are gone.
  EXPECT_EQ(logLines().size(), 1);
  EXPECT_EQ(drives->currentIndex(), 0);
}

// The same button stops a run: the window repaints during it, the log says
// it was interrupted, no later action runs, and nothing is left behind.
TEST_F(CleanDialogTest, StartButtonStopsTheRunAndNothingIsLeft) {
  // Taken before the run, so that anything the cleaner leaves at the root shows up as a difference
  // at the end.
  std::set<std::string> before;
  for (const auto& entry : fs::directory_iterator(mountPoint)) before.insert(entry.path().filename());
  open();
  dialog->show();
  part<QComboBox>("CleanDriveALComboBox")->setCurrentIndex(1);
  // Without the cluster tips the log has a fixed order: load message, entries, OK, free space.
  part<QCheckBox>("ClusterTipsHTMLCheckBox")->setChecked(false);
  part<QCheckBox>("FreeSpaceHTMLCheckBox")->setChecked(true);
  part<QCheckBox>("DirectoryEntriesHTMLCheckBox")->setChecked(true);
  auto* start = part<QToolButton>("CleanAdvToolButton");
  QString captionDuringRun;
  bool stopEnabled = false;
  bool choicesLocked = false;
  // Stops during the free-space fill, after the directory entries.
  auto* watch = new QTimer(dialog);
  // Runs while the click that started the cleaning is still being handled, and does nothing until
  // the log shows the free-space step. The widget states are read before the stop click, since
  // they change back when the run ends. The watch then stops itself, because the log line stays
  // and a later tick would click the button again.
  QObject::connect(watch, &QTimer::timeout, dialog, [&] {
    if (!logLines().contains(QString::fromStdString(text(i18n::kTextEraseFree)))) return;
    captionDuringRun = start->text();
    stopEnabled = part<QToolButton>("StopButton")->isEnabled();
    choicesLocked = !part<QComboBox>("CleanDriveALComboBox")->isEnabled();
    QTest::mouseClick(start, Qt::LeftButton);
    watch->stop();
  });
  // Has to start before the click below, which does not return until the run is over.
  watch->start(5);
  QTest::mouseClick(start, Qt::LeftButton);
  // If the watch never saw the free-space step, the caption is still empty and both flags false,
  // so these checks fail.
  EXPECT_EQ(captionDuringRun.toStdString(), text(i18n::kTextStopClean));
  EXPECT_TRUE(stopEnabled);
  EXPECT_TRUE(choicesLocked);
  const QStringList lines = logLines();
  ASSERT_GE(lines.size(), 5);
  EXPECT_EQ(lines[1].toStdString(), text(i18n::kTextEraseEntries));
  EXPECT_EQ(lines[2].toStdString(), text(i18n::kTextOk));
  EXPECT_EQ(lines[3].toStdString(), text(i18n::kTextEraseFree));
  EXPECT_EQ(lines.back().toStdString(), text(i18n::kTextInterrupted));
  EXPECT_EQ(start->text().toStdString(), text(i18n::kTextStartClean));
  EXPECT_FALSE(part<QToolButton>("StopButton")->isEnabled());
  EXPECT_TRUE(part<QComboBox>("CleanDriveALComboBox")->isEnabled());
  EXPECT_FALSE(program.StopRequested);
  std::set<std::string> after;
  // The driver may drop a removed file shortly after its last close, so the listing is retried for
  // up to 100 waits of 50 ms, about 5 seconds.
  for (int wait = 0; wait < 100; ++wait) {
    after.clear();
    for (const auto& entry : fs::directory_iterator(mountPoint)) after.insert(entry.path().filename());
    if (after == before) break;
    QTest::qWait(50);
  }
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace nuvrel
