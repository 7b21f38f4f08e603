#include "Features/Tasks/TaskStatusChip.h"

#include <utility>

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace kestro {
namespace {

constexpr int horizontalPadding = 6;
constexpr int verticalPadding = 1;
constexpr qreal cornerRadius = 4;
constexpr qreal tintOpacity = 0.15;

} // namespace

TaskStatusChip::TaskStatusChip(TaskState::Case state, QString label) : state_(state), label_(std::move(label)) {}

QFont TaskStatusChip::font(const QFont &base) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * 0.92);
    font.setWeight(QFont::Medium);
    return font;
}

QSize TaskStatusChip::sizeHint(const QFont &base) const {
    const QFontMetrics metrics(font(base));
    return {metrics.horizontalAdvance(label_) + 2 * horizontalPadding, metrics.height() + 2 * verticalPadding};
}

QColor TaskStatusChip::textColor(const QPalette &palette) const {
    switch (state_) {
    case TaskState::Case::failed:
        // A darker red on light backgrounds and a lighter one on dark, so the label stays readable on both.
        return palette.color(QPalette::Base).lightness() < 128 ? QColor(0xff, 0x7b, 0x72) : QColor(0xc0, 0x1c, 0x28);
    case TaskState::Case::running:
        return palette.color(QPalette::Highlight);
    default:
        return palette.color(QPalette::PlaceholderText);
    }
}

QColor TaskStatusChip::tint(const QPalette &palette) const {
    auto color = textColor(palette);
    color.setAlphaF(tintOpacity);
    return color;
}

void TaskStatusChip::paint(QPainter &painter, const QRect &cell, const QPalette &palette, const QFont &base) const {
    const auto size = sizeHint(base).boundedTo(cell.size());
    const QRect chip(cell.left(), cell.center().y() - size.height() / 2 + 1, size.width(), size.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(chip), cornerRadius, cornerRadius);
    painter.fillPath(shape, tint(palette));
    painter.setFont(font(base));
    painter.setPen(textColor(palette));
    painter.drawText(chip.adjusted(horizontalPadding, 0, -horizontalPadding, 0), Qt::AlignCenter, label_);
    painter.restore();
}

} // namespace kestro
