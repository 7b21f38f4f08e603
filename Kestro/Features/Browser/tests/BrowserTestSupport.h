/*
 * Builds listings, nodes and jobs from plain values, so that browser tests need neither an archive
 * nor an engine. A test queues outcomes with answer() and hands flow() to a model through
 * jobsListingWith(); each request then uses up one outcome. The flow keeps a pointer to its
 * FakeListingFlow, which must therefore outlive the model and stay where it is.
 */
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QFuture>
#include <QPromise>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include "Features/Browser/BrowserJobs.h"
#include "Features/Browser/BrowserListing.h"
#include "KestroEngine/ListResult.h"
#include "KestroSupport/Date.h"

namespace kestro::testing {

// An unset packed size or date means that the archive does not tell it, which differs from zero.
struct SampleEntry {
    std::string path;
    std::int64_t size = 0;
    std::optional<std::int64_t> packed{};
    std::optional<Date> modifiedAt{};
    bool isDirectory = false;
};

inline ListResult listingOfSamples(const std::vector<SampleEntry> &samples, EngineID engine = EngineID::libarchive) {
    std::vector<ArchiveEntry> entries;
    for (const SampleEntry &sample : samples) {
        // The index is the number of entries before this one is added, so samples count from 0 in
        // the order given.
        entries.push_back({.index = static_cast<std::int64_t>(entries.size()),
                           .path = EntryPath(sample.path),
                           .isDirectory = sample.isDirectory,
                           .size = sample.size,
                           .compressedSize = sample.packed,
                           .modifiedAt = sample.modifiedAt});
    }
    return ListResult{.source = ArchiveSource({Url::fileUrl("/data/a.zip")}, std::nullopt),
                      .format = ArchiveFormat::zip,
                      .engineFormatName = "ZIP 2.0",
                      .tree = EntryTree(std::move(entries)),
                      .encodingVerdict = {},
                      .engine = engine};
}

inline std::vector<std::string> names(const std::vector<const EntryTree::Node *> &rows) {
    std::vector<std::string> result;
    for (const EntryTree::Node *row : rows) {
        result.emplace_back(row->name());
    }
    return result;
}

// A node at `path`, of `entry` (moved to that path) or of no entry.
inline EntryTree::Node nodeNamed(std::string path, bool isDirectory = false,
                                 std::optional<ArchiveEntry> entry = std::nullopt) {
    ArchiveEntry stored = entry.value_or(ArchiveEntry{});
    stored.path = EntryPath(path);
    const auto listing = std::make_shared<const std::vector<ArchiveEntry>>(std::vector{std::move(stored)});
    // The path and the entry pointer come from the stored copy, not from the parameters, which end
    // with this call; the shared vector goes along because they point into it. Without an entry
    // the vector still holds one, but only to carry the path.
    return {listing, listing->front().path.path(), entry ? &listing->front() : nullptr, isDirectory};
}

// The coordinator's list flow as a test drives it: answers in turn, each held back until `release()` while
// `holding` is set; every request is kept.
struct FakeListingFlow {
    std::deque<BrowserListingOutcome> answers;
    std::vector<BrowserListingRequest> requests;
    bool holding = false;
    QPromise<void> gate;

    FakeListingFlow() { gate.start(); }

    void answer(ListResult listing, std::optional<std::string> password = std::nullopt) {
        answers.emplace_back(
            BrowserListing{std::make_shared<const ListResult>(std::move(listing)), std::move(password)});
    }
    // The gate opens once: a finished future stays finished, so later requests pass straight
    // through even while holding is set.
    void release() { gate.finish(); }

    BrowserListingFlow flow() {
        return [this](BrowserListingRequest request) -> QCoro::Task<BrowserListingOutcome> {
            // The request is noted before any wait, so a test can inspect one that is still held
            // back.
            requests.push_back(std::move(request));
            // This is read once per request. Clearing holding later does not free a request that
            // already waits; release() does.
            if (holding) {
                co_await gate.future();
            }
            // The answer is taken after the wait, so it may be queued while the request is held.
            // By then the queue must not be empty, as front() on an empty deque is undefined.
            BrowserListingOutcome outcome = std::move(answers.front());
            answers.pop_front();
            co_return outcome;
        };
    }
};

// Jobs whose listing is the given flow and whose settings try the given encodings after UTF-8; nothing else is
// expected of them.
inline BrowserJobs jobsListingWith(BrowserListingFlow flow, std::vector<NameEncoding> encodingOrder = {}) {
    return {.list = std::move(flow),
            .extract = {},
            .test = {},
            .settings =
                [encodingOrder] {
                    AppSettings settings;
                    settings.encodingOrder = encodingOrder;
                    return settings;
                },
            .extractSheet = {},
            .presentError = {}};
}

} // namespace kestro::testing
