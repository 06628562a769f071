#pragma once

#include <QString>
#include <string>

#include "ui/main/main_logic.h"

namespace nuvrel::app {

inline QString fromStd(const std::string& s) { return QString::fromStdString(s); }

inline QString productName() {
  return QString::fromUtf8(kProductName.data(), static_cast<qsizetype>(kProductName.size()));
}

}  // namespace nuvrel::app
