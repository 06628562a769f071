// Settings, languages, start-up, admin mode and the filter dialog, through
// the real widgets; the settings live in this process's own XDG_CONFIG_HOME.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <filesystem>

#include "app/main_window.h"
#include "app/settings_store.h"
#include "i18n/lang_text.h"
#include "support/scan_session.h"
#include "support/test_volumes.h"

namespace nuvrel {
namespace {

using app::SettingsStore;

// Drives the real main window and its dialogs with simulated clicks and keys, then checks what the
// controls show and what reaches the settings file. The fixture removes that file around each
// test, so a test that needs a stored value writes it before start(), where the window picks it
// up. The window and the checks go through the same store, which lets a test read a value back
// while the window is still open. restart() puts a new window over the same Program to see what is
// remembered. Expected captions come from the language tables by text number.
std::string text(std::int32_t base, int number) { return i18n::LangText(base, number); }

// An unknown code gives the English base.
std::int32_t baseOf(const char* code) {
  for (const auto& language : i18n::Languages())
    if (language.code == code) return language.base;
  return i18n::kEnglishBase;
}

// The settings file is the state the tests would otherwise share, so it is removed both before and
// after each one. No window exists until the test calls start().
class Settings : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::remove(file()); }
  // The window goes first, so that anything it might store while closing down is removed with the
  // file.
  void TearDown() override {
    window.reset();
    std::filesystem::remove(file());
  }
  static std::string file() { return SettingsStore::fileName().toStdString(); }
  // The marker tells a value that is absent from one that is stored empty, which matters where a
  // default is expected to remove the key.
  static QString value(const char* name) { return SettingsStore::readString(name, QStringLiteral("<missing>")); }

  // A window as the program starts it: shown, then active for the first time.
  void start(const QStringList& images = {}) {
    window = std::make_unique<app::MainWindow>(program, services, images);
    window->show();
    window->activateWindow();
    // A fatal check leaves only this helper, not the test that called it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  void restart() {
    // Assigning a new window directly would construct it while the old one is still alive.
    // Resetting first ends the old one before the new one reads the settings.
    window.reset();
    // Only the window is new: program and services live on, and no images are passed.
    start();
  }
  QString title() const { return window->windowTitle(); }
  // The caption must match exactly, and the first action that has it decides. A caption no action
  // carries reads as not visible.
  bool actionVisible(const char* caption) const {
    for (QAction* action : window->findChildren<QAction*>())
      if (action->text() == QString::fromLatin1(caption)) return action->isVisible();
    return false;
  }
  // The key goes to the file list itself, not to the window.
  void ctrlA() { QTest::keyClick(window->findChild<QTableView*>("AdvListView"), Qt::Key_A, Qt::ControlModifier); }
  // The flag buttons are found by an object name made of a prefix and the language code, such as
  // "Language_de".
  void chooseLanguage(const char* code) {
    QTest::mouseClick(window->findChild<QToolButton*>(QStringLiteral("Language_") + QString::fromLatin1(code)),
                      Qt::LeftButton);
  }

  // The order of these members matters. program is built on services, and the window uses both;
  // members are destroyed in reverse, so the window goes first.
  app::WindowRunServices services;
  Program program{services};
  std::unique_ptr<app::MainWindow> window;
};

