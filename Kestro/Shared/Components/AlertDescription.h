#pragma once

#include <string>
#include <vector>

namespace kestro {

// What an alert shows, built before anything is on screen so that it can be checked without a window.
struct AlertDescription {
    enum class Style { informational, warning, critical };

    Style style = Style::warning;
    std::string message;
    std::string informativeText;
    // Button titles in order; the first is the default button (Return), the last answers Escape.
    std::vector<std::string> buttons;

    bool operator==(const AlertDescription &) const = default;
};

} // namespace kestro
