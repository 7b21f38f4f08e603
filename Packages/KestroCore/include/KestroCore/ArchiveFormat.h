#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "KestroCore/EngineID.h"
#include "KestroCore/FormatCapabilities.h"
#include "KestroSupport/Json.h"

namespace kestro {

// Every archive format the program knows. The declaration order is the order of `allCases` and breaks ties when a
// file name matches several formats' extensions.
enum class ArchiveFormat {
    zip,
    zipx,
    rar,
    rar5,
    sevenZip,
    tar,
    tarGzip,
    tarBzip2,
    tarXz,
    tarZstd,
    gzip,
    bzip2,
    xz,
    zstd,
    cab,
    cpio,
    xar,
    ar,
    lzh,
    iso,
};

template <> struct EnumNames<ArchiveFormat> {
    static constexpr std::array<std::pair<ArchiveFormat, std::string_view>, 20> names{{
        {ArchiveFormat::zip, "zip"},         {ArchiveFormat::zipx, "zipx"},         {ArchiveFormat::rar, "rar"},
        {ArchiveFormat::rar5, "rar5"},       {ArchiveFormat::sevenZip, "sevenZip"}, {ArchiveFormat::tar, "tar"},
        {ArchiveFormat::tarGzip, "tarGzip"}, {ArchiveFormat::tarBzip2, "tarBzip2"}, {ArchiveFormat::tarXz, "tarXz"},
        {ArchiveFormat::tarZstd, "tarZstd"}, {ArchiveFormat::gzip, "gzip"},         {ArchiveFormat::bzip2, "bzip2"},
        {ArchiveFormat::xz, "xz"},           {ArchiveFormat::zstd, "zstd"},         {ArchiveFormat::cab, "cab"},
        {ArchiveFormat::cpio, "cpio"},       {ArchiveFormat::xar, "xar"},           {ArchiveFormat::ar, "ar"},
        {ArchiveFormat::lzh, "lzh"},         {ArchiveFormat::iso, "iso"},
    }};
};

// Lower-case extensions without the leading dot; never empty, the first is the preferred one.
std::span<const std::string_view> extensions(ArchiveFormat format);
std::string_view preferredExtension(ArchiveFormat format);
FormatCapabilities capabilities(ArchiveFormat format);
// libarchive reads every format first; the engine routing decides when `7zz` takes over.
EngineID preferredReadEngine(ArchiveFormat format);
// None where the program cannot write the format.
std::optional<EngineID> preferredWriteEngine(ArchiveFormat format);
// The four bare compressors (gzip, bzip2, xz, zstd).
bool isSingleStream(ArchiveFormat format);
// For a bare compressor, the tar format compressed with it; none otherwise.
std::optional<ArchiveFormat> tarVariant(ArchiveFormat format);

// The formats offered when a new archive is made.
inline constexpr std::array<ArchiveFormat, 2> creatableFormats{ArchiveFormat::zip, ArchiveFormat::sevenZip};

// How many leading bytes recognition by content may look at (the ISO 9660 descriptor ends there). Callers pass
// fewer when the file is shorter.
inline constexpr std::size_t formatHeaderBytesNeeded = 32774;

// Recognition by the last path component: the longest matching extension wins, ties go to the earlier format.
std::optional<ArchiveFormat> detectFormat(std::string_view fileName);
// Recognition by the file's leading bytes.
std::optional<ArchiveFormat> detectFormat(std::span<const std::uint8_t> header);
// Recognition by both: the content wins, except that it refines rather than contradicts a compressed-tar or zipx
// name. Without a header (the file could not be read) the name alone decides.
std::optional<ArchiveFormat> detectFormat(std::string_view fileName,
                                          std::optional<std::span<const std::uint8_t>> header);

} // namespace kestro
