#include "KestroCore/WindowsNames.h"

#include <algorithm>

#include "KestroSupport/Text.h"

namespace kestro::WindowsNames {

namespace {

// Every illegal or control character is a single ASCII byte, and ASCII bytes occur in UTF-8 only as themselves, so
// replacing bytes replaces exactly those characters, also where one is followed by combining marks.
bool isForbiddenByte(char byte) {
    return static_cast<unsigned char>(byte) < 0x20 || illegalCharacters.find(byte) != std::string_view::npos;
}

bool isReservedStem(std::string_view name) {
    const auto stem = name.substr(0, name.find('.'));
    return std::ranges::any_of(reservedNames,
                               [stem](std::string_view reserved) { return text::equalsIgnoringCase(stem, reserved); });
}

} // namespace

std::string sanitize(std::string_view name) {
    auto result = text::nfc(name);
    std::ranges::replace_if(result, isForbiddenByte, '_');
    const auto kept = result.find_last_not_of(". ");
    if (kept == std::string::npos) {
        return "_";
    }
    result.erase(kept + 1);
    if (isReservedStem(result)) {
        result.insert(0, "_");
    }
    return result;
}

std::string sanitizePath(std::string_view path) {
    std::string result;
    std::size_t start = 0;
    while (true) {
        const auto slash = path.find('/', start);
        result += sanitize(path.substr(start, slash - start));
        if (slash == std::string_view::npos) {
            return result;
        }
        result += '/';
        start = slash + 1;
    }
}

bool isCompatible(std::string_view name) {
    return sanitize(name) == text::nfc(name);
}

} // namespace kestro::WindowsNames
