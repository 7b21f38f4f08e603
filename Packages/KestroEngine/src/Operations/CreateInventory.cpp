/*
 * Answers questions about a finished inventory from its entries and its two byte totals, changing
 * neither.
 */
#include "KestroEngine/CreateInventory.h"

#include <algorithm>

namespace kestro {

std::int64_t CreateInventory::fileCount() const {
    return std::count_if(entries.begin(), entries.end(), [](const CreateEntry &entry) { return entry.isRegularFile(); });
}

double CreateInventory::precompressedShare() const {
    if (totalBytes < 1) {
        return 0;
    }
    return static_cast<double>(precompressedBytes) / static_cast<double>(totalBytes);
}

std::int64_t CreateInventory::largestBytes() const {
    std::int64_t largest = 0;
    for (const CreateEntry &entry : entries) {
        if (entry.isRegularFile()) {
            largest = std::max(largest, entry.size);
        }
    }
    return largest;
}

// An inventory without bytes does not suggest store, while 50 precompressed bytes out of 100 give
// a share of 0.5, which is just enough.
bool CreateInventory::suggestsStore() const { return totalBytes >= 1 && precompressedShare() >= 0.5; }

} // namespace kestro