TEST_F(Settings, AFreshProfileStartsInEnglishAndWritesNothing) {
  start();
  EXPECT_EQ(title(), "Nuvrel -  Main");
  // With nothing stored, the target is the user's documents folder.
  EXPECT_EQ(window->findChild<QLineEdit*>("SaveAdvDirectoryEdit")->text(),
            QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
  EXPECT_FALSE(window->findChild<QCheckBox*>("KeepFolderHTMLCheckBox")->isChecked());
  EXPECT_FALSE(window->adminMode());
  EXPECT_TRUE(window->centralWidget()->findChild<QPlainTextEdit*>("AdvMemo")->toPlainText().startsWith(
      " Application was started at "));
  // Closed and destroyed before the check, so that a write on either occasion would be caught too.
  window->close();
  window.reset();
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(Settings, AdminModeFromTheSettingsCtrlAAndALanguageSwitch) {
  // Stored before start(), because the window takes its admin mode from the settings when it is
  // made.
  SettingsStore::writeInteger(SettingsStore::kAdminMode, 1);
  start();
  EXPECT_EQ(title(), "Nuvrel -  Main ADMIN MODE");
  EXPECT_TRUE(window->findChild<QPushButton*>("WipeAdvToolButton")->isVisible());
  // Before any run the list menu has its own captions, not the buttons' ones.
  for (const char* item : {"Wipe selected", "Read selected MFT", "Read 1st Sector"})
    EXPECT_TRUE(actionVisible(item)) << item;

  // The same key switches the mode both ways; this press turns it off.
  ctrlA();
  EXPECT_EQ(title(), "Nuvrel -  Main");
  EXPECT_FALSE(window->findChild<QPushButton*>("WipeAdvToolButton")->isVisible());
  // Before any run the list menu has its own captions, not the buttons' ones.
  for (const char* item : {"Wipe selected", "Read selected MFT", "Read 1st Sector"})
    EXPECT_FALSE(actionVisible(item)) << item;
  // Read while the window is open, so the switch is stored at once. Off is kept as "0" rather than
  // removed.
  EXPECT_EQ(value(SettingsStore::kAdminMode), "0");
  // On and off again: two presses must end where they began, in the window and in the store.
  ctrlA();
  ctrlA();
  EXPECT_FALSE(window->adminMode());
  EXPECT_EQ(value(SettingsStore::kAdminMode), "0");

  // A language switch in admin mode keeps the suffix, in the new language.
  ctrlA();
  chooseLanguage("de");
  const std::int32_t de = baseOf("de");
  // The three parts are joined with nothing between them, so any blanks come from the texts
  // themselves.
  EXPECT_EQ(title().toStdString(), "Nuvrel" + text(de, i18n::kTextMainTitle) + text(de, i18n::kTextAdminMode));
  // A language is stored as its base number in decimal, not as its code.
  EXPECT_EQ(value(SettingsStore::kLanguage), QString::number(de));
}

TEST_F(Settings, LanguagesAreRememberedAndEnglishRemovesTheValue) {
  // Not a number, so it names no language. The window falls back to English and drops the bad
  // value as it starts.
  SettingsStore::writeString(SettingsStore::kLanguage, QStringLiteral("abc"));
  start();
  EXPECT_EQ(title(), "Nuvrel -  Main");
  EXPECT_EQ(value(SettingsStore::kLanguage), "<missing>");
  // Danish and Greek hold a single blank as the title's text.
  for (const char* code : {"da", "el"}) {
    chooseLanguage(code);
    // The name followed by that single blank.
    EXPECT_EQ(title(), "Nuvrel ") << code;
  }
  EXPECT_EQ(value(SettingsStore::kLanguage), QString::number(baseOf("el")));
  restart();
  // Greek was the last of the two chosen, so it is the one in force after the restart.
  EXPECT_EQ(program.LanguageBase, baseOf("el"));
  chooseLanguage("en");
  // English is the default and is kept as an absent value.
  EXPECT_EQ(value(SettingsStore::kLanguage), "<missing>");
}

TEST_F(Settings, TheTargetFolderAndTheSwitchSurviveARestart) {
  start();
  // Captured for the end of the test, where going back to this folder has to clear the stored
  // path.
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  const QString elsewhere = QString::fromStdString(test::scratchDir());
  window->setTargetFolder(elsewhere);
  QTest::mouseClick(window->findChild<QCheckBox*>("KeepFolderHTMLCheckBox"), Qt::LeftButton);
  ctrlA();
  chooseLanguage("ru");
  // Both values are in the store before the window closes, so they do not depend on an orderly
  // exit.
  EXPECT_EQ(value(SettingsStore::kPath), elsewhere);
  EXPECT_EQ(value(SettingsStore::kKeepFolders), "1");

  restart();
  EXPECT_EQ(window->findChild<QLineEdit*>("SaveAdvDirectoryEdit")->text(), elsewhere);
  EXPECT_TRUE(window->findChild<QCheckBox*>("KeepFolderHTMLCheckBox")->isChecked());
  EXPECT_TRUE(window->adminMode());
  EXPECT_EQ(program.LanguageBase, baseOf("ru"));

  // The documents folder is the default: choosing it removes the value.
  window->setTargetFolder(documents);
  EXPECT_EQ(value(SettingsStore::kPath), "<missing>");
  QTest::mouseClick(window->findChild<QCheckBox*>("KeepFolderHTMLCheckBox"), Qt::LeftButton);
  // Unlike the folder, the switch keeps an explicit "0" when it returns to its default.
  EXPECT_EQ(value(SettingsStore::kKeepFolders), "0");
}

TEST_F(Settings, TheFilterDialogStoresWhatItsControlsHold) {
  // Three deleted files with different names and sizes, one of them a temporary file, so that a
  // filter on the name alone can pick out one.
  fixture::VolumeSpec spec{fixture::FsKind::Fat16, 16 << 20, 2048, "", {}};
  spec.file("report.doc", fixture::patternContent(1, 3000))
      .file("notes.txt", fixture::patternContent(2, 300))
      .file("~WRD0001.TMP", "t")
      .remove("report.doc")
      .remove("notes.txt")
      .remove("~WRD0001.TMP");
  start({QString::fromStdString(test::volumeImage("filter.img", spec))});
  QTest::mouseClick(window->findChild<QPushButton*>("StartAdvToolButton"), Qt::LeftButton);
  auto* list = window->findChild<QTableView*>("AdvListView");
  // The rows are counted right after the click, so the scan has to be over when the click returns.
  // All three are listed because no filter is on yet.
  ASSERT_EQ(list->model()->rowCount(), 3);

  filter::FilterDialog& dialog = window->filterDialog();
  dialog.show();
  const auto box = [&](const char* name) { return dialog.findChild<QCheckBox*>(name); };
  auto* name = dialog.findChild<QLineEdit*>("NameAdvEdit");
  auto* size = dialog.findChild<QSpinBox*>("SizeDBAdvSpinEdit");
  auto* from = dialog.findChild<QDateEdit*>("FromDateDBAdvSpinEdit");
  auto* to = dialog.findChild<QDateEdit*>("ToDateDBAdvSpinEdit");
  // The field opens only once its box is ticked.
  EXPECT_FALSE(name->isEnabled());
  EXPECT_EQ(name->maxLength(), 255);

  // Switched on, filled, switched off again: the disabled field keeps its text.
  QTest::mouseClick(box("NameHTMLCheckBox"), Qt::LeftButton);
  EXPECT_TRUE(name->isEnabled());
  // Typed in capitals on purpose: the filter has to find "port" in the report's name whatever the
  // case. Neither of the other names contains it.
  QTest::keyClicks(name, "PORT");
  QTest::mouseClick(box("SizeHTMLCheckBox"), Qt::LeftButton);
  size->setValue(999999);
  // The same day at both ends, to show below how a one-day range is stored. The date box is never
  // ticked.
  from->setDate(QDate(2008, 5, 1));
  to->setDate(QDate(2008, 5, 1));
  QTest::mouseClick(box("SizeHTMLCheckBox"), Qt::LeftButton);
  EXPECT_FALSE(size->isEnabled());
  EXPECT_EQ(size->value(), 999999);

  // Cancel changes nothing.
  QTest::mouseClick(dialog.findChild<QPushButton*>("CancelAdvToolButton"), Qt::LeftButton);
  // The typed text must not reach the filter in force, and the list and its panel must stay as
  // they were.
  EXPECT_FALSE(window->logic().Filter.ByName);
  EXPECT_EQ(list->model()->rowCount(), 3);
  EXPECT_EQ(window->findChild<QLabel*>("FilterPanel")->text(), "Filter OFF");

  dialog.show();
  EXPECT_EQ(name->text(), "PORT");  // as left, not as last applied
  QTest::mouseClick(dialog.findChild<QPushButton*>("SetAdvToolButton"), Qt::LeftButton);
  // The dialog hands over what every control holds, and the switches alone decide which parts take
  // effect.
  const TCustomFilter& f = window->logic().Filter;
  EXPECT_TRUE(f.ByName);
  EXPECT_EQ(f.NamePart, "PORT");
  EXPECT_FALSE(f.BySize);
  EXPECT_EQ(f.SizeLimit, 1023998976);  // 999999 × 1024, stored though the switch is off
  // Dates are counted in days from 30 December 1899, which makes 1 May 2008 day 39569.
  const double day = static_cast<double>(QDate(1899, 12, 30).daysTo(QDate(2008, 5, 1)));
  EXPECT_EQ(f.DateFrom, day);
  // The end date is moved to just before midnight, so that files from any time on the last day
  // fall inside the range.
  EXPECT_DOUBLE_EQ(f.DateTo, day + 0.99999999);
  EXPECT_EQ(window->findChild<QLabel*>("FilterPanel")->text(), "Filter ON");
  // Only the name condition narrows the three rows, since size and date are off.
  ASSERT_EQ(list->model()->rowCount(), 1);
  // Deleting a file on FAT overwrites the first byte of its short name. The "r" is gone, and the
  // list shows an underscore in its place.
  EXPECT_EQ(list->model()->index(0, 0).data().toString(), "_eport.doc");
}

// Every language once: each control shows the language's own text, which is
// never empty, and the flags keep their languages' own names.
TEST_F(Settings, EveryLanguageCaptionsTheWindowAndItsDialogs) {
  start();
  // Both dialogs are fetched once and kept for all languages, so a switch has to change the
  // captions of dialogs that already exist.
  clean::CleanDialog& clean = window->cleanDialog();
  filter::FilterDialog& dialog = window->filterDialog();
  const auto button = [](app::MainWindow& w, const char* name) { return w.findChild<QPushButton*>(name)->text(); };
  // Each row pairs a function with a text number. The function reads the control anew after every
  // switch, where a plain string would keep the first language's caption. The clean dialog's title
  // is compared from its seventh character, after the six letters of "Nuvrel".
  const std::vector<std::pair<std::function<QString()>, int>> captions = {
      {[&] { return button(*window, "StartAdvToolButton"); }, i18n::kTextStartScan},
      {[&] { return button(*window, "UndeleteAdvToolButton"); }, i18n::kTextStartUndelete},
      {[&] { return button(*window, "FilterAdvToolButton"); }, i18n::kTextFilter},
      {[&] { return button(*window, "UpdateAdvToolButton"); }, i18n::kTextUpdate},
      {[&] { return button(*window, "HelpAdvToolButton"); }, i18n::kTextHelp},
      {[&] { return window->findChild<QLabel*>("SortByLabel")->text(); }, i18n::kTextSortBy},
      {[&] { return window->findChild<QCheckBox*>("KeepFolderHTMLCheckBox")->text(); }, i18n::kTextKeepFolders},
      {[&] { return window->findChild<QLabel*>("UndelHTMLStaticText")->text(); }, i18n::kTextUndeleteTo},
      {[&] { return window->findChild<QLabel*>("FilterPanel")->text(); }, i18n::kTextFilterOff},
      {[&] { return window->findChild<QPushButton*>("StopButton")->toolTip(); }, i18n::kTextStop},
      {[&] { return dialog.findChild<QCheckBox*>("NameHTMLCheckBox")->text(); }, i18n::kTextNamePart},
      {[&] { return dialog.findChild<QCheckBox*>("DateHTMLCheckBox")->text(); }, i18n::kTextWhenModified},
      {[&] { return dialog.findChild<QCheckBox*>("SizeHTMLCheckBox")->text(); }, i18n::kTextWhatSize},
      {[&] { return dialog.findChild<QCheckBox*>("OverwrittenHTMLCheckBox")->text(); }, i18n::kTextHideOverwritten},
      {[&] { return dialog.findChild<QCheckBox*>("TemporaryHTMLCheckBox")->text(); }, i18n::kTextHideTemporary},
      {[&] { return dialog.findChild<QPushButton*>("SetAdvToolButton")->text(); }, i18n::kTextSetFilter},
      {[&] { return dialog.findChild<QPushButton*>("CancelAdvToolButton")->text(); }, i18n::kTextCancel},
      {[&] { return dialog.findChild<QComboBox*>("SizeALComboBox")->itemText(1); }, i18n::kTextAtMost},
      {[&] { return clean.findChild<QCheckBox*>("DirectoryEntriesHTMLCheckBox")->text(); },
       i18n::kTextDirectoryEntries},
      {[&] { return clean.findChild<QCheckBox*>("ClusterTipsHTMLCheckBox")->text(); }, i18n::kTextClusterTips},
      {[&] { return clean.findChild<QCheckBox*>("FreeSpaceHTMLCheckBox")->text(); }, i18n::kTextFreeSpace},
      {[&] { return clean.findChild<QToolButton*>("CleanAdvToolButton")->text(); }, i18n::kTextStartClean},
      {[&] { return clean.windowTitle().mid(6); }, i18n::kTextCleanTitle},
  };
  for (const auto& language : i18n::Languages()) {
    // The copy gives chooseLanguage the null-terminated string it needs.
    const std::string code(language.code);
    chooseLanguage(code.c_str());
    // Stops here if the click did not switch the language, since every caption below would then
    // fail for that one reason.
    ASSERT_EQ(program.LanguageBase, language.base) << code;
    const auto& table = i18n::TableTexts(code);
    for (const auto& [read, number] : captions) {
      const std::string shown = read().toStdString();
      EXPECT_FALSE(shown.empty()) << code << " text " << number;
      const auto own = table.find(number);
      // A text that is missing or empty in the language's own table falls back to the one under
      // base 10000, so no control is left blank.
      const std::string expected = own != table.end() && !own->second.empty() ? own->second : text(10000, number);
      EXPECT_EQ(shown, expected) << code << " text " << number;
    }
    EXPECT_TRUE(dialog.windowTitle().startsWith("Nuvrel")) << code;
    // Every flag is checked again under every language: its tooltip follows the flag's language,
    // not the one in force.
    for (const auto& other : i18n::Languages()) {
      const auto* flag = window->findChild<QToolButton*>(QStringLiteral("Language_") +
                                                         QString::fromUtf8(other.code.data(), other.code.size()));
      EXPECT_EQ(flag->toolTip().toStdString(), text(other.base, i18n::kTextLanguageName)) << code;
    }
  }
}

}  // namespace
}  // namespace nuvrel
