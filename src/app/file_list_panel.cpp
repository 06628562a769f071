/*
 * Shows the found files in a table and passes ticks and sorting on to the run logic, which holds
 * the state that is drawn here. Presses and keys are caught by an event filter before the table
 * handles them, go to the logic, and are followed by a new total and a redraw. Sorting can start
 * from the selector or from a column header; both store the choice in the logic's Controls, sort
 * the view and then reload the model. The widgets are built once without texts, so applyTexts()
 * and apply() have to run before the panel shows its captions.
 */
#include "app/file_list_panel.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QTableView>
#include <QVBoxLayout>
#include <array>

#include "app/dump_questions.h"
#include "app/file_list_model.h"
#include "app/qt_text.h"
#include "base/text.h"

namespace nuvrel::app {
namespace {

using namespace nuvrel::i18n;

// Pixel widths by column. A 0 sets no width in buildList(); fitColumnsToTexts() later gives that
// column the width of its header.
constexpr std::array<int, FileListModel::kColumns> kDesignColumnWidths{135, 165, 70, 0, 100, 100, 37};

}  // namespace

// The model is given references to m_catalogue and m_languageBase, so both must stay declared
// before m_model in the class. The order of the build calls is the order from top to bottom in the
// layout.
FileListPanel::FileListPanel(MainLogic& logic, QWidget* parent)
    : QWidget(parent),
      m_logic(logic),
      m_catalogue(logic.program().catalogue),
      m_languageBase(logic.program().LanguageBase),
      m_model(new FileListModel(m_catalogue, m_languageBase, this)) {
  auto* listBox = new QVBoxLayout(this);
  listBox->setContentsMargins(0, 0, 0, 0);
  buildSortRow(listBox);
  buildList(listBox);
  buildTotal(listBox);
  buildMenu();
}

void FileListPanel::buildSortRow(QVBoxLayout* listBox) {
  auto* sortRow = new QHBoxLayout;
  m_filesHeader = new QLabel(this);
  m_filesHeader->setObjectName(QStringLiteral("FilesHeader"));
  QFont bold = m_filesHeader->font();
  bold.setBold(true);
  m_filesHeader->setFont(bold);
  sortRow->addWidget(m_filesHeader);
  m_sortLabel = new QLabel(this);
  m_sortLabel->setObjectName(QStringLiteral("SortByLabel"));
  m_sortSelector = new QComboBox(this);
  m_sortSelector->setObjectName(QStringLiteral("SortByALComboBox"));
  m_sortSelector->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  sortRow->addStretch(1);
  sortRow->addWidget(m_sortLabel);
  sortRow->addWidget(m_sortSelector);
  listBox->addLayout(sortRow);
  // The activated signal comes only from the user's choice, so setting the index in code does not
  // start a sort.
  connect(m_sortSelector, &QComboBox::activated, this, &FileListPanel::sortChosen);
}

void FileListPanel::buildList(QVBoxLayout* listBox) {
  m_list = new QTableView(this);
  m_list->setObjectName(QStringLiteral("AdvListView"));
  m_list->setModel(m_model);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_list->setShowGrid(true);
  m_list->setWordWrap(false);
  m_list->setIconSize(QSize(13, 13));
  m_list->verticalHeader()->hide();
  m_list->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 6);
  QHeaderView* header = m_list->horizontalHeader();
  header->setSectionsClickable(true);
  header->setHighlightSections(false);
  header->setSortIndicatorShown(false);
  for (int c = 0; c < FileListModel::kColumns; ++c)
    if (kDesignColumnWidths[c] > 0) m_list->setColumnWidth(c, kDesignColumnWidths[c]);
  header->setStretchLastSection(false);
  // Tab leaves the list for the next control instead of walking its cells.
  m_list->setTabKeyNavigation(false);
  m_list->setContextMenuPolicy(Qt::CustomContextMenu);
  // Key and focus events arrive at the table itself, mouse presses and resizes at its viewport, so
  // the filter is needed on both.
  m_list->installEventFilter(this);
  m_list->viewport()->installEventFilter(this);
  listBox->addWidget(m_list, 1);
  connect(m_list->horizontalHeader(), &QHeaderView::sectionClicked, this, &FileListPanel::columnClicked);
  // setModel() replaces the selection model, so this connection has to come after it. The check on
  // the index keeps fileChosen() quiet when leave() clears the current row.
  connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this](const QModelIndex& current) {
    if (current.isValid() && current.row() >= 0) emit fileChosen();
  });
  // m_menu is still null here, as buildMenu() runs later; the lambda reads it only when a menu is
  // asked for.
  connect(m_list, &QTableView::customContextMenuRequested, this,
          [this](const QPoint& at) { m_menu->exec(m_list->viewport()->mapToGlobal(at)); });
}

