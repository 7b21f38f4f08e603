#pragma once

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "KestroSupport/Json.h"

namespace kestro {

class Url;

enum class LogCategory { app, finder, ipc, config, engine, archive, job, file, vault, purchase, update };

template <> struct EnumNames<LogCategory> {
    static constexpr std::array<std::pair<LogCategory, std::string_view>, 11> names{{
        {LogCategory::app, "app"},
        {LogCategory::finder, "finder"},
        {LogCategory::ipc, "ipc"},
        {LogCategory::config, "config"},
        {LogCategory::engine, "engine"},
        {LogCategory::archive, "archive"},
        {LogCategory::job, "job"},
        {LogCategory::file, "file"},
        {LogCategory::vault, "vault"},
        {LogCategory::purchase, "purchase"},
        {LogCategory::update, "update"},
    }};
};

enum class LogLevel { debug, info, notice, warning, error, fault };

// The journal priority of a level (LOG_DEBUG ... LOG_CRIT). Warnings and errors share one priority: the platform
// log has no separate warning type.
int syslogPriority(LogLevel level);

// What a log line shows of an error: never its description, only its type, domain and code. Each error type of
// the program has one fixed domain and one fixed code per case.
struct LoggedError {
    std::string typeName;
    std::string domain;
    long code = 0;
};

// An operating-system error: "POSIXError", domain "posix", errno as the code. Codes of other categories log as
// "ErrorCode" with the category's name as the domain.
LoggedError loggedError(const std::error_code &error);

struct LogRecord {
    LogCategory category;
    LogLevel level;
    std::string message; // the finished line
};

// Where log lines go. The default sink writes to the systemd journal, or to standard error when no journal is
// reachable or the variable KESTRO_LOG_TO_STDERR is set. Tests install a `CapturingLogSink`.
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const LogRecord &record) = 0;
};

// Replaces the process-wide sink; nullptr restores the default. Returns the previous one.
std::shared_ptr<LogSink> installLogSink(std::shared_ptr<LogSink> sink);

// Keeps every record in memory, for tests.
class CapturingLogSink : public LogSink {
public:
    void write(const LogRecord &record) override;
    std::vector<LogRecord> records() const;
    std::vector<std::string> messages() const;
    bool contains(std::string_view fragment) const;

private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
};

// Installs a capturing sink for the lifetime of the scope and restores the previous sink afterwards.
class ScopedLogCapture {
public:
    ScopedLogCapture();
    ~ScopedLogCapture();
    ScopedLogCapture(const ScopedLogCapture &) = delete;
    ScopedLogCapture &operator=(const ScopedLogCapture &) = delete;
    CapturingLogSink &sink() { return *sink_; }

private:
    std::shared_ptr<CapturingLogSink> sink_;
    std::shared_ptr<LogSink> previous_;
};

// A logger for one category of the subsystem "com.tavmir.kestro". Messages are finished, public strings; a user's
// file appears only as its `fileToken`.
class Log {
public:
    static constexpr std::string_view subsystem = "com.tavmir.kestro";
    // Set (to any value), it sends the default sink's lines to standard error, also where a journal is reachable.
    static constexpr const char *toStandardErrorVariable = "KESTRO_LOG_TO_STDERR";

    explicit Log(LogCategory category) : category_(category) {}
    LogCategory category() const { return category_; }

    void debug(std::string_view message) const;
    void info(std::string_view message) const;
    void notice(std::string_view message) const;
    void warning(std::string_view message) const;
    void error(std::string_view message) const;
    void fault(std::string_view message) const;
    // "message: TypeName domain#code"
    void error(std::string_view message, const LoggedError &error) const;

    static const Log &app();
    static const Log &finder();
    static const Log &ipc();
    static const Log &config();
    static const Log &engine();
    static const Log &archive();
    static const Log &job();
    static const Log &file();
    static const Log &vault();
    static const Log &purchase();
    static const Log &update();

    // "<lower-cased extension or ->:<low 32 bits of FNV-1a-64 of the name, hex>" ("Report.ZIP" -> "zip:e93c16b6").
    static std::string fileToken(const Url &url);
    static std::string fileToken(std::string_view fileName);

private:
    void emit(LogLevel level, std::string_view message) const;
    LogCategory category_;
};

} // namespace kestro
