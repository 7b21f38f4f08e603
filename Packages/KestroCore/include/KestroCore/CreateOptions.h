#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KestroCore/AdvancedCompression.h"
#include "KestroCore/ArchiveFormat.h"
#include "KestroCore/CompressionLevel.h"
#include "KestroCore/EncryptionMethod.h"
#include "KestroCore/OutputConflictPolicy.h"
#include "KestroCore/SolidMode.h"
#include "KestroSupport/Url.h"

namespace kestro {

// The options of one create job, as the compress sheet and the direct, batch and retry paths fill them in.
struct CreateOptions {
    ArchiveFormat format = ArchiveFormat::zip;
    CompressionLevel level = CompressionLevel::normal;
    // Unset: beside the first input.
    std::optional<Url> outputDirectory = std::nullopt;
    // The archive name as typed; unset: the default name.
    std::optional<std::string> fileName = std::nullopt;
    bool excludeMacOSMetadata = false;
    // Give items Windows-safe names, each change reported as an `EntryRename`.
    bool forWindows = false;
    OutputConflictPolicy existingOutput = OutputConflictPolicy::ask;
    std::vector<std::string> excludePatterns{};
    EncryptionMethod encryption = EncryptionMethod::none;
    std::optional<std::string> password = std::nullopt;
    // Also encrypt the entry names (7z).
    bool encryptFileNames = false;
    SolidMode solid = SolidMode::automatic;
    // Split the archive into volumes of this size.
    std::optional<std::int64_t> volumeBytes = std::nullopt;
    std::optional<int> threads = std::nullopt;
    std::optional<AdvancedCompression> advanced = std::nullopt;
    bool verifyAfterCreate = false;

    // Whether only the 7zz tool can write the archive: 7z, AES-256, expert settings or volumes.
    bool needsSevenZip() const {
        return format == ArchiveFormat::sevenZip || encryption == EncryptionMethod::aes256 ||
               (advanced && !advanced->isEmpty()) || volumeBytes.has_value();
    }

    bool operator==(const CreateOptions &) const = default;
};

} // namespace kestro
