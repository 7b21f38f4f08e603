/*
 * Builds the onboarding window and keeps it in step with the extension status and the permission
 * center, which it holds by reference and does not own. Their signals and the primary button all
 * lead to sync(), which works out what to show from the enabled state, requested_ and the repair
 * state. requested_ is set by a press of the primary button while the extension is off, and
 * nothing here clears it. Showing the window starts the polling and a permission refresh, and
 * hiding it stops the polling.
 */
#include "Features/Permissions/FinderOnboardingWindow.h"

#include <algorithm>

#include <chrono>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "Base/Concurrency/SpawnOnMain.h"
#include "Features/Permissions/ExtensionRepairBox.h"
#include "Features/Permissions/FinderExtensionStatus.h"
#include "Features/Permissions/PermissionCenter.h"
#include "Shared/Components/HostedContent.h"
#include "Shared/Components/ReturnKey.h"
#include "Shared/Components/WindowForward.h"
#include "Shared/DesignSystem/KestroColor.h"
#include "Shared/DesignSystem/KestroTypography.h"
#include "Shared/DesignSystem/ThemeIcon.h"
#include "Shared/Sheets/SheetText.h"

namespace kestro {

namespace {

// A rounded, faintly filled box around the steps or the command.
class TintedBox : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        auto fill = palette().color(QPalette::Text);
        fill.setAlphaF(0.06F);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(rect(), 10, 10);
    }
};

// The label has no parent yet; the caller must add it to a layout, which hands it to the widget
// that owns the layout.
QLabel *wrapped(const QString &text, const QFont &font, bool secondary) {
    auto *label = new QLabel(text);
    label->setFont(font);
    label->setWordWrap(true);
    if (secondary) {
        label->setForegroundRole(QPalette::PlaceholderText);
    }
    return label;
}

// The step's number in a filled accent circle.
class StepNumber : public QLabel {
public:
    explicit StepNumber(int number) : QLabel(QString::number(number)) {
        setFixedSize(20, 20);
        setAlignment(Qt::AlignCenter);
        auto font = KestroTypography::caption();
        font.setBold(true);
        setFont(font);
    }

protected:
    // Draws the number itself and leaves out the base paint, so that it comes out white on top of
    // the circle.
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(KestroColor::accent(palette()));
        painter.drawEllipse(rect());
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

// The window's content: of the window's width, and as tall as its wrapped texts need at that width.
class OnboardingContent : public QWidget {
public:
    static constexpr int width = 480;
    static constexpr int leastHeight = 360;

    // Its own size in every state: content that needs more makes it taller, less never makes it a strip.
    QSize sizeHint() const override {
        // Wrapped labels need a height that depends on the width, so the layout is asked at
        // exactly 480. A need of 300 gives 480 by 360, a need of 410 gives 480 by 410.
        const int height = layout() != nullptr && layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width)
                                                                                : QWidget::sizeHint().height();
        return {width, std::max(height, leastHeight)};
    }
    // The hint already holds the height for the width. Reported as well, it would place the content at that height
    // in a window of the hint's, leaving the buttons above the window's bottom instead of the stretch taking the
    // rest.
    bool hasHeightForWidth() const override { return false; }
};

QWidget *stepsBox() {
    auto *box = new TintedBox;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    for (int step = 1; step <= 3; ++step) {
        // Step 2 reads onboarding.finder.step2.title and onboarding.finder.step2.detail; a further
        // step needs both texts and a higher loop bound.
        const auto prefix = "onboarding.finder.step" + std::to_string(step);
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(new StepNumber(step), 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto titleFont = KestroTypography::secondary();
        titleFont.setWeight(QFont::Medium);
        texts->addWidget(wrapped(localized(prefix + ".title"), titleFont, false));
        texts->addWidget(wrapped(localized(prefix + ".detail"), KestroTypography::caption(), true));
        row->addLayout(texts, 1);
        layout->addLayout(row);
    }
    return box;
}

QWidget *commandBox() {
    auto *box = new TintedBox;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);
    layout->addWidget(wrapped(localized("onboarding.finder.command"), KestroTypography::caption(), true));
    auto *command = new QLabel(localized("onboarding.finder.command.text"));
    command->setFont(KestroTypography::mono());
    command->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    layout->addWidget(command);
    return box;
}

} // namespace

