#pragma once

#include <functional>

#include <QAbstractButton>
#include <QWidget>

class QVariantAnimation;
class QVBoxLayout;

namespace kestro {

// The header line of a `CollapsibleGroup`: a flat button holding the chevron and the caller's label; a click
// anywhere on the line toggles the group.
class CollapsibleGroupHeader : public QAbstractButton {
    Q_OBJECT

public:
    CollapsibleGroupHeader(QWidget *label, int chevronWidth, QWidget *parent = nullptr);

    // Turns the chevron: 0 points right (collapsed), 90 points down (expanded).
    void setChevronAngle(double degrees);
    double chevronAngle() const { return chevronAngle_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int chevronWidth_;
    double chevronAngle_ = 0;
};

// A section that folds: a header with a chevron and a label, and content that exists and is laid out only while
// the group is expanded. The caller owns the expanded state: it sets it and hears `expandedChanged`.
class CollapsibleGroup : public QWidget {
    Q_OBJECT

public:
    using ContentBuilder = std::function<QWidget *()>;

    // `makeContent` is called once, on the first expansion; the content then stays and is hidden while collapsed.
    CollapsibleGroup(bool isExpanded, QWidget *label, ContentBuilder makeContent, int chevronWidth,
                     QWidget *parent = nullptr);

    bool isExpanded() const { return isExpanded_; }
    void setExpanded(bool isExpanded);

    CollapsibleGroupHeader *header() const { return header_; }
    // Null until the group has been expanded once.
    QWidget *content() const { return content_; }

Q_SIGNALS:
    void expandedChanged(bool isExpanded);

private:
    void showContent();
    void followHeaderInTabOrder();

    bool isExpanded_;
    int chevronWidth_;
    ContentBuilder makeContent_;
    CollapsibleGroupHeader *header_;
    QWidget *contentArea_;
    QVBoxLayout *contentLayout_;
    QWidget *content_ = nullptr;
    QVariantAnimation *chevronTurn_;
};

} // namespace kestro
