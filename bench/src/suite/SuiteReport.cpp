/*
 * Reduces the recorded runs of each case to medians, judges the engine against the case's target,
 * and renders the results as a Markdown table and as JSON. Both outputs use the same medians and
 * the same verdict, so they agree. A median of zero seconds stands for "no successful run"
 * throughout, and it is checked before any division.
 */
#include "suite/SuiteReport.h"

#include <algorithm>
#include <fstream>
#include <thread>

#include <fmt/format.h>
#include <sys/utsname.h>

namespace kestro::bench {

namespace {

constexpr double bytesPerMebibyte = 1024.0 * 1024.0;

// Works on its own copy, so sorting leaves the caller's order alone. For 4, 1, 3 it gives 3; for
// 1, 2, 3, 4 it averages the middle two, which is 2.5 for doubles but 2 for integers.
template <class T> T median(std::vector<T> values) {
    if (values.empty()) {
        return T{};
    }
    std::sort(values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Returns the value part of a "key: value" line, so "MemTotal:   16384 kB" becomes "16384 kB". A
// matching line without a colon is returned whole; a file that is absent or has no match gives
// "unknown".
std::string firstLineWith(const std::string &file, std::string_view prefix) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with(prefix)) {
            const auto colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(line.find_first_not_of(" \t", colon + 1));
        }
    }
    return "unknown";
}

// The pointer refers into `samples` and is valid only as long as that is. It is null for a case
// without an engine contender.
const ContenderSamples *engineOf(const CaseSamples &samples) {
    const auto found = std::find_if(samples.contenders.begin(), samples.contenders.end(),
                                    [](const auto &contender) { return contender.isEngine; });
    return found == samples.contenders.end() ? nullptr : &*found;
}

// The peer the target compares with: the named one, or the fastest that succeeded.
const ContenderSamples *targetPeer(const CaseSamples &samples) {
    const ContenderSamples *chosen = nullptr;
    for (const auto &contender : samples.contenders) {
        if (contender.isEngine || contender.medianSeconds() <= 0) {
            continue;
        }
        // A named peer that is absent or never succeeded leaves the result null; no other tool
        // takes its place. Without a name, medians of 2.0, 1.5 and 0 s choose the 1.5 s tool, as
        // the zero was skipped above.
        if (samples.target->peer ? contender.name == *samples.target->peer
                                 : !chosen || contender.medianSeconds() < chosen->medianSeconds()) {
            chosen = &contender;
        }
    }
    return chosen;
}

// `met` stays empty when there was nothing to compare, which keeps "not measured" apart from
// "missed".
struct Verdict {
    std::string goal;
    std::string outcome;
    std::optional<bool> met;
};

// The case must have a target; both callers check that first, as it is dereferenced here and in
// targetPeer.
Verdict judge(const CaseSamples &samples) {
    const Target &target = *samples.target;
    Verdict verdict;
    verdict.goal = fmt::format("≤ {:.2f}× {}", target.maxRatio, target.peer.value_or("fastest peer"));
    if (target.maxPeakBytes) {
        verdict.goal +=
            fmt::format(", peak ≤ {:.0f} MiB", static_cast<double>(*target.maxPeakBytes) / bytesPerMebibyte);
    }
    const auto *engine = engineOf(samples);
    const auto *peer = targetPeer(samples);
    // The goal text is already set, so an unmeasured case still shows what was asked of it.
    if (!engine || engine->medianSeconds() <= 0 || !peer) {
        verdict.outcome = "not measured";
        return verdict;
    }
    // The divisor is above zero because targetPeer skips peers without a positive median. An
    // engine at 3 s against a peer at 2 s gives 1.50, which misses a limit of 1.05.
    const double ratio = engine->medianSeconds() / peer->medianSeconds();
    const bool fastEnough = ratio <= target.maxRatio;
    const bool smallEnough = !target.maxPeakBytes || engine->medianPeakBytes() <= *target.maxPeakBytes;
    // The unrounded ratio decides, so 1.054 misses a limit of 1.05 although it prints as 1.05. The
    // outcome shows only the ratio, even when memory is what failed.
    verdict.met = fastEnough && smallEnough;
    verdict.outcome = fmt::format("{} ({:.2f}× {})", *verdict.met ? "met" : "missed", ratio, peer->name);
    return verdict;
}

} // namespace

