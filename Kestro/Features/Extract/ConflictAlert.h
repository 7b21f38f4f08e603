#pragma once

#include <functional>
#include <optional>

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

class QWidget;

namespace kestro {

// A warning alert with buttons in order, the first one the default, and an optional checkbox ("apply to all", which
// the program's general alert presenter does not offer); answered with the position of the pressed button (-1 when
// the alert was closed otherwise) and the checkbox's final state.
struct ConflictAlert {
    QString title;
    QString message;
    QStringList buttons;
    std::optional<QString> checkbox;

    struct Response {
        int button = -1;
        bool checkboxOn = false;
    };

    // Shows the alert window-modal on a window that is on screen, else application-modal and free-standing, as
    // `PromptParent` decides. Tests install their own `Show` so that nothing blocks.
    using Show = std::function<QCoro::Task<Response>(ConflictAlert alert, QWidget *window)>;
    static QCoro::Task<Response> show(ConflictAlert alert, QWidget *window);
};

} // namespace kestro
