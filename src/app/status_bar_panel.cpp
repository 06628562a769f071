/*
 * Builds the labels, progress bar and stop button of the status bar and keeps their texts in step
 * with the language, the filter and the file catalogue. The stop button ends nothing by itself: it
 * only sets StopRequested in the Program. applyTexts reads the current state afresh, so it has to
 * be called again after a change.
 */
#include "app/status_bar_panel.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>

#include "app/qt_text.h"

namespace nuvrel::app {
namespace {

using namespace nuvrel::i18n;

// The label is only a child of the bar here; it gets its place when build passes it to
// addPermanentWidget.
QLabel* addPanel(QStatusBar* bar, const char* name) {
  auto* label = new QLabel(bar);
  label->setObjectName(QString::fromLatin1(name));
  label->setContentsMargins(6, 0, 6, 0);
  return label;
}

}  // namespace

StatusBarPanel::StatusBarPanel(QStatusBar* bar, MainLogic& logic, WindowRunServices& services)
    : m_logic(logic), m_services(services) {
  // Must come first, since it creates the stop button connected below.
  build(bar);
  Program& program = logic.program();
  // The button is also the context object, so the connection ends with it. The lambda keeps a
  // reference to the Program, which must therefore outlive the button.
  QObject::connect(m_stopButton, &QPushButton::clicked, m_stopButton, [&program] { program.StopRequested = true; });
}

void StatusBarPanel::build(QStatusBar* bar) {
  bar->setObjectName(QStringLiteral("MainStatusBar"));
  bar->setSizeGripEnabled(false);
  m_version = addPanel(bar, "VersionPanel");
  m_filter = addPanel(bar, "FilterPanel");
  m_fileCount = addPanel(bar, "FileCountPanel");
  m_progress = new QProgressBar(bar);
  m_progress->setObjectName(QStringLiteral("ProgressPanel"));
  m_progress->setFormat(QStringLiteral("%p%"));
  m_stopButton = new QPushButton(bar->style()->standardIcon(QStyle::SP_BrowserStop), QString(), bar);
  m_stopButton->setObjectName(QStringLiteral("StopButton"));
  // The order of these calls is the order from left to right. The progress bar alone has a stretch
  // factor, so it takes the width left over.
  bar->addPermanentWidget(m_version);
  bar->addPermanentWidget(m_filter);
  bar->addPermanentWidget(m_fileCount);
  bar->addPermanentWidget(m_progress, 1);
  bar->addPermanentWidget(m_stopButton);
  bar->addPermanentWidget(addPanel(bar, "SparePanel"));
}

void StatusBarPanel::applyTexts() {
  const Program& program = m_logic.program();
  m_version->setText(langText(program.LanguageBase, kTextVersion) + QString::fromUtf8(kFileVersion.data()));
  const TCustomFilter& f = m_logic.Filter;
  // One active criterion is enough for the caption to say that the filter is on.
  const bool filterOn = f.ByName || f.ByDate || f.BySize || f.HideOverwritten || f.HideTemporary;
  m_filter->setText(langText(program.LanguageBase, filterOn ? kTextFilterOn : kTextFilterOff));
  // Wiped files no longer count: 10 found and 3 wiped give 7. The number goes through the
  // services, not straight into the label.
  m_services.set_file_count(i18n::LangText(program.LanguageBase, kTextFiles),
                            program.catalogue.FoundCount() - program.catalogue.WipedCount);
  m_stopButton->setText(langText(program.LanguageBase, kTextStop));
  m_stopButton->setToolTip(langText(program.LanguageBase, kTextStop));
}

void StatusBarPanel::apply(const ControlStates& controls) { m_stopButton->setEnabled(controls.stopButton); }

}  // namespace nuvrel::app
