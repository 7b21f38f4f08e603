#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QString>

#include <QCoro/QCoroTask>

#include "Shared/Components/OneAnswer.h"

class QDialog;
class QWidget;

namespace kestro {

// Asks one question in a window of its own and returns the one answer. The content widget gets a `finish` function
// and calls it from its buttons; the first call delivers the answer and closes the window, later calls are ignored.
// On a parent window that is on screen the prompt is a window-modal sheet of it; otherwise it stands free, as
// `PromptParent` places it. A prompt that ends without an answer from its content (Escape,
// its close button, its parent window closing or going away, the program quitting) answers none, so that whoever
// waits on it never hangs. Main thread only.
class PromptSheet {
public:
    template <typename Answer> using Finish = std::function<void(std::optional<Answer>)>;
    template <typename Answer> using ContentBuilder = std::function<QWidget *(Finish<Answer>)>;

    PromptSheet() = delete;

    // `content` is called once, before anything is shown. The result is the first answer given to `finish`; none
    // means cancelled.
    template <typename Answer>
    static QCoro::Task<std::optional<Answer>> present(QString title, QPointer<QWidget> parent,
                                                      ContentBuilder<Answer> content);

private:
    // The window of one presentation: window-modal on a parent on screen, else parentless.
    static QDialog *makeWindow(const QString &title, QWidget *parent);
    // Calls `cancel` when the prompt ends without an answer from its content.
    static void watchEndings(QDialog *window, QWidget *parent, std::function<void()> cancel);
    static void show(QDialog *window);
    static void dismiss(QDialog *window);
    static void install(QWidget *content, QDialog *window);
};

template <typename Answer>
QCoro::Task<std::optional<Answer>> PromptSheet::present(QString title, QPointer<QWidget> parent,
                                                        ContentBuilder<Answer> content) {
    OneAnswer<Answer> result;
    QPointer<QDialog> window = makeWindow(title, parent);

    Finish<Answer> finish = [result, window](std::optional<Answer> answer) mutable {
        if (!result.claim()) {
            return;
        }
        // Off screen before the caller goes on, so a follow-up prompt finds the parent free.
        if (window) {
            dismiss(window);
        }
        result.complete(std::move(answer));
    };

    install(content(finish), window);
    watchEndings(window, parent, [finish] { finish(std::nullopt); });
    if (!result.isClaimed()) {
        show(window);
    }
    co_return co_await result;
}

} // namespace kestro
