#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QObject>
#include <QString>

namespace kestro {

// Where the coordinator and the commands show short messages; the program's top installs the toast presenter.
// Main thread only.
class ToastDisplay : public QObject {
    Q_OBJECT

public:
    struct Action {
        // Localisation key of the button's title.
        std::string titleKey;
        std::function<void()> handler;
    };

    using QObject::QObject;

    // `text` is already localised; `symbol` names the symbol image ("checkmark.circle"), drawn in the error colour
    // when `isError`; an action adds a button that runs its handler.
    virtual void show(const QString &text, const QString &symbol, bool isError,
                      std::optional<Action> action = std::nullopt) = 0;
};

} // namespace kestro
