// Every text the window shows comes from a table: in each language, after a
// scan, an undelete and the admin tools, a walk over every visible widget,
// menu, dialog, message box and log line finds nothing but that language's
// texts (the design's and the project's own, values put in) and data: names,
// paths, sizes, numbers, dates and the product's name.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QToolBox>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>

#include "app/links.h"
#include "app/main_window.h"
#include "app/settings_store.h"
#include "dispatch/drive_list.h"
#include "i18n/lang_text.h"
#include "i18n/own_text.h"
#include "support/test_volumes.h"

namespace nuvrel {
namespace i18n {
void PrintTo(const Language& language, std::ostream* out) { *out << language.code; }
}  // namespace i18n
namespace {

using fixture::FsKind;
using fixture::patternContent;
using fixture::VolumeSpec;

// The fixed English texts of the design's internal diagnostics and its one
// fixed label: shown as they are in every language.
const char* const kFixedEnglish[] = {"Sector count invalid",
                                     "Start Sector invalid",
                                     "End Sector invalid",
                                     "Start Offset Error",
                                     "Open disk error - ",
                                     "Division by Zero - CheckRecoveryQuality - ",
                                     "Cannot load MFT",
                                     " Start wipe",
                                     " Unable to read drive. Administrator rights may be required.",
                                     " Sector Per Cluster - Zero",
                                     "Kb"};

// Stands for a piece already explained, so that what is left shows.
const QChar kExplained(0x2591);

QString fromStd(const std::string& s) { return QString::fromStdString(s); }

// A text as a pattern: its letters at word edges, each "%1" to "%9" a value
// that has already been explained (with the blanks and marks around it).
QRegularExpression textPattern(const QString& text, bool withValues) {
  static const QRegularExpression placeholder(QStringLiteral("%[1-9]"));
  const QString value = QStringLiteral("[%1\\s\\d\\p{P}\\p{S}]*?").arg(kExplained);
  QString pattern;
  qsizetype from = 0;
  for (auto it = placeholder.globalMatch(text); withValues && it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    pattern += QRegularExpression::escape(text.mid(from, m.capturedStart() - from)) + value;
    from = m.capturedEnd();
  }
  pattern += QRegularExpression::escape(text.mid(from));
  if (text.front().isLetter()) pattern.prepend(QStringLiteral("(?<!\\p{L})"));
  if (text.back().isLetter()) pattern.append(QStringLiteral("(?!\\p{L})"));
  return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption);
}

// What one language's window may show: its table texts and the data, given
// as the very strings and as patterns.
class Vocabulary {
 public:
  Vocabulary(std::int32_t base, const QStringList& data, const QStringList& dataPatterns) {
    for (const QString& datum : data) addPattern(m_data, datum, false);
    for (const QString& pattern : dataPatterns)
      m_dataPatterns.emplace_back(0, QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption));
    for (const char* fixed : kFixedEnglish) addPattern(m_data, QString::fromUtf8(fixed), false);
    for (const i18n::Language& language : i18n::Languages())
      addPattern(m_data, fromStd(i18n::LangText(language.base, i18n::kTextLanguageName)), false);
    const std::int32_t lastDesignText = i18n::Languages().front().lastText;
    for (std::int32_t n = 0; n <= lastDesignText; ++n) addPattern(m_texts, fromStd(i18n::LangText(base, n)), true);
    for (const auto& [number, english] : i18n::OwnTableTexts("en"))
      addPattern(m_texts, fromStd(i18n::OwnText(base, number)), true);
    for (auto* patterns : {&m_data, &m_texts})
      std::stable_sort(patterns->begin(), patterns->end(),
                       [](const auto& a, const auto& b) { return a.first > b.first; });
  }

