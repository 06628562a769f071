/*
 * Sets up the Qt application, opens the main window with the images named on the command line, and
 * runs the event loop.
 */
#include <QApplication>
#include <QStringList>

#include "app/main_window.h"
#include "app/pictures.h"
#include "app/window_services.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  const QString product = QString::fromUtf8(nuvrel::kProductName.data());
  QApplication::setApplicationName(product);
  QApplication::setApplicationVersion(QString::fromUtf8(nuvrel::kFileVersion.data()));
  QApplication::setWindowIcon(nuvrel::app::ProgramIcon());

  // Every argument is a disk image to list as a drive.
  QStringList images = QApplication::arguments();
  // The first argument is the program itself.
  images.removeFirst();

  // The window keeps references to both objects, so they are declared before it and destroyed
  // after it.
  nuvrel::app::WindowRunServices services;
  nuvrel::Program program(services);
  nuvrel::app::MainWindow window(program, services, images);
  window.show();
  return QApplication::exec();
}
