#pragma once

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

namespace kestro {

// The program's colour tokens. Each one is read from a palette (the application's by default), so it follows the
// light or dark appearance that `Appearance` switched to; only the two heads-up colours are fixed.
class KestroColor {
public:
    KestroColor() = delete;

    static QColor surface(const QPalette &palette = QGuiApplication::palette());
    static QColor text(const QPalette &palette = QGuiApplication::palette());
    static QColor text2(const QPalette &palette = QGuiApplication::palette());
    static QColor text3(const QPalette &palette = QGuiApplication::palette());
    static QColor accent(const QPalette &palette = QGuiApplication::palette());
    static QColor danger(const QPalette &palette = QGuiApplication::palette());
    static QColor success(const QPalette &palette = QGuiApplication::palette());
    static QColor warning(const QPalette &palette = QGuiApplication::palette());

    // The heads-up panels' background (90 % opaque) and action colour, the same in light and dark.
    static QColor hudBackground();
    static QColor hudAction();

    // True when the palette draws light text on a dark window.
    static bool isDark(const QPalette &palette = QGuiApplication::palette());
};

} // namespace kestro
