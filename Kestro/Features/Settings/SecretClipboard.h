#pragma once

#include <chrono>

#include <QMimeData>
#include <QObject>
#include <QPointer>
#include <QTimer>

namespace kestro {

// Puts a secret on the clipboard and takes it off again after a while, unless something else was copied since.
// Whether the secret is still there is learnt from whether the clipboard still hands out our own data, never by
// reading the clipboard: once another program owns it, a read is a round trip to that program, which may not
// answer. Nor from the clipboard's change signal: a Wayland compositor echoes our own copy back as a change.
class SecretClipboard : public QObject {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds defaultLifetime{30'000};

    explicit SecretClipboard(std::chrono::milliseconds lifetime = defaultLifetime, QObject *parent = nullptr);

    // Takes the secret off at once if it is still there: nothing outlives the program on the clipboard.
    ~SecretClipboard() override;

    void copy(const QString &secret);

private:
    void clearIfUnchanged();

    QTimer expiry_;
    // What we put on the clipboard, which owns it.
    QPointer<QMimeData> secret_;
};

} // namespace kestro
