/*
 * Moves a widget sideways by a sine driven from an animation. The resting place is kept as a
 * property on the widget, so that a second call can find it while the first shake is still moving
 * things.
 */
#include "Shared/DesignSystem/ShakeEffect.h"

#include <cmath>
#include <numbers>

#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace kestro {

QPointF ShakeEffect::offset() const {
    // At `shakes` 1/12 the sine's argument is pi / 2, so the offset is the full amplitude; at 1/6
    // it is back to 0.
    return {amplitude * std::sin(shakes * std::numbers::pi * 6), 0};
}

QVariantAnimation *ShakeEffect::run(QWidget *widget, double amplitude, std::chrono::milliseconds duration) {
    static const char *const animationName = "kestro-shake";
    static const char *const restingProperty = "kestroShakeRest";

    // A shake still running ends first, so the widget never drifts from where it rests.
    QPoint resting = widget->pos();
    if (auto *running = widget->findChild<QVariantAnimation *>(animationName, Qt::FindDirectChildrenOnly)) {
        resting = widget->property(restingProperty).toPoint();
        running->stop();
        // Deleted at once: deletion on stop waits for the event loop, and another call before then
        // would find this animation by name.
        delete running;
    }
    widget->setProperty(restingProperty, resting);

    auto *animation = new QVariantAnimation(widget);
    animation->setObjectName(animationName);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    animation->setDuration(static_cast<int>(duration.count()));
    QPointer<QWidget> target = widget;
    QObject::connect(animation, &QVariantAnimation::valueChanged, widget,
                     [target, resting, amplitude](const QVariant &value) {
                         const QPointF shift = ShakeEffect{value.toDouble(), amplitude}.offset();
                         target->move(resting + shift.toPoint());
                     });
    QObject::connect(animation, &QVariantAnimation::finished, widget, [target, resting] { target->move(resting); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    // The animation deletes itself when it stops, so callers must not keep the bare pointer beyond
    // that.
    return animation;
}

} // namespace kestro
