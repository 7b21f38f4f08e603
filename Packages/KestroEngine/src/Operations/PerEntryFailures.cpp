#include "KestroEngine/ExtractOperation.h"

#include "KestroEngine/ErrorClassifier.h"

namespace kestro {

std::vector<EntryFailure> ExtractOperation::perEntryFailures(const SevenZipOutcome &outcome,
                                                             const ArchiveError &error) {
    std::vector<EntryFailure> failures;
    for (const auto &line : ErrorClassifier::entryFailures(outcome.output, false)) {
        // The tool blames the password for a damaged encrypted file whether it says "Data Error" or "CRC Failed".
        const bool blamesPassword = line.reason.find("password") != std::string::npos;
        const bool isDataError = !blamesPassword && (line.reason.find("CRC") != std::string::npos ||
                                                     line.reason.find("Data Error") != std::string::npos);
        failures.push_back({line.name, isDataError ? ArchiveError::crcMismatch(line.name) : error});
    }
    return failures;
}

} // namespace kestro
