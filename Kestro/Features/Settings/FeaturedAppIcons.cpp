#include "Features/Settings/FeaturedAppIcons.h"

#include <QBuffer>
#include <QImageReader>
#include <QtConcurrent>

#include <QCoro/QCoroFuture>

namespace kestro {

FeaturedAppIcons::FeaturedAppIcons(Fetch fetch) : fetch_(std::move(fetch)) {}

QCoro::Task<std::optional<QImage>> FeaturedAppIcons::icon(QUrl url, int pixels) {
    // Copied before the first wait: the owner may be gone when the fetch ends.
    const std::shared_ptr<Cache> cache = cache_;
    const Fetch fetch = fetch_;
    const QString key = url.toString() + QLatin1Char('@') + QString::number(pixels);
    if (const auto known = cache->find(key); known != cache->end()) {
        co_return known->second;
    }
    std::optional<QImage> image;
    if (url.scheme() == QLatin1String("https")) {
        auto fetching = fetch(url);
        const std::optional<HttpsFetch::Response> response = co_await fetching;
        if (response && (!response->httpStatus || *response->httpStatus == 200)) {
            auto decoding = QtConcurrent::run(&FeaturedAppIcons::decode, response->body, pixels);
            image = co_await decoding;
        }
    }
    cache->emplace(key, image);
    co_return image;
}

namespace {

// The format by its first bytes: only PNG and JPEG are decoded at all, so that no other image plugin ever reads
// what a server sent.
QByteArray formatOf(const QByteArray &bytes) {
    if (bytes.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n"))) {
        return QByteArrayLiteral("png");
    }
    if (bytes.startsWith(QByteArrayLiteral("\xff\xd8\xff"))) {
        return QByteArrayLiteral("jpeg");
    }
    return {};
}

} // namespace

std::optional<QImage> FeaturedAppIcons::decode(const QByteArray &bytes, int pixels) {
    const QByteArray format = formatOf(bytes);
    if (format.isEmpty()) {
        return std::nullopt;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    reader.setAllocationLimit(allocationLimitMegabytes);
    const QSize size = reader.size();
    if (!size.isValid() || size.width() > maximumSourceSide || size.height() > maximumSourceSide) {
        return std::nullopt;
    }
    reader.setScaledSize(size.scaled(pixels, pixels, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull()) {
        return std::nullopt;
    }
    return image;
}

} // namespace kestro
