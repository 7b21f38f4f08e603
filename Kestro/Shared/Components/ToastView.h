#pragma once

#include <functional>
#include <optional>

#include <QString>
#include <QWidget>

namespace kestro {

// One toast: a symbol, up to two lines of text and an optional action button in a dark capsule with a soft shadow,
// at most 520 px wide with its transparent margin, the content of a heads-up window. It reports the pointer
// entering and leaving it.
class ToastView : public QWidget {
    Q_OBJECT

public:
    struct Content {
        QString text;
        // A symbol name ("checkmark.circle").
        QString symbol;
        bool isError = false;
        // The button's title, already localised; no button without it.
        std::optional<QString> actionTitle;
        std::function<void()> onAction;
    };

    ToastView(Content content, std::function<void(bool)> onHoverChange, QWidget *parent = nullptr);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    std::function<void(bool)> onHoverChange_;
};

} // namespace kestro
