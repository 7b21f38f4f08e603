#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "KestroCore/AdvancedCompression.h"
#include "KestroCore/ArchiveFormat.h"
#include "KestroCore/CompressionLevel.h"
#include "KestroCore/CreateOptions.h"
#include "KestroCore/EncryptionMethod.h"
#include "KestroCore/SolidMode.h"
#include "KestroSupport/Url.h"

namespace kestro {

// The options of a create job as the history keeps them: never the password, nor the policy for an existing
// output file.
struct CreateOptionsSnapshot {
    ArchiveFormat format = ArchiveFormat::zip;
    CompressionLevel level = CompressionLevel::normal;
    std::optional<Url> outputDirectory = std::nullopt;
    std::optional<std::string> fileName = std::nullopt;
    bool excludeMacOSMetadata = false;
    bool forWindows = false;
    std::vector<std::string> excludePatterns{};
    EncryptionMethod encryption = EncryptionMethod::none;
    bool encryptFileNames = false;
    SolidMode solid = SolidMode::automatic;
    std::optional<std::int64_t> volumeBytes = std::nullopt;
    std::optional<int> threads = std::nullopt;
    std::optional<AdvancedCompression> advanced = std::nullopt;
    bool verifyAfterCreate = false;

    CreateOptionsSnapshot() = default;
    explicit CreateOptionsSnapshot(const CreateOptions &options);

    bool operator==(const CreateOptionsSnapshot &) const = default;
};

// Optional fields are left out when unset; reading is strict about the required ones.
void to_json(nlohmann::json &json, const CreateOptionsSnapshot &options);
void from_json(const nlohmann::json &json, CreateOptionsSnapshot &options);

} // namespace kestro
