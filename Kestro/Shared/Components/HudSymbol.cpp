/*
 * Renders a bundled icon and recolours it in place, keeping its shape.
 */
#include "Shared/Components/HudSymbol.h"

#include <QIcon>
#include <QPainter>

#include "Shared/DesignSystem/ThemeIcon.h"

namespace kestro {

QPixmap hudSymbol(std::string_view symbol, int size, const QColor &color, qreal devicePixelRatio) {
    QPixmap pixmap = QIcon(ThemeIcon::bundledPath(symbol)).pixmap(QSize(size, size), devicePixelRatio);
    QPainter painter(&pixmap);
    // SourceIn multiplies the fill by the alpha already there, so transparent pixels stay
    // transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size, size)), color);
    return pixmap;
}

} // namespace kestro
