/*
 * Stacks a clickable header over three pages: the log, a label for pictures and notices, and a
 * plain text view. showFile brings the preview forward and fills it by the file's kind, while
 * showLog returns to the log and empties the preview. m_previewFace remembers which of the two
 * preview pages currently stands for "preview", so the header and the stack can switch without
 * knowing what is shown. m_picture keeps the decoded picture unscaled, and both the fitted view
 * and the larger window scale from it, so repeated resizing does not wear it down.
 */
#include "app/status_preview_panel.h"

#include <QApplication>
#include <QDialog>
#include <QFontDatabase>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "app/qt_text.h"
#include "dispatch/dispatch.h"
#include "dispatch/preview.h"

namespace nuvrel::app {
namespace {

using namespace nuvrel::i18n;

// A press on the status header this far from its left edge or more means
// its "Preview" word.
constexpr int kPreviewHeaderX = 80;

}  // namespace

// The header has no text until setStatusHeader first runs, for example through applyTexts. The
// stretch of 1 gives the pages all the spare height.
StatusPreviewPanel::StatusPreviewPanel(Program& program, QWidget* parent) : QWidget(parent), m_program(program) {
  auto* faceBox = new QVBoxLayout(this);
  faceBox->setContentsMargins(0, 0, 0, 0);
  faceBox->setSpacing(0);
  buildHeader();
  faceBox->addWidget(m_statusHeader);
  buildFaces();
  faceBox->addWidget(m_faces, 1);
}

void StatusPreviewPanel::buildHeader() {
  m_statusHeader = new QLabel(this);
  m_statusHeader->setObjectName(QStringLiteral("HTMLabelStatus"));
  m_statusHeader->setTextFormat(Qt::RichText);
  m_statusHeader->setAutoFillBackground(true);
  m_statusHeader->setStyleSheet(QStringLiteral("QLabel { background: #3b5e8c; padding: 2px 0; }"));
  m_statusHeader->setCursor(Qt::PointingHandCursor);
  m_statusHeader->installEventFilter(this);
}

void StatusPreviewPanel::buildFaces() {
  m_faces = new QStackedWidget(this);
  m_log = new QPlainTextEdit(m_faces);
  m_log->setObjectName(QStringLiteral("AdvMemo"));
  m_log->setReadOnly(true);
  m_log->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  m_preview = new QLabel(m_faces);
  m_preview->setObjectName(QStringLiteral("PreviewStatusHTMLabel"));
  m_preview->setAlignment(Qt::AlignCenter);
  m_preview->setWordWrap(true);
  // Without an explicit minimum, the label would ask for at least the size of its pixmap, and the
  // panel could not be made smaller than the picture it shows.
  m_preview->setMinimumSize(1, 1);
  QFont previewFont(QStringLiteral("Tahoma"), 13);
  previewFont.setBold(true);
  m_preview->setFont(previewFont);
  m_preview->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
  m_textPreview = new QPlainTextEdit(m_faces);
  m_textPreview->setObjectName(QStringLiteral("PreviewText"));
  m_textPreview->setReadOnly(true);
  m_textPreview->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // The stack shows the first page added to it, so the log is in front at the start.
  m_faces->addWidget(m_log);
  m_faces->addWidget(m_preview);
  m_faces->addWidget(m_textPreview);
  m_previewFace = m_preview;
  // Resizes of the stack, not of the label, refit the picture, since showPicture measures the
  // stack.
  m_faces->installEventFilter(this);
  // A double click on a preview shows it larger.
  m_preview->installEventFilter(this);
  // Mouse events of a text edit arrive at its viewport, so a filter on the edit itself would miss
  // the double click.
  m_textPreview->viewport()->installEventFilter(this);
}

QString StatusPreviewPanel::text(int number) const { return langText(m_program.LanguageBase, number); }

void StatusPreviewPanel::setStatusHeader(bool preview) {
  const auto word = [this](int number, bool active) {
    QString html = QStringLiteral("<span style=\"color:#FFFFFF; font-size:11pt; font-family:Tahoma;\">%1</span>")
                       .arg(text(number).toHtmlEscaped());
    // A left-to-right mark after each word keeps a right-to-left language's
    // two words in their places.
    return (active ? QStringLiteral("<b>") + html + QStringLiteral("</b>") : html) + QStringLiteral("&#x200E;");
  };
  // Left to right in every language: the 80-pixel rule measures from the left.
  m_statusHeader->setText(QStringLiteral("<div dir=\"ltr\">") + QStringLiteral("&nbsp;").repeated(4) +
                          word(kTextStatusTab, !preview) + QStringLiteral("&nbsp;").repeated(19) +
                          word(kTextPreviewTab, preview) + QStringLiteral("</div>"));
  // The bold word and the visible page change together here, which lets applyTexts work out the
  // one from the other.
  m_faces->setCurrentWidget(preview ? m_previewFace : m_log);
}

void StatusPreviewPanel::showFile(const TFoundFile* file) {
  setStatusHeader(true);
  showPreview(file);
}

// Changes which page counts as the preview, but brings it forward only when a preview is already
// in front; a log being read stays where it is.
void StatusPreviewPanel::setPreviewFace(QWidget* face) {
  m_previewFace = face;
  if (m_faces->currentWidget() != m_log) m_faces->setCurrentWidget(face);
}

// Everything of the former file is cleared first, so each early return below leaves either an
// empty page or a notice, never an old picture or text.
void StatusPreviewPanel::showPreview(const TFoundFile* file) {
  m_picture = QPixmap();
  m_preview->clear();
  m_textPreview->clear();
  setPreviewFace(m_preview);
  if (file == nullptr) return;
  m_shownName = QString::fromStdString(file->Name);
  const auto notice = [this](int number) {
    m_preview->setText(QStringLiteral("<p align=\"center\">%1</p>").arg(text(number).toHtmlEscaped()));
  };
  const PreviewKind kind = PreviewFoundFile(*file);
  // A text file over the size limit fails this test and then the picture test below, so it gets
  // the "no preview for this type" notice without being read.
  if (kind == PreviewKind::Text && file->Size <= kPreviewMaxBytes) {
    // Override cursors stack up, so each one set must be restored before the method returns or the
    // wait cursor would stay.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const auto bytes = ReadFoundFile(m_program, *file, kPreviewMaxBytes);
    // Up to kPreviewMaxBytes are read, but at most the first kTextPreviewBytes of them go to
    // PreviewText. A failed read and a text it rejects end in the same notice.
    const std::optional<std::string> shown =
        bytes ? PreviewText(std::string_view(reinterpret_cast<const char*>(bytes->data()),
                                             std::min(bytes->size(), static_cast<std::size_t>(kTextPreviewBytes))))
              : std::nullopt;
    QApplication::restoreOverrideCursor();
    if (shown)
      showText(*shown);
    else
      notice(kTextNoPreviewCorrupted);
    return;
  }
  if (kind != PreviewKind::Picture || file->Size > kPreviewMaxBytes) {
    notice(kTextNoPreviewForType);
    return;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const auto bytes = ReadFoundFile(m_program, *file, kPreviewMaxBytes);
  QImage picture;
  const bool decoded =
      bytes && picture.loadFromData(bytes->data(), static_cast<int>(bytes->size())) && !picture.isNull();
  QApplication::restoreOverrideCursor();
  if (!decoded) {
    notice(kTextNoPreviewCorrupted);
    return;
  }
  m_picture = QPixmap::fromImage(picture);
  showPicture();
}

void StatusPreviewPanel::showPicture() {
  // While a notice, a text or the log is shown there is no picture, and a resize must not
  // overwrite the label.
  if (m_picture.isNull()) return;
  // Leaves 8 pixels of the stack free each way. Pictures are only shrunk, never enlarged: one of
  // 800x400 in a stack of 408x308 has room for 400x300 and is shown at 400x200.
  const QSize room = m_faces->size() - QSize(8, 8);
  QPixmap shown = m_picture;
  if (shown.width() > room.width() || shown.height() > room.height())
    shown = shown.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  m_preview->setPixmap(shown);
}

void StatusPreviewPanel::showText(const std::string& text) {
  m_textPreview->setPlainText(QString::fromStdString(text));
  setPreviewFace(m_textPreview);
}

// The picture at up to its own size, or the text, in a window of most of
// the screen.
void StatusPreviewPanel::showLarger() {
  // A notice or an empty page has nothing to enlarge.
  if (m_picture.isNull() && m_previewFace != m_textPreview) return;
  QDialog larger(window());
  larger.setObjectName(QStringLiteral("LargerPreview"));
  larger.setWindowTitle(m_shownName);
  auto* column = new QVBoxLayout(&larger);
  // Multiplied before it is divided: an available area of 1920x1080 gives 1536x864.
  const QSize screen = larger.screen()->availableGeometry().size() * 8 / 10;
  if (m_previewFace == m_textPreview) {
    auto* shown = new QPlainTextEdit(&larger);
    shown->setReadOnly(true);
    shown->setFont(m_textPreview->font());
    shown->setPlainText(m_textPreview->toPlainText());
    column->addWidget(shown);
    larger.resize(screen);
  } else {
    auto* shown = new QLabel(&larger);
    shown->setAlignment(Qt::AlignCenter);
    const QPixmap picture = m_picture.width() > screen.width() || m_picture.height() > screen.height()
                                ? m_picture.scaled(screen, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                : m_picture;
    shown->setPixmap(picture);
    column->addWidget(shown);
  }
  // The dialog holds its own copy of the picture or text, and its child widgets go with it when it
  // leaves scope after closing.
  larger.exec();
}

void StatusPreviewPanel::showLog() {
  setStatusHeader(false);
  m_preview->clear();
  m_textPreview->clear();
  m_picture = QPixmap();
}

// The label keeps the pixmap it already has, but resizes no longer refit it and a double click on
// it opens nothing.
void StatusPreviewPanel::forgetPicture() { m_picture = QPixmap(); }

// The page in front decides which word is bold, so a change of language does not switch pages.
void StatusPreviewPanel::applyTexts() { setStatusHeader(m_faces->currentWidget() != m_log); }

void StatusPreviewPanel::apply(const ControlStates& controls) {
  m_statusHeader->setEnabled(controls.statusHeader);
  // A disabled header could not lead back to the log, so the log is brought forward here.
  if (!controls.statusHeader) setStatusHeader(false);
}

// An x of 79 goes to the log at once, while 80 only emits the signal; the page changes when
// showFile is called. Unlike showLog, a press on the log's side keeps the preview's contents.
void StatusPreviewPanel::headerPressed(int x) {
  if (x < kPreviewHeaderX) {
    setStatusHeader(false);
    return;
  }
  emit previewAsked();
}

bool StatusPreviewPanel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_statusHeader && event->type() == QEvent::MouseButtonPress) {
    // The filter runs before the label handles the event itself, so a disabled header has to be
    // recognised here. The press is consumed either way.
    if (m_statusHeader->isEnabled()) headerPressed(static_cast<int>(dynamic_cast<QMouseEvent*>(event)->position().x()));
    return true;
  }
  // The stack already has its new size at this point. The event is not consumed, because the stack
  // still has to lay out its pages.
  if (watched == m_faces && event->type() == QEvent::Resize) showPicture();
  if ((watched == m_preview || watched == m_textPreview->viewport()) && event->type() == QEvent::MouseButtonDblClick) {
    showLarger();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace nuvrel::app