  // What is left of the line when the data and the table texts are taken
  // out, longest first: the data first, or the texts first where a datum
  // is also a word of a text ("NTFS"); "" when no letter is left.
  [[nodiscard]] QString unexplained(const QString& line) const {
    const QString dataFirst = takeOut(line, {&m_data, &m_dataPatterns, &m_texts});
    if (!hasLetters(dataFirst)) return {};
    return hasLetters(takeOut(line, {&m_texts, &m_data, &m_dataPatterns, &m_texts})) ? dataFirst : QString();
  }

 private:
  using Patterns = std::vector<std::pair<qsizetype, QRegularExpression>>;
  static QString takeOut(QString line, std::initializer_list<const Patterns*> steps) {
    for (const Patterns* patterns : steps)
      for (const auto& [length, pattern] : *patterns) line.replace(pattern, QString(kExplained));
    return line;
  }
  static bool hasLetters(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isLetter(); });
  }
  static void addPattern(Patterns& patterns, const QString& text, bool withValues) {
    const QString trimmed = text.trimmed();
    if (std::none_of(trimmed.begin(), trimmed.end(), [](QChar c) { return c.isLetter(); })) return;
    patterns.emplace_back(trimmed.size(), textPattern(trimmed, withValues));
  }

  Patterns m_data;
  Patterns m_dataPatterns;
  Patterns m_texts;
};

// Every text shown, with where it was seen.
struct Seen {
  QString where;
  QString text;
};

QString plain(const QString& text) {
  return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// The texts a model shows: every item's words and hints, and its headers.
void walkModel(const QAbstractItemModel& model, const QModelIndex& parent, const QString& where,
               std::vector<Seen>& seen) {
  for (int row = 0; row < model.rowCount(parent); ++row)
    for (int column = 0; column < model.columnCount(parent); ++column) {
      const QModelIndex index = model.index(row, column, parent);
      for (int role : {Qt::DisplayRole, Qt::ToolTipRole, Qt::StatusTipRole, Qt::WhatsThisRole})
        if (const QVariant value = index.data(role); value.typeId() == QMetaType::QString)
          seen.push_back({where, value.toString()});
      walkModel(model, index, where, seen);
    }
}

void walkActions(const QList<QAction*>& actions, const QString& where, std::vector<Seen>& seen) {
  for (QAction* action : actions) {
    if (!action->isVisible() || action->isSeparator()) continue;
    QString caption = action->text();
    caption.remove(QLatin1Char('&'));
    seen.push_back({where + QStringLiteral(" action"), caption});
    // Qt makes a tool tip from the caption where none is set.
    if (QString tip = action->toolTip(); tip != QString(caption).remove(QStringLiteral("...")))
      seen.push_back({where + QStringLiteral(" action tool tip"), tip});
    for (const QString& hint : {action->statusTip(), action->whatsThis()}) seen.push_back({where, hint});
    if (action->menu() != nullptr) walkActions(action->menu()->actions(), where, seen);
  }
}

// A Qt standard button of a message box or button box: its caption is Qt's.
bool standardButton(QAbstractButton* button) {
  if (auto* box = qobject_cast<QMessageBox*>(button->window())) return box->standardButton(button) != 0;
  auto* buttons = qobject_cast<QDialogButtonBox*>(button->parentWidget());
  return buttons != nullptr && buttons->standardButton(button) != 0;
}

// Every text of the window and of its visible parts.
void walkWindow(QWidget* window, std::vector<Seen>& seen) {
  QList<QWidget*> widgets = window->findChildren<QWidget*>();
  widgets.prepend(window);
  for (QWidget* w : widgets) {
    if (!w->isVisible()) continue;
    const QString where = w->window()->objectName() + QLatin1Char('/') + w->metaObject()->className() +
                          QLatin1Char(' ') + w->objectName();
    if (w->isWindow()) seen.push_back({where + QStringLiteral(" title"), w->windowTitle()});
    for (const QString& hint :
         {w->toolTip(), w->statusTip(), w->whatsThis(), w->accessibleName(), w->accessibleDescription()})
      seen.push_back({where, plain(hint)});
    walkActions(w->actions(), where, seen);
    if (auto* label = qobject_cast<QLabel*>(w)) seen.push_back({where, plain(label->text())});
    if (auto* button = qobject_cast<QAbstractButton*>(w); button != nullptr && !standardButton(button))
      seen.push_back({where, button->text().remove(QLatin1Char('&'))});
    if (auto* group = qobject_cast<QGroupBox*>(w)) seen.push_back({where, group->title()});
    if (auto* edit = qobject_cast<QLineEdit*>(w)) seen.push_back({where, edit->text() + " " + edit->placeholderText()});
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) seen.push_back({where, spin->text()});
    if (auto* bar = qobject_cast<QProgressBar*>(w)) seen.push_back({where, bar->text()});
    if (auto* status = qobject_cast<QStatusBar*>(w)) seen.push_back({where, status->currentMessage()});
    if (auto* log = qobject_cast<QPlainTextEdit*>(w)) seen.push_back({where, log->toPlainText()});
    if (auto* box = qobject_cast<QMessageBox*>(w)) seen.push_back({where, box->text() + "\n" + box->informativeText()});
    if (auto* combo = qobject_cast<QComboBox*>(w)) walkModel(*combo->model(), {}, where, seen);
    if (auto* tabs = qobject_cast<QTabBar*>(w))
      for (int k = 0; k < tabs->count(); ++k) seen.push_back({where, tabs->tabText(k) + "\n" + tabs->tabToolTip(k)});
    if (auto* toolBox = qobject_cast<QToolBox*>(w))
      for (int k = 0; k < toolBox->count(); ++k)
        seen.push_back({where, toolBox->itemText(k) + "\n" + toolBox->itemToolTip(k)});
    if (auto* header = qobject_cast<QHeaderView*>(w)) {
      for (int k = 0; k < header->count(); ++k)
        for (int role : {Qt::DisplayRole, Qt::ToolTipRole})
          seen.push_back({where, header->model()->headerData(k, header->orientation(), role).toString()});
    } else if (auto* view = qobject_cast<QAbstractItemView*>(w); view != nullptr && view->model() != nullptr) {
      walkModel(*view->model(), view->rootIndex(), where, seen);
    }
  }
}

