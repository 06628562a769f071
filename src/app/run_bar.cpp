#include "app/run_bar.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStandardPaths>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <utility>

#include "ads/ad_list.h"
#include "app/ad_banner.h"
#include "app/links.h"
#include "app/qt_text.h"
#include "app/settings_store.h"

namespace nuvrel::app {

using namespace nuvrel::i18n;

namespace {

// A caption broken at the blank nearest its middle; one word stays as it is.
QString onTwoLines(const QString& caption) {
  const qsizetype middle = caption.size() / 2;
  qsizetype best = -1;
  for (qsizetype k = 0; k < caption.size(); ++k)
    if (caption[k] == QLatin1Char(' ') && (best < 0 || std::abs(k - middle) < std::abs(best - middle))) best = k;
  if (best < 0) return caption;
  QString broken = caption;
  broken[best] = QLatin1Char('\n');
  return broken;
}

// The style widens a button beyond its text; only its own measure is right.
int widthWith(QPushButton* button, const QString& caption) {
  button->setText(caption);
  return button->sizeHint().width();
}

}  // namespace

RunBar::RunBar(const std::int32_t& languageBase, QWidget* parent) : QWidget(parent), m_languageBase(languageBase) {
  setObjectName(QStringLiteral("TopBar"));
  auto* row = new QHBoxLayout(this);
  m_row = row;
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
  // As high as a caption on two lines, so that one that breaks keeps the bar's height.
  button->setText(QStringLiteral("A\nA"));
  button->setMinimumHeight(std::max(34, button->sizeHint().height()));
  button->setText(QString());
  row->addWidget(button);
  m_captions.push_back({button, QString()});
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
  // On a narrow screen the run buttons keep their captions whole and the
  // banner gives way: it keeps its place in the row but is not shown.
  m_banner->setMinimumWidth(1);
  QSizePolicy keepsPlace = m_banner->sizePolicy();
  keepsPlace.setRetainSizeWhenHidden(true);
  m_banner->setSizePolicy(keepsPlace);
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
    QSizePolicy stepKeepsPlace = step->sizePolicy();
    stepKeepsPlace.setRetainSizeWhenHidden(true);
    step->setSizePolicy(stepKeepsPlace);
    m_bannerSteps.push_back(step);
    connect(step, &QToolButton::clicked, this, [this, forward = forward] { m_banner->Rotate(forward); });
    steps->addWidget(step);
  }
  row->addLayout(steps);
}

// The row is laid out before the bar sees its resize or layout request, so
// the banner's width is what the row now gives it.
bool RunBar::event(QEvent* event) {
  const bool taken = QWidget::event(event);
  if (event->type() == QEvent::Resize) fitCaptions();
  if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) {
    constexpr int kNarrowestBanner = 120;
    const bool room = m_banner->width() >= kNarrowestBanner;
    m_banner->setVisible(room);
    for (QToolButton* step : m_bannerSteps) step->setVisible(room);
  }
  return taken;
}

QString RunBar::text(int number) const { return langText(m_languageBase, number); }

void RunBar::applyTexts() {
  setCaption(m_filterButton, text(kTextFilter));
  setCaption(m_updateButton, text(kTextUpdate));
  setCaption(m_helpButton, text(kTextHelp));
  m_banner->setPlaceholderCaption(ownText(m_languageBase, kOwnBannerPlaceholder, {kProductName}));
}

void RunBar::apply(const ControlStates& controls) {
  m_scanButton->setEnabled(controls.scanButton);
  setCaption(m_scanButton, text(controls.scanCaption));
  m_undeleteButton->setEnabled(controls.undeleteButton);
  setCaption(m_undeleteButton, text(controls.undeleteCaption));
  m_wipeButton->setEnabled(controls.wipeButton);
  setCaption(m_wipeButton, text(controls.wipeCaption));
  m_cleanButton->setEnabled(controls.cleanButton);
  setCaption(m_cleanButton, text(kTextCleanDrive));
}

void RunBar::setAdminMode(bool on) {
  m_wipeButton->setVisible(on);
  m_cleanButton->setVisible(on);
  fitCaptions();
}

// A button may be as narrow as its caption on two lines, so that the
// window fits a small screen in every language.
void RunBar::setCaption(QPushButton* button, const QString& caption) {
  const auto known = std::find_if(m_captions.begin(), m_captions.end(),
                                  [button](const Caption& entry) { return entry.button == button; });
  if (known->oneLine == caption && known->oneLineWidth > 0) return;
  known->oneLine = caption;
  known->twoLinesWidth = widthWith(button, onTwoLines(caption));
  known->oneLineWidth = widthWith(button, caption);
  button->setMinimumWidth(known->twoLinesWidth);
  fitCaptions();
}

// Captions go on one line while the bar has room for it, the ones that
// cost least first; the rest on two.
void RunBar::fitCaptions() {
  int room = width() - m_row->minimumSize().width();
  std::vector<std::pair<int, const Caption*>> costs;
  for (const Caption& caption : m_captions)
    if (!caption.button->isHidden()) costs.emplace_back(caption.oneLineWidth - caption.twoLinesWidth, &caption);
  std::sort(costs.begin(), costs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [cost, caption] : costs) {
    const bool oneLine = cost <= room;
    if (oneLine) room -= cost;
    caption->button->setText(oneLine ? caption->oneLine : onTwoLines(caption->oneLine));
  }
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
