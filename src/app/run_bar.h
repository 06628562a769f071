#pragma once

#include <QStyle>
#include <QWidget>
#include <utility>
#include <vector>

#include "ui/main/main_logic.h"

class QHBoxLayout;
class QPushButton;
class QToolButton;

namespace nuvrel::app {

class AdBanner;

// The bar over the window: the run buttons, the banner with its arrows, and
// the filter, update and help buttons.
class RunBar final : public QWidget {
  Q_OBJECT

 public:
  RunBar(const std::int32_t& languageBase, QWidget* parent);

  [[nodiscard]] AdBanner& banner() { return *m_banner; }
  void applyTexts();
  void apply(const ControlStates& controls);
  // The wipe and clean buttons are admin tools.
  void setAdminMode(bool on);

 signals:
  void scanClicked();
  void undeleteClicked();
  void wipeClicked();
  void cleanClicked();
  void filterClicked();

 protected:
  bool event(QEvent* event) override;

 private:
  QPushButton* addButton(QHBoxLayout* row, const char* name, QStyle::StandardPixmap icon);
  void addBanner(QHBoxLayout* row);
  void setCaption(QPushButton* button, const QString& caption);
  void fitCaptions();
  void openHelp();
  void openDownloads();
  [[nodiscard]] QString text(int number) const;

  const std::int32_t& m_languageBase;  // the program's, as it changes
  QHBoxLayout* m_row = nullptr;
  struct Caption {
    QPushButton* button;
    QString oneLine;
    int oneLineWidth = 0;
    int twoLinesWidth = 0;
  };
  std::vector<Caption> m_captions;
  QPushButton* m_scanButton = nullptr;
  QPushButton* m_undeleteButton = nullptr;
  QPushButton* m_wipeButton = nullptr;
  QPushButton* m_cleanButton = nullptr;
  AdBanner* m_banner = nullptr;
  std::vector<QToolButton*> m_bannerSteps;
  QPushButton* m_filterButton = nullptr;
  QPushButton* m_updateButton = nullptr;
  QPushButton* m_helpButton = nullptr;
};

}  // namespace nuvrel::app
