/*
 * Builds the filter dialog and copies its controls into the run logic's filter when Set is
 * clicked. Nothing is stored before that, so Cancel leaves the filter and the file list as they
 * were, though the controls keep what was typed. Set writes all the fields first, then has the
 * logic rebuild the view for the current folder, drive and type, then signals and closes. The two
 * kind lists are stored by position, which ties the order of their items to the meaning of the
 * filter's numbers.
 */
#include "ui/filter/filter_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "i18n/lang_text.h"

namespace nuvrel::filter {
namespace {

using namespace nuvrel::i18n;

constexpr int kNameMaxLength = 255;
constexpr int kSizeMax = 999999;  // six digits of kilobytes
constexpr int kSizeStep = 100;
const QDate kInitialDay(2007, 6, 26);
// Counting from here, 26 June 2007 is day 39259.
const QDate kDayZero(1899, 12, 30);  // day 0 of the catalogue's date-times
constexpr QPoint kPlacement(400, 130);

}  // namespace

FilterDialog::FilterDialog(MainLogic& logic, QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint),
      m_logic(logic),
      m_mainWindow(mainWindow),
      m_byName(new QCheckBox(this)),
      m_namePart(new QLineEdit(this)),
      m_byDate(new QCheckBox(this)),
      m_dateKind(new QComboBox(this)),
      m_fromLabel(new QLabel(this)),
      m_from(new QDateEdit(kInitialDay, this)),
      m_toLabel(new QLabel(this)),
      m_to(new QDateEdit(kInitialDay, this)),
      m_bySize(new QCheckBox(this)),
      m_sizeKind(new QComboBox(this)),
      m_size(new QSpinBox(this)),
      m_hideOverwritten(new QCheckBox(this)),
      m_hideTemporary(new QCheckBox(this)),
      m_set(new QPushButton(this)),
      m_cancel(new QPushButton(this)) {
  setObjectName(QStringLiteral("T_fileterForm"));
  setModal(true);
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);

  m_byName->setObjectName(QStringLiteral("NameHTMLCheckBox"));
  m_namePart->setObjectName(QStringLiteral("NameAdvEdit"));
  m_namePart->setMaxLength(kNameMaxLength);
  m_byDate->setObjectName(QStringLiteral("DateHTMLCheckBox"));
  m_dateKind->setObjectName(QStringLiteral("DateALComboBox"));
  for (QDateEdit* day : {m_from, m_to}) {
    day->setCalendarPopup(true);
    day->setDisplayFormat(QLocale().dateFormat(QLocale::ShortFormat));
  }
  m_from->setObjectName(QStringLiteral("FromDateDBAdvSpinEdit"));
  m_to->setObjectName(QStringLiteral("ToDateDBAdvSpinEdit"));
  m_bySize->setObjectName(QStringLiteral("SizeHTMLCheckBox"));
  m_sizeKind->setObjectName(QStringLiteral("SizeALComboBox"));
  m_size->setObjectName(QStringLiteral("SizeDBAdvSpinEdit"));
  // The limit also protects the later product with 1024: 999999 gives 1,023,998,976, which fits in
  // 32 signed bits. From 2,097,152 on, the product would overflow.
  m_size->setRange(0, kSizeMax);
  m_size->setSingleStep(kSizeStep);
  m_size->setAlignment(Qt::AlignRight);
  m_hideOverwritten->setObjectName(QStringLiteral("OverwrittenHTMLCheckBox"));
  m_hideTemporary->setObjectName(QStringLiteral("TemporaryHTMLCheckBox"));
  m_set->setObjectName(QStringLiteral("SetAdvToolButton"));
  m_cancel->setObjectName(QStringLiteral("CancelAdvToolButton"));

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_byName);
  layout->addWidget(m_namePart);
  layout->addWidget(m_byDate);
  auto* dates = new QGridLayout;
  dates->addWidget(m_dateKind, 0, 0, 1, 4);
  dates->addWidget(m_fromLabel, 1, 0);
  dates->addWidget(m_from, 1, 1);
  dates->addWidget(m_toLabel, 1, 2);
  dates->addWidget(m_to, 1, 3);
  layout->addLayout(dates);
  layout->addWidget(m_bySize);
  auto* size = new QHBoxLayout;
  size->addWidget(m_sizeKind, 1);
  size->addWidget(m_size);
  size->addWidget(new QLabel(QStringLiteral("Kb"), this));
  layout->addLayout(size);
  layout->addWidget(m_hideOverwritten);
  layout->addWidget(m_hideTemporary);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_set);
  buttons->addWidget(m_cancel);
  layout->addLayout(buttons);
  // At least the designed size; wider where a language's captions need it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  setMinimumSize(400, 274);

  // The clicked signal comes from the user and not from setChecked, so code that ticks one of
  // these boxes must call updateEnabling itself.
  for (QCheckBox* box : {m_byName, m_byDate, m_bySize})
    connect(box, &QCheckBox::clicked, this, &FilterDialog::updateEnabling);
  connect(m_set, &QPushButton::clicked, this, &FilterDialog::SetAdvToolButtonClick);
  connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
  // No click has happened yet, so the fields of the unticked boxes are disabled here.
  updateEnabling();
  // This also fills the two kind lists, which are empty until now.
  applyTexts();
}

