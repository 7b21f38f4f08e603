/*
 * Pins down, with tables of cases, which engine gets an archive operation and what follows when
 * that engine fails. A Query goes into route, which answers with a Decision of a first engine and
 * an optional second one; shouldRetry says whether a failure may be handed on to that second
 * engine, and toldAfterFallback picks the error to tell once both have failed. The router is
 * called through static functions and the tests share only the constant decisions below, so they
 * can run in any order.
 */
#include "KestroEngine/EngineRouter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestro {
namespace {

using Decision = EngineRouter::Decision;
using Query = EngineRouter::Query;

// The second value is the engine to fall back to; std::nullopt means that the decision names no
// second engine.
const Decision toolOnly{EngineID::sevenZip, std::nullopt};
const Decision libarchiveOnly{EngineID::libarchive, std::nullopt};
const Decision libarchiveThenTool{EngineID::libarchive, EngineID::sevenZip};

struct RouteCase {
    std::string name;
    Query query;
    Decision expected;
};

TEST(EngineRouterTests, CreateRoutesOnlyTheToolOnlyFeaturesOfZipAndEverySevenZipToTheTool) {
    using enum ArchiveFormat;
    const auto create = EngineOperationKind::create;
    // A flag that a row leaves out keeps its default, so each row shows just what matters to it.
    // For zip, any one of aes256, advanced, volumes or parallelFiles is enough to leave
    // libarchive, while zipCrypto is not. The tar.gz row sets all the flags at once and still
    // expects libarchive, so they do not move that format.
    const std::vector<RouteCase> cases = {
        {"7z plain", {.format = sevenZip, .operation = create}, toolOnly},
        {"7z zipCrypto", {.format = sevenZip, .operation = create, .encryption = EncryptionMethod::zipCrypto},
         toolOnly},
        {"zip plain", {.format = zip, .operation = create}, libarchiveOnly},
        {"zip zipCrypto", {.format = zip, .operation = create, .encryption = EncryptionMethod::zipCrypto},
         libarchiveOnly},
        {"zip aes256", {.format = zip, .operation = create, .encryption = EncryptionMethod::aes256},
         toolOnly},
        {"zip advanced", {.format = zip, .operation = create, .advanced = true}, toolOnly},
        {"zip volumes", {.format = zip, .operation = create, .volumes = true}, toolOnly},
        {"zip parallel", {.format = zip, .operation = create, .parallelFiles = true}, toolOnly},
        {"tar.gz with every flag",
         {.format = tarGzip, .operation = create, .encrypted = true, .encryption = EncryptionMethod::aes256,
          .advanced = true, .volumes = true, .parallelFiles = true},
         libarchiveOnly},
        {"unknown format", {.format = std::nullopt, .operation = create, .volumes = true}, libarchiveOnly},
    };
    // EXPECT_EQ carries on after a mismatch, so the streamed name is what tells the failing row
    // from the others.
    for (const auto &testCase : cases) {
        EXPECT_EQ(EngineRouter::route(testCase.query), testCase.expected) << testCase.name;
    }
}

TEST(EngineRouterTests, ReadingKindsFallBackToTheToolOnlyForFormatsItMayHandle) {
    using enum ArchiveFormat;
    struct ReadCase {
        std::optional<ArchiveFormat> format;
        bool encrypted;
        Decision expected;
    };
    // Encrypted rar, rar5 and 7z go straight to the tool with nothing to fall back to; rar5 and 7z
    // without encryption start with libarchive and keep the tool in reserve. Zip and zipx keep
    // that order even when encrypted, and so does an unknown format. For gzip, tar.gz, iso and lzh
    // the tool is not even a fallback.
    const std::vector<ReadCase> cases = {
        {rar, true, toolOnly},
        {rar5, true, toolOnly},
        {sevenZip, true, toolOnly},
        {zip, true, libarchiveThenTool},
        {zipx, true, libarchiveThenTool},
        {rar5, false, libarchiveThenTool},
        {sevenZip, false, libarchiveThenTool},
        {std::nullopt, true, libarchiveThenTool},
        {std::nullopt, false, libarchiveThenTool},
        {gzip, false, libarchiveOnly},
        {tarGzip, true, libarchiveOnly},
        {iso, false, libarchiveOnly},
        {lzh, false, libarchiveOnly},
    };
    // The reading kinds share one table: 13 rows for 3 kinds make 39 checks.
    for (const auto operation : {EngineOperationKind::list, EngineOperationKind::extract, EngineOperationKind::test}) {
        for (const auto &testCase : cases) {
            // The encryption method and the volumes flag are set in every query, although either
            // would send the creation of a zip to the tool. An encrypted zip still expects
            // libarchive first, which shows that reading goes by the format and the encrypted
            // flag.
            const Query query{.format = testCase.format, .operation = operation, .encrypted = testCase.encrypted,
                              .encryption = EncryptionMethod::aes256, .volumes = true};
            EXPECT_EQ(EngineRouter::route(query), testCase.expected)
                << rawValue(operation) << " " << (testCase.format ? rawValue(*testCase.format) : "unknown")
                << " encrypted=" << testCase.encrypted;
        }
    }
}

TEST(EngineRouterTests, OnlyUnsupportedOrLibarchiveOwnFailuresHandTheWorkOver) {
    // The bool is the answer expected from shouldRetry. engineFailed stands here twice because the
    // engine inside it decides: a failure of libarchive is handed over, one of the tool is not.
    const std::vector<std::pair<ArchiveError, bool>> cases = {
        {ArchiveError::unsupportedFormat(), true},
        {ArchiveError::unsupportedMethod("ppmd"), true},
        {ArchiveError::engineFailed(EngineID::libarchive, -30, "boom"), true},
        {ArchiveError::engineFailed(EngineID::sevenZip, 2, "boom"), false},
        {ArchiveError::confinementRefused("no way to confine the archive worker"), false},
        {ArchiveError::wrongPassword(), false},
        {ArchiveError::passwordRequired("a.txt"), false},
        {ArchiveError::damaged(DamageReason::headerCorrupt), false},
        {ArchiveError::crcMismatch("a.txt"), false},
        {ArchiveError::missingVolume({"a.z01"}), false},
        {ArchiveError::cancelled(), false},
    };
    for (const auto &[error, expected] : cases) {
        EXPECT_EQ(EngineRouter::shouldRetry(error), expected) << error.diagnostics();
    }
}

TEST(EngineRouterTests, AFallbackThatCannotReadTheArchiveLeavesTheFirstFailureToTell) {
    const auto cannotOpen = ArchiveError::unsupportedFormat("a.rar");
    const auto damaged = ArchiveError::damaged(DamageReason::headerCorrupt);
    // In the first row neither error tells the user much, so a third one is expected: damaged with
    // a corrupt header. A first error that names a method is kept over a fallback that could not
    // open the archive. In the last row the fallback got far enough to find a checksum mismatch,
    // so its error is the one told.
    const struct {
        ArchiveError first;
        ArchiveError fallback;
        ArchiveError told;
    } cases[] = {
        {ArchiveError::engineFailed(EngineID::libarchive, -30, "boom"), cannotOpen, damaged},
        {ArchiveError::unsupportedMethod("ppmd"), cannotOpen, ArchiveError::unsupportedMethod("ppmd")},
        {ArchiveError::unsupportedFormat("a.rar"), cannotOpen, cannotOpen},
        {ArchiveError::engineFailed(EngineID::libarchive, -30, "boom"), ArchiveError::crcMismatch("a.txt"),
         ArchiveError::crcMismatch("a.txt")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(EngineRouter::toldAfterFallback(c.first, c.fallback), c.told) << c.first.diagnostics();
    }
}

TEST(EngineRouterTests, OperationKindParsesOnlyExactRawValues) {
    // The match is case sensitive: "List" gives std::nullopt and not the list kind.
    EXPECT_EQ(enumFromRaw<EngineOperationKind>("list"), EngineOperationKind::list);
    EXPECT_EQ(enumFromRaw<EngineOperationKind>("create"), EngineOperationKind::create);
    EXPECT_EQ(enumFromRaw<EngineOperationKind>("List"), std::nullopt);
    // The 4 kinds are list, extract, test and create; one more in allCases fails here until the
    // number is changed.
    EXPECT_EQ(allCases<EngineOperationKind>().size(), 4U);
}

} // namespace
} // namespace kestro
