/*
 * Sets the margins, fonts and colour roles of sheet layouts and labels; a later call on the same
 * label restyles it.
 */
#include "Shared/Sheets/SheetStyle.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPalette>

#include "Shared/DesignSystem/KestroColor.h"
#include "Shared/DesignSystem/KestroTypography.h"
#include "Shared/DesignSystem/PlainText.h"

namespace kestro::SheetStyle {

void applyMargins(QBoxLayout *layout) {
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(margin);
}

void makeTitle(QLabel *label) {
    PlainText::apply(label);
    label->setFont(KestroTypography::sheetTitle());
    label->setWordWrap(true);
}

void makeSecondary(QLabel *label) {
    PlainText::apply(label);
    label->setFont(KestroTypography::secondary());
    // Drops a palette set earlier, such as makeDanger's, so a label can turn from an error back
    // into secondary text.
    label->setPalette(QPalette());
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWordWrap(true);
}

void makeCaption(QLabel *label) {
    makeSecondary(label);
    // Must follow makeSecondary, which has just set its own font.
    label->setFont(KestroTypography::caption());
}

void makeDanger(QLabel *label) {
    PlainText::apply(label);
    label->setFont(KestroTypography::caption());
    label->setForegroundRole(QPalette::WindowText);
    QPalette palette;
    // Only this role is overridden; the others still come from the inherited palette.
    palette.setColor(QPalette::WindowText, KestroColor::danger());
    label->setPalette(palette);
    label->setWordWrap(true);
}

} // namespace kestro::SheetStyle
