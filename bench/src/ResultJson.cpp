#include "ResultJson.h"

#include "KestroSupport/Json.h"

namespace kestro::bench {

namespace {

nlohmann::json failuresJson(const std::vector<EntryFailure> &failures) {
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

} // namespace

nlohmann::json jobResultJson(const JobResult &result) {
    nlohmann::json json{
        {"outcome", result.isCompleteSuccess() ? "succeeded" : "partial"},
        {"succeededEntries", result.succeededEntries},
        {"failures", failuresJson(result.failures)},
        {"skipped", skipsJson(result.skipped)},
        {"outputPaths", pathsJson(result.outputURLs)},
        {"bytesWritten", result.bytesWritten},
        {"renamed", result.renamed.size()},
    };
    if (result.verification) {
        const auto *failed = std::get_if<JobResult::Verification::Failed>(&result.verification->value);
        json["verification"] = failed ? std::string(failed->error.caseName()) : std::string("passed");
    }
    return json;
}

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
    };
}

void printWithEntries(std::ostream &output, const nlohmann::json &report, const ListResult &listing) {
    std::string head = report.dump(2);
    // Reopens the object before its closing brace.
    head.resize(head.rfind('}'));
    while (!head.empty() && head.back() == '\n') {
        head.pop_back();
    }
    output << head << ",\n  \"entries\": [";
    const char *separator = "\n    ";
    for (const auto &entry : listing.tree.entries()) {
        nlohmann::json item{
            {"path", entry.path.path()}, {"directory", entry.isDirectory}, {"link", entry.isSymbolicLink},
            {"size", entry.size},        {"encrypted", entry.isEncrypted},
        };
        json::writeOptional(item, "packedSize", entry.compressedSize);
        output << separator << item.dump();
        separator = ",\n    ";
    }
    output << "\n  ]\n}\n";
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
    return {{"outcome", "error"}, {"error", error.caseName()}, {"detail", error.diagnostics()}};
}

bool reportsFailure(const nlohmann::json &report) {
    const auto failures = report.find("failures");
    const auto verification = report.find("verification");
    return (failures != report.end() && !failures->empty()) ||
           (verification != report.end() && *verification != "passed");
}

} // namespace kestro::bench
