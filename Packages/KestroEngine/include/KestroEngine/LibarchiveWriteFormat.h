#pragma once

#include <optional>
#include <string>
#include <variant>

namespace kestro {

// The archive a `LibarchiveWriter` produces: zip, or restricted-pax tar that is plain or compressed.
// Levels and thread counts are clamped to what each compressor accepts when the writer is configured.
struct LibarchiveWriteFormat {
    // Level 0 stores; a password that is present and not empty encrypts with ZipCrypto.
    struct Zip {
        int level = 0;
        std::optional<std::string> zipCryptoPassword;
        bool operator==(const Zip &) const = default;
    };
    struct TarGzip {
        int level = 0;
        bool operator==(const TarGzip &) const = default;
    };
    struct TarXz {
        int level = 0;
        int threads = 0;
        bool operator==(const TarXz &) const = default;
    };
    struct TarZstd {
        int level = 0;
        int threads = 0;
        bool operator==(const TarZstd &) const = default;
    };
    struct Tar {
        bool operator==(const Tar &) const = default;
    };
    struct TarBzip2 {
        bool operator==(const TarBzip2 &) const = default;
    };

    using Payload = std::variant<Zip, TarGzip, TarXz, TarZstd, Tar, TarBzip2>;

    Payload payload;

    static LibarchiveWriteFormat zip(int level, std::optional<std::string> zipCryptoPassword = std::nullopt) {
        return {Zip{level, std::move(zipCryptoPassword)}};
    }
    static LibarchiveWriteFormat tarGzip(int level) { return {TarGzip{level}}; }
    static LibarchiveWriteFormat tarXz(int level, int threads) { return {TarXz{level, threads}}; }
    static LibarchiveWriteFormat tarZstd(int level, int threads) { return {TarZstd{level, threads}}; }
    static LibarchiveWriteFormat tar() { return {Tar{}}; }
    static LibarchiveWriteFormat tarBzip2() { return {TarBzip2{}}; }

    bool operator==(const LibarchiveWriteFormat &) const = default;
};

} // namespace kestro
