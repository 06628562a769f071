/*
 * Serves the found files to a table view straight from the catalogue, reading the record and the
 * language when a cell is asked for. A row number goes through ViewIndex to a place in FoundFiles.
 * The row count is a snapshot taken by reload(), which has to follow a change in the view's
 * length, while refreshRows() is enough when ticks or language change under the same rows.
 */
#include "app/file_list_model.h"

#include "app/pictures.h"
#include "base/text.h"
#include "i18n/lang_text.h"
#include "ui/main/view.h"
#include "volume/row_texts.h"

namespace nuvrel::app {

FileListModel::FileListModel(const Catalogue& catalogue, const std::int32_t& languageBase, QObject* parent)
    : QAbstractTableModel(parent), m_catalogue(catalogue), m_languageBase(languageBase) {}

int FileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_rows; }

int FileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kColumns; }

const TFoundFile* FileListModel::fileAt(int row) const {
  const auto& view = m_catalogue.ViewIndex;
  // The view may have become shorter since the last reload, so the row is checked against both the
  // snapshot and the present length; null makes data() return an empty cell.
  if (row < 0 || row >= m_rows || static_cast<std::size_t>(row) >= view.size()) return nullptr;
  return &m_catalogue.FoundFiles[static_cast<std::size_t>(view[static_cast<std::size_t>(row)])];
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  const TFoundFile* file = index.isValid() ? fileAt(index.row()) : nullptr;
  if (file == nullptr) return {};
  if (role == Qt::DecorationRole && index.column() == 0) return CheckImage(file->Checked == 1);
  if (role == Qt::DecorationRole && index.column() == 2) {
    const std::optional<i18n::TextNo> word = StatusTextNo(file->Status);
    return word ? QVariant(StatusMark(*word)) : QVariant();
  }
  // A long name or path is cut in its column: the whole of it on hovering.
  if (role == Qt::ToolTipRole && index.column() == 0) return QString::fromStdString(file->Name);
  if (role == Qt::ToolTipRole && index.column() == 1) return QString::fromStdString(file->Path + file->Name);
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case 0:
      return QString::fromStdString(file->Name);
    case 1:
      return QString::fromStdString(file->Path);
    case 2:
      return QString::fromStdString(StatusText(m_languageBase, file->Status));
    case 3:
      return QString::fromStdString(SizeText(file->Size));
    case 4:
      return QString::fromStdString(DateColumnText(file->Created));
    case 5:
      return QString::fromStdString(DateColumnText(file->Modified));
    default:
      return {};
  }
}

QVariant FileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  // The last column, 6, has an empty header. For the others the text numbers must run in column
  // order: column 3 takes kTextSortFilename + 3.
  if (section < 0 || section >= kColumns - 1) return QString();
  return QString::fromStdString(i18n::LangText(m_languageBase, i18n::kTextSortFilename + section));
}

void FileListModel::reload() {
  beginResetModel();
  m_rows = static_cast<int>(m_catalogue.ViewIndex.size());
  endResetModel();
}

void FileListModel::refreshRows() {
  // With no rows there is no last cell to name, so only the headers are announced.
  if (m_rows > 0) emit dataChanged(index(0, 0), index(m_rows - 1, kColumns - 1));
  emit headerDataChanged(Qt::Horizontal, 0, kColumns - 1);
}

}  // namespace nuvrel::app