// Runs the walk on whatever popup or modal window the next step opens, then
// closes it; the step itself runs after this is set up.
void walkWhatOpens(std::vector<Seen>& seen, const std::function<void(QWidget*)>& before = {}) {
  QTimer::singleShot(0, [&seen, before] {
    QWidget* opened = QApplication::activePopupWidget();
    if (opened == nullptr) opened = QApplication::activeModalWidget();
    ASSERT_NE(opened, nullptr);
    if (before) before(opened);
    if (auto* menu = qobject_cast<QMenu*>(opened)) walkActions(menu->actions(), menu->objectName(), seen);
    // Of a file dialog only the title and the kinds of file are the
    // program's; its other words are Qt's own.
    if (auto* files = qobject_cast<QFileDialog*>(opened)) {
      seen.push_back({QStringLiteral("file dialog"), files->windowTitle()});
      if (files->fileMode() != QFileDialog::Directory)
        for (const QString& filter : files->nameFilters()) seen.push_back({QStringLiteral("file dialog"), filter});
    } else {
      walkWindow(opened, seen);
    }
    // A question is answered no: nothing is written.
    if (auto* box = qobject_cast<QMessageBox*>(opened)) {
      QAbstractButton* no = box->button(QMessageBox::No);
      (no != nullptr ? no : box->button(QMessageBox::Ok))->click();
    } else {
      opened->close();
    }
  });
}

