#pragma once

#include <string_view>

#include <QColor>
#include <QPixmap>

namespace kestro {

// A symbol for the dark heads-up windows, drawn in one colour. The program's own drawing is used rather than the
// icon theme's, whose full-colour icons would turn into solid blots when tinted.
QPixmap hudSymbol(std::string_view symbol, int size, const QColor &color, qreal devicePixelRatio);

} // namespace kestro
