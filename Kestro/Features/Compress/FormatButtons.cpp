/*
 * Builds one segment per creatable format and checks the caller's format in the resulting button
 * group.
 */
#include "Features/Compress/FormatButtons.h"

#include <vector>

#include <QAbstractButton>
#include <QButtonGroup>

#include "Shared/DesignSystem/SegmentedChoice.h"

namespace kestro::FormatButtons {

QButtonGroup *create(QWidget *container, ArchiveFormat selected) {
    std::vector<SegmentedChoice::Segment> segments;
    for (const ArchiveFormat format : creatableFormats) {
        const auto extension = preferredExtension(format);
        segments.push_back({QString::fromUtf8(extension.data(), static_cast<qsizetype>(extension.size())).toUpper(),
                            static_cast<int>(format)});
    }
    auto *group = SegmentedChoice::create(container, segments);
    // `selected` has to be one of `creatableFormats`, because `button()` returns null for an id
    // the group does not hold.
    group->button(static_cast<int>(selected))->setChecked(true);
    return group;
}

} // namespace kestro::FormatButtons
