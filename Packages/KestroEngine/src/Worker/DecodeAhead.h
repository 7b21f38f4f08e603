#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "KestroEngine/LibarchiveFailure.h"
#include "KestroEngine/RawEntry.h"
#include "Libarchive/ArchiveDecoder.h"

namespace kestro::worker {

// An archive decoded on a thread of its own, ahead of the thread that writes what it holds: headers and data wait
// in a bounded queue, so that decoding the next entries overlaps writing the last. Whether an entry's data is read
// is decided on the decoding thread as its header arrives; the data of the others is skipped there. Headers, data
// and failures come out in the decoder's order and as it would have thrown them. Used by one consuming thread.
class DecodeAhead {
public:
    using ReadsData = std::function<bool(const RawEntry &)>;

    // `decoder` must outlive this and is used by its thread alone.
    DecodeAhead(ArchiveDecoder &decoder, ReadsData readsData);
    // Stops the decoding thread, which ends at its next block or header.
    ~DecodeAhead();
    DecodeAhead(const DecodeAhead &) = delete;
    DecodeAhead &operator=(const DecodeAhead &) = delete;

    // The next header, or nothing at the end of the archive; what is left of the last entry's data is dropped.
    std::optional<RawEntry> nextEntry();
    // The decoder's `takeDamagedHeader` as it was after the last `nextEntry`.
    std::optional<LibarchiveFailure> takeDamagedHeader() { return std::exchange(damagedHeader_, std::nullopt); }
    // The current entry's data, for an entry whose data `readsData` asked for.
    void readData(const ArchiveDecoder::BlockHandler &handleBlock, const ArchiveDecoder::HoleHandler &handleHole);
    void skipData();
    // libarchive's name for the format as reported with the current header.
    const std::string &formatName() const { return formatName_; }
    // How far into the archive's files the decoder had read when it decoded what was taken last.
    std::int64_t position() const { return position_; }

private:
    struct Item {
        enum class Kind { header, block, hole, dataEnd, failure, end, error };
        Kind kind;
        RawEntry entry{};
        std::string formatName{};
        bool readsData = false;
        std::vector<std::byte> block{};
        std::optional<LibarchiveFailure> failure{};
        std::exception_ptr error{};
        std::optional<LibarchiveFailure> damagedHeader{}; // of a header or the end
        std::int64_t position = 0;
        std::int64_t holeLength = 0;
    };
    struct Stopped {};

    void decode(ArchiveDecoder &decoder, const ReadsData &readsData);
    void push(Item item);
    Item pop();
    // Takes the current entry's remaining data, handing each block to `handleBlock` when there is one; its failure
    // is thrown when `throwFailure`.
    void takeData(const ArchiveDecoder::BlockHandler *handleBlock, const ArchiveDecoder::HoleHandler *handleHole,
                  bool throwFailure);
    // What an item holds in memory while it waits: its data, or its header's name and the rest of it.
    static std::size_t queuedSize(const Item &item);

    // A few of libarchive's read blocks, or some thousands of headers: enough for the writer to find work waiting,
    // little of the budget. As much again may be in the writer's hands, taken at once.
    static constexpr std::size_t queuedBytesLimit = 4U * 1024 * 1024;

    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<Item> items_;
    std::size_t queuedBytes_ = 0;
    bool stopping_ = false;

    // The consumer's side. It takes every item waiting at once, so that the two threads meet once for many small
    // entries rather than once for every header and block.
    std::deque<Item> taken_;
    std::string formatName_;
    std::optional<LibarchiveFailure> damagedHeader_;
    std::int64_t position_ = 0;
    bool readsCurrent_ = false;
    bool dataPending_ = false;
    bool ended_ = false;

    std::thread thread_; // last: started once everything it uses stands
};

} // namespace kestro::worker
