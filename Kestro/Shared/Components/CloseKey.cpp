/*
 * Binds the platform's standard close key to a window through a shortcut the window owns.
 */
#include "Shared/Components/CloseKey.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace kestro {

void installCloseKey(QWidget &window) {
    auto *close = new QShortcut(QKeySequence::Close, &window);
    QObject::connect(close, &QShortcut::activated, &window, &QWidget::close);
}

} // namespace kestro
