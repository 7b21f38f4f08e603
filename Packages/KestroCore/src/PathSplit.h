#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

namespace kestro {

// The pieces of a "/"-separated path, without the empty ones that doubled, leading or trailing slashes leave.
// The views point into `path`.
inline std::vector<std::string_view> splitPathSkippingEmpty(std::string_view path) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        if (end > start) {
            pieces.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

} // namespace kestro
