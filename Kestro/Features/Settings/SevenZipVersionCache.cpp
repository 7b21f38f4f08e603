#include "Features/Settings/SevenZipVersionCache.h"

#include <QtConcurrent>

#include <QCoro/QCoroFuture>

#include "Features/Settings/AboutInfo.h"

namespace kestro {

SevenZipVersionCache::SevenZipVersionCache(Reader read) : read_(std::move(read)) {}

SevenZipVersionCache &SevenZipVersionCache::shared() {
    static SevenZipVersionCache cache(&AboutInfo::sevenZipVersion);
    return cache;
}

QCoro::Task<std::optional<std::string>> SevenZipVersionCache::version() {
    if (isRead_) {
        co_return version_;
    }
    if (!isReading_) {
        isReading_ = true;
        reading_ = QtConcurrent::run(read_);
    }
    // A copy: the future stays valid for this waiter whatever happens to the member.
    auto reading = reading_;
    std::optional<std::string> read = co_await reading;
    isRead_ = true;
    version_ = read;
    co_return read;
}

} // namespace kestro
