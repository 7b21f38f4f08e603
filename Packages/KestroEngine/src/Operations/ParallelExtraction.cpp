#include "ParallelExtraction.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <stop_token>
#include <thread>
#include <variant>

#include "KestroCore/PathSafety.h"
#include "KestroEngine/ArchiveWorkerSettings.h"
#include "KestroEngine/JobControl.h"

namespace kestro {

namespace {

using Components = PathSafety::Components;

constexpr auto reportInterval = std::chrono::milliseconds(50);
// What an entry costs beyond its bytes (its header, its file's creation), so that many small files spread too.
constexpr double entryWeight = 64.0 * 1024;

// Where the entry lands below the staging folder; nothing for an entry that is refused or is the flattened root.
std::optional<Components> placeOf(const ArchiveEntry &entry, const std::optional<std::string> &flattenedRoot) {
    if (entry.path.isAbsolute()) {
        return std::nullopt;
    }
    auto sanitized = PathSafety::sanitize(entry.path);
    auto *components = std::get_if<Components>(&sanitized);
    if (components == nullptr) {
        return std::nullopt;
    }
    if (flattenedRoot && !components->empty() && components->front() == *flattenedRoot) {
        components->erase(components->begin());
    }
    if (components->empty()) {
        return std::nullopt;
    }
    return std::move(*components);
}

// Whether the entries' result is the same in any order: no link, no place taken twice by a file, and no file
// where another entry needs a folder.
bool orderIndependent(const std::vector<const ArchiveEntry *> &entries, const std::optional<std::string> &flattened) {
    std::set<Components> files;
    std::set<Components> folders;
    for (const auto *entry : entries) {
        if (entry->isSymbolicLink) {
            return false;
        }
        auto place = placeOf(*entry, flattened);
        if (!place) {
            continue;
        }
        for (auto parent = *place; parent.pop_back(), !parent.empty();) {
            folders.insert(parent);
        }
        if (entry->isDirectory) {
            folders.insert(std::move(*place));
        } else if (!files.insert(std::move(*place)).second) {
            return false;
        }
    }
    return std::ranges::none_of(files, [&](const Components &file) { return folders.contains(file); });
}

JobProgress sum(const std::vector<JobProgress> &parts, const ExtractPlan &plan) {
    JobProgress total;
    total.totalBytes = plan.estimatedBytes;
    total.totalEntries = plan.entryCount;
    for (const auto &part : parts) {
        total.completedBytes += part.completedBytes;
        total.completedEntries += part.completedEntries;
        if (part.currentEntryName) {
            total.currentEntryName = part.currentEntryName;
        }
    }
    return total;
}

double weightOf(std::int64_t size) {
    return static_cast<double>(std::max<std::int64_t>(size, 0)) + entryWeight;
}

// As many workers as the weight has room for, at most `workers`.
std::int64_t workersFor(double totalWeight, std::int64_t workers) {
    const double leastShare =
        static_cast<double>(std::max<std::int64_t>(ArchiveWorkerSettings::current().minimumShareWeight, 1));
    return std::min(workers, static_cast<std::int64_t>(totalWeight / leastShare));
}

void append(JobResult &into, JobResult &&part) {
    into.succeededEntries += part.succeededEntries;
    into.bytesWritten += part.bytesWritten;
    std::ranges::move(part.failures, std::back_inserter(into.failures));
    std::ranges::move(part.skipped, std::back_inserter(into.skipped));
}

} // namespace

std::optional<std::vector<ExtractEntryWriter::Share>>
ParallelExtraction::shares(const ListResult &listing, const ExtractPlan &plan, std::int64_t workers) {
    if (listing.format != ArchiveFormat::zip || workers < 2) {
        return std::nullopt;
    }
    std::vector<const ArchiveEntry *> selected;
    double totalWeight = 0;
    for (const auto &entry : listing.tree.entries()) {
        if (plan.selection.contains(entry.index)) {
            selected.push_back(&entry);
            totalWeight += weightOf(entry.size);
        }
    }
    workers = workersFor(totalWeight, workers);
    if (workers < 2 || !orderIndependent(selected, plan.flattenedRoot)) {
        return std::nullopt;
    }
    std::ranges::sort(selected, {}, &ArchiveEntry::index);

    // Contiguous shares of about equal weight: each worker skips over the others' data quickly, and the shares'
    // results laid end to end keep the archive's order.
    std::vector<ExtractEntryWriter::Share> shares(1);
    const double shareWeight = totalWeight / static_cast<double>(workers);
    double weight = 0;
    for (const auto *entry : selected) {
        if (weight >= shareWeight * static_cast<double>(shares.size()) && std::cmp_less(shares.size(), workers)) {
            shares.emplace_back();
        }
        shares.back().indexes.push_back(entry->index);
        weight += weightOf(entry->size);
    }
    if (shares.size() < 2) {
        return std::nullopt;
    }
    return shares;
}

bool ParallelExtraction::mayShare(const ArchiveTotals &totals) {
    const double totalWeight = static_cast<double>(std::max<std::int64_t>(totals.bytes, 0)) +
                               static_cast<double>(std::max<std::int64_t>(totals.entries, 0)) * entryWeight;
    return workersFor(totalWeight, std::numeric_limits<std::int64_t>::max()) >= 2;
}

JobResult ParallelExtraction::write(const ArchiveSource &source, const ListResult &listing, const ExtractPlan &plan,
                                    const std::optional<std::string> &password, const ExtractHooks &hooks,
                                    const Staging &staging, ExtractEntryWriter::Writing writing,
                                    const std::vector<ExtractEntryWriter::Share> &shares) {
    const JobControl::Context job = JobControl::current();
    // One stop for each share: the job's cancel ends them all, a share's failure ends the shares after it. Those
    // before it go on, since one worker would have met their failures first.
    std::vector<std::stop_source> stops(shares.size());
    const auto stopFrom = [&stops](std::size_t first) {
        for (std::size_t index = first; index < stops.size(); ++index) {
            stops[index].request_stop();
        }
    };
    const std::stop_callback onCancel(job.stopToken, [&stopFrom] { stopFrom(0); });

    std::mutex lock;
    std::condition_variable changed;
    std::vector<JobProgress> progress(shares.size());
    std::vector<JobResult> results(shares.size());
    std::size_t running = shares.size();
    bool reported = false;
    std::vector<std::exception_ptr> failures(shares.size());

    std::vector<std::jthread> threads;
    threads.reserve(shares.size());
    for (std::size_t index = 0; index < shares.size(); ++index) {
        threads.emplace_back([&, index] {
            const JobControl::Scope scope({job.control, stops[index].get_token()});
            const auto report = [&, index](const JobProgress &part) {
                const std::lock_guard guard(lock);
                progress[index] = part;
                reported = true;
                changed.notify_all();
            };
            try {
                ExtractEntryWriter::writeShare(source, listing.tree.entries(), plan, password, shares[index], report,
                                               staging, writing, results[index]);
            } catch (...) {
                const std::lock_guard guard(lock);
                failures[index] = std::current_exception();
                stopFrom(index + 1);
            }
            const std::lock_guard guard(lock);
            --running;
            changed.notify_all();
        });
    }

    // Progress reaches the hooks from the job's thread only.
    std::unique_lock waiting(lock);
    while (running > 0) {
        changed.wait_for(waiting, reportInterval, [&] { return running == 0; });
        if (reported && hooks.progress) {
            reported = false;
            const JobProgress total = sum(progress, plan);
            waiting.unlock();
            try {
                hooks.progress(total);
            } catch (...) {
                stopFrom(0);
                threads.clear();
                throw;
            }
            waiting.lock();
        }
    }
    waiting.unlock();
    threads.clear();

    if (const auto failure = std::ranges::find_if(failures, [](const auto &caught) { return caught != nullptr; });
        failure != failures.end()) {
        std::rethrow_exception(*failure);
    }
    JobResult result;
    for (auto &part : results) {
        append(result, std::move(part));
    }
    if (hooks.progress) {
        hooks.progress(sum(progress, plan));
    }
    return result;
}

} // namespace kestro
