#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestro {

// A stream's first `headLimit` bytes and its last `tailLength` or so, for a tool whose output may run past what is
// kept whole: the summary and error lines are at its end.
class OutputHeadAndTail {
public:
    OutputHeadAndTail(std::size_t headLimit, std::size_t tailLength) : headLimit_(headLimit), tailLength_(tailLength) {}

    void append(std::string_view chunk);
    bool exceeded() const { return total_ > headLimit_; }

    // The head, then what the tail adds to it: every byte once. When bytes between the two were dropped, the head
    // ends and the tail starts at a line boundary, so that no line is cut or glued to another. Invalid UTF-8 is
    // replaced by U+FFFD.
    std::string text() const;

private:
    std::size_t headLimit_;
    std::size_t tailLength_;
    std::uint64_t total_ = 0;
    std::string head_;
    std::string tail_;
};

} // namespace kestro
