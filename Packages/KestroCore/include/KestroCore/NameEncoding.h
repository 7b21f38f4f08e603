#pragma once

#include <array>
#include <string_view>
#include <utility>

#include "KestroSupport/Json.h"

namespace kestro {

// The code pages entry names can be read in. The declaration order is the order of a manual choice.
enum class NameEncoding { utf8, gb18030, big5, shiftJIS, eucKR, windows1251, cp866, isoLatin1 };

template <> struct EnumNames<NameEncoding> {
    static constexpr std::array<std::pair<NameEncoding, std::string_view>, 8> names{{
        {NameEncoding::utf8, "utf8"},
        {NameEncoding::gb18030, "gb18030"},
        {NameEncoding::big5, "big5"},
        {NameEncoding::shiftJIS, "shiftJIS"},
        {NameEncoding::eucKR, "eucKR"},
        {NameEncoding::windows1251, "windows1251"},
        {NameEncoding::cp866, "cp866"},
        {NameEncoding::isoLatin1, "isoLatin1"},
    }};
};

// The candidates tried when guessing a listing's code page: every encoding but ISO 8859-1, which decodes any bytes
// and so is only a manual choice and the last resort.
inline constexpr std::array<NameEncoding, 7> automaticNameEncodings{
    NameEncoding::utf8,  NameEncoding::gb18030,     NameEncoding::big5,  NameEncoding::shiftJIS,
    NameEncoding::eucKR, NameEncoding::windows1251, NameEncoding::cp866,
};

// The ICU converter that reads the encoding. Shift JIS names are written by Windows, so they are read as its code
// page 932, which adds the NEC and IBM extensions to plain Shift JIS.
constexpr const char *stringEncoding(NameEncoding encoding) {
    switch (encoding) {
    case NameEncoding::utf8:
        return "UTF-8";
    case NameEncoding::gb18030:
        return "gb18030";
    case NameEncoding::big5:
        return "Big5";
    case NameEncoding::shiftJIS:
        return "windows-932";
    case NameEncoding::eucKR:
        return "EUC-KR";
    case NameEncoding::windows1251:
        return "windows-1251";
    case NameEncoding::cp866:
        return "ibm-866";
    case NameEncoding::isoLatin1:
        return "ISO-8859-1";
    }
    return "ISO-8859-1";
}

} // namespace kestro
