/*
 * Stacks an icon, a title and a wrapped description in the middle of the widget, all in the
 * constructor, with nothing to update afterwards.
 */
#include "Features/Tasks/TaskEmptyStateView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "KestroCore/L10n.h"
#include "Shared/DesignSystem/KestroTypography.h"
#include "Shared/DesignSystem/SecondaryLabel.h"
#include "Shared/DesignSystem/ThemeIcon.h"

namespace kestro {
namespace {

constexpr int iconSize = 48;
constexpr int descriptionWidth = 360;

} // namespace

TaskEmptyStateView::TaskEmptyStateView(QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    // This stretch and the equal one at the end share the spare height, which keeps the group in
    // the vertical middle.
    layout->addStretch(1);

    auto *icon = new QLabel(this);
    icon->setPixmap(ThemeIcon::named("tray").pixmap(iconSize));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);

    auto *title = new QLabel(QString::fromStdString(L10n::string("tasks.empty.title")), this);
    title->setFont(KestroTypography::pageTitle());
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    auto *description = new SecondaryLabel(QString::fromStdString(L10n::string("tasks.empty.description")), this);
    description->setFont(KestroTypography::body());
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignCenter);
    // Wrapped text gets its height from its width, so a fixed width keeps the line breaks the same
    // however wide the window is.
    description->setFixedWidth(descriptionWidth);
    // Centred by stretches rather than by alignment, which would make the layout ignore the wrapped height.
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(description);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);
}

} // namespace kestro
