// Draws the main window on the given images after a scan, in one language,
// into a PNG: for the documentation and for looking at the window where
// there is no screen (QT_QPA_PLATFORM=offscreen).
//   nuvrel-window-shot OUT.png LANGUAGE-CODE [--admin] [--mid-scan] [--filter] [--clean] [--ad-list URL] IMAGE...
// With --mid-scan the picture is taken 0.3 s into the scan, by a timer
// that only fires while the scan lets the window handle its events. With
// --filter it is the filter dialog, opened over the window after the scan.
// With --clean it is the Clean Disk dialog 0.4 s into cleaning the free
// space of the first drive (which must be mounted for writing); the run is
// then stopped.
// With --ad-list the banner fetches that list first, and a second picture,
// OUT-next.png, shows the banner one step on.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBox>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdio>

#include "app/ad_banner.h"
#include "app/main_window.h"
#include "app/settings_store.h"
#include "i18n/lang_text.h"

int main(int argc, char* argv[]) {
  // The user's own settings are neither read nor changed.
  QTemporaryDir settings;
  qputenv("XDG_CONFIG_HOME", settings.path().toUtf8());
  QApplication application(argc, argv);
  QStringList args = QApplication::arguments();
  if (args.size() < 4) {
    std::fprintf(
        stderr,
        "usage: nuvrel-window-shot OUT.png LANGUAGE-CODE [--admin] [--mid-scan] [--filter] [--clean] [--ad-list URL] "
        "IMAGE...\n");
    return 2;
  }
  const QString out = args.at(1);
  const std::string code = args.at(2).toStdString();
  args = args.mid(3);
  const bool admin = args.removeAll(QStringLiteral("--admin")) > 0;
  const bool midScan = args.removeAll(QStringLiteral("--mid-scan")) > 0;
  const bool filterDialog = args.removeAll(QStringLiteral("--filter")) > 0;
  const bool cleanDialog = args.removeAll(QStringLiteral("--clean")) > 0;
  QString adList;
  if (const auto at = args.indexOf(QStringLiteral("--ad-list")); at >= 0 && at + 1 < args.size()) {
    adList = args.at(at + 1);
    args.remove(at, 2);
    nuvrel::app::SettingsStore::writeString("ad_list", adList);
  }

  nuvrel::app::WindowRunServices services;
  nuvrel::Program program(services);
  std::int32_t base = nuvrel::i18n::kEnglishBase;
  for (const auto& language : nuvrel::i18n::Languages())
    if (language.code == code) base = language.base;
  nuvrel::app::MainWindow window(program, services, args);
  window.setAdminMode(admin);
  window.show();
  QApplication::processEvents();  // the start-up when the window first becomes active
  window.set_language(base);
  if (midScan) {
    QTimer::singleShot(300, &window, [&] {
      window.grab().save(out);
      program.StopRequested = true;
    });
    window.findChild<QPushButton*>(QStringLiteral("StartAdvToolButton"))->click();
    return 0;
  }
  window.findChild<QPushButton*>(QStringLiteral("StartAdvToolButton"))->click();
  // Tick a few rows and select one so that the total and the preview show.
  auto* list = window.findChild<QTableView*>(QStringLiteral("AdvListView"));
  for (int row = 0; row < 3; ++row) window.logic().ClickRow(row, 0, false);
  if (list->model()->rowCount() > 0) list->setCurrentIndex(list->model()->index(0, 0));
  window.applyTexts();
  // The folder tree open, every folder shown.
  auto* navigation = window.findChild<QToolBox*>(QStringLiteral("AdvNavBarLeft"));
  if (navigation->count() > 1) navigation->setCurrentIndex(1);
  window.findChild<QTreeWidget*>(QStringLiteral("FolderHTMLTreeView"))->expandAll();
  if (filterDialog) window.filterDialog().show();
  if (cleanDialog) {
    nuvrel::clean::CleanDialog& dialog = window.cleanDialog();
    dialog.show();
    dialog.findChild<QComboBox*>(QStringLiteral("CleanDriveALComboBox"))->setCurrentIndex(1);
    for (const char* name : {"DirectoryEntriesHTMLCheckBox", "FreeSpaceHTMLCheckBox"})
      dialog.findChild<QCheckBox*>(QString::fromLatin1(name))->setChecked(true);
    bool saved = false;
    QTimer::singleShot(400, &dialog, [&] {
      saved = dialog.grab().save(out);
      program.StopRequested = true;
    });
    dialog.findChild<QToolButton*>(QStringLiteral("CleanAdvToolButton"))->click();
    return saved ? 0 : 1;
  }
  if (!adList.isEmpty()) window.banner().waitForFetch();
  QTimer::singleShot(200, &window, [&] {
    bool saved = (filterDialog ? window.filterDialog().grab() : window.grab()).save(out);
    if (!adList.isEmpty()) {
      window.banner().Rotate(true);
      saved = saved && window.grab().save(QString(out).replace(QStringLiteral(".png"), QStringLiteral("-next.png")));
    }
    QApplication::exit(saved ? 0 : 1);
  });
  return QApplication::exec();
}
