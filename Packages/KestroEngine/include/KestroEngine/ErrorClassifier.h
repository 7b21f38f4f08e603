#pragma once

#include <string>
#include <string_view>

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

    // The text inside the message's first parentheses, or the whole message when it has none.
    static std::string methodName(std::string_view message);
};

} // namespace kestro
