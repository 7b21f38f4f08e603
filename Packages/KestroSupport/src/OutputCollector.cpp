/*
 * Sorts output chunks into one buffer per stream.
 */
#include "OutputCollector.h"

#include "KestroSupport/Text.h"

namespace kestro {

void OutputCollector::append(std::string_view chunk, bool isStandardOutput) {
    if (chunk.empty()) {
        return;
    }
    auto &kept = isStandardOutput ? standardOutput_ : standardError_;
    // Checked before appending: with a limit of 10 and 8 bytes kept, a chunk of 5 still goes in
    // whole, and the next is dropped.
    if (static_cast<std::int64_t>(kept.size()) < limit_) {
        kept.append(chunk);
    }
    if (onChunk_) {
        onChunk_(chunk, isStandardOutput);
    }
}

std::string OutputCollector::text(bool isStandardOutput) const {
    const auto &kept = isStandardOutput ? standardOutput_ : standardError_;
    return text::trimmed(text::replacingInvalidUtf8(kept), text::WhiteSpace::whitespacesAndNewlines);
}

} // namespace kestro
