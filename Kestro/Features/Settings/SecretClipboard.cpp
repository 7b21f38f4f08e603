#include "Features/Settings/SecretClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace kestro {

SecretClipboard::SecretClipboard(std::chrono::milliseconds lifetime, QObject *parent) : QObject(parent) {
    expiry_.setSingleShot(true);
    expiry_.setInterval(lifetime);
    connect(&expiry_, &QTimer::timeout, this, &SecretClipboard::clearIfUnchanged);
    // Any change after our own copy, by us or by another program, means the clipboard holds something else now.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] { holdsSecret_ = false; });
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
    // Set after the change signal of our own copy has gone by.
    holdsSecret_ = true;
    expiry_.start();
}

void SecretClipboard::clearIfUnchanged() {
    if (holdsSecret_) {
        QGuiApplication::clipboard()->clear();
    }
    holdsSecret_ = false;
}

} // namespace kestro
