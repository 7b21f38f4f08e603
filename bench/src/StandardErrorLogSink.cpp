/*
 * Turns each log record into one line on standard error, made of its category, level name and
 * message, with a lock held so that records from different threads do not interleave.
 */
#include "StandardErrorLogSink.h"

#include <cstdio>

namespace kestro::bench {

namespace {

const char *levelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug: return "debug";
    case LogLevel::info: return "info";
    case LogLevel::notice: return "notice";
    case LogLevel::warning: return "warning";
    case LogLevel::error: return "error";
    case LogLevel::fault: return "fault";
    }
    return "log";
}

} // namespace

void StandardErrorLogSink::write(const LogRecord &record) {
    const std::string_view category = rawValue(record.category);
    const std::lock_guard guard(lock_);
    // The category view need not end in a null, so its length goes along as the precision.
    std::fprintf(stderr, "[%.*s] %s: %s\n", static_cast<int>(category.size()), category.data(),
                 levelName(record.level), record.message.c_str());
}

} // namespace kestro::bench
