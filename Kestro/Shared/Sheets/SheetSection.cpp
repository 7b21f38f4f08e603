#include "Shared/Sheets/SheetSection.h"

#include <QLabel>
#include <QVBoxLayout>

#include "Shared/DesignSystem/CollapsibleGroup.h"

namespace kestro {

namespace {

constexpr int chevronWidth = 12;

} // namespace

CollapsibleGroup *makeSheetSection(const QString &title, QWidget *content, QWidget *parent) {
    // The content waits, hidden, under the sheet until the group first opens and takes it.
    content->setParent(parent);
    content->hide();
    auto *label = new QLabel(title);
    label->setAccessibleName(title);
    return new CollapsibleGroup(
        false, label,
        [content] {
            auto *holder = new QWidget;
            auto *layout = new QVBoxLayout(holder);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(content);
            content->show();
            return holder;
        },
        chevronWidth, parent);
}

} // namespace kestro
