// The window's settings, languages, start-up, admin mode and outward links.
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStandardPaths>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <functional>
#include <utility>

#include "app/file_list_model.h"
#include "app/links.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/settings_store.h"
#include "i18n/lang_text.h"
#include "i18n/own_text.h"

// The flags are compiled into this static library; such resources are
// registered by hand, outside any namespace.
static void registerFlagPictures() { Q_INIT_RESOURCE(flags); }

namespace nuvrel::app {
namespace {

// Sees every event of the program before its receiver does.
class KeyWatch final : public QObject {
 public:
  KeyWatch(QObject* parent, std::function<void(QObject*, QEvent*)> watch)
      : QObject(parent), m_watch(std::move(watch)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    m_watch(watched, event);
    return false;
  }

 private:
  std::function<void(QObject*, QEvent*)> m_watch;
};

}  // namespace

using namespace nuvrel::i18n;

void MainWindow::watchAdminKey() {
  m_keyWatch = new KeyWatch(this, [this](QObject* watched, QEvent* event) {
    if (adminKey(watched, event)) toggleAdminMode();
  });
  qApp->installEventFilter(m_keyWatch);
}

MainWindow::~MainWindow() { delete m_keyWatch; }

QWidget* MainWindow::buildLanguageBar() {
  registerFlagPictures();
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("PanelCenterLang"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  m_languageBar = new QWidget(scroll);
  auto* column = new QVBoxLayout(m_languageBar);
  column->setContentsMargins(2, 2, 2, 2);
  column->setSpacing(1);
  m_languageHeader = new QLabel(m_languageBar);
  m_languageHeader->setAlignment(Qt::AlignHCenter);
  column->addWidget(m_languageHeader);
  for (const Language& language : Languages()) {
    auto* button = new QToolButton(m_languageBar);
    const QString code = QString::fromUtf8(language.code.data(), static_cast<qsizetype>(language.code.size()));
    button->setObjectName(QStringLiteral("Language_") + code);
    button->setIcon(QIcon(QStringLiteral(":/flags/%1.png").arg(code)));
    button->setIconSize(QSize(16, 11));
    button->setAutoRaise(true);
    const std::int32_t base = language.base;
    connect(button, &QToolButton::clicked, this, [this, base] { set_language(base); });
    column->addWidget(button, 0, Qt::AlignHCenter);
    m_languageButtons.emplace_back(button, base);
  }
  column->addStretch(1);
  scroll->setWidget(m_languageBar);
  scroll->setFixedWidth(m_languageBar->sizeHint().width() + 4);
  return scroll;
}

QWidget* MainWindow::buildLinks() {
  auto* links = new QWidget(this);
  auto* column = new QVBoxLayout(links);
  column->setContentsMargins(2, 4, 2, 2);
  const QString site = QString::fromLatin1(kWebSite);
  const QString mail = QString::fromLatin1(kSupportMail);
  for (const auto& [caption, target] : {std::pair{QString(site).remove(QStringLiteral("https://")), site},
                                        std::pair{mail, QStringLiteral("mailto:") + mail}}) {
    auto* label =
        new QLabel(QStringLiteral("<a href=\"%1\">%2</a>").arg(target.toHtmlEscaped(), caption.toHtmlEscaped()), links);
    label->setCursor(Qt::PointingHandCursor);
    connect(label, &QLabel::linkActivated, this, [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); });
    column->addWidget(label);
  }
  return links;
}

void MainWindow::set_language(std::int32_t base) {
  m_program.LanguageBase = base;
  m_logic.Controls.sortChoice = 0;
  applyTexts();
  m_filterDialog->applyTexts();
  m_cleanDialog->applyTexts();
  noteSettingWritten(base == kEnglishBase ? SettingsStore::deleteValue(SettingsStore::kLanguage)
                                          : SettingsStore::writeInteger(SettingsStore::kLanguage, base));
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !m_started) FormActivate();
}

