#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "KestroCore/ArchiveError.h"
#include "KestroEngine/ClassificationContext.h"
#include "KestroEngine/LibarchiveFailure.h"
#include "KestroEngine/SevenZipOutcome.h"

namespace kestro {

// Turns raw backend failures into the archive error model.
struct ErrorClassifier {
    ErrorClassifier() = delete;

    // Recognises the failure from fixed fragments of its message, refined by the context, then by its errno;
    // anything else becomes an engine failure of libarchive that keeps the code and the message.
    static ArchiveError classify(const LibarchiveFailure &failure, const ClassificationContext &context);
    // A failure of the entry named `entry` alone, of its data or its header, classified as `classify` does. A
    // warning leaves the rest of the archive readable: damage that it tells of is that entry's checksum failure,
    // never the whole archive's.
    static ArchiveError classifyEntry(const LibarchiveFailure &failure, const ClassificationContext &context,
                                      const std::string &entry);

    // A file-system error met while staging, copying, moving or removing `path`. Errno values of refusal, absence,
    // a busy file and a full disk or quota get their own case, with `path` unchanged; anything else becomes an
    // engine failure of libarchive whose detail is the error category's name, "#" and the code.
    static ArchiveError classify(const std::error_code &fileSystemError, const std::string &path);

    // The text inside the message's first parentheses, or the whole message when it has none.
    static std::string methodName(std::string_view message);

    // What the 7zz tool reported: absent when the run succeeded.
    static std::optional<ArchiveError> classify(const SevenZipOutcome &outcome, const ClassificationContext &context);

    struct EntryFailure {
        std::string reason;
        std::string name;
        bool operator==(const EntryFailure &) const = default;
    };
    // The tool's "ERROR: reason : name" lines (and "WARNING: " lines when asked), in output order.
    static std::vector<EntryFailure> entryFailures(std::string_view output, bool includeWarnings);

    struct CreateWarning {
        std::string name;
        std::string reason;
        bool operator==(const CreateWarning &) const = default;
    };
    // The "name : reason" lines of a create run's warning block.
    static std::vector<CreateWarning> createWarnings(std::string_view output);
    static ArchiveError classifySevenZipCreateReason(std::string_view reason, const std::string &path);
};

} // namespace kestro