void FileListPanel::buildTotal(QVBoxLayout* listBox) {
  m_totalLabel = new QLabel(this);
  m_totalLabel->setObjectName(QStringLiteral("TotalFilesizeHTMLStaticText"));
  m_totalLabel->setTextFormat(Qt::RichText);
  m_totalLabel->hide();
  listBox->addWidget(m_totalLabel);
}

void FileListPanel::buildMenu() {
  m_menu = new QMenu(this);
  m_menu->setObjectName(QStringLiteral("AdvPopupMenu"));
  m_undeleteSelected = m_menu->addAction(QString(), this, &FileListPanel::undeleteAsked);
  m_menu->addSeparator();
  m_wipeSelected = m_menu->addAction(QString(), this, &FileListPanel::wipeAsked);
  m_wipeSeparator = m_menu->addSeparator();
  m_selectAll = addTickCommand([](MainLogic& logic) { logic.SelectAllFiles(); });
  m_unselectAll = addTickCommand([](MainLogic& logic) { logic.UnselectAllFiles(); });
  m_reverse = addTickCommand([](MainLogic& logic) { logic.ReverseSelection(); });
  m_mftSeparator = m_menu->addSeparator();
  m_readSelectedMft = m_menu->addAction(QString(), this, [this] {
    runDump(window(), [this](const AskSavePath& askSavePath) { return m_logic.ReadSelectedMft(askSavePath); });
  });
}

// The command is a plain function pointer, so the lambdas given to it cannot capture anything and
// get the logic as their argument. Each command is followed by a new total and a redraw, since it
// may change many ticks at once.
QAction* FileListPanel::addTickCommand(void (*command)(MainLogic&)) {
  return m_menu->addAction(QString(), this, [this, command] {
    command(m_logic);
    showTotal();
    refresh();
  });
}

QString FileListPanel::text(int number) const { return langText(m_languageBase, number); }

// The reset drops the table's current row without a currentRowChanged signal, so reloaded() is
// what tells listeners that the earlier choice is gone.
void FileListPanel::reload() {
  m_model->reload();
  emit reloaded();
}

void FileListPanel::refresh() { m_model->refreshRows(); }

void FileListPanel::showTotal() {
  if (m_logic.CheckedSize > 0) {
    // The label holds rich text, so the translated words are escaped before they are joined with
    // the tags.
    m_totalLabel->setText(text(kTextFiles).toHtmlEscaped() + QStringLiteral("<b>") +
                          QString::number(m_logic.CheckedCount) + QStringLiteral("</b>&nbsp;&nbsp; ") +
                          text(kTextTotalFileSize).toHtmlEscaped() + QStringLiteral(" <b>") +
                          fromStd(SizeText(m_logic.CheckedSize)) + QStringLiteral("</b>"));
    m_totalLabel->show();
  } else {
    m_totalLabel->hide();
  }
}

bool FileListPanel::hasCurrentRow() const { return m_list->currentIndex().isValid(); }

// Without a current row the index gives row -1, for which fileAt() returns null.
const TFoundFile* FileListPanel::currentFile() const { return m_model->fileAt(m_list->currentIndex().row()); }

