#include "Features/Extract/ConflictAlert.h"

#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCoro/QCoroSignal>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

namespace kestro {

QCoro::Task<ConflictAlert::Response> ConflictAlert::show(ConflictAlert alert, QWidget *window) {
    const bool onWindow = window != nullptr && window->isVisible();
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Warning, alert.title, alert.title, QMessageBox::NoButton,
                                                onWindow ? window->window() : nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(alert.message);
    QList<QAbstractButton *> buttons;
    for (int index = 0; index < alert.buttons.size(); ++index) {
        const bool last = index == alert.buttons.size() - 1;
        auto *button = box->addButton(alert.buttons[index], last ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
        buttons.push_back(button);
    }
    if (!buttons.isEmpty()) {
        box->setDefaultButton(qobject_cast<QPushButton *>(buttons.front()));
        box->setEscapeButton(buttons.back());
    }
    QCheckBox *checkbox = nullptr;
    if (alert.checkbox) {
        checkbox = new QCheckBox(*alert.checkbox, box);
        box->setCheckBox(checkbox);
    }
    box->setWindowModality(onWindow ? Qt::WindowModal : Qt::ApplicationModal);
    box->open();
    if (!onWindow) {
        box->raise();
        box->activateWindow();
    }

    // The answer is read when the box finishes, before it is deleted on close.
    auto response = std::make_shared<Response>();
    QObject::connect(box, &QMessageBox::buttonClicked, box, [box, buttons, checkbox, response](QAbstractButton *b) {
        response->button = static_cast<int>(buttons.indexOf(b));
        response->checkboxOn = checkbox != nullptr && checkbox->isChecked();
    });
    co_await qCoro(box.data(), &QMessageBox::finished);
    co_return *response;
}

} // namespace kestro
