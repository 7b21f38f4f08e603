/*
 * Prepares the process, then hands the arguments to the benchmark suite or to a single driver run.
 * The setup comes first because both paths rely on it, and the engine runs that the suite forks
 * inherit it.
 */
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "DriverCommand.h"
#include "DriverRun.h"
#include "JobBinding.h"
#include "StandardErrorLogSink.h"
#include "suite/Suite.h"
#include "KestroEngine/LibarchiveRuntime.h"

int main(int argc, char **argv) {
    using namespace kestro;
    LibarchiveRuntime::applyCharacterLocale();
    bench::JobBinding::blockCancelSignals();
    installLogSink(std::make_shared<bench::StandardErrorLogSink>());
    bench::pointEngineAtSystemSevenZip();

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // Bad suite options print the usage and give status 2.
    if (!arguments.empty() && arguments.front() == "suite") {
        try {
            return bench::runSuite(bench::SuiteOptions::parse({arguments.begin() + 1, arguments.end()}));
        } catch (const bench::UsageError &error) {
            std::fprintf(stderr, "kestro-bench: %s\n%s", error.what(), bench::driverUsage);
            return 2;
        }
    }
    return bench::runDriver(arguments);
}
