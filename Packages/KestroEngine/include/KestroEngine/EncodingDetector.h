#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "KestroCore/NameEncoding.h"

namespace kestro {

// Guesses the code page of a listing's entry names from the names that are not UTF-8: each candidate decodes them
// and is scored by how plausible the decoded text looks in its language.
class EncodingDetector {
public:
    struct Verdict {
        NameEncoding encoding = NameEncoding::utf8;
        // The winning score from 0 to 1, or 1 when nothing needed guessing.
        double confidence = 1.0;
        // No candidate was convincing, none could be scored, or the runner-up came too close.
        bool isAmbiguous = false;
        // Names that are not UTF-8 were found and scored.
        bool wasGuessed = false;

        bool operator==(const Verdict &) const = default;
    };

    // A best score below this falls back to UTF-8.
    static constexpr double acceptanceThreshold = 0.4;
    // A runner-up closer to the best score than this makes the verdict ambiguous.
    static constexpr double ambiguityMargin = 0.12;

    // `rawNames` are the entry names exactly as stored; `candidates` are tried in order of preference, and the
    // earlier of two equal scores wins. UTF-8 and ISO 8859-1 are never scored: any bytes pass ISO 8859-1.
    static Verdict detect(std::span<const std::vector<std::uint8_t>> rawNames,
                          std::span<const NameEncoding> candidates);

    // How plausible a decoded name is for an encoding, from 0 to 1.
    static double plausibility(std::string_view text, NameEncoding encoding);

    EncodingDetector() = delete;
};

} // namespace kestro
