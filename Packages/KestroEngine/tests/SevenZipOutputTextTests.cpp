/*
 * Feeds one transcript of the command-line tool through sevenZipOutput::loggedText and checks the
 * result from two sides: the private names must be gone, and the tool's own words must still
 * stand. The transcript puts names after headings, between and after colons, at the start of a
 * line and alone on a line, so one run covers these places. Where a token is expected, the test
 * builds it with Log::fileToken from the name as the transcript spells it.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KestroSupport/Log.h"
#include "SevenZip/SevenZipOutputText.h"

namespace kestro {
namespace {

// What the tool says of an archive it extracts, tests or cannot open, its names among its own words.
const std::string toolOutput = "7-Zip (z) 26.02 (x64) : Copyright (c) 1999-2026 Igor Pavlov : 2026-06-25\n"
                               "  0M Scan /home/ann/\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b"
                               "                    \b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b\b"
                               "1 file, 450 bytes (1 KiB)\n"
                               "Extracting archive: /home/ann/Private Plans.zip\n"
                               "--\n"
                               "Path = /home/ann/Private Plans.zip\n"
                               "Type = zip\n"
                               "Physical Size = 450\n"
                               "\n"
                               "- plans/salary.txt\n"
                               "ERROR: Wrong password : plans/salary.txt\n"
                               "ERROR: Unknown reparse stream : errno=2 : No such file or directory : plans/to-boss\n"
                               "ERROR: /home/ann/Private Plans.zip\n"
                               "/home/ann/Private Plans.zip\n"
                               "Open ERROR: Cannot open the file as [zip] archive\n"
                               "WARNINGS for files:\n"
                               "\n"
                               "plans/draft.txt : Permission denied\n"
                               "----------------\n"
                               "Sub items Errors: 2\n";

// The log keeps what the tool said and which item it said it of, each item by its token only.
TEST(SevenZipOutputText, TheLoggedOutputKeepsTheToolsWordsAndNamesItemsByTokensOnly) {
    // The second argument is the archive's bare name, while the transcript gives its full path.
    // The token expected after "Extracting archive: " is that of the whole path, so a token for
    // the last component alone would fail below.
    const std::string logged = sevenZipOutput::loggedText(toolOutput, "Private Plans.zip");

    // Fragments are searched for rather than whole paths, so a name that is only partly replaced
    // fails as well.
    for (const std::string name : {"Private Plans", "salary", "to-boss", "draft", "/home/ann"}) {
        EXPECT_EQ(logged.find(name), std::string::npos) << name << " in\n" << logged;
    }
    // The vector type is spelled out because the list mixes literals with std::string sums, from
    // which a bare braced list could not deduce one element type.
    for (const std::string &words : std::vector<std::string>{
             "1 file, 450 bytes (1 KiB)", "Type = zip", "Physical Size = 450",
             "ERROR: Wrong password : " + Log::fileToken("plans/salary.txt"),
             "ERROR: Unknown reparse stream : ", "Open ERROR: Cannot open the file as [zip] archive",
             "Extracting archive: " + Log::fileToken("/home/ann/Private Plans.zip"),
             Log::fileToken("plans/draft.txt") + " : Permission denied", "Sub items Errors: 2"}) {
        EXPECT_NE(logged.find(words), std::string::npos) << words << " not in\n" << logged;
    }
}

} // namespace
} // namespace kestro
