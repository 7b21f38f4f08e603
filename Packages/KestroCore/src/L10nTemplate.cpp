/*
 * Replaces the placeholders of a localised text with string or integer arguments in a single pass
 * from left to right. At each "%" the loop first looks for an escaped percent sign, then asks
 * readPlaceholder, and otherwise copies the character. Inserted arguments are not scanned again,
 * so a "%" inside a file name stays as it is.
 */
#include "L10nTemplate.h"

#include <optional>

namespace kestro {
namespace {

struct Placeholder {
    std::optional<std::size_t> position; // 1-based, for "%2$@"
    std::size_t length = 0;              // of the whole placeholder, "%" included
};

// Reads the placeholder that starts with the "%" at `start`; nullopt when the text there is no placeholder.
std::optional<Placeholder> readPlaceholder(std::string_view text, std::size_t start) {
    std::size_t cursor = start + 1;
    std::optional<std::size_t> position;
    std::size_t digitsEnd = cursor;
    while (digitsEnd < text.size() && text[digitsEnd] >= '0' && text[digitsEnd] <= '9') {
        ++digitsEnd;
    }
    // Digits count as a position only when "$" follows. In "%5lld" the cursor stays on the 5, no
    // conversion matches, and the text is left alone.
    if (digitsEnd > cursor && digitsEnd < text.size() && text[digitsEnd] == '$') {
        std::size_t number = 0;
        for (std::size_t index = cursor; index < digitsEnd; ++index) {
            number = number * 10 + static_cast<std::size_t>(text[index] - '0');
            // Checked after every digit, so that a long run of digits cannot overflow the number.
            if (number > text.size()) {
                return std::nullopt; // no template has that many arguments
            }
        }
        if (number == 0) {
            return std::nullopt;
        }
        position = number;
        cursor = digitsEnd + 1;
    }
    const std::string_view rest = text.substr(cursor);
    for (const std::string_view conversion : {std::string_view("@"), std::string_view("lld")}) {
        if (rest.starts_with(conversion)) {
            // For "%2$@" the cursor stands 3 past the start and the conversion adds 1, giving a
            // length of 4.
            return Placeholder{position, cursor + conversion.size() - start};
        }
    }
    return std::nullopt;
}

std::string render(const L10n::Argument &argument) {
    if (const auto *text = std::get_if<std::string>(&argument)) {
        return *text;
    }
    return std::to_string(std::get<std::int64_t>(argument));
}

} // namespace

std::string fillL10nTemplate(std::string_view templateText, std::span<const L10n::Argument> arguments) {
    std::string result;
    result.reserve(templateText.size());
    std::size_t nextArgument = 0;
    std::size_t index = 0;
    while (index < templateText.size()) {
        const char character = templateText[index];
        if (character != '%') {
            result += character;
            ++index;
            continue;
        }
        // Without this step both signs of "%%" would be copied.
        if (templateText.substr(index).starts_with("%%")) {
            result += '%';
            index += 2;
            continue;
        }
        const auto placeholder = readPlaceholder(templateText, index);
        if (!placeholder) {
            result += character;
            ++index;
            continue;
        }
        // A numbered placeholder does not advance the running counter: "%2$@ %@" prints the second
        // argument, then the first.
        const std::size_t argumentIndex = placeholder->position ? *placeholder->position - 1 : nextArgument++;
        if (argumentIndex < arguments.size()) {
            result += render(arguments[argumentIndex]);
        } else {
            result += templateText.substr(index, placeholder->length);
        }
        index += placeholder->length;
    }
    return result;
}

} // namespace kestro
