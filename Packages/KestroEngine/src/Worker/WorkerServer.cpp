#include "WorkerServer.h"

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <exception>
#include <optional>
#include <system_error>

#include "Confinement.h"
#include "KestroEngine/LibarchiveRuntime.h"
#include "KestroSupport/Log.h"
#include "Libarchive/ArchiveDecoder.h"
#include "Libarchive/ZipDirectoryListing.h"
#include "WorkerWire.h"

namespace kestro::worker {

namespace {

constexpr int unusableRequest = 2;
constexpr int confinementRefused = 3;
constexpr int outputLost = 4;

std::vector<std::byte> readAll(int input) {
    std::vector<std::byte> bytes;
    std::array<std::byte, 64 * 1024> buffer;
    for (;;) {
        const auto got = ::read(input, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw std::system_error(errno, std::system_category(), "read request");
        }
        if (got == 0) {
            return bytes;
        }
        bytes.insert(bytes.end(), buffer.begin(), buffer.begin() + got);
    }
}

// Thrown when the parent no longer reads: there is nobody left to answer.
struct OutputClosed {};

class FrameWriter {
public:
    explicit FrameWriter(int output) : output_(output) {}

    void write(std::span<const std::byte> frame) { writeAll({{const_cast<std::byte *>(frame.data()), frame.size()}}); }

    void data(std::span<const std::byte> block) {
        auto header = frameHeader(FrameKind::data, block.size());
        writeAll({{header.data(), header.size()}, {const_cast<std::byte *>(block.data()), block.size()}});
    }

private:
    void writeAll(std::vector<iovec> pieces) {
        std::size_t first = 0;
        while (first < pieces.size()) {
            const auto written = ::writev(output_, &pieces[first], static_cast<int>(pieces.size() - first));
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written < 0) {
                throw OutputClosed{};
            }
            auto remaining = static_cast<std::size_t>(written);
            while (first < pieces.size() && remaining >= pieces[first].iov_len) {
                remaining -= pieces[first].iov_len;
                ++first;
            }
            if (remaining > 0) {
                pieces[first].iov_base = static_cast<std::byte *>(pieces[first].iov_base) + remaining;
                pieces[first].iov_len -= remaining;
            }
        }
    }

    int output_;
};

bool wantsData(const Request &request, std::int64_t index) {
    switch (request.scope) {
    case DataScope::none:
        return false;
    case DataScope::all:
        return true;
    case DataScope::selected:
        return std::ranges::binary_search(request.selected, index);
    }
    return false;
}

// A few thousand entries per frame: few frames, none near the largest a frame may be.
constexpr std::size_t entriesPerDirectoryFrame = 4096;

bool answeredFromZipDirectory(const Request &request, FrameWriter &frames) {
    if (!request.listsZipDirectory || request.paths.size() != 1) {
        return false;
    }
    auto listing = ZipDirectoryListing::read(request.paths.front());
    if (!listing) {
        return false;
    }
    frames.write(emptyFrame(FrameKind::opened));
    // Each batch is sent as soon as it is made, so the watchdog sees the worker write throughout.
    for (std::size_t first = 0; first < listing->size(); first += entriesPerDirectoryFrame) {
        frames.write(directoryFrame(listing->entries(first, entriesPerDirectoryFrame), listing->formatName()));
    }
    frames.write(emptyFrame(FrameKind::end));
    return true;
}

void answer(const Request &request, FrameWriter &frames) {
    if (answeredFromZipDirectory(request, frames)) {
        return;
    }
    std::optional<ArchiveDecoder> decoder;
    try {
        decoder.emplace(request.paths, request.password, request.allowRaw);
    } catch (const LibarchiveFailure &failure) {
        frames.write(failureFrame(failure));
        return;
    }
    frames.write(emptyFrame(FrameKind::opened));
    for (;;) {
        std::optional<RawEntry> entry;
        try {
            entry = decoder->nextEntry();
        } catch (const LibarchiveFailure &failure) {
            frames.write(failureFrame(failure));
            return;
        }
        if (!entry) {
            frames.write(emptyFrame(FrameKind::end));
            return;
        }
        frames.write(headerFrame(*entry, decoder->formatName()));
        try {
            if (wantsData(request, entry->index)) {
                decoder->readData([&frames](std::span<const std::byte> block) { frames.data(block); });
                frames.write(emptyFrame(FrameKind::dataEnd));
            } else {
                decoder->skipData();
                frames.write(emptyFrame(FrameKind::skipped));
            }
        } catch (const LibarchiveFailure &failure) {
            frames.write(failureFrame(failure));
        }
    }
}

} // namespace

int serve(int input, int output) {
    Request request;
    try {
        request = decodeRequest(readAll(input));
    } catch (const std::exception &error) {
        Log::engine().error(std::string("Archive worker request unusable: ") + error.what());
        return unusableRequest;
    }
    LibarchiveRuntime::bootstrap();
    try {
        Confinement::limitAddressSpace(request.memoryBudget);
        std::vector<std::filesystem::path> readable(request.paths.begin(), request.paths.end());
        Confinement::restrictFiles(readable);
        Confinement::forbidDangerousCalls();
    } catch (const std::system_error &error) {
        Log::engine().error(std::string("Archive worker confinement refused: ") + error.what());
        return confinementRefused;
    }
    FrameWriter frames(output);
    try {
        answer(request, frames);
    } catch (const OutputClosed &) {
        return outputLost;
    }
    return 0;
}

} // namespace kestro::worker
