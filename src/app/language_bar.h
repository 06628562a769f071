#pragma once

#include <QScrollArea>
#include <cstdint>
#include <utility>
#include <vector>

#include "ui/main/main_logic.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace nuvrel::app {

// The column of flags between the navigation bar and the file list, one
// button a language under a short header.
class LanguageBar final : public QScrollArea {
  Q_OBJECT

 public:
  LanguageBar(const std::int32_t& languageBase, QWidget* parent);

  void applyTexts();
  void apply(const ControlStates& controls);

 signals:
  void chosen(std::int32_t base);

 private:
  void buildColumn();
  void addFlags(QVBoxLayout* column);

  const std::int32_t& m_languageBase;  // the program's, as it changes
  QWidget* m_flags = nullptr;
  QLabel* m_header = nullptr;
  std::vector<std::pair<QToolButton*, std::int32_t>> m_buttons;
};

}  // namespace nuvrel::app
