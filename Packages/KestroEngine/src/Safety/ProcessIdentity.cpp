#include "KestroEngine/ProcessIdentity.h"

#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "Performance/KernelText.h"

namespace kestro {

ProcessIdentity ProcessIdentity::current() {
    // The running process always has its own stat file.
    return of(::getpid()).value_or(ProcessIdentity{::getpid(), 0});
}

std::optional<ProcessIdentity> ProcessIdentity::of(pid_t pid) {
    if (pid <= 0) {
        return std::nullopt;
    }
    std::ifstream stream("/proc/" + std::to_string(pid) + "/stat", std::ios::binary);
    const std::string stat((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    // The command name in parentheses may itself hold blanks and parentheses, so the fields are counted from the
    // last closing one: state first, the start time twentieth.
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos) {
        return std::nullopt;
    }
    constexpr std::size_t startTimeField = 19;
    const auto fields = KernelText::fields(std::string_view(stat).substr(nameEnd + 1));
    if (fields.size() <= startTimeField || fields[0] == "Z" || fields[0] == "X") {
        return std::nullopt;
    }
    const auto startTime = KernelText::unsignedNumber(fields[startTimeField]);
    if (!startTime) {
        return std::nullopt;
    }
    return ProcessIdentity{pid, *startTime};
}

} // namespace kestro
