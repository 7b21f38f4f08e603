/*
 * Stores the full text apart from the displayed one and shortens it afresh whenever the text or
 * the size changes.
 */
#include "Shared/Components/ElidingLabel.h"

#include <QFontMetrics>
#include <QResizeEvent>

#include "Shared/DesignSystem/PlainText.h"

namespace kestro {

ElidingLabel::ElidingLabel(Qt::TextElideMode mode, QWidget *parent) : QLabel(parent), mode_(mode) {
    // Ignoring the width hint keeps the displayed text from influencing the width it is shortened
    // to.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    PlainText::apply(this);
}

void ElidingLabel::setFullText(const QString &text) {
    if (text == fullText_ && !text.isEmpty()) {
        return;
    }
    fullText_ = text;
    setToolTip(PlainText::toolTip(text));
    elide();
}

QSize ElidingLabel::minimumSizeHint() const {
    // Zero width lets a layout squeeze the label below its text.
    return {0, QLabel::minimumSizeHint().height()};
}

void ElidingLabel::resizeEvent(QResizeEvent *event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidingLabel::elide() {
    setText(fontMetrics().elidedText(fullText_, mode_, contentsRect().width()));
}

} // namespace kestro
