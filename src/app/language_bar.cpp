#include "app/language_bar.h"

#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/qt_text.h"
#include "i18n/lang_text.h"

// The flags are compiled into this static library; such resources are
// registered by hand, outside any namespace.
static void registerFlagPictures() { Q_INIT_RESOURCE(flags); }

namespace nuvrel::app {

using namespace nuvrel::i18n;

LanguageBar::LanguageBar(const std::int32_t& languageBase, QWidget* parent)
    : QScrollArea(parent), m_languageBase(languageBase) {
  registerFlagPictures();
  setObjectName(QStringLiteral("PanelCenterLang"));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(true);
  buildColumn();
  setWidget(m_flags);
  setFixedWidth(m_flags->sizeHint().width() + 4);
}

void LanguageBar::buildColumn() {
  m_flags = new QWidget(this);
  auto* column = new QVBoxLayout(m_flags);
  column->setContentsMargins(2, 2, 2, 2);
  column->setSpacing(1);
  m_header = new QLabel(m_flags);
  m_header->setAlignment(Qt::AlignHCenter);
  column->addWidget(m_header);
  addFlags(column);
  column->addStretch(1);
}

void LanguageBar::addFlags(QVBoxLayout* column) {
  for (const Language& language : Languages()) {
    auto* button = new QToolButton(m_flags);
    const QString code = QString::fromUtf8(language.code.data(), static_cast<qsizetype>(language.code.size()));
    button->setObjectName(QStringLiteral("Language_") + code);
    button->setIcon(QIcon(QStringLiteral(":/flags/%1.png").arg(code)));
    button->setIconSize(QSize(16, 11));
    button->setAutoRaise(true);
    const std::int32_t base = language.base;
    connect(button, &QToolButton::clicked, this, [this, base] { emit chosen(base); });
    column->addWidget(button, 0, Qt::AlignHCenter);
    m_buttons.emplace_back(button, base);
  }
}

void LanguageBar::applyTexts() {
  m_header->setText(QStringLiteral("<b>%1</b>").arg(langText(m_languageBase, kTextLanguageShort).toHtmlEscaped()));
  for (const auto& [button, base] : m_buttons) button->setToolTip(fromStd(LangText(base, kTextLanguageName)));
}

void LanguageBar::apply(const ControlStates& controls) { m_flags->setEnabled(controls.languageBar); }

}  // namespace nuvrel::app
