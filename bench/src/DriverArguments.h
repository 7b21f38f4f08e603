#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "KestroCore/ArchiveFormat.h"
#include "KestroCore/CompressionLevel.h"
#include "KestroCore/EncryptionMethod.h"
#include "KestroEngine/ConflictDecision.h"

namespace kestro::bench {

// A command line that does not say what to run; its message is shown with the usage text.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One driver command line: the subcommand, its operands and the options it may carry.
struct DriverArguments {
    std::string command;
    std::vector<std::string> operands;
    bool passwordFromStandardInput = false;
    // How an existing target is answered; the same answer for every conflict of the run.
    ConflictDecision conflict = ConflictDecision::rename;

    ArchiveFormat format = ArchiveFormat::zip;
    CompressionLevel level = CompressionLevel::normal;
    EncryptionMethod encryption = EncryptionMethod::none;
    std::optional<std::int64_t> volumeBytes;
    std::optional<int> threads;

    // `arguments` excludes the program name. Throws `UsageError`.
    static DriverArguments parse(std::span<const std::string> arguments);
};

// Parses a whole positive decimal number such as a byte count; throws `UsageError` naming `what` otherwise.
std::int64_t parsePositiveCount(const std::string &text, const std::string &what);

inline constexpr const char *driverUsage =
    "usage: kestro-bench list ARCHIVE\n"
    "       kestro-bench extract ARCHIVE DEST\n"
    "       kestro-bench test ARCHIVE\n"
    "       kestro-bench create OUTPUT INPUT... [--format zip|7z] [--level store|fast|normal|ultra]\n"
    "                           [--encryption none|zipCrypto|aes256] [--volume BYTES] [--threads N]\n"
    "       kestro-bench split FILE BYTES OUTDIR\n"
    "       kestro-bench join FIRST_PART OUTDIR\n"
    "       kestro-bench suite [--scale FACTOR] [--runs N] [--scratch DIR] [--json FILE] [--threads N]\n"
    "options of every operation: --password-stdin  --conflict overwrite|skip|rename (default rename)\n";

} // namespace kestro::bench
