/*
 * Gives the dump a callback that asks for one save path at a time and answers nullopt on cancel,
 * then shows the returned error text unless it is empty.
 */
#include "app/dump_questions.h"

#include <QFileDialog>
#include <QMessageBox>

#include "app/qt_text.h"

namespace nuvrel::app {

void runDump(QWidget* window, const std::function<std::string(const AskSavePath&)>& dump) {
  const std::string error = dump([window](const std::string& suggestedName) -> std::optional<std::string> {
    const QString path = QFileDialog::getSaveFileName(window, QString(), fromStd(suggestedName));
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
  });
  if (!error.empty()) QMessageBox::critical(window, productName(), fromStd(error));
}

}  // namespace nuvrel::app
