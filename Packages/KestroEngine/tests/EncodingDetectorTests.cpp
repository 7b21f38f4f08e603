/*
 * Checks how the code page of archive entry names is guessed from their raw bytes. The tests
 * follow the steps of the guess: the sets of common characters, the plausibility score of one
 * decoded text, the verdict drawn from a list of candidate scores, and detect(), which goes from
 * raw names to a verdict. Many expected values are exact, so a changed weight, threshold or
 * character set shows up here and has to be matched by new numbers.
 */
#include "KestroEngine/EncodingDetector.h"

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "ArchiveFixtures.h"
#include "Encoding/CommonCharacters.h"
#include "Encoding/EncodingVerdict.h"
#include "KestroEngine/ZipCentralDirectory.h"
#include "KestroSupport/Text.h"
#include "KestroTesting/Bytes.h"

namespace kestro {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Verdict = EncodingDetector::Verdict;

using testing::bytes;

// Turns readable text into the bytes an old archive would hold. If the text has no form in that
// code page, the test is marked as failed but runs on with an empty name.
Bytes encoded(const std::string &utf8Text, NameEncoding encoding) {
    const auto result = text::encode(utf8Text, stringEncoding(encoding));
    EXPECT_TRUE(result.has_value()) << utf8Text;
    return bytes(result.value_or(""));
}

// The counts are of distinct characters, so repeating one in the source text changes nothing,
// while adding or dropping one does. The first two samples are the simplified and traditional
// forms of the same character.
TEST(CommonCharacters, EachSetHoldsTheDistinctCharactersOfItsText) {
    struct Case {
        const char *name;
        const std::unordered_set<char32_t> &set;
        std::size_t count;
        char32_t sample;
    };
    const Case cases[] = {
        {"simplified", CommonCharacters::simplified(), 361, U'档'},
        {"traditional", CommonCharacters::traditional(), 360, U'檔'},
        {"japanese", CommonCharacters::japanese(), 723, U'写'},
        {"hangul", CommonCharacters::hangul(), 113, U'폴'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.set.size(), c.count);
        EXPECT_TRUE(c.set.contains(c.sample));
    }
}

// The score is an average over the characters that carry evidence; plain ASCII carries none and
// alone gives a neutral 0.5. "Привет.txt" has a capital worth 0.7 and five common small letters
// worth 1.0, so 5.7 / 6 = 0.95. "ПРИВЕт" averages 4.5 / 6 = 0.75 and is halved to 0.375, because
// its one small letter ends the exemption that code page 866 gives to names wholly in capitals.
TEST(EncodingDetector, ScoresHowPlausibleADecodedNameIs) {
    struct Case {
        const char *text;
        NameEncoding encoding;
        double score;
    };
    const Case cases[] = {
        {"", NameEncoding::gb18030, 0.5},
        {"readme.txt", NameEncoding::windows1251, 0.5},
        {"Привет.txt", NameEncoding::windows1251, (0.7 + 5 * 1.0) / 6},
        {"ПРИВЕТ", NameEncoding::windows1251, 0.35}, // mostly capitals: halved
        {"ПРИВЕТ.DOC", NameEncoding::cp866, 0.7},    // wholly in capitals, as DOS wrote names: not halved
        {"ПРИВЕт", NameEncoding::cp866, (5 * 0.7 + 1.0) / 6 / 2},
        {"ПР", NameEncoding::windows1251, 0.7}, // too few letters to halve
        // Code page 866 capitals read in code page 1251: rarer letters, and punctuation that is no evidence.
        {"Џђ€‚…’", NameEncoding::windows1251, (0.5 + 0.5 + 4 * 0.05) / 6},
        {"Україна", NameEncoding::windows1251, (0.7 + 5 * 1.0 + 0.5) / 7},
        {"Café", NameEncoding::windows1251, 0.2},
        {"文件", NameEncoding::gb18030, 1.0},
        {"简历", NameEncoding::big5, 0.3}, // simplified forms are not common traditional ones
        {"檔案", NameEncoding::big5, 1.0},
        {"新しい", NameEncoding::shiftJIS, 1.0},
        {"ｱｲ", NameEncoding::shiftJIS, 0.05},
        {"사진", NameEncoding::eucKR, 1.0},
        {"뷁", NameEncoding::eucKR, 0.55},
        {"「」", NameEncoding::eucKR, 0.9},
        {"╔═", NameEncoding::cp866, 0.02},
        {"\uFFFD\uE000", NameEncoding::gb18030, 0.0},
        {"Ж", NameEncoding::isoLatin1, 0.5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The expected values are written as sums and compared with a tolerance for rounding,
        // since an average such as 6.2 / 7 has no exact binary form.
        EXPECT_DOUBLE_EQ(EncodingDetector::plausibility(c.text, c.encoding), c.score);
    }
}

TEST(EncodingDetector, RecognisesRealNamesInEachCodePage) {
    struct Case {
        std::vector<std::string> names;
        NameEncoding encoding;
    };
    // The last two rows hold the same names in different code pages, so the verdict has to come
    // from the bytes.
    const Case cases[] = {
        {{"新建文件夹/", "新建文件夹/工作总结.docx", "照片备份.zip"}, NameEncoding::gb18030},
        {{"新增資料夾/", "新增資料夾/會議記錄.docx", "照片備份.zip"}, NameEncoding::big5},
        {{"新しいフォルダー/", "新しいフォルダー/会議資料.xlsx", "写真.jpg"}, NameEncoding::shiftJIS},
        {{"새 폴더/", "새 폴더/회의 자료.hwp", "사진 백업.zip"}, NameEncoding::eucKR},
        {{"Документы/", "Документы/Отчёт за май.docx", "Фото.jpg"}, NameEncoding::windows1251},
        {{"Документы/", "Документы/Отчёт за май.docx", "Фото.jpg"}, NameEncoding::cp866},
    };
    for (const Case &c : cases) {
        // Uses the encoding's numeric value as an index, so the name table must keep the order of
        // the enumerators.
        SCOPED_TRACE(EnumNames<NameEncoding>::names[static_cast<std::size_t>(c.encoding)].second);
        // One ASCII name and one valid UTF-8 name join every case. Archives can mix these with
        // older names, and they must not sway the verdict.
        std::vector<Bytes> rawNames{bytes("readme.txt"), bytes("ünïcode.txt")};
        for (const std::string &name : c.names) {
            rawNames.push_back(encoded(name, c.encoding));
        }
        const Verdict verdict = EncodingDetector::detect(rawNames, automaticNameEncodings);
        EXPECT_EQ(verdict.encoding, c.encoding);
        EXPECT_FALSE(verdict.isAmbiguous) << verdict.confidence;
        EXPECT_TRUE(verdict.wasGuessed);
    }
}

TEST(EncodingDetector, RecognisesTheLegacyFixtures) {
    // Without care, code page 1251 wins both: it reads the capitals of code page 866 and the lead bytes of Shift JIS
    // as quotes, dashes and bullets.
    const struct {
        const char *fileName;
        NameEncoding encoding;
    } cases[] = {
        {"zip_filename_cp866.zip", NameEncoding::cp866},
        {"zip_filename_cp932.zip", NameEncoding::shiftJIS},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fileName);
        const auto directory = ZipCentralDirectory::open(testing::sharedFixture(c.fileName));
        // Stops the test before the directory is dereferenced if the fixture can't be opened.
        ASSERT_TRUE(directory.has_value());
        std::vector<Bytes> rawNames;
        for (std::size_t position = 0; position < directory->size(); ++position) {
            // Takes the name as stored, before any decoding, which is what detect() works on.
            rawNames.push_back(directory->record(position).rawName);
        }
        const Verdict verdict = EncodingDetector::detect(rawNames, automaticNameEncodings);
        EXPECT_EQ(verdict.encoding, c.encoding);
        EXPECT_FALSE(verdict.isAmbiguous) << verdict.confidence;
    }
}

// Most texts appear in both code pages, and each reading is made of valid letters. "привет" in
// code page 866 reads as "ЇаЁўҐв" in 1251, so the decision rests on how common the letters are,
// not on whether the bytes decode.
TEST(EncodingDetector, TellsTheTwoCyrillicCodePagesApart) {
    // Names wholly in capitals are left out for code page 1251: there they stay doubtful by design.
    const struct {
        std::vector<std::string> names;
        NameEncoding encoding;
    } cases[] = {
        {{"ОТЧЕТ.DOC", "СМЕТА.XLS"}, NameEncoding::cp866}, {{"привет.txt"}, NameEncoding::cp866},
        {{"привет.txt"}, NameEncoding::windows1251},       {{"Отчет.doc"}, NameEncoding::cp866},
        {{"Отчет.doc"}, NameEncoding::windows1251},        {{"Україна/Київ.txt"}, NameEncoding::cp866},
        {{"Україна/Київ.txt"}, NameEncoding::windows1251},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.names.front() + " in " + std::string(rawValue(c.encoding)));
        std::vector<Bytes> rawNames;
        for (const std::string &name : c.names) {
            rawNames.push_back(encoded(name, c.encoding));
        }
        const Verdict verdict = EncodingDetector::detect(rawNames, automaticNameEncodings);
        EXPECT_EQ(verdict.encoding, c.encoding);
        EXPECT_FALSE(verdict.isAmbiguous) << verdict.confidence;
    }
}

