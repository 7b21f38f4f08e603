/*
 * Builds a tinted box that explains why a repair is needed, offers the button for it and shows how
 * the last one ended. PermissionCenter holds the state; its change signals all lead to sync, which
 * sets the widgets from that state. A click starts askAndRepair, which asks for consent if stale
 * copies exist and then passes the list to the center.
 */
#include "Features/Permissions/ExtensionRepairBox.h"

#include <optional>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "Base/Concurrency/SpawnOnMain.h"
#include "Features/Permissions/OutcomeLine.h"
#include "Features/Permissions/PermissionCenter.h"
#include "KestroCore/L10n.h"
#include "Shared/Components/AlertPresenter.h"
#include "Shared/Components/LocalizedText.h"
#include "Shared/DesignSystem/KestroColor.h"
#include "Shared/DesignSystem/KestroTypography.h"

namespace kestro {

namespace {

// The order of the buttons matters: askAndRepair takes index 0 as consent, so the confirming
// button must stay first.
AlertDescription restartQuestion() {
    return {.style = AlertDescription::Style::warning,
            .message = L10n::string("settings.permissions.repair.confirm.title"),
            .informativeText = L10n::string("settings.permissions.repair.confirm.message"),
            .buttons = {L10n::string("settings.permissions.repair.confirm.action"), L10n::string("common.cancel")}};
}

} // namespace

ExtensionRepairBox::ExtensionRepairBox(PermissionCenter &permissions, QWidget *parent)
    : QFrame(parent), permissions_(permissions), message_(new QLabel(this)),
      repairButton_(new QPushButton(localized("settings.permissions.repair.action"), this)),
      progress_(new QProgressBar(this)),
      outcome_(new OutcomeLine("settings.permissions.repair.done", "settings.permissions.repair.failed", this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);
    auto *title = new QLabel(localized("settings.permissions.repair.title"), this);
    auto titleFont = KestroTypography::secondary();
    titleFont.setWeight(QFont::Medium);
    title->setFont(titleFont);
    message_->setFont(KestroTypography::caption());
    message_->setWordWrap(true);
    layout->addWidget(title);
    layout->addWidget(message_);

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    // The & in a button text marks its shortcut key and would be noise in a spoken name, so a text
    // like &Repair becomes Repair.
    repairButton_->setAccessibleName(localized("settings.permissions.repair.action").remove(QLatin1Char('&')));
    // An empty range turns the bar into a busy indicator without a percentage.
    progress_->setRange(0, 0);
    progress_->setMaximumWidth(60);
    progress_->setMaximumHeight(8);
    progress_->setTextVisible(false);
    actions->addWidget(repairButton_);
    actions->addWidget(progress_);
    actions->addStretch(1);
    layout->addLayout(actions);
    layout->addWidget(outcome_);

    // The coroutine can outlast the box while the question is open, so it gets a guarded pointer
    // instead of this.
    connect(repairButton_, &QPushButton::clicked, this,
            [box = QPointer(this)] { spawnOnMain([box] { return askAndRepair(box); }); });
    connect(&permissions_, &PermissionCenter::registrationsChanged, this, &ExtensionRepairBox::sync);
    connect(&permissions_, &PermissionCenter::isRepairingChanged, this, &ExtensionRepairBox::sync);
    connect(&permissions_, &PermissionCenter::repairOutcomeChanged, this, &ExtensionRepairBox::sync);
    // The signals report only later changes, so the first state is read here.
    sync();
}

QCoro::Task<> ExtensionRepairBox::askAndRepair(QPointer<ExtensionRepairBox> box) {
    if (!box) {
        co_return;
    }
    // Guarded separately, because after the wait the box may be gone and the center can no longer
    // be reached through it.
    const QPointer<PermissionCenter> center(&box->permissions_);
    // The copies the question is about are the ones removed: one that appears while it is open is left alone.
    auto named = center->staleRegistrations();
    // Removing a copy restarts the file manager, which closes its windows: the user agrees first.
    if (!named.empty()) {
        // Disables the button before the wait, so a second click cannot open a second question.
        box->setAsking(true);
        auto asking = AlertPresenter::current().show(restartQuestion(), box->window());
        const std::optional<std::size_t> answer = co_await asking;
        if (box) {
            box->setAsking(false);
        }
        // Only index 0 goes on. Cancel gives 1 and a question closed without an answer gives an
        // empty optional; both differ from 0 and stop here.
        if (answer != 0U) {
            co_return;
        }
    }
    // With no stale copies this is reached without a question, and the repair runs with an empty
    // list.
    if (center) {
        co_await center->repairExtension(std::move(named));
    }
}

void ExtensionRepairBox::setAsking(bool isAsking) {
    isAsking_ = isAsking;
    sync();
}

QString ExtensionRepairBox::message() const {
    return message_->text();
}

// Reads everything afresh on each call, so the order in which the signals arrive does not matter.
void ExtensionRepairBox::sync() {
    message_->setText(localized(permissions_.staleRegistrations().empty()
                                    ? "settings.permissions.repair.message.unregistered"
                                    : "settings.permissions.repair.message.stale"));
    // Without our own installed module there is nothing to repair towards, so the button is not offered.
    repairButton_->setVisible(permissions_.isRepairAvailable());
    repairButton_->setEnabled(!permissions_.isRepairing() && !isAsking_);
    progress_->setVisible(permissions_.isRepairing());
    if (const auto outcome = permissions_.repairOutcome()) {
        outcome_->show(*outcome, permissions_.repairFailureReason());
    } else {
        // Takes away an earlier result once the center no longer holds an outcome.
        outcome_->hide();
    }
}

void ExtensionRepairBox::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    auto fill = KestroColor::warning(palette());
    // An opacity of 8 percent keeps the warning colour a faint tint behind the text.
    fill.setAlphaF(0.08F);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    QFrame::paintEvent(event);
}

} // namespace kestro