// Captions narrower or lower than their text needs, and controls the
// window or a panel hides in part: each with its size and what it needs.
QStringList cutOrHidden(QWidget* window) {
  QStringList found;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (!w->isVisible() || w->window() != window) continue;
    const auto* label = qobject_cast<QLabel*>(w);
    const bool caption =
        (label != nullptr && !label->wordWrap() && !label->text().isEmpty() && label->pixmap().isNull()) ||
        qobject_cast<QAbstractButton*>(w) != nullptr;
    // A fixed size is the control's own choice (the banner's arrows).
    if (!caption || w->minimumSize() == w->maximumSize()) continue;
    const QString name = w->objectName() + " \"" +
                         plain(label != nullptr ? label->text() : qobject_cast<QAbstractButton*>(w)->text()) + "\"";
    if (w->width() < w->sizeHint().width() || w->height() < w->minimumSizeHint().height())
      found << QStringLiteral("%1 is %2x%3, needs %4x%5")
                   .arg(name)
                   .arg(w->width())
                   .arg(w->height())
                   .arg(w->sizeHint().width())
                   .arg(w->minimumSizeHint().height());
    if (w->visibleRegion() != QRegion(w->rect())) found << name + " is partly hidden";
  }
  return found;
}

// Deleted files in folders on FAT, one a real picture.
std::string fatImage() {
  VolumeSpec spec{FsKind::Fat16, 16 << 20, 2048, "", {}};
  spec.mkdir("Docs").mkdir("Pics");
  spec.file("Docs/report.doc", patternContent(1, 30000))
      .file("Docs/notes.txt", patternContent(2, 2000))
      .file("Pics/broken.jpg", patternContent(3, 9000))
      .file("keep.txt", "live");
  for (const char* gone : {"Docs/report.doc", "Docs/notes.txt", "Pics/broken.jpg"}) spec.remove(gone);
  return test::volumeImage("walk.img", spec);
}

void folderCaptions(const FolderNode& node, QStringList& data) {
  data << fromStd(node.caption);
  for (const FolderNode& child : node.children) folderCaptions(child, data);
}

class TextWalk : public ::testing::TestWithParam<i18n::Language> {
 protected:
  void SetUp() override { std::filesystem::remove(app::SettingsStore::fileName().toStdString()); }
  void TearDown() override {
    window.reset();
    std::filesystem::remove(app::SettingsStore::fileName().toStdString());
  }

  [[nodiscard]] std::int32_t base() const { return GetParam().base; }
  [[nodiscard]] QString own(i18n::OwnTextNo number) const { return fromStd(i18n::OwnText(base(), number)); }
  void click(const char* name) { QTest::mouseClick(window->findChild<QPushButton*>(name), Qt::LeftButton); }
  // Ticks the first listed file of the file system.
  void tickFirst(FileSystemKind fileSystem) {
    auto* list = window->findChild<QTableView*>("AdvListView");
    const Catalogue& catalogue = program.catalogue;
    for (std::size_t row = 0; row < catalogue.ViewIndex.size(); ++row) {
      if (catalogue.FoundFiles[static_cast<std::size_t>(catalogue.ViewIndex[row])].FileSystem != fileSystem) continue;
      const QModelIndex index = list->model()->index(static_cast<int>(row), 0);
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
      return;
    }
    ADD_FAILURE() << "no listed file of that file system";
  }
  // Opens a context menu as a right click does, and walks it.
  void walkContextMenu(const char* viewName) {
    walkWhatOpens(seen);
    auto* view = window->findChild<QAbstractScrollArea*>(viewName);
    emit view->customContextMenuRequested(QPoint(5, 5));
  }
  QAction* actionCaptioned(const QString& caption) const {
    for (QAction* action : window->findChildren<QAction*>())
      if (action->text() == caption) return action;
    return nullptr;
  }
  // The data the window shows beside its texts.
  [[nodiscard]] QStringList data() const {
    QStringList data{fromStd(std::string(kProductName)),
                     fromStd(std::string(kFileVersion)),
                     QString::fromLatin1(app::kWebSite).remove(QStringLiteral("https://")),
                     QString::fromLatin1(app::kSupportMail),
                     app::SettingsStore::fileName(),
                     QString::fromStdString(target)};
    for (const DriveInfo& drive : program.catalogue.Drives)
      data << fromStd(DriveCaption(drive)) << fromStd(drive.Source) << fromStd(drive.MountPoint)
           << fromStd(std::string(FileSystemName(drive.FileSystem)));
    for (const TFoundFile& file : program.catalogue.FoundFiles) data << fromStd(file.Name) << fromStd(file.Path);
    for (const TypeNode& type : window->logic().draw_types()) data << fromStd(type.caption);
    folderCaptions(window->logic().FolderTree, data);
    // Dates and times as the system's locale writes them.
    data
        << QLocale().toString(QTime(1, 2, 3), QLocale::LongFormat).remove(QRegularExpression(QStringLiteral("[\\d:]")));
    for (int month = 1; month <= 12; ++month)
      data << QLocale().monthName(month, QLocale::ShortFormat) << QLocale().monthName(month, QLocale::LongFormat);
    return data;
  }
  // Paths, drive roots, links, sizes and file name patterns, whatever they name.
  static QStringList dataPatterns() {
    return {QStringLiteral("(?<![\\p{L}\\d])(?:/[^\\s/:;,()]+)+/?"), QStringLiteral("\\b[A-Z]:\\\\?"),
            QStringLiteral("\\b(?:https?|mailto|file):\\S+"), QStringLiteral("\\b\\d+(?:[.,]\\d+)? (?:b|Kb|Mb)\\b"),
            QStringLiteral("\\*\\.\\w+")};
  }