// Both models are kept as references, so they must outlive the window. The parts are created
// without a parent and get one when the layout, already set on the content, takes them in.
FinderOnboardingWindow::FinderOnboardingWindow(FinderExtensionStatus &status, PermissionCenter &permissions,
                                               std::function<void()> onClose, QWidget *parent)
    : QWidget(parent, Qt::Window), status_(status), permissions_(permissions), onClose_(std::move(onClose)),
      image_(new QLabel), title_(new QLabel), message_(new QLabel), steps_(stepsBox()), command_(commandBox()),
      repairBox_(new ExtensionRepairBox(permissions)), later_(new QPushButton(localized("onboarding.finder.later"))),
      primary_(new QPushButton) {
    setWindowTitle(localized("onboarding.finder.windowTitle"));
    auto *content = new OnboardingContent;
    auto *layout = new QVBoxLayout(content);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(12);
    image_->setAlignment(Qt::AlignCenter);
    auto titleFont = KestroTypography::sheetTitle();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.3);
    titleFont.setWeight(QFont::DemiBold);
    title_->setFont(titleFont);
    title_->setAlignment(Qt::AlignCenter);
    message_->setFont(KestroTypography::secondary());
    message_->setForegroundRole(QPalette::PlaceholderText);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    layout->addWidget(image_);
    layout->addWidget(title_);
    layout->addWidget(message_);
    layout->addWidget(steps_);
    layout->addWidget(command_);
    layout->addWidget(repairBox_);

    layout->addStretch(1);

    auto *buttons = new QHBoxLayout;
    later_->setFlat(true);
    later_->setAccessibleName(withoutMnemonic(later_->text()));
    buttons->addWidget(later_);
    buttons->addStretch(1);
    // Qt lets Return press the default button only in dialogs, and this is a plain widget; hence
    // the separate ReturnKey handler below.
    primary_->setDefault(true);
    buttons->addWidget(primary_);
    layout->addLayout(buttons);
    // The window follows the content as its parts show and hide.
    HostedContent::install(content, this);
    // The window opens with the keyboard on its primary button, which Return presses from anywhere but another
    // button.
    primary_->setFocus();
    ReturnKey::install(this, [this] { primary_->click(); });

    connect(later_, &QPushButton::clicked, this, &QWidget::close);
    connect(primary_, &QPushButton::clicked, this, &FinderOnboardingWindow::pressPrimary);
    // sync() comes first so that the window already shows the granted texts when it is brought
    // forward.
    connect(&status_, &FinderExtensionStatus::isEnabledChanged, this, [this](bool enabled) {
        sync();
        // Comes forward to say so while it is open; a window the user closed stays closed.
        if (enabled && isVisible()) {
            WindowForward::bringForward(*this);
        }
    });
    connect(&permissions_, &PermissionCenter::registrationsChanged, this, &FinderOnboardingWindow::sync);
    connect(&permissions_, &PermissionCenter::repairOutcomeChanged, this, &FinderOnboardingWindow::sync);
    // Fills the image, the title, the message and the primary button, which are empty until this
    // first call.
    sync();
}

bool FinderOnboardingWindow::isShowingGranted() const {
    return status_.isEnabled();
}

// Asks for the part's own hidden flag and not isVisible(), which would be false for every part
// while the window is closed.
bool FinderOnboardingWindow::isShowingRepair() const {
    return !repairBox_->isHidden();
}

bool FinderOnboardingWindow::isShowingCommand() const {
    return !command_->isHidden();
}

// Before a press the steps show alone; after it the command joins them, and the repair box if
// needed; once enabled all three hide. Because requested_ is kept, the command comes back if the
// extension goes off again.
void FinderOnboardingWindow::sync() {
    const bool enabled = status_.isEnabled();
    image_->setPixmap(ThemeIcon::named(enabled ? "checkmark.circle.fill" : "archivebox").pixmap(48, 48));
    title_->setText(localized(enabled ? "onboarding.finder.granted" : "onboarding.finder.title"));
    message_->setText(localized(enabled ? "onboarding.finder.granted.message" : "onboarding.finder.message"));
    steps_->setHidden(enabled);
    command_->setHidden(enabled || !requested_);
    // A finished repair can clear the need for one, so an existing outcome also keeps the box up;
    // otherwise the result would vanish as it arrives.
    repairBox_->setHidden(enabled || !requested_ ||
                          !(permissions_.needsExtensionRepair() || permissions_.repairOutcome().has_value()));
    primary_->setText(localized(enabled      ? "common.done"
                                : requested_ ? "onboarding.finder.openSettings.again"
                                             : "onboarding.finder.openSettings"));
    // An accessible name that has been set does not follow the text by itself, so it is renewed
    // with each change.
    primary_->setAccessibleName(withoutMnemonic(primary_->text()));
}

void FinderOnboardingWindow::pressPrimary() {
    if (status_.isEnabled()) {
        close();
        return;
    }
    // This system has no panel that turns modules on, so the window shows how to restart the file manager.
    requested_ = true;
    sync();
}

void FinderOnboardingWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    status_.refresh();
    // The two-second polling notices the extension coming on while the window is open; hideEvent()
    // is its counterpart and stops it.
    status_.startPolling(std::chrono::seconds(2));
    // The guarded pointer turns the task into nothing if the permission center is gone by the time
    // it runs.
    spawnOnMain([center = QPointer<PermissionCenter>(&permissions_)]() -> QCoro::Task<> {
        if (center) {
            co_await center->refresh();
        }
    });
}

void FinderOnboardingWindow::hideEvent(QHideEvent *event) {
    status_.stopPolling();
    QWidget::hideEvent(event);
}

void FinderOnboardingWindow::closeEvent(QCloseEvent *event) {
    // The later button, the done press and Escape all use close() and so come through here. An
    // empty callback is skipped, since calling it would throw. The callback must not destroy the
    // window on the spot, as the base handler still runs on it.
    if (onClose_) {
        onClose_();
    }
    QWidget::closeEvent(event);
}

void FinderOnboardingWindow::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace kestro
