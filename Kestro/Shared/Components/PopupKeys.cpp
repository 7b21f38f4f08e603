#include "Shared/Components/PopupKeys.h"

#include <utility>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPointer>

#include "Base/Concurrency/MainThread.h"

namespace kestro {

namespace {

bool picks(const QKeyEvent &key) {
    const bool plain = (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    return plain && (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter);
}

// The open list of a drop-down: the pop-up that its combo box holds. Menus and completers act on the key press.
bool dropDownListOpen() {
    const auto *popup = QApplication::activePopupWidget();
    return popup != nullptr && qobject_cast<const QComboBox *>(popup->parentWidget()) != nullptr;
}

} // namespace

PopupKeys::PopupKeys(QObject *parent) : QObject(parent) {}

void PopupKeys::install() {
    KESTRO_ASSERT_MAIN_THREAD();
    // Owned by the application object, so it ends with it.
    static QPointer<PopupKeys> installed;
    if (!installed) {
        installed = new PopupKeys(qApp);
        qApp->installEventFilter(installed);
    }
}

bool PopupKeys::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::ShortcutOverride && QApplication::activePopupWidget() != nullptr) {
        const auto &key = *static_cast<QKeyEvent *>(event);
        // An accepted override keeps the key from the shortcuts: it reaches the pop-up as a key press, which
        // closes it.
        if (key.matches(QKeySequence::Cancel)) {
            event->accept();
            return true;
        }
        // A drop-down's list picks its item on the override itself and closes, without claiming the key: accepted
        // here, it is kept from the shortcuts of the window below (a sheet's default button), and the key press
        // that follows, which finds no pop-up any more, goes nowhere.
        if (picks(key) && dropDownListOpen()) {
            event->accept();
            pickPressPending_ = true;
        }
    } else if (event->type() == QEvent::KeyPress && std::exchange(pickPressPending_, false) &&
               picks(*static_cast<QKeyEvent *>(event))) {
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kestro
