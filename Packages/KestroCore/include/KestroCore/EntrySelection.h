#pragma once

#include <cstdint>
#include <set>
#include <utility>
#include <variant>

namespace kestro {

// Which entries of an archive a job works on: all of them, or those whose listing index is in a set.
struct EntrySelection {
    struct All {
        bool operator==(const All &) const = default;
    };
    struct Indexes {
        std::set<std::int64_t> indexes;
        bool operator==(const Indexes &) const = default;
    };

    std::variant<All, Indexes> value;

    static EntrySelection all() { return {All{}}; }
    static EntrySelection indexes(std::set<std::int64_t> indexes) { return {Indexes{std::move(indexes)}}; }

    bool isAll() const { return std::holds_alternative<All>(value); }
    bool contains(std::int64_t index) const {
        const auto *chosen = std::get_if<Indexes>(&value);
        return chosen == nullptr || chosen->indexes.contains(index);
    }

    bool operator==(const EntrySelection &) const = default;
};

} // namespace kestro
