/*
 * Measures and paints a small rounded label for a task's state, drawing into a table cell with the
 * caller's painter instead of being a widget. paint takes the size from sizeHint, the fill from
 * tint and the text colour from textColor. The colours are looked up in the palette at each call,
 * so none is stored.
 */
#include "Features/Tasks/TaskStatusChip.h"

#include <utility>

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "Shared/DesignSystem/KestroColor.h"
#include "Shared/DesignSystem/KestroTypography.h"

namespace kestro {
namespace {

constexpr int horizontalPadding = 6;
constexpr int verticalPadding = 1;
constexpr qreal cornerRadius = 4;
constexpr qreal tintOpacity = 0.15;

} // namespace

TaskStatusChip::TaskStatusChip(TaskState::Case state, QString label, bool hasProblems)
    : state_(state), label_(std::move(label)), hasProblems_(hasProblems) {}

QSize TaskStatusChip::sizeHint() const {
    const QFontMetrics metrics(KestroTypography::captionStrong());
    // A label 40 wide needs 40 + 2 * 6 = 52; paint must use the same font and padding or the text
    // would not fit.
    return {metrics.horizontalAdvance(label_) + 2 * horizontalPadding, metrics.height() + 2 * verticalPadding};
}

QColor TaskStatusChip::stateColor(const QPalette &palette) const {
    // Problems come before the state, so even a failed or running task gets the warning colour.
    if (hasProblems_) {
        return KestroColor::warning(palette);
    }
    switch (state_) {
    case TaskState::Case::failed:
        return KestroColor::danger(palette);
    case TaskState::Case::running:
        return KestroColor::accent(palette);
    default:
        return KestroColor::text2(palette);
    }
}

QColor TaskStatusChip::textColor(const QPalette &palette, bool onSelection) const {
    // The Active group is named outright, so the text colour does not depend on the palette's
    // current group.
    return onSelection ? palette.color(QPalette::Active, QPalette::HighlightedText) : stateColor(palette);
}

QColor TaskStatusChip::tint(const QPalette &palette, bool onSelection) const {
    const bool muted = !hasProblems_ && state_ != TaskState::Case::failed && state_ != TaskState::Case::running;
    // Muted states are filled from text3, though stateColor gives text2 for their text.
    auto color = onSelection ? palette.color(QPalette::Active, QPalette::HighlightedText)
                 : muted     ? KestroColor::text3(palette)
                             : stateColor(palette);
    color.setAlphaF(tintOpacity);
    return color;
}

void TaskStatusChip::paint(QPainter &painter, const QRect &cell, const QPalette &palette, bool onSelection) const {
    // In a cell smaller than the hint the chip shrinks to the cell and does not paint over its
    // neighbours.
    const auto size = sizeHint().boundedTo(cell.size());
    // center() rounds down, which the 1 makes up for: in a cell from 0 with height 30, a chip 16
    // high starts at 14 - 8 + 1 = 7 and leaves 7 on both sides.
    const QRect chip(cell.left(), cell.center().y() - size.height() / 2 + 1, size.width(), size.height());
    // The caller goes on using the painter, so its font, pen and hints are put back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(chip), cornerRadius, cornerRadius);
    painter.fillPath(shape, tint(palette, onSelection));
    painter.setFont(KestroTypography::captionStrong());
    painter.setPen(textColor(palette, onSelection));
    painter.drawText(chip.adjusted(horizontalPadding, 0, -horizontalPadding, 0), Qt::AlignCenter, label_);
    painter.restore();
}

} // namespace kestro