double ContenderSamples::medianSeconds() const {
    std::vector<double> seconds;
    for (const auto &run : runs) {
        // Failed runs are left out because one that stops early would pass for a fast one.
        if (run.succeeded()) {
            seconds.push_back(run.seconds);
        }
    }
    return median(seconds);
}

// With an even number of successful runs the average of the middle two drops any half byte.
std::int64_t ContenderSamples::medianPeakBytes() const {
    std::vector<std::int64_t> peaks;
    for (const auto &run : runs) {
        if (run.succeeded()) {
            peaks.push_back(run.peakBytes);
        }
    }
    return median(peaks);
}

int ContenderSamples::failedRuns() const {
    return static_cast<int>(std::count_if(runs.begin(), runs.end(), [](const auto &run) { return !run.succeeded(); }));
}

std::string machineDescription() {
    utsname system{};
    uname(&system);
    // Stays zero if the load cannot be read. The first number in the file is the one-minute
    // average, and the text says "at start", so this must be called before the cases run.
    double load = 0;
    std::ifstream("/proc/loadavg") >> load;
    const auto memoryKiB = firstLineWith("/proc/meminfo", "MemTotal");
    return fmt::format("{}, {} logical CPUs, {} memory, Linux {}, load average {:.2f} at start",
                       firstLineWith("/proc/cpuinfo", "model name"), std::thread::hardware_concurrency(), memoryKiB,
                       system.release, load);
}

std::string suiteTable(const std::vector<CaseSamples> &cases) {
    std::string table = "| case | tool | median s | peak MiB | kestro ÷ tool | failed runs | target |\n"
                        "| --- | --- | ---: | ---: | ---: | ---: | --- |\n";
    for (const auto &samples : cases) {
        const auto *engine = engineOf(samples);
        const double engineSeconds = engine ? engine->medianSeconds() : 0;
        bool first = true;
        for (const auto &contender : samples.contenders) {
            std::string ratio;
            // The cell stays empty on the engine's own row and when either side has no successful
            // run. Above 1 means that the engine was slower.
            if (engineSeconds > 0 && !contender.isEngine && contender.medianSeconds() > 0) {
                ratio = fmt::format("{:.2f}", engineSeconds / contender.medianSeconds());
            }
            std::string goal;
            // The verdict belongs to the case as a whole, so it appears once, on the engine's row.
            if (contender.isEngine && samples.target) {
                const auto verdict = judge(samples);
                goal = verdict.goal + ": " + verdict.outcome;
            }
            table += fmt::format("| {} | {} | {:.3f} | {:.1f} | {} | {} | {} |\n", first ? samples.name : "",
                                 contender.name, contender.medianSeconds(),
                                 static_cast<double>(contender.medianPeakBytes()) / bytesPerMebibyte, ratio,
                                 contender.failedRuns(), goal);
            first = false;
        }
    }
    return table;
}

// Unlike the table, this keeps each single run, failed ones with their exit status, so the medians
// can be worked out again.
nlohmann::json suiteJson(const std::vector<CaseSamples> &cases) {
    auto list = nlohmann::json::array();
    for (const auto &samples : cases) {
        const auto *engine = engineOf(samples);
        auto contenders = nlohmann::json::array();
        for (const auto &contender : samples.contenders) {
            auto runs = nlohmann::json::array();
            for (const auto &run : contender.runs) {
                runs.push_back({{"seconds", run.seconds}, {"peakBytes", run.peakBytes}, {"exitStatus", run.exitStatus}});
            }
            nlohmann::json item{{"tool", contender.name},
                                {"engine", contender.isEngine},
                                {"medianSeconds", contender.medianSeconds()},
                                {"medianPeakBytes", contender.medianPeakBytes()},
                                {"runs", std::move(runs)}};
            // Without two usable medians the key is left out rather than written as zero.
            if (engine && !contender.isEngine && engine->medianSeconds() > 0 && contender.medianSeconds() > 0) {
                item["engineRatio"] = engine->medianSeconds() / contender.medianSeconds();
            }
            contenders.push_back(std::move(item));
        }
        nlohmann::json item{{"case", samples.name}, {"contenders", std::move(contenders)}};
        if (samples.target) {
            const auto verdict = judge(samples);
            item["target"] = {{"goal", verdict.goal}, {"outcome", verdict.outcome}, {"met", verdict.met}};
        }
        list.push_back(std::move(item));
    }
    return list;
}

} // namespace kestro::bench
