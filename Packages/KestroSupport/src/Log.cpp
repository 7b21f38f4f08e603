/*
 * Turns log calls into records and hands them to the current sink: an installed one, or else a
 * default that writes to the journal with standard error as fallback. The sink is shared process
 * state behind `sinkMutex`, and captures swap it in and out. Each `Log` fixes a category, and its
 * level methods meet in `emit`. File names can be logged as tokens instead of plain text.
 */
#include "KestroSupport/Log.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>
#include <syslog.h>
#include <unistd.h>

// The caller's location would always be this file; leave it out of journal entries.
#define SD_JOURNAL_SUPPRESS_LOCATION
#include <systemd/sd-journal.h>

#include "KestroSupport/Text.h"
#include "KestroSupport/Url.h"

namespace kestro {
namespace {

// The journal when the process can reach it, standard error otherwise or when KESTRO_LOG_TO_STDERR is set. The
// journal library drops entries silently when its socket is missing, so reachability is checked here, once per
// process.
class JournalLogSink : public LogSink {
public:
    void write(const LogRecord &record) override {
        const std::string category(rawValue(record.category));
        // A negative result from the journal falls through, so the entry still goes to standard
        // error.
        if (journalIsReachable_ && sendToJournal(record, category) >= 0) {
            return;
        }
        // The "<priority>" prefix is the one the service manager reads when standard error is a log stream.
        const auto line =
            fmt::format("<{}>{}[{}] {}\n", syslogPriority(record.level), Log::subsystem, category, record.message);
        // One call for the whole line, since stdio locks the stream per call and parallel lines
        // then stay apart.
        std::fwrite(line.data(), 1, line.size(), stderr);
    }

private:
    static int sendToJournal(const LogRecord &record, const std::string &category) {
        const std::string subsystem(Log::subsystem);
        // Values go in as arguments, so a percent sign in a message is not read as a format. The
        // null pointer ends the list.
        return sd_journal_send("MESSAGE=%s", record.message.c_str(), "PRIORITY=%i", syslogPriority(record.level),
                               "LOG_SUBSYSTEM=%s", subsystem.c_str(), "LOG_CATEGORY=%s", category.c_str(), nullptr);
    }

    // Decided when the sink is built; changing the variable later has no effect.
    const bool journalIsReachable_ =
        std::getenv(Log::toStandardErrorVariable) == nullptr && access("/run/systemd/journal/socket", W_OK) == 0;
};

std::mutex sinkMutex;
// Null means the default sink is in use.
std::shared_ptr<LogSink> installedSink;

std::shared_ptr<LogSink> currentSink() {
    static const auto defaultSink = std::make_shared<JournalLogSink>();
    std::lock_guard lock(sinkMutex);
    // A shared copy keeps the sink alive for a caller that is still writing while another thread
    // replaces it. The lock ends here, so a slow `write` does not hold up others fetching the
    // sink.
    return installedSink ? installedSink : defaultSink;
}

std::uint32_t lowBitsOfFnv1a64(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const unsigned char byte : bytes) {
        // XOR before multiplying is what makes this FNV-1a; the reverse order would change the
        // tokens.
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    }
    return static_cast<std::uint32_t>(hash);
}

// The text after the last dot; a name that starts with its only dot (".profile") has no extension.
std::string_view pathExtension(std::string_view fileName) {
    // "a.tar.gz" gives "gz" and "a." gives nothing.
    const auto dot = fileName.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    return fileName.substr(dot + 1);
}

} // namespace

int syslogPriority(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return LOG_DEBUG;
    case LogLevel::info:
        return LOG_INFO;
    case LogLevel::notice:
        return LOG_NOTICE;
    case LogLevel::warning:
    case LogLevel::error:
        return LOG_ERR;
    case LogLevel::fault:
        return LOG_CRIT;
    }
    // Reached only by a value outside the enumeration.
    return LOG_ERR;
}

LoggedError loggedError(const std::error_code &error) {
    const auto &category = error.category();
    // Both categories carry errno values on POSIX, so they share one domain.
    if (category == std::generic_category() || category == std::system_category()) {
        return {"POSIXError", "posix", error.value()};
    }
    return {"ErrorCode", category.name(), error.value()};
}

