#pragma once

#include <string>
#include <utility>
#include <vector>

#include <QFrame>

#include "KestroCore/EntryTree.h"

namespace kestro {

// Everything the listing knows about one row, as a form of labels and values.
class EntryPropertiesView : public QFrame {
    Q_OBJECT

public:
    using Row = std::pair<std::string, std::string>;

    explicit EntryPropertiesView(const EntryTree::Node &node, QWidget *parent = nullptr);

    // The label keys and values shown for a node, in order.
    static std::vector<Row> rows(const EntryTree::Node &node);
};

} // namespace kestro
