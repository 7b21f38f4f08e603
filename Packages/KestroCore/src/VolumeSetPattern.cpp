/*
 * Reads the name of one volume of a split archive into base, part number and digit width, and
 * writes such a name back from those three. Each scheme pairs a compiled expression for reading
 * with the literal text around the number for writing, and the two must describe the same names,
 * or a name from make() would not match again.
 */
#include "VolumeSetPattern.h"

#include <array>
#include <charconv>

#include <fmt/format.h>

namespace kestro {
namespace {

re2::RE2::Options expressionOptions(bool ignoresCase) {
    re2::RE2::Options options;
    options.set_case_sensitive(!ignoresCase);
    return options;
}

} // namespace

VolumeSet::Pattern::Pattern(Kind kind, std::int64_t indexBase, const char *expression, bool ignoresCase,
                            std::string_view separator, std::string_view suffix)
    : kind(kind), indexBase(indexBase), expression_(expression, expressionOptions(ignoresCase)), separator_(separator),
      suffix_(suffix) {}

// Built once on first use and kept until exit, so the returned span stays valid. Order matters:
// a.zip.001 fits both zipNumbered and rawSplit, so rawSplit, which takes a base of any kind, comes
// last.
std::span<const VolumeSet::Pattern> VolumeSet::Pattern::all() {
    // The greedy base makes the last occurrence of a suffix decide: x.part1.part2.rar is part 2 of x.part1.
    static const std::array<Pattern, 6> patterns{
        Pattern(Kind::rarNew, 1, R"((.+)\.part(\d+)\.rar)", true, ".part", ".rar"),
        Pattern(Kind::sevenZip, 1, R"((.+\.7z)\.(\d{3,}))", true, ".", ""),
        Pattern(Kind::zipNumbered, 1, R"((.+\.zip)\.(\d{3,}))", true, ".", ""),
        Pattern(Kind::zipSplit, 1, R"((.+)\.z(\d{2,}))", true, ".z", ""),
        Pattern(Kind::rarOld, 0, R"((.+)\.r(\d{2,}))", true, ".r", ""),
        Pattern(Kind::rawSplit, 1, R"((.+)\.(\d{3,}))", false, ".", ""),
    };
    return patterns;
}

std::optional<VolumeSet::Match> VolumeSet::Pattern::match(std::string_view name) const {
    Match result;
    re2::StringPiece digits;
    if (!re2::RE2::FullMatch(name, expression_, &result.base, &digits)) {
        return std::nullopt;
    }
    const char *end = digits.data() + digits.size();
    const auto parsed = std::from_chars(digits.data(), end, result.index);
    // The group holds digits only, so a failure here means a number too large for 64 bits.
    if (parsed.ec != std::errc{} || parsed.ptr != end) {
        return std::nullopt;
    }
    result.width = digits.size();
    return result;
}

std::string VolumeSet::Pattern::make(std::string_view base, std::int64_t index, std::size_t width) const {
    // The width is a minimum: with width 3, index 2 becomes 002 and index 1000 keeps its four
    // digits.
    return fmt::format("{}{}{:0{}}{}", base, separator_, index, width, suffix_);
}

} // namespace kestro