// ASCII is valid UTF-8 as well, so all three names pass and no candidate is scored. This is the
// case where wasGuessed is false.
TEST(EncodingDetector, GuessesNothingWhenEveryNameIsUTF8) {
    const std::vector<Bytes> names{bytes("readme.txt"), bytes("Документы/отчёт.txt"), bytes("写真.jpg")};
    EXPECT_EQ(EncodingDetector::detect(names, automaticNameEncodings),
              (Verdict{.encoding = NameEncoding::utf8, .confidence = 1.0, .isAmbiguous = false, .wasGuessed = false}));
}

TEST(EncodingDetector, CountsNamesThatDoNotDecodeAgainstTheCandidate) {
    // 0x98 is unassigned in code page 1251; 0xFF there is "я".
    const std::vector<Bytes> names{bytes("\xFF"), bytes("\x98")};
    const NameEncoding only1251[] = {NameEncoding::windows1251};
    EXPECT_EQ(
        EncodingDetector::detect(names, only1251),
        (Verdict{.encoding = NameEncoding::windows1251, .confidence = 0.5, .isAmbiguous = false, .wasGuessed = true}));
}

TEST(EncodingDetector, NeverScoresUTF8OrLatin1) {
    // These bytes are not valid UTF-8, so a guess is needed. Latin-1 gives every byte a character
    // and could never be ruled out by a failed decode.
    const std::vector<Bytes> names{bytes("\xC4\xE5\xED\xFC")};
    const NameEncoding unscored[] = {NameEncoding::utf8, NameEncoding::isoLatin1};
    // UTF-8 is the fallback when nothing was scored. Zero confidence and wasGuessed tell it apart
    // from names that really are UTF-8.
    const Verdict expected{.encoding = NameEncoding::utf8, .confidence = 0.0, .isAmbiguous = true, .wasGuessed = true};
    EXPECT_EQ(EncodingDetector::detect(names, unscored), expected);
    // An empty candidate list ends the same way as one with nothing to score.
    EXPECT_EQ(EncodingDetector::detect(names, {}), expected);
}

