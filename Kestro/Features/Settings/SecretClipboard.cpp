#include "Features/Settings/SecretClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace kestro {

SecretClipboard::SecretClipboard(std::chrono::milliseconds lifetime, QObject *parent) : QObject(parent) {
    expiry_.setSingleShot(true);
    expiry_.setInterval(lifetime);
    connect(&expiry_, &QTimer::timeout, this, &SecretClipboard::clearIfUnchanged);
}

SecretClipboard::~SecretClipboard() {
    if (QGuiApplication::instance() != nullptr) {
        clearIfUnchanged();
    }
}

void SecretClipboard::copy(const QString &secret) {
    auto *data = new QMimeData;
    data->setText(secret);
    // Asks clipboard managers that honour it to keep the secret out of their history.
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(data);
    secret_ = data;
    expiry_.start();
}

void SecretClipboard::clearIfUnchanged() {
    // The clipboard deletes our data once something else is copied, and hands it out for as long as it holds it.
    if (secret_ != nullptr && QGuiApplication::clipboard()->mimeData() == secret_) {
        QGuiApplication::clipboard()->clear();
    }
    secret_ = nullptr;
}

} // namespace kestro
