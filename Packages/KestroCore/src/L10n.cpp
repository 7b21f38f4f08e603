#include "KestroCore/L10n.h"

#include <span>
#include <unordered_map>

#include "L10nTable.h"
#include "L10nTemplate.h"

namespace kestro {
namespace {

using Table = std::unordered_map<std::string_view, std::string_view>;

// Built once, on first use; the entries themselves are constants of the program.
const Table &table() {
    static const Table table = [] {
        Table built;
        for (const auto &entry : compiledL10nTable()) {
            built.emplace(entry.key, entry.text);
        }
        return built;
    }();
    return table;
}

} // namespace

std::string L10n::string(std::string_view key) {
    const auto found = table().find(key);
    return std::string(found == table().end() ? key : found->second);
}

std::string L10n::format(std::string_view key, std::initializer_list<Argument> arguments) {
    return fillL10nTemplate(string(key), std::span(arguments.begin(), arguments.size()));
}

std::string L10n::formatName(ArchiveFormat format) {
    return string("format." + std::string(rawValue(format)));
}

bool L10n::hasKey(std::string_view key) {
    return table().contains(key);
}

} // namespace kestro