QString FilterDialog::text(int number) const {
  return QString::fromStdString(LangText(m_logic.program().LanguageBase, number));
}

// The kind lists are cleared and refilled, which loses the user's selection in them. The stored
// filter is not touched, so after a language change the lists may show another kind than the one
// in force until Set is clicked again.
void FilterDialog::applyTexts() {
  m_byName->setText(text(kTextNamePart));
  m_byDate->setText(text(kTextWhenModified));
  m_fromLabel->setText(text(kTextFrom));
  m_toLabel->setText(text(kTextTo));
  m_dateKind->clear();
  // The position is what gets stored in DateKind: 0 for modified, 1 for created. Reordering the
  // items would change what the filter does.
  m_dateKind->addItems({text(kTextModifiedDate), text(kTextCreatedDate)});
  m_dateKind->setCurrentIndex(0);
  m_bySize->setText(text(kTextWhatSize));
  m_sizeKind->clear();
  // Stored by position in SizeKind in the same way: 0 for at least, 1 for at most.
  m_sizeKind->addItems({text(kTextAtLeast), text(kTextAtMost)});
  m_sizeKind->setCurrentIndex(0);
  setWindowTitle(QString::fromUtf8(kProductName.data(), static_cast<qsizetype>(kProductName.size())) +
                 text(kTextFilterTitle));
  m_set->setText(text(kTextSetFilter));
  m_cancel->setText(text(kTextCancel));
  m_hideOverwritten->setText(text(kTextHideOverwritten));
  m_hideTemporary->setText(text(kTextHideTemporary));
}

// Disabled fields keep their values, so unticking a box and ticking it again brings the old entry
// back.
void FilterDialog::updateEnabling() {
  m_namePart->setEnabled(m_byName->isChecked());
  for (QWidget* field : std::initializer_list<QWidget*>{m_dateKind, m_from, m_to})
    field->setEnabled(m_byDate->isChecked());
  m_sizeKind->setEnabled(m_bySize->isChecked());
  m_size->setEnabled(m_bySize->isChecked());
}

void FilterDialog::showEvent(QShowEvent* event) {
  // Runs on each showing, so a position the user dragged the dialog to is not kept for the next
  // opening.
  if (m_mainWindow != nullptr) move(m_mainWindow->frameGeometry().topLeft() + kPlacement);
  QDialog::showEvent(event);
}

void FilterDialog::SetAdvToolButtonClick() {
  // A reference: the assignments below change the logic's own filter in place. Values are copied
  // even where their box is unticked; the three By flags record which of them were asked for.
  TCustomFilter& f = m_logic.Filter;
  f.ByName = m_byName->isChecked();
  f.ByDate = m_byDate->isChecked();
  f.BySize = m_bySize->isChecked();
  f.NamePart = m_namePart->text().toStdString();
  // The list has two items since the constructor ran, so the index is 0 or 1 and the -1 of an
  // empty list cannot reach the cast.
  f.DateKind = static_cast<std::uint8_t>(m_dateKind->currentIndex());
  // The picked dates are turned into whole day numbers first. With both fields on 26 June 2007,
  // DayStart and DayEnd each receive 39259.
  f.DateFrom = DayStart(static_cast<double>(kDayZero.daysTo(m_from->date())));
  f.DateTo = DayEnd(static_cast<double>(kDayZero.daysTo(m_to->date())));
  f.SizeKind = static_cast<std::uint8_t>(m_sizeKind->currentIndex());
  // Kilobytes × 1024 in 32 bits, as stored; six digits always fit.
  f.SizeLimit = static_cast<std::int32_t>(m_size->value() * 1024);
  f.HideOverwritten = m_hideOverwritten->isChecked();
  f.HideTemporary = m_hideTemporary->isChecked();
  // Must follow the assignments above, because the view is built from the stored filter. The
  // selection is passed back unchanged, so the user stays in the same folder, drive and type.
  m_logic.set_folder_filter(m_logic.ViewFolderId, m_logic.ViewDriveLetter, m_logic.ViewTypeNo);
  // Sent after the rebuild, so a listener can read the new view straight away.
  emit applied();
  accept();
}

}  // namespace nuvrel::filter
