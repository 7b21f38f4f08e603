#pragma once

#include <string>

namespace kestro {

// One copy of our file-manager module found on disk. A copy in the folder the file manager loads from is
// `enabled`; a copy in any other known folder is `disabled`.
struct ExtensionRegistration {
    enum class State { enabled, disabled };

    State state = State::enabled;
    std::string path;

    bool operator==(const ExtensionRegistration &) const = default;
};

} // namespace kestro
