#pragma once

#include <initializer_list>
#include <string_view>

#include <QString>

#include "KestroCore/L10n.h"

namespace kestro {

// Every text a widget shows comes from the localisation tables by key; these wrap the lookups for Qt.
inline QString localized(std::string_view key) {
    return QString::fromStdString(L10n::string(key));
}

inline QString localized(std::string_view key, std::initializer_list<L10n::Argument> arguments) {
    return QString::fromStdString(L10n::format(key, arguments));
}

} // namespace kestro
