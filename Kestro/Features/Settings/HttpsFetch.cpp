/*
 * Runs one request as a coroutine that waits for the reply's finished signal. An abort brings that
 * signal about too, so the size cap and the deadline end at the same wait and the same check as a
 * normal answer.
 */
#include "Features/Settings/HttpsFetch.h"

#include <memory>

#include <QCoro/QCoroSignal>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QTimer>

namespace kestro {

QCoro::Task<std::optional<HttpsFetch::Response>> HttpsFetch::get(QUrl url, Options options) {
    if (url.scheme() != QLatin1String("https")) {
        co_return std::nullopt;
    }
    QNetworkRequest request(url);
    request.setTransferTimeout(static_cast<int>(options.timeout.count()));
    // Redirects may only stay on https.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    if (!options.extraAuthorities.isEmpty()) {
        auto configuration = QSslConfiguration::defaultConfiguration();
        configuration.addCaCertificates(options.extraAuthorities);
        request.setSslConfiguration(configuration);
    }
    // Locals are destroyed in reverse order, so the timer and the reply go before the manager that
    // made the reply.
    QNetworkAccessManager manager;
    std::unique_ptr<QNetworkReply> reply(manager.get(request));
    bool tooLarge = false;
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                     [&tooLarge, reply = reply.get(), limit = options.maximumBytes](qint64 received, qint64 total) {
                         // total is -1 when the size is not announced, and then received alone
                         // decides. With a limit of 1000, an announced 1500 aborts at the first
                         // progress signal, an unannounced body once received passes 1000.
                         if (received > limit || total > limit) {
                             tooLarge = true;
                             reply->abort();
                         }
                     });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply.get(), &QNetworkReply::abort);
    deadline.start(options.deadline);
    co_await qCoro(reply.get(), &QNetworkReply::finished);
    // Qt reports an HTTP answer such as 404 as an error too, so it gives nothing rather than a
    // response with that status.
    if (tooLarge || reply->error() != QNetworkReply::NoError) {
        co_return std::nullopt;
    }
    Response response{reply->readAll(), std::nullopt};
    const auto status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        response.httpStatus = status.toInt();
    }
    co_return response;
}

} // namespace kestro
