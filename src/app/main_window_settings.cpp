// The window's settings, languages, start-up and admin mode.
#include <QApplication>
#include <QDateTime>
#include <QKeyEvent>
#include <QStandardPaths>
#include <functional>
#include <utility>

#include "app/ad_banner.h"
#include "app/drives_panel.h"
#include "app/main_window.h"
#include "app/qt_text.h"
#include "app/settings_store.h"
#include "app/status_bar_panel.h"
#include "app/target_row.h"

namespace nuvrel::app {
namespace {

// Sees every event of the program before its receiver does.
class KeyWatch final : public QObject {
 public:
  KeyWatch(QObject* parent, std::function<void(QObject*, QEvent*)> watch)
      : QObject(parent), m_watch(std::move(watch)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    m_watch(watched, event);
    // False lets the event travel on to its receiver; the watcher only looks.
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
  // Installed on the application, so it also sees events meant for dialogs and other windows;
  // adminKey sorts those out.
  qApp->installEventFilter(m_keyWatch);
}

MainWindow::~MainWindow() {
  // Goes first because its callback uses this window, and stopping the fetch below still handles
  // events.
  delete m_keyWatch;
  // Stopping the fetch handles events: they must find the window whole, not
  // half taken down as it is once its parts go.
  banner().stopFetch();
}

// The new base is stored before any caption is drawn, since the panels read it from the program.
// The setting is written last, so a failure is reported in the new language. English is stored as
// no value at all, which FormActivate reads back as kEnglishBase.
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
  // The event comes when the window loses activation as well as when it gains it, hence the second
  // test.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && !m_started) FormActivate();
}

void MainWindow::FormActivate() {
  // Set at the start, so another activation during the work below cannot run it twice.
  m_started = true;
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (SettingsStore::keyExists()) {
    const int base = SettingsStore::readInteger(SettingsStore::kLanguage, kEnglishBase);
    setTargetFolder(SettingsStore::readString(SettingsStore::kPath, documents));
    if (SettingsStore::readInteger(SettingsStore::kKeepFolders, 0) == 1) m_target->setKeepsFolders(true);
    // Admin mode is off until here, so one toggle turns it on.
    if (SettingsStore::readInteger(SettingsStore::kAdminMode, 0) == 1) toggleAdminMode();
    set_language(base);
  } else {
    set_language(kEnglishBase);
    setTargetFolder(documents);
  }
  const QDateTime now = QDateTime::currentDateTime();
  QString when = QLocale().toString(now.date(), QLocale::ShortFormat);
  // A time of exactly midnight is left out and the date stands alone.
  if (now.time() != QTime(0, 0)) when += QLatin1Char(' ') + QLocale().toString(now.time(), QLocale::LongFormat);
  // Comes after set_language, so the first log line is in the chosen language.
  m_services.out_text(LangText(m_program.LanguageBase, kTextStartedAt) + when.toStdString(), MsgKind::Plain, false);
  m_drives->start();
}

void MainWindow::toggleAdminMode() {
  setAdminMode(!m_adminMode);
  // The mode has already changed by now; a failed write is logged but does not undo it.
  noteSettingWritten(SettingsStore::writeInteger(SettingsStore::kAdminMode, m_adminMode ? 1 : 0));
}

bool MainWindow::adminKey(QObject* watched, QEvent* event) {
  // Only the event's address is remembered, and a later key press may reuse it. Forgetting it on
  // release keeps that press from being taken for the old one.
  if (event->type() == QEvent::KeyRelease) m_adminKeySeen = nullptr;
  if (event->type() != QEvent::KeyPress || !isActiveWindow()) return false;
  // Qt delivers a key to the window's QWindow object too; the cast rejects that one, and the
  // window test rejects widgets in dialogs.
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

// A successful write stays silent; a failure is logged with the name of the settings file.
void MainWindow::noteSettingWritten(bool written) {
  if (written) return;
  m_services.out_text(
      LangText(m_program.LanguageBase, kTextError) +
          OwnText(m_program.LanguageBase, kOwnSettingsNotSaved, {SettingsStore::fileName().toStdString()}),
      MsgKind::Plain, false);
}

}  // namespace nuvrel::app
