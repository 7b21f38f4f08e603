#include "Shared/Components/ToastPresenter.h"

#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

#include "Base/Concurrency/MainThread.h"
#include "KestroCore/L10n.h"
#include "Shared/Components/HeadsUpWindow.h"
#include "Shared/Components/ToastView.h"
#include "Shared/Components/WindowDraggableHostingView.h"

namespace kestro {
namespace {

constexpr std::chrono::milliseconds visibleTime{4000};
// The countdown runs in steps, and a step under the pointer does not count.
constexpr std::chrono::milliseconds countdownStep{200};
// Stands in for the usable screen area when the desktop reports no screen at all.
constexpr QSize noScreenAreaForToasts{1280, 800};

} // namespace

ToastPresenter::ToastPresenter(std::shared_ptr<FeedbackClock> clock, PlacementSource placement, QObject *parent)
    : ToastDisplay(parent), clock_(std::move(clock)), placement_(std::move(placement)),
      countdown_(clock_->makeTimer([this] { tick(); })) {}

ToastPresenter::~ToastPresenter() = default;

ToastPresenter &ToastPresenter::shared() {
    KESTRO_ASSERT_MAIN_THREAD();
    static ToastPresenter *sharedPresenter = nullptr;
    if (sharedPresenter == nullptr) {
        sharedPresenter = new ToastPresenter();
        // Its toast is a window, which must go before the application object does.
        qAddPostRoutine([] {
            delete sharedPresenter;
            sharedPresenter = nullptr;
        });
    }
    return *sharedPresenter;
}

void ToastPresenter::show(const QString &text, const QString &symbol, bool isError, std::optional<Action> action) {
    KESTRO_ASSERT_MAIN_THREAD();
    hideToast();

    ToastView::Content content{text, symbol, isError, std::nullopt, {}};
    if (action) {
        content.actionTitle = QString::fromStdString(L10n::string(action->titleKey));
        content.onAction = [self = QPointer(this), handler = std::move(action->handler)] {
            if (self && handler) {
                self->runLater(handler);
            }
        };
    }
    // Not movable by its background: a toast stays where it is placed.
    toast_ = makeHeadsUpPanel(new ToastView(std::move(content), [this](bool hovering) { setHovering(hovering); }));
    toast_->move(placement_().origin(toast_->size(), noScreenAreaForToasts));
    toast_->show();

    remaining_ = visibleTime;
    countdown_->start(countdownStep);
}

QWidget *ToastPresenter::toast() const {
    return toast_.get();
}

void ToastPresenter::tick() {
    if (!hovering_) {
        remaining_ -= countdownStep;
    }
    if (remaining_ > std::chrono::milliseconds::zero()) {
        countdown_->start(countdownStep);
    } else {
        hideToast();
    }
}

void ToastPresenter::hideToast() {
    countdown_->stop();
    toast_.reset();
    hovering_ = false;
}

void ToastPresenter::setHovering(bool hovering) {
    hovering_ = hovering;
}

void ToastPresenter::runLater(std::function<void()> handler) {
    // The button that asked lives in the toast, which the handler may replace with a new one: run after the click.
    QMetaObject::invokeMethod(this, std::move(handler), Qt::QueuedConnection);
}

} // namespace kestro
