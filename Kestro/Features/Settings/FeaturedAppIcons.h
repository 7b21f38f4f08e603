#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include "Features/Settings/HttpsFetch.h"

namespace kestro {

// The icons of the maker's list, fetched through the list's own fetch (https only, a size cap, a time-out and a
// deadline), decoded within a pixel budget off the main thread, and kept for the run, failures included, so that
// each address is fetched once. Main thread.
class FeaturedAppIcons {
public:
    using Fetch = std::function<QCoro::Task<std::optional<HttpsFetch::Response>>(QUrl)>;

    // An image that claims more pixels per side than this is not decoded at all.
    static constexpr int maximumSourceSide = 2048;
    // What the decoder may allocate, in megabytes.
    static constexpr int allocationLimitMegabytes = 32;

    explicit FeaturedAppIcons(Fetch fetch);

    // The icon scaled to fit `pixels` on each side; nothing for an address that is not https, a fetch that fails, an
    // image that is neither PNG nor JPEG or one that does not decode within the limits.
    QCoro::Task<std::optional<QImage>> icon(QUrl url, int pixels);

    static std::optional<QImage> decode(const QByteArray &bytes, int pixels);

private:
    using Cache = std::map<QString, std::optional<QImage>>;

    Fetch fetch_;
    // Shared with the fetches still running, which may end after the owner.
    std::shared_ptr<Cache> cache_ = std::make_shared<Cache>();
};

} // namespace kestro
