#include "KestroEngine/EncodingDetector.h"

#include <algorithm>
#include <optional>
#include <string>

#include "Encoding/CommonCharacters.h"
#include "Encoding/EncodingVerdict.h"
#include "KestroSupport/Text.h"

namespace kestro {
namespace {

bool inRange(char32_t scalar, char32_t first, char32_t last) {
    return scalar >= first && scalar <= last;
}

bool isHan(char32_t s) {
    return inRange(s, 0x4E00, 0x9FFF) || inRange(s, 0x3400, 0x4DBF) || inRange(s, 0x20000, 0x2A6DF) ||
           inRange(s, 0xF900, 0xFAFF);
}

bool isKana(char32_t s) {
    return inRange(s, 0x3040, 0x30FF) || inRange(s, 0x31F0, 0x31FF);
}

bool isHangul(char32_t s) {
    return inRange(s, 0x3130, 0x318F) || inRange(s, 0xAC00, 0xD7AF) || inRange(s, 0x1100, 0x11FF);
}

bool isCyrillicCapital(char32_t s) {
    return inRange(s, 0x0400, 0x042F);
}
bool isCyrillicSmall(char32_t s) {
    return inRange(s, 0x0430, 0x04FF);
}
// The Russian alphabet, which every Cyrillic name of these code pages mostly uses.
bool isRussianLetter(char32_t s) {
    return inRange(s, 0x0410, 0x044F) || s == 0x0401 || s == 0x0451;
}
bool isLatinLetter(char32_t s) {
    return inRange(s, 0x00C0, 0x024F);
}

bool isCyrillicCodePage(NameEncoding encoding) {
    return encoding == NameEncoding::windows1251 || encoding == NameEncoding::cp866;
}

// Points that do not depend on the language: garbage, line art, half-width katakana and common punctuation.
// Typographic punctuation is no evidence for a Cyrillic code page: code page 1251 puts quotes, dashes and bullets
// exactly where code page 866 has its capitals and Shift JIS its lead bytes, so there it scores as any symbol.
std::optional<double> sharedPoints(char32_t s, NameEncoding encoding) {
    if (s == 0xFFFD || inRange(s, 0xE000, 0xF8FF) || inRange(s, 0x0080, 0x009F)) {
        return 0.0;
    }
    if (inRange(s, 0x2500, 0x259F)) {
        return 0.02;
    }
    if (inRange(s, 0xFF61, 0xFF9F)) {
        return 0.05;
    }
    if (isCyrillicCodePage(encoding)) {
        return std::nullopt;
    }
    if (inRange(s, 0x3000, 0x303F) || inRange(s, 0xFF00, 0xFF60) || inRange(s, 0x2010, 0x2027) || s == 0x00B7) {
        return 0.9;
    }
    return std::nullopt;
}

double chinesePoints(char32_t s, const std::unordered_set<char32_t> &common) {
    if (isHan(s)) {
        return common.contains(s) ? 1.0 : 0.3;
    }
    return isKana(s) ? 0.3 : 0.1;
}

double japanesePoints(char32_t s) {
    if (isKana(s)) {
        return 1.0;
    }
    if (isHan(s)) {
        return CommonCharacters::japanese().contains(s) ? 1.0 : 0.4;
    }
    return 0.1;
}

double koreanPoints(char32_t s) {
    if (isHangul(s)) {
        return CommonCharacters::hangul().contains(s) ? 1.0 : 0.55;
    }
    return isHan(s) ? 0.3 : 0.1;
}

double cyrillicPoints(char32_t s) {
    // Other Cyrillic letters are real but rarer, and code page 1251 reads the capitals of code page 866 as them.
    if ((isCyrillicCapital(s) || isCyrillicSmall(s)) && !isRussianLetter(s)) {
        return 0.5;
    }
    if (isCyrillicCapital(s)) {
        return 0.7;
    }
    if (isCyrillicSmall(s)) {
        return 1.0;
    }
    return isLatinLetter(s) ? 0.2 : 0.05;
}

double languagePoints(char32_t s, NameEncoding encoding) {
    switch (encoding) {
    case NameEncoding::gb18030:
        return chinesePoints(s, CommonCharacters::simplified());
    case NameEncoding::big5:
        return chinesePoints(s, CommonCharacters::traditional());
    case NameEncoding::shiftJIS:
        return japanesePoints(s);
    case NameEncoding::eucKR:
        return koreanPoints(s);
    case NameEncoding::windows1251:
    case NameEncoding::cp866:
        return cyrillicPoints(s);
    case NameEncoding::utf8:
    case NameEncoding::isoLatin1:
        return 0.5;
    }
    return 0.5;
}

bool isSuspicious(const std::vector<std::uint8_t> &name) {
    const bool hasHighByte = std::any_of(name.begin(), name.end(), [](std::uint8_t byte) { return byte >= 0x80; });
    return hasHighByte &&
           !text::isValidUtf8(std::string_view(reinterpret_cast<const char *>(name.data()), name.size()));
}

bool isScored(NameEncoding encoding) {
    return encoding != NameEncoding::utf8 && encoding != NameEncoding::isoLatin1;
}

// The mean plausibility of the names in the encoding; a name that does not decode scores nothing but still counts.
double score(const std::vector<std::string_view> &names, NameEncoding encoding) {
    double sum = 0;
    for (const std::string_view name : names) {
        if (const auto decoded = text::decode(name, stringEncoding(encoding))) {
            sum += EncodingDetector::plausibility(*decoded, encoding);
        }
    }
    return sum / static_cast<double>(names.size());
}

} // namespace

EncodingDetector::Verdict EncodingDetector::detect(std::span<const std::vector<std::uint8_t>> rawNames,
                                                   std::span<const NameEncoding> candidates) {
    std::vector<std::string_view> suspicious;
    for (const auto &name : rawNames) {
        if (isSuspicious(name)) {
            suspicious.emplace_back(reinterpret_cast<const char *>(name.data()), name.size());
        }
    }
    if (suspicious.empty()) {
        return Verdict{.encoding = NameEncoding::utf8, .confidence = 1.0, .isAmbiguous = false, .wasGuessed = false};
    }

    std::vector<CandidateScore> scores;
    for (const NameEncoding candidate : candidates) {
        if (isScored(candidate)) {
            scores.push_back({candidate, score(suspicious, candidate)});
        }
    }
    return verdictFromScores(scores);
}

double EncodingDetector::plausibility(std::string_view text, NameEncoding encoding) {
    double sum = 0;
    int nonASCII = 0;
    int cyrillic = 0;
    int cyrillicCapitals = 0;
    for (const char32_t scalar : text::codePoints(text)) {
        if (scalar < 0x80) {
            continue;
        }
        ++nonASCII;
        if (const auto points = sharedPoints(scalar, encoding)) {
            sum += *points;
            continue;
        }
        if (isCyrillicCodePage(encoding)) {
            cyrillic += isCyrillicCapital(scalar) || isCyrillicSmall(scalar) ? 1 : 0;
            cyrillicCapitals += isCyrillicCapital(scalar) ? 1 : 0;
        }
        sum += languagePoints(scalar, encoding);
    }
    if (nonASCII == 0) {
        return 0.5;
    }
    const double mean = sum / nonASCII;
    // Names in capitals are rare in Windows; a run of them usually means the wrong Cyrillic code page. In DOS, whose
    // code page is 866, a name written wholly in capitals was the habit and is no such sign.
    const bool dosCapitals = encoding == NameEncoding::cp866 && cyrillicCapitals == cyrillic && cyrillic == nonASCII;
    const bool mostlyCapitals = cyrillic > 2 && static_cast<double>(cyrillicCapitals) / cyrillic > 0.45;
    return mostlyCapitals && !dosCapitals ? mean / 2 : mean;
}

} // namespace kestro
