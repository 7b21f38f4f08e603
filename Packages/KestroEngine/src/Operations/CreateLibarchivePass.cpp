/*
 * Writes an inventory as one archive through libarchive, in as many passes as its sources need.
 * Each pass opens a fresh writer on the staged path and takes the entries in order; when a source
 * breaks off inside its entry, the pass is given up, the entry is remembered as dropped and the
 * next pass leaves it out. Faults that leave the archive intact are recorded on the entry alone,
 * and others leave as a classified error. Progress starts again with each pass.
 */
#include "Operations/CreateLibarchivePass.h"

#include <chrono>
#include <optional>
#include <map>
#include <utility>
#include <string>
#include <system_error>

#include "KestroEngine/ClassificationContext.h"
#include "KestroEngine/ErrorClassifier.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/LibarchiveFailure.h"
#include "KestroEngine/LibarchiveWriter.h"
#include "Operations/CreateBackend.h"

namespace kestro::createlibarchive {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto reportInterval = std::chrono::milliseconds(50);
// What the writer reports for a source that grew after it was measured.
const std::string changedSize = "file changed while being archived";

class ProgressReporter {
public:
    ProgressReporter(const CreateHooks &hooks, const CreateInventory &inventory)
        : hooks_(hooks), totalBytes_(inventory.totalBytes),
          totalEntries_(static_cast<std::int64_t>(inventory.entries.size())) {}

    std::int64_t bytesDone = 0;
    std::int64_t entriesDone = 0;
    std::optional<std::string> currentEntry;

    // The first call of a pass reports at once, as no earlier time is stored.
    void reportThrottled() {
        const auto now = Clock::now();
        if (lastReport_ && now - *lastReport_ < reportInterval) {
            return;
        }
        lastReport_ = now;
        report();
    }

    // Bytes are raised to the total so that progress ends complete, while entriesDone stays at
    // what was really written, say 9 of 10 after one failure. The throttle is bypassed so that
    // this report cannot be lost.
    void reportFinal() {
        bytesDone = totalBytes_;
        report();
    }

private:
    void report() const {
        if (hooks_.progress) {
            hooks_.progress(JobProgress{bytesDone, totalBytes_, entriesDone, totalEntries_, currentEntry});
        }
    }

    const CreateHooks &hooks_;
    const std::int64_t totalBytes_;
    const std::int64_t totalEntries_;
    std::optional<Clock::time_point> lastReport_;
};

void writeEntry(LibarchiveWriter &writer, const CreateEntry &entry, ProgressReporter &progress) {
    if (entry.isDirectory) {
        writer.addDirectory(entry.archivePath, entry.modifiedAt, entry.mode);
    } else if (entry.symlinkTarget) {
        writer.addSymlink(entry.archivePath, *entry.symlinkTarget, entry.modifiedAt);
    } else {
        writer.addFile(entry.archivePath, entry.sourceURL, entry.size, entry.modifiedAt, entry.mode,
                       [&](std::int64_t bytes) {
                           progress.bytesDone += bytes;
                           progress.reportThrottled();
                       });
    }
}

EntryFailure sourceChanged(const CreateEntry &entry, const std::string &message) {
    return {entry.archivePath, ArchiveError::engineFailed(EngineID::libarchive, -1, message)};
}

} // namespace

void write(const CreatePlan &plan, const CreateInventory &inventory, const Url &staged, const CreateHooks &hooks,
           JobResult &result) {
    const ClassificationContext context{plan.options.password.has_value(), std::nullopt, false, plan.fileName()};
    const std::size_t failuresBefore = result.failures.size();
    // Entries whose source ended or failed after their header was written: such an entry cannot be completed, so the
    // archive is written again without them.
    std::map<std::size_t, std::string> dropped;
    // Each restart adds one new index to the dropped entries, and those are not written again, so
    // the loop ends after at most one pass more than there are entries.
    for (;;) {
        // Failures of an abandoned pass are taken back because the next pass records its own;
        // those from before this call, such as the inventory's, stay.
        result.failures.erase(result.failures.begin() + static_cast<std::ptrdiff_t>(failuresBefore), result.failures.end());
        ProgressReporter progress(hooks, inventory);
        std::optional<std::pair<std::size_t, std::string>> broken;
        try {
            LibarchiveWriter writer(staged, createbackend::writeFormat(plan.options));
            for (std::size_t index = 0; index < inventory.entries.size() && !broken; ++index) {
                const CreateEntry &entry = inventory.entries[index];
                JobControl::checkpointArchive();
                progress.currentEntry = entry.archivePath;
                progress.reportThrottled();
                if (const auto drop = dropped.find(index); drop != dropped.end()) {
                    // The size of a dropped entry still counts as done, or progress would lag
                    // behind the total.
                    progress.bytesDone += entry.size;
                    result.failures.push_back(sourceChanged(entry, drop->second));
                    continue;
                }
                try {
                    writeEntry(writer, entry, progress);
                    // Raised after the write returns, so an entry with a recorded failure does not
                    // count as succeeded, even when its data stays in the archive.
                    ++progress.entriesDone;
                } catch (const LibarchiveFailure &failure) {
                    // The writer names the entry only for faults of its source.
                    if (!failure.entryName) {
                        throw;
                    }
                    if (failure.message != changedSize) {
                        // Setting broken ends the entry loop, and finish() is then not called.
                        broken.emplace(index, failure.message);
                        continue;
                    }
                    // A source that grew keeps its measured size in the archive, which stays whole.
                    progress.bytesDone += entry.size;
                    result.failures.push_back(sourceChanged(entry, failure.message));
                } catch (const std::system_error &sourceError) {
                    // Here the error is charged to the source; the outer handler charges one from
                    // opening or finishing the archive to the staged path.
                    progress.bytesDone += entry.size;
                    result.failures.push_back(
                        {entry.archivePath, ErrorClassifier::classify(sourceError.code(), entry.sourceURL.path())});
                }
            }
            if (!broken) {
                writer.finish();
            }
        } catch (const LibarchiveFailure &failure) {
            throw ErrorClassifier::classify(failure, context);
        } catch (const JobCancelled &) {
            throw ArchiveError::cancelled();
        } catch (const std::system_error &error) {
            throw ErrorClassifier::classify(error.code(), staged.path());
        }
        if (broken) {
            // By now the writer is destroyed, so the next pass can open the staged path anew.
            dropped.insert(*broken);
            continue;
        }
        result.succeededEntries = progress.entriesDone;
        progress.reportFinal();
        return;
    }
}

} // namespace kestro::createlibarchive
