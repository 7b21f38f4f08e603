#include "Shared/DesignSystem/SecondaryLabel.h"

#include <QApplication>
#include <QEvent>

#include "Shared/DesignSystem/KestroColor.h"
#include "Shared/DesignSystem/PlainText.h"

namespace kestro {

SecondaryLabel::SecondaryLabel(const QString &text, QWidget *parent) : QLabel(parent) {
    // Secondary lines often hold names, paths and error texts.
    PlainText::apply(this);
    setText(text);
    applyColour();
}

void SecondaryLabel::changeEvent(QEvent *event) {
    QLabel::changeEvent(event);
    // A child hears of a new application palette only as a change of its own resolved palette.
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::PaletteChange) {
        applyColour();
    }
}

void SecondaryLabel::applyColour() {
    const QColor current = palette().color(QPalette::WindowText);
    if (applied_.isValid() && current != applied_) {
        return;
    }
    const QColor wanted = KestroColor::text2(QApplication::palette());
    if (current == wanted) {
        return; // also ends the change event that setting the palette sends
    }
    applied_ = wanted;
    QPalette own = palette();
    own.setColor(QPalette::WindowText, wanted);
    setPalette(own);
}

} // namespace kestro