std::shared_ptr<LogSink> installLogSink(std::shared_ptr<LogSink> sink) {
    std::lock_guard lock(sinkMutex);
    // Returns the sink it replaces so that the caller can put it back; passing null brings back
    // the default.
    return std::exchange(installedSink, std::move(sink));
}

void CapturingLogSink::write(const LogRecord &record) {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

std::vector<LogRecord> CapturingLogSink::records() const {
    std::lock_guard lock(mutex_);
    // Copied under the lock, so later writes do not affect the result.
    return records_;
}

std::vector<std::string> CapturingLogSink::messages() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> messages;
    messages.reserve(records_.size());
    for (const auto &record : records_) {
        messages.push_back(record.message);
    }
    return messages;
}

bool CapturingLogSink::contains(std::string_view fragment) const {
    std::lock_guard lock(mutex_);
    for (const auto &record : records_) {
        if (record.message.find(fragment) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// `previous_` is initialised by installing `sink_`, so the class must declare `sink_` first.
ScopedLogCapture::ScopedLogCapture() : sink_(std::make_shared<CapturingLogSink>()), previous_(installLogSink(sink_)) {}

ScopedLogCapture::~ScopedLogCapture() {
    // Nested captures must end in the reverse order of their start, or one puts back the sink of a
    // capture that has already ended.
    installLogSink(previous_);
}

void Log::debug(std::string_view message) const {
    emit(LogLevel::debug, message);
}
void Log::info(std::string_view message) const {
    emit(LogLevel::info, message);
}
void Log::notice(std::string_view message) const {
    emit(LogLevel::notice, message);
}
void Log::warning(std::string_view message) const {
    emit(LogLevel::warning, message);
}
void Log::error(std::string_view message) const {
    emit(LogLevel::error, message);
}
void Log::fault(std::string_view message) const {
    emit(LogLevel::fault, message);
}

void Log::error(std::string_view message, const LoggedError &error) const {
    // Gives for instance "save failed: POSIXError posix#13".
    emit(LogLevel::error, fmt::format("{}: {} {}#{}", message, error.typeName, error.domain, error.code));
}

void Log::emit(LogLevel level, std::string_view message) const {
    // The text is copied, so a sink may keep the record after the caller's view is gone.
    currentSink()->write(LogRecord{category_, level, std::string(message)});
}

const Log &Log::app() {
    // Built on first use, here and in the accessors below, so logging does not depend on the order
    // in which static objects start up.
    static const Log log(LogCategory::app);
    return log;
}
const Log &Log::finder() {
    static const Log log(LogCategory::finder);
    return log;
}
const Log &Log::ipc() {
    static const Log log(LogCategory::ipc);
    return log;
}
const Log &Log::config() {
    static const Log log(LogCategory::config);
    return log;
}
const Log &Log::engine() {
    static const Log log(LogCategory::engine);
    return log;
}
const Log &Log::archive() {
    static const Log log(LogCategory::archive);
    return log;
}
const Log &Log::job() {
    static const Log log(LogCategory::job);
    return log;
}
const Log &Log::file() {
    static const Log log(LogCategory::file);
    return log;
}
const Log &Log::vault() {
    static const Log log(LogCategory::vault);
    return log;
}
const Log &Log::purchase() {
    static const Log log(LogCategory::purchase);
    return log;
}
const Log &Log::update() {
    static const Log log(LogCategory::update);
    return log;
}

std::string Log::fileToken(const Url &url) {
    return fileToken(url.lastPathComponent());
}

std::string Log::fileToken(std::string_view fileName) {
    const auto extension = pathExtension(fileName);
    // "Report.PDF" gives "pdf:" and up to 8 hex digits. The hash covers the whole name as written,
    // so equal names give equal tokens, and letter case counts in it although the extension is
    // lowercased.
    return fmt::format("{}:{:x}", extension.empty() ? std::string("-") : text::lowercased(extension),
                       lowBitsOfFnv1a64(fileName));
}

} // namespace kestro
