#pragma once

#include <string_view>

#include <QString>

#include "KestroCore/L10n.h"

namespace kestro {

// The localised text of a key, ready for a widget.
inline QString settingsText(std::string_view key) {
    return QString::fromStdString(L10n::string(key));
}

} // namespace kestro
