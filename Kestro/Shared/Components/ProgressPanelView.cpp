#include "Shared/Components/ProgressPanelView.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include "KestroCore/ByteCountFormatter.h"
#include "KestroCore/L10n.h"
#include "KestroCore/RemainingTime.h"
#include "Shared/Components/CoreLoadView.h"
#include "Shared/Components/ProgressEntryView.h"
#include "Shared/DesignSystem/KestroColor.h"
#include "Shared/DesignSystem/KestroTypography.h"

namespace kestro {
namespace {

constexpr int contentWidth = 420;
constexpr int outerMargin = 8;
constexpr int sidePadding = 14;
constexpr int endPadding = 10;
constexpr qreal cornerRadius = 10;

QString bytes(std::int64_t count) {
    return QString::fromStdString(ByteCountFormatter::fileStyle(count));
}

// Far beyond any real figure, and still within the integer range that the texts take.
constexpr double largestCount = 1e15;

constexpr RemainingTime remainingTime{"progress.stats.remaining %lld", "progress.stats.remaining.minutes %lld",
                                      "progress.stats.remaining.hours %lld %lld"};

} // namespace

ProgressPanelView::ProgressPanelView(QWidget *parent)
    : QWidget(parent), entriesLayout_(new QVBoxLayout), footer_(new QWidget(this)),
      load_(new CoreLoadView(true, footer_)), showTasks_(new QPushButton(footer_)) {
    setFixedWidth(contentWidth + 2 * outerMargin);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(outerMargin + sidePadding, outerMargin + endPadding, outerMargin + sidePadding,
                               outerMargin + endPadding);
    column->setSpacing(12);
    entriesLayout_->setContentsMargins(0, 0, 0, 0);
    entriesLayout_->setSpacing(12);
    column->addLayout(entriesLayout_);

    auto *footerRow = new QHBoxLayout(footer_);
    footerRow->setContentsMargins(0, 0, 0, 0);
    footerRow->addWidget(load_);
    footerRow->addStretch(1);
    showTasks_->setFlat(true);
    showTasks_->setCursor(Qt::PointingHandCursor);
    showTasks_->setFocusPolicy(Qt::NoFocus);
    showTasks_->setText(QString::fromStdString(L10n::string("progress.showInTasks")));
    showTasks_->setFont(KestroTypography::caption());
    showTasks_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; padding: 0px; "
                                             "background: transparent; }")
                                  .arg(KestroColor::hudAction().name()));
    connect(showTasks_, &QPushButton::clicked, this, [this] {
        // A copy: the handler may lead to new content, which replaces the one held here.
        if (const auto onShowTasks = content_.onShowTasks) {
            onShowTasks();
        }
    });
    footerRow->addWidget(showTasks_);
    column->addWidget(footer_);
}

void ProgressPanelView::setContent(Content content) {
    content_ = std::move(content);

    // Blocks are reused by position so that frequent progress reports do not rebuild the panel.
    while (entryViews_.size() < content_.entries.size()) {
        auto *view = new ProgressEntryView(this);
        entriesLayout_->addWidget(view);
        // A child added to a shown window stays hidden until told otherwise, and the height below must count it.
        view->show();
        entryViews_.push_back(view);
    }
    while (entryViews_.size() > content_.entries.size()) {
        delete entryViews_.back();
        entryViews_.pop_back();
    }
    for (std::size_t index = 0; index < entryViews_.size(); ++index) {
        entryViews_[index]->setEntry(content_.entries[index]);
        entryViews_[index]->setOnCancel(content_.onCancel);
    }

    load_->setSample(content_.cpu);
    load_->setVisible(content_.cpu.has_value());
    showTasks_->setVisible(static_cast<bool>(content_.onShowTasks));
    footer_->setVisible(content_.cpu.has_value() || content_.onShowTasks);

    // The width is fixed; the height follows the content at once, so the panel can be placed by its real size.
    layout()->activate();
    setFixedHeight(hasHeightForWidth() ? heightForWidth(width()) : sizeHint().height());
}

QString ProgressPanelView::stats(const ProgressPresenter::Entry &entry) {
    const JobProgress &progress = entry.progress;
    QStringList parts;
    if (progress.totalEntries > 0) {
        // The noun agrees with the total, which is not the first count the table's singular forms go by.
        parts << QString::fromStdString(
            progress.totalEntries == 1
                ? L10n::format("progress.stats.entriesOfOne %lld", {progress.completedEntries})
                : L10n::format("progress.stats.entries %lld %lld", {progress.completedEntries, progress.totalEntries}));
    }
    if (progress.totalBytes > 0) {
        parts << bytes(progress.completedBytes) + QStringLiteral(" / ") + bytes(progress.totalBytes);
    }
    if (entry.isPaused) {
        parts << QString::fromStdString(L10n::string("tasks.status.paused"));
    }
    if (entry.speedBytesPerSecond > 0) {
        parts << bytes(static_cast<std::int64_t>(std::min(entry.speedBytesPerSecond, largestCount))) +
                     QStringLiteral("/s");
    }
    if (entry.remaining) {
        parts << QString::fromStdString(remainingTime.text(*entry.remaining));
    }
    return parts.join(QStringLiteral(" · "));
}

void ProgressPanelView::paintEvent(QPaintEvent * /*event*/) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(outerMargin, outerMargin, -outerMargin, -outerMargin), cornerRadius,
                         cornerRadius);
    painter.fillPath(shape, KestroColor::hudBackground());
}

} // namespace kestro
