#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Readers for the small number formats of the kernel's /proc and /sys files.
namespace kestro::KernelText {

// The fields of a text separated by blanks, tabs or line feeds, without empty ones.
std::vector<std::string_view> fields(std::string_view line);

// A whole field of decimal digits; none for anything else.
std::optional<std::uint64_t> unsignedNumber(std::string_view field);

// The processors of a CPU list such as "0-3,8,10-11" with an optional final line feed; none when malformed.
std::optional<std::vector<std::uint64_t>> processorList(std::string_view text);

} // namespace kestro::KernelText