// The undelete and wipe captions are not set here: they depend on the control states and come from
// apply(). The columns are measured here because headers and status words change width with the
// language.
void FileListPanel::applyTexts() {
  m_filesHeader->setText(text(kTextFilesTab));
  fitColumnsToTexts();
  m_sortLabel->setText(text(kTextSortBy));
  fillSortSelector();
  m_selectAll->setText(text(kTextSelectAllFiles));
  m_unselectAll->setText(text(kTextUnselectAllFiles));
  m_reverse->setText(text(kTextReverseFiles));
  m_readSelectedMft->setText(ownText(m_languageBase, kOwnReadSelectedMft));
  showTotal();
}

// The design's widths, widened where the font or the language needs more
// for the dates, the status words or the column's own header (with room for
// the sort arrow).
void FileListPanel::fitColumnsToTexts() {
  const QFontMetrics metrics = m_list->fontMetrics();
  const QFontMetrics headerMetrics = m_list->horizontalHeader()->fontMetrics();
  constexpr int kPadding = 16;
  constexpr int kArrowRoom = 16;
  const auto headerWidth = [&](int column) {
    return headerMetrics.horizontalAdvance(m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()) +
           kPadding + kArrowRoom;
  };
  const int dateWidth = metrics.horizontalAdvance(QStringLiteral("0000-00-00 00:00")) + kPadding;
  constexpr int kMarkRoom = 13 + 6;
  int statusWidth = std::max(kDesignColumnWidths[2], headerWidth(2));
  // Every status word is measured, with room for the mark beside it. A word 60 pixels wide needs
  // 60 + 16 + 19 = 95, which is wider than the design's 70.
  for (int k = kTextStatusError; k <= kTextStatusVeryGood; ++k)
    statusWidth = std::max(statusWidth, metrics.horizontalAdvance(text(k)) + kPadding + kMarkRoom);
  m_list->setColumnWidth(2, statusWidth);
  m_list->setColumnWidth(3, std::max(kDesignColumnWidths[3], headerWidth(3)));
  for (int c : {4, 5})
    m_list->setColumnWidth(c, std::max({static_cast<int>(kDesignColumnWidths[c]), dateWidth, headerWidth(c)}));
  // A dozen letters of a name or path at least, and the header whole.
  const int dozenLetters = 12 * metrics.averageCharWidth() + kPadding;
  m_nameMinimum = std::max(dozenLetters, headerWidth(0));
  m_pathMinimum = std::max(dozenLetters, headerWidth(1));
  shareRoomBetweenNameAndPath();
}

// Names and paths share what the window gives beyond the other columns, but
// never below a readable width: a narrow window scrolls the list sideways
// rather than cutting every name to a few letters.
void FileListPanel::shareRoomBetweenNameAndPath() {
  int others = 0;
  for (int c = 2; c < FileListModel::kColumns; ++c) others += m_list->columnWidth(c);
  const int room = m_list->viewport()->width() - others;
  // With a viewport of 800 and 300 taken by the other columns, room is 500: names get 225 and
  // paths 275. With room 150 and both minimums 100, each gets 100 and the list scrolls. The
  // minimums are 0 until fitColumnsToTexts() has run.
  const int name = std::max(m_nameMinimum, room * 45 / 100);
  m_list->setColumnWidth(0, name);
  m_list->setColumnWidth(1, std::max(m_pathMinimum, room - name));
}

void FileListPanel::fillSortSelector() {
  const QSignalBlocker quiet(m_sortSelector);
  // The index is read before clear() loses it, so a change of language keeps the choice. On the
  // first fill it is -1, and the choice comes from the logic's Controls instead.
  const int choice = m_sortSelector->currentIndex();
  m_sortSelector->clear();
  for (int k = kTextSortNone; k <= kTextSortModified; ++k) m_sortSelector->addItem(text(k));
  m_sortSelector->setCurrentIndex(choice < 0 && m_sortSelector->count() > 0 ? m_logic.Controls.sortChoice : choice);
}

void FileListPanel::showSortChoice(int choice) {
  const QSignalBlocker quiet(m_sortSelector);
  m_sortSelector->setCurrentIndex(choice);
  showSortArrow(choice);
}

