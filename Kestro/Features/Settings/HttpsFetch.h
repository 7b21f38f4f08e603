#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QSslCertificate>
#include <QUrl>

namespace kestro {

// One GET over HTTPS with a time-out and a cap on the body. Plain http, a redirect to http, a body over the cap,
// a transport failure and the time-out all give nothing. Main thread.
struct HttpsFetch {
    struct Options {
        std::chrono::milliseconds timeout{10000};
        std::int64_t maximumBytes = 1024 * 1024;
        // Authorities trusted besides the system's, for a test server's own certificate.
        QList<QSslCertificate> extraAuthorities;
    };

    struct Response {
        QByteArray body;
        std::optional<int> httpStatus; // nothing when the answer carried no HTTP status
    };

    static QCoro::Task<std::optional<Response>> get(QUrl url, Options options);
};

} // namespace kestro
