#pragma once

#include <functional>
#include <string>

#include "ui/main/main_logic.h"

class QWidget;

namespace nuvrel::app {

// Runs one of the admin dumps, asking where to save each file in a dialog
// over the window; a file that could not be written is said in a box.
void runDump(QWidget* window, const std::function<std::string(const AskSavePath&)>& dump);

}  // namespace nuvrel::app
