/*
 * Answers questions about archive formats from one constant table of extensions, capabilities and
 * write engines. The table lookups go through `traits`, which uses the enumerator's value as the
 * row index, and a compile-time check keeps the rows in step with the enumeration. The read engine
 * and the tar variant are decided outside the table.
 */
#include "KestroCore/ArchiveFormat.h"

namespace kestro {
namespace {

using namespace std::string_view_literals;

// `extensions` views one of the arrays below, which must not be empty because `preferredExtension`
// takes its first element. The rows that list `C::create` also name a `writeEngine`, so the two
// have to change together.
struct FormatTraits {
    ArchiveFormat format;
    std::span<const std::string_view> extensions;
    FormatCapabilities capabilities;
    std::optional<EngineID> writeEngine;
};

// The order matters: the first entry is the one `preferredExtension` returns, here "zip".
constexpr std::array zipExtensions{"zip"sv, "jar"sv, "ipa"sv, "apk"sv, "z01"sv};
constexpr std::array zipxExtensions{"zipx"sv};
// Both RAR rows share this list, so an extension alone cannot tell `rar` from `rar5`.
constexpr std::array rarExtensions{"rar"sv, "r00"sv, "r01"sv};
constexpr std::array sevenZipExtensions{"7z"sv};
constexpr std::array tarExtensions{"tar"sv};
constexpr std::array tarGzipExtensions{"tar.gz"sv, "tgz"sv};
constexpr std::array tarBzip2Extensions{"tar.bz2"sv, "tbz2"sv, "tbz"sv};
constexpr std::array tarXzExtensions{"tar.xz"sv, "txz"sv};
constexpr std::array tarZstdExtensions{"tar.zst"sv, "tzst"sv};
constexpr std::array gzipExtensions{"gz"sv};
constexpr std::array bzip2Extensions{"bz2"sv};
constexpr std::array xzExtensions{"xz"sv};
constexpr std::array zstdExtensions{"zst"sv};
constexpr std::array cabExtensions{"cab"sv};
constexpr std::array cpioExtensions{"cpio"sv};
constexpr std::array xarExtensions{"xar"sv, "pkg"sv};
constexpr std::array arExtensions{"ar"sv, "a"sv, "deb"sv};
constexpr std::array lzhExtensions{"lzh"sv, "lha"sv};
constexpr std::array isoExtensions{"iso"sv};

using C = FormatCapabilities;
constexpr C writable{C::list, C::extract, C::create};
constexpr C rarFamily{C::list, C::extract, C::encryptRead, C::multiVolume, C::solid};
constexpr auto libarchive = EngineID::libarchive;
constexpr auto none = std::nullopt;

// One row per format, in declaration order.
constexpr std::array<FormatTraits, 20> table{{
    {ArchiveFormat::zip,
     zipExtensions,
     {C::list, C::extract, C::create, C::encryptRead, C::encryptWrite, C::multiVolume},
     libarchive},
    {ArchiveFormat::zipx, zipxExtensions, {C::list, C::extract, C::encryptRead}, none},
    {ArchiveFormat::rar, rarExtensions, rarFamily, none},
    {ArchiveFormat::rar5, rarExtensions, rarFamily, none},
    {ArchiveFormat::sevenZip,
     sevenZipExtensions,
     {C::list, C::extract, C::create, C::encryptRead, C::encryptWrite, C::multiVolume, C::solid},
     EngineID::sevenZip},
    {ArchiveFormat::tar, tarExtensions, writable, libarchive},
    {ArchiveFormat::tarGzip, tarGzipExtensions, writable, libarchive},
    {ArchiveFormat::tarBzip2, tarBzip2Extensions, writable, libarchive},
    {ArchiveFormat::tarXz, tarXzExtensions, writable, libarchive},
    {ArchiveFormat::tarZstd, tarZstdExtensions, writable, libarchive},
    {ArchiveFormat::gzip, gzipExtensions, writable, libarchive},
    {ArchiveFormat::bzip2, bzip2Extensions, writable, libarchive},
    {ArchiveFormat::xz, xzExtensions, writable, libarchive},
    {ArchiveFormat::zstd, zstdExtensions, writable, libarchive},
    {ArchiveFormat::cab, cabExtensions, C::readOnly, none},
    {ArchiveFormat::cpio, cpioExtensions, C::readOnly, none},
    {ArchiveFormat::xar, xarExtensions, C::readOnly, none},
    {ArchiveFormat::ar, arExtensions, C::readOnly, none},
    {ArchiveFormat::lzh, lzhExtensions, C::readOnly, none},
    {ArchiveFormat::iso, isoExtensions, C::readOnly, none},
}};

// Compares each row with the enumerator at the same position and with its numeric value;
// `sevenZip`, the fifth row, must have the value 4. The size comparison makes a new enumerator
// fail to compile until it has a row.
constexpr bool tableFollowsDeclarationOrder() {
    const auto cases = allCases<ArchiveFormat>();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].format != cases[i] || static_cast<std::size_t>(cases[i]) != i) {
            return false;
        }
    }
    return cases.size() == table.size();
}
static_assert(tableFollowsDeclarationOrder());

constexpr const FormatTraits &traits(ArchiveFormat format) {
    // There is no range check, so `format` must be a declared enumerator.
    return table[static_cast<std::size_t>(format)];
}

} // namespace

std::span<const std::string_view> extensions(ArchiveFormat format) {
    return traits(format).extensions;
}

std::string_view preferredExtension(ArchiveFormat format) {
    return traits(format).extensions.front();
}

FormatCapabilities capabilities(ArchiveFormat format) {
    return traits(format).capabilities;
}

// The format does not matter: even `sevenZip`, which has another engine for writing, is read with
// libarchive.
EngineID preferredReadEngine(ArchiveFormat) {
    return EngineID::libarchive;
}

std::optional<EngineID> preferredWriteEngine(ArchiveFormat format) {
    return traits(format).writeEngine;
}

bool isSingleStream(ArchiveFormat format) {
    return tarVariant(format).has_value();
}

// The bare compressors map to the tar format that uses the same compression; the tar formats
// themselves give nothing, which makes `isSingleStream` false for them. Because of the `default`,
// a new compressor brings no compiler warning and has to be added by hand.
std::optional<ArchiveFormat> tarVariant(ArchiveFormat format) {
    switch (format) {
    case ArchiveFormat::gzip:
        return ArchiveFormat::tarGzip;
    case ArchiveFormat::bzip2:
        return ArchiveFormat::tarBzip2;
    case ArchiveFormat::xz:
        return ArchiveFormat::tarXz;
    case ArchiveFormat::zstd:
        return ArchiveFormat::tarZstd;
    default:
        return std::nullopt;
    }
}

} // namespace kestro
