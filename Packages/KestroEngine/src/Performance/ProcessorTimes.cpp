#include "Performance/ProcessorTimes.h"

#include "Performance/KernelText.h"

#include <array>
#include <string_view>

namespace kestro {
namespace {

constexpr std::size_t maximumChildren = 256;

struct ProcessorTicks {
    std::uint64_t busy = 0;
    std::uint64_t idle = 0;
};

// "cpuN ..." as opposed to the total line "cpu ..." and the other counters.
bool isProcessorLine(std::string_view line) {
    return line.starts_with("cpu") && line.size() > 3 && line[3] >= '0' && line[3] <= '9';
}

// A line "cpuN user nice system idle iowait irq softirq ..."; none when it is malformed.
std::optional<ProcessorTicks> processorTicks(std::string_view line) {
    const auto fields = KernelText::fields(line);
    if (fields.size() < 8) {
        return std::nullopt;
    }
    std::array<std::uint64_t, 7> ticks{};
    for (std::size_t index = 0; index < ticks.size(); ++index) {
        const auto value = KernelText::unsignedNumber(fields[index + 1]);
        if (!value) {
            return std::nullopt;
        }
        ticks[index] = *value;
    }
    const auto [user, nice, system, idle, iowait, irq, softirq] = ticks;
    return ProcessorTicks{user + nice + system + irq + softirq, idle + iowait};
}

// User + system time of a "/proc/<pid>/stat" text, in clock ticks. The command name in parentheses may itself hold
// blanks and parentheses, so the fields are counted from the last closing one.
std::optional<std::uint64_t> processTicks(std::string_view stat) {
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string_view::npos) {
        return std::nullopt;
    }
    // After the name: state, ppid, pgrp, session, tty_nr, tpgid, flags, minflt, cminflt, majflt, cmajflt, utime, stime.
    constexpr std::size_t userField = 11;
    const auto fields = KernelText::fields(stat.substr(nameEnd + 1));
    if (fields.size() <= userField + 1) {
        return std::nullopt;
    }
    const auto user = KernelText::unsignedNumber(fields[userField]);
    const auto system = KernelText::unsignedNumber(fields[userField + 1]);
    if (!user || !system) {
        return std::nullopt;
    }
    return *user + *system;
}

// A process that is gone or unreadable adds nothing.
std::uint64_t processTicksAt(const SystemProbe &probe, const std::string &statPath) {
    const auto stat = probe.readFile(statPath);
    return stat ? processTicks(*stat).value_or(0) : 0;
}

// A child is listed under the thread that started it, so every thread's list is read.
std::vector<std::uint64_t> childProcessIds(const SystemProbe &probe) {
    std::vector<std::uint64_t> children;
    for (const std::string &thread : probe.folderNames("/proc/self/task")) {
        const std::string listed = probe.readFile("/proc/self/task/" + thread + "/children").value_or("");
        for (const std::string_view field : KernelText::fields(listed)) {
            const auto id = KernelText::unsignedNumber(field);
            if (id && *id > 0) {
                children.push_back(*id);
            }
            if (children.size() == maximumChildren) {
                return children;
            }
        }
    }
    return children;
}

double appSeconds(const SystemProbe &probe) {
    std::uint64_t ticks = processTicksAt(probe, "/proc/self/stat");
    for (const std::uint64_t child : childProcessIds(probe)) {
        ticks += processTicksAt(probe, "/proc/" + std::to_string(child) + "/stat");
    }
    // The kernel's user clock has run at 100 ticks per second on every platform for decades.
    const std::int64_t reported = probe.clockTicksPerSecond();
    const double ticksPerSecond = reported > 0 ? static_cast<double>(reported) : 100.0;
    return static_cast<double>(ticks) / ticksPerSecond;
}

} // namespace

std::optional<CPUTimeSnapshot> readProcessorTimes(const SystemProbe &probe, Date time) {
    const auto stat = probe.readFile("/proc/stat");
    if (!stat) {
        return std::nullopt;
    }
    CPUTimeSnapshot snapshot;
    std::string_view rest = *stat;
    while (!rest.empty()) {
        const std::size_t lineEnd = std::min(rest.find('\n'), rest.size());
        const std::string_view line = rest.substr(0, lineEnd);
        if (isProcessorLine(line)) {
            // Skipping a processor would shift every later one onto another's counters.
            const auto ticks = processorTicks(line);
            if (!ticks) {
                return std::nullopt;
            }
            snapshot.busyTicks.push_back(ticks->busy);
            snapshot.idleTicks.push_back(ticks->idle);
        }
        rest.remove_prefix(std::min(lineEnd + 1, rest.size()));
    }
    if (snapshot.busyTicks.empty()) {
        return std::nullopt;
    }
    snapshot.appSeconds = appSeconds(probe);
    snapshot.time = time;
    return snapshot;
}

} // namespace kestro
