#pragma once

#include <functional>
#include <optional>
#include <string>

#include <QFuture>

#include <QCoro/QCoroTask>

namespace kestro {

// The version of the 7zz found, read once per run and off the main thread: reading it runs the tool. Main thread
// only.
class SevenZipVersionCache {
public:
    using Reader = std::function<std::optional<std::string>()>;

    explicit SevenZipVersionCache(Reader read);

    // The program's own, over `AboutInfo::sevenZipVersion`.
    static SevenZipVersionCache &shared();

    // Reads the version the first time; later calls wait for that one reading or answer at once.
    QCoro::Task<std::optional<std::string>> version();

private:
    Reader read_;
    QFuture<std::optional<std::string>> reading_;
    bool isReading_ = false;
    bool isRead_ = false;
    std::optional<std::string> version_;
};

} // namespace kestro
