#include "Shared/Components/PopupEscape.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

#include "Base/Concurrency/MainThread.h"

namespace kestro {

PopupEscape::PopupEscape(QObject *parent) : QObject(parent) {}

void PopupEscape::install() {
    KESTRO_ASSERT_MAIN_THREAD();
    // Owned by the application object, so it ends with it.
    static QPointer<PopupEscape> installed;
    if (!installed) {
        installed = new PopupEscape(qApp);
        qApp->installEventFilter(installed);
    }
}

bool PopupEscape::eventFilter(QObject *watched, QEvent *event) {
    // An accepted override keeps the key from the shortcuts: it reaches the pop-up as a key press, which closes it.
    if (event->type() == QEvent::ShortcutOverride && QApplication::activePopupWidget() != nullptr &&
        static_cast<QKeyEvent *>(event)->matches(QKeySequence::Cancel)) {
        event->accept();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kestro
