#include "Shared/Components/HeadsUpWindow.h"

#include <QWidget>

namespace kestro {

void makeHeadsUpWindow(QWidget &window) {
    window.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus);
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    window.setAttribute(Qt::WA_TranslucentBackground);
    window.setFocusPolicy(Qt::NoFocus);
}

} // namespace kestro
