#include "KestroCore/DeepLink.h"

#include <variant>

#include <gtest/gtest.h>

#include "KestroSupport/Log.h"

namespace kestro {
namespace {

using Link = DeepLink;
using Error = DeepLink::ParseError;

Url pathUrl(std::string_view path) {
    return Url::fileUrl(path);
}

// The optional from Url::parse is dereferenced unchecked, so the text must be a well-formed URL.
// Other exception types are not caught and fail the test.
std::variant<DeepLink, Error> parsed(std::string_view text) {
    try {
        return DeepLink::parse(*Url::parse(text));
    } catch (const Error &error) {
        return error;
    }
}

// Scheme and verb ignore case, but parameter values do not: mode=HERE falls back to folder and
// format=7Z to zip. When a single-valued parameter is repeated the first one counts, so
// mode=here&mode=ask gives here. An empty password is kept as an empty string, distinct from an
// absent one, which is nullopt.
TEST(DeepLink, ParsesVerbsPathsAndOptionalValues) {
    constexpr auto uuidText = "acde4800-1234-4abc-9def-0123456789ab";
    // A volume must be a positive whole number that fits in 64 signed bits. A plus sign is
    // accepted, as in +1048576, but 0, -5, 1g and 9223372036854775808, one past the maximum, all
    // give nullopt. For encrypt, 1 turns it on and true does not. A bad optional value never fails
    // the link; a missing or relative path does.
    const struct {
        std::string url;
        std::variant<DeepLink, Error> expected;
    } cases[] = {
        {"KESTRO://Extract?path=/Users/x/a.zip",
         Link{Link::Extract{{pathUrl("/Users/x/a.zip")}, Link::ExtractMode::folder, std::nullopt}}},
        {"kestro://extract?path=/a.zip&mode=here&mode=ask&password=",
         Link{Link::Extract{{pathUrl("/a.zip")}, Link::ExtractMode::here, ""}}},
        {"kestro://extract?path=/a.zip&mode=HERE&password=s3cret&password=other",
         Link{Link::Extract{{pathUrl("/a.zip")}, Link::ExtractMode::folder, "s3cret"}}},
        {"kestro://open?path=%2FUsers%2Fx%2Fa.zip&path=file:///Users/x/b.zip&path=/tmp/a/../c+d.zip",
         Link{Link::Open{{pathUrl("/Users/x/a.zip"), pathUrl("/Users/x/b.zip"), pathUrl("/tmp/c+d.zip")}}}},
        {"kestro://compress?path=/a&format=7Z&level=Ultra&encrypt=true&volume=1g",
         Link{Link::Compress{{pathUrl("/a")}, Link::CompressFormat::zip, std::nullopt, false, std::nullopt}}},
        {"kestro://compress?path=/a&format=7z&level=ultra&encrypt=1&volume=+1048576",
         Link{Link::Compress{
             {pathUrl("/a")}, Link::CompressFormat::sevenZip, Link::CompressLevel::ultra, true, 1048576}}},
        {"kestro://split?path=/a&volume=0", Link{Link::Split{pathUrl("/a"), std::nullopt}}},
        {"kestro://split?path=/a&volume=-5", Link{Link::Split{pathUrl("/a"), std::nullopt}}},
        {"kestro://split?path=/a&volume=9223372036854775808", Link{Link::Split{pathUrl("/a"), std::nullopt}}},
        {"kestro://split?path=/a&volume=9223372036854775807", Link{Link::Split{pathUrl("/a"), INT64_MAX}}},
        {"kestro://test?path=/a.zip&path=/b.zip", Link{Link::Test{pathUrl("/a.zip")}}},
        {"kestro://join?path=&path=/a.001", Link{Link::Join{pathUrl("/a.001")}}},
        {std::string("kestro://Request?id=") + uuidText, Link{Link::Request{*Uuid::parse(uuidText)}}},
        {"https://extract?path=a.zip", Error::wrongScheme()},
        {"kestro://?path=/a.zip", Error::unknownVerb("")},
        {"kestro://Delete?path=/a.zip", Error::unknownVerb("delete")},
        {"kestro://extract", Error::missingPath()},
        {"kestro://extract?path=&path", Error::missingPath()},
        {"kestro://extract?path=a.zip", Error::relativePath("a.zip")},
        {"kestro://test?path=/a.zip&path=b.zip&path=c.zip", Error::relativePath("b.zip")},
        {"kestro://open?path=https://host/a.zip", Error::relativePath("https://host/a.zip")},
        {"kestro://request?id=ACDE4800", Error::missingParameter("id")},
        {"kestro://request", Error::missingParameter("id")},
    };
    // Paths are all checked even when the verb takes one: test with /a.zip, b.zip and c.zip fails
    // on b.zip, the first relative path. Empty path values are skipped, so join takes the path
    // after the empty one.
    for (const auto &testCase : cases) {
        EXPECT_TRUE(parsed(testCase.url) == testCase.expected) << testCase.url;
    }
}

TEST(DeepLink, BuiltLinksParseBackWithAwkwardCharacters) {
    // Characters such as &, =, #, + and % have a meaning in a query, so a link that left them
    // unescaped would be cut short or split into other parameters when parsed.
    const auto awkward = pathUrl("/tmp/a b&c+d#e%f=g/Ünïcödé 文件.zip");
    const auto url =
        DeepLink::url("extract", {awkward, pathUrl("/tmp/plain.zip")}, {{"password", "p&=+ #%é"}, {"mode", "here"}});
    ASSERT_TRUE(url);
    EXPECT_EQ(DeepLink::parse(*url),
              (Link{Link::Extract{{awkward, pathUrl("/tmp/plain.zip")}, Link::ExtractMode::here, "p&=+ #%é"}}));

    // Paths come first, then the parameters sorted by name, so b precedes volume although it was
    // given second. This keeps the text of a link independent of the order in the call.
    EXPECT_EQ(DeepLink::url("split", {pathUrl("/v/a.bin")}, {{"volume", "100"}, {"b", "2"}})->absoluteString(),
              "kestro://split?path=/v/a.bin&b=2&volume=100");
}

TEST(DeepLink, ParseErrorDescriptionsShowPathsOnlyAsFileTokens) {
    // The path must not be readable in the message, but the token has to be the same one
    // Log::fileToken gives, so that an error can be matched with other log lines. A verb is shown
    // as it is.
    const auto error = Error::relativePath("private/Report.zip");
    const std::string description = error.what();
    EXPECT_EQ(description.find("Report"), std::string::npos) << description;
    EXPECT_NE(description.find(Log::fileToken("private/Report.zip")), std::string::npos) << description;
    EXPECT_STREQ(Error::unknownVerb("delete").what(), "unknownVerb(delete)");
}

} // namespace
} // namespace kestro