TEST(EncodingDetector, DecidesByTheAcceptanceThresholdAndTheRunnerUpsMargin) {
    using enum NameEncoding;
    struct Case {
        const char *name;
        // The order is that of the candidates and decides ties: with eucKR and shiftJIS both at
        // 0.8, eucKR wins because it comes first, though the verdict is ambiguous.
        std::vector<CandidateScore> scores;
        Verdict expected;
    };
    const Case cases[] = {
        {"exactly the threshold", {{big5, 0.4}}, {big5, 0.4, false, true}},
        {"just below the threshold", {{big5, 0.3999}, {gb18030, 0.2}}, {utf8, 0.3999, true, true}},
        {"runner-up within the margin", {{cp866, 0.79}, {windows1251, 0.90}}, {windows1251, 0.90, true, true}},
        {"runner-up exactly the margin behind", {{cp866, 0.78}, {windows1251, 0.90}}, {windows1251, 0.90, false, true}},
        {"a tie goes to the earlier candidate", {{eucKR, 0.8}, {shiftJIS, 0.8}}, {eucKR, 0.8, true, true}},
        {"a repeated candidate is no runner-up", {{gb18030, 0.9}, {gb18030, 0.9}}, {gb18030, 0.9, false, true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(verdictFromScores(c.scores), c.expected);
    }
}

} // namespace
} // namespace kestro
