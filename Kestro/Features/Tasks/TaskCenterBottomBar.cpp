/*
 * Builds the bar once in the constructor and then keeps it in step with the model through signals.
 * History changes and new processor samples both lead to refresh(), which reads all the figures
 * again. The picker works in both directions: a user's choice goes to the model, and the model's
 * change signal brings the current choice back through showCompletion().
 */
#include "Features/Tasks/TaskCenterBottomBar.h"

#include <cstdint>

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>

#include "Features/Tasks/TaskCenterModel.h"
#include "KestroCore/L10n.h"
#include "Services/Jobs/CPUMonitorPresenter.h"
#include "Shared/Components/CoreLoadView.h"
#include "Shared/DesignSystem/KestroTypography.h"
#include "Shared/DesignSystem/SecondaryLabel.h"

namespace kestro {
namespace {

constexpr int barHeight = 32;
constexpr int sideMargin = 12;
constexpr int pickerMaximumWidth = 280;
constexpr int dividerHeight = 14;

} // namespace

TaskCenterBottomBar::TaskCenterBottomBar(TaskCenterModel &model, CPUMonitorPresenter *cpuMonitor, QWidget *parent)
    : QWidget(parent), model_(model), cpuMonitor_(cpuMonitor), counts_(new SecondaryLabel({}, this)),
      loadDivider_(new QFrame(this)), load_(new CoreLoadView(false, this)), picker_(new QComboBox(this)) {
    setFixedHeight(barHeight);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(sideMargin, 0, sideMargin, 0);

    counts_->setObjectName("tasks.counts");
    counts_->setFont(KestroTypography::caption());
    layout->addWidget(counts_);

    auto *divider = static_cast<QFrame *>(loadDivider_);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Sunken);
    divider->setFixedHeight(dividerHeight);
    layout->addWidget(loadDivider_);
    load_->setObjectName("tasks.load");
    layout->addWidget(load_);
    layout->addStretch(1);

    auto *pickerLabel = new QLabel(QString::fromStdString(L10n::string("tasks.after")), this);
    pickerLabel->setBuddy(picker_);
    layout->addWidget(pickerLabel);
    // The enum value travels as item data, so reading a choice back does not depend on its
    // position in the list.
    for (const auto choice : allQueueCompletions) {
        picker_->addItem(QString::fromStdString(L10n::string(labelKey(choice))), static_cast<int>(choice));
    }
    picker_->setMaximumWidth(pickerMaximumWidth);
    // The label may mark its shortcut letter with an ampersand, which has no place in a spoken
    // name.
    picker_->setAccessibleName(pickerLabel->text().remove(QLatin1Char('&')));
    layout->addWidget(picker_);

    // QComboBox emits activated only when the user picks an entry, so setCurrentIndex in
    // showCompletion() does not write back to the model.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        model_.setQueueCompletion(static_cast<QueueCompletion>(picker_->itemData(index).toInt()));
    });
    connect(&model_, &TaskCenterModel::queueCompletionChanged, this, &TaskCenterBottomBar::showCompletion);
    connect(&model_, &TaskCenterModel::historyChanged, this, &TaskCenterBottomBar::refresh);
    if (cpuMonitor_ != nullptr) {
        connect(cpuMonitor_, &CPUMonitorPresenter::latestChanged, this, &TaskCenterBottomBar::refresh);
    }
    // The signals report later changes only, so the first state has to be filled in here.
    refresh();
    showCompletion();
}

void TaskCenterBottomBar::refresh() {
    const std::int64_t running = model_.runningCount();
    const std::int64_t paused = model_.pausedCount();
    const std::int64_t queued = model_.queuedCount();
    const std::int64_t finished = model_.finishedCount();
    // Paused jobs are told apart only while there are some.
    const auto counts = paused > 0 ? L10n::format("tasks.counts.paused %lld %lld %lld %lld",
                                                  {running, paused, queued, finished})
                                   : L10n::format("tasks.counts %lld %lld %lld", {running, queued, finished});
    counts_->setText(QString::fromStdString(counts));
    // The null test must come first. A paused job counts as well: 0 running and 1 paused still
    // show the load, provided a sample exists.
    const bool showsLoad = cpuMonitor_ != nullptr && cpuMonitor_->latest() && running + paused > 0;
    load_->setSample(showsLoad ? cpuMonitor_->latest() : std::nullopt);
    loadDivider_->setVisible(showsLoad);
    load_->setVisible(showsLoad);
}

void TaskCenterBottomBar::showCompletion() {
    // findData would give -1 for a value not in the list, which leaves the picker without a
    // current entry.
    picker_->setCurrentIndex(picker_->findData(static_cast<int>(model_.queueCompletion())));
}

} // namespace kestro
