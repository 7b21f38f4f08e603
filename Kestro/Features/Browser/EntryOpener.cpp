/*
 * Decides whether a file entry is previewed or extracted and handed to the desktop. The name and
 * the recorded permissions are checked first, so a match there writes nothing to disk; the file's
 * first bytes can be checked only after extraction. The copy must then become read-only before its
 * URL goes to the desktop. Failures end in an alert, which offers the preview when the extraction
 * itself had succeeded.
 */
#include "Features/Browser/EntryOpener.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>

#include <QDir>

#include "Features/Browser/ArchiveBrowserModel.h"
#include "Features/Browser/ScratchFiles.h"
#include "Features/Browser/ScratchFolderLease.h"
#include "KestroCore/L10n.h"
#include "KestroSupport/Uuid.h"
#include "Shared/Components/AlertPresenter.h"

namespace kestro {

namespace fs = std::filesystem;

namespace {

// Entries are lower case and without the dot, to match what lowerExtension returns. The size must
// equal the number of entries: a larger one would leave empty strings at the end, and these would
// match every name without an extension.
constexpr std::array<std::string_view, 34> riskyExtensions{
    "app",     "command",  "sh",  "pkg", "dmg",  "scpt", "workflow",   "terminal", "action",
    "desktop", "appimage", "run", "bin", "deb",  "rpm",  "flatpakref", "snap",     "jar",
    "exe",     "msi",      "bat", "cmd", "ps1",  "vbs",  "py",         "pl",       "rb",
    "bash",    "zsh",      "ksh", "csh", "tcsh", "fish", "dash",
};

std::string lowerExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    std::string extension(name.substr(dot + 1));
    // tolower needs a value in the unsigned char range, so the lambda takes one; a negative char
    // would be undefined behaviour. "Setup.EXE" gives "exe".
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

// Everything is taken by value because the coroutine is suspended while the alert is open, and
// references to the caller's data could dangle by then.
QCoro::Task<> presentFailure(std::string name, std::string detail, bool offerPreview, QPointer<QWidget> window,
                             EntryOpener::Preview preview, EntryTree::Node node) {
    AlertDescription alert{.style = AlertDescription::Style::warning,
                           .message = L10n::format("browser.open.failed.title %@", {name}),
                           .informativeText = std::move(detail),
                           .buttons = {}};
    if (offerPreview) {
        alert.buttons.push_back(L10n::string("browser.open.preview"));
    }
    alert.buttons.push_back(L10n::string("common.ok"));
    auto shown = AlertPresenter::current().show(std::move(alert), window);
    const std::optional<std::size_t> answer = co_await shown;
    // The preview button is added first, so it has index 0. Without it, index 0 is the OK button,
    // which is why offerPreview is tested again. An alert that ends without an answer compares
    // unequal to 0.
    if (offerPreview && answer == 0U) {
        auto previewing = preview(std::move(node));
        co_await previewing;
    }
}

} // namespace

EntryOpener::EntryOpener(ArchiveBrowserModel &model, Preview preview, OpenUrl openUrl, HasOpener hasOpener)
    : model_(model), preview_(std::move(preview)), openUrl_(std::move(openUrl)), hasOpener_(std::move(hasOpener)) {}

bool EntryOpener::hasRiskyExtension(std::string_view name) {
    const std::string extension = lowerExtension(name);
    return std::find(riskyExtensions.begin(), riskyExtensions.end(), extension) != riskyExtensions.end();
}

bool EntryOpener::isMarkedExecutable(const EntryTree::Node &node) {
    // Octal 0111 covers the execute bits of owner, group and others, and one of them is enough:
    // 0755 matches, 0644 does not. A node without an entry or without recorded permissions counts
    // as not executable.
    return node.entry() && node.entry()->permissions && (*node.entry()->permissions & 0111) != 0;
}

bool EntryOpener::startsWithInterpreterLine(const fs::path &file) {
    std::ifstream stream(file, std::ios::binary);
    char mark[2] = {};
    // A file that cannot be opened or has fewer than two bytes gives false.
    return stream.read(mark, 2) && mark[0] == '#' && mark[1] == '!';
}

QCoro::Task<> EntryOpener::open(EntryTree::Node node, QPointer<QWidget> window) {
    // Copies of the members: the window, and with it this opener, may close while the extraction runs.
    const Preview preview = preview_;
    // After the first co_await, only parameters, locals and static functions may be used, since
    // this object may be gone.
    const OpenUrl openUrl = openUrl_;
    const HasOpener hasOpener = hasOpener_;
    if (hasRiskyExtension(node.name()) || isMarkedExecutable(node)) {
        auto previewing = preview(node);
        co_await previewing;
        co_return;
    }
    // A random name gives each opening its own folder, so two entries with the same file name do
    // not collide.
    const fs::path openFolder = fs::path(QDir::tempPath().toStdString()) / ("kestro-open-" + Uuid::random().text());
    // The opened copy belongs to the application it is handed to, so its folder stays.
    auto extraction = model_.extractQuietlyReporting(node, ScratchFolderLease::kept(openFolder), window);
    const ArchiveBrowserModel::QuietOutcome outcome = co_await extraction;
    using Kind = ArchiveBrowserModel::QuietOutcome::Kind;
    if (outcome.kind == Kind::nothing) {
        co_return;
    }
    if (outcome.kind == Kind::failed) {
        // Joins the parts that have text with a line break: "A" and "B" become two lines, and a
        // lone "B" gets no blank line before it. No preview is offered on this path.
        std::string detail;
        for (const std::string &part : {outcome.error->failureReason(), outcome.error->recoverySuggestion()}) {
            if (!part.empty()) {
                detail += (detail.empty() ? "" : "\n") + part;
            }
        }
        auto failure = presentFailure(std::string(node.name()), std::move(detail), false, window, preview, node);
        co_await failure;
        co_return;
    }
    const fs::path copy = outcome.url->path();
    if (startsWithInterpreterLine(copy)) {
        // A script is never handed to the desktop, so its copy has no reason to stay.
        ScratchFiles::remove(openFolder);
        auto previewing = preview(node);
        co_await previewing;
        co_return;
    }
    // A copy that another program could change, or a link that leads elsewhere, is never handed out.
    if (!ScratchFiles::makeReadOnly(copy)) {
        auto failure = presentFailure(std::string(node.name()), L10n::string("browser.open.notReadOnly"), true, window,
                                      preview, node);
        co_await failure;
        co_return;
    }
    if (!openUrl(QUrl::fromLocalFile(QString::fromStdString(copy.string())))) {
        // Whether an opener exists is asked only after the handover failed, to choose between two
        // messages: no application for this type, or no opener at all.
        const char *const reason = hasOpener() ? "browser.open.noApp" : "browser.open.noOpener";
        auto failure = presentFailure(std::string(node.name()), L10n::string(reason), true, window, preview, node);
        co_await failure;
    }
}

} // namespace kestro
