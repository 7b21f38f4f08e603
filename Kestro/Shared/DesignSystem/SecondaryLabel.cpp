#include "Shared/DesignSystem/SecondaryLabel.h"

#include <QApplication>
#include <QEvent>

#include "Shared/DesignSystem/KestroColor.h"

namespace kestro {

SecondaryLabel::SecondaryLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {
    applyColour();
}

void SecondaryLabel::changeEvent(QEvent *event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange) {
        applyColour();
    }
}

void SecondaryLabel::applyColour() {
    QPalette own = palette();
    own.setColor(QPalette::WindowText, KestroColor::text2(QApplication::palette()));
    setPalette(own);
}

} // namespace kestro
