/*
 * Reads an archive through a separate worker process's frames, and checks what they say before it
 * is passed on. A constructor or factory turns its arguments into a request, starts the session
 * and waits for the archive to open. Callers then alternate between taking headers and dealing
 * with the current entry's data, by reading, skipping, counting or awaiting its placement; `data_`
 * records whether that data is still to come. Frames arrive in one fixed order, so data left over
 * is drained before the next header. Malformed or misplaced frames end in an ArchiveError for
 * damage, while failures reported by the worker become LibarchiveFailure or std::system_error.
 */
#include "KestroEngine/LibarchiveReader.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <archive.h>

#include "KestroCore/ArchiveError.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/LibarchiveFailure.h"
#include "KestroSupport/Log.h"
#include "Worker/Confinement.h"
#include "Worker/WorkerSession.h"

namespace kestro {

namespace {

using worker::FrameKind;
using worker::WorkerSession;

// A worker that ends early, or answers what the protocol does not allow, leaves the archive unread: it is treated
// as damaged, whatever it says of itself.
[[noreturn]] void throwWorkerEnded(const WorkerSession &session) {
    switch (session.ending()) {
    case WorkerSession::Ending::cancelled:
        throw ArchiveError::cancelled();
    case WorkerSession::Ending::stalled:
        Log::engine().warning("Archive worker made no progress and was ended");
        break;
    default:
        Log::engine().error("Archive worker ended unexpectedly (" + session.endingDetail() + ")");
        break;
    }
    // Stalls and unexpected endings differ only in the log: both reach the caller as a corrupt
    // header. Cancellation keeps an error of its own, so that it is not shown as damage.
    throw ArchiveError::damaged(DamageReason::headerCorrupt);
}

[[noreturn]] void throwUnexpected(const char *what) {
    Log::engine().error(std::string("Archive worker answered out of turn: ") + what);
    throw ArchiveError::damaged(DamageReason::headerCorrupt);
}

// Callers get a frame or an exception, so none of them has to test for a session that has ended.
WorkerSession::Frame nextFrame(WorkerSession &session) {
    auto frame = session.next();
    if (!frame) {
        throwWorkerEnded(session);
    }
    return std::move(*frame);
}

// Turns the std::runtime_error of a payload that cannot be decoded into the damage error of a
// frame out of turn. The decoding is passed as a callable so that it runs inside the try block.
template <typename Decode> auto decodedOrUnexpected(const Decode &decode) {
    try {
        return decode();
    } catch (const std::runtime_error &error) {
        throwUnexpected(error.what());
    }
}

// Returns the failure instead of throwing it, because a damaged header is kept in a list while
// other failures are thrown by the caller.
LibarchiveFailure failureOf(const WorkerSession::Frame &frame) {
    try {
        return worker::decodeFailure(frame.payload);
    } catch (const std::runtime_error &error) {
        throwUnexpected(error.what());
    }
}

// Fills in what the requests have in common; the callers add the fields that belong to their
// scope.
worker::Request requestFor(const std::vector<Url> &urls, const std::optional<std::string> &password, bool allowRaw,
                           worker::DataScope scope) {
    worker::Request request;
    for (const auto &url : urls) {
        request.paths.push_back(url.path());
    }
    request.password = password;
    request.allowRaw = allowRaw;
    request.scope = scope;
    return request;
}

// A request for the data of `dataIndexes`, or of every entry when absent.
worker::Request requestForData(const std::vector<Url> &urls, const std::optional<std::string> &password, bool allowRaw,
                               std::optional<std::vector<std::int64_t>> dataIndexes, bool listsZipDirectory) {
    // An absent list and an empty one mean opposite things: absent asks for all data, empty for
    // none, and {5, 2} for the data of entries 2 and 5, sent in sorted order.
    if (!dataIndexes) {
        auto request = requestFor(urls, password, allowRaw, worker::DataScope::all);
        request.listsZipDirectory = listsZipDirectory;
        return request;
    }
    auto request = requestFor(urls, password, allowRaw,
                              dataIndexes->empty() ? worker::DataScope::none : worker::DataScope::selected);
    request.selected = std::move(*dataIndexes);
    std::ranges::sort(request.selected);
    request.listsZipDirectory = listsZipDirectory;
    return request;
}

// The frame that ends the current entry's data kept inside the worker, each `progress` frame before it passed on.
WorkerSession::Frame keptDataEnd(WorkerSession &session,
                                 const std::function<void(const worker::DecodedProgress &)> &progress) {
    // Returns the first frame that is not progress, whatever its kind; the caller decides whether
    // it is a fitting end.
    for (;;) {
        auto frame = nextFrame(session);
        if (frame.kind != FrameKind::progress) {
            return frame;
        }
        progress(decodedOrUnexpected([&] { return worker::decodeProgress(frame.payload); }));
    }
}

// The worker's answer before the archive's entries ends with `opened`, or with the failure to open it.
void requireOpened(const WorkerSession::Frame &frame) {
    // The worker's own failure is thrown as it was reported, so that its cause survives; a frame
    // of any other kind but `opened` counts as damage.
    if (frame.kind == FrameKind::failure) {
        throw failureOf(frame);
    }
    if (frame.kind != FrameKind::opened) {
        throwUnexpected("no open");
    }
}

} // namespace

LibarchiveReader::LibarchiveReader(const std::vector<Url> &urls, const std::optional<std::string> &password,
                                   bool allowRaw, std::optional<std::vector<std::int64_t>> dataIndexes,
                                   bool listsZipDirectory)
    : LibarchiveReader(requestForData(urls, password, allowRaw, std::move(dataIndexes), listsZipDirectory)) {}

// Makes a reader whose entry data is counted in the worker and not sent over. The caller collects
// each length with countData(), which expects a `counted` frame.
LibarchiveReader LibarchiveReader::counting(const std::vector<Url> &urls, const std::optional<std::string> &password,
                                            bool allowRaw, IndexRange range) {
    auto request = requestFor(urls, password, allowRaw, worker::DataScope::counted);
    request.counted = range;
    return LibarchiveReader(std::move(request));
}

// Makes a reader whose worker writes the entries below the staging root itself, which is why no
// data is requested. The outcome for an entry is collected with awaitPlaced().
LibarchiveReader LibarchiveReader::placing(const std::vector<Url> &urls, const std::optional<std::string> &password,
                                           bool allowRaw, Placement placement) {
    auto request = requestFor(urls, password, allowRaw, worker::DataScope::none);
    request.placement = worker::Placement{.stagingRoot = placement.stagingRoot.string(),
                                          .temporaryPrefix = std::move(placement.temporaryPrefix),
                                          .places = std::move(placement.places),
                                          .byName = placement.byName,
                                          .handsOverAtLinks = placement.handsOverAtLinks,
                                          .writeLimit = placement.writeLimit};
    request.sendsZipDirectory = placement.sendsZipDirectory;
    return LibarchiveReader(std::move(request));
}

// Makes a reader that asks for the zip's directory ahead of its entries and for all their data.
// When the totals come, construction stops at them, and zipDirectory() or the first header read
// goes on from there.
LibarchiveReader LibarchiveReader::withZipDirectory(const std::vector<Url> &urls,
                                                    const std::optional<std::string> &password, bool allowRaw) {
    auto request = requestFor(urls, password, allowRaw, worker::DataScope::all);
    request.sendsZipDirectory = true;
    return LibarchiveReader(std::move(request));
}

void LibarchiveReader::close() {
    // Without a session no frame may be read. `ended_` stops header reads before they reach it,
    // and resetting `data_` makes readData() and skipData() return at once.
    session_.reset();
    ended_ = true;
    data_ = DataState::none;
}

bool LibarchiveReader::placesItself(const RawEntry &entry) {
    return worker::isPlaceable(entry);
}

bool LibarchiveReader::endsPlacing(const RawEntry &entry) {
    return worker::isLink(entry);
}

LibarchiveReader::LibarchiveReader(worker::Request request) : acceptsDirectory_(request.listsZipDirectory) {
    const auto settings = ArchiveWorkerSettings::current();
    // Settled before the session is created, so no worker is started where it could not be
    // confined. A check in the settings replaces the default one; either gives a reason when
    // confinement is impossible.
    const auto unconfinable = settings.confinementCheck ? settings.confinementCheck()
                                                        : worker::Confinement::whyFilesCannotBeConfined("the archive worker");
    if (unconfinable) {
        Log::engine().error("Archives are not decoded on this system: " + *unconfinable);
        throw ArchiveError::confinementRefused(*unconfinable);
    }
    // The limits are held on both sides: the worker is told them, and countHeaders() applies them
    // again to what arrives, so that the bound does not rest on the worker's word.
    maximumEntries_ = settings.maximumEntries;
    maximumNameBytes_ = settings.maximumNameBytes;
    request.maximumEntries = maximumEntries_;
    request.maximumNameBytes = maximumNameBytes_;
    request.memoryBudget = settings.resolvedMemoryBudget();
    session_ = std::make_unique<WorkerSession>(request, settings, JobControl::current());
    const bool readsDirectoryFirst = acceptsDirectory_ || request.sendsZipDirectory;
    auto frame = nextFrame(*session_);
    // A worker reading a large zip directory tells that it goes on before it opens the archive.
    while (readsDirectoryFirst && frame.kind == FrameKind::progress) {
        frame = nextFrame(*session_);
    }
    // The directory itself follows its totals, and is read only when asked for: a caller that finds the totals
    // too large ends the worker without taking it.
    if (request.sendsZipDirectory && frame.kind == FrameKind::totals) {
        zipTotals_ = decodedOrUnexpected([&] { return worker::decodeTotals(frame.payload); });
        // The constructor returns before `opened` has come. zipDirectory() reads up to that frame
        // and checks it, so a failure to open the archive may surface there.
        directoryPending_ = true;
        return;
    }
    requireOpened(frame);
}

std::vector<RawEntry> LibarchiveReader::zipDirectory() {
    // Works once, and only if the constructor received the totals; otherwise no directory frames
    // are waiting, and the frames read here would belong to something else.
    if (!directoryPending_) {
        throwUnexpected("no zip directory to read");
    }
    directoryPending_ = false;
    std::vector<RawEntry> directory;
    std::vector<RawEntry> batch;
    for (;;) {
        const auto frame = nextFrame(*session_);
        // The directory has no end frame of its own: the first frame of another kind ends it, and
        // that must be the answer to opening the archive.
        if (frame.kind != FrameKind::directory) {
            requireOpened(frame);
            return directory;
        }
        decodedOrUnexpected([&] { return worker::decodeDirectory(frame.payload, batch); });
        // Counted before the batch is moved away, because the names' sizes are read from it, and
        // batch by batch, so that a directory over the limits is refused before it is held whole.
        countHeaders(batch);
        std::ranges::move(batch, std::back_inserter(directory));
    }
}

LibarchiveReader::~LibarchiveReader() = default;
LibarchiveReader::LibarchiveReader(LibarchiveReader &&) noexcept = default;

// Moves the header out of the batch, which is sound because `nextHeader_` passes it in the same
// step and it is not handed out again.
std::optional<RawEntry> LibarchiveReader::nextEntry() {
    if (!haveHeaders()) {
        return std::nullopt;
    }
    return std::move(headers_[nextHeader_++]);
}

// Hands out what is left of the batch at once: after one nextEntry() on a batch of three, the span
// holds the other two. The span views `headers_`, so it must not be used after a later call that
// reads new headers. An empty span means the end.
std::span<const RawEntry> LibarchiveReader::nextHeaders() {
    if (!haveHeaders()) {
        return {};
    }
    const std::span<const RawEntry> batch(headers_.begin() + static_cast<std::ptrdiff_t>(nextHeader_), headers_.end());
    nextHeader_ = headers_.size();
    return batch;
}

bool LibarchiveReader::haveHeaders() {
    // A closed reader hands out nothing more, not even the rest of a batch.
    if (ended_) {
        return false;
    }
    // A caller that goes straight to the entries has not taken the directory, whose frames still
    // stand before `opened`. They are read and dropped here, though they count towards the limits
    // like any others.
    if (directoryPending_) {
        zipDirectory();
    }
    if (nextHeader_ < headers_.size()) {
        return true;
    }
    if (data_ == DataState::pending) {
        // Like libarchive, a header read skips whatever of the last entry's data was left.
        consumeData(nullptr, nullptr, false);
    }
    auto frame = nextFrame(*session_);
    // One damaged header at most before each header or the end, as the worker steps over a run of them: each is
    // kept, and so is bounded with the headers.
    if (frame.kind == FrameKind::damagedHeader) {
        damagedHeaders_.push_back(failureOf(frame));
        frame = nextFrame(*session_);
    }
    switch (frame.kind) {
    case FrameKind::directory: {
        // Only a listing from a zip's directory answers in directory frames, each of at least one entry.
        if (!acceptsDirectory_) {
            throwUnexpected("directory frame");
        }
        const auto decoded = decodedOrUnexpected([&] { return worker::decodeDirectory(frame.payload, headers_); });
        if (headers_.empty()) {
            throwUnexpected("empty directory frame");
        }
        countHeaders(headers_);
        if (formatName_.empty()) {
            formatName_ = decoded.formatName;
        }
        // This is the worker's claim, not a count made here, so it must be bounded before memory
        // is sized by it.
        announcedEntryCount_ = decoded.listingSize;
        nextHeader_ = 0;
        listsFromZipDirectory_ = true;
        // Directory entries come without data frames. With no data pending, skipData() returns at
        // once instead of waiting for a frame that belongs to the next batch.
        data_ = DataState::none;
        return true;
    }
    case FrameKind::header: {
        if (listsFromZipDirectory_) {
            throwUnexpected("header among directory frames");
        }
        // From the first header on, directory frames are refused, just as headers are once a
        // directory frame has come: one reader never mixes the two.
        acceptsDirectory_ = false;
        auto decoded = decodedOrUnexpected([&] { return worker::decodeHeader(frame.payload); });
        if (formatName_.empty()) {
            formatName_ = std::move(decoded.formatName);
        }
        headers_.resize(1);
        headers_.front() = std::move(decoded.entry);
        countHeaders(headers_);
        nextHeader_ = 0;
        data_ = DataState::pending;
        // The length starts anew for each entry, or the next one's first and smaller length would
        // be taken for a step backwards.
        entryLength_ = 0;
        const RawEntry &header = headers_.front();
        // Held apart from the header, which nextEntry() may have moved out by the time the data is
        // checked. An unset or negative size leaves the data without this bound.
        statedSize_ = header.sizeIsSet && header.size >= 0 ? std::optional(header.size) : std::nullopt;
        advancePosition(decoded.position);
        return true;
    }
    case FrameKind::end:
        // Recorded so that further calls answer false without waiting for a frame after the last
        // one.
        ended_ = true;
        data_ = DataState::none;
        return false;
    case FrameKind::limitsPassed:
        // This always throws, so control does not run on into the failure case below.
        refuseForLimits();
    case FrameKind::failure:
        throw failureOf(frame);
    default:
        throwUnexpected("no header");
    }
}

std::vector<LibarchiveFailure> LibarchiveReader::takeDamagedHeaders() {
    // The list is emptied as it is taken, so each damaged header is reported once. Take it after
    // the final header read too, since one may precede the end.
    return std::exchange(damagedHeaders_, {});
}

// Does nothing when no data is pending, so a second call for the same entry hands out no blocks.
// Failures are thrown, and so is data the worker was not asked to send.
void LibarchiveReader::readData(const BlockHandler &handleBlock, const HoleHandler &handleHole) {
    consumeData(&handleBlock, &handleHole, true);
}

void LibarchiveReader::skipData() {
    consumeData(nullptr, nullptr, true);
}

std::int64_t LibarchiveReader::countData(const ProgressHandler &progress) {
    // The count is the answer for the current entry alone. Once its data has been taken or
    // skipped, waiting for it would swallow the next entry's frame.
    if (data_ != DataState::pending) {
        throwUnexpected("no entry data to count");
    }
    const auto frame =
        keptDataEnd(*session_, [&](const worker::DecodedProgress &told) { tellProgress(told, progress); });
    // Set before the frame is examined: whichever way this ends, the entry's last frame has been
    // read, and the next header read must not look for more of its data.
    data_ = DataState::done;
    switch (frame.kind) {
    case FrameKind::counted:
        return checkedLength(decodedOrUnexpected([&] { return worker::decodeLength(frame.payload); }), true);
    case FrameKind::failure:
        throw failureOf(frame);
    default:
        throwUnexpected("no count");
    }
}

LibarchiveReader::Placed LibarchiveReader::awaitPlaced(const ProgressHandler &progress) {
    if (data_ != DataState::pending) {
        throwUnexpected("no entry to place");
    }
    const auto frame =
        keptDataEnd(*session_, [&](const worker::DecodedProgress &told) { tellProgress(told, progress); });
    data_ = DataState::done;
    switch (frame.kind) {
    case FrameKind::placed: {
        auto placed = decodedOrUnexpected([&] { return worker::decodePlaced(frame.payload); });
        return {checkedLength(placed.length, true), std::move(placed.temporaryName)};
    }
    case FrameKind::writeFailure:
        // A failed write concerns the destination and not the archive, so it is thrown as a system
        // error with the worker's errno value instead of a LibarchiveFailure.
        throw std::system_error(decodedOrUnexpected([&] { return worker::decodeWriteFailure(frame.payload); }),
                                std::generic_category(), "archive worker");
    case FrameKind::failure:
        throw failureOf(frame);
    default:
        throwUnexpected("no placement");
    }
}

// Adds to running totals over the reader's whole life, directory entries included. Reaching a
// limit exactly is allowed: with a maximum of 1000 entries, the 1000th passes and the 1001st is
// refused.
void LibarchiveReader::countHeaders(std::span<const RawEntry> headers) {
    entriesTaken_ += static_cast<std::int64_t>(headers.size());
    for (const auto &header : headers) {
        nameBytesTaken_ += static_cast<std::int64_t>(header.rawPath.size());
    }
    if (entriesTaken_ > maximumEntries_ || nameBytesTaken_ > maximumNameBytes_) {
        refuseForLimits();
    }
}

void LibarchiveReader::refuseForLimits() {
    Log::engine().error("The archive holds more headers than one archive may (" + std::to_string(maximumEntries_) +
                        " entries, " + std::to_string(maximumNameBytes_) + " bytes of names)");
    // Closed before the throw, so a caller that catches the error and goes on gets no further
    // headers.
    close();
    throw ArchiveError::damaged(DamageReason::exceedsLimits);
}

void LibarchiveReader::tellProgress(const worker::DecodedProgress &told, const ProgressHandler &progress) {
    // The length told is the entry's total so far and not what was added since the last progress
    // frame; the handler receives that same total.
    const auto length = checkedLength(told.length, false);
    advancePosition(told.position);
    if (progress) {
        progress(length);
    }
}

// Checks an entry's total length so far, which may not shrink and must still fit when added to
// `dataLength_`. With `dataLength_` at 100 and `entryLength_` at 40, a length of 30 is refused and
// 60 is accepted; if 60 is final, `dataLength_` becomes 160 and `entryLength_` returns to 0. Only
// countData() and awaitPlaced() pass a final length.
std::int64_t LibarchiveReader::checkedLength(std::int64_t length, bool finished) {
    if (length < entryLength_ || length > std::numeric_limits<std::int64_t>::max() - dataLength_) {
        throwUnexpected("impossible data length");
    }
    // The worker ends every entry's data at the size its header states: more is a worker's lie.
    if (statedSize_ && length > *statedSize_) {
        throwUnexpected("data past the entry's stated size");
    }
    entryLength_ = finished ? 0 : length;
    if (finished) {
        dataLength_ += length;
    }
    return length;
}

void LibarchiveReader::grow(std::int64_t more) {
    // Compared by subtraction, because the sum passed on below would itself overflow before
    // checkedLength() could refuse it.
    if (more > std::numeric_limits<std::int64_t>::max() - entryLength_) {
        throwUnexpected("impossible data length");
    }
    checkedLength(entryLength_ + more, false);
}

void LibarchiveReader::advancePosition(std::int64_t position) {
    // The highest position told so far is kept, so a frame with a lower one cannot move the
    // reported progress backwards.
    archivePosition_ = std::max(archivePosition_, position);
}

void LibarchiveReader::consumeData(const BlockHandler *handleBlock, const HoleHandler *handleHole, bool throwFailure) {
    // Reads frames until one ends the entry's data, and returns at once if none is pending. Null
    // handlers discard what arrives, yet the lengths are still checked. `throwFailure` is false
    // only for the implicit skip before a header read.
    while (data_ == DataState::pending) {
        const auto frame = nextFrame(*session_);
        switch (frame.kind) {
        case FrameKind::data:
            // Checked before the block is handed on, so a handler never receives a block that runs
            // past the entry's stated size.
            grow(static_cast<std::int64_t>(frame.payload.size()));
            if (handleBlock != nullptr) {
                (*handleBlock)(frame.payload);
            }
            break;
        case FrameKind::hole: {
            const auto length = decodedOrUnexpected([&] { return worker::decodeLength(frame.payload); });
            // Zero has to be refused here, since grow() would accept it and the loop could go on
            // without the data ever advancing.
            if (length <= 0) {
                throwUnexpected("empty hole");
            }
            grow(length);
            if (handleHole != nullptr) {
                (*handleHole)(length);
            }
            break;
        }
        case FrameKind::dataEnd:
            data_ = DataState::done;
            break;
        case FrameKind::skipped:
            data_ = DataState::done;
            // For a caller that only skips, data that was never sent is as good as skipped. One
            // that wanted the blocks must be told, or the entry would look empty.
            if (handleBlock != nullptr) {
                throw LibarchiveFailure(ARCHIVE_FATAL, 0, "entry data was not requested from the archive worker");
            }
            break;
        case FrameKind::failure:
            // Marked as done before the throw, so the reader can go on to the next header after
            // the caller has handled the failure.
            data_ = DataState::done;
            if (throwFailure) {
                throw failureOf(frame);
            }
            break;
        default:
            throwUnexpected("no entry data");
        }
    }
}

} // namespace kestro
