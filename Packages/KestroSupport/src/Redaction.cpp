/*
 * Masks a value but keeps its ends recognisable, counting grapheme clusters so that no visible
 * character is cut apart.
 */
#include "KestroSupport/Redaction.h"

#include "KestroSupport/Text.h"

namespace kestro {

std::string Redaction::mask(std::string_view value) {
    constexpr std::size_t shownAtEachEnd = 4;
    const auto characters = text::graphemeClusters(value);
    // Up to eight characters become as many stars, since the two ends would show them all;
    // abcdefghi becomes abcd***fghi.
    if (characters.size() <= 2 * shownAtEachEnd) {
        return std::string(characters.size(), '*');
    }
    std::string masked;
    for (std::size_t index = 0; index < shownAtEachEnd; ++index) {
        masked += characters[index];
    }
    masked += "***";
    for (std::size_t index = characters.size() - shownAtEachEnd; index < characters.size(); ++index) {
        masked += characters[index];
    }
    return masked;
}

} // namespace kestro
