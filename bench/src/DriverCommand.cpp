#include "DriverCommand.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include <unistd.h>

#include "JobBinding.h"
#include "ResultJson.h"
#include "KestroEngine/ArchiveSource.h"
#include "KestroEngine/JoinOperation.h"
#include "KestroEngine/ListOperation.h"
#include "KestroEngine/SevenZipDriver.h"
#include "KestroEngine/SevenZipLocator.h"
#include "KestroEngine/SplitOperation.h"

namespace kestro::bench {

namespace {

Url fileUrl(const std::string &path, bool isDirectory = false) {
    return Url::fileUrl(std::filesystem::absolute(path).lexically_normal().string(), isDirectory);
}

// Output conflicts go through the policy that asks, answered from the command line.
VolumeHooks volumeHooks(ConflictDecision answer) {
    return VolumeHooks{.progress = {}, .resolveOutputConflict = [answer](const Url &) { return answer; }};
}

nlohmann::json list(const DriverArguments &arguments, const std::optional<std::string> &password) {
    const auto source = ArchiveSource::forFile(fileUrl(arguments.operands[0]));
    const auto listing =
        ListOperation::run(source, password, std::nullopt, automaticNameEncodings, SevenZipDriver::shared());
    return listResultJson(listing);
}

nlohmann::json split(const DriverArguments &arguments, const std::optional<std::string> &) {
    const SplitPlan plan(fileUrl(arguments.operands[0]), parsePositiveCount(arguments.operands[1], "BYTES"),
                         fileUrl(arguments.operands[2], true), OutputConflictPolicy::ask);
    return jobResultJson(SplitOperation::run(plan, volumeHooks(arguments.conflict)));
}

nlohmann::json join(const DriverArguments &arguments, const std::optional<std::string> &) {
    const Url firstPart = fileUrl(arguments.operands[0]);
    // The joined file takes the name the operation would give it beside the parts, inside OUTDIR.
    const std::string joinedName = JoinPlan(firstPart, std::nullopt, OutputConflictPolicy::ask).outputURL.lastPathComponent();
    const Url output = fileUrl((std::filesystem::path(arguments.operands[1]) / joinedName).string());
    const JoinPlan plan(firstPart, output, OutputConflictPolicy::ask);
    return jobResultJson(JoinOperation::run(plan, volumeHooks(arguments.conflict)));
}

using Operation = std::function<nlohmann::json(const DriverArguments &, const std::optional<std::string> &)>;

const std::map<std::string, Operation, std::less<>> operations{
    {"list", list},
    {"split", split},
    {"join", join},
};

} // namespace

nlohmann::json runDriverCommand(const DriverArguments &arguments, const std::optional<std::string> &password) {
    const auto operation = operations.find(arguments.command);
    if (operation == operations.end()) {
        throw UsageError("the engine has no " + arguments.command + " operation in this build");
    }
    const JobBinding job;
    const auto started = std::chrono::steady_clock::now();
    nlohmann::json report = operation->second(arguments, password);
    report["operation"] = arguments.command;
    report["duration"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return report;
}

bool driverOffers(std::string_view command) {
    return operations.contains(command);
}

void pointEngineAtSystemSevenZip() {
    const auto key = std::string(SevenZipLocator::overrideEnvironmentKey);
    if (std::getenv(key.c_str()) != nullptr ||
        std::holds_alternative<std::filesystem::path>(SevenZipLocator::defaultLocator()())) {
        return;
    }
    const char *searchPath = std::getenv("PATH");
    std::string_view folders = searchPath ? searchPath : "/usr/bin";
    while (!folders.empty()) {
        const auto end = folders.find(':');
        const std::filesystem::path candidate = std::filesystem::path(folders.substr(0, end)) / "7zz";
        if (::access(candidate.c_str(), X_OK) == 0) {
            ::setenv(key.c_str(), candidate.c_str(), 0);
            return;
        }
        folders = end == std::string_view::npos ? std::string_view() : folders.substr(end + 1);
    }
}

} // namespace kestro::bench
