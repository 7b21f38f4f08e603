/*
 * Runs a decoder on its own thread and replays its results to one consumer. The decoding thread
 * pushes items into a queue guarded by the lock; the consumer swaps the whole queue into a list of
 * its own and takes items from there without locking. A header is followed by its blocks and
 * holes, then by one closing item: the data's end, a failure or an error. The consumer's flags
 * follow that order, so that it never waits for an item that will not come.
 */
#include "DecodeAhead.h"

#include <stdexcept>
#include <utility>

namespace kestro::worker {

DecodeAhead::DecodeAhead(ArchiveDecoder &decoder, ReadsData readsData)
    : thread_([this, &decoder, readsData = std::move(readsData)] { decode(decoder, readsData); }) {}

DecodeAhead::~DecodeAhead() {
    {
        // Set under the lock, so that a push between testing its condition and going to sleep
        // cannot miss the wake-up.
        const std::lock_guard guard(lock_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void DecodeAhead::decode(ArchiveDecoder &decoder, const ReadsData &readsData) {
    try {
        for (;;) {
            std::optional<RawEntry> entry;
            try {
                entry = decoder.nextEntry();
            } catch (const LibarchiveFailure &failure) {
                // A failure to read a header ends the decoding, whereas one within an entry's
                // data, below, only closes that entry and the loop goes on.
                push({.kind = Item::Kind::failure, .failure = failure});
                return;
            }
            if (!entry) {
                push({.kind = Item::Kind::end, .damagedHeader = decoder.takeDamagedHeader()});
                return;
            }
            const bool reads = readsData(*entry);
            // Everything the consumer may ask about this header travels with it, because the
            // decoder will have moved on by then.
            push({.kind = Item::Kind::header,
                  .entry = *entry,
                  .formatName = decoder.formatName(),
                  .readsData = reads,
                  .damagedHeader = decoder.takeDamagedHeader(),
                  .position = decoder.position()});
            try {
                if (reads) {
                    decoder.readData(
                        [this, &decoder](std::span<const std::byte> block) {
                            // The bytes are copied, as the consumer reads them after this callback
                            // has returned.
                            push({.kind = Item::Kind::block,
                                  .block = {block.begin(), block.end()},
                                  .position = decoder.position()});
                        },
                        [this, &decoder](std::int64_t length) {
                            push({.kind = Item::Kind::hole, .position = decoder.position(), .holeLength = length});
                        });
                } else {
                    decoder.skipData();
                }
                push({.kind = Item::Kind::dataEnd});
            } catch (const LibarchiveFailure &failure) {
                push({.kind = Item::Kind::failure, .failure = failure});
            }
        }
    } catch (const Stopped &) {
    } catch (...) {
        // This push can be stopped too, and an exception leaving the thread's function would
        // terminate the process.
        try {
            push({.kind = Item::Kind::error, .error = std::current_exception()});
        } catch (const Stopped &) {
        }
    }
}

void DecodeAhead::push(Item item) {
    std::unique_lock guard(lock_);
    // The size is tested before the item is added, so the queue may pass the limit by one item:
    // with 3 MiB waiting, a 2 MiB block still enters, and the next push waits.
    changed_.wait(guard, [this] { return stopping_ || items_.empty() || queuedBytes_ < queuedBytesLimit; });
    if (stopping_) {
        throw Stopped{};
    }
    queuedBytes_ += queuedSize(item);
    items_.push_back(std::move(item));
    changed_.notify_all();
}

std::size_t DecodeAhead::queuedSize(const Item &item) {
    // Headers of empty entries come far faster than their files are made: each counts, or millions would wait.
    return sizeof(Item) + item.block.size() + item.entry.rawPath.size() + item.formatName.size() +
           (item.entry.symlinkTarget ? item.entry.symlinkTarget->size() : 0) +
           (item.entry.hardlinkTarget ? item.entry.hardlinkTarget->size() : 0);
}

DecodeAhead::Item DecodeAhead::pop() {
    if (taken_.empty()) {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [this] { return !items_.empty(); });
        taken_.swap(items_);
        // The swap left the queue empty, since the consumer's list was empty before it.
        queuedBytes_ = 0;
        changed_.notify_all();
    }
    Item item = std::move(taken_.front());
    taken_.pop_front();
    return item;
}

std::optional<RawEntry> DecodeAhead::nextEntry() {
    // Nothing is pushed after the end, a final failure or an error, so another pop would wait
    // forever.
    if (ended_) {
        return std::nullopt;
    }
    if (dataPending_) {
        // A decoder failure in data nobody asked for is swallowed here; any other exception is
        // still rethrown.
        takeData(nullptr, nullptr, false);
    }
    Item item = pop();
    damagedHeader_ = std::move(item.damagedHeader);
    switch (item.kind) {
    case Item::Kind::header:
        formatName_ = std::move(item.formatName);
        position_ = item.position;
        readsCurrent_ = item.readsData;
        dataPending_ = true;
        return std::move(item.entry);
    case Item::Kind::end:
        ended_ = true;
        return std::nullopt;
    case Item::Kind::failure:
        ended_ = true;
        throw *item.failure;
    case Item::Kind::error:
        ended_ = true;
        std::rethrow_exception(item.error);
    case Item::Kind::block:
    case Item::Kind::hole:
    case Item::Kind::dataEnd:
        break;
    }
    throw std::logic_error("decoded data without a header");
}

void DecodeAhead::readData(const ArchiveDecoder::BlockHandler &handleBlock,
                           const ArchiveDecoder::HoleHandler &handleHole) {
    // Data can be read once: after its closing item nothing is pending, and a second call throws.
    if (!dataPending_ || !readsCurrent_) {
        throw std::logic_error("reading data that was not decoded");
    }
    takeData(&handleBlock, &handleHole, true);
}

void DecodeAhead::skipData() {
    if (dataPending_) {
        // Unlike the dropping in nextEntry, an explicit skip reports a failure in the data.
        takeData(nullptr, nullptr, true);
    }
}

void DecodeAhead::takeData(const ArchiveDecoder::BlockHandler *handleBlock,
                           const ArchiveDecoder::HoleHandler *handleHole, bool throwFailure) {
    for (;;) {
        Item item = pop();
        switch (item.kind) {
        case Item::Kind::block:
            // Set before the handler runs, so that a handler asking for the position gets this
            // block's.
            position_ = item.position;
            // Should the handler throw, the rest of the data is dropped with the next header.
            if (handleBlock != nullptr) {
                (*handleBlock)(item.block);
            }
            continue;
        case Item::Kind::hole:
            position_ = item.position;
            if (handleHole != nullptr) {
                (*handleHole)(item.holeLength);
            }
            continue;
        case Item::Kind::dataEnd:
            dataPending_ = false;
            return;
        case Item::Kind::failure:
            dataPending_ = false;
            if (throwFailure) {
                throw *item.failure;
            }
            return;
        case Item::Kind::error:
            dataPending_ = false;
            // The decoding thread has finished after an error, so the next call for an entry must
            // report the end.
            ended_ = true;
            std::rethrow_exception(item.error);
        case Item::Kind::header:
        case Item::Kind::end:
            break;
        }
        throw std::logic_error("a header within an entry's data");
    }
}

} // namespace kestro::worker
