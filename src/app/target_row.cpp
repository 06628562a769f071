#include "app/target_row.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStandardPaths>
#include <QToolButton>
#include <QUrl>

#include "app/qt_text.h"
#include "app/settings_store.h"

namespace nuvrel::app {
namespace {

using namespace nuvrel::i18n;

QString documentsFolder() { return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation); }

// The folder itself, or the nearest folder above it that exists: a dialog
// started at a missing folder would open somewhere else entirely.
QString nearestExistingFolder(const QString& folder) {
  QString path = QDir::cleanPath(folder);
  while (!path.isEmpty() && !QFileInfo(path).isDir()) {
    const QString parent = QFileInfo(path).path();
    if (parent == path) break;
    path = parent;
  }
  return path;
}

}  // namespace

TargetRow::TargetRow(const std::int32_t& languageBase, QWidget* parent)
    : QWidget(parent), m_languageBase(languageBase) {
  buildRow();
  connect(m_browseButton, &QToolButton::clicked, this, &TargetRow::browse);
  connect(m_folder, &QLineEdit::textChanged, this, &TargetRow::folderChanged);
  connect(m_keepFolders, &QCheckBox::clicked, this, &TargetRow::keepFoldersClicked);
  connect(m_openLabel, &QLabel::linkActivated, this, &TargetRow::openFolder);
}

void TargetRow::buildRow() {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 4, 0, 4);
  // No gaps between the controls, as in the column under the log it sits in.
  row->setSpacing(0);
  m_label = new QLabel(this);
  m_label->setObjectName(QStringLiteral("UndelHTMLStaticText"));
  m_folder = new QLineEdit(this);
  m_folder->setObjectName(QStringLiteral("SaveAdvDirectoryEdit"));
  m_folder->setReadOnly(true);
  // Room for the end of a path at least; the whole of it on hovering.
  m_folder->setMinimumWidth(8 * m_folder->fontMetrics().averageCharWidth());
  connect(m_folder, &QLineEdit::textChanged, m_folder, &QLineEdit::setToolTip);
  // Start-up reads the stored folder; this default, set before the folder is
  // watched, must not replace it.
  m_folder->setText(documentsFolder());
  m_browseButton = new QToolButton(this);
  m_browseButton->setObjectName(QStringLiteral("SaveAdvDirectoryBrowse"));
  m_browseButton->setText(QStringLiteral("..."));
  m_openLabel = new QLabel(this);
  m_openLabel->setObjectName(QStringLiteral("OpenLabel"));
  m_openLabel->setTextFormat(Qt::RichText);
  m_keepFolders = new QCheckBox(this);
  m_keepFolders->setObjectName(QStringLiteral("KeepFolderHTMLCheckBox"));
  row->addWidget(m_label);
  row->addWidget(m_folder, 1);
  row->addWidget(m_browseButton);
  row->addSpacing(5);
  row->addWidget(m_openLabel);
  row->addSpacing(15);
  row->addWidget(m_keepFolders);
}

QString TargetRow::folder() const { return m_folder->text(); }

void TargetRow::setFolder(const QString& folder) { m_folder->setText(folder); }

bool TargetRow::keepsFolders() const { return m_keepFolders->isChecked(); }

void TargetRow::setKeepsFolders(bool on) { m_keepFolders->setChecked(on); }

void TargetRow::applyTexts() {
  m_label->setText(langText(m_languageBase, kTextUndeleteTo));
  m_openLabel->setText(
      QStringLiteral("<a href=\"open\">%1</a>").arg(langText(m_languageBase, kTextOpen).toHtmlEscaped()));
  m_keepFolders->setText(langText(m_languageBase, kTextKeepFolders));
}

void TargetRow::apply(const ControlStates& controls) {
  m_folder->setEnabled(controls.targetFolder);
  m_browseButton->setEnabled(controls.targetFolder);
}

void TargetRow::browse() {
  const QString chosen = QFileDialog::getExistingDirectory(window(), ownText(m_languageBase, kOwnSelectFolderTitle),
                                                           nearestExistingFolder(m_folder->text()));
  if (!chosen.isEmpty()) setFolder(chosen);
}

// Without a program that opens folders, the folder's path is said instead.
void TargetRow::openFolder() {
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(m_folder->text()))) return;
  QMessageBox box(QMessageBox::Information, productName(),
                  ownText(m_languageBase, kOwnNoFolderOpener, {m_folder->text().toStdString()}), QMessageBox::Ok,
                  window());
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  box.exec();
}

// The Documents folder is the default: choosing it again forgets the setting.
void TargetRow::folderChanged() {
  emit settingWritten(m_folder->text() != documentsFolder()
                          ? SettingsStore::writeString(SettingsStore::kPath, m_folder->text())
                          : SettingsStore::deleteValue(SettingsStore::kPath));
}

void TargetRow::keepFoldersClicked() {
  emit settingWritten(SettingsStore::writeInteger(SettingsStore::kKeepFolders, m_keepFolders->isChecked() ? 1 : 0));
}

}  // namespace nuvrel::app
