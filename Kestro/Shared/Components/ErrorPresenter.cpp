/*
 * Turns an archive error into a warning alert, waits for the user's choice and carries out the
 * extra button's work. Picking the extra action and building the alert are separate from showing
 * it, so both can be called without a dialog. The extra button, if there is one, is placed before
 * OK, and the code that reads the answer relies on that order. Reveal actions go through one
 * replaceable function shared by the whole process.
 */
#include "Shared/Components/ErrorPresenter.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

#include "Base/Concurrency/MainThread.h"
#include "KestroCore/L10n.h"
#include "Shared/Components/AlertPresenter.h"

namespace kestro {
namespace {

template <typename... Cases> bool isOneOf(const ArchiveError &error) {
    return (std::holds_alternative<Cases>(error.payload()) || ...);
}

// Selects the item in the desktop's file manager; without one on the bus, opens the folder that holds it.
void revealInFileManager(const Url &url) {
    const QUrl item(QString::fromStdString(url.absoluteString()));
    auto message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id, so the single item is wrapped in a list and
    // written fully encoded.
    message << QStringList{item.toString(QUrl::FullyEncoded)} << QString();
    // The call is asynchronous, so the interface does not wait for the bus. The watcher has to
    // outlive this function; it belongs to the application and deletes itself once the reply is
    // in.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), qApp);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp, [item](QDBusPendingCallWatcher *call) {
        call->deleteLater();
        if (call->isError()) {
            QDesktopServices::openUrl(item.adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash));
        }
    });
}

ErrorPresenter::Revealer &revealer() {
    static ErrorPresenter::Revealer current = revealInFileManager;
    return current;
}

} // namespace

// The two actions that show a location are returned only together with their URL, which lets
// present() dereference it unchecked. If that location is not known, the alert gets no extra
// button, as with errors that match no group here.
std::optional<ErrorPresenter::Extra> ErrorPresenter::extraFor(const ArchiveError &error,
                                                              const std::optional<Url> &archive,
                                                              const std::optional<Url> &destination) {
    using Kind = Extra::Kind;
    if (isOneOf<ArchiveError::WrongPassword, ArchiveError::PasswordRequired>(error)) {
        return Extra{Kind::enterPassword, std::nullopt};
    }
    if (isOneOf<ArchiveError::MissingVolume>(error)) {
        return archive ? std::optional(Extra{Kind::showInFinder, archive}) : std::nullopt;
    }
    if (isOneOf<ArchiveError::UnsupportedMethod, ArchiveError::EngineFailed>(error)) {
        return Extra{Kind::copyDiagnostics, std::nullopt};
    }
    if (isOneOf<ArchiveError::PermissionDenied, ArchiveError::FileBusy>(error)) {
        return Extra{Kind::retry, std::nullopt};
    }
    if (isOneOf<ArchiveError::InsufficientDiskSpace>(error)) {
        return destination ? std::optional(Extra{Kind::openDirectory, destination}) : std::nullopt;
    }
    return std::nullopt;
}

ErrorPresenter::Alert ErrorPresenter::alertFor(const ArchiveError &error, const std::optional<Url> &archive,
                                               const std::optional<Url> &destination) {
    Alert alert;
    alert.description.style = AlertDescription::Style::warning;
    const std::string description = error.errorDescription();
    // Falls back to the case name so that the alert never has an empty message merely because the
    // description is empty.
    alert.description.message = description.empty() ? std::string(error.caseName()) : description;
    std::string details;
    // Joins the non-empty parts with a line break, so a lone reason or suggestion gets no stray
    // blank line.
    for (const std::string &part : {error.failureReason(), error.recoverySuggestion()}) {
        if (part.empty()) {
            continue;
        }
        details += details.empty() ? part : "\n" + part;
    }
    alert.description.informativeText = details;
    alert.extra = extraFor(error, archive, destination);
    // The extra button takes index 0, which is also the default button, so Return presses it; OK
    // comes last and answers Escape. Without an extra, OK is both.
    if (alert.extra) {
        alert.description.buttons.push_back(title(*alert.extra));
    }
    alert.description.buttons.push_back(L10n::string("common.ok"));
    return alert;
}

// The arguments are taken by value because the coroutine suspends while the alert is open, and
// references could outlive what the caller passed.
QCoro::Task<bool> ErrorPresenter::present(ArchiveError error, std::optional<Url> archive,
                                          std::optional<Url> destination, QPointer<QWidget> window) {
    KESTRO_ASSERT_MAIN_THREAD();
    // A cancelled operation is neither logged nor shown.
    if (isOneOf<ArchiveError::Cancelled>(error)) {
        co_return false;
    }
    Log::archive().error(error.caseName());

    const Alert alert = alertFor(error, archive, destination);
    const std::optional<std::size_t> chosen = co_await AlertPresenter::current().show(alert.description, window);
    // Index 0 means the extra button only if there is one; otherwise it is OK. An alert that
    // closed without a choice gives none, which also differs from 0.
    if (!alert.extra || chosen != 0u) {
        co_return false;
    }
    switch (alert.extra->kind) {
    case Extra::Kind::showInFinder:
    case Extra::Kind::openDirectory:
        revealer()(*alert.extra->url);
        co_return false;
    case Extra::Kind::copyDiagnostics: {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(QString::fromStdString(error.diagnostics()));
        co_return false;
    }
    case Extra::Kind::retry:
    case Extra::Kind::enterPassword:
        co_return true;
    }
    co_return false;
}

ErrorPresenter::Revealer ErrorPresenter::replaceRevealer(Revealer replacement) {
    KESTRO_ASSERT_MAIN_THREAD();
    // An empty function restores the file manager version, so the stored revealer can always be
    // called.
    return std::exchange(revealer(), replacement ? std::move(replacement) : Revealer(revealInFileManager));
}

std::string ErrorPresenter::title(const Extra &extra) {
    switch (extra.kind) {
    case Extra::Kind::showInFinder:
        return L10n::string("common.showInFinder");
    case Extra::Kind::openDirectory:
        return L10n::string("error.action.openDestination");
    case Extra::Kind::retry:
        return L10n::string("common.retry");
    case Extra::Kind::copyDiagnostics:
        return L10n::string("report.action.copyDiagnostics");
    case Extra::Kind::enterPassword:
        return L10n::string("error.action.enterPassword");
    }
    return {};
}

} // namespace kestro
