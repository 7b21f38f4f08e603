#pragma once

#include <cstddef>
#include <functional>

namespace kestro {

// Calls a progress report whenever so many items or so many bytes have been handled since the last call, whichever
// comes first, so that reports stay close together whether the work is many small items or a few large ones.
class ProgressPace {
public:
    ProgressPace(const std::function<void()> &report, std::size_t itemsPerReport, std::size_t bytesPerReport)
        : report_(report), itemsPerReport_(itemsPerReport), bytesPerReport_(bytesPerReport) {}

    void advance(std::size_t items, std::size_t bytes) {
        items_ += items;
        bytes_ += bytes;
        if (items_ >= itemsPerReport_ || bytes_ >= bytesPerReport_) {
            items_ = 0;
            bytes_ = 0;
            if (report_) {
                report_();
            }
        }
    }

private:
    const std::function<void()> &report_;
    std::size_t itemsPerReport_;
    std::size_t bytesPerReport_;
    std::size_t items_ = 0;
    std::size_t bytes_ = 0;
};

} // namespace kestro
