#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QPointer>
#include <QWidget>

#include <QCoro/QCoroTask>

#include "KestroCore/ArchiveError.h"
#include "KestroSupport/Url.h"
#include "Shared/Components/AlertDescription.h"

namespace kestro {

// Tells the user that an archive operation failed as a whole: one warning alert with the error's title, reason and
// remedy, and at most one extra button that helps with that kind of failure. Main thread only.
class ErrorPresenter {
public:
    // The extra button of an alert.
    struct Extra {
        enum class Kind { showInFinder, openDirectory, retry, copyDiagnostics, enterPassword };
        Kind kind;
        std::optional<Url> url; // the item to reveal, for `showInFinder` and `openDirectory`

        bool operator==(const Extra &) const = default;
    };

    // A prepared alert: what it shows and what its first button does.
    struct Alert {
        AlertDescription description;
        std::optional<Extra> extra;
    };

    ErrorPresenter() = delete;

    // Shows the alert (nothing for `cancelled`) through `AlertPresenter::current()`, on `window` when it is visible.
    // True when the user chose an extra button that asks to run the operation again (retry, enter a password);
    // false otherwise, also after an extra button that did its work here (reveal, copy).
    static QCoro::Task<bool> present(ArchiveError error, std::optional<Url> archive, std::optional<Url> destination,
                                     QPointer<QWidget> window);

    static std::optional<Extra> extraFor(const ArchiveError &error, const std::optional<Url> &archive,
                                         const std::optional<Url> &destination);
    static Alert alertFor(const ArchiveError &error, const std::optional<Url> &archive,
                          const std::optional<Url> &destination);

    // How the reveal buttons show an item selected in the file manager; tests replace it. Returns the previous.
    using Revealer = std::function<void(const Url &)>;
    static Revealer replaceRevealer(Revealer revealer);

private:
    static std::string title(const Extra &extra);
};

} // namespace kestro
