#include "Features/Tasks/SecondaryLabel.h"

#include <QEvent>
#include <QGuiApplication>

#include "Shared/DesignSystem/KestroColor.h"
#include "Shared/DesignSystem/KestroTypography.h"

namespace kestro {

SecondaryLabel::SecondaryLabel(const QString &text, QWidget *parent) : QLabel(text, parent) {
    setFont(KestroTypography::caption());
    takeColour();
}

void SecondaryLabel::changeEvent(QEvent *event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange) {
        takeColour();
    }
}

// Derived from the application's palette, which the appearance switches; the label's own palette only carries it.
void SecondaryLabel::takeColour() {
    QPalette own = palette();
    own.setColor(QPalette::WindowText, KestroColor::text2(QGuiApplication::palette()));
    setPalette(own);
}

} // namespace kestro
