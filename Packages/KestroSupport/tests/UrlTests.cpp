/*
 * Checks the URL type: building it from paths or components, parsing text, reading and changing
 * its parts, and storing it in JSON. The text form stays percent-encoded, while path, name and
 * query value accessors return decoded text, so many tables list both. A trailing slash marks a
 * folder and takes part in equality. Parsing repairs characters that may not stand in a URL but
 * refuses text without a valid scheme. Most failures show as an empty optional; JSON decoding
 * throws instead.
 */
#include "KestroSupport/Url.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "KestroSupport/Json.h"

namespace kestro {
namespace {

Url parsed(std::string_view text) {
    auto url = Url::parse(text);
    EXPECT_TRUE(url) << text;
    // A failed parse is recorded above, and the root URL then lets the test go on without
    // dereferencing an empty optional.
    return url.value_or(Url::fileUrl("/"));
}

TEST(FileUrls, TextFormEncodesWhatAPathCannotHoldAndReadsBack) {
    const struct {
        std::string_view path;
        bool isDirectory;
        std::string_view text;
        std::string_view decodedPath;
    } cases[] = {
        {"/home/a b/x.zip", false, "file:///home/a%20b/x.zip", "/home/a b/x.zip"},
        {"/x/100%#1?.txt", false, "file:///x/100%25%231%3F.txt", "/x/100%#1?.txt"},
        {"/Mus\u00E9e/\u65E5.7z", false, "file:///Mus%C3%A9e/%E6%97%A5.7z", "/Mus\u00E9e/\u65E5.7z"},
        {"/raw/\xFF\x01\t", false, "file:///raw/%FF%01%09", "/raw/\xFF\x01\t"},
        {"/a+b&c=d;e(f)@g,h~i!$'*:", false, "file:///a+b&c=d;e(f)@g,h~i!$'*:", "/a+b&c=d;e(f)@g,h~i!$'*:"},
        {"/q/\"<>\\^`{|}[]", false, "file:///q/%22%3C%3E%5C%5E%60%7B%7C%7D%5B%5D", "/q/\"<>\\^`{|}[]"},
        {"/home/a", true, "file:///home/a/", "/home/a"},
        {"/home/a/", false, "file:///home/a/", "/home/a"},
        {"/", true, "file:///", "/"},
    };
    for (const auto &[path, isDirectory, text, decodedPath] : cases) {
        SCOPED_TRACE(text);
        const auto url = Url::fileUrl(path, isDirectory);
        EXPECT_EQ(url.absoluteString(), text);
        EXPECT_EQ(url.path(), decodedPath);
        EXPECT_TRUE(url.isFileUrl());
        // The folder state is read from the final slash of the text.
        EXPECT_EQ(url.hasDirectoryPath(), text.ends_with('/'));
        EXPECT_EQ(Url::parse(text), url);
    }
}

TEST(FileUrls, RelativePathIsResolvedAgainstTheCurrentFolder) {
    // The expected value is built from the folder the test happens to run in. The test creates no
    // file of that name.
    const auto folder = std::filesystem::current_path().string();
    EXPECT_EQ(Url::fileUrl("a b.zip").path(), folder + "/a b.zip");
}

TEST(UrlQueries, BuiltQueryRoundTripsAnyValue) {
    const std::string awkward = "/a b/\u00FC&x=1+2#3%4?/";
    const std::vector<QueryItem> items{
        {"path", awkward}, {"flag", std::nullopt}, {"empty", ""}, {"k&=+ y", "v"}, {"path", "/second"}};
    const auto url = Url::fromComponents("kestro", "open", "", items);
    ASSERT_TRUE(url);
    // Inside a value "&", "=", "+", "#" and "%" are escaped, while "/" and "?" may stay. An item
    // without a value is written without "=", an empty one with it, and the order and the repeated
    // name are kept.
    EXPECT_EQ(url->absoluteString(),
              "kestro://open?path=/a%20b/%C3%BC%26x%3D1%2B2%233%254?/&flag&empty=&k%26%3D%2B%20y=v&path=/second");
    const auto reread = parsed(url->absoluteString());
    EXPECT_EQ(reread.queryItems(), items);
    // The name occurs twice, and the first value is returned.
    EXPECT_EQ(reread.queryValue("path"), awkward);
    EXPECT_EQ(reread.host(), "open");
    EXPECT_EQ(reread.path(), "");
    EXPECT_FALSE(reread.fragment());
}

TEST(UrlQueries, ReadingRules) {
    const struct {
        std::string_view text;
        std::string_view name;
        std::optional<std::string> value;
    } cases[] = {
        {"kestro://x?id=1&id=2", "id", "1"},        // first occurrence wins
        {"kestro://x?id&id=2", "id", std::nullopt}, // ... even when it has no value
        {"kestro://x?other=1&id=2", "id", "2"},
        {"kestro://x?id=", "id", ""},     // empty, not absent
        {"kestro://x?a=1+2", "a", "1+2"}, // "+" is a plain plus
        {"kestro://x?a=1%2B2%20%2Fb", "a", "1+2 /b"},
        {"kestro://x?a=b=c", "a", "b=c"},
        {"kestro://x?a=1#a=2", "a", "1"},        // the fragment is no query
        {"kestro://x?ID=1", "id", std::nullopt}, // names are case-sensitive
        {"kestro://x?%69d=1", "id", "1"},        // names are decoded
        {"kestro://x", "id", std::nullopt},
    };
    for (const auto &[text, name, value] : cases) {
        // A name without a value and a missing name both give nullopt here; queryItems tells them
        // apart.
        EXPECT_EQ(parsed(text).queryValue(name), value) << text;
    }
    // The empty piece between the two "&" yields no item.
    EXPECT_EQ(parsed("kestro://x?flag&empty=&&last").queryItems(),
              (std::vector<QueryItem>{{"flag", std::nullopt}, {"empty", ""}, {"last", std::nullopt}}));
    // A bare "?" is an empty query, which differs from having none.
    EXPECT_EQ(parsed("kestro://x?").query(), "");
    EXPECT_EQ(parsed("kestro://x").query(), std::nullopt);
}

TEST(UrlParsing, SplitsTheParts) {
    const auto url = parsed("KESTRO://Request/p%20q?id=1#frag%20ment");
    EXPECT_EQ(url.absoluteString(), "KESTRO://Request/p%20q?id=1#frag%20ment");
    // Only the scheme accessor lowercases; the text and the host keep their spelling.
    EXPECT_EQ(url.scheme(), "kestro");
    EXPECT_EQ(url.host(), "Request");
    EXPECT_EQ(url.path(), "/p q");
    EXPECT_EQ(url.percentEncodedPath(), "/p%20q");
    // Query and fragment are returned still encoded, unlike the path.
    EXPECT_EQ(url.query(), "id=1");
    EXPECT_EQ(url.fragment(), "frag%20ment");
    EXPECT_FALSE(url.isFileUrl());

    // User and port are not part of the host, while the brackets of an IPv6 address are.
    EXPECT_EQ(parsed("https://user@example.org:8080/x").host(), "example.org");
    EXPECT_EQ(parsed("https://[::1]:8080/x").host(), "[::1]");
    EXPECT_EQ(parsed("mailto:someone").path(), "someone");
}

TEST(UrlParsing, RejectsTextWithoutAValidScheme) {
    // A scheme has to begin with an ASCII letter, so a leading digit, a leading colon and é are
    // all refused.
    for (const std::string_view text : {"", "/home/a.zip", "a.zip", ":x", "1kestro://x", "ke stro://x", "é://x"}) {
        EXPECT_EQ(Url::parse(text), std::nullopt) << text;
    }
}

TEST(UrlParsing, EscapesWhatMayNotStandInAUrl) {
    EXPECT_EQ(parsed("file:///a b/\u00FC"), Url::fileUrl("/a b/\u00FC"));
    // A "%" that does not start an escape becomes %25, while the valid %41 is left alone. The
    // value of r is then stored as %25zz%41 and decodes to "%zzA".
    const auto url = parsed("kestro://x?q=100%&r=%zz%41");
    EXPECT_EQ(url.absoluteString(), "kestro://x?q=100%25&r=%25zz%41");
    EXPECT_EQ(url.queryValue("q"), "100%");
    EXPECT_EQ(url.queryValue("r"), "%zzA");
}

TEST(UrlComponents, BuildOrRefuse) {
    EXPECT_EQ(Url::fromComponents("file", "", "/a b/")->absoluteString(), "file:///a%20b/");
    EXPECT_EQ(Url::fromComponents("kestro", "request", "", {{"id", "ACDE4800-0A1B-4C2D-8E3F-00112233AABB"}})
                  ->absoluteString(),
              "kestro://request?id=ACDE4800-0A1B-4C2D-8E3F-00112233AABB");
    EXPECT_EQ(Url::fromComponents("mailto", "", "someone")->absoluteString(), "mailto:someone");
    // These are refused because their text would read back differently or not at all. The host "h"
    // followed by "relative" would become the host "hrelative", and a path starting with "//"
    // would be taken for a host.
    EXPECT_EQ(Url::fromComponents("", "h", "/p"), std::nullopt);
    EXPECT_EQ(Url::fromComponents("1x", "h", "/p"), std::nullopt);
    EXPECT_EQ(Url::fromComponents("kestro", "h", "relative"), std::nullopt);
    EXPECT_EQ(Url::fromComponents("kestro", "", "//looks-like-a-host"), std::nullopt);
}

TEST(UrlPathComponents, NameExtensionAndItsRemoval) {
    const struct {
        std::string_view text;
        std::string_view lastComponent;
        std::string_view extension;
        std::string_view withoutExtension;
    } cases[] = {
        {"file:///a/b.txt", "b.txt", "txt", "file:///a/b"},
        {"file:///a/a.tar.gz", "a.tar.gz", "gz", "file:///a/a.tar"},
        {"file:///a/.bashrc", ".bashrc", "", "file:///a/.bashrc"},
        {"file:///a/.config.bak", ".config.bak", "bak", "file:///a/.config"},
        {"file:///a/name.", "name.", "", "file:///a/name"},
        {"file:///a/README", "README", "", "file:///a/README"},
        {"file:///a/dir.d/", "dir.d", "d", "file:///a/dir/"},
        {"file:///a%20b/c%23d.e%20f", "c#d.e f", "e f", "file:///a%20b/c%23d"},
        {"file:///", "/", "", "file:///"},
        {"kestro://open?path=/x.zip", "", "", "kestro://open?path=/x.zip"},
    };
    for (const auto &[text, lastComponent, extension, withoutExtension] : cases) {
        SCOPED_TRACE(text);
        const auto url = parsed(text);
        EXPECT_EQ(url.lastPathComponent(), lastComponent);
        EXPECT_EQ(url.pathExtension(), extension);
        // The result is compared in encoded form, to show that removing the extension leaves the
        // other escapes alone.
        EXPECT_EQ(url.deletingPathExtension().absoluteString(), withoutExtension);
    }
}

TEST(UrlPathComponents, AppendingAndDeleting) {
    const auto folder = Url::fileUrl("/a", true);
    // A missing slash is added between the parts, and "#" is escaped so that it does not start a
    // fragment.
    EXPECT_EQ(Url::fileUrl("/a").appendingPathComponent("b c#1").absoluteString(), "file:///a/b%20c%231");
    EXPECT_EQ(folder.appendingPathComponent("b").absoluteString(), "file:///a/b");
    EXPECT_EQ(folder.appendingPathComponent("d", true).absoluteString(), "file:///a/d/");
    EXPECT_EQ(Url::fileUrl("/").appendingPathComponent("x").absoluteString(), "file:///x");
    // The new component goes into the path, in front of the query.
    EXPECT_EQ(parsed("kestro://h?q=1").appendingPathComponent("p").absoluteString(), "kestro://h/p?q=1");

    EXPECT_EQ(Url::fileUrl("/a/x").appendingPathExtension("tar gz").absoluteString(), "file:///a/x.tar%20gz");
    // The extension is placed before the folder's slash.
    EXPECT_EQ(Url::fileUrl("/a/x", true).appendingPathExtension("d").absoluteString(), "file:///a/x.d/");
    // The root has no name to extend, so it comes back unchanged.
    EXPECT_EQ(Url::fileUrl("/").appendingPathExtension("zip").absoluteString(), "file:///");

    // The parent is given as a folder, with a slash, and the root is its own parent. The list type
    // is spelled out because nested braces alone cannot be deduced.
    for (const auto &[text, parent] : std::initializer_list<std::pair<std::string_view, std::string_view>>{
             {"file:///a/b", "file:///a/"},
             {"file:///a/b/", "file:///a/"},
             {"file:///a", "file:///"},
             {"file:///", "file:///"},
         }) {
        EXPECT_EQ(parsed(text).deletingLastPathComponent().absoluteString(), parent) << text;
    }
}

TEST(UrlStandardisation, ResolvesDotsAndFoldsSlashesLexically) {
    const struct {
        std::string_view path;
        std::string_view text;
    } cases[] = {
        {"/r/a/./b/../c", "file:///r/a/c"},
        {"/tmp/a/../b.zip", "file:///tmp/b.zip"},
        {"/a//b///c", "file:///a/b/c"},
        {"/a/b/", "file:///a/b/"},
        {"/a/b/..", "file:///a/"},
        {"/a/b/.", "file:///a/b/"},
        {"/../../x", "file:///x"},
        {"/a b/./c%", "file:///a%20b/c%25"},
        {"/", "file:///"},
    };
    for (const auto &[path, text] : cases) {
        EXPECT_EQ(Url::fileUrl(path).standardized().absoluteString(), text) << path;
    }
    // Only the path is touched.
    EXPECT_EQ(parsed("kestro://open?path=/a/../b").standardized().absoluteString(), "kestro://open?path=/a/../b");
    // A folder's path has no trailing "/", so "path + /" is a prefix of exactly what lies inside it.
    EXPECT_EQ(Url::fileUrl("/tmp/out/").standardized().path(), "/tmp/out");
}

TEST(UrlValues, EqualityHashingAndJson) {
    EXPECT_EQ(Url::fileUrl("/a b"), parsed("file:///a%20b"));
    // The same path as a file and as a folder makes two different values.
    EXPECT_NE(Url::fileUrl("/a"), Url::fileUrl("/a", true));
    // Equal URLs must hash alike, or unordered containers would not find them.
    EXPECT_EQ(std::hash<Url>{}(Url::fileUrl("/a b")), std::hash<Url>{}(parsed("file:///a%20b")));

    const std::vector<Url> urls{Url::fileUrl("/a b/", true), parsed("kestro://request?id=1")};
    const nlohmann::json json = urls;
    EXPECT_EQ(json, nlohmann::json::parse(R"(["file:///a%20b/", "kestro://request?id=1"])"));
    EXPECT_EQ(json.get<std::vector<Url>>(), urls);
    EXPECT_EQ(nlohmann::json(nullptr).get<std::optional<Url>>(), std::nullopt);
    // A string that is no URL and a value that is no string raise the same error type.
    EXPECT_THROW((void)nlohmann::json("/no/scheme").get<Url>(), JsonDecodeError);
    EXPECT_THROW((void)nlohmann::json(3).get<Url>(), JsonDecodeError);
}

TEST(PercentEncoding, EncodesOutsideTheAllowedSetAndDecodesStrictly) {
    // The second argument lists extra characters to leave alone: "/" stays here, while "+" is
    // escaped.
    EXPECT_EQ(percentEncode("a b/c+\u00E9", "/"), "a%20b/c%2B%C3%A9");
    // Lower-case hex digits are accepted, and a plain "+" is not turned into a space.
    EXPECT_EQ(percentDecode("%41%c3%a9+%2B"), "A\u00E9++");
    // Unlike Url::parse, decoding does not repair a broken escape; one of them empties the whole
    // result.
    for (const std::string_view malformed : {"%", "%4", "%zz", "a%4g"}) {
        EXPECT_EQ(percentDecode(malformed), std::nullopt) << malformed;
    }
}

} // namespace
} // namespace kestro
