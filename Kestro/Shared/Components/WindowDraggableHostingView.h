#pragma once

#include <functional>
#include <optional>

#include <QPoint>
#include <QPointer>
#include <QWidget>

namespace kestro {

// The container of the floating panels' content. When its window is movable by its background, a press anywhere
// on the content, controls included, followed by a drag moves the window; a press and release without a drag
// still reaches the control. Otherwise it is a plain container.
class WindowDraggableHostingView : public QWidget {
    Q_OBJECT

public:
    explicit WindowDraggableHostingView(QWidget *rootView, QWidget *parent = nullptr);

    // The window setting that arms the drag; off unless turned on.
    static void setMovableByBackground(QWidget *window, bool movable);
    static bool isMovableByBackground(const QWidget *window);

    bool armsWindowDrag() const;
    bool hasPendingWindowDrag() const { return pendingPress_.has_value(); }

    // How a window drag starts: true when the system's interactive move took it over, false when this view has the
    // window follow the pointer itself (a platform without interactive moves). The system's move unless a test
    // replaces it.
    std::function<bool(QWidget *window)> startWindowMove;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void watch(QObject *object);

    struct PendingPress {
        QPointer<QWidget> target;
        QPoint globalPosition;
    };
    std::optional<PendingPress> pendingPress_;
    // While the window follows the pointer itself: where the pointer and the window were when the drag began.
    struct OwnMove {
        QPoint pointerStart;
        QPoint windowStart;
    };
    std::optional<OwnMove> ownMove_;
};

} // namespace kestro
