#pragma once

#include <span>

#include "KestroEngine/EncodingDetector.h"

namespace kestro {

struct CandidateScore {
    NameEncoding encoding;
    double score = 0;
};

// The verdict for the scores of the candidates that were tried, in order of preference, once names that are not
// UTF-8 were found.
EncodingDetector::Verdict verdictFromScores(std::span<const CandidateScore> scores);

} // namespace kestro
