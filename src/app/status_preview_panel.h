#pragma once

#include <QPixmap>
#include <QWidget>
#include <string>

#include "app/window_services.h"
#include "ui/main/main_logic.h"

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace nuvrel::app {

// Under the file list: the log or the preview of the current file, and the
// header above them whose two words switch between them.
class StatusPreviewPanel final : public QWidget {
  Q_OBJECT

 public:
  StatusPreviewPanel(Program& program, QWidget* parent);

  [[nodiscard]] QPlainTextEdit* log() const { return m_log; }
  // The preview of a file, or why there is none; nothing for no file.
  void showFile(const TFoundFile* file);
  // The log again, the preview emptied.
  void showLog();
  // The list was taken afresh: the picture shown is of no row now.
  void forgetPicture();
  void applyTexts();
  void apply(const ControlStates& controls);

 signals:
  // The header's "Preview" word was pressed.
  void previewAsked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildHeader();
  void buildFaces();
  void setStatusHeader(bool preview);
  void showPreview(const TFoundFile* file);
  void showPicture();
  void showText(const std::string& text);
  void showLarger();
  void setPreviewFace(QWidget* face);
  void headerPressed(int x);
  [[nodiscard]] QString text(int number) const;

  Program& m_program;
  QLabel* m_statusHeader = nullptr;
  QStackedWidget* m_faces = nullptr;
  QPlainTextEdit* m_log = nullptr;
  QLabel* m_preview = nullptr;
  QPlainTextEdit* m_textPreview = nullptr;
  QWidget* m_previewFace = nullptr;  // the notice and picture, or the text
  QPixmap m_picture;
  QString m_shownName;
};

}  // namespace nuvrel::app
