#include "Encoding/EncodingVerdict.h"

#include <algorithm>

namespace kestro {

EncodingDetector::Verdict verdictFromScores(std::span<const CandidateScore> scores) {
    if (scores.empty()) {
        return {.encoding = NameEncoding::utf8, .confidence = 0.0, .isAmbiguous = true, .wasGuessed = true};
    }
    // max_element keeps the first of equal scores, so the earlier candidate wins a tie.
    const CandidateScore best =
        *std::max_element(scores.begin(), scores.end(),
                          [](const CandidateScore &a, const CandidateScore &b) { return a.score < b.score; });
    if (best.score < EncodingDetector::acceptanceThreshold) {
        return {.encoding = NameEncoding::utf8, .confidence = best.score, .isAmbiguous = true, .wasGuessed = true};
    }
    // A candidate listed twice is not its own runner-up.
    double runnerUp = 0;
    for (const CandidateScore &other : scores) {
        if (other.encoding != best.encoding) {
            runnerUp = std::max(runnerUp, other.score);
        }
    }
    return {.encoding = best.encoding,
            .confidence = best.score,
            .isAmbiguous = best.score - runnerUp < EncodingDetector::ambiguityMargin,
            .wasGuessed = true};
}

} // namespace kestro
