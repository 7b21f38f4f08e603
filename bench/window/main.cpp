// kestro-window-bench ARCHIVE [--folder PATH] [--search TEXT]
//
// Opens one archive through the program's own document controller on the offscreen platform and prints, as one
// JSON object, how long the window took to show its first rows and then to select all, to sort by each column in
// both directions and to apply a search in the folder PATH (the archive's root when not given), and the peak
// resident memory. A developer's tool: nothing here is a pass or a fail.
#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>

#include <sys/resource.h>

#include <QApplication>
#include <QKeyEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "App/Shell/AppEnvironment.h"
#include "Features/Browser/ArchiveBrowserView.h"
#include "Features/Browser/ArchiveDocumentController.h"
#include "Features/Browser/ArchiveWindow.h"
#include "Features/Browser/BrowserTableColumn.h"
#include "Features/Browser/BrowserTableView.h"
#include "Features/Extract/ExtractSheet.h"
#include "KestroSupport/InMemoryCredentialStore.h"

namespace {

using namespace kestro;
using Clock = std::chrono::steady_clock;

struct Options {
    std::string archive;
    std::string folder;
    std::string search = "file1";
};

std::optional<Options> parse(int argc, char **argv) {
    Options options;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if ((argument == "--folder" || argument == "--search") && index + 1 < argc) {
            (argument == "--folder" ? options.folder : options.search) = argv[++index];
        } else if (options.archive.empty() && !argument.starts_with("--")) {
            options.archive = argument;
        } else {
            return std::nullopt;
        }
    }
    return options.archive.empty() ? std::nullopt : std::optional(options);
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs the event loop until `done` holds; a short timer keeps the loop from sleeping past it.
void waitFor(const std::function<bool()> &done) {
    QTimer tick;
    tick.start(5);
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
}

// The time `change` takes until the table has painted its outcome.
double timed(ArchiveWindow &window, const std::function<void()> &change) {
    const auto start = Clock::now();
    change();
    QCoreApplication::processEvents();
    window.view().table()->viewport()->repaint();
    return millisecondsSince(start);
}

double peakResidentMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

nlohmann::json measure(ArchiveDocumentController &documents, const Options &options) {
    const auto start = Clock::now();
    documents.open(Url::fileUrl(options.archive));
    ArchiveWindow *window = nullptr;
    waitFor([&] {
        window = documents.frontWindow();
        using Kind = ArchiveBrowserModel::State::Kind;
        const Kind kind = window ? window->model().state().kind : Kind::idle;
        return kind == Kind::ready || kind == Kind::failed || kind == Kind::cancelled;
    });
    if (window->model().state().kind != ArchiveBrowserModel::State::Kind::ready) {
        throw std::runtime_error("the archive did not open");
    }
    window->view().table()->viewport()->repaint();
    nlohmann::json report{{"archive", options.archive},
                          {"entries", window->model().listing()->tree.entries().size()},
                          {"firstRowsMs", millisecondsSince(start)}};

    ArchiveBrowserModel &model = window->model();
    BrowserTableView &table = *window->view().table();
    report["folderOpenMs"] = timed(*window, [&] { model.goTo(options.folder); });
    report["rows"] = model.visibleNodes().size();

    nlohmann::json sorts = nlohmann::json::object();
    for (std::size_t section = 0; section < browserTableColumns.size(); ++section) {
        for (const auto order : {Qt::DescendingOrder, Qt::AscendingOrder}) {
            const std::string name = std::string(browserTableColumns[section].id) +
                                     (order == Qt::AscendingOrder ? " ascending" : " descending");
            sorts[name] = timed(*window, [&] { table.sortByColumn(static_cast<int>(section), order); });
        }
    }
    report["sortMs"] = sorts;

    // What the search field does once its typing pause has passed.
    report["searchMs"] = timed(*window, [&] { model.setSearchText(options.search); });
    report["searchRows"] = model.visibleNodes().size();
    report["clearSearchMs"] = timed(*window, [&] { model.setSearchText({}); });

    report["selectAllMs"] = timed(*window, [&] {
        table.setFocus();
        QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
        QCoreApplication::sendEvent(&table, &press);
    });
    report["selectedRows"] = model.selectedRows().count();
    report["peakResidentMiB"] = peakResidentMiB();
    return report;
}

} // namespace

int main(int argc, char **argv) {
    const auto options = parse(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: kestro-window-bench ARCHIVE [--folder PATH] [--search TEXT]\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QTemporaryDir container;
    AppEnvironment::Services services;
    services.mode = AppEnvironment::Mode::testHost;
    services.credentials = std::make_shared<InMemoryCredentialStore>();
    AppEnvironment environment(Url::fileUrl(container.path().toStdString(), true), std::move(services));
    QSettings windowFrames(container.filePath(QStringLiteral("windows.ini")), QSettings::IniFormat);
    ArchiveDocumentController documents(
        BrowserJobs::through(environment.jobs(), environment.settings(), &ExtractSheet::present), BrowserDesktop{},
        windowFrames);
    try {
        std::cout << measure(documents, *options).dump(2) << '\n';
    } catch (const std::exception &error) {
        std::fprintf(stderr, "kestro-window-bench: %s\n", error.what());
        return 1;
    }
    return 0;
}
