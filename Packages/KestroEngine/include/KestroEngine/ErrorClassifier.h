#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include "KestroCore/ArchiveError.h"
#include "KestroEngine/ClassificationContext.h"
#include "KestroEngine/LibarchiveFailure.h"

namespace kestro {

// Turns raw backend failures into the archive error model.
struct ErrorClassifier {
    ErrorClassifier() = delete;

    // Recognises the failure from fixed fragments of its message, refined by the context, then by its errno;
    // anything else becomes an engine failure of libarchive that keeps the code and the message.
    static ArchiveError classify(const LibarchiveFailure &failure, const ClassificationContext &context);

    // A file-system error met while staging, copying, moving or removing `path`. Errno values of refusal, absence,
    // a busy file and a full disk or quota get their own case, with `path` unchanged; anything else becomes an
    // engine failure of libarchive whose detail is the error category's name, "#" and the code.
    static ArchiveError classify(const std::error_code &fileSystemError, const std::string &path);

    // The text inside the message's first parentheses, or the whole message when it has none.
    static std::string methodName(std::string_view message);
};

} // namespace kestro
