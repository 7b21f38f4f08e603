/*
 * Tests the rules that turn a set of inputs and CreateOptions into an output archive. The name
 * rules come first: baseName suggests a name, stripExtension trims it, and fileName and
 * fileNameSwitchingTo attach the extension of the chosen format. The plan test then checks how
 * such a name is joined with an output folder. The remaining tests cover when the options call for
 * 7-Zip, which items count as metadata or as already compressed, and which typed names are
 * accepted.
 */
#include "KestroCore/CreatePlanner.h"

#include <gtest/gtest.h>

#include "KestroTesting/ScopedEnvironment.h"

namespace kestro {
namespace {

using namespace std::string_view_literals;

TEST(CreatePlannerTest, BaseNameOfInputs) {
    struct Case {
        std::vector<Url> inputs;
        bool isDirectory;
        std::string expected;
    };
    // A single file loses its last extension, while a directory keeps its full name because a dot
    // there is part of the name. Spaces and tabs at the ends are trimmed. Two inputs in /w take
    // the folder's name, w. Where nothing is left, as with no input, a blank name or files
    // directly under the root, the result is Archive.
    const Case cases[] = {
        {{}, false, "Archive"},
        {{Url::fileUrl("/w/report.final.pdf")}, false, "report.final"},
        {{Url::fileUrl("/w/my.project", true)}, true, "my.project"},
        {{Url::fileUrl("/w/ Trip \t")}, false, "Trip"},
        {{Url::fileUrl("/w/a.txt"), Url::fileUrl("/w/b.txt")}, false, "w"},
        {{Url::fileUrl("/a.txt"), Url::fileUrl("/b.txt")}, false, "Archive"},
        {{Url::fileUrl("/w/ ")}, false, "Archive"},
    };
    for (const auto &[inputs, isDirectory, expected] : cases) {
        EXPECT_EQ(CreatePlanner::baseName(inputs, isDirectory), expected) << expected;
    }
}

TEST(CreatePlannerTest, StripExtensionFollowsTheNameRules) {
    struct Case {
        std::string_view name;
        bool onlyArchive;
        std::string_view expected;
    };
    // One extension at most is removed, so a.tar.gz becomes a.tar. A leading dot does not start an
    // extension and a trailing dot does not end one, so .bashrc and a. stay whole. With
    // onlyArchive set, notes.txt is kept and just archive extensions go, whatever their case.
    const Case cases[] = {
        {"a.tar.gz", false, "a.tar"},     {".bashrc", false, ".bashrc"},   {"a.", false, "a."},
        {"notes.txt", true, "notes.txt"}, {"notes.txt", false, "notes"},   {"lib.A", true, "lib"},
        {"disk.iso", true, "disk"},       {"pkg.tar.gz", true, "pkg.tar"}, {"part.z01", true, "part"},
    };
    for (const auto &[name, onlyArchive, expected] : cases) {
        EXPECT_EQ(CreatePlanner::stripExtension(name, onlyArchive), expected) << name << " " << onlyArchive;
    }
}

TEST(CreatePlannerTest, FileNameFromBase) {
    struct Case {
        std::string_view base;
        ArchiveFormat format;
        std::string_view expected;
    };
    // An archive extension is replaced, but another one is kept, so that notes.txt becomes
    // notes.txt.zip and still shows what was packed. The base .zip is all name and no extension,
    // hence .zip.zip.
    const Case cases[] = {
        {"photos.zip", ArchiveFormat::sevenZip, "photos.7z"},
        {"notes.txt", ArchiveFormat::zip, "notes.txt.zip"},
        {".zip", ArchiveFormat::zip, ".zip.zip"},
        {"", ArchiveFormat::sevenZip, "Archive.7z"},
        {"libfoo.a", ArchiveFormat::zip, "libfoo.zip"},
        {"Image.ISO", ArchiveFormat::zip, "Image.zip"},
    };
    for (const auto &[base, format, expected] : cases) {
        EXPECT_EQ(CreatePlanner::fileName(base, format), expected) << base;
    }
}

// Unlike fileName, switching leaves a name without an archive extension as it is: plain does not
// gain .7z.
TEST(CreatePlannerTest, FileNameSwitchingFormat) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Photos.ZIP", "Photos.7z"},
        {"notes.txt", "notes.txt"},
        {"backup.tar.gz", "backup.tar.7z"},
        {"plain", "plain"},
    };
    for (const auto &[name, expected] : cases) {
        EXPECT_EQ(CreatePlanner::fileNameSwitchingTo(name, ArchiveFormat::sevenZip), expected) << name;
    }
}

