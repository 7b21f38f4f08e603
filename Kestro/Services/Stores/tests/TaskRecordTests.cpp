/*
 * Pins the JSON form of task records and of the history document that holds them. One fixture
 * record is combined with different payloads; the first test compares the written text and reads
 * it back into an equal record. The second damages one valid document in a different way per case
 * and expects decoding to throw with a telling message, then checks what decoding puts up with.
 * Written text is compared character by character, so a renamed key or case shows up here.
 */
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Services/Stores/TaskHistoryFile.h"
#include "Services/Stores/TaskRecord.h"

namespace kestro {
namespace {

using nlohmann::json;

Date at(const char *text) {
    return *parseIso8601(text);
}

// The kind stays extract whatever payload comes in, so the two may disagree; the round trips below
// hold all the same. Fields not set here keep their defaults, which is why processedBytes and
// renamedCount appear as 0 in the whole-record text.
TaskRecord sampleRecord(TaskPayload payload) {
    return {
        .id = *Uuid::parse("ACDE4800-1111-4222-8333-444455556666"),
        .kind = TaskKind::extract,
        .name = "photos.zip",
        .state = TaskState::failed("disk full"),
        .createdAt = at("2026-01-02T03:04:05Z"),
        .startedAt = at("2026-01-02T03:04:06Z"),
        .totalBytes = 0,
        .outputURLs = {Url::fileUrl("/out/a.txt")},
        .payload = std::move(payload),
        .problemCount = 2,
        .keptBeside = {"docs (old)"},
    };
}

TEST(TaskRecord, GoldenJsonOfEveryPayload) {
    CreateOptions options;
    options.format = ArchiveFormat::sevenZip;
    // The password and the output conflict policy are set to show that the snapshot drops them:
    // neither appears in the expected create payload.
    options.password = "secret";
    options.existingOutput = OutputConflictPolicy::replace;
    options.volumeBytes = 65536;
    options.excludePatterns = {"*.log"};

    // Keys stand in alphabetical order because nlohmann::json keeps object members sorted by
    // default. The second extract case has no encoding, and its key is then absent rather than
    // null.
    const struct {
        TaskPayload payload;
        const char *expected;
    } cases[] = {
        {{TaskPayload::Extract{Url::fileUrl("/in/a.zip"), ExtractDestination::custom(Url::fileUrl("/out", true)),
                               ConflictPolicy::rename, false, NameEncoding::isoLatin1}},
         R"({"extract":{"archive":"file:///in/a.zip","conflictPolicy":"rename","destination":{"custom":{"_0":"file:///out/"}},"encoding":"isoLatin1","flattenSingleRoot":false}})"},
        {{TaskPayload::Extract{Url::fileUrl("/in/a.zip"), ExtractDestination::here(), ConflictPolicy::ask, true,
                               std::nullopt}},
         R"({"extract":{"archive":"file:///in/a.zip","conflictPolicy":"ask","destination":{"here":{}},"flattenSingleRoot":true}})"},
        {{TaskPayload::Create{{Url::fileUrl("/in/a"), Url::fileUrl("/in/b")}, CreateOptionsSnapshot(options)}},
         R"({"create":{"inputs":["file:///in/a","file:///in/b"],"options":{"encryptFileNames":false,"encryption":"none","excludeMacOSMetadata":false,"excludePatterns":["*.log"],"forWindows":false,"format":"sevenZip","level":"normal","solid":"auto","verifyAfterCreate":false,"volumeBytes":65536}}})"},
        {{TaskPayload::Test{Url::fileUrl("/in/a.7z")}}, R"({"test":{"archive":"file:///in/a.7z"}})"},
        {{TaskPayload::Split{Url::fileUrl("/in/big.bin"), 1048576, Url::fileUrl("/out", true)}},
         R"({"split":{"outputDirectory":"file:///out/","source":"file:///in/big.bin","volumeBytes":1048576}})"},
        {{TaskPayload::Join{Url::fileUrl("/in/big.bin.001"), Url::fileUrl("/out/big.bin")}},
         R"({"join":{"firstPart":"file:///in/big.bin.001","outputURL":"file:///out/big.bin"}})"},
    };
    for (const auto &[payload, expected] : cases) {
        const auto record = sampleRecord(payload);
        const auto written = json(record);
        EXPECT_EQ(written["payload"].dump(), expected);
        // The text above covers only the payload; this round trip covers the whole record. The
        // expected text is streamed to tell which case failed.
        EXPECT_EQ(written.get<TaskRecord>(), record) << expected;
    }

    // The part with "docs (old)" needs its own raw string delimiter, since the characters )"
    // inside it would end a plain R"( literal early.
    EXPECT_EQ(json(sampleRecord({TaskPayload::Test{Url::fileUrl("/a.7z")}})).dump(),
              R"({"createdAt":"2026-01-02T03:04:05Z","id":"ACDE4800-1111-4222-8333-444455556666",)"
              R"json("keptBeside":["docs (old)"],"kind":"extract",)json"
              R"("name":"photos.zip","outputURLs":["file:///out/a.txt"],"payload":{"test":{"archive":"file:///a.7z"}},)"
              R"("problemCount":2,"processedBytes":0,"renamedCount":0,"startedAt":"2026-01-02T03:04:06Z",)"
              R"("state":{"failed":{"reason":"disk full"}},"totalBytes":0})");

    // Written only when set, and read back.
    auto skipped = sampleRecord({TaskPayload::Test{Url::fileUrl("/a.7z")}});
    skipped.skippedEverything = true;
    EXPECT_EQ(json(skipped)["skippedEverything"], true);
    EXPECT_EQ(json(skipped).get<TaskRecord>(), skipped);
}

TEST(TaskHistoryFile, StrictDecoding) {
    const auto valid = json(TaskHistoryFile{.records = {sampleRecord({TaskPayload::Test{Url::fileUrl("/a")}})}});
    // Works on a copy of the valid document, so damage from one case never reaches the next.
    const auto withRecord = [&](auto change) {
        auto document = valid;
        change(document["records"][0]);
        return document;
    };

    // The error is a fragment that the exception's text must contain. The two-payload case adds
    // join beside the fixture's test payload.
    const struct {
        const char *what;
        json document;
        std::string error;
    } failures[] = {
        {"no problemCount", withRecord([](json &r) { r.erase("problemCount"); }), "problemCount"},
        {"no outputURLs", withRecord([](json &r) { r.erase("outputURLs"); }), "outputURLs"},
        {"failed without reason", withRecord([](json &r) {
             // The state's name is known here, so the message must name the missing reason key
             // instead.
             r["state"] = {{"failed", json::object()}};
         }),
         "reason"},
        {"two states", withRecord([](json &r) {
             r["state"] = {{"queued", json::object()}, {"running", json::object()}};
         }),
         "Invalid number of keys found, expected one."},
        {"no state case", withRecord([](json &r) {
             // An unknown name does not count as a state, so zero known keys give the same message
             // as the two known keys above.
             r["state"] = {{"waiting", json::object()}};
         }),
         "Invalid number of keys found, expected one."},
        {"unknown kind", withRecord([](json &r) { r["kind"] = "compress"; }), "compress"},
        {"fractional date", withRecord([](json &r) { r["createdAt"] = "2026-01-02T03:04:05.5Z"; }), "05.5Z"},
        {"bad uuid", withRecord([](json &r) { r["id"] = "not-a-uuid"; }), "id"},
        {"two payloads", withRecord([](json &r) { r["payload"]["join"] = json::object(); }),
         "Invalid number of keys found, expected one."},
    };
    for (const auto &[what, document, error] : failures) {
        try {
            (void)document.get<TaskHistoryFile>();
            // Records the failure without leaving the loop, so the remaining cases still run.
            ADD_FAILURE() << what << " decoded";
        } catch (const std::exception &thrown) {
            EXPECT_NE(std::string(thrown.what()).find(error), std::string::npos) << what << ": " << thrown.what();
        }
    }

    const auto tolerated = withRecord([](json &r) {
        // One known key beside an unknown one still counts as exactly one state. The nested braces
        // become a JSON object because each inner pair starts with a string.
        r["state"] = {{"queued", json::object()}, {"note", 1}};
        r["extra"] = true;
        r["payload"] = {{"extract",
                         {{"archive", "file:///a.zip"},
                          {"destination", {{"namedFolder", json::object()}}},
                          {"conflictPolicy", "skip"},
                          {"flattenSingleRoot", true},
                          {"encoding", nullptr}}}};
    });
    const auto record = tolerated.get<TaskHistoryFile>().records.at(0);
    EXPECT_EQ(record.state, TaskState::queued());
    // std::get throws if another payload was decoded, so this also checks that extract was picked;
    // a null encoding reads as none.
    EXPECT_EQ(std::get<TaskPayload::Extract>(record.payload->value).encoding, std::nullopt);
}

} // namespace
} // namespace kestro
