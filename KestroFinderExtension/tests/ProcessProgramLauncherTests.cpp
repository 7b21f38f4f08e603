/*
 * Starts real shell scripts through ProcessProgramLauncher and judges them by the files they
 * leave, because open() returns only an error code. Each script writes under a temporary name and
 * then renames the file, and the test polls for the final name, so it never reads half a record. A
 * program that cannot be started needs no polling, as open() reports it directly.
 */
#include "KestroFinderExtension/ProcessProgramLauncher.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "KestroTesting/Eventually.h"
#include "KestroTesting/ScopedEnvironment.h"
#include "KestroTesting/ScratchFolder.h"

namespace kestro {
namespace {

using kestro::testing::eventually;
using kestro::testing::ScopedEnvironment;
using kestro::testing::ScratchFolder;

// What the started program saw, one "name=value" line each: its environment, its arguments, its standard streams
// and its session.
std::map<std::string, std::string> readRecord(const std::filesystem::path &record) {
    // The started program runs detached from the caller and moves the record into place once it is written.
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(record); }));
    // Stays empty if the record never appeared, which the caller checks before it looks up names.
    std::map<std::string, std::string> values;
    std::ifstream stream(record);
    for (std::string line; std::getline(stream, line);) {
        // Splits at the first equals sign, so a value may contain more of them. Lines without one,
        // such as the rest of a multi-line variable, are skipped.
        if (const auto equals = line.find('='); equals != std::string::npos) {
            // emplace keeps the first value seen for a name, and the script prints the environment
            // before its own lines.
            values.emplace(line.substr(0, equals), line.substr(equals + 1));
        }
    }
    return values;
}

TEST(ProcessProgramLauncherTest, StartsTheProgramWithTheUsersEnvironmentInASessionOfItsOwn) {
    ScratchFolder scratch;
    const auto program = scratch / "kestro";
    const auto record = scratch / "record";
    // The streams are looked up before the braces, inside which descriptor 1 is already the
    // record. `$$` remains the script's own pid within `$(...)`, where the descriptors of the
    // subshell would show a pipe. Field 6 of /proc/PID/stat is the session; cutting at spaces
    // works because the program name in field 2 has none.
    scratch.write("kestro",
                  "#!/bin/sh\n"
                  "out=$(readlink /proc/$$/fd/1); err=$(readlink /proc/$$/fd/2)\n"
                  "{ env; echo \"argument=$1\"; echo \"arguments=$#\"; echo \"stdout=$out\"; echo \"stderr=$err\";\n"
                  "  echo \"pid=$$\"; echo \"session=$(cut -d' ' -f6 /proc/$$/stat)\";\n"
                  "} > '" +
                      record.string() + ".part' && mv '" + record.string() + ".part' '" + record.string() + "'\n");
    // Without the execute permission open() would report the program as not there, as the last
    // test shows.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    // What a desktop gives the file manager: locale, translations, Qt's theme and scale, and the click's token.
    const std::map<std::string, std::string> desktop{
        {"LANG", "de_DE.UTF-8"},
        {"LANGUAGE", "de:fr"},
        {"LC_TIME", "en_GB.UTF-8"},
        {"QT_SCALE_FACTOR", "2"},
        {"QT_QPA_PLATFORMTHEME", "gtk3"},
        {"XDG_ACTIVATION_TOKEN", "token-42"},
        {"DESKTOP_STARTUP_ID", "startup-42"},
    };
    // Must be in place before open(), since a process receives its environment when it starts.
    const ScopedEnvironment environment(desktop);

    const Url link = *Url::parse("kestro://request?id=ACDE4800-0000-4000-8000-000000000001");
    ASSERT_FALSE(ProcessProgramLauncher(program).open(link));

    const auto seen = readRecord(record);
    ASSERT_FALSE(seen.empty()) << "the program did not start";
    for (const auto &[name, value] : desktop) {
        // The fallback text makes a lost variable fail with its name, where at() would throw and
        // end the test.
        EXPECT_EQ(seen.contains(name) ? seen.at(name) : "(unset)", value) << name;
    }
    EXPECT_EQ(seen.at("argument"), link.absoluteString());
    EXPECT_EQ(seen.at("arguments"), "1");
    EXPECT_EQ(seen.at("stdout"), "/dev/null");
    EXPECT_EQ(seen.at("stderr"), "/dev/null");
    // A session's id is the pid of the process that created it, so equal numbers mean the program
    // leads its own session and has not stayed in the caller's.
    EXPECT_EQ(seen.at("session"), seen.at("pid"));
}

TEST(ProcessProgramLauncherTest, StartsTheProgramWithTheLinkAsItsOnlyArgument) {
    ScratchFolder scratch;
    const auto seen = scratch / "seen";
    // The link carries characters a shell would act on; the program must receive it verbatim.
    scratch.write("kestro", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" + seen.string() + ".tmp' && mv '" +
                                seen.string() + ".tmp' '" + seen.string() + "'\n");
    std::filesystem::permissions(scratch / "kestro", std::filesystem::perms::owner_all);
    const Url link = *Url::parse("kestro://request?id=A;touch%20x&b=$(id)");

    ProcessProgramLauncher launcher(scratch / "kestro");
    ASSERT_FALSE(launcher.open(link));
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(seen); }));
    std::string contents;
    std::getline(std::ifstream(seen), contents);
    // The 1 before the bar is the argument count, which rules out a link split in two or an extra
    // argument.
    EXPECT_EQ(contents, "1|" + link.absoluteString());
}

TEST(ProcessProgramLauncherTest, ReportsAProgramThatIsNotThere) {
    ScratchFolder scratch;
    scratch.write("not-executable", "#!/bin/sh\n");
    // Absent, present but not executable, and an empty path must all give the same error. The
    // system's own answer for the second would be "permission denied".
    for (const auto &program : {scratch / "missing", scratch / "not-executable", std::filesystem::path()}) {
        EXPECT_EQ(ProcessProgramLauncher(program).open(*Url::parse("kestro://request?id=A")),
                  std::errc::no_such_file_or_directory)
            << program;
    }
}

} // namespace
} // namespace kestro
