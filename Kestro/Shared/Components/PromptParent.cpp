/*
 * Chooses between a sheet on the asking window and a prompt that stands alone. `sheetParent` makes
 * the choice by returning a usable window or null, and `openMessageBox` acts on that result,
 * handing the null case to `showFreeStanding`.
 */
#include "Shared/Components/PromptParent.h"

#include <QCursor>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "Base/Concurrency/MainThread.h"
#include "Shared/Components/WindowForward.h"

namespace kestro {

QWidget *PromptParent::sheetParent(QWidget *window) {
    KESTRO_ASSERT_MAIN_THREAD();
    if (window == nullptr) {
        return nullptr;
    }
    QWidget *topLevel = window->window();
    return topLevel->isVisible() && !topLevel->isMinimized() ? topLevel : nullptr;
}

void PromptParent::showFreeStanding(QWidget *prompt) {
    KESTRO_ASSERT_MAIN_THREAD();
    // Above the file manager that asked, even where the desktop refuses to hand the focus over.
    prompt->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    prompt->adjustSize();
    const QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen != nullptr) {
        // Centred by its frame, whose top left corner is what `move` expects. A 400 by 200 frame
        // in a 1920 by 1040 area at the origin lands at 760, 420.
        QRect frame = prompt->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        prompt->move(frame.topLeft());
    }
    WindowForward::bringForward(*prompt);
}

void PromptParent::openMessageBox(QDialog *box, QWidget *sheetParent) {
    if (sheetParent != nullptr) {
        box->setWindowModality(Qt::WindowModal);
        box->open();
    } else {
        // Set before showing, since a visible window does not take on a new modality.
        box->setWindowModality(Qt::ApplicationModal);
        showFreeStanding(box);
    }
}

} // namespace kestro
