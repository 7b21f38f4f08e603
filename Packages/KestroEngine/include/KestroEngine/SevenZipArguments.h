#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KestroCore/AdvancedCompression.h"
#include "KestroCore/ArchiveFormat.h"
#include "KestroCore/CompressionLevel.h"
#include "KestroCore/EncryptionMethod.h"
#include "KestroCore/SolidMode.h"
#include "KestroEngine/SevenZipCommand.h"

namespace kestro {

// The command lines of the 7zz tool. Every line but `readData`'s routes all messages and progress to standard output
// and ends its switches with "--", so that a path beginning with "-" is never read as a switch.
struct SevenZipArguments {
    SevenZipArguments() = delete;

    // Answer yes to every query, send messages, errors and progress to standard output, name each processed item.
    static constexpr std::array<std::string_view, 5> common{"-y", "-bso1", "-bse1", "-bsp1", "-bb1"};

    // What shapes a create line.
    struct CreateShape {
        ArchiveFormat format = ArchiveFormat::sevenZip; // sevenZip gives a 7z line, anything else a zip line
        CompressionLevel level = CompressionLevel::normal;
        SolidMode solid = SolidMode::automatic; // 7z only
        EncryptionMethod encryption = EncryptionMethod::none;
        bool encryptFileNames = false; // 7z with aes256 only
        std::optional<std::int64_t> volumeBytes{};
        std::optional<int> threads{};
        std::optional<std::string> password{};
        bool storeSymlinksAsLinks = false;
        bool literalNames = false;
        // In the tool's wildcard syntax.
        std::vector<std::string> excludePatterns{};
        std::optional<AdvancedCompression> advanced{};
        std::optional<std::int64_t> lzma2ChunkBytes{}; // 7z only

        bool operator==(const CreateShape &) const = default;
    };

    // The technical listing. With a password the tool reads it from standard input; without one the bare "-p"
    // keeps it from waiting for one, so an encrypted archive fails instead.
    static SevenZipCommand list(const std::filesystem::path &archive, const std::optional<std::string> &password);
    // `includeListFile` names the only entries to test.
    static SevenZipCommand test(const std::filesystem::path &archive, const std::optional<std::string> &password,
                                const std::optional<std::filesystem::path> &includeListFile = std::nullopt);
    static SevenZipCommand extract(const std::filesystem::path &archive, const std::filesystem::path &destination,
                                   const std::optional<std::string> &password, std::optional<int> threads,
                                   const std::optional<std::filesystem::path> &includeListFile,
                                   const std::optional<std::filesystem::path> &excludeListFile);
    // The data of the entries named in `includeListFile`, one after the other in the archive's order, on standard
    // output; messages and errors on standard error, no progress.
    static SevenZipCommand readData(const std::filesystem::path &archive, const std::optional<std::string> &password,
                                    const std::filesystem::path &includeListFile);
    static SevenZipCommand create(const std::filesystem::path &output, const CreateShape &shape,
                                  const std::filesystem::path &inputListFile);

    // An LZMA2 chunk size that gives each of several encoder threads a chunk of its own when the input is small
    // next to the default chunk (four dictionaries); none when the default already suffices.
    static std::optional<std::int64_t> lzma2ChunkBytes(std::int64_t totalBytes, std::optional<int> threads,
                                                        std::int64_t dictionaryBytes);
};

} // namespace kestro
