#pragma once

#include <QWidget>
#include <cstdint>
#include <utility>
#include <vector>

#include "ui/main/main_logic.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace nuvrel::app {

// The column of flags between the navigation bar and the file list, one
// button a language under a short header. Every flag stays in sight, and
// the column is one stop of the Tab chain: the arrow keys move among the
// flags, Enter or Space chooses one.
class LanguageBar final : public QWidget {
  Q_OBJECT

 public:
  LanguageBar(const std::int32_t& languageBase, QWidget* parent);

  void applyTexts();
  void apply(const ControlStates& controls);

 signals:
  void chosen(std::int32_t base);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildColumn();
  void addFlags(QVBoxLayout* column);
  void makeTabStop(std::size_t index);
  bool moveAmongFlags(std::size_t from, int key);

  const std::int32_t& m_languageBase;  // the program's, as it changes
  QLabel* m_header = nullptr;
  std::vector<std::pair<QToolButton*, std::int32_t>> m_buttons;
};

}  // namespace nuvrel::app
