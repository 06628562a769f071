#pragma once

#include <QWidget>

#include "ui/main/main_logic.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace nuvrel::app {

// The row under the log: the folder that files are undeleted to, with its
// browse button and open link, and whether the found folders are kept. The
// folder and the switch are remembered as the user changes them.
class TargetRow final : public QWidget {
  Q_OBJECT

 public:
  TargetRow(const std::int32_t& languageBase, QWidget* parent);

  [[nodiscard]] QString folder() const;
  void setFolder(const QString& folder);
  [[nodiscard]] bool keepsFolders() const;
  // The remembered switch; not written back.
  void setKeepsFolders(bool on);
  void applyTexts();
  void apply(const ControlStates& controls);

 signals:
  // A setting was written, or failed to be.
  void settingWritten(bool written);

 private:
  void buildRow();
  void browse();
  void openFolder();
  void folderChanged();
  void keepFoldersClicked();

  const std::int32_t& m_languageBase;  // the program's, as it changes
  QLabel* m_label = nullptr;
  QLineEdit* m_folder = nullptr;
  QToolButton* m_browseButton = nullptr;
  QLabel* m_openLabel = nullptr;
  QCheckBox* m_keepFolders = nullptr;
};

}  // namespace nuvrel::app
