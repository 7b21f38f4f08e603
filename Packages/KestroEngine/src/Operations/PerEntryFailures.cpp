#include "KestroEngine/ExtractOperation.h"

#include "KestroEngine/ErrorClassifier.h"

namespace kestro {

std::vector<EntryFailure> ExtractOperation::perEntryFailures(const SevenZipOutcome &outcome,
                                                             const ArchiveError &error) {
    std::vector<EntryFailure> failures;
    for (const auto &line : ErrorClassifier::entryFailures(outcome.output, false)) {
        const bool isDataError = line.reason.find("CRC") != std::string::npos ||
                                 (line.reason.find("Data Error") != std::string::npos &&
                                  line.reason.find("password") == std::string::npos);
        failures.push_back({line.name, isDataError ? ArchiveError::crcMismatch(line.name) : error});
    }
    return failures;
}

} // namespace kestro
