/*
 * Checks the conversion between UTF-8 and the supported charsets in both directions, against
 * literal bytes or by a round trip. Both encode and decode give an optional: one character or byte
 * that cannot be converted empties the whole result, and nothing is replaced or skipped. An
 * unknown charset is reported in another way, by an exception. The table tests put the charset in
 * a trace, because a failed EXPECT does not stop the loop and would not say which row it came
 * from.
 */
#include "KestroSupport/Text.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kestro::text {
namespace {

struct Sample {
    const char *charset;
    std::string_view text;
    std::string_view bytes;
};

// Known byte forms tell the code pages apart: the same text in the wrong table gives other bytes.
TEST(TextCharset, ConvertsEachCodePageToItsKnownBytes) {
    const Sample samples[] = {
        {charset::utf8, "\u00E9\U0001F600", "\xC3\xA9\xF0\x9F\x98\x80"},
        {charset::gb18030, "\u4E2D\u6587", "\xD6\xD0\xCE\xC4"},
        {charset::gb18030, "\U00020000", "\x95\x32\x82\x36"}, // four-byte form outside the BMP
        {charset::big5, "\u4E2D\u6587", "\xA4\xA4\xA4\xE5"},
        {charset::shiftJIS, "\u65E5\u672C\uFF76", "\x93\xFA\x96\x7B\xB6"},
        {charset::eucKR, "\uD55C\uAD6D", "\xC7\xD1\xB1\xB9"},
        {charset::windows1251, "\u041F\u0440\u0438\u0432\u0435\u0442", "\xCF\xF0\xE8\xE2\xE5\xF2"},
        {charset::cp866, "\u041F\u0440\u0438\u0432\u0435\u0442", "\x8F\xE0\xA8\xA2\xA5\xE2"},
        {charset::isoLatin1, "Caf\u00E9 \u00FF", "Caf\xE9 \xFF"},
    };
    for (const auto &sample : samples) {
        SCOPED_TRACE(std::string(sample.charset) + " " + std::string(sample.text));
        // An empty optional differs from any string, so a failed conversion fails here as well as
        // a wrong one.
        EXPECT_EQ(encode(sample.text, sample.charset), sample.bytes);
        EXPECT_EQ(decode(sample.bytes, sample.charset), sample.text);
    }
}

TEST(TextCharset, RoundTripsRealNames) {
    const std::pair<const char *, std::string_view> names[] = {
        {charset::utf8, "Fotos/\U0001F468\u200D\U0001F469\u200D\U0001F467 Urlaub.jpg"},
        {charset::gb18030, "\u65B0\u5EFA\u6587\u4EF6\u5939/\u9879\u76EE\u8BA1\u5212\u4E66 (\u6700\u7EC8\u7248).docx"},
        {charset::big5, "\u65B0\u589E\u8CC7\u6599\u593E/\u6703\u8B70\u7D00\u9304 2024.txt"},
        {charset::shiftJIS,
         "\u65B0\u3057\u3044\u30D5\u30A9\u30EB\u30C0\u30FC/\u8B70\u4E8B\u9332\uFF08\u6700\u7D42\uFF09.xlsx"},
        {charset::eucKR, "\uC0C8 \uD3F4\uB354/\uD68C\uC758\uB85D_\uCD5C\uC885.hwp"},
        {charset::windows1251,
         "\u041D\u043E\u0432\u0430\u044F \u043F\u0430\u043F\u043A\u0430/\u043E\u0442\u0447\u0451\u0442 \u2116 5.doc"},
        {charset::cp866,
         "\u0414\u041E\u041A\u0423\u041C\u0415\u041D\u0422\u042B/\u043F\u0438\u0441\u044C\u043C\u043E.txt"},
        {charset::isoLatin1, "Bl\u00FCmchen/Caf\u00E9 M\u00FCller \u00BD.txt"},
    };
    for (const auto &[charset, name] : names) {
        SCOPED_TRACE(std::string(charset) + " " + std::string(name));
        const auto bytes = encode(name, charset);
        // The next line dereferences the result, which is undefined for an empty optional, so this
        // has to be an ASSERT. It ends the whole test, and the names after a failing one are not
        // tried.
        ASSERT_TRUE(bytes);
        EXPECT_EQ(decode(*bytes, charset), name);
    }
}

TEST(TextCharset, ShiftJISIsWindowsCodePage932) {
    EXPECT_EQ(decode("\x87\x40", charset::shiftJIS), "\u2460");               // NEC special character ①
    EXPECT_EQ(decode("\x87\x90", charset::shiftJIS), "\u2252");               // NEC row 13 ≒
    EXPECT_EQ(decode("\xFB\xFC", charset::shiftJIS), "\u9AD9");               // IBM extension 髙
    EXPECT_EQ(decode("\xED\x40", charset::shiftJIS), "\u7E8A");               // NEC-selected IBM extension
    EXPECT_EQ(decode("\x81\x60\x81\x7C", charset::shiftJIS), "\uFF5E\uFF0D"); // Windows' ～ and －
    // JIS X 0201 has a yen sign at 5C and an overline at 7E; here both bytes must stay backslash
    // and tilde, or paths would change.
    EXPECT_EQ(decode("C:\\\x5C~", charset::shiftJIS), "C:\\\\~");             // ASCII stays ASCII
    // Code page 932 holds some characters twice. For U+9AD9 the encoder has to choose FB FC, the
    // same form that is decoded above.
    EXPECT_EQ(encode("\u2460\u9AD9", charset::shiftJIS), "\x87\x40\xFB\xFC");
}

TEST(TextCharset, InvalidBytesFailTheWholeDecoding) {
    // In the first row "abc" is valid on its own, yet the cut-off 82 behind it makes the whole
    // result nullopt. The FF row is split into two literals because a, b and c are hex digits and
    // would otherwise join the escape.
    const std::pair<const char *, std::string_view> cases[] = {
        {charset::shiftJIS, "abc\x82"},   // lead byte cut off at the end
        {charset::shiftJIS, "\x82\x20x"}, // lead byte followed by a space
        {charset::shiftJIS, "\x85\x40"},  // unassigned row
        {charset::gb18030, "\xFF"
                           "abc"},
        {charset::gb18030, "\x81\x30\x81"}, // four-byte form cut off
        {charset::gb18030, "\x81\x30\x20\x30"},
        {charset::big5, "\xA4"},
        {charset::big5, "\xA4\x20"},
        {charset::eucKR, "\xC7\x41"},
        {charset::utf8, "ok\xC0\x80"},   // overlong
        {charset::utf8, "\xED\xA0\x80"}, // surrogate
        {charset::utf8, "\xE2\x82"},
    };
    for (const auto &[charset, bytes] : cases) {
        SCOPED_TRACE(std::string(charset));
        EXPECT_EQ(decode(bytes, charset), std::nullopt);
    }
}

// Latin-1 is the fallback that must never fail; ICU's Cyrillic tables assign every byte as Windows and DOS do.
TEST(TextCharset, EveryByteDecodesInTheSingleByteCodePages) {
    std::string allBytes;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would
    // not end.
    for (int value = 0; value < 256; ++value) {
        allBytes.push_back(static_cast<char>(value));
    }
    for (const char *charset : {charset::isoLatin1, charset::windows1251, charset::cp866}) {
        SCOPED_TRACE(charset);
        const auto text = decode(allBytes, charset);
        ASSERT_TRUE(text);
        // One byte must become exactly one code point. A count other than 256 would mean that a
        // byte was dropped or expanded.
        EXPECT_EQ(codePoints(*text).size(), 256u);
        // Getting all the bytes back also proves that no two bytes share a character, since the
        // encoder could return only one of them.
        EXPECT_EQ(encode(*text, charset), allBytes);
    }
}

TEST(TextCharset, UnrepresentableCharactersFailTheWholeEncoding) {
    // The first row has six letters that windows-1251 can hold and one character that it cannot,
    // and the six are not returned either. Callers can therefore treat a value as complete.
    const std::pair<const char *, std::string_view> cases[] = {
        {charset::windows1251, "\u041F\u0440\u0438\u0432\u0435\u0442 \u65E5"},
        {charset::windows1251, "Caf\u00E9"},
        {charset::cp866, "\u20AC"},
        {charset::isoLatin1, "\u0100"},
        {charset::isoLatin1, "\u20AC"},
        {charset::eucKR, "\U0001F600"},
        {charset::shiftJIS, "\u00E9"},
        {charset::big5, "\u3042\u20AC\u00E9"},
        {charset::gb18030, "ok\xFF"}, // invalid UTF-8 is never encoded
        {charset::utf8, "\xED\xA0\x80"},
    };
    for (const auto &[charset, text] : cases) {
        SCOPED_TRACE(std::string(charset) + " " + std::string(text));
        EXPECT_EQ(encode(text, charset), std::nullopt);
    }
}

TEST(TextCharset, EmptyInputConvertsAndUnknownCharsetsThrow) {
    // Empty input is a success with an empty string, which is not the same as the nullopt of a
    // failed conversion.
    EXPECT_EQ(decode("", charset::gb18030), "");
    EXPECT_EQ(encode("", charset::shiftJIS), "");
    // The result is cast to void because only the exception matters.
    EXPECT_THROW((void)decode("abc", "no-such-charset"), std::invalid_argument);
    EXPECT_THROW((void)encode("abc", "no-such-charset"), std::invalid_argument);
    // A null charset must end in the same exception as an unknown name, so it cannot simply be
    // read as a C string.
    EXPECT_THROW((void)decode("abc", nullptr), std::invalid_argument);
}

} // namespace
} // namespace kestro::text
