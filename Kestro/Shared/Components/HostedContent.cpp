#include "Shared/Components/HostedContent.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

namespace kestro {
namespace {

// Follows the content's size hint: Qt posts a layout request whenever it may have changed.
class ContentFitter : public QObject {
public:
    ContentFitter(QWidget *content, QWidget *window) : QObject(window), content_(content), window_(window) {
        content->installEventFilter(this);
        window->installEventFilter(this);
    }

    void fit() {
        if (!content_ || !window_) {
            return;
        }
        // Only the size: a position set before the window manager has placed the window would ask it to keep the
        // unplaced corner.
        if (const auto geometry = HostedContent::fittedGeometry(window_->geometry(), content_->sizeHint())) {
            window_->resize(geometry->size());
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::LayoutRequest || (watched == window_ && event->type() == QEvent::Show)) {
            fit();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> content_;
    QPointer<QWidget> window_;
};

QSize availableSize() {
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        return screen->availableGeometry().size();
    }
    return {1440, 900};
}

} // namespace

void HostedContent::install(QWidget *content, QWidget *window) {
    delete window->layout();
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    const QSizePolicy wanted = content->sizePolicy();
    if ((wanted.horizontalPolicy() & QSizePolicy::ExpandFlag) && (wanted.verticalPolicy() & QSizePolicy::ExpandFlag)) {
        layout->addWidget(content);
        window->resize(content->sizeHint().boundedTo(availableSize()));
        return;
    }
    // Only the fitter sizes the window; the layout merely places the content at its ideal size.
    layout->setSizeConstraint(QLayout::SetNoConstraint);
    content->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(content, 0, Qt::AlignLeft | Qt::AlignTop);

    const QSize first = content->sizeHint().boundedTo(availableSize());
    if (first.width() > 0 && first.height() > 0) {
        window->resize(first);
    }
    new ContentFitter(content, window);
}

std::optional<QRect> HostedContent::fittedGeometry(const QRect &geometry, const QSize &contentSize) {
    if (contentSize.width() <= 0 || contentSize.height() <= 0 || contentSize == geometry.size()) {
        return std::nullopt;
    }
    return QRect(geometry.topLeft(), contentSize);
}

} // namespace kestro
