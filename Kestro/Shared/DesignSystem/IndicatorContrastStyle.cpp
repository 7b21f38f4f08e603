#include "Shared/DesignSystem/IndicatorContrastStyle.h"

#include <QApplication>
#include <QStyleFactory>
#include <QStyleOption>

#include "Shared/DesignSystem/KestroColor.h"

namespace kestro {
namespace {

// Fusion takes an indicator's outline from the window colour, darkened; from this one it comes out a mid grey.
const QColor outlineSource(0xc0, 0xc0, 0xc0);

bool isIndicator(QStyle::PrimitiveElement element) {
    return element == QStyle::PE_IndicatorRadioButton || element == QStyle::PE_IndicatorCheckBox;
}

} // namespace

IndicatorContrastStyle::IndicatorContrastStyle(QStyle *base) : QProxyStyle(base) {}

void IndicatorContrastStyle::install() {
    QStyle *current = QApplication::style();
    if (qobject_cast<IndicatorContrastStyle *>(current) != nullptr ||
        current->name().compare(QStringLiteral("fusion"), Qt::CaseInsensitive) != 0) {
        return;
    }
    // The application owns the style from here on.
    QApplication::setStyle(new IndicatorContrastStyle(QStyleFactory::create(current->name())));
}

void IndicatorContrastStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                           const QWidget *widget) const {
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    if (!isIndicator(element) || button == nullptr || !KestroColor::isDark(button->palette)) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    QStyleOptionButton outlined(*button);
    outlined.palette.setColor(QPalette::Window, outlineSource);
    QProxyStyle::drawPrimitive(element, &outlined, painter, widget);
}

} // namespace kestro
