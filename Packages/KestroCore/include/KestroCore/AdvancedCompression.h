#pragma once

#include "KestroCore/CompressionAlgorithm.h"
#include "KestroCore/CompressionLevel.h"

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

namespace kestro {

// Expert settings of a create job; an unset field leaves the 7zz tool's own default in force.
struct AdvancedCompression {
    std::optional<CompressionAlgorithm> algorithm{};
    std::optional<std::int64_t> dictionaryBytes{};
    std::optional<int> wordSize{};
    // `unlimitedSolidBlock` asks for one solid block over the whole archive.
    std::optional<std::int64_t> solidBlockBytes{};
    std::optional<int> threads{};
    // Overrides the level number that the job's `CompressionLevel` would give the tool.
    std::optional<int> level{};

    static constexpr std::int64_t unlimitedSolidBlock = std::numeric_limits<std::int64_t>::max();

    // The values the compress sheet offers, ascending.
    static constexpr std::array<std::int64_t, 11> dictionaryChoices{
        std::int64_t{1} << 20, std::int64_t{1} << 21, std::int64_t{1} << 22, std::int64_t{1} << 23,
        std::int64_t{1} << 24, std::int64_t{1} << 25, std::int64_t{1} << 26, std::int64_t{1} << 27,
        std::int64_t{1} << 28, std::int64_t{1} << 29, std::int64_t{1} << 30};
    static constexpr std::array<int, 6> wordSizeChoices{8, 16, 32, 64, 128, 273};
    static constexpr std::array<std::int64_t, 8> solidBlockChoices{
        std::int64_t{1} << 26, std::int64_t{1} << 27, std::int64_t{1} << 28, std::int64_t{1} << 29,
        std::int64_t{1} << 30, std::int64_t{1} << 31, std::int64_t{1} << 32, unlimitedSolidBlock};
    static constexpr std::array<int, 5> threadChoices{1, 2, 4, 8, 16};

    // The level number of the expert settings for a compression level; differs from the level the tool gets
    // without expert settings (3, not 1, for `fast`).
    static int levelFor(CompressionLevel compressionLevel);

    bool isEmpty() const;

    friend bool operator==(const AdvancedCompression &, const AdvancedCompression &) = default;
};

// Unset fields are left out; on reading, a missing member or null leaves the field unset, and a member of the
// wrong type or an unknown method fails the whole record.
void to_json(nlohmann::json &json, const AdvancedCompression &settings);
void from_json(const nlohmann::json &json, AdvancedCompression &settings);

} // namespace kestro
