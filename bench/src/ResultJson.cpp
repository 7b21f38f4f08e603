/*
 * Renders the engine's results and errors as JSON, each with an "outcome" key, and judges from a
 * finished report whether the run failed. That judgement reads the "failures" and "verification"
 * keys, so their names and the word "passed" must stay in step with the functions that write them.
 * A listing's entries bypass the JSON tree: they are formatted by hand and streamed in chunks
 * behind the report.
 */
#include "ResultJson.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>

#include "KestroSupport/Text.h"

namespace kestro::bench {

namespace {

nlohmann::json failuresJson(const std::vector<EntryFailure> &failures) {
    // Made an array explicitly, so that no failures print as [] and not as null, which a default
    // value would give.
    auto list = nlohmann::json::array();
    for (const auto &failure : failures) {
        list.push_back({{"entry", failure.entryName},
                        {"error", failure.error.caseName()},
                        {"detail", failure.error.diagnostics()}});
    }
    return list;
}

nlohmann::json skipsJson(const std::vector<EntrySkip> &skips) {
    auto list = nlohmann::json::array();
    for (const auto &skip : skips) {
        list.push_back({{"entry", skip.entryName}, {"reason", skip.reason}});
    }
    return list;
}

nlohmann::json pathsJson(const std::vector<Url> &urls) {
    auto list = nlohmann::json::array();
    for (const auto &url : urls) {
        list.push_back(url.path());
    }
    return list;
}

// Entries leave in chunks of this many bytes rather than one write each.
constexpr std::size_t outputChunkSize = 64 * 1024;

// A string as `nlohmann::json::dump` writes it. Most paths need no escape and are copied as they are; the others
// go through the library, which also refuses text that is not UTF-8 as it always did.
void appendString(std::string &out, const std::string &text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and every
    // non-ASCII path would take the slower route.
    const auto needsEscape = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\'; };
    if (std::ranges::any_of(text, needsEscape) || !text::isValidUtf8(text)) {
        out += nlohmann::json(text).dump();
        return;
    }
    out += '"';
    out += text;
    out += '"';
}

void appendInteger(std::string &out, std::int64_t value) {
    // The longest value, -9223372036854775808, takes 20 characters, so the buffer always suffices
    // and the error code can go unchecked.
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.append(digits.data(), end);
}

void appendBool(std::string &out, bool value) {
    out += value ? "true" : "false";
}

// One entry as the one-line JSON object that `nlohmann::json::dump` makes of it: keys in sorted order, the packed
// size only when known.
void appendEntryJson(std::string &out, const ArchiveEntry &entry) {
    // The keys are sorted by hand, so a new one has to go in at its alphabetical place, and its
    // text must need no escaping.
    out += "{\"directory\":";
    appendBool(out, entry.isDirectory);
    out += ",\"encrypted\":";
    appendBool(out, entry.isEncrypted);
    out += ",\"link\":";
    appendBool(out, entry.isSymbolicLink);
    // Tests for presence, not for zero: a known size of 0 is still written. The optional key
    // brings its own leading comma, so the object stays valid without it.
    if (entry.compressedSize) {
        out += ",\"packedSize\":";
        appendInteger(out, *entry.compressedSize);
    }
    out += ",\"path\":";
    appendString(out, entry.path.path());
    out += ",\"size\":";
    appendInteger(out, entry.size);
    out += '}';
}

} // namespace

nlohmann::json jobResultJson(const JobResult &result) {
    // Renamed entries are given as a number only, while failures and skips are listed one by one.
    nlohmann::json json{
        {"outcome", result.isCompleteSuccess() ? "succeeded" : "partial"},
        {"succeededEntries", result.succeededEntries},
        {"failures", failuresJson(result.failures)},
        {"skipped", skipsJson(result.skipped)},
        {"outputPaths", pathsJson(result.outputURLs)},
        {"bytesWritten", result.bytesWritten},
        {"renamed", result.renamed.size()},
    };
    // The key is left out when there is no verification result, so its absence does not mean that
    // a check passed.
    if (result.verification) {
        const auto *failed = std::get_if<JobResult::Verification::Failed>(&result.verification->value);
        json["verification"] = failed ? std::string(failed->error.caseName()) : std::string("passed");
    }
    return json;
}

// Holds the number of entries but not the entries, which printWithEntries adds while printing.
nlohmann::json listResultJson(const ListResult &listing) {
    const auto &verdict = listing.encodingVerdict;
    return {
        {"outcome", "listed"},
        {"format", listing.format},
        {"engine", listing.engine},
        {"encoding", listing.encoding},
        {"encodingVerdict",
         {{"encoding", verdict.encoding},
          {"confidence", verdict.confidence},
          {"ambiguous", verdict.isAmbiguous},
          {"guessed", verdict.wasGuessed}}},
        {"entryCount", listing.tree.entries().size()},
        {"steppedOverDamage", listing.steppedOverDamage},
    };
}

void printWithEntries(std::ostream &output, const nlohmann::json &report, const ListResult &listing) {
    // The report must be an object with at least one key, as a comma follows its last value. For
    // {"a": 1} the dump ends in a line break and a brace; both are cut, then the comma and the
    // "entries" key continue the object.
    std::string head = report.dump(2);
    // Reopens the object before its closing brace.
    head.resize(head.rfind('}'));
    while (!head.empty() && head.back() == '\n') {
        head.pop_back();
    }
    output << head << ",\n  \"entries\": [";
    std::string lines;
    // The first entry gets no comma and later ones do. An empty listing leaves just the opening
    // and closing brackets.
    const char *separator = "\n    ";
    for (const auto &entry : listing.tree.entries()) {
        lines += separator;
        appendEntryJson(lines, entry);
        separator = ",\n    ";
        // Checked after a whole entry, so a chunk can run past the limit by part of one entry.
        if (lines.size() >= outputChunkSize) {
            output << lines;
            lines.clear();
        }
    }
    // Writes what the last full chunk left over, then closes the array and the reopened object.
    output << lines << "\n  ]\n}\n";
}

nlohmann::json testResultJson(const TestResult &result) {
    return {
        {"outcome", result.isOK() ? "passed" : "failed"},
        {"engine", result.engine},
        {"checkedEntries", result.checkedEntries},
        {"failures", failuresJson(result.failures)},
    };
}

nlohmann::json errorJson(const ArchiveError &error) {
    // Has no "failures" key, so reportsFailure would not flag it; runDriver returns 1 for an
    // ArchiveError by itself.
    return {{"outcome", "error"}, {"error", error.caseName()}, {"detail", error.diagnostics()}};
}

bool reportsFailure(const nlohmann::json &report) {
    const auto failures = report.find("failures");
    const auto verification = report.find("verification");
    // A missing key counts as no failure, which lets a listing pass. The outcome is not looked at,
    // so skipped entries alone do not fail a run.
    return (failures != report.end() && !failures->empty()) ||
           (verification != report.end() && *verification != "passed");
}

} // namespace kestro::bench
