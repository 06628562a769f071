#include "app/run_bar.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <utility>

#include "ads/ad_list.h"
#include "app/ad_banner.h"
#include "app/links.h"
#include "app/qt_text.h"
#include "app/settings_store.h"

namespace nuvrel::app {

using namespace nuvrel::i18n;

RunBar::RunBar(const std::int32_t& languageBase, QWidget* parent) : QWidget(parent), m_languageBase(languageBase) {
  setObjectName(QStringLiteral("TopBar"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 4);
  m_scanButton = addButton(row, "StartAdvToolButton", QStyle::SP_FileDialogContentsView);
  m_undeleteButton = addButton(row, "UndeleteAdvToolButton", QStyle::SP_DialogSaveButton);
  m_wipeButton = addButton(row, "WipeAdvToolButton", QStyle::SP_TrashIcon);
  m_cleanButton = addButton(row, "CleanAdvToolButton", QStyle::SP_DriveHDIcon);
  m_wipeButton->hide();
  m_cleanButton->hide();
  addBanner(row);
  m_filterButton = addButton(row, "FilterAdvToolButton", QStyle::SP_FileDialogDetailedView);
  m_updateButton = addButton(row, "UpdateAdvToolButton", QStyle::SP_BrowserReload);
  m_helpButton = addButton(row, "HelpAdvToolButton", QStyle::SP_DialogHelpButton);
  connect(m_filterButton, &QPushButton::clicked, this, &RunBar::filterClicked);
  connect(m_updateButton, &QPushButton::clicked, this, &RunBar::openDownloads);
  connect(m_helpButton, &QPushButton::clicked, this, &RunBar::openHelp);
  connect(m_scanButton, &QPushButton::clicked, this, &RunBar::scanClicked);
  connect(m_undeleteButton, &QPushButton::clicked, this, &RunBar::undeleteClicked);
  connect(m_wipeButton, &QPushButton::clicked, this, &RunBar::wipeClicked);
  connect(m_cleanButton, &QPushButton::clicked, this, &RunBar::cleanClicked);
}

QPushButton* RunBar::addButton(QHBoxLayout* row, const char* name, QStyle::StandardPixmap icon) {
  auto* button = new QPushButton(style()->standardIcon(icon), QString(), this);
  button->setObjectName(QString::fromLatin1(name));
  button->setMinimumHeight(34);
  row->addWidget(button);
  return button;
}

// The banner starts right of the last visible run button: right of the wipe
// button in admin mode, where the wipe button is otherwise.
void RunBar::addBanner(QHBoxLayout* row) {
  m_banner = new AdBanner(SettingsStore::readString("ad_list", QString::fromLatin1(kAdListUrl)),
                          QString::fromStdString(ads::CacheFolder(
                              kAdCacheDir, (QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                            QStringLiteral("/Ostrevan"))
                                               .toStdString())),
                          this);
  row->addSpacing(2);
  row->addWidget(m_banner, 1);
  auto* steps = new QVBoxLayout;
  steps->setSpacing(0);
  for (const auto& [arrow, forward] : {std::pair{Qt::UpArrow, true}, std::pair{Qt::DownArrow, false}}) {
    auto* step = new QToolButton(this);
    step->setArrowType(arrow);
    step->setAutoRaise(true);
    step->setFixedSize(16, 14);
    step->setObjectName(forward ? QStringLiteral("NextAd") : QStringLiteral("PreviousAd"));
    connect(step, &QToolButton::clicked, this, [this, forward = forward] { m_banner->Rotate(forward); });
    steps->addWidget(step);
  }
  row->addLayout(steps);
}

QString RunBar::text(int number) const { return langText(m_languageBase, number); }

void RunBar::applyTexts() {
  m_filterButton->setText(text(kTextFilter));
  m_updateButton->setText(text(kTextUpdate));
  m_helpButton->setText(text(kTextHelp));
  m_banner->setPlaceholderCaption(ownText(m_languageBase, kOwnBannerPlaceholder, {kProductName}));
}

void RunBar::apply(const ControlStates& controls) {
  m_scanButton->setEnabled(controls.scanButton);
  m_scanButton->setText(text(controls.scanCaption));
  m_undeleteButton->setEnabled(controls.undeleteButton);
  m_undeleteButton->setText(text(controls.undeleteCaption));
  m_wipeButton->setEnabled(controls.wipeButton);
  m_wipeButton->setText(text(controls.wipeCaption));
  m_cleanButton->setEnabled(controls.cleanButton);
  m_cleanButton->setText(text(kTextCleanDrive));
}

void RunBar::setAdminMode(bool on) {
  m_wipeButton->setVisible(on);
  m_cleanButton->setVisible(on);
}

void RunBar::openHelp() {
  for (const char* folder : {NUVREL_DOC_DIR, NUVREL_SOURCE_DOCS}) {
    const QString manual = QString::fromUtf8(folder) + QStringLiteral("/manual.html");
    if (QFileInfo::exists(manual)) {
      QDesktopServices::openUrl(QUrl::fromLocalFile(manual));
      return;
    }
  }
  QDesktopServices::openUrl(QUrl(QString::fromLatin1(kWebSite) + QString::fromLatin1(kHelpPath)));
}

void RunBar::openDownloads() {
  QDesktopServices::openUrl(QUrl(QString::fromLatin1(kWebSite) + QString::fromLatin1(kDownloadPath)));
}

}  // namespace nuvrel::app
