/*
 * Paints the status column as a chip and the progress column as a bar, and leaves the other cells
 * to Qt's own delegate. Both custom cells first draw the style's item background without text and
 * then put the chip or bar on top. What they show comes from the index through the table model's
 * roles, and one padding constant keeps the size hint in step with the painting.
 */
#include "Features/Tasks/TaskTableDelegate.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QPainter>
#include <QStyleOptionProgressBar>

#include "Features/Tasks/TaskStatusChip.h"
#include "Features/Tasks/TaskTableModel.h"

namespace kestro {
namespace {

constexpr int progressSteps = 1000;
constexpr int cellPadding = 6;

TaskStatusChip chip(const QModelIndex &index) {
    return {static_cast<TaskState::Case>(index.data(TaskTableModel::StateRole).toInt()),
            index.data(Qt::DisplayRole).toString(), index.data(TaskTableModel::ProblemsRole).toBool()};
}

} // namespace

void TaskTableDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
    switch (index.column()) {
    case TaskTableModel::status:
        paintBackground(painter, option, index);
        chip(index).paint(*painter, option.rect.adjusted(cellPadding, 0, -cellPadding, 0), option.palette,
                          option.state.testFlag(QStyle::State_Selected));
        return;
    case TaskTableModel::progress:
        // A progress cell with neither a fraction nor the busy flag goes to the base class, which
        // draws the model's dash as text.
        if (index.data(TaskTableModel::FractionRole).isValid() ||
            index.data(TaskTableModel::IndeterminateRole).toBool()) {
            paintBackground(painter, option, index);
            paintProgress(painter, option, index);
            return;
        }
        break;
    default:
        break;
    }
    QStyledItemDelegate::paint(painter, option, index);
}

void TaskTableDelegate::paintBackground(QPainter *painter, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const {
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // With the text left in, the style would draw the status label underneath the chip.
    background.text.clear();
    const auto *style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, option.widget);
}

void TaskTableDelegate::paintProgress(QPainter *painter, const QStyleOptionViewItem &option,
                                      const QModelIndex &index) const {
    QStyleOptionProgressBar bar;
    bar.initFrom(option.widget);
    bar.state = option.state | QStyle::State_Horizontal;
    // In a 24 pixel row starting at 0 with a 16 pixel font, the bar is min(20, 14) = 14 high and
    // starts at 11 - 7 + 1 = 5, which leaves 5 pixels free above and below.
    const int height = std::min(option.rect.height() - 4, option.fontMetrics.height() - 2);
    bar.rect = QRect(option.rect.left() + cellPadding, option.rect.center().y() - height / 2 + 1,
                     option.rect.width() - 2 * cellPadding, height);
    bar.minimum = 0;
    const auto fraction = index.data(TaskTableModel::FractionRole);
    // A bar without a range is the style's busy bar.
    bar.maximum = fraction.isValid() ? progressSteps : 0;
    // Stored counts can exceed their total, so a fraction of 1.5 is clamped to 1000 steps; 0.3
    // gives 300.
    bar.progress = fraction.isValid()
                       ? static_cast<int>(std::lround(std::clamp(fraction.toDouble(), 0.0, 1.0) * progressSteps))
                       : 0;
    bar.textVisible = false;
    const auto *style = option.widget ? option.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ProgressBar, &bar, painter, option.widget);
}

QSize TaskTableDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
    auto size = QStyledItemDelegate::sizeHint(option, index);
    if (index.column() == TaskTableModel::status) {
        const auto chipSize = chip(index).sizeHint();
        // Gives back the padding that paint() takes off both sides, 12 pixels in all.
        size = size.expandedTo(QSize(chipSize.width() + 2 * cellPadding, chipSize.height() + 6));
    }
    return size;
}

} // namespace kestro
