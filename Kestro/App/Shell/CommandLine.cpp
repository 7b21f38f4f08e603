/*
 * Turns the program's arguments into an action and a launch. parse sorts them into options and
 * operands in one pass, then has LaunchArguments resolve the operands. Help, version and an
 * unknown option end the pass at once: later arguments are not looked at and no operand is
 * resolved.
 */
#include "App/Shell/CommandLine.h"

#include "Features/Settings/AboutInfo.h"

namespace kestro {

CommandLine CommandLine::parse(const std::vector<std::string> &arguments) {
    CommandLine line;
    std::vector<std::string> operands;
    bool optionsEnded = false;
    for (const auto &argument : arguments) {
        // An empty argument and a lone "-" are operands too, both being shorter than two
        // characters. In "-- --help" the second argument lands here because optionsEnded is set.
        if (optionsEnded || argument.size() < 2 || argument.front() != '-') {
            operands.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == backgroundOption) {
            line.launch.background = true;
        } else if (argument == "--help" || argument == "-h") {
            line.action = Action::showHelp;
            return line;
        } else if (argument == "--version") {
            line.action = Action::showVersion;
            return line;
        } else {
            line.action = Action::unknownOption;
            line.unknownOption = argument;
            return line;
        }
    }
    // LaunchArguments::parse returns a whole new launch with background false, so the flag found
    // among the options is carried across the assignment.
    const bool background = line.launch.background;
    line.launch = LaunchArguments::parse(operands);
    line.launch.background = background;
    // One unresolved path changes the action for the whole start, even when other operands gave
    // URLs.
    if (!line.launch.unresolved.empty()) {
        line.action = Action::unresolvablePath;
    }
    return line;
}

std::string CommandLine::usage() {
    return "Usage: kestro [--background] [--] [FILE | kestro:LINK]...\n"
           "Opens archives in windows, offers other files for compression and shows what kestro: links ask for.\n"
           "While the program runs, a new start hands its files and links to it and ends.\n"
           "\n"
           "  --background  start without showing a window\n"
           "  -h, --help    show this help and end\n"
           "  --version     show the version and end\n";
}

std::string CommandLine::version() {
    return "kestro " + AboutInfo::shortVersion() + " (build " + AboutInfo::buildNumber() + ")\n";
}

} // namespace kestro
