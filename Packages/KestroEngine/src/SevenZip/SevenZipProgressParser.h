#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "KestroEngine/SevenZipDriver.h"

namespace kestro {

// Turns the tool's output chunks into progress readings, reporting each changed reading once. The recent text it
// keeps is bounded, however long the tool runs.
class SevenZipProgressParser {
public:
    explicit SevenZipProgressParser(SevenZipDriver::ProgressCallback callback) : callback_(std::move(callback)) {}

    // Called on the runner's reading thread; the callback runs outside the lock.
    void consume(std::string_view chunk);

    // The reading of the last usable percentage in the text.
    static std::optional<SevenZipDriver::Progress> parse(std::u32string_view text);

private:
    std::mutex lock_;
    std::u32string pending_;
    SevenZipDriver::Progress last_;
    SevenZipDriver::ProgressCallback callback_;
};

} // namespace kestro
