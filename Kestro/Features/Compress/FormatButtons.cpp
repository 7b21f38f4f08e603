#include "Features/Compress/FormatButtons.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPushButton>

namespace kestro::FormatButtons {

QButtonGroup *create(QWidget *container, ArchiveFormat selected) {
    auto *row = new QHBoxLayout(container);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *group = new QButtonGroup(container);
    for (const ArchiveFormat format : creatableFormats) {
        auto *button = new QPushButton(QString::fromUtf8(preferredExtension(format).data(),
                                                         static_cast<qsizetype>(preferredExtension(format).size()))
                                           .toUpper(),
                                       container);
        button->setCheckable(true);
        button->setAutoDefault(false);
        button->setAccessibleName(button->text());
        button->setChecked(format == selected);
        group->addButton(button, static_cast<int>(format));
        row->addWidget(button);
    }
    row->addStretch(1);
    return group;
}

} // namespace kestro::FormatButtons
