#include "ui/clean/clean_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "dispatch/drive_list.h"
#include "i18n/lang_text.h"
#include "i18n/text_numbers.h"
#include "ui/main/main_logic.h"

namespace nuvrel::clean {
namespace {

using namespace nuvrel::i18n;

constexpr QPoint kPlacement(400, 120);
constexpr QSize kClientSize(406, 233);
constexpr int kProgressWidth = 360;

QString fromStd(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// The status bar is the parent of the progress bar and the Stop button, so it must be declared
// before them in the class; the declaration order decides what is built first, not the order
// written here. The drive list stays empty until the dialog is shown.
CleanDialog::CleanDialog(Program& program, RunServices& services, QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint),
      m_program(program),
      m_services(services),
      m_cleaner(services, program.StopRequested, program.LanguageBase),
      m_mainWindow(mainWindow),
      m_drive(new QComboBox(this)),
      m_entries(new QCheckBox(this)),
      m_tips(new QCheckBox(this)),
      m_freeSpace(new QCheckBox(this)),
      m_start(new QToolButton(this)),
      m_log(new QPlainTextEdit(this)),
      m_statusBar(new QStatusBar(this)),
      m_progress(new QProgressBar(m_statusBar)),
      m_stop(new QToolButton(m_statusBar)) {
  setObjectName(QStringLiteral("T_cleanForm"));
  setModal(true);
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setMinimumSize(kClientSize);

  m_drive->setObjectName(QStringLiteral("CleanDriveALComboBox"));
  m_entries->setObjectName(QStringLiteral("DirectoryEntriesHTMLCheckBox"));
  m_tips->setObjectName(QStringLiteral("ClusterTipsHTMLCheckBox"));
  m_freeSpace->setObjectName(QStringLiteral("FreeSpaceHTMLCheckBox"));
  m_start->setObjectName(QStringLiteral("CleanAdvToolButton"));
  m_start->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  m_start->setIcon(style()->standardIcon(QStyle::SP_DriveHDIcon));
  m_start->setMinimumHeight(30);
  m_log->setObjectName(QStringLiteral("AdvMemo"));
  m_log->setReadOnly(true);
  m_log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_statusBar->setObjectName(QStringLiteral("MainStatusBar"));
  m_statusBar->setSizeGripEnabled(false);
  m_progress->setObjectName(QStringLiteral("ProgressBar"));
  m_progress->setFixedWidth(kProgressWidth);
  m_progress->setFormat(QStringLiteral("%p%"));
  m_stop->setObjectName(QStringLiteral("StopButton"));
  m_stop->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
  // Holding the button repeats its click; each repeat sets the same flag again.
  m_stop->setAutoRepeat(true);
  m_stop->setEnabled(false);
  m_statusBar->addWidget(m_progress);
  m_statusBar->addWidget(m_stop);

  auto* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("Image1"));
  picture->setPixmap(style()->standardIcon(QStyle::SP_DriveHDIcon).pixmap(48, 48));
  picture->setAlignment(Qt::AlignTop | Qt::AlignHCenter);

  auto* choices = new QVBoxLayout;
  choices->addWidget(m_drive);
  choices->addWidget(m_entries);
  choices->addWidget(m_tips);
  choices->addWidget(m_freeSpace);
  auto* top = new QHBoxLayout;
  top->addWidget(picture);
  top->addLayout(choices, 1);
  top->addWidget(m_start, 0, Qt::AlignTop);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 0);
  layout->addLayout(top);
  layout->addWidget(m_log, 1);
  layout->addWidget(m_statusBar);
  // Never narrower than its captions in the current language.
  layout->setSizeConstraint(QLayout::SetMinimumSize);

  connect(m_drive, &QComboBox::currentIndexChanged, this, &CleanDialog::CleanDriveALComboBoxChange);
  connect(m_start, &QToolButton::clicked, this, &CleanDialog::CleanAdvToolButtonClick);
  // This raises the flag and returns at once. The run has to notice it, and
  // CleanAdvToolButtonClick lowers it afterwards.
  connect(m_stop, &QToolButton::clicked, this, [this] { m_program.StopRequested = true; });
  applyTexts();
}

QString CleanDialog::text(int number) const { return fromStd(LangText(m_program.LanguageBase, number)); }

// The cleaner is given the language separately, so it is updated along with the captions. The
// constructor calls this while the drive list is still empty.
void CleanDialog::applyTexts() {
  m_cleaner.setLanguage(m_program.LanguageBase);
  setWindowTitle(QString::fromUtf8(kProductName.data(), static_cast<qsizetype>(kProductName.size())) +
                 text(kTextCleanTitle));
  m_entries->setText(text(kTextDirectoryEntries));
  m_tips->setText(text(kTextClusterTips));
  m_freeSpace->setText(text(kTextFreeSpace));
  // Follows m_running, so a language change in the middle of a run keeps the stop caption.
  m_start->setText(text(m_running ? kTextStopClean : kTextStartClean));
  m_stop->setToolTip(text(kTextStop));
  if (m_drive->count() > 0) m_drive->setItemText(0, text(kTextSelectDrive));
}

void CleanDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormActivate();
}

