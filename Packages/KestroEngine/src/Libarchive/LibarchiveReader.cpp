#include "KestroEngine/LibarchiveReader.h"

#include <algorithm>
#include <stdexcept>

#include <archive.h>

#include "KestroCore/ArchiveError.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/LibarchiveFailure.h"
#include "KestroSupport/Log.h"
#include "Worker/WorkerSession.h"

namespace kestro {

namespace {

using worker::FrameKind;
using worker::WorkerSession;

// A worker that ends early, or answers what the protocol does not allow, leaves the archive unread: it is treated
// as damaged, which also lets the engine fall back to 7zz where the routing allows.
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
    throw ArchiveError::damaged(DamageReason::headerCorrupt);
}

[[noreturn]] void throwUnexpected(const char *what) {
    Log::engine().error(std::string("Archive worker answered out of turn: ") + what);
    throw ArchiveError::damaged(DamageReason::headerCorrupt);
}

WorkerSession::Frame nextFrame(WorkerSession &session) {
    auto frame = session.next();
    if (!frame) {
        throwWorkerEnded(session);
    }
    return std::move(*frame);
}

LibarchiveFailure failureOf(const WorkerSession::Frame &frame) {
    try {
        return worker::decodeFailure(frame.payload);
    } catch (const std::runtime_error &error) {
        throwUnexpected(error.what());
    }
}

worker::Request requestFor(const std::vector<Url> &urls, const std::optional<std::string> &password, bool allowRaw,
                           std::optional<std::vector<std::int64_t>> dataIndexes, std::int64_t memoryBudget,
                           bool listsZipDirectory) {
    worker::Request request;
    for (const auto &url : urls) {
        request.paths.push_back(url.path());
    }
    request.password = password;
    request.allowRaw = allowRaw;
    if (dataIndexes) {
        request.scope = dataIndexes->empty() ? worker::DataScope::none : worker::DataScope::selected;
        request.selected = std::move(*dataIndexes);
        std::ranges::sort(request.selected);
    }
    request.memoryBudget = memoryBudget;
    request.listsZipDirectory = listsZipDirectory;
    return request;
}

} // namespace

LibarchiveReader::LibarchiveReader(const std::vector<Url> &urls, const std::optional<std::string> &password,
                                   bool allowRaw, std::optional<std::vector<std::int64_t>> dataIndexes,
                                   bool listsZipDirectory) {
    const auto settings = ArchiveWorkerSettings::current();
    session_ = std::make_unique<WorkerSession>(requestFor(urls, password, allowRaw, std::move(dataIndexes),
                                                          settings.resolvedMemoryBudget(), listsZipDirectory),
                                               settings, JobControl::current());
    const auto frame = nextFrame(*session_);
    if (frame.kind == FrameKind::failure) {
        throw failureOf(frame);
    }
    if (frame.kind != FrameKind::opened) {
        throwUnexpected("no open");
    }
}

LibarchiveReader::~LibarchiveReader() = default;

std::optional<RawEntry> LibarchiveReader::nextEntry() {
    if (ended_) {
        return std::nullopt;
    }
    if (nextDirectoryEntry_ < directoryEntries_.size()) {
        return std::move(directoryEntries_[nextDirectoryEntry_++]);
    }
    if (data_ == DataState::pending) {
        // Like libarchive, a header read skips whatever of the last entry's data was left.
        consumeData(nullptr, false);
    }
    const auto frame = nextFrame(*session_);
    switch (frame.kind) {
    case FrameKind::directory: {
        worker::DecodedDirectory decoded;
        try {
            decoded = worker::decodeDirectory(frame.payload);
        } catch (const std::runtime_error &error) {
            throwUnexpected(error.what());
        }
        if (formatName_.empty()) {
            formatName_ = std::move(decoded.formatName);
        }
        directoryEntries_ = std::move(decoded.entries);
        nextDirectoryEntry_ = 0;
        data_ = DataState::none;
        return nextEntry();
    }
    case FrameKind::header: {
        worker::DecodedHeader decoded;
        try {
            decoded = worker::decodeHeader(frame.payload);
        } catch (const std::runtime_error &error) {
            throwUnexpected(error.what());
        }
        if (formatName_.empty()) {
            formatName_ = std::move(decoded.formatName);
        }
        data_ = DataState::pending;
        return std::move(decoded.entry);
    }
    case FrameKind::end:
        ended_ = true;
        data_ = DataState::none;
        return std::nullopt;
    case FrameKind::failure:
        throw failureOf(frame);
    default:
        throwUnexpected("no header");
    }
}

void LibarchiveReader::readData(const BlockHandler &handleBlock) {
    consumeData(&handleBlock, true);
}

void LibarchiveReader::skipData() {
    consumeData(nullptr, true);
}

void LibarchiveReader::consumeData(const BlockHandler *handleBlock, bool throwFailure) {
    while (data_ == DataState::pending) {
        const auto frame = nextFrame(*session_);
        switch (frame.kind) {
        case FrameKind::data:
            if (handleBlock != nullptr) {
                (*handleBlock)(frame.payload);
            }
            break;
        case FrameKind::dataEnd:
            data_ = DataState::done;
            break;
        case FrameKind::skipped:
            data_ = DataState::done;
            if (handleBlock != nullptr) {
                throw LibarchiveFailure(ARCHIVE_FATAL, 0, "entry data was not requested from the archive worker");
            }
            break;
        case FrameKind::failure:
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
