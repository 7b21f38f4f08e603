/*
 * Keeps the start and end of a stream in two strings while counting all its bytes, so that `text`
 * can tell whether they overlap.
 */
#include "SevenZip/OutputHeadAndTail.h"

#include <algorithm>

#include "KestroSupport/Text.h"

namespace kestro {

void OutputHeadAndTail::append(std::string_view chunk) {
    total_ += chunk.size();
    if (head_.size() < headLimit_) {
        const auto taken = std::min(chunk.size(), headLimit_ - head_.size());
        head_.append(chunk.substr(0, taken));
    }
    tail_.append(chunk);
    // Cutting only past twice the length saves moving the tail on each small chunk.
    if (tail_.size() > 2 * tailLength_) {
        tail_.erase(0, tail_.size() - tailLength_);
    }
}

std::string OutputHeadAndTail::text() const {
    const std::uint64_t tailStart = total_ - tail_.size();
    // With 100 bytes in all, a head of 60 and a tail of 50, the tail starts at 50 and its first 10
    // bytes are skipped.
    if (tailStart <= head_.size()) {
        return text::replacingInvalidUtf8(head_ + tail_.substr(static_cast<std::size_t>(head_.size() - tailStart)));
    }
    const auto headEnd = head_.rfind('\n');
    const auto tailBegin = tail_.find('\n');
    std::string joined = headEnd == std::string::npos ? std::string() : head_.substr(0, headEnd + 1);
    if (tailBegin != std::string::npos) {
        joined.append(tail_, tailBegin + 1);
    }
    return text::replacingInvalidUtf8(joined);
}

} // namespace kestro
