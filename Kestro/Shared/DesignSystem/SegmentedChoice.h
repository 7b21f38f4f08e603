#pragma once

#include <vector>

#include <QString>

class QButtonGroup;
class QWidget;

namespace kestro::SegmentedChoice {

struct Segment {
    QString title;
    int id = 0;
};

// Fills `container` with a row of adjacent checkable buttons, one per segment, of which one is always down, and
// answers their group (ids as given). The down button is tinted with the accent colour, so that the choice reads
// at a glance in the light and the dark appearance alike.
QButtonGroup *create(QWidget *container, const std::vector<Segment> &segments);

} // namespace kestro::SegmentedChoice