// Sort choice k (1 for Filename) orders by column k - 1, names and paths
// A to Z, the rest largest first; none shows no arrow.
void FileListPanel::showSortArrow(int choice) {
  QHeaderView* header = m_list->horizontalHeader();
  header->setSortIndicatorShown(choice > 0);
  // Choice 4 puts a descending arrow on column 3. The arrow only shows the order; the sorting
  // itself is done by the logic's SortBy().
  if (choice > 0) header->setSortIndicator(choice - 1, choice <= 2 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// The two captions arrive as text numbers and are looked up here, so this must run again after a
// change of language.
void FileListPanel::apply(const ControlStates& controls) {
  m_list->setEnabled(controls.fileList);
  m_undeleteSelected->setEnabled(controls.menuItems);
  m_undeleteSelected->setText(text(controls.undeleteItemCaption));
  m_wipeSelected->setEnabled(controls.menuItems);
  m_wipeSelected->setText(text(controls.wipeItemCaption));
  m_sortSelector->setEnabled(controls.sortSelector);
  showSortChoice(controls.sortChoice);
}

void FileListPanel::setAdminMode(bool on) {
  m_wipeSelected->setVisible(on);
  m_wipeSeparator->setVisible(on);
  m_mftSeparator->setVisible(on);
  m_readSelectedMft->setVisible(on);
}

void FileListPanel::clickCell(int row, int column, bool shift) {
  m_logic.ClickRow(row, column, shift);
  showTotal();
  refresh();
}

// Only Space changes ticks and so the total; the rows are redrawn after any key.
void FileListPanel::keyDown(int key) {
  if (key == Qt::Key_Space && m_list->currentIndex().isValid()) {
    m_logic.SpaceBar(m_list->currentIndex().row());
    showTotal();
  }
  refresh();
}

void FileListPanel::columnClicked(int column) {
  if (m_catalogue.ViewIndex.empty() || !m_logic.Controls.sortSelector) return;
  const int key = column + 1;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  m_logic.SortBy(key);
  // Column 3 gives key 4, the selector's entry 4. A key past the selector's last entry is stored
  // as -1, which leaves the selector blank and hides the arrow, though the view has been sorted by
  // that key.
  m_logic.Controls.sortChoice = key <= kTextSortModified - kTextSortNone ? key : -1;
  showSortChoice(m_logic.Controls.sortChoice);
  showSortArrow(m_logic.Controls.sortChoice);
  reload();
  QApplication::restoreOverrideCursor();
}

void FileListPanel::sortChosen(int index) {
  // The choice is stored even when the view is empty, so that a later apply() shows it again
  // instead of an older one.
  m_logic.Controls.sortChoice = index;
  showSortArrow(index);
  if (m_catalogue.ViewIndex.empty()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  m_logic.SortBy(index);
  // The reload must follow the sort, so that the table takes up the new order.
  reload();
  QApplication::restoreOverrideCursor();
}

// left() goes out before the row is cleared, so a slot that is called directly can still read
// currentFile().
void FileListPanel::leave() {
  emit left();
  m_list->clearSelection();
  m_list->setCurrentIndex(QModelIndex());
}

bool FileListPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_list->viewport() && event->type() == QEvent::Resize) shareRoomBetweenNameAndPath();
  if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonPress) {
    const auto* press = dynamic_cast<QMouseEvent*>(event);
    const QModelIndex index = m_list->indexAt(press->position().toPoint());
    // The press is not swallowed: the logic handles the tick first, then the table makes the row
    // current as usual.
    if (press->button() == Qt::LeftButton && index.isValid())
      clickCell(index.row(), index.column(), press->modifiers().testFlag(Qt::ShiftModifier));
  } else if (watched == m_list && event->type() == QEvent::KeyPress) {
    const int key = dynamic_cast<QKeyEvent*>(event)->key();
    keyDown(key);
    // Space stops here so that the table does not act on it as well. Other keys go on to the
    // table, which moves the current row for the arrows.
    if (key == Qt::Key_Space) return true;
  } else if (watched == m_list && event->type() == QEvent::FocusOut) {
    const Qt::FocusReason reason = dynamic_cast<QFocusEvent*>(event)->reason();
    // Opening a menu or switching to another window also takes the focus, but the row must stay
    // current then, or the menu's commands would have no file to work on.
    if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) leave();
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace nuvrel::app
