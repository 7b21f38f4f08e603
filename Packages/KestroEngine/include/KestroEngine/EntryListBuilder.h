#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "KestroCore/ArchiveEntry.h"
#include "KestroCore/NameEncoding.h"
#include "KestroEngine/RawEntry.h"

namespace kestro {

// Turns headers into entries one at a time as they are read, so that a listing never holds all its headers beside
// its entries. A name that is valid UTF-8 stays UTF-8 and is decoded at once; the others keep their stored bytes
// until the code page chosen from those bytes reads them (`foreignNames`, `finish`).
class EntryListBuilder {
public:
    // Room for `count` entries, made once.
    void reserve(std::size_t count) { entries_.reserve(count); }
    void add(const RawEntry &header);
    std::size_t size() const { return entries_.size(); }
    // The entry last added; its name is final only when `foreignNames` is still empty.
    const ArchiveEntry &back() const { return entries_.back(); }

    // The stored bytes of the names that are not UTF-8, in archive order.
    const std::vector<std::vector<std::uint8_t>> &foreignNames() const { return foreignNames_; }
    // Every entry in order, the names that are not UTF-8 decoded in `encoding`.
    std::vector<ArchiveEntry> finish(NameEncoding encoding) &&;

private:
    std::vector<ArchiveEntry> entries_;
    // Where each of `foreignNames_` belongs in `entries_`.
    std::vector<std::size_t> foreignPositions_;
    std::vector<std::vector<std::uint8_t>> foreignNames_;
};

} // namespace kestro
