#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace kestro {

// A failure of the libarchive reader or writer, reported without interpretation; the error classifier gives it
// its meaning.
struct LibarchiveFailure : std::exception {
    // The libarchive status that failed, or -30 (ARCHIVE_FATAL) for the engine's own failures.
    std::int32_t code = 0;
    // archive_errno() at the time of the failure.
    std::int32_t errnoCode = 0;
    // archive_error_string(), or "libarchive error <code>" when libarchive gave none.
    std::string message;
    // The entry being read or written, where known.
    std::optional<std::string> entryName;

    LibarchiveFailure(std::int32_t failedCode, std::int32_t failedErrno, std::string failureMessage,
                      std::optional<std::string> failedEntryName = std::nullopt)
        : code(failedCode), errnoCode(failedErrno), message(std::move(failureMessage)),
          entryName(std::move(failedEntryName)) {}

    const char *what() const noexcept override { return message.c_str(); }
    bool operator==(const LibarchiveFailure &) const = default;
};

} // namespace kestro
