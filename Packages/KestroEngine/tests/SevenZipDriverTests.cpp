#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

#include "KestroCore/ArchiveError.h"
#include "KestroEngine/JobControl.h"
#include "KestroEngine/SevenZipArguments.h"
#include "KestroEngine/SevenZipDriver.h"
#include "KestroTesting/ScratchFolder.h"

namespace kestro {
namespace {

using testing::ScratchFolder;
namespace fs = std::filesystem;

const fs::path tool = "/usr/bin/7zz";
constexpr std::string_view password = "Pass phrase 42";

SevenZipLocator::Locator at(const fs::path &path) {
    return [path] { return SevenZipLocator::Result(path); };
}

ArchiveSource sourceOf(const fs::path &archive) { return ArchiveSource({Url::fileUrl(archive.string())}, {}); }

using testing::readFile;

fs::path written(const ScratchFolder &scratch, const std::string &relative, const std::string &contents) {
    scratch.write(relative, contents);
    return scratch / relative;
}

// Archives made by the tool itself from a small folder.
class SevenZipDriverTests : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::exists(tool)) {
            GTEST_SKIP() << "no " << tool;
        }
        scratch.write("input/docs/a.txt", "hello\n");
        scratch.write("input/star*name?.txt", "literal\n");
    }

    fs::path makeArchive(const std::string &name, const std::vector<std::string> &switches) {
        const auto archive = scratch.path() / name;
        std::string command = "cd '" + (scratch.path() / "input").string() + "' && " + tool.string() + " a -spd";
        for (const auto &option : switches) {
            command += " '" + option + "'";
        }
        command += " '" + archive.string() + "' -- docs 'star*name?.txt' >/dev/null";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return archive;
    }

    // A wrapper that records its arguments and the mode of the extraction lists' folder, then runs the tool.
    fs::path recordingTool() {
        const auto record = scratch.path() / "arguments.txt";
        const auto wrapper = written(scratch, "record-7zz",
                             "#!/bin/sh\n"
                             "printf '%s\\n' \"$@\" >> '" + record.string() + "'\n"
                             "for argument in \"$@\"; do case \"$argument\" in -i@*) "
                             "stat -c 'lists %a' \"$(dirname \"${argument#-i@}\")\" >> '" + record.string() +
                                 "';; esac; done\n"
                             "exec " + tool.string() + " \"$@\"\n");
        fs::permissions(wrapper, fs::perms::owner_all);
        return wrapper;
    }

    ScratchFolder scratch;
};

TEST_F(SevenZipDriverTests, EncryptedArchivesGetThePasswordOnStandardInputOnly) {
    const std::string secret(password);
    const std::vector<fs::path> archives{
        makeArchive("plain-names.7z", {"-p" + secret}),
        makeArchive("hidden-names.7z", {"-p" + secret, "-mhe=on"}),
        makeArchive("crypto.zip", {"-tzip", "-p" + secret}),
        makeArchive("aes.zip", {"-tzip", "-mem=AES256", "-p" + secret}),
    };
    SevenZipDriver driver(at(recordingTool()));
    for (const auto &archive : archives) {
        const auto source = sourceOf(archive);
        const auto listing = driver.list(source, secret);
        EXPECT_EQ(listing.entries.size(), 3U) << archive;

        EXPECT_EQ(driver.test(source, secret).exitCode, 0) << archive;
        const auto destination = scratch.path() / ("out-" + archive.filename().string());
        const auto extracted = driver.extract(source, destination, secret, std::nullopt, {}, std::nullopt);
        EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
        EXPECT_EQ(readFile(destination / "docs/a.txt"), "hello\n");

        EXPECT_EQ(driver.test(source, "wrong").exitCode, 2) << archive;
        const auto unlocked = driver.test(source, std::nullopt);
        EXPECT_EQ(unlocked.exitCode, 2) << archive;
        EXPECT_TRUE(unlocked.output.find("Enter password") == std::string::npos) << "the tool must never wait";
    }
    const auto arguments = readFile(scratch.path() / "arguments.txt");
    EXPECT_EQ(arguments.find(std::string(password)), std::string::npos);
    EXPECT_EQ(arguments.find("wrong"), std::string::npos);

    EXPECT_THROW(driver.test(sourceOf(archives[0]), "two\nlines"), ArchiveError);
}

TEST_F(SevenZipDriverTests, AddReadsItsPasswordFromStandardInput) {
    const auto listFile = written(scratch, "inputs.txt", "docs\n");
    const auto output = scratch.path() / "made.7z";
    const auto command = SevenZipArguments::create(output,
                                                   {.encryption = EncryptionMethod::aes256,
                                                    .encryptFileNames = true,
                                                    .password = std::string(password)},
                                                   listFile);
    SevenZipDriver driver(at(tool));
    EXPECT_EQ(driver.run(command, scratch.path() / "input", 60).exitCode, 0);
    EXPECT_THROW(driver.list(sourceOf(output), std::nullopt), ArchiveError);
    EXPECT_EQ(driver.list(sourceOf(output), std::string(password)).entries.size(), 2U);
}

