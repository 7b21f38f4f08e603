// Fuzzes what the engine reads from outside its own process: a zip's central directory, the archive worker's
// frames, and whether a zip listed from its directory agrees with libarchive's reading of the same bytes. The first
// byte of an input chooses which; the rest is the input. Built with -DKESTRO_FUZZ=ON and run by hand.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "KestroEngine/LibarchiveFailure.h"
#include "KestroEngine/LibarchiveRuntime.h"
#include "KestroEngine/RawEntry.h"
#include "Libarchive/ArchiveDecoder.h"
#include "Libarchive/ZipDirectoryListing.h"
#include "Worker/Confinement.h"
#include "Worker/WorkerWire.h"

namespace {

using kestro::RawEntry;

// The address space that the target may add to what it holds at its start, as the worker's cap counts it: small
// enough that every allocation it lets through stays below libFuzzer's own limits (2 GiB by default), so that an
// archive asking for more (a 4 GiB LZMA dictionary) fails in the decoder, as it does in the worker, instead of
// ending the run.
constexpr std::int64_t addressSpaceBudget = 512LL * 1024 * 1024;

// The input as a file that both readers open by name, without touching the disk.
class MemoryFile {
public:
    explicit MemoryFile(std::span<const std::uint8_t> bytes) : descriptor_(::memfd_create("fuzz-input", MFD_CLOEXEC)) {
        if (descriptor_ < 0 || ::write(descriptor_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            std::abort();
        }
    }
    ~MemoryFile() { ::close(descriptor_); }
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;

    std::string path() const { return "/proc/self/fd/" + std::to_string(descriptor_); }

private:
    int descriptor_;
};

std::vector<RawEntry> listedFromDirectory(kestro::ZipDirectoryListing &listing) {
    std::vector<RawEntry> listed;
    while (listed.size() < listing.size()) {
        auto batch = listing.entries(listed.size(), 4096, 4U * 1024 * 1024);
        if (batch.empty()) {
            std::abort(); // a batch always holds an entry while entries remain
        }
        listed.insert(listed.end(), batch.begin(), batch.end());
    }
    return listed;
}

// libarchive's reading of every header, or nothing when it fails before the end.
std::optional<std::vector<RawEntry>> streamed(const std::string &path) {
    try {
        kestro::ArchiveDecoder decoder({path}, std::nullopt, false);
        std::vector<RawEntry> headers;
        while (auto header = decoder.nextEntry()) {
            headers.push_back(std::move(*header));
            decoder.skipData();
        }
        return headers;
    } catch (const kestro::LibarchiveFailure &) {
        return std::nullopt;
    }
}

// A zip listed from its directory must hold as many entries as libarchive reads from it, and each entry whose name
// libarchive reads alike must have its kind: a local header may name an entry otherwise or give it another size,
// which only extraction can see, and refuses.
void readZip(std::span<const std::uint8_t> bytes) {
    const MemoryFile file(bytes);
    std::optional<kestro::ZipDirectoryListing> listing;
    try {
        listing = kestro::ZipDirectoryListing::read(file.path());
    } catch (const kestro::LibarchiveFailure &) {
        return;
    }
    if (!listing) {
        return;
    }
    const auto listed = listedFromDirectory(*listing);
    const auto stream = streamed(file.path());
    if (!stream) {
        return;
    }
    if (stream->size() != listed.size()) {
        std::abort();
    }
    for (std::size_t index = 0; index < listed.size(); ++index) {
        const RawEntry &fromDirectory = listed[index];
        const RawEntry &fromStream = (*stream)[index];
        if (fromDirectory.rawPath == fromStream.rawPath && fromDirectory.fileType != fromStream.fileType) {
            std::abort();
        }
    }
}

template <typename Decode> void decodeOrRefuse(const Decode &decode) {
    try {
        decode();
    } catch (const std::runtime_error &) {
    }
}

void decodeFrames(std::span<const std::byte> payload) {
    std::vector<RawEntry> entries;
    decodeOrRefuse([&] { kestro::worker::decodeDirectory(payload, entries); });
    decodeOrRefuse([&] { kestro::worker::decodeHeader(payload); });
    decodeOrRefuse([&] { kestro::worker::decodeFailure(payload); });
    decodeOrRefuse([&] { kestro::worker::decodePlaced(payload); });
    decodeOrRefuse([&] { kestro::worker::decodeLength(payload); });
    decodeOrRefuse([&] { kestro::worker::decodeProgress(payload); });
    decodeOrRefuse([&] { kestro::worker::decodeRequest(payload); });
}

} // namespace

// An allocation that the address-space cap refuses comes back empty, for the decoder to fail on as in the worker.
extern "C" const char *__asan_default_options() {
    return "allocator_may_return_null=1";
}

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    if (!kestro::LibarchiveRuntime::applyCharacterLocale()) {
        std::abort();
    }
    kestro::worker::Confinement::limitAddressSpace(addressSpaceBudget);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::span<const std::uint8_t> input(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        readZip(input);
    } else {
        decodeFrames(std::as_bytes(input));
    }
    return 0;
}
