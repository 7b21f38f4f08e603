/*
 * Paints one load sample as a row of bars with its summary text to the right. Setting a sample
 * stores it together with the summary, then requests a new layout and a repaint. The size hint and
 * the painting take the width of the bars from the same helper, so the text begins where the hint
 * reserved room for it.
 */
#include "Shared/Components/CoreLoadView.h"

#include <algorithm>
#include <utility>

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include "Services/Jobs/CPUMonitorPresenter.h"
#include "Shared/DesignSystem/KestroColor.h"
#include "Shared/DesignSystem/KestroTypography.h"

namespace kestro {
namespace {

constexpr int barWidth = 3;
constexpr int barHeight = 14;
constexpr int barGap = 2;
constexpr int textGap = 8;
constexpr qreal barRadius = 1;

} // namespace

CoreLoadView::CoreLoadView(bool onDark, QWidget *parent) : QWidget(parent), onDark_(onDark) {
    setFont(KestroTypography::caption());
    // With a fixed policy the layout follows the size hint exactly, so whatever changes the hint
    // must also call updateGeometry().
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void CoreLoadView::setSample(std::optional<CPULoadSample> sample) {
    if (sample == sample_) {
        return;
    }
    sample_ = std::move(sample);
    summary_ = sample_ ? CPUMonitorPresenter::summary(*sample_) : QString();
    setAccessibleName(summary_);
    updateGeometry();
    update();
}

int CoreLoadView::barsWidth() const {
    const int cores = sample_ ? static_cast<int>(sample_->perCore.size()) : 0;
    // Gaps lie only between bars: 4 cores take 4 * 3 + 3 * 2 = 18 pixels. Zero cores need their
    // own case, or the formula would give -2.
    return cores == 0 ? 0 : cores * barWidth + (cores - 1) * barGap;
}

QSize CoreLoadView::sizeHint() const {
    if (!sample_) {
        return {0, 0};
    }
    const QFontMetrics metrics(font());
    const int bars = barsWidth();
    const int gap = bars > 0 ? textGap : 0;
    return {bars + gap + metrics.horizontalAdvance(summary_), std::max(barHeight, metrics.height())};
}

void CoreLoadView::paintEvent(QPaintEvent * /*event*/) {
    if (!sample_) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = barColor();
    const int top = (height() - barHeight) / 2;
    int x = 0;
    for (const double reported : sample_->perCore) {
        // A value outside 0 to 1 would push the opacity out of range or the bar out of its track.
        const double load = std::clamp(reported, 0.0, 1.0);
        const QRectF track(x, top, barWidth, barHeight);
        QColor trackColor = color;
        // The track itself brightens with load, from a quarter of the color's opacity when idle to
        // all of it at full load.
        trackColor.setAlphaF(static_cast<float>(color.alphaF() * (0.25 + 0.75 * load)));
        QPainterPath trackShape;
        trackShape.addRoundedRect(track, barRadius, barRadius);
        painter.fillPath(trackShape, trackColor);

        // Half load fills 7 of the 14 pixels, measured from the bottom; an idle core still shows
        // one pixel.
        const double fill = std::max(load * barHeight, 1.0);
        QPainterPath fillShape;
        fillShape.addRoundedRect(QRectF(x, top + barHeight - fill, barWidth, fill), barRadius, barRadius);
        painter.fillPath(fillShape, color);
        x += barWidth + barGap;
    }
    const int textLeft = barsWidth() > 0 ? barsWidth() + textGap : 0;
    painter.setPen(summaryColor());
    painter.drawText(QRect(textLeft, 0, width() - textLeft, height()), Qt::AlignLeft | Qt::AlignVCenter, summary_);
}

void CoreLoadView::changeEvent(QEvent *event) {
    if (event->type() == QEvent::FontChange) {
        // The hint is computed from the font's metrics, so a new font makes the old one stale.
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

QColor CoreLoadView::barColor() const {
    return onDark_ ? QColor(Qt::white) : KestroColor::accent(palette());
}

QColor CoreLoadView::summaryColor() const {
    if (onDark_) {
        QColor color(Qt::white);
        color.setAlphaF(0.7F);
        return color;
    }
    return KestroColor::text2(palette());
}

} // namespace kestro
