/*
 * Reads surface, text and accent straight from the palette's active group, so a window that loses
 * focus keeps the same colours. The two weaker text colours are mixed from the window text and
 * window colours, and the status colours choose between two fixed values through `isDark`. Nothing
 * is cached, so a caller that keeps a colour must ask again after the palette changes.
 */
#include "Shared/DesignSystem/KestroColor.h"

namespace kestro {
namespace {

// A colour between `from` (weight 1) and `to` (weight 0), opaque, so that secondary text stays crisp on any style.
QColor blend(const QColor &from, const QColor &to, double weight) {
    const auto mix = [weight](double a, double b) { return a * weight + b * (1.0 - weight); };
    return QColor::fromRgbF(static_cast<float>(mix(from.redF(), to.redF())),
                            static_cast<float>(mix(from.greenF(), to.greenF())),
                            static_cast<float>(mix(from.blueF(), to.blueF())));
}

// The standard status colours, a little brighter on dark backgrounds as desktops do.
QColor byScheme(const QPalette &palette, QRgb light, QRgb dark) {
    return QColor(KestroColor::isDark(palette) ? dark : light);
}

} // namespace

QColor KestroColor::surface(const QPalette &palette) {
    return palette.color(QPalette::Active, QPalette::Base);
}

QColor KestroColor::text(const QPalette &palette) {
    return palette.color(QPalette::Active, QPalette::WindowText);
}

QColor KestroColor::text2(const QPalette &palette) {
    // Black text on a white window gives 0 * 0.68 + 1 * 0.32 = 0.32 per channel, a dark grey of
    // about 82 out of 255; the 0.42 of `text3` gives 0.58, about 148.
    return blend(palette.color(QPalette::Active, QPalette::WindowText),
                 palette.color(QPalette::Active, QPalette::Window), 0.68);
}

QColor KestroColor::text3(const QPalette &palette) {
    return blend(palette.color(QPalette::Active, QPalette::WindowText),
                 palette.color(QPalette::Active, QPalette::Window), 0.42);
}

QColor KestroColor::accent(const QPalette &palette) {
    return palette.color(QPalette::Active, QPalette::Highlight);
}

QColor KestroColor::danger(const QPalette &palette) {
    return byScheme(palette, 0xffe01b24, 0xffff6b63);
}

QColor KestroColor::success(const QPalette &palette) {
    return byScheme(palette, 0xff26a269, 0xff57d98a);
}

QColor KestroColor::warning(const QPalette &palette) {
    return byScheme(palette, 0xffe66100, 0xffffa348);
}

QColor KestroColor::hudBackground() {
    QColor color(38, 40, 43);
    color.setAlphaF(0.9f);
    return color;
}

QColor KestroColor::hudAction() {
    return QColor(127, 214, 238);
}

bool KestroColor::isDark(const QPalette &palette) {
    // Compares the two colours with each other, not with a fixed limit; equal lightness counts as
    // light.
    return palette.color(QPalette::Active, QPalette::Window).lightness() <
           palette.color(QPalette::Active, QPalette::WindowText).lightness();
}

} // namespace kestro
