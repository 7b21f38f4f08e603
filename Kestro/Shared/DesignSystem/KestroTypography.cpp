/*
 * Builds each font anew from the application font at the time of the call: `scaled` multiplies its
 * point size and sets the weight. The fixed-width font keeps its own family and weight and borrows
 * just the size.
 */
#include "Shared/DesignSystem/KestroTypography.h"

#include <algorithm>

#include <QApplication>
#include <QFontDatabase>

namespace kestro {
namespace {

// Sizes relative to the body text: titles larger, captions smaller, never below a readable floor.
QFont scaled(QFont font, double factor, QFont::Weight weight) {
    // A font sized in pixels reports a point size of -1, so 10 stands in for it.
    const double base = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    // A 13 point body gives a 17 point page title; at 8 points a caption would be 6.77 and is
    // raised to 7.5.
    font.setPointSizeF(std::max(base * factor, 7.5));
    font.setWeight(weight);
    return font;
}

QFont systemFont() {
    return QApplication::font();
}

constexpr double titleFactor = 17.0 / 13.0;
constexpr double calloutFactor = 12.0 / 13.0;
constexpr double subheadlineFactor = 11.0 / 13.0;

} // namespace

QFont KestroTypography::pageTitle() {
    return scaled(systemFont(), titleFactor, QFont::DemiBold);
}

QFont KestroTypography::sheetTitle() {
    return scaled(systemFont(), 1.0, QFont::DemiBold);
}

QFont KestroTypography::body() {
    return scaled(systemFont(), 1.0, QFont::Normal);
}

QFont KestroTypography::secondary() {
    return scaled(systemFont(), calloutFactor, QFont::Normal);
}

QFont KestroTypography::caption() {
    return scaled(systemFont(), subheadlineFactor, QFont::Normal);
}

QFont KestroTypography::captionStrong() {
    return scaled(systemFont(), subheadlineFactor, QFont::Medium);
}

QFont KestroTypography::mono() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const double base = systemFont().pointSizeF() > 0 ? systemFont().pointSizeF() : 10.0;
    font.setPointSizeF(std::max(base * subheadlineFactor, 7.5));
    return font;
}

} // namespace kestro
