/*
 * Shows a password field with its options and answers once. The buttons call submit or cancel, and
 * both end in answer, which empties the field and then calls the finish callback. The reason for
 * asking selects the explanation, and after a wrong password it also adds the attempts left,
 * restores the remember tick and shakes the field on first show.
 */
#include "Features/Extract/PasswordPromptView.h"

#include <utility>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "Shared/DesignSystem/ShakeEffect.h"
#include "Shared/Sheets/SheetButtons.h"
#include "Shared/Sheets/SheetStyle.h"
#include "Shared/Sheets/SheetText.h"

namespace kestro {

namespace {

constexpr int promptWidth = 420;
constexpr double shakeAmplitude = 8;

std::string_view actionKey(PasswordPromptAction action) {
    switch (action) {
    case PasswordPromptAction::extract:
        return "password.action.extract";
    case PasswordPromptAction::open:
        return "password.action.open";
    case PasswordPromptAction::test:
        return "password.action.test";
    }
    // Reached only by a value outside the three cases above, which gets the wording for opening.
    return "password.action.open";
}

} // namespace

// The reason is moved into reason_, so the body has to read the member and not the parameter.
PasswordPromptView::PasswordPromptView(std::string archiveName, PasswordPromptReason reason,
                                       PasswordPromptAction action, bool canRemember, Finish finish, QWidget *parent)
    : SheetWidget(promptWidth, parent), reason_(std::move(reason)), finish_(std::move(finish)) {
    auto *layout = new QVBoxLayout(this);
    SheetStyle::applyMargins(layout);

    auto *title = new QLabel(localized("password.title %@", {archiveName}), this);
    SheetStyle::makeTitle(title);
    layout->addWidget(title);

    auto *reasonLabel = new QLabel(reasonText(), this);
    SheetStyle::makeSecondary(reasonLabel);
    layout->addWidget(reasonLabel);

    field_ = new QLineEdit(this);
    field_->setEchoMode(QLineEdit::Password);
    field_->setPlaceholderText(localized("password.field"));
    field_->setAccessibleName(withoutMnemonic(localized("password.field")));
    layout->addWidget(field_);

    showPassword_ = new QCheckBox(localized("password.show"), this);
    layout->addWidget(showPassword_);
    connect(showPassword_, &QCheckBox::toggled, this,
            [this](bool shown) { field_->setEchoMode(shown ? QLineEdit::Normal : QLineEdit::Password); });

    remember_ = new QCheckBox(localized("password.remember"), this);
    // The box exists even when it is hidden, so the code below and submit can use it without a
    // null check.
    remember_->setVisible(canRemember);
    layout->addWidget(remember_);

    // A new prompt starts unticked, so the tick from the failed attempt is carried over through
    // the reason.
    if (const auto *wrong = std::get_if<PasswordPromptReason::Wrong>(&reason_.value)) {
        auto *attempts = new QLabel(localized("password.attemptsLeft %lld", {std::int64_t{wrong->attemptsLeft}}), this);
        attempts->setObjectName(QStringLiteral("attemptsLeft"));
        SheetStyle::makeDanger(attempts);
        layout->addWidget(attempts);
        remember_->setChecked(wrong->remember);
    }

    buttons_ = std::make_unique<SheetButtons>(
        this, actionKey(action), [this] { cancel(); }, [this] { submit(); });
    // The field starts empty and textChanged has not fired yet, so the first state is set by hand.
    buttons_->confirmButton()->setEnabled(false);
    connect(field_, &QLineEdit::textChanged, this,
            [this](const QString &text) { buttons_->confirmButton()->setEnabled(!text.isEmpty()); });
    // The layout adds its own spacing to this gap, so only the difference is asked for: for a
    // group gap of 20 and a spacing of 8, 12 + 8 makes 20.
    layout->addSpacing(SheetStyle::groupSpacing - layout->spacing());
    layout->addWidget(buttons_->box());
}

// Defined here because the unique_ptr needs the complete SheetButtons type to delete it.
PasswordPromptView::~PasswordPromptView() = default;

QString PasswordPromptView::reasonText() const {
    if (std::holds_alternative<PasswordPromptReason::Wrong>(reason_.value)) {
        return localized("password.reason.wrong");
    }
    if (const auto *vault = std::get_if<PasswordPromptReason::VaultFailed>(&reason_.value)) {
        return localized("password.reason.vaultFailed %lld", {std::int64_t{vault->count}});
    }
    return localized("password.reason.encrypted");
}

void PasswordPromptView::submit() {
    // submit is public, so it can be called while the button is disabled.
    if (field_->text().isEmpty()) {
        return;
    }
    // The text is copied out before answer empties the field. A tick in a hidden remember box does
    // not count, even one restored from an earlier attempt.
    answer(PasswordAnswer{field_->text().toStdString(), remember_->isVisible() && remember_->isChecked()});
}

void PasswordPromptView::cancel() {
    answer(std::nullopt);
}

void PasswordPromptView::answer(std::optional<PasswordAnswer> answer) {
    if (answered_) {
        return;
    }
    // Set first, so that a callback that closes the prompt or answers again cannot run it twice.
    answered_ = true;
    field_->clear();
    // An empty callback is allowed; the answer is then dropped.
    if (finish_) {
        finish_(std::move(answer));
    }
}

void PasswordPromptView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // A show event can come again, for example after minimising, and must not move the focus or
    // repeat the shake.
    if (shown_) {
        return;
    }
    shown_ = true;
    field_->setFocus(Qt::OtherFocusReason);
    if (std::holds_alternative<PasswordPromptReason::Wrong>(reason_.value)) {
        shakeField();
    }
}

void PasswordPromptView::hideEvent(QHideEvent *event) {
    // A prompt closed by its window rather than a button keeps no password behind; minimising keeps the text.
    if (!event->spontaneous()) {
        field_->clear();
    }
    QWidget::hideEvent(event);
}

void PasswordPromptView::shakeField() {
    // shake_ is a guarded pointer and turns null if the animation is deleted.
    shake_ = ShakeEffect::run(field_, shakeAmplitude);
    shake_->setObjectName(QStringLiteral("shake"));
}

} // namespace kestro
