/*
 * Builds the row and its button group as children of the container, which therefore owns them. The
 * group, exclusive by default, releases the old button when another is checked.
 */
#include "Shared/DesignSystem/SegmentedChoice.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>

#include "Shared/DesignSystem/KestroColor.h"

namespace kestro::SegmentedChoice {

namespace {

// The style's own sunken look of a checked button is all but invisible on a dark palette.
class SegmentButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent *event) override {
        // The style draws first; the translucent tint then goes over it, leaving the title
        // readable.
        QPushButton::paintEvent(event);
        if (!isChecked()) {
            return;
        }
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor tint = KestroColor::accent(palette());
        tint.setAlpha(isEnabled() ? 110 : 50);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tint);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5), 2, 2);
    }
};

} // namespace

// The container must not have a layout yet, since a widget takes just one.
QButtonGroup *create(QWidget *container, const std::vector<Segment> &segments) {
    auto *row = new QHBoxLayout(container);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *group = new QButtonGroup(container);
    for (const auto &segment : segments) {
        auto *button = new SegmentButton(segment.title, container);
        button->setCheckable(true);
        // In a dialog, Enter would otherwise press a focused segment instead of the default
        // button.
        button->setAutoDefault(false);
        button->setAccessibleName(segment.title);
        group->addButton(button, segment.id);
        row->addWidget(button);
    }
    row->addStretch(1);
    return group;
}

} // namespace kestro::SegmentedChoice
