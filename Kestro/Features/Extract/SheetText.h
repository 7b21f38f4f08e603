#pragma once

#include <initializer_list>
#include <string_view>

#include <QString>

#include "KestroCore/L10n.h"

namespace kestro {

// The sheets' texts come from the localisation tables by key; these wrap the lookups for Qt widgets.
inline QString localized(std::string_view key) {
    return QString::fromStdString(L10n::string(key));
}

inline QString localized(std::string_view key, std::initializer_list<L10n::Argument> arguments) {
    return QString::fromStdString(L10n::format(key, arguments));
}

// A label's text without its mnemonic marker, for accessible names and titles.
inline QString withoutMnemonic(QString text) {
    return text.remove(QLatin1Char('&'));
}

} // namespace kestro
