/*
 * Gives the sheets a common look by setting margins, fonts and colours on layouts and labels.
 * Title, caption and danger texts derive their size from the application font: at 10 points a
 * title gets 11.5 and a caption 9.
 */
#include "Features/Extract/SheetStyle.h"

#include <QBoxLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPalette>

namespace kestro::SheetStyle {

namespace {

// Sizes are relative to the application's font, so restyling a label never compounds.
QFont scaled(double factor) {
    QFont font = QGuiApplication::font();
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

} // namespace

void applyMargins(QBoxLayout *layout) {
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(margin);
}

void makeTitle(QLabel *label) {
    QFont font = scaled(1.15);
    font.setBold(true);
    label->setFont(font);
    label->setWordWrap(true);
}

void makeSecondary(QLabel *label) {
    // Drops a palette set earlier, such as the red of makeDanger, so the role below takes its
    // colour from the inherited palette.
    label->setPalette(QPalette());
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setWordWrap(true);
}

void makeCaption(QLabel *label) {
    label->setFont(scaled(0.9));
    makeSecondary(label);
}

void makeDanger(QLabel *label) {
    label->setFont(scaled(0.9));
    // The colour is set for this same role below; with another role left on the label, the red
    // would not show.
    label->setForegroundRole(QPalette::WindowText);
    QPalette palette;
    palette.setColor(QPalette::WindowText, QColor(0xd7, 0x26, 0x1e));
    label->setPalette(palette);
    label->setWordWrap(true);
}

} // namespace kestro::SheetStyle
