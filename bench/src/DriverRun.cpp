#include "DriverRun.h"

#include <cstdio>
#include <iostream>

#include "DriverArguments.h"
#include "DriverCommand.h"
#include "ResultJson.h"

namespace kestro::bench {

namespace {

// The password is the first line of standard input, without its line break.
std::string readPassword() {
    std::string password;
    std::getline(std::cin, password);
    if (password.ends_with('\r')) {
        password.pop_back();
    }
    return password;
}

void print(const nlohmann::json &report) {
    std::cout << report.dump(2) << '\n';
}

} // namespace

int runDriver(std::span<const std::string> arguments) {
    try {
        const auto parsed = DriverArguments::parse(arguments);
        const auto password =
            parsed.passwordFromStandardInput ? std::optional<std::string>(readPassword()) : std::nullopt;
        const auto output = runDriverCommand(parsed, password);
        if (output.listing) {
            printWithEntries(std::cout, output.report, *output.listing);
        } else {
            print(output.report);
        }
        // The suite counts a run by its exit status: failed entries must not pass for a success.
        return reportsFailure(output.report) ? 1 : 0;
    } catch (const UsageError &error) {
        std::fprintf(stderr, "kestro-bench: %s\n%s", error.what(), driverUsage);
        return 2;
    } catch (const ArchiveError &error) {
        print(errorJson(error));
        return 1;
    }
}

} // namespace kestro::bench
