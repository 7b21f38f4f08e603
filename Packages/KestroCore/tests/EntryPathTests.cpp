/*
 * Tests how EntryPath turns the stored name of an archive entry into a clean path while keeping
 * the original bytes. The bytes are decoded with a NameEncoding, separators are tidied, and the
 * result is split into components from which name, parent and depth follow. As the raw bytes are
 * kept, redecoded can read a name again after a wrong guess. The JSON tests cover storing and
 * restoring these fields, and the last test covers the list of encodings tried automatically.
 */
#include "KestroCore/EntryPath.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "KestroTesting/Bytes.h"

namespace kestro {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;

using testing::bytes;

TEST(EntryPathNormalisation, TidiesSeparatorsButKeepsDotComponents) {
    struct Case {
        std::string name;
        std::string path;
        Strings components;
        bool isAbsolute;
        std::string parent;
    };
    // A leading separator sets isAbsolute and is then dropped from the path. Leading ./ pairs are
    // removed, but not after a leading slash, so /./a keeps its dot. A .. component is never
    // resolved: the parent of a/../b is a/.. and callers still see it. C: counts as an ordinary
    // component and does not make the path absolute.
    const std::vector<Case> cases{
        {"dir/", "dir", {"dir"}, false, ""},
        {"/etc/passwd", "etc/passwd", {"etc", "passwd"}, true, "etc"},
        {"\\share\\f", "share/f", {"share", "f"}, true, "share"},
        {"a\\b", "a/b", {"a", "b"}, false, "a"},
        {"./a//b///c/", "a/b/c", {"a", "b", "c"}, false, "a/b"},
        {".//a", "a", {"a"}, false, ""},
        {"//a//", "a", {"a"}, true, ""},
        {"././", "", {}, false, ""},
        {"/./a", "./a", {".", "a"}, true, "."},
        {"a/../b", "a/../b", {"a", "..", "b"}, false, "a/.."},
        {"C:\\x", "C:/x", {"C:", "x"}, false, "C:"},
        {"", "", {}, false, ""},
    };
    for (const auto &c : cases) {
        const EntryPath path(c.name);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(path.path(), c.path);
        EXPECT_EQ(path.components(), c.components);
        EXPECT_EQ(path.isAbsolute(), c.isAbsolute);
        EXPECT_EQ(path.parent(), c.parent);
        // A name such as ././ leaves no components, and calling back() on an empty vector is
        // undefined, so the empty name is handled apart.
        EXPECT_EQ(path.name(), c.components.empty() ? "" : c.components.back());
        EXPECT_EQ(path.depth(), c.components.size());
        EXPECT_EQ(path.rawBytes(), bytes(c.name));
    }
}

TEST(EntryPathDecoding, ReadsEachCodePageStrictly) {
    // The names are written as byte escapes so that the table does not depend on the encoding of
    // the source file. The last row also shows a backslash acting as a separator after decoding.
    const std::vector<std::tuple<NameEncoding, std::string, std::string>> cases{
        {NameEncoding::utf8, "\xC3\xA9t\xC3\xA9/x", "été/x"},
        {NameEncoding::gb18030, "\xD6\xD0\xCE\xC4", "中文"},
        {NameEncoding::big5, "\xA4\xA4\xA4\xE5", "中文"},
        {NameEncoding::shiftJIS, "\x93\xFA\x96\x7B", "日本"},
        // A NEC extension that only the Windows form of Shift JIS has.
        {NameEncoding::shiftJIS, "\x87\x40", "①"},
        {NameEncoding::eucKR, "\xC7\xD1\xB1\xDB", "한글"},
        {NameEncoding::windows1251, "\xCF\xF0\xE8\xE2\xE5\xF2", "Привет"},
        {NameEncoding::cp866, "\x8F\xE0\xA8\xA2\xA5\xE2", "Привет"},
        {NameEncoding::isoLatin1, "caf\xE9\\men\xFC", "café/menü"},
    };
    for (const auto &[encoding, raw, expected] : cases) {
        const EntryPath path(bytes(raw), encoding);
        EXPECT_EQ(path.path(), expected) << rawValue(encoding);
        EXPECT_EQ(path.rawBytes(), bytes(raw)) << rawValue(encoding);
    }
}

TEST(EntryPathDecoding, InvalidBytesFallBackToLatin1AndCanBeReadAgain) {
    // D6 D0 CE C4 is 中文 in GB18030 but not valid UTF-8, so the name is read one byte per character
    // as Latin-1, giving ÖÐÎÄ.
    const Bytes gbk = bytes("dir/\xD6\xD0\xCE\xC4.txt");
    const EntryPath misread(gbk, NameEncoding::utf8);
    EXPECT_EQ(misread.path(), "dir/ÖÐÎÄ.txt");
    EXPECT_FALSE(misread.isValidUTF8());

    // Reading again starts from the raw bytes, not from the misread text, so the result equals a
    // path decoded correctly the first time.
    const EntryPath reread = misread.redecoded(NameEncoding::gb18030);
    EXPECT_EQ(reread, EntryPath(gbk, NameEncoding::gb18030));
    EXPECT_EQ(reread.path(), "dir/中文.txt");
    EXPECT_EQ(reread.rawBytes(), gbk);

    // Same text, different stored bytes: not the same path.
    const EntryPath decoded("dir/中文.txt");
    EXPECT_EQ(decoded.path(), reread.path());
    EXPECT_TRUE(decoded.isValidUTF8());
    EXPECT_NE(decoded, reread);
}

TEST(EntryPathDecoding, AnUnreadableNameKeepsItsFolders) {
    // "表だよ/一覧表.txt" in Shift JIS, read as UTF-8: 0x5C is the second byte of "表", not a separator.
    const Bytes shiftJIS = bytes("\x95\x5C\x82\xBE\x82\xE6/\x88\xEA\x97\x97\x95\x5C.txt");
    const EntryPath misread(shiftJIS, NameEncoding::utf8);
    // The 0x5C that belongs to a character is shown as U+FFFD, since keeping it as a backslash
    // would split the name in the wrong place. The real slash still divides it, leaving two
    // components.
    EXPECT_EQ(misread.components(),
              (std::vector<std::string>{"\u0095\uFFFD\u0082¾\u0082æ", "\u0088ê\u0097\u0097\u0095\uFFFD.txt"}));
    EXPECT_FALSE(misread.isAbsolute());
    EXPECT_EQ(misread.redecoded(NameEncoding::shiftJIS).path(), "表だよ/一覧表.txt");

    // A backslash outside a double-byte character is still a separator, as cabinet files and Windows tools write.
    EXPECT_EQ(EntryPath(bytes("\x95\x5C\x82\xE6\\\x8A\xBF.txt"), NameEncoding::utf8).components(),
              (std::vector<std::string>{"\u0095\uFFFD\u0082æ", "\u008A¿.txt"}));
    EXPECT_EQ(EntryPath(bytes("dir\\\xE9t\xE9"), NameEncoding::utf8).components(),
              (std::vector<std::string>{"dir", "été"}));
}

TEST(EntryPathJson, UsesFieldNamesAndTakesStoredFieldsAsTheyAre) {
    // In decimal these bytes are 47, 97 and 233, the array expected below; the slash survives
    // there although the path has lost it.
    const EntryPath path(bytes("/a\xE9"), NameEncoding::isoLatin1);
    const nlohmann::json encoded = path;
    EXPECT_EQ(encoded,
              nlohmann::json::parse(R"({"rawBytes":[47,97,233],"path":"aé","components":["aé"],"isAbsolute":true})"));
    EXPECT_EQ(encoded.get<EntryPath>(), path);

    // The stored path and components disagree on purpose: decoding must return both untouched
    // instead of tidying x//y or splitting it again.
    const auto stored = nlohmann::json::parse(R"({"rawBytes":[],"path":"x//y","components":["x"],"isAbsolute":false})");
    const auto read = stored.get<EntryPath>();
    EXPECT_EQ(read.path(), "x//y");
    EXPECT_EQ(read.components(), Strings{"x"});

    // In turn: rawBytes is missing, 300 does not fit in a byte, and isAbsolute is missing. None of
    // them may be filled in with a default.
    for (const auto *broken : {R"({"path":"a","components":["a"],"isAbsolute":false})",
                               R"({"rawBytes":[300],"path":"a","components":["a"],"isAbsolute":false})",
                               R"({"rawBytes":[97],"path":"a","components":["a"]})"}) {
        EXPECT_THROW((void)nlohmann::json::parse(broken).get<EntryPath>(), JsonDecodeError) << broken;
    }
}

TEST(NameEncoding, AutomaticCandidatesAreEveryEncodingButLatin1InOrder) {
    const auto all = allCases<NameEncoding>();
    // Latin-1 gives a character for each possible byte, so it can never be ruled out and would end
    // any automatic choice. The comparison drops the last case, which is right only while Latin-1
    // is declared last; the next check holds that order in place.
    EXPECT_TRUE(std::ranges::equal(automaticNameEncodings, std::span(all).first(all.size() - 1)));
    EXPECT_EQ(all.back(), NameEncoding::isoLatin1);
    EXPECT_EQ(nlohmann::json("shiftJIS").get<NameEncoding>(), NameEncoding::shiftJIS);
}

} // namespace
} // namespace kestro
