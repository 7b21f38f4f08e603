#pragma once

#include <ostream>

#include <nlohmann/json.hpp>

#include "KestroCore/ArchiveError.h"
#include "KestroCore/JobResult.h"
#include "KestroEngine/ListResult.h"
#include "KestroEngine/TestResult.h"

namespace kestro::bench {

// The one JSON object that each driver run prints. Errors are named by their case, never by localised text.
nlohmann::json jobResultJson(const JobResult &result);
// Without the entries, which `printWithEntries` writes.
nlohmann::json listResultJson(const ListResult &listing);
nlohmann::json testResultJson(const TestResult &result);
nlohmann::json errorJson(const ArchiveError &error);

// Prints the report with the listing's entries added as its "entries" array. Each entry is written as it is made:
// the JSON of a listing of hundreds of thousands of entries would otherwise outweigh the listing itself.
void printWithEntries(std::ostream &output, const nlohmann::json &report, const ListResult &listing);

// Whether a report tells of an entry that failed or a verification that did not pass.
bool reportsFailure(const nlohmann::json &report);

} // namespace kestro::bench
