/*
 * Builds a column of flag buttons from Languages() and turns a click or a key on one of them into
 * the chosen signal, which carries that language's base. The constructor makes the header and the
 * buttons, but leaves them without texts until applyTexts runs. The bar filters its own buttons'
 * events, so that arrow keys, Home and End move the focus and Enter clicks. It does not change the
 * language itself: whoever receives chosen does that, then calls applyTexts so that the bar
 * follows.
 */
#include "app/language_bar.h"

#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/qt_text.h"
#include "i18n/lang_text.h"

// The flags are compiled into this static library; such resources are
// registered by hand, outside any namespace.
static void registerFlagPictures() { Q_INIT_RESOURCE(flags); }

namespace nuvrel::app {

using namespace nuvrel::i18n;

// languageBase is held by reference, so the variable must outlive the bar, and a change to it
// shows only after applyTexts.
LanguageBar::LanguageBar(const std::int32_t& languageBase, QWidget* parent)
    : QWidget(parent), m_languageBase(languageBase) {
  // Has to come before buildColumn, whose buttons take their icons from ":/flags/".
  registerFlagPictures();
  setObjectName(QStringLiteral("PanelCenterLang"));
  // A flag with the focus wears a frame that cannot be missed.
  setStyleSheet(
      QStringLiteral("QToolButton { border: 2px solid transparent; padding: 0px; }"
                     "QToolButton:hover { border: 1px solid palette(mid); }"
                     "QToolButton:focus { border: 2px solid palette(highlight); }"));
  buildColumn();
}

void LanguageBar::buildColumn() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(2, 2, 2, 2);
  column->setSpacing(1);
  m_header = new QLabel(this);
  m_header->setAlignment(Qt::AlignHCenter);
  column->addWidget(m_header);
  addFlags(column);
  // The stretch takes up the spare height and keeps the flags packed under the header.
  column->addStretch(1);
}

// m_buttons keeps the order of Languages(), and moveAmongFlags relies on that order matching the
// one on screen.
void LanguageBar::addFlags(QVBoxLayout* column) {
  for (const Language& language : Languages()) {
    auto* button = new QToolButton(this);
    const QString code = QString::fromUtf8(language.code.data(), static_cast<qsizetype>(language.code.size()));
    button->setObjectName(QStringLiteral("Language_") + code);
    button->setIcon(QIcon(QStringLiteral(":/flags/%1.png").arg(code)));
    button->setIconSize(QSize(16, 11));
    button->installEventFilter(this);
    // The lambda takes a copy of the number, since the loop variable is gone by the time a click
    // comes.
    const std::int32_t base = language.base;
    connect(button, &QToolButton::clicked, this, [this, base] { emit chosen(base); });
    column->addWidget(button, 0, Qt::AlignHCenter);
    m_buttons.emplace_back(button, base);
  }
}

// Only one flag takes the focus from Tab: the one last stood on, or the
// language shown.
void LanguageBar::makeTabStop(std::size_t index) {
  // The other flags keep ClickFocus: a mouse click still reaches them, while Tab passes them by.
  for (std::size_t k = 0; k < m_buttons.size(); ++k)
    m_buttons[k].first->setFocusPolicy(k == index ? Qt::StrongFocus : Qt::ClickFocus);
}

bool LanguageBar::moveAmongFlags(std::size_t from, int key) {
  // The count is signed to match the steps below, and adding it before the remainder keeps a step
  // back from going negative. With 5 flags, Up from 0 gives (0 + 4) % 5 = 4, and Down from 4 gives
  // 5 % 5 = 0. There must be at least one flag; eventFilter ensures it by passing the place of a
  // button it has found.
  const auto count = static_cast<std::ptrdiff_t>(m_buttons.size());
  std::ptrdiff_t to = static_cast<std::ptrdiff_t>(from);
  if (key == Qt::Key_Down || key == Qt::Key_Right)
    to = (to + 1) % count;
  else if (key == Qt::Key_Up || key == Qt::Key_Left)
    to = (to + count - 1) % count;
  else if (key == Qt::Key_Home)
    to = 0;
  else if (key == Qt::Key_End)
    to = count - 1;
  else
    return false;
  // The tab stop moves along with the focus, so that Tab later comes back to this flag.
  makeTabStop(static_cast<std::size_t>(to));
  m_buttons[static_cast<std::size_t>(to)].first->setFocus(Qt::TabFocusReason);
  return true;
}

bool LanguageBar::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  const auto flag = std::find_if(m_buttons.begin(), m_buttons.end(),
                                 [watched](const auto& button) { return button.first == watched; });
  if (flag == m_buttons.end()) return QWidget::eventFilter(watched, event);
  const int key = dynamic_cast<QKeyEvent*>(event)->key();
  // Space is not taken here: it goes on to the button, which Qt clicks by itself.
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    flag->first->click();
    return true;
  }
  return moveAmongFlags(static_cast<std::size_t>(flag - m_buttons.begin()), key) ||
         QWidget::eventFilter(watched, event);
}

void LanguageBar::applyTexts() {
  // The label shows rich text, so the caption is escaped before it goes between the tags.
  m_header->setText(QStringLiteral("<b>%1</b>").arg(langText(m_languageBase, kTextLanguageShort).toHtmlEscaped()));
  // Each tooltip is looked up with the button's own base, not with the current one.
  for (const auto& [button, base] : m_buttons) button->setToolTip(fromStd(LangText(base, kTextLanguageName)));
  const auto shown = std::find_if(m_buttons.begin(), m_buttons.end(),
                                  [this](const auto& button) { return button.second == m_languageBase; });
  // If no flag has the current base, the first one becomes the tab stop, so the column can still
  // be reached by Tab.
  makeTabStop(shown == m_buttons.end() ? 0 : static_cast<std::size_t>(shown - m_buttons.begin()));
  // Measured after the header has its new text, whose width differs between languages.
  setFixedWidth(sizeHint().width());
}

void LanguageBar::apply(const ControlStates& controls) { setEnabled(controls.languageBar); }

}  // namespace nuvrel::app
