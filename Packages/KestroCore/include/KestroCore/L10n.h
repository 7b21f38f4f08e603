#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>

#include "KestroCore/ArchiveFormat.h"

namespace kestro {

// User-visible text of the shared model, looked up by dotted localisation key ("error.archive.cancelled.title").
// The English tables are compiled into the program, so a lookup never fails: a key without an entry is shown as
// the key itself. Callable from any thread.
class L10n {
public:
    // One value for a template placeholder: text fills "%@", a 64-bit integer fills "%lld".
    using Argument = std::variant<std::string, std::int64_t>;

    L10n() = delete;

    static std::string string(std::string_view key);
    // The key's text used as a template: "%@" and "%lld" take the arguments in order, "%1$@" and "%2$lld" by
    // position, "%%" is a percent sign. Arguments beyond the placeholders are ignored.
    static std::string format(std::string_view key, std::initializer_list<Argument> arguments);
    // The display name of a format, under "format." followed by its raw value.
    static std::string formatName(ArchiveFormat format);
    // True when the tables have an entry for the key, even an empty one.
    static bool hasKey(std::string_view key);
};

} // namespace kestro
