#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace kestro {

// Brings the window a request opens, or the one already open, to the front. A desktop that prevents focus stealing
// does so only for the request's activation token: on X11 it becomes the window's startup id (and the launch's
// startup notification is ended), elsewhere it is handed over through the variable Qt's Wayland activation reads.
// Without a token the program still asks for activation, which the compositor may grant. While it lives, every
// window brought forward (`WindowForward`) comes through here. Watches every window of the application; main thread
// only.
class WindowActivation : public QObject {
    Q_OBJECT

public:
    static constexpr const char *tokenVariable = "XDG_ACTIVATION_TOKEN";

    // Asks the desktop to bring a window to the front, with the request's token when it has one.
    using Activator = std::function<void(QWidget &window, const std::optional<std::string> &token)>;

    explicit WindowActivation(QObject *parent = nullptr);
    ~WindowActivation() override;

    // The next top-level window or dialog shown is brought to the front with `token`; a newer request replaces one
    // not yet served. A request nothing is shown for is forgotten once the program is active, so that its token
    // never goes to a window shown later for something else.
    void expect(std::optional<std::string> token);
    // Serves the pending request with the window: shown, restored, raised and activated.
    void bringForward(QWidget &window);
    bool isExpecting() const { return pending_.has_value(); }
    // The window the user last worked in while it is still shown, else any shown window; null when none is.
    QWidget *frontWindow() const;

    // The platform's way unless a test replaces it.
    Activator activate;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // An empty token asks for activation without one.
    std::optional<std::optional<std::string>> pending_;
    QPointer<QWidget> lastActive_;
    std::function<void(QWidget &)> replacedForward_;
};

} // namespace kestro
