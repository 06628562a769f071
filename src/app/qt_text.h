#pragma once

#include <QString>
#include <initializer_list>
#include <string>
#include <string_view>

#include "i18n/lang_text.h"
#include "i18n/own_text.h"
#include "ui/main/main_logic.h"

namespace nuvrel::app {

inline QString fromStd(const std::string& s) { return QString::fromStdString(s); }

inline QString productName() {
  return QString::fromUtf8(kProductName.data(), static_cast<qsizetype>(kProductName.size()));
}

// A caption of the language tables in the program's current language.
inline QString langText(std::int32_t languageBase, int number) { return fromStd(i18n::LangText(languageBase, number)); }

// One of the program's own captions in its current language, its values filled in.
inline QString ownText(std::int32_t languageBase, int number, std::initializer_list<std::string_view> values = {}) {
  return fromStd(i18n::OwnText(languageBase, number, values));
}

}  // namespace nuvrel::app
