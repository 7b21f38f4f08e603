/*
 * A header button with a painted chevron shows and hides a content area below it. Clicks on the
 * header and outside callers both go through setExpanded(), which turns the chevron, changes the
 * visibility and then announces the new state. The content is built by a callback the first time
 * it is shown and kept from then on. At that moment it is also moved into the Tab order right
 * behind the header.
 */
#include "Shared/DesignSystem/CollapsibleGroup.h"

#include <algorithm>
#include <vector>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionFocusRect>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "Shared/DesignSystem/KestroColor.h"

namespace kestro {
namespace {

// Header and content both indent by the chevron width plus this gap, which keeps their left edges
// in line.
constexpr int labelSpacing = 4;
constexpr int groupSpacing = 8;
constexpr int turnMilliseconds = 150;

} // namespace

CollapsibleGroupHeader::CollapsibleGroupHeader(QWidget *label, int chevronWidth, QWidget *parent)
    : QAbstractButton(parent), chevronWidth_(chevronWidth) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    // The chevron is painted in the leading column.
    row->setContentsMargins(chevronWidth + labelSpacing, 0, 0, 0);
    row->setSpacing(labelSpacing);
    row->addWidget(label, 0, Qt::AlignVCenter);
    row->addStretch(1);
    // Clicks on the label reach the button, so the whole line toggles.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The button has no text of its own, so a text label supplies the name for assistive
    // technology. It is copied once, at construction.
    if (const auto *text = qobject_cast<QLabel *>(label)) {
        setAccessibleName(text->text());
    }
}

void CollapsibleGroupHeader::setChevronAngle(double degrees) {
    chevronAngle_ = degrees;
    update();
}

void CollapsibleGroupHeader::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // The arm shrinks with a narrow column: a width of 12 gives min(3.5, 4.8) = 3.5, a width of 5
    // gives 2.
    const double arm = std::min(3.5, chevronWidth_ / 2.5);
    // In right-to-left layouts the column lies at the right edge: with a header 200 wide and a
    // column of 12, the centre is x 194 instead of 6.
    const QPointF centre(layoutDirection() == Qt::RightToLeft ? width() - chevronWidth_ / 2.0 : chevronWidth_ / 2.0,
                         height() / 2.0);
    painter.translate(centre);
    // Painter transforms reach the path in reverse order, so it is mirrored first, then turned,
    // then moved. A mirrored chevron points left and needs the opposite turn to end up pointing
    // down at 90 degrees.
    painter.rotate(layoutDirection() == Qt::RightToLeft ? -chevronAngle_ : chevronAngle_);
    if (layoutDirection() == Qt::RightToLeft) {
        painter.scale(-1, 1);
    }
    QPainterPath chevron;
    // At angle 0 the tip points right: with an arm of 3.5 the path runs from (-1.75, -3.5) through
    // (1.75, 0) to (-1.75, 3.5).
    chevron.moveTo(-arm / 2, -arm);
    chevron.lineTo(arm / 2, 0);
    chevron.lineTo(-arm / 2, arm);
    painter.setPen(QPen(KestroColor::text2(palette()), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(chevron);
    // The focus frame is drawn in plain widget coordinates, so the chevron's transform has to go
    // first.
    painter.resetTransform();

    if (hasFocus()) {
        QStyleOptionFocusRect option;
        option.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &option, &painter, this);
    }
}

CollapsibleGroup::CollapsibleGroup(bool isExpanded, QWidget *label, ContentBuilder makeContent, int chevronWidth,
                                   QWidget *parent)
    : QWidget(parent), isExpanded_(isExpanded), chevronWidth_(chevronWidth), makeContent_(std::move(makeContent)),
      header_(new CollapsibleGroupHeader(label, chevronWidth, this)), contentArea_(new QWidget(this)),
      contentLayout_(new QVBoxLayout(contentArea_)), chevronTurn_(new QVariantAnimation(this)) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(groupSpacing);
    column->addWidget(header_);
    column->addWidget(contentArea_);
    // The content lines up with the label text.
    contentLayout_->setContentsMargins(chevronWidth + labelSpacing, 0, 0, 0);
    contentLayout_->setSpacing(groupSpacing);
    contentArea_->setVisible(false);

    chevronTurn_->setDuration(turnMilliseconds);
    chevronTurn_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(chevronTurn_, &QVariantAnimation::valueChanged, header_,
            [this](const QVariant &angle) { header_->setChevronAngle(angle.toDouble()); });
    connect(header_, &QAbstractButton::clicked, this, [this] { setExpanded(!isExpanded_); });

    // The initial state is set directly, without a turn and without expandedChanged.
    header_->setChevronAngle(isExpanded_ ? 90 : 0);
    if (isExpanded_) {
        showContent();
    }
}

void CollapsibleGroup::setExpanded(bool isExpanded) {
    if (isExpanded == isExpanded_) {
        return;
    }
    isExpanded_ = isExpanded;
    // The turn restarts from the angle on screen. A group closed while its chevron is at 60
    // degrees goes from 60 to 0 and does not jump to 90 first.
    chevronTurn_->stop();
    chevronTurn_->setStartValue(header_->chevronAngle());
    chevronTurn_->setEndValue(isExpanded ? 90.0 : 0.0);
    chevronTurn_->start();
    if (isExpanded) {
        showContent();
    } else {
        // The content disappears at once while the chevron is still turning. It is only hidden, so
        // its state is there when the group opens again.
        contentArea_->setVisible(false);
    }
    // Emitted last, so receivers find the content already shown or hidden.
    Q_EMIT expandedChanged(isExpanded);
}

void CollapsibleGroup::followHeaderInTabOrder() {
    // Content made after the window was built joins its Tab order at the end, behind the window's buttons; Tab
    // belongs to it right after the header.
    std::vector<QWidget *> fields;
    // The focus chain is a ring, so the walk ends on returning to the content. Fields are
    // collected before any are moved, because setTabOrder rewrites the chain being walked.
    for (QWidget *next = content_->nextInFocusChain(); next != content_; next = next->nextInFocusChain()) {
        if (content_->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) != 0) {
            fields.push_back(next);
        }
    }
    QWidget *previous = header_;
    for (QWidget *field : fields) {
        // Linking each field behind the one before keeps their own order: header, OK, a, b becomes
        // header, a, b, OK.
        QWidget::setTabOrder(previous, field);
        previous = field;
    }
}

void CollapsibleGroup::showContent() {
    // The builder runs at most once as long as it returns a widget. With an empty builder the area
    // is shown without content.
    if (content_ == nullptr && makeContent_) {
        content_ = makeContent_();
        // Adding the content to the layout puts it into this window, which must happen first
        // because setTabOrder works only between widgets of the same window.
        contentLayout_->addWidget(content_);
        followHeaderInTabOrder();
    }
    contentArea_->setVisible(true);
}

} // namespace kestro