  app::WindowRunServices services;
  Program program{services};
  std::unique_ptr<app::MainWindow> window;
  std::vector<Seen> seen;
  std::string target;
};

TEST_P(TextWalk, EveryShownTextIsOfTheLanguagesTablesOrData) {
  target = test::scratchDir() + "/walk-" + std::string(GetParam().code);
  // The program starts in the language and in admin mode, as it was left.
  app::SettingsStore::writeInteger(app::SettingsStore::kLanguage, base());
  app::SettingsStore::writeInteger(app::SettingsStore::kAdminMode, 1);
  window = std::make_unique<app::MainWindow>(
      program, services, QStringList{fromStd(fatImage()), fromStd(test::fixtureImage("dftt-7-ntfs-undel.dd"))});
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  ASSERT_TRUE(window->adminMode());
  window->setTargetFolder(QString::fromStdString(target));
  click("StartAdvToolButton");

  // Every column header of the list is whole in the language; names and paths stretch.
  const QHeaderView* header = window->findChild<QTableView*>("AdvListView")->horizontalHeader();
  for (int c = 2; c <= 5; ++c) {
    const QString caption = header->model()->headerData(c, Qt::Horizontal).toString();
    EXPECT_GE(header->sectionSize(c), header->fontMetrics().horizontalAdvance(caption) + 8) << caption.toStdString();
  }

  // At its smallest the window fits a small screen, every flag in sight and
  // no caption cut, in admin mode too.
  const QSize smallest = window->minimumSizeHint();
  EXPECT_LE(smallest.width(), 900);
  EXPECT_LE(smallest.height(), 680);
  window->resize(smallest);
  QApplication::processEvents();
  const QStringList cut = cutOrHidden(window.get());
  EXPECT_TRUE(cut.isEmpty()) << cut.join(QLatin1Char('\n')).toStdString();
  window->resize(1120, 720);
  QApplication::processEvents();

  // The dump of a FAT file's record is refused in the log.
  walkContextMenu("DriveHTMLTreeview");
  tickFirst(FileSystemKind::Fat);
  walkContextMenu("AdvListView");
  QAction* readMft = actionCaptioned(own(i18n::kOwnReadSelectedMft));
  ASSERT_NE(readMft, nullptr);
  readMft->trigger();

  // An undelete from each drive, a preview, and a wipe answered no.
  tickFirst(FileSystemKind::Ntfs);
  click("UndeleteAdvToolButton");
  tickFirst(FileSystemKind::Fat);
  auto* list = window->findChild<QTableView*>("AdvListView");
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 1)).center());
  walkWindow(window.get(), seen);
  QTest::mouseClick(window->findChild<QLabel*>("HTMLabelStatus"), Qt::LeftButton, {}, QPoint(10, 5));  // the log again
  walkWhatOpens(seen);
  click("WipeAdvToolButton");

  walkWhatOpens(seen);
  click("FilterAdvToolButton");
  walkWhatOpens(seen);
  actionCaptioned(own(i18n::kOwnAddDiskImage))->trigger();
  walkWhatOpens(seen);
  QTest::mouseClick(window->findChild<QToolButton*>("SaveAdvDirectoryBrowse"), Qt::LeftButton);
  // The clean dialog refuses a drive without a drive and an unmounted image.
  walkWhatOpens(seen, [](QWidget* dialog) {
    auto* start = dialog->findChild<QToolButton*>("CleanAdvToolButton");
    QTest::mouseClick(start, Qt::LeftButton);
    dialog->findChild<QComboBox*>("CleanDriveALComboBox")->setCurrentIndex(1);
    dialog->findChild<QCheckBox*>("FreeSpaceHTMLCheckBox")->setChecked(true);
    QTest::mouseClick(start, Qt::LeftButton);
  });
  click("CleanAdvToolButton");
  walkWindow(window.get(), seen);

  for (const Seen& s : seen)
    if (s.where.contains("AdvMemo")) std::cerr << s.text.toStdString() << "\n";
  const Vocabulary vocabulary(base(), data(), dataPatterns());
  QStringList shown;
  for (const Seen& s : seen)
    for (const QString& line : s.text.split(QLatin1Char('\n'))) {
      shown << line;
      if (const QString rest = vocabulary.unexplained(line); !rest.isEmpty())
        ADD_FAILURE() << s.where.toStdString() << ": \"" << line.toStdString() << "\" leaves \"" << rest.toStdString()
                      << "\"";
    }
  // The walk reached the menus, the dumps, the undelete and the clean dialog.
  const auto wasShown = [&](const QString& text) {
    return std::any_of(shown.begin(), shown.end(), [&](const QString& line) { return line.contains(text); });
  };
  EXPECT_TRUE(wasShown(own(i18n::kOwnAddDiskImage)));
  EXPECT_TRUE(wasShown(own(i18n::kOwnAddDiskImageTitle)));
  EXPECT_TRUE(wasShown(own(i18n::kOwnSelectFolderTitle)));
  EXPECT_TRUE(wasShown(own(i18n::kOwnReadSelectedMft)));
  EXPECT_TRUE(wasShown(fromStd(i18n::OwnText(base(), i18n::kOwnDumpNotNtfs, {"_eport.doc"}))));
  EXPECT_TRUE(wasShown(fromStd(i18n::LangText(base(), i18n::kTextUndeleted)).trimmed()));
  EXPECT_TRUE(wasShown(fromStd(i18n::LangText(base(), i18n::kTextWipeQuestion))));
  EXPECT_TRUE(wasShown(fromStd(i18n::LangText(base(), i18n::kTextSetFilter))));
  EXPECT_TRUE(wasShown(fromStd(i18n::OwnText(base(), i18n::kOwnCleanNotMounted, {"C:"}))));
}

INSTANTIATE_TEST_SUITE_P(Languages, TextWalk, ::testing::ValuesIn(i18n::Languages().begin(), i18n::Languages().end()),
                         [](const auto& info) {
                           std::string code(info.param.code);
                           std::replace(code.begin(), code.end(), '-', '_');
                           return code;
                         });

}  // namespace
}  // namespace nuvrel
