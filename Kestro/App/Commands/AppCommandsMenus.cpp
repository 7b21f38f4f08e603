// The menu bar's open panels in front of split, join and New Archive. Each panel stands alone, opens with `open()`
// and starts its command only after its accept button.
#include <memory>

#include <QFileDialog>

#include "App/Commands/AppCommands.h"
#include "App/Commands/FilesAndFoldersDialog.h"
#include "Shared/Components/LocalizedText.h"
#include "Shared/Components/WindowForward.h"

namespace kestro {
namespace {

// Shows the panel for one existing file; `chosen` runs with its URL.
void openOneFilePanel(QFileDialog *panel, const char *messageKey, const char *promptKey,
                      std::function<void(Url)> chosen) {
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setWindowTitle(localized(messageKey));
    panel->setLabelText(QFileDialog::Accept, localized(promptKey));
    // Qt's own panel announces only the path; a desktop's panel announces the path of a local file too.
    QObject::connect(panel, &QFileDialog::fileSelected, panel, [chosen = std::move(chosen)](const QString &path) {
        if (!path.isEmpty()) {
            chosen(Url::fileUrl(path.toStdString()));
        }
    });
    panel->open();
}

} // namespace

void AppCommands::holdOpenWhileShown(QObject &window) {
    // The hold lives in a connection of the window, and goes when the window does.
    QObject::connect(&window, &QObject::destroyed, &window,
                     [open = std::make_shared<JobCoordinator::OpenFlow>(jobs_)] {});
}

QFileDialog *AppCommands::newPanel() {
    auto *panel = new QFileDialog();
    holdOpenWhileShown(*panel);
    return panel;
}

void AppCommands::splitFromMenu() {
    openOneFilePanel(newPanel(), "split.open.message", "split.action", [this](Url url) {
        spawn([url](AppCommands &commands) -> QCoro::Task<> {
            auto run = commands.split(url, std::nullopt, {});
            co_await run;
        });
    });
}

void AppCommands::joinFromMenu() {
    openOneFilePanel(newPanel(), "split.join.open.message", "split.join.action", [this](Url url) {
        spawn([url](AppCommands &commands) -> QCoro::Task<> {
            auto run = commands.join(url, {});
            co_await run;
        });
    });
}

void AppCommands::newArchive() {
    auto *panel = new FilesAndFoldersDialog();
    holdOpenWhileShown(*panel);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowTitle(localized("compress.open.message"));
    panel->setLabelText(QFileDialog::Accept, localized("compress.open.prompt"));
    QObject::connect(panel, &FilesAndFoldersDialog::itemsChosen, panel, [this](const QList<QUrl> &chosen) {
        std::vector<Url> urls;
        for (const auto &url : chosen) {
            if (url.isLocalFile()) {
                urls.push_back(Url::fileUrl(url.toLocalFile().toStdString()));
            }
        }
        if (urls.empty()) {
            return;
        }
        spawn([urls](AppCommands &commands) -> QCoro::Task<> {
            auto run = commands.compress(urls, CompressMode::sheet(), std::nullopt, std::nullopt, {});
            co_await run;
        });
    });
    panel->open();
    // The program comes to the front with its chooser, whichever program was in front before.
    WindowForward::bringForward(*panel);
}

} // namespace kestro
