#pragma once

#include <span>
#include <string>
#include <string_view>

#include "KestroCore/L10n.h"

namespace kestro {

// Fills a localised template with its arguments. A placeholder without a matching argument, and any "%" sequence
// the tables do not use, stays as written, so that a faulty template shows itself instead of printing garbage.
std::string fillL10nTemplate(std::string_view templateText, std::span<const L10n::Argument> arguments);

} // namespace kestro
