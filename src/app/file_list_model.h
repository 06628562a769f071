#pragma once

#include <QAbstractTableModel>
#include <cstdint>

#include "volume/catalogue.h"

namespace nuvrel::app {

// The file list: one row per entry of the view, fetched from the catalogue
// only when a row is drawn. It holds no copies of records; its row count is
// the view's length as of the last reload.
class FileListModel final : public QAbstractTableModel {
  Q_OBJECT

 public:
  static constexpr int kColumns = 7;

  // Reads the catalogue's view, in the language as it is when a row is drawn.
  FileListModel(const Catalogue& catalogue, const std::int32_t& languageBase, QObject* parent = nullptr);

  [[nodiscard]] int rowCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] int columnCount(const QModelIndex& parent = {}) const override;
  [[nodiscard]] QVariant data(const QModelIndex& index, int role) const override;
  [[nodiscard]] QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // Takes the view as it is now: its length, and every row fetched afresh.
  void reload();
  // Draws the rows again (ticks or the language changed).
  void refreshRows();
  // The record on a row; null past the view.
  [[nodiscard]] const TFoundFile* fileAt(int row) const;

 private:
  const Catalogue& m_catalogue;
  const std::int32_t& m_languageBase;
  int m_rows = 0;
};

}  // namespace nuvrel::app