void CleanDialog::FormActivate() {
  m_log->clear();
  const QDateTime now = QDateTime::currentDateTime();
  m_services.out_text(LangText(m_program.LanguageBase, kTextCleanLoadedAt) +
                          (QLocale().toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                           QLocale().toString(now.time(), QLocale::LongFormat))
                              .toStdString(),
                      MsgKind::Plain, false);
  m_services.set_progress_max(100);
  m_services.set_progress_position(0);
  if (m_mainWindow != nullptr) move(m_mainWindow->pos() + kPlacement);
  {
    // Clearing the list and adding its first item both move the current index, which would call
    // CleanDriveALComboBoxChange on a half-filled list.
    const QSignalBlocker quiet(m_drive);
    m_drive->clear();
    m_drive->addItem(text(kTextSelectDrive));
    for (const DriveInfo& drive : m_program.catalogue.Drives) {
      m_drive->addItem(fromStd(DriveRoot(drive.Letter) + "  " + std::string(FileSystemName(drive.FileSystem))));
      m_drive->setItemData(m_drive->count() - 1, fromStd(DriveSourceText(m_program.LanguageBase, drive)),
                           Qt::ToolTipRole);
    }
    m_drive->setCurrentIndex(0);
  }
  for (QCheckBox* box : {m_entries, m_tips, m_freeSpace}) box->setChecked(false);
  // Signals were blocked during the refill, so the entries box is brought into line with the
  // prompt by a direct call.
  CleanDriveALComboBoxChange();
}

void CleanDialog::CleanDriveALComboBoxChange() {
  const int line = m_drive->currentIndex();
  const bool ntfs = line > 0 && line <= static_cast<int>(m_program.catalogue.Drives.size()) &&
                    m_program.catalogue.Drives[static_cast<std::size_t>(line - 1)].FileSystem == FileSystemKind::Ntfs;
  m_entries->setEnabled(ntfs);
  // A tick made for an NTFS drive would otherwise stay set on the disabled box and still be read
  // as chosen when a run starts.
  if (!ntfs) m_entries->setChecked(false);
}

void CleanDialog::CleanAdvToolButtonClick() {
  m_program.StopRequested = false;
  // A click during a run arrives while Run below has not yet returned, so it leaves the flag
  // raised and must not start a second run.
  if (m_running) {
    m_program.StopRequested = true;
    return;
  }
  const int line = m_drive->currentIndex();
  if (line <= 0 || line > static_cast<int>(m_program.catalogue.Drives.size())) {
    m_services.out_text(LangText(m_program.LanguageBase, kTextNoDriveToClean), MsgKind::Plain, false);
    return;
  }
  const cleaner::CleanChoice choice{m_entries->isChecked(), m_tips->isChecked(), m_freeSpace->isChecked()};
  if (!choice.any()) {
    m_services.out_text(LangText(m_program.LanguageBase, kTextNoActionSelected), MsgKind::Plain, false);
    return;
  }
  setRunning(true);
  // A copy: the drive list may not change under a run, but the run must not care.
  const DriveInfo drive = m_program.catalogue.Drives[static_cast<std::size_t>(line - 1)];
  m_cleaner.Run(drive, choice);
  setRunning(false);
  // The main window uses the same flag, so a stop meant for this run must not outlast it.
  m_program.StopRequested = false;
  // A close asked for during the run is carried out here, once Run has returned and the controls
  // are unlocked.
  if (m_closeWhenStopped) {
    m_closeWhenStopped = false;
    QDialog::reject();
  }
}

void CleanDialog::setRunning(bool running) {
  m_running = running;
  for (QWidget* control : std::initializer_list<QWidget*>{m_drive, m_entries, m_tips, m_freeSpace})
    control->setEnabled(!running);
  // The loop has just enabled the entries box whatever the drive, so the NTFS rule is applied
  // again. Calling this before the loop would lose its effect.
  if (!running) CleanDriveALComboBoxChange();
  m_stop->setEnabled(running);
  m_start->setText(text(running ? kTextStopClean : kTextStartClean));
}

// Esc and the window's close button also end here. During a run the dialog stays open, because
// closing it would leave Run working behind a hidden window; the two flags make the run end and
// the dialog close after it.
void CleanDialog::reject() {
  if (m_running) {
    m_program.StopRequested = true;
    m_closeWhenStopped = true;
    return;
  }
  QDialog::reject();
}

}  // namespace nuvrel::clean
