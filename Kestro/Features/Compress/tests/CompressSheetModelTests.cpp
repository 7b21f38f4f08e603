/*
 * Checks the compress sheet's model on its own, with no widgets: a test builds a model through
 * modelFor, calls setters in the order a user might, and reads back the getters, canSubmit or
 * makeOptions. The setters act on shared state, so order matters: a format change can rename the
 * archive and clear choices, and a level change overwrites the explicit level. The paths are
 * mostly made up, except in the last test, which writes real files because loadInventory measures
 * them. That test also needs a running event loop, since the result arrives through a signal.
 */
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "Features/Compress/CompressSheetModel.h"
#include "KestroCore/L10n.h"
#include "KestroCore/VolumeSize.h"
#include "KestroTesting/ScratchFolder.h"

namespace kestro {
namespace {

// Turns plain paths into file URLs and builds a model with default settings unless told otherwise.
// The caller states whether the single input is a directory, so a test can treat a path that does
// not exist as a folder.
std::unique_ptr<CompressSheetModel> modelFor(std::vector<std::string> paths, AppSettings settings = {},
                                             bool singleInputIsDirectory = false, IgnoreRules rules = {}) {
    std::vector<Url> inputs;
    for (const auto &path : paths) {
        inputs.push_back(Url::fileUrl(path));
    }
    return std::make_unique<CompressSheetModel>(inputs, settings, rules, singleInputIsDirectory);
}

TEST(CompressSheetModel, NamesTheArchiveAfterTheInputs) {
    struct Case {
        std::vector<std::string> inputs;
        bool isDirectory;
        std::string name;
    };
    // A single file loses its extension, with ".tar.gz" counted as one, so data.tar.gz gives
    // data.zip while report.final.pdf loses just ".pdf". A folder keeps its dots. Several inputs
    // take the name of the folder that holds them.
    const Case cases[] = {
        {{"/home/me/Photos"}, true, "Photos.zip"},
        {{"/home/me/data.tar.gz"}, false, "data.zip"},
        {{"/home/me/report.final.pdf"}, false, "report.final.zip"},
        {{"/home/me/Projects/a", "/home/me/Projects/b"}, false, "Projects.zip"},
        {{"/home/me/holiday.photos"}, true, "holiday.photos.zip"},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(modelFor(testCase.inputs, {}, testCase.isDirectory)->fileName(), testCase.name);
    }
    EXPECT_EQ(modelFor({"/a/b", "/a/c"})->title(), L10n::format("compress.title.count %lld", {std::int64_t{2}}));
    EXPECT_EQ(modelFor({"/a/Photos"})->title(), L10n::format("compress.title.single %@", {std::string("Photos")}));
}

TEST(CompressSheetModel, AFormatChangeRenamesUntypedNamesAndDropsWhatTheFormatCannotTake) {
    auto model = modelFor({"/home/me/Photos"}, {}, true);
    // Both choices fit zip but not 7z. The switch moves the encryption to AES-256 instead of
    // turning it off, and clears the algorithm to no explicit choice.
    model->setEncryption(EncryptionMethod::zipCrypto);
    model->setAlgorithm(CompressionAlgorithm::deflate);
    model->setFormat(ArchiveFormat::sevenZip);
    EXPECT_EQ(model->fileName(), "Photos.7z");
    EXPECT_EQ(model->encryption(), EncryptionMethod::aes256);
    EXPECT_EQ(model->algorithm(), std::nullopt);
    // PPMd survives the switch because both formats take it.
    model->setAlgorithm(CompressionAlgorithm::ppmd);
    model->setFormat(ArchiveFormat::zip);
    EXPECT_EQ(model->encryption(), EncryptionMethod::aes256);
    EXPECT_EQ(model->algorithm(), CompressionAlgorithm::ppmd);
    // The algorithm setter does not check the format: LZMA2 stays as set under zip, and it takes a
    // round trip through 7z to clear it.
    model->setAlgorithm(CompressionAlgorithm::lzma2);
    EXPECT_EQ(model->algorithm(), CompressionAlgorithm::lzma2);
    model->setFormat(ArchiveFormat::sevenZip);
    model->setFormat(ArchiveFormat::zip);
    EXPECT_EQ(model->algorithm(), std::nullopt);

    // A typed name is left alone by later format changes, even when its ".zip" no longer matches
    // the format.
    model->setFileName("Holiday.zip");
    model->setFormat(ArchiveFormat::sevenZip);
    EXPECT_EQ(model->fileName(), "Holiday.zip");
    EXPECT_TRUE(model->userEditedName());
}

TEST(CompressSheetModel, ALevelChangeResetsTheExplicitLevel) {
    auto model = modelFor({"/a"});
    EXPECT_EQ(model->explicitLevel(), 5);
    model->setLevel(CompressionLevel::ultra);
    EXPECT_EQ(model->explicitLevel(), 9);
    // The 7 set by hand does not outlive the next level change: fast puts its own 3 in place.
    model->setExplicitLevel(7);
    model->setLevel(CompressionLevel::fast);
    EXPECT_EQ(model->explicitLevel(), 3);
    EXPECT_EQ(model->level(), CompressionLevel::fast);
}

TEST(CompressSheetModel, FocusOpensTheSheetOnItsSection) {
    struct Case {
        CompressSheetFocus focus;
        std::optional<std::int64_t> preset;
        std::string text;
        EncryptionMethod encryption;
    };
    // A volume focus without a size picks the 1 GiB preset and leaves the text empty. A given size
    // goes into the text in the largest unit that fits exactly: 700 MiB becomes "700M", while
    // 12345 is no whole number of KiB and stays in plain bytes.
    const Case cases[] = {
        {CompressSheetFocus::volumes(std::nullopt), VolumeSize::gibibyte, "", EncryptionMethod::none},
        {CompressSheetFocus::volumes(700 * VolumeSize::mebibyte), std::nullopt, "700M", EncryptionMethod::none},
        {CompressSheetFocus::volumes(12345), std::nullopt, "12345", EncryptionMethod::none},
        {CompressSheetFocus::encryption(), std::nullopt, "", EncryptionMethod::aes256},
        {CompressSheetFocus::advanced(), std::nullopt, "", EncryptionMethod::none},
    };
    for (const auto &testCase : cases) {
        auto model = modelFor({"/a"});
        model->apply(testCase.focus);
        EXPECT_EQ(model->focus(), testCase.focus);
        EXPECT_EQ(model->volumePreset(), testCase.preset);
        EXPECT_EQ(model->volumeCustomText(), testCase.text);
        EXPECT_EQ(model->encryption(), testCase.encryption);
    }
    auto chosen = modelFor({"/a"});
    // The encryption focus turns on AES-256 where nothing was chosen, but must not replace a
    // method already picked.
    chosen->setEncryption(EncryptionMethod::zipCrypto);
    chosen->apply(CompressSheetFocus::encryption());
    EXPECT_EQ(chosen->encryption(), EncryptionMethod::zipCrypto);
    // A typed size below the minimum blocks the sheet until it is changed.
    chosen->apply(CompressSheetFocus::volumes(12345));
    EXPECT_FALSE(chosen->isVolumeValid());
}

TEST(CompressSheetModel, SubmitsOnlyUsableInput) {
    auto model = modelFor({"/a"});
    EXPECT_TRUE(model->canSubmit());
    struct Step {
        std::function<void(CompressSheetModel &)> change;
        bool canSubmit;
    };
    // The steps build on each other, so their order matters: the name is made valid again before
    // the password steps, or those would fail for the wrong reason. With 1.5g volumes set, 247
    // letters plus ".zip" and ".001" make exactly 255 bytes, and 248 go over. The confirmation "x
    // " fails against "x" because spaces count.
    const Step steps[] = {
        {[](auto &m) { m.setFileName("a/b"); }, false},
        {[](auto &m) { m.setFileName("a.zip"); }, true},
        {[](auto &m) { m.setVolumeCustomText("   "); }, false},
        {[](auto &m) { m.setVolumeCustomText("1.5g"); }, true},
        // A file name takes 255 bytes, the extension and a volume's ".001" included.
        {[](auto &m) { m.setFileName(std::string(247, 'a')); }, true},
        {[](auto &m) { m.setFileName(std::string(248, 'a')); }, false},
        {[](auto &m) { m.setFileName("a.zip"); }, true},
        {[](auto &m) { m.setEncryption(EncryptionMethod::aes256); }, false},
        {[](auto &m) { m.setPassword("x"); }, false},
        {[](auto &m) { m.setConfirmPassword("x "); }, false},
        {[](auto &m) { m.setConfirmPassword("x"); }, true},
        {[](auto &m) { m.setSaveTarget(CompressSheetModel::SaveTarget::custom); }, false},
        {[](auto &m) { m.folderChosen(Url::fileUrl("/tmp", true)); }, true},
    };
    for (const auto &step : steps) {
        step.change(*model);
        EXPECT_EQ(model->canSubmit(), step.canSubmit);
    }
    // The size typed in the fourth step is still in force: 1.5 x 1024 x 1024 x 1024 = 1610612736.
    EXPECT_EQ(model->volumeBytes(), 1610612736);
}

TEST(CompressSheetModel, RuleLinesAddAndRemoveByIndex) {
    auto model = modelFor({"/a"}, {}, false, IgnoreRules{1, true, {"*.bak", "tmp/"}});
    // Index 5 is past the two lines, so the call changes nothing.
    model->removeCustomRule(5);
    EXPECT_EQ(model->customRules().size(), 2U);
    // The new line is empty and goes last, so removing index 1 takes out "tmp/" and leaves "*.bak"
    // and "".
    model->addCustomRule();
    model->removeCustomRule(1);
    EXPECT_EQ(model->customRules(), (std::vector<std::string>{"*.bak", ""}));
    EXPECT_EQ(model->makeOptions().excludePatterns, (IgnoreRules{1, true, {"*.bak", ""}}.patterns()));
}

TEST(CompressSheetModel, OptionsCarryOnlyWhatTheFormatTakes) {
    auto zip = modelFor({"/a"});
    zip->setLevel(CompressionLevel::fast);
    // Zip accepts these solid settings in the model, but makeOptions leaves them out. The level
    // alone does not create advanced options either.
    zip->setSolidBlockBytes(std::int64_t{1} << 26);
    zip->setSolid(SolidMode::off);
    zip->setEncryption(EncryptionMethod::aes256);
    zip->setPassword("pw");
    zip->setConfirmPassword("pw");
    CreateOptions options = zip->makeOptions();
    EXPECT_EQ(options.advanced, std::nullopt);
    EXPECT_EQ(options.solid, SolidMode::automatic);
    EXPECT_FALSE(options.encryptFileNames);
    EXPECT_EQ(options.password, "pw");
    EXPECT_EQ(options.fileName, "a.zip");
    zip->setExplicitLevel(4);
    EXPECT_EQ(zip->makeOptions().advanced, (AdvancedCompression{.level = 4}));

    auto sevenZip = modelFor({"/a"});
    sevenZip->setFormat(ArchiveFormat::sevenZip);
    sevenZip->setEncryption(EncryptionMethod::aes256);
    sevenZip->setPassword("pw");
    sevenZip->setSolidBlockBytes(std::int64_t{1} << 26);
    // An explicit thread count travels inside the advanced options, and the top-level threads
    // field stays empty.
    sevenZip->setThreads(4);
    options = sevenZip->makeOptions();
    EXPECT_TRUE(options.encryptFileNames);
    EXPECT_EQ(options.threads, std::nullopt);
    EXPECT_EQ(options.advanced, (AdvancedCompression{.solidBlockBytes = std::int64_t{1} << 26, .threads = 4}));

    auto plain = modelFor({"/a"});
    // Encryption without a password is exported as none. File name encryption then keeps its true
    // value, unlike in the encrypted zip above.
    plain->setEncryption(EncryptionMethod::aes256);
    options = plain->makeOptions();
    EXPECT_EQ(options.encryption, EncryptionMethod::none);
    EXPECT_TRUE(options.encryptFileNames);
}

TEST(CompressSheetModel, HintsFollowTheMeasuredInputs) {
    auto model = modelFor({"/a"});
    CreateInventory inventory;
    // An empty input must not count as precompressed; 50 of 100 bytes is enough to show the hint.
    inventory.totalBytes = 0;
    model->setInventory(inventory);
    EXPECT_FALSE(model->showsPrecompressedHint());
    inventory.totalBytes = 100;
    inventory.precompressedBytes = 50;
    model->setInventory(inventory);
    EXPECT_TRUE(model->showsPrecompressedHint());
    model->setLevel(CompressionLevel::store);
    EXPECT_FALSE(model->showsPrecompressedHint());
    model->setLevel(CompressionLevel::normal);
    model->setHintDismissed(true);
    EXPECT_FALSE(model->showsPrecompressedHint());
}

TEST(CompressSheetModel, MeasuresTheInputsOnceAndNeverTouchesAModelThatIsGone) {
    const testing::ScratchFolder folder;
    folder.write("movie.mp4", std::string(4096, 'x'));
    folder.write("notes.txt", std::string(1024, 'y'));
    const std::string input = folder.path().string();

    auto model = modelFor({input}, {}, true);
    // wait() needs an emission that comes after it is called, so this relies on loadInventory
    // reporting from the event loop.
    QSignalSpy measured(model.get(), &CompressSheetModel::inventoryChanged);
    auto walk = model->loadInventory();
    ASSERT_TRUE(measured.wait(10000));
    ASSERT_TRUE(model->inventory().has_value());
    EXPECT_EQ(model->inventory()->totalBytes, 5120);
    EXPECT_TRUE(model->showsPrecompressedHint());

    // A sheet closed while its walk runs: the walk ends on its own and the result goes nowhere.
    auto closed = modelFor({input}, {}, true);
    bool finished = false;
    // The continuation runs when the walk ends, and is the one sign of that left once the model is
    // destroyed on the next line.
    auto closedWalk = closed->loadInventory().then([&] { finished = true; });
    closed.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 30000));
}

} // namespace
} // namespace kestro
