/*
 * Reads an archive back to judge it: the file is opened as a source, listed, and that listing
 * drives a test run over its entries. An `ArchiveError` from any of the three becomes a failed
 * verdict; other exceptions reach the caller.
 */
#include "CreateCommit.h"

#include "KestroCore/NameEncoding.h"
#include "KestroEngine/ArchiveSource.h"
#include "KestroEngine/ListOperation.h"
#include "KestroEngine/SevenZipDriver.h"
#include "KestroEngine/TestOperation.h"

namespace kestro {

JobResult::Verification CreateCommit::verify(const Url &firstOutput, const std::optional<std::string> &password,
                                             const ExecutionPlan &execution, SevenZipDriver &driver) {
    try {
        const auto source = ArchiveSource::forFile(firstOutput);
        const auto listing =
            ListOperation::run(source, password, std::nullopt, automaticNameEncodings, driver);
        const auto test = TestOperation::run(source, listing, password, {}, execution, driver);
        // A test can return normally and still carry failures; the first one stands for them all.
        if (!test.failures.empty()) {
            return JobResult::Verification::failed(test.failures.front().error);
        }
        return JobResult::Verification::passed(test.checkedEntries);
    } catch (const ArchiveError &error) {
        return JobResult::Verification::failed(error);
    }
}

} // namespace kestro
