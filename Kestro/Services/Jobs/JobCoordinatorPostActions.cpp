// The coordinator's follow-up actions after a job and the question asked before sources may go to the Trash.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <QCoro/QCoroFuture>
#include <QPointer>
#include <QtConcurrent>

#include "Base/Concurrency/MainThread.h"
#include "Base/Concurrency/SpawnOnMain.h"
#include "KestroSupport/Log.h"
#include "Services/Jobs/JobCoordinator.h"

namespace kestro {
namespace {

std::string plainPath(const Url &url) {
    std::string path = url.standardized().path();
    while (path.size() > 1 && path.ends_with('/')) {
        path.pop_back();
    }
    return path;
}

struct FileIdentity {
    dev_t device;
    ino_t inode;
    bool operator==(const FileIdentity &) const = default;
};

std::optional<FileIdentity> identityOf(const std::filesystem::path &path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileIdentity{status.st_dev, status.st_ino};
}

// The item and every folder above it, reached through links as the file system reaches them.
std::vector<FileIdentity> identityChain(const Url &url) {
    std::vector<FileIdentity> chain;
    std::error_code error;
    std::filesystem::path path = std::filesystem::canonical(url.path(), error);
    if (error) {
        return chain;
    }
    for (;;) {
        if (const auto identity = identityOf(path)) {
            chain.push_back(*identity);
        }
        if (path == path.parent_path()) {
            return chain;
        }
        path = path.parent_path();
    }
}

// Whether one item is, or lies inside, the other by file identity, which no link or other spelling hides.
bool containsByIdentity(const Url &outer, const Url &inner) {
    const auto identity = identityOf(outer.path());
    if (!identity) {
        return false;
    }
    const auto chain = identityChain(inner);
    return std::ranges::find(chain, *identity) != chain.end();
}

// A source that an output now stands in, lies inside (an archive written into an input folder, an archive
// overwritten by an entry of its own name) or holds: trashing it would throw the job's output away with it.
bool overlapsAnOutput(const Url &source, const std::vector<Url> &outputs) {
    const std::string folder = plainPath(source);
    return std::ranges::any_of(outputs, [&](const Url &output) {
        const std::string path = plainPath(output);
        return path == folder || path.starts_with(folder == "/" ? folder : folder + "/") ||
               containsByIdentity(source, output) || containsByIdentity(output, source);
    });
}

// Moves the items to the Trash; what went wrong, when something did.
std::optional<LoggedError> trashedOrWhyNot(PostActionRunning &runner, const std::vector<Url> &items) {
    try {
        runner.trash(items);
        return std::nullopt;
    } catch (const std::system_error &error) {
        return loggedError(error.code());
    } catch (const std::exception &) {
        return LoggedError{"Exception", "kestro", 0};
    }
}

} // namespace

void JobCoordinator::runPostActions(const PostActions &actions, const JobResult &result,
                                    const std::optional<Url> &destination, const std::vector<Url> &sources,
                                    std::string_view bodyKey, std::initializer_list<L10n::Argument> bodyArguments) {
    KESTRO_ASSERT_MAIN_THREAD();
    if (actions == PostActions{} || !postActions_) {
        return;
    }
    // Held for the whole run, so a runner replaced by a callee cannot go away under us.
    const auto runner = postActions_;
    if (actions.openDestination) {
        std::vector<Url> items = result.outputURLs;
        if (items.empty() && destination) {
            items.push_back(*destination);
        }
        runner->reveal(items);
    }
    if (actions.playSound) {
        runner->playSound();
    }
    if (actions.notify) {
        runner->notify(L10n::string("app.name"), L10n::format(bodyKey, bodyArguments));
    }
    std::vector<Url> trashable;
    if (actions.trashSource && result.isCompleteSuccess()) {
        std::ranges::copy_if(sources, std::back_inserter(trashable),
                             [&](const Url &source) { return !overlapsAnOutput(source, result.outputURLs); });
    }
    if (!trashable.empty()) {
        trashSources(runner, std::move(trashable));
    }
    if (actions.quit) {
        requestQuit(runner);
    }
}

void JobCoordinator::trashSources(std::shared_ptr<PostActionRunning> runner, std::vector<Url> items) {
    // Open from now on, so that a quit asked with the same post-actions waits for the move.
    auto flow = std::make_shared<OpenFlow>(*this);
    spawnOnMain([self = QPointer<JobCoordinator>(this), runner = std::move(runner), items = std::move(items),
                 flow]() -> QCoro::Task<> {
        // A copy into the home Trash takes as long as the item is large: the windows stay live meanwhile.
        auto moving = QtConcurrent::run([runner, items] { return trashedOrWhyNot(*runner, items); });
        const std::optional<LoggedError> failure = co_await moving;
        if (failure) {
            Log::file().error("Move to Trash failed", *failure);
        }
        if (self && self->toast_) {
            if (!failure) {
                self->toast_->show(QString::fromStdString(L10n::format("toast.trashed %lld", {std::ssize(items)})),
                                   QStringLiteral("trash"), false);
            } else {
                self->toast_->show(QString::fromStdString(L10n::string("toast.trashFailed")),
                                   QStringLiteral("xmark.circle"), true);
            }
        }
    });
}

QCoro::Task<bool> JobCoordinator::confirmTrash(std::vector<std::string> names, TrashMoment moment, Window window) {
    if (!trashConfirmation) {
        co_return false;
    }
    co_return co_await trashConfirmation(std::move(names), moment, window);
}

} // namespace kestro
