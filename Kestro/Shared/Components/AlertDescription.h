#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace kestro {

// What an alert shows, built before anything is on screen so that it can be checked without a window.
struct AlertDescription {
    enum class Style { informational, warning, critical };

    Style style = Style::warning;
    std::string message;
    std::string informativeText;
    // Button titles in order; the last answers Escape.
    std::vector<std::string> buttons;
    // The button that Return presses.
    std::size_t defaultButton = 0;

    bool operator==(const AlertDescription &) const = default;
};

} // namespace kestro
