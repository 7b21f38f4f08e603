#pragma once

#include <string>
#include <vector>

#include "App/Shell/LaunchArguments.h"

namespace kestro {

// The program's command line: options first understood here, everything else (after "--" too) an operand of the
// launch. Only the program's own options are known; an unknown one is never taken for a file.
struct CommandLine {
    static constexpr const char *backgroundOption = "--background";

    enum class Action { run, showHelp, showVersion, unknownOption, unresolvablePath };
    // The status of a start that was given an unknown option or a path it cannot resolve (EX_USAGE).
    static constexpr int usageErrorStatus = 64;

    Action action = Action::run;
    LaunchArguments launch;
    // The first option that was not understood.
    std::string unknownOption;

    // The arguments without the program's own name.
    static CommandLine parse(const std::vector<std::string> &arguments);
    static std::string usage();
    static std::string version();
};

} // namespace kestro
