/*
 * Translates the caller's chosen format into libarchive's container, filter and option texts,
 * touching no archive itself. `writeSettings` dispatches on the payload's type and leaves zip, the
 * one case with branches, to `zipSettings`. Levels and thread counts are brought into range here,
 * so out-of-range numbers are adjusted rather than reported.
 */
#include "Libarchive/WriteSettings.h"

#include <algorithm>
#include <string>
#include <variant>

namespace kestro {

namespace {

using Container = WriteSettings::Container;
using Filter = WriteSettings::Filter;

// Joins the lambdas' call operators into one overload set, so `std::visit` picks the handler by
// payload type and a type without a handler fails to compile.
template <class... Handlers> struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
// Spelled out for compilers without the deduction of aggregates (clang before 17).
template <class... Handlers> Overloaded(Handlers...) -> Overloaded<Handlers...>;

std::string number(int value) { return std::to_string(value); }

WriteSettings zipSettings(const LibarchiveWriteFormat::Zip &zip) {
    // Zip compresses each entry inside the container, so there is no outer filter.
    WriteSettings settings{Container::zip, Filter::none, {"hdrcharset=UTF-8"}, std::nullopt};
    if (zip.level == 0) {
        settings.options.emplace_back("zip:compression=store");
    } else {
        settings.options.emplace_back("zip:compression=deflate");
    }
    // A negative level leaves libarchive's default deflate level in place.
    if (zip.level > 0) {
        // Level 12 is passed as 9.
        settings.options.push_back("zip:compression-level=" + number(std::min(zip.level, 9)));
    }
    // An empty password counts as none, and the entries are then written unencrypted.
    if (zip.zipCryptoPassword && !zip.zipCryptoPassword->empty()) {
        settings.options.emplace_back("zip:encryption=zipcrypt");
        settings.passphrase = zip.zipCryptoPassword;
    }
    return settings;
}

} // namespace

WriteSettings writeSettings(const LibarchiveWriteFormat &format) {
    return std::visit(
        Overloaded{
            [](const LibarchiveWriteFormat::Zip &zip) { return zipSettings(zip); },
            [](const LibarchiveWriteFormat::TarGzip &gzip) {
                // Unlike zip, level 0 does not mean storing here: it is raised to 1.
                return WriteSettings{Container::paxRestricted, Filter::gzip,
                                     {"gzip:compression-level=" + number(std::clamp(gzip.level, 1, 9))}, std::nullopt};
            },
            [](const LibarchiveWriteFormat::TarXz &xz) {
                // Both settings travel in one comma-separated text: level 12 with -1 threads
                // becomes "xz:compression-level=9,xz:threads=0".
                return WriteSettings{Container::paxRestricted, Filter::xz,
                                     {"xz:compression-level=" + number(std::clamp(xz.level, 0, 9)) +
                                      ",xz:threads=" + number(std::max(xz.threads, 0))},
                                     std::nullopt};
            },
            [](const LibarchiveWriteFormat::TarZstd &zstd) {
                return WriteSettings{Container::paxRestricted, Filter::zstd,
                                     {"zstd:compression-level=" + number(std::clamp(zstd.level, 1, 19)) +
                                      ",zstd:threads=" + number(std::max(zstd.threads, 0))},
                                     std::nullopt};
            },
            [](const LibarchiveWriteFormat::Tar &) { return WriteSettings{}; },
            [](const LibarchiveWriteFormat::TarBzip2 &) {
                return WriteSettings{Container::paxRestricted, Filter::bzip2, {}, std::nullopt};
            },
        },
        format.payload);
}

} // namespace kestro
