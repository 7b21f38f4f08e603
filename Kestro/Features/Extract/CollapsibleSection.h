#pragma once

#include <QWidget>

class QToolButton;

namespace kestro {

// A header with a disclosure arrow that shows or hides the content below it; starts closed.
class CollapsibleSection : public QWidget {
    Q_OBJECT

public:
    CollapsibleSection(const QString &title, QWidget *content, QWidget *parent = nullptr);

    bool isExpanded() const;
    void setExpanded(bool expanded);

Q_SIGNALS:
    void expandedChanged(bool expanded);

private:
    QToolButton *header_;
    QWidget *content_;
};

} // namespace kestro
