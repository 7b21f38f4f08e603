#include "KestroCore/L10n.h"

#include <algorithm>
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

// A key's singular form is its own entry, the key followed by this suffix, taken when the first count is 1
// ("%lld result" beside "%lld results"); English needs no other forms.
constexpr std::string_view singularSuffix = "#one";

} // namespace

std::string L10n::string(std::string_view key) {
    const auto found = table().find(key);
    return std::string(found == table().end() ? key : found->second);
}

std::string L10n::format(std::string_view key, std::initializer_list<Argument> arguments) {
    const auto count = std::find_if(arguments.begin(), arguments.end(), [](const Argument &argument) {
        return std::holds_alternative<std::int64_t>(argument);
    });
    std::string chosen(key);
    if (count != arguments.end() && std::get<std::int64_t>(*count) == 1) {
        if (const std::string singular = chosen + std::string(singularSuffix); hasKey(singular)) {
            chosen = singular;
        }
    }
    return fillL10nTemplate(string(chosen), std::span(arguments.begin(), arguments.size()));
}

std::string L10n::formatName(ArchiveFormat format) {
    return string("format." + std::string(rawValue(format)));
}

bool L10n::hasKey(std::string_view key) {
    return table().contains(key);
}

} // namespace kestro
