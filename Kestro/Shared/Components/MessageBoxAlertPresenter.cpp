#include "Shared/Components/MessageBoxAlertPresenter.h"

#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBoundaryFinder>

#include "Base/Concurrency/QuestionWithdrawal.h"
#include "KestroCore/L10n.h"
#include "Shared/Components/OneAnswer.h"
#include "Shared/Components/PromptParent.h"
#include "Shared/DesignSystem/PlainText.h"

namespace kestro {
namespace {

constexpr const char *buttonIndexProperty = "alertButton";

// A word longer than this many characters (a file name, a path) may break between any two of them.
constexpr int longestUnbrokenWord = 32;

// The text with a zero-width space between the characters of each long word: the label wraps such a word where the
// line ends instead of cutting it at the box's edge, and what is shown stays as it was.
QString breakableLongWords(const QString &text) {
    const QChar breakOpportunity(0x200B);
    QString result;
    qsizetype start = 0;
    while (start < text.size()) {
        const bool space = text.at(start).isSpace();
        qsizetype end = start;
        while (end < text.size() && text.at(end).isSpace() == space) {
            ++end;
        }
        const QString run = text.mid(start, end - start);
        if (space || run.size() <= longestUnbrokenWord) {
            result += run;
        } else {
            // Between whole characters only: never inside a surrogate pair or before a combining mark.
            QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, run);
            qsizetype from = 0;
            for (qsizetype to = characters.toNextBoundary(); to != -1; to = characters.toNextBoundary()) {
                if (from > 0) {
                    result += breakOpportunity;
                }
                result += run.mid(from, to - from);
                from = to;
            }
        }
        start = end;
    }
    return result;
}

QMessageBox::Icon iconFor(AlertDescription::Style style) {
    switch (style) {
    case AlertDescription::Style::informational:
        return QMessageBox::Information;
    case AlertDescription::Style::warning:
        return QMessageBox::Warning;
    case AlertDescription::Style::critical:
        return QMessageBox::Critical;
    }
    return QMessageBox::Warning;
}

} // namespace

QString MessageBoxAlertPresenter::windowTitle() {
    return QString::fromStdString(L10n::string("app.name"));
}

QMessageBox *MessageBoxAlertPresenter::makeMessageBox(const AlertDescription &alert, QWidget *parent) {
    auto *box = new QMessageBox(parent);
    box->setIcon(iconFor(alert.style));
    box->setWindowTitle(windowTitle());
    box->setText(breakableLongWords(QString::fromStdString(alert.message)));
    box->setInformativeText(breakableLongWords(QString::fromStdString(alert.informativeText)));
    // The texts may name files. The message stands out as the title.
    PlainText::apply(box);
    if (auto *message = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        QFont font = message->font();
        font.setBold(true);
        message->setFont(font);
    }
    for (std::size_t index = 0; index < alert.buttons.size(); ++index) {
        // The last button is the plain acknowledgement; the ones before it act.
        const bool isLast = index + 1 == alert.buttons.size();
        auto *button = box->addButton(QString::fromStdString(alert.buttons[index]),
                                      isLast ? QMessageBox::AcceptRole : QMessageBox::ActionRole);
        button->setProperty(buttonIndexProperty, static_cast<qulonglong>(index));
        if (index == alert.defaultButton) {
            box->setDefaultButton(button);
        }
        if (isLast) {
            box->setEscapeButton(button);
        }
    }
    // Room for a sentence per line instead of a narrow column of words.
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout())) {
        const int width = box->fontMetrics().averageCharWidth() * 52;
        grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    return box;
}

QCoro::Task<std::optional<std::size_t>> MessageBoxAlertPresenter::show(AlertDescription alert,
                                                                       QPointer<QWidget> window) {
    QWidget *sheetParent = PromptParent::sheetParent(window);
    QPointer<QMessageBox> box = makeMessageBox(alert, sheetParent);
    box->setAttribute(Qt::WA_DeleteOnClose);

    OneAnswer<std::size_t> choice;
    // The choice is delivered once the box is off screen, so that a follow-up sheet finds the window free.
    auto clicked = std::make_shared<std::optional<std::size_t>>();
    QObject::connect(box.data(), &QMessageBox::buttonClicked, box.data(), [clicked](QAbstractButton *button) {
        const QVariant index = button->property(buttonIndexProperty);
        *clicked = index.isValid() ? std::optional<std::size_t>(index.toULongLong()) : std::nullopt;
    });
    QObject::connect(box.data(), &QDialog::finished, box.data(),
                     [choice, clicked]() mutable { choice.deliver(*clicked); });
    QObject::connect(box.data(), &QObject::destroyed, [choice]() mutable { choice.deliver(std::nullopt); });
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, box.data(),
                     [choice]() mutable { choice.deliver(std::nullopt); });
    // A question taken back (its job was cancelled) closes the box unanswered.
    if (auto *withdrawal = QuestionWithdrawal::current()) {
        QObject::connect(withdrawal, &QuestionWithdrawal::withdrawn, box.data(), &QDialog::reject);
    }

    PromptParent::openMessageBox(box.data(), sheetParent);
    co_return co_await choice;
}

} // namespace kestro
