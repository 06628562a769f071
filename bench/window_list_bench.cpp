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

#include "app/main_window.h"
#include "bench_util.h"
#include "random_catalogue.h"

namespace {

constexpr int kRecords = 1000000;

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
  nuvrel::bench::appendRandomFoundFiles(program.catalogue, kRecords);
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
