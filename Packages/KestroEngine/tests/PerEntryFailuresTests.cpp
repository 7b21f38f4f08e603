/*
 * Checks how the output of a failed archive run is split into failures for single entries, kept in
 * the order of the lines.
 */
#include <gtest/gtest.h>

#include "KestroEngine/ExtractOperation.h"

namespace kestro {
namespace {

TEST(PerEntryFailures, ChecksumErrorsBelongToTheirEntryAndOtherErrorsTakeTheRunsError) {
    const SevenZipOutcome outcome{.exitCode = 2,
                                  .output = "Testing archive: a.7z\n"
                                            "ERROR: CRC Failed : docs/a.txt\n"
                                            "ERROR: Data Error in encrypted file. Wrong password? : b.txt\n"
                                            "ERROR: CRC Failed in encrypted file. Wrong password? : e.txt\n"
                                            "ERROR: Data Error : c.txt\n"
                                            "WARNING: There are some data after the end of the payload data : d.txt\n"};

    // The error passed in stands for the whole run, and b.txt and e.txt take it. For e.txt the
    // encrypted wording outweighs the leading "CRC Failed". The bare "Data Error" of c.txt counts
    // as a checksum mismatch, and the WARNING for d.txt yields no failure.
    const auto failures = ExtractOperation::perEntryFailures(outcome, ArchiveError::wrongPassword());

    EXPECT_EQ(failures, (std::vector<EntryFailure>{
                            {"docs/a.txt", ArchiveError::crcMismatch("docs/a.txt")},
                            {"b.txt", ArchiveError::wrongPassword()},
                            {"e.txt", ArchiveError::wrongPassword()},
                            {"c.txt", ArchiveError::crcMismatch("c.txt")},
                        }));
}

} // namespace
} // namespace kestro
