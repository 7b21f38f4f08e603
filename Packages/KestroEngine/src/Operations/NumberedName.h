#pragma once

#include <string>
#include <string_view>

#include "KestroCore/FileNameExtension.h"

namespace kestro {

// The n-th numbered copy of a name: "report (1).pdf", "data (2)", ".bashrc (1)".
inline std::string numberedName(std::string_view name, long long number) {
    std::string numbered = std::string(filename::deletingExtension(name)) + " (" + std::to_string(number) + ")";
    if (const auto extension = filename::extension(name)) {
        numbered += "." + std::string(*extension);
    }
    return numbered;
}

// The name of an old item kept beside the new one that replaced it, saying what it is: "docs (old)",
// "report (old).pdf", then "report (old 2).pdf".
inline std::string oldItemName(std::string_view name, long long number) {
    std::string old = std::string(filename::deletingExtension(name)) + " (old" +
                      (number > 1 ? " " + std::to_string(number) : std::string()) + ")";
    if (const auto extension = filename::extension(name)) {
        old += "." + std::string(*extension);
    }
    return old;
}

} // namespace kestro
