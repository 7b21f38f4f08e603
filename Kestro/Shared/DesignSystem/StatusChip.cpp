/*
 * Paints a chip from its on/off state, which selects both the text key and the tint. The size is
 * computed from the same constants that place the dot and the text in `paintEvent`, so the two
 * must change together. Text and colours are looked up at each paint and not stored.
 */
#include "Shared/DesignSystem/StatusChip.h"

#include <algorithm>

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "KestroCore/L10n.h"
#include "Shared/DesignSystem/KestroColor.h"
#include "Shared/DesignSystem/KestroTypography.h"

namespace kestro {
namespace {

constexpr int dotSize = 7;
constexpr int spacing = 6;
constexpr int horizontalPadding = 8;
constexpr int verticalPadding = 3;

} // namespace

StatusChip::StatusChip(bool isOn, std::string onKey, std::string offKey, QWidget *parent)
    : QWidget(parent), isOn_(isOn), onKey_(std::move(onKey)), offKey_(std::move(offKey)) {
    setFont(KestroTypography::captionStrong());
    // Fixed in both directions, so a layout gives the chip exactly its `sizeHint`.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text());
}

void StatusChip::setOn(bool isOn) {
    if (isOn == isOn_) {
        return;
    }
    isOn_ = isOn;
    setAccessibleName(text());
    // The two texts can differ in width, so the layout must ask for the size again; `update` alone
    // would repaint at the old size.
    updateGeometry();
    update();
}

QString StatusChip::text() const {
    return QString::fromStdString(L10n::string(isOn_ ? onKey_ : offKey_));
}

QColor StatusChip::tint() const {
    return isOn_ ? KestroColor::success(palette()) : KestroColor::text3(palette());
}

QSize StatusChip::sizeHint() const {
    const QFontMetrics metrics(font());
    // A text 40 pixels wide gives 8 + 7 + 6 + 40 + 8 = 69.
    const int width = horizontalPadding + dotSize + spacing + metrics.horizontalAdvance(text()) + horizontalPadding;
    const int height = verticalPadding + std::max(dotSize, metrics.height()) + verticalPadding;
    return {width, height};
}

void StatusChip::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();

    QColor background = tint();
    background.setAlphaF(0.1f);
    QPainterPath capsule;
    // A radius of half the height makes the ends full half circles.
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    painter.fillPath(capsule, background);

    const QRectF dot(horizontalPadding, (bounds.height() - dotSize) / 2, dotSize, dotSize);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint());
    painter.drawEllipse(dot);

    painter.setPen(palette().color(QPalette::WindowText));
    // The dot ends at 8 + 7 = 15, so the text starts at 21.
    const QRectF textRect(dot.right() + spacing, 0, bounds.width() - dot.right() - spacing, bounds.height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text());
}

void StatusChip::changeEvent(QEvent *event) {
    if (event->type() == QEvent::FontChange) {
        // The size hint depends on the font's metrics.
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

} // namespace kestro
