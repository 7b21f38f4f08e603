#include "Shared/Components/PromptSheet.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPushButton>

#include "Base/Concurrency/MainThread.h"
#include "Shared/Components/HostedContent.h"
#include "Shared/Components/PromptParent.h"
#include "Shared/DesignSystem/PlainText.h"

namespace kestro {
namespace {

// Answers none when the parent window is closed or hidden by the program or the user. A minimised window hides
// spontaneously and keeps its sheet.
class ParentClosingWatcher : public QObject {
public:
    ParentClosingWatcher(QWidget *parent, QDialog *window, std::function<void()> cancel)
        : QObject(window), cancel_(std::move(cancel)) {
        parent->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Hide && !event->spontaneous()) {
            cancel_();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> cancel_;
};

} // namespace

QDialog *PromptSheet::makeWindow(const QString &title, QWidget *parent) {
    KESTRO_ASSERT_MAIN_THREAD();
    auto *window = new QDialog(PromptParent::sheetParent(parent));
    window->setWindowTitle(PlainText::windowTitle(title));
    window->setModal(false);
    return window;
}

void PromptSheet::install(QWidget *content, QDialog *window) {
    HostedContent::install(content, window);
    // A button made default before the dialog was around it is unknown to the dialog, which would then take the
    // first button for Return; telling it again puts the dialog right.
    for (auto *button : content->findChildren<QPushButton *>()) {
        if (button->isDefault()) {
            button->setDefault(false);
            button->setDefault(true);
        }
    }
}

void PromptSheet::watchEndings(QDialog *window, QWidget *parent, std::function<void()> cancel) {
    // Escape and the close button reject the dialog.
    QObject::connect(window, &QDialog::finished, window, [cancel] { cancel(); });
    QObject::connect(window, &QObject::destroyed, [cancel] { cancel(); });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, window, [cancel] { cancel(); });
    if (window->parentWidget() != nullptr) {
        new ParentClosingWatcher(parent->window(), window, cancel);
    }
}

void PromptSheet::show(QDialog *window) {
    if (window->parentWidget() != nullptr) {
        window->open(); // window-modal on the parent
        return;
    }
    PromptParent::showFreeStanding(window);
}

void PromptSheet::dismiss(QDialog *window) {
    window->hide();
    window->deleteLater();
}

} // namespace kestro
