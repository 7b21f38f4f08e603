#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "DriverArguments.h"
#include "KestroEngine/ListResult.h"

namespace kestro::bench {

// What a run prints: its report and, for a listing, the listing whose entries go with it.
struct DriverOutput {
    nlohmann::json report;
    std::optional<ListResult> listing;
};

// Runs the one engine operation that the arguments name, bound to a job context as a queued job would be, and
// describes its outcome. Throws `ArchiveError` when the operation fails as a whole.
DriverOutput runDriverCommand(const DriverArguments &arguments, const std::optional<std::string> &password);

// Whether this build of the driver runs the named operation.
bool driverOffers(std::string_view command);

// Lets the engine find 7zz when no program bundle surrounds the driver: the tool on the search path stands in
// for the bundle's helper, which is a link to the same tool. An explicit KESTRO_7ZZ_PATH is left alone. Call
// before any thread starts.
void pointEngineAtSystemSevenZip();

} // namespace kestro::bench
