/*
 * Tests what a log call hands to its sink and what it keeps out of it. File names are turned into
 * a short token of extension and hash, and errors into type, domain and code. A ScopedLogCapture
 * diverts the log lines while it lives and gives them back to the previous sink at its end, so the
 * tests log through the ordinary loggers and then inspect the captured records.
 */
#include "KestroSupport/Log.h"

#include <syslog.h>

#include <gtest/gtest.h>

#include "KestroSupport/Url.h"

namespace kestro {
namespace {

TEST(LogFileToken, HashesTheNameAsWrittenAndLowerCasesTheExtension) {
    struct Case {
        std::string_view name;
        std::string_view token;
    };
    const Case cases[] = {
        {"abc", "-:541574b"},          // leading zeros dropped
        {"Report.ZIP", "zip:e93c16b6"}, // extension lower-cased, hash over the name as written
    };
    for (const auto &[name, token] : cases) {
        EXPECT_EQ(Log::fileToken(name), token) << name;
    }
    // The extensions agree after lower-casing, so the difference lies in the hash alone.
    EXPECT_NE(Log::fileToken("report.zip"), Log::fileToken("Report.ZIP"));
    EXPECT_EQ(Log::fileToken("archive.tar.GZ").substr(0, 3), "gz:");
    // No dot, a dot only at the start, and nothing after the dot: all three count as having no
    // extension.
    for (const std::string_view withoutExtension : {"README", ".profile", "notes."}) {
        EXPECT_EQ(Log::fileToken(withoutExtension).substr(0, 2), "-:") << withoutExtension;
    }
}

TEST(LogFileToken, UrlUsesOnlyTheLastComponent) {
    EXPECT_EQ(Log::fileToken(Url::fileUrl("/home/ann/Report.ZIP")), "zip:e93c16b6");
    // The folders differ and the token doesn't, so a token doesn't show that a file was moved.
    EXPECT_EQ(Log::fileToken(Url::fileUrl("/srv/a b/abc")), Log::fileToken(Url::fileUrl("/tmp/abc")));
}

TEST(LogLevels, EachOperationReachesTheSinkWithItsJournalPriority) {
    struct Case {
        // A pointer to the member function lets one loop check the method, its level and its
        // priority together.
        void (Log::*operation)(std::string_view) const;
        LogLevel level;
        int priority;
    };
    // Warning and error share LOG_ERR, so the journal priority alone can't tell them apart; the
    // level in the record can.
    const Case cases[] = {
        {&Log::debug, LogLevel::debug, LOG_DEBUG},     {&Log::info, LogLevel::info, LOG_INFO},
        {&Log::notice, LogLevel::notice, LOG_NOTICE},  {&Log::warning, LogLevel::warning, LOG_ERR},
        {&Log::error, LogLevel::error, LOG_ERR},       {&Log::fault, LogLevel::fault, LOG_CRIT},
    };
    for (const auto &[operation, level, priority] : cases) {
        // A new capture for each row, so that the single record expected below is the one from
        // this call.
        ScopedLogCapture capture;
        (Log(LogCategory::engine).*operation)("50% of %s done");
        const auto records = capture.sink().records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].category, LogCategory::engine);
        EXPECT_EQ(records[0].level, level);
        // The percent signs come through as they were: the message is text and not a format
        // string.
        EXPECT_EQ(records[0].message, "50% of %s done");
        EXPECT_EQ(syslogPriority(level), priority) << static_cast<int>(level);
    }
}

TEST(LogErrors, ShowTypeDomainAndCodeButNeverTheDescription) {
    ScopedLogCapture capture;
    // EACCES is 13 on Linux, which is where the code in the expected line comes from.
    Log::config().error("Failed to save settings.json", loggedError(std::make_error_code(std::errc::permission_denied)));
    Log::config().error("Refused", LoggedError{"ArchiveError", "kestro.archive", 7});

    EXPECT_EQ(capture.sink().messages(), (std::vector<std::string>{"Failed to save settings.json: POSIXError posix#13",
                                                                   "Refused: ArchiveError kestro.archive#7"}));
    // Without its first letter the word matches "Permission" as well as "permission".
    EXPECT_FALSE(capture.sink().contains("ermission"));
}

TEST(LogSinks, NestedCapturesRestoreTheOuterSink) {
    ScopedLogCapture outer;
    {
        ScopedLogCapture inner;
        Log::app().info("inner");
        EXPECT_TRUE(inner.sink().contains("inner"));
    }
    Log::app().info("outer");
    // The inner line is missing here because the inner capture replaces the outer sink and doesn't
    // pass lines on.
    EXPECT_EQ(outer.sink().messages(), std::vector<std::string>{"outer"});
}

TEST(LogStaticLoggers, EachIsCreatedOnceForItsOwnCategory) {
    const std::pair<const Log &(*)(), LogCategory> loggers[] = {
        {&Log::app, LogCategory::app},         {&Log::finder, LogCategory::finder},
        {&Log::ipc, LogCategory::ipc},         {&Log::config, LogCategory::config},
        {&Log::engine, LogCategory::engine},   {&Log::archive, LogCategory::archive},
        {&Log::job, LogCategory::job},         {&Log::file, LogCategory::file},
        {&Log::vault, LogCategory::vault},     {&Log::purchase, LogCategory::purchase},
        {&Log::update, LogCategory::update},
    };
    for (const auto &[logger, category] : loggers) {
        EXPECT_EQ(logger().category(), category) << rawValue(category);
        // Comparing addresses shows that repeated calls return the same object and not an equal
        // one.
        EXPECT_EQ(&logger(), &logger());
    }
}

} // namespace
} // namespace kestro
