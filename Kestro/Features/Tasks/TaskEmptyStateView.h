#pragma once

#include <QWidget>

namespace kestro {

// What the Task Center shows instead of the table while the history is empty.
class TaskEmptyStateView : public QWidget {
    Q_OBJECT

public:
    explicit TaskEmptyStateView(QWidget *parent = nullptr);
};

} // namespace kestro
