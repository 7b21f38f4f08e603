#pragma once

#include <QColor>
#include <QPalette>
#include <QRect>
#include <QSize>
#include <QString>

#include "Services/Stores/TaskState.h"

class QPainter;

namespace kestro {

// A record's state as a small tinted label in the table: red for a failure, the accent colour while running, the
// warning colour for a job that ended with problems, muted for every other state.
class TaskStatusChip {
public:
    TaskStatusChip(TaskState::Case state, QString label, bool hasProblems = false);

    QSize sizeHint() const;
    // Draws the chip at the leading edge of `cell`, centred vertically; on a selected row in the selection's text
    // colour, since the accent of a running job is the selection's own colour.
    void paint(QPainter &painter, const QRect &cell, const QPalette &palette, bool onSelection = false) const;

private:
    QColor textColor(const QPalette &palette, bool onSelection) const;
    QColor tint(const QPalette &palette, bool onSelection) const;
    // The colour of the state, before any selection.
    QColor stateColor(const QPalette &palette) const;

    TaskState::Case state_;
    QString label_;
    bool hasProblems_;
};

} // namespace kestro
