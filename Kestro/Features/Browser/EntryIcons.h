#pragma once

#include <string>
#include <unordered_map>

#include <QIcon>

#include "KestroCore/EntryTree.h"

namespace kestro {

// The desktop icons of rows: the folder icon, or the icon of the file's type with a lock in its lower right
// quarter when the entry is encrypted. Each type is looked up once per table.
class EntryIcons {
public:
    QIcon of(const EntryTree::Node &node);

private:
    std::unordered_map<std::string, QIcon> cache_;
};

} // namespace kestro
