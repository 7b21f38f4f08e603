#include "Features/Tasks/TaskEmptyStateView.h"

#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

#include "KestroCore/L10n.h"

namespace kestro {
namespace {

constexpr int iconSize = 48;
constexpr int descriptionWidth = 360;

} // namespace

TaskEmptyStateView::TaskEmptyStateView(QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->addStretch(1);

    auto *icon = new QLabel(this);
    icon->setPixmap(QIcon::fromTheme("mail-folder-inbox", QIcon::fromTheme("folder")).pixmap(iconSize));
    icon->setAlignment(Qt::AlignCenter);
    icon->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(icon);

    auto *title = new QLabel(QString::fromStdString(L10n::string("tasks.empty.title")), this);
    QFont titleFont = title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);

    auto *description = new QLabel(QString::fromStdString(L10n::string("tasks.empty.description")), this);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignCenter);
    description->setForegroundRole(QPalette::PlaceholderText);
    description->setFixedWidth(descriptionWidth);
    layout->addWidget(description, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

} // namespace kestro
