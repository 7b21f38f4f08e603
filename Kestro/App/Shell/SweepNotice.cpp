/*
 * Turns a sweep report into one text, items put back first and items kept beside others after
 * them.
 */
#include "App/Shell/SweepNotice.h"

#include <vector>

#include "KestroCore/L10n.h"

namespace kestro {

std::string sweepNotice(const StagingLedger::SweepReport &report) {
    std::vector<std::string> lines;
    for (const Url &item : report.putBack) {
        lines.push_back(L10n::format("notification.sweep.putBack %@", {item.path()}));
    }
    for (const auto &kept : report.keptBeside) {
        lines.push_back(
            L10n::format("notification.sweep.keptBeside %@ %@", {kept.original.path(), kept.keptAs.lastPathComponent()}));
    }
    std::string notice;
    for (const auto &line : lines) {
        // The break goes before a line unless it is the first, so the text has no trailing break
        // and an empty report gives an empty string.
        notice += (notice.empty() ? "" : "\n") + line;
    }
    return notice;
}

} // namespace kestro
