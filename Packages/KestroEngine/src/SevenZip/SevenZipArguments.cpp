/*
 * Builds the argument lists for the 7-Zip command line tool, with the password carried beside them
 * rather than in them. The calls that read an archive share `withReadingPassword`; `create`
 * handles its password itself, because writing needs the opposite use of "-p". Switches come
 * first, then "--", then the archive's path, so that a path starting with a dash is not taken for
 * a switch. `create` does not call `lzma2ChunkBytes`: it uses the chunk size that its
 * `CreateShape` carries.
 */
#include "KestroEngine/SevenZipArguments.h"

#include <algorithm>
#include <limits>

#include "KestroCore/CompressionAlgorithm.h"

namespace kestro {

namespace {

constexpr std::int64_t mebibyte = 1'048'576;

// The command has to stay the first element; `list` counts on that when it inserts its own switch
// behind it.
std::vector<std::string> commandWithCommonSwitches(std::string_view command) {
    std::vector<std::string> arguments{std::string(command)};
    arguments.insert(arguments.end(), SevenZipArguments::common.begin(), SevenZipArguments::common.end());
    return arguments;
}

// The "b" marks a count of bytes. 7-Zip reads a bare number in a switch such as "-md" as a power
// of two.
std::string bytes(std::int64_t count) { return std::to_string(count) + "b"; }

// A present, non-empty password goes to standard input; otherwise the bare "-p" keeps the tool from asking.
SevenZipCommand withReadingPassword(std::vector<std::string> arguments, const std::optional<std::string> &password) {
    // An empty password is treated like an absent one, and the returned command then carries none.
    const bool hasPassword = password && !password->empty();
    if (!hasPassword) {
        arguments.emplace_back("-p");
    }
    return {std::move(arguments), hasPassword ? password : std::nullopt};
}

void appendSevenZipMethod(std::vector<std::string> &arguments, const SevenZipArguments::CreateShape &shape) {
    const AdvancedCompression advanced = shape.advanced.value_or(AdvancedCompression{});
    // With no algorithm chosen, each setting is a switch of its own and the word size is passed on
    // uncapped. A chunk of 16 MiB with a dictionary of 32 MiB gives "-m0=LZMA2:c=16777216b" and
    // "-md=33554432b".
    if (!advanced.algorithm) {
        if (shape.lzma2ChunkBytes) {
            arguments.push_back("-m0=LZMA2:c=" + bytes(*shape.lzma2ChunkBytes));
        }
        if (advanced.dictionaryBytes) {
            arguments.push_back("-md=" + bytes(*advanced.dictionaryBytes));
        }
        if (advanced.wordSize) {
            arguments.push_back("-mfb=" + std::to_string(*advanced.wordSize));
        }
        return;
    }
    const CompressionAlgorithm algorithm = *advanced.algorithm;
    // With an algorithm, its settings are joined to its name by colons in one argument, so that
    // they belong to that method.
    std::string method = "-m0=" + std::string(sevenZipName(algorithm));
    if (advanced.dictionaryBytes) {
        method += ":d=" + bytes(*advanced.dictionaryBytes);
    }
    if (advanced.wordSize) {
        method += ":fb=" + std::to_string(std::min(*advanced.wordSize, maximumWordSize(algorithm)));
    }
    // The chunk size is a parameter of LZMA2 alone, so another algorithm drops it.
    if (algorithm == CompressionAlgorithm::lzma2 && shape.lzma2ChunkBytes) {
        method += ":c=" + bytes(*shape.lzma2ChunkBytes);
    }
    arguments.push_back(std::move(method));
}

void appendSolidMode(std::vector<std::string> &arguments, const SevenZipArguments::CreateShape &shape) {
    // A block size from the advanced settings wins over `shape.solid`, which is then not looked
    // at.
    const auto blockBytes = shape.advanced ? shape.advanced->solidBlockBytes : std::nullopt;
    if (blockBytes) {
        arguments.push_back(*blockBytes == AdvancedCompression::unlimitedSolidBlock ? "-ms=on"
                                                                                     : "-ms=" + bytes(*blockBytes));
        return;
    }
    switch (shape.solid) {
    // No switch is added, which leaves the choice to the tool.
    case SolidMode::automatic:
        break;
    case SolidMode::on:
        arguments.emplace_back("-ms=on");
        break;
    case SolidMode::off:
        arguments.emplace_back("-ms=off");
        break;
    }
}

void appendZipMethod(std::vector<std::string> &arguments, const SevenZipArguments::CreateShape &shape) {
    const AdvancedCompression advanced = shape.advanced.value_or(AdvancedCompression{});
    if (advanced.algorithm) {
        arguments.push_back("-mm=" + std::string(sevenZipName(*advanced.algorithm)));
    }
    if (advanced.dictionaryBytes) {
        arguments.push_back("-md=" + bytes(*advanced.dictionaryBytes));
    }
    if (advanced.wordSize) {
        // The cap follows the chosen algorithm, or is 258 when none is chosen: a word size of 273
        // then becomes 258.
        const int largest = advanced.algorithm ? maximumWordSize(*advanced.algorithm) : 258;
        arguments.push_back("-mfb=" + std::to_string(std::min(*advanced.wordSize, largest)));
    }
}

} // namespace

SevenZipCommand SevenZipArguments::list(const std::filesystem::path &archive,
                                        const std::optional<std::string> &password) {
    auto arguments = commandWithCommonSwitches("l");
    arguments.insert(arguments.begin() + 1, "-slt");
    auto command = withReadingPassword(std::move(arguments), password);
    // Added after the password switch, because anything behind "--" is read as a name.
    command.arguments.insert(command.arguments.end(), {"--", archive.string()});
    return command;
}

SevenZipCommand SevenZipArguments::test(const std::filesystem::path &archive,
                                        const std::optional<std::string> &password,
                                        const std::optional<std::filesystem::path> &includeListFile) {
    auto command = withReadingPassword(commandWithCommonSwitches("t"), password);
    // Without a list the whole archive is tested.
    if (includeListFile) {
        // Listed names are entry names, never wildcards.
        command.arguments.insert(command.arguments.end(), {"-spd", "-i@" + includeListFile->string()});
    }
    command.arguments.insert(command.arguments.end(), {"--", archive.string()});
    return command;
}

SevenZipCommand SevenZipArguments::extract(const std::filesystem::path &archive,
                                           const std::filesystem::path &destination,
                                           const std::optional<std::string> &password, std::optional<int> threads,
                                           const std::optional<std::filesystem::path> &includeListFile,
                                           const std::optional<std::filesystem::path> &excludeListFile) {
    auto command = withReadingPassword(commandWithCommonSwitches("x"), password);
    // A reference into `command`, so what is appended below is part of the returned value.
    auto &arguments = command.arguments;
    // 7-Zip wants the folder in the same argument as "-o", with no space between.
    arguments.push_back("-o" + destination.string());
    if (threads) {
        arguments.push_back("-mmt=" + std::to_string(*threads));
    }
    if (includeListFile || excludeListFile) {
        // Listed names are entry names, never wildcards.
        arguments.emplace_back("-spd");
    }
    if (includeListFile) {
        arguments.push_back("-i@" + includeListFile->string());
    }
    if (excludeListFile) {
        arguments.push_back("-x@" + excludeListFile->string());
    }
    arguments.insert(arguments.end(), {"--", archive.string()});
    return command;
}

SevenZipCommand SevenZipArguments::readData(const std::filesystem::path &archive,
                                            const std::optional<std::string> &password,
                                            const std::filesystem::path &includeListFile) {
    // The common switches are left out because standard output carries the entries' data here
    // ("-so"): messages and progress are turned off and errors go to standard error, so nothing
    // mixes with the data.
    auto command = withReadingPassword({"x", "-so", "-y", "-bso0", "-bse2", "-bsp0"}, password);
    // Listed names are entry names, never wildcards.
    command.arguments.insert(command.arguments.end(), {"-spd", "-i@" + includeListFile.string(), "--", archive.string()});
    return command;
}

SevenZipCommand SevenZipArguments::create(const std::filesystem::path &output, const CreateShape &shape,
                                          const std::filesystem::path &inputListFile) {
    SevenZipCommand command{commandWithCommonSwitches("a"), std::nullopt};
    auto &arguments = command.arguments;
    // The advanced level, when set, replaces the one derived from `shape.level`.
    const auto advancedLevel = shape.advanced ? shape.advanced->level : std::nullopt;
    const std::string level = "-mx=" + std::to_string(advancedLevel.value_or(sevenZipLevel(shape.level)));
    // An absent or empty password leaves out "-p" and the encryption switches, whatever
    // `shape.encryption` holds.
    const bool hasPassword = shape.password && !shape.password->empty();

    // The bare "-p" makes the tool read the password from standard input.
    const auto addPassword = [&] {
        arguments.emplace_back("-p");
        command.password = shape.password;
    };

    if (shape.format == ArchiveFormat::sevenZip) {
        arguments.insert(arguments.end(), {"-t7z", level});
        appendSevenZipMethod(arguments, shape);
        appendSolidMode(arguments, shape);
        if (shape.encryption == EncryptionMethod::aes256 && hasPassword) {
            addPassword();
            // "-mhe=on" encrypts the archive's headers, where the names are, and so depends on the
            // password added just before.
            if (shape.encryptFileNames) {
                arguments.emplace_back("-mhe=on");
            }
        }
    } else {
        arguments.insert(arguments.end(), {"-tzip", level});
        appendZipMethod(arguments, shape);
        if (shape.encryption != EncryptionMethod::none && hasPassword) {
            addPassword();
            // Only AES-256 is named; for another method the tool's own default for zip applies.
            if (shape.encryption == EncryptionMethod::aes256) {
                arguments.emplace_back("-mem=AES256");
            }
        }
    }

    // The advanced thread count goes before the general one; with neither set, the tool decides.
    const auto threads = shape.advanced && shape.advanced->threads ? shape.advanced->threads : shape.threads;
    if (threads) {
        arguments.push_back("-mmt=" + std::to_string(*threads));
    }
    // Zero or a negative size means one undivided archive.
    if (shape.volumeBytes && *shape.volumeBytes > 0) {
        arguments.push_back("-v" + bytes(*shape.volumeBytes));
    }
    if (shape.literalNames) {
        arguments.emplace_back("-spd");
    }
    if (shape.storeSymlinksAsLinks) {
        arguments.emplace_back("-snl");
    }
    // The "r" makes the pattern apply at any depth, not only at the top.
    for (const auto &pattern : shape.excludePatterns) {
        arguments.push_back("-xr!" + pattern);
    }
    arguments.insert(arguments.end(), {"-i@" + inputListFile.string(), "--", output.string()});
    return command;
}

// Picks a smaller LZMA2 chunk when the data would give too few chunks to keep the threads busy; no
// value means that no chunk size needs to be set. With 400 MiB, 8 threads and a dictionary of 64
// MiB, the usual chunk is 256 MiB, the lower bound 16 MiB and the target 50 MiB, which gives 32
// MiB.
std::optional<std::int64_t> SevenZipArguments::lzma2ChunkBytes(std::int64_t totalBytes, std::optional<int> threads,
                                                                std::int64_t dictionaryBytes) {
    if (!threads || *threads < 2 || totalBytes <= 0) {
        return std::nullopt;
    }
    // The dictionary comes from the user's settings: four times it saturates rather than overflow.
    std::int64_t defaultChunk = 0;
    if (__builtin_mul_overflow(dictionaryBytes, 4, &defaultChunk)) {
        // A product that overflows below zero becomes 0, which the next check turns away together
        // with a zero dictionary.
        defaultChunk = dictionaryBytes > 0 ? std::numeric_limits<std::int64_t>::max() : 0;
    }
    // Enough chunks already: 2 GiB in chunks of 256 MiB make 8, one for each of 8 threads.
    if (defaultChunk <= 0 || totalBytes / defaultChunk >= *threads) {
        return std::nullopt;
    }
    const std::int64_t lower = std::max(mebibyte, dictionaryBytes / 4);
    // No room to go smaller: a dictionary of 256 KiB gives 1 MiB for both.
    if (lower >= defaultChunk) {
        return std::nullopt;
    }
    const std::int64_t target = std::max(totalBytes / *threads, lower);
    std::int64_t power = mebibyte;
    // Ends at the largest power of two not above `target`. Comparing with half the target keeps
    // the doubling from overflowing.
    while (power <= target / 2) {
        power *= 2;
    }
    return std::min(defaultChunk, power);
}

} // namespace kestro
