#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Libarchive/DecompressedStream.h"

struct archive;

namespace kestro {

// An archive's files unwrapped by every compression filter that libarchive finds on them, read as one raw stream.
// Reading it to its end lets each filter make the checks it keeps for the end of its stream.
class FilterStream final : public DecompressedStream {
public:
    // How libarchive's filters unwrap the files, and the raw entry it makes of them.
    struct Unwrapping {
        // Whether a filter unwraps the files at all; false for files that hold an archive as they are.
        bool filtered = false;
        // Whether gzip is the only filter.
        bool gzipOnly = false;
        // The raw entry's name and modification time, which a gzip header may give.
        std::string rawName;
        std::optional<std::int64_t> rawModifiedAt;
    };

    // Opens the files through the filters; a failure is thrown as `LibarchiveFailure`.
    explicit FilterStream(const std::vector<std::string> &paths);
    ~FilterStream() override;
    FilterStream(const FilterStream &) = delete;
    FilterStream &operator=(const FilterStream &) = delete;

    const Unwrapping &unwrapping() const { return unwrapping_; }
    std::int64_t filePosition() const override;

    // The filters' registrations, shared with the archive reader that reads the unwrapped stream.
    static void enableFilters(archive *handle);

private:
    struct HandleDeleter {
        void operator()(archive *handle) const;
    };

    std::span<const std::byte> nextBlock() override;

    std::unique_ptr<archive, HandleDeleter> archive_;
    Unwrapping unwrapping_;
    bool ended_ = false;
};

} // namespace kestro
