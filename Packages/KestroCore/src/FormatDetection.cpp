/*
 * Detects an archive format from a file name, from leading bytes, or from both. The name test
 * looks for the longest known extension, while the byte test walks a signature table and takes the
 * first row that fits. The combined form runs both and prefers the content, except where the name
 * is more specific than the bytes can be.
 */
#include "KestroCore/ArchiveFormat.h"

#include <algorithm>
#include <string>

#include "KestroSupport/Text.h"

namespace kestro {
namespace {

using namespace std::string_view_literals;

// Bytes that must stand at `offset`. Tests with several accepted forms have one row per form, in order.
struct Signature {
    std::size_t offset;
    std::string_view magic;
    ArchiveFormat format;
};

// The sv suffix keeps zero bytes in the length. Without it the rar row would end before its final
// zero, leaving six bytes that also begin the rar5 signature.
constexpr std::array signatures{
    Signature{0, "\x52\x61\x72\x21\x1A\x07\x01\x00"sv, ArchiveFormat::rar5},
    Signature{0, "\x52\x61\x72\x21\x1A\x07\x00"sv, ArchiveFormat::rar},
    Signature{0, "\x37\x7A\xBC\xAF\x27\x1C"sv, ArchiveFormat::sevenZip},
    Signature{0, "\x50\x4B\x03\x04"sv, ArchiveFormat::zip},
    Signature{0, "\x50\x4B\x05\x06"sv, ArchiveFormat::zip},
    Signature{0, "\x50\x4B\x07\x08"sv, ArchiveFormat::zip},
    Signature{0, "\x1F\x8B"sv, ArchiveFormat::gzip},
    Signature{0, "\x42\x5A\x68"sv, ArchiveFormat::bzip2},
    Signature{0, "\xFD\x37\x7A\x58\x5A\x00"sv, ArchiveFormat::xz},
    Signature{0, "\x28\xB5\x2F\xFD"sv, ArchiveFormat::zstd},
    Signature{0, "\x4D\x53\x43\x46"sv, ArchiveFormat::cab},
    Signature{0, "\x78\x61\x72\x21"sv, ArchiveFormat::xar},
    Signature{0, "\x21\x3C\x61\x72\x63\x68\x3E\x0A"sv, ArchiveFormat::ar},
    Signature{2, "\x2D\x6C\x68"sv, ArchiveFormat::lzh},
    Signature{0, "070707"sv, ArchiveFormat::cpio},
    Signature{0, "070701"sv, ArchiveFormat::cpio},
    Signature{0, "070702"sv, ArchiveFormat::cpio},
    Signature{0, "\xC7\x71"sv, ArchiveFormat::cpio},
    Signature{0, "\x71\xC7"sv, ArchiveFormat::cpio},
    // Matches both the POSIX magic and the older one followed by two spaces.
    Signature{257, "ustar"sv, ArchiveFormat::tar},
    // The ISO 9660 primary volume descriptor.
    Signature{32769, "CD001"sv, ArchiveFormat::iso},
};

bool matches(std::span<const std::uint8_t> header, const Signature &signature) {
    // The offset is checked first so that the unsigned subtraction can't wrap. A header too short
    // for a row simply doesn't match: tar needs 262 bytes (257 + 5) and ISO needs 32774 (32769 +
    // 5).
    if (header.size() < signature.offset || header.size() - signature.offset < signature.magic.size()) {
        return false;
    }
    return std::ranges::equal(
        header.subspan(signature.offset, signature.magic.size()), signature.magic,
        [](std::uint8_t byte, char expected) { return byte == static_cast<std::uint8_t>(expected); });
}

bool endsWithExtension(std::string_view name, std::string_view extension) {
    // The name must be longer than the extension, which keeps the index of the dot in range:
    // ".zip" matches "zip", but "zip" alone doesn't.
    return name.size() > extension.size() && name.ends_with(extension) &&
           name[name.size() - extension.size() - 1] == '.';
}

} // namespace

std::optional<ArchiveFormat> detectFormat(std::string_view fileName) {
    const std::string name = text::lowercased(fileName);
    std::optional<ArchiveFormat> best;
    std::size_t bestLength = 0;
    for (const auto format : allCases<ArchiveFormat>()) {
        for (const auto extension : extensions(format)) {
            // Only a strictly longer extension replaces the current best, so on a tie the format
            // listed earlier stays.
            if (endsWithExtension(name, extension) && (!best || extension.size() > bestLength)) {
                best = format;
                bestLength = extension.size();
            }
        }
    }
    return best;
}

std::optional<ArchiveFormat> detectFormat(std::span<const std::uint8_t> header) {
    const auto found =
        std::ranges::find_if(signatures, [&](const Signature &signature) { return matches(header, signature); });
    return found == signatures.end() ? std::nullopt : std::optional(found->format);
}

std::optional<ArchiveFormat> detectFormat(std::string_view fileName,
                                          std::optional<std::span<const std::uint8_t>> header) {
    const auto byName = detectFormat(fileName);
    if (!header) {
        return byName;
    }
    // Content normally outranks the name: a file called "a.zip" that starts with 1F 8B is reported
    // as gzip. Bytes that fit no signature leave the decision to the name.
    const auto byContent = detectFormat(*header);
    if (!byContent) {
        return byName;
    }
    // A compressed tar is a compressor stream by content; the name tells the rest.
    if (byName && tarVariant(*byContent) == byName) {
        return byName;
    }
    // The zip signatures don't set zipx apart, so the name is trusted for that distinction.
    if (byContent == ArchiveFormat::zip && byName == ArchiveFormat::zipx) {
        return byName;
    }
    return byContent;
}

} // namespace kestro