TEST(CreatePlannerTest, PlanPicksFolderAndName) {
    const CreateOptions zip{.format = ArchiveFormat::zip};
    const std::vector<Url> one{Url::fileUrl("/w/sub/report.pdf")};

    // With no output folder in the options, the archive is placed beside its input.
    const auto beside = CreatePlanner::plan(one, zip, false);
    EXPECT_EQ(beside.outputURL, Url::fileUrl("/w/sub/report.zip"));
    EXPECT_EQ(beside.fileName(), "report.zip");
    EXPECT_EQ(beside.outputDirectory(), Url::fileUrl("/w/sub", true));
    EXPECT_EQ(beside.inputs, one);
    EXPECT_EQ(beside.options, zip);

    auto typed = zip;
    typed.outputDirectory = Url::fileUrl("/out", true);
    // An empty name that is set differs from one left unset: it gives Archive.zip, not the
    // report.zip derived from the input.
    typed.fileName = "";
    EXPECT_EQ(CreatePlanner::plan(one, typed, false).outputURL, Url::fileUrl("/out/Archive.zip"));
    // A typed name that would reach into another folder is not taken; the default name stays in the folder.
    for (const char *hostile : {"../x", "sub/x", "/etc/x"}) {
        typed.fileName = hostile;
        EXPECT_EQ(CreatePlanner::plan(one, typed, false).outputURL, Url::fileUrl("/out/report.zip")) << hostile;
    }

    // Without inputs there is no folder to sit beside, so plan falls back to the home folder. HOME
    // is replaced to make the expected path the same on each machine, and the guard has to be a
    // named object so that it lasts until plan is called.
    const testing::ScopedEnvironment home(std::map<std::string, std::string>{{"HOME", "/home/ann"}});
    const CreateOptions sevenZip{.format = ArchiveFormat::sevenZip};
    EXPECT_EQ(CreatePlanner::plan({}, sevenZip, false).outputURL, Url::fileUrl("/home/ann/Archive.7z"));
}

TEST(CreatePlannerTest, NeedsSevenZip) {
    // Although many fields are set, a plain zip still does not need 7-Zip: zipCrypto, name
    // encryption, solid mode, threads and a default AdvancedCompression do not count on their own.
    // The variants below each change one field of this base, so each proves that its field is
    // enough.
    const CreateOptions plainZip{.format = ArchiveFormat::zip,
                                 .encryption = EncryptionMethod::zipCrypto,
                                 .encryptFileNames = true,
                                 .solid = SolidMode::on,
                                 .threads = 8,
                                 .advanced = AdvancedCompression{}};
    EXPECT_FALSE(plainZip.needsSevenZip());

    auto sevenZip = plainZip;
    sevenZip.format = ArchiveFormat::sevenZip;
    auto aes = plainZip;
    aes.encryption = EncryptionMethod::aes256;
    auto expert = plainZip;
    expert.advanced = AdvancedCompression{.level = 7};
    auto volumes = plainZip;
    volumes.volumeBytes = 1 << 20;
    for (const auto &options : {sevenZip, aes, expert, volumes}) {
        EXPECT_TRUE(options.needsSevenZip());
    }
}

TEST(CreatePlannerTest, ItemClassification) {
    // The prefix ._ matches even with nothing after it. The other names must match whole and in
    // exact case, which is why .ds_store and .Trashes2 are refused below.
    for (const auto name : {"._photo.jpg"sv, "._"sv, ".DS_Store"sv, "__MACOSX"sv, ".TemporaryItems"sv}) {
        EXPECT_TRUE(CreatePlanner::isMacOSMetadata(name)) << name;
    }
    for (const auto name : {".ds_store"sv, "DS_Store"sv, "_.x"sv, ".Trashes2"sv}) {
        EXPECT_FALSE(CreatePlanner::isMacOSMetadata(name)) << name;
    }
    // The extension is passed without its dot and matched regardless of case.
    EXPECT_TRUE(CreatePlanner::isPrecompressed("JPG"));
    EXPECT_FALSE(CreatePlanner::isPrecompressed("tar"));
    // The share is weighted by size, not by number of items: 300 / (300 + 100) = 0.75, which a
    // double holds exactly. An empty list gives 0.0, so the zero total is never divided by.
    EXPECT_EQ(CreatePlanner::precompressedShare({}), 0.0);
    EXPECT_EQ(CreatePlanner::precompressedShare({{"MP4", 300}, {"txt", 100}}), 0.75);
}

TEST(CreatePlannerTest, ValidOutputFileNames) {
    // The sv suffix keeps the full length of a\0b; as a plain C string it would end at the zero
    // byte and be tested as a. Names made of spaces or dots, and those holding a slash, colon or
    // zero byte, are refused.
    for (const auto name : {"   "sv, ""sv, ".."sv, " . "sv, "a/b"sv, "a:b"sv, "a\0b"sv}) {
        EXPECT_FALSE(CreatePlanner::isValidOutputFileName(name)) << name;
    }
    // These are allowed even though they look odd: outer spaces, a hidden name, a device name
    // reserved on Windows and a line break.
    for (const auto name : {" a "sv, ".hidden"sv, "CON"sv, "a\nb"sv}) {
        EXPECT_TRUE(CreatePlanner::isValidOutputFileName(name)) << name;
    }
}

} // namespace
} // namespace kestro
