#pragma once

#include <span>
#include <string_view>

namespace kestro {

struct L10nTableEntry {
    std::string_view key;
    std::string_view text;
};

// Every entry of the English tables, generated at build time from resources/l10n/*.json; keys are unique.
std::span<const L10nTableEntry> compiledL10nTable();

} // namespace kestro
