#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "DriverArguments.h"
#include "DriverCommand.h"
#include "JobBinding.h"
#include "ResultJson.h"
#include "StandardErrorLogSink.h"
#include "suite/Suite.h"
#include "KestroEngine/LibarchiveRuntime.h"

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

int main(int argc, char **argv) {
    using namespace kestro;
    LibarchiveRuntime::applyCharacterLocale();
    bench::JobBinding::blockCancelSignals();
    installLogSink(std::make_shared<bench::StandardErrorLogSink>());
    bench::pointEngineAtSystemSevenZip();

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    try {
        if (!arguments.empty() && arguments.front() == "suite") {
            return bench::runSuite(bench::SuiteOptions::parse({arguments.begin() + 1, arguments.end()}));
        }
        const auto parsed = bench::DriverArguments::parse(arguments);
        const auto password =
            parsed.passwordFromStandardInput ? std::optional<std::string>(readPassword()) : std::nullopt;
        const auto output = bench::runDriverCommand(parsed, password);
        if (output.listing) {
            bench::printWithEntries(std::cout, output.report, *output.listing);
        } else {
            print(output.report);
        }
        // The suite counts a run by its exit status: failed entries must not pass for a success.
        return bench::reportsFailure(output.report) ? 1 : 0;
    } catch (const bench::UsageError &error) {
        std::fprintf(stderr, "kestro-bench: %s\n%s", error.what(), bench::driverUsage);
        return 2;
    } catch (const ArchiveError &error) {
        print(bench::errorJson(error));
        return 1;
    }
}
