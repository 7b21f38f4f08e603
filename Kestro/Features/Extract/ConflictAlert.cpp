#include "Features/Extract/ConflictAlert.h"

#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "Base/Concurrency/QuestionWithdrawal.h"
#include "Shared/Components/MessageBoxAlertPresenter.h"
#include "Shared/Components/OneAnswer.h"
#include "Shared/Components/PromptParent.h"
#include "Shared/DesignSystem/PlainText.h"

namespace kestro {

QCoro::Task<ConflictAlert::Response> ConflictAlert::show(ConflictAlert alert, QWidget *window) {
    QWidget *sheetParent = PromptParent::sheetParent(window);
    QPointer<QMessageBox> box = new QMessageBox(QMessageBox::Warning, MessageBoxAlertPresenter::windowTitle(),
                                                alert.title, QMessageBox::NoButton, sheetParent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setInformativeText(alert.message);
    PlainText::apply(box);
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
    PromptParent::openMessageBox(box, sheetParent);

    // The answer is read when the box finishes, before it is deleted on close.
    auto response = std::make_shared<Response>();
    QObject::connect(box, &QMessageBox::buttonClicked, box, [box, buttons, checkbox, response](QAbstractButton *b) {
        response->button = static_cast<int>(buttons.indexOf(b));
        response->checkboxOn = checkbox != nullptr && checkbox->isChecked();
    });
    // A box that goes away unanswered (its window closed, the program quitting) answers "closed otherwise", so the
    // job waiting on it is never left hanging.
    OneAnswer<Response> answer;
    QObject::connect(box, &QDialog::finished, box, [answer, response]() mutable { answer.deliver(*response); });
    QObject::connect(box, &QObject::destroyed, [answer]() mutable { answer.deliver(Response{}); });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, box, [answer]() mutable { answer.deliver(Response{}); });
    // A question taken back (its job was cancelled) closes the box unanswered.
    if (auto *withdrawal = QuestionWithdrawal::current()) {
        QObject::connect(withdrawal, &QuestionWithdrawal::withdrawn, box.data(), &QDialog::reject);
    }
    auto given = co_await answer;
    co_return given.value_or(Response{});
}

} // namespace kestro