void MainWindow::FormActivate() {
  m_started = true;
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (SettingsStore::keyExists()) {
    const int base = SettingsStore::readInteger(SettingsStore::kLanguage, kEnglishBase);
    setTargetFolder(SettingsStore::readString(SettingsStore::kPath, documents));
    if (SettingsStore::readInteger(SettingsStore::kKeepFolders, 0) == 1) m_keepFolders->setChecked(true);
    if (SettingsStore::readInteger(SettingsStore::kAdminMode, 0) == 1) toggleAdminMode();
    set_language(base);
  } else {
    set_language(kEnglishBase);
    setTargetFolder(documents);
  }
  const QDateTime now = QDateTime::currentDateTime();
  QString when = QLocale().toString(now.date(), QLocale::ShortFormat);
  if (now.time() != QTime(0, 0)) when += QLatin1Char(' ') + QLocale().toString(now.time(), QLocale::LongFormat);
  m_services.out_text(LangText(m_program.LanguageBase, kTextStartedAt) + when.toStdString(), MsgKind::Plain, false);
  tellDriveNotes();
}

void MainWindow::toggleAdminMode() {
  setAdminMode(!m_adminMode);
  noteSettingWritten(SettingsStore::writeInteger(SettingsStore::kAdminMode, m_adminMode ? 1 : 0));
}

bool MainWindow::adminKey(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyRelease) m_adminKeySeen = nullptr;
  if (event->type() != QEvent::KeyPress || !isActiveWindow()) return false;
  const auto* widget = qobject_cast<QWidget*>(watched);
  const auto* key = dynamic_cast<QKeyEvent*>(event);
  if (widget == nullptr || widget->window() != this || key == nullptr || key->isAutoRepeat() ||
      key->key() != Qt::Key_A || !key->modifiers().testFlag(Qt::ControlModifier))
    return false;
  // A key the focused control leaves travels on up through its parents, the
  // same event each time: it counts once, until the key is let go.
  if (event == m_adminKeySeen) return false;
  m_adminKeySeen = event;
  return true;
}

void MainWindow::noteSettingWritten(bool written) {
  if (written) return;
  m_services.out_text(
      LangText(m_program.LanguageBase, kTextError) +
          OwnText(m_program.LanguageBase, kOwnSettingsNotSaved, {SettingsStore::fileName().toStdString()}),
      MsgKind::Plain, false);
}

void MainWindow::SaveAdvDirectoryEditChange() {
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  noteSettingWritten(m_targetFolder->text() != documents
                         ? SettingsStore::writeString(SettingsStore::kPath, m_targetFolder->text())
                         : SettingsStore::deleteValue(SettingsStore::kPath));
}

void MainWindow::KeepFolderHTMLCheckBoxClick() {
  noteSettingWritten(SettingsStore::writeInteger(SettingsStore::kKeepFolders, m_keepFolders->isChecked() ? 1 : 0));
}

void MainWindow::FilterAdvToolButtonClick() { m_filterDialog->exec(); }

void MainWindow::CleanAdvToolButtonClick() { m_cleanDialog->exec(); }

void MainWindow::HelpAdvToolButtonClick() {
  for (const char* folder : {NUVREL_DOC_DIR, NUVREL_SOURCE_DOCS}) {
    const QString manual = QString::fromUtf8(folder) + QStringLiteral("/manual.html");
    if (QFileInfo::exists(manual)) {
      QDesktopServices::openUrl(QUrl::fromLocalFile(manual));
      return;
    }
  }
  QDesktopServices::openUrl(QUrl(QString::fromLatin1(kWebSite) + QString::fromLatin1(kHelpPath)));
}

void MainWindow::UpdateAdvToolButtonClick() {
  QDesktopServices::openUrl(QUrl(QString::fromLatin1(kWebSite) + QString::fromLatin1(kDownloadPath)));
}

}  // namespace nuvrel::app
