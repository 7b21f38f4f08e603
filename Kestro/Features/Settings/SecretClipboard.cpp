#include "Features/Settings/SecretClipboard.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QMimeData>

namespace kestro {
namespace {

QByteArray digestOf(const QString &text) {
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
}

} // namespace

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
    digest_ = digestOf(secret);
    expiry_.start();
}

void SecretClipboard::clearIfUnchanged() {
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!digest_.isEmpty() && digestOf(clipboard->text()) == digest_) {
        clipboard->clear();
    }
    digest_.clear();
}

} // namespace kestro
