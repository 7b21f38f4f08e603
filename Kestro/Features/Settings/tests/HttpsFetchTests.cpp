/*
 * Runs HttpsFetch::get against a real TLS server inside the test process and checks which answers
 * it accepts. LocalHttpsServer has the openssl tool write a key and certificate into a temporary
 * directory, loads them and listens on a loopback port. The tests must check isReady() first, then
 * take url() and options(), whose certificate makes the client trust this server. QCoro::waitFor
 * blocks each test on the coroutine while events keep running, so client and server can share one
 * thread.
 */
#include <QCoro/QCoroTask>
#include <QFile>
#include <QProcess>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "Features/Settings/HttpsFetch.h"

namespace kestro {
namespace {

// A one-answer HTTPS server on 127.0.0.1 with a certificate made for this run. A trickling one sends its body a
// byte at a time, every 50 ms.
class LocalHttpsServer {
public:
    // Any failure of the openssl tool leaves the constructor early, before listen(), so the object
    // exists but isReady() is false.
    explicit LocalHttpsServer(QByteArray body, bool trickles = false) : body_(std::move(body)) {
        const auto key = directory_.filePath(QStringLiteral("key.pem"));
        const auto certificate = directory_.filePath(QStringLiteral("certificate.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                       key, "-out", certificate, "-days", "1", "-subj", "/CN=127.0.0.1", "-addext",
                       "subjectAltName=IP:127.0.0.1"});
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
            return;
        }
        QFile keyFile(key);
        keyFile.open(QIODevice::ReadOnly);
        // An unreadable certificate file gives an empty list, and value(0) then a null
        // certificate, which isReady() reports.
        certificate_ = QSslCertificate::fromPath(certificate).value(0);
        auto configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(certificate_);
        configuration.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
        server_.setSslConfiguration(configuration);
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_, [this, trickles] {
            auto *socket = server_.nextPendingConnection();
            QObject::connect(socket, &QIODevice::readyRead, socket, [this, socket, trickles] {
                if (!socket->readAll().contains("\r\n\r\n")) {
                    return;
                }
                // Counted once the blank line that ends the request headers has come in, so a
                // connection that fails in the TLS handshake adds nothing.
                ++requests;
                socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n"
                              "Content-Length: " +
                              QByteArray::number(body_.size()) + "\r\n\r\n");
                if (!trickles) {
                    socket->write(body_);
                    socket->disconnectFromHost();
                    return;
                }
                auto *drip = new QTimer(socket);
                // The position lives in the lambda itself, so each connection starts from byte 0.
                // The timer belongs to the socket and ends with it.
                QObject::connect(drip, &QTimer::timeout, socket, [this, socket, sent = qsizetype(0)]() mutable {
                    if (sent < body_.size()) {
                        socket->write(body_.mid(sent++, 1));
                    }
                });
                drip->start(50);
            });
        });
        server_.listen(QHostAddress::LocalHost);
    }

    bool isReady() const { return server_.isListening() && !certificate_.isNull(); }
    QUrl url() const { return QUrl(QStringLiteral("https://127.0.0.1:%1/api/apps.php").arg(server_.serverPort())); }
    // Ten seconds of time-out, a limit of 4096 bytes and this server's certificate as the one to
    // trust. Tests change a copy where they need other values.
    HttpsFetch::Options options() const { return {std::chrono::milliseconds(10000), 4096, {certificate_}}; }
    int requests = 0;

private:
    QByteArray body_;
    QTemporaryDir directory_;
    QSslCertificate certificate_;
    QSslServer server_;
};

TEST(HttpsFetch, FetchesFromALocalServerWithinTheSizeLimit) {
    LocalHttpsServer server(R"({"ok":true,"apps":[]})");
    ASSERT_TRUE(server.isReady());

    const auto response = QCoro::waitFor(HttpsFetch::get(server.url(), server.options()));
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->httpStatus, 200);
    EXPECT_EQ(response->body, QByteArray(R"({"ok":true,"apps":[]})"));
    EXPECT_EQ(server.requests, 1);
}

TEST(HttpsFetch, RefusesOversizedBodiesUntrustedServersAndPlainHttp) {
    // 8192 bytes are twice the 4096 that options() allows.
    LocalHttpsServer server(QByteArray(8192, 'x'));
    ASSERT_TRUE(server.isReady());
    EXPECT_FALSE(QCoro::waitFor(HttpsFetch::get(server.url(), server.options())).has_value()) << "over the limit";
    // Default options do not carry the server's certificate, so the self-signed one must be turned
    // down.
    EXPECT_FALSE(QCoro::waitFor(HttpsFetch::get(server.url(), {})).has_value()) << "certificate not trusted";

    auto plain = server.url();
    plain.setScheme(QStringLiteral("http"));
    // The fetches above may already have been counted, so the plain one is measured against this
    // number and not against zero.
    const int before = server.requests;
    EXPECT_FALSE(QCoro::waitFor(HttpsFetch::get(plain, server.options())).has_value());
    EXPECT_EQ(server.requests, before) << "plain http never leaves the program";
}

// A server that keeps sending a byte now and then never trips the time-out between bytes; the deadline ends it.
TEST(HttpsFetch, ATricklingServerIsCutOffAtTheDeadline) {
    LocalHttpsServer server(QByteArray(1000, 'x'), true);
    ASSERT_TRUE(server.isReady());
    auto options = server.options();
    // Bytes come every 50 ms, far inside the 2000 ms time-out, so only the 600 ms deadline can end
    // the fetch, after about 12 of the 1000 bytes.
    options.timeout = std::chrono::milliseconds(2000);
    options.deadline = std::chrono::milliseconds(600);
    // The whole body would arrive after 50 s.
    EXPECT_FALSE(QCoro::waitFor(HttpsFetch::get(server.url(), options)).has_value());
}

} // namespace
} // namespace kestro
