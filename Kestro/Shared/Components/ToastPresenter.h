#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QString>

#include "Services/Jobs/ToastDisplay.h"
#include "Shared/Components/FeedbackClock.h"
#include "Shared/Components/HeadsUpPlacement.h"

namespace kestro {

class WindowDraggableHostingView;

// Short messages in a floating capsule at the bottom centre of the screen under the pointer, one at a time: a new
// toast replaces the one on screen at once. A toast hides itself after 4 seconds during which the pointer was not
// over it. Main thread only.
class ToastPresenter : public ToastDisplay {
    Q_OBJECT

public:
    using PlacementSource = std::function<HeadsUpPlacement()>;

    explicit ToastPresenter(std::shared_ptr<FeedbackClock> clock = FeedbackClock::system(),
                            PlacementSource placement = &HeadsUpPlacement::current, QObject *parent = nullptr);
    ~ToastPresenter() override;

    // The program's one presenter, made on first use and destroyed with the application object.
    static ToastPresenter &shared();

    // `text` is already localised; `symbol` names the symbol image ("checkmark.circle"), drawn in the error colour
    // when `isError`; an action adds a button that runs its handler and leaves the toast and its countdown alone.
    void show(const QString &text, const QString &symbol, bool isError,
              std::optional<Action> action = std::nullopt) override;

    // The toast on screen; null when none.
    QWidget *toast() const;
    // Whether the pointer rests on the toast, which pauses its countdown.
    bool isHovering() const { return hovering_; }

private:
    void tick();
    void hideToast();
    void setHovering(bool hovering);
    void runLater(std::function<void()> handler);

    std::shared_ptr<FeedbackClock> clock_;
    PlacementSource placement_;
    std::unique_ptr<FeedbackTimer> countdown_;
    std::chrono::milliseconds remaining_{0};
    bool hovering_ = false;
    std::unique_ptr<WindowDraggableHostingView> toast_;
};

} // namespace kestro
