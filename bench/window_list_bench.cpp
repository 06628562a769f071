// The main window's file list over 1,000,000 found files, on the offscreen
// platform: the list taken afresh with its first screen of rows drawn, a
// header click that sorts, and a scroll to the end.
#include <QApplication>
#include <QHeaderView>
#include <QMetaObject>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <cstdio>
#include <random>

#include "app/main_window.h"
#include "bench_util.h"

namespace {

constexpr int kRecords = 1000000;

void fillCatalogue(nuvrel::Program& program) {
  std::mt19937_64 random(7);
  static const char* extensions[] = {".doc", ".jpg", ".txt", ".pdf", ".xls", ".mp3", ".tmp", ".bin"};
  for (int i = 0; i < kRecords; ++i) {
    nuvrel::TFoundFile f;
    f.Name = "document " + std::to_string(random() % 1000000) + extensions[random() % 8];
    f.Path = "C:\\Users\\Someone\\Folder " + std::to_string(random() % 2000) + "\\";
    f.ParentId = static_cast<std::int32_t>(random() % 2000 + 6);
    f.DriveLetter = 'c';
    f.FileSystem = nuvrel::FileSystemKind::Ntfs;
    f.RecordNo = i;
    f.Size = static_cast<std::int64_t>(random() % 100000000);
    f.Status = static_cast<std::int8_t>(random() % 101);
    f.Created = 40000 + static_cast<double>(random() % 5000000) / 1000;
    f.Modified = f.Created + static_cast<double>(random() % 1000) / 10;
    program.catalogue.AppendFoundFile(std::move(f));
  }
}

}  // namespace

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  nuvrel::app::WindowRunServices services;
  nuvrel::Program program(services);
  nuvrel::app::MainWindow window(program, services, {});
  window.show();
  QApplication::processEvents();
  auto* list = window.findChild<QTableView*>(QStringLiteral("AdvListView"));
  fillCatalogue(program);
  window.logic().Types.classify_files(program.catalogue);
  // What the end of a scan run does: the view rebuilt, the list taken afresh.
  const auto draw = [&] { list->viewport()->repaint(); };
  using nuvrel::bench::seconds;
  const double view = seconds([&] { window.logic().set_folder_filter(0, 0, 0); });
  const double reset = seconds([&] {
    window.logic().ControlsChanged();
    draw();
  });
  window.logic().Controls.sortSelector = true;
  const double sort = seconds([&] {
    QMetaObject::invokeMethod(list->horizontalHeader(), "sectionClicked", Q_ARG(int, 3));
    draw();
  });
  const double scroll = seconds([&] {
    list->scrollToBottom();
    draw();
  });
  std::printf("records:                          %d (rows %d)\n", kRecords, list->model()->rowCount());
  std::printf("view rebuilt (run logic):         %.3f s\n", view);
  std::printf("list reset + first screen drawn:  %.3f s   (goal < 0.3 s)\n", reset);
  std::printf("header click sort + redraw:       %.3f s   (goal < 1 s)\n", sort);
  std::printf("scroll to the end + redraw:       %.3f s   (goal < 0.1 s)\n", scroll);
  return 0;
}
