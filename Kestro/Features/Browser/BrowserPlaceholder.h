#pragma once

#include <functional>

#include <QIcon>
#include <QWidget>

class QLabel;
class QPushButton;

namespace kestro {

// The middle of an archive window when there is no table to show: a symbol, a title, a description and at most one
// action, centred.
class BrowserPlaceholder : public QWidget {
    Q_OBJECT

public:
    explicit BrowserPlaceholder(QWidget *parent = nullptr);

    // An empty description hides it; an empty action title hides the button.
    void show(const QIcon &symbol, const QString &title, const QString &description, const QString &actionTitle = {},
              std::function<void()> action = {});

    QLabel *title() const { return title_; }
    QLabel *description() const { return description_; }
    QPushButton *actionButton() const { return action_; }

private:
    QLabel *symbol_;
    QLabel *title_;
    QLabel *description_;
    QPushButton *action_;
    std::function<void()> onAction_;
};

} // namespace kestro
