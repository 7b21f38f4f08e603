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

// One GET over HTTPS with a time-out, an overall deadline and a cap on the body. Plain http, a redirect to http, a
// body over the cap, a transport failure, the time-out and the deadline all give nothing. Main thread.
struct HttpsFetch {
    struct Options {
        // Without a byte for this long the fetch ends.
        std::chrono::milliseconds timeout{10000};
        std::int64_t maximumBytes = 1024 * 1024;
        // Authorities trusted besides the system's, for a test server's own certificate.
        QList<QSslCertificate> extraAuthorities;
        // The whole fetch ends by then, however the bytes trickle in.
        std::chrono::milliseconds deadline{30000};
    };

    struct Response {
        QByteArray body;
        std::optional<int> httpStatus; // nothing when the answer carried no HTTP status
    };

    static QCoro::Task<std::optional<Response>> get(QUrl url, Options options);
};

} // namespace kestro
