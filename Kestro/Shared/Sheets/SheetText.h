#pragma once

#include <QString>

#include "Shared/Components/LocalizedText.h"

namespace kestro {

// A label's text without its mnemonic marker, for accessible names and titles.
inline QString withoutMnemonic(QString text) {
    return text.remove(QLatin1Char('&'));
}

} // namespace kestro
