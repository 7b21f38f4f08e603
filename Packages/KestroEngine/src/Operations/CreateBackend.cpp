/*
 * Chooses which engine writes a new archive and turns the options into libarchive's settings.
 * `usesSevenZip` is the choice; `writeFormat` serves the formats left to libarchive and throws for
 * a 7z. It does not repeat the choice, so volumes, AES-256 or advanced settings passed to it have
 * no effect on its result.
 */
#include "Operations/CreateBackend.h"

#include <array>

#include "KestroCore/ArchiveError.h"

namespace kestro::createbackend {

namespace {

// Levels by store, fast, normal and ultra.
using Levels = std::array<int, 4>;

// The enum's value is the index, so its order must match the tables: normal, at index 2, gives 3
// from {1, 1, 3, 19}.
int levelOf(CompressionLevel level, const Levels &levels) { return levels[static_cast<std::size_t>(level)]; }

} // namespace

bool usesSevenZip(const CreateOptions &options, std::size_t entryCount) {
    if (options.format == ArchiveFormat::sevenZip) {
        return true;
    }
    if (options.format != ArchiveFormat::zip) {
        return false;
    }
    // An unset thread count is 0 and so never parallel; eight threads for one entry are not
    // either.
    const bool parallelFiles = options.threads.value_or(0) >= 2 && entryCount >= 2 &&
                               options.encryption != EncryptionMethod::zipCrypto;
    // ZipCrypto only rules out the parallel reason: with volumes it still returns true.
    return options.volumeBytes.has_value() || options.encryption == EncryptionMethod::aes256 ||
           (options.advanced && !options.advanced->isEmpty()) || parallelFiles;
}

LibarchiveWriteFormat writeFormat(const CreateOptions &options) {
    const int threads = options.threads.value_or(0);
    switch (options.format) {
    case ArchiveFormat::zip: {
        // Stays empty unless ZipCrypto is chosen, even when the options hold a password.
        std::optional<std::string> password;
        if (options.encryption == EncryptionMethod::zipCrypto) {
            password = options.password;
        }
        return LibarchiveWriteFormat::zip(levelOf(options.level, {0, 1, 6, 9}), std::move(password));
    }
    case ArchiveFormat::tar:
        return LibarchiveWriteFormat::tar();
    case ArchiveFormat::tarGzip:
        // Store and fast both give level 1 here.
        return LibarchiveWriteFormat::tarGzip(levelOf(options.level, {1, 1, 6, 9}));
    case ArchiveFormat::tarBzip2:
        return LibarchiveWriteFormat::tarBzip2();
    case ArchiveFormat::tarXz:
        return LibarchiveWriteFormat::tarXz(levelOf(options.level, {0, 1, 6, 9}), threads);
    case ArchiveFormat::tarZstd:
        return LibarchiveWriteFormat::tarZstd(levelOf(options.level, {1, 1, 3, 19}), threads);
    default:
        throw ArchiveError::unsupportedFormat(std::string(preferredExtension(options.format)));
    }
}

} // namespace kestro::createbackend
