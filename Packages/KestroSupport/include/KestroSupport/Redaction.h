#pragma once

#include <string>
#include <string_view>

namespace kestro {

// Masks sensitive values for display.
class Redaction {
public:
    Redaction() = delete;

    // Counting user-perceived characters: up to 8 become as many "*"; longer values keep their first and last 4
    // around "***".
    static std::string mask(std::string_view value);
};

} // namespace kestro
