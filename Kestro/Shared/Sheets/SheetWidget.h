#pragma once

#include <optional>

#include <QWidget>

class QScrollArea;

namespace kestro {

// The base of the sheets: a fixed width and a height that follows the content at that width, so wrapped texts get
// the lines they need and the window that hosts the sheet, which follows the size hint, never squeezes a row. A sheet
// laid out as a body above a footer never grows past its screen: the body scrolls, the footer always shows.
class SheetWidget : public QWidget {
    Q_OBJECT

public:
    explicit SheetWidget(int width, QWidget *parent = nullptr);

    QSize sizeHint() const override;

    // The height of the screen area the sheet may take; its screen's own when never set.
    void setAvailableHeight(int height);
    // The scroll area around the body; null for a sheet without one.
    QScrollArea *bodyScroller() const { return scroller_; }

    // What the window around a sheet takes of the available height: its title bar and borders.
    static constexpr int windowFrameAllowance = 48;

protected:
    // Lays the sheet out as `body` (its own margins) in a scroll area above `footer`, which gets the sheet's margins
    // at its sides and bottom.
    void setBodyAndFooter(QWidget *body, QWidget *footer);
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    int availableHeight() const;

    QScrollArea *scroller_ = nullptr;
    QWidget *body_ = nullptr;
    QWidget *footer_ = nullptr;
    std::optional<int> availableHeight_;
};

} // namespace kestro
