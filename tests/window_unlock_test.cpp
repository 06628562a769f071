// The window as an ordinary user: a loop device is listed as locked, says
// what to do, and a scan of it goes through the helper. Started as root, the
// program makes the device and the launcher, then runs itself again as an
// unprivileged user, where the tests run.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/main_window.h"
#include "support/locked_device.h"
#include "support/test_volumes.h"

namespace nuvrel {
namespace {

const char* const kDeviceVariable = "NUVREL_TEST_DEVICE";

QTreeWidgetItem* driveNode(QTreeWidget* tree, const std::string& device) {
  QTreeWidgetItem* root = tree->topLevelItem(0);
  for (int k = 0; root != nullptr && k < root->childCount(); ++k)
    if (root->child(k)->toolTip(0).startsWith(QString::fromStdString(device + "\n"))) return root->child(k);
  return nullptr;
}

TEST(LockedDriveInTheWindow, IsMarkedSaysWhatToDoAndIsScannedThroughTheHelper) {
  const std::string device = std::getenv(kDeviceVariable);
  app::WindowRunServices services;
  Program program{services};
  app::MainWindow window(program, services, {});
  window.resize(1200, 900);
  window.show();
  auto* tree = window.findChild<QTreeWidget*>("DriveHTMLTreeview");
  QTreeWidgetItem* node = driveNode(tree, device);
  ASSERT_NE(node, nullptr) << device << " is not listed";
  EXPECT_TRUE(node->text(0).endsWith(" (locked)")) << node->text(0).toStdString();
  EXPECT_TRUE(node->toolTip(0).contains("choose \"Unlock drive\" in its menu")) << node->toolTip(0).toStdString();
  auto* log = window.centralWidget()->findChild<QPlainTextEdit*>("AdvMemo");
  EXPECT_TRUE(log->toPlainText().contains("can only be read with the system's permission"));
  auto* unlock = window.findChild<QAction*>("UnlockDrive");
  ASSERT_NE(unlock, nullptr);
  EXPECT_EQ(unlock->text(), "Unlock drive");

  // Only this drive ticked.
  for (DriveInfo& drive : program.catalogue.Drives) drive.Selected = drive.Source == device ? 1 : 0;
  QTest::mouseClick(window.findChild<QPushButton*>("StartAdvToolButton"), Qt::LeftButton);
  EXPECT_TRUE(log->toPlainText().contains(QString::fromStdString(device + ") unlocked")))
      << log->toPlainText().toStdString();
  auto* list = window.findChild<QTableView*>("AdvListView");
  QStringList names;
  for (int r = 0; r < list->model()->rowCount(); ++r) names << list->model()->index(r, 0).data().toString();
  names.sort();
  EXPECT_EQ(names, (QStringList{"_HOTO.JPG", "_ONE.TXT"}));
  // Unlocked now: the mark is gone, also when the list is read again.
  node = driveNode(tree, device);
  ASSERT_NE(node, nullptr);
  EXPECT_FALSE(node->text(0).contains("locked")) << node->text(0).toStdString();
  QTest::mouseClick(window.findChild<QToolButton*>("RefreshAdvRepeatButton"), Qt::LeftButton);
  node = driveNode(tree, device);
  ASSERT_NE(node, nullptr) << device << " is gone from the list read again";
  EXPECT_FALSE(node->text(0).contains("locked")) << node->text(0).toStdString();
  EXPECT_TRUE(node->toolTip(0).contains("FAT")) << node->toolTip(0).toStdString();
}

// As root: the device and the launcher, then this program again as the
// unprivileged user; its exit status is the run's.
int runAsNobody(int argc, char** argv) {
  const test::Stick stick("window-stick");
  const test::SetuidLauncher launcher(NUVREL_TEST_LAUNCHER);
  const std::string home = test::scratchDir() + "/nobody-home";
  std::filesystem::create_directories(home);
  test::commandOutput("chown " + std::to_string(test::kNobody) + " '" + home + "'");
  std::string command = "cd / && setpriv --reuid=" + std::to_string(test::kNobody) +
                        " --regid=" + std::to_string(test::kNobody) + " --clear-groups env HOME='" + home +
                        "' XDG_CONFIG_HOME='" + home + "/config' XDG_DATA_HOME='" + home + "/data' TMPDIR='" + home +
                        "' NUVREL_LAUNCHER='" + launcher.path() + "' " + kDeviceVariable + "=" + stick.device() + " '" +
                        std::filesystem::canonical("/proc/self/exe").string() + "'";
  for (int i = 1; i < argc; ++i) command += std::string(" '") + argv[i] + "'";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace
}  // namespace nuvrel

int main(int argc, char** argv) {
  if (::getuid() == 0) return nuvrel::runAsNobody(argc, argv);
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
