/*
 * Gives a widget tree its own Return and Enter shortcuts, which belong to `scope` and go with it.
 * Each first tries the focused button and runs the fallback only when there is none to press.
 */
#include "Shared/Components/ReturnKey.h"

#include <QApplication>
#include <QKeySequence>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>

namespace kestro {

void ReturnKey::install(QWidget *scope, std::function<void()> fallback) {
    for (const int key : {Qt::Key_Return, Qt::Key_Enter}) {
        auto *shortcut = new QShortcut(QKeySequence(key), scope);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, scope, [scope, fallback] {
            if (!pressFocusedButton(scope)) {
                fallback();
            }
        });
    }
}

bool ReturnKey::pressFocusedButton(const QWidget *scope) {
    QWidget *focus = QApplication::focusWidget();
    if (focus == nullptr || !scope->isAncestorOf(focus)) {
        return false;
    }
    auto *button = qobject_cast<QAbstractButton *>(focus);
    // Check boxes and radio buttons are abstract buttons too, but leave the key to the fallback.
    if (button == nullptr || !(qobject_cast<QPushButton *>(button) || qobject_cast<QToolButton *>(button))) {
        return false;
    }
    if (button->isEnabled()) {
        button->click();
    }
    // A disabled button also counts as handled, so the fallback does not run.
    return true;
}

} // namespace kestro
