#pragma once

#include <optional>
#include <string>

#include <QObject>

class QWidget;

namespace kestro {

// Hands the desktop's activation token of a request to the first window the program shows for it, so that a
// desktop that prevents focus stealing still brings that window to the front for the user's click: on X11 as
// the window's startup id, elsewhere through the variable Qt's Wayland activation reads, then asks for
// activation. Watches every window of the application; main thread only.
class WindowActivation : public QObject {
    Q_OBJECT

public:
    static constexpr const char *tokenVariable = "XDG_ACTIVATION_TOKEN";

    explicit WindowActivation(QObject *parent = nullptr);
    ~WindowActivation() override;

    // The next top-level window or dialog shown takes the token; a newer token replaces one not yet taken.
    void expect(std::string token);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply(QWidget &window, const std::string &token);

    std::optional<std::string> token_;
};

} // namespace kestro
