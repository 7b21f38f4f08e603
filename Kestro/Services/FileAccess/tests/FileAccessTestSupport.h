#pragma once

#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <QCoro/QCoroTask>

#include "KestroCore/ArchiveError.h"
#include "Services/FileAccess/FileAccessToken.h"
#include "Services/FileAccess/FileManager.h"

namespace kestro::testing {

// Answers existence from the real disk but refuses the listed paths, as permissions would for an ordinary user.
class RefusingFileManager : public FileManager {
public:
    std::set<std::string> unreadable;
    std::set<std::string> unwritable;
    bool refusesEverything = false;
    mutable std::vector<std::string> tested;

    bool isReadableFile(const std::string &path) const override { return allows(path, unreadable); }
    bool isWritableFile(const std::string &path) const override { return allows(path, unwritable); }

private:
    bool allows(const std::string &path, const std::set<std::string> &refused) const {
        tested.push_back(path);
        return !refusesEverything && !refused.contains(path);
    }
};

using AccessOutcome = std::variant<std::shared_ptr<FileAccessToken>, ArchiveError>;

inline QCoro::Task<AccessOutcome> catchingRefusal(QCoro::Task<std::shared_ptr<FileAccessToken>> access) {
    try {
        co_return AccessOutcome{co_await std::move(access)};
    } catch (const ArchiveError &error) {
        co_return AccessOutcome{error};
    }
}

// Runs an access request to its end. QCoro's own `waitFor` never returns from a task that throws.
inline AccessOutcome waitForAccess(QCoro::Task<std::shared_ptr<FileAccessToken>> access) {
    return QCoro::waitFor(catchingRefusal(std::move(access)));
}

} // namespace kestro::testing
