/*
 * Runs the whole benchmark: it reads the options, prepares the corpus, measures each case in
 * rounds and reports the results as a table on standard output and as JSON in a file. Progress and
 * errors go to standard error, which keeps the table separate. Runs follow one another and never
 * overlap, so contenders do not compete for the machine. This process must hold a single thread
 * whenever an engine run starts, because that run is a fork.
 */
#include "suite/Suite.h"

#include <fstream>
#include <iostream>
#include <thread>

#include <fmt/format.h>

#include "DriverArguments.h"
#include "DriverCommand.h"
#include "DriverRun.h"
#include "suite/Corpus.h"
#include "suite/SuiteCases.h"
#include "suite/SuiteReport.h"

namespace kestro::bench {

namespace {

namespace fs = std::filesystem;

double parseScale(const std::string &text) {
    try {
        std::size_t used = 0;
        const double scale = std::stod(text, &used);
        // `stod` stops at the first character it cannot use, so "0.5x" reads as 0.5 with 3 of 4
        // characters used and is refused. Text with no number throws, and ends in the same usage
        // error.
        if (used == text.size() && scale > 0 && scale <= 1) {
            return scale;
        }
    } catch (const std::exception &) {
    }
    throw UsageError("--scale takes a number above 0 and at most 1, not \"" + text + "\"");
}

// Gives an empty string when the file is missing or empty.
std::string firstLine(const fs::path &file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
}

// Leaves out the engine where this build lacks the operation, so that the peers are still measured.
std::vector<Contender> availableContenders(std::vector<Contender> contenders) {
    std::erase_if(contenders, [](const Contender &contender) {
        // The engine's second argument names the operation, so an engine command needs at least
        // two.
        return contender.isEngine && !driverOffers(contender.command.arguments.at(1));
    });
    return contenders;
}

// The engine runs in a fork of the suite, as a job runs in the program that is already running; a peer is
// started as its users start it.
Measurement measureOnce(const Contender &contender) {
    if (!contender.isEngine) {
        return runMeasured(contender.command);
    }
    // The span only refers to the contender's arguments, which outlive the run because the call
    // waits for the child. Dropping the first one, the program, leaves what `main` would pass on.
    const std::span<const std::string> driverArguments(contender.command.arguments);
    return runMeasuredInFork(contender.command, [driverArguments] { return runDriver(driverArguments.subspan(1)); });
}

// Runs every contender once per round, the starting contender rotating from round to round, so that a slow
// moment of the machine does not fall on one contender only.
CaseSamples measure(const BenchmarkCase &benchmark, int runs) {
    CaseSamples samples{benchmark.name, benchmark.target, {}};
    const auto contenders = availableContenders(benchmark.contenders);
    // Samples are added in the order of the filtered contenders, so one index serves both lists
    // below.
    for (const auto &contender : contenders) {
        samples.contenders.push_back({contender.name, contender.isEngine, {}});
    }
    for (int round = 0; round < runs; ++round) {
        for (std::size_t step = 0; step < contenders.size(); ++step) {
            // With three contenders, round 0 runs 0, 1, 2 and round 1 runs 1, 2, 0.
            const auto index = (step + static_cast<std::size_t>(round)) % contenders.size();
            const auto &contender = contenders[index];
            // Done before the measurement starts, so its cost is in no contender's time.
            benchmark.reset();
            const auto measurement = measureOnce(contender);
            // Failed runs are kept too, with their exit status, so the report can tell them apart.
            samples.contenders[index].runs.push_back(measurement);
            std::cerr << fmt::format("{} / {} run {}: {:.3f} s, {:.1f} MiB{}\n", benchmark.name, contender.name,
                                     round + 1, measurement.seconds,
                                     static_cast<double>(measurement.peakBytes) / (1024.0 * 1024.0),
                                     measurement.succeeded()
                                         ? std::string()
                                         : fmt::format(", FAILED with status {}: {}", measurement.exitStatus,
                                                       firstLine(contender.command.standardError)));
        }
    }
    // Leaves the starting state behind, not the output of the last run.
    benchmark.reset();
    return samples;
}

} // namespace

SuiteOptions SuiteOptions::parse(std::span<const std::string> arguments) {
    SuiteOptions options;
    // Options come in pairs of name and value, and the index moves past both. A repeated option
    // takes its last value.
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string &option = arguments[index];
        if (index + 1 >= arguments.size()) {
            throw UsageError(option + " needs a value");
        }
        const std::string &value = arguments[++index];
        if (option == "--scale") {
            options.scale = parseScale(value);
        } else if (option == "--runs") {
            // The limit is applied in 64 bits before narrowing, so a huge count cannot overflow
            // the int: 5000 runs become 100.
            options.runs = static_cast<int>(std::min<std::int64_t>(parsePositiveCount(value, option), 100));
        } else if (option == "--seed") {
            options.seed = static_cast<std::uint64_t>(parsePositiveCount(value, option));
        } else if (option == "--threads") {
            options.threads = static_cast<int>(std::min<std::int64_t>(parsePositiveCount(value, option), 1024));
        } else if (option == "--scratch") {
            options.scratch = value;
        } else if (option == "--json") {
            options.jsonOutput = value;
        } else {
            throw UsageError("unknown option " + option + " for suite");
        }
    }
    if (options.scratch.empty()) {
        options.scratch = "kestro-bench-scratch";
    }
    // Commands run in folders of their own, where a relative path would lead elsewhere. This comes
    // before the JSON default, which builds on it.
    options.scratch = fs::absolute(options.scratch);
    if (options.jsonOutput.empty()) {
        options.jsonOutput = options.scratch / "results.json";
    }
    if (options.threads == 0) {
        // `hardware_concurrency` may return 0 when the number is unknown, hence the minimum of 1.
        options.threads = static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
    }
    return options;
}

int runSuite(const SuiteOptions &options) {
    try {
        const auto corpus = Corpus::prepare(options.scratch, options.scale, options.seed, options.threads);
        const fs::path workFolder = options.scratch / "work";
        fs::create_directories(workFolder);
        // The link leads to the running executable, so the engine measured is this same build.
        const fs::path engine = fs::read_symlink("/proc/self/exe");

        const std::string machine = machineDescription();
        std::vector<CaseSamples> results;
        // Each case finishes all its rounds before the next begins; the table is printed only
        // after the last.
        for (const auto &benchmark : suiteCases(corpus, engine, workFolder, options.threads)) {
            results.push_back(measure(benchmark, options.runs));
        }

        const std::string heading =
            fmt::format("Scale {}, {} runs per tool (medians), {} encoder threads, seed {}.\nMachine: {}.\n",
                        options.scale, options.runs, options.threads, options.seed, machine);
        std::cout << heading << '\n' << suiteTable(results);

        const nlohmann::json report{{"scale", options.scale},   {"runs", options.runs},
                                    {"threads", options.threads}, {"seed", options.seed},
                                    {"machine", machine},         {"cases", suiteJson(results)}};
        std::ofstream(options.jsonOutput) << report.dump(2) << '\n';
        std::cerr << "JSON written to " << options.jsonOutput << '\n';
        return 0;
    } catch (const std::exception &error) {
        // Any failure on the way, such as in making the corpus, ends the suite with status 1 and
        // no JSON report. A contender's failed run does not come here, since it is recorded as a
        // sample.
        std::cerr << "kestro-bench suite: " << error.what() << '\n';
        return 1;
    }
}

} // namespace kestro::bench
