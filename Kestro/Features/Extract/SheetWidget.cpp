/*
 * Fixes a sheet's width and asks its layout how tall the wrapped content is at that width, using
 * the ordinary hint where height does not depend on width.
 */
#include "Features/Extract/SheetWidget.h"

#include <QLayout>

namespace kestro {

SheetWidget::SheetWidget(int width, QWidget *parent) : QWidget(parent) {
    setFixedWidth(width);
}

QSize SheetWidget::sizeHint() const {
    const QLayout *sheetLayout = layout();
    if (sheetLayout == nullptr || !sheetLayout->hasHeightForWidth()) {
        return QWidget::sizeHint();
    }
    return {width(), sheetLayout->totalHeightForWidth(width())};
}

} // namespace kestro