TEST_F(SevenZipDriverTests, ListingFailuresAreClassified) {
    const auto archive = makeArchive("hidden.7z", {"-psecret", "-mhe=on"});
    SevenZipDriver driver(at(tool));
    const auto expectError = [&](const fs::path &path, const std::optional<std::string> &given) {
        try {
            driver.list(sourceOf(path), given);
        } catch (const ArchiveError &error) {
            return std::string(error.caseName());
        }
        return std::string("none");
    };
    EXPECT_EQ(expectError(archive, std::nullopt), "passwordRequired");
    EXPECT_EQ(expectError(archive, "wrong"), "wrongPassword");
    EXPECT_EQ(expectError(written(scratch, "not-an-archive.7z", "plain text"), std::nullopt), "unsupportedFormat");
}

TEST_F(SevenZipDriverTests, ExtractionListsAreLiteralPrivateAndRemoved) {
    const auto archive = makeArchive("lists.7z", {});
    SevenZipDriver driver(at(recordingTool()));
    const auto destination = scratch.path() / "out";
    const auto outcome = driver.extract(sourceOf(archive), destination, std::nullopt,
                                        std::vector<std::string>{"star*name?.txt", "docs/a.txt", "bad\nname"},
                                        {"docs/a.txt"}, 2);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    EXPECT_EQ(outcome.refusedNames, std::vector<std::string>{"bad\nname"});
    EXPECT_EQ(readFile(destination / "star*name?.txt"), "literal\n");
    EXPECT_FALSE(fs::exists(destination / "docs/a.txt"));
    EXPECT_NE(readFile(scratch.path() / "arguments.txt").find("lists 700"), std::string::npos);

    for (const auto &item : fs::directory_iterator(scratch.path())) {
        EXPECT_FALSE(item.path().filename().string().starts_with(".kestro-extract-lists-")) << item.path();
    }
}

TEST_F(SevenZipDriverTests, ListingLongerThanTheOutputLimitIsReadWhole) {
    constexpr int count = 20'000;
    const auto folder = scratch.path() / "many";
    fs::create_directories(folder);
    const std::string padding(120, 'n');
    for (int index = 0; index < count; ++index) {
        std::ofstream(folder / (std::to_string(index) + padding));
    }
    const auto archive = scratch.path() / "many.7z";
    const std::string command = tool.string() + " a -mx=0 '" + archive.string() + "' '" + folder.string() +
                                "' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);

    SevenZipDriver driver(at(tool));
    const auto listing = driver.list(sourceOf(archive), std::nullopt);
    EXPECT_EQ(listing.entries.size(), count + 1U);
    EXPECT_EQ(listing.entries.back().index, count);
}

TEST_F(SevenZipDriverTests, CancellingTheJobStopsTheTool) {
    const auto big = scratch.path() / "input/zeros.bin";
    fs::resize_file(written(scratch, "input/zeros.bin", ""), 8LL << 30);
    const auto listFile = written(scratch, "inputs.txt", big.string() + "\n");
    const auto command = SevenZipArguments::create(scratch.path() / "big.7z", {.level = CompressionLevel::ultra},
                                                   listFile);
    JobControl control;
    std::stop_source job;
    std::jthread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        job.request_stop();
    });
    SevenZipDriver driver(at(tool));
    const JobControl::Scope scope({&control, job.get_token()});
    try {
        driver.run(command, scratch.path(), 600);
        ADD_FAILURE() << "the run was not cancelled";
    } catch (const ArchiveError &error) {
        EXPECT_EQ(error, ArchiveError::cancelled());
    }
}

TEST(SevenZipDriverLocationTests, LocatesOnceAndRetriesAfterAFailure) {
    int calls = 0;
    bool present = false;
    SevenZipDriver driver([&]() -> SevenZipLocator::Result {
        ++calls;
        if (!present) {
            return SevenZipLocator::Failure{SevenZipLocator::HelperMissing{"/b/Contents/Helpers/7zz"}};
        }
        return fs::path("/usr/bin/7zz");
    });
    EXPECT_THROW(driver.helperURL(), ArchiveError);
    present = true;
    EXPECT_EQ(driver.helperURL(), fs::path("/usr/bin/7zz"));
    EXPECT_EQ(driver.helperURL(), fs::path("/usr/bin/7zz"));
    EXPECT_EQ(calls, 2);
}

} // namespace
} // namespace kestro
